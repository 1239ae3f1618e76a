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
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#endif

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
  uint32_t quarter[89];
  uint64_t cell[89];
  int32_t step[89];  // kImaStepTable in 32 bits, for gathers
};

constexpr ImaSearchRows makeImaSearchRows() {
  ImaSearchRows t{};
  for (int32_t i = 0; i <= kImaMaxIndex; ++i) {
    const uint64_t step = static_cast<uint64_t>(kImaStepTable[i]);
    const uint64_t cell = step >> 6 > 0 ? step >> 6 : 1;
    t.quarter[i] = static_cast<uint32_t>((uint64_t{4} << 32) / step);
    t.cell[i] = (uint64_t{1} << 32) / cell;
    t.step[i] = kImaStepTable[i];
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

// The search's beam: at most kImaBeamWidth decoder states with their costs
// (squared error so far, less the cheapest state's), the step and 4 / step
// of each kept beside its index for the expansion.
inline constexpr uint32_t kImaBeamWidth = 16;
// The most start states a search compares.
inline constexpr uint32_t kImaMaxRoots = 272;
// Each state tries 4 codes: the three magnitudes around its nearest one
// (two at either end of the range), and the other sign's smallest when the
// step is too big for the distance.
inline constexpr uint32_t kImaTries = 4;

struct ImaBeam {
  int32_t predictor[kImaBeamWidth];
  int32_t index[kImaBeamWidth];
  int32_t step[kImaBeamWidth];
  uint32_t quarter[kImaBeamWidth];
  // The costs as 32 bits, valid while `narrow`: all below 2^30, so that a
  // cost plus a square below 2^30 stays below 2^31.
  uint32_t cost32[kImaBeamWidth];
  uint64_t cost[kImaBeamWidth];
  uint32_t count = 0;
  bool narrow = true;
};

// The candidates of one sample: slot s * kImaBeamWidth + k is try s of state
// k (its magnitudes lo, lo + 1, lo + 2, then the other sign's 0); a slot not
// tried costs ~0. `bound` is the dearest of the states' cheapest candidates;
// `tried` has a bit for each slot tried, `cheap` for each costing at most
// `bound`.
struct ImaTriesOut {
  static constexpr uint64_t kNotTried = ~uint64_t{0};
  // The plain loop's costs, or the lanes' in 32 bits (INT32_MAX: not tried).
  uint64_t cost[kImaTries * kImaBeamWidth];
  int32_t cost32[kImaTries * kImaBeamWidth];
  int32_t value[kImaTries * kImaBeamWidth];
  int32_t next[kImaTries * kImaBeamWidth];  // next index x 16 + code
  uint64_t bound = 0;
  uint64_t tried = 0;
  uint64_t cheap = 0;
};

// The plain expansion: every live state's tries, in 64-bit costs.
inline void imaExpandPlain(int32_t x, const ImaBeam& b, ImaTriesOut& t) {
  uint64_t bound = 0, triedSlots = 0;
  for (uint32_t k = 0; k < kImaBeamWidth; ++k) {
    uint64_t cheapest = ImaTriesOut::kNotTried;
    const int32_t p = b.predictor[k];
    const uint32_t row = static_cast<uint32_t>(b.index[k]) * 16;
    const uint32_t sign = x < p ? 8u : 0u;
    const uint64_t distance = static_cast<uint64_t>(x < p ? p - x : x - p);
    uint32_t nearest = static_cast<uint32_t>((distance * b.quarter[k]) >> 32);
    if (nearest > 7) nearest = 7;
    const uint32_t lo = nearest > 0 ? nearest - 1 : 0;
    const uint32_t hi = nearest < 7 ? nearest + 1 : 7;
    for (uint32_t s = 0; s < kImaTries; ++s) {
      const uint32_t slot = s * kImaBeamWidth + k;
      const bool tried = k < b.count && (s < 3 ? lo + s <= hi : lo == 0);
      const uint32_t code = s < 3 ? sign | (lo + s < 8 ? lo + s : 7) : sign ^ 8u;
      const ImaTransition tr = kImaTransitions.entry[row + code];
      const int32_t v = imaClamp16(p + tr.difference);
      const int64_t e = int64_t{x} - v;
      const uint64_t c = tried ? b.cost[k] + static_cast<uint64_t>(e * e) : ImaTriesOut::kNotTried;
      cheapest = c < cheapest ? c : cheapest;
      triedSlots |= uint64_t{tried} << slot;
      t.cost[slot] = c;
      t.value[slot] = v;
      t.next[slot] = static_cast<int32_t>(tr.nextRow | code);
    }
    if (k < b.count) bound = cheapest > bound ? cheapest : bound;
  }
  uint64_t cheap = 0;
  for (uint32_t slot = 0; slot < kImaTries * kImaBeamWidth; ++slot)
    cheap |= uint64_t{t.cost[slot] <= bound} << slot;
  t.bound = bound;
  t.tried = triedSlots;
  t.cheap = cheap;
}

// n costs in order: order[q] is the q-th cheapest, equal costs in the order
// given. Each cost's place is the count of those below it and of the equal
// ones before it, so the places are all different and no sort is needed.
template <class Cost>
inline void imaOrderPlain(const Cost* cost, uint32_t n, uint8_t* order) {
  for (uint32_t j = 0; j < n; ++j) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < j; ++i) r += cost[i] <= cost[j];
    for (uint32_t i = j + 1; i < n; ++i) r += cost[i] < cost[j];
    order[r] = static_cast<uint8_t>(j);
  }
}

#if defined(__x86_64__) && defined(__SSE2__)
#define TAV_IMA_LANES 1

