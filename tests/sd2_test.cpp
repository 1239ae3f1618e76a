// Sound Designer II through the tool, libsndfile (sndfile-convert) the
// oracle: its files, with their forks bare beside them or carried by every
// wrapper, decode to the samples it decodes; forks that do not describe the
// data are refused naming what is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fork.h"
#include "support/session.h"
#include "support/text.h"

namespace {

namespace fs = std::filesystem;
using tavtest::contains;
using tavtest::readFile;
using tavtest::runTool;
using tavtest::TempDir;
using tavtest::ToolRun;
using tavtest::writeFile;
using Bytes = std::vector<uint8_t>;

bool run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

// A file's samples as sox reads them, 32-bit.
Bytes soxSamples(const std::string& file, const TempDir& dir) {
  const std::string raw = dir.file("samples.raw");
  EXPECT_TRUE(run("sox -V1 '" + file + "' -t s32 '" + raw + "'")) << file;
  return readFile(raw);
}

// libsndfile's decoding of a file, through a 32-bit WAVE.
Bytes theirSamples(const std::string& file, const TempDir& dir) {
  const std::string wav = dir.file("theirs.wav");
  EXPECT_TRUE(run("sndfile-convert -pcm32 '" + file + "' '" + wav + "' >/dev/null")) << file;
  return soxSamples(wav, dir);
}

Bytes ourSamples(const std::string& file, const TempDir& dir, std::string* err = nullptr) {
  const std::string wav = dir.file("ours.wav");
  std::remove(wav.c_str());
  const ToolRun r = runTool({"convert", file, wav});
  if (err != nullptr) *err = r.err;
  EXPECT_EQ(r.exitCode, 0) << file << ": " << r.err;
  return r.exitCode == 0 ? soxSamples(wav, dir) : Bytes{};
}

// Two tones, stereo, 22050 Hz, written by libsndfile as name (and ._name).
// Not dithered: libsndfile looks at the data fork first and takes some
// noise for another format's header.
void sndfileSd2(const TempDir& dir, const std::string& name, const char* kind) {
  const std::string src = dir.file("src.wav");
  ASSERT_TRUE(run("sox -V1 -D -R -n -r 22050 -c 2 -b 16 '" + src +
                  "' synth 0.05 sine 440 sine 1234 vol 0.7"));
  ASSERT_TRUE(run("sndfile-convert " + std::string(kind) + " '" + src + "' '" + dir.file(name) +
                  "' >/dev/null"));
}

TEST(Sd2, FilesLibsndfileWritesDecodeToItsSamples) {
  for (const char* kind : {"-pcms8", "-pcm16", "-pcm24", "-pcm32"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    sndfileSd2(dir, "y.sd2", kind);
    const Bytes theirs = theirSamples(dir.file("y.sd2"), dir);
    ASSERT_EQ(theirs.size(), 4u * 2 * 1103);
    EXPECT_EQ(ourSamples(dir.file("y.sd2"), dir), theirs);
    const ToolRun info = runTool({"info", dir.file("y.sd2")});
    EXPECT_TRUE(contains(info.out, "Container       : SD2")) << info.out;
    EXPECT_TRUE(contains(info.out, "Sample rate     : 22050")) << info.out;
    EXPECT_TRUE(contains(info.out, "Data offset     : 0")) << info.out;
  }
}

// libsndfile's bare fork, moved into each wrapper and companion a fork
// travels in; the data fork with it or beside it.
TEST(Sd2, TheForkIsReadFromEveryWrapperAndCompanion) {
  TempDir dir;
  sndfileSd2(dir, "y.sd2", "-pcm16");
  const Bytes data = readFile(dir.file("y.sd2"));
  const Bytes fork = readFile(dir.file("._y.sd2"));
  const Bytes theirs = theirSamples(dir.file("y.sd2"), dir);
  const tavplatform::ByteView dataView{data.data(), data.size()};
  const tavplatform::ByteView forkView{fork.data(), fork.size()};

  writeFile(dir.file("Double"), data);
  writeFile(dir.file("._Double"), tavplatform::writeAppleDouble(forkView));
  fs::create_directory(dir.file(".AppleDouble"));
  writeFile(dir.file("Shared"), data);
  writeFile(dir.file(".AppleDouble/Shared"), tavplatform::writeAppleDouble(forkView));
  Bytes binary;
  std::string error;
  ASSERT_TRUE(tavplatform::writeMacBinary("Take", tavplatform::fourCC("Sd2f"),
                                          tavplatform::fourCC("Sd2a"), 0, dataView, forkView,
                                          &binary, &error))
      << error;
  writeFile(dir.file("Take.bin"), binary);
  std::vector<std::string> names = {"y.sd2", "Double", "Shared", "Take.bin"};
  if (run("command -v binhex >/dev/null") &&
      run("cd '" + dir.path() + "' && binhex Take.bin > Take.hqx 2>/dev/null"))
    names.push_back("Take.hqx");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ourSamples(dir.file(name), dir), theirs);
  }
}

