// The tool's commands. Each takes the arguments after its name and returns
// the process exit code: 0 success, 1 failed work, 2 usage error.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform.h"

namespace tavtool {

struct GlobalOptions {
  std::string modulePath;  // empty: the module folder found beside the executable
};

// The modules to load: --module, else TAVSOUND_MODULE (a module folder, or
// one module file alone), else the installed module folder next to the
// executable's folder, else the executable's own folder.
std::string resolveModulePath(const GlobalOptions& options);
// Loads them; none, with the loader's message on stderr, when it can't.
std::unique_ptr<tavplatform::ModuleSet> loadModules(const GlobalOptions& options);
// Registers every class into the host; false, with the reason on stderr,
// when it can't.
bool registerClasses(tavplatform::Host& host);

int runClasses(const GlobalOptions& options, const std::vector<std::string>& args);
int runInfo(const GlobalOptions& options, const std::vector<std::string>& args);
int runConvert(const GlobalOptions& options, const std::vector<std::string>& args);
int runPlot(const GlobalOptions& options, const std::vector<std::string>& args);
int runCatalog(const GlobalOptions& options, const std::vector<std::string>& args);

int runList(const GlobalOptions& options, const std::vector<std::string>& args);
int runPack(const GlobalOptions& options, const std::vector<std::string>& args);

// Help texts (help.cpp).
void printMainHelp(FILE* out);
// false for a command that does not exist.
bool printCommandHelp(const std::string& command, FILE* out);
// Prints "tavsound COMMAND: message", the command's usage and where to find
// its help on stderr; returns 2, the exit code of usage errors.
int usageError(const char* command, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tavtool