// The expansion in lanes of 32-bit costs, four states at a time (SSE2) or
// eight (AVX2). They write what the plain one writes (the costs in 32 bits),
// or return false for a
// sample where a cost could pass 2^31 (a beam not `narrow`, or an error
// beyond 32767), which the plain one then takes.
inline bool imaExpandSse2(int32_t x, const ImaBeam& b, ImaTriesOut& t) {
  if (!b.narrow) return false;
  const auto min32 = [](__m128i a, __m128i c) {
    const __m128i more = _mm_cmpgt_epi32(a, c);
    return _mm_or_si128(_mm_and_si128(more, c), _mm_andnot_si128(more, a));
  };
  const auto max32 = [](__m128i a, __m128i c) {
    const __m128i more = _mm_cmpgt_epi32(a, c);
    return _mm_or_si128(_mm_and_si128(more, a), _mm_andnot_si128(more, c));
  };
  const auto abs32 = [](__m128i a) {
    const __m128i s = _mm_srai_epi32(a, 31);
    return _mm_sub_epi32(_mm_xor_si128(a, s), s);
  };
  const auto clamp16 = [](__m128i a) {
    const __m128i packed = _mm_packs_epi32(a, a);
    return _mm_srai_epi32(_mm_unpacklo_epi16(packed, packed), 16);
  };
  const auto select = [](__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
  };
  const __m128i vx = _mm_set1_epi32(x);
  const __m128i one = _mm_set1_epi32(1), seven = _mm_set1_epi32(7), eight = _mm_set1_epi32(8);
  const __m128i zero = _mm_setzero_si128(), low16 = _mm_set1_epi32(0xFFFF);
  const __m128i notTried = _mm_set1_epi32(INT32_MAX), far = _mm_set1_epi32(32767);
  const __m128i count = _mm_set1_epi32(static_cast<int32_t>(b.count));
  __m128i bad = zero, bound = zero;
  __m128i costs[kImaTries * kImaBeamWidth / 4];
  uint64_t triedSlots = 0;
  for (uint32_t k = 0; k < kImaBeamWidth; k += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.predictor + k));
    const __m128i index = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.index + k));
    const __m128i step = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.step + k));
    const __m128i quarter = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.quarter + k));
    const __m128i cost = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.cost32 + k));
    const __m128i live = _mm_cmpgt_epi32(
        count, _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(k)), _mm_setr_epi32(0, 1, 2, 3)));
    const __m128i neg = _mm_cmpgt_epi32(p, vx);
    const __m128i distance = abs32(_mm_sub_epi32(vx, p));
    // (distance x quarter) >> 32, even lanes and odd lanes.
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(distance, quarter), 32);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(distance, 32), _mm_srli_epi64(quarter, 32));
    const __m128i estimate = _mm_or_si128(even, _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
    const __m128i nearest = min32(estimate, seven);
    const __m128i lo = max32(_mm_sub_epi32(nearest, one), zero);
    const __m128i hi = min32(_mm_add_epi32(nearest, one), seven);
    const __m128i sign = _mm_and_si128(neg, eight);
    const __m128i step8 = _mm_srai_epi32(step, 3), step2 = _mm_srai_epi32(step, 1);
    const __m128i step4 = _mm_srai_epi32(step, 2);
    __m128i cheapest = notTried;
    for (uint32_t s = 0; s < kImaTries; ++s) {
      __m128i tried, diff, code, nextIndex;
      if (s < 3) {
        const __m128i m = min32(_mm_add_epi32(lo, _mm_set1_epi32(static_cast<int32_t>(s))), seven);
        tried = _mm_andnot_si128(
            _mm_cmpgt_epi32(_mm_add_epi32(lo, _mm_set1_epi32(static_cast<int32_t>(s))), hi), live);
        diff = _mm_add_epi32(step8, _mm_and_si128(_mm_srai_epi32(_mm_slli_epi32(m, 29), 31), step));
        diff = _mm_add_epi32(diff, _mm_and_si128(_mm_srai_epi32(_mm_slli_epi32(m, 30), 31), step2));
        diff = _mm_add_epi32(diff, _mm_and_si128(_mm_srai_epi32(_mm_slli_epi32(m, 31), 31), step4));
        diff = _mm_sub_epi32(_mm_xor_si128(diff, neg), neg);
        code = _mm_or_si128(sign, m);
        // The index moves by -1 for magnitudes 0-3, by 2 (m - 3) above.
        const __m128i up = _mm_cmpgt_epi32(m, _mm_set1_epi32(3));
        const __m128i move =
            select(up, _mm_sub_epi32(_mm_add_epi32(m, m), _mm_set1_epi32(6)), _mm_set1_epi32(-1));
        nextIndex = min32(max32(_mm_add_epi32(index, move), zero), _mm_set1_epi32(kImaMaxIndex));
      } else {
        tried = _mm_and_si128(_mm_cmpeq_epi32(lo, zero), live);
        const __m128i pos = _mm_xor_si128(neg, _mm_set1_epi32(-1));
        diff = _mm_sub_epi32(_mm_xor_si128(step8, pos), pos);
        code = _mm_xor_si128(sign, eight);
        nextIndex = max32(_mm_sub_epi32(index, one), zero);
      }
      const __m128i v = clamp16(_mm_add_epi32(p, diff));
      const __m128i e = _mm_sub_epi32(vx, v);
      bad = _mm_or_si128(bad, _mm_and_si128(tried, _mm_cmpgt_epi32(abs32(e), far)));
      const __m128i e16 = _mm_and_si128(e, low16);
      const __m128i c = select(tried, _mm_add_epi32(cost, _mm_madd_epi16(e16, e16)), notTried);
      cheapest = min32(cheapest, c);
      const uint32_t slot = s * kImaBeamWidth + k;
      costs[slot / 4] = c;
      triedSlots |= uint64_t(static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(tried))))
                    << slot;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(t.value + slot), v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(t.next + slot),
                       _mm_or_si128(_mm_slli_epi32(nextIndex, 4), code));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(t.cost32 + slot), c);
    }
    bound = max32(bound, _mm_and_si128(cheapest, live));
  }
  if (_mm_movemask_epi8(bad) != 0) return false;
  bound = max32(bound, _mm_shuffle_epi32(bound, _MM_SHUFFLE(1, 0, 3, 2)));
  bound = max32(bound, _mm_shuffle_epi32(bound, _MM_SHUFFLE(2, 3, 0, 1)));
  uint64_t dear = 0;
  for (uint32_t i = 0; i < kImaTries * kImaBeamWidth / 4; ++i)
    dear |= uint64_t(static_cast<uint32_t>(
                _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(costs[i], bound)))))
            << (4 * i);
  t.bound = static_cast<uint32_t>(_mm_cvtsi128_si32(bound));
  t.tried = triedSlots;
  t.cheap = ~dear;
  return true;
}

