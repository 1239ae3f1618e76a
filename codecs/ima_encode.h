// IMA ADPCM encoding: the codes whose decoding by the step of ima.h comes
// closest to the source. The quick form picks, sample by sample, the code the
// decoder brings nearest; the search keeps the best few decoder states at
// every sample (each code's decoded value and step change), so a code that
// costs a little now but leaves a better step later can win. Both work on one
// channel's samples and decide with the decoder's own table, so what they
// measure is what any decoder of the standard step plays.
// Header-only, like the decoder, so the step inlines into the loops.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frame/ima.h"
#include "tavsound/bytes.h"

namespace tav {

// One channel's state as the encoder tracks it: predictor and table row
// (step index x 16, as imaStep takes it).
struct ImaEncodeState {
  int32_t predictor = 0;
  uint32_t row = 0;
};

// Per step index: 4 / step and 1 / (step / 64) as 32-bit fractions, for the
// search's estimate of the nearest magnitude and its merging of states.
struct ImaSearchRows {
  uint64_t quarter[89];
  uint64_t cell[89];
};

constexpr ImaSearchRows makeImaSearchRows() {
  ImaSearchRows t{};
  for (int32_t i = 0; i <= kImaMaxIndex; ++i) {
    const uint64_t step = static_cast<uint64_t>(kImaStepTable[i]);
    const uint64_t cell = step >> 6 > 0 ? step >> 6 : 1;
    t.quarter[i] = (uint64_t{4} << 32) / step;
    t.cell[i] = (uint64_t{1} << 32) / cell;
  }
  return t;
}

inline constexpr ImaSearchRows kImaSearchRows = makeImaSearchRows();

// The code whose decoding from (predictor, row) lands nearest to x, among the
// eight magnitudes of the sign towards x; ties go to the smaller magnitude.
// The decoded value is left in `decoded`. The nearest magnitude is always
// within one of 4 x distance / step, so only those three are tried.
inline uint32_t imaNearestCode(int32_t x, int32_t predictor, uint32_t row, int32_t& decoded) {
  const uint32_t sign = x < predictor ? 8u : 0u;
  const uint64_t distance = static_cast<uint64_t>(x < predictor ? predictor - x : x - predictor);
  uint32_t estimate = static_cast<uint32_t>((distance * kImaSearchRows.quarter[row >> 4]) >> 32);
  if (estimate > 7) estimate = 7;
  const uint32_t lo = estimate > 0 ? estimate - 1 : 0;
  const uint32_t hi = estimate < 7 ? estimate + 1 : 7;
  uint32_t best = sign | lo;
  int32_t bestValue = imaClamp16(predictor + kImaTransitions.entry[row + best].difference);
  int32_t bestError = bestValue > x ? bestValue - x : x - bestValue;
  for (uint32_t m = lo + 1; m <= hi; ++m) {
    const int32_t v = imaClamp16(predictor + kImaTransitions.entry[row + (sign | m)].difference);
    const int32_t e = v > x ? v - x : x - v;
    const bool nearer = e < bestError;
    bestError = nearer ? e : bestError;
    bestValue = nearer ? v : bestValue;
    best = nearer ? sign | m : best;
  }
  decoded = bestValue;
  return best;
}

// Codes for n samples, one at a time; the state moves on as the decoder's.
inline void imaEncodeQuick(const int16_t* x, uint32_t n, ImaEncodeState& state, uint8_t* codes) {
  int32_t p = state.predictor;
  uint32_t row = state.row;
  for (uint32_t i = 0; i < n; ++i) {
    int32_t v = 0;
    const uint32_t code = imaNearestCode(x[i], p, row, v);
    codes[i] = static_cast<uint8_t>(code);
    row = kImaTransitions.entry[row + code].nextRow;
    p = v;
  }
  state.predictor = p;
  state.row = row;
}

// The squared error of the quick codes over n samples from a start state.
inline uint64_t imaQuickCost(const int16_t* x, uint32_t n, ImaEncodeState state) {
  uint64_t cost = 0;
  int32_t p = state.predictor;
  uint32_t row = state.row;
  for (uint32_t i = 0; i < n; ++i) {
    int32_t v = 0;
    const uint32_t code = imaNearestCode(x[i], p, row, v);
    row = kImaTransitions.entry[row + code].nextRow;
    const int64_t e = int64_t{x[i]} - v;
    cost += static_cast<uint64_t>(e * e);
    p = v;
  }
  return cost;
}

// The search: a beam of the kWidth cheapest distinct decoder states after
// each sample, each widened by the codes around its nearest one. Its
// workspace is reused from one call to the next.
template <uint32_t kWidth = 32, uint32_t kSpread = 1>
class ImaSearchOf {
 public:
  static constexpr uint32_t kMaxSamples = 8192;  // per call: a block's codes of one channel
  static constexpr uint32_t kMaxRoots = 272;

