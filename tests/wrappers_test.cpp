// Wrappers against hostile input: BinHex run-length bombs, wrappers nested in
// a data fork, snd references that share one body, and pipes whose content is
// refused from its first bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fork.h"
#include "resources.h"
#include "support/bytes.h"
#include "support/session.h"
#include "support/text.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using tavplatform::Forks;
using tavplatform::ResourceFile;
using tavplatform::Wrapper;
using tavtest::fixture;
using tavtest::readFile;
using tavtest::runTool;
using tavtest::TempDir;
using tavtest::writeFile;

using tavtest::contains;

void crcAfter(Bytes& b, size_t from) {
  tavtest::appendBe16(b, tavplatform::crc16(b.data() + from, b.size() - from));
}

// ---- A BinHex writer of the test's own -----------------------------------

// The header (name, type, creator, flags, fork lengths) and its CRC.
Bytes binHexHeader(uint32_t dataLength, uint32_t resourceLength) {
  Bytes h = {5, 'S', 'o', 'u', 'n', 'd', 0};
  tavtest::appendBe32(h, 0x3F3F3F3F);
  tavtest::appendBe32(h, 0x3F3F3F3F);
  tavtest::appendBe16(h, 0);
  tavtest::appendBe32(h, dataLength);
  tavtest::appendBe32(h, resourceLength);
  crcAfter(h, 0);
  return h;
}

// Bytes run-length coded: a run of 3 to 255 as the byte, 0x90 and its
// count; 0x90 itself as 0x90 0.
void appendRuns(Bytes& out, const Bytes& plain) {
  for (size_t i = 0; i < plain.size();) {
    size_t n = 1;
    while (i + n < plain.size() && plain[i + n] == plain[i] && n < 255) ++n;
    out.push_back(plain[i]);
    if (plain[i] == 0x90) out.push_back(0);
    if (n >= 3) {
      out.push_back(0x90);
      out.push_back(static_cast<uint8_t>(n));
    } else {
      n = 1;
    }
    i += n;
  }
}

// Run-length coded bytes as BinHex text: the banner, then 6-bit characters
// between colons in lines of 64.
Bytes binHexText(const Bytes& coded) {
  static constexpr char kAlphabet[] =
      "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
  const std::string banner = "(This file must be converted with BinHex 4.0)\n:";
  Bytes text(banner.begin(), banner.end());
  size_t column = 1;
  auto put = [&](uint32_t v) {
    text.push_back(static_cast<uint8_t>(kAlphabet[v & 63]));
    if (++column == 64) text.push_back('\n'), column = 0;
  };
  for (size_t i = 0; i < coded.size(); i += 3) {
    const uint32_t b0 = coded[i], b1 = i + 1 < coded.size() ? coded[i + 1] : 0,
                   b2 = i + 2 < coded.size() ? coded[i + 2] : 0;
    const uint32_t v = b0 << 16 | b1 << 8 | b2;
    const size_t chars = i + 2 < coded.size() ? 4 : i + 1 < coded.size() ? 3 : 2;
    for (size_t c = 0; c < chars; ++c) put(v >> (18 - 6 * c));
  }
  text.push_back(':');
  text.push_back('\n');
  return text;
}

Bytes binHex(const Bytes& data, const Bytes& resource) {
  Bytes coded;
  appendRuns(coded, binHexHeader(static_cast<uint32_t>(data.size()),
                                 static_cast<uint32_t>(resource.size())));
  for (const Bytes* fork : {&data, &resource}) {
    Bytes withCrc = *fork;
    crcAfter(withCrc, 0);
    appendRuns(coded, withCrc);
  }
  return binHexText(coded);
}

