// GSM 6.10 against the peers, which code it with libgsm as we do: WAVE blocks
// from sox and ffmpeg, AIFC frames from libsndfile. Decoded, each file is
// ffmpeg's decode sample for sample (and sox's and libsndfile's where they
// read it), cut to the WAVE "fact" count; encoded with -e gsm, the data is
// the peers' own bytes and every peer decodes it to our decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "strict_header.h"
#include "support/bytes.h"
#include "support/session.h"

#if TAVSOUND_HAVE_SNDFILE
#include <sndfile.h>

namespace {

using tavtest::runProgram;
using tavtest::runTool;
using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

// Speech-like enough: two sweeping tones and a little noise, 16-bit.
void writeSound(const std::string& path, int format, int rate, int channels, int frames) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  Samples s(static_cast<size_t>(frames) * channels);
  uint32_t noise = 12345;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i / channels) / rate;
    noise = noise * 1103515245u + 12345u;
    const double v = 0.5 * std::sin(2 * M_PI * (200 + 300 * t) * t) +
                     0.2 * std::sin(2 * M_PI * 1250 * t) + ((noise >> 16) % 200 - 100) / 32768.0;
    s[i] = static_cast<int16_t>(std::lround(v * 32767));
  }
  ASSERT_EQ(sf_writef_short(f, s.data(), frames), frames);
  sf_close(f);
}

Samples samplesOf(const std::string& bytes) {
  Samples s(bytes.size() / 2);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  return s;
}

