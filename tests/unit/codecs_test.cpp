// The TAVCODECS decoding steps against plain references, over every input
// they can meet: G.711's tables, MACE's step lookup, index update and
// saturation, the MS ADPCM step, and float's lanes against its plain loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "codecs/float.h"
#include "codecs/g711.h"
#include "codecs/mace.h"
#include "codecs/msadpcm.h"
#include "frame/encodings.h"

namespace {

// G.711 as the recommendation states it: sign, 3-bit segment, 4-bit
// mantissa; µ-law codes are sent inverted, A-law codes with the even bits
// inverted. Scaled to 16 bits (µ-law's 14-bit range times 4, A-law's 13-bit
// range times 8).
int32_t ulawReference(uint8_t code) {
  const uint32_t u = static_cast<uint8_t>(~code);
  const int32_t magnitude = 4 * ((static_cast<int32_t>(2 * (u & 15) + 33) << ((u >> 4) & 7)) - 33);
  return (u & 0x80) != 0 ? -magnitude : magnitude;
}
int32_t alawReference(uint8_t code) {
  const uint32_t a = code ^ 0x55u;
  const uint32_t segment = (a >> 4) & 7, mantissa = a & 15;
  const int32_t magnitude =
      8 * (segment == 0 ? static_cast<int32_t>(2 * mantissa + 1)
                        : static_cast<int32_t>(2 * mantissa + 33) << (segment - 1));
  return (a & 0x80) != 0 ? magnitude : -magnitude;
}

TEST(G711, TablesAndLoopAreTheReferenceForEveryCode) {
  struct Law {
    const char* name;
    const std::array<int16_t, 256>& table;
    int32_t (*reference)(uint8_t);
  };
  const Law laws[] = {{"u-law", tav::kUlawTable, ulawReference},
                      {"A-law", tav::kAlawTable, alawReference}};
  uint8_t codes[256];
  for (uint32_t i = 0; i < 256; ++i) codes[i] = static_cast<uint8_t>(i);
  for (const Law& law : laws) {
    SCOPED_TRACE(law.name);
    int16_t out[256];
    tav::expandCodes(law.table, codes, 256, out);
    for (uint32_t i = 0; i < 256; ++i) {
      ASSERT_EQ(out[i], law.reference(codes[i])) << "code " << i;
      ASSERT_EQ(law.table[i], law.reference(codes[i])) << "code " << i;
    }
  }
  // The ends of both ranges.
  EXPECT_EQ(ulawReference(0x00), -32124);
  EXPECT_EQ(ulawReference(0x80), 32124);
  EXPECT_EQ(alawReference(0x2A), -32256);
  EXPECT_EQ(alawReference(0xAA), 32256);
}

// The lanes against the plain loop: every code at every place of a run of
// sixteen (codes 0..255 shifted by each offset), every length of tail, and
// random runs.
TEST(G711, LanesAreThePlainLoop) {
  struct Law {
    const char* name;
    const std::array<int16_t, 256>& table;
    void (*lanes)(const uint8_t*, uint32_t, int16_t*);
  };
  const Law laws[] = {{"u-law", tav::kUlawTable, tav::expandUlaw},
                      {"A-law", tav::kAlawTable, tav::expandAlaw}};
  std::mt19937 random(711);
  std::vector<uint8_t> codes(256 + 16 + 4096);
  for (const Law& law : laws) {
    SCOPED_TRACE(law.name);
    for (uint32_t offset = 0; offset < 16; ++offset) {
      for (uint32_t i = 0; i < 256 + 16; ++i) codes[i] = static_cast<uint8_t>(i + offset);
      for (const uint32_t length : {256u + 16u, 0u, 1u, 15u, 16u, 17u, 31u, 33u}) {
        std::vector<int16_t> want(length + 1, 7), got(length + 1, 7);
        tav::expandCodes(law.table, codes.data(), length, want.data());
        law.lanes(codes.data(), length, got.data());
        ASSERT_EQ(got, want) << "offset " << offset << ", length " << length;
      }
    }
    for (int run = 0; run < 20; ++run) {
      const uint32_t length = random() % 4096;
      for (uint32_t i = 0; i < length; ++i) codes[i] = static_cast<uint8_t>(random());
      std::vector<int16_t> want(length), got(length);
      tav::expandCodes(law.table, codes.data(), length, want.data());
      law.lanes(codes.data(), length, got.data());
      ASSERT_EQ(got, want) << "run " << run;
    }
  }
}

// MACE's lookup as the reference decoder does it: the row from the index's
// bits 4-10, codes in the upper half the negated mirrored step less one;
// the index moves by the code's adaptation less 1/32 of itself, never below 0.
TEST(Mace, StepAndIndexAreTheReferenceForEveryIndexAndCode) {
  for (int32_t index = 0; index <= 32767; ++index) {
    for (const bool twoBits : {false, true}) {
      const uint32_t codes = twoBits ? 4 : 8;
      for (uint32_t code = 0; code < codes; ++code) {
        tav::MaceChannel c;
        c.index = static_cast<int16_t>(index);
        const int row = (index >> 4) & 0x7F;
        const uint32_t half = codes / 2;
        const int32_t table = twoBits ? tav::kMaceSteps2[row][code < half ? code : 3 - code]
                                      : tav::kMaceSteps3[row][code < half ? code : 7 - code];
        const int32_t step = code < half ? table : -1 - table;
        const int32_t adapt = twoBits ? tav::kMaceAdapt2[code] : tav::kMaceAdapt3[code];
        const int32_t next = std::max(0, index + adapt - (index >> 5));
        ASSERT_EQ(tav::maceStep(c, code, twoBits), step)
            << "index " << index << " code " << code << " two bits " << twoBits;
        ASSERT_EQ(c.index, next) << "index " << index << " code " << code;
      }
    }
  }
}

TEST(Mace, SaturationAndOutputForEverySum) {
  // Every sum of a step and a level; below the range is -32767, as the
  // reference decoder has it.
  for (int32_t n = -65536; n <= 65535; ++n) {
    const int32_t expected = n > 32767 ? 32767 : n < -32768 ? -32767 : n;
    ASSERT_EQ(tav::maceClip(n), expected) << n;
  }
  // Output repeats the high byte in the low one.
  for (int32_t x = -32768; x <= 32767; ++x) {
    const uint16_t high = static_cast<uint16_t>(x) >> 8;
    ASSERT_EQ(static_cast<uint16_t>(tav::maceOut(x)), static_cast<uint16_t>(high << 8 | high)) << x;
  }
}

// The runs the decompressor uses against the plain step, packet by packet:
// mono and stereo, over random bytes and bytes that hold each chain at its
// bounds, in calls of uneven length (a few codes, across the run's stretch)
// so that the state carries between them as it does between reads.
template <uint32_t PacketBytes>
void checkMaceRuns() {
  std::mt19937 rng(13);
  const uint32_t total = 1201;
  std::vector<std::vector<uint8_t>> inputs;
  for (const uint8_t fill : {0x00, 0xFF, 0x44, 0xBB})
    inputs.emplace_back(2 * PacketBytes * total, fill);
  for (int r = 0; r < 4; ++r) {
    std::vector<uint8_t> bytes(2 * PacketBytes * total);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    inputs.push_back(std::move(bytes));
  }
  for (const uint32_t channels : {1u, 2u}) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      const uint8_t* in = inputs[i].data();
      tav::MaceChannel run[2], plain[2];
      std::vector<int16_t> got(6 * channels * total), want(got.size());
      for (uint32_t u = 0; u < total; ++u) {
        for (uint32_t c = 0; c < channels; ++c) {
          const uint8_t* p = in + (u * channels + c) * PacketBytes;
          int16_t* o = want.data() + 6 * channels * u + c;
          if constexpr (PacketBytes == 2) {
            tav::maceDecodePacket3(plain[c], p, o, channels);
          } else {
            tav::maceDecodePacket6(plain[c], *p, o, channels);
          }
        }
      }
      uint32_t done = 0;
      for (const uint32_t n : {1u, 3u, 300u, 600u, total - 904u}) {
        const uint8_t* p = in + done * channels * PacketBytes;
        int16_t* o = got.data() + 6 * channels * done;
        if constexpr (PacketBytes == 2) {
          tav::maceDecodeRun3(run, channels, p, n, o);
        } else {
          tav::maceDecodeRun6(run, channels, p, n, o);
        }
        done += n;
      }
      ASSERT_EQ(done, total);
      const auto mismatch = std::mismatch(got.begin(), got.end(), want.begin());
      ASSERT_TRUE(mismatch.first == got.end()) << "input " << i << " channels " << channels
                                               << " sample " << (mismatch.first - got.begin());
      for (uint32_t c = 0; c < channels; ++c) {
        EXPECT_EQ(run[c].index, plain[c].index);
        EXPECT_EQ(run[c].factor, plain[c].factor);
        EXPECT_EQ(run[c].level, plain[c].level);
        EXPECT_EQ(run[c].prev2, plain[c].prev2);
        EXPECT_EQ(run[c].previous, plain[c].previous);
      }
    }
  }
}

