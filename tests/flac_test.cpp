// FLAC through the tool, TAVFORMATS's FLAC class and TAVCODECS's libFLAC
// decoder and encoder. The oracles: the flac tool's own decoding (flac -d)
// and checking (flac --test, which checks the MD5), libsndfile's decoding
// (sndfile-convert), both read as 32-bit samples by sox, sox's rounding to 24
// bits (sox -D) and metaflac's listing of what we write.
#include <sys/stat.h>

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
    const std::vector<int32_t> ours = tavtest::toolSamples({flac}, dir);
    ASSERT_EQ(ours.size(), size_t(l.rate) / 5 * size_t(l.channels));
    EXPECT_EQ(ours, soxSamples(theirs));
    runShell("sndfile-convert -pcm32 '" + flac + "' '" + sndfile + "' >/dev/null");
    EXPECT_EQ(ours, soxSamples(sndfile));
    const ToolRun info = runTool({"info", flac});
    EXPECT_TRUE(contains(info.out, "Container       : FLAC")) << info.out;
    EXPECT_TRUE(contains(info.out, "Frames          : " + std::to_string(l.rate / 5))) << info.out;
    // The width is STREAMINFO's (metaflac --show-bps), not the decoded one.
    const std::string bits = std::to_string(l.bits);
    EXPECT_TRUE(contains(info.out, "Bits per sample : " + bits + "\n")) << info.out;
    EXPECT_EQ(runTool({"info", "-b", flac}).out,
              tavtest::runProgram("/usr/bin/metaflac", {"--show-bps", flac}).out);
    EXPECT_TRUE(contains(runTool({"info", "--json", flac}).out, "\"bits_per_sample\": " + bits))
        << bits;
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
    EXPECT_EQ(tavtest::toolSamples({out}, dir), source);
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
  const std::vector<int32_t> all = tavtest::toolSamples({whole}, dir),
                             part = tavtest::toolSamples({cut}, dir);
  ASSERT_FALSE(part.empty());
  ASSERT_LT(part.size(), all.size());
  EXPECT_EQ(part.size() % (2 * 4096), 0u);
  EXPECT_EQ(part, std::vector<int32_t>(all.begin(), all.begin() + long(part.size())));

  // So is one whose last whole frame starts far from its end: frames of 65535
  // samples of noise (over 100 KB each) and a cut last one.
  const std::string noise = dir.file("noise.wav"), big = dir.file("big.flac");
  runShell("sox -V1 -R -n -r 44100 -c 2 -b 16 '" + noise + "' synth 2 whitenoise vol 0.9");
  runShell("flac -s -f --lax -b 65535 -o '" + big + "' '" + noise + "' 2>/dev/null");
  const std::vector<uint8_t> bigBytes = readFile(big);
  ASSERT_GT(bigBytes.size(), 150000u);
  writeFile(cut, std::vector<uint8_t>(bigBytes.begin(), bigBytes.end() - 3000));
  const std::vector<int32_t> bigAll = tavtest::toolSamples({big}, dir),
                             bigPart = tavtest::toolSamples({cut}, dir);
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