// What a peer decodes to 16-bit little-endian samples on its standard output.
Samples ffmpegDecode(const std::string& path) {
  const tavtest::ToolRun run =
      runProgram("/usr/bin/ffmpeg", {"-v", "quiet", "-i", path, "-f", "s16le", "-"});
  return samplesOf(run.out);
}
Samples soxDecode(const std::string& path) {
  const tavtest::ToolRun run = runProgram("/usr/bin/sox", {"-V1", path, "-t", "s16", "-"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return samplesOf(run.out);
}
Samples sndfileDecode(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  if (f == nullptr) return {};
  Samples s(static_cast<size_t>(info.frames * info.channels));
  EXPECT_EQ(sf_readf_short(f, s.data(), info.frames), info.frames);
  sf_close(f);
  return s;
}

// Ours: the tool's decode into 16-bit WAVE, its data chunk.
Samples ourDecode(const std::string& path, const tavtest::TempDir& dir,
                  std::string* err = nullptr) {
  const std::string out = dir.file("decoded.wav");
  const tavtest::ToolRun run = runTool({"convert", "--pcm", path, out});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  if (err != nullptr) *err = run.err;
  const Bytes data = tavtest::chunk(tavtest::readFile(out), "data", false);
  Samples s(data.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(tavtest::le16(data, 2 * i));
  return s;
}

// a is the start of b.
::testing::AssertionResult startsWith(const Samples& b, const Samples& a) {
  if (a.size() > b.size())
    return ::testing::AssertionFailure() << a.size() << " samples, the peer's " << b.size();
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i])
      return ::testing::AssertionFailure()
             << "sample " << i << ": " << a[i] << ", the peer's " << b[i];
  return ::testing::AssertionSuccess();
}

bool run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

// 4100 frames: neither whole WAVE blocks (320) nor whole frames (160).
constexpr int kFrames = 4100;

struct PeerFile {
  const char* name;
  bool wave;
  int frames;  // what we decode: "fact" (ffmpeg writes whole blocks), COMM
};
constexpr PeerFile kPeerFiles[] = {
    {"sox.wav", true, kFrames}, {"ffmpeg.wav", true, 13 * 320}, {"sndfile.aifc", false, kFrames}};

void makePeerFiles(const tavtest::TempDir& dir) {
  const std::string in = dir.file("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, kFrames);
  ASSERT_TRUE(run("sox -V1 '" + in + "' -e gsm-full-rate '" + dir.file("sox.wav") + "'"));
  ASSERT_TRUE(
      run("ffmpeg -v error -y -i '" + in + "' -c:a gsm_ms '" + dir.file("ffmpeg.wav") + "'"));
  writeSound(dir.file("sndfile.aifc"), SF_FORMAT_AIFF | SF_FORMAT_GSM610, 8000, 1, kFrames);
}

TEST(Gsm, PeersFilesDecodeAsFfmpegDecodesThem) {
  tavtest::TempDir dir;
  makePeerFiles(dir);
  for (const PeerFile& p : kPeerFiles) {
    SCOPED_TRACE(p.name);
    const std::string path = dir.file(p.name);
    const tavtest::ToolRun info = runTool({"info", path});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Encoding        : GSM 6.10\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Frames          : " + std::to_string(p.frames) + "\n"),
              std::string::npos)
        << info.out;
    const Samples ours = ourDecode(path, dir);
    ASSERT_EQ(ours.size(), static_cast<size_t>(p.frames));
    // ffmpeg decodes every whole block, past "fact".
    EXPECT_TRUE(startsWith(ffmpegDecode(path), ours));
    if (p.wave) {
      EXPECT_TRUE(startsWith(soxDecode(path), ours));
    } else {
      EXPECT_EQ(sndfileDecode(path), ours);
    }
  }
}

// A block or frame cut by the end of the file is not decoded: the whole ones
// are the sound, and the tool warns that the data ends early.
TEST(Gsm, CutLastBlockIsLeftOut) {
  tavtest::TempDir dir;
  makePeerFiles(dir);
  const struct {
    const char* name;
    size_t cut;  // bytes taken off the end
    int frames;
  } cases[] = {{"sox.wav", 1 + 30, 12 * 320}, {"sndfile.aifc", 1 + 20, 25 * 160}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    const Samples whole = ourDecode(path, dir);
    Bytes b = tavtest::readFile(path);
    b.resize(b.size() - c.cut);
    const std::string cut = dir.file(std::string("cut_") + c.name);
    tavtest::writeFile(cut, b);
    std::string err;
    const Samples ours = ourDecode(cut, dir, &err);
    EXPECT_EQ(ours.size(), static_cast<size_t>(c.frames));
    EXPECT_TRUE(startsWith(whole, ours));
    EXPECT_NE(err.find("warning: the data ends before its header says"), std::string::npos) << err;
  }
}

// libsndfile's AIFC COMM counts samples, others count packets (ffmpeg reads
// it so): a count into the last packet present or past it is samples, a
// smaller one packets. The fixture holds five packets (800 frames).
TEST(Gsm, AifcCountIsSamplesOrPackets) {
  tavtest::TempDir dir;
  const struct {
    uint32_t count;
    int frames;
    bool cut;  // the count claims more than the data
  } cases[] = {{800, 800, false}, {700, 700, false}, {641, 641, false},
               {5, 800, false},   {6, 800, true},    {900, 800, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    Bytes b = tavtest::readFile(tavtest::fixture("codecs/sndfile_gsm_mono.aifc"));
    const auto comm = tavtest::findChunk(b, "COMM", true);
    ASSERT_TRUE(comm);
    for (int i = 0; i < 4; ++i)
      b[comm->at + 10 + i] = static_cast<uint8_t>(c.count >> (24 - 8 * i));
    const std::string path = dir.file("count.aifc");
    tavtest::writeFile(path, b);
    const tavtest::ToolRun info = runTool({"info", path});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Frames          : " + std::to_string(c.frames) + "\n"),
              std::string::npos)
        << info.out;
    EXPECT_EQ(info.out.find("(cut: the header declares") != std::string::npos, c.cut) << info.out;
  }
}

TEST(Gsm, EncodedIsThePeersBytesAndTheyReadItAsWeDo) {
  tavtest::TempDir dir;
  makePeerFiles(dir);
  const std::string in = dir.file("in.wav");

  // WAVE: the fmt chunk sox and ffmpeg write, "fact", and their data bytes.
  const std::string wave = dir.file("ours.wav");
  ASSERT_EQ(runTool({"convert", "-e", "gsm", in, wave}).exitCode, 0);
  const Bytes w = tavtest::readFile(wave);
  const Bytes fmt = tavtest::chunk(w, "fmt ", false);
  const Bytes expectedFmt = {0x31, 0, 1,  0, 0x40, 0x1F, 0, 0, 0x59, 6,
                             0,    0, 65, 0, 0,    0,    2, 0, 64,   1};  // 8000 Hz, 1625 bytes/s
  EXPECT_EQ(fmt, expectedFmt);
  const Bytes fact = tavtest::chunk(w, "fact", false);
  ASSERT_EQ(fact.size(), 4u);
  EXPECT_EQ(tavtest::le32(fact, 0), static_cast<uint32_t>(kFrames));
  const Bytes data = tavtest::chunk(w, "data", false);
  ASSERT_EQ(data.size(), 13u * 65);
  EXPECT_EQ(data, tavtest::chunk(tavtest::readFile(dir.file("ffmpeg.wav")), "data", false));
  const Bytes soxData = tavtest::chunk(tavtest::readFile(dir.file("sox.wav")), "data", false);
  ASSERT_GE(soxData.size(), data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), soxData.begin()));

  // AIFC: COMM counts the samples, as libsndfile's; its frames are ours.
  const std::string aifc = dir.file("ours.aifc");
  ASSERT_EQ(runTool({"convert", "-e", "gsm-full-rate", in, aifc}).exitCode, 0);
  const Bytes a = tavtest::readFile(aifc);
  const Bytes comm = tavtest::chunk(a, "COMM", true);
  ASSERT_GE(comm.size(), 22u);
  EXPECT_EQ(tavtest::be16(comm, 0), 1u);
  EXPECT_EQ(tavtest::be32(comm, 2), static_cast<uint32_t>(kFrames));
  EXPECT_EQ(tavtest::be16(comm, 6), 16u);
  EXPECT_EQ(std::string(comm.begin() + 18, comm.begin() + 22), "GSM ");
  const Bytes ssnd = tavtest::chunk(a, "SSND", true);
  ASSERT_EQ(ssnd.size(), 8u + 26 * 33);
  const Bytes theirs = tavtest::chunk(tavtest::readFile(dir.file("sndfile.aifc")), "SSND", true);
  ASSERT_GE(theirs.size(), ssnd.size());
  EXPECT_TRUE(std::equal(ssnd.begin(), ssnd.end(), theirs.begin()));

  for (const std::string& path : {wave, aifc}) {
    SCOPED_TRACE(path);
    const tavstrict::Claims claims = tavstrict::inspect(tavtest::readFile(path));
    EXPECT_EQ(claims.error, "");
    EXPECT_EQ(claims.frames, static_cast<uint64_t>(kFrames));
    const Samples ours = ourDecode(path, dir);
    ASSERT_EQ(ours.size(), static_cast<size_t>(kFrames));
    EXPECT_TRUE(startsWith(ffmpegDecode(path), ours));
    EXPECT_TRUE(startsWith(sndfileDecode(path), ours));
    if (path == wave) {
      EXPECT_TRUE(startsWith(soxDecode(path), ours));
    }
  }
}

