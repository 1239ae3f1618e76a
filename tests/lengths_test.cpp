// One length on every path: what `info` reports, what decoding delivers and
// what each writer's header claims agree with the bytes the data holds, for
// inputs whose headers say otherwise. The outputs are checked by the strict
// reader that trusts nothing: every size field against the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "import_support.h"
#include "strict_header.h"
#include "support/bytes.h"

namespace {

using namespace importtest;
using tavtest::fixture;
using tavtest::runTool;
using tavtest::TempDir;

// `info --json`'s frame count, or -1.
int64_t infoFrames(const std::string& path) {
  const tavtest::ToolRun run = runTool({"info", "--json", path});
  const size_t at = run.out.find("\"frames\": ");
  if (run.exitCode != 0 || at == std::string::npos) return -1;
  return std::stoll(run.out.substr(at + 10));
}

// An "snd " resource of format 1 with one buffer command and an extended
// (0xFF) or compressed (0xFE) header.
Bytes sndFile(uint8_t kind, uint32_t channels, uint32_t frames, uint32_t bits, uint32_t rate,
              const Bytes& data) {
  Bytes b;
  be16(b, 1);
  be16(b, 1);  // one data format
  be16(b, 5);
  be32(b, 0x80);
  be16(b, 1);  // one command
  be16(b, 0x8051);
  be16(b, 0);
  be32(b, 20);
  be32(b, 0);
  be32(b, channels);
  be32(b, (rate & 0xFFFF) << 16);
  be32(b, 0);
  be32(b, 0);
  b.push_back(kind);
  b.push_back(60);
  be32(b, frames);
  append(b, extended80(rate));
  be32(b, 0);
  if (kind == 0xFE) {
    tag(b, "ima4");
    be32(b, 0);
    be32(b, 0);
    be32(b, 0);
    be16(b, 0xFFFF);
    be16(b, 0);
    be16(b, 0);
    be16(b, 16);
  } else {
    be32(b, 0);
    be32(b, 0);
    be16(b, bits);
    b.insert(b.end(), 14, 0);
  }
  append(b, data);
  return b;
}

Bytes pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

// IMA4 packet groups with in-range step indices.
Bytes ima4Data(size_t n) {
  Bytes b = pattern(n);
  for (size_t i = 0; i + 1 < n; i += 34) b[i + 1] = static_cast<uint8_t>(b[i + 1] % 80);
  return b;
}

// A RIFF WAVE or FORM AIFF/AIFC file of the chunks given.
Bytes container(bool riff, const char* type, const std::vector<Bytes>& chunks) {
  Bytes body;
  tag(body, type);
  for (const Bytes& c : chunks) append(body, c);
  Bytes b;
  tag(b, riff ? "RIFF" : "FORM");
  if (riff) {
    le32(b, static_cast<uint32_t>(body.size()));
  } else {
    be32(b, static_cast<uint32_t>(body.size()));
  }
  append(b, body);
  return b;
}
Bytes riffWave(const std::vector<Bytes>& chunks) {
  return container(true, "WAVE", chunks);
}
Bytes iffForm(const char* type, const std::vector<Bytes>& chunks) {
  return container(false, type, chunks);
}

struct LengthCase {
  const char* name;
  Bytes file;
  const char* extension;
  int64_t frames;  // what every path must agree on
};

// An extensible fmt body: the sub-format's tag in the first word of its GUID.
Bytes extensibleFmt(uint16_t subTag, uint16_t channels, uint16_t bits) {
  WaveShape s;
  s.tag = 0xFFFE;
  s.channels = channels;
  s.bits = bits;
  Bytes f = fmtBody(s);
  le16(f, 22);
  le16(f, bits);
  le32(f, channels == 1 ? 4 : 3);
  le16(f, subTag);
  append(f, {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
  return f;
}

// libsndfile's MS ADPCM WAVE with fewer frames per block than a block holds
// (300 of 500) and its last block cut to `cut` bytes; "fact" left at 0.
Bytes msAdpcmCut(const char* file, uint32_t blocks, uint32_t cut) {
  Bytes b = tavtest::readFile(fixture(std::string("codecs/") + file));
  const uint32_t align = tavtest::le16(b, 32);
  b[38] = 300 & 0xFF;  // frames per block, after the extension size
  b[39] = 300 >> 8;
  std::fill(b.begin() + 78, b.begin() + 82, 0);  // the fact count
  const uint32_t size = blocks * align + cut;
  b.resize(90 + size);
  for (int i = 0; i < 4; ++i) b[86 + i] = static_cast<uint8_t>(size >> (8 * i));
  const uint32_t form = static_cast<uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(form >> (8 * i));
  return b;
}

std::vector<LengthCase> lengthCases() {
  std::vector<LengthCase> cases;
  WaveShape mono16;
  cases.push_back({"wave_16bit_mono_3999_bytes", waveFile(mono16, pattern(3999)), ".wav", 1999});
  WaveShape stereo24;
  stereo24.channels = 2;
  stereo24.bits = 24;
  cases.push_back({"wave_24bit_stereo_4000_bytes", waveFile(stereo24, pattern(4000)), ".wav", 666});
  Bytes fact;
  le32(fact, 1000);
  // PCM and float are as long as their data, whatever "fact" says (sox,
  // libsndfile and ffmpeg count 2048 frames in each).
  cases.push_back({"wave_pcm_fact_1000_under_2048_frames",
                   waveFile(mono16, pattern(4096), riffChunk("fact", fact)), ".wav", 2048});
  cases.push_back({"wave_extensible_pcm_fact_1000_under_2048_frames",
                   riffWave({riffChunk("fmt ", extensibleFmt(1, 1, 16)), riffChunk("fact", fact),
                             riffChunk("data", pattern(4096))}),
                   ".wav", 2048});
  WaveShape float32;
  float32.tag = 3;
  float32.bits = 32;
  cases.push_back({"wave_float_fact_1000_under_2048_frames",
                   waveFile(float32, Bytes(8192, 0x3C), riffChunk("fact", fact)), ".wav", 2048});
  cases.push_back({"wave_extensible_float_fact_1000_under_1024_frames",
                   riffWave({riffChunk("fmt ", extensibleFmt(3, 2, 32)), riffChunk("fact", fact),
                             riffChunk("data", Bytes(8192, 0x3C))}),
                   ".wav", 1024});
  // MS ADPCM: the cut last block gives at most the frames of a whole one.
  cases.push_back({"wave_msadpcm_mono_cut_block_over_frames_per_block",
                   msAdpcmCut("sndfile_msadpcm_mono.wav", 1, 200), ".wav", 600});
  cases.push_back({"wave_msadpcm_mono_cut_block_under_frames_per_block",
                   msAdpcmCut("sndfile_msadpcm_mono.wav", 1, 100), ".wav", 300 + 188});
  cases.push_back({"wave_msadpcm_stereo_cut_block_over_frames_per_block",
                   msAdpcmCut("sndfile_msadpcm_stereo.wav", 2, 14 + 350), ".wav", 900});
  Bytes factPast;
  le32(factPast, 5000);
  cases.push_back({"wave_fact_5000_cut_to_2048_frames",
                   waveFile(mono16, pattern(4096), riffChunk("fact", factPast)), ".wav", 2048});
  WaveShape wrongByteRate = mono16;
  wrongByteRate.byteRate = 12345;
  cases.push_back(
      {"wave_byte_rate_not_rate_x_align", waveFile(wrongByteRate, pattern(4000)), ".wav", 2000});
  cases.push_back({"wave_data_before_fmt",
                   riffWave({riffChunk("data", pattern(3999)), riffChunk("fmt ", fmtBody(mono16))}),
                   ".wav", 1999});
  AiffShape oddOffset;
  oddOffset.ssndOffset = 1;
  oddOffset.frames = 2000;
  cases.push_back(
      {"aiff_ssnd_offset_leaves_odd_size", aiffFile(oddOffset, pattern(3999)), ".aiff", 1999});
  AiffShape declared;
  declared.frames = 1000;
  cases.push_back(
      {"aiff_comm_1000_over_2048_frames", aiffFile(declared, pattern(4096)), ".aiff", 1000});
  declared.frames = 0;
  cases.push_back({"aiff_comm_0_frames", aiffFile(declared, pattern(4096)), ".aiff", 0});
  AiffShape ima4;
  ima4.channels = 2;
  ima4.compression = "ima4";
  ima4.frames = 4;
  cases.push_back({"aifc_ima4_three_and_a_half_groups", aiffFile(ima4, ima4Data(68 * 3 + 34)),
                   ".aifc", 3 * 64});
  // libsndfile writes half the packets of a stereo file in COMM.
  cases.push_back({"aifc_ima4_half_the_packets_declared",
                   tavtest::readFile(fixture("ima/sndfile_stereo44100.aifc")), ".aifc", 6656});
  cases.push_back({"snd_extended_frames_past_the_data",
                   sndFile(0xFF, 1, 2000, 16, 8000, pattern(3999)), ".snd", 1999});
  cases.push_back({"snd_compressed_packets_past_the_data",
                   sndFile(0xFE, 2, 5, 16, 8000, ima4Data(68 * 3 + 40)), ".snd", 3 * 64});
  return cases;
}

TEST(Lengths, EveryPathAgreesOnTheFramesTheDataHolds) {
  TempDir dir;
  for (const LengthCase& c : lengthCases()) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.file(std::string(c.name) + c.extension);
    tavtest::writeFile(in, c.file);
    EXPECT_EQ(infoFrames(in), c.frames);
    for (const char* to : {"wav", "aiff", "snd"}) {
      for (bool pcm : {false, true}) {
        SCOPED_TRACE(std::string(to) + (pcm ? " --pcm" : ""));
        const std::string out = dir.file(std::string("out_") + c.name + (pcm ? "_pcm." : ".") + to);
        std::vector<std::string> args = {"convert", "--to", to};
        if (pcm) args.push_back("--pcm");
        args.push_back(in);
        args.push_back(out);
        const tavtest::ToolRun run = runTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const tavstrict::Claims claims = tavstrict::inspect(tavtest::readFile(out));
        EXPECT_EQ(claims.error, "");
        EXPECT_EQ(static_cast<int64_t>(claims.frames), c.frames);
        EXPECT_EQ(infoFrames(out), c.frames);
      }
    }
  }
}

class CutBlocks : public tavtest::Session {};

// The frames of each block, the cut one too, are the first 300 that
// libsndfile decodes of the original's whole blocks.
TEST_F(CutBlocks, MsAdpcmCutBlockDecodesAsTheWholeOnesDo) {
  struct Case {
    const char* file;
    uint32_t channels, blocks, cut;
  } cases[] = {{"sndfile_msadpcm_mono.wav", 1, 1, 200},
               {"sndfile_msadpcm_stereo.wav", 2, 2, 14 + 350}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes peer = tavtest::readFile(fixture(std::string("codecs/") + c.file + ".raw"));
    Bytes expected;
    for (uint32_t b = 0; b <= c.blocks; ++b) {
      const size_t at = size_t{b} * 500 * c.channels * 2;
      expected.insert(expected.end(), peer.begin() + at, peer.begin() + at + 300 * c.channels * 2);
    }
    const Bytes file = msAdpcmCut(c.file, c.blocks, c.cut);
    auto buffered = bufferReceptor(host(), opts(false, true, 4001));
    ASSERT_EQ(readBytes(host(), CLSID_WAVE, file, buffered.get(), IID_IZELRECEPTORSOUNDBUFFER),
              kResultOk);
    EXPECT_EQ(buffered->offer.format.iNumFrames, static_cast<int32_t>(300 * (c.blocks + 1)));
    EXPECT_EQ(buffered->data, expected);
  }
}

}  // namespace

namespace {

class Headers : public tavtest::Session {};

Bytes waveWith(uint16_t formatTag, uint16_t bits, uint16_t channels = 1) {
  WaveShape s;
  s.tag = formatTag;
  s.bits = bits;
  s.channels = channels;
  if (formatTag == 0x11) s.blockAlign = 256;
  return waveFile(s, pattern(1024));
}
Bytes aiffWith(int16_t bits) {
  AiffShape s;
  s.bits = bits;
  s.frames = 4;
  return aiffFile(s, pattern(1024));
}
Bytes commOf(size_t size) {
  AiffShape s;
  s.compression = "NONE";
  Bytes c = commBody(s, 40);
  c.resize(size);
  return c;
}

ZELRESULT readResult(Host& host, const ZELID& classId, const Bytes& file,
                     Ref<BufferReceptor>* out = nullptr) {
  auto receptor = bufferReceptor(host);
  const ZELRESULT r = readBytes(host, classId, file, receptor.get(), IID_IZELRECEPTORSOUNDBUFFER);
  if (out) *out = std::move(receptor);
  return r;
}

TEST_F(Headers, WidthsNoContainerHoldsAndShortHeaderChunksAreRefused) {
  const Bytes data = pattern(40);
  Bytes shortFmt = fmtBody({});
  shortFmt.resize(14);
  struct Case {
    const char* name;
    const ZELID* classId;
    Bytes file;
    ZELRESULT expected;
  } cases[] = {
      {"wave_pcm_40_bits", &CLSID_WAVE, waveWith(1, 40), kResultUnsupportedEncoding},
      {"wave_pcm_48_bits", &CLSID_WAVE, waveWith(1, 48, 2), kResultUnsupportedEncoding},
      {"wave_pcm_64_bits", &CLSID_WAVE, waveWith(1, 64), kResultUnsupportedEncoding},
      {"wave_ima_adpcm_3_bits", &CLSID_WAVE, waveWith(0x11, 3), kResultUnsupportedEncoding},
      {"aiff_33_bits", &CLSID_AIFF, aiffWith(33), kResultUnsupportedEncoding},
      {"aiff_32767_bits", &CLSID_AIFF, aiffWith(32767), kResultUnsupportedEncoding},
      {"snd_33_bits", &CLSID_SNDAGENT, sndFile(0xFF, 1, 4, 33, 8000, data),
       kResultUnsupportedEncoding},
      {"fmt_of_2_bytes", &CLSID_WAVE,
       riffWave({riffChunk("fmt ", {1, 0}), riffChunk("data", data)}), kResultFailed},
      {"fmt_of_14_bytes", &CLSID_WAVE,
       riffWave({riffChunk("fmt ", shortFmt), riffChunk("data", data)}), kResultFailed},
      {"comm_of_16_bytes", &CLSID_AIFF,
       iffForm("AIFF", {iffChunk("COMM", commOf(16)), iffChunk("SSND", ssndBody(data, 0))}),
       kResultFailed},
      {"aifc_comm_without_compression", &CLSID_AIFF,
       iffForm("AIFC", {iffChunk("COMM", commOf(18)), iffChunk("SSND", ssndBody(data, 0))}),
       kResultFailed},
      {"aifc_comm_without_name", &CLSID_AIFF,
       iffForm("AIFC", {iffChunk("COMM", commOf(22)), iffChunk("SSND", ssndBody(data, 0))}),
       kResultFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readResult(host(), *c.classId, c.file), c.expected);
  }
  // The tool names the width it refuses, from the header's first bytes.
  TempDir dir;
  const struct {
    const char* file;
    Bytes bytes;
    const char* named;
  } named[] = {
      {"pcm64.wav", waveWith(1, 64), "WAVE 64-bit integer PCM"},
      {"ima3.wav", waveWith(0x11, 3), "WAVE IMA ADPCM of 3 bits"},
      {"pcm33.aiff", aiffWith(33), "AIFF 33-bit integer PCM"},
  };
  for (const auto& n : named) {
    SCOPED_TRACE(n.file);
    const std::string path = dir.file(n.file), out = dir.file("out.wav");
    tavtest::writeFile(path, n.bytes);
    for (const char* command : {"info", "convert"}) {
      const tavtest::ToolRun run =
          std::string(command) == "info" ? runTool({command, path}) : runTool({command, path, out});
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.err.find(std::string("kResultUnsupportedEncoding (the sample encoding is not "
                                         "supported: ") +
                             n.named + ")"),
                std::string::npos)
          << run.err;
    }
  }
  // The name's count may not run past the chunk either.
  Bytes comm = commOf(24);
  comm[22] = 9;
  EXPECT_EQ(
      readResult(host(), CLSID_AIFF,
                 iffForm("AIFC", {iffChunk("COMM", comm), iffChunk("SSND", ssndBody(data, 0))})),
      kResultFailed);
}

// Odd widths take whole bytes in all three parsers; AIFF's samples of 8 bits
// and fewer are signed like its 8-bit ones. The byte rate (the WAVE header's
// field on export) and the playback end follow from the frame layout.
TEST_F(Headers, OddWidthsTakeWholeBytes) {
  struct Case {
    const char* name;
    const ZELID* classId;
    Bytes file;
    int32_t bytesPerSample, byteRate;
  } cases[] = {
      {"wave_12_bits", &CLSID_WAVE, waveWith(1, 12), 2, 16000},
      {"wave_20_bits_stereo", &CLSID_WAVE, waveWith(1, 20, 2), 3, 48000},
      {"aiff_12_bits", &CLSID_AIFF, aiffWith(12), 2, 16000},
      {"aiff_4_bits", &CLSID_AIFF, aiffWith(4), 1, 8000},
      {"snd_12_bits", &CLSID_SNDAGENT, sndFile(0xFF, 1, 4, 12, 8000, pattern(8)), 2, 16000},
      {"snd_20_bits_stereo", &CLSID_SNDAGENT, sndFile(0xFF, 2, 4, 20, 22050, pattern(24)), 3,
       22050 * 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<BufferReceptor> got;
    ASSERT_EQ(readResult(host(), *c.classId, c.file, &got), kResultOk);
    auto stored = bufferReceptor(host(), opts(true, false));
    ASSERT_EQ(readBytes(host(), *c.classId, c.file, stored.get(), IID_IZELRECEPTORSOUNDBUFFER),
              kResultOk);
    const ZELSOUNDFORMAT& f = stored->offer.format;
    EXPECT_EQ(f.iBytesPerSample, c.bytesPerSample);
    EXPECT_EQ(f.iBytesPerFrame, c.bytesPerSample * f.iNumChannels);
    EXPECT_EQ(f.iByteRate, c.byteRate);
    EXPECT_EQ(f.iSize, f.iNumFrames * f.iBytesPerFrame);
    EXPECT_EQ(f.iPlaybackEnd, f.iOffset + f.iSize);
    EXPECT_EQ(f.iPlaybackEndFrame, f.iNumFrames);
    EXPECT_EQ(got->data.size(), static_cast<size_t>(f.iSize));
  }
  AiffShape four;
  four.bits = 4;
  Ref<BufferReceptor> got;
  ASSERT_EQ(readResult(host(), CLSID_AIFF, aiffFile(four, {0x00, 0x10, 0xF0, 0x80}), &got),
            kResultOk);
  EXPECT_EQ(got->data, (Bytes{0x80, 0x90, 0x70, 0x00}));
}

// A reader used again starts from a clean record: the sustain loop of the
// first file does not follow into the second's.
TEST_F(Headers, ReusedReaderStartsFromACleanRecord) {
  Ref<IZELREADER> reader;
  ASSERT_EQ(host().create(CLSID_AIFF, IID_IZELREADER, reader), kResultOk);
  for (const char* file : {"aiff/markers_loop.aiff", "pcm/aiff_s16_stereo.aiff"}) {
    SCOPED_TRACE(file);
    Ref<IZELDATAOBJECT> data;
    ASSERT_EQ(host().newFileDataObject(fixture(file), data), kResultOk);
    ASSERT_EQ(reader->SETREADERDATASOURCE(data.get()), kResultOk);
    auto receptor = bufferReceptor(host());
    ASSERT_EQ(reader->READ(receptor.get(), &IID_IZELRECEPTORSOUNDBUFFER), kResultOk);
    const ZELSOUNDFORMAT& f = receptor->offer.format;
    const bool loop =
        f.iLoopStartFrame != 0 || f.iLoopEndFrame != 0 || f.iLoopStart != 0 || f.iLoopEnd != 0;
    EXPECT_EQ(loop, std::string(file) == "aiff/markers_loop.aiff");
  }
}

}  // namespace

namespace {

// The 16.16 rate of snd headers stops at 65535 Hz: the extended and
// compressed kinds carry the rate whole in their 80-bit field.
TEST_F(Headers, SndRatesBeyondTheFixedField) {
  struct Case {
    uint32_t fixed;
    double exact;
    int32_t expected;
  } cases[] = {{22050, 22050, 22050},
               {96000 & 0xFFFF, 96000, 96000},
               {0, 44100, 44100},
               {44100, 0, 44100},
               {44100, -5, 44100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exact);
    Bytes file = sndFile(0xFF, 1, 4, 16, 8000, pattern(8));
    const size_t header = 20;
    file[header + 8] = static_cast<uint8_t>(c.fixed >> 8);
    file[header + 9] = static_cast<uint8_t>(c.fixed);
    const Bytes exact = extended80(c.exact);
    std::copy(exact.begin(), exact.end(), file.begin() + header + 26);
    Ref<BufferReceptor> got;
    ASSERT_EQ(readResult(host(), CLSID_SNDAGENT, file, &got), kResultOk);
    EXPECT_EQ(got->offer.format.iFrameRate, c.expected);
  }
}

TEST(Lengths, HighRatesSurviveSnd) {
  TempDir dir;
  // A 16.16 field left 0 by a writer that kept the low 16 bits of 65536.
  Bytes zeroFixed = sndFile(0xFF, 1, 4, 16, 65536, pattern(8));
  ASSERT_EQ(tavtest::be32(zeroFixed, 20 + 8), 0u);
  const std::string zeroPath = dir.file("zero_fixed.snd");
  tavtest::writeFile(zeroPath, zeroFixed);
  const tavtest::ToolRun zero = runTool({"info", "--json", zeroPath});
  EXPECT_NE(zero.out.find("\"sample_rate\": 65536,"), std::string::npos) << zero.out << zero.err;
  for (uint32_t rate : {65536u, 96000u, 192000u}) {
    for (uint16_t bits : {8, 16}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << bits << " bits");
      WaveShape s;
      s.rate = rate;
      s.bits = bits;
      const std::string in = dir.file("in.wav"), snd = dir.file("mid.snd"),
                        out = dir.file("out.wav");
      tavtest::writeFile(in, waveFile(s, pattern(400)));
      ASSERT_EQ(runTool({"convert", in, snd}).exitCode, 0);
      ASSERT_EQ(runTool({"convert", snd, out}).exitCode, 0);
      const Bytes back = tavtest::readFile(out);
      ASSERT_GE(back.size(), 44u);
      EXPECT_EQ(tavtest::le32(back, 24), rate);
      EXPECT_EQ(tavstrict::inspect(back).frames, 400u / (bits / 8));
    }
  }
}

}  // namespace

