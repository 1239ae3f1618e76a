// Text users wrote beyond the named fields: every LIST "INFO" entry of a
// WAVE, shown by `info` and kept WAVE to WAVE. Sources come from ffmpeg,
// which writes its metadata as INFO entries; ffprobe reads the copies back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/session.h"
#include "tavsound/bytes.h"

namespace {

using tavtest::fixture;
using tavtest::runTool;
using tavtest::TempDir;

using Payloads = std::map<std::string, std::string>;

// The sub-chunks of the LIST of the given type in a RIFF or IFF file (the
// file's own chunks when the type is empty): id to payload, pads left out.
Payloads chunkPayloads(const std::string& path, const std::string& list, bool bigEndian) {
  // Loads the whole file and hops from header to header. A missing chunk gives no entry, so
  // callers use at() or count() to notice it.
  const std::vector<uint8_t> b = tavtest::readFile(path);
  auto u32 = [&](size_t at) {
    return bigEndian ? tavbytes::readBe32(&b[at]) : tavbytes::readLe32(&b[at]);
  };
  // Takes its bounds as arguments so the same loop serves the file's top level and the inside of a
  // LIST. It needs 8 bytes left for an id and a size, which keeps the reads through u32 inside the
  // buffer.
  auto walk = [&](size_t at, size_t end, auto visit) {
    while (at + 8 <= end) {
      const std::string id(b.begin() + at, b.begin() + at + 4);
      const size_t size = u32(at + 4);
      // A chunk that claims more bytes than are left ends the walk, so the copies made by the
      // visitors never run past the end. What was found before it stays in the result.
      if (at + 8 + size > end) break;
      visit(id, at + 8, size);
      // Chunks start at even offsets, but the stored size does not count the pad: a 5-byte payload
      // moves the walk by 8 + 5 + 1 = 14 bytes.
      at += 8 + size + (size & 1);
    }
  };
  Payloads out;
  // The first 12 bytes are the outer id, its size and the form type, so the first chunk starts at
  // 12. A file of less than 20 bytes has no room for a chunk header there and gives an empty map.
  walk(12, b.size(), [&](const std::string& id, size_t body, size_t size) {
    // emplace keeps the first chunk of an id; a later one with the same id is not recorded.
    // Comparing two results therefore does not show repeated ids or the order in the file.
    if (list.empty()) out.emplace(id, std::string(b.begin() + body, b.begin() + body + size));
    // The list type takes the first 4 payload bytes, so a shorter LIST is passed over, and the
    // inner walk starts after it.
    if (!list.empty() && id == "LIST" && size >= 4 &&
        std::string(b.begin() + body, b.begin() + body + 4) == list)
      walk(body + 4, body + size, [&](const std::string& sub, size_t at, size_t n) {
        out.emplace(sub, std::string(b.begin() + at, b.begin() + at + n));
      });
  });
  return out;
}

// The metadata text goes into a shell command as it is, so callers quote values with spaces or
// semicolons themselves. It stands after the codec option and may hold any output option. An empty
// result means ffmpeg failed, which callers check before using the path.
std::string ffmpegWave(const TempDir& dir, const std::string& name, const std::string& metadata) {
  const std::string path = dir.file(name);
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i sine=d=0.05:r=8000 -c:a pcm_s16le " + metadata + " " + path;
  return std::system(command.c_str()) == 0 ? path : std::string();
}

TEST(Tags, WaveInfoEntriesShownAndKeptByteForByte) {
  TempDir dir;
  const std::string source = ffmpegWave(
      dir, "tags.wav",
      "-metadata title=T -metadata genre=Rock -metadata ISRC=US-XYZ -metadata IKEY=\"a; b\"");
  ASSERT_FALSE(source.empty()) << "ffmpeg failed";
  // These payloads are the reference for the copy further down. The two counts make sure that
  // ffmpeg really wrote the entries, so that the comparison cannot pass on an empty list.
  const Payloads in = chunkPayloads(source, "INFO", false);
  ASSERT_EQ(in.count("IGNR"), 1u);
  ASSERT_EQ(in.count("IKEY"), 1u);

  // The named fields stay where they were; the others follow, by id.
  const tavtest::ToolRun block = runTool({"info", source});
  ASSERT_EQ(block.exitCode, 0) << block.err;
  // The match stops at "Lavf" because the rest of that line depends on the installed ffmpeg.
  EXPECT_NE(block.out.find("Title           : T\nSoftware        : Lavf"), std::string::npos)
      << block.out;
  // One search string over three lines also checks their order: ISRC was given before IKEY on the
  // command line but is shown after it.
  EXPECT_NE(block.out.find("Tag IGNR        : Rock\nTag IKEY        : a; b\nTag ISRC        : "
                           "US-XYZ\n"),
            std::string::npos)
      << block.out;
  const tavtest::ToolRun json = runTool({"info", "--json", source});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_NE(json.out.find("\"date\": null, \"tags\": {\"IGNR\": \"Rock\", \"IKEY\": \"a; b\", "
                          "\"ISRC\": \"US-XYZ\"}, \"comments\": []}"),
            std::string::npos)
      << json.out;

  // WAVE to WAVE: every entry, its bytes as they were.
  const std::string copy = dir.file("copy.wav");
  const tavtest::ToolRun run = runTool({"convert", source, copy});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Whole maps are compared, so an entry lost, added or changed by a single byte fails, including
  // those behind Title and Software.
  EXPECT_EQ(chunkPayloads(copy, "INFO", false), in);
  const tavtest::ToolRun probe = tavtest::runProgram(
      "/usr/bin/ffprobe",
      {"-v", "error", "-show_entries", "format_tags=genre", "-of", "default=nw=1:nk=1", copy});
  ASSERT_EQ(probe.exitCode, 0) << probe.err;
  EXPECT_EQ(probe.out, "Rock\n");
}

TEST(Tags, TextOfAnEncodingNoModuleDecodesIsShown) {
  TempDir dir;
  // The second -c:a overrides the pcm_s16le that ffmpegWave puts before it, so the file holds
  // ADPCM data.
  const std::string source =
      ffmpegWave(dir, "yamaha.wav", "-metadata title=Y -metadata genre=Jazz -c:a adpcm_yamaha");
  ASSERT_FALSE(source.empty());
  const tavtest::ToolRun block = runTool({"info", source});
  ASSERT_EQ(block.exitCode, 0) << block.err;
  EXPECT_NE(block.out.find("(not decoded)"), std::string::npos) << block.out;
  EXPECT_NE(block.out.find("Title           : Y\n"), std::string::npos) << block.out;
  EXPECT_NE(block.out.find("Tag IGNR        : Jazz\n"), std::string::npos) << block.out;
}

TEST(Tags, FileWithoutTagsHasAnEmptyTagsObject) {
  TempDir dir;
  // Without these options ffmpeg would add its own software entry; bitexact keeps it out and
  // -map_metadata -1 drops metadata from the input.
  const std::string source = ffmpegWave(dir, "plain.wav", "-fflags +bitexact -map_metadata -1");
  ASSERT_FALSE(source.empty());
  const tavtest::ToolRun json = runTool({"info", "--json", source});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_NE(json.out.find("\"tags\": {}, \"comments\": []}"), std::string::npos) << json.out;
  EXPECT_EQ(runTool({"info", source}).out.find("Tag "), std::string::npos);
}

TEST(Tags, BroadcastWaveShownKeptAndTimeReferenceMovedWithTheRate) {
  TempDir dir;
  // ffmpeg writes "bext" from these with -write_bext 1; ffprobe reads it.
  const std::string source =
      ffmpegWave(dir, "bwf.wav",
                 "-write_bext 1 -metadata description='Take 3' -metadata originator=Desk "
                 "-metadata originator_reference=REF01 -metadata origination_date=2026-12-31 "
                 "-metadata origination_time=12:34:56 -metadata time_reference=123456789012 "
                 "-metadata coding_history=A=PCM,F=8000");
  ASSERT_FALSE(source.empty());
  const tavtest::ToolRun block = runTool({"info", source});
  ASSERT_EQ(block.exitCode, 0) << block.err;
  EXPECT_NE(block.out.find("BWF description : Take 3\nBWF originator  : Desk\n"
                           "BWF orig. ref.  : REF01\nBWF date, time  : 2026-12-31 12:34:56\n"
                           "BWF time ref.   : 123456789012 samples\n"),
            std::string::npos)
      << block.out;
  const tavtest::ToolRun json = runTool({"info", "--json", source});
  EXPECT_NE(json.out.find("\"bext\": {\"description\": \"Take 3\", \"originator\": \"Desk\", "
                          "\"originator_reference\": \"REF01\", \"origination_date\": "
                          "\"2026-12-31\", \"origination_time\": \"12:34:56\", "
                          "\"time_reference\": 123456789012}"),
            std::string::npos)
      << json.out;
  // A WAVE without the chunk still has the key, with null as its value.
  const tavtest::ToolRun plain = runTool({"info", "--json", fixture("pcm/wave_s16_stereo.wav")});
  EXPECT_NE(plain.out.find("\"bext\": null"), std::string::npos) << plain.out;

  // WAVE to WAVE: the chunk as it was; at twice the rate, twice the time
  // reference and the rest as it was.
  const std::string copy = dir.file("copy.wav"), doubled = dir.file("doubled.wav");
  ASSERT_EQ(runTool({"convert", source, copy}).exitCode, 0);
  ASSERT_EQ(runTool({"convert", "--rate", "16000", source, doubled}).exitCode, 0);
  // The empty list type selects the file's own chunks, where bext stands beside fmt and data. If
  // it is missing, at() throws and the test fails.
  const std::string in = chunkPayloads(source, "", false).at("bext");
  EXPECT_EQ(chunkPayloads(copy, "", false).at("bext"), in);
  std::string moved = in;
  // The reference is above 2^32, so a tool that kept only the low 32 bits would fail here. From
  // 8000 to 16000 Hz it becomes 246913578024.
  const uint64_t twice = 2 * 123456789012ull;
  // The 8-byte little-endian time reference follows text fields of 256, 32, 32, 10 and 8 bytes,
  // hence offset 338. Only these bytes are replaced in the expected chunk, so any other change
  // shows up as a difference.
  for (int k = 0; k < 8; ++k) moved[338 + k] = static_cast<char>(twice >> (8 * k));
  EXPECT_EQ(chunkPayloads(doubled, "", false).at("bext"), moved);
  const tavtest::ToolRun probe = tavtest::runProgram(
      "/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format_tags=time_reference,comment",
                           "-of", "default=nw=1:nk=1", doubled});
  ASSERT_EQ(probe.exitCode, 0) << probe.err;
  // The description comes back under the name comment, and ahead of the time reference although it
  // was asked for second.
  EXPECT_EQ(probe.out, "Take 3\n246913578024\n");
}

