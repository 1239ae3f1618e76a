// What the writers put in their header fields: a count a field cannot hold
// is refused by name, an odd data chunk is followed by its pad byte, and PCM
// goes into an AIFC form when the target asks for one. Sources are made here;
// ffmpeg and sox are the oracles of what peers read from the outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host_reader.h"
#include "platform.h"
#include "support/session.h"
#include "support/text.h"

namespace {

using tavplatform::Host;
using tavplatform::MemorySound;
using tavplatform::pcmFormat;
using tavplatform::Ref;
using tavtest::readFile;
using tavtest::runProgram;
using tavtest::runTool;
using tavtest::TempDir;
using Bytes = std::vector<uint8_t>;

void put(Bytes& b, uint32_t v, int n, bool big) {
  for (int i = 0; i < n; ++i)
    b.push_back(static_cast<uint8_t>(v >> (big ? 8 * (n - 1 - i) : 8 * i)));
}
void tag(Bytes& b, const char* t) {
  b.insert(b.end(), t, t + 4);
}
uint32_t get(const Bytes& b, size_t at, int n, bool big) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint32_t{b.at(at + i)} << (big ? 8 * (n - 1 - i) : 8 * i);
  return v;
}
std::string text(const Bytes& b, size_t at, size_t n) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}
// The offset of a chunk's id in a RIFF or IFF file, or 0.
size_t findChunk(const Bytes& b, const char* id, bool big) {
  for (size_t at = 12; at + 8 <= b.size();) {
    if (text(b, at, 4) == id) return at;
    const uint32_t size = get(b, at + 4, 4, big);
    at += 8 + size + (size & 1);
  }
  return 0;
}