TEST(Mace, RunsAreThePlainStep) {
  checkMaceRuns<2>();
  checkMaceRuns<1>();
}

// The MS ADPCM step as libsndfile computes it: the nibble sign-extended, the
// prediction floored (>> 8), the sample clamped to 16 bits, the new delta
// the old one times the adaptation, >> 8, kept in 16 bits and at least 16.
TEST(MsAdpcm, StepIsTheReferenceForEveryDeltaAndCode) {
  const int16_t samples[][2] = {{0, 0}, {32767, 32767}, {-32768, -32768}, {1234, -4321}};
  for (uint32_t pair = 0; pair < 7; ++pair) {
    const int32_t coef1 = tav::kMsAdpcmCoefs[2 * pair], coef2 = tav::kMsAdpcmCoefs[2 * pair + 1];
    for (int32_t delta = -32768; delta <= 32767; ++delta) {
      const int16_t* s = samples[static_cast<uint32_t>(delta) % 4];
      for (uint32_t code = 0; code < 16; ++code) {
        tav::MsAdpcmChannel c;
        c.coef1 = coef1;
        c.coef2 = coef2;
        c.delta = static_cast<int16_t>(delta);
        c.sample1 = s[0];
        c.sample2 = s[1];
        const int32_t signedCode = static_cast<int32_t>(code ^ 8) - 8;
        const int32_t predict = (s[0] * coef1 + s[1] * coef2) >> 8;
        const int32_t sample = std::clamp(predict + signedCode * delta, -32768, 32767);
        const int16_t adapted = static_cast<int16_t>((tav::kMsAdpcmAdapt[code] * delta) >> 8);
        const int16_t nextDelta = adapted < 16 ? int16_t{16} : adapted;
        ASSERT_EQ(tav::msAdpcmDecode(c, code), sample)
            << "pair " << pair << " delta " << delta << " code " << code;
        ASSERT_EQ(c.delta, nextDelta) << "delta " << delta << " code " << code;
        ASSERT_EQ(c.sample1, sample);
        ASSERT_EQ(c.sample2, s[0]);
      }
    }
  }
}

}  // namespace