Bytes pascal(const std::string& text) {
  Bytes b(text.size() + 1);
  b[0] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), b.begin() + 1);
  return b;
}

TEST(Sd2, ForksThatDoNotDescribeTheDataAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::pair<int16_t, Bytes>> strings;  // 'STR ' resources
    const char* error;
  } cases[] = {
      {"no rate",
       {{1000, pascal("2")}, {1002, pascal("1")}},
       "lacks 'STR ' 1001 (the sample rate)"},
      {"five bytes",
       {{1000, pascal("5")}, {1001, pascal("8000")}, {1002, pascal("1")}},
       "the sample size '5' is not 1 to 4 bytes"},
      {"no number",
       {{1000, pascal("2")}, {1001, pascal("fast")}, {1002, pascal("1")}},
       "the sample rate 'fast' is no rate"},
      {"no channels",
       {{1000, pascal("2")}, {1001, pascal("8000.000000")}, {1002, pascal("0")}},
       "the channel count '0' is not 1 to 65535"},
      {"cut string",
       {{1000, Bytes{3, '2'}}, {1001, pascal("8000")}, {1002, pascal("1")}},
       "'STR ' 1000 (the sample size) is no Pascal string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<tavplatform::NewResource> resources;
    for (const auto& [id, body] : c.strings)
      resources.push_back({tavplatform::fourCC("STR "), id, "", body});
    Bytes fork;
    std::string error;
    ASSERT_TRUE(tavplatform::writeResourceFork(resources, &fork, &error)) << error;
    writeFile(dir.file("x.sd2"), Bytes(400, 1));
    writeFile(dir.file("._x.sd2"), fork);
    const ToolRun r = runTool({"convert", dir.file("x.sd2"), dir.file("x.wav")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, c.error)) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("x.wav")));
  }
  // A data fork whose fork is missing is refused naming the fork; the fork
  // alone is no sound.
  TempDir dir;
  writeFile(dir.file("alone.sd2"), Bytes(400, 1));
  const ToolRun r = runTool({"info", dir.file("alone.sd2")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err + r.out, "without its resource fork (._alone.sd2")) << r.err;
  sndfileSd2(dir, "y.sd2", "-pcm16");
  const ToolRun fork = runTool({"info", dir.file("._y.sd2")});
  EXPECT_EQ(fork.exitCode, 1);
  EXPECT_TRUE(contains(fork.err + fork.out, "its samples are in the data file")) << fork.err;
}

// A cut last frame is left out; a rate with a fraction is the nearest whole.
TEST(Sd2, WholeFramesAndTheNearestRate) {
  TempDir dir;
  std::vector<tavplatform::NewResource> resources = {
      {tavplatform::fourCC("STR "), 1000, "", pascal("2")},
      {tavplatform::fourCC("STR "), 1001, "", pascal("22049.600000")},
      {tavplatform::fourCC("STR "), 1002, "", pascal("2")}};
  Bytes fork;
  std::string error;
  ASSERT_TRUE(tavplatform::writeResourceFork(resources, &fork, &error)) << error;
  writeFile(dir.file("c.sd2"), Bytes(4 * 10 + 3, 0x11));
  writeFile(dir.file("._c.sd2"), fork);
  const ToolRun info = runTool({"info", dir.file("c.sd2")});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_TRUE(contains(info.out, "Sample rate     : 22050")) << info.out;
  EXPECT_TRUE(contains(info.out, "Frames          : 10")) << info.out;
}

}  // namespace

