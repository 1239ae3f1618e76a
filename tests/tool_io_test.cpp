// The tool with inputs and outputs that are not plain files (pipes, FIFOs,
// links, devices, the input itself), its warnings, and text that is not
// ASCII.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/session.h"
#include "support/text.h"

namespace {

namespace fs = std::filesystem;
using tavtest::fixture;
using tavtest::readFile;
using tavtest::runTool;
using tavtest::TempDir;
using tavtest::ToolRun;
using tavtest::writeFile;

using tavtest::contains;

std::vector<uint8_t> bytesOf(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// TMPDIR for the tool while it lives (the tool inherits the environment).
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::string& dir) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old, had_ = true;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (had_)
      setenv("TMPDIR", old_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  std::string old_;
  bool had_ = false;
};

// The tool's temporary files (copies of pipes, outputs on their way) go to
// TMPDIR or beside the output; none may be left in dir.
void expectNoTemporaryFiles(const std::string& dir) {
  for (const auto& e : fs::recursive_directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find("tavsound-"), std::string::npos) << e.path();
}

// A FIFO at path that a thread fills with bytes once (a second open by the
// tool would wait for a writer that never comes).
class FifoWriter {
 public:
  FifoWriter(const std::string& path, std::vector<uint8_t> bytes) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    thread_ = std::thread([path, bytes = std::move(bytes)] {
      const int fd = open(path.c_str(), O_WRONLY);
      if (fd < 0) return;
      size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(fd);
    });
  }
  ~FifoWriter() { thread_.join(); }

 private:
  std::thread thread_;
};

// A FIFO at path whose bytes a thread collects until the writer closes it.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    thread_ = std::thread([this, path] {
      const int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0) return;
      uint8_t buffer[4096];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        bytes_.insert(bytes_.end(), buffer, buffer + n);
      close(fd);
    });
  }
  std::vector<uint8_t> bytes() {
    thread_.join();
    return bytes_;
  }

 private:
  std::thread thread_;
  std::vector<uint8_t> bytes_;
};

// ---- Inputs ----

TEST(ToolInputs, PipesFifosAndStandardInputReadLikeTheFile) {
  TempDir dir;
  const ScopedTmpdir tmpdir(dir.path());  // where the copies of pipes go
  const std::string file = fixture("aiff/markers_loop.aiff");
  const std::vector<uint8_t> bytes = readFile(file);
  const ToolRun direct = runTool({"info", "--json", file});
  ASSERT_EQ(direct.exitCode, 0) << direct.err;
  const std::string plain = dir.file("plain.wav");
  ASSERT_EQ(runTool({"convert", file, plain}).exitCode, 0);

  // The same description and conversion whichever way the bytes come.
  struct Case {
    const char* what;
    std::vector<std::string> args;  // "IN" is replaced by the input's name
    bool fromStdin;
  };
  const Case cases[] = {
      {"- on a pipe", {"info", "--json", "-"}, true},
      {"/dev/stdin on a pipe", {"info", "--json", "/dev/stdin"}, true},
      {"a FIFO by name", {"info", "--json", "IN"}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string fifo = dir.file("in" + std::to_string(n++));
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
      if (a == "IN") a = fifo;
    ToolRun run;
    {
      FifoWriter writer(fifo, bytes);
      run = runTool(args, c.fromStdin ? fifo : "/dev/null");
    }
    EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
    // The same fields but for the file's name.
    const std::string name = c.fromStdin ? args.back() : fifo;
    std::string expected = direct.out;
    expected.replace(expected.find(file), file.size(), name);
    EXPECT_EQ(run.out, expected) << c.what;
  }

  const std::string fifo = dir.file("convert-in");
  const std::string out = dir.file("from-pipe.wav");
  ToolRun run;
  {
    FifoWriter writer(fifo, bytes);
    run = runTool({"convert", "-", out}, fifo);
  }
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(readFile(out), readFile(plain));

  expectNoTemporaryFiles(dir.path());

  // A pipe that gives no sound is refused by what it holds.
  const std::string junk = dir.file("junk");
  {
    FifoWriter writer(junk, bytesOf("not a sound at all, only words"));
    run = runTool({"info", "-"}, junk);
  }
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err,
                       "-: reading the header failed: kResultSourceRefused (not a sound "
                       "this tool reads: unrecognised content)\n"))
      << run.err;
}

