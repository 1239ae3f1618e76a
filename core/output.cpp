/*
 * Writes each output to a temporary file first, so that the target is touched only at the end.
 * Output is used in the order open, write, commit, as writeReplacing shows: open judges the target
 * and makes the temporary file, write fills it, and commit renames it over the target or copies it
 * into a stream. temp_ names the file still to be removed, which the destructor does unless a
 * rename has cleared it. Each of these steps reports failure as false with a message in *error.
 */
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cleanup.h"

namespace tavcore {
namespace {

namespace fs = std::filesystem;

std::string because(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

bool writeAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped, and an
    // interrupted call is simply repeated.
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A return of 0 sets no errno, and callers build their message from it, so one is supplied
      // here.
      if (w == 0) errno = ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

namespace {

// The file a chain of symlinks ends at (which may not exist yet); false with
// errno set for a loop or a failure to read a link.
bool finalTarget(std::string path, std::string* out) {
  // The bound ends a circular chain, which would otherwise be followed forever.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno != ENOENT) return false;
      *out = path;  // a dangling link: its target is made
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      *out = path;
      return true;
    }
    // Some file systems report a link's size as 0, hence the fallback of 255.
    std::vector<char> buffer(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    // readlink adds no terminating NUL, so the length has to come from n.
    const fs::path link(std::string(buffer.data(), static_cast<size_t>(n)));
    // A relative link counts from the folder it lies in, not the working directory: "out/a.wav"
    // pointing to "../b.wav" becomes "out/../b.wav".
    path = (link.is_absolute() ? link : fs::path(path).parent_path() / link).string();
  }
  errno = ELOOP;
  return false;
}

}  // namespace

Output::Output() = default;

// Covers an output given up before commit and a streamed one, whose temporary file is still there
// after the copy.
Output::~Output() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool Output::open(const std::string& name, Links links, const FileIdentity& avoid,
                  std::string* error) {
  target_ = name;
  struct stat info {};
  // What the name leads to, links followed; whether there is anything.
  bool exists = name == "-"              ? ::fstat(STDOUT_FILENO, &info) == 0
                : links == Links::Follow ? ::stat(name.c_str(), &info) == 0
                                         : ::lstat(name.c_str(), &info) == 0;
  // ENOENT just means the output is new; other errors leave it unknown what would be replaced.
  if (!exists && name != "-" && errno != ENOENT) {
    *error = because("cannot look at it", errno);
    return false;
  }
  // Comparing device and inode recognises the input under another name, such as a hard link or,
  // with Links::Follow, a symlink.
  if (exists && avoid.known && !S_ISLNK(info.st_mode) && info.st_dev == avoid.device &&
      info.st_ino == avoid.inode) {
    *error = "it is the input itself";
    return false;
  }
  if (name == "-" || (exists && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)))) {
    if (links == Links::Replace) {
      *error = "not a regular file, and outputs in a folder replace only regular files";
      return false;
    }
    streamed_ = true;  // written through the name itself
  } else if (exists && S_ISDIR(info.st_mode)) {
    *error = std::strerror(EISDIR);
    return false;
  } else if (exists && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
    *error = "not a regular file, FIFO or character device, so nothing is written to it";
    return false;
  } else if (links == Links::Follow && !finalTarget(name, &target_)) {
    // A regular file or nothing: the file at the end of the links is replaced.
    *error = because("cannot follow the link", errno);
    return false;
  }
  // A file that may not be written is not replaced either.
  if (exists && !streamed_ && !S_ISLNK(info.st_mode) && ::access(target_.c_str(), W_OK) != 0) {
    *error = std::strerror(errno);
    return false;
  }

  int fd = -1;
  if (streamed_) {
    // A stream's data is copied at commit, so its temporary file can lie on another file system
    // than the target.
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/tavsound-output-XXXXXX";
    fd = createTemp(pattern);
    if (fd >= 0) temp_ = pattern;
  } else {
    // rename cannot cross file systems, so this one is made in the target's own folder.
    temp_ = createTempBeside(target_, &fd);
  }
  if (fd < 0) {
    temp_.clear();
    *error = because(streamed_ ? "cannot make a temporary file" : "cannot create a file beside it",
                     errno);
    return false;
  }
  ::close(fd);
  registration_ = std::make_unique<TempRegistration>(temp_);
  return true;
}

bool Output::write(const void* data, size_t size, std::string* error) {
  // O_TRUNC makes each call replace the whole content; a second write does not add to the first.
  const int fd = ::open(temp_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  bool ok = fd >= 0 && writeAll(fd, data, size);
  const int saved = errno;
  // close may overwrite errno. Its error counts when the writing went well; otherwise the saved
  // one from open or write is put back, so the first cause is reported.
  if (fd >= 0 && ::close(fd) != 0 && ok)
    ok = false;
  else
    errno = saved;
  if (!ok) *error = std::strerror(errno);
  return ok;
}

bool Output::commit(std::string* error) {
  if (!streamed_) {
    // rename swaps the file in one step, so a reader finds either the old content or the new. If
    // it fails, temp_ stays set and the destructor removes the file.
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
      *error = because("cannot replace it", errno);
      return false;
    }
    // The temporary name no longer exists, so the destructor must not unlink it.
    temp_.clear();
    registration_.reset();
    return true;
  }
  const int in = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  // Without O_CREAT, a FIFO or device that has vanished since open is an error, not a new regular
  // file. Opening a FIFO waits here until it has a reader.
  const int out = target_ == "-" ? STDOUT_FILENO : ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
  bool ok = in >= 0 && out >= 0;
  if (!ok) *error = std::strerror(errno);
  std::vector<char> buffer(1 << 16);
  while (ok) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) {
        ok = false;
        *error = because("cannot read the temporary file", errno);
      }
      break;
    }
    if (!writeAll(out, buffer.data(), static_cast<size_t>(n))) {
      ok = false;
      *error = std::strerror(errno);
    }
  }
  if (in >= 0) ::close(in);
  // Standard output belongs to the process and stays open. A close error is reported only when
  // nothing failed before it, which keeps the earlier message.
  if (out >= 0 && out != STDOUT_FILENO && ::close(out) != 0 && ok) {
    ok = false;
    *error = std::strerror(errno);
  }
  return ok;
}

// The chain stops at the first step that fails, and the local Output then removes its temporary
// file on return.
bool writeReplacing(const std::string& path, const void* data, size_t size, std::string* error,
                    const FileIdentity& avoid) {
  Output output;
  return output.open(path, Output::Links::Follow, avoid, error) &&
         output.write(data, size, error) && output.commit(error);
}

// Returns the reason for a failure, or an empty string on success. A folder that already exists is
// fine.
std::string makeOutputFolder(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return ec.message();
  if (!std::filesystem::is_directory(dir, ec)) return std::strerror(ENOTDIR);
  // Making files in a folder takes both write and search permission, so a lack of either shows
  // here, before any output is begun.
  if (access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return "";
}

}  // namespace tavcore