namespace {

// What metaflac says of a file: one --show-* field, or the comment listing.
std::string metaflac(const std::string& args, const std::string& file) {
  const ToolRun r = tavtest::runProgram("/bin/sh", {"-c", "metaflac " + args + " '" + file + "'"});
  EXPECT_EQ(r.exitCode, 0) << args << ": " << r.err;
  return r.out;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Ours, checked by the flac tool (MD5 too) and decoded by it, by libsndfile
// and by our reader to the source's samples, at the width asked and with
// STREAMINFO's true length.
TEST(FlacWrite, PeersDecodeOursToTheSource) {
  TempDir dir;
  struct Case {
    int rate, channels, bits;
    std::vector<std::string> options;  // before IN OUT
    const char* name;                  // the output's
  } cases[] = {
      {8000, 1, 8, {}, "a.flac"},
      {44100, 2, 16, {"--compression", "0"}, "b.flac"},
      {48000, 1, 24, {"--compression", "8"}, "c.flac"},
      {96000, 6, 24, {"--to", "flac"}, "c.out"},
      {22050, 8, 16, {"--compression=3"}, "d.flac"},
      // Past the rates a subset frame header names.
      {1000000, 1, 16, {}, "e.flac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels, " +
                 std::to_string(c.bits) + " bits");
    const std::string src = dir.file("src.wav"), out = dir.file(c.name);
    std::string tones;
    for (int ch = 0; ch < c.channels; ++ch) tones += " sine " + std::to_string(200 + 150 * ch);
    runShell("sox -V1 -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) +
             " -b " + std::to_string(c.bits) + " '" + src + "' synth 0.3" + tones + " vol 0.8");
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {src, out});
    const ToolRun r = runTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    runShell("flac -s --test '" + out + "'");
    const std::vector<int32_t> source = soxSamples(src);
    const size_t frames = size_t(c.rate) * 3 / 10;
    ASSERT_EQ(source.size(), frames * size_t(c.channels));
    EXPECT_EQ(metaflac("--show-bps", out), std::to_string(c.bits) + "\n");
    EXPECT_EQ(metaflac("--show-total-samples", out), std::to_string(frames) + "\n");
    EXPECT_NE(metaflac("--show-md5sum", out), std::string(32, '0') + "\n");
    const std::string theirs = dir.file("theirs.wav"), sndfile = dir.file("sndfile.wav");
    runShell("flac -s -f -d -o '" + theirs + "' '" + out + "'");
    EXPECT_EQ(soxSamples(theirs), source);
    runShell("sndfile-convert -pcm32 '" + out + "' '" + sndfile + "' >/dev/null");
    EXPECT_EQ(soxSamples(sndfile), source);
    EXPECT_EQ(tavtest::toolSamples({out}, dir), source);
  }

  // An empty sound: no frame, a length of 0, read back as such.
  const std::string empty = dir.file("empty.wav"), flac = dir.file("empty.flac");
  runShell("sox -V1 -n -r 8000 -c 1 -b 16 '" + empty + "' trim 0 0");
  ASSERT_EQ(runTool({"convert", empty, flac}).exitCode, 0);
  runShell("flac -s --test '" + flac + "' 2>/dev/null");
  const ToolRun frames = runTool({"info", "-s", flac});
  EXPECT_EQ(frames.exitCode, 0) << frames.err;
  EXPECT_EQ(frames.out, "0\n");
}

// FLAC holds up to 24 bits: a wider or float source is rounded to 24, as sox
// rounds it without dither, with a warning; -b narrows as for any target.
TEST(FlacWrite, WiderSourcesAreRoundedTo24Bits) {
  TempDir dir;
  for (const char* encoding : {"-e signed-integer -b 32", "-e floating-point -b 32"}) {
    SCOPED_TRACE(encoding);
    const std::string src = dir.file("wide.wav"), out = dir.file("wide.flac");
    const std::string sox = dir.file("sox24.wav");
    runShell("sox -V1 -n -r 8000 -c 2 " + std::string(encoding) + " '" + src +
             "' synth 0.3 sine 440 sine 300 vol 0.9");
    const ToolRun r = runTool({"convert", src, out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "warning: FLAC holds samples of 8, 16 or 24 bits; the 32-bit"))
        << r.err;
    EXPECT_EQ(metaflac("--show-bps", out), "24\n");
    runShell("sox -V1 -D '" + src + "' -b 24 '" + sox + "'");
    EXPECT_EQ(soxSamples(out), soxSamples(sox));
    // Processed, the sound leaves at the source's width: rounded the same way.
    const ToolRun processed = runTool({"convert", "--gain", "-1", src, out});
    ASSERT_EQ(processed.exitCode, 0) << processed.err;
    EXPECT_TRUE(contains(processed.err, "rounded to 24 bits")) << processed.err;
    EXPECT_EQ(metaflac("--show-bps", out), "24\n");
  }
  // -b 16 --dither from 24 bits: the bytes our WAVE writer gives the same request.
  const std::string src = dir.file("src24.wav"), out = dir.file("n16.flac");
  const std::string wav = dir.file("n16.wav");
  runShell("sox -V1 -n -r 8000 -c 1 -b 24 '" + src + "' synth 0.3 sine 440 vol 0.5");
  ASSERT_EQ(runTool({"convert", "-b", "16", "--dither", src, out}).exitCode, 0);
  ASSERT_EQ(runTool({"convert", "-b", "16", "--dither", src, wav}).exitCode, 0);
  EXPECT_EQ(metaflac("--show-bps", out), "16\n");
  EXPECT_EQ(soxSamples(out), soxSamples(wav));
  // A 24-bit FLAC (decoded to 32-bit words) loses nothing: no warning.
  const std::string again = dir.file("again.flac");
  const ToolRun copied = runTool({"convert", flacOf(dir, 8000, 1, 24), again});
  ASSERT_EQ(copied.exitCode, 0) << copied.err;
  EXPECT_EQ(copied.err, "");
  EXPECT_EQ(metaflac("--show-bps", again), "24\n");
}

// What FLAC cannot hold is refused, naming the limit, and leaves no file;
// options FLAC does not take are usage errors.
TEST(FlacWrite, RefusalsNameTheLimitAndLeaveNothing) {
  TempDir dir;
  const std::string wav = tavtest::fixture("export/pcm16_2ch.wav");
  const std::string many = dir.file("many.wav"), fast = dir.file("fast.wav");
  runShell("sox -V1 -n -r 8000 -c 10 -b 16 '" + many + "' synth 0.05 sine 300");
  runShell("sox -V1 -n -r 2000000 -c 1 -b 16 '" + fast + "' synth 0.01 sine 300");
  const std::string out = dir.file("x.flac");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* error;
  } cases[] = {
      {{"convert", many, out}, 1, "channels (FLAC holds 1 to 8)"},
      {{"convert", fast, out}, 1, "sample rate (FLAC holds 1 to 1048575 Hz)"},
      {{"convert", "--compression", "9", wav, out}, 2, "--compression needs a level from 0 to 8"},
      {{"convert", "--compression", "3", wav, dir.file("x.wav")},
       2,
       "--compression goes with --to flac"},
      {{"convert", "-b", "32", wav, out}, 2, "FLAC holds signed 8/16/24"},
      {{"convert", "-e", "u-law", wav, out}, 2, "FLAC holds signed 8/16/24"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const ToolRun r = runTool(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_TRUE(contains(r.err, c.error)) << r.err;
    EXPECT_FALSE(exists(out));
    EXPECT_FALSE(exists(dir.file("x.wav")));
  }
}

// WAVE → FLAC → WAVE keeps the markers (their ids renumbered in order), the
// loop and the text, INFO tags among it; FLAC → FLAC keeps a loop played both
// ways. metaflac lists the comments we write.
TEST(FlacWrite, MarkersLoopAndTextTravelThroughTheComments) {
  TempDir dir;
  const std::string flac = dir.file("m.flac"), back = dir.file("back.wav");
  const std::string source = tavtest::fixture("meta/wave_markers_text.wav");
  ASSERT_EQ(runTool({"convert", source, flac}).exitCode, 0);
  const std::string listed = metaflac("--list --block-type=VORBIS_COMMENT", flac);
  for (const char* comment :
       {"TITLE=Title \xC3\xA9", "ARTIST=Artist", "COPYRIGHT=(C) Someone", "COMMENT=Comment",
        "ENCODER=gen_meta_fixtures", "DATE=2026-12-31", "TAVSOUND_MARKER=10:Intro",
        "TAVSOUND_MARKER=40:Caf\xC3\xA9", "TAVSOUND_LOOP=20:80:1"})
    EXPECT_TRUE(contains(listed, comment)) << comment << "\n" << listed;
  ASSERT_EQ(runTool({"convert", flac, back}).exitCode, 0);
  const ToolRun info = runTool({"info", back});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  for (const char* line :
       {"Loop            : frames 20 to 80, forward", "Markers         : 3",
        "id 1      frame 10         \"Intro\"", "id 2      frame 40         \"Caf\xC3\xA9\"",
        "id 3      frame 70         \"Windows \xC3\xA9\"", "Title           : Title \xC3\xA9",
        "Artist          : Artist", "Copyright       : (C) Someone", "Comment         : Comment",
        "Software        : gen_meta_fixtures", "Date            : 2026-12-31"})
    EXPECT_TRUE(contains(info.out, line)) << line << "\n" << info.out;
  EXPECT_EQ(soxSamples(back), soxSamples(source));

  // INFO tags: the common ones by their Vorbis names, the rest by id.
  const std::string tagged = dir.file("tags.wav"), tagsFlac = dir.file("tags.flac");
  runShell(
      "ffmpeg -v error -y -f lavfi -i sine=d=0.05:r=8000 -c:a pcm_s16le -metadata "
      "genre=Rock -metadata album=Alb -metadata IKEY='a; b' '" +
      tagged + "'");
  ASSERT_EQ(runTool({"convert", tagged, tagsFlac}).exitCode, 0);
  const std::string tags = metaflac("--list --block-type=VORBIS_COMMENT", tagsFlac);
  for (const char* comment : {"GENRE=Rock", "ALBUM=Alb", "TAVSOUND_INFO_IKEY=a; b"})
    EXPECT_TRUE(contains(tags, comment)) << comment << "\n" << tags;
  const ToolRun json = runTool({"info", "--json", tagsFlac});
  EXPECT_TRUE(contains(json.out,
                       "\"tags\": {\"IGNR\": \"Rock\", \"IKEY\": \"a; b\", \"IPRD\": "
                       "\"Alb\"}"))
      << json.out;

  // A loop played both ways, from the flac tool's comments to ours.
  const std::string theirs =
      flacOf(dir, 8000, 1, 16, "--tag=TAVSOUND_LOOP=200:900:2 --tag=TAVSOUND_MARKER=100:a");
  const std::string ours = dir.file("ours.flac");
  ASSERT_EQ(runTool({"convert", theirs, ours}).exitCode, 0);
  const std::string again = metaflac("--list --block-type=VORBIS_COMMENT", ours);
  EXPECT_TRUE(contains(again, "TAVSOUND_LOOP=200:900:2")) << again;
  EXPECT_TRUE(contains(again, "TAVSOUND_MARKER=100:a")) << again;
  EXPECT_EQ(soxSamples(ours), soxSamples(theirs));
}

}  // namespace