// A WAVE file of the given fmt fields and data, with no pad byte after odd
// data, as some writers leave it.
Bytes wave(uint16_t tagValue, uint32_t channels, uint32_t rate, uint32_t align, uint32_t bits,
           const Bytes& extension, const Bytes& data, uint32_t factFrames = 0) {
  Bytes fmt;
  put(fmt, tagValue, 2, false);
  put(fmt, channels, 2, false);
  put(fmt, rate, 4, false);
  put(fmt, rate * align, 4, false);
  put(fmt, align, 2, false);
  put(fmt, bits, 2, false);
  if (!extension.empty()) {
    put(fmt, static_cast<uint32_t>(extension.size()), 2, false);
    fmt.insert(fmt.end(), extension.begin(), extension.end());
  }
  Bytes body;
  tag(body, "WAVE");
  tag(body, "fmt ");
  put(body, static_cast<uint32_t>(fmt.size()), 4, false);
  body.insert(body.end(), fmt.begin(), fmt.end());
  if (factFrames != 0) {
    tag(body, "fact");
    put(body, 4, 4, false);
    put(body, factFrames, 4, false);
  }
  tag(body, "data");
  put(body, static_cast<uint32_t>(data.size()), 4, false);
  body.insert(body.end(), data.begin(), data.end());
  Bytes file;
  tag(file, "RIFF");
  put(file, static_cast<uint32_t>(body.size()), 4, false);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

Bytes pcmWave(uint32_t channels, uint32_t bits, uint32_t frames) {
  Bytes data(size_t{frames} * channels * bits / 8);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  return wave(1, channels, 8000, channels * bits / 8, bits, {}, data);
}

// 8000 Hz as an 80-bit extended value.
const uint8_t k8000[10] = {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};

// An AIFC file of packets of the given type, a packet per channel.
Bytes aifc(uint32_t channels, const char* type, const std::string& name, uint32_t packetBytes) {
  Bytes comm;
  put(comm, channels, 2, true);
  put(comm, 1, 4, true);
  put(comm, 8, 2, true);
  comm.insert(comm.end(), k8000, k8000 + 10);
  tag(comm, type);
  comm.push_back(static_cast<uint8_t>(name.size()));
  comm.insert(comm.end(), name.begin(), name.end());
  if (comm.size() & 1) comm.push_back(0);
  Bytes body;
  tag(body, "AIFC");
  tag(body, "FVER");
  put(body, 4, 4, true);
  put(body, 0xA2805140, 4, true);
  tag(body, "COMM");
  put(body, static_cast<uint32_t>(comm.size()), 4, true);
  body.insert(body.end(), comm.begin(), comm.end());
  tag(body, "SSND");
  put(body, 8 + channels * packetBytes, 4, true);
  body.resize(body.size() + 8 + channels * packetBytes);
  Bytes file;
  tag(file, "FORM");
  put(file, static_cast<uint32_t>(body.size()), 4, true);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// An "snd " resource body with an extended header: any channel count, and
// the rate as an 80-bit value.
Bytes sndExtended(uint32_t channels, uint32_t bits, uint32_t frames, double rate) {
  Bytes b;
  for (const uint32_t v : {2u, 0u, 1u, 0x8051u, 0u}) put(b, v, 2, true);
  put(b, 14, 4, true);
  put(b, 0, 4, true);
  put(b, channels, 4, true);
  put(b, (rate < 65535 ? static_cast<uint32_t>(rate) : 0xFFFFu) << 16, 4, true);
  put(b, 0, 4, true);
  put(b, 0, 4, true);
  b.push_back(0xFF);
  b.push_back(60);
  put(b, frames, 4, true);
  const int exponent = static_cast<int>(std::floor(std::log2(rate)));
  put(b, static_cast<uint32_t>(16383 + exponent), 2, true);
  const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(rate, 63 - exponent));
  put(b, static_cast<uint32_t>(mantissa >> 32), 4, true);
  put(b, static_cast<uint32_t>(mantissa), 4, true);
  for (int i = 0; i < 3; ++i) put(b, 0, 4, true);
  put(b, bits, 2, true);
  put(b, 0, 2, true);
  for (int i = 0; i < 3; ++i) put(b, 0, 4, true);
  b.resize(b.size() + size_t{frames} * channels * bits / 8);
  return b;
}

// MS ADPCM with three channels: its fmt is well formed, but its decoder
// takes one or two.
Bytes msAdpcm3() {
  const uint32_t channels = 3, align = 7 * channels + 4 * channels;
  const uint32_t perBlock = 2 + (align - 7 * channels) * 2 / channels;
  Bytes extension;
  put(extension, perBlock, 2, false);
  put(extension, 7, 2, false);
  for (const int c : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232})
    put(extension, static_cast<uint16_t>(c), 2, false);
  return wave(2, channels, 8000, align, 4, extension, Bytes(2 * align), 2 * perBlock);
}

using tavtest::contains;

// ---- Counts a field cannot hold ------------------------------------------

TEST(WriterFields, CountsTheTargetCannotHoldAreRefusedByName) {
  TempDir dir;
  struct Case {
    const char* name;
    Bytes source;
    const char* in;   // the source's file name
    const char* out;  // the output's
    const char* field;
  };
  const Case cases[] = {
      // AIFF's channel count is a signed 16-bit number.
      {"40000 channels into AIFF", pcmWave(40000, 8, 2), "wide.wav", "out.aiff",
       "channels: more than the AIFF output holds"},
      // 40000 x 2 bytes: WAVE's 16-bit block align would wrap to 14464.
      {"40000 16-bit channels into WAVE", sndExtended(40000, 16, 2, 8000), "wide.snd", "out.wav",
       "block align: more than the WAVE output holds"},
      {"a byte rate beyond 32 bits", sndExtended(2, 16, 4, 2e9), "fast.snd", "out.wav",
       "byte rate: more than the WAVE output holds"},
      // Kept as stored, these are files no decoder reads.
      {"MACE with 32767 channels kept", aifc(32767, "MAC3", "MACE 3-to-1", 2), "mace.aifc",
       "out.aifc", "channels of MACE 3:1 kept as stored"},
      {"MACE with 3 channels kept in snd", aifc(3, "MAC6", "MACE 6-to-1", 1), "mace3.aifc",
       "out.snd", "channels of MACE 6:1 kept as stored"},
      {"MS ADPCM with 3 channels kept", msAdpcm3(), "ms3.wav", "out.wav",
       "channels of MS ADPCM kept as stored"},
  };
  for (const Case& c : cases) {
    tavtest::writeFile(dir.file(c.in), c.source);
    const tavtest::ToolRun run = runTool({"convert", dir.file(c.in), dir.file(c.out)});
    EXPECT_EQ(run.exitCode, 1) << c.name;
    EXPECT_TRUE(
        contains(run.err, std::string(c.out) + ": writing failed: kResultTooLarge (" + c.field))
        << c.name << ": " << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file(c.out))) << c.name;
    std::filesystem::remove(dir.file(c.in));
  }
  // What the fields do hold still converts: 40000 8-bit channels in WAVE and snd.
  tavtest::writeFile(dir.file("wide.wav"), pcmWave(40000, 8, 2));
  for (const char* out : {"ok.wav", "ok.snd"}) {
    const tavtest::ToolRun run = runTool({"convert", dir.file("wide.wav"), dir.file(out)});
    EXPECT_EQ(run.exitCode, 0) << out << ": " << run.err;
  }
}