namespace {

// The eight chains of four stereo blocks side by side against the plain
// step: every delta with every code in every lane, then long runs of
// random codes from random states (coefficients at the ends of 16 bits too).
TEST(MsAdpcm, FourStereoBlocksAreThePlainStep) {
  const auto compare = [](const uint8_t* const codes[4], uint32_t n, tav::MsAdpcmChannel ch[8]) {
    tav::MsAdpcmChannel plain[8];
    std::copy(ch, ch + 8, plain);
    std::vector<int16_t> got(4 * 2 * n), want(4 * 2 * n);
    int16_t* const out[4] = {got.data(), got.data() + 2 * n, got.data() + 4 * n,
                             got.data() + 6 * n};
    tav::msAdpcmStereo4(codes, n, ch, out);
    for (uint32_t b = 0; b < 4; ++b) {
      for (uint32_t i = 0; i < n; ++i) {
        want[2 * n * b + 2 * i] = tav::msAdpcmDecode(plain[2 * b], codes[b][i] >> 4);
        want[2 * n * b + 2 * i + 1] = tav::msAdpcmDecode(plain[2 * b + 1], codes[b][i] & 15);
      }
    }
    for (uint32_t l = 0; l < 8; ++l) {
      if (ch[l].delta != plain[l].delta || ch[l].sample1 != plain[l].sample1 ||
          ch[l].sample2 != plain[l].sample2)
        return false;
    }
    return got == want;
  };
  const int16_t coefs[][2] = {{256, 0},        {512, -256},      {0, 0},          {192, 64},
                              {240, 0},        {460, -208},      {392, -232},     {32767, 32767},
                              {-32768, 32767}, {-32768, -32767}, {-32768, -32768}};
  const uint32_t pairs = static_cast<uint32_t>(std::size(coefs));
  for (int32_t delta = -32768; delta <= 32767; ++delta) {
    for (uint32_t group = 0; group < 4; ++group) {
      uint8_t bytes[4];
      const uint8_t* codes[4];
      tav::MsAdpcmChannel ch[8];
      for (uint32_t b = 0; b < 4; ++b) {
        const uint32_t code = 4 * group + b;
        bytes[b] = static_cast<uint8_t>(code << 4 | (15 - code));
        codes[b] = bytes + b;
        for (uint32_t c = 0; c < 2; ++c) {
          tav::MsAdpcmChannel& s = ch[2 * b + c];
          const auto& pair = coefs[(static_cast<uint32_t>(delta) + 2 * b + c) % pairs];
          s.coef1 = pair[0];
          s.coef2 = pair[1];
          s.delta = static_cast<int16_t>(delta);
          s.sample1 = static_cast<int16_t>(delta * 7 + static_cast<int32_t>(b));
          s.sample2 = static_cast<int16_t>(-delta * 3 - static_cast<int32_t>(c));
        }
      }
      ASSERT_TRUE(compare(codes, 1, ch)) << "delta " << delta << " group " << group;
    }
  }
  std::mt19937 rng(13);
  for (int run = 0; run < 200; ++run) {
    const uint32_t n = 1 + rng() % 1024;
    std::vector<uint8_t> data(4 * n);
    for (uint8_t& x : data) x = static_cast<uint8_t>(rng());
    const uint8_t* codes[4] = {data.data(), data.data() + n, data.data() + 2 * n,
                               data.data() + 3 * n};
    tav::MsAdpcmChannel ch[8];
    for (tav::MsAdpcmChannel& s : ch) {
      const auto& pair = coefs[rng() % pairs];
      s.coef1 = pair[0];
      s.coef2 = pair[1];
      s.delta = static_cast<int16_t>(rng());
      s.sample1 = static_cast<int16_t>(rng());
      s.sample2 = static_cast<int16_t>(rng());
    }
    ASSERT_TRUE(compare(codes, n, ch)) << "run " << run;
  }
}

// Float to 32-bit integers: the rounding and clipping, then the lanes
// equal to the plain loop for both widths and byte orders, over the edges
// (every value in every lane position, the tail after the last four) and
// random runs of any bits (NaNs, infinities, denormals, huge values) and of
// values around full scale.
template <class Float, bool BigEndian>
void store(Float value, uint8_t* p) {
  using Bits = std::conditional_t<sizeof(Float) == 4, uint32_t, uint64_t>;
  Bits bits;
  std::memcpy(&bits, &value, sizeof bits);
  if constexpr (BigEndian)
    bits = sizeof(Float) == 4 ? __builtin_bswap32(bits) : __builtin_bswap64(bits);
  std::memcpy(p, &bits, sizeof bits);
}

template <class Float, bool BigEndian>
bool lanesArePlain(const std::vector<uint8_t>& stored, uint32_t count) {
  std::vector<uint8_t> got(4 * count + 1, 0xAA), want(4 * count + 1, 0xAA);
  // Odd offsets too: the lanes load and store unaligned.
  tav::floatsToInt32<Float, BigEndian>(stored.data(), count, got.data() + 1);
  tav::floatsToInt32Plain<Float, BigEndian>(stored.data(), count, want.data() + 1);
#if defined(TAV_AVX2_LANES)
  // Little-endian floats eight a step, where this processor can.
  if constexpr (sizeof(Float) == 4 && !BigEndian) {
    if (tav::avx2Available()) {
      std::vector<uint8_t> wide(4 * count + 1, 0xAA);
      tav::floatsToInt32Avx2(stored.data(), count, wide.data() + 1);
      if (wide != want) return false;
    }
  }
#endif
  return got == want;
}

template <class Float, bool BigEndian>
void checkFloatLanes() {
  constexpr Float kScale = 2147483648.0;
  using Limits = std::numeric_limits<Float>;
  const Float edges[] = {0,
                         -0.0,
                         1,
                         -1,
                         std::nextafter(Float{1}, Float{0}),
                         -std::nextafter(Float{1}, Float{0}),
                         std::nextafter(Float{1}, Float{2}),
                         -std::nextafter(Float{1}, Float{2}),
                         Float{2147483647.5} / kScale,
                         Float{2147483647.49} / kScale,
                         Float{2147483646.5} / kScale,
                         Float{-2147483648.5} / kScale,
                         Float{-2147483647.5} / kScale,
                         Float{-2147483649.0} / kScale,
                         Float{0.5} / kScale,
                         Float{1.5} / kScale,
                         Float{2.5} / kScale,
                         Float{-0.5} / kScale,
                         Float{-1.5} / kScale,
                         Float{0.25},
                         Float{-0.75},
                         Limits::quiet_NaN(),
                         -Limits::quiet_NaN(),
                         Limits::signaling_NaN(),
                         Limits::infinity(),
                         -Limits::infinity(),
                         Limits::denorm_min(),
                         -Limits::denorm_min(),
                         Limits::min(),
                         -Limits::min(),
                         Limits::max(),
                         Limits::lowest(),
                         Float{1e30},
                         Float{-1e30},
                         Float{2},
                         Float{-3}};
  constexpr uint32_t kWidth = sizeof(Float);
  const uint32_t n = static_cast<uint32_t>(std::size(edges));
  // Every edge in every lane (of eight) and at every point of the tail.
  for (uint32_t shift = 0; shift < 9; ++shift) {
    std::vector<uint8_t> stored(kWidth * (n + shift));
    for (uint32_t i = 0; i < n + shift; ++i)
      store<Float, BigEndian>(i < shift ? Float{0.125} : edges[i - shift],
                              stored.data() + kWidth * i);
    for (uint32_t count = n; count <= n + shift; ++count)
      ASSERT_TRUE((lanesArePlain<Float, BigEndian>(stored, count))) << shift << " " << count;
  }
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<Float> nearFullScale(-1.25, 1.25);
  for (int run = 0; run < 400; ++run) {
    const uint32_t count = static_cast<uint32_t>(rng() % 70);
    std::vector<uint8_t> stored(kWidth * count);
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t* p = stored.data() + kWidth * i;
      if (run % 2 == 0) {
        const uint64_t bits = rng();
        std::memcpy(p, &bits, kWidth);
      } else {
        store<Float, BigEndian>(nearFullScale(rng), p);
      }
    }
    ASSERT_TRUE((lanesArePlain<Float, BigEndian>(stored, count))) << "run " << run;
  }
}

