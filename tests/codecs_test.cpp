// The encodings TAVCODECS decodes, and the plain PCM variants TAVSOUND's
// readers take, against the peers' decodes (tests/fixtures/codecs, made by
// make_codec_fixtures.sh): libsndfile's for G.711, MS ADPCM and PCM
// variants, ffmpeg's for float (full scale 2^31) and MACE.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import_support.h"
#include "support/bytes.h"

namespace {

using namespace importtest;
using tavtest::fixture;

struct Decoded {
  const char* file;
  const ZELID* classId;  // the reader
  const ZELID* decoder;  // none: read as plain PCM
  int32_t bits;          // decoded bits per sample
  int32_t frames;
  const char* expected;  // the reference decode (.raw), when not file + ".raw"
};

const Decoded kDecoded[] = {
    // float: ffmpeg
    {"sox_float32_mono.wav", &CLSID_WAVE, &CLSID_FL32, 32, 800, nullptr},
    {"sox_float32_three.wav", &CLSID_WAVE, &CLSID_FL32, 32, 400, nullptr},  // extensible
    {"ffmpeg_float64_stereo.wav", &CLSID_WAVE, &CLSID_FL64, 32, 1103, nullptr},
    {"ffmpeg_fl32_stereo.aifc", &CLSID_AIFF, &CLSID_FL32, 32, 1103, nullptr},
    {"sndfile_fl64_mono.aifc", &CLSID_AIFF, &CLSID_FL64, 32, 800, nullptr},
    {"snd_fl32_stereo_fixed.snd", &CLSID_SNDAGENT, &CLSID_FL32, 32, 1103,
     "ffmpeg_fl32_stereo.aifc.raw"},
    // G.711: libsndfile (ffmpeg agrees)
    {"sox_ulaw_mono.wav", &CLSID_WAVE, &CLSID_ULAW, 16, 800, nullptr},
    {"ffmpeg_alaw_stereo.wav", &CLSID_WAVE, &CLSID_ALAW, 16, 1103, nullptr},
    {"sndfile_ulaw_mono.aifc", &CLSID_AIFF, &CLSID_ULAW, 16, 800, nullptr},
    {"ffmpeg_alaw_stereo.aifc", &CLSID_AIFF, &CLSID_ALAW, 16, 1103, nullptr},
    {"snd_ulaw_mono_fixed.snd", &CLSID_SNDAGENT, &CLSID_ULAW, 16, 800,
     "sndfile_ulaw_mono.aifc.raw"},
    {"snd_alaw_stereo_fixed.snd", &CLSID_SNDAGENT, &CLSID_ALAW, 16, 1103,
     "ffmpeg_alaw_stereo.aifc.raw"},
    // MS ADPCM: libsndfile; the "fact" count ends the padded last block
    {"sndfile_msadpcm_mono.wav", &CLSID_WAVE, &CLSID_MSADPCM, 16, 800, nullptr},
    {"sndfile_msadpcm_stereo.wav", &CLSID_WAVE, &CLSID_MSADPCM, 16, 1103, nullptr},
    {"sndfile_msadpcm_stereo_long.wav", &CLSID_WAVE, &CLSID_MSADPCM, 16, 13230,
     nullptr},  // 7 blocks
    {"sox_msadpcm_mono.wav", &CLSID_WAVE, &CLSID_MSADPCM, 16, 800, nullptr},
    {"ffmpeg_msadpcm_stereo.wav", &CLSID_WAVE, &CLSID_MSADPCM, 16, 2024, nullptr},
    // MACE: ffmpeg; snd identifiers 3/4 and -1 with the format give the same
    {"mace3_mono.aifc", &CLSID_AIFF, &CLSID_MAC3, 16, 1800, nullptr},
    {"mace3_stereo.aifc", &CLSID_AIFF, &CLSID_MAC3, 16, 900, nullptr},
    {"mace6_mono.aifc", &CLSID_AIFF, &CLSID_MAC6, 16, 3600, nullptr},
    {"mace6_stereo.aifc", &CLSID_AIFF, &CLSID_MAC6, 16, 1800, nullptr},
    {"snd_mace3_stereo_id3.snd", &CLSID_SNDAGENT, &CLSID_MAC3, 16, 900, "mace3_stereo.aifc.raw"},
    {"snd_mace3_mono_fixed.snd", &CLSID_SNDAGENT, &CLSID_MAC3, 16, 1800, "mace3_mono.aifc.raw"},
    {"snd_mace6_mono_id4.snd", &CLSID_SNDAGENT, &CLSID_MAC6, 16, 3600, "mace6_mono.aifc.raw"},
    {"snd_mace6_stereo_fixed.snd", &CLSID_SNDAGENT, &CLSID_MAC6, 16, 1800, "mace6_stereo.aifc.raw"},
    // Plain PCM variants, read by TAVSOUND: libsndfile, or the generator's samples
    {"ffmpeg_sowt_stereo.aifc", &CLSID_AIFF, nullptr, 16, 1103, nullptr},
    {"aifc_in24_stereo.aifc", &CLSID_AIFF, nullptr, 24, 1103, nullptr},
    {"aifc_in32_stereo.aifc", &CLSID_AIFF, nullptr, 32, 1103, nullptr},
    {"aifc_raw_stereo.aifc", &CLSID_AIFF, nullptr, 8, 1103, nullptr},
    {"snd_sowt_stereo_fixed.snd", &CLSID_SNDAGENT, nullptr, 16, 1103,
     "ffmpeg_sowt_stereo.aifc.raw"},
    {"snd_twos_stereo_fixed.snd", &CLSID_SNDAGENT, nullptr, 16, 1103, nullptr},
    {"snd_raw_stereo_fixed.snd", &CLSID_SNDAGENT, nullptr, 8, 1103, "aifc_raw_stereo.aifc.raw"},
};

std::string codec(const char* name) {
  return fixture(std::string("codecs/") + name);
}

class Codecs : public tavtest::Session {};

// Decoded through a buffer receptor of odd-sized blocks and through a
// drained sound stream: the same samples, whole samples in every block.
TEST_F(Codecs, EveryFixtureDecodesLikeItsPeer) {
  for (const Decoded& c : kDecoded) {
    SCOPED_TRACE(c.file);
    const Bytes expected =
        tavtest::readFile(codec(c.expected ? c.expected : c.file) + (c.expected ? "" : ".raw"));
    auto buffered = bufferReceptor(host(), opts(false, true, 4001));
    ASSERT_EQ(readBuffered(host(), *c.classId, codec(c.file), buffered.get()), kResultOk);
    const ZELSOUNDFORMAT& f = buffered->offer.format;
    EXPECT_EQ(buffered->offer.offeredCompression, c.decoder ? *c.decoder : kNullId);
    EXPECT_EQ(f.iBitsPerSample, c.bits);
    EXPECT_EQ(f.iNumFrames, c.frames);
    ASSERT_EQ(buffered->data.size(), static_cast<size_t>(f.iNumFrames) * f.iBytesPerFrame);
    ASSERT_LE(buffered->data.size(), expected.size());
    EXPECT_TRUE(std::equal(buffered->data.begin(), buffered->data.end(), expected.begin()));
    for (int32_t n : buffered->filled) EXPECT_EQ(n % f.iBytesPerSample, 0);

    auto drained = streamReceptor(host(), streamOpts(StreamReceptor::Mode::Drain));
    ASSERT_EQ(
        readFile(host(), *c.classId, codec(c.file), drained.get(), IID_IZELRECEPTORSOUNDSTREAM),
        kResultOk);
    EXPECT_EQ(drained->data, buffered->data);
  }
}

// An AIFC file of MACE packets (stored unit by unit, channel after channel).
Bytes maceAifc(const char* type, int channels, const Bytes& packets, uint32_t packetBytes) {
  Bytes file;
  const auto id = [&file](const char* four) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(four[i]));
  };
  id("FORM");
  tavtest::appendBe32(file, 0);  // set below
  id("AIFC");
  id("COMM");
  tavtest::appendBe32(file, 24);
  tavtest::appendBe16(file, static_cast<uint32_t>(channels));
  tavtest::appendBe32(file, static_cast<uint32_t>(packets.size() / packetBytes / channels));
  tavtest::appendBe16(file, 8);
  tavtest::appendBe32(file, 0x400EAC44);  // 44100 as an 80-bit float
  tavtest::appendBe32(file, 0);
  tavtest::appendBe16(file, 0);
  id(type);
  tavtest::appendBe16(file, 0);  // no name
  id("SSND");
  tavtest::appendBe32(file, static_cast<uint32_t>(packets.size() + 8));
  tavtest::appendBe32(file, 0);
  tavtest::appendBe32(file, 0);
  for (uint8_t b : packets) file.push_back(b);
  if (file.size() & 1) file.push_back(0);
  tavtest::putBe32(file, 4, static_cast<uint32_t>(file.size() - 8));
  return file;
}

