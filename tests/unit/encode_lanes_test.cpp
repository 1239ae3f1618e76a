// The encoders' and byte swaps' vector loops against their plain references:
// loading host samples, reducing the width (with and without dither: the
// same values and the same noise), storing PCM of every width and byte
// order, floats, G.711 codes, and the in-place swaps. Each over the edge
// values in every lane position and at every point of the tail, then random
// runs; outputs land at odd offsets (the loops load and store unaligned).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "codecs/float.h"
#include "codecs/g711_encode.h"
#include "codecs/pcm_encode.h"
#include "frame/containers/soundstream.h"
#include "frame/encoder.h"

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Samples that sit on the steps' edges of every width: the rails, zero, the
// values just below and at each half step of 8, 16 and 24 bits, and the
// highest values that round past the top.
std::vector<int32_t> edgeSamples() {
  std::vector<int32_t> v = {0, 1, -1, kMax, kMin, kMax - 1, kMin + 1};
  for (uint32_t shift : {8u, 16u, 24u}) {
    const int64_t half = int64_t{1} << (shift - 1);
    for (int64_t base : {int64_t{0}, int64_t{1} << shift, -(int64_t{1} << shift),
                         int64_t{kMax} - half + 1, int64_t{kMin}}) {
      for (int64_t d : {-half - 1, -half, -half + 1, int64_t{-1}, int64_t{0}, int64_t{1}, half - 1,
                        half, half + 1}) {
        const int64_t x = base + d;
        if (x >= kMin && x <= kMax) v.push_back(static_cast<int32_t>(x));
      }
    }
  }
  return v;
}

// Runs `check(samples)` over every edge in every lane and tail position
// (a prefix of 0 to 16 fillers), then over random runs: any bits, and
// values that are already whole steps of 8, 16 or 24 bits.
template <class Check>
void overEdgesAndRuns(Check check) {
  const std::vector<int32_t> edges = edgeSamples();
  for (uint32_t prefix = 0; prefix <= 16; ++prefix) {
    std::vector<int32_t> s(prefix, 0x12345678);
    s.insert(s.end(), edges.begin(), edges.end());
    for (uint32_t cut = 0; cut <= 16 && cut < s.size(); ++cut)
      check(std::vector<int32_t>(s.begin(), s.end() - cut));
  }
  std::mt19937 rng(29);
  for (int run = 0; run < 300; ++run) {
    std::vector<int32_t> s(rng() % 80);
    const uint32_t mask = run % 4 == 0 ? ~0u : ~0u << (8 * (run % 4 - 1) + 8);
    for (auto& x : s) x = static_cast<int32_t>(rng() & mask);
    check(s);
  }
}

TEST(EncodeLanes, LoadingHostSamplesIsThePlainLoop) {
  std::mt19937 rng(5);
  for (uint32_t width = 1; width <= 4; ++width) {
    for (uint32_t count = 0; count < 70; ++count) {
      std::vector<uint8_t> in(width * count + 1);
      for (auto& b : in) b = static_cast<uint8_t>(rng());
      std::vector<int32_t> got(count + 1, 0x5A5A5A5A), want(count + 1, 0x5A5A5A5A);
      tav::loadHostSamples(in.data() + 1, count, width, got.data());
      tav::loadHostSamplesPlain(in.data() + 1, count, width, want.data());
      ASSERT_EQ(got, want) << width << " " << count;
    }
  }
}

TEST(EncodeLanes, ReducingIsThePlainLoopWithTheSameNoise) {
  for (int32_t bits : {1, 7, 8, 12, 15, 16, 20, 24, 31}) {
    for (bool dither : {false, true}) {
      overEdgesAndRuns([&](const std::vector<int32_t>& s) {
        std::vector<int32_t> got = s, want = s;
        tav::DitherNoise a, b;
        // A generator already drawn from, as it is after the first batch.
        for (size_t i = 0; i < s.size() % 5; ++i) a.next(), b.next();
        tav::reduceWidth(got.data(), static_cast<uint32_t>(got.size()), bits,
                         dither ? &a : nullptr);
        tav::reduceWidthPlain(want.data(), static_cast<uint32_t>(want.size()), bits,
                              dither ? &b : nullptr);
        ASSERT_EQ(got, want) << bits << " " << dither << " " << s.size();
        ASSERT_EQ(a.state, b.state);
      });
    }
  }
}

