// convert --rate, --channels, --gain and --norm against sox (undithered,
// -D): its channels, gain and norm effects are the oracle sample for sample,
// its `rate` within the difference of the two resamplers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/session.h"
#include "support/text.h"

namespace {

using tavtest::fixture;
using tavtest::runProgram;
using tavtest::runTool;

constexpr const char* kSox = "/usr/bin/sox";

// The samples of a file as sox reads them, 32-bit left-justified.
std::vector<int32_t> soxSamples(const std::string& path) {
  const tavtest::ToolRun run = runProgram(kSox, {"-V1", path, "-t", "s32", "-"});
  EXPECT_EQ(run.exitCode, 0) << path << ": " << run.err;
  std::vector<int32_t> s(run.out.size() / 4);
  std::memcpy(s.data(), run.out.data(), s.size() * 4);
  return s;
}

std::string soxInfo(const std::string& what, const std::string& path) {
  const tavtest::ToolRun run = runProgram("/usr/bin/soxi", {what, path});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

struct Difference {
  double maxAbs = 0;      // of full scale
  double snr = INFINITY;  // dB, of the reference to the difference
};

Difference difference(const std::vector<int32_t>& ours, const std::vector<int32_t>& theirs) {
  Difference d;
  double signal = 0, noise = 0;
  for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
    const double a = ours[i] / 2147483648.0, b = theirs[i] / 2147483648.0;
    d.maxAbs = std::max(d.maxAbs, std::fabs(a - b));
    signal += b * b;
    noise += (a - b) * (a - b);
  }
  if (noise > 0) d.snr = 10 * std::log10(signal / noise);
  return d;
}

TEST(ProcessTool, ChannelsGainAndNormAreSoxsSamples) {
  // Everything in double, rounded once by the writer as sox rounds; 24-bit
  // sources normalised may differ by one step where sox's integer gain rounds
  // the other way, float ones by half a step of float32 at full scale. The
  // output keeps the source's encoding and width.
  struct Case {
    const char* source;
    std::vector<std::string> ours, sox;
    double slack;  // of full scale
  } cases[] = {
      {"pcm/wave_s16_stereo.wav", {"--channels", "1"}, {"channels", "1"}, 0},
      {"pcm/aiff_s8_mono.aiff", {"--channels", "2"}, {"channels", "2"}, 0},
      {"pcm/wave_u8_mono.wav", {"--gain", "-3.5"}, {"gain", "-3.5"}, 0},
      {"pcm/wave_s16_stereo.wav", {"--gain", "-3.5"}, {"gain", "-3.5"}, 0},
      {"pcm/wave_s24_stereo.wav", {"--channels", "1"}, {"channels", "1"}, 0},
      {"pcm/wave_s16_stereo.wav", {"--norm"}, {"norm"}, 0},
      {"pcm/aiff_s8_mono.aiff", {"--norm=-6"}, {"norm", "-6"}, 0},
      {"pcm/wave_s24_stereo.wav", {"--norm=-6"}, {"norm", "-6"}, 1.0 / (1 << 23)},
      {"codecs/sox_float32_mono.wav", {"--gain", "-2"}, {"gain", "-2"}, 1.0 / (1 << 24)},
      {"codecs/sox_float32_three.wav", {"--channels", "1"}, {"channels", "1"}, 1.0 / (1 << 24)},
      {"pcm/aiff_s16_stereo.aiff",
       {"--channels", "1", "--gain", "2"},
       {"channels", "1", "gain", "2"},
       0},
  };
  tavtest::TempDir dir;
  for (const Case& c : cases) {
    const std::string in = fixture(c.source);
    const std::string ext = std::string(c.source).substr(std::string(c.source).rfind('.'));
    SCOPED_TRACE(std::string(c.source) + " " + c.sox[0]);
    const std::string ours = dir.file("ours" + ext), theirs = dir.file("sox" + ext);
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.ours.begin(), c.ours.end());
    args.insert(args.end(), {in, ours});
    ASSERT_EQ(runTool(args).exitCode, 0);
    std::vector<std::string> soxArgs = {"-D", in, theirs};
    soxArgs.insert(soxArgs.end(), c.sox.begin(), c.sox.end());
    ASSERT_EQ(runProgram(kSox, soxArgs).exitCode, 0);
    EXPECT_EQ(soxInfo("-c", ours), soxInfo("-c", theirs));
    EXPECT_EQ(soxInfo("-b", ours), soxInfo("-b", in));
    EXPECT_EQ(soxInfo("-e", ours), soxInfo("-e", in));
    const std::vector<int32_t> a = soxSamples(ours), b = soxSamples(theirs);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
      ASSERT_LE(std::fabs(static_cast<double>(a[i]) - b[i]) / 2147483648.0, c.slack)
          << "sample " << i;
  }
}

