// MAC3, MAC6: MACE 3:1 and 6:1 (AIFC "MAC3"/"MAC6", snd identifiers 3 and 4
// or -1 with those formats) into 16-bit samples. A unit is one packet of
// every channel in turn: six frames.
#include "codecs/mace.h"

#include <algorithm>
#include <memory>
#include <new>

#include "codecs/builders.h"
#include "frame/ahead.h"
#include "frame/decoder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tav {
namespace {

// Every step by row at sixteen entries a row, so that the index's bits 4-10
// are the row's offset with no shift: 3-bit codes at 0-7, 2-bit ones at 8-11.
constexpr std::array<int16_t, 128 * 16> rowSteps() {
  std::array<int16_t, 128 * 16> t{};
  for (int row = 0; row < 128; ++row) {
    for (int code = 0; code < 8; ++code) t[16 * row + code] = kMaceFullSteps3[row][code];
    for (int code = 0; code < 4; ++code) t[16 * row + 8 + code] = kMaceFullSteps2[row][code];
  }
  return t;
}
constexpr std::array<int16_t, 128 * 16> kRowSteps = rowSteps();

// The step of a code (its offset in the row: the code, or 8 + a 2-bit code)
// and the index adapted to it: the index chain alone.
inline int32_t stepAndAdapt(int32_t& index, uint32_t offset, int32_t adapt) {
  const int32_t step = kRowSteps[static_cast<uint32_t>(index & 0x7F0) + offset];
  const int32_t next = index + adapt - (index >> 5);
  index = next < 0 ? 0 : next;
  return step;
}

// maceClip in 32 bits, as two selects of the sum (the sign extension of a
// 16-bit result would lengthen the chain).
inline int32_t clip(int32_t n) {
  const int32_t high = n > 32767 ? 32767 : n;
  return n < -32768 ? -32767 : high;
}

constexpr uint32_t kStretch = 256;  // packets of each channel per pass

// The steps of every code of `units` packets, per channel in decoding order.
template <uint32_t Channels, uint32_t PacketBytes>
void stepsOf(MaceChannel* channel, const uint8_t* in, uint32_t units,
             int16_t (*steps)[3 * PacketBytes * kStretch]) {
  int32_t index[Channels];
  for (uint32_t c = 0; c < Channels; ++c) index[c] = channel[c].index;
  for (uint32_t u = 0; u < units; ++u) {
    for (uint32_t j = 0; j < PacketBytes; ++j) {
      for (uint32_t c = 0; c < Channels; ++c) {
        const uint8_t byte = in[(u * Channels + c) * PacketBytes + j];
        int16_t* s = &steps[c][3 * (u * PacketBytes + j)];
        for (int n = 0; n < 3; ++n) {
          const uint32_t code = PacketBytes == 2 ? maceCode3(byte, n) : maceCode6(byte, n);
          const int32_t adapt = n == 1 ? kMaceAdapt2[code] : kMaceAdapt3[code];
          s[n] = static_cast<int16_t>(stepAndAdapt(index[c], n == 1 ? 8 + code : code, adapt));
        }
      }
    }
  }
  for (uint32_t c = 0; c < Channels; ++c) channel[c].index = index[c];
}

#if defined(__SSE2__)
inline __m128i load(const int16_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
inline void store(int16_t* at, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
}
// maceOut of eight samples.
inline __m128i out8(__m128i x) {
  return _mm_or_si128(_mm_and_si128(x, _mm_set1_epi16(static_cast<int16_t>(0xFF00))),
                      _mm_srli_epi16(x, 8));
}
#endif

// MACE 3:1: the level chain gives each code's sample.
template <uint32_t Channels>
void run3(MaceChannel* channel, const uint8_t* in, uint32_t units, int16_t* out) {
  constexpr uint32_t kCodes = 6 * kStretch;
  int16_t steps[Channels][kCodes];
  stepsOf<Channels, 2>(channel, in, units, steps);
  const uint32_t codes = 6 * units;
  int16_t value[Channels][kCodes];
  int32_t level[Channels];
  for (uint32_t c = 0; c < Channels; ++c) level[c] = channel[c].level;
  for (uint32_t k = 0; k < codes; ++k) {
    for (uint32_t c = 0; c < Channels; ++c) {
      const int32_t current = clip(steps[c][k] + level[c]);
      level[c] = current - (current >> 3);
      value[c][k] = static_cast<int16_t>(current);
    }
  }
  for (uint32_t c = 0; c < Channels; ++c) channel[c].level = level[c];
  uint32_t k = 0;
#if defined(__SSE2__)
  for (; k + 8 <= codes; k += 8) {
    const __m128i x0 = out8(load(&value[0][k]));
    if constexpr (Channels == 1) {
      store(out + k, x0);
    } else {
      const __m128i x1 = out8(load(&value[1][k]));
      store(out + 2 * k, _mm_unpacklo_epi16(x0, x1));
      store(out + 2 * k + 8, _mm_unpackhi_epi16(x0, x1));
    }
  }
#endif
  for (; k < codes; ++k) {
    for (uint32_t c = 0; c < Channels; ++c) out[k * Channels + c] = maceOut(value[c][k]);
  }
}

// MACE 6:1: the factor and level chains give each code's value; its two
// samples come from its half and the halves of the two before, which feed
// nothing back. The factor is held doubled: the product's bits 16-31 are
// then the level as the reference keeps it, in 16 bits (-32768 times
// -32768 wraps to -32768 there), with no extra step in the chain.
template <uint32_t Channels>
void run6(MaceChannel* channel, const uint8_t* in, uint32_t units, int16_t* out) {
  constexpr uint32_t kCodes = 3 * kStretch;
  int16_t steps[Channels][kCodes];
  stepsOf<Channels, 1>(channel, in, units, steps);
  const uint32_t codes = 3 * units;
  // Each channel's values after the two last ones before the stretch.
  int16_t value[Channels][kCodes + 2];
  int32_t factor[Channels], level[Channels], last[Channels];
  for (uint32_t c = 0; c < Channels; ++c) {
    factor[c] = 2 * channel[c].factor;
    level[c] = channel[c].level;
    last[c] = channel[c].previous;  // the sign of the last value
    value[c][0] = static_cast<int16_t>(2 * channel[c].prev2);
    value[c][1] = static_cast<int16_t>(2 * channel[c].previous);
  }
  for (uint32_t k = 0; k < codes; ++k) {
    for (uint32_t c = 0; c < Channels; ++c) {
      const int32_t step = steps[c][k];
      const int32_t up = factor[c] + 2 * 506 > 2 * 32767 ? 2 * 32767 : factor[c] + 2 * 506;
      const int32_t down = factor[c] - 2 * 314 < 2 * -32768 ? 2 * -32767 : factor[c] - 2 * 314;
      factor[c] = (last[c] ^ step) >= 0 ? up : down;
      const int32_t current = clip(step + level[c]);
      level[c] =
          static_cast<int32_t>(static_cast<uint32_t>(current) * static_cast<uint32_t>(factor[c])) >>
          16;
      last[c] = current;
      value[c][k + 2] = static_cast<int16_t>(current);
    }
  }
  for (uint32_t c = 0; c < Channels; ++c) {
    channel[c].factor = factor[c] / 2;
    channel[c].level = level[c];
    channel[c].prev2 = value[c][codes] >> 1;
    channel[c].previous = value[c][codes + 1] >> 1;
  }
  // The samples, in 16 bits: the halves are within 15, their differences
  // within 16, and the output keeps only bits 8-15 of the sums.
  uint32_t k = 0;
#if defined(__SSE2__)
  const auto samples = [&](uint32_t c, __m128i& a, __m128i& b) {
    const __m128i p2 = _mm_srai_epi16(load(&value[c][k]), 1);
    const __m128i p = _mm_srai_epi16(load(&value[c][k + 1]), 1);
    const __m128i x = _mm_srai_epi16(load(&value[c][k + 2]), 1);
    const __m128i delta = _mm_srai_epi16(_mm_sub_epi16(p2, x), 2);
    a = out8(_mm_sub_epi16(_mm_add_epi16(p, p2), delta));
    b = out8(_mm_add_epi16(_mm_add_epi16(p, x), delta));
  };
  for (; k + 8 <= codes; k += 8) {
    __m128i a0, b0;
    samples(0, a0, b0);
    if constexpr (Channels == 1) {
      store(out + 2 * k, _mm_unpacklo_epi16(a0, b0));
      store(out + 2 * k + 8, _mm_unpackhi_epi16(a0, b0));
    } else {
      __m128i a1, b1;
      samples(1, a1, b1);
      // Frame 2k holds (a0, a1), frame 2k + 1 (b0, b1).
      const __m128i aLow = _mm_unpacklo_epi16(a0, a1), bLow = _mm_unpacklo_epi16(b0, b1);
      const __m128i aHigh = _mm_unpackhi_epi16(a0, a1), bHigh = _mm_unpackhi_epi16(b0, b1);
      store(out + 4 * k, _mm_unpacklo_epi32(aLow, bLow));
      store(out + 4 * k + 8, _mm_unpackhi_epi32(aLow, bLow));
      store(out + 4 * k + 16, _mm_unpacklo_epi32(aHigh, bHigh));
      store(out + 4 * k + 24, _mm_unpackhi_epi32(aHigh, bHigh));
    }
  }
#endif
  for (; k < codes; ++k) {
    for (uint32_t c = 0; c < Channels; ++c) {
      const int32_t p2 = value[c][k] >> 1, p = value[c][k + 1] >> 1, x = value[c][k + 2] >> 1;
      const int32_t delta = (p2 - x) >> 2;
      out[2 * k * Channels + c] = maceOut(p + p2 - delta);
      out[(2 * k + 1) * Channels + c] = maceOut(p + x + delta);
    }
  }
}

template <uint32_t PacketBytes>
void decodeRun(MaceChannel* channel, uint32_t channels, const uint8_t* in, uint32_t units,
               int16_t* out) {
  while (units > 0) {
    const uint32_t n = units < kStretch ? units : kStretch;
    if (PacketBytes == 2) {
      channels == 2 ? run3<2>(channel, in, n, out) : run3<1>(channel, in, n, out);
    } else {
      channels == 2 ? run6<2>(channel, in, n, out) : run6<1>(channel, in, n, out);
    }
    in += n * PacketBytes * channels;
    out += n * 6 * channels;
    units -= n;
  }
}

}  // namespace

void maceDecodeRun3(MaceChannel* channel, uint32_t channels, const uint8_t* in, uint32_t units,
                    int16_t* out) {
  decodeRun<2>(channel, channels, in, units, out);
}
void maceDecodeRun6(MaceChannel* channel, uint32_t channels, const uint8_t* in, uint32_t units,
                    int16_t* out) {
  decodeRun<1>(channel, channels, in, units, out);
}

namespace {

// Decoding ahead. Each channel's chain runs through the whole sound, and
// one thread per channel is no faster than the loops above, which run both
// chains side by side in the time of one. But two chains started apart
// meet within a few hundred packets, from then on in the same state: so a
// batch of the whole units the input block holds is cut into pieces, each
// decoded on the pool from the state a run over the packets before it
// reaches from zero. The caller takes the pieces in order and keeps one
// only when the state it started from is the one the piece before ended
// in; it decodes any other again from that state. The samples are the same
// bit for bit.
template <uint32_t PacketBytes>
class MaceAhead {
 public:
  static constexpr uint32_t kSlots = 512 * 1024;    // samples a batch decodes
  static constexpr uint32_t kMinData = 128 * 1024;  // shorter sounds decode on the caller's thread
  static constexpr uint32_t kMinUnits = 4096;       // fewer whole units too
  static constexpr uint32_t kPieces = 8;            // pieces of a batch, each after its lead-in
  static_assert(kPieces <= AheadPool::kMaxPieces);
  // Packets run before a piece to reach its state; random codes meet
  // within 130 packets (3:1) and 600 (6:1), codes of quiet sound sooner.
  static constexpr uint32_t kLeadIn = PacketBytes == 2 ? 256 : 1024;