// Long MACE sounds decode ahead on worker threads, each piece from the
// state its lead-in reaches: the same samples as on one thread, over random
// codes (which saturate) and codes of a quiet sound with silences.
TEST_F(Codecs, MaceSameOnOneThreadAndMany) {
  struct Case {
    const char* type;
    uint32_t packetBytes;
    int channels;
    size_t units;
    bool quiet;
  } cases[] = {
      {"MAC3", 2, 2, 150001, false}, {"MAC3", 2, 1, 200003, true}, {"MAC3", 2, 2, 90000, true},
      {"MAC6", 1, 2, 300007, false}, {"MAC6", 1, 1, 250001, true}, {"MAC6", 1, 2, 180000, true},
  };
  tavtest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << ", " << c.channels << " channels, " << c.units
                                    << (c.quiet ? " units, quiet" : " units"));
    std::mt19937 rng(static_cast<uint32_t>(c.units));
    Bytes packets(c.units * c.packetBytes * c.channels);
    for (size_t i = 0; i < packets.size(); ++i) {
      uint8_t b = static_cast<uint8_t>(rng());
      // Quiet: mostly the smallest codes (3-bit 0 and 7, 2-bit 0 and 3),
      // and a silence every so often.
      if (c.quiet) b = rng() % 8 ? (b & 0x21) * 7 : 0;
      if (c.quiet && (i / 20000) % 5 == 4) b = 0;
      packets[i] = b;
    }
    const std::string path = dir.file("mace.aifc");
    tavtest::writeFile(path, maceAifc(c.type, c.channels, packets, c.packetBytes));
    Bytes decoded[2];
    for (int threads : {1, 4}) {
      setenv("TAVSOUND_DECODE_THREADS", std::to_string(threads).c_str(), 1);
      auto buffered = bufferReceptor(host(), opts(false, true, 4001));
      ASSERT_EQ(readBuffered(host(), CLSID_AIFF, path, buffered.get()), kResultOk);
      decoded[threads > 1] = std::move(buffered->data);
    }
    unsetenv("TAVSOUND_DECODE_THREADS");
    EXPECT_EQ(decoded[0].size(), c.units * 6 * c.channels * 2);
    EXPECT_TRUE(decoded[0] == decoded[1]);
  }
}

