// The tool's commands. Each takes the arguments after its name and returns
// the process exit code: 0 success, 1 failed work, 2 usage error.
#pragma once

#include <string>
#include <vector>

namespace tavtool {

struct GlobalOptions {
  std::string modulePath;  // empty: found beside the executable
};

// The module to load: --module, else TAVSOUND_MODULE, else the lib folder
// next to the executable's folder, else beside the executable.
std::string resolveModulePath(const GlobalOptions& options);

int runClasses(const GlobalOptions& options, const std::vector<std::string>& args);
int runInfo(const GlobalOptions& options, const std::vector<std::string>& args);
int runConvert(const GlobalOptions& options, const std::vector<std::string>& args);

}  // namespace tavtool
