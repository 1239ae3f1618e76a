// Exports in an asked encoding (`convert -e ENC -b BITS`), read back by the
// peers: libsndfile, sox and ffmpeg for IMA, sox's undithered conversion for
// width changes, and our own reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/session.h"

#if TAVSOUND_HAVE_SNDFILE
#include <sndfile.h>

namespace {

using tavtest::runTool;

struct Pcm {
  int rate = 0, channels = 0, frames = 0;
  std::vector<int> samples;  // 32-bit left-justified, as libsndfile gives them
};

// A sweep with noise, near full scale at its loudest (some samples at the
// rails, so narrowing saturates).
std::vector<int> testSamples(int frames, int channels, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, 0.03);
  std::vector<int> s(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double t = static_cast<double>(i) / frames;
      double v = 0.7 * std::sin(2 * M_PI * (30 + 400 * t) * t * (c + 1)) + noise(random);
      if (i % 997 == 5) v = c ? -1.0 : 1.0;
      v = std::clamp(v, -1.0, 1.0);
      s[static_cast<size_t>(i) * channels + c] =
          static_cast<int>(std::clamp(std::lround(v * 2147483647.0), -2147483647L, 2147483647L));
    }
  }
  return s;
}

void writePcm(const std::string& path, int format, int rate, int channels,
              const std::vector<int>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  // Whole-file normalisation off: the samples go in as they are.
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_writef_int(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
  sf_close(f);
}

Pcm readPcm(const std::string& path) {
  Pcm p;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  if (f == nullptr) return p;
  p.rate = info.samplerate;
  p.channels = info.channels;
  p.frames = static_cast<int>(info.frames);
  p.samples.resize(static_cast<size_t>(info.frames * info.channels));
  EXPECT_EQ(sf_readf_int(f, p.samples.data(), info.frames), info.frames);
  sf_close(f);
  return p;
}

// The 16-bit samples a command prints on its standard output.
std::vector<int16_t> decodeWith(const std::string& command) {
  std::vector<int16_t> out;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (pipe == nullptr) return out;
  int16_t buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 2, 4096, pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

std::vector<int16_t> shorts(const std::vector<int>& s, size_t count) {
  std::vector<int16_t> out;
  for (size_t i = 0; i < count && i < s.size(); ++i)
    out.push_back(static_cast<int16_t>(s[i] >> 16));
  return out;
}

double snr16(const std::vector<int>& source, const std::vector<int16_t>& decoded, size_t count) {
  double signal = 0, error = 0;
  for (size_t i = 0; i < count; ++i) {
    const double x = std::lround(source[i] / 65536.0);
    signal += x * x;
    error += (x - decoded[i]) * (x - decoded[i]);
  }
  return 10 * std::log10(signal / error);
}

// The WAVE block align in a file's "fmt " chunk.
int waveBlockAlign(const std::string& path) {
  const std::vector<uint8_t> b = tavtest::readFile(path);
  const auto fmt = tavtest::findChunk(b, "fmt ", false);
  return fmt ? int(tavtest::le16(b, fmt->at + 20)) : -1;
}

// The bytes of the first chunk named id (the "data" or "SSND" samples).
std::vector<uint8_t> chunk(const std::vector<uint8_t>& b, const char* id, bool bigEndian) {
  const auto c = tavtest::findChunk(b, id, bigEndian);
  if (!c) {
    ADD_FAILURE() << "no " << id << " chunk";
    return {};
  }
  EXPECT_LE(c->at + 8 + c->size, b.size()) << id << " claims more bytes than the file holds";
  return tavtest::chunk(b, id, bigEndian);
}

// The container's size field says what the file holds.
void expectWholeFile(const std::string& path) {
  const std::vector<uint8_t> b = tavtest::readFile(path);
  ASSERT_GE(b.size(), 12u);
  const bool big = b[0] == 'F';
  const uint32_t size = big ? tavtest::be32(b, 4) : tavtest::le32(b, 4);
  EXPECT_EQ(size + 8, b.size()) << path;
}

struct ImaCase {
  const char* ext;
  int rate, channels;
};

TEST(EncodeExport, ImaReadByEveryPeerAsItsOwnDecodeOfTheSearchedCodes) {
  const ImaCase cases[] = {{"wav", 22050, 1},
                           {"wav", 44100, 2},
                           {"wav", 8000, 2},
                           {"aifc", 44100, 2},
                           {"aifc", 11025, 1}};
  tavtest::TempDir dir;
  for (const ImaCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ext << " " << c.rate << " Hz, " << c.channels << " ch");
    const int frames = c.rate / 4 + 37;  // a last block or packet left partly empty
    const std::vector<int> source = testSamples(frames, c.channels, c.rate + c.channels);
    const std::string in = dir.file("source.wav");
    writePcm(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.rate, c.channels, source);
    const std::string out = dir.file(std::string("ima.") + c.ext);
    const std::string fast = dir.file(std::string("fast.") + c.ext);
    ASSERT_EQ(runTool({"convert", "-e", "ima-adpcm", in, out}).exitCode, 0);
    ASSERT_EQ(runTool({"convert", "-e", "ima-adpcm", "--fast", in, fast}).exitCode, 0);
    const bool wave = std::string(c.ext) == "wav";
    expectWholeFile(out);
    if (wave) {
      // The block align libsndfile chooses for this rate and channel count.
      const std::string theirs = dir.file("theirs.wav");
      writePcm(theirs, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, c.rate, c.channels, source);
      EXPECT_EQ(waveBlockAlign(out), waveBlockAlign(theirs));
    }
    // libsndfile decodes whole blocks and packets: at least the source's frames.
    const Pcm decoded = readPcm(out);
    ASSERT_GE(decoded.frames, frames);
    const size_t n = static_cast<size_t>(frames) * c.channels;
    const std::vector<int16_t> reference = shorts(decoded.samples, n);
    EXPECT_GT(snr16(source, reference, n), 15);
    EXPECT_GT(snr16(source, reference, n),
              snr16(source, shorts(readPcm(fast).samples, n), n) + 0.5);
    // sox decodes WAVE with the same step: the same samples. ffmpeg's IMA4
    // decoder agrees too; its WAVE decoder strays from the others by a few
    // steps.
    std::vector<int16_t> ffmpeg = decodeWith("ffmpeg -v error -i '" + out + "' -f s16le -");
    ASSERT_GE(ffmpeg.size(), n);
    ffmpeg.resize(n);
    if (wave) {
      std::vector<int> widened(n);
      for (size_t i = 0; i < n; ++i) widened[i] = reference[i] * 65536;
      EXPECT_GT(snr16(widened, ffmpeg, n), 40);
      std::vector<int16_t> sox = decodeWith("sox -V1 '" + out + "' -t s16 -");
      ASSERT_GE(sox.size(), n);
      sox.resize(n);
      EXPECT_EQ(sox, reference);
    } else {
      EXPECT_EQ(ffmpeg, reference);
    }
    // Our reader gives the same, exactly the source's frames for WAVE ("fact")
    // and whole packets for AIFC.
    const std::string back = dir.file("back.wav");
    ASSERT_EQ(runTool({"convert", "--pcm", out, back}).exitCode, 0);
    const Pcm ours = readPcm(back);
    EXPECT_EQ(ours.frames, wave ? frames : (frames + 63) / 64 * 64);
    EXPECT_EQ(shorts(ours.samples, n), reference);
    if (!wave) {
      // snd resources take the same packets.
      const std::string snd = dir.file("ima.snd");
      ASSERT_EQ(runTool({"convert", "-e", "ima-adpcm", in, snd}).exitCode, 0);
      const std::vector<uint8_t> packets = chunk(tavtest::readFile(out), "SSND", true);
      const std::vector<uint8_t> sndBytes = tavtest::readFile(snd);
      ASSERT_GE(packets.size(), 8u);
      ASSERT_GE(sndBytes.size(), packets.size() - 8);
      EXPECT_TRUE(std::equal(packets.begin() + 8, packets.end(),
                             sndBytes.end() - static_cast<long>(packets.size() - 8)));
    }
  }
}

// WAVE IMA ADPCM of more channels than libsndfile writes: per block the
// headers of every channel, then 4-byte groups of each in turn. sox decodes
// them to our decoder's samples.
TEST(EncodeExport, ImaWaveOfManyChannelsDecodesAsSoxDecodesIt) {
  tavtest::TempDir dir;
  // 200 channels at 100 Hz: libsndfile's block align for the rate would not
  // hold a group of every channel, so the block is made larger (its sweep is
  // far past the rate's band, noise to the coder: the samples matter, not
  // their quality).
  struct Case {
    int channels, rate;
    double snr;
  };
  for (const auto& [channels, rate, snr] :
       {Case{3, 11025, 15}, Case{6, 11025, 15}, Case{17, 8000, 15}, Case{200, 100, 0}}) {
    for (const bool fast : {false, true}) {
      SCOPED_TRACE(testing::Message() << channels << " ch" << (fast ? ", fast" : ""));
      const int frames = rate / 5 + 37;
      const std::vector<int> source = testSamples(frames, channels, 7 + channels);
      const std::string in = dir.file("source.wav");
      writePcm(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels, source);
      const std::string out = dir.file("ima.wav");
      std::vector<std::string> args = {"convert", "-e", "ima-adpcm", in, out};
      if (fast) args.insert(args.begin() + 1, "--fast");
      const tavtest::ToolRun run = runTool(args);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      expectWholeFile(out);
      const std::string back = dir.file("back.wav");
      ASSERT_EQ(runTool({"convert", "--pcm", out, back}).exitCode, 0);
      const Pcm ours = readPcm(back);
      ASSERT_EQ(ours.channels, channels);
      ASSERT_EQ(ours.frames, frames);
      const size_t n = static_cast<size_t>(frames) * channels;
      const std::vector<int16_t> decoded = shorts(ours.samples, n);
      EXPECT_GT(snr16(source, decoded, n), snr);
      std::vector<int16_t> sox = decodeWith("sox -V1 '" + out + "' -t s16 -");
      ASSERT_GE(sox.size(), n);  // whole blocks
      sox.resize(n);
      EXPECT_EQ(sox, decoded);
    }
  }
}

// Every 16-bit value, once.
std::vector<int> ramp() {
  std::vector<int> s;
  for (int v = -32768; v < 32768; ++v) s.push_back(v * 65536);
  return s;
}

TEST(EncodeExport, G711IsFfmpegsBitForBit) {
  // libsndfile's own encoder rounds 852 negative values the other way and
  // turns -32768 into the positive maximum; ffmpeg's is the reference.
  tavtest::TempDir dir;
  const std::string in = dir.file("ramp.wav");
  writePcm(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, ramp());
  struct Case {
    const char* encoding;
    const char* ffmpegCodec;
  } cases[] = {{"u-law", "pcm_mulaw"}, {"a-law", "pcm_alaw"}};
  for (const Case& c : cases) {
    for (const std::string ext : {"wav", "aifc", "snd"}) {
      SCOPED_TRACE(testing::Message() << c.encoding << " " << ext);
      const std::string out = dir.file("g711." + ext);
      ASSERT_EQ(runTool({"convert", "-e", c.encoding, in, out}).exitCode, 0);
      const std::vector<uint8_t> file = tavtest::readFile(out);
      // The samples end each file: WAVE "data", AIFC "SSND", the snd body.
      std::vector<uint8_t> codes = file;
      if (ext != "snd") {
        expectWholeFile(out);
        codes = chunk(file, ext == "wav" ? "data" : "SSND", ext == "aifc");
      }
      std::vector<int16_t> ffmpeg =
          decodeWith("ffmpeg -v error -i '" + in + "' -c:a " + c.ffmpegCodec + " -f u8 -");
      const std::vector<uint8_t> theirs(
          reinterpret_cast<const uint8_t*>(ffmpeg.data()),
          reinterpret_cast<const uint8_t*>(ffmpeg.data()) + ffmpeg.size() * 2);
      ASSERT_EQ(theirs.size(), 65536u);
      ASSERT_GE(codes.size(), 65536u);
      EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), codes.end() - 65536));
      // libsndfile reads the WAVE and AIFC files, all 65536 frames.
      if (ext != "snd") {
        EXPECT_EQ(readPcm(out).frames, 65536);
      }
    }
  }
}

