#include "input.h"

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
// input.failure set when it cannot.
bool readHead(int fd, size_t want, Input& input, std::vector<uint8_t>& head, bool* ended) {
  *ended = false;
  while (head.size() < want) {
    const size_t had = head.size();
    head.resize(want);
    const ssize_t n = ::read(fd, head.data() + had, want - had);
    const int error = errno;
    head.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && error == EINTR) continue;
    if (n < 0) {
      input.failure.reason = systemReason("cannot read it", error);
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
// False with input.failure set when it cannot.
bool spool(int fd, Input& input, std::vector<uint8_t>& head, bool* unread) {
  *unread = false;
  bool ended = false;
  if (!readHead(fd, kWrapperHead, input, head, &ended)) return false;
  if (!worthSpooling(head, ended)) {
    *unread = true;
    head.resize(std::min(head.size(), kHead));
    return true;
  }
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/tavsound-input-XXXXXX";
  const int out = createTemp(pattern);
  if (out < 0) {
    input.failure.reason = systemReason("cannot make a temporary copy of it", errno);
    return false;
  }
  auto copy = std::make_shared<Spool>(pattern);
  input.source.spool = copy;
  uint64_t total = head.size();
  bool ok = writeAll(out, head.data(), head.size());
  if (!ok) input.failure.reason = systemReason("cannot make a temporary copy of it", errno);
  head.resize(std::min(head.size(), kHead));
  std::vector<uint8_t> buffer(1 << 16);
  while (ok && !ended) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      input.failure.reason = systemReason("cannot read it", errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    const size_t got = static_cast<size_t>(n);
    total += got;
    if (total > UINT32_MAX) {
      input.failure.reason = "it gives more than 4 GiB, more than a sound file holds";
      ok = false;
      break;
    }
    if (!writeAll(out, buffer.data(), got)) {
      input.failure.reason = systemReason("cannot make a temporary copy of it", errno);
      ok = false;
      break;
    }
  }
  if (::close(out) != 0 && ok) {
    input.failure.reason = systemReason("cannot make a temporary copy of it", errno);
    ok = false;
  }
  if (ok) input.source.path = copy->path();
  return ok;
}

void refuseUnread(Input& input) {
  input.ok = input.sniffed.ok;
  if (!input.ok) {
    input.failure = Failure::refused("not a sound this tool reads: " + input.sniffed.description);
  }
}

}  // namespace

Input openInput(const std::string& name) {
  Input input;
  input.source = SoundSource::file(name);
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
    input.failure.reason = systemReason("cannot open it", errno);
    return input;
  }
  struct stat info {};
  std::vector<uint8_t> head;
  bool ok = ::fstat(fd, &info) == 0;
  if (!ok) {
    input.failure.reason = systemReason("cannot read it", errno);
  } else if (S_ISDIR(info.st_mode)) {
    input.failure.reason = systemReason("cannot read it", EISDIR);
    ok = false;
  } else if (S_ISREG(info.st_mode)) {
    // Read where it is, from its start.
    if (standardInput) input.source.path = "/dev/stdin";
    head.resize(kHead);
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    if (n < 0) {
      input.failure.reason = systemReason("cannot read it", errno);
      ok = false;
    } else {
      head.resize(static_cast<size_t>(n));
    }
  } else {
    ok = spool(fd, input, head, &input.unread);
  }
  ::close(fd);
  if (!ok) return input;
  input.identity = {true, info.st_dev, info.st_ino};
  input.sniffed = tavplatform::sniffSound(head.data(), head.size());
  refuseUnread(input);
  return input;
}

Input recogniseInput(const std::string& path) {
  return openInput(path);
}

Input recogniseInput(const SoundSource& source) {
  // A name not opened yet is opened once as above; a copy is read where it is.
  if (!source.inMemory && source.knownClass == nullptr && source.path.empty())
    return openInput(source.name);
  Input input;
  input.source = source;
  input.sniffed = sniffSource(source);
  refuseUnread(input);
  return input;
}

tavplatform::Sniffed sniffSource(const SoundSource& source) {
  if (source.knownClass != nullptr) {
    tavplatform::Sniffed sniffed;
    sniffed.ok = true;
    sniffed.classId = *source.knownClass;
    sniffed.container = "snd";
    return sniffed;
  }
  return source.inMemory ? tavplatform::sniffSound(source.bytes, source.size)
                         : tavplatform::sniffSoundFile(source.file());
}

std::string headerFailure(const Failure& failure) {
  return "reading the header failed: " + failure.text();
}

ZELRESULT newSourceData(tavplatform::Host& host, const SoundSource& source,
                        tavplatform::Ref<IZELDATAOBJECT>& out) {
  if (!source.inMemory) return host.newFileDataObject(source.file(), out);
  if (source.size > UINT32_MAX) return kResultFailed;
  return host.newMemoryDataObject(source.bytes, static_cast<uint32_t>(source.size), out,
                                  source.title);
}

}  // namespace tavcore