namespace {

// What the tool writes, the data file and its bare fork beside it, reads in
// libsndfile and in the tool to the samples of the source.
TEST(Sd2, LibsndfileReadsWhatTheToolWrites) {
  TempDir dir;
  const std::string src = dir.file("src.wav");
  ASSERT_TRUE(run("sox -V1 -D -R -n -r 11025 -c 2 -b 32 '" + src +
                  "' synth 0.05 sine 440 sine 1234 vol 0.7"));
  struct Case {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"convert", "-b", "8"}, "b8.sd2"},
      {{"convert", "-b", "16"}, "b16.sd2"},
      {{"convert", "-b", "24"}, "b24.sd2"},
      {{"convert", "--to", "sd2"}, "b32.take"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {src, dir.file(c.out)});
    const ToolRun r = runTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(fs::exists(dir.file(std::string("._") + c.out)));
    const Bytes ours = ourSamples(dir.file(c.out), dir);
    ASSERT_EQ(ours.size(), 4u * 2 * 551);
    EXPECT_EQ(theirSamples(dir.file(c.out), dir), ours);
  }
  // The 32-bit output holds the source's samples as they are.
  EXPECT_EQ(ourSamples(dir.file("b32.take"), dir), soxSamples(src, dir));
}

// An old pair is left as it was when the export is refused, and a piped
// output, which has no place for the fork, is refused.
TEST(Sd2, AFailedExportLeavesBothFilesAsTheyWere) {
  TempDir dir;
  const std::string src = dir.file("src.wav");
  ASSERT_TRUE(run("sox -V1 -D -R -n -r 8000 -c 1 -b 16 '" + src + "' synth 0.02 sine 300"));
  writeFile(dir.file("old.sd2"), Bytes{1, 2, 3});
  writeFile(dir.file("._old.sd2"), Bytes{4, 5});
  const ToolRun floats = runTool({"convert", "-e", "floating-point", src, dir.file("old.sd2")});
  EXPECT_EQ(floats.exitCode, 2);
  EXPECT_EQ(readFile(dir.file("old.sd2")), (Bytes{1, 2, 3}));
  EXPECT_EQ(readFile(dir.file("._old.sd2")), (Bytes{4, 5}));
  const ToolRun piped = runTool({"convert", "--to", "sd2", src, "-"});
  EXPECT_EQ(piped.exitCode, 1);
  EXPECT_TRUE(contains(piped.err, "its resource fork beside it")) << piped.err;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_TRUE(entry.path().filename() == "src.wav" ||
                contains(entry.path().filename().string(), "old.sd2"))
        << entry.path();
}

}  // namespace

namespace {

// On a disk image made by hfsutils the file's two forks are read in place;
// a Sound Designer II file without its fork is reported naming it.
TEST(Sd2, FilesOnADiskImage) {
  if (!run("command -v hformat >/dev/null")) GTEST_SKIP() << "hfsutils is not installed";
  TempDir dir;
  sndfileSd2(dir, "y.sd2", "-pcm24");
  const Bytes data = readFile(dir.file("y.sd2"));
  const Bytes fork = readFile(dir.file("._y.sd2"));
  auto macBinary = [&](const std::string& name, const Bytes& resource) {
    Bytes out;
    std::string error;
    EXPECT_TRUE(tavplatform::writeMacBinary(
        name, tavplatform::fourCC("Sd2f"), tavplatform::fourCC("Sd2a"), 0xE0000000,
        {data.data(), data.size()}, {resource.data(), resource.size()}, &out, &error))
        << error;
    writeFile(dir.file(name + ".bin"), out);
  };
  macBinary("Take", fork);
  macBinary("Lost", {});
  writeFile(dir.file("vol.img"), Bytes(819200));
  const std::string env = "cd '" + dir.path() + "' && export HOME='" + dir.path() + "' && ";
  ASSERT_TRUE(run(env + "hformat -l Takes vol.img >/dev/null && hcopy -m Take.bin : && hcopy -m "
                        "Lost.bin : && humount >/dev/null"));
  const ToolRun take =
      runTool({"convert", "--path", "Take", dir.file("vol.img"), dir.file("t.wav")});
  ASSERT_EQ(take.exitCode, 0) << take.err;
  EXPECT_EQ(soxSamples(dir.file("t.wav"), dir), theirSamples(dir.file("y.sd2"), dir));
  const ToolRun list = runTool({"info", "--path", "Lost", dir.file("vol.img")});
  EXPECT_EQ(list.exitCode, 1);
  EXPECT_TRUE(contains(list.err + list.out, "Sound Designer II file without its resource fork"))
      << list.err << list.out;
}

}  // namespace

