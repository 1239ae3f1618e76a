// TAVFORMATS's containers through the tool, with the peers as the oracle:
// files sox, libsndfile (sndfile-convert) and ffmpeg write decode here to
// the samples they decode themselves, and what the tool writes each of them
// reads back to the samples the tool reads.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "strict_header.h"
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

// Each peer's own decoding of a file, as 32-bit samples. libsndfile's goes
// through a WAVE of the same kind (float as float: its float-to-integer
// scaling is its own).
std::vector<int32_t> peerSamples(const std::string& peer, const std::string& file,
                                 const TempDir& dir, bool isFloat = false, bool isDouble = false) {
  if (peer == "sox") return soxSamples(file);
  if (peer == "ffmpeg") return samplesOf("ffmpeg -v error -i '" + file + "' -f s32le -");
  const std::string wav = dir.file("sndfile.wav");
  const char* kind = isDouble ? "-float64" : isFloat ? "-float32" : "-pcm32";
  EXPECT_EQ(std::system(("sndfile-convert " + std::string(kind) + " '" + file + "' '" + wav +
                         "' >/dev/null")
                            .c_str()),
            0);
  return soxSamples(wav);
}

// A stereo source of two tones at 16 bits, 11025 Hz.
std::string makeSource(const TempDir& dir) {
  const std::string src = dir.file("src.wav");
  EXPECT_EQ(std::system(("sox -V1 -n -r 11025 -c 2 -b 16 '" + src +
                         "' synth 0.05 sine 440 sine 1234 vol 0.7")
                            .c_str()),
            0);
  return src;
}

// ---- Sun/NeXT .au ----------------------------------------------------------

struct PeerWrite {
  const char* name;
  const char* peer;
  std::string command;  // %s the source, %o the output, %f the float source
  bool isFloat = false, isDouble = false;
};

// %s the source, %o the output, %f the float source.
std::string replaceAll(std::string command, const std::string& pattern, const std::string& with) {
  for (size_t at; (at = command.find(pattern)) != std::string::npos;)
    command.replace(at, pattern.size(), with);
  return command;
}
std::string expand(const std::string& command, const std::string& in, const std::string& out) {
  return replaceAll(replaceAll(command, "%s", in), "%o", out);
}

struct Output {
  std::vector<std::string> options;
  bool isFloat = false, isDouble = false;
};
const Output kOutputs[] = {
    {{}},
    {{"-b", "8"}},
    {{"-b", "24"}},
    {{"-b", "32"}},
    {{"-e", "u-law"}},
    {{"-e", "a-law"}},
    {{"-e", "floating-point", "-b", "32"}, true},
    {{"-e", "floating-point", "-b", "64"}, true, true},
};

// Each output the tool writes into the container decodes alike in the tool
// and in each peer.
void expectPeersRead(const char* to, const std::vector<Output>& outputs,
                     const std::vector<const char*>& peers) {
  TempDir dir;
  const std::string src = makeSource(dir);
  for (const Output& o : outputs) {
    std::string name = to;
    for (const std::string& option : o.options) name += " " + option;
    SCOPED_TRACE(name);
    const std::string out = dir.file(std::string("ours.") + to);
    std::vector<std::string> args = {"convert", "--to", to};
    args.insert(args.end(), o.options.begin(), o.options.end());
    args.insert(args.end(), {src, out});
    const ToolRun r = runTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<int32_t> ours = tavtest::toolSamples({out}, dir);
    ASSERT_GE(ours.size(), 2u * 551u);
    // Every size in the header true to the bytes.
    const tavstrict::Claims claims = tavstrict::inspect(readFile(out));
    EXPECT_EQ(claims.error, "");
    EXPECT_EQ(claims.frames * 2, ours.size());
    for (const char* peer : peers) {
      SCOPED_TRACE(peer);
      EXPECT_EQ(peerSamples(peer, out, dir, o.isFloat, o.isDouble), ours);
    }
  }
}

// Each file a peer writes decodes in the tool to that peer's samples.
void expectPeersDecoded(const char* ext, const std::vector<PeerWrite>& writes) {
  TempDir dir;
  const std::string src = makeSource(dir);
  // A float source of its own: values between 16-bit steps test the float path.
  const std::string floats = dir.file("floats.wav");
  runShell("sox -V1 -n -r 8000 -c 1 -e floating-point -b 32 '" + floats +
           "' synth 0.05 sine 300 vol 0.9");
  for (const PeerWrite& w : writes) {
    SCOPED_TRACE(w.name);
    const std::string file = dir.file(std::string("peer.") + ext);
    std::remove(file.c_str());
    runShell(replaceAll(expand(w.command, src, file), "%f", floats));
    const std::vector<int32_t> theirs = peerSamples(w.peer, file, dir, w.isFloat, w.isDouble);
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(tavtest::toolSamples({file}, dir), theirs);
  }
}

