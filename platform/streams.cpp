// Byte streams over files, memory and spans of both. Positions and counts are 32-bit. A
// READ at or past the end reports kResultEndOfStream; one that straddles the
// end returns what is there. File streams send large requests straight to
// the file and small ones through one buffer, allocated once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host_impl.h"
#include "large_blocks.h"

namespace tavplatform {
namespace {

constexpr uint32_t kFileBufferSize = 64 * 1024;
static_assert(kFileBufferSize >= kLargeBlockFrom, "the buffer comes from the large-block cache");

// Copies what a read buffer holding length bytes from start has of the n
// bytes wanted at at, moving on past them; false when it holds none.
bool takeBuffered(const uint8_t* buffer, uint64_t start, uint32_t length, uint64_t& at,
                  uint8_t*& out, uint32_t& n) {
  if (at < start || at >= start + length) return false;
  const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(n, start + length - at));
  std::memcpy(out, buffer + (at - start), take);
  out += take;
  at += take;
  n -= take;
  return true;
}

// The kernel copies a read into the caller's buffer with `rep movsb`, which
// runs at a sixth of its pace on some processors (measured here: 2.5 against
// 16 GB/s) when the destination's place in its page is 1 to 63 bytes past
// the source's. Such reads come through the stream's buffer instead, read
// from a page boundary of the file, and are copied out in pieces small
// enough for memcpy's vector loop (11 GB/s at the same offsets).
bool slowDirectRead(const uint8_t* out, uint64_t at) {
  const uint64_t distance = (reinterpret_cast<uintptr_t>(out) - at) & 4095;
  return distance != 0 && distance < 64;
}

void copyInPieces(uint8_t* out, const uint8_t* in, uint32_t n) {
  constexpr uint32_t kPiece = 1024;
  for (uint32_t done = 0; done < n; done += kPiece)
    std::memcpy(out + done, in + done, std::min(kPiece, n - done));
}

// Counting and the open state both kinds share.
template <class Derived>
class StreamBase : public HostObject<Derived, IZELSTREAM> {
 public:
  explicit StreamBase(Host& host) : HostObject<Derived, IZELSTREAM>(host), impl_(host.impl()) {
    ++impl_.counters.streams;
  }
  ~StreamBase() override { --impl_.counters.streams; }
  static bool answers(const ZELID& iid) { return iid == IID_IZELSTREAM; }

  ZELRESULT READ(void* buffer, uint32_t count, uint32_t* read) override {
    return readCommon(buffer, count, read, true);
  }
  ZELRESULT READAHEAD(void* buffer, uint32_t count, uint32_t* read) override {
    return readCommon(buffer, count, read, false);
  }

  ZELRESULT WRITE(const void* buffer, uint32_t count, uint32_t* written) override {
    if (written != nullptr) *written = 0;
    if (impl_.faults.shouldFail(Call::StreamWrite)) return kResultInjectedFault;
    if (!open_) return kResultNotOpen;
    if (mode_ == kStreamOpenRead || (buffer == nullptr && count != 0)) return kResultFailed;
    if (count == 0) return kResultOk;
    if (uint64_t{position_} + count > UINT32_MAX) return kResultFailed;
    const ZELRESULT result = self().writeAt(static_cast<const uint8_t*>(buffer), count);
    if (result != kResultOk) return result;
    position_ += count;
    end_ = std::max(end_, position_);
    if (written != nullptr) *written = count;
    return kResultOk;
  }

  ZELRESULT GETPOSITION(uint32_t* position) override {
    if (impl_.faults.shouldFail(Call::StreamSeek)) return kResultInjectedFault;
    if (position == nullptr) return kResultFailed;
    if (!open_) return kResultNotOpen;
    *position = position_;
    return kResultOk;
  }

  ZELRESULT SETPOSITION(uint32_t position) override {
    if (impl_.faults.shouldFail(Call::StreamSeek)) return kResultInjectedFault;
    if (!open_) return kResultNotOpen;
    if (position > end_) return kResultEndOfStream;
    position_ = position;
    return kResultOk;
  }

