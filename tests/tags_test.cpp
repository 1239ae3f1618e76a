// Text users wrote beyond the named fields: every LIST "INFO" entry of a
// WAVE, shown by `info` and kept WAVE to WAVE. Sources come from ffmpeg,
// which writes its metadata as INFO entries; ffprobe reads the copies back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/session.h"
#include "tavsound/bytes.h"

namespace {

using tavtest::runTool;
using tavtest::TempDir;

using Payloads = std::map<std::string, std::string>;

// The sub-chunks of the first LIST of the given type in a RIFF or IFF file
// (the chunk itself when type is empty): id to payload, pads left out.
Payloads chunkPayloads(const std::string& path, const std::string& list, bool bigEndian) {
  const std::vector<uint8_t> b = tavtest::readFile(path);
  auto u32 = [&](size_t at) {
    return bigEndian ? tavbytes::readBe32(&b[at]) : tavbytes::readLe32(&b[at]);
  };
  auto walk = [&](size_t at, size_t end, auto visit) {
    while (at + 8 <= end) {
      const std::string id(b.begin() + at, b.begin() + at + 4);
      const size_t size = u32(at + 4);
      if (at + 8 + size > end) break;
      visit(id, at + 8, size);
      at += 8 + size + (size & 1);
    }
  };
  Payloads out;
  walk(12, b.size(), [&](const std::string& id, size_t body, size_t size) {
    if (id == "LIST" && size >= 4 && std::string(b.begin() + body, b.begin() + body + 4) == list)
      walk(body + 4, body + size, [&](const std::string& sub, size_t at, size_t n) {
        out.emplace(sub, std::string(b.begin() + at, b.begin() + at + n));
      });
  });
  return out;
}

std::string ffmpegWave(const TempDir& dir, const std::string& name, const std::string& metadata) {
  const std::string path = dir.file(name);
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i sine=d=0.05:r=8000 " + metadata + " -c:a pcm_s16le " + path;
  return std::system(command.c_str()) == 0 ? path : std::string();
}

TEST(Tags, WaveInfoEntriesShownAndKeptByteForByte) {
  TempDir dir;
  const std::string source = ffmpegWave(
      dir, "tags.wav",
      "-metadata title=T -metadata genre=Rock -metadata ISRC=US-XYZ -metadata IKEY=\"a; b\"");
  ASSERT_FALSE(source.empty()) << "ffmpeg failed";
  const Payloads in = chunkPayloads(source, "INFO", false);
  ASSERT_EQ(in.count("IGNR"), 1u);
  ASSERT_EQ(in.count("IKEY"), 1u);

  // The named fields stay where they were; the others follow, by id.
  const tavtest::ToolRun block = runTool({"info", source});
  ASSERT_EQ(block.exitCode, 0) << block.err;
  EXPECT_NE(block.out.find("Title           : T\nSoftware        : Lavf"), std::string::npos)
      << block.out;
  EXPECT_NE(block.out.find("Tag IGNR        : Rock\nTag IKEY        : a; b\nTag ISRC        : "
                           "US-XYZ\n"),
            std::string::npos)
      << block.out;
  const tavtest::ToolRun json = runTool({"info", "--json", source});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_NE(json.out.find("\"date\": null, \"tags\": {\"IGNR\": \"Rock\", \"IKEY\": \"a; b\", "
                          "\"ISRC\": \"US-XYZ\"}}"),
            std::string::npos)
      << json.out;

  // WAVE to WAVE: every entry, its bytes as they were.
  const std::string copy = dir.file("copy.wav");
  const tavtest::ToolRun run = runTool({"convert", source, copy});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(chunkPayloads(copy, "INFO", false), in);
  const tavtest::ToolRun probe = tavtest::runProgram(
      "/usr/bin/ffprobe",
      {"-v", "error", "-show_entries", "format_tags=genre", "-of", "default=nw=1:nk=1", copy});
  ASSERT_EQ(probe.exitCode, 0) << probe.err;
  EXPECT_EQ(probe.out, "Rock\n");
}

TEST(Tags, FileWithoutTagsHasAnEmptyTagsObject) {
  TempDir dir;
  const std::string source = ffmpegWave(dir, "plain.wav", "-fflags +bitexact -map_metadata -1");
  ASSERT_FALSE(source.empty());
  const tavtest::ToolRun json = runTool({"info", "--json", source});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_NE(json.out.find("\"tags\": {}}"), std::string::npos) << json.out;
  EXPECT_EQ(runTool({"info", source}).out.find("Tag "), std::string::npos);
}

}  // namespace