  // Codes for x[0..n) starting from one of `roots`; returns the index of the
  // root the codes start from. At most kWidth roots are used: the ones whose
  // quick codes cost least over the first `look` samples.
  uint32_t encode(const int16_t* x, uint32_t n, const ImaEncodeState* roots, uint32_t rootCount,
                  uint32_t look, uint8_t* codes) {
    if (rootCount == 0) return 0;
    if (rootCount > kMaxRoots) rootCount = kMaxRoots;
    start(x, n < look ? n : look, roots, rootCount);
    if (n > kMaxSamples) n = kMaxSamples;
    if (n == 0) return root_[0];
    for (uint32_t t = 0; t < n; ++t) advance(x[t], path_ + static_cast<size_t>(t) * kWidth);
    // The cheapest final state, traced back to its root.
    uint32_t k = 0;
    for (uint32_t j = 1; j < count_; ++j)
      if (cost_[j] < cost_[k]) k = j;
    const uint32_t root = root_[k];
    for (uint32_t t = n; t-- > 0;) {
      const uint16_t step = path_[static_cast<size_t>(t) * kWidth + k];
      codes[t] = static_cast<uint8_t>(step & 15);
      k = step >> 4;
    }
    return root;
  }

 private:
  static constexpr uint32_t kTries = 2 * kSpread + 2;  // magnitudes, and the other sign's 0
  static constexpr uint32_t kCandidates = kWidth * kTries;
  static constexpr uint32_t kHashBits = 10;
  static_assert(kCandidates <= 256 && kWidth <= 256, "slots must fit the path's and order's bits");

  struct Candidate {
    uint64_t cost;
    int32_t predictor;
    uint32_t row;
    uint16_t from;  // parent slot x 16 + code
  };

  void start(const int16_t* x, uint32_t look, const ImaEncodeState* roots, uint32_t rootCount) {
    // Cost above, root below.
    for (uint32_t r = 0; r < rootCount; ++r) ranked_[r] = imaQuickCost(x, look, roots[r]) << 9 | r;
    const uint32_t keep = rootCount < kWidth ? rootCount : kWidth;
    std::partial_sort(ranked_, ranked_ + keep, ranked_ + rootCount);
    count_ = 0;
    for (uint32_t j = 0; j < keep; ++j) {
      const uint32_t r = static_cast<uint32_t>(ranked_[j] & 511);
      const ImaEncodeState& s = roots[r];
      bool seen = false;
      for (uint32_t i = 0; i < count_; ++i)
        seen |= predictor_[i] == s.predictor && row_[i] == s.row;
      if (seen) continue;
      predictor_[count_] = s.predictor;
      row_[count_] = s.row;
      cost_[count_] = 0;
      root_[count_] = r;
      ++count_;
    }
  }

  // One sample: every state's candidate codes, equal states merged, the
  // cheapest kWidth kept.
  void advance(int32_t x, uint16_t* path) {
    // The dearest of the states' cheapest successors: the kWidth cheapest
    // candidates cost no more, so once the beam is full only those within it
    // are merged and ranked.
    const uint32_t raw = expand(x);
    uint32_t m = 0;
    if (count_ == kWidth) m = merge(raw, bound_);
    if (m < kWidth) m = merge(raw, ~uint64_t{0});  // merging left too few
    // The kWidth cheapest, by cost with the candidate's position below it.
    for (uint32_t j = 0; j < m; ++j) order_[j] = candidates_[j].cost << 8 | j;
    if (m > kWidth + 8) {
      std::nth_element(order_, order_ + kWidth, order_ + m);
      m = kWidth;
    }
    for (; m > kWidth; --m) {  // a few over: drop the dearest, without branches
      uint32_t top = 0;
      uint64_t dearest = order_[0];
      for (uint32_t j = 1; j < m; ++j) {
        const bool more = order_[j] > dearest;
        top = more ? j : top;
        dearest = more ? order_[j] : dearest;
      }
      order_[top] = order_[m - 1];
    }
    for (uint32_t j = 0; j < m; ++j) {
      const Candidate& c = candidates_[order_[j] & 0xFF];
      path[j] = c.from;
      next_[j] = root_[c.from >> 4];
      predictor_[j] = c.predictor;
      row_[j] = c.row;
      cost_[j] = c.cost;
    }
    std::memcpy(root_, next_, sizeof(uint32_t) * m);
    count_ = m;
  }