__attribute__((target("avx2"))) inline bool imaExpandAvx2(int32_t x, const ImaBeam& b,
                                                          ImaTriesOut& t) {
  if (!b.narrow) return false;
  const __m256i vx = _mm256_set1_epi32(x);
  const __m256i one = _mm256_set1_epi32(1), seven = _mm256_set1_epi32(7);
  const __m256i eight = _mm256_set1_epi32(8), zero = _mm256_setzero_si256();
  const __m256i notTried = _mm256_set1_epi32(INT32_MAX), far = _mm256_set1_epi32(32767);
  const __m256i ones = _mm256_set1_epi32(-1);
  const __m256i count = _mm256_set1_epi32(static_cast<int32_t>(b.count));
  __m256i bad = zero, bound = zero;
  __m256i costs[kImaTries * kImaBeamWidth / 8];
  uint64_t triedSlots = 0;
  for (uint32_t k = 0; k < kImaBeamWidth; k += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.predictor + k));
    const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.index + k));
    const __m256i step = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.step + k));
    const __m256i quarter = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.quarter + k));
    const __m256i cost = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.cost32 + k));
    const __m256i live =
        _mm256_cmpgt_epi32(count, _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(k)),
                                                   _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m256i neg = _mm256_cmpgt_epi32(p, vx);
    const __m256i distance = _mm256_abs_epi32(_mm256_sub_epi32(vx, p));
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(distance, quarter), 32);
    const __m256i odd =
        _mm256_mul_epu32(_mm256_srli_epi64(distance, 32), _mm256_srli_epi64(quarter, 32));
    const __m256i estimate = _mm256_blend_epi32(even, odd, 0xAA);
    const __m256i nearest = _mm256_min_epi32(estimate, seven);
    const __m256i lo = _mm256_max_epi32(_mm256_sub_epi32(nearest, one), zero);
    const __m256i hi = _mm256_min_epi32(_mm256_add_epi32(nearest, one), seven);
    const __m256i sign = _mm256_and_si256(neg, eight);
    const __m256i step8 = _mm256_srai_epi32(step, 3), step2 = _mm256_srai_epi32(step, 1);
    const __m256i step4 = _mm256_srai_epi32(step, 2);
    __m256i cheapest = notTried;
    for (uint32_t s = 0; s < kImaTries; ++s) {
      __m256i tried, diff, code, nextIndex;
      if (s < 3) {
        const __m256i m0 = _mm256_add_epi32(lo, _mm256_set1_epi32(static_cast<int32_t>(s)));
        const __m256i m = _mm256_min_epi32(m0, seven);
        tried = _mm256_andnot_si256(_mm256_cmpgt_epi32(m0, hi), live);
        diff = _mm256_add_epi32(
            step8, _mm256_and_si256(_mm256_srai_epi32(_mm256_slli_epi32(m, 29), 31), step));
        diff = _mm256_add_epi32(
            diff, _mm256_and_si256(_mm256_srai_epi32(_mm256_slli_epi32(m, 30), 31), step2));
        diff = _mm256_add_epi32(
            diff, _mm256_and_si256(_mm256_srai_epi32(_mm256_slli_epi32(m, 31), 31), step4));
        diff = _mm256_sub_epi32(_mm256_xor_si256(diff, neg), neg);
        code = _mm256_or_si256(sign, m);
        const __m256i up = _mm256_cmpgt_epi32(m, _mm256_set1_epi32(3));
        const __m256i move = _mm256_blendv_epi8(
            ones, _mm256_sub_epi32(_mm256_add_epi32(m, m), _mm256_set1_epi32(6)), up);
        nextIndex = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(index, move), zero),
                                     _mm256_set1_epi32(kImaMaxIndex));
      } else {
        tried = _mm256_and_si256(_mm256_cmpeq_epi32(lo, zero), live);
        const __m256i pos = _mm256_xor_si256(neg, ones);
        diff = _mm256_sub_epi32(_mm256_xor_si256(step8, pos), pos);
        code = _mm256_xor_si256(sign, eight);
        nextIndex = _mm256_max_epi32(_mm256_sub_epi32(index, one), zero);
      }
      const __m256i v =
          _mm256_max_epi32(_mm256_min_epi32(_mm256_add_epi32(p, diff), _mm256_set1_epi32(32767)),
                           _mm256_set1_epi32(-32768));
      const __m256i e = _mm256_sub_epi32(vx, v);
      bad = _mm256_or_si256(bad,
                            _mm256_and_si256(tried, _mm256_cmpgt_epi32(_mm256_abs_epi32(e), far)));
      const __m256i c =
          _mm256_blendv_epi8(notTried, _mm256_add_epi32(cost, _mm256_mullo_epi32(e, e)), tried);
      cheapest = _mm256_min_epi32(cheapest, c);
      const uint32_t slot = s * kImaBeamWidth + k;
      costs[slot / 8] = c;
      triedSlots |= uint64_t(static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(tried))))
                    << slot;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(t.value + slot), v);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(t.next + slot),
                          _mm256_or_si256(_mm256_slli_epi32(nextIndex, 4), code));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(t.cost32 + slot), c);
    }
    bound = _mm256_max_epi32(bound, _mm256_and_si256(cheapest, live));
  }
  if (!_mm256_testz_si256(bad, bad)) return false;
  __m128i m = _mm_max_epi32(_mm256_castsi256_si128(bound), _mm256_extracti128_si256(bound, 1));
  m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
  const __m256i all = _mm256_broadcastd_epi32(m);
  uint64_t dear = 0;
  for (uint32_t i = 0; i < kImaTries * kImaBeamWidth / 8; ++i)
    dear |= uint64_t(static_cast<uint32_t>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(costs[i], all)))))
            << (8 * i);
  t.bound = static_cast<uint32_t>(_mm_cvtsi128_si32(m));
  t.tried = triedSlots;
  t.cheap = ~dear;
  return true;
}

// The same over 32-bit costs below INT32_MAX, in lanes of four or eight
// places counted at once; `cost` holds whole vectors, padded with INT32_MAX.
// An equal cost before a lane counts as one below its cost + 1; the costs of
// the lane's own vector take +1 only from the lanes above them.
inline void imaOrderSse2(const int32_t* cost, uint32_t n, uint8_t* order) {
  const __m128i lane = _mm_setr_epi32(0, 1, 2, 3), one = _mm_set1_epi32(1);
  for (uint32_t j = 0; j < n; j += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cost + j));
    const __m128i c1 = _mm_add_epi32(c, one);
    __m128i r0 = _mm_setzero_si128(), r1 = _mm_setzero_si128();
    uint32_t i = 0;
    for (; i + 1 < j; i += 2) {
      r0 = _mm_sub_epi32(r0, _mm_cmpgt_epi32(c1, _mm_set1_epi32(cost[i])));
      r1 = _mm_sub_epi32(r1, _mm_cmpgt_epi32(c1, _mm_set1_epi32(cost[i + 1])));
    }
    for (; i < j; ++i) r0 = _mm_sub_epi32(r0, _mm_cmpgt_epi32(c1, _mm_set1_epi32(cost[i])));
    for (; i < j + 4 && i < n; ++i) {
      const __m128i above = _mm_cmpgt_epi32(lane, _mm_set1_epi32(static_cast<int32_t>(i - j)));
      r0 = _mm_sub_epi32(r0, _mm_cmpgt_epi32(_mm_sub_epi32(c, above), _mm_set1_epi32(cost[i])));
    }
    for (; i + 1 < n; i += 2) {
      r0 = _mm_sub_epi32(r0, _mm_cmpgt_epi32(c, _mm_set1_epi32(cost[i])));
      r1 = _mm_sub_epi32(r1, _mm_cmpgt_epi32(c, _mm_set1_epi32(cost[i + 1])));
    }
    if (i < n) r0 = _mm_sub_epi32(r0, _mm_cmpgt_epi32(c, _mm_set1_epi32(cost[i])));
    // Places below 64: four bytes in a register, stored without a reload.
    __m128i r = _mm_add_epi32(r0, r1);
    r = _mm_packus_epi16(_mm_packs_epi32(r, r), r);
    const uint32_t places = static_cast<uint32_t>(_mm_cvtsi128_si32(r));
    const uint32_t lanes = n - j < 4 ? n - j : 4;
    for (uint32_t l = 0; l < lanes; ++l)
      order[(places >> (8 * l)) & 0xFF] = static_cast<uint8_t>(j + l);
  }
}