// A host with TAVSOUND alone reads the PCM variants and nothing TAVCODECS
// decodes.
class TavsoundAlone : public tavtest::Session {
  bool tavsoundAlone() const override { return true; }
};

TEST_F(TavsoundAlone, ReadsPcmVariantsAndRefusesTheCodecs) {
  for (const Decoded& c : kDecoded) {
    SCOPED_TRACE(c.file);
    auto receptor = bufferReceptor(host());
    const ZELRESULT r = readBuffered(host(), *c.classId, codec(c.file), receptor.get());
    EXPECT_EQ(r, c.decoder ? kResultCannotInflate : kResultOk);
  }
}

// Float beyond full scale clips, NaN is silence; WAVE float is little-endian.
TEST_F(Codecs, FloatClipsAtFullScale) {
  const float values[] = {0.5f,  -0.25f, 1.0f,          1.5f,
                          -1.0f, -2.0f,  std::nanf(""), std::numeric_limits<float>::infinity()};
  const int32_t want[] = {1 << 30,   -(1 << 29), INT32_MAX, INT32_MAX,
                          INT32_MIN, INT32_MIN,  0,         INT32_MAX};
  Bytes data(sizeof values);
  std::memcpy(data.data(), values, sizeof values);
  WaveShape shape;
  shape.tag = 3;
  shape.bits = 32;
  auto receptor = bufferReceptor(host());
  ASSERT_EQ(readBytes(host(), CLSID_WAVE, waveFile(shape, data), receptor.get(),
                      IID_IZELRECEPTORSOUNDBUFFER),
            kResultOk);
  ASSERT_EQ(receptor->data.size(), sizeof want);
  EXPECT_EQ(std::memcmp(receptor->data.data(), want, sizeof want), 0);
}