TEST(Float, RoundsToEvenAndClipsAtFullScale) {
  const struct {
    double scaled;  // the value times 2^31
    int32_t want;
  } cases[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {-0.5, 0},
      {-1.5, -2},
      {2147483646.5, 2147483646},
      {2147483647.49, INT32_MAX},
      {2147483647.5, INT32_MAX},  // would round to 2^31
      {2147483648.0, INT32_MAX},
      {-2147483647.5, INT32_MIN},
      {-2147483648.5, INT32_MIN},  // rounds to -2^31, as ffmpeg does
      {-4294967296.0, INT32_MIN},
      {1e300, INT32_MAX},
      {std::numeric_limits<double>::infinity(), INT32_MAX},
      {-std::numeric_limits<double>::infinity(), INT32_MIN},
      {std::numeric_limits<double>::quiet_NaN(), 0},  // silence
  };
  for (const auto& c : cases) {
    const double value = c.scaled / 2147483648.0;
    EXPECT_EQ(tav::floatToInt32(value), c.want) << c.scaled;
    uint8_t stored[4 * 8], out[4 * 4];
    for (int i = 0; i < 4; ++i) store<double, false>(value, stored + 8 * i);
    tav::floatsToInt32<double, false>(stored, 4, out);
    for (int i = 0; i < 4; ++i) {
      int32_t v;
      std::memcpy(&v, out + 4 * i, 4);
      EXPECT_EQ(v, c.want) << c.scaled << " lane " << i;
    }
  }
}

TEST(Float, LanesAreThePlainLoop) {
  checkFloatLanes<float, false>();
  checkFloatLanes<float, true>();
  checkFloatLanes<double, false>();
  checkFloatLanes<double, true>();
}

}  // namespace
