// Shared test support: the module loaded once per process, a fresh host per
// test with leak checks at teardown, file helpers and running the tool.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform.h"

namespace tavtest {

// The modules under test: the build's module folder (TAVSOUND_MODULE_DIR, or
// the TAVSOUND_MODULE environment variable when set), loaded on first use.
// Modules that cannot be loaded end the process with the loader's message.
tavplatform::ModuleSet& modules();
// TAVSOUND, the first of them.
tavplatform::Module& module();
// The same, or none with the reason when it cannot be loaded.
tavplatform::Module* tryModule(std::string* error);
tavplatform::ModuleSet* tryModules(std::string* error);

// A fresh host per test over every module, every class registered. TearDown
// expects every host counter and every module's live count back at zero.
class Session : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Called before registerAll, to set a host up differently.
  virtual void configureHost(tavplatform::Host&) {}
  // false: the host starts with an empty registry (tests of host services).
  virtual bool registerClasses() const { return true; }
  // true: the host has TAVSOUND alone.
  virtual bool tavsoundAlone() const { return false; }

  tavplatform::Host& host() { return *host_; }

 private:
  std::unique_ptr<tavplatform::Host> host_;
  bool aliveBefore_ = false;  // module objects leaked by an earlier test
};

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// TAVSOUND_FIXTURES + "/" + name.
std::string fixture(const std::string& name);

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

struct ToolRun {
  int exitCode;  // the exit status, or 128 + the signal that ended it
  std::string out, err;
};
// Runs TAVSOUND_TOOL_PATH with args and captures both output streams;
// standard input is read from stdinPath.
ToolRun runTool(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null");
// The same for any program.
ToolRun runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& stdinPath = "/dev/null");

}  // namespace tavtest
