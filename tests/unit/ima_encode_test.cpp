// The IMA encoders against the module's own decoder loops.
#include "codecs/ima_encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using tav::ImaBlockCoder;
using tav::ImaSearch;

// A sweep with noise and a few full-scale clicks: steps must grow, shrink
// and clamp.
std::vector<int16_t> testSignal(uint32_t frames, uint32_t channels, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, 1500);
  std::vector<int16_t> s(frames * channels);
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = i / 22050.0;
    for (uint32_t c = 0; c < channels; ++c) {
      double v = 12000 * std::sin(2 * M_PI * (200 + 3000 * t) * t * (c + 1)) + noise(random);
      if (i % 3001 < 3) v = (i % 2) ? 32767 : -32768;
      s[i * channels + c] = static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
    }
  }
  return s;
}

// Decodes WAVE blocks with the decompressor's loops (mono bytes, stereo groups).
std::vector<int16_t> decodeBlocks(const std::vector<uint8_t>& data, uint32_t align,
                                  uint32_t channels, uint32_t frames) {
  const uint32_t perBlock = ImaBlockCoder::adpcmFramesPerBlock(align, channels);
  std::vector<int16_t> out(static_cast<size_t>(data.size() / align) * perBlock * channels);
  for (size_t b = 0; b * align < data.size(); ++b) {
    const uint8_t* block = data.data() + b * align;
    int16_t* o = out.data() + b * perBlock * channels;
    tav::ImaChannel state[2];
    for (uint32_t c = 0; c < channels; ++c) {
      state[c].predictor = static_cast<int16_t>(block[4 * c] | block[4 * c + 1] << 8);
      state[c].index = block[4 * c + 2];
      o[c] = state[c].predictor;
    }
    const uint8_t* codes = block + 4 * channels;
    const uint32_t bytes = (perBlock - 1) / 2 * channels;
    if (channels == 1) {
      tav::imaDecodeBytes(codes, bytes, o + 1, 1, state[0]);
    } else {
      tav::imaDecodeStereoGroups(codes, bytes / 8, o + 2, state[0], state[1]);
    }
  }
  out.resize(static_cast<size_t>(frames) * channels);
  return out;
}

double snr(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  double signal = 0, error = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    signal += static_cast<double>(a[i]) * a[i];
    error += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
  }
  return error == 0 ? 1000 : 10 * std::log10(signal / error);
}

// Encodes in blocks (the last padded with its final frame) and decodes.
struct Coded {
  std::vector<uint8_t> data;
  std::vector<int16_t> decoded;
};

Coded adpcm(const std::vector<int16_t>& s, uint32_t channels, uint32_t align, ImaSearch* search) {
  const uint32_t frames = static_cast<uint32_t>(s.size() / channels);
  const uint32_t perBlock = ImaBlockCoder::adpcmFramesPerBlock(align, channels);
  auto coder = std::make_unique<ImaBlockCoder>(search);
  Coded out;
  std::vector<int16_t> block(perBlock * channels);
  for (uint32_t f = 0; f < frames; f += perBlock) {
    for (uint32_t i = 0; i < perBlock; ++i)
      for (uint32_t c = 0; c < channels; ++c)
        block[i * channels + c] = s[std::min(f + i, frames - 1) * channels + c];
    out.data.resize(out.data.size() + align);
    coder->adpcmBlock(block.data(), channels, perBlock, align,
                      out.data.data() + out.data.size() - align);
  }
  out.decoded = decodeBlocks(out.data, align, channels, frames);
  return out;
}

Coded ima4(const std::vector<int16_t>& s, uint32_t channels, ImaSearch* search) {
  const uint32_t frames = static_cast<uint32_t>(s.size() / channels);
  auto coder = std::make_unique<ImaBlockCoder>(search);
  Coded out;
  std::vector<int16_t> unit(64 * channels), decoded(64 * channels);
  for (uint32_t f = 0; f < frames; f += 64) {
    for (uint32_t i = 0; i < 64; ++i)
      for (uint32_t c = 0; c < channels; ++c)
        unit[i * channels + c] = s[std::min(f + i, frames - 1) * channels + c];
    const size_t at = out.data.size();
    out.data.resize(at + 34 * channels);
    for (uint32_t c = 0; c < channels; ++c) {
      coder->ima4Packet(unit.data(), channels, c, out.data.data() + at + 34 * c);
      tav::imaDecodeIma4Packet(out.data.data() + at + 34 * c, decoded.data() + c, channels);
    }
    out.decoded.insert(out.decoded.end(), decoded.begin(), decoded.end());
  }
  out.decoded.resize(s.size());
  return out;
}