  ~MaceAhead() { pool_.stop(); }

  void begin(uint32_t dataBytes, uint32_t channels) {
    pool_.finish();
    unit_ = first_ = count_ = 0;
    channels_ = channels;
    on_ = dataBytes >= kMinData && AheadPool::workersFor() != 0;
  }
  void end() {
    pool_.stop();
    count_ = 0;
  }

  // Places `units` units, or fewer to stop at a batch's end, at out;
  // returns how many, or 0 when the caller is to decode them.
  uint32_t decode(MaceChannel* channel, const uint8_t* in, uint32_t whole, uint32_t units,
                  InflateBuffers& io, int16_t* out) {
    if (on_ && !staged()) {
      out = io.home();  // the staging buffer is written again
      stageFrom(channel, in, whole);
    }
    if (!staged()) {
      unit_ += units;
      return 0;
    }
    const uint32_t k = unit_ - first_;
    units = std::min(units, count_ - k);
    while (checked_ <= (k + units - 1) / perPiece_) check(checked_++);
    const uint32_t slots = 6 * channels_;
    io.place(out, stage_->out + size_t{k} * slots, units * slots);
    unit_ += units;
    if (unit_ - first_ == count_) {  // the batch's end state goes on
      for (uint32_t c = 0; c < channels_; ++c) channel[c] = stage_->end[pieces_ - 1][c];
    }
    return units;
  }