// Long runs, cut into calls anywhere, take the noise in the order one plain
// pass over the whole run does.
TEST(EncodeLanes, DitherOverLongRunsInPiecesIsOnePlainPass) {
  std::mt19937 rng(17);
  const std::vector<int32_t> edges = edgeSamples();
  for (int32_t bits : {2, 3, 8, 16, 24, 31}) {
    for (uint32_t count : {255u, 256u, 257u, 1000u, 4109u}) {
      std::vector<int32_t> s(count);
      // Edges (the rails among them) between random values.
      for (uint32_t i = 0; i < count; ++i)
        s[i] = i % 3 == 0 ? edges[(i / 3) % edges.size()] : static_cast<int32_t>(rng());
      std::vector<int32_t> got = s, want = s;
      tav::DitherNoise a, b;
      tav::reduceWidthPlain(want.data(), count, bits, &b);
      for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, 1 + static_cast<uint32_t>(rng() % 700));
        tav::reduceWidth(got.data() + done, n, bits, &a);
        done += n;
      }
      ASSERT_EQ(got, want) << bits << " " << count;
      ASSERT_EQ(a.state, b.state);
    }
  }
}

TEST(EncodeLanes, StoringPcmIsThePlainLoopForEveryWidthAndOrder) {
  for (uint32_t width = 1; width <= 4; ++width) {
    for (bool bigEndian : {false, true}) {
      for (bool unsigned8 : {false, true}) {
        const tav::PcmStore store = tav::pcmStoreFor(width, bigEndian, unsigned8);
        overEdgesAndRuns([&](const std::vector<int32_t>& s) {
          const uint32_t n = static_cast<uint32_t>(s.size());
          // The exact size and a byte more: nothing is written past the end.
          std::vector<uint8_t> got(width * n + 2, 0xAA), want(width * n + 2, 0xAA);
          store(s.data(), n, got.data() + 1);
          tav::storePcmPlain(s.data(), n, width, bigEndian, unsigned8, want.data() + 1);
          ASSERT_EQ(got, want) << width << " " << bigEndian << " " << unsigned8 << " " << n;
        });
      }
    }
  }
}

// 32-bit host samples to 16-bit PCM in one pass: its lanes are its plain
// loop, and the plain loop is loading, reducing and storing one after another.
TEST(EncodeLanes, OnePassTo16BitsIsLoadReduceStore) {
  for (bool bigEndian : {false, true}) {
    std::vector<void (*)(const uint8_t*, uint32_t, uint8_t*)> loops = {
        bigEndian ? tav::store32To16<true> : tav::store32To16<false>,
        bigEndian ? tav::store32To16Plain<true> : tav::store32To16Plain<false>};
#if defined(__x86_64__)
    if (tav::pcmAvx2Available())
      loops.push_back(bigEndian ? tav::store32To16Avx2<true> : tav::store32To16Avx2<false>);
#endif
    overEdgesAndRuns([&](const std::vector<int32_t>& s) {
      const uint32_t n = static_cast<uint32_t>(s.size());
      std::vector<uint8_t> in(4 * n + 1);
      for (uint32_t i = 0; i < n; ++i) std::memcpy(in.data() + 1 + 4 * i, &s[i], 4);
      std::vector<int32_t> steps = s;
      tav::reduceWidthPlain(steps.data(), n, 16, nullptr);
      std::vector<uint8_t> want(2 * n + 2, 0xAA);
      tav::storePcmPlain(steps.data(), n, 2, bigEndian, false, want.data() + 1);
      for (size_t k = 0; k < loops.size(); ++k) {
        std::vector<uint8_t> got(2 * n + 2, 0xAA);
        loops[k](in.data() + 1, n, got.data() + 1);
        ASSERT_EQ(got, want) << bigEndian << " " << n << " loop " << k;
      }
    });
  }
}