namespace {

tavplatform::ResourceMap forkMap(const Bytes& fork) {
  tavplatform::ResourceMap map;
  std::string error;
  EXPECT_TRUE(tavplatform::readResourceMap(fork.data(), fork.size(), &map, &error)) << error;
  return map;
}

// SD2 into SD2 carries the input fork's resources but the three the writer
// makes (markers among them, in layouts no peer documents) as they are,
// names and attributes too, while the frames stay; a rate or channel change
// drops them, naming them. libsndfile reads every output.
TEST(Sd2, TheForkCarriesItsOtherResourcesWhileTheFramesStay) {
  TempDir dir;
  const uint32_t str = tavplatform::fourCC("STR ");
  std::vector<tavplatform::NewResource> resources = {
      {str, 1000, "", pascal("2")},
      {str, 1001, "", pascal("8000.000000")},
      {str, 1002, "", pascal("2")},
      {tavplatform::fourCC("sdML"), 1000, "_Markers", Bytes{0, 1, 0, 0, 0x12, 0x34, 0, 7}},
      {tavplatform::fourCC("MARK"), 128, "Loops", Bytes{9, 8, 7}, 0x20},
      {str, 1003, "", pascal("take 4")},
  };
  Bytes fork;
  std::string error;
  ASSERT_TRUE(tavplatform::writeResourceFork(resources, &fork, &error)) << error;
  Bytes data(4 * 800);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 % 251);
  writeFile(dir.file("in.sd2"), data);
  writeFile(dir.file("._in.sd2"), fork);

  struct Case {
    std::vector<std::string> options;
    bool carried;
  } cases[] = {
      {{}, true},
      {{"-b", "24"}, true},
      {{"--gain", "-3"}, true},
      {{"--rate", "11025"}, false},
      {{"--channels", "1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "as it is" : c.options[0]);
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {dir.file("in.sd2"), dir.file("out.sd2")});
    const ToolRun r = runTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(contains(r.err,
                       "the frames change (rate or channels); the input fork's resources "
                       "'STR ' 1003, 'sdML' 1000, 'MARK' 128 are dropped"),
              !c.carried)
        << r.err;
    const Bytes written = readFile(dir.file("._out.sd2"));
    const tavplatform::ResourceMap map = forkMap(written);
    size_t parameters = 0;
    std::vector<tavplatform::NewResource> others;
    for (const tavplatform::Resource& res : map.resources) {
      if (res.type == str && res.id >= 1000 && res.id <= 1002) {
        ++parameters;
        continue;
      }
      others.push_back(
          {res.type, res.id, res.name,
           Bytes(written.begin() + res.offset, written.begin() + res.offset + res.size),
           res.attributes});
    }
    EXPECT_EQ(parameters, 3u);
    ASSERT_EQ(others.size(), c.carried ? 3u : 0u);
    for (const tavplatform::NewResource& got : others) {
      const auto want = std::find_if(resources.begin() + 3, resources.end(), [&](const auto& w) {
        return w.type == got.type && w.id == got.id;
      });
      ASSERT_NE(want, resources.end()) << got.id;
      EXPECT_EQ(got.name, want->name);
      EXPECT_EQ(got.body, want->body);
      EXPECT_EQ(got.attributes, want->attributes);
    }
    EXPECT_EQ(theirSamples(dir.file("out.sd2"), dir), ourSamples(dir.file("out.sd2"), dir));
  }
  // Into another container nothing is asked of the fork, and the output fork
  // of a sound from elsewhere holds the three alone.
  const ToolRun wav = runTool({"convert", dir.file("in.sd2"), dir.file("mid.wav")});
  ASSERT_EQ(wav.exitCode, 0) << wav.err;
  EXPECT_FALSE(contains(wav.err, "fork")) << wav.err;
  const ToolRun back = runTool({"convert", dir.file("mid.wav"), dir.file("back.sd2")});
  ASSERT_EQ(back.exitCode, 0) << back.err;
  EXPECT_EQ(forkMap(readFile(dir.file("._back.sd2"))).resources.size(), 3u);
  EXPECT_EQ(readFile(dir.file("back.sd2")), data);
}

}  // namespace