// A data fork of 'A' repeated 1 + 254 * runs times, as 'A' and runs of
// 0x90 0xFF: about 95 bytes for each character of text. claimed is what the
// header says the data fork holds (0: what the text holds). The CRC is right
// when withCrc; a bomb is refused before any CRC is looked at, so the big
// ones skip the work of computing it.
Bytes binHexBomb(size_t runs, uint32_t claimed, bool withCrc) {
  const uint64_t holds = 1 + uint64_t{254} * runs;
  Bytes coded;
  appendRuns(coded, binHexHeader(claimed ? claimed : static_cast<uint32_t>(holds), 0));
  coded.push_back('A');
  for (size_t r = 0; r < runs; ++r) coded.insert(coded.end(), {0x90, 0xFF});
  const Bytes chunk(4096, 'A');
  uint16_t crc = 0;
  for (uint64_t left = withCrc ? holds : 0; left > 0;
       left -= std::min<uint64_t>(left, chunk.size()))
    crc = tavplatform::crc16(chunk.data(), std::min<uint64_t>(left, chunk.size()), crc);
  Bytes tail;
  tavtest::appendBe16(tail, crc);
  tavtest::appendBe16(tail, 0);  // the empty resource fork's CRC
  appendRuns(coded, tail);
  return binHexText(coded);
}

