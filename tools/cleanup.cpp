/*
 * Removes unfinished temporary files when an interrupt ends the process. removeTempsOnInterrupt
 * has to run before other threads start, because they inherit its blocked signals; its detached
 * thread then receives them with sigwait, as ordinary code that may lock a mutex, which a signal
 * handler may not. That thread shares one registry of paths with createTemp, which adds to it, and
 * with TempRegistration, whose destructor takes a path out again.
 */
#include "cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace tavtool {
namespace {

struct Registry {
  std::mutex mutex;
  bool closed = false;  // an interrupt came: no new temporary files
  std::vector<std::string> paths;
};

Registry& registry() {
  static Registry r;
  return r;
}

sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

void waitForInterrupt(sigset_t set) {
  int signal = 0;
  if (sigwait(&set, &signal) != 0) return;
  Registry& r = registry();
  // Held to the end, so no worker makes or renames a file meanwhile.
  r.mutex.lock();
  r.closed = true;
  for (const std::string& path : r.paths) unlink(path.c_str());
  if (isatty(STDERR_FILENO) == 1) {
    const char clear[] = "\r\033[K";  // a progress line
    (void)!write(STDERR_FILENO, clear, sizeof clear - 1);
  }
  // With the default action back and the signal unblocked, raise ends the process by the signal
  // itself, which the parent can see; _exit covers a raise that returns.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

}  // namespace

void removeTempsOnInterrupt() {
  static bool started = false;
  if (started) return;
  started = true;
  const sigset_t set = interruptSignals();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  std::thread(waitForInterrupt, set).detach();
}

int createTemp(std::string& pattern) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.closed) {
    errno = EINTR;
    return -1;
  }
  const int fd = mkstemp(pattern.data());
  // mkstemp has replaced the X's in pattern by now, so the real name is registered.
  if (fd >= 0) r.paths.push_back(pattern);
  return fd;
}

std::string createTempBeside(const std::string& path, int* fd) {
  const std::filesystem::path target(path);
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string pattern = (dir / ("." + target.filename().string() + ".tavsound-XXXXXX")).string();
  *fd = createTemp(pattern);
  if (*fd < 0) return {};
  // A file that is replaced keeps its permissions; a new one gets the usual.
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    fchmod(*fd, existing.st_mode & 07777);
  } else {
    // umask can be read only by setting it, hence the second call to put it back; a mask of 022
    // gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(*fd, 0666 & ~mask);
  }
  return pattern;
}

TempRegistration::~TempRegistration() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = std::find(r.paths.begin(), r.paths.end(), path_);
  if (it != r.paths.end()) r.paths.erase(it);
}

}  // namespace tavtool
