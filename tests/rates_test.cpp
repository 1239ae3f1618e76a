// Sample rates with a fraction (the classic Mac rates 244800/11 and
// 122400/11 Hz) kept as stored on every path that can hold them, rounded
// where only whole rates fit, and a rate of 0 refused as a damaged header.
// sox is the oracle for reading 80-bit rates and WAVE rates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "import_support.h"
#include "tavsound/embed.h"
#include "tavsound/rate.h"

namespace {

using namespace importtest;
using tavtest::fixture;
using tavtest::runProgram;
using tavtest::runTool;
using tavtest::TempDir;

constexpr double k22k = 244800.0 / 11, k11k = 122400.0 / 11;

uint32_t rbe16(const Bytes& b, size_t at) {
  return uint32_t{b[at]} << 8 | b[at + 1];
}
uint32_t rbe32(const Bytes& b, size_t at) {
  return rbe16(b, at) << 16 | rbe16(b, at + 2);
}
std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", p[i]);
    s += two;
  }
  return s;
}

// The rate fields of a file as stored: AIFF's 80-bit value; snd's 16.16
// field, then the extended header's 80-bit value when it has one.
std::string storedRate(const Bytes& b) {
  if (b.size() > 12 && std::memcmp(b.data(), "FORM", 4) == 0) {
    for (size_t at = 12; at + 26 <= b.size(); at += 8 + ((rbe32(b, at + 4) + 1) & ~1u))
      if (std::memcmp(&b[at], "COMM", 4) == 0) return hex(&b[at + 16], 10);
    return "no COMM";
  }
  size_t at = 4 + (rbe16(b, 0) == 1 ? 6 * rbe16(b, 2) : 0);
  at += 2 + 8 * rbe16(b, at);
  if (at + 22 > b.size()) return "short";
  const std::string fixed = hex(&b[at + 8], 4);
  return b[at + 20] == 0 ? fixed : fixed + " " + hex(&b[at + 26], 10);
}

const char* const k22kAiff = "400daddd1745d1745d17";  // 244800/11, nearest 80-bit value
const char* const k11kAiff = "400caddd1745d1745d17";  // 122400/11

class Rates : public tavtest::Session {};