__attribute__((target("avx2"))) inline void imaOrderAvx2(const int32_t* cost, uint32_t n,
                                                         uint8_t* order) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), one = _mm256_set1_epi32(1);
  for (uint32_t j = 0; j < n; j += 8) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cost + j));
    const __m256i c1 = _mm256_add_epi32(c, one);
    __m256i r0 = _mm256_setzero_si256(), r1 = _mm256_setzero_si256();
    uint32_t i = 0;
    for (; i + 1 < j; i += 2) {
      r0 = _mm256_sub_epi32(r0, _mm256_cmpgt_epi32(c1, _mm256_set1_epi32(cost[i])));
      r1 = _mm256_sub_epi32(r1, _mm256_cmpgt_epi32(c1, _mm256_set1_epi32(cost[i + 1])));
    }
    for (; i < j; ++i)
      r0 = _mm256_sub_epi32(r0, _mm256_cmpgt_epi32(c1, _mm256_set1_epi32(cost[i])));
    for (; i < j + 8 && i < n; ++i) {
      const __m256i above =
          _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(i - j)));
      r0 = _mm256_sub_epi32(
          r0, _mm256_cmpgt_epi32(_mm256_sub_epi32(c, above), _mm256_set1_epi32(cost[i])));
    }
    for (; i + 1 < n; i += 2) {
      r0 = _mm256_sub_epi32(r0, _mm256_cmpgt_epi32(c, _mm256_set1_epi32(cost[i])));
      r1 = _mm256_sub_epi32(r1, _mm256_cmpgt_epi32(c, _mm256_set1_epi32(cost[i + 1])));
    }
    if (i < n) r0 = _mm256_sub_epi32(r0, _mm256_cmpgt_epi32(c, _mm256_set1_epi32(cost[i])));
    // Places below 64: eight bytes in a register, stored without a reload.
    __m256i r = _mm256_add_epi32(r0, r1);
    r = _mm256_packus_epi16(_mm256_packs_epi32(r, r), r);
    const uint64_t places =
        static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(r))) |
        uint64_t{static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(r, 1)))} << 32;
    const uint32_t lanes = n - j < 8 ? n - j : 8;
    for (uint32_t l = 0; l < lanes; ++l)
      order[(places >> (8 * l)) & 0xFF] = static_cast<uint8_t>(j + l);
  }
}

// For each 8-bit mask, the lanes it holds, packed low.
struct ImaPackTable {
  uint64_t lanes[256];
};
constexpr ImaPackTable makeImaPackTable() {
  ImaPackTable t{};
  for (uint32_t mask = 0; mask < 256; ++mask) {
    uint32_t n = 0;
    for (uint32_t l = 0; l < 8; ++l)
      if (mask >> l & 1) t.lanes[mask] |= uint64_t{l} << (8 * n++);
  }
  return t;
}
inline constexpr ImaPackTable kImaPackTable = makeImaPackTable();

// The slots of a mask over 64 32-bit costs, in order, and their costs, eight
// slots at a time; returns their count. Both lists take 8 more entries.
__attribute__((target("avx2,popcnt"))) inline uint32_t imaListAvx2(const int32_t* cost,
                                                                   uint64_t mask, int32_t* slots,
                                                                   int32_t* listed) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < 64; i += 8) {
    const uint32_t bits = static_cast<uint32_t>(mask >> i) & 0xFF;
    const __m256i pick =
        _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<int64_t>(kImaPackTable.lanes[bits])));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cost + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(listed + n),
                        _mm256_permutevar8x32_epi32(c, pick));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(slots + n),
                        _mm256_add_epi32(pick, _mm256_set1_epi32(static_cast<int32_t>(i))));
    n += static_cast<uint32_t>(_mm_popcnt_u32(bits));
  }
  return n;
}

