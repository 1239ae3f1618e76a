// Resource files: the fork map against forks built here by a writer of the
// test's own, the wrappers against the forks that macutils (binhex, hexbin)
// and unar make of them, the snd command offset, and the tool's list, pack,
// --resource and batch naming over all of them.
#include "resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fork.h"
#include "import_support.h"
#include "support/bytes.h"
#include "support/session.h"
#include "support/text.h"

namespace {

namespace fs = std::filesystem;
using importtest::append;
using importtest::Bytes;
using tavplatform::ByteView;
using tavplatform::Forks;
using tavplatform::Resource;
using tavplatform::ResourceMap;
using tavplatform::Wrapper;
using tavtest::fixture;
using tavtest::readFile;
using tavtest::runTool;
using tavtest::TempDir;
using tavtest::writeFile;

using tavtest::contains;

using tavtest::putBe16;
using tavtest::putBe32;

// ---- A fork writer of the test's own -------------------------------------
// Laid out unlike the platform's: data right after the header, names before
// the reference lists' end is irrelevant; what matters is that the offsets
// below are known so that tests can damage them.

struct TestResource {
  std::string type;  // four characters
  // Signed, and negative ids are legal: buildFork stores the value's 16 bits, so -5 goes into the
  // fork as 0xFFFB and must come back as -5.
  int16_t id;
  std::string name;  // Mac Roman bytes; empty: no name
  // The contents alone; the four-byte length that precedes a body in the fork is added by
  // buildFork.
  Bytes body;
};

// A finished fork with the places in it that tests patch. The offsets hold only while bytes keeps
// its layout, so a test copies bytes, damages the copy and goes on using the offsets of the
// undamaged fork.
struct TestFork {
  Bytes bytes;
  size_t mapAt = 0, typeListAt = 0;  // absolute offsets
  // Indexed by the order the resources were passed in, not by map order. In the sample fork
  // refAt[1] is the reference of 'STR ' 1, which readResourceMap returns last.
  std::vector<size_t> refAt;         // absolute offset of each resource's reference
};

// Writes a 16-byte header, the bodies, then the map: 28 bytes of map header, type list, reference
// lists, names. For sampleResources the bodies take 304 + 8 + 604 = 916 bytes, so the map starts
// at 932; its type and reference lists take 2 + 16 + 36 = 54 bytes, the names start at 82 in the
// map and take 10, and the fork is 1024 bytes long.
TestFork buildFork(const std::vector<TestResource>& resources) {
  // Types are kept in order of first appearance, which sets the order of the type list and so the
  // order in which a reader meets the resources.
  std::vector<std::string> types;
  for (const TestResource& r : resources)
    if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);
  Bytes data;
  std::vector<uint32_t> bodyAt;
  for (const TestResource& r : resources) {
    // Counted from the start of the resource data and pointing at the length word, not at the
    // first body byte. The sample's three bodies get 0, 304 and 312.
    bodyAt.push_back(static_cast<uint32_t>(data.size()));
    importtest::be32(data, static_cast<uint32_t>(r.body.size()));
    append(data, r.body);
  }
  TestFork f;
  f.bytes.assign(16, 0);
  append(f.bytes, data);
  f.mapAt = f.bytes.size();
  Bytes map(28, 0);
  // A two-byte type count, 8 bytes for each type and 12 for each resource. The names follow
  // directly, so this sum also fixes the name list's offset.
  const size_t typeListSize = 2 + 8 * types.size() + 12 * resources.size();
  // Bytes 24 and 26 of the map hold the offsets of the type list and the name list, both counted
  // from the start of the map.
  putBe16(map, 24, 28);
  putBe16(map, 26, static_cast<uint32_t>(28 + typeListSize));
  map.resize(28 + typeListSize, 0);
  // The format stores counts less one. With no types the subtraction wraps and the low 16 bits are
  // 0xFFFF, which is how an empty map is written; the ResourceMap tests rely on that for
  // buildFork({}).
  putBe16(map, 28, static_cast<uint32_t>(types.size() - 1));
  Bytes names;
  // Runs through the reference lists, counted from the type list and not from the map. The first
  // list starts right after the type entries: at 18 with two types, and the second sample type's
  // list follows two references later, at 42.
  size_t refAt = 2 + 8 * types.size();
  f.refAt.resize(resources.size());
  for (size_t t = 0; t < types.size(); ++t) {
    const size_t entry = 28 + 2 + 8 * t;
    std::memcpy(&map[entry], types[t].data(), 4);
    size_t count = 0;
    putBe16(map, entry + 6, static_cast<uint32_t>(refAt));
    // Scans the whole input for each type, so resources of one type land side by side even when
    // the input mixes them, as a reference list requires. The index i stays that of the input,
    // which lets bodyAt and refAt be used directly.
    for (size_t i = 0; i < resources.size(); ++i) {
      if (resources[i].type != types[t]) continue;
      // refAt counts from the type list, so the 28 bytes of map header are added to index into the
      // map.
      const size_t ref = 28 + refAt;
      putBe16(map, ref, static_cast<uint16_t>(resources[i].id));
      if (resources[i].name.empty()) {
        // 0xFFFF is the format's mark for a resource without a name. An offset to an empty name
        // would be a different thing: a name of length zero.
        putBe16(map, ref + 2, 0xFFFF);
      } else {
        // Name offsets count from the start of the name list. In the sample "Beep" is at 0, and
        // its length byte and four letters put the next name at 5.
        putBe16(map, ref + 2, static_cast<uint32_t>(names.size()));
        // Names carry a one-byte length, so a test's name has to stay below 256 bytes.
        names.push_back(static_cast<uint8_t>(resources[i].name.size()));
        names.insert(names.end(), resources[i].name.begin(), resources[i].name.end());
      }
      // The field is an attribute byte followed by a 24-bit offset. Writing the offset as 32 bits
      // leaves the attributes zero as long as the bodies stay under 16 MB; a later test sets the
      // attribute byte on its own.
      putBe32(map, ref + 4, bodyAt[i]);
      f.refAt[i] = f.mapAt + ref;
      refAt += 12;
      ++count;
    }
    putBe16(map, entry + 4, static_cast<uint32_t>(count - 1));
  }
  append(map, names);
  f.typeListAt = f.mapAt + 28;
  append(f.bytes, map);
  // The fork header comes last because it needs the final sizes: where data and map start, then
  // how long each is. The 16 zero bytes put down at the beginning kept its place, so mapAt is
  // already absolute.
  putBe32(f.bytes, 0, 16);
  putBe32(f.bytes, 4, static_cast<uint32_t>(f.mapAt));
  putBe32(f.bytes, 8, static_cast<uint32_t>(data.size()));
  putBe32(f.bytes, 12, static_cast<uint32_t>(map.size()));
  return f;
}