// Any rate, as sox writes it; one channel only, as every peer has it: more
// is refused (not mixed) and nothing is written.
TEST(Gsm, EncodesAnyRateButOneChannel) {
  tavtest::TempDir dir;
  const std::string mono = dir.file("mono.wav");
  writeSound(mono, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 1000);
  const std::string out = dir.file("out.wav");
  ASSERT_EQ(runTool({"convert", "-e", "gsm", mono, out}).exitCode, 0);
  const Bytes fmt = tavtest::chunk(tavtest::readFile(out), "fmt ", false);
  ASSERT_EQ(fmt.size(), 20u);
  EXPECT_EQ(tavtest::le32(fmt, 4), 22050u);
  EXPECT_EQ(tavtest::le32(fmt, 8), 22050u * 65 / 320);
  const Samples ours = ourDecode(out, dir);
  EXPECT_EQ(ours.size(), 1000u);
  EXPECT_TRUE(startsWith(soxDecode(out), ours));

  const std::string stereo = dir.file("stereo.wav");
  writeSound(stereo, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2, 1000);
  const std::string refused = dir.file("refused.aifc");
  const tavtest::ToolRun run = runTool({"convert", "-e", "gsm", stereo, refused});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("AIFF holds GSM 6.10 of 1 channel, not 2"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(refused));
}

}  // namespace
#endif