// imaQuickCost of n roots over `look` samples, eight roots at a time: each
// lane's nearest code among the three magnitudes around its estimate, the
// squared errors added in 64 bits (even and odd lanes apart).
__attribute__((target("avx2"))) inline void imaQuickCostsAvx2(const int16_t* x, uint32_t look,
                                                              const ImaEncodeState* roots,
                                                              uint32_t n, uint64_t* cost) {
  // Every group of eight roots takes each sample in turn, so that the
  // groups' chains of lookups overlap.
  constexpr uint32_t kGroups = (kImaMaxRoots + 7) / 8;
  const uint32_t groups = (n + 7) / 8;
  const __m256i one = _mm256_set1_epi32(1), seven = _mm256_set1_epi32(7);
  const __m256i zero = _mm256_setzero_si256();
  __m256i ps[kGroups], indices[kGroups], evens[kGroups], odds[kGroups];
  for (uint32_t g = 0; g < groups; ++g) {
    alignas(32) int32_t p0[8], i0[8];
    for (uint32_t l = 0; l < 8; ++l) {
      const ImaEncodeState& s = roots[8 * g + l < n ? 8 * g + l : 8 * g];
      p0[l] = s.predictor;
      i0[l] = static_cast<int32_t>(s.row >> 4);
    }
    ps[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(p0));
    indices[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(i0));
    evens[g] = odds[g] = zero;
  }
  for (uint32_t t = 0; t < look; ++t) {
    const __m256i vx = _mm256_set1_epi32(x[t]);
    for (uint32_t g = 0; g < groups; ++g) {
      __m256i p = ps[g], index = indices[g], even = evens[g], odd = odds[g];
      const __m256i step = _mm256_i32gather_epi32(kImaSearchRows.step, index, 4);
      const __m256i quarter = _mm256_i32gather_epi32(
          reinterpret_cast<const int32_t*>(kImaSearchRows.quarter), index, 4);
      const __m256i neg = _mm256_cmpgt_epi32(p, vx);
      const __m256i distance = _mm256_abs_epi32(_mm256_sub_epi32(vx, p));
      const __m256i estimate = _mm256_blend_epi32(
          _mm256_srli_epi64(_mm256_mul_epu32(distance, quarter), 32),
          _mm256_mul_epu32(_mm256_srli_epi64(distance, 32), _mm256_srli_epi64(quarter, 32)), 0xAA);
      const __m256i nearest = _mm256_min_epi32(estimate, seven);
      const __m256i lo = _mm256_max_epi32(_mm256_sub_epi32(nearest, one), zero);
      const __m256i hi = _mm256_min_epi32(_mm256_add_epi32(nearest, one), seven);
      const __m256i step8 = _mm256_srai_epi32(step, 3), step2 = _mm256_srai_epi32(step, 1);
      const __m256i step4 = _mm256_srai_epi32(step, 2);
      __m256i bestM = lo, bestV = zero, bestE = zero;
      for (int32_t s = 0; s < 3; ++s) {
        const __m256i m = _mm256_add_epi32(lo, _mm256_set1_epi32(s));
        __m256i diff = _mm256_add_epi32(
            step8, _mm256_and_si256(_mm256_srai_epi32(_mm256_slli_epi32(m, 29), 31), step));
        diff = _mm256_add_epi32(
            diff, _mm256_and_si256(_mm256_srai_epi32(_mm256_slli_epi32(m, 30), 31), step2));
        diff = _mm256_add_epi32(
            diff, _mm256_and_si256(_mm256_srai_epi32(_mm256_slli_epi32(m, 31), 31), step4));
        diff = _mm256_sub_epi32(_mm256_xor_si256(diff, neg), neg);
        const __m256i v =
            _mm256_max_epi32(_mm256_min_epi32(_mm256_add_epi32(p, diff), _mm256_set1_epi32(32767)),
                             _mm256_set1_epi32(-32768));
        const __m256i e = _mm256_abs_epi32(_mm256_sub_epi32(v, vx));
        if (s == 0) {
          bestV = v;
          bestE = e;
          continue;
        }
        const __m256i nearer =
            _mm256_andnot_si256(_mm256_cmpgt_epi32(m, hi), _mm256_cmpgt_epi32(bestE, e));
        bestM = _mm256_blendv_epi8(bestM, m, nearer);
        bestV = _mm256_blendv_epi8(bestV, v, nearer);
        bestE = _mm256_blendv_epi8(bestE, e, nearer);
      }
      even = _mm256_add_epi64(even, _mm256_mul_epu32(bestE, bestE));
      const __m256i high = _mm256_srli_epi64(bestE, 32);
      odd = _mm256_add_epi64(odd, _mm256_mul_epu32(high, high));
      const __m256i up = _mm256_cmpgt_epi32(bestM, _mm256_set1_epi32(3));
      const __m256i move = _mm256_blendv_epi8(
          _mm256_set1_epi32(-1),
          _mm256_sub_epi32(_mm256_add_epi32(bestM, bestM), _mm256_set1_epi32(6)), up);
      index = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(index, move), zero),
                               _mm256_set1_epi32(kImaMaxIndex));
      p = bestV;
      ps[g] = p;
      indices[g] = index;
      evens[g] = even;
      odds[g] = odd;
    }
  }
  for (uint32_t g = 0; g < groups; ++g) {
    alignas(32) uint64_t e0[4], o0[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(e0), evens[g]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(o0), odds[g]);
    for (uint32_t l = 0; l < 8 && 8 * g + l < n; ++l)
      cost[8 * g + l] = l % 2 ? o0[l / 2] : e0[l / 2];
  }
}
#endif

// Which expansion the search runs: the plain loop, or lanes of four (SSE2)
// or eight (AVX2) states.
enum class ImaLanes : uint8_t { kPlain, kSse2, kAvx2 };

inline bool imaLanesAvailable(ImaLanes lanes) {
#if defined(TAV_IMA_LANES)
  if (lanes == ImaLanes::kAvx2) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
  }
  return true;
#else
  return lanes == ImaLanes::kPlain;
#endif
}

// The widest this processor runs.
inline ImaLanes imaBestLanes() {
  static const ImaLanes best = imaLanesAvailable(ImaLanes::kAvx2)   ? ImaLanes::kAvx2
                               : imaLanesAvailable(ImaLanes::kSse2) ? ImaLanes::kSse2
                                                                    : ImaLanes::kPlain;
  return best;
}

// The quick codes in lanes. Values reachable from a predictor rise with the
// magnitude, so the nearest one (ties to the smaller) is the count of the
// midpoints between neighbours that the distance passes: all seven are
// compared at once. Each difference is first held to the room before the
// clamp, as the decoder's clamp does.
struct ImaQuickRows {
  int32_t below[89][8];  // lane m: the difference of magnitude m - 1
  int32_t at[89][8];     // lane m: the difference of magnitude m
};

constexpr ImaQuickRows makeImaQuickRows() {
  ImaQuickRows t{};
  for (int32_t i = 0; i <= kImaMaxIndex; ++i) {
    // Lane 0 is no midpoint: past any room, so it never counts.
    t.below[i][0] = t.at[i][0] = 0x3FFFFFFF;
    for (uint32_t m = 1; m < 8; ++m) {
      t.below[i][m] = imaDifference(m - 1, kImaStepTable[i]);
      t.at[i][m] = imaDifference(m, kImaStepTable[i]);
    }
  }
  return t;
}

alignas(32) inline constexpr ImaQuickRows kImaQuickRows = makeImaQuickRows();

#if defined(TAV_IMA_LANES)
// imaNearestCode in eight lanes: the same code (the decoded value is the
// table's, which the caller looks up with the next row anyway).
__attribute__((target("avx2,popcnt"))) inline uint32_t imaNearestCodeAvx2(int32_t x,
                                                                          int32_t predictor,
                                                                          uint32_t row) {
  // Without branches: on noisy sound which way x lies is as likely as not.
  const int32_t d = x - predictor;
  const int32_t down = d >> 31;  // all ones when x is below
  const int32_t distance = (d ^ down) - down;
  const __m256i room = _mm256_set1_epi32(32767 - predictor + (down & (2 * predictor + 1)));
  const __m256i below = _mm256_min_epi32(
      _mm256_load_si256(reinterpret_cast<const __m256i*>(kImaQuickRows.below[row >> 4])), room);
  const __m256i at = _mm256_min_epi32(
      _mm256_load_si256(reinterpret_cast<const __m256i*>(kImaQuickRows.at[row >> 4])), room);
  const __m256i passed =
      _mm256_cmpgt_epi32(_mm256_set1_epi32(2 * distance), _mm256_add_epi32(below, at));
  const uint32_t mask = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(passed)));
  return (static_cast<uint32_t>(down) & 8u) | static_cast<uint32_t>(__builtin_popcount(mask));
}

