// HCOM through the tool: sox writes it at each of its four rates and is the
// oracle of the samples; the data fork decodes alike bare, after the Mac
// header sox writes, in MacBinary, AppleSingle and on an HFS+ volume; damaged
// dictionaries and streams are refused, never hung on or read past.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fork.h"
#include "support/bytes.h"
#include "support/peers.h"
#include "support/session.h"
#include "support/text.h"
#include "support/volumes.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tavtest::contains;
using tavtest::readFile;
using tavtest::runTool;
using tavtest::samplesOf;
using tavtest::soxSamples;
using tavtest::TempDir;
using tavtest::ToolRun;
using tavtest::writeFile;

// sox's HCOM of a mono tone at the given rate.
std::string soxHcom(const TempDir& dir, const std::string& rate) {
  // The source is 0.2 s at 22050 Hz, 4410 samples; the second sox call resamples it to the wanted
  // rate and codes it. Both file names are fixed, so another call in the same directory overwrites
  // the first result.
  const std::string src = dir.file("src.wav"), out = dir.file("sox.hcom");
  EXPECT_EQ(std::system(("sox -V1 -n -r 22050 -c 1 -b 16 '" + src +
                         "' synth 0.2 sine 440 sine 1500 vol 0.7 && sox -V1 '" + src + "' -r " +
                         rate + " '" + out + "'")
                            .c_str()),
            0);
  return out;
}

TEST(Hcom, DecodesToSoxsSamplesAtEachRate) {
  const struct {
    const char* rate;
    const char* shown;  // info's rate
  } rates[] = {{"22050", "22050"}, {"11025", "11025"}, {"7350", "7350"}, {"5512.5", "5512.500"}};
  for (const auto& r : rates) {
    SCOPED_TRACE(r.rate);
    TempDir dir;
    const std::string file = soxHcom(dir, r.rate);
    // The reference is sox's decode of its own HCOM file, not the tone, which resampling and the
    // step from 16 to 8 bits have already changed.
    const std::vector<int32_t> theirs = soxSamples(file);
    // Even the lowest rate gives about 0.2 * 5512.5 = 1102 samples, so one bound serves the four
    // rates; it also keeps two empty decodes from passing as equal.
    ASSERT_GT(theirs.size(), 1000u);
    EXPECT_EQ(tavtest::toolSamples({file}, dir), theirs);
    const ToolRun info = runTool({"info", "-r", file});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.out, std::string(r.shown) + "\n");
    // The fields soxi prints alike (its rate drops the half, it counts no frames).
    for (const char* field : {"-c", "-b", "-e", "-t"}) {
      SCOPED_TRACE(field);
      const ToolRun ours = runTool({"info", field, file});
      const ToolRun soxi = tavtest::runProgram("/usr/bin/sox", {"--i", field, file});
      EXPECT_EQ(ours.out, soxi.out);
    }
    EXPECT_EQ(runTool({"info", "-s", file}).out, std::to_string(theirs.size()) + "\n");
  }
}

