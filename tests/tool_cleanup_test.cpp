// The tool ended by a signal it brings on itself (a write into a closed
// pipe, past the file size limit) leaves no temporary file, and a write
// error on standard output fails the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/session.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tavtest::fixture;
using tavtest::runProgram;
using tavtest::runTool;
using tavtest::TempDir;
using tavtest::ToolRun;

const std::string kTool = TAVSOUND_TOOL_PATH;
const std::string kHello = std::string(TAVSOUND_EXAMPLES) + "/hello.wav";

// The signal that ended bash -c command (itself, or its last command), or 0.
// Standard output is a pipe whose reading end is closed before it starts, so
// the first write into it fails; SIGPIPE and SIGXFSZ start at their defaults.
int signalEnding(const std::string& command) {
  int p[2];
  if (pipe(p) != 0) return -1;
  close(p[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, p[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, p[1]);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::string bash = "/bin/bash", dashC = "-c", text = "exec 2>/dev/null; " + command;
  char* argv[] = {bash.data(), dashC.data(), text.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/bin/bash", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(p[1]);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  return WEXITSTATUS(status) > 128 ? WEXITSTATUS(status) - 128 : 0;
}

std::vector<std::string> temporaryFiles(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().find("tavsound-") != std::string::npos)
      found.push_back(e.path().string());
  return found;
}

TEST(ToolCleanup, SignalsFromWritesLeaveNoTemporaryFiles) {
  TempDir dir;
  const std::string tmp = "TMPDIR=" + dir.path() + " ";
  for (int n = 0; n < 3; ++n) fs::copy_file(kHello, dir.file("in" + std::to_string(n) + ".wav"));
  fs::create_directories(dir.file("out"));
  struct Case {
    const char* what;
    std::string command;
    int signal;
  } cases[] = {
      // A pipe in, standard output closed: tavsound-input-* and tavsound-output-*.
      {"standard output closed",
       "cat " + kHello + " | " + tmp + "exec " + kTool + " convert --to aiff - -", SIGPIPE},
      // Outputs past the size limit: one .NAME.tavsound-* per batch job.
      {"size limit in a batch",
       "ulimit -f 40; " + tmp + "exec " + kTool + " convert -j 3 --to aiff --out-dir " +
           dir.file("out") + " " + dir.file("in0.wav") + " " + dir.file("in1.wav") + " " +
           dir.file("in2.wav"),
       SIGXFSZ},
      {"size limit, a pipe in",
       "ulimit -f 40; cat " + kHello + " | " + tmp + "exec " + kTool + " convert - " +
           dir.file("out/one.aiff"),
       SIGXFSZ},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(signalEnding(c.command), c.signal) << c.what;
    EXPECT_EQ(temporaryFiles(dir.path()), std::vector<std::string>{}) << c.what;
  }
  // Ignored, the size limit is a write failure, reported, with nothing left either.
  const ToolRun ignored =
      runProgram("/bin/bash", {"-c", "ulimit -f 40; trap '' XFSZ; " + tmp + "exec " + kTool +
                                         " convert -j 3 --to aiff --out-dir " + dir.file("out") +
                                         " " + dir.file("in0.wav") + " " + dir.file("in1.wav")});
  EXPECT_EQ(ignored.exitCode, 1) << ignored.err;
  EXPECT_NE(ignored.err.find("File too large"), std::string::npos) << ignored.err;
  EXPECT_EQ(temporaryFiles(dir.path()), std::vector<std::string>{});
}

TEST(ToolCleanup, AFullStandardOutputFailsTheRun) {
  TempDir dir;
  const std::string rsrc = dir.file("Sounds.rsrc");
  ASSERT_EQ(runTool({"pack", "-o", rsrc, fixture("pcm/wave_s16_stereo.wav")}).exitCode, 0);
  const std::vector<std::vector<std::string>> commands = {
      {"info", "--json", kHello}, {"info", kHello}, {"list", rsrc},
      {"list", "--json", rsrc},   {"classes"},      {"help"},
      {"help", "info"},           {"--help"},       {"--version"},
      {"info", "--help"},
  };
  for (const std::vector<std::string>& args : commands) {
    std::string line = "exec " + kTool;
    for (const std::string& a : args) line += " '" + a + "'";
    const ToolRun run = runProgram("/bin/bash", {"-c", line + " > /dev/full"});
    EXPECT_EQ(run.exitCode, 1) << line;
    EXPECT_EQ(run.err, "tavsound: writing to standard output failed: No space left on device\n")
        << line;
  }
}

}  // namespace