// A small AIFF of 16-bit mono silence with the given chunks before SSND.
struct Iff {
  std::vector<uint8_t> b;
  // Big-endian, high byte first. The wide parameter lets u32 pass its upper half, and the casts
  // keep the low 16 bits.
  void u16(uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
  void u32(uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); }
  void text(const std::string& t) { b.insert(b.end(), t.begin(), t.end()); }
  // The size is written before the pad and does not count it, the same rule that chunkPayloads
  // follows when reading.
  void chunk(const std::string& id, const std::vector<uint8_t>& body) {
    text(id);
    u32(static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
  }
};
std::vector<uint8_t> aiffWith(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks) {
  Iff comm;
  // One channel, 100 frames, 16 bits; the frame count must agree with the 200 data bytes of SSND
  // below.
  comm.u16(1), comm.u32(100), comm.u16(16);
  // An 80-bit extended float: exponent 0x400B - 16383 = 12 and mantissa 0xFA00 / 2^15 = 1.953125,
  // so 1.953125 * 4096 = 8000.
  comm.b.insert(comm.b.end(), {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0});  // 8000 Hz
  Iff body;
  body.text("AIFF");
  body.chunk("COMM", comm.b);
  for (const auto& [id, bytes] : chunks) body.chunk(id, bytes);
  // Eight zero bytes for the offset and block size, then 100 frames of 2 bytes.
  body.chunk("SSND", std::vector<uint8_t>(8 + 200, 0));
  Iff file;
  // FORM goes last because its size covers the form type and all the chunks with their pads.
  file.chunk("FORM", body.b);
  return file.b;
}

TEST(Tags, AiffCommentsShownAndKeptByteForByte) {
  TempDir dir;
  // sox writes its --comment as one COMT comment (an odd one padded with a
  // space, so this one is even).
  const std::string sox = dir.file("sox.aiff");
  ASSERT_EQ(
      std::system(("sox -n -r 8000 -b 16 --comment 'made by sox!' " + sox + " synth 0.01 sine 440")
                      .c_str()),
      0);
  // Two comments, the first about marker 3, of odd and even lengths (Mac
  // Roman "caf\x8E"), then one whose text runs past the chunk (left out).
  Iff mark, comt;
  // One marker with id 3 at frame 10. Its name is a length byte and two letters, 3 bytes in all,
  // so a pad makes it even.
  mark.u16(1), mark.u16(3), mark.u32(10), mark.b.push_back(2), mark.text("m3"), mark.b.push_back(0);
  comt.u16(3);
  // Seconds count from 1904, and this value has its top bit set, so reading it as signed would
  // give a wrong date. The length says 5; the pad after "first" is not counted.
  comt.u32(0xE0000000), comt.u16(3), comt.u16(5), comt.text("first"), comt.b.push_back(0);
  // 86400 seconds is one day after the start of 1904, and marker 0 means that the comment belongs
  // to no marker.
  comt.u32(86400), comt.u16(0), comt.u16(4), comt.text("caf\x8E");
  // The length claims 40 bytes where only 3 follow.
  comt.u32(0), comt.u16(0), comt.u16(40), comt.text("cut");
  const std::string made = dir.file("made.aiff");
  tavtest::writeFile(made, aiffWith({{"MARK", mark.b}, {"COMT", comt.b}}));

  const tavtest::ToolRun block = runTool({"info", made});
  ASSERT_EQ(block.exitCode, 0) << block.err;
  EXPECT_NE(block.out.find("COMT comment    : 2023-02-01 11:39:44, marker 3: first\n"
                           "COMT comment    : 1904-01-02 00:00:00: caf\xC3\xA9\n"),
            std::string::npos)
      << block.out;
  EXPECT_EQ(block.out.find("cut"), std::string::npos) << block.out;
  const tavtest::ToolRun json = runTool({"info", "--json", sox});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  // The time is checked only for being there, since its value comes from the sox run.
  EXPECT_NE(json.out.find("\"comments\": [{\"time\": \""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"marker\": null, \"text\": \"made by sox!\"}]"), std::string::npos)
      << json.out;

  for (const std::string& source : {sox, made}) {
    const std::string copy = dir.file("copy.aiff");
    const tavtest::ToolRun run = runTool({"convert", source, copy});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Payloads in = chunkPayloads(source, "", true), out = chunkPayloads(copy, "", true);
    ASSERT_EQ(out.count("COMT"), 1u) << source;
    // The broken last comment is not written back; the others are as they were.
    std::string kept = in.at("COMT");
    // The count becomes 2; the explicit length is needed because the string starts with a zero
    // byte. After the old count, 26 bytes are kept: an 8-byte header with "first" and its pad (6),
    // then a header with 4 bytes of text.
    if (source == made) kept = std::string("\0\2", 2) + kept.substr(2, 8 + 6 + 8 + 4);
    EXPECT_EQ(out.at("COMT"), kept) << source;
  }
  // soxi, an outside reader, reads sox's comment from the copy.
  tavtest::runTool({"convert", sox, dir.file("sox_copy.aiff")});
  const tavtest::ToolRun soxi =
      tavtest::runProgram("/usr/bin/soxi", {"-a", dir.file("sox_copy.aiff")});
  ASSERT_EQ(soxi.exitCode, 0) << soxi.err;
  EXPECT_EQ(soxi.out, "made by sox!\n");
}

// A target without a place for them names what it drops in its one warning.
TEST(Tags, WhatATargetCannotKeepIsNamedInTheWarning) {
  TempDir dir;
  // The description goes into bext, while genre and IKEY become the 2 INFO tags counted in the
  // warnings. The software entry is a named field and is not counted.
  const std::string wave = ffmpegWave(
      dir, "all.wav", "-write_bext 1 -metadata description=D -metadata genre=G -metadata IKEY=K");
  ASSERT_FALSE(wave.empty());
  const std::string aiff = dir.file("comt.aiff");
  ASSERT_EQ(
      std::system(
          ("sox -n -r 8000 -b 16 --comment 'one note' " + aiff + " synth 0.01 sine 440").c_str()),
      0);
  // An empty warning stands for a target of the input's own kind, which must convert in silence.
  const struct {
    std::string in, out, warning;
  } cases[] = {
      {wave, "all.aiff", "AIFF cannot hold 2 INFO tags and the bext chunk of the input; dropped"},
      {wave, "all.snd", "snd cannot hold 2 INFO tags and the bext chunk of the input; dropped"},
      {aiff, "comt.wav", "WAVE cannot hold 1 COMT comment of the input; dropped"},
      {wave, "all_copy.wav", ""},
      {aiff, "comt_copy.aiff", ""},
  };
  for (const auto& c : cases) {
    const tavtest::ToolRun run = runTool({"convert", c.in, dir.file(c.out)});
    // Dropping text is no failure: the exit code stays 0 even when a warning is printed.
    EXPECT_EQ(run.exitCode, 0) << c.out << ": " << run.err;
    if (c.warning.empty())
      EXPECT_EQ(run.err, "") << c.out;
    else
      EXPECT_NE(run.err.find(c.warning), std::string::npos) << c.out << ": " << run.err;
    // Counting line ends makes sure that tags and bext dropped together share one line instead of
    // getting one each.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.warning.empty() ? 0 : 1)
        << run.err;
  }
}

}  // namespace