  // Every state's candidate codes into raw_, and bound_; returns their count.
  uint32_t expand(int32_t x) {
    uint32_t m = 0;
    uint64_t bound = 0;
    for (uint32_t k = 0; k < count_; ++k) {
      uint64_t cheapest = ~uint64_t{0};
      const int32_t p = predictor_[k];
      const uint32_t row = row_[k];
      const uint32_t sign = x < p ? 8u : 0u;
      const uint64_t distance = static_cast<uint64_t>(x < p ? p - x : x - p);
      // Roughly the nearest magnitude: 4 x distance / step.
      uint32_t nearest = static_cast<uint32_t>((distance * kImaSearchRows.quarter[row >> 4]) >> 32);
      if (nearest > 7) nearest = 7;
      const uint32_t lo = nearest > kSpread ? nearest - kSpread : 0;
      const uint32_t hi = nearest + kSpread < 7 ? nearest + kSpread : 7;
      uint32_t tries[kTries];
      uint32_t n = 0;
      for (uint32_t mag = lo; mag <= hi; ++mag) tries[n++] = sign | mag;
      // A step too big for the distance: the other sign's smallest code too.
      if (lo == 0) tries[n++] = sign ^ 8u;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t code = tries[i];
        const ImaTransition tr = kImaTransitions.entry[row + code];
        const int32_t v = imaClamp16(p + tr.difference);
        const int64_t e = int64_t{x} - v;
        const uint64_t c = cost_[k] + static_cast<uint64_t>(e * e);
        cheapest = c < cheapest ? c : cheapest;
        // States of one step index whose predictors share a cell of a
        // fraction of the step are one (see merge).
        const uint32_t cell = static_cast<uint32_t>(
            (static_cast<uint64_t>(v + 32768) * kImaSearchRows.cell[tr.nextRow >> 4]) >> 32);
        rawKey_[m] = cell | tr.nextRow << 16;
        raw_[m++] = {c, v, tr.nextRow, static_cast<uint16_t>(k << 4 | code)};
      }
      bound = cheapest > bound ? cheapest : bound;
    }
    bound_ = bound;
    return m;
  }

  // The raw candidates costing at most `limit` into candidates_, those of
  // one key made one: only the cheaper goes on, which leaves the beam's room
  // to states that differ. Returns their count.
  uint32_t merge(uint32_t raw, uint64_t limit) {
    if (++generation_ == kGenerations) {  // the stamps wrapped: none may look current
      std::memset(entry_, 0, sizeof entry_);
      generation_ = 1;
    }
    // An entry: generation, key (cell below, row x 16 above), then the slot
    // in the low byte; one load tells whether it holds the key this sample.
    const uint64_t now = uint64_t{generation_} << 32;
    // Those within the limit, picked without a branch: about half are.
    uint32_t picked = 0;
    for (uint32_t i = 0; i < raw; ++i) {
      pick_[picked] = static_cast<uint8_t>(i);
      picked += raw_[i].cost <= limit;
    }
    uint32_t m = 0;
    for (uint32_t p = 0; p < picked; ++p) {
      const Candidate& c = raw_[pick_[p]];
      const uint32_t key = rawKey_[pick_[p]];
      const uint32_t h = (key * 2654435761u) >> (32 - kHashBits);
      const uint64_t tag = now | key;
      if (entry_[h] >> 8 == tag) {
        Candidate& held = candidates_[entry_[h] & 0xFF];
        if (c.cost < held.cost) held = c;
        continue;
      }
      entry_[h] = tag << 8 | m;
      candidates_[m++] = c;
    }
    return m;
  }

  uint32_t count_ = 0;
  int32_t predictor_[kWidth];
  uint32_t row_[kWidth];
  uint64_t cost_[kWidth];
  uint32_t root_[kWidth];
  uint32_t next_[kWidth];
  Candidate raw_[kCandidates];
  uint32_t rawKey_[kCandidates];
  uint8_t pick_[kCandidates];
  Candidate candidates_[kCandidates];
  uint64_t bound_ = 0;
  uint64_t order_[kCandidates];
  static constexpr uint32_t kGenerations = 1u << 24;  // what an entry's top bits hold
  uint64_t entry_[1u << kHashBits] = {};
  uint32_t generation_ = 0;
  uint64_t ranked_[kMaxRoots];
  uint16_t path_[kMaxSamples * kWidth];
};

using ImaSearch = ImaSearchOf<16, 1>;

// Encodes whole WAVE IMA ADPCM blocks and IMA4 packets from interleaved
// 16-bit frames, into bytes as files store them. Quick: one code at a time, each block starting
// from the state the previous one ended in. Search: every block on its own, from the best of many
// start states, so blocks may be encoded in any order.
class ImaBlockCoder {
 public:
  // WAVE IMA ADPCM takes any channel count the decoders read.
  static constexpr uint32_t kMaxChannels = 256;
  // The interleaved samples of one block or packet the callers' buffers take.
  static constexpr uint32_t kMaxBlockSamples = 2 * ImaSearch::kMaxSamples;

