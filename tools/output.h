// Where an output's bytes go, and putting them there once they are complete.
// A regular file (or a new name) is replaced by renaming a temporary file
// beside it, so it is never left half-written; a FIFO, a character device or
// "-" (standard output) gets the finished bytes copied into it. Nothing else
// is ever replaced.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace tavtool {

class TempRegistration;

class Output {
 public:
  // Follow: a symlink's final target is the file written and the link stays
  // (single outputs). Replace: a link at the name is replaced like a file,
  // never written through (outputs named by the tool inside a folder).
  enum class Links { Follow, Replace };
  // The file the output must not be (an input), when known.
  struct Avoid {
    bool known = false;  // device and inode are set
    dev_t device = 0;
    ino_t inode = 0;
  };

  Output();
  ~Output();  // removes the temporary file unless committed
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Decides where the bytes for name go and makes the temporary file that
  // receives them. False, with the reason and nothing made, when the name
  // cannot take the output.
  bool open(const std::string& name, Links links, const Avoid& avoid, std::string* error);
  // The temporary file to fill.
  const std::string& temp() const { return temp_; }
  // Writes bytes into the temporary file.
  bool write(const std::string& bytes, std::string* error);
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

}  // namespace tavtool
