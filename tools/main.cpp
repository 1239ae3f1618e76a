/*
 * Reads the command line, runs one command and turns its result into the exit status. run takes
 * the global options up to the first word that is not one, looks that word up in kCommands and
 * hands the runner the options and the remaining arguments. main passes the status through
 * finishStandardOutput, so output that was lost makes a successful run fail.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cleanup.h"
#include "commands.h"

#ifndef TAVSOUND_VERSION
#define TAVSOUND_VERSION "0"
#endif
namespace {

using Runner = int (*)(const tavtool::GlobalOptions&, const std::vector<std::string>&);

struct Command {
  const char* name;
  Runner run;
};

constexpr Command kCommands[] = {
    {"info", tavtool::runInfo},       {"convert", tavtool::runConvert}, {"plot", tavtool::runPlot},
    {"catalog", tavtool::runCatalog}, {"list", tavtool::runList},       {"pack", tavtool::runPack},
    {"classes", tavtool::runClasses},
};

// Whether the arguments ask for help (before any "--").
bool asksForHelp(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--") return false;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

int help(const std::vector<std::string>& args) {
  if (args.empty()) {
    tavtool::printMainHelp(stdout);
    return 0;
  }
  if (args.size() == 1 && tavtool::printCommandHelp(args[0], stdout)) return 0;
  std::fprintf(stderr,
               "tavsound: help: no command '%s'; the commands are info, convert, plot, catalog, "
               "list, pack and classes\n",
               args[0].c_str());
  return 2;
}

int run(int argc, char** argv) {
  tavtool::GlobalOptions options;
  int i = 1;
  // Global options count only before the command; the first word without a leading dash ends the
  // loop, and what follows it is the command's own.
  for (; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      tavtool::printMainHelp(stdout);
      return 0;
    }
    if (std::strcmp(a, "--version") == 0) {
      std::printf("tavsound %s\n", TAVSOUND_VERSION);
      return 0;
    }
    if (std::strcmp(a, "--module") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tavsound: --module needs a path\n");
        return 2;
      }
      // Steps over the value as well, so it is not taken for the command. Given twice, the last
      // path wins.
      options.modulePath = argv[++i];
      continue;
    }
    if (a[0] == '-') {
      std::fprintf(stderr, "tavsound: unknown option '%s' (see tavsound --help)\n", a);
      return 2;
    }
    break;
  }
  if (i >= argc) {
    tavtool::printMainHelp(stderr);
    return 2;
  }
  const std::string command = argv[i];
  const std::vector<std::string> args(argv + i + 1, argv + argc);
  if (command == "help") return help(args);
  for (const Command& c : kCommands) {
    if (command != c.name) continue;
    // Asked before the runner starts, so a request for help does none of the command's work and
    // its other arguments go unchecked.
    if (asksForHelp(args)) {
      tavtool::printCommandHelp(command, stdout);
      return 0;
    }
    return c.run(options, args);
  }
  std::fprintf(stderr, "tavsound: unknown command '%s' (see tavsound --help)\n", command.c_str());
  return 2;
}

// What was written to standard output must have reached it: a write error
// (a full disk, a closed file) fails the run.
int finishStandardOutput(int status) {
  // Cleared so that an older, unrelated error is not reported. When a write failed before this
  // flush, errno may stay 0, and the general text below is used.
  errno = 0;
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed) return status;
  const int error = errno;
  std::fprintf(stderr, "tavsound: writing to standard output failed: %s\n",
               error != 0 ? std::strerror(error) : "a write failed");
  // A failure keeps its own status: 2 stays 2, and only 0 becomes 1.
  return status != 0 ? status : 1;
}

}  // namespace

int main(int argc, char** argv) {
  tavcore::removeTempsOnInterrupt();  // before any thread; inputs from pipes are copied too
  return finishStandardOutput(run(argc, argv));
}