__attribute__((target("avx2,popcnt"))) inline void imaEncodeQuickAvx2(const int16_t* x, uint32_t n,
                                                                      ImaEncodeState& state,
                                                                      uint8_t* codes) {
  int32_t p = state.predictor;
  uint32_t row = state.row;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t code = imaNearestCodeAvx2(x[i], p, row);
    codes[i] = static_cast<uint8_t>(code);
    const ImaTransition t = kImaTransitions.entry[row + code];
    p = imaClamp16(p + t.difference);
    row = t.nextRow;
  }
  state.predictor = p;
  state.row = row;
}

// Two channels in step (x holds pairs): one chain's latency hides the other's.
__attribute__((target("avx2,popcnt"))) inline void imaEncodeQuickPairAvx2(
    const int16_t* x, uint32_t n, ImaEncodeState& s0, ImaEncodeState& s1, uint8_t* codes0,
    uint8_t* codes1) {
  int32_t p0 = s0.predictor, p1 = s1.predictor;
  uint32_t row0 = s0.row, row1 = s1.row;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c0 = imaNearestCodeAvx2(x[2 * i], p0, row0);
    const uint32_t c1 = imaNearestCodeAvx2(x[2 * i + 1], p1, row1);
    codes0[i] = static_cast<uint8_t>(c0);
    codes1[i] = static_cast<uint8_t>(c1);
    const ImaTransition t0 = kImaTransitions.entry[row0 + c0];
    const ImaTransition t1 = kImaTransitions.entry[row1 + c1];
    p0 = imaClamp16(p0 + t0.difference);
    p1 = imaClamp16(p1 + t1.difference);
    row0 = t0.nextRow;
    row1 = t1.nextRow;
  }
  s0 = {p0, row0};
  s1 = {p1, row1};
}
#endif

// The quick codes in the form asked for (one the processor runs; SSE2 has
// no form of its own and takes the plain loop).
inline void imaEncodeQuick(ImaLanes lanes, const int16_t* x, uint32_t n, ImaEncodeState& state,
                           uint8_t* codes) {
#if defined(TAV_IMA_LANES)
  if (lanes == ImaLanes::kAvx2) return imaEncodeQuickAvx2(x, n, state, codes);
#else
  (void)lanes;
#endif
  imaEncodeQuick(x, n, state, codes);
}

// Two channels' quick codes from pairs: what imaEncodeQuick gives each.
inline void imaEncodeQuickPair(ImaLanes lanes, const int16_t* x, uint32_t n, ImaEncodeState& s0,
                               ImaEncodeState& s1, uint8_t* codes0, uint8_t* codes1) {
#if defined(TAV_IMA_LANES)
  if (lanes == ImaLanes::kAvx2) return imaEncodeQuickPairAvx2(x, n, s0, s1, codes0, codes1);
#else
  (void)lanes;
#endif
  int32_t p0 = s0.predictor, p1 = s1.predictor;
  uint32_t row0 = s0.row, row1 = s1.row;
  for (uint32_t i = 0; i < n; ++i) {
    int32_t v0 = 0, v1 = 0;
    const uint32_t c0 = imaNearestCode(x[2 * i], p0, row0, v0);
    const uint32_t c1 = imaNearestCode(x[2 * i + 1], p1, row1, v1);
    codes0[i] = static_cast<uint8_t>(c0);
    codes1[i] = static_cast<uint8_t>(c1);
    row0 = kImaTransitions.entry[row0 + c0].nextRow;
    row1 = kImaTransitions.entry[row1 + c1].nextRow;
    p0 = v0;
    p1 = v1;
  }
  s0 = {p0, row0};
  s1 = {p1, row1};
}

// One sample's expansion in the form asked for (one the processor runs);
// true when lanes took it, so that every cost tried is below 2^31.
inline bool imaExpand(ImaLanes lanes, int32_t x, const ImaBeam& b, ImaTriesOut& t) {
#if defined(TAV_IMA_LANES)
  if (lanes == ImaLanes::kAvx2 && imaExpandAvx2(x, b, t)) return true;
  if (lanes == ImaLanes::kSse2 && imaExpandSse2(x, b, t)) return true;
#else
  (void)lanes;
#endif
  imaExpandPlain(x, b, t);
  return false;
}

// imaOrderPlain in the form asked for; `narrow` costs are below 2^31 and
// held as 32 bits too, padded to whole vectors of eight.
inline void imaOrder(ImaLanes lanes, bool narrow, const uint64_t* cost, const int32_t* cost32,
                     uint32_t n, uint8_t* order) {
#if defined(TAV_IMA_LANES)
  if (narrow && lanes == ImaLanes::kAvx2) return imaOrderAvx2(cost32, n, order);
  if (narrow && lanes == ImaLanes::kSse2) return imaOrderSse2(cost32, n, order);
#else
  (void)lanes;
  (void)narrow;
  (void)cost32;
#endif
  imaOrderPlain(cost, n, order);
}

// imaQuickCost of n roots over `look` samples into cost[0..n), in the form
// asked for.
inline void imaQuickCosts(ImaLanes lanes, const int16_t* x, uint32_t look,
                          const ImaEncodeState* roots, uint32_t n, uint64_t* cost) {
#if defined(TAV_IMA_LANES)
  if (lanes == ImaLanes::kAvx2) return imaQuickCostsAvx2(x, look, roots, n, cost);
#else
  (void)lanes;
#endif
  for (uint32_t r = 0; r < n; ++r) cost[r] = imaQuickCost(x, look, roots[r]);
}

// The search: a beam of the kImaBeamWidth cheapest distinct decoder states
// after each sample, each widened by the codes around its nearest one. Its
// workspace is reused from one call to the next.
class ImaSearch {
 public:
  static constexpr uint32_t kMaxSamples = 8192;  // per call: a block's codes of one channel
  static constexpr uint32_t kMaxRoots = kImaMaxRoots;
  static constexpr uint32_t kWidth = kImaBeamWidth;