TEST(ProcessTool, ResamplesAsSoxsRateVeryHigh) {
  // libsoxr at its very-high preset against sox's own `rate -v`: the same
  // length, and outputs apart by less than one 16-bit step (README states
  // the measured difference).
  tavtest::TempDir dir;
  const std::string sine = dir.file("sine.wav");
  ASSERT_EQ(runProgram(kSox, {"-D", "-n", "-r", "22050", "-b", "16", sine, "synth", "2", "sine",
                              "997", "gain", "-1"})
                .exitCode,
            0);
  struct Case {
    std::string source;
    const char* bits;
    double snr;  // at least, dB
  } cases[] = {{std::string(TAVSOUND_EXAMPLES) + "/hello.wav", "16", 85},
               {std::string(TAVSOUND_EXAMPLES) + "/hello.wav", "24", 93},
               {sine, "24", 125}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " at " + c.bits + " bits");
    const std::string ours = dir.file("ours.wav"), theirs = dir.file("sox.wav");
    ASSERT_EQ(runTool({"convert", "--rate", "48000", "--quality", "very-high", "-b", c.bits,
                       c.source, ours})
                  .exitCode,
              0);
    ASSERT_EQ(runProgram(kSox, {"-D", c.source, "-b", c.bits, "-r", "48000", theirs, "rate", "-v"})
                  .exitCode,
              0);
    EXPECT_EQ(soxInfo("-r", ours), "48000\n");
    const std::vector<int32_t> a = soxSamples(ours), b = soxSamples(theirs);
    ASSERT_EQ(a.size(), b.size());  // sox's length: the input's at the new rate, rounded
    const Difference d = difference(a, b);
    EXPECT_LE(d.maxAbs, 1.0 / 32768);
    EXPECT_GE(d.snr, c.snr);
  }
}