TEST(BinHexBomb, ExpansionIsBoundedBeforeAnythingIsKept) {
  struct Case {
    const char* what;
    size_t runs;
    uint32_t claimed;
    const char* error;  // nullptr: reads
  } cases[] = {
      // A header claiming 4 GiB that the text cannot reach: found cut from a
      // count alone.
      {"claim beyond the text", 200000, 0xFFFFFFFF, "cut inside the data fork"},
      // A text that does hold what it claims, 38 MB from 400 KB.
      {"honest bomb", 150000, 0, "more than the"},
      // Long runs in a small file (silence) are what real files hold.
      {"runs within the floor", 1000, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes text = binHexBomb(c.runs, c.claimed, c.error == nullptr);
    Forks forks;
    std::string error;
    const bool ok = tavplatform::readBinHex(text.data(), text.size(), &forks, &error);
    if (c.error == nullptr) {
      ASSERT_TRUE(ok) << error;
      EXPECT_EQ(forks.data.size, 1 + 254 * c.runs);
      EXPECT_EQ(forks.data.data[forks.data.size - 1], 'A');
      EXPECT_LE(forks.storage.capacity(), forks.data.size + 512);
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(contains(error, c.error)) << error;
    // Nothing past the header was decoded into memory.
    EXPECT_LT(forks.storage.capacity(), size_t{4096});
  }
  EXPECT_EQ(tavplatform::binHexDecodedLimit(1000), tavplatform::kBinHexDecodedFloor);
  EXPECT_EQ(tavplatform::binHexDecodedLimit(100 << 20), uint64_t{800} << 20);
}

// ---- Resource forks and wrappers ------------------------------------------

Bytes soundBody() {
  return readFile(fixture("snd/standard_8bit_mono.snd"));
}

// A fork of snd resources with these ids; the bodies are made by the
// platform's writer, then each id in shared points its reference at the
// body of the id it is paired with.
Bytes forkOf(const std::vector<int16_t>& ids,
             const std::vector<std::pair<int16_t, int16_t>>& shared) {
  std::vector<tavplatform::NewResource> resources;
  for (const int16_t id : ids) resources.push_back({tavplatform::kSndType, id, "", soundBody()});
  Bytes fork;
  std::string error;
  EXPECT_TRUE(tavplatform::writeResourceFork(resources, &fork, &error)) << error;
  // The one type's reference list: id, name offset, attributes and 3-byte
  // data offset, handle.
  const uint8_t* f = fork.data();
  const size_t map = tavplatform::readBe32(f + 4);
  const size_t typeList = map + tavplatform::readBe16(f + map + 24);
  const size_t refs = typeList + tavplatform::readBe16(f + typeList + 2 + 6);
  auto refOf = [&](int16_t id) {
    for (size_t at = refs;; at += 12)
      if (static_cast<int16_t>(tavplatform::readBe16(f + at)) == id) return at;
  };
  for (const auto& [id, to] : shared) {
    const size_t from = refOf(to), at = refOf(id);
    std::copy(fork.begin() + static_cast<long>(from + 5),
              fork.begin() + static_cast<long>(from + 8), fork.begin() + static_cast<long>(at + 5));
  }
  return fork;
}

Bytes macBinary(const Bytes& data, const Bytes& resource) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(tavplatform::writeMacBinary("Sounds", 0, 0, 0, {data.data(), data.size()},
                                          {resource.data(), resource.size()}, &out, &error))
      << error;
  return out;
}

// AppleSingle holding a resource fork alone.
Bytes appleSingle(const Bytes& resource) {
  Bytes out;
  tavtest::appendBe32(out, 0x00051600);
  tavtest::appendBe32(out, 0x00020000);
  out.resize(24, 0);
  tavtest::appendBe16(out, 1);
  tavtest::appendBe32(out, 2);
  tavtest::appendBe32(out, 26 + 12);
  tavtest::appendBe32(out, static_cast<uint32_t>(resource.size()));
  out.insert(out.end(), resource.begin(), resource.end());
  return out;
}

TEST(NestedWrappers, UnwrapToTheForkOrSayHowDeep) {
  const Bytes fork = forkOf({128}, {});
  Bytes deep = macBinary({}, fork);
  for (int level = 0; level < 5; ++level) deep = macBinary(deep, {});
  struct Case {
    const char* what;
    Bytes file;
    std::vector<Wrapper> inner;
    const char* error;  // nullptr: its snd resource reads
  } cases[] = {
      {"MacBinary inside BinHex", binHex(macBinary({}, fork), {}), {Wrapper::MacBinary}, nullptr},
      {"AppleSingle inside MacBinary",
       macBinary(appleSingle(fork), {}),
       {Wrapper::AppleSingle},
       nullptr},
      {"a bare fork inside BinHex", binHex(fork, {}), {Wrapper::ResourceFork}, nullptr},
      {"MacBinary inside MacBinary inside BinHex",
       binHex(macBinary(macBinary({}, fork), {}), {}),
       {Wrapper::MacBinary, Wrapper::MacBinary},
       nullptr},
      {"six deep", deep, {}, "nested deeper than 4"},
      {"a damaged inner wrapper",
       [&] {
         Bytes inner = macBinary({}, fork);
         inner[3] ^= 1;  // its header's CRC no longer matches
         return binHex(inner, {});
       }(),
       {},
       "holds a MacBinary file that cannot be read"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<ResourceFile> file;
    std::string error;
    const ResourceFile::Status status = ResourceFile::fromBytes(c.file, "in", &file, &error);
    if (c.error != nullptr) {
      EXPECT_EQ(status, ResourceFile::Status::Damaged);
      EXPECT_TRUE(contains(error, c.error)) << error;
      continue;
    }
    ASSERT_EQ(status, ResourceFile::Status::Ok) << error;
    EXPECT_EQ(file->innerWrappers(), c.inner);
    ASSERT_EQ(file->sounds().size(), 1u);
    const tavplatform::ByteView body = file->body(*file->sounds()[0]);
    EXPECT_EQ(Bytes(body.data, body.data + body.size), soundBody());
  }
  // A data fork that is a sound stays the sound.
  std::shared_ptr<ResourceFile> file;
  std::string error;
  ASSERT_EQ(ResourceFile::fromBytes(macBinary(soundBody(), {}), "in", &file, &error),
            ResourceFile::Status::Ok);
  EXPECT_TRUE(file->innerWrappers().empty());
  EXPECT_EQ(file->dataFork().size, soundBody().size());
}

TEST(NestedWrappers, ListAndConvertReadTheInnerFork) {
  TempDir dir;
  writeFile(dir.file("Game.hqx"), binHex(macBinary({}, forkOf({128, 129}, {})), {}));
  const tavtest::ToolRun list = runTool({"list", "--json", dir.file("Game.hqx")});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_TRUE(contains(list.out,
                       "\"wrapper\": {\"kind\": \"binhex\", \"inner\": [\"macbinary\"], "
                       "\"companion\": null}"))
      << list.out;
  EXPECT_TRUE(contains(list.out, "\"id\": 129")) << list.out;
  const tavtest::ToolRun convert =
      runTool({"convert", "--resource", "129", dir.file("Game.hqx"), dir.file("out.wav")});
  EXPECT_EQ(convert.exitCode, 0) << convert.err;
}

// list names the wrapper by a kind programs match and the input as the user
// named it: a companion by the path beside it, standard input as "-", never
// the temporary copy.
TEST(NestedWrappers, ListNamesTheWrapperAndTheInputAsGiven) {
  TempDir dir;
  const Bytes fork = forkOf({128}, {});
  writeFile(dir.file("Sounds.rsrc"), fork);
  writeFile(dir.file("Sounds.bin"), macBinary({}, fork));
  writeFile(dir.file("Sounds.hqx"), binHex({}, fork));
  writeFile(dir.file("Sounds.as"), appleSingle(fork));
  writeFile(dir.file("Game.hqx"), binHex(macBinary({}, fork), {}));
  writeFile(dir.file("Data"), {'d', 'a', 't', 'a'});
  ASSERT_EQ(runTool({"pack", "--wrap", "appledouble", "-o", dir.file("._Data"),
                     fixture("snd/standard_8bit_mono.snd")})
                .exitCode,
            0);
  struct Case {
    std::string file;
    std::string wrapper;  // the JSON value
    std::string text;     // what the text's first line ends with
  };
  const Case cases[] = {
      {"Sounds.rsrc", R"({"kind": "raw", "inner": [], "companion": null})", "(resource fork)"},
      {"Sounds.bin", R"({"kind": "macbinary", "inner": [], "companion": null})", "(MacBinary)"},
      {"Sounds.hqx", R"({"kind": "binhex", "inner": [], "companion": null})", "(BinHex 4.0)"},
      {"Sounds.as", R"({"kind": "applesingle", "inner": [], "companion": null})", "(AppleSingle)"},
      {"Game.hqx", R"({"kind": "binhex", "inner": ["macbinary"], "companion": null})",
       "(MacBinary inside BinHex 4.0)"},
      {"._Data", R"({"kind": "appledouble", "inner": [], "companion": null})", "(AppleDouble)"},
      {"Data",
       R"({"kind": "appledouble", "inner": [], "companion": ")" + dir.file("._Data") + "\"}",
       "(AppleDouble beside it: " + dir.file("._Data") + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const tavtest::ToolRun json = runTool({"list", "--json", dir.file(c.file)});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(contains(json.out, "\"wrapper\": " + c.wrapper + ",")) << json.out;
    const tavtest::ToolRun text = runTool({"list", dir.file(c.file)});
    EXPECT_TRUE(contains(text.out, c.text + "\n")) << text.out;
  }
  // Through a pipe: the input is "-", in JSON and in text.
  for (const char* format : {"--json", ""}) {
    const tavtest::ToolRun piped = tavtest::runProgram(
        "/bin/sh", {"-c", "cat '" + dir.file("Game.hqx") + "' | TMPDIR='" + dir.path() + "' '" +
                              TAVSOUND_TOOL_PATH "' list " + format + " -"});
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_TRUE(contains(piped.out, *format ? "{\"file\": \"-\", " : "-: 1 snd resource,"))
        << piped.out;
    EXPECT_TRUE(
        contains(piped.out, *format ? "\"companion\": null}" : "(MacBinary inside BinHex 4.0)\n"))
        << piped.out;
    EXPECT_FALSE(contains(piped.out, dir.path())) << piped.out;
  }
  // A damaged wrapper through a pipe is named "-" in the reason too.
  Bytes damaged = macBinary({}, fork);
  damaged[1] ^= 0x20;  // the file name, under the header's CRC
  writeFile(dir.file("Damaged.bin"), damaged);
  const tavtest::ToolRun bad = tavtest::runProgram(
      "/bin/sh", {"-c", "cat '" + dir.file("Damaged.bin") + "' | TMPDIR='" + dir.path() + "' '" +
                            TAVSOUND_TOOL_PATH "' list -"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_TRUE(contains(bad.err, "tavsound: list: -: reading the resource fork failed: -: "))
      << bad.err;
  EXPECT_FALSE(contains(bad.err, dir.path())) << bad.err;
}

// ---- References that share one body ---------------------------------------

TEST(SharedBodies, ListedAsSuchAndWrittenOnce) {
  TempDir dir;
  // 130 and 131 point at 128's body; 129 has its own.
  writeFile(dir.file("Sounds.rsrc"), forkOf({128, 129, 130, 131}, {{130, 128}, {131, 128}}));
  std::shared_ptr<ResourceFile> file;
  std::string error;
  ASSERT_EQ(ResourceFile::open(dir.file("Sounds.rsrc"), false, &file, &error),
            ResourceFile::Status::Ok)
      << error;
  const auto& s = file->sounds();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(file->bodyOwner(*s[2]), s[0]);
  EXPECT_EQ(file->bodyOwner(*s[1]), s[1]);
  EXPECT_EQ(file->bodySharers(*s[0]), (std::vector<const tavplatform::Resource*>{s[2], s[3]}));
  EXPECT_TRUE(file->bodySharers(*s[2]).empty());

  const tavtest::ToolRun list = runTool({"list", "--json", dir.file("Sounds.rsrc")});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  writeFile(dir.file("list.json"), Bytes(list.out.begin(), list.out.end()));
  const std::string summary = dir.file("summary.txt");
  ASSERT_EQ(std::system(("python3 -c 'import json,sys\n"
                         "for r in json.load(open(sys.argv[1]))[0][\"resources\"]:\n"
                         "  print(r[\"id\"], r[\"shares_body_with\"], r[\"frames\"])' '" +
                         dir.file("list.json") + "' > '" + summary + "'")
                            .c_str()),
            0);
  const Bytes text = readFile(summary);
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "128 [130, 131] 200\n129 [] 200\n130 [128] 200\n131 [128] 200\n");

  const tavtest::ToolRun convert =
      runTool({"convert", "--to", "wav", "--out-dir", dir.file("out"), dir.file("Sounds.rsrc")});
  ASSERT_EQ(convert.exitCode, 0) << convert.err;
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(dir.file("out")))
    written.push_back(e.path().filename().string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"Sounds_128.wav", "Sounds_129.wav"}));
  EXPECT_TRUE(contains(convert.err, "(snd 128): snd 130 and 131 share its body; written once as " +
                                        dir.file("out/Sounds_128.wav")))
      << convert.err;
  // Asked for by id, a sharer is converted as itself.
  const tavtest::ToolRun one = runTool({"convert", "--to", "wav", "--resource", "131", "--out-dir",
                                        dir.file("one"), dir.file("Sounds.rsrc")});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_TRUE(fs::exists(dir.file("one/Sounds_131.wav")));
}