// Converted to PCM, the clipping is told on stderr, counted in words.
TEST_F(Codecs, ConvertWarnsOfClippedFloat) {
  WaveShape shape;
  shape.tag = 3;
  shape.bits = 32;
  tavtest::TempDir dir;
  const std::vector<float> one = {0.5f, 1.5f}, three = {0.5f, 1.5f, -3.0f, 0.25f, 1.0f};
  for (const auto& [values, said] : {std::pair{one, "1 float sample reached full scale"},
                                     std::pair{three, "3 float samples reached full scale"}}) {
    Bytes data(values.size() * sizeof(float));
    std::memcpy(data.data(), values.data(), data.size());
    tavtest::writeFile(dir.file("loud.wav"), waveFile(shape, data));
    const tavtest::ToolRun loud =
        tavtest::runTool({"convert", "--pcm", dir.file("loud.wav"), dir.file("out.wav")});
    ASSERT_EQ(loud.exitCode, 0) << loud.err;
    EXPECT_NE(loud.err.find(said), std::string::npos) << loud.err;
  }
  // Kept as float, nothing is clipped.
  const tavtest::ToolRun kept =
      tavtest::runTool({"convert", dir.file("loud.wav"), dir.file("kept.aiff")});
  ASSERT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_EQ(kept.err.find("full scale"), std::string::npos) << kept.err;
}

// The coefficient pairs come from the file's fmt chunk: a file whose table
// and block predictors are permuted alike decodes the same; a predictor
// beyond the table takes the first pair, as libsndfile does.
TEST_F(Codecs, MsAdpcmTakesTheCoefficientsOfItsFmt) {
  const Bytes original = tavtest::readFile(codec("sndfile_msadpcm_mono.wav"));
  auto reference = bufferReceptor(host());
  ASSERT_EQ(readBytes(host(), CLSID_WAVE, original, reference.get(), IID_IZELRECEPTORSOUNDBUFFER),
            kResultOk);
  // fmt body at 20: tag, channels, rate, byte rate, align (32), bits, cbSize,
  // frames per block, count (40), pairs from 42; data body at 90 + fact.
  Bytes permuted = original;
  const uint32_t align = permuted[32] | permuted[33] << 8;
  ASSERT_EQ(permuted[40], 7);
  auto pair = [&](Bytes& b, int k) { return b.begin() + 42 + 4 * k; };
  std::swap_ranges(pair(permuted, 0), pair(permuted, 1), pair(permuted, 6));
  const std::string_view data = "data";
  const size_t dataAt = std::search(permuted.begin(), permuted.end(), data.begin(), data.end()) -
                        permuted.begin() + 8;
  for (size_t at = dataAt; at < permuted.size(); at += align) {
    if (permuted[at] == 0)
      permuted[at] = 6;
    else if (permuted[at] == 6)
      permuted[at] = 0;
  }
  auto receptor = bufferReceptor(host());
  ASSERT_EQ(readBytes(host(), CLSID_WAVE, permuted, receptor.get(), IID_IZELRECEPTORSOUNDBUFFER),
            kResultOk);
  EXPECT_EQ(receptor->data, reference->data);

  Bytes beyond = original;
  beyond[dataAt] = 200;
  auto first = bufferReceptor(host());
  ASSERT_EQ(readBytes(host(), CLSID_WAVE, beyond, first.get(), IID_IZELRECEPTORSOUNDBUFFER),
            kResultOk);
  beyond[dataAt] = 0;
  auto zero = bufferReceptor(host());
  ASSERT_EQ(readBytes(host(), CLSID_WAVE, beyond, zero.get(), IID_IZELRECEPTORSOUNDBUFFER),
            kResultOk);
  EXPECT_EQ(first->data, zero->data);
}