class WriterOptions : public tavtest::Session {
 protected:
  // Exports the sound with the class's writer and the options (none: the
  // writer's own); the bytes it wrote go to bytes.
  ZELRESULT exportSound(const ZELID& classId, const MemorySound& sound, IZELDICT* options,
                        Bytes* bytes) {
    Ref<IZELWRITER> writer;
    Ref<IZELREADER> source;
    Ref<IZELSTREAM> stream;
    EXPECT_EQ(host().create(classId, IID_IZELWRITER, writer), kResultOk);
    EXPECT_EQ(tavplatform::newMemorySoundReader(host(), sound, source), kResultOk);
    EXPECT_EQ(writer->SETWRITERDATASOURCE(source.get()), kResultOk);
    if (options != nullptr) {
      EXPECT_EQ(writer->SETWRITEROPTIONS(options), kResultOk);
    }
    EXPECT_EQ(host().newMemoryStream(stream), kResultOk);
    const ZELRESULT r = writer->WRITETOZELSTREAM(stream.get());
    *bytes = *Host::memoryBytes(stream.get());
    return r;
  }
};

// The field's name is put into the options only for a caller that put the
// key there to ask; nothing is written either way.
TEST_F(WriterOptions, TooLargeFieldIsToldWhenAsked) {
  MemorySound sound;
  sound.format = pcmFormat(8000, 40000, 16, 1);
  sound.samples.resize(80000);
  Bytes bytes;
  EXPECT_EQ(exportSound(CLSID_WAVE, sound, nullptr, &bytes), kResultTooLarge);
  EXPECT_TRUE(bytes.empty());

  Ref<IZELDICT> quiet;
  ASSERT_EQ(host().newDict(quiet), kResultOk);
  EXPECT_EQ(exportSound(CLSID_WAVE, sound, quiet.get(), &bytes), kResultTooLarge);
  uint32_t keys = 1;
  ASSERT_EQ(quiet->COUNTKEYS(&keys), kResultOk);
  EXPECT_EQ(keys, 0u);

  struct Case {
    const ZELID* classId;
    const char* field;
  };
  for (const Case& c : {Case{&CLSID_WAVE, "block align"}, Case{&CLSID_AIFF, "channels"}}) {
    Ref<IZELDICT> asking;
    ASSERT_EQ(host().newDict(asking), kResultOk);
    ASSERT_EQ(asking->PUTVALUE(kValueString, "", 0, kWriterTooLargeFieldKey), kResultOk);
    EXPECT_EQ(exportSound(*c.classId, sound, asking.get(), &bytes), kResultTooLarge) << c.field;
    EXPECT_TRUE(bytes.empty()) << c.field;
    char field[64] = {};
    ASSERT_EQ(asking->GETVALUE(kValueString, field, sizeof field - 1, kWriterTooLargeFieldKey),
              kResultOk);
    EXPECT_STREQ(field, c.field);
  }
}

// ---- Pad bytes -------------------------------------------------------------

