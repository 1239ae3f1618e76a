// FLAC through the tool, TAVFORMATS's FLAC class and TAVCODECS's libFLAC
// decoder. The oracles: the flac tool's own decoding (flac -d) and
// libsndfile's (sndfile-convert), both read as 32-bit samples by sox.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/peers.h"
#include "support/session.h"
#include "support/text.h"

namespace {

using tavtest::contains;
using tavtest::readFile;
using tavtest::runShell;
using tavtest::runTool;
using tavtest::samplesOf;
using tavtest::soxSamples;
using tavtest::TempDir;
using tavtest::ToolRun;
using tavtest::writeFile;

// The tool's decoding: converted to WAVE, read by sox.
std::vector<int32_t> ourSamples(const std::string& file, const TempDir& dir) {
  const std::string wav = dir.file("ours.wav");
  const ToolRun r = runTool({"convert", file, wav});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return soxSamples(wav);
}

// A FLAC file the flac tool encodes from a sox tone of the given layout.
std::string flacOf(const TempDir& dir, int rate, int channels, int bits,
                   const std::string& tags = "") {
  const std::string wav = dir.file("src.wav"), flac = dir.file("src.flac");
  std::string tones;
  for (int c = 0; c < channels; ++c) tones += " sine " + std::to_string(200 + 150 * c);
  runShell("sox -V1 -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b " +
           std::to_string(bits) + " '" + wav + "' synth 0.2" + tones + " vol 0.8");
  // flac warns of the fact chunk sox adds.
  runShell("flac -s -f --channel-map=none " + tags + " -o '" + flac + "' '" + wav +
           "' 2>/dev/null");
  return flac;
}

TEST(Flac, DecodesAsTheFlacToolAndLibsndfileDo) {
  TempDir dir;
  struct Layout {
    int rate, channels, bits;
  } layouts[] = {
      {8000, 1, 8}, {44100, 2, 16}, {48000, 1, 24}, {96000, 6, 24}, {22050, 8, 16}, {32000, 3, 16},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(std::to_string(l.rate) + " Hz, " + std::to_string(l.channels) + " channels, " +
                 std::to_string(l.bits) + " bits");
    const std::string flac = flacOf(dir, l.rate, l.channels, l.bits);
    const std::string theirs = dir.file("theirs.wav"), sndfile = dir.file("sndfile.wav");
    runShell("flac -s -f -d -o '" + theirs + "' '" + flac + "'");
    const std::vector<int32_t> ours = ourSamples(flac, dir);
    ASSERT_EQ(ours.size(), size_t(l.rate) / 5 * size_t(l.channels));
    EXPECT_EQ(ours, soxSamples(theirs));
    runShell("sndfile-convert -pcm32 '" + flac + "' '" + sndfile + "' >/dev/null");
    EXPECT_EQ(ours, soxSamples(sndfile));
    const ToolRun info = runTool({"info", flac});
    EXPECT_TRUE(contains(info.out, "Container       : FLAC")) << info.out;
    EXPECT_TRUE(contains(info.out, "Frames          : " + std::to_string(l.rate / 5))) << info.out;
  }
}

// Other encoders' frames (libsndfile's, ffmpeg's own encoder, sox's) decode
// to the source's samples.
TEST(Flac, OtherEncodersFilesDecodeToTheSource) {
  TempDir dir;
  const std::string src = dir.file("src.wav"), out = dir.file("peer.flac");
  runShell("sox -V1 -n -r 44100 -c 2 -b 16 '" + src + "' synth 0.3 sine 300 sine 700 vol 0.7");
  const std::vector<int32_t> source = soxSamples(src);
  for (const char* command :
       {"sndfile-convert %s %o", "ffmpeg -v error -y -i %s %o", "sox -V1 %s %o"}) {
    SCOPED_TRACE(command);
    std::string c = command;
    c.replace(c.find("%s"), 2, "'" + src + "'");
    c.replace(c.find("%o"), 2, "'" + out + "'");
    runShell(c);
    EXPECT_EQ(ourSamples(out, dir), source);
  }
}

// The comments' text fields, markers and loop, and what a WAVE keeps of them.
TEST(Flac, CommentsGiveTheTextMarkersAndLoop) {
  TempDir dir;
  const std::string flac = flacOf(
      dir, 8000, 1, 16,
      "--tag=TITLE=Take --tag=artist=Someone --tag=COPYRIGHT=mine --tag=DESCRIPTION=first "
      "--tag=COMMENT=second --tag=DATE=1999 --tag=ENCODER=enc '--tag=TAVSOUND_MARKER=100:a b' "
      "--tag=TAVSOUND_MARKER=1500:end --tag=TAVSOUND_MARKER=99999:past "
      "--tag=TAVSOUND_MARKER=junk --tag=TAVSOUND_LOOP=200:900:2");
  const std::string wav = dir.file("kept.wav");
  ASSERT_EQ(runTool({"convert", flac, wav}).exitCode, 0);
  for (const std::string& file : {flac, wav}) {
    SCOPED_TRACE(file);
    const ToolRun info = runTool({"info", file});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    for (const char* line :
         {"Title           : Take", "Artist          : Someone", "Copyright       : mine",
          "Comment         : first", "Date            : 1999", "Software        : enc",
          "Loop            : frames 200 to 900, forward-backward", "Markers         : 2",
          "frame 100        \"a b\"", "frame 1500       \"end\""})
      EXPECT_TRUE(contains(info.out, line)) << line << "\n" << info.out;
  }
}

TEST(Flac, DamagedFilesAreRefusedClearly) {
  TempDir dir;
  const std::vector<uint8_t> good = readFile(flacOf(dir, 44100, 2, 16));
  ASSERT_GT(good.size(), 8000u);
  // STREAMINFO's body starts at 8; its total samples end at 8 + 18.
  std::vector<uint8_t> unknownLength = good, flipped = good, badMagic = good, noInfo = good;
  unknownLength[8 + 13] &= 0xF0;
  for (int i = 14; i < 18; ++i) unknownLength[8 + i] = 0;
  // Past the padding flac writes, inside the frames.
  flipped[good.size() - 2000] ^= 0xFF;
  badMagic[0] = 'x';
  noInfo[4] = 4;  // the first block a comment block
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      // flac's padding and the first frame, not all of it.
      {"no whole frame", std::vector<uint8_t>(good.begin(), good.begin() + 10000),
       "kResultEndOfStream"},
      {"cut STREAMINFO", std::vector<uint8_t>(good.begin(), good.begin() + 20),
       "kResultEndOfStream"},
      {"no length", unknownLength, "kResultUnsupportedEncoding"},
      {"a damaged frame", flipped, "decoding failed"},
      {"STREAMINFO not first", noInfo, "kResultFailed"},
      {"not FLAC", badMagic, "unrecognised"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.file("bad.flac"), out = dir.file("bad.wav");
    writeFile(in, c.bytes);
    std::remove(out.c_str());
    const ToolRun r = runTool({"convert", in, out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, c.error)) << r.err;
    FILE* left = std::fopen(out.c_str(), "rb");
    EXPECT_EQ(left, nullptr);
    if (left != nullptr) std::fclose(left);
  }

  // A cut file is the whole frames it holds, as the flac tool decodes them.
  const std::string whole = dir.file("whole.flac"), cut = dir.file("cut.flac");
  writeFile(whole, good);
  writeFile(cut, std::vector<uint8_t>(good.begin(), good.end() - 3000));
  const std::vector<int32_t> all = ourSamples(whole, dir), part = ourSamples(cut, dir);
  ASSERT_FALSE(part.empty());
  ASSERT_LT(part.size(), all.size());
  EXPECT_EQ(part.size() % (2 * 4096), 0u);
  EXPECT_EQ(part, std::vector<int32_t>(all.begin(), all.begin() + long(part.size())));

  // So is one whose last whole frame starts far from its end: frames of 65535
  // samples of noise (over 100 KB each) and a cut last one.
  const std::string noise = dir.file("noise.wav"), big = dir.file("big.flac");
  runShell("sox -V1 -n -r 44100 -c 2 -b 16 '" + noise + "' synth 2 whitenoise vol 0.9");
  runShell("flac -s -f --lax -b 65535 -o '" + big + "' '" + noise + "' 2>/dev/null");
  const std::vector<uint8_t> bigBytes = readFile(big);
  ASSERT_GT(bigBytes.size(), 150000u);
  writeFile(cut, std::vector<uint8_t>(bigBytes.begin(), bigBytes.end() - 3000));
  const std::vector<int32_t> bigAll = ourSamples(big, dir), bigPart = ourSamples(cut, dir);
  ASSERT_EQ(bigPart.size(), 2u * 65535);
  EXPECT_EQ(bigPart, std::vector<int32_t>(bigAll.begin(), bigAll.begin() + 2 * 65535));

  // ffmpeg writing to a pipe leaves STREAMINFO's length 0.
  const std::string piped = dir.file("piped.flac");
  runShell("ffmpeg -v error -y -i '" + dir.file("src.wav") + "' -f flac - > '" + piped + "'");
  const ToolRun r = runTool({"convert", piped, dir.file("piped.wav")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "kResultUnsupportedEncoding")) << r.err;
}

}  // namespace