TEST(EncodeExport, FloatsAreTheSamplesExactly) {
  tavtest::TempDir dir;
  const std::vector<int> source = testSamples(3000, 2, 5);
  struct Case {
    int sourceFormat, bits;
    const char* outBits;
    const char* ext;
  } cases[] = {{SF_FORMAT_PCM_16, 16, "32", "wav"},
               {SF_FORMAT_PCM_24, 24, "32", "aifc"},
               {SF_FORMAT_PCM_32, 32, "64", "wav"},
               {SF_FORMAT_PCM_16, 16, "64", "aifc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits to float " << c.outBits << " " << c.ext);
    const std::string in = dir.file("source.wav");
    writePcm(in, SF_FORMAT_WAV | c.sourceFormat, 44100, 2, source);
    const std::string out = dir.file(std::string("float.") + c.ext);
    ASSERT_EQ(runTool({"convert", "-e", "floating-point", "-b", c.outBits, in, out}).exitCode, 0);
    expectWholeFile(out);
    SF_INFO info{};
    SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK,
              c.outBits[0] == '3' ? SF_FORMAT_FLOAT : SF_FORMAT_DOUBLE);
    std::vector<double> got(source.size());
    ASSERT_EQ(sf_readf_double(f, got.data(), 3000), 3000);
    sf_close(f);
    const Pcm stored = readPcm(in);
    size_t exact = 0;
    for (size_t i = 0; i < got.size(); ++i) exact += got[i] == stored.samples[i] / 2147483648.0;
    EXPECT_EQ(exact, got.size());
  }
}