 private:
  struct Stage {
    uint8_t in[kSlots / 6 * PacketBytes];
    int16_t out[kSlots];
    MaceChannel start[kPieces][2], end[kPieces][2];  // each piece's states
  };

  bool staged() const { return count_ != 0 && unit_ - first_ < count_; }

  void stageFrom(const MaceChannel* channel, const uint8_t* in, uint32_t whole) {
    pool_.finish();
    count_ = 0;
    const uint32_t units = std::min(whole, kSlots / (6 * channels_));
    if (units < kMinUnits) return;
    if (!stageInput(stage_, in, size_t{units} * PacketBytes * channels_)) return void(on_ = false);
    for (uint32_t c = 0; c < channels_; ++c) stage_->start[0][c] = channel[c];
    first_ = unit_;
    count_ = units;
    checked_ = 0;
    pieces_ = pool_.startUnits(units, kPieces, perPiece_, &decodePiece, this);
    if (pieces_ == 0) {
      count_ = 0;
      on_ = false;
    }
  }

  void run(MaceChannel* state, uint32_t first, uint32_t n, int16_t* out) const {
    const uint8_t* in = stage_->in + size_t{first} * PacketBytes * channels_;
    if constexpr (PacketBytes == 2) {
      maceDecodeRun3(state, channels_, in, n, out);
    } else {
      maceDecodeRun6(state, channels_, in, n, out);
    }
  }