// Host samples of one width straight to PCM of another in one pass (16 to 8
// bits, 24 to 16, 16 to 24 and 32): each loop is loading, reducing and storing one
// after another.
TEST(EncodeLanes, OnePassWidthChangesAreLoadReduceStore) {
  using Loop = void (*)(const uint8_t*, uint32_t, uint8_t*);
  struct Case {
    uint32_t from, to;
    bool bigEndian, unsigned8;
    std::vector<Loop> loops;
  };
  std::vector<Case> cases = {
      {2, 1, false, true, {tav::store16To8<true>, tav::store16To8Plain<true>}},
      {2, 1, true, false, {tav::store16To8<false>, tav::store16To8Plain<false>}},
      {3, 2, false, false, {tav::store24To16Plain<false>}},
      {3, 2, true, false, {tav::store24To16Plain<true>}},
      {2, 3, false, false, {tav::store16To24Plain<false>}},
      {2, 3, true, false, {tav::store16To24Plain<true>}},
      {2, 4, false, false, {tav::store16To32Plain<false>}},
      {2, 4, true, false, {tav::store16To32Plain<true>}},
  };
#if defined(__x86_64__)
  if (tav::pcmSsse3Available()) {
    cases[2].loops.push_back(tav::store24To16Ssse3<false>);
    cases[3].loops.push_back(tav::store24To16Ssse3<true>);
    cases[4].loops.push_back(tav::store16To24Ssse3<false>);
    cases[5].loops.push_back(tav::store16To24Ssse3<true>);
    cases[6].loops.push_back(tav::store16To32Ssse3<false>);
    cases[7].loops.push_back(tav::store16To32Ssse3<true>);
  }
#endif
  for (const Case& c : cases) {
    overEdgesAndRuns([&](const std::vector<int32_t>& s) {
      const uint32_t n = static_cast<uint32_t>(s.size());
      // The samples as host bytes of the source width (their top bytes).
      std::vector<uint8_t> in(c.from * n + 1);
      for (uint32_t i = 0; i < n; ++i)
        for (uint32_t b = 0; b < c.from; ++b)
          in[1 + c.from * i + b] =
              static_cast<uint8_t>(static_cast<uint32_t>(s[i]) >> (32 - 8 * c.from + 8 * b));
      std::vector<int32_t> steps(n);
      tav::loadHostSamplesPlain(in.data() + 1, n, c.from, steps.data());
      if (c.to < c.from)
        tav::reduceWidthPlain(steps.data(), n, static_cast<int32_t>(8 * c.to), nullptr);
      std::vector<uint8_t> want(c.to * n + 2, 0xAA);
      tav::storePcmPlain(steps.data(), n, c.to, c.bigEndian, c.unsigned8, want.data() + 1);
      for (size_t k = 0; k < c.loops.size(); ++k) {
        std::vector<uint8_t> got(c.to * n + 2, 0xAA);
        c.loops[k](in.data() + 1, n, got.data() + 1);
        ASSERT_EQ(got, want) << c.from << " to " << c.to << " " << c.bigEndian << " " << n
                             << " loop " << k;
      }
    });
  }
}

template <class Float, bool BigEndian>
void checkFloatStores() {
  overEdgesAndRuns([](const std::vector<int32_t>& s) {
    const uint32_t n = static_cast<uint32_t>(s.size());
    std::vector<uint8_t> got(sizeof(Float) * n + 2, 0xAA), want = got;
    tav::int32ToFloats<Float, BigEndian>(s.data(), n, got.data() + 1);
    tav::int32ToFloatsPlain<Float, BigEndian>(s.data(), n, want.data() + 1);
    ASSERT_EQ(got, want) << sizeof(Float) << " " << BigEndian << " " << n;
  });
}

TEST(EncodeLanes, FloatStoresAreThePlainLoop) {
  checkFloatStores<float, false>();
  checkFloatStores<float, true>();
  checkFloatStores<double, false>();
  checkFloatStores<double, true>();
}

TEST(EncodeLanes, G711CodesAreTheTableOfTheTop16Bits) {
  std::mt19937 rng(3);
  std::vector<int32_t> in;
  for (uint32_t top = 0; top < 65536; ++top)
    in.push_back(static_cast<int32_t>(top << 16 | (rng() & 0xFFFF)));
  for (const auto* table : {&tav::kUlawCompression, &tav::kAlawCompression}) {
    std::vector<uint8_t> got(in.size());
    tav::compressCodes(*table, in.data(), static_cast<uint32_t>(in.size()), got.data());
    for (size_t i = 0; i < in.size(); ++i)
      ASSERT_EQ(got[i], tav::compressG711(*table, static_cast<int16_t>(in[i] >> 16))) << i;
  }
}