  // With a search workspace, the search; without, the quick codes.
  explicit ImaBlockCoder(ImaSearch* search) : search_(search) {}

  // Frames in one WAVE block of `align` bytes: the header's frame, then 8
  // per 4-byte group of every channel. 0 when no whole group fits or the
  // block is longer than the coder takes.
  static constexpr uint32_t adpcmFramesPerBlock(uint32_t align, uint32_t channels) {
    if (channels == 0 || channels > kMaxChannels || align < 4 * channels + 4 * channels) return 0;
    const uint32_t frames = (align - 4 * channels) / (4 * channels) * 8 + 1;
    return frames - 1 <= ImaSearch::kMaxSamples && frames * channels <= kMaxBlockSamples ? frames
                                                                                         : 0;
  }

  // One block of `frames` frames (adpcmFramesPerBlock) into out, whose
  // `align` bytes it fills: per channel a header (first sample, step index,
  // 0), then 4-byte groups of 8 codes, channel after channel, low nibble
  // first. Bytes past the last group are 0.
  void adpcmBlock(const int16_t* in, uint32_t channels, uint32_t frames, uint32_t align,
                  uint8_t* out) {
    std::memset(out, 0, align);
    if (frames == 0 || channels > kMaxChannels) return;
    const uint32_t coded = frames - 1;
    for (uint32_t c = 0; c < channels; ++c) {
      const int16_t first = in[c];
      for (uint32_t i = 0; i < coded; ++i) x_[i] = in[(i + 1) * channels + c];
      // The header holds the first sample exactly; any step index.
      uint32_t n = 0;
      if (search_) {
        for (int32_t index = 0; index <= kImaMaxIndex; ++index)
          roots_[n++] = {first, static_cast<uint32_t>(index) * 16};
      }
      const ImaEncodeState start = channel(c, {first, carried_[c].row}, coded, n, 24);
      uint8_t* h = out + 4 * c;
      h[0] = static_cast<uint8_t>(static_cast<uint16_t>(first));
      h[1] = static_cast<uint8_t>(static_cast<uint16_t>(first) >> 8);
      h[2] = static_cast<uint8_t>(start.row >> 4);
      uint8_t* group = out + 4 * channels + 4 * c;
      for (uint32_t i = 0; i + 8 <= coded; i += 8, group += 4 * channels) {
        for (uint32_t b = 0; b < 4; ++b)
          group[b] = static_cast<uint8_t>(codes_[i + 2 * b] | codes_[i + 2 * b + 1] << 4);
      }
    }
  }

  // One IMA4 packet of channel c from 64 frames: a 16-bit big-endian header
  // (predictor's top nine bits, step index), then 32 bytes of codes, low
  // nibble first.
  void ima4Packet(const int16_t* in, uint32_t channels, uint32_t c, uint8_t* out) {
    if (c >= kMaxChannels) return;
    for (uint32_t i = 0; i < kIma4PacketSamples; ++i) x_[i] = in[i * channels + c];
    // Headers near the first sample, at every third step index.
    uint32_t n = 0;
    const int32_t q = (x_[0] + 64) & ~0x7F;
    for (int32_t p = q - 128; search_ && p <= q + 128; p += 128) {
      if (p < -32768 || p > 32767) continue;
      for (int32_t index = 0; index <= kImaMaxIndex; index += 3)
        roots_[n++] = {p, static_cast<uint32_t>(index) * 16};
    }
    const ImaEncodeState start =
        channel(c, {carried_[c].predictor & ~0x7F, carried_[c].row}, kIma4PacketSamples, n, 8);
    const uint32_t header = (static_cast<uint32_t>(start.predictor) & 0xFF80) | start.row >> 4;
    tavbytes::putBe16(out, static_cast<uint16_t>(header));
    for (uint32_t b = 0; b < 32; ++b)
      out[2 + b] = static_cast<uint8_t>(codes_[2 * b] | codes_[2 * b + 1] << 4);
  }

 private:
  // Codes for x_[0..n) of channel c into codes_; returns the state they start
  // from: the search's best of `roots` (comparing them over `look` samples),
  // or the quick codes from `carried`, which then runs on.
  ImaEncodeState channel(uint32_t c, ImaEncodeState carried, uint32_t n, uint32_t roots,
                         uint32_t look) {
    if (search_) return roots_[search_->encode(x_, n, roots_, roots, look, codes_)];
    ImaEncodeState state = carried;
    imaEncodeQuick(x_, n, state, codes_);
    carried_[c] = state;
    return carried;
  }

  ImaSearch* search_;
  ImaEncodeState carried_[kMaxChannels] = {};
  int16_t x_[ImaSearch::kMaxSamples];
  uint8_t codes_[ImaSearch::kMaxSamples];
  ImaEncodeState roots_[ImaSearch::kMaxRoots];
};

}  // namespace tav