// The nearest code tries three magnitudes around its estimate; the plain
// form tries all eight. Every distance from both ends of the range at every
// step index (where the decoded value clamps), then random pairs.
TEST(ImaEncode, NearestCodeIsTheNearestOfAllEight) {
  const auto plain = [](int32_t x, int32_t p, uint32_t row, int32_t& decoded) {
    const uint32_t sign = x < p ? 8u : 0u;
    uint32_t best = 0;
    int32_t bestError = INT32_MAX;
    for (uint32_t m = 0; m < 8; ++m) {
      const int32_t v =
          tav::imaClamp16(p + tav::kImaTransitions.entry[row + (sign | m)].difference);
      if (std::abs(v - x) < bestError) {
        bestError = std::abs(v - x);
        best = sign | m;
        decoded = v;
      }
    }
    return best;
  };
  // False, with the case, at the first difference. The lanes' form (which
  // leaves the value to the caller) counts midpoints instead.
  const bool avx2 = tav::imaLanesAvailable(tav::ImaLanes::kAvx2);
  const auto same = [&](int32_t x, int32_t p, uint32_t row) {
    int32_t got = 0, want = 0;
    const uint32_t code = tav::imaNearestCode(x, p, row, got);
    const uint32_t expected = plain(x, p, row, want);
#if defined(TAV_IMA_LANES)
    if (avx2 && tav::imaNearestCodeAvx2(x, p, row) != expected) {
      ADD_FAILURE() << "lanes: x " << x << " predictor " << p << " row " << row << ": code "
                    << tav::imaNearestCodeAvx2(x, p, row) << ", nearest " << expected;
      return false;
    }
#else
    (void)avx2;
#endif
    if (code == expected && got == want) return true;
    ADD_FAILURE() << "x " << x << " predictor " << p << " row " << row << ": code " << code << " ("
                  << got << "), nearest " << expected << " (" << want << ")";
    return false;
  };
  for (uint32_t row = 0; row <= 16 * tav::kImaMaxIndex; row += 16) {
    for (int32_t d = 0; d <= 65535; ++d) {
      if (!same(-32768 + d, -32768, row) || !same(32767 - d, 32767, row)) return;
    }
  }
  std::mt19937 random(16);
  std::uniform_int_distribution<int32_t> sample(-32768, 32767), index(0, tav::kImaMaxIndex);
  for (int i = 0; i < 1000000; ++i)
    if (!same(sample(random), sample(random), 16 * index(random))) return;
}