TEST(Au, FilesThePeersWriteDecodeToTheirSamples) {
  expectPeersDecoded(
      "au", {
                {"sox s8", "sox", "sox -V1 %s -e signed -b 8 %o"},
                {"sox s16", "sox", "sox -V1 %s -e signed -b 16 %o"},
                {"sox s24", "sox", "sox -V1 %s -e signed -b 24 %o"},
                {"sox s32", "sox", "sox -V1 %s -e signed -b 32 %o"},
                {"sox ulaw", "sox", "sox -V1 %s -e u-law %o"},
                {"sox alaw", "sox", "sox -V1 %s -e a-law %o"},
                {"sox f32", "sox", "sox -V1 %f -e floating-point -b 32 %o", true},
                {"sox f64", "sox", "sox -V1 %f -e floating-point -b 64 %o", true, true},
                {"sndfile s8", "sndfile", "sndfile-convert -pcms8 %s %o"},
                {"sndfile s16", "sndfile", "sndfile-convert -pcm16 %s %o"},
                {"sndfile s24", "sndfile", "sndfile-convert -pcm24 %s %o"},
                {"sndfile s32", "sndfile", "sndfile-convert -pcm32 %s %o"},
                {"sndfile ulaw", "sndfile", "sndfile-convert -ulaw %s %o"},
                {"sndfile alaw", "sndfile", "sndfile-convert -alaw %s %o"},
                {"sndfile f32", "sndfile", "sndfile-convert -float32 %f %o", true},
                {"sndfile f64", "sndfile", "sndfile-convert -float64 %f %o", true, true},
                {"ffmpeg s8", "ffmpeg", "ffmpeg -v error -y -i %s -c:a pcm_s8 %o"},
                {"ffmpeg s16", "ffmpeg", "ffmpeg -v error -y -i %s -c:a pcm_s16be %o"},
                {"ffmpeg s24", "ffmpeg", "ffmpeg -v error -y -i %s -c:a pcm_s24be %o"},
                {"ffmpeg s32", "ffmpeg", "ffmpeg -v error -y -i %s -c:a pcm_s32be %o"},
                {"ffmpeg ulaw", "ffmpeg", "ffmpeg -v error -y -i %s -c:a pcm_mulaw %o"},
                {"ffmpeg alaw", "ffmpeg", "ffmpeg -v error -y -i %s -c:a pcm_alaw %o"},
                {"ffmpeg f32", "ffmpeg", "ffmpeg -v error -y -i %f -c:a pcm_f32be %o", true},
                {"ffmpeg f64", "ffmpeg", "ffmpeg -v error -y -i %f -c:a pcm_f64be %o", true, true},
            });
}

TEST(Au, EveryPeerReadsWhatTheToolWrites) {
  expectPeersRead("au", std::vector<Output>(std::begin(kOutputs), std::end(kOutputs)),
                  {"sox", "sndfile", "ffmpeg"});
}

// A header with the given fields, annotation and data.
std::vector<uint8_t> auFile(uint32_t offset, uint32_t size, uint32_t encoding, uint32_t rate,
                            uint32_t channels, const std::string& annotation,
                            const std::vector<uint8_t>& data) {
  std::vector<uint8_t> f = {'.', 's', 'n', 'd'};
  for (uint32_t v : {offset, size, encoding, rate, channels})
    for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<uint8_t>(v >> shift));
  f.insert(f.end(), annotation.begin(), annotation.end());
  f.resize(offset > f.size() ? offset : f.size(), 0);
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

TEST(Au, SizesTheHeaderDoesNotGiveOrTheFileDoesNotHold) {
  TempDir dir;
  const std::vector<uint8_t> data = {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04};
  // 0xFFFFFFFF: to the end of the file.
  const std::string open = dir.file("open.au");
  writeFile(open, auFile(24, 0xFFFFFFFF, 3, 8000, 1, "", data));
  const ToolRun info = runTool({"info", open});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_TRUE(contains(info.out, "Frames          : 4")) << info.out;
  EXPECT_FALSE(contains(info.out, "cut")) << info.out;

  // A size beyond the file: cut to the frames present, with the warning.
  const std::string cut = dir.file("cut.au");
  writeFile(cut, auFile(24, 400, 3, 8000, 1, "", data));
  const ToolRun cutInfo = runTool({"info", cut});
  ASSERT_EQ(cutInfo.exitCode, 0) << cutInfo.err;
  EXPECT_TRUE(contains(cutInfo.out, "Data size       : 8 (cut: the header declares 400)"))
      << cutInfo.out;
  const ToolRun converted = runTool({"convert", cut, dir.file("cut.wav")});
  ASSERT_EQ(converted.exitCode, 0) << converted.err;
  EXPECT_TRUE(contains(converted.err,
                       "the data ends before its header says (8 of 400 bytes); "
                       "converted 4 frames"))
      << converted.err;
  EXPECT_EQ(soxSamples(dir.file("cut.wav")), (std::vector<int32_t>{65536, 131072, 196608, 262144}));

  // A size short of the file: what follows is no sound.
  const std::string shorter = dir.file("short.au");
  writeFile(shorter, auFile(24, 4, 3, 8000, 1, "", data));
  const ToolRun shortInfo = runTool({"info", shorter});
  EXPECT_TRUE(contains(shortInfo.out, "Frames          : 2")) << shortInfo.out;
}