TEST(EncodeExport, WidthsRoundAndSaturateLikeSox) {
  // sox -D: no dither, nearest with clipping; libsndfile reads both results.
  // Three and five channels split frames between the encoder's reads of its
  // input; 32-bit and float sources take the one-pass path to 16 bits.
  struct Case {
    const char* ext;
    const char* bits;
    int sourceFormat;
    int channels;
  } cases[] = {{"wav", "16", SF_FORMAT_PCM_24, 2}, {"aiff", "8", SF_FORMAT_PCM_16, 2},
               {"wav", "8", SF_FORMAT_PCM_24, 2},  {"aiff", "24", SF_FORMAT_PCM_16, 2},
               {"wav", "32", SF_FORMAT_PCM_24, 2}, {"aiff", "16", SF_FORMAT_PCM_32, 2},
               {"wav", "16", SF_FORMAT_PCM_32, 3}, {"aiff", "16", SF_FORMAT_FLOAT, 3},
               {"wav", "16", SF_FORMAT_FLOAT, 5},  {"aiff", "8", SF_FORMAT_PCM_24, 3},
               {"wav", "24", SF_FORMAT_PCM_16, 5}};
  tavtest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ext << " -b " << c.bits << " from " << c.sourceFormat
                                    << ", " << c.channels << " channels");
    const std::vector<int> source = testSamples(5000, c.channels, 3);
    const std::string in = dir.file("source.wav");
    writePcm(in, SF_FORMAT_WAV | c.sourceFormat, 44100, c.channels, source);
    const std::string ours = dir.file(std::string("ours.") + c.ext);
    const std::string theirs = dir.file(std::string("sox.") + c.ext);
    ASSERT_EQ(runTool({"convert", "-b", c.bits, in, ours}).exitCode, 0);
    ASSERT_EQ(std::system(("sox -V1 -D '" + in + "' -b " + c.bits + " '" + theirs + "'").c_str()),
              0);
    const Pcm a = readPcm(ours), b = readPcm(theirs);
    EXPECT_EQ(a.frames, 5000);
    EXPECT_TRUE(a.samples == b.samples);
  }
}

