// Which modules the tool loads.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands.h"

// Where an installed module lies, relative to the installation prefix.
#ifndef TAVSOUND_MODULE_INSTALL_DIR
#define TAVSOUND_MODULE_INSTALL_DIR "lib/tavsound"
#endif

namespace tavtool {

// The first source that answers wins: the option, then a non-empty TAVSOUND_MODULE, then a search
// around the running program. For /usr/local/bin/tavsound, dir is /usr/local/bin and prefix is
// /usr/local, so the default install folder becomes /usr/local/lib/tavsound.
std::string resolveModulePath(const GlobalOptions& options) {
  if (!options.modulePath.empty()) return options.modulePath;
  if (const char* env = std::getenv("TAVSOUND_MODULE"); env && *env) return env;
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto dir = exe.parent_path();
    const auto prefix = dir.parent_path();
    // A module folder is the one holding TAVSOUND.
    for (const auto& candidate :
         {prefix / TAVSOUND_MODULE_INSTALL_DIR, prefix / "lib" / "tavsound", dir}) {
      // What is returned is the folder, not the file tested. With ec passed, a path that cannot be
      // examined counts as absent instead of throwing.
      if (std::filesystem::exists(candidate / "TAVSOUND.so", ec)) return candidate.string();
    }
  }
  return "TAVSOUND.so";
}

// The reason for a failure is already printed here, so a caller only has to test for null and end.
std::unique_ptr<tavplatform::ModuleSet> loadModules(const GlobalOptions& options) {
  std::string error;
  std::unique_ptr<tavplatform::ModuleSet> modules =
      tavplatform::ModuleSet::load(resolveModulePath(options), &error);
  if (!modules) std::fprintf(stderr, "tavsound: %s\n", error.c_str());
  return modules;
}

bool registerClasses(tavplatform::Host& host) {
  const ZELRESULT r = host.registerAll();
  // Any code other than kResultOk counts as failure.
  if (r == kResultOk) return true;
  std::fprintf(stderr, "tavsound: registering the module's classes failed: %s (%s)\n",
               tavplatform::resultName(r), tavplatform::resultReason(r));
  return false;
}

}  // namespace tavtool