// Byte values wrap modulo 256. Since 7 shares no factor with 256, neighbours always differ and
// values repeat only after 256 bytes, so a body read a few bytes off or cut short does not compare
// equal.
Bytes sequence(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// Three resources of two types; bodies with long runs and 0x90 bytes, so
// BinHex's run-length coding is exercised.
std::vector<TestResource> sampleResources() {
  // 0x90 is BinHex's repeat marker and must be escaped when it is data, here both as a pair and
  // alone. The last stretch of 299 zeros is longer than the 255 a single repeat count can express,
  // so it has to be split.
  Bytes runs(600, 0);
  runs[100] = 0x90;
  runs[101] = 0x90;
  runs[300] = 0x90;
  return {{"snd ", 128, "Beep", sequence(300, 1)},
          {"STR ", 1, "Caf\x8E", {3, 'a', 'b', 'c'}},
          {"snd ", -5, "", runs}};
}

// Compares what readResourceMap returns with the input of buildFork, which shares no code with the
// platform's writer; a mistake made alike in the platform's reader and writer would show up here.
TEST(ResourceMap, ReadsTypesIdsNamesAndBodies) {
  const TestFork f = buildFork(sampleResources());
  ResourceMap map;
  std::string error;
  ASSERT_TRUE(tavplatform::readResourceMap(f.bytes.data(), f.bytes.size(), &map, &error)) << error;
  ASSERT_EQ(map.resources.size(), 3u);
  const std::vector<TestResource> expected = sampleResources();
  // Map order: by type, then as listed.
  const size_t order[] = {0, 2, 1};
  // Names are stored as Mac Roman and returned as UTF-8: the byte 0x8E of "Caf\x8E" becomes the
  // two bytes C3 A9.
  const char* names[] = {"Beep", "", "Caf\xC3\xA9"};
  for (size_t n = 0; n < 3; ++n) {
    const Resource& r = map.resources[n];
    const TestResource& e = expected[order[n]];
    SCOPED_TRACE(r.id);
    EXPECT_EQ(r.type, tavplatform::readBe32(reinterpret_cast<const uint8_t*>(e.type.data())));
    EXPECT_EQ(r.id, e.id);
    // Checked apart from the text, because an unnamed resource and one with an empty name give the
    // same string.
    EXPECT_EQ(r.hasName, !e.name.empty());
    EXPECT_EQ(r.name, names[n]);
    // Added in 64 bits so that large values cannot wrap and pass. It is an ASSERT because the next
    // line builds iterators from the range and would run off the vector if it were wrong.
    ASSERT_LE(uint64_t{r.offset} + r.size, f.bytes.size());
    // The offset has to skip the length word: for 'snd ' 128 it is 16 + 4 = 20, the first byte of
    // the body itself.
    EXPECT_EQ(Bytes(f.bytes.begin() + r.offset, f.bytes.begin() + r.offset + r.size), e.body);
  }
  // An empty fork holds nothing; so does a map with no types.
  EXPECT_TRUE(tavplatform::readResourceMap(nullptr, 0, &map, &error));
  // The map still held three resources from the first read, so this also checks that a read
  // replaces earlier contents instead of adding to them.
  EXPECT_TRUE(map.resources.empty());
  // A fork of 46 bytes: the header, no data, 28 bytes of map header and a type count of 0xFFFF,
  // which must be read as none and not as 65536 types.
  const TestFork none = buildFork({});
  EXPECT_TRUE(tavplatform::readResourceMap(none.bytes.data(), none.bytes.size(), &map, &error))
      << error;
  EXPECT_TRUE(map.resources.empty());
}

// Each case breaks one field of a sound fork and expects a refusal that names the trouble. The
// fields are reached through the offsets buildFork reports.
TEST(ResourceMap, DamageIsAClearErrorNeverARead) {
  const TestFork f = buildFork(sampleResources());
  // typeEntry1 is the second type entry, 'STR ': two bytes of count and one entry of 8 bytes past
  // the type list's start. Its count is at +4 and its list offset at +6. Setting that offset to 2
  // + 16 = 18 points it at the 'snd ' list; setting it to 2 points it at the type entries
  // themselves.
  const size_t beepRef = f.refAt[0], typeEntry1 = f.typeListAt + 2 + 8;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* error;
  } cases[] = {
      {"cut in the header", [](Bytes& b) { b.resize(10); }, "cut inside its header"},
      {"map past the end", [&](Bytes& b) { putBe32(b, 12, 0x10000); }, "the resource fork is cut"},
      {"cut in the map", [](Bytes& b) { b.resize(b.size() - 5); }, "the resource fork is cut"},
      {"data over the header", [](Bytes& b) { putBe32(b, 0, 4); }, "overlaps its header"},
      {"type list outside the map", [&](Bytes& b) { putBe16(b, f.mapAt + 24, 0xFFF0); },
       "type list lies outside"},
      {"too many types", [&](Bytes& b) { putBe16(b, f.typeListAt, 200); }, "runs past the map"},
      {"reference list past the map", [&](Bytes& b) { putBe16(b, typeEntry1 + 4, 0x7FFF); },
       "runs past the map"},
      {"two types share a list", [&](Bytes& b) { putBe16(b, typeEntry1 + 6, 2 + 16); },
       "lists overlap"},
      {"a list over the type list", [&](Bytes& b) { putBe16(b, typeEntry1 + 6, 2); },
       "lists overlap"},
      {"body outside the data", [&](Bytes& b) { putBe32(b, beepRef + 4, 0x00FFFFF0); },
       "data of resource 'snd ' 128 lies outside"},
      {"body length past the data", [&](Bytes& b) { putBe32(b, 16, 100000); },
       "runs past the end of the resource data"},
  };
  // The last case writes at byte 16, where the data starts, so it changes the length word of the
  // first body. Its reference stays valid and only the length check can catch it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so damage does not add up and the error seen belongs to the case
    // named.
    Bytes bytes = f.bytes;
    c.damage(bytes);
    ResourceMap map;
    std::string error;
    EXPECT_FALSE(tavplatform::readResourceMap(bytes.data(), bytes.size(), &map, &error));
    EXPECT_TRUE(contains(error, c.error)) << error;
  }
}

