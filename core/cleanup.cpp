#include "cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace tavcore {
namespace {

// The registered names live in fixed slots, so a signal handler can walk them
// without taking a lock or touching the heap. A slot is claimed before its
// file is made and freed once the file is renamed into place or removed.
constexpr size_t kSlots = 1024;  // temporary files at once
constexpr size_t kPathBytes = PATH_MAX;
static_assert(std::atomic<bool>::is_always_lock_free, "slots are read in signal handlers");

struct Registry {
  std::mutex mutex;     // claims and frees slots
  bool closed = false;  // an interrupt came: no new temporary files
  // The flags apart from the names: a walk reads one page of them, not a
  // page of every slot (which at exit faulted in 4 MiB of zero pages).
  std::atomic<bool> used[kSlots]{};
  char path[kSlots][kPathBytes]{};
};

// Constant-initialised, so its 4 MiB stay untouched zero pages until slots
// are used: a function-local static was constructed at start-up, writing
// every slot's flag and so a page of every slot.
constinit Registry theRegistry;

Registry& registry() {
  return theRegistry;
}

// Set when a signal ends the process: files made after the walk remove themselves.
std::atomic<bool> ending{false};

// Async-signal-safe.
void unlinkRegistered() {
  Registry& r = registry();
  for (size_t i = 0; i < kSlots; ++i)
    if (r.used[i].load()) unlink(r.path[i]);
}

void clearProgressLine() {
  if (isatty(STDERR_FILENO) == 1) {
    const char clear[] = "\r\033[K";  // a progress line
    (void)!write(STDERR_FILENO, clear, sizeof clear - 1);
  }
}

// The registered files removed and the signal's default disposition back,
// so that raising it again ends the process as it would have. Async-signal-safe.
void removeAndRestoreDefault(int signal) {
  unlinkRegistered();
  clearProgressLine();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// Signals sent to the process: taken by a thread of their own.
sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF})
    sigaddset(&set, s);
  return set;
}

// Signals a thread brings on itself (a write into a closed pipe, past the
// file size limit, an abort): handled in that thread.
constexpr int kSelfSignals[] = {SIGPIPE, SIGXFSZ, SIGABRT};

// Files being made at this moment: a handler waits for them to be
// registered (or removed) before it walks the slots.
std::atomic<int> creating{0};
// The first thread into the handler ends the process; the others wait for it.
std::atomic<bool> handling{false};

// Runs with the signal unblocked (SA_NODEFER), so raising it again with the
// default disposition back ends the process as it would have.
extern "C" void removeAndRaise(int signal) {
  if (handling.exchange(true)) {
    for (;;) pause();
  }
  ending.store(true);
  for (int i = 0; i < 1000 && creating.load() != 0; ++i) {
    const timespec millisecond{0, 1000000};
    nanosleep(&millisecond, nullptr);
  }
  removeAndRestoreDefault(signal);
  raise(signal);
}

void waitForInterrupt(sigset_t set) {
  int signal = 0;
  if (sigwait(&set, &signal) != 0) return;
  Registry& r = registry();
  // Held to the end, so no worker makes or renames a file meanwhile.
  r.mutex.lock();
  r.closed = true;
  ending.store(true);
  removeAndRestoreDefault(signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

}  // namespace

void removeTempsOnInterrupt() {
  static bool started = false;
  if (started) return;
  started = true;
  for (const int s : kSelfSignals) {
    struct sigaction action {};
    if (sigaction(s, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = removeAndRaise;
    action.sa_flags = SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
  // An exit that skips the owners' destructors; the registry is made first,
  // so it outlives the handler.
  registry();
  std::atexit(unlinkRegistered);
  const sigset_t set = interruptSignals();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  std::thread(waitForInterrupt, set).detach();
}

namespace {

// Counts a file being made for the length of its making.
struct Creating {
  Creating() { creating.fetch_add(1); }
  ~Creating() { creating.fetch_sub(1); }
  Creating(const Creating&) = delete;
  Creating& operator=(const Creating&) = delete;
};

}  // namespace

int createTemp(std::string& pattern) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const Creating making;
  if (r.closed || ending.load()) {
    errno = EINTR;
    return -1;
  }
  if (pattern.size() >= kPathBytes) {
    errno = ENAMETOOLONG;
    return -1;
  }
  size_t slot = 0;
  while (slot < kSlots && r.used[slot].load()) ++slot;
  if (slot == kSlots) {
    errno = EMFILE;
    return -1;
  }
  // Registered before it exists: mkstemp makes the file under the slot's name.
  char* name = r.path[slot];
  std::memcpy(name, pattern.c_str(), pattern.size() + 1);
  r.used[slot].store(true);
  const int fd = mkstemp(name);
  if (fd < 0 || ending.load()) {
    const int saved = fd < 0 ? errno : EINTR;
    if (fd >= 0) {
      unlink(name);
      close(fd);
    }
    r.used[slot].store(false);
    errno = saved;
    return -1;
  }
  pattern = name;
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
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(*fd, 0666 & ~mask);
  }
  return pattern;
}

TempRegistration::~TempRegistration() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (size_t i = 0; i < kSlots; ++i)
    if (r.used[i].load() && path_ == r.path[i]) {
      r.used[i].store(false);
      return;
    }
}

}  // namespace tavcore
