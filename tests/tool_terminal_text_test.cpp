// Text from a file reaches a terminal with its control characters escaped
// (as JSON escapes them), so a title cannot retitle or clear the terminal;
// the JSON output keeps its own escaping.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

using tavtest::runTool;
using tavtest::TempDir;
using tavtest::ToolRun;

using Bytes = std::vector<uint8_t>;

Bytes chunk(const char* tag, const std::string& body) {
  Bytes b(tag, tag + 4);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2) b.push_back(0);
  return b;
}

std::string str(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// A mono 16-bit WAVE of four frames with the LIST INFO text given.
Bytes waveWithText(const std::string& title, const std::string& comment) {
  const std::string fmt("\x01\x00\x01\x00\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00", 16);
  const std::string info =
      "INFO" + str(chunk("INAM", title + '\0')) + str(chunk("ICMT", comment + '\0'));
  const std::string body = "WAVE" + str(chunk("fmt ", fmt)) +
                           str(chunk("data", std::string(8, 0))) + str(chunk("LIST", info));
  return chunk("RIFF", body);
}

bool hasControls(const std::string& text) {
  for (const char c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) return true;
  return text.find("\xC2\x9B") != std::string::npos;  // CSI as a C1 control
}

TEST(ToolTerminalText, ControlsInTextNamesAndPathsAreEscaped) {
  TempDir dir;
  const std::string wave = dir.file("name\x1b[2J.wav");
  tavtest::writeFile(wave, waveWithText("\x1b]0;owned\x07\x1b[2J", "one\r\ntwo\xC2\x9B \"q\" \\"));
  const ToolRun text = runTool({"info", wave});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_FALSE(hasControls(text.out)) << text.out;
  EXPECT_NE(text.out.find("File            : " + dir.file("name\\u001b[2J.wav") + "\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Title           : \\u001b]0;owned\\u0007\\u001b[2J\n"),
            std::string::npos)
      << text.out;
  // Lines stay lines; a backslash is doubled so nothing reads as an escape.
  EXPECT_NE(text.out.find("Comment         : one\\r\n                  two\\u009b \"q\" \\\\\n"),
            std::string::npos)
      << text.out;

  // JSON as before: its escapes for controls, UTF-8 (U+009B too) as it is.
  const ToolRun json = runTool({"info", "--json", wave});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_NE(json.out.find("\"title\": \"\\u001b]0;owned\\u0007\\u001b[2J\""), std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"comment\": \"one\\r\\ntwo\xC2\x9B \\\"q\\\" \\\\\""),
            std::string::npos)
      << json.out;

  // A resource named after that file, as list and info show it.
  const std::string rsrc = dir.file("Sounds\x07.rsrc");
  ASSERT_EQ(runTool({"pack", "-o", rsrc, wave}).exitCode, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", rsrc}, std::vector<std::string>{"info", rsrc}}) {
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(hasControls(run.out)) << run.out;
    EXPECT_NE(run.out.find("\"name\\u001b[2J\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(dir.file("Sounds\\u0007.rsrc")), std::string::npos) << run.out;
  }

  // A file that does not read is named escaped in the failure too.
  const std::string bad = dir.file("bad\x1b[2J.wav");
  tavtest::writeFile(bad, {'R', 'I', 'F', 'F'});
  const ToolRun failed = runTool({"info", bad});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_FALSE(hasControls(failed.err)) << failed.err;
  EXPECT_NE(failed.err.find(dir.file("bad\\u001b[2J.wav")), std::string::npos) << failed.err;
}

}  // namespace