  ZELRESULT GETEND(uint32_t* end) override {
    if (impl_.faults.shouldFail(Call::StreamSeek)) return kResultInjectedFault;
    if (end == nullptr) return kResultFailed;
    if (!open_) return kResultNotOpen;
    *end = end_;
    return kResultOk;
  }

  // Streams of memory close and flush alike; a file stream has its own.
  ZELRESULT CLOSE() override {
    if (impl_.faults.shouldFail(Call::StreamOpen)) return kResultInjectedFault;
    if (!open_) return kResultNotOpen;
    open_ = false;
    return kResultOk;
  }

  ZELRESULT FLUSH() override {
    if (impl_.faults.shouldFail(Call::StreamWrite)) return kResultInjectedFault;
    return open_ ? kResultOk : kResultNotOpen;
  }

  ZELRESULT GETMODES(uint32_t* mode, uint32_t* options) override {
    if (mode == nullptr || options == nullptr) return kResultFailed;
    if (!open_) return kResultNotOpen;
    *mode = mode_;
    *options = options_;
    return kResultOk;
  }

 protected:
  static bool validMode(uint32_t mode) {
    return mode == kStreamOpenRead || mode == kStreamOpenWrite;
  }
  void opened(uint32_t mode, uint32_t options, uint32_t end) {
    open_ = true;
    mode_ = mode;
    options_ = options;
    position_ = 0;
    end_ = end;
  }

  HostImpl& impl_;
  bool open_ = false;
  uint32_t mode_ = 0;
  uint32_t options_ = 0;
  uint32_t position_ = 0;
  uint32_t end_ = 0;

 private:
  Derived& self() { return static_cast<Derived&>(*this); }