TEST(Hcom, EveryWrapperOfTheDataForkDecodesAlike) {
  TempDir dir;
  const std::string file = soxHcom(dir, "11025");
  const std::vector<int32_t> theirs = soxSamples(file);
  const Bytes whole = readFile(file);
  ASSERT_GT(whole.size(), 128u);
  // The Mac header is 128 bytes, with the data fork's length big-endian at bytes 83 to 86. The
  // fork starts right after the header, and bytes beyond its length stay out of the bare copy.
  const uint32_t length =
      uint32_t{whole[83]} << 24 | uint32_t{whole[84]} << 16 | uint32_t{whole[85]} << 8 | whole[86];
  ASSERT_LE(128u + length, whole.size());
  const Bytes fork(whole.begin() + 128, whole.begin() + 128 + length);
  const uint32_t fssd = 0x46535344, sfx = 0x53465821;

  writeFile(dir.file("bare.hcom"), fork);
  // sox's Mac header with a fork length of 0: the stream ends by its count.
  Bytes unsized = whole;
  std::fill(unsized.begin() + 83, unsized.begin() + 87, 0);
  writeFile(dir.file("unsized.hcom"), unsized);
  Bytes macBinary;
  std::string error;
  ASSERT_TRUE(tavplatform::writeMacBinary("Tone", fssd, sfx, 0, {fork.data(), fork.size()}, {},
                                          &macBinary, &error))
      << error;
  writeFile(dir.file("tone.bin"), macBinary);
  // AppleSingle: the Finder info (type, creator) and the data fork.
  Bytes single;
  // The header takes 26 bytes and the two entries 12 each (id, offset, length), so the 32 bytes of
  // Finder info lie at 26 + 24 = 50 and the data fork at 50 + 32 = 82. One more entry would move
  // both offsets by 12.
  tavtest::appendBe32(single, 0x00051600);
  tavtest::appendBe32(single, 0x00020000);
  // Zero filler from byte 8 up to byte 24, where the entry count goes.
  single.resize(24, 0);
  tavtest::appendBe16(single, 2);
  tavtest::appendBe32(single, 9);
  tavtest::appendBe32(single, 26 + 24);
  tavtest::appendBe32(single, 32);
  tavtest::appendBe32(single, 1);
  tavtest::appendBe32(single, 26 + 24 + 32);
  tavtest::appendBe32(single, length);
  tavtest::appendBe32(single, fssd);
  tavtest::appendBe32(single, sfx);
  // Type and creator fill 8 of the 32 bytes; these zeros fill the other 24, so that the fork lands
  // on its stated offset.
  single.resize(single.size() + 24, 0);
  single.insert(single.end(), fork.begin(), fork.end());
  writeFile(dir.file("tone.as"), single);
  tavtest::PlusVolume volume;
  tavtest::PlusFile tone;
  tone.name = "Tone";
  tone.type = fssd;
  tone.creator = sfx;
  tone.data = fork;
  volume.files.push_back(tone);
  writeFile(dir.file("vol.img"), tavtest::writePlusVolume(volume));

  // Each input is an argument list ending in the file name, because the volume also needs --path
  // to pick the file on it.
  const std::vector<std::vector<std::string>> inputs = {
      {dir.file("bare.hcom")},
      {dir.file("unsized.hcom")},
      {dir.file("tone.bin")},
      {dir.file("tone.as")},
      {"--path", "Tone", dir.file("vol.img")},
  };
  for (const std::vector<std::string>& input : inputs) {
    SCOPED_TRACE(input.back());
    EXPECT_EQ(tavtest::toolSamples(input, dir), theirs);
  }
}

// A fork of our own: node 0 the root, 0 goes to node 1 (a leaf of 10), 1 to
// node 2 (a leaf of 200); the first sample 50, then the codes 0 1 0.
struct Fork {
  // The count includes the first sample: 4 is that one plus three codes.
  uint32_t samples = 4, compression = 0, divisor = 2;
  std::vector<std::pair<int16_t, int16_t>> nodes = {{1, 2}, {-1, 10}, {-1, 200}};
  // Codes are taken from the top bit down: 0x40000000 begins 0 1 0, and the other 29 bits are not
  // needed.
  std::vector<uint32_t> words = {0x40000000};
  // Wider than the 32-bit field, so that -1 cannot be mistaken for a real sum.
  int64_t checksum = -1;  // -1: the words' sum
  int nodeCount = -1;     // -1: the nodes'
};

// Writes the fork without checking that it makes sense, so a test can plant any damage. The
// default one is 22 bytes of header, 12 of nodes, 2 for pad and first sample and 4 of code words:
// 40 in all.
Bytes build(const Fork& f) {
  Bytes b = {'H', 'C', 'O', 'M'};
  uint32_t sum = 0;
  for (uint32_t w : f.words) sum += w;
  tavtest::appendBe32(b, f.samples);
  tavtest::appendBe32(b, f.checksum < 0 ? sum : static_cast<uint32_t>(f.checksum));
  tavtest::appendBe32(b, f.compression);
  tavtest::appendBe32(b, f.divisor);
  // An overridden count changes this field alone; the pairs written below still follow f.nodes.
  tavtest::appendBe16(b, f.nodeCount < 0 ? static_cast<uint32_t>(f.nodes.size())
                                         : static_cast<uint32_t>(f.nodeCount));
  for (const auto& [left, right] : f.nodes) {
    tavtest::appendBe16(b, static_cast<uint16_t>(left));
    tavtest::appendBe16(b, static_cast<uint16_t>(right));
  }
  b.push_back(0);   // pad
  b.push_back(50);  // the first sample
  for (uint32_t w : f.words) tavtest::appendBe32(b, w);
  return b;
}