TEST(EncodeExport, DitherIsTriangularAndTheSameEveryTime) {
  tavtest::TempDir dir;
  const std::vector<int> source = testSamples(20000, 1, 9);
  const std::string in = dir.file("source.wav");
  writePcm(in, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1, source);
  const std::string one = dir.file("one.wav"), two = dir.file("two.wav"), plain = dir.file("p.wav");
  ASSERT_EQ(runTool({"convert", "-b", "16", "--dither", in, one}).exitCode, 0);
  ASSERT_EQ(runTool({"convert", "-b", "16", "--dither", in, two}).exitCode, 0);
  ASSERT_EQ(runTool({"convert", "-b", "16", in, plain}).exitCode, 0);
  EXPECT_EQ(tavtest::readFile(one), tavtest::readFile(two));
  EXPECT_NE(tavtest::readFile(one), tavtest::readFile(plain));
  // Where no bits are lost there is nothing to dither: widening stays exact.
  const std::string narrow = dir.file("source16.wav");
  writePcm(narrow, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, source);
  const std::string wide = dir.file("wide.wav"), wideDithered = dir.file("wided.wav");
  ASSERT_EQ(runTool({"convert", "-b", "24", narrow, wide}).exitCode, 0);
  ASSERT_EQ(runTool({"convert", "-b", "24", "--dither", narrow, wideDithered}).exitCode, 0);
  EXPECT_EQ(tavtest::readFile(wide), tavtest::readFile(wideDithered));
  // Within one and a half steps of the source, centred on it, where the
  // source is not at a rail.
  const Pcm d = readPcm(one), s = readPcm(in);
  double sum = 0, worst = 0;
  size_t counted = 0;
  for (size_t i = 0; i < d.samples.size(); ++i) {
    if (std::abs(static_cast<double>(s.samples[i])) > 2.1e9) continue;
    const double e = (static_cast<double>(d.samples[i]) - s.samples[i]) / 65536.0;
    sum += e;
    worst = std::max(worst, std::abs(e));
    ++counted;
  }
  EXPECT_LE(worst, 1.5);
  EXPECT_LT(std::abs(sum / counted), 0.05);
}

