// IEEE float samples to 32-bit integers: full scale is ±1.0; values beyond it
// (and infinities) clip, NaN becomes 0.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define TAV_AVX2_LANES 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tav {

// Full scale is 2^31, so that 16- and 24-bit samples written as float come
// back exact; halves round to even, as ffmpeg's conversion does. Adding and
// taking away 1.5 * 2^52 rounds in the default mode without a call.
inline int32_t floatToInt32(double x) {
  const double scaled = x * 2147483648.0;
  if (!(scaled < 2147483647.0)) return x == x ? INT32_MAX : 0;  // NaN is silence
  if (scaled <= -2147483648.0) return INT32_MIN;
  constexpr double kRound = 6755399441055744.0;
  return static_cast<int32_t>((scaled + kRound) - kRound);
}

template <class Float, bool BigEndian>
inline Float loadFloat(const uint8_t* p) {
  using Bits = std::conditional_t<sizeof(Float) == 4, uint32_t, uint64_t>;
  Bits bits;
  std::memcpy(&bits, p, sizeof bits);
  if constexpr (BigEndian)
    bits = sizeof(Float) == 4 ? __builtin_bswap32(bits) : __builtin_bswap64(bits);
  Float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The reference: `count` stored samples, one at a time, to 32-bit integers
// at `out` (4 bytes each, any alignment).
template <class Float, bool BigEndian>
inline void floatsToInt32Plain(const uint8_t* in, uint32_t count, uint8_t* out) {
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t v = floatToInt32(loadFloat<Float, BigEndian>(in + sizeof(Float) * i));
    std::memcpy(out + 4 * i, &v, sizeof v);
  }
}

#if defined(__SSE2__)
// Four samples a step. Scaling by 2^31 is exact in either width, and
// cvtps2dq/cvtpd2dq round in the default mode as the reference does. They
// give 0x80000000 for anything out of range and for NaN: NaN lanes are
// zeroed first, doubles are capped at INT32_MAX before converting, and the
// float lanes at or above 2^31 (which a float cannot hold below it) are
// turned from 0x80000000 into 0x7fffffff.
template <bool BigEndian, unsigned Bytes>
inline __m128i loadLanes(const uint8_t* p) {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if constexpr (BigEndian) {
    x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));  // bytes of each word
    constexpr int kWords = Bytes == 4 ? 0xB1 : 0x1B;               // words of each sample
    x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, kWords), kWords);
  }
  return x;
}

template <bool BigEndian>
inline __m128i floatLanesToInt32(const uint8_t* p) {
  const __m128 x = _mm_castsi128_ps(loadLanes<BigEndian, 4>(p));
  __m128 scaled = _mm_mul_ps(x, _mm_set1_ps(2147483648.0f));
  scaled = _mm_and_ps(scaled, _mm_cmpord_ps(scaled, scaled));
  const __m128i over = _mm_castps_si128(_mm_cmpge_ps(scaled, _mm_set1_ps(2147483648.0f)));
  return _mm_xor_si128(_mm_cvtps_epi32(scaled), over);
}

template <bool BigEndian>
inline __m128i doubleLanesToInt32(const uint8_t* p) {
  const auto two = [](const uint8_t* q) {
    const __m128d x = _mm_castsi128_pd(loadLanes<BigEndian, 8>(q));
    __m128d scaled = _mm_mul_pd(x, _mm_set1_pd(2147483648.0));
    scaled = _mm_and_pd(scaled, _mm_cmpord_pd(scaled, scaled));
    return _mm_cvtpd_epi32(_mm_min_pd(scaled, _mm_set1_pd(2147483647.0)));
  };
  return _mm_unpacklo_epi64(two(p), two(p + 16));
}
#endif

// The same as the reference, four samples a step where SSE2 is there.
template <class Float, bool BigEndian>
inline void floatsToInt32(const uint8_t* in, uint32_t count, uint8_t* out) {
  uint32_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= count; i += 4) {
    const uint8_t* p = in + sizeof(Float) * i;
    __m128i v;
    if constexpr (sizeof(Float) == 4) {
      v = floatLanesToInt32<BigEndian>(p);
    } else {
      v = doubleLanesToInt32<BigEndian>(p);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), v);
  }
#endif
  floatsToInt32Plain<Float, BigEndian>(in + sizeof(Float) * i, count - i, out + 4 * i);
}