TEST(ToolInputs, OneReasonAndTheSystemsReason) {
  TempDir dir;
  fs::create_directories(dir.file("folder.wav"));
  writeFile(dir.file("text.wav"), bytesOf("hello, this is not a sound file"));
  struct Case {
    std::string file;
    const char* message;
  };
  const Case cases[] = {
      {dir.file("folder.wav"), "reading the header failed: cannot read it: Is a directory\n"},
      {dir.file("missing.wav"),
       "reading the header failed: cannot open it: No such file or directory\n"},
      {dir.file("text.wav"),
       "reading the header failed: kResultSourceRefused (not a sound this tool reads: "
       "unrecognised content)\n"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"info", "convert", "plot"}) {
      // info walks a folder (ToolFolders); one input of convert or plot is a file.
      if (c.file == dir.file("folder.wav") && std::string(command) == "info") continue;
      std::vector<std::string> args = {command, c.file};
      if (std::string(command) == "convert") args.push_back(dir.file("out.aiff"));
      if (std::string(command) == "plot") args.insert(args.end(), {"-o", dir.file("out.svg")});
      const ToolRun run = runTool(args);
      EXPECT_EQ(run.exitCode, 1) << command << " " << c.file;
      EXPECT_EQ(run.err, std::string("tavsound: ") + command + ": " + c.file + ": " + c.message)
          << command;
    }
  }
  EXPECT_FALSE(fs::exists(dir.file("out.aiff")));
  EXPECT_FALSE(fs::exists(dir.file("out.svg")));
}

// ---- Outputs ----