namespace {

// A 16-bit stereo WAVE whose data chunk of `size` bytes is a hole in a
// sparse file (the file takes no room), with `extra` bytes after it.
std::string sparseWave(const TempDir& dir, const std::string& name, uint32_t size,
                       uint64_t extra = 0) {
  WaveShape s;
  s.channels = 2;
  s.dataSize = size;
  const Bytes header = waveFile(s, {});
  const std::string path = dir.file(name);
  tavtest::writeFile(path, header);
  std::filesystem::resize_file(path, header.size() + uint64_t{size} + extra);
  return path;
}

ZELRESULT exportTo(Host& host, const std::string& path, const ZELID& target, IZELSTREAM* out) {
  Ref<IZELDATAOBJECT> data;
  Ref<IZELREADER> reader;
  Ref<IZELWRITER> writer;
  ZELRESULT r = host.newFileDataObject(path, data);
  if (r == kResultOk) r = host.create(CLSID_WAVE, IID_IZELREADER, reader);
  if (r == kResultOk) r = reader->SETREADERDATASOURCE(data.get());
  if (r == kResultOk) r = host.create(target, IID_IZELWRITER, writer);
  if (r == kResultOk) r = writer->SETWRITERDATASOURCE(reader.get());
  if (r == kResultOk) r = writer->WRITETOZELSTREAM(out);
  return r;
}

// Sizes of 2 GiB and more are unsigned on every path; what a container or a
// 32-bit stream cannot describe is refused as too large, never wrapped.
TEST_F(Headers, TwoGibibytesAndBeyond) {
  TempDir dir;
  // 2 GiB of data: the export gets into the samples (stopped there by a
  // failing WRITE), its header describing all of them.
  const std::string twoGib = sparseWave(dir, "2g.wav", 0x80000000u);
  for (const ZELID* target : {&CLSID_AIFF, &CLSID_WAVE, &CLSID_SNDAGENT}) {
    Ref<IZELSTREAM> out;
    ASSERT_EQ(host().newMemoryStream(out), kResultOk);
    host().faults().arm(12, static_cast<uint32_t>(tavplatform::Call::StreamWrite));
    EXPECT_EQ(exportTo(host(), twoGib, *target, out.get()), tavplatform::kResultInjectedFault);
    host().faults().disarm();
    const Bytes& written = *Host::memoryBytes(out.get());
    ASSERT_GE(written.size(), 78u);
    // The form size (AIFF, WAVE) or the frame count (snd extended header).
    const uint32_t claimed = target == &CLSID_AIFF   ? tavtest::be32(written, 4)
                             : target == &CLSID_WAVE ? tavtest::le32(written, 4)
                                                     : tavtest::be32(written, 36);
    EXPECT_EQ(claimed, target == &CLSID_AIFF   ? 0x80000000u + 46
                       : target == &CLSID_WAVE ? 0x80000000u + 38
                                               : 0x80000000u / 4);
  }
  // Just too large for AIFF's longer header: refused before any sample.
  const std::string nearly = sparseWave(dir, "nearly4g.wav", 0xFFFFFFFFu - 44 - 4);
  Ref<IZELSTREAM> out;
  ASSERT_EQ(host().newMemoryStream(out), kResultOk);
  EXPECT_EQ(exportTo(host(), nearly, CLSID_AIFF, out.get()), kResultTooLarge);
  // Files beyond 32-bit positions.
  const std::string over = sparseWave(dir, "over4g.wav", 0x80000000u, 0x80000000u);
  Ref<IZELDATAOBJECT> data;
  ASSERT_EQ(host().newFileDataObject(over, data), kResultOk);
  auto receptor = bufferReceptor(host());
  EXPECT_EQ(readWith(host(), CLSID_WAVE, data.get(), receptor.get(), IID_IZELRECEPTORSOUNDBUFFER),
            kResultTooLarge);

  const std::string threeGib = sparseWave(dir, "3g.wav", 0xC0000000u);
  const tavtest::ToolRun info = runTool({"info", "--json", threeGib});
  EXPECT_NE(info.out.find("\"frames\": 805306368,"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"data_size\": 3221225472,"), std::string::npos) << info.out;
  const tavtest::ToolRun refused = runTool({"info", over});
  EXPECT_NE(refused.err.find("kResultTooLarge"), std::string::npos) << refused.err;
}

}  // namespace