// Whether the processor runs the AVX2 lanes (asked once by each user).
inline bool avx2Available() {
#if defined(TAV_AVX2_LANES)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

#if defined(TAV_AVX2_LANES)
// Little-endian floats eight a step where the processor has AVX2 (the
// caller checks avx2Available): the same steps as the four-sample lanes.
__attribute__((target("avx2"))) inline void floatsToInt32Avx2(const uint8_t* in, uint32_t count,
                                                              uint8_t* out) {
  uint32_t i = 0;
  const __m256 full = _mm256_set1_ps(2147483648.0f);
  for (; i + 8 <= count; i += 8) {
    const __m256 x = _mm256_loadu_ps(reinterpret_cast<const float*>(in + 4 * i));
    __m256 scaled = _mm256_mul_ps(x, full);
    scaled = _mm256_and_ps(scaled, _mm256_cmp_ps(scaled, scaled, _CMP_ORD_Q));
    const __m256i over = _mm256_castps_si256(_mm256_cmp_ps(scaled, full, _CMP_GE_OQ));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i),
                        _mm256_xor_si256(_mm256_cvtps_epi32(scaled), over));
  }
  floatsToInt32<float, false>(in + 4 * i, count - i, out + 4 * i);
}
#endif

// The other way: 32-bit integers (full scale 2^31) into stored floats, exact
// for doubles and rounded to nearest for floats. The plain loop is the
// reference; the lanes convert four at a time (cvtdq2ps rounds as the
// conversion from double does: scaling by 2^-31 is exact either side).
template <class Float, bool BigEndian>
inline void int32ToFloatsPlain(const int32_t* in, uint32_t count, uint8_t* out) {
  using Bits = std::conditional_t<sizeof(Float) == 4, uint32_t, uint64_t>;
  for (uint32_t i = 0; i < count; ++i, out += sizeof(Float)) {
    const Float value = static_cast<Float>(in[i] / 2147483648.0);
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (uint32_t b = 0; b < sizeof(Float); ++b) {
      const uint8_t byte = static_cast<uint8_t>(bits >> (8 * b));
      out[BigEndian ? sizeof(Float) - 1 - b : b] = byte;
    }
  }
}

#if defined(__SSE2__)
template <bool BigEndian, unsigned Bytes>
inline void storeLanes(uint8_t* p, __m128i x) {
  if constexpr (BigEndian) {
    x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    constexpr int kWords = Bytes == 4 ? 0xB1 : 0x1B;
    x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, kWords), kWords);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
}
#endif

template <class Float, bool BigEndian>
inline void int32ToFloats(const int32_t* in, uint32_t count, uint8_t* out) {
  uint32_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    uint8_t* p = out + sizeof(Float) * i;
    if constexpr (sizeof(Float) == 4) {
      const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(1.0f / 2147483648.0f));
      storeLanes<BigEndian, 4>(p, _mm_castps_si128(f));
    } else {
      const __m128d scale = _mm_set1_pd(1.0 / 2147483648.0);
      const __m128d lo = _mm_mul_pd(_mm_cvtepi32_pd(v), scale);
      const __m128d hi = _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v)), scale);
      storeLanes<BigEndian, 8>(p, _mm_castpd_si128(lo));
      storeLanes<BigEndian, 8>(p + 16, _mm_castpd_si128(hi));
    }
  }
#endif
  int32ToFloatsPlain<Float, BigEndian>(in + i, count - i, out + sizeof(Float) * i);
}

// 16-bit host samples (little-endian) straight into stored 32-bit floats:
// the same values as int32ToFloats of them left-justified (s / 2^15, exact).
template <bool BigEndian>
void shortsToFloatsPlain(const uint8_t* in, uint32_t count, uint8_t* out) {
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t v = static_cast<int32_t>(
        (static_cast<uint32_t>(in[2 * i]) | static_cast<uint32_t>(in[2 * i + 1]) << 8) << 16);
    int32ToFloatsPlain<float, BigEndian>(&v, 1, out + 4 * i);
  }
}

template <bool BigEndian>
void shortsToFloats(const uint8_t* in, uint32_t count, uint8_t* out) {
  uint32_t i = 0;
#if defined(__SSE2__)
  // Each sample unpacked into the top half of a 32-bit lane is it left-justified.
  const __m128i zero = _mm_setzero_si128();
  const __m128 scale = _mm_set1_ps(1.0f / 2147483648.0f);
  for (; i + 8 <= count; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
    const __m128 lo = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(zero, x)), scale);
    const __m128 hi = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(zero, x)), scale);
    storeLanes<BigEndian, 4>(out + 4 * i, _mm_castps_si128(lo));
    storeLanes<BigEndian, 4>(out + 4 * i + 16, _mm_castps_si128(hi));
  }
#endif
  shortsToFloatsPlain<BigEndian>(in + 2 * i, count - i, out + 4 * i);
}

}  // namespace tav