// 16-bit host samples straight to codes: every sample, at an odd offset,
// is the code of it left-justified.
TEST(EncodeLanes, G711CodesOfHostShortsAreTheCodesOfTheirSamples) {
  std::vector<uint8_t> in(2 * 65536 + 1);
  std::vector<int32_t> samples(65536);
  std::mt19937 rng(5);
  std::vector<uint16_t> order(65536);
  for (uint32_t u = 0; u < 65536; ++u) order[u] = static_cast<uint16_t>(u);
  std::shuffle(order.begin(), order.end(), rng);
  for (uint32_t i = 0; i < 65536; ++i) {
    std::memcpy(in.data() + 1 + 2 * i, &order[i], 2);
    samples[i] = static_cast<int32_t>(uint32_t{order[i]} << 16);
  }
  const auto check = [&](const auto& table, auto store) {
    // Every length up to two runs of eight and a tail, then all at once.
    for (uint32_t n : {0u, 1u, 7u, 8u, 9u, 17u, 65535u, 65536u}) {
      std::vector<uint8_t> got(n + 1, 0xAA), want(n + 1, 0xAA);
      store(in.data() + 1, n, got.data());
      tav::compressCodes(table, samples.data(), n, want.data());
      ASSERT_EQ(got, want) << n;
    }
  };
  check(tav::kUlawCompression, tav::compressHostShorts<tav::kUlawCompression>);
  check(tav::kAlawCompression, tav::compressHostShorts<tav::kAlawCompression>);
}

// 16-bit host samples straight to floats: the floats of them left-justified.
TEST(EncodeLanes, FloatsOfHostShortsAreTheFloatsOfTheirSamples) {
  for (bool bigEndian : {false, true}) {
    const auto lanes = bigEndian ? tav::shortsToFloats<true> : tav::shortsToFloats<false>;
    const auto plain = bigEndian ? tav::shortsToFloatsPlain<true> : tav::shortsToFloatsPlain<false>;
    overEdgesAndRuns([&](const std::vector<int32_t>& s) {
      const uint32_t n = static_cast<uint32_t>(s.size());
      std::vector<uint8_t> in(2 * n + 1);
      std::vector<int32_t> justified(n);
      for (uint32_t i = 0; i < n; ++i) {
        const uint16_t top = static_cast<uint16_t>(static_cast<uint32_t>(s[i]) >> 16);
        std::memcpy(in.data() + 1 + 2 * i, &top, 2);
        justified[i] = static_cast<int32_t>(uint32_t{top} << 16);
      }
      std::vector<uint8_t> want(4 * n + 2, 0xAA), got = want, got2 = want;
      if (bigEndian)
        tav::int32ToFloatsPlain<float, true>(justified.data(), n, want.data() + 1);
      else
        tav::int32ToFloatsPlain<float, false>(justified.data(), n, want.data() + 1);
      lanes(in.data() + 1, n, got.data() + 1);
      plain(in.data() + 1, n, got2.data() + 1);
      ASSERT_EQ(got, want) << bigEndian << " " << n;
      ASSERT_EQ(got2, want) << bigEndian << " " << n;
    });
  }
}

TEST(EncodeLanes, SwapsInPlaceAreThePlainLoop) {
  std::mt19937 rng(11);
  for (uint32_t width : {2u, 3u, 4u, 8u}) {
    // Every length up to past two 48-byte blocks, partial samples included,
    // at every alignment.
    for (uint32_t count = 0; count < 130; ++count) {
      for (uint32_t offset = 0; offset < 4; ++offset) {
        std::vector<uint8_t> got(count + offset + 1);
        for (auto& b : got) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> want = got, lanes = got;
        tav::swapSamplesInPlace(got.data() + offset, count, width);
        tav::swapSamplesInPlacePlain(want.data() + offset, count, width);
        ASSERT_EQ(got, want) << width << " " << count << " " << offset;
        // The SSE2 lanes too, where the shuffles are what the processor runs.
        tav::swapSamplesInPlaceWith(lanes.data() + offset, count, width, false);
        ASSERT_EQ(lanes, want) << width << " " << count << " " << offset;
      }
    }
  }
}

}  // namespace
