// Peers as oracles: what a command writes as 32-bit samples, sox's reading
// of a file and of the tool's decoding, a shell command that must succeed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/session.h"

namespace tavtest {

// Whatever a command writes to its standard output, as 32-bit samples.
inline std::vector<int32_t> samplesOf(const std::string& command) {
  std::vector<int32_t> out;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (pipe == nullptr) return out;
  int32_t buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 4, 4096, pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

// The samples of a file as sox reads them, 32-bit left-justified.
inline std::vector<int32_t> soxSamples(const std::string& file) {
  return samplesOf("sox -V1 '" + file + "' -t s32 -");
}

// The tool's decoding: `tavsound convert ARGS ours.wav` (the input among
// args), read by sox; nothing when the tool fails.
inline std::vector<int32_t> toolSamples(std::vector<std::string> args, const TempDir& dir) {
  const std::string wav = dir.file("ours.wav");
  std::remove(wav.c_str());
  args.insert(args.begin(), "convert");
  args.push_back(wav);
  const ToolRun r = runTool(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.exitCode == 0 ? soxSamples(wav) : std::vector<int32_t>{};
}

inline void runShell(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace tavtest