TEST(ImaEncode, SearchBeatsQuickCodesInBlocksAndPackets) {
  auto search = std::make_unique<ImaSearch>();
  struct Case {
    uint32_t channels, align;  // align 0: IMA4 packets
  } cases[] = {{1, 256}, {1, 2048}, {2, 2048}, {2, 512}, {1, 0}, {2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, align " << c.align);
    const std::vector<int16_t> s = testSignal(6000, c.channels, c.align + c.channels);
    const Coded quick =
        c.align ? adpcm(s, c.channels, c.align, nullptr) : ima4(s, c.channels, nullptr);
    const Coded best =
        c.align ? adpcm(s, c.channels, c.align, search.get()) : ima4(s, c.channels, search.get());
    // The codes are what the decoder plays; the search gains at least half a dB.
    EXPECT_GT(snr(s, quick.decoded), 12);
    EXPECT_GT(snr(s, best.decoded), snr(s, quick.decoded) + 0.5);
  }
}

TEST(ImaEncode, EdgesOfTheRange) {
  // Silence and full-scale DC come back (nearly) exactly; a full-scale
  // square wave clamps at the rails instead of wrapping round, which would
  // leave it near 0 dB.
  auto search = std::make_unique<ImaSearch>();
  struct Case {
    const char* name;
    std::vector<int16_t> samples;
    double least;
  };
  std::vector<int16_t> square(4000);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 ? 32767 : -32768;
  const Case cases[] = {{"silence", std::vector<int16_t>(4000, 0), 999},
                        {"dc", std::vector<int16_t>(4000, -32768), 25},
                        {"square", square, 3}};
  for (const Case& c : cases) {
    for (ImaSearch* s : {static_cast<ImaSearch*>(nullptr), search.get()}) {
      SCOPED_TRACE(testing::Message() << c.name << (s ? " search" : " quick"));
      EXPECT_GT(snr(c.samples, adpcm(c.samples, 1, 512, s).decoded), c.least);
      EXPECT_GT(snr(c.samples, ima4(c.samples, 1, s).decoded), c.least);
    }
  }
}

// The lanes' forms of the search against the plain loop: one sample's
// tries from beams at the edges of the range and random ones (costs near
// 2^30, where the lanes hand over to the plain loop), the counts of costs
// below each other with many ties, and whole searches, whose codes must be
// the plain loop's.
std::vector<tav::ImaLanes> lanesForms() {
  std::vector<tav::ImaLanes> forms;
  for (const tav::ImaLanes l : {tav::ImaLanes::kSse2, tav::ImaLanes::kAvx2})
    if (tav::imaLanesAvailable(l)) forms.push_back(l);
  return forms;
}

TEST(ImaEncode, LanesExpandAsThePlainLoop) {
  if (lanesForms().empty()) GTEST_SKIP() << "no lanes on this processor";
  std::mt19937 random(5);
  const int32_t edges[] = {-32768, -32767, -1, 0, 1, 32766, 32767};
  const auto pick = [&](uint32_t range) { return static_cast<uint32_t>(random() % range); };
  for (const tav::ImaLanes lanes : lanesForms()) {
    SCOPED_TRACE(testing::Message() << "lanes " << static_cast<int>(lanes));
    uint32_t taken = 0, handed = 0;
    for (int round = 0; round < 20000; ++round) {
      tav::ImaBeam beam;
      beam.count = round % 7 == 0 ? 1 + pick(tav::kImaBeamWidth) : tav::kImaBeamWidth;
      const bool edgy = round % 2 == 0;
      uint64_t most = 0;
      for (uint32_t k = 0; k < tav::kImaBeamWidth; ++k) {
        const int32_t index = edgy ? (pick(2) ? 88 : static_cast<int32_t>(pick(3))) : pick(89);
        beam.predictor[k] = edgy ? edges[pick(7)] : static_cast<int32_t>(pick(65536)) - 32768;
        beam.index[k] = index;
        beam.step[k] = tav::kImaStepTable[index];
        beam.quarter[k] = tav::kImaSearchRows.quarter[index];
        const uint64_t cost = round % 5 == 0    ? (uint64_t{1} << 30) - 1 - pick(1 << 20)
                              : round % 11 == 0 ? uint64_t{1} << 31
                                                : pick(1 << 24);
        beam.cost[k] = k < beam.count ? cost : 0;
        beam.cost32[k] = static_cast<uint32_t>(beam.cost[k]);
        most = std::max(most, beam.cost[k]);
      }
      beam.narrow = most < (uint64_t{1} << 30);
      const int32_t x = edgy ? edges[pick(7)] : static_cast<int32_t>(pick(65536)) - 32768;
      tav::ImaTriesOut plain, lanesOut;
      tav::imaExpandPlain(x, beam, plain);
      if (!tav::imaExpand(lanes, x, beam, lanesOut)) {
        // Handed over only for a wide beam or an error beyond 32767.
        bool far = false;
        for (uint32_t slot = 0; slot < 4 * tav::kImaBeamWidth; ++slot)
          far |= (plain.tried >> slot & 1) && std::abs(x - plain.value[slot]) > 32767;
        EXPECT_TRUE(!beam.narrow || far) << "x " << x << ", round " << round;
        ++handed;
        continue;
      }
      ++taken;
      ASSERT_EQ(lanesOut.bound, plain.bound) << "x " << x << ", round " << round;
      ASSERT_EQ(lanesOut.tried, plain.tried) << "x " << x << ", round " << round;
      ASSERT_EQ(lanesOut.cheap, plain.cheap) << "x " << x << ", round " << round;
      for (uint32_t slot = 0; slot < 4 * tav::kImaBeamWidth; ++slot) {
        SCOPED_TRACE(testing::Message() << "x " << x << ", round " << round << ", slot " << slot);
        ASSERT_EQ(lanesOut.cost32[slot],
                  plain.tried >> slot & 1 ? static_cast<int32_t>(plain.cost[slot]) : INT32_MAX);
        ASSERT_EQ(lanesOut.value[slot], plain.value[slot]);
        ASSERT_EQ(lanesOut.next[slot], plain.next[slot]);
      }
    }
    EXPECT_GT(taken, 5000u);
    EXPECT_GT(handed, 1000u);
  }
}

TEST(ImaEncode, LanesQuickCostsAsThePlainLoop) {
  // Roots at the ends of the range and random ones, over signals that jump
  // from rail to rail and over random ones, in uneven counts.
  std::mt19937 random(13);
  const int32_t edges[] = {-32768, -32767, 0, 32766, 32767};
  for (const tav::ImaLanes lanes : lanesForms()) {
    for (int round = 0; round < 300; ++round) {
      const bool edgy = round % 2 == 0;
      int16_t x[24];
      for (auto& v : x)
        v = static_cast<int16_t>(edgy ? edges[random() % 5] : static_cast<int32_t>(random()));
      tav::ImaEncodeState roots[tav::ImaSearch::kMaxRoots];
      const uint32_t n = 1 + static_cast<uint32_t>(random() % 100);
      for (uint32_t r = 0; r < n; ++r) {
        roots[r].predictor =
            edgy ? edges[random() % 5] : static_cast<int32_t>(random() % 65536) - 32768;
        roots[r].row = 16 * static_cast<uint32_t>(edgy ? (random() % 2) * 88 : random() % 89);
      }
      const uint32_t look = 1 + static_cast<uint32_t>(random() % 24);
      uint64_t got[tav::ImaSearch::kMaxRoots];
      tav::imaQuickCosts(lanes, x, look, roots, n, got);
      for (uint32_t r = 0; r < n; ++r)
        ASSERT_EQ(got[r], tav::imaQuickCost(x, look, roots[r]))
            << "lanes " << static_cast<int>(lanes) << ", round " << round << ", root " << r;
    }
  }
}

// The quick codes in lanes and two channels in step give the plain loop's
// codes and end states, over rail-to-rail jumps, silence and random runs
// from every kind of start; the block coder's stereo blocks and IMA4 pairs
// (which take them in step) are the plain loop's bytes.
TEST(ImaEncode, QuickCodesInLanesAndPairsAsThePlainLoop) {
  std::mt19937 random(21);
  const int32_t edges[] = {-32768, -32767, 0, 32766, 32767};
  std::vector<tav::ImaLanes> forms = lanesForms();
  forms.push_back(tav::ImaLanes::kPlain);  // the pair's own plain loop
  for (const tav::ImaLanes lanes : forms) {
    SCOPED_TRACE(testing::Message() << "lanes " << static_cast<int>(lanes));
    for (int round = 0; round < 2000; ++round) {
      const uint32_t n = 1 + static_cast<uint32_t>(random() % 300);
      std::vector<int16_t> x(2 * n);
      for (auto& v : x) {
        const int32_t kind = round % 3;
        v = static_cast<int16_t>(kind == 0   ? edges[random() % 5]
                                 : kind == 1 ? (random() % 8 ? 0 : edges[random() % 5])
                                             : static_cast<int32_t>(random()));
      }
      tav::ImaEncodeState s[2];
      for (auto& st : s) {
        st.predictor =
            round % 2 ? edges[random() % 5] : static_cast<int32_t>(random() % 65536) - 32768;
        st.row = 16 * static_cast<uint32_t>(random() % 89);
      }
      // The plain loop, one channel at a time.
      tav::ImaEncodeState want[2] = {s[0], s[1]};
      std::vector<uint8_t> wantCodes[2];
      for (uint32_t c = 0; c < 2; ++c) {
        std::vector<int16_t> one(n);
        for (uint32_t i = 0; i < n; ++i) one[i] = x[2 * i + c];
        wantCodes[c].resize(n);
        tav::imaEncodeQuick(one.data(), n, want[c], wantCodes[c].data());
        if (c == 0) {
          tav::ImaEncodeState got = s[0];
          std::vector<uint8_t> codes(n);
          tav::imaEncodeQuick(lanes, one.data(), n, got, codes.data());
          ASSERT_EQ(codes, wantCodes[0]) << "round " << round;
          ASSERT_EQ(got.predictor, want[0].predictor);
          ASSERT_EQ(got.row, want[0].row);
        }
      }
      std::vector<uint8_t> codes0(n), codes1(n);
      tav::imaEncodeQuickPair(lanes, x.data(), n, s[0], s[1], codes0.data(), codes1.data());
      ASSERT_EQ(codes0, wantCodes[0]) << "round " << round;
      ASSERT_EQ(codes1, wantCodes[1]) << "round " << round;
      for (uint32_t c = 0; c < 2; ++c) {
        ASSERT_EQ(s[c].predictor, want[c].predictor) << "round " << round;
        ASSERT_EQ(s[c].row, want[c].row) << "round " << round;
      }
    }
  }
  // Whole stereo blocks and packets, carried from one to the next: every
  // form's bytes are the plain loop's (packets: one channel at a time).
  const std::vector<int16_t> s = testSignal(20000, 2, 4);
  for (const tav::ImaLanes lanes : forms) {
    for (const uint32_t align : {0u, 1024u}) {
      const uint32_t frames = align ? ImaBlockCoder::adpcmFramesPerBlock(align, 2) : 64;
      ImaBlockCoder paired(nullptr), alone(nullptr);
      paired.setLanes(lanes);
      alone.setLanes(tav::ImaLanes::kPlain);
      std::vector<uint8_t> a(align ? align : 68), b(a.size());
      for (uint32_t f = 0; f + frames <= 20000; f += frames) {
        const int16_t* in = s.data() + 2 * f;
        if (align) {
          paired.adpcmBlock(in, 2, frames, align, a.data());
          alone.adpcmBlock(in, 2, frames, align, b.data());
        } else {
          paired.ima4Packets(in, 2, a.data());
          alone.ima4Packet(in, 2, 0, b.data());
          alone.ima4Packet(in, 2, 1, b.data() + 34);
        }
        ASSERT_EQ(a, b) << "lanes " << static_cast<int>(lanes) << ", align " << align << ", frame "
                        << f;
      }
    }
  }
}

// The plain order is a stable sort; the lanes give the same, with many ties
// (range 4), costs at the top of 32 bits, and every count across the vectors'
// edges.
TEST(ImaEncode, OrderOfCostsIsStableAndTheLanesAgree) {
  std::mt19937 random(9);
  for (uint32_t n = 1; n <= 64; ++n) {
    for (const uint32_t range : {4u, 1000u, 0x7FFFFFFEu}) {
      uint64_t cost[64];
      int32_t cost32[64];
      for (uint32_t j = 0; j < 64; ++j) {
        const uint32_t c =
            j < n ? (j % 9 == 0 ? range : static_cast<uint32_t>(random() % (range + 1)))
                  : 0x7FFFFFFFu;
        cost[j] = c;
        cost32[j] = static_cast<int32_t>(c);
      }
      uint8_t sorted[64], plain[64];
      for (uint32_t j = 0; j < n; ++j) sorted[j] = static_cast<uint8_t>(j);
      std::stable_sort(sorted, sorted + n, [&](uint8_t a, uint8_t b) { return cost[a] < cost[b]; });
      tav::imaOrderPlain(cost, n, plain);
      ASSERT_TRUE(std::equal(plain, plain + n, sorted)) << "n " << n << ", range " << range;
      for (const tav::ImaLanes lanes : lanesForms()) {
        uint8_t got[64];
        tav::imaOrder(lanes, true, cost, cost32, n, got);
        ASSERT_TRUE(std::equal(got, got + n, sorted))
            << "lanes " << static_cast<int>(lanes) << ", n " << n << ", range " << range;
      }
    }
  }
}

TEST(ImaEncode, LanesSearchCodesAsThePlainLoop) {
  if (lanesForms().empty()) GTEST_SKIP() << "no lanes on this processor";
  // Music-like noise, full-scale squares and clicks (where costs leave the
  // lanes' range), silence, and white noise over the whole range.
  std::mt19937 random(21);
  std::vector<int16_t> white(6000), square(6000);
  for (auto& v : white) v = static_cast<int16_t>(random());
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 37) % 2 ? 32767 : -32768;
  const std::vector<int16_t> cases[] = {testSignal(6000, 1, 4), square, white,
                                        std::vector<int16_t>(600, 0)};
  auto plain = std::make_unique<ImaSearch>();
  ASSERT_TRUE(plain->useLanes(tav::ImaLanes::kPlain));
  for (const tav::ImaLanes lanes : lanesForms()) {
    auto search = std::make_unique<ImaSearch>();
    ASSERT_TRUE(search->useLanes(lanes));
    for (size_t c = 0; c < std::size(cases); ++c) {
      SCOPED_TRACE(testing::Message() << "lanes " << static_cast<int>(lanes) << ", case " << c);
      EXPECT_EQ(adpcm(cases[c], 1, 1024, search.get()).data,
                adpcm(cases[c], 1, 1024, plain.get()).data);
      EXPECT_EQ(ima4(cases[c], 1, search.get()).data, ima4(cases[c], 1, plain.get()).data);
    }
  }
}

