/*
 * Loads the modules under test once per process, gives each Session test a host of its own and
 * runs external programs with their output captured. The loaded set and the load error are kept in
 * function statics, so the module accessors and Session share one load attempt. SetUp builds the
 * host over that set, and TearDown checks both for objects left alive. The file helpers report
 * trouble as non-fatal test failures, so the test goes on after them.
 */
#include "support/session.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace tavtest {

// The load is tried on the first call only, whether or not it succeeds; later calls return the
// same set or repeat the saved message. loadError must be initialized before loaded, whose
// initializer writes to it.
tavplatform::ModuleSet* tryModules(std::string* error) {
  static std::string loadError;
  // TAVSOUND_MODULE, as the tool takes it, may point the tests elsewhere.
  static std::unique_ptr<tavplatform::ModuleSet> loaded = [] {
    const char* env = std::getenv("TAVSOUND_MODULE");
    // An empty variable counts as unset.
    return tavplatform::ModuleSet::load(env && *env ? env : TAVSOUND_MODULE_DIR, &loadError);
  }();
  if (!loaded && error) *error = loadError;
  return loaded.get();
}

tavplatform::Module* tryModule(std::string* error) {
  tavplatform::ModuleSet* set = tryModules(error);
  return set != nullptr ? set->modules().front() : nullptr;
}

tavplatform::ModuleSet& modules() {
  std::string error;
  tavplatform::ModuleSet* m = tryModules(&error);
  // A reference cannot stand for a failed load, so the process ends here. SetUp goes through
  // tryModules instead, which fails just the one test.
  if (m == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  return *m;
}

tavplatform::Module& module() {
  return *modules().modules().front();
}

void Session::SetUp() {
  std::string error;
  tavplatform::ModuleSet* m = tryModules(&error);
  ASSERT_NE(m, nullptr) << error;
  // Taken before this test's host exists, so that TearDown can tell an earlier test's leak from
  // one of its own.
  aliveBefore_ = m->canUnloadNow() != kResultOk;
  if (tavsoundAlone()) {
    host_ = std::make_unique<tavplatform::Host>(*m->modules().front());
  } else {
    host_ = std::make_unique<tavplatform::Host>(*m);
  }
  configureHost(*host_);
  if (!registerClasses()) return;
  const ZELRESULT result = host_->registerAll();
  ASSERT_EQ(result, kResultOk) << "registerAll: " << tavplatform::resultName(result);
}

void Session::TearDown() {
  // gtest runs TearDown even after a fatal failure in SetUp. Without a host the load has failed
  // and been reported, and going on would reach modules(), which aborts.
  if (!host_) return;
  host_->faults().disarm();
  const tavplatform::Counters counters = host_->counters();
  EXPECT_TRUE(counters.allZero()) << "host objects still alive: " << counters.describe();
  // Every module of the set is checked, even when tavsoundAlone() gave the host just the first.
  for (tavplatform::Module* m : modules().modules()) {
    const ZELRESULT live = m->canUnloadNow();
    EXPECT_EQ(live, kResultOk) << m->name()
                               << " objects still alive: " << tavplatform::resultName(live)
                               << (aliveBefore_ ? " (already before this test began)" : "");
  }
  // Released after the checks, so anything that only the host's destructor would let go still
  // counts as alive above.
  host_.reset();
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    // An empty file gives the same empty result, but without a recorded failure.
    return {};
  }
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string fixture(const std::string& name) {
  return std::string(TAVSOUND_FIXTURES) + "/" + name;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavsound-test-XXXXXX";
  // mkdtemp replaces the X's in place, so the path is taken from pattern only after the call.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory";
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error_code, remove_all does not throw file system errors out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const {
  return path_ + "/" + name;
}

ToolRun runTool(const std::vector<std::string>& args, const std::string& stdinPath) {
  return runProgram(TAVSOUND_TOOL_PATH, args, stdinPath);
}

// program must be a path, since posix_spawn does not search PATH. exitCode stays -1 when the pipes
// cannot be made or the program cannot be started; the second case also leaves a message in err.
ToolRun runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& stdinPath) {
  ToolRun run{-1, {}, {}};
  int outPipe[2];
  int errPipe[2];
  // The child keeps just the dup2 copies at 1 and 2, which do not inherit close-on-exec. A stray
  // copy of a write end in some other process would hold back the end of file that the loop below
  // waits for.
  if (pipe2(outPipe, O_CLOEXEC) != 0) return run;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);

  // argv needs writable strings. Its pointers are taken once argStrings is complete, because
  // growing the vector could move the characters.
  std::vector<std::string> argStrings;
  argStrings.push_back(program);
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held the write ends, read would never report end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  if (spawned != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    run.err = "cannot start " + argStrings[0];
    return run;
  }

  // Both pipes at once, so a child filling one cannot block on it.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int openCount = 2;
  char buffer[65536];
  while (openCount > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a closed write end may show as POLLHUP alone,
      // and the read then returns 0 and ends that stream.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll ignores negative descriptors, so the other stream carries on alone.
        fds[i].fd = -1;
        --openCount;
      }
    }
  }
  // Something is still open here only when poll itself failed.
  for (pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child ended by SIGKILL (9) gives 137, as a shell would report it.
    run.exitCode = 128 + WTERMSIG(status);
  }
  return run;
}

}  // namespace tavtest