// An unsigned 8-bit sample, centred on 128, moved to the top byte of 32 bits: 50 gives -78 * 2^24
// = -1308622848. It multiplies because shifting a negative value left is not defined in older C++.
int32_t as32(uint8_t u) {
  return (static_cast<int32_t>(u) - 128) * (1 << 24);
}

TEST(Hcom, ValuesAndDeltasOfAFork) {
  TempDir dir;
  Fork values;
  writeFile(dir.file("values.hcom"), build(values));
  EXPECT_EQ(tavtest::toolSamples({dir.file("values.hcom")}, dir),
            (std::vector<int32_t>{as32(50), as32(10), as32(200), as32(10)}));
  Fork deltas;
  // The same tree and bits as above, but each leaf is now added to the sample before it, modulo
  // 256: 60 + 200 = 260 becomes 4.
  deltas.compression = 1;
  writeFile(dir.file("deltas.hcom"), build(deltas));
  // 50, +10, +200 (wraps to 4), +10.
  EXPECT_EQ(tavtest::toolSamples({dir.file("deltas.hcom")}, dir),
            (std::vector<int32_t>{as32(50), as32(60), as32(4), as32(14)}));
}

TEST(Hcom, DamagedForksAreRefused) {
  struct Case {
    const char* name;
    Fork fork;
  };
  std::vector<Case> cases;
  // Each case starts from the good default fork, so the one change made to it is the reason for
  // the refusal.
  auto add = [&](const char* name, auto change) {
    Fork f;
    change(f);
    cases.push_back({name, f});
  };
  add("a son outside the dictionary", [](Fork& f) { f.nodes[0].second = 3; });
  add("a negative son", [](Fork& f) { f.nodes[0].first = -5; });
  // The code 1 still reaches a leaf here, but the zeros after it stay on the root until the bits
  // run out.
  add("a loop back to the root", [](Fork& f) { f.nodes[0].first = 0; });
  add("a loop between two nodes", [](Fork& f) { f.nodes = {{1, 2}, {0, 0}, {-1, 200}}; });
  // Codes in this tree are one bit long, so a single word gives at most 32 samples after the
  // first, short of 40.
  add("the stream ends before the last sample", [](Fork& f) { f.samples = 40; });
  // The sum of no words is 0 and is written as such, so the checksum matches and cannot be the
  // cause.
  add("no code words at all", [](Fork& f) { f.words.clear(); });
  add("a wrong checksum", [](Fork& f) { f.checksum = 0x12345678; });
  add("compression 2", [](Fork& f) { f.compression = 2; });
  add("divisor 0", [](Fork& f) { f.divisor = 0; });
  add("divisor 5", [](Fork& f) { f.divisor = 5; });
  add("no nodes", [](Fork& f) { f.nodeCount = 0; });
  add("more nodes than the file holds", [](Fork& f) { f.nodeCount = 511; });
  // A binary tree with 256 leaves, one for each byte value, has 2 * 256 - 1 = 511 nodes; this is
  // one more.
  add("more nodes than a tree has", [](Fork& f) { f.nodeCount = 512; });
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir.file("bad.hcom"), build(c.fork));
    const std::string out = dir.file("out.wav");
    // The cases share one output name, so a file left by an earlier case would be blamed on this
    // one.
    std::remove(out.c_str());
    const ToolRun r = runTool({"convert", dir.file("bad.hcom"), out});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(std::filesystem::exists(out)) << "an output was left";
  }
  // Every cut of a good fork is refused too.
  const Bytes good = build(Fork{});
  // Lengths 1 to 39 of the 40 bytes. From 36 on, the header, nodes and first sample are whole and
  // only the code word is cut, and info must still refuse it.
  for (size_t n = 1; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    writeFile(dir.file("cut.hcom"), Bytes(good.begin(), good.begin() + static_cast<long>(n)));
    EXPECT_EQ(runTool({"info", dir.file("cut.hcom")}).exitCode, 1);
  }
}

}  // namespace