  // Piece p from its start state into its slots; its end state.
  void decodeFrom(uint32_t p) {
    MaceChannel state[2] = {stage_->start[p][0], stage_->start[p][1]};
    const uint32_t first = p * perPiece_;
    const uint32_t n = std::min(perPiece_, count_ - first);
    run(state, first, n, stage_->out + size_t{first} * 6 * channels_);
    stage_->end[p][0] = state[0];
    stage_->end[p][1] = state[1];
  }

  // A worker's job: the lead-in (its samples dropped), then the piece.
  static void decodePiece(void* context, uint32_t p) {
    auto& a = *static_cast<MaceAhead*>(context);
    if (p != 0) {
      MaceChannel state[2] = {};
      const uint32_t first = p * a.perPiece_;
      constexpr uint32_t kStep = 128;
      int16_t dropped[6 * 2 * kStep];
      for (uint32_t u = first - std::min(kLeadIn, first); u < first; u += kStep)
        a.run(state, u, std::min(kStep, first - u), dropped);
      a.stage_->start[p][0] = state[0];
      a.stage_->start[p][1] = state[1];
    }
    a.decodeFrom(p);
  }

  static bool same(const MaceChannel& x, const MaceChannel& y) {
    return x.index == y.index && x.factor == y.factor && x.prev2 == y.prev2 &&
           x.previous == y.previous && x.level == y.level;
  }