// What a host sees in the record: the whole rate where the specified fields
// are, the exact one in the reserved area.
TEST_F(Rates, RecordKeepsTheWholeRateAndCarriesTheExactOne) {
  struct Case {
    const char* file;
    const ZELID* classId;
    int32_t whole, byteRate;
    const char* exact;
  } cases[] = {
      {"rates/snd22k_standard.snd", &CLSID_SNDAGENT, 22254, 22254, k22kAiff},
      {"rates/snd11k_extended.snd", &CLSID_SNDAGENT, 11127, 2 * 11127, k11kAiff},
      {"rates/aiff22k_8bit.aiff", &CLSID_AIFF, 22254, 22254, k22kAiff},
      {"rates/aiff11k_16bit.aiff", &CLSID_AIFF, 11127, 2 * 11127, k11kAiff},
      {"pcm/aiff_s16_stereo.aiff", &CLSID_AIFF, 8000, 32000, "00000000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto receptor = bufferReceptor(host());
    ASSERT_EQ(readBuffered(host(), *c.classId, fixture(c.file), receptor.get()), kResultOk);
    const ZELSOUNDFORMAT& f = receptor->offer.format;
    EXPECT_EQ(f.iFrameRate, c.whole);
    EXPECT_EQ(receptor->offer.rate, c.whole);
    EXPECT_EQ(f.iByteRate, c.byteRate);
    EXPECT_EQ(hex(f.iExactRate, 10), c.exact);
  }
}

// snd -> AIFF -> snd and AIFF -> snd -> AIFF (standard and extended snd
// headers), and each container into itself, give back the rate bytes.
TEST(RateRoundTrips, GiveBackTheSourceRateBytes) {
  TempDir dir;
  struct Case {
    const char* file;
    const char* via;  // extension of the middle file
  } cases[] = {
      {"rates/snd22k_standard.snd", "aiff"}, {"rates/snd11k_extended.snd", "aiff"},
      {"rates/aiff22k_8bit.aiff", "snd"},    {"rates/aiff11k_16bit.aiff", "snd"},
      {"rates/aiff22k_8bit.aiff", "aiff"},   {"rates/snd22k_standard.snd", "snd"},
      {"rates/snd11k_extended.snd", "snd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " via " + c.via);
    const std::string in = fixture(c.file);
    const std::string ext = std::filesystem::path(in).extension().string();
    const std::string mid = dir.file(std::string("mid.") + c.via), out = dir.file("out" + ext);
    ASSERT_EQ(runTool({"convert", in, mid}).exitCode, 0);
    ASSERT_EQ(runTool({"convert", mid, out}).exitCode, 0);
    const std::string source = storedRate(tavtest::readFile(in));
    const std::string back = storedRate(tavtest::readFile(out));
    // snd headers written here carry the 80-bit field only in the extended kind.
    EXPECT_EQ(back, source);
  }
  // The snd written from the classic-rate AIFF holds the classic code.
  const std::string snd = dir.file("22k.snd");
  ASSERT_EQ(runTool({"convert", fixture("rates/aiff22k_8bit.aiff"), snd}).exitCode, 0);
  EXPECT_EQ(storedRate(tavtest::readFile(snd)), "56ee8ba3");
}

// sox reads the 80-bit rates written here with their fraction, and WAVE's
// whole rate as the nearest one, byte rate to match.
TEST(RateRoundTrips, SoxReadsTheExactRateAndWaveGetsTheNearest) {
  TempDir dir;
  struct Case {
    const char* file;
    const char* target;
    const char* sox;  // sox --i -r
  } cases[] = {
      {"rates/snd22k_standard.snd", "out.aiff", "22254.5"},
      {"rates/snd11k_extended.snd", "out.aifc", "11127.3"},
      {"rates/aiff22k_8bit.aiff", "out.wav", "22255"},
      {"rates/snd11k_extended.snd", "out.wav", "11127"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " to " + c.target);
    const std::string out = dir.file(c.target);
    ASSERT_EQ(runTool({"convert", fixture(c.file), out}).exitCode, 0);
    const tavtest::ToolRun sox = runProgram("/usr/bin/sox", {"--i", "-r", out});
    ASSERT_EQ(sox.exitCode, 0) << sox.err;
    EXPECT_EQ(sox.out, std::string(c.sox) + "\n");
    if (out.ends_with(".wav")) {
      const Bytes w = tavtest::readFile(out);
      auto le = [&w](size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | w[at + i];
        return v;
      };
      EXPECT_EQ(le(28, 4), le(24, 4) * le(32, 2));  // byte rate = rate x block align
    }
  }
}

TEST(RateInfo, ShowsTheFractionInTextJsonAndTheCApi) {
  const std::string path = fixture("rates/snd22k_standard.snd");
  const tavtest::ToolRun text = runTool({"info", path});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("Sample rate     : 22254.545\n"), std::string::npos) << text.out;
  // 32 frames at 244800/11 Hz.
  EXPECT_NE(text.out.find("Duration        : 0.001438 s\n"), std::string::npos) << text.out;
  const tavtest::ToolRun json = runTool({"info", "--json", path});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_NE(json.out.find("\"sample_rate\": 22254.545454545456,"), std::string::npos) << json.out;
  // Whole rates stay whole numbers.
  const tavtest::ToolRun whole = runTool({"info", "--json", fixture("pcm/aiff_s16_stereo.aiff")});
  EXPECT_NE(whole.out.find("\"sample_rate\": 8000,"), std::string::npos) << whole.out;

  tav_host* host = nullptr;
  ASSERT_EQ(tav_host_new(TAVSOUND_MODULE_DIR, &host), kResultOk) << tav_last_error();
  for (const auto& [file, whole, exact] : {std::tuple{"rates/aiff11k_16bit.aiff", 11127, k11k},
                                           std::tuple{"rates/snd22k_standard.snd", 22254, k22k},
                                           std::tuple{"pcm/aiff_s16_stereo.aiff", 8000, 8000.0}}) {
    SCOPED_TRACE(file);
    tav_sound* sound = nullptr;
    ASSERT_EQ(tav_sound_open_file(host, fixture(file).c_str(), nullptr, &sound), kResultOk);
    tav_info info{};
    info.size = sizeof info;
    double rate = 0;
    EXPECT_EQ(tav_sound_info(sound, &info), kResultOk);
    EXPECT_EQ(tav_sound_rate(sound, &rate), kResultOk);
    EXPECT_EQ(info.sample_rate, whole);
    EXPECT_NEAR(rate, exact, 1e-9);
    tav_sound_free(sound);
  }
  double rate = 0;
  EXPECT_EQ(tav_sound_rate(nullptr, &rate), kResultFailed);
  tav_host_free(host);
}

// The conversions between the rate fields, on the values where they can go
// wrong: the classic codes, halves, the ends of the 16.16 range, non-rates.
TEST(RateFields, ConvertExactlyAndRoundToNearest) {
  auto ext = [](const char* hexText) {
    uint8_t b[10];
    for (int i = 0; i < 10; ++i) std::sscanf(hexText + 2 * i, "%2hhx", &b[i]);
    return std::vector<uint8_t>(b, b + 10);
  };
  struct ToFixed {
    const char* extended;
    bool ok;
    uint32_t fixed;
  } toFixed[] = {
      {k22kAiff, true, 0x56EE8BA3},
      {k11kAiff, true, 0x2B7745D1},
      {"400eac44000000000000", true, 0xAC440000},  // 44100
      {"3fef8000000000000000", true, 1},           // 2^-16 x 1
      {"3fee8000000000000000", true, 1},           // 2^-17: a half, away from zero
      {"3fed8000000000000000", false, 0},          // rounds to 0
      {"400effffffffffffffff", false, 0},          // 65535.99999...: past the field
      {"400effff000000000000", true, 0xFFFF0000},  // 65535
      {"400f8000000000000000", false, 0},          // 65536
      {"c00daddd1745d1745d17", false, 0},          // negative
      {"7fffc000000000000000", false, 0},          // NaN
      {"00000000000000000000", false, 0},
  };
  for (const ToFixed& c : toFixed) {
    SCOPED_TRACE(c.extended);
    uint32_t fixed = 0;
    EXPECT_EQ(tavrate::extendedToFixed(ext(c.extended).data(), &fixed), c.ok);
    if (c.ok) {
      EXPECT_EQ(fixed, c.fixed);
    }
  }
  // Every 16.16 value is an extended value exactly: it comes back the same.
  for (uint32_t fixed : {1u, 0x8000u, 0x10000u, 0x56EE8BA3u, 0x2B7745D1u, 0xFFFFFFFFu}) {
    uint8_t be[10];
    uint32_t back = 0;
    tavrate::fixedToExtended(fixed, be);
    EXPECT_TRUE(tavrate::extendedToFixed(be, &back));
    EXPECT_EQ(back, fixed);
  }

  struct Record {
    const char* extended;
    int32_t frameRate;
    bool exact;
    int32_t nearest;
  } records[] = {
      {k22kAiff, 22254, true, 22255},
      {k11kAiff, 11127, true, 11127},
      {"400dadde000000000000", 22255, false, 22255},  // a whole number is no exact rate
      {"400daddd000000000000", 22254, true, 22255},   // 22254.5: halves go up
      {k22kAiff, 22050, false, 22050},        // iFrameRate changed without it: stale, ignored
      {"bfff8000000000000000", 0, false, 0},  // -1
      {"3ffe8000000000000000", 0, false, 0},  // 0.5: below 1 Hz
      {"401e8000000000000001", INT32_MIN, false, INT32_MIN},  // 2^31 and a bit
  };
  for (const Record& c : records) {
    SCOPED_TRACE(c.extended);
    ZELSOUNDFORMAT f{};
    f.iFrameRate = c.frameRate;
    std::memcpy(f.iExactRate, ext(c.extended).data(), 10);
    EXPECT_EQ(tavrate::hasExactRate(f), c.exact);
    EXPECT_EQ(tavrate::nearestWholeRate(f), c.nearest);
    if (!c.exact) {
      EXPECT_EQ(tavrate::frameRateOf(f), c.frameRate);
    }
  }
}

// Headers without a rate: refused by every parser, and the tool writes no
// file from them.
TEST_F(Rates, RateZeroIsADamagedHeader) {
  AiffShape zeroAiff;
  zeroAiff.rate = 0;
  struct Case {
    const char* what;
    const ZELID* classId;
    Bytes bytes;
  } cases[] = {
      {"WAVE", &CLSID_WAVE, tavtest::readFile(fixture("rates/rate0.wav"))},
      {"snd standard", &CLSID_SNDAGENT, tavtest::readFile(fixture("rates/rate0_standard.snd"))},
      {"snd extended", &CLSID_SNDAGENT, tavtest::readFile(fixture("rates/rate0_extended.snd"))},
      {"AIFF", &CLSID_AIFF, aiffFile(zeroAiff, Bytes(8, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto receptor = bufferReceptor(host());
    EXPECT_EQ(readBytes(host(), *c.classId, c.bytes, receptor.get(), IID_IZELRECEPTORSOUNDBUFFER),
              kResultFailed);
    EXPECT_FALSE(receptor->offer.formatSet);
  }
  TempDir dir;
  for (const char* file : {"rates/rate0.wav", "rates/rate0_fork.rsrc"}) {
    for (const char* target : {"out.wav", "out.aiff", "out.snd"}) {
      SCOPED_TRACE(std::string(file) + " to " + target);
      const std::string out = dir.file(target);
      const tavtest::ToolRun run = runTool({"convert", fixture(file), out});
      EXPECT_NE(run.exitCode, 0);
      EXPECT_NE(run.err.find("damaged"), std::string::npos) << run.err;
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
}

}  // namespace
