// Where an output's bytes go, and putting them there once they are complete.
// A regular file (or a new name) is replaced by renaming a temporary file
// beside it, so it is never left half-written; a FIFO, a character device or
// "-" (standard output) gets the finished bytes copied into it. Nothing else
// is ever replaced.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "open_file.h"

namespace tavcore {

class TempRegistration;

class Output {
 public:
  // Follow: a symlink's final target is the file written and the link stays
  // (single outputs). Replace: a link at the name is replaced like a file,
  // never written through (outputs named by the tool inside a folder).
  enum class Links { Follow, Replace };
  Output();
  ~Output();  // removes the temporary file unless committed
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Decides where the bytes for name go and makes the temporary file that
  // receives them. False, with the reason and nothing made, when the name
  // cannot take the output.
  // avoid: the input, which the output must not be.
  bool open(const std::string& name, Links links, const FileIdentity& avoid, std::string* error);
  // The temporary file to fill.
  const std::string& temp() const { return temp_; }
  // Writes bytes into the temporary file.
  bool write(const void* data, size_t size, std::string* error);
  // Puts the complete temporary file in place.
  bool commit(std::string* error);
  // Whether the output is copied into a FIFO, a device or standard output.
  bool streamed() const { return streamed_; }

 private:
  std::string target_;  // the file replaced or written into; "-" for standard output
  std::string temp_;
  bool streamed_ = false;
  std::unique_ptr<TempRegistration> registration_;
};

// Writes every byte to fd, again after interruptions; false with errno set.
bool writeAll(int fd, const void* data, size_t size);

// Writes the bytes to path as an Output (links followed) that must not be
// avoid. False with the reason.
bool writeReplacing(const std::string& path, const void* data, size_t size, std::string* error,
                    const FileIdentity& avoid = {});

// Makes dir (and its parents) when missing; the system's reason when it
// cannot, or when files cannot be made in it; empty when they can.
std::string makeOutputFolder(const std::string& dir);

}  // namespace tavcore