TEST(ToolOutputs, LinksFifosDevicesAndStandardOutputGetTheFileBytes) {
  TempDir dir;
  const ScopedTmpdir tmpdir(dir.path());  // where streamed outputs wait
  const std::string in = fixture("pcm/wave_s16_stereo.wav");
  const std::string plain = dir.file("plain.aiff");
  ASSERT_EQ(runTool({"convert", in, plain}).exitCode, 0);
  const std::vector<uint8_t> expected = readFile(plain);

  // A symlink: its target is replaced, the link stays; a dangling one makes its target.
  fs::create_directories(dir.file("sub"));
  writeFile(dir.file("sub/target.aiff"), {1, 2, 3});
  fs::create_symlink("sub/target.aiff", dir.file("link.aiff"));
  fs::create_symlink(dir.file("link.aiff"), dir.file("link2.aiff"));  // a chain
  fs::create_symlink("sub/new.aiff", dir.file("dangling.aiff"));
  for (const char* link : {"link.aiff", "link2.aiff", "dangling.aiff"}) {
    const ToolRun run = runTool({"convert", in, dir.file(link)});
    EXPECT_EQ(run.exitCode, 0) << link << ": " << run.err;
    EXPECT_TRUE(fs::is_symlink(dir.file(link))) << link;
  }
  EXPECT_EQ(readFile(dir.file("sub/target.aiff")), expected);
  EXPECT_EQ(readFile(dir.file("sub/new.aiff")), expected);

  // A FIFO gets the bytes written into it, and stays a FIFO.
  {
    FifoReader reader(dir.file("fifo.aiff"));
    const ToolRun run = runTool({"convert", in, dir.file("fifo.aiff")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(reader.bytes(), expected);
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo.aiff")));
  }
  // Standard output, by "-" and by /dev/stdout on a pipe.
  for (const char* name : {"-", "/dev/stdout"}) {
    const ToolRun run = runTool({"convert", "--to", "aiff", in, name});
    EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
    EXPECT_EQ(bytesOf(run.out), expected) << name;
  }
  // The same SVG into a file and into standard output.
  ASSERT_EQ(runTool({"plot", in, "-o", dir.file("p.svg")}).exitCode, 0);
  EXPECT_EQ(bytesOf(runTool({"plot", in, "-o", "-"}).out), readFile(dir.file("p.svg")));

  // A file that cannot grow (a 4 KiB size limit) and a device that fails
  // give the system's reason; the file already there is left as it was.
  writeFile(dir.file("kept.aiff"), {1, 2, 3});
  const ToolRun limited = tavtest::runProgram(
      "/bin/bash",
      {"-c", std::string("ulimit -f 4; trap '' XFSZ; exec ") + TAVSOUND_TOOL_PATH + " convert " +
                 TAVSOUND_EXAMPLES + "/hello.wav " + dir.file("kept.aiff")});
  EXPECT_EQ(limited.exitCode, 1);
  EXPECT_EQ(limited.err, "tavsound: convert: " + dir.file("kept.aiff") +
                             ": writing failed: kResultFailed (File too large)\n");
  EXPECT_EQ(readFile(dir.file("kept.aiff")), (std::vector<uint8_t>{1, 2, 3}));
  const ToolRun full = runTool({"convert", "--to", "aiff", in, "/dev/full"});
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_EQ(full.err, "tavsound: convert: /dev/full: writing failed: No space left on device\n");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  expectNoTemporaryFiles(dir.path());
}

TEST(ToolOutputs, TheInputItselfAndFoldersAreRefused) {
  TempDir dir;
  const std::string self = dir.file("self.wav");
  const std::vector<uint8_t> bytes = readFile(fixture("pcm/wave_s16_stereo.wav"));
  writeFile(self, bytes);
  fs::create_symlink(self, dir.file("link.wav"));
  fs::create_hard_link(self, dir.file("hard.wav"));
  fs::create_directories(dir.file("folder.aiff"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"convert", "--to", "aiff", self, self}, self + ": writing failed: it is the input itself"},
      {{"convert", "--to", "aiff", self, dir.file("link.wav")},
       dir.file("link.wav") + ": writing failed: it is the input itself"},
      {{"convert", "--to", "aiff", self, dir.file("hard.wav")},
       dir.file("hard.wav") + ": writing failed: it is the input itself"},
      {{"plot", self, "-o", self, "--format", "svg"},
       self + ": writing failed: it is the input itself"},
      {{"convert", self, dir.file("folder.aiff")},
       dir.file("folder.aiff") + ": writing failed: Is a directory"},
  };
  for (const Case& c : cases) {
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(run.exitCode, 1) << c.message;
    EXPECT_EQ(run.err, "tavsound: " + c.args[0] + ": " + c.message + "\n");
  }
  EXPECT_EQ(readFile(self), bytes);
  EXPECT_TRUE(fs::is_symlink(dir.file("link.wav")));
  EXPECT_EQ(fs::hard_link_count(self), 2u);
  EXPECT_TRUE(fs::is_empty(dir.file("folder.aiff")));
}

// A folder the outputs cannot go into is refused with the system's reason,
// before anything is converted. Permissions are tried as an unprivileged user
// (root passes them), a read-only file system in a mount namespace of its own.
TEST(ToolOutputs, OutputFolderRefusalsSayTheSystemsReason) {
  TempDir dir;
  fs::permissions(dir.path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  writeFile(dir.file("file"), {1});
  fs::create_directories(dir.file("ro/kept"));
  fs::permissions(dir.file("ro"), fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir.file("ro/kept"), fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
  const std::string wav = fixture("pcm/wave_s16_stereo.wav");
  auto convertInto = [&](const std::string& outDir) {
    return std::vector<std::string>{"convert", "--to", "aiff", "--out-dir", outDir, wav};
  };
  auto expectRefused = [&](const ToolRun& run, const std::string& outDir, const char* reason) {
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err,
              "tavsound: convert: " + outDir + ": cannot put the outputs there: " + reason + "\n");
  };
  for (const std::string& in : {dir.file("file"), dir.file("file/sub")})
    expectRefused(runTool(convertInto(in)), in, "Not a directory");

  // As nobody when root, else as ourselves.
  const std::vector<std::string> asNobody = {"--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  auto unprivileged = [&](std::vector<std::string> args) {
    if (geteuid() != 0) return runTool(args);
    args.insert(args.begin(), TAVSOUND_TOOL_PATH);
    args.insert(args.begin(), asNobody.begin(), asNobody.end());
    return tavtest::runProgram("/usr/bin/setpriv", args);
  };
  std::vector<std::string> probe = asNobody;
  probe.push_back("/bin/true");
  const bool canDropPrivileges =
      geteuid() != 0 || tavtest::runProgram("/usr/bin/setpriv", probe).exitCode == 0;
  if (canDropPrivileges) {
    for (const std::string& in : {dir.file("ro/sub"), dir.file("ro/kept")})
      expectRefused(unprivileged(convertInto(in)), in, "Permission denied");
    EXPECT_FALSE(fs::exists(dir.file("ro/sub")));
  }

  // A read-only tmpfs over a folder, in a mount namespace of this run alone.
  fs::create_directories(dir.file("mnt"));
  const std::string mount = "mount -t tmpfs -o ro tmpfs '" + dir.file("mnt") + "'";
  if (tavtest::runProgram("/usr/bin/unshare", {"-m", "/bin/sh", "-c", mount}).exitCode != 0) {
    if (!canDropPrivileges)
      GTEST_SKIP() << "neither setpriv to nobody nor a read-only tmpfs in a mount namespace works "
                      "here: unwritable folders untested";
    std::fprintf(stderr,
                 "note: no read-only tmpfs in a mount namespace here; tested by "
                 "permissions alone\n");
    return;
  }
  const ToolRun ro = tavtest::runProgram(
      "/usr/bin/unshare",
      {"-m", "/bin/sh", "-c",
       mount + " && exec '" TAVSOUND_TOOL_PATH "' convert --to aiff --out-dir '" +
           dir.file("mnt/sub") + "' '" + wav + "'"});
  expectRefused(ro, dir.file("mnt/sub"), "Read-only file system");
}

// ---- Warnings ----

TEST(ToolWarnings, CutInputsConvertWhatTheyHoldAndSaySo) {
  TempDir dir;
  struct Case {
    const char* fixture;
    size_t cut;  // bytes removed from the end
    const char* message;
  };
  const Case cases[] = {
      // 16-bit stereo WAVE: 7 bytes short keeps the whole frames before them.
      {"pcm/wave_s16_stereo.wav", 7, "bytes); converted "},
      {"pcm/aiff_s24_stereo.aiff", 100, "bytes); converted "},
      {"snd/standard_8bit_mono.snd", 10, "bytes); converted "},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = readFile(fixture(c.fixture));
    ASSERT_GT(bytes.size(), c.cut);
    bytes.resize(bytes.size() - c.cut);
    const std::string cut = dir.file("cut-" + fs::path(c.fixture).filename().string());
    writeFile(cut, bytes);
    const ToolRun info = runTool({"info", cut});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_TRUE(contains(info.out, "(cut: the header declares ")) << info.out;
    const size_t at = info.out.find("Frames          : ");
    ASSERT_NE(at, std::string::npos);
    const std::string frames = info.out.substr(at + 18, info.out.find('\n', at) - at - 18);

    const ToolRun run = runTool({"convert", "--to", "aiff", cut, dir.file("out.aiff")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.err, cut + ": warning: the data ends before its header says ("))
        << run.err;
    EXPECT_TRUE(contains(run.err, c.message + frames + " frames\n")) << run.err;
    const ToolRun back = runTool({"info", dir.file("out.aiff")});
    EXPECT_TRUE(contains(back.out, "Frames          : " + frames + "\n")) << back.out;
    EXPECT_FALSE(contains(back.out, "cut:")) << back.out;
  }
  // A whole file converts without a word.
  const ToolRun whole =
      runTool({"convert", "--to", "aiff", fixture("pcm/wave_s16_stereo.wav"), dir.file("w.aiff")});
  EXPECT_EQ(whole.exitCode, 0);
  EXPECT_EQ(whole.err, "");
}

// The instrument data and the release loop are named when a target drops
// them, and only then: what the output's info still shows is the oracle.
TEST(ToolWarnings, DroppedInstrumentAndReleaseLoopAreNamed) {
  TempDir dir;
  const char* sources[] = {"meta/aiff_fidelity.aiff",      // both
                           "meta/wave_markers_text.wav"};  // the instrument data
  const char* targets[] = {"wav", "aiff", "snd", "au", "caf", "rifx", "flac", "sd2"};
  for (const char* source : sources) {
    for (const char* to : targets) {
      SCOPED_TRACE(std::string(source) + " -> " + to);
      const std::string in = fixture(source);
      const std::string out = dir.file(std::string("out.") + to);
      const ToolRun run = runTool({"convert", "--to", to, in, out});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const std::string before = runTool({"info", in}).out, after = runTool({"info", out}).out;
      for (const auto& [line, piece] : {std::pair{"Instrument      :", "the instrument data"},
                                        std::pair{"Release loop    :", "the release loop"}}) {
        const bool dropped = contains(before, line) && !contains(after, line);
        EXPECT_EQ(contains(run.err, piece), dropped) << piece << "\n" << run.err;
      }
    }
  }
}

TEST(ToolWarnings, WhatATargetCannotHoldIsNamedOncePerOutput) {
  TempDir dir;
  const std::string in = fixture("tool/labels_loop.aiff");  // 4 markers, 2 of them the loop's
  struct Case {
    const char* to;
    const char* dropped;  // or nullptr: everything kept
  };
  const Case cases[] = {
      {"snd", "snd cannot hold 2 markers of the input; dropped"},
      {"wav", nullptr},
      {"aiff", nullptr},
  };
  for (const Case& c : cases) {
    const std::string out = dir.file(std::string("out.") + c.to);
    const ToolRun run = runTool({"convert", "--to", c.to, in, out});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err,
              c.dropped ? "tavsound: convert: " + out + ": warning: " + c.dropped + "\n" : "")
        << c.to;
  }
  // Text metadata counts as well.
  const ToolRun text = runTool(
      {"convert", "--to", "snd", fixture("meta/wave_markers_text.wav"), dir.file("text.snd")});
  EXPECT_EQ(text.err, "tavsound: convert: " + dir.file("text.snd") +
                          ": warning: snd cannot hold 3 markers, the instrument data and the "
                          "text metadata of the input; dropped\n");
  // In a batch, -q keeps the warnings: one line per output that drops something.
  const ToolRun batch =
      runTool({"convert", "-q", "--to", "snd", "--out-dir", dir.file("b"), in,
               fixture("aiff/markers_only.aiff"), fixture("pcm/wave_s16_stereo.wav")});
  EXPECT_EQ(batch.exitCode, 0) << batch.err;
  EXPECT_EQ(batch.err, "tavsound: convert: " + dir.file("b") +
                           "/labels_loop.snd: warning: snd cannot hold 2 markers of the input; "
                           "dropped\n"
                           "tavsound: convert: " +
                           dir.file("b") +
                           "/markers_only.snd: warning: snd cannot hold 4 markers of the input; "
                           "dropped\n");
}

// ---- Text ----

TEST(ToolText, JsonKeepsUtf8AndEscapesWhatIsNot) {
  TempDir dir;
  // A name in UTF-8, and one with a Latin-1 byte (not UTF-8).
  const std::string name = dir.file("Caf\xC3\xA9 \xE2\x99\xAA.aiff");
  const std::string latin1 = dir.file("caf\xE9.aiff");
  writeFile(name, readFile(fixture("tool/labels_loop.aiff")));
  writeFile(latin1, readFile(fixture("tool/labels_loop.aiff")));
  const ToolRun run = runTool({"info", "--json", name, latin1});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "\"file\": \"" + name + "\"")) << run.out;
  EXPECT_TRUE(contains(run.out, "\"file\": \"" + dir.file("caf\\u00e9.aiff") + "\"")) << run.out;
  // Every byte outside ASCII in the output is part of valid UTF-8.
  for (size_t i = 0; i < run.out.size(); ++i) {
    const auto c = static_cast<unsigned char>(run.out[i]);
    if (c < 0x80) continue;
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    ASSERT_GE(c, 0xC2) << "at " << i;
    for (size_t k = 1; k < n; ++k)
      ASSERT_EQ(static_cast<unsigned char>(run.out[i + k]) & 0xC0, 0x80) << "at " << i;
    i += n - 1;
  }
  // The picture's title keeps the name as UTF-8 too.
  ASSERT_EQ(runTool({"plot", name, "-o", dir.file("p.svg")}).exitCode, 0);
  const std::vector<uint8_t> svg = readFile(dir.file("p.svg"));
  EXPECT_TRUE(contains(std::string(svg.begin(), svg.end()), "Caf\xC3\xA9 \xE2\x99\xAA.aiff"));
}

}  // namespace