TEST(Au, DamagedHeadersAreRefusedClearly) {
  TempDir dir;
  const std::vector<uint8_t> data(16, 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"no channels", auFile(24, 16, 3, 8000, 0, "", data), "kResultFailed"},
      {"no rate", auFile(24, 16, 3, 0, 1, "", data), "kResultFailed"},
      {"offset inside the header", auFile(24, 16, 3, 8000, 1, "", data), nullptr},
      {"unknown encoding", auFile(24, 16, 23, 8000, 1, "", data), "kResultUnsupportedEncoding"},
      {"cut header", {'.', 's', 'n', 'd', 0, 0, 0, 24, 0, 0}, "kResultEndOfStream"},
  };
  // The offset field itself says 16.
  cases[2].bytes[7] = 16;
  cases[2].error = "kResultFailed";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file("bad.au");
    writeFile(file, c.bytes);
    const ToolRun r = runTool({"convert", file, dir.file("bad.wav")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, c.error)) << r.err;
  }
}

TEST(Au, TheAnnotationIsTheCommentAndStaysInAu) {
  TempDir dir;
  const std::string in = dir.file("noted.au");
  writeFile(in, auFile(40, 4, 3, 8000, 1, "recorded \xE9t\xE9", {0, 1, 0, 2}));
  const ToolRun info = runTool({"info", in});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_TRUE(contains(info.out, "Comment         : recorded \xC3\xA9t\xC3\xA9")) << info.out;

  const std::string out = dir.file("copy.au");
  ASSERT_EQ(runTool({"convert", in, out}).exitCode, 0);
  const std::vector<uint8_t> copy = readFile(out);
  // UTF-8, terminated and padded to 4-byte words; the samples follow.
  const std::string text = "recorded \xC3\xA9t\xC3\xA9";
  ASSERT_EQ(tavtest::be32(copy, 4), 24u + 16u);
  EXPECT_EQ(std::string(copy.begin() + 24, copy.begin() + 24 + text.size()), text);
  EXPECT_EQ(copy[24 + text.size()], 0);
  EXPECT_EQ(std::vector<uint8_t>(copy.begin() + 40, copy.end()),
            (std::vector<uint8_t>{0, 1, 0, 2}));
  // sox shows it as the comment too.
  const ToolRun sox = tavtest::runProgram("/usr/bin/sox", {"--i", "-a", out});
  EXPECT_TRUE(contains(sox.out, text)) << sox.out;

  // A target without a place for it says so.
  const ToolRun snd = runTool({"convert", in, dir.file("x.snd")});
  EXPECT_EQ(snd.exitCode, 0) << snd.err;
  EXPECT_TRUE(contains(snd.err, "snd cannot hold the text metadata")) << snd.err;
}

