#include "open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cleanup.h"
#include "fork.h"
#include "output.h"
#include "platform.h"

namespace tavcore {

class Spool {
 public:
  explicit Spool(std::string path) : path_(std::move(path)), registration_(path_) {}
  ~Spool() { ::unlink(path_.c_str()); }
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  TempRegistration registration_;
};

namespace {

constexpr size_t kHead = 1024;         // what the content check looks at
constexpr size_t kWrapperHead = 8192;  // what tells a resource file or wrapper

std::string systemReason(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// Reads from fd until head holds want bytes or the input ends; false with
// opened.failure set when it cannot.
bool readHead(int fd, size_t want, OpenedFile& opened, std::vector<uint8_t>& head, bool* ended) {
  *ended = false;
  while (head.size() < want) {
    const size_t had = head.size();
    head.resize(want);
    const ssize_t n = ::read(fd, head.data() + had, want - had);
    const int error = errno;
    head.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && error == EINTR) continue;
    if (n < 0) {
      opened.failure.reason = systemReason("cannot read it", error);
      return false;
    }
    if (n == 0) {
      *ended = true;
      break;
    }
  }
  return true;
}

// Whether a pipe's first bytes are worth copying the rest for: a sound, or a
// resource file or wrapper that may hold one (told as a file's head is).
bool worthSpooling(const std::vector<uint8_t>& head, bool ended) {
  if (tavplatform::sniffSound(head.data(), std::min(head.size(), kHead)).ok) return true;
  const uint64_t size = ended ? head.size() : UINT64_MAX;
  return tavplatform::sniffWrapper(head.data(), head.size(), size) != tavplatform::Wrapper::None;
}

// Copies everything from fd into a new temporary file; the head's bytes
// are kept in head. Content that is neither a sound nor a resource file is
// refused from its first bytes, before anything is copied (*unread set).
// False with opened.failure set when it cannot.
bool spool(int fd, OpenedFile& opened, std::vector<uint8_t>& head, bool* unread) {
  *unread = false;
  bool ended = false;
  if (!readHead(fd, kWrapperHead, opened, head, &ended)) return false;
  if (!worthSpooling(head, ended)) {
    *unread = true;
    head.resize(std::min(head.size(), kHead));
    return true;
  }
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/tavsound-input-XXXXXX";
  const int out = createTemp(pattern);
  if (out < 0) {
    opened.failure.reason = systemReason("cannot make a temporary copy of it", errno);
    return false;
  }
  auto copy = std::make_shared<Spool>(pattern);
  opened.sound.spool = copy;
  uint64_t total = head.size();
  bool ok = writeAll(out, head.data(), head.size());
  if (!ok) opened.failure.reason = systemReason("cannot make a temporary copy of it", errno);
  head.resize(std::min(head.size(), kHead));
  std::vector<uint8_t> buffer(1 << 16);
  while (ok && !ended) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      opened.failure.reason = systemReason("cannot read it", errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    const size_t got = static_cast<size_t>(n);
    total += got;
    if (total > UINT32_MAX) {
      opened.failure.reason = "it gives more than 4 GiB, more than a sound file holds";
      ok = false;
      break;
    }
    if (!writeAll(out, buffer.data(), got)) {
      opened.failure.reason = systemReason("cannot make a temporary copy of it", errno);
      ok = false;
      break;
    }
  }
  if (::close(out) != 0 && ok) {
    opened.failure.reason = systemReason("cannot make a temporary copy of it", errno);
    ok = false;
  }
  if (ok) opened.sound.path = copy->path();
  return ok;
}

void refuseUnread(OpenedFile& opened) {
  opened.ok = opened.sniffed.ok;
  if (!opened.ok) {
    opened.failure = Failure::refused("not a sound this tool reads: " + opened.sniffed.description);
  }
}

}  // namespace

OpenedFile openFile(const std::string& name) {
  OpenedFile opened;
  opened.sound = SoundBytes::file(name);
  // A name for standard input's pipe (/dev/stdin) is standard input too: a
  // second open of a pipe would wait for a writer that may be gone.
  struct stat named {
  }, standard{};
  const bool standardInput =
      name == "-" || (::stat(name.c_str(), &named) == 0 && !S_ISREG(named.st_mode) &&
                      ::fstat(STDIN_FILENO, &standard) == 0 && named.st_dev == standard.st_dev &&
                      named.st_ino == standard.st_ino);
  const int fd = standardInput ? ::dup(STDIN_FILENO) : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    opened.failure.reason = systemReason("cannot open it", errno);
    return opened;
  }
  struct stat info {};
  std::vector<uint8_t> head;
  bool ok = ::fstat(fd, &info) == 0;
  if (!ok) {
    opened.failure.reason = systemReason("cannot read it", errno);
  } else if (S_ISDIR(info.st_mode)) {
    opened.failure.reason = systemReason("cannot read it", EISDIR);
    ok = false;
  } else if (S_ISREG(info.st_mode)) {
    // Read where it is, from its start.
    if (standardInput) opened.sound.path = "/dev/stdin";
    head.resize(kHead);
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    if (n < 0) {
      opened.failure.reason = systemReason("cannot read it", errno);
      ok = false;
    } else {
      head.resize(static_cast<size_t>(n));
    }
  } else {
    ok = spool(fd, opened, head, &opened.unread);
  }
  ::close(fd);
  if (!ok) return opened;
  opened.identity = {true, info.st_dev, info.st_ino};
  opened.sniffed = tavplatform::sniffSound(head.data(), head.size());
  refuseUnread(opened);
  return opened;
}

tavplatform::Sniffed sniffBytes(const SoundBytes& sound) {
  if (sound.knownClass != nullptr) {
    tavplatform::Sniffed sniffed;
    sniffed.ok = true;
    sniffed.classId = *sound.knownClass;
    sniffed.container = "snd";
    return sniffed;
  }
  if (sound.spans) {
    uint8_t head[1024];
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(sizeof head, tavplatform::spansSize(*sound.spans)));
    if (!tavplatform::readSpans(*sound.spans, 0, head, n)) {
      tavplatform::Sniffed sniffed;
      sniffed.description = "bytes that cannot be read";
      return sniffed;
    }
    return tavplatform::sniffSound(head, n);
  }
  return sound.inMemory ? tavplatform::sniffSound(sound.bytes, sound.size)
                        : tavplatform::sniffSoundFile(sound.file());
}

std::string headerFailure(const Failure& failure) {
  return "reading the header failed: " + failure.text();
}

ZELRESULT newDataObject(tavplatform::Host& host, const SoundBytes& sound,
                        tavplatform::Ref<IZELDATAOBJECT>& out) {
  if (sound.spans) return host.newSpansDataObject(sound.spans, out, sound.title);
  if (!sound.inMemory) return host.newFileDataObject(sound.file(), out);
  if (sound.size > UINT32_MAX) return kResultFailed;
  return host.newMemoryDataObject(sound.bytes, static_cast<uint32_t>(sound.size), out, sound.title);
}

}  // namespace tavcore