namespace {

// ---- Pictures ----

struct Label {
  double x, y;
  bool toLeft;
  std::string text;
};

// The marker and loop labels of a picture.
std::vector<Label> labelsOf(const std::string& svg) {
  static const std::regex text(
      "<text x=\"([0-9.]+)\" y=\"([0-9.]+)\"( text-anchor=\"end\")? fill=\"#(d62728|b36b00)\"[^>]*>"
      "([^<]*)</text>");
  std::vector<Label> labels;
  for (std::sregex_iterator it(svg.begin(), svg.end(), text), end; it != end; ++it)
    labels.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3].matched, (*it)[5]});
  return labels;
}

TEST(ToolPlot, LabelsStayApartAndInsideAndOneFrameIsDrawn) {
  TempDir dir;
  const std::string svgPath = dir.file("crowded.svg");
  ASSERT_EQ(runTool({"plot", fixture("tool/crowded_markers.aiff"), "-o", svgPath}).exitCode, 0);
  const std::vector<uint8_t> bytes = readFile(svgPath);
  const std::string svg(bytes.begin(), bytes.end());
  const std::vector<Label> labels = labelsOf(svg);
  // 14 markers 8 frames apart and at the end: every one labelled, none over another
  // (12 px sans-serif is taken as 6 px a character), all inside the 1300 px picture.
  ASSERT_EQ(labels.size(), 14u) << svg;
  for (const char* end : {"near the end", "the last frame"})
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const Label& l) {
      return l.text == end && l.toLeft;
    })) << end;
  auto extent = [](const Label& l) {
    const double width = 6.0 * static_cast<double>(l.text.size());
    return l.toLeft ? std::pair{l.x - width, l.x} : std::pair{l.x, l.x + width};
  };
  for (size_t a = 0; a < labels.size(); ++a) {
    const auto [from, to] = extent(labels[a]);
    EXPECT_GE(from, 0) << labels[a].text;
    EXPECT_LE(to, 1300) << labels[a].text;
    for (size_t b = a + 1; b < labels.size(); ++b) {
      if (labels[a].y != labels[b].y) continue;
      const auto [from2, to2] = extent(labels[b]);
      EXPECT_TRUE(to <= from2 || to2 <= from) << labels[a].text << " over " << labels[b].text;
    }
  }

  const std::string onePath = dir.file("one.svg");
  ASSERT_EQ(runTool({"plot", fixture("tool/one_frame.aiff"), "-o", onePath}).exitCode, 0);
  const std::vector<uint8_t> one = readFile(onePath);
  const std::string oneSvg(one.begin(), one.end());
  EXPECT_TRUE(contains(oneSvg, ", 1 frame</tspan>")) << oneSvg;
  // Its sample: a stem from the zero line up to 12000 / 32768 of the lane, and a dot there.
  static const std::regex stem("d=\"M([0-9.]+) ([0-9.]+)V([0-9.]+)V([0-9.]+)\"");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(oneSvg, m, stem)) << oneSvg;
  EXPECT_LT(std::stod(m[4]), std::stod(m[2]) - 10);
  EXPECT_TRUE(contains(oneSvg, "<circle cx=\"" + m[1].str() + "\" cy=\"" + m[4].str() + "\""));
  EXPECT_FALSE(contains(oneSvg, "no samples"));
}

}  // namespace