// ".snd" opens a Sun/NeXT file; a Mac snd resource body opens with its
// format (1 or 2), and stays the snd class's.
TEST(Au, ContentDecidesBetweenAuAndSndBodies) {
  TempDir dir;
  const std::string au = dir.file("really_au.snd");
  writeFile(au, auFile(24, 4, 3, 8000, 1, "", {0, 1, 0, 2}));
  ToolRun r = runTool({"info", au});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Container       : au")) << r.out;
  r = runTool({"info", tavtest::fixture("snd/standard_8bit_mono.snd")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Container       : snd")) << r.out;
  // An .snd name still writes the snd body; .au writes Sun/NeXT.
  ASSERT_EQ(runTool({"convert", au, dir.file("body.snd")}).exitCode, 0);
  EXPECT_EQ(readFile(dir.file("body.snd"))[1], 2);
  ASSERT_EQ(runTool({"convert", au, dir.file("sun.au")}).exitCode, 0);
  EXPECT_EQ(tavtest::be32(readFile(dir.file("sun.au")), 0), 0x2E736E64u);
}

}  // namespace

// ---- CAF ---------------------------------------------------------------------

namespace {

TEST(Caf, FilesThePeersWriteDecodeToTheirSamples) {
  const char* ff = "ffmpeg -v error -y -i ";
  std::vector<PeerWrite> writes = {
      {"sndfile s8", "sndfile", "sndfile-convert -pcms8 %s %o"},
      {"sndfile s16", "sndfile", "sndfile-convert -pcm16 %s %o"},
      {"sndfile s24", "sndfile", "sndfile-convert -pcm24 %s %o"},
      {"sndfile s32", "sndfile", "sndfile-convert -pcm32 %s %o"},
      {"sndfile ulaw", "sndfile", "sndfile-convert -ulaw %s %o"},
      {"sndfile alaw", "sndfile", "sndfile-convert -alaw %s %o"},
      {"sndfile f32", "sndfile", "sndfile-convert -float32 %f %o", true},
      {"sndfile f64", "sndfile", "sndfile-convert -float64 %f %o", true, true},
      // Both byte orders; through a pipe the data chunk's size is -1.
      {"sndfile s16 little-endian", "sndfile", "sndfile-convert -pcm16 -endian=little %s %o"},
      {"ffmpeg s16 piped", "ffmpeg", std::string(ff) + "%s -c:a pcm_s16be -f caf - > %o"},
  };
  for (const char* codec : {"pcm_s8", "pcm_s16be", "pcm_s16le", "pcm_s24be", "pcm_s24le",
                            "pcm_s32be", "pcm_s32le", "pcm_mulaw", "pcm_alaw"})
    writes.push_back({codec, "ffmpeg", std::string(ff) + "%s -c:a " + codec + " %o"});
  for (const char* codec : {"pcm_f32be", "pcm_f32le", "pcm_f64be", "pcm_f64le"})
    writes.push_back({codec, "ffmpeg", std::string(ff) + "%f -c:a " + codec + " %o", true});
  expectPeersDecoded("caf", writes);
}

TEST(Caf, EveryPeerReadsWhatTheToolWrites) {
  std::vector<Output> outputs(std::begin(kOutputs), std::end(kOutputs));
  expectPeersRead("caf", outputs, {"sndfile", "ffmpeg"});
  // libsndfile has no IMA4 in CAF.
  expectPeersRead("caf", {{{"-e", "ima-adpcm"}}}, {"ffmpeg"});
}

// ffmpeg keeps its running predictor across IMA4 packets where the packet's
// own is close, so its samples stray from the packets' by a few steps: the
// oracle is TAVSOUND's decoding of the same packets in AIFC, and ffmpeg's
// within those steps. The packet table's valid frames end the sound.
TEST(Caf, Ima4PacketsDecodeAsInAifcToThePacketTablesFrames) {
  TempDir dir;
  const std::string src = makeSource(dir);
  const std::string caf = dir.file("ima.caf"), aifc = dir.file("ima.aifc");
  runShell("ffmpeg -v error -y -i '" + src + "' -c:a adpcm_ima_qt '" + caf + "'");
  runShell("ffmpeg -v error -y -i '" + src + "' -c:a adpcm_ima_qt '" + aifc + "'");
  const std::vector<int32_t> ours = tavtest::toolSamples({caf}, dir);
  EXPECT_EQ(ours, tavtest::toolSamples({aifc}, dir));
  const std::vector<int32_t> theirs = peerSamples("ffmpeg", caf, dir);
  ASSERT_EQ(ours.size(), theirs.size());
  ASSERT_EQ(ours.size(), 2u * 9 * 64);
  for (size_t i = 0; i < ours.size(); ++i)
    ASSERT_LE(std::abs((ours[i] >> 16) - (theirs[i] >> 16)), 128) << "sample " << i;

  // A packet table before the data: 551 of the 576 frames are the sound.
  std::vector<uint8_t> bytes = readFile(caf);
  const std::string dataId = "data";
  const auto at = std::search(bytes.begin(), bytes.end(), dataId.begin(), dataId.end());
  ASSERT_NE(at, bytes.end());
  const std::vector<uint8_t> pakt = {'p', 'a', 'k',  't',  0, 0, 0, 0, 0, 0, 0, 24,
                                     0,   0,   0,    0,    0, 0, 0, 9, 0, 0, 0, 0,
                                     0,   0,   0x02, 0x27, 0, 0, 0, 0, 0, 0, 0, 25};
  bytes.insert(at, pakt.begin(), pakt.end());
  const std::string cut = dir.file("pakt.caf");
  writeFile(cut, bytes);
  const std::vector<int32_t> trimmed = tavtest::toolSamples({cut}, dir);
  ASSERT_EQ(trimmed.size(), 2u * 551);
  EXPECT_TRUE(std::equal(trimmed.begin(), trimmed.end(), ours.begin()));
}

// Markers ("mark", named in "strg"), the sustain loop (a looped "regn"), the
// text ("info") and the speaker positions ("chan" by its bitmap) come through
// CAF as WAVE has them; ffmpeg reads the layout.
TEST(Caf, MarkersLoopAndTextStay) {
  TempDir dir;
  const std::string wav = tavtest::fixture("meta/wave_markers_text.wav");
  const std::string caf = dir.file("meta.caf");
  const ToolRun toCaf = runTool({"convert", wav, caf});
  ASSERT_EQ(toCaf.exitCode, 0) << toCaf.err;
  const ToolRun info = runTool({"info", caf});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  for (const char* line :
       {"Loop            : frames 20 to 80, forward", "Markers         : 3",
        "id 5      frame 10         \"Intro\"", "id 9      frame 40         \"Caf\xC3\xA9\"",
        "id 2      frame 70         \"Windows \xC3\xA9\"", "Title           : Title \xC3\xA9",
        "Artist          : Artist", "Copyright       : (C) Someone", "Comment         : Comment",
        "Software        : gen_meta_fixtures", "Date            : 2026-12-31",
        "Channel mask    : 0x3 (FL FR)"})
    EXPECT_TRUE(contains(info.out, line)) << line << "\n" << info.out;
  // libsndfile finds the same text under CAF's keys.
  const ToolRun sf = tavtest::runProgram("/usr/bin/sndfile-info", {caf});
  EXPECT_TRUE(contains(sf.out, "Title \xC3\xA9")) << sf.out;
  // And back into WAVE, the same again.
  const std::string back = dir.file("back.wav");
  ASSERT_EQ(runTool({"convert", caf, back}).exitCode, 0);
  const ToolRun again = runTool({"info", back});
  EXPECT_TRUE(contains(again.out, "Loop            : frames 20 to 80")) << again.out;
  EXPECT_TRUE(contains(again.out, "id 9      frame 40         \"Caf\xC3\xA9\"")) << again.out;
  EXPECT_TRUE(contains(again.out, "Channel mask    : 0x3")) << again.out;

  // The loop's markers keep their ids and names through CAF (the region's
  // markers, named in "strg").
  const std::string aiff = dir.file("loop.aiff");
  ASSERT_EQ(runTool({"convert", tavtest::fixture("tool/labels_loop.aiff"), caf}).exitCode, 0);
  ASSERT_EQ(runTool({"convert", caf, aiff}).exitCode, 0);
  const ToolRun loop = runTool({"info", aiff});
  for (const char* line : {"Loop            : frames 400 to 1200, markers 2 to 3, forward",
                           "id 2      frame 400        \"loop start\" (sustain loop start)",
                           "id 3      frame 1200       \"loop end\" (sustain loop end)"})
    EXPECT_TRUE(contains(loop.out, line)) << line << "\n" << loop.out;
  ASSERT_EQ(runTool({"convert", wav, caf}).exitCode, 0);
  const ToolRun probe = tavtest::runProgram(
      "/usr/bin/ffprobe", {"-v", "error", "-show_entries", "stream=channel_layout", caf});
  EXPECT_TRUE(contains(probe.out, "channel_layout=stereo")) << probe.out;
}

// A file header, then chunks of the given types, sizes and bodies.
struct CafChunk {
  std::string type;
  uint64_t size;
  std::vector<uint8_t> body;
};
std::vector<uint8_t> cafFile(const std::vector<CafChunk>& chunks, uint16_t version = 1) {
  std::vector<uint8_t> f = {'c', 'a', 'f', 'f', 0, static_cast<uint8_t>(version), 0, 0};
  for (const CafChunk& c : chunks) {
    f.insert(f.end(), c.type.begin(), c.type.end());
    for (int shift = 56; shift >= 0; shift -= 8) f.push_back(static_cast<uint8_t>(c.size >> shift));
    f.insert(f.end(), c.body.begin(), c.body.end());
  }
  return f;
}
std::vector<uint8_t> desc(uint32_t channels, uint32_t bits = 16, const char* id = "lpcm") {
  std::vector<uint8_t> d = {0x40, 0xBF, 0x40, 0, 0, 0, 0, 0};  // 8000.0
  for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(id[i]));
  const uint32_t bytes = (bits + 7) / 8 * channels;
  for (uint32_t v : {0u, bytes, 1u, channels, bits})
    for (int shift = 24; shift >= 0; shift -= 8) d.push_back(static_cast<uint8_t>(v >> shift));
  return d;
}

TEST(Caf, SizesAndDamagedChunks) {
  TempDir dir;
  const std::vector<uint8_t> samples = {0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7};
  std::vector<uint8_t> data = {0, 0, 0, 0};  // edit count
  data.insert(data.end(), samples.begin(), samples.end());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* expect;  // a line of info, or the failure
    bool ok;
  } cases[] = {
      {"to the end", cafFile({{"desc", 32, desc(1)}, {"data", UINT64_MAX, data}}),
       "Frames          : 8", true},
      {"sized", cafFile({{"desc", 32, desc(1)}, {"data", 20, data}}), "Frames          : 8", true},
      {"cut", cafFile({{"desc", 32, desc(1)}, {"data", 404, data}}),
       "Data size       : 16 (cut: the header declares 400)", true},
      {"no desc", cafFile({{"data", 20, data}}), "kResultFailed", false},
      {"no data", cafFile({{"desc", 32, desc(1)}}), "kResultEndOfStream", false},
      {"version 2", cafFile({{"desc", 32, desc(1)}, {"data", 20, data}}, 2), "kResultFailed",
       false},
      {"no channels", cafFile({{"desc", 32, desc(0)}, {"data", 20, data}}), "kResultFailed", false},
      {"a chunk past the end", cafFile({{"free", 1000, {}}, {"desc", 32, desc(1)}}),
       "kResultFailed", false},
      {"two data chunks: the first",
       cafFile({{"desc", 32, desc(1)}, {"data", 8, {0, 0, 0, 0, 0, 1, 0, 2}}, {"data", 20, data}}),
       "Frames          : 2", true},
      {"an unknown codec", cafFile({{"desc", 32, desc(1, 16, "alac")}, {"data", 20, data}}),
       "(not decoded)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file("case.caf");
    writeFile(file, c.bytes);
    const ToolRun info = runTool({"info", file});
    EXPECT_EQ(info.exitCode, c.ok ? 0 : 1) << info.err;
    EXPECT_TRUE(contains(c.ok ? info.out : info.err, c.expect)) << info.out << info.err;
  }
}

}  // namespace