TEST(ImaEncode, BlockLayout) {
  // Headers hold the first frame exactly and a valid step index; a block of
  // 2 channels and 20 bytes holds the header frame and 8 more.
  EXPECT_EQ(ImaBlockCoder::adpcmFramesPerBlock(2048, 2), 2041u);
  EXPECT_EQ(ImaBlockCoder::adpcmFramesPerBlock(2048, 1), 4089u);
  EXPECT_EQ(ImaBlockCoder::adpcmFramesPerBlock(12, 2), 0u);  // no whole group
  auto search = std::make_unique<ImaSearch>();
  const std::vector<int16_t> s = testSignal(2041, 2, 7);
  const Coded one = adpcm(s, 2, 2048, search.get());
  ASSERT_EQ(one.data.size(), 2048u);
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(static_cast<int16_t>(one.data[4 * c] | one.data[4 * c + 1] << 8), s[c]);
    EXPECT_LE(one.data[4 * c + 2], 88);
    EXPECT_EQ(one.data[4 * c + 3], 0);
  }
}

}  // namespace

namespace {

void putLe(std::vector<uint8_t>& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

TEST(ImaEncode, ToolsThreadedBlocksAreTheSerialCoder) {
  // Blocks of 505 frames (8 kHz, align 256 mono, 512 stereo): the export
  // shares them out to threads; the bytes are those of one coder taking them
  // in turn. The quick codes carry their state from block to block, which
  // the threads guess and mend: 100 blocks are enough for three of them.
  struct Case {
    const char* options;
    uint32_t channels, blocks;
  };
  const Case cases[] = {{"", 1, 24}, {"--fast ", 1, 100}, {"--fast ", 2, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.options << c.channels << " channels");
    const uint32_t align = 256 * c.channels;
    const uint32_t frames = c.blocks * 505 - 100;
    const std::vector<int16_t> s = testSignal(frames, c.channels, 11);
    const uint32_t bytes = frames * 2 * c.channels;
    std::vector<uint8_t> wav;
    for (const char* t : {"RIFF"}) wav.insert(wav.end(), t, t + 4);
    putLe(wav, 36 + bytes, 4);
    for (const char* t : {"WAVEfmt "}) wav.insert(wav.end(), t, t + 8);
    putLe(wav, 16, 4);
    putLe(wav, 1, 2);
    putLe(wav, c.channels, 2);
    putLe(wav, 8000, 4);
    putLe(wav, 16000 * c.channels, 4);
    putLe(wav, 2 * c.channels, 2);
    putLe(wav, 16, 2);
    for (const char* t : {"data"}) wav.insert(wav.end(), t, t + 4);
    putLe(wav, bytes, 4);
    for (const int16_t v : s) putLe(wav, static_cast<uint16_t>(v), 2);
    const std::string dir = testing::TempDir();
    const std::string in = dir + "/threads_in.wav", out = dir + "/threads_out.wav";
    FILE* f = std::fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(wav.data(), 1, wav.size(), f);
    std::fclose(f);
    ASSERT_EQ(std::system((std::string(TAVSOUND_TOOL_PATH) + " convert -e ima-adpcm " + c.options +
                           "'" + in + "' '" + out + "'")
                              .c_str()),
              0);
    f = std::fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> file(1 << 20);
    file.resize(std::fread(file.data(), 1, file.size(), f));
    std::fclose(f);
    auto search = std::make_unique<ImaSearch>();
    const Coded serial = adpcm(s, c.channels, align, *c.options ? nullptr : search.get());
    ASSERT_EQ(serial.data.size(), c.blocks * align);
    ASSERT_GE(file.size(), serial.data.size());
    EXPECT_TRUE(std::equal(serial.data.begin(), serial.data.end(), file.end() - c.blocks * align));
  }
}

}  // namespace