TEST_F(Codecs, RefusesWhatNoDecoderTakes) {
  const Bytes ms = tavtest::readFile(codec("sndfile_msadpcm_mono.wav"));
  Bytes bigTable = ms;
  bigTable[40] = 33;  // more coefficient pairs than any writer makes
  Bytes shortBlock = ms;
  shortBlock[32] = 6;  // a block align below one header
  shortBlock[33] = 0;
  Bytes threeMace = tavtest::readFile(codec("mace3_mono.aifc"));
  const std::string_view commId = "COMM";
  const size_t comm =
      std::search(threeMace.begin(), threeMace.end(), commId.begin(), commId.end()) -
      threeMace.begin();
  threeMace[comm + 9] = 3;  // channels
  // GSM 6.10 of two channels, or in blocks of 130 bytes: described, not decoded.
  WaveShape gsmStereo;
  gsmStereo.tag = 0x31;
  gsmStereo.channels = 2;
  gsmStereo.bits = 0;
  gsmStereo.blockAlign = 130;
  WaveShape gsmWide = gsmStereo;
  gsmWide.channels = 1;
  struct Case {
    const char* what;
    const ZELID* classId;
    Bytes bytes;
    ZELRESULT want;
  } cases[] = {
      {"MS ADPCM with 33 pairs", &CLSID_WAVE, bigTable, kResultUnsupportedEncoding},
      {"MS ADPCM block under a header", &CLSID_WAVE, shortBlock, kResultFailed},
      {"MACE of three channels", &CLSID_AIFF, threeMace, kResultFailed},
      {"GSM 6.10 stereo", &CLSID_WAVE, waveFile(gsmStereo, Bytes(650, 0)), kResultCannotInflate},
      {"GSM 6.10 in 130 bytes", &CLSID_WAVE, waveFile(gsmWide, Bytes(650, 0)),
       kResultCannotInflate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto receptor = bufferReceptor(host());
    EXPECT_EQ(readBytes(host(), *c.classId, c.bytes, receptor.get(), IID_IZELRECEPTORSOUNDBUFFER),
              c.want);
  }
}

}  // namespace

