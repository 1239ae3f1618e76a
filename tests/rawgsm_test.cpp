// Raw GSM 6.10 (.gsm): bare 33-byte frames. sox and ffmpeg write and read
// them with libgsm, as we do: their files decode to their decode sample for
// sample (and libsndfile's, read as RAW GSM610), and ours are their bytes. Known by content alone,
// so the tests also hold the rule that tells them from other bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/peers.h"
#include "support/session.h"

#if TAVSOUND_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace {

using tavtest::runTool;
using Bytes = std::vector<uint8_t>;

constexpr size_t kFrameBytes = 33;
// 4100 samples: the last frame is cut, and the peers pad it with silence.
constexpr int kSamples = 4100;
constexpr int kFrames = 26;

std::string shellQuoted(const std::string& path) {
  return "'" + path + "'";
}

// The input, the peers' .gsm of it, and ours.
struct Files {
  tavtest::TempDir dir;
  std::string in = dir.file("in.wav"), sox = dir.file("sox.gsm"), ffmpeg = dir.file("ffmpeg.gsm");
  Files() {
    tavtest::runShell("sox -R -V1 -r 8000 -c 1 -n -b 16 " + shellQuoted(in) + " synth " +
                      std::to_string(kSamples) + "s sine 200-1500 gain -4");
    tavtest::runShell("sox -V1 " + shellQuoted(in) + " " + shellQuoted(sox));
    tavtest::runShell("ffmpeg -v error -y -i " + shellQuoted(in) + " -f gsm " +
                      shellQuoted(ffmpeg));
  }
};

// Ours, the tool's 16-bit decode, as 32-bit samples.
std::vector<int32_t> ffmpegDecode(const std::string& path) {
  return tavtest::samplesOf("ffmpeg -v error -f gsm -i " + shellQuoted(path) + " -f s32le -");
}

#if TAVSOUND_HAVE_SNDFILE
// libsndfile takes no rate or channels from the file: it is told them.
std::vector<int32_t> sndfileDecode(const std::string& path) {
  SF_INFO info{};
  info.format = SF_FORMAT_RAW | SF_FORMAT_GSM610;
  info.samplerate = 8000;
  info.channels = 1;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  if (f == nullptr) return {};
  std::vector<int32_t> s(static_cast<size_t>(info.frames));
  EXPECT_EQ(sf_readf_int(f, s.data(), info.frames), info.frames);
  sf_close(f);
  return s;
}
#endif

std::string infoLine(const std::string& out, const std::string& field) {
  const size_t at = out.find(field);
  if (at == std::string::npos) return "";
  const size_t start = out.find(": ", at) + 2;
  return out.substr(start, out.find('\n', at) - start);
}

TEST(RawGsm, PeersFilesReadAsTheyDecodeThem) {
  Files f;
  for (const std::string& path : {f.sox, f.ffmpeg}) {
    SCOPED_TRACE(path);
    const tavtest::ToolRun info = runTool({"info", path});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(infoLine(info.out, "Container"), "raw GSM");
    EXPECT_EQ(infoLine(info.out, "Encoding"), "GSM 6.10");
    EXPECT_EQ(infoLine(info.out, "Sample rate"), "8000");
    EXPECT_EQ(infoLine(info.out, "Channels"), "1");
    EXPECT_EQ(infoLine(info.out, "Frames"), std::to_string(kFrames * 160));
    EXPECT_EQ(infoLine(info.out, "Data size"), std::to_string(kFrames * kFrameBytes));
    EXPECT_EQ(runTool({"info", "-t", path}).out, "gsm\n");
    const std::vector<int32_t> ours = tavtest::toolSamples({"--pcm", path}, f.dir);
    ASSERT_EQ(ours.size(), static_cast<size_t>(kFrames * 160));
    EXPECT_EQ(ours, tavtest::soxSamples(path));
    EXPECT_EQ(ours, ffmpegDecode(path));
#if TAVSOUND_HAVE_SNDFILE
    EXPECT_EQ(ours, sndfileDecode(path));
#endif
  }
}

// From PCM by the name or --to: the peers' bytes, whatever the input's name.
TEST(RawGsm, WrittenAsThePeersWriteIt) {
  Files f;
  const Bytes sox = tavtest::readFile(f.sox);
  ASSERT_EQ(sox.size(), kFrames * kFrameBytes);
  ASSERT_EQ(tavtest::readFile(f.ffmpeg), sox);
  const std::vector<std::vector<std::string>> ways = {
      {"convert", f.in, f.dir.file("ours.gsm")},
      {"convert", "--to", "gsm", f.in, f.dir.file("ours.bin")},
      {"convert", "-e", "gsm-full-rate", f.in, f.dir.file("asked.gsm")}};
  for (const std::vector<std::string>& args : ways) {
    SCOPED_TRACE(args[args.size() - 1]);
    const tavtest::ToolRun run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(tavtest::readFile(args.back()), sox);
  }
  // Batch outputs take the extension too.
  const std::string outDir = f.dir.file("out");
  ASSERT_EQ(runTool({"convert", "--to", "gsm", "--out-dir", outDir, f.in}).exitCode, 0);
  EXPECT_EQ(tavtest::readFile(outDir + "/in.gsm"), sox);
}

