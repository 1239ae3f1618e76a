// Opening an input name once and recognising its bytes before the module
// reads them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "failure.h"
#include "platform.h"
#include "sniff.h"

namespace tavcore {

class Spool;

// Where one sound's bytes are: a file, or bytes in memory (not owned) named
// for messages.
struct SoundBytes {
  std::string name;
  bool inMemory = false;
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  // When set, the class that reads it, taken without sniffing (a resource
  // whose type says it is an snd).
  const ZELID* knownClass = nullptr;
  // The name the sound is known by (a resource's name), its title; not owned.
  const std::string* title = nullptr;
  std::string path{};                    // the file to read when it is not name (a copy of a pipe)
  std::shared_ptr<const Spool> spool{};  // keeps that copy while the sound lives
  // When set, where the bytes are instead (a fork's extents on a disk image,
  // a header made before a data file): read from there as a file is, never
  // gathered into memory.
  std::shared_ptr<const tavplatform::Spans> spans{};
  static SoundBytes file(std::string name) {
    SoundBytes s;
    s.name = std::move(name);
    return s;
  }
  const std::string& file() const { return path.empty() ? name : path; }
};

// The file an input name opened, so an output can be told from it.
struct FileIdentity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};

// An input name opened and its first bytes recognised.
struct OpenedFile {
  SoundBytes sound;
  tavplatform::Sniffed sniffed;  // the class that reads it, when ok
  bool ok = false;
  Failure failure;        // when not ok
  FileIdentity identity;  // of a file input that could be read
  // A pipe or device refused from its first bytes: neither a sound nor a
  // resource file, so the rest was never read (nor copied).
  bool unread = false;
};

// Opens name ("-": standard input) once. A regular file is read where it is;
// a pipe, FIFO or device is copied to a temporary file first, unless its
// first bytes are neither a sound nor a resource file. A file that
// cannot be opened or read says why, with the system's reason; one no class
// reads is refused with what it seems to be.
OpenedFile openFile(const std::string& name);

// What the bytes are (or their known class).
tavplatform::Sniffed sniffBytes(const SoundBytes& sound);

// "reading the header failed: CODE (reason)", or for a failure of the
// system "reading the header failed: reason".
std::string headerFailure(const Failure& failure);

// The bytes as the data object a reader reads.
ZELRESULT newDataObject(tavplatform::Host& host, const SoundBytes& sound,
                        tavplatform::Ref<IZELDATAOBJECT>& out);

}  // namespace tavcore