namespace {

// ---- Kept as stored ---------------------------------------------------------

struct Kept {
  const char* file;
  const char* to;
  const ZELID* target;  // the class that reads the output
  const ZELID* codec;   // kept; none: decoded to PCM
};

const Kept kKept[] = {
    {"sox_float32_mono.wav", "aiff", &CLSID_AIFF, &CLSID_FL32},
    {"ffmpeg_float64_stereo.wav", "aiff", &CLSID_AIFF, &CLSID_FL64},
    {"ffmpeg_fl32_stereo.aifc", "wav", &CLSID_WAVE, &CLSID_FL32},
    {"sndfile_fl64_mono.aifc", "wav", &CLSID_WAVE, &CLSID_FL64},
    {"sox_ulaw_mono.wav", "aiff", &CLSID_AIFF, &CLSID_ULAW},
    {"sox_ulaw_mono.wav", "snd", &CLSID_SNDAGENT, &CLSID_ULAW},
    {"ffmpeg_alaw_stereo.aifc", "wav", &CLSID_WAVE, &CLSID_ALAW},
    {"snd_alaw_stereo_fixed.snd", "wav", &CLSID_WAVE, &CLSID_ALAW},
    {"mace3_stereo.aifc", "snd", &CLSID_SNDAGENT, &CLSID_MAC3},
    {"snd_mace6_mono_id4.snd", "aiff", &CLSID_AIFF, &CLSID_MAC6},
    {"sndfile_msadpcm_stereo.wav", "wav", &CLSID_WAVE, &CLSID_MSADPCM},
    {"sox_msadpcm_mono.wav", "aiff", &CLSID_AIFF, nullptr},  // AIFC has no MS ADPCM
    {"ffmpeg_sowt_stereo.aifc", "aiff", &CLSID_AIFF, nullptr},
    {"mace6_stereo.aifc", "wav", &CLSID_WAVE, nullptr},
    // GSM 6.10 is kept where it is packed alike: WAVE blocks, AIFC and snd frames.
    {"sox_gsm_mono.wav", "wav", &CLSID_WAVE, &CLSID_GSM},
    {"sox_gsm_mono.wav", "aiff", &CLSID_AIFF, nullptr},
    {"sndfile_gsm_mono.aifc", "snd", &CLSID_SNDAGENT, &CLSID_GSM},
    {"sndfile_gsm_mono.aifc", "wav", &CLSID_WAVE, nullptr},
};

const ZELID& readerOf(const std::string& file) {
  return file.ends_with(".wav") ? CLSID_WAVE : file.ends_with(".snd") ? CLSID_SNDAGENT : CLSID_AIFF;
}

// Without --pcm a codec the target holds is kept: the output names it, reads
// back (through our readers, and libsndfile's or ffmpeg's for WAVE and
// AIFC) to the source's samples; any other sound is written as plain PCM.
TEST_F(Codecs, KeptAsStoredWhereTheTargetHoldsIt) {
  tavtest::TempDir dir;
  for (const Kept& c : kKept) {
    SCOPED_TRACE(std::string(c.file) + " to " + c.to);
    const std::string out = dir.file(std::string("out.") + c.to);
    const tavtest::ToolRun run = tavtest::runTool({"convert", "--to", c.to, codec(c.file), out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto source = bufferReceptor(host());
    ASSERT_EQ(readBuffered(host(), readerOf(c.file), codec(c.file), source.get()), kResultOk);
    auto written = bufferReceptor(host());
    ASSERT_EQ(readBuffered(host(), *c.target, out, written.get()), kResultOk);
    EXPECT_EQ(written->offer.offeredCompression, c.codec ? *c.codec : kNullId);
    EXPECT_EQ(written->data, source->data);
    EXPECT_EQ(written->offer.format.iNumFrames, source->offer.format.iNumFrames);
    if (c.to == std::string("snd")) continue;
    // The peers: ffmpeg reads MACE and float (full scale 2^31, as ours),
    // libsndfile the rest.
    const bool ffmpeg = c.codec == &CLSID_MAC6 || c.codec == &CLSID_MAC3 ||
                        c.codec == &CLSID_FL32 || c.codec == &CLSID_FL64;
    if (ffmpeg) {
      const std::string raw = dir.file("peer.raw");
      const std::string format = source->offer.format.iBitsPerSample == 32 ? "s32le" : "s16le";
      const std::string command = "ffmpeg -v error -y -i '" + out + "' -f " + format +
                                  " -c:a pcm_" + format + " '" + raw + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      EXPECT_EQ(tavtest::readFile(raw), source->data);
    }
#if defined(TAVSOUND_HAVE_SNDFILE)
    if (!ffmpeg) {
      // libsndfile decodes every MS ADPCM and GSM block whole; "fact" ends the sound.
      Bytes peer;
      ASSERT_TRUE(sndfileHostLayout(out, &peer));
      if ((c.codec == &CLSID_MSADPCM || c.codec == &CLSID_GSM) && peer.size() > source->data.size())
        peer.resize(source->data.size());
      EXPECT_EQ(peer, source->data);
    }
#endif
  }
}

}  // namespace

namespace {

// ---- Sounds no module decodes ----------------------------------------------

// info describes them from their header, names the encoding and its code, and
// says they are not decoded (exit 0); convert refuses them by the same name.
TEST(Undecodable, InfoDescribesAndConvertRefusesByName) {
  struct Case {
    const char* file;
    const char* encoding;
    const char* code;
    int frames;
  } cases[] = {
      {"aifc_qdm2_stereo.aifc", "QDesign Music 2", "AIFC compression \"QDM2\"", 10},
      {"snd_variable_mono.snd", "an unknown encoding", "snd compression -2", 10},
      {"sndfile_dwvw16_mono.aifc", "DWVW", "AIFC compression \"DWVW\"", 800},
      {"sndfile_alac16_mono.caf", "ALAC", "CAF format \"alac\"", 800},
  };
  tavtest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = codec(c.file);
    const tavtest::ToolRun info = tavtest::runTool({"info", path});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const std::string line = std::string(c.encoding) + ", " + c.code + " (not decoded)";
    EXPECT_NE(info.out.find("Encoding        : " + line), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Frames          : " + std::to_string(c.frames)), std::string::npos);
    const tavtest::ToolRun json = tavtest::runTool({"info", "--json", path});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("\"decoded\": false"), std::string::npos) << json.out;

    const std::string out = dir.file("out.wav");
    const tavtest::ToolRun convert = tavtest::runTool({"convert", "--to", "wav", path, out});
    EXPECT_EQ(convert.exitCode, 1);
    const std::string refusal = std::string("no decoder for ") + c.encoding + " (" + c.code + ")";
    EXPECT_NE(convert.err.find(refusal), std::string::npos) << convert.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    // Processing decodes first: the same refusal.
    const tavtest::ToolRun processed = tavtest::runTool({"convert", "--rate", "44100", path, out});
    EXPECT_EQ(processed.exitCode, 1);
    EXPECT_NE(processed.err.find(refusal), std::string::npos) << processed.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
