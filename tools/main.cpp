#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"

#ifndef TAVSOUND_VERSION
#define TAVSOUND_VERSION "0"
#endif

namespace tavtool {

std::string resolveModulePath(const GlobalOptions& options) {
  if (!options.modulePath.empty()) return options.modulePath;
  if (const char* env = std::getenv("TAVSOUND_MODULE"); env && *env) return env;
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto dir = exe.parent_path();
    for (const auto& candidate : {dir.parent_path() / "lib" / "tavsound" / "TAVSOUND.so",
                                  dir / "TAVSOUND.so"}) {
      if (std::filesystem::exists(candidate, ec)) return candidate.string();
    }
  }
  return "TAVSOUND.so";
}

}  // namespace tavtool

namespace {

void printUsage(FILE* out) {
  std::fputs(
      "usage: tavsound [--module PATH] COMMAND [ARGS...]\n"
      "\n"
      "commands:\n"
      "  classes            list the module's classes and its registry entries\n"
      "  info FILE...       describe sound files\n"
      "  convert IN OUT     convert a sound file\n"
      "\n"
      "options:\n"
      "  --module PATH      load the module from PATH\n"
      "  --help             show this help\n"
      "  --version          show the version\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  tavtool::GlobalOptions options;
  int i = 1;
  for (; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      printUsage(stdout);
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
      options.modulePath = argv[++i];
      continue;
    }
    break;
  }
  if (i >= argc) {
    printUsage(stderr);
    return 2;
  }
  const std::string command = argv[i];
  std::vector<std::string> args(argv + i + 1, argv + argc);
  if (command == "classes") return tavtool::runClasses(options, args);
  if (command == "info") return tavtool::runInfo(options, args);
  if (command == "convert") return tavtool::runConvert(options, args);
  std::fprintf(stderr, "tavsound: unknown command '%s' (see tavsound --help)\n", command.c_str());
  return 2;
}