// A name that lies past the map, or runs past it (a name list longer than
// the map's length says), is dropped; the resource and its body are read.
TEST(ResourceMap, ANameOutsideTheMapIsDroppedTheResourceKept) {
  // The second case declares a map one byte shorter, 91 instead of 92. The length byte of
  // "Caf\x8E" is at 87 and its letters fill 88 to 91, so just the last letter falls outside, while
  // "Beep" at 82 to 86 stays inside and keeps its name.
  const TestFork f = buildFork(sampleResources());
  // In map order: snd 128 "Beep", snd -5, STR 1 "Caf\x8E" (the last name).
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    // An index into the map's order, not into refAt: 0 is 'snd ' 128 and 2 is 'STR ' 1.
    size_t unnamed;
  } cases[] = {
      {"name offset past the map", [&](Bytes& b) { putBe16(b, f.refAt[0] + 2, 0x7000); }, 0},
      {"name list runs past the map",
       [&](Bytes& b) { putBe32(b, 12, static_cast<uint32_t>(b.size() - f.mapAt - 1)); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = f.bytes;
    c.damage(bytes);
    ResourceMap map;
    std::string error;
    ASSERT_TRUE(tavplatform::readResourceMap(bytes.data(), bytes.size(), &map, &error)) << error;
    ASSERT_EQ(map.resources.size(), 3u);
    const Resource& r = map.resources[c.unnamed];
    EXPECT_FALSE(r.hasName);
    EXPECT_TRUE(r.name.empty());
    // The bodies lie before the map, so neither kind of damage touches them and they must match
    // what sampleResources put in.
    const Bytes body = c.unnamed == 0 ? sequence(300, 1) : Bytes{3, 'a', 'b', 'c'};
    EXPECT_EQ(Bytes(bytes.begin() + r.offset, bytes.begin() + r.offset + r.size), body);
  }
}

// The input mixes types on purpose: 'snd ', 'STR ', 'snd '. The writer has to group them, so
// number 129, third in the input, comes back second. It has neither name nor body, which covers
// the empty forms of both.
TEST(ResourceMap, WriterRoundTripsAndNamesAreMacRoman) {
  std::vector<tavplatform::NewResource> in = {
      {tavplatform::kSndType, 128, "Beep \xE2\x84\xA2", sequence(40, 3)},  // "Beep ™"
      {tavplatform::fourCC("STR "), 5, "", {1, 'x'}},
      {tavplatform::kSndType, 129, "", {}},
  };
  Bytes fork;
  std::string error;
  ASSERT_TRUE(tavplatform::writeResourceFork(in, &fork, &error)) << error;
  ResourceMap map;
  ASSERT_TRUE(tavplatform::readResourceMap(fork.data(), fork.size(), &map, &error)) << error;
  ASSERT_EQ(map.resources.size(), 3u);
  // The trademark sign has a Mac Roman code, so the name survives the way into the fork and back
  // to UTF-8 unchanged.
  EXPECT_EQ(map.resources[0].name, in[0].name);
  EXPECT_EQ(map.resources[1].id, 129);
  EXPECT_FALSE(map.resources[1].hasName);
  EXPECT_EQ(map.resources[2].type, tavplatform::fourCC("STR "));
  const Resource& beep = map.resources[0];
  EXPECT_EQ(Bytes(fork.begin() + beep.offset, fork.begin() + beep.offset + beep.size), in[0].body);

  // 10 000 named resources fit a map whose offsets are 16-bit.
  std::vector<tavplatform::NewResource> many(10000);
  for (size_t i = 0; i < many.size(); ++i) {
    many[i].id = static_cast<int16_t>(i);
    many[i].name = std::to_string(i);
    many[i].body = {static_cast<uint8_t>(i)};
  }
  ASSERT_TRUE(tavplatform::writeResourceFork(many, &fork, &error)) << error;
  ASSERT_TRUE(tavplatform::readResourceMap(fork.data(), fork.size(), &map, &error)) << error;
  ASSERT_EQ(map.resources.size(), many.size());
  EXPECT_EQ(map.resources[9999].name, "9999");
  // Bodies hold the index modulo 256, so the last one is 9999 - 39 x 256 = 15. The last resource
  // is where an offset that wrapped would show.
  EXPECT_EQ(fork[map.resources[9999].offset], static_cast<uint8_t>(9999));

  // Every Mac Roman byte comes back from its UTF-8 form; text Mac Roman
  // lacks is refused.
  std::string all;
  // Includes the zero byte, which is why the conversion below is given a length and not a
  // terminated string.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::string back;
  ASSERT_TRUE(tavplatform::utf8ToMacRoman(
      tavplatform::macRomanToUtf8(reinterpret_cast<const uint8_t*>(all.data()), all.size()),
      &back));
  EXPECT_EQ(back, all);
  EXPECT_FALSE(tavplatform::utf8ToMacRoman("\xC4\x89", &back));  // U+0109
  // The same character as a resource name: the writer has to report failure rather than store a
  // name that reads back differently.
  in[0].name = "\xC4\x89";
  EXPECT_FALSE(tavplatform::writeResourceFork(in, &fork, &error));
}

// ---- Wrappers, against macutils and unar ----------------------------------

bool run(const std::string& command) {
  // True only when the shell reports status zero. Callers chain steps with &&, so one failed step
  // makes the whole command fail.
  return std::system(command.c_str()) == 0;
}

bool havePeers() {
  return run("command -v binhex hexbin unar >/dev/null 2>&1");
}

// Copies the viewed bytes so that they can be compared with a vector; the memory behind the view
// must still be alive at the call.
Bytes view(const ByteView& v) {
  return Bytes(v.data, v.data + v.size);
}

// Checks the detection first, then reads with the expected wrapper rather than the detected one,
// so a wrong guess and a reading fault are reported separately. It uses EXPECT because ASSERT
// cannot be used in a function that returns a value; after a failure the caller still gets a Forks
// and its own checks fail too.
Forks unwrap(const Bytes& file, Wrapper expected) {
  Forks forks;
  std::string error;
  EXPECT_EQ(tavplatform::sniffWrapper(file.data(), file.size(), file.size()), expected);
  EXPECT_TRUE(tavplatform::readForks(expected, file.data(), file.size(), &forks, &error)) << error;
  return forks;
}

// The wrappers the peers make of one fork: BinHex from binhex -r, MacBinary I
// from hexbin -s, the AppleDouble file unar writes beside the data file.
struct PeerWrapped {
  Bytes hqx, bin, appleDouble;
};
// Leaves its work files in dir: the fork under its own name, w.hqx, w.bin and u/._name.
// EveryWrapperAndCompanionLists goes on to list them from there. The name is put between single
// quotes in a shell command, so it must not contain one.
PeerWrapped peerWrappers(const TempDir& dir, const std::string& name, const Bytes& fork) {
  writeFile(dir.file(name), fork);
  PeerWrapped p;
  const std::string d = "'" + dir.path() + "'";
  EXPECT_TRUE(run("cd " + d + " && binhex -r '" + name + "' > w.hqx && hexbin -s w.hqx > w.bin"));
  // unar knows BinHex by the usual banner, which binhex words differently.
  EXPECT_TRUE(run("cd " + d +
                  " && sed '1s/.*/(This file must be converted with BinHex 4.0)/' w.hqx > u.hqx"
                  " && unar -q -forks hidden -o u u.hqx >/dev/null"));
  p.hqx = readFile(dir.file("w.hqx"));
  p.bin = readFile(dir.file("w.bin"));
  // unar names its output after the file name stored inside the BinHex text, not after u.hqx, and
  // the hidden form of a fork gets the prefix "._".
  p.appleDouble = readFile(dir.file("u/._" + name));
  return p;
}

TEST(Wrappers, PeersWrapAForkThatReadsBack) {
  if (!havePeers()) GTEST_SKIP() << "macutils and unar are not installed";
  TempDir dir;
  const Bytes fork = buildFork(sampleResources()).bytes;
  const PeerWrapped p = peerWrappers(dir, "Sounds", fork);
  for (const auto& [what, bytes, wrapper] :
       {std::tuple{"BinHex", p.hqx, Wrapper::BinHex},
        std::tuple{"MacBinary I", p.bin, Wrapper::MacBinary},
        std::tuple{"AppleDouble", p.appleDouble, Wrapper::AppleDouble}}) {
    SCOPED_TRACE(what);
    const Forks forks = unwrap(bytes, wrapper);
    EXPECT_EQ(view(forks.resource), fork);
    // binhex -r sends the file as a resource fork alone, so the data fork has to come out empty.
    EXPECT_EQ(forks.data.size, 0u);
    // The AppleDouble form is left out: its name is that of the file beside it, and unwrap sees
    // only bytes.
    if (wrapper != Wrapper::AppleDouble) {
      EXPECT_EQ(forks.name, "Sounds");
    }
  }
  // Without its banner the text is still known by its first line.
  const std::string hqx(p.hqx.begin(), p.hqx.end());
  // Drops everything before the colon that opens the encoded text; the + 1 skips the newline that
  // was matched and keeps the colon.
  const std::string bare = hqx.substr(hqx.find("\n:") + 1);
  EXPECT_EQ(tavplatform::sniffWrapper(reinterpret_cast<const uint8_t*>(bare.data()), bare.size(),
                                      bare.size()),
            Wrapper::BinHex);
  // A leading colon alone must not be enough, or ordinary text such as this would be taken for
  // BinHex.
  const std::string smile = ":)\nhello\n";
  EXPECT_EQ(tavplatform::sniffWrapper(reinterpret_cast<const uint8_t*>(smile.data()), smile.size(),
                                      smile.size()),
            Wrapper::None);
}

// The opposite direction: forks wrapped by writeMacBinary and writeAppleDouble are handed to the
// peers, and what the peers make of them is read back. The data fork is not empty here, so its
// position and length are tested as well.
TEST(Wrappers, OurWritersAreReadByPeers) {
  if (!havePeers()) GTEST_SKIP() << "macutils and unar are not installed";
  TempDir dir;
  const Bytes fork = buildFork(sampleResources()).bytes;
  const Bytes data = {'d', 'a', 't', 'a'};
  Bytes bin;
  std::string error;
  ASSERT_TRUE(tavplatform::writeMacBinary(
      "Sounds", tavplatform::fourCC("rsrc"), tavplatform::fourCC("????"), 0xD0000000,
      {data.data(), data.size()}, {fork.data(), fork.size()}, &bin, &error));
  // Our own reader goes first; if this passes and a peer fails below, reader and writer agree with
  // each other but not with the format.
  EXPECT_EQ(view(unwrap(bin, Wrapper::MacBinary).resource), fork);
  writeFile(dir.file("Sounds.bin"), bin);
  // binhex reads MacBinary; unar unpacks it into the data file and its
  // AppleDouble companion.
  const std::string d = "'" + dir.path() + "'";
  ASSERT_TRUE(run("cd " + d + " && binhex Sounds.bin > s.hqx"));
  ASSERT_TRUE(run("cd " + d + " && unar -q -forks hidden -o u Sounds.bin >/dev/null"));
  const Forks hqx = unwrap(readFile(dir.file("s.hqx")), Wrapper::BinHex);
  EXPECT_EQ(view(hqx.resource), fork);
  EXPECT_EQ(view(hqx.data), data);
  EXPECT_EQ(readFile(dir.file("u/Sounds")), data);
  EXPECT_EQ(view(unwrap(readFile(dir.file("u/._Sounds")), Wrapper::AppleDouble).resource), fork);

  // unar takes an AppleDouble file as an archive of the fork and writes it
  // beside an empty data file.
  const Bytes appleDouble = tavplatform::writeAppleDouble({fork.data(), fork.size()});
  EXPECT_EQ(view(unwrap(appleDouble, Wrapper::AppleDouble).resource), fork);
  writeFile(dir.file("._Sounds"), appleDouble);
  ASSERT_TRUE(run("cd " + d + " && unar -q -forks hidden -o a ._Sounds >/dev/null"));
  // unar treats "._Sounds" as the name of the data file and puts another "._" before it for the
  // companion, hence the doubled prefix.
  EXPECT_EQ(view(unwrap(readFile(dir.file("a/._._Sounds")), Wrapper::AppleDouble).resource), fork);
}

TEST(Wrappers, AppleSingleEntriesAndSniffing) {
  const Bytes fork = buildFork(sampleResources()).bytes;
  // AppleSingle: real name, data fork, resource fork.
  Bytes single;
  importtest::be32(single, 0x00051600);
  importtest::be32(single, 0x00020000);
  // Four bytes of magic number, four of version and 16 of filler bring the header to 24; the entry
  // count follows.
  single.resize(24, 0);
  importtest::be16(single, 3);
  // 26 bytes up to and including the count, then three entries of 12 bytes: the contents start at
  // 62. The name takes 62 to 65, the data fork 66 and 67, and the resource fork starts at 68.
  const uint32_t headerEnd = 26 + 3 * 12;
  for (const auto& [id, at, size] :
       {std::tuple{3u, headerEnd, 4u}, std::tuple{1u, headerEnd + 4, 2u},
        std::tuple{2u, headerEnd + 6, static_cast<uint32_t>(fork.size())}}) {
    // An entry is its id, its offset from the start of the file and its length. Id 3 is the real
    // name, 1 the data fork and 2 the resource fork.
    importtest::be32(single, id);
    importtest::be32(single, at);
    importtest::be32(single, size);
  }
  // Has to follow the offsets given in the entries: four bytes of name, two of data, then the
  // fork.
  append(single, {'N', 'a', 'm', 0x8E, 'x', 'y'});
  append(single, fork);
  const Forks forks = unwrap(single, Wrapper::AppleSingle);
  EXPECT_EQ(forks.name, "Nam\xC3\xA9");
  EXPECT_EQ(view(forks.data), (Bytes{'x', 'y'}));
  EXPECT_EQ(view(forks.resource), fork);

  // Sound files and other files are no wrapper.
  for (const char* file : {"pcm/wave_s16_stereo.wav", "snd/standard_8bit_mono.snd",
                           "aiff/markers_only.aiff", "bad/sun.au"}) {
    const Bytes bytes = readFile(fixture(file));
    EXPECT_EQ(tavplatform::sniffWrapper(bytes.data(), bytes.size(), bytes.size()), Wrapper::None)
        << file;
  }
  // A bare fork has no magic number to go by, yet it must be told apart from the sound files
  // above.
  EXPECT_EQ(tavplatform::sniffWrapper(fork.data(), fork.size(), fork.size()),
            Wrapper::ResourceFork);
}

TEST(Wrappers, DamagedCrcsAndCutForksAreClearErrors) {
  const Bytes fork = buildFork(sampleResources()).bytes;
  Bytes bin;
  std::string error;
  ASSERT_TRUE(
      tavplatform::writeMacBinary("Sounds", 0, 0, 0, {}, {fork.data(), fork.size()}, &bin, &error));
  const Bytes appleDouble = tavplatform::writeAppleDouble({fork.data(), fork.size()});
  Bytes hqx;
  // Without the peers hqx stays empty, which the loop below takes as the sign to pass over the
  // BinHex cases; the other cases still run.
  if (havePeers()) {
    TempDir dir;
    hqx = peerWrappers(dir, "Sounds", fork).hqx;
  }
  // Byte 3 of a MacBinary file is the second letter of the name, so "Sounds" becomes "Snunds",
  // which only the header's CRC can reveal. Halving the file leaves the 128-byte header whole, so
  // the cut is found in the fork. AppleDouble loses a single byte, the smallest cut there is.
  struct Case {
    const char* what;
    const Bytes* source;
    Wrapper wrapper;
    std::function<void(Bytes&)> damage;
    const char* error;
  } cases[] = {
      {"MacBinary name changed", &bin, Wrapper::MacBinary, [](Bytes& b) { b[3] ^= 1; }, "CRC"},
      {"MacBinary cut", &bin, Wrapper::MacBinary, [](Bytes& b) { b.resize(b.size() / 2); },
       "resource fork is cut"},
      {"AppleDouble cut", &appleDouble, Wrapper::AppleDouble,
       [](Bytes& b) { b.resize(b.size() - 1); }, "resource fork is cut"},
      {"BinHex cut", &hqx, Wrapper::BinHex, [](Bytes& b) { b.resize(b.size() / 2); },
       "cut inside the resource fork"},
      // A character of the resource fork's text changed: its CRC no longer
      // matches.
      {"BinHex character changed", &hqx, Wrapper::BinHex,
       [](Bytes& b) {
         // The data fork is empty, so three quarters of the way through the text lies in the
         // resource fork. The choice of two letters makes sure that the character really changes,
         // even where it was an 'A'.
         const size_t at = b.size() * 3 / 4;
         b[at] = b[at] == 'A' ? 'B' : 'A';
       },
       "resource fork's CRC is wrong"},
      {"BinHex outside its alphabet", &hqx, Wrapper::BinHex,
       [](Bytes& b) { b[b.size() * 3 / 4] = '~'; }, "outside its alphabet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.source->empty()) continue;  // no peers to make it
    Bytes bytes = *c.source;
    c.damage(bytes);
    Forks forks;
    EXPECT_FALSE(tavplatform::readForks(c.wrapper, bytes.data(), bytes.size(), &forks, &error));
    EXPECT_TRUE(contains(error, c.error)) << error;
  }
}

// ---- snd bodies: where the sound header is --------------------------------

class SndCommands : public tavtest::Session {};

// A format 1 body: one sampled-synth entry, the commands, gap bytes, then a
// standard header over 8 samples.
Bytes sndBody(const std::vector<std::pair<uint16_t, uint32_t>>& commands, size_t gap) {
  // The fixed part takes 12 bytes: format, one synthesizer entry with its number 5 and options,
  // and the command count. Commands take 8 bytes each, so with no gap the sound header starts at
  // 12 + 8n.
  Bytes b;
  importtest::be16(b, 1);
  importtest::be16(b, 1);
  importtest::be16(b, 5);
  importtest::be32(b, 0x80);
  importtest::be16(b, static_cast<uint32_t>(commands.size()));
  for (const auto& [code, param2] : commands) {
    importtest::be16(b, code);
    importtest::be16(b, 0);
    // For a flagged command this is the header's offset from the start of the body; for the others
    // it is a plain parameter.
    importtest::be32(b, param2);
  }
  // The filler is nonzero so that a reader which ignores the offset and looks right after the
  // commands finds no plausible header.
  b.resize(b.size() + gap, 0xEE);
  // The standard header's 22 bytes: a zero pointer, meaning that the samples follow, the length 8,
  // the rate as a 16.16 number, a loop from 0 to 0, the encoding byte 0 and base note 60.
  const Bytes header = {0,    0, 0, 0, 0, 0, 0, 8, 0x56, 0xEE, 0x8B,
                        0xA3, 0, 0, 0, 0, 0, 0, 0, 0,    0,    60};
  append(b, header);
  append(b, sequence(8, 0x40));
  return b;
}

TEST_F(SndCommands, HeaderAtTheOffsetACommandGives) {
  // The top bit says that the second parameter is an offset; 0x50 and 0x51 beneath it are soundCmd
  // and bufferCmd.
  constexpr uint16_t kSound = 0x8050, kBuffer = 0x8051, kNote = 40, kAmp = 43;
  struct Case {
    const char* what;
    std::vector<std::pair<uint16_t, uint32_t>> commands;
    size_t gap;
    ZELRESULT result;
    // Where the samples start: the header's place plus its 22 bytes. One command ends at 20, so a
    // gap of 6 puts the header at 26 and the samples at 48. Without the flag the parameter 999 is
    // ignored and the header is looked for at 20, which gives 42.
    int32_t offset;
  } cases[] = {
      {"bufferCmd with the offset", {{kBuffer, 20 + 6}}, 6, kResultOk, 20 + 6 + 22},
      {"soundCmd with the offset after another",
       {{kAmp, 0}, {kSound, 28 + 4}},
       4,
       kResultOk,
       28 + 4 + 22},
      {"bufferCmd without the flag: after the commands", {{0x51, 999}}, 0, kResultOk, 20 + 22},
      {"no command: after the commands", {}, 0, kResultOk, 12 + 22},
      {"only notes", {{kNote, 0x3C}, {kAmp, 0}}, 40, kResultNoSampledSound, 0},
      {"an offset past the body", {{kBuffer, 5000}}, 0, kResultEndOfStream, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes body = sndBody(c.commands, c.gap);
    // Two reads of the same body: the receptor made with opts(true) is checked for the offset in
    // the offer it received, the one made with the default options for the samples themselves.
    auto stored = importtest::bufferReceptor(host(), importtest::opts(true));
    EXPECT_EQ(importtest::readBytes(host(), CLSID_SNDAGENT, body, stored.get(),
                                    IID_IZELRECEPTORSOUNDBUFFER),
              c.result);
    // A refused body is checked for its result code alone; there are no samples to compare.
    if (c.result != kResultOk) continue;
    EXPECT_EQ(stored->offer.format.iOffset, c.offset);
    // The header's rate 0x56EE8BA3 is about 22254.55. The whole part is expected, so rounding to
    // the nearest integer would fail here.
    EXPECT_EQ(stored->offer.format.iFrameRate, 22254);
    auto decoded = importtest::bufferReceptor(host());
    ASSERT_EQ(importtest::readBytes(host(), CLSID_SNDAGENT, body, decoded.get(),
                                    IID_IZELRECEPTORSOUNDBUFFER),
              kResultOk);
    EXPECT_EQ(decoded->data, sequence(8, 0x40));
  }
}

// ---- The tool --------------------------------------------------------------

// The summary a JSON listing gives, one line per resource, through Python's
// JSON reader (so the output must parse).
std::string listSummary(const TempDir& dir, const std::string& json) {
  writeFile(dir.file("list.json"), Bytes(json.begin(), json.end()));
  // The script stands between single quotes for the shell and therefore uses double quotes only.
  // Fields read with get print None when absent, while id and name must be there, or Python exits
  // with an error and the check below fails.
  const std::string command =
      "python3 -c 'import json,sys\n"
      "for f in json.load(open(sys.argv[1])):\n"
      "  for r in f[\"resources\"]:\n"
      "    print(r[\"id\"], r[\"name\"], r.get(\"encoding\"), r.get(\"frames\"), r.get(\"loop\"),"
      " r.get(\"error\", {}).get(\"code\"))' '" +
      dir.file("list.json") + "' > '" + dir.file("summary.txt") + "'";
  EXPECT_TRUE(run(command));
  const Bytes s = readFile(dir.file("summary.txt"));
  return std::string(s.begin(), s.end());
}

// Columns are id, name, encoding, frames, loop and error code. The loop prints as a Python
// dictionary, so the order of its keys in the tool's JSON is part of what is compared.
const char* const kPackedSummary =
    "128 standard_8bit_mono PCM 8-bit 200 None None\n"
    "129 labels_loop PCM 16-bit 1600 {'start_frame': 400, 'end_frame': 1200, 'start_marker': "
    "None, 'end_marker': None, 'mode': 'forward'} None\n"
    "130 compressed_ima4_stereo IMA4 256 None None\n";

std::vector<std::string> packInputs() {
  // The order matters: pack numbers from 128, so these become 128, 129 and 130, and tests use
  // index 1 for the sound with a loop.
  return {fixture("snd/standard_8bit_mono.snd"), fixture("tool/labels_loop.aiff"),
          fixture("snd/compressed_ima4_stereo.snd")};
}

// The WAVE of an input by way of an snd file: what the resource made of it
// converts to (an snd holds no markers, so those of an AIFF input drop out).
// A WAVE without its LIST chunks: a resource's conversion also carries the
// resource's name as its title, which a bare body has not.
Bytes withoutText(const Bytes& wav) {
  // Too short for the RIFF, size and WAVE fields; returned as it is, so that the comparison fails
  // on the contents instead of on a read past the end.
  if (wav.size() < 12) return wav;
  Bytes out(wav.begin(), wav.begin() + 12);
  for (size_t at = 12; at + 8 <= wav.size();) {
    const uint32_t size = tavtest::le32(wav, at + 4);
    // Chunks are padded to an even length, a byte the size does not count: a size of 5 moves on by
    // 8 + 5 + 1 = 14. The minimum keeps a chunk that claims more than the file holds, or lacks its
    // pad byte, from running past the end.
    const size_t next = std::min(wav.size(), at + 8 + size + (size & 1));
    if (std::memcmp(&wav[at], "LIST", 4) != 0)
      out.insert(out.end(), wav.begin() + at, wav.begin() + next);
    at = next;
  }
  // The RIFF size covers what follows its own first 8 bytes. It must be written again, since
  // dropping chunks shortened the file and the old value would make equal sounds differ.
  const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return out;
}

Bytes referenceWav(const TempDir& dir, const std::string& input) {
  // The same two paths serve each call in a directory, so the bytes are returned rather than a
  // path that the next call would overwrite.
  const std::string snd = dir.file("reference.snd"), wav = dir.file("reference.wav");
  EXPECT_EQ(runTool({"convert", input, snd}).exitCode, 0);
  EXPECT_EQ(runTool({"convert", snd, wav}).exitCode, 0);
  return readFile(wav);
}

std::string text(const std::string& path) {
  const Bytes b = readFile(path);
  return std::string(b.begin(), b.end());
}

// One fork made by pack is followed through list, convert, info and plot. The expected sounds come
// from referenceWav, which never goes through a resource fork, so a fault in picking or cutting
// out a resource shows as a difference.
TEST(ResourceTool, PackListConvertAndBatchNames) {
  TempDir dir;
  std::vector<std::string> pack = {"pack", "-o", dir.file("Sounds.rsrc")};
  for (const std::string& in : packInputs()) pack.push_back(in);
  const tavtest::ToolRun packed = runTool(pack);
  ASSERT_EQ(packed.exitCode, 0) << packed.err;

  const tavtest::ToolRun list = runTool({"list", "--json", dir.file("Sounds.rsrc")});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(listSummary(dir, list.out), kPackedSummary);
  EXPECT_TRUE(contains(list.out, "\"other_resources\": 0")) << list.out;

  // One output per resource beside the plain file, -j over the resources;
  // each equals the conversion of the sound it was made from.
  const std::string out = dir.file("out");
  // Three jobs for three resources, with a plain sound file among the inputs: it must keep its own
  // name, without the id and resource name that the others get.
  const tavtest::ToolRun batch =
      runTool({"convert", "--to", "wav", "-j", "3", "--out-dir", out, dir.file("Sounds.rsrc"),
               fixture("pcm/wave_s16_stereo.wav")});
  ASSERT_EQ(batch.exitCode, 0) << batch.err;
  // Each named by its id and its name.
  const char* names[] = {"Sounds_128 standard_8bit_mono.wav", "Sounds_129 labels_loop.wav",
                         "Sounds_130 compressed_ima4_stereo.wav"};
  for (size_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(names[n]);
    // Only the resource's side is stripped. The reference is compared whole, so it must itself
    // come out without LIST chunks.
    EXPECT_EQ(withoutText(readFile(out + "/" + names[n])), referenceWav(dir, packInputs()[n]));
  }
  EXPECT_TRUE(fs::exists(out + "/wave_s16_stereo.wav"));
  // The loop of the resource's header is the WAVE's loop too.
  const tavtest::ToolRun waveLoop = runTool({"info", out + "/Sounds_129 labels_loop.wav"});
  EXPECT_TRUE(contains(waveLoop.out, "Loop            : frames 400 to 1200")) << waveLoop.out;

  // One sound of several: refused with the ids, or picked by id or name.
  const tavtest::ToolRun several = runTool({"convert", dir.file("Sounds.rsrc"), dir.file("x.wav")});
  EXPECT_EQ(several.exitCode, 1);
  EXPECT_TRUE(contains(several.err, "holds 3 snd resources (ids 128, 129 and 130)")) << several.err;
  // The refusal has to come before the output is created, so no empty or partial file may remain.
  EXPECT_FALSE(fs::exists(dir.file("x.wav")));
  // The loop of the resource's header is the AIFF's sustain loop.
  ASSERT_EQ(runTool({"convert", "--resource", "labels_loop", dir.file("Sounds.rsrc"),
                     dir.file("loop.aiff")})
                .exitCode,
            0);
  const tavtest::ToolRun loop = runTool({"info", dir.file("loop.aiff")});
  EXPECT_TRUE(contains(loop.out, "Loop            : frames 400 to 1200")) << loop.out;

  // Unlike convert, info accepts a fork with several sounds when none is picked, and describes
  // them; the last one is looked for.
  const tavtest::ToolRun info = runTool({"info", dir.file("Sounds.rsrc")});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_TRUE(contains(info.out, "Resource        : snd 130 \"compressed_ima4_stereo\""));
  const tavtest::ToolRun one =
      runTool({"info", "--json", "--resource=129", dir.file("Sounds.rsrc")});
  EXPECT_TRUE(contains(one.out, "\"resource\": {\"id\": 129, \"name\": \"labels_loop\"}"))
      << one.out;
  const tavtest::ToolRun missing =
      runTool({"plot", "--resource", "7", dir.file("Sounds.rsrc"), "-o", dir.file("p.svg")});
  // An id that is not there fails and names the ids that are, before any plotting; the same
  // command with 130 then succeeds.
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(contains(missing.err, "no snd resource '7'; its snd resources are 128, 129 and 130"))
      << missing.err;
  EXPECT_EQ(runTool({"plot", "--resource", "130", dir.file("Sounds.rsrc"), "-o", dir.file("p.svg")})
                .exitCode,
            0);
  EXPECT_TRUE(contains(text(dir.file("p.svg")), "<svg"));
}

TEST(ResourceTool, EveryWrapperAndCompanionLists) {
  if (!havePeers()) GTEST_SKIP() << "macutils and unar are not installed";
  TempDir dir;
  // No extension, because the peers store this file name in their wrappers and the paths below are
  // built from "Sounds".
  std::vector<std::string> pack = {"pack", "-o", dir.file("Sounds")};
  for (const std::string& in : packInputs()) pack.push_back(in);
  ASSERT_EQ(runTool(pack).exitCode, 0);
  const Bytes fork = readFile(dir.file("Sounds"));
  const PeerWrapped p = peerWrappers(dir, "Sounds", fork);

  // Ours, wrapped by the tool, must be taken by the peers too.
  auto packAs = [&](const char* wrap, const std::string& out) {
    std::vector<std::string> args = {"pack", "--wrap", wrap, "-o", out};
    for (const std::string& in : packInputs()) args.push_back(in);
    return runTool(args).exitCode;
  };
  ASSERT_EQ(packAs("macbinary", dir.file("Packed.bin")), 0);
  // Written under a companion's name; the empty data file "Double" created further down completes
  // the pair.
  ASSERT_EQ(packAs("appledouble", dir.file("._Double")), 0);
  const std::string d = "'" + dir.path() + "'";
  ASSERT_TRUE(run("cd " + d + " && unar -q -forks hidden -o m Packed.bin >/dev/null"));
  ASSERT_TRUE(run("cd " + d + " && binhex Packed.bin > Packed.hqx"));

  // Data files whose forks live beside them.
  writeFile(dir.file("Beside"), {'t', 'e', 'x', 't'});
  // The data file beside this companion holds plain text, so the tool has to turn to the fork
  // although the named file is not empty.
  writeFile(dir.file("._Beside"), p.appleDouble);
  fs::create_directory(dir.file(".AppleDouble"));
  writeFile(dir.file("Shared"), {});
  // The second layout for companions: a directory ".AppleDouble" holding a file of the same name,
  // without the "._" prefix.
  writeFile(dir.file(".AppleDouble/Shared"), p.appleDouble);
  writeFile(dir.file("Double"), {});

  const Bytes reference = referenceWav(dir, packInputs()[1]);
  // Some names are wrappers themselves and the last three are data files whose companion must be
  // found. Since the fork is the same or packed from the same inputs, one summary and one
  // reference fit them all.
  for (const char* name : {"w.hqx", "w.bin", "u/._Sounds", "Packed.bin", "Packed.hqx", "m/._Packed",
                           "Double", "Beside", "Shared"}) {
    SCOPED_TRACE(name);
    const tavtest::ToolRun list = runTool({"list", "--json", dir.file(name)});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(listSummary(dir, list.out), kPackedSummary);
    const std::string wav = dir.file("one.wav");
    ASSERT_EQ(runTool({"convert", "--resource", "129", dir.file(name), wav}).exitCode, 0);
    // Compared by sound, not just by listing, so a wrapper that gives the right headers with
    // shifted samples would still fail.
    EXPECT_EQ(withoutText(readFile(wav)), reference);
  }
}

// A sound file sent as a data fork alone (binhex -d, hexbin -s) reads as
// the sound it carries.
TEST(ResourceTool, AWrappersDataForkSoundReads) {
  if (!havePeers()) GTEST_SKIP() << "macutils and unar are not installed";
  TempDir dir;
  writeFile(dir.file("Song.aiff"), readFile(fixture("tool/labels_loop.aiff")));
  const std::string d = "'" + dir.path() + "'";
  // With -d binhex sends the file as a data fork, the reverse of the -r used by peerWrappers; the
  // resource fork carries nothing.
  ASSERT_TRUE(
      run("cd " + d + " && binhex -d Song.aiff > Song.hqx && hexbin -s Song.hqx > Song.bin"));
  const std::string direct = dir.file("direct.wav");
  ASSERT_EQ(runTool({"convert", dir.file("Song.aiff"), direct}).exitCode, 0);
  for (const char* name : {"Song.hqx", "Song.bin"}) {
    SCOPED_TRACE(name);
    const std::string wav = dir.file("out.wav");
    const tavtest::ToolRun run = runTool({"convert", dir.file(name), wav});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Compared in full, without withoutText: no resource is involved, so no resource name may be
    // added as a title and the two files have to agree byte for byte.
    EXPECT_EQ(readFile(wav), readFile(direct));
  }
}

TEST(ResourceTool, PackNamesWhatMacRomanLacksWithUnderscores) {
  TempDir dir;
  // The accented letter exists in Mac Roman and the snowman does not, so the name shows that only
  // the second is replaced.
  const std::string in = dir.file("Caf\xC3\xA9 \xE2\x98\x83.snd");  // "Café ☃"
  writeFile(in, readFile(fixture("snd/standard_8bit_mono.snd")));
  // The first id is negative, so "-3" must be taken as the option's value and not as another
  // option.
  ASSERT_EQ(runTool({"pack", "--first-id", "-3", "--wrap", "macbinary", "-o",
                     dir.file("\xE2\x98\x83.bin"), in})
                .exitCode,
            0);
  const Bytes bin = readFile(dir.file("\xE2\x98\x83.bin"));
  const Forks forks = unwrap(bin, Wrapper::MacBinary);
  // The wrapper's name is taken from the output file without its extension, here a lone snowman,
  // and so becomes a lone underscore.
  EXPECT_EQ(forks.name, "_");
  ResourceMap map;
  std::string error;
  ASSERT_TRUE(tavplatform::readResourceMap(forks.resource.data, forks.resource.size, &map, &error));
  ASSERT_EQ(map.resources.size(), 1u);
  EXPECT_EQ(map.resources[0].id, -3);
  EXPECT_EQ(map.resources[0].name, "Caf\xC3\xA9 _");
}

// Names need not be unique (pack names each resource after its input): a
// name two resources share picks neither, and the refusal lists their ids.
TEST(ResourceTool, ANameTwoResourcesShareIsRefusedWithTheirIds) {
  TempDir dir;
  const std::string fork = dir.file("Dup.rsrc");
  // The first and third inputs are the same file, so ids 128 and 130 share a name, while 129
  // between them has its own.
  ASSERT_EQ(runTool({"pack", "-o", fork, fixture("snd/standard_8bit_mono.snd"),
                     fixture("pcm/wave_s16_stereo.wav"), fixture("snd/standard_8bit_mono.snd")})
                .exitCode,
            0);
  const std::string refusal =
      "2 snd resources are named 'standard_8bit_mono' (ids 128 and 130); pick one with "
      "--resource ID";
  const std::vector<std::vector<std::string>> commands = {
      {"info", "--resource", "standard_8bit_mono", fork},
      {"convert", "--resource=standard_8bit_mono", fork, dir.file("x.wav")},
      {"plot", "--resource", "standard_8bit_mono", fork, "-o", dir.file("x.svg")}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    const tavtest::ToolRun run = runTool(command);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, refusal)) << run.err;
  }
  // Both commands that write a file must refuse before creating it.
  EXPECT_FALSE(fs::exists(dir.file("x.wav")));
  EXPECT_FALSE(fs::exists(dir.file("x.svg")));
  // The ids pick each one; a name of one resource still picks it.
  for (const char* selector : {"128", "130", "wave_s16_stereo"}) {
    SCOPED_TRACE(selector);
    const tavtest::ToolRun run = runTool({"info", "--json", "--resource", selector, fork});
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
}

TEST(ResourceTool, DamageAndSoundlessResourcesAreReported) {
  TempDir dir;
  std::vector<std::string> pack = {
      "pack", "--wrap",          "macbinary",
      "-o",   dir.file("S.bin"), fixture("snd/standard_8bit_mono.snd")};
  ASSERT_EQ(runTool(pack).exitCode, 0);
  Bytes bin = readFile(dir.file("S.bin"));
  // The stored name is the single letter "S" at byte 2, so byte 5 is unused space in the name
  // field. Nothing readable changes, but the header's CRC covers it.
  bin[5] ^= 0x20;
  writeFile(dir.file("crc.bin"), bin);
  bin = readFile(dir.file("S.bin"));
  // MacBinary pads a fork to a multiple of 128 bytes, so at most 127 bytes at the end are filler.
  // Taking off 200 is sure to reach the fork itself.
  bin.resize(bin.size() - 200);
  writeFile(dir.file("cut.bin"), bin);
  for (const auto& [name, error] :
       {std::pair{"crc.bin", "crc.bin: the MacBinary header's CRC is wrong"},
        std::pair{"cut.bin", "cut.bin: the MacBinary resource fork is cut"}}) {
    const tavtest::ToolRun list = runTool({"list", dir.file(name)});
    EXPECT_EQ(list.exitCode, 1) << name;
    EXPECT_TRUE(contains(list.err, error)) << list.err;
    EXPECT_EQ(runTool({"convert", dir.file(name), dir.file("x.wav")}).exitCode, 1);
  }

  // A companion with Finder information only leaves the data file as it is.
  writeFile(dir.file("Plain"), {'t', 'e', 'x', 't', ' ', 'o', 'n', 'l', 'y', '.', '.', '.', '\n'});
  // An AppleDouble header with one entry: id 9, Finder information, 32 bytes at offset 38, which
  // is 24 + 2 + 12. There is no resource fork entry, so the tool must go on with the data file.
  Bytes finderOnly = {0, 5, 0x16, 7, 0, 2, 0, 0};
  finderOnly.resize(24, 0);
  append(finderOnly, {0, 1, 0, 0, 0, 9, 0, 0, 0, 38, 0, 0, 0, 32});
  finderOnly.resize(38 + 32, 0);
  writeFile(dir.file("._Plain"), finderOnly);
  const tavtest::ToolRun plain = runTool({"info", dir.file("Plain")});
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_TRUE(contains(plain.err, "Plain: reading the header failed: ")) << plain.err;
  EXPECT_TRUE(contains(plain.err, "not a sound")) << plain.err;
  // The user named a plain file, so the error should be about that file and not about a fork in
  // its companion.
  EXPECT_FALSE(contains(plain.err, "fork")) << plain.err;

  // A resource of notes lists as holding no sampled sound; it is no failure
  // of the listing, but converting it is.
  Bytes notes;
  // Format 1, the note synthesizer, a note and an amplitude command.
  for (const int v :
       {0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 2, 0, 40, 0, 0, 0, 0, 0, 0x3C, 0, 43, 0, 0, 0, 0, 0, 0})
    notes.push_back(static_cast<uint8_t>(v));
  TestFork f = buildFork({{"snd ", 200, "Tune", notes},
                          {"snd ", 201, "", readFile(fixture("snd/format2_standard.snd"))},
                          {"snd ", 202, "Packed", readFile(fixture("snd/format2_standard.snd"))},
                          {"ICON", 1, "", Bytes(128, 0)}});
  // Sets the attribute byte in front of the 24-bit body offset, so the offset itself is untouched.
  // Resource 202 has the same body as 201, which lists normally, so the attribute alone causes the
  // refusal.
  f.bytes[f.refAt[2] + 4] = 0x01;  // stored compressed
  writeFile(dir.file("Mixed.rsrc"), f.bytes);
  const tavtest::ToolRun list = runTool({"list", "--json", dir.file("Mixed.rsrc")});
  // The listing succeeds although two of the sounds cannot be read: their errors are reported per
  // resource and do not hide resource 201.
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(listSummary(dir, list.out),
            "200 Tune None None None kResultNoSampledSound\n"
            "201 None PCM 8-bit 200 None None\n"
            "202 Packed None None None kResultSourceRefused\n");
  // The 'ICON' resource is counted but not listed.
  EXPECT_TRUE(contains(list.out, "\"other_resources\": 1")) << list.out;
  // Picked by name here and by id below, so both ways of picking lead to the resource's own error
  // and to exit code 1.
  const tavtest::ToolRun tune =
      runTool({"convert", "--resource", "Tune", dir.file("Mixed.rsrc"), dir.file("t.wav")});
  EXPECT_EQ(tune.exitCode, 1);
  EXPECT_TRUE(contains(tune.err, "no sampled sound")) << tune.err;
  const tavtest::ToolRun packed =
      runTool({"convert", "--resource", "202", dir.file("Mixed.rsrc"), dir.file("p.wav")});
  EXPECT_EQ(packed.exitCode, 1);
  EXPECT_TRUE(contains(packed.err, "stored compressed")) << packed.err;
}

}  // namespace
