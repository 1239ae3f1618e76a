// Output names: safe on every file system, and outputs that would share a
// name told apart by one rule.
#include "names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tavcore::nameOutputs;
using tavcore::PlannedName;
using tavcore::safeName;

TEST(SafeName, Table) {
  const std::string long200(200, 'a');
  // "é" is two bytes: a cut at 200 falls inside the 100th.
  std::string accents;
  for (int i = 0; i < 101; ++i) accents += "\xC3\xA9";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Wild Eep", "Wild Eep"},
      {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"tab\there\x7F", "tab_here_"},
      {"c1\xC2\x85", "c1_"},                       // U+0085, a C1 control
      {"bad\xFF\xC3(utf8", "bad__(utf8"},          // bytes that are no UTF-8
      {"\xED\xA0\x80", "___"},                     // a surrogate
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // kept as it is
      {".hidden", "_hidden"},
      {"-rf", "_rf"},
      {"  spaced. . ", "spaced"},
      {"...", "_"},
      {"", "_"},
      {long200 + "b", long200},
      {accents, accents.substr(0, 200)},
      {std::string(199, 'a') + " x", std::string(199, 'a')},  // cut, then trimmed
      {"CON", "CON_"},
      {"con.txt", "con_.txt"},
      {"Aux", "Aux_"},
      {"com7", "com7_"},
      {"LPT9.wav", "LPT9_.wav"},
      {"COM0", "COM0"},
      {"CONSOLE", "CONSOLE"},
      {"nul ", "nul_"},
  };
  for (const Case& c : cases) EXPECT_EQ(safeName(c.in), c.out) << c.in;
  // Mac Roman: 0x8E is "é", 0xA5 the bullet, 0x3A ':'.
  const uint8_t mac[] = {'W', 0x8E, 0xA5, ':', 'x'};
  EXPECT_EQ(tavcore::safeNameFromMacRoman(mac, sizeof mac), "W\xC3\xA9\xE2\x80\xA2_x");
}

TEST(NameOutputs, ExtensionThenCounterInOrder) {
  const std::vector<PlannedName> planned = {
      {"", "drum", "aif", ".wav"},           {"", "drum", "wav", ".wav"},
      {"", "Drum", "wav", ".wav"},  // the case of letters aside
      {"", "snare", "aif", ".wav"},          {"", "snare", "aif", ".wav"},
      {"", "snare", "aif", ".wav"},          {"", "snare 2", "aif", ".wav"},  // taken already
      {"sub", "drum", "aif", ".wav"},                                         // another folder
      {"", "\xC3\x89t\xC3\xA9", "", ".wav"}, {"", "\xC3\xA9t\xC3\xA9", "", ".wav"},
      {"", "lone", "aiff", ".wav"},
  };
  const std::vector<std::string> want = {
      "drum (aif).wav",
      "drum (wav).wav",
      "Drum (wav) 2.wav",
      "snare.wav",
      "snare 2.wav",
      "snare 3.wav",
      "snare 2 2.wav",
      "drum.wav",
      "\xC3\x89t\xC3\xA9.wav",
      "\xC3\xA9t\xC3\xA9 2.wav",
      "lone.wav",
  };
  EXPECT_EQ(nameOutputs(planned), want);
}

}  // namespace