TEST(EncodeExport, CombinationsTheTargetCannotHoldAreUsageErrors) {
  const std::string six = tavtest::fixture("ima/sox_six11025.wav");
  struct Case {
    std::vector<std::string> args;
    const char* message;
    std::string input = tavtest::fixture("pcm/wave_s16_stereo.wav");
    std::string output = "out.wav";
  } cases[] = {
      {{"-e", "ima-adpcm", "-b", "8"}, "WAVE holds signed 8/16/24/32, unsigned 8"},
      {{"-e", "unsigned-integer", "-b", "16"}, "WAVE holds"},
      {{"-e", "floating-point", "-b", "16"}, "WAVE holds"},
      {{"-e", "u-law", "--pcm"}, "--pcm asks for PCM"},
      {{"-e", "bogus"}, "-e needs signed-integer"},
      {{"-b", "12"}, "-b needs 4, 8, 16, 24, 32 or 64"},
      {{"--dither"}, "--dither and --fast go with -e or -b"},
      {{"--to", "aiff", "-e", "unsigned"}, "AIFF holds signed"},
      // IMA4 packets of more than two channels: what the target holds instead.
      {{"-e", "ima-adpcm"},
       "-e ima-adpcm: AIFF holds IMA4 of 1 or 2 channels, not 6; of 6 channels it holds "
       "signed 8/16/24/32, float 32/64, ulaw 8, alaw 8\n",
       six,
       "out.aiff"},
      {{"-e", "ima"}, "snd holds IMA4 of 1 or 2 channels, not 6", six, "out.snd"},
      {{"-e", "gsm", "-b", "16"}, "ima 4, gsm (-e gsm -b 16 is not one of them)"},
      {{"-e", "gsm"}, "WAVE holds GSM 6.10 of 1 channel, not 2; of 2 channels it holds signed"},
  };
  tavtest::TempDir dir;
  for (const Case& c : cases) {
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(c.input);
    args.push_back(dir.file(c.output));
    const tavtest::ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file(c.output))) << c.message;
  }
  // Kept as stored in snd, but no encoder writes it there.
  const tavtest::ToolRun gsm =
      runTool({"convert", "--to", "snd", "-e", "gsm", tavtest::fixture("pcm/wave_s32_mono.wav"),
               dir.file("out.snd")});
  EXPECT_EQ(gsm.exitCode, 1);
  EXPECT_NE(gsm.err.find("no encoder writes GSM 6.10 into snd"), std::string::npos) << gsm.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.snd")));
  // In a batch the file is refused and the rest converted.
  const tavtest::ToolRun batch =
      runTool({"convert", "--to", "aifc", "-e", "ima-adpcm", "--out-dir", dir.file("out"), six,
               tavtest::fixture("pcm/wave_s16_stereo.wav")});
  EXPECT_EQ(batch.exitCode, 1);
  EXPECT_NE(batch.err.find("sox_six11025.wav: choosing the encoding failed: AIFF holds IMA4 of 1 "
                           "or 2 channels, not 6"),
            std::string::npos)
      << batch.err;
  EXPECT_TRUE(std::filesystem::exists(dir.file("out/wave_s16_stereo.aifc")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/sox_six11025.aifc")));
}

}  // namespace
#endif
