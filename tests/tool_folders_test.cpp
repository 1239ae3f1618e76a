// Folders as inputs of info, list and convert --out-dir: the walk, what it
// skips, mirrored folders and the names of the outputs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fork.h"
#include "support/session.h"
#include "support/text.h"

namespace {

namespace fs = std::filesystem;
using tavtest::contains;
using tavtest::fixture;
using tavtest::readFile;
using tavtest::runTool;
using tavtest::TempDir;
using tavtest::ToolRun;

// Every file below dir, as paths relative to it, sorted.
std::vector<std::string> tree(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) names.push_back(fs::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> sortedLines(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find(dir)) != std::string::npos;) text.replace(at, dir.size(), "DIR");
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// in/: sounds with one base name, a resource file with a named and an
// unnamed sound, files that are no sounds, a damaged sound, and sub/ with a
// nested folder, a reserved Windows name, a link to a file, a link back to
// its parent and a FIFO.
struct Tree {
  TempDir dir;
  std::string in = dir.file("in");
  Tree() {
    fs::create_directories(in + "/sub/deeper");
    fs::copy_file(fixture("aiff/markers_loop.aiff"), in + "/drum.aif");
    fs::copy_file(fixture("pcm/wave_u8_mono.wav"), in + "/drum.wav");
    fs::copy_file(fixture("pcm/wave_u8_mono.wav"), in + "/Zed.wav");
    fs::copy_file(fixture("bad/zero_channels.wav"), in + "/broken.wav");
    tavtest::writeFile(in + "/notes.txt", {'h', 'i', '\n'});
    tavtest::writeFile(in + "/empty", {});
    const std::vector<uint8_t> body = readFile(fixture("snd/standard_8bit_mono.snd"));
    std::vector<uint8_t> fork;
    std::string error;
    // "Café: Eep" is stored as Mac Roman; ':' cannot stay in a file name.
    EXPECT_TRUE(
        tavplatform::writeResourceFork({{tavplatform::kSndType, 128, "Caf\xC3\xA9: Eep", body},
                                        {tavplatform::kSndType, 129, "", body}},
                                       &fork, &error))
        << error;
    tavtest::writeFile(in + "/Sounds.rsrc", fork);
    fs::copy_file(fixture("aiff/markers_loop.aiff"), in + "/sub/drum.aif");
    fs::copy_file(fixture("aiff/markers_loop.aiff"), in + "/sub/deeper/con.aiff");
    fs::create_symlink("../drum.wav", in + "/sub/link.wav");
    fs::create_symlink("..", in + "/sub/loop");
    EXPECT_EQ(::mkfifo((in + "/sub/pipe").c_str(), 0600), 0);
  }
};

TEST(ToolFolders, ConvertWalksMirrorsAndCounts) {
  Tree t;
  const std::vector<std::string> top = {"Sounds_128 Caf\xC3\xA9_ Eep.wav", "Sounds_129.wav",
                                        "Zed.wav", "drum (aif).wav", "drum (wav).wav"};
  // Without -R, a folder's own files only.
  const std::string flat = t.dir.file("flat");
  ToolRun run = runTool({"convert", "--to", "wav", "--out-dir", flat, t.in});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(tree(flat), top);
  EXPECT_TRUE(contains(run.err, "1 folder inside not walked; -R walks them")) << run.err;
  EXPECT_TRUE(
      contains(run.err, "1 of 6 files failed:\n  " + t.in + "/broken.wav: reading the header"))
      << run.err;
  EXPECT_TRUE(
      contains(run.err, "tavsound: convert: 5 converted, 1 failed, 2 skipped: not sounds\n"))
      << run.err;

  // -R: the folders inside, mirrored; the same names and messages with any -j.
  std::vector<std::string> all = top;
  all.insert(all.end(), {"sub/deeper/con_.wav", "sub/drum.wav", "sub/link.wav"});
  std::sort(all.begin(), all.end());
  const std::string one = t.dir.file("one"), eight = t.dir.file("eight");
  run = runTool({"convert", "-R", "-j", "1", "--to", "wav", "--out-dir", one, t.in});
  const ToolRun parallel =
      runTool({"convert", "-R", "-j8", "--to", "wav", "--out-dir", eight, t.in});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(parallel.exitCode, 1);
  EXPECT_EQ(tree(one), all) << run.err;
  EXPECT_EQ(tree(eight), all);
  for (const std::string& name : all)
    EXPECT_EQ(readFile(one + "/" + name), readFile(eight + "/" + name));
  EXPECT_EQ(sortedLines(run.err, one), sortedLines(parallel.err, eight));
  EXPECT_TRUE(contains(run.err, "8 converted, 1 failed, 2 skipped: not sounds")) << run.err;
  EXPECT_TRUE(contains(run.err, "1 link to a folder not followed")) << run.err;
  EXPECT_TRUE(contains(run.err, "1 entry that is no file skipped")) << run.err;
  // Each output is what the single form makes of its input.
  const std::string single = t.dir.file("single.wav");
  ASSERT_EQ(runTool({"convert", t.in + "/sub/deeper/con.aiff", single}).exitCode, 0);
  EXPECT_EQ(readFile(single), readFile(one + "/sub/deeper/con_.wav"));

  // --name-by id names a resource's output by its id alone.
  const std::string ids = t.dir.file("ids");
  run = runTool(
      {"convert", "--name-by", "id", "--to", "wav", "--out-dir", ids, t.in + "/Sounds.rsrc"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(tree(ids), (std::vector<std::string>{"Sounds_128.wav", "Sounds_129.wav"}));
  EXPECT_EQ(
      runTool({"convert", "--name-by", "title", "--to", "wav", "--out-dir", ids, t.in}).exitCode,
      2);
}

// An output folder inside the input folder is not walked into, so a second
// run converts what the first did, not its outputs.
TEST(ToolFolders, OutputFolderInsideTheInput) {
  TempDir dir;
  const std::string in = dir.file("in");
  fs::create_directories(in);
  fs::copy_file(fixture("aiff/markers_loop.aiff"), in + "/a.aiff");
  for (int run = 0; run < 2; ++run) {
    const ToolRun r = runTool({"convert", "-R", "-q", "--to", "wav", "--out-dir", in + "/wav", in});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  EXPECT_EQ(tree(in), (std::vector<std::string>{"a.aiff", "wav/a.wav"}));
  // The folder itself as the output: its inputs are never their own outputs.
  fs::copy_file(fixture("pcm/wave_u8_mono.wav"), in + "/b.wav");
  const ToolRun same = runTool({"convert", "--to", "wav", "--out-dir", in, in});
  EXPECT_EQ(same.exitCode, 1);
  EXPECT_TRUE(contains(same.err, "b.wav: naming the output")) << same.err;
  EXPECT_TRUE(fs::exists(in + "/a.wav"));
}

TEST(ToolFolders, InfoAndListWalkInByteOrder) {
  Tree t;
  ToolRun run = runTool({"info", "-R", "--json", t.in});
  EXPECT_EQ(run.exitCode, 1);  // broken.wav
  std::vector<std::string> files;
  const std::regex file("\\{\"file\": \"([^\"]*)\"");
  for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), file);
       it != std::sregex_iterator(); ++it)
    files.push_back((*it)[1].str().substr(t.in.size() + 1));
  EXPECT_EQ(files, (std::vector<std::string>{"Sounds.rsrc", "Sounds.rsrc", "Zed.wav", "broken.wav",
                                             "drum.aif", "drum.wav", "sub/deeper/con.aiff",
                                             "sub/drum.aif", "sub/link.wav"}))
      << run.out;
  EXPECT_TRUE(contains(run.err, "tavsound: info: 2 files skipped: not sounds\n")) << run.err;
  // Named, a file that is no sound is still a failure.
  run = runTool({"info", t.in + "/notes.txt"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "notes.txt: reading the header failed")) << run.err;

  run = runTool({"list", "-R", t.in});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(run.out, t.in + "/Sounds.rsrc: 2 snd resources")) << run.out;
  EXPECT_TRUE(contains(run.err, "tavsound: list: 9 files skipped: not resource files\n"))
      << run.err;
}

}  // namespace