  // The expansion's form; the widest the processor runs unless asked.
  ImaLanes lanes() const { return lanes_; }
  bool useLanes(ImaLanes lanes) {
    if (!imaLanesAvailable(lanes)) return false;
    lanes_ = lanes;
    return true;
  }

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
    for (uint32_t j = 1; j < beam_.count; ++j)
      if (beam_.cost[j] < beam_.cost[k]) k = j;
    const uint32_t root = root_[k];
    for (uint32_t t = n; t-- > 0;) {
      const uint16_t step = path_[static_cast<size_t>(t) * kWidth + k];
      codes[t] = static_cast<uint8_t>(step & 15);
      k = step >> 4;
    }
    return root;
  }

 private:
  static constexpr uint32_t kSlots = kImaTries * kWidth;
  static constexpr uint32_t kHashBits = 10;
  static_assert(kSlots <= 256 && kWidth <= 256 && kWidth % 8 == 0,
                "slots must fit the path's and order's bits, states the lanes");

  // The beam's state j from a decoder state and its cost.
  void put(uint32_t j, int32_t predictor, int32_t index, uint64_t cost) {
    beam_.predictor[j] = predictor;
    beam_.index[j] = index;
    beam_.step[j] = kImaStepTable[index];
    beam_.quarter[j] = kImaSearchRows.quarter[index];
    beam_.cost[j] = cost;
    beam_.cost32[j] = static_cast<uint32_t>(cost);
  }

  // Costs less the cheapest, and whether they fit the lanes.
  void rebase() {
    uint64_t least = ~uint64_t{0}, most = 0;
    for (uint32_t j = 0; j < beam_.count; ++j)
      least = beam_.cost[j] < least ? beam_.cost[j] : least;
    for (uint32_t j = 0; j < beam_.count; ++j) {
      const uint64_t c = beam_.cost[j] - least;
      beam_.cost[j] = c;
      beam_.cost32[j] = static_cast<uint32_t>(c);
      most = c > most ? c : most;
    }
    beam_.narrow = most < (uint64_t{1} << 30);
  }

  void start(const int16_t* x, uint32_t look, const ImaEncodeState* roots, uint32_t rootCount) {
    // Cost above, root below.
    imaQuickCosts(lanes_, x, look, roots, rootCount, quick_);
    for (uint32_t r = 0; r < rootCount; ++r) ranked_[r] = quick_[r] << 9 | r;
    const uint32_t keep = rootCount < kWidth ? rootCount : kWidth;
    std::partial_sort(ranked_, ranked_ + keep, ranked_ + rootCount);
    uint32_t count = 0;
    for (uint32_t j = 0; j < keep; ++j) {
      const uint32_t r = static_cast<uint32_t>(ranked_[j] & 511);
      const ImaEncodeState& s = roots[r];
      const int32_t index = static_cast<int32_t>(s.row >> 4);
      bool seen = false;
      for (uint32_t i = 0; i < count; ++i)
        seen |= beam_.predictor[i] == s.predictor && beam_.index[i] == index;
      if (seen) continue;
      put(count, s.predictor, index, 0);
      root_[count] = r;
      ++count;
    }
    for (uint32_t j = count; j < kWidth; ++j) put(j, 0, 0, 0);
    beam_.count = count;
    rebase();
  }

  // One sample: every state's candidate codes; the cheapest go on, in order
  // of cost, while they differ from those before them, until the beam is
  // full.
  void advance(int32_t x, uint16_t* path) {
    const bool narrow = imaExpand(lanes_, x, beam_, tries_);
    startMerge();
    // Once the beam is full, the kWidth cheapest distinct states cost no
    // more than the bound, unless states that are one leave too few below
    // it: then the dearer ones follow.
    const bool full = beam_.count == kWidth;
    const uint64_t first = full ? tries_.cheap : tries_.tried;
    dearest_ = 0;
    uint32_t kept = narrow ? take<true>(first, 0, path) : take<false>(first, 0, path);
    if (kept < kWidth && full) {
      const uint64_t rest = tries_.tried & ~tries_.cheap;
      kept = narrow ? take<true>(rest, kept, path) : take<false>(rest, kept, path);
    }
    for (uint32_t j = kept; j < kWidth; ++j) put(j, 0, 0, 0);
    // The whole array, a fixed size the compiler copies in place; the
    // entries past `kept` are not read.
    std::memcpy(root_, nextRoot_, sizeof root_);
    beam_.count = kept;
    beam_.narrow = dearest_ < (uint64_t{1} << 30);
  }

  void startMerge() {
    if (++generation_ == kGenerations) {  // the stamps wrapped: none may look current
      std::memset(entry_, 0, sizeof entry_);
      generation_ = 1;
    }
  }

  // The slots of a mask (their costs in 32 bits when kNarrow) in order of
  // cost, the earlier slot first among equals, each kept after the `kept`
  // before it while its key is new this sample, until kWidth are; returns
  // the count kept. Keys are states of one step index whose predictors
  // share a cell of 1/64 of the step: one of them is enough.
  template <bool kNarrow>
  uint32_t take(uint64_t slots, uint32_t kept, uint16_t* path) {
    static_assert(kSlots == 64, "a slot mask is 64 bits");
    uint32_t n = 0;
    bool listed = false;
#if defined(TAV_IMA_LANES)
    if (kNarrow && lanes_ == ImaLanes::kAvx2) {
      n = imaListAvx2(tries_.cost32, slots, listed_, listCost32_);
      listed = true;
    }
#endif
    for (; !listed && slots != 0; slots &= slots - 1) {
      const uint32_t slot = static_cast<uint32_t>(std::countr_zero(slots));
      listed_[n] = static_cast<int32_t>(slot);
      if (kNarrow) {
        listCost32_[n] = tries_.cost32[slot];
      } else {
        listCost_[n] = tries_.cost[slot];
      }
      ++n;
    }
    if (n == 0) return kept;
    for (uint32_t j = n; j % 8 != 0; ++j) listCost32_[j] = INT32_MAX;
    imaOrder(lanes_, kNarrow, listCost_, listCost32_, n, order_);
    // An entry holds the generation above the key, so one load tells
    // whether the key was seen this sample.
    const uint64_t now = uint64_t{generation_} << 32;
    // Taken in order of cost, so the first is the cheapest and the last
    // the dearest: the costs go on less the first. Each one tried is
    // written into place `kept` of the next beam and stays there if fresh.
    const auto costOf = [&](uint32_t j) {
      return kNarrow ? static_cast<uint64_t>(listCost32_[j]) : listCost_[j];
    };
    if (kept == 0) least_ = costOf(order_[0]);
    uint64_t dearest = dearest_;
    for (uint32_t q = 0; q < n && kept < kWidth; ++q) {
      const uint32_t j = order_[q];
      const uint32_t slot = static_cast<uint32_t>(listed_[j]);
      const uint32_t next = static_cast<uint32_t>(tries_.next[slot]);
      const int32_t value = tries_.value[slot];
      const uint32_t row = next & ~15u;
      const uint32_t cell = static_cast<uint32_t>(
          (static_cast<uint64_t>(value + 32768) * kImaSearchRows.cell[row >> 4]) >> 32);
      const uint64_t tag = now | cell | row << 16;
      const uint32_t h = (static_cast<uint32_t>(tag) * 2654435761u) >> (32 - kHashBits);
      const bool fresh = entry_[h] != tag;
      entry_[h] = tag;
      const uint64_t cost = costOf(j) - least_;
      const uint32_t from = slot % kWidth;
      path[kept] = static_cast<uint16_t>(from << 4 | (next & 15));
      nextRoot_[kept] = root_[from];
      put(kept, value, static_cast<int32_t>(next >> 4), cost);
      dearest = fresh ? cost : dearest;
      kept += fresh;
    }
    dearest_ = dearest;
    return kept;
  }

  ImaLanes lanes_ = imaBestLanes();
  ImaBeam beam_;
  ImaTriesOut tries_;
  uint32_t root_[kWidth] = {};
  uint32_t nextRoot_[kWidth] = {};
  // The slots take lists, their costs (in 32 bits too, padded to whole
  // vectors) and their order.
  int32_t listed_[kSlots + 8];
  uint64_t listCost_[kSlots];
  int32_t listCost32_[kSlots + 8];
  uint8_t order_[kSlots];
  // The first cost taken this sample and the dearest kept, less the first.
  uint64_t least_ = 0;
  uint64_t dearest_ = 0;
  static constexpr uint32_t kGenerations = 1u << 24;  // what an entry's top bits hold
  uint64_t entry_[1u << kHashBits] = {};
  uint32_t generation_ = 0;
  uint64_t quick_[kMaxRoots];
  uint64_t ranked_[kMaxRoots];
  uint16_t path_[kMaxSamples * kWidth];
};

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
    if (!search_ && channels == 2) {
      // Both channels' quick codes in step.
      ImaEncodeState s0{in[0], carried_[0].row}, s1{in[1], carried_[1].row};
      const uint32_t row0 = s0.row, row1 = s1.row;
      imaEncodeQuickPair(lanes_, in + 2, coded, s0, s1, codes_, pairCodes_);
      carried_[0] = s0;
      carried_[1] = s1;
      adpcmChannel(out, 2, 0, in[0], row0, codes_, coded);
      adpcmChannel(out, 2, 1, in[1], row1, pairCodes_, coded);
      return;
    }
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
      adpcmChannel(out, channels, c, first, start.row, codes_, coded);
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
    ima4Channel(out, start, codes_);
  }

  // The packets of every channel of 64 frames, one after another (what
  // ima4Packet gives each).
  void ima4Packets(const int16_t* in, uint32_t channels, uint8_t* out) {
    if (!search_ && channels == 2) {
      ImaEncodeState s0{carried_[0].predictor & ~0x7F, carried_[0].row};
      ImaEncodeState s1{carried_[1].predictor & ~0x7F, carried_[1].row};
      const ImaEncodeState start0 = s0, start1 = s1;
      imaEncodeQuickPair(lanes_, in, kIma4PacketSamples, s0, s1, codes_, pairCodes_);
      carried_[0] = s0;
      carried_[1] = s1;
      ima4Channel(out, start0, codes_);
      ima4Channel(out + kIma4PacketBytes, start1, pairCodes_);
      return;
    }
    for (uint32_t c = 0; c < channels; ++c) ima4Packet(in, channels, c, out + kIma4PacketBytes * c);
  }

  // The quick codes' form (tests compare them).
  void setLanes(ImaLanes lanes) { lanes_ = lanes; }

  // The quick codes' state carried from one block or packet to the next,
  // channel by channel: what the next one starts from.
  ImaEncodeState carried(uint32_t c) const { return carried_[c]; }
  void carry(uint32_t c, ImaEncodeState state) { carried_[c] = state; }

 private:
  // Channel c's header (first sample, step index, 0) and its 4-byte groups
  // of 8 codes, every `channels` groups.
  static void adpcmChannel(uint8_t* out, uint32_t channels, uint32_t c, int16_t first, uint32_t row,
                           const uint8_t* codes, uint32_t coded) {
    uint8_t* h = out + 4 * c;
    h[0] = static_cast<uint8_t>(static_cast<uint16_t>(first));
    h[1] = static_cast<uint8_t>(static_cast<uint16_t>(first) >> 8);
    h[2] = static_cast<uint8_t>(row >> 4);
    uint8_t* group = out + 4 * channels + 4 * c;
    for (uint32_t i = 0; i + 8 <= coded; i += 8, group += 4 * channels) {
      for (uint32_t b = 0; b < 4; ++b)
        group[b] = static_cast<uint8_t>(codes[i + 2 * b] | codes[i + 2 * b + 1] << 4);
    }
  }

  static void ima4Channel(uint8_t* out, ImaEncodeState start, const uint8_t* codes) {
    const uint32_t header = (static_cast<uint32_t>(start.predictor) & 0xFF80) | start.row >> 4;
    tavbytes::putBe16(out, static_cast<uint16_t>(header));
    for (uint32_t b = 0; b < 32; ++b)
      out[2 + b] = static_cast<uint8_t>(codes[2 * b] | codes[2 * b + 1] << 4);
  }

  // Codes for x_[0..n) of channel c into codes_; returns the state they start
  // from: the search's best of `roots` (comparing them over `look` samples),
  // or the quick codes from `carried`, which then runs on.
  ImaEncodeState channel(uint32_t c, ImaEncodeState carried, uint32_t n, uint32_t roots,
                         uint32_t look) {
    if (search_) return roots_[search_->encode(x_, n, roots_, roots, look, codes_)];
    ImaEncodeState state = carried;
    imaEncodeQuick(lanes_, x_, n, state, codes_);
    carried_[c] = state;
    return carried;
  }

  ImaSearch* search_;
  ImaLanes lanes_ = imaBestLanes();
  ImaEncodeState carried_[kMaxChannels] = {};
  int16_t x_[ImaSearch::kMaxSamples];
  uint8_t codes_[ImaSearch::kMaxSamples];
  uint8_t pairCodes_[ImaSearch::kMaxSamples];  // the second channel's, in step
  ImaEncodeState roots_[ImaSearch::kMaxRoots];
};

}  // namespace tav