  ZELRESULT readCommon(void* buffer, uint32_t count, uint32_t* read, bool advance) {
    if (read != nullptr) *read = 0;
    if (impl_.faults.shouldFail(Call::StreamRead)) return kResultInjectedFault;
    if (!open_) return kResultNotOpen;
    if (buffer == nullptr && count != 0) return kResultFailed;
    if (position_ >= end_) return kResultEndOfStream;
    const uint32_t n = std::min(count, end_ - position_);
    if (n != 0) {
      const ZELRESULT result = self().readAt(static_cast<uint8_t*>(buffer), n);
      if (result != kResultOk) return result;
    }
    if (advance) position_ += n;
    if (read != nullptr) *read = n;
    return kResultOk;
  }
};

// Whole transfers at an offset, retried after interruptions and short counts.
bool preadAll(int fd, uint8_t* out, size_t count, uint64_t offset) {
  while (count > 0) {
    const ssize_t n = ::pread(fd, out, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // the file got shorter
    if (n <= 0) return false;
    out += n;
    count -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool pwriteAll(int fd, const uint8_t* in, size_t count, uint64_t offset) {
  while (count > 0) {
    const ssize_t n = ::pwrite(fd, in, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    in += n;
    count -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// Only reads, and only the spans' bytes: small requests through one buffer,
// large ones straight into the caller's, as file streams read.
class SpansStream final : public StreamBase<SpansStream> {
 public:
  SpansStream(Host& host, std::shared_ptr<const Spans> spans)
      : StreamBase(host), spans_(std::move(spans)), size_(spansSize(*spans_)) {}

  ZELRESULT OPEN(uint32_t mode, uint32_t options) override {
    if (impl_.faults.shouldFail(Call::StreamOpen)) return kResultInjectedFault;
    if (open_) return kResultAlreadyOpen;
    if (mode != kStreamOpenRead || size_ > UINT32_MAX) return kResultFailed;
    if (!buffer_) {
      buffer_.reset(new (std::nothrow) uint8_t[kFileBufferSize]);
      if (!buffer_) return kResultOutOfMemory;
    }
    bufferLength_ = 0;
    opened(mode, options, static_cast<uint32_t>(size_));
    return kResultOk;
  }

  ZELRESULT readAt(uint8_t* out, uint32_t n) {
    uint64_t at = position_;
    if (n >= kFileBufferSize) return readSpans(*spans_, at, out, n) ? kResultOk : systemFailure();
    while (n > 0) {
      if (takeBuffered(buffer_.get(), bufferStart_, bufferLength_, at, out, n)) continue;
      const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kFileBufferSize, end_ - at));
      bufferStart_ = at;
      bufferLength_ = 0;
      if (!readSpans(*spans_, at, buffer_.get(), want)) return systemFailure();
      bufferLength_ = want;
    }
    return kResultOk;
  }

  ZELRESULT writeAt(const uint8_t*, uint32_t) { return kResultFailed; }

  int error() const { return error_; }

 private:
  ZELRESULT systemFailure() {
    error_ = errno;
    return kResultFailed;
  }

  std::shared_ptr<const Spans> spans_;
  uint64_t size_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  uint64_t bufferStart_ = 0;
  uint32_t bufferLength_ = 0;
  int error_ = 0;
};

class FileStream final : public StreamBase<FileStream> {
 public:
  FileStream(Host& host, std::string path, bool create)
      : StreamBase(host), path_(std::move(path)), create_(create) {}
  ~FileStream() override {
    if (fd_ >= 0) {
      flushBuffer();
      ::close(fd_);
    }
  }

  ZELRESULT OPEN(uint32_t mode, uint32_t options) override {
    if (impl_.faults.shouldFail(Call::StreamOpen)) return kResultInjectedFault;
    if (open_) return kResultAlreadyOpen;
    if (!validMode(mode)) return kResultFailed;
    if (!buffer_) {
      buffer_.reset(static_cast<uint8_t*>(takeLargeBlock(kFileBufferSize)));
      if (!buffer_) return kResultOutOfMemory;
    }
    // A file opened for writing is emptied, but only when it holds bytes: a
    // truncation (even of an empty file, as O_TRUNC does) makes some file
    // systems start writing the whole new content back at close.
    const int flags = mode == kStreamOpenRead ? O_RDONLY : create_ ? O_RDWR | O_CREAT : O_RDWR;
    const int fd = ::open(path_.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return systemFailure();
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0;
    if (ok && S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      ok = false;
    }
    if (ok && mode != kStreamOpenRead && S_ISREG(info.st_mode) && info.st_size != 0) {
      ok = ::ftruncate(fd, 0) == 0;
      info.st_size = 0;
    }
    if (!ok || static_cast<uint64_t>(info.st_size) > UINT32_MAX) {
      if (!ok) systemFailure();
      ::close(fd);
      return ok ? kResultTooLarge : kResultFailed;
    }
    if (mode == kStreamOpenRead) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    fd_ = fd;
    bufferStart_ = 0;
    bufferLength_ = 0;
    dirty_ = false;
    opened(mode, options, static_cast<uint32_t>(info.st_size));
    return kResultOk;
  }

  ZELRESULT CLOSE() override {
    if (impl_.faults.shouldFail(Call::StreamOpen)) return kResultInjectedFault;
    if (!open_) return kResultNotOpen;
    ZELRESULT result = flushBuffer();
    if (::close(fd_) != 0 && result == kResultOk) result = systemFailure();
    fd_ = -1;
    open_ = false;
    bufferLength_ = 0;
    return result;
  }

  ZELRESULT FLUSH() override {
    if (impl_.faults.shouldFail(Call::StreamWrite)) return kResultInjectedFault;
    if (!open_) return kResultNotOpen;
    return flushBuffer();
  }

  // Fills out with the n bytes at the position (all inside the end).
  ZELRESULT readAt(uint8_t* out, uint32_t n) {
    uint64_t at = position_;
    if (n >= kFileBufferSize) {
      if (flushBuffer() != kResultOk) return kResultFailed;
      if (!slowDirectRead(out, at)) return preadAll(fd_, out, n, at) ? kResultOk : systemFailure();
      while (n > 0) {
        const uint64_t start = at & ~uint64_t{4095};
        const uint32_t want =
            static_cast<uint32_t>(std::min<uint64_t>(kFileBufferSize, end_ - start));
        bufferStart_ = start;
        bufferLength_ = 0;
        if (!preadAll(fd_, buffer_.get(), want, start)) return systemFailure();
        bufferLength_ = want;
        const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(n, start + want - at));
        copyInPieces(out, buffer_.get() + (at - start), take);
        out += take;
        at += take;
        n -= take;
      }
      return kResultOk;
    }
    while (n > 0) {
      if (takeBuffered(buffer_.get(), bufferStart_, bufferLength_, at, out, n)) continue;
      if (flushBuffer() != kResultOk) return kResultFailed;
      const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kFileBufferSize, end_ - at));
      bufferStart_ = at;
      bufferLength_ = 0;
      if (!preadAll(fd_, buffer_.get(), want, at)) return systemFailure();
      bufferLength_ = want;
    }
    return kResultOk;
  }

  // A long write goes to the file in pieces that start and end on multiples
  // of the buffer's size: the page cache takes those whole (as large folios),
  // where pieces across the boundaries cost a fifth more time in the kernel.
  // The bytes before the first boundary join the buffered ones before them,
  // the bytes after the last wait in the buffer for what follows.
  ZELRESULT writeAt(const uint8_t* in, uint32_t n) {
    const uint64_t at = position_;
    if (n < kFileBufferSize) return bufferWrite(at, in, n);
    const uint64_t first = (at + kFileBufferSize - 1) / kFileBufferSize * kFileBufferSize;
    const uint64_t last = (at + n) / kFileBufferSize * kFileBufferSize;
    if (first != at) {
      const uint32_t head = static_cast<uint32_t>(first - at);
      if (bufferWrite(at, in, head) != kResultOk || flushBuffer() != kResultOk)
        return kResultFailed;
    } else if (flushBuffer() != kResultOk) {
      return kResultFailed;
    }
    if (first < bufferStart_ + bufferLength_ && bufferStart_ < last) bufferLength_ = 0;
    if (last > first && !pwriteAll(fd_, in + (first - at), last - first, first))
      return systemFailure();
    if (at + n == last) return kResultOk;
    return bufferWrite(last, in + (last - at), static_cast<uint32_t>(at + n - last));
  }

 private:
  ZELRESULT bufferWrite(uint64_t at, const uint8_t* in, uint32_t n) {
    const bool fits = at >= bufferStart_ && at <= bufferStart_ + bufferLength_ &&
                      at + n <= bufferStart_ + kFileBufferSize;
    if (!fits) {
      if (flushBuffer() != kResultOk) return kResultFailed;
      bufferStart_ = at;
      bufferLength_ = 0;
    }
    std::memcpy(buffer_.get() + (at - bufferStart_), in, n);
    bufferLength_ = static_cast<uint32_t>(std::max<uint64_t>(bufferLength_, at + n - bufferStart_));
    dirty_ = true;
    return kResultOk;
  }

  // Writes the buffer's bytes out; they stay as a clean cache.
  ZELRESULT flushBuffer() {
    if (!dirty_) return kResultOk;
    dirty_ = false;
    return pwriteAll(fd_, buffer_.get(), bufferLength_, bufferStart_) ? kResultOk : systemFailure();
  }

 public:
  int error() const { return error_; }

 private:
  // A failure of the system: its errno is kept for the host to tell.
  ZELRESULT systemFailure() {
    error_ = errno;
    return kResultFailed;
  }
  int error_ = 0;

  std::string path_;
  bool create_ = true;
  int fd_ = -1;
  struct Free {
    void operator()(uint8_t* p) const { giveLargeBlock(p); }
  };
  std::unique_ptr<uint8_t, Free> buffer_;
  uint64_t bufferStart_ = 0;
  uint32_t bufferLength_ = 0;
  bool dirty_ = false;
};

class MemoryStream final : public StreamBase<MemoryStream> {
 public:
  MemoryStream(Host& host, std::shared_ptr<std::vector<uint8_t>> bytes)
      : StreamBase(host), bytes_(std::move(bytes)) {}

  ZELRESULT OPEN(uint32_t mode, uint32_t options) override {
    if (impl_.faults.shouldFail(Call::StreamOpen)) return kResultInjectedFault;
    if (open_) return kResultAlreadyOpen;
    if (!validMode(mode)) return kResultFailed;
    if (mode == kStreamOpenWrite) {
      if (bytes_.use_count() > 1) {
        bytes_ = std::make_shared<std::vector<uint8_t>>();
      } else {
        bytes_->clear();
      }
    }
    if (bytes_->size() > UINT32_MAX) return kResultFailed;
    opened(mode, options, static_cast<uint32_t>(bytes_->size()));
    return kResultOk;
  }

  ZELRESULT readAt(uint8_t* out, uint32_t n) {
    if (n != 0) std::memcpy(out, bytes_->data() + position_, n);
    return kResultOk;
  }

  ZELRESULT writeAt(const uint8_t* in, uint32_t n) {
    if (bytes_.use_count() > 1) bytes_ = std::make_shared<std::vector<uint8_t>>(*bytes_);
    std::vector<uint8_t>& bytes = *bytes_;
    const size_t overlap = std::min<size_t>(n, bytes.size() - position_);
    if (overlap != 0) std::memcpy(bytes.data() + position_, in, overlap);
    bytes.insert(bytes.end(), in + overlap, in + n);
    return kResultOk;
  }

  // The written bytes.
  const std::vector<uint8_t>* bytes() const { return bytes_.get(); }

 private:
  std::shared_ptr<std::vector<uint8_t>> bytes_;
};

}  // namespace

std::shared_ptr<const ReadFile> ReadFile::open(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  // Read front to back, as file streams are: a larger readahead.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_shared<const ReadFile>(fd);
}

ReadFile::~ReadFile() {
  if (fd_ >= 0) ::close(fd_);
}

uint64_t ReadFile::size() const {
  struct stat info;
  return ::fstat(fd_, &info) == 0 && info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

uint64_t spansSize(const Spans& spans) {
  uint64_t size = 0;
  for (const Span& span : spans) size += span.size;
  return size;
}

bool readSpans(const Spans& spans, uint64_t at, uint8_t* out, size_t n) {
  for (const Span& span : spans) {
    if (n == 0) break;
    if (at >= span.size) {
      at -= span.size;
      continue;
    }
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, span.size - at));
    if (span.file) {
      if (!preadAll(span.file->fd(), out, take, span.offset + at)) return false;
    } else {
      std::memcpy(out, span.bytes + at, take);
    }
    out += take;
    n -= take;
    at = 0;
  }
  if (n == 0) return true;
  errno = EIO;
  return false;
}

IZELSTREAM* makeSpansStream(Host& host, std::shared_ptr<const Spans> spans) {
  return new (std::nothrow) SpansStream(host, std::move(spans));
}

IZELSTREAM* makeFileStream(Host& host, const std::string& path, bool create) {
  return new (std::nothrow) FileStream(host, path, create);
}

IZELSTREAM* makeMemoryStream(Host& host, std::shared_ptr<std::vector<uint8_t>> bytes) {
  if (!bytes) bytes = std::make_shared<std::vector<uint8_t>>();
  return new (std::nothrow) MemoryStream(host, std::move(bytes));
}

int Host::streamError(IZELSTREAM* stream) {
  if (const auto* file = dynamic_cast<const FileStream*>(stream)) return file->error();
  const auto* spans = dynamic_cast<const SpansStream*>(stream);
  return spans != nullptr ? spans->error() : 0;
}

const std::vector<uint8_t>* Host::memoryBytes(IZELSTREAM* stream) {
  const auto* memory = dynamic_cast<const MemoryStream*>(stream);
  return memory != nullptr ? memory->bytes() : nullptr;
}

}  // namespace tavplatform