// 167 frames of 8-bit mono: odd data. WAVE and AIFF follow it with a pad byte
// that the container's size counts and the data chunk's does not; snd has no
// chunks. The same through the encoder (-e u-law) and for data kept as stored.
TEST(WriterPad, OddDataChunksArePadded) {
  TempDir dir;
  const std::string in = dir.file("odd.wav");
  tavtest::writeFile(in, pcmWave(1, 8, 167));
  const std::string ulaw = dir.file("odd_ulaw.wav");
  ASSERT_EQ(runTool({"convert", "-e", "u-law", in, ulaw}).exitCode, 0);
  struct Case {
    std::vector<std::string> options;
    const std::string* source;
    const char* out;
    size_t size;  // of the whole file
  };
  const Case cases[] = {
      {{}, &in, "pcm.wav", 46 + 168},  {{}, &in, "pcm.aiff", 54 + 168},
      {{}, &in, "pcm.aifc", 86 + 168}, {{"-e", "u-law"}, &in, "encoded.aiff", 0},
      {{}, &ulaw, "kept.aiff", 0},     {{}, &in, "pcm.snd", 0},
  };
  for (const Case& c : cases) {
    const std::string out = dir.file(c.out);
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(*c.source);
    args.push_back(out);
    const tavtest::ToolRun run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << c.out << ": " << run.err;
    const Bytes b = readFile(out);
    if (c.size != 0) {
      EXPECT_EQ(b.size(), c.size) << c.out;
    }
    const std::string ext = std::filesystem::path(out).extension().string();
    if (ext != ".snd") {
      const bool big = ext != ".wav";
      const size_t data = findChunk(b, big ? "SSND" : "data", big);
      ASSERT_NE(data, 0u) << c.out;
      EXPECT_EQ(get(b, 4, 4, big), b.size() - 8) << c.out << ": the container counts the pad";
      EXPECT_EQ(get(b, data + 4, 4, big), big ? 8u + 167 : 167u) << c.out;
      EXPECT_EQ(data + 8 + (big ? 175 : 167) + 1, b.size()) << c.out;
      EXPECT_EQ(b.back(), 0) << c.out;
    }
    // ffmpeg reads every frame, and no more (it has no reader of snd bodies).
    if (ext != ".snd") {
      const tavtest::ToolRun probe = runProgram(
          "/usr/bin/ffprobe",
          {"-v", "error", "-show_entries", "stream=duration_ts", "-of", "default=nw=1:nk=1", out});
      EXPECT_EQ(probe.out, "167\n") << c.out << ": " << probe.err;
    }
    // So do our readers.
    const tavtest::ToolRun info = runTool({"info", out});
    EXPECT_TRUE(contains(info.out, "Frames          : 167\n")) << c.out << ": " << info.out;
  }
}

// ---- AIFC for PCM ----------------------------------------------------------