// ---- Pipes and devices ----------------------------------------------------

struct ShellRun {
  int exitCode = -1;
  std::string err;
};

// command's output piped into the tool with these arguments (IN: "-").
ShellRun pipeIntoTool(const TempDir& dir, const std::string& command, const std::string& args,
                      const std::string& tmpdir) {
  const std::string err = dir.file("err.txt");
  const std::string line = command + " | TMPDIR='" + tmpdir + "' '" TAVSOUND_TOOL_PATH "' " + args +
                           " > /dev/null 2> '" + err + "'";
  ShellRun run;
  const int status = std::system(("bash -c \"" + line + "\"").c_str());
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const Bytes text = readFile(err);
  run.err.assign(text.begin(), text.end());
  return run;
}

TEST(Spools, ContentThatIsNoSoundIsRefusedBeforeItIsCopied) {
  TempDir dir;
  writeFile(dir.file("Game.hqx"), binHex({}, forkOf({128}, {})));
  // With nowhere to copy to, only what is refused from its head gets as far
  // as naming its content.
  const std::string nowhere = dir.file("no-such-folder");
  struct Case {
    const char* what;
    std::string command, args, tmpdir;
    int exitCode;
    const char* error;
  } cases[] = {
      {"zeros", "head -c 50000000 /dev/zero", "info -", nowhere, 1, "unrecognised content"},
      {"text", "yes", "info -", nowhere, 1, "unrecognised content"},
      {"a device", "true", "info /dev/zero", nowhere, 1, "unrecognised content"},
      {"a sound is copied", "cat '" + fixture("aiff/markers_loop.aiff") + "'", "info -", nowhere, 1,
       "cannot make a temporary copy"},
      {"a wrapper is copied", "cat '" + dir.file("Game.hqx") + "'", "list -", nowhere, 1,
       "cannot make a temporary copy"},
      {"a wrapper lists", "cat '" + dir.file("Game.hqx") + "'", "list -", dir.path(), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ShellRun run = pipeIntoTool(dir, c.command, c.args, c.tmpdir);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(contains(run.err, c.error)) << run.err;
  }
}

}  // namespace