// The frames are AIFC's and snd's: kept as stored both ways. WAVE packs two
// in a block, so they are decoded and coded again.
TEST(RawGsm, KeptAsStoredIntoAifcAndSnd) {
  Files f;
  const Bytes sox = tavtest::readFile(f.sox);
  for (const char* via : {"kept.aifc", "kept.snd"}) {
    SCOPED_TRACE(via);
    const std::string mid = f.dir.file(via), back = f.dir.file(std::string(via) + ".gsm");
    ASSERT_EQ(runTool({"convert", f.sox, mid}).exitCode, 0);
    const tavtest::ToolRun info = runTool({"info", mid});
    EXPECT_EQ(infoLine(info.out, "Encoding"), "GSM 6.10");
    EXPECT_EQ(infoLine(info.out, "Data size"), std::to_string(sox.size()));
    ASSERT_EQ(runTool({"convert", mid, back}).exitCode, 0);
    EXPECT_EQ(tavtest::readFile(back), sox);
  }
  const std::string wave = f.dir.file("blocks.wav");
  ASSERT_EQ(runTool({"convert", "-e", "gsm", f.sox, wave}).exitCode, 0);
  const std::vector<int32_t> decoded = tavtest::toolSamples({"--pcm", wave}, f.dir);
  EXPECT_EQ(decoded.size(), static_cast<size_t>(kFrames * 160));
  EXPECT_EQ(decoded, tavtest::soxSamples(wave));
}

// One channel at 8000 Hz: another rate is resampled to it (the file cannot
// say another), --rate of another and more channels are refused, as are PCM
// and -e of anything else; nothing is written then.
TEST(RawGsm, OneChannelAt8000Hz) {
  Files f;
  const std::string fast = f.dir.file("fast.wav"), stereo = f.dir.file("stereo.wav");
  tavtest::runShell("sox -R -V1 " + shellQuoted(f.in) + " -r 22050 " + shellQuoted(fast));
  tavtest::runShell("sox -R -V1 " + shellQuoted(f.in) + " -c 2 " + shellQuoted(stereo));
  const std::string out = f.dir.file("out.gsm");
  ASSERT_EQ(runTool({"convert", fast, out}).exitCode, 0);
  // 4100 samples at 8000 Hz, whatever the rate they came at.
  EXPECT_EQ(tavtest::readFile(out).size(), kFrames * kFrameBytes);
  EXPECT_EQ(tavtest::soxSamples(out).size(), static_cast<size_t>(kFrames * 160));
  ASSERT_EQ(runTool({"convert", "--rate", "8000", fast, out}).exitCode, 0);
  EXPECT_EQ(tavtest::readFile(out).size(), kFrames * kFrameBytes);

  const struct {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {
      {{"convert", stereo, out}, "raw GSM holds GSM 6.10 of 1 channel, not 2"},
      {{"convert", "--rate", "16000", f.in, out}, "raw GSM holds 8000 Hz only"},
      {{"convert", "--pcm", f.in, out}, "--pcm asks for PCM; raw GSM holds GSM 6.10 only"},
      {{"convert", "-e", "signed", f.in, out}, "raw GSM holds gsm (-e signed"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.says);
    std::filesystem::remove(out);
    const tavtest::ToolRun run = runTool(r.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// Every frame opens with 0xD in its top four bits, and at least eight of
// them are there. A cut last frame is left out, as sox and ffmpeg leave it.
TEST(RawGsm, KnownByEveryFramesMagic) {
  Files f;
  const Bytes sox = tavtest::readFile(f.sox);
  auto frames = [&](size_t n) { return Bytes(sox.begin(), sox.begin() + n * kFrameBytes); };
  // The sound twice: past the kilobyte the host's sniffing looks at.
  Bytes twice = sox;
  twice.insert(twice.end(), sox.begin(), sox.end());
  auto marred = [&](size_t frame) {
    Bytes b = twice;
    b[frame * kFrameBytes] = 0x1D;
    return b;
  };
  Bytes cut = sox, cutOther = sox;
  cut.insert(cut.end(), sox.begin(), sox.begin() + 10);
  cutOther.insert(cutOther.end(), {0x01, 0x02, 0x03});
  Bytes notGsm(kFrames * kFrameBytes);
  for (size_t i = 0; i < notGsm.size(); ++i) notGsm[i] = static_cast<uint8_t>(i * 7);
  // Cyrillic UTF-8 whose letters' lead bytes (0xD0) fall where frames start.
  Bytes cyrillic;
  for (int frame = 0; frame < 9; ++frame) {
    for (int letter = 0; letter < 16; ++letter) cyrillic.insert(cyrillic.end(), {0xD0, 0x94});
    cyrillic.push_back(' ');
  }
  const struct {
    const char* name;
    Bytes bytes;
    int frames;           // 0: refused
    const char* refusal;  // what the refusal says
  } cases[] = {
      {"eight frames", frames(8), 8, ""},
      {"seven frames", frames(7), 0, "not a sound this tool reads"},
      {"a cut last frame", cut, kFrames, ""},
      {"a cut last frame without the magic", cutOther, 0, "no raw GSM file"},
      {"a frame without it among the first", marred(3), 0, "not a sound this tool reads"},
      {"a frame without it past the first kilobyte", marred(2 * kFrames - 1), 0, "no raw GSM file"},
      {"other bytes", notGsm, 0, "not a sound this tool reads"},
      {"text whose lead bytes carry the magic", cyrillic, 0, "not a sound this tool reads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = f.dir.file("case.gsm"), out = f.dir.file("case.wav");
    tavtest::writeFile(path, c.bytes);
    std::filesystem::remove(out);
    const tavtest::ToolRun info = runTool({"info", path});
    const tavtest::ToolRun run = runTool({"convert", "--pcm", path, out});
    if (c.frames == 0) {
      EXPECT_NE(info.exitCode, 0);
      EXPECT_NE(info.err.find(c.refusal), std::string::npos) << info.err;
      EXPECT_NE(run.exitCode, 0);
      EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(infoLine(info.out, "Frames"), std::to_string(c.frames * 160));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(tavtest::soxSamples(out), tavtest::soxSamples(path));
  }
}

}  // namespace