TEST(WriterAifc, AnAifcTargetGetsAnAifcForm) {
  TempDir dir;
  const std::string in = dir.file("in.wav");
  tavtest::writeFile(in, pcmWave(2, 16, 100));
  const std::string aifcOut = dir.file("out.aifc");
  ASSERT_EQ(runTool({"convert", in, aifcOut}).exitCode, 0);
  ASSERT_EQ(runTool({"convert", "--to", "aifc", "--out-dir", dir.file("batch"), in}).exitCode, 0);
  ASSERT_EQ(runTool({"convert", "--to", "aifc", in, dir.file("named.aiff")}).exitCode, 0);
  ASSERT_EQ(runTool({"convert", "-b", "8", in, dir.file("narrow.aifc")}).exitCode, 0);
  ASSERT_EQ(runTool({"convert", "-e", "u-law", in, dir.file("ulaw.aifc")}).exitCode, 0);
  ASSERT_EQ(runTool({"convert", in, dir.file("plain.aiff")}).exitCode, 0);
  // An AIFC source keeps its form, unless the target is plain AIFF.
  ASSERT_EQ(runTool({"convert", aifcOut, dir.file("again.aifc")}).exitCode, 0);
  ASSERT_EQ(runTool({"convert", aifcOut, dir.file("back.aiff")}).exitCode, 0);
  ASSERT_EQ(runTool({"convert", "--to", "aif", aifcOut, dir.file("back.aif")}).exitCode, 0);

  struct Case {
    std::string file;
    const char* form;
    const char* type;  // the compression type; nullptr: none (AIFF)
    const char* name;
  };
  const Case cases[] = {
      {aifcOut, "AIFC", "NONE", "not compressed"},
      {dir.file("batch/in.aifc"), "AIFC", "NONE", "not compressed"},
      {dir.file("named.aiff"), "AIFC", "NONE", "not compressed"},
      {dir.file("narrow.aifc"), "AIFC", "NONE", "not compressed"},
      {dir.file("ulaw.aifc"), "AIFC", "ulaw", "\xB5Law 2:1"},
      {dir.file("again.aifc"), "AIFC", "NONE", "not compressed"},
      {dir.file("plain.aiff"), "AIFF", nullptr, nullptr},
      {dir.file("back.aiff"), "AIFF", nullptr, nullptr},
      {dir.file("back.aif"), "AIFF", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const Bytes b = readFile(c.file);
    ASSERT_GE(b.size(), 12u) << c.file;
    EXPECT_EQ(text(b, 8, 4), c.form) << c.file;
    const size_t comm = findChunk(b, "COMM", true);
    ASSERT_NE(comm, 0u) << c.file;
    if (c.type == nullptr) {
      EXPECT_EQ(findChunk(b, "FVER", true), 0u) << c.file;
      EXPECT_EQ(get(b, comm + 4, 4, true), 18u) << c.file;
    } else {
      EXPECT_EQ(findChunk(b, "FVER", true), 12u) << c.file;
      EXPECT_EQ(text(b, comm + 26, 4), c.type) << c.file;
      EXPECT_EQ(text(b, comm + 31, b[comm + 30]), c.name) << c.file;
    }
    EXPECT_EQ(get(b, comm + 10, 4, true), 100u) << c.file << ": frames";
  }
  // sox reads the AIFC samples as those of the source.
  const tavtest::ToolRun source = runProgram("/usr/bin/sox", {in, "-t", "s16", "-"});
  const tavtest::ToolRun out = runProgram("/usr/bin/sox", {aifcOut, "-t", "s16", "-"});
  EXPECT_EQ(out.exitCode, 0) << out.err;
  EXPECT_EQ(out.out.size(), 400u);
  EXPECT_TRUE(out.out == source.out);
}

// A host that asks nothing gets AIFF for PCM; the option asks for AIFC.
TEST_F(WriterOptions, AifcFormIsAskedFor) {
  MemorySound sound;
  sound.format = pcmFormat(8000, 1, 16, 3);
  sound.samples = {1, 2, 3, 4, 5, 6};
  Bytes bytes;
  ASSERT_EQ(exportSound(CLSID_AIFF, sound, nullptr, &bytes), kResultOk);
  EXPECT_EQ(text(bytes, 8, 4), "AIFF");
  Ref<IZELDICT> options;
  ASSERT_EQ(host().newDict(options), kResultOk);
  const int32_t no = 0, yes = 1;
  ASSERT_EQ(options->PUTVALUE(kValueLong, &no, 4, kWriterAifcKey), kResultOk);
  ASSERT_EQ(exportSound(CLSID_AIFF, sound, options.get(), &bytes), kResultOk);
  EXPECT_EQ(text(bytes, 8, 4), "AIFF");
  ASSERT_EQ(options->PUTVALUE(kValueLong, &yes, 4, kWriterAifcKey), kResultOk);
  ASSERT_EQ(exportSound(CLSID_AIFF, sound, options.get(), &bytes), kResultOk);
  ASSERT_EQ(bytes.size(), 12u + 12 + 8 + 38 + 16 + 6);
  EXPECT_EQ(text(bytes, 8, 8), "AIFCFVER");
  EXPECT_EQ(text(bytes, 50, 4), "NONE");
  EXPECT_EQ(text(bytes, 86, 6), std::string("\x02\x01\x04\x03\x06\x05", 6)) << "samples swapped";
}

}  // namespace