namespace {

// A rate with a fraction stays exact in CAF (a 64-bit float) and is the
// nearest whole rate in .au.
TEST(Formats, RatesWithAFraction) {
  TempDir dir;
  const std::string in = tavtest::fixture("rates/aiff11k_16bit.aiff");
  for (const auto& [ext, rate] :
       {std::pair<const char*, const char*>{"au", "11127\n"}, {"caf", "11127.273\n"}}) {
    SCOPED_TRACE(ext);
    const std::string out = dir.file(std::string("rate.") + ext);
    ASSERT_EQ(runTool({"convert", in, out}).exitCode, 0);
    const ToolRun info = runTool({"info", out});
    EXPECT_TRUE(contains(info.out, std::string("Sample rate     : ") + rate)) << info.out;
  }
}

}  // namespace

namespace {

// -e and -b name what the module says each container holds; info names the
// container as --to and the JSON do.
TEST(Formats, WhatEachHoldsAndItsName) {
  TempDir dir;
  const std::string src = makeSource(dir);
  struct Case {
    const char* to;
    const char* encoding;
    const char* holds;
    const char* json;
  } cases[] = {
      {"au", "ima-adpcm", "au holds signed 8/16/24/32, float 32/64, ulaw 8, alaw 8 (-e ima-adpcm",
       "\"container\": \"au\""},
      {"caf", "unsigned-integer",
       "CAF holds signed 8/16/24/32, float 32/64, ulaw 8, alaw 8, ima 4 (-e unsigned-integer",
       "\"container\": \"CAF\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string out = dir.file(std::string("x.") + c.to);
    const ToolRun refused = runTool({"convert", "--to", c.to, "-e", c.encoding, src, out});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(contains(refused.err, c.holds)) << refused.err;
    ASSERT_EQ(runTool({"convert", src, out}).exitCode, 0);
    EXPECT_TRUE(contains(runTool({"info", "--json", out}).out, c.json));
    EXPECT_EQ(runTool({"info", "-t", out}).out, std::string(c.to) + "\n");
  }
}

// The stored width of each container's codecs, as soxi gives it: 8 for HCOM
// and \xC2\xB5-law, none for GSM, FLAC's own width rather than its decoding's.
TEST(Formats, StoredWidthIsSoxis) {
  TempDir dir;
  const std::string flac8 = dir.file("eight.flac");
  runShell("sox -V1 -n -r 8000 -b 8 '" + flac8 + "' synth 0.1 sine 300");
  for (const std::string& file :
       {tavtest::fixture("formats/sox_hcom_mono.hcom"),
        tavtest::fixture("formats/sox_gsm_mono.gsm"), tavtest::fixture("formats/sox_ulaw_mono.au"),
        tavtest::fixture("formats/ffmpeg_float32le_mono.caf"), flac8}) {
    SCOPED_TRACE(file);
    const ToolRun ours = runTool({"info", "-b", file});
    EXPECT_EQ(ours.exitCode, 0) << ours.err;
    EXPECT_EQ(ours.out, tavtest::runProgram("/usr/bin/soxi", {"-b", file}).out);
  }
}

// ---- RIFX and RF64/BW64 ----------------------------------------------------

TEST(Rifx, FilesThePeersWriteDecodeToTheirSamples) {
  std::vector<PeerWrite> writes = {
      {"sox u8", "sox", "sox -V1 %s -B -e unsigned -b 8 %o"},
      {"sox s16", "sox", "sox -V1 %s -B -b 16 %o"},
      {"sox s24", "sox", "sox -V1 %s -B -b 24 %o"},
      {"sox s32", "sox", "sox -V1 %s -B -b 32 %o"},
      {"sndfile s16", "sndfile", "sndfile-convert -pcm16 -endian=big %s %o"},
      {"sndfile s24", "sndfile", "sndfile-convert -pcm24 -endian=big %s %o"},
      {"sndfile ulaw", "sndfile", "sndfile-convert -ulaw -endian=big %s %o"},
      {"sndfile alaw", "sndfile", "sndfile-convert -alaw -endian=big %s %o"},
      {"sndfile f32", "sndfile", "sndfile-convert -float32 -endian=big %f %o", true},
      {"sndfile f64", "sndfile", "sndfile-convert -float64 -endian=big %f %o", true, true},
      {"sox ulaw", "sox", "sox -V1 %s -B -e u-law %o"},
  };
  // ffmpeg is no oracle here: it reads the header but takes the samples
  // for little-endian ones.
  expectPeersDecoded("wav", writes);
}

TEST(Rf64, FilesThePeersWriteDecodeToTheirSamples) {
  const char* ff = "ffmpeg -v error -y -i ";
  std::vector<PeerWrite> writes = {
      {"sndfile s16", "sndfile", "sndfile-convert -pcm16 %s %o"},
      {"sndfile f32", "sndfile", "sndfile-convert -float32 %f %o", true},
  };
  for (const char* codec : {"pcm_u8", "pcm_s16le", "pcm_s24le", "pcm_s32le", "pcm_mulaw"})
    writes.push_back(
        {codec, "ffmpeg", std::string(ff) + "%s -rf64 always -f wav -c:a " + codec + " %o"});
  writes.push_back(
      {"pcm_f32le", "ffmpeg", std::string(ff) + "%f -rf64 always -f wav -c:a pcm_f32le %o", true});
  expectPeersDecoded("rf64", writes);
}

// Little-endian chunk bytes.
void putLe32(std::vector<uint8_t>& b, uint64_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putTag(std::vector<uint8_t>& b, const char* tag) {
  b.insert(b.end(), tag, tag + 4);
}

// An RF64 (or BW64) file of 16-bit mono PCM: ds64 gives the RIFF and data
// sizes, the data chunk says 0xFFFFFFFF, a LIST INFO with a title follows.
std::vector<uint8_t> rf64File(const char* magic, uint64_t dataSize64,
                              const std::vector<uint8_t>& data, bool withDs64 = true) {
  std::vector<uint8_t> b;
  putTag(b, magic);
  putLe32(b, 0xFFFFFFFF);
  putTag(b, "WAVE");
  if (withDs64) {
    putTag(b, "ds64");
    putLe32(b, 28);
    putLe32(b, 0), putLe32(b, 0);  // RIFF size, set below
    putLe32(b, dataSize64), putLe32(b, dataSize64 >> 32);
    putLe32(b, 0), putLe32(b, 0);  // sample count
    putLe32(b, 0);                 // no table
  }
  putTag(b, "fmt ");
  putLe32(b, 16);
  for (uint32_t v : {0x00010001u, 8000u, 16000u, 0x00100002u}) putLe32(b, v);
  putTag(b, "data");
  putLe32(b, 0xFFFFFFFF);
  b.insert(b.end(), data.begin(), data.end());
  putTag(b, "LIST");
  putLe32(b, 16);
  putTag(b, "INFO");
  putTag(b, "INAM");
  putLe32(b, 4);
  putTag(b, "Tune");
  if (withDs64) {
    const uint64_t riff = b.size() - 8;
    for (int i = 0; i < 4; ++i) b[20 + i] = static_cast<uint8_t>(riff >> (8 * i));
  }
  return b;
}

TEST(Rf64, SizesComeFromDs64AndTheChunksAfterTheDataAreRead) {
  TempDir dir;
  const std::vector<uint8_t> data = {1, 0, 2, 0, 3, 0, 4, 0};
  for (const char* magic : {"RF64", "BW64"}) {
    SCOPED_TRACE(magic);
    const std::string file = dir.file("x.wav");
    writeFile(file, rf64File(magic, data.size(), data));
    const ToolRun info = runTool({"info", file});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_TRUE(contains(info.out, std::string("Container       : ") + magic)) << info.out;
    EXPECT_TRUE(contains(info.out, "Frames          : 4")) << info.out;
    EXPECT_TRUE(contains(info.out, "Tune")) << info.out;
    EXPECT_EQ(tavtest::toolSamples({file}, dir),
              (std::vector<int32_t>{65536, 131072, 196608, 262144}));
  }
  // A ds64 data size of 0 (never filled in): the data run to the end, the
  // LIST after them read as samples.
  const std::string open = dir.file("open.wav");
  writeFile(open, rf64File("RF64", 0, data));
  const ToolRun openInfo = runTool({"info", open});
  ASSERT_EQ(openInfo.exitCode, 0) << openInfo.err;
  EXPECT_TRUE(contains(openInfo.out, "Frames          : 16")) << openInfo.out;

  struct Refused {
    const char* name;
    std::vector<uint8_t> file;
    const char* error;
  } refused[] = {
      // Beyond what a 32-bit stream holds: refused, not cut.
      {"data past 4 GiB", rf64File("RF64", 1ull << 32, data), "kResultTooLarge"},
      // Without ds64 the sizes are unknown.
      {"no ds64", rf64File("RF64", 0, data, false), "reading the header failed"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file("bad.wav");
    writeFile(file, c.file);
    const ToolRun info = runTool({"info", file});
    EXPECT_NE(info.exitCode, 0);
    EXPECT_TRUE(contains(info.err, c.error)) << info.err;
  }
}

// What the tool writes as RIFX, sox and libsndfile read to the samples the
// tool reads.
TEST(Rifx, PeersReadWhatTheToolWrites) {
  TempDir dir;
  const std::string src = makeSource(dir);
  const std::string out = dir.file("rifx.wav");
  for (const char* bits : {"8", "16", "24", "32"}) {
    SCOPED_TRACE(bits);
    const ToolRun r = runTool({"convert", "--to", "rifx", "-b", bits, src, out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> bytes = readFile(out);
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFX");
    EXPECT_EQ(tavtest::be32(bytes, 4), bytes.size() - 8);
    const std::vector<int32_t> ours = tavtest::toolSamples({out}, dir);
    ASSERT_EQ(ours.size(), 2u * 551u);
    EXPECT_EQ(peerSamples("sox", out, dir), ours);
    EXPECT_EQ(peerSamples("sndfile", out, dir), ours);
  }

  // A file with markers, a loop, an instrument, text and a channel mask
  // becomes the sound alone, which libsndfile opens (it takes RIFX's other
  // chunks for little-endian ones, and gives up on them).
  const std::string meta = tavtest::fixture("meta/wave_markers_text.wav");
  ASSERT_EQ(runTool({"convert", "--to", "rifx", meta, out}).exitCode, 0);
  EXPECT_EQ(peerSamples("sndfile", out, dir), tavtest::toolSamples({out}, dir));
  EXPECT_EQ(soxSamples(out), soxSamples(meta));
  const ToolRun back = runTool({"info", out});
  ASSERT_EQ(back.exitCode, 0) << back.err;
  EXPECT_TRUE(contains(back.out, "Markers         : 0")) << back.out;
  EXPECT_FALSE(contains(back.out, "Channel mask")) << back.out;

  // Only --to names it; a stored codec is not kept in it.
  const ToolRun byName = runTool({"convert", src, dir.file("x.rifx")});
  EXPECT_EQ(byName.exitCode, 2);
  EXPECT_TRUE(contains(byName.err, "cannot tell the format from the name")) << byName.err;
  const ToolRun floats = runTool({"convert", "--to", "rifx", "-e", "float", src, out});
  EXPECT_EQ(floats.exitCode, 2);
  EXPECT_TRUE(contains(floats.err, "RIFX holds signed 8/16/24/32, unsigned 8")) << floats.err;
}

// The magic picks the class; a form other than WAVE is named, a codec RIFX
// does not carry is refused.
TEST(Rifx, ContentDecidesTheClass) {
  TempDir dir;
  const std::string src = makeSource(dir);
  const std::string rifx = dir.file("x.wav");
  runShell("sox -V1 '" + src + "' -B '" + rifx + "'");
  const ToolRun info = runTool({"info", rifx});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_TRUE(contains(info.out, "Container       : RIFX")) << info.out;
  std::vector<uint8_t> bytes = readFile(rifx);
  std::copy_n("AVI ", 4, bytes.begin() + 8);
  const std::string avi = dir.file("avi.wav");
  writeFile(avi, bytes);
  const ToolRun refused = runTool({"info", avi});
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_TRUE(contains(refused.err, "a RIFX file of form 'AVI ', not WAVE")) << refused.err;

  // IMA ADPCM blocks in a big-endian file: refused, not decoded as WAVE's.
  bytes = readFile(rifx);
  const uint8_t ima[] = {0x00, 0x11};
  const uint8_t align[] = {0x01, 0x00, 0x00, 0x04};  // block align 256, 4 bits
  std::copy_n(ima, 2, bytes.begin() + 20);
  std::copy_n(align, 4, bytes.begin() + 32);
  const std::string adpcm = dir.file("ima.wav");
  writeFile(adpcm, bytes);
  const ToolRun unsupported = runTool({"info", adpcm});
  EXPECT_NE(unsupported.exitCode, 0);
  EXPECT_TRUE(contains(unsupported.err, "kResultUnsupportedEncoding")) << unsupported.err;
}

}  // namespace