TEST(ProcessTool, ExactRateInputAndMovedMarkers) {
  tavtest::TempDir dir;
  // 22254.545 Hz AIFF to 44100: sox's samples at its default (high) quality.
  const std::string aiff = fixture("rates/aiff22k_8bit.aiff"), out = dir.file("aiff.wav");
  const std::string soxOut = dir.file("sox.wav");
  ASSERT_EQ(runTool({"convert", "--rate", "44100", aiff, out}).exitCode, 0);
  ASSERT_EQ(runProgram(kSox, {"-D", aiff, "-r", "44100", soxOut, "rate"}).exitCode, 0);
  EXPECT_EQ(soxSamples(out), soxSamples(soxOut));
  // An snd resource's rate: frames = round(frames x 44100 / 22254.545).
  const std::string snd = fixture("snd/standard_8bit_mono.snd"), sndOut = dir.file("snd.aiff");
  ASSERT_EQ(runTool({"convert", "--rate", "44100", snd, sndOut}).exitCode, 0);
  const std::string before = runTool({"info", "--json", snd}).out;
  const size_t at = before.find("\"frames\":");
  ASSERT_NE(at, std::string::npos);
  const long frames = std::stol(before.substr(at + 9));
  const long expected = std::lround(std::floor(frames * 44100 / (22254545.0 / 1000) + 0.5));
  EXPECT_EQ(soxInfo("-s", sndOut), std::to_string(expected) + "\n");
  EXPECT_EQ(soxInfo("-r", sndOut), "44100\n");

  // Cue points, the loop and the release loop at the new frames, rounded
  // halves up; a fractional rate kept exact in AIFF.
  struct Case {
    const char* source;
    std::vector<std::string> args;
    const char* out;
    std::vector<std::string> lines;
  } cases[] = {
      {"meta/wave_markers_text.wav",
       {"--rate", "44100"},
       "m.wav",
       {"Frames          : 551", "Loop            : frames 110 to 441", "frame 55 ", "frame 221 ",
        "frame 386 ", "Channel mask    : 0x3"}},
      {"meta/aiff_fidelity.aiff",
       {"--rate", "16000"},
       "m.aiff",
       {"Loop            : frames 40 to 120, markers 3 to 12",
        "Release loop    : frames 160 to 180, markers 4 to 5", "frame 10 ", "frame 100 "}},
      {"meta/aiff_fidelity.aiff",
       {"--rate", "22254.5454"},
       "f.aiff",
       {"Sample rate     : 22254.545", "Frames          : 278", "frame 14 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {fixture(c.source), dir.file(c.out)});
    ASSERT_EQ(runTool(args).exitCode, 0);
    const std::string info = runTool({"info", dir.file(c.out)}).out;
    for (const std::string& line : c.lines)
      EXPECT_TRUE(tavtest::contains(info, line)) << line << "\n" << info;
  }
  // The region of cue 9 ([40, 60) at 8000 Hz) is [221, 331) at 44100.
  const std::vector<uint8_t> wave = tavtest::readFile(dir.file("m.wav"));
  const std::string bytes(wave.begin(), wave.end());
  const size_t ltxt = bytes.find("ltxt");
  ASSERT_NE(ltxt, std::string::npos);
  EXPECT_EQ(tavtest::le32(wave, ltxt + 8), 9u);
  EXPECT_EQ(tavtest::le32(wave, ltxt + 12), 110u);
  // A mono mix keeps no stereo channel mask.
  ASSERT_EQ(runTool({"convert", "--channels", "1", fixture("meta/wave_markers_text.wav"),
                     dir.file("mono.wav")})
                .exitCode,
            0);
  EXPECT_FALSE(tavtest::contains(runTool({"info", dir.file("mono.wav")}).out, "Channel mask"));
}

TEST(ProcessTool, ClippingWarnedAndBadOptionsRefused) {
  tavtest::TempDir dir;
  const std::string in = fixture("pcm/wave_s16_stereo.wav"), out = dir.file("o.wav");
  // sox counts the same samples past full scale.
  const tavtest::ToolRun loud = runTool({"convert", "--gain", "12", in, out});
  EXPECT_EQ(loud.exitCode, 0);
  const tavtest::ToolRun soxLoud = runProgram(kSox, {"-D", in, dir.file("s.wav"), "gain", "12"});
  const size_t at = soxLoud.err.find("clipped ");
  ASSERT_NE(at, std::string::npos) << soxLoud.err;
  const std::string count = soxLoud.err.substr(at + 8, soxLoud.err.find(' ', at + 8) - at - 8);
  EXPECT_TRUE(tavtest::contains(loud.err, ": warning: " + count + " samples clipped")) << loud.err;
  // A normalised peak reaches full scale and no further, resampled or not.
  EXPECT_FALSE(tavtest::contains(runTool({"convert", "--norm", in, out}).err, "clipped"));
  const std::string hello = std::string(TAVSOUND_EXAMPLES) + "/hello.wav";
  const tavtest::ToolRun resampled = runTool({"convert", "--rate", "44100", "--norm", hello, out});
  EXPECT_EQ(resampled.exitCode, 0);
  EXPECT_FALSE(tavtest::contains(resampled.err, "clipped")) << resampled.err;
  const tavtest::ToolRun stat = runProgram(kSox, {out, "-n", "stat"});
  EXPECT_TRUE(tavtest::contains(stat.err, "Volume adjustment:        1.000\n")) << stat.err;

  const std::vector<std::string> refused[] = {
      {"--channels", "3"}, {"--rate", "0"},       {"--rate", "48k"},     {"--gain", "x"},
      {"--norm=3"},        {"--quality", "best"}, {"--quality", "high"},  // without --rate
  };
  const tavtest::ToolRun three =
      runTool({"convert", "--channels", "2", fixture("codecs/sox_float32_three.wav"), out});
  EXPECT_EQ(three.exitCode, 1);
  EXPECT_TRUE(tavtest::contains(three.err, "takes a mono or stereo input, not 3 channels"));
  for (const std::vector<std::string>& options : refused) {
    SCOPED_TRACE(options[0]);
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {in, out});
    const tavtest::ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
  }
}

TEST(ProcessTool, LibsoxrLoadedOnlyToResample) {
  // The tool does not need it to start.
  const tavtest::ToolRun run = runProgram("/usr/bin/readelf", {"-d", TAVSOUND_TOOL_PATH});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(tavtest::contains(run.out, "(NEEDED)"));
  EXPECT_FALSE(tavtest::contains(run.out, "soxr"));

  // Without the library (hidden in a mount namespace of its own, where the
  // system lets us make one) --rate fails naming it, other processing works,
  // and no output is left.
  tavtest::TempDir dir;
  const std::string in = fixture("pcm/wave_s16_stereo.wav");
  const std::string script =
      "lib=$(readlink -f /usr/lib/x86_64-linux-gnu/libsoxr.so.0) && mount --bind /dev/null "
      "\"$lib\" || exit 77; tool=\"$0\"; \"$tool\" convert --rate 44100 \"$1\" \"$2\"; "
      "echo \"rate $?\"; \"$tool\" convert --gain -1 \"$1\" \"$3\"; echo \"gain $?\"";
  const tavtest::ToolRun hidden =
      runProgram("/usr/bin/unshare", {"-m", "/bin/sh", "-c", script, TAVSOUND_TOOL_PATH, in,
                                      dir.file("rate.wav"), dir.file("gain.wav")});
  if (hidden.exitCode == 77 || hidden.out.empty())
    GTEST_SKIP() << "no mount namespace here: " << hidden.err;
  EXPECT_TRUE(tavtest::contains(hidden.out, "rate 1\n")) << hidden.out << hidden.err;
  EXPECT_TRUE(tavtest::contains(hidden.err, "resampling needs libsoxr (libsoxr.so.0)"))
      << hidden.err;
  EXPECT_TRUE(tavtest::contains(hidden.out, "gain 0\n")) << hidden.out << hidden.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("rate.wav")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("gain.wav")));
}

}  // namespace