  // Waits for piece p; decodes it again where it started from a state that
  // is not the one the piece before ended in.
  void check(uint32_t p) {
    pool_.wait(p);
    if (p == 0) return;
    bool met = true;
    for (uint32_t c = 0; c < channels_; ++c)
      met = met && same(stage_->start[p][c], stage_->end[p - 1][c]);
    if (met) return;
    for (uint32_t c = 0; c < channels_; ++c) stage_->start[p][c] = stage_->end[p - 1][c];
    decodeFrom(p);
  }

  uint32_t channels_ = 1;
  bool on_ = false;
  uint32_t unit_ = 0;               // units decoded
  uint32_t first_ = 0, count_ = 0;  // the staged units
  uint32_t perPiece_ = 1, pieces_ = 0;
  uint32_t checked_ = 0;  // pieces taken in order so far
  std::unique_ptr<Stage> stage_;
  AheadPool pool_;
};

template <const ZELID& ClassId, uint32_t PacketBytes>
struct Mace {
  static constexpr const ZELID& kClassId = ClassId;
  static bool channelsOk(int32_t channels) { return channels == 1 || channels == 2; }
  static uint32_t unitBytes(uint32_t channels, uint32_t) { return PacketBytes * channels; }
  static uint32_t unitSlots(uint32_t channels, uint32_t) { return 6 * channels; }
  static void decoded(ZELSOUNDFORMAT& f) { decodedLayout(f, ClassId, 16); }
  struct State {
    MaceChannel channel[2];
    uint32_t channels = 1;
    MaceAhead<PacketBytes> ahead;
    void begin(uint32_t n, uint32_t, uint32_t dataBytes) {
      channels = n;
      channel[0] = channel[1] = MaceChannel{};
      ahead.begin(dataBytes, n);
    }
    void end() { ahead.end(); }
    uint32_t decodeAhead(const uint8_t* in, uint32_t whole, uint32_t units, InflateBuffers& io,
                         int16_t* out) {
      if (const uint32_t n = ahead.decode(channel, in, whole, units, io, out)) return n;
      out = io.home();
      if constexpr (PacketBytes == 2) {
        maceDecodeRun3(channel, channels, in, units, out);
      } else {
        maceDecodeRun6(channel, channels, in, units, out);
      }
      return units;
    }
  };
};

using MAC3_IZELSOUNDDECOMPRESS = UnitDecoder<Mace<CLSID_MAC3, 2>>;
using MAC6_IZELSOUNDDECOMPRESS = UnitDecoder<Mace<CLSID_MAC6, 1>>;

}  // namespace
}  // namespace tav

TAV_DEFINE_BUILDER(MAC3, IZELSOUNDDECOMPRESS, tav::MAC3_IZELSOUNDDECOMPRESS)
TAV_DEFINE_BUILDER(MAC6, IZELSOUNDDECOMPRESS, tav::MAC6_IZELSOUNDDECOMPRESS)
