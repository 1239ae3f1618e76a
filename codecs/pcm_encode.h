// Left-justified 32-bit samples (already reduced to the output's width) into
// integer PCM of 1 to 4 bytes in either byte order; 8-bit samples unsigned
// where the container has them so. One loop per width and byte order, picked
// once by pcmStoreFor; storePcmPlain is their reference.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tav {

inline void storePcmPlain(const int32_t* in, uint32_t n, uint32_t width, bool bigEndian,
                          bool unsigned8, uint8_t* out) {
  if (width == 1) {
    const uint32_t flip = unsigned8 ? 0x80u : 0;
    for (uint32_t i = 0; i < n; ++i)
      out[i] = static_cast<uint8_t>((static_cast<uint32_t>(in[i]) >> 24) ^ flip);
    return;
  }
  for (uint32_t i = 0; i < n; ++i, out += width) {
    const uint32_t v = static_cast<uint32_t>(in[i]);
    for (uint32_t b = 0; b < width; ++b) {
      const uint8_t byte = static_cast<uint8_t>(v >> (24 - 8 * b));  // most significant first
      out[bigEndian ? b : width - 1 - b] = byte;
    }
  }
}

#if defined(__SSE2__)
// The bytes of every 16-bit lane swapped.
inline __m128i swapLanes16(__m128i x) {
  return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}
inline __m128i swapLanes32(__m128i x) {
  x = swapLanes16(x);
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
}
inline __m128i swapLanes64(__m128i x) {
  x = swapLanes16(x);
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0x1B), 0x1B);
}
#endif

// The top byte, offset or not.
template <bool Unsigned>
void storePcm8(const int32_t* in, uint32_t n, uint8_t* out) {
  uint32_t i = 0;
#if defined(__SSE2__)
  // Shifted down arithmetically every value fits the narrower lane, so the
  // saturating packs keep it exactly.
  for (; i + 16 <= n; i += 16) {
    const auto* p = reinterpret_cast<const __m128i*>(in + i);
    const __m128i a = _mm_packs_epi32(_mm_srai_epi32(_mm_loadu_si128(p), 24),
                                      _mm_srai_epi32(_mm_loadu_si128(p + 1), 24));
    const __m128i b = _mm_packs_epi32(_mm_srai_epi32(_mm_loadu_si128(p + 2), 24),
                                      _mm_srai_epi32(_mm_loadu_si128(p + 3), 24));
    __m128i x = _mm_packs_epi16(a, b);
    if constexpr (Unsigned) x = _mm_xor_si128(x, _mm_set1_epi8(static_cast<char>(0x80)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), x);
  }
#endif
  storePcmPlain(in + i, n - i, 1, false, Unsigned, out + i);
}

template <bool BigEndian>
void storePcm16(const int32_t* in, uint32_t n, uint8_t* out) {
  uint32_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8) {
    const auto* p = reinterpret_cast<const __m128i*>(in + i);
    __m128i x = _mm_packs_epi32(_mm_srai_epi32(_mm_loadu_si128(p), 16),
                                _mm_srai_epi32(_mm_loadu_si128(p + 1), 16));
    if constexpr (BigEndian) x = swapLanes16(x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), x);
  }
#endif
  storePcmPlain(in + i, n - i, 2, BigEndian, false, out + 2 * i);
}

// Four samples a step in SSE2: each lane's three bytes in order in its low
// three, then packed to twelve bytes (sixteen stored, the last four written
// again by the next step); after them four bytes a store, each sample's last
// overwritten by the next sample; the last sample alone, which may end the
// buffer.
template <bool BigEndian>
void storePcm24(const int32_t* in, uint32_t n, uint8_t* out) {
  uint32_t i = 0;
#if defined(__SSE2__)
  const __m128i low24 = _mm_set1_epi32(0x00FFFFFF);
  const __m128i high24 = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000), 0x0000FFFF,
                                       static_cast<int>(0xFF000000));
  const __m128i first6 = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  for (; i + 6 <= n; i += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i y;
    if constexpr (BigEndian)
      y = _mm_and_si128(swapLanes32(x), low24);
    else
      y = _mm_srli_epi32(x, 8);
    // Within each 64-bit half: the first sample's 3 bytes, then the second's.
    const __m128i pairs =
        _mm_or_si128(_mm_and_si128(y, _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF)),
                     _mm_and_si128(_mm_srli_epi64(y, 8), high24));
    const __m128i packed = _mm_or_si128(_mm_and_si128(pairs, first6),
                                        _mm_srli_si128(_mm_andnot_si128(first6, pairs), 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), packed);
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 1 < n; ++i) {
      const uint32_t v = static_cast<uint32_t>(in[i]);
      const uint32_t w = BigEndian ? __builtin_bswap32(v) : v >> 8;
      std::memcpy(out + 3 * i, &w, 4);
    }
  }
  storePcmPlain(in + i, n - i, 3, BigEndian, false, out + 3 * i);
}

template <bool BigEndian>
void storePcm32(const int32_t* in, uint32_t n, uint8_t* out) {
  if constexpr (std::endian::native != std::endian::little) {
    storePcmPlain(in, n, 4, BigEndian, false, out);
  } else if constexpr (!BigEndian) {
    if (n != 0) std::memcpy(out, in, 4 * size_t{n});  // an empty run may have no buffers
  } else {
    uint32_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), swapLanes32(x));
    }
#endif
    storePcmPlain(in + i, n - i, 4, true, false, out + 4 * i);
  }
}

// 32-bit host samples (little-endian in memory) straight to 16-bit PCM,
// rounded to nearest and saturated: loading, reducing to 16 bits and
// storing in one pass. The plain loop is the reference of the lanes.
template <bool BigEndian>
void store32To16Plain(const uint8_t* in, uint32_t n, uint8_t* out) {
  for (uint32_t i = 0; i < n; ++i, out += 2) {
    const int32_t v = static_cast<int32_t>(
        static_cast<uint32_t>(in[4 * i]) | static_cast<uint32_t>(in[4 * i + 1]) << 8 |
        static_cast<uint32_t>(in[4 * i + 2]) << 16 | static_cast<uint32_t>(in[4 * i + 3]) << 24);
    int32_t q = (v >> 16) + ((v >> 15) & 1);  // (v + 2^15) >> 16 without the overflow
    if (q > 32767) q = 32767;
    const uint16_t u = static_cast<uint16_t>(q);
    out[BigEndian ? 0 : 1] = static_cast<uint8_t>(u >> 8);
    out[BigEndian ? 1 : 0] = static_cast<uint8_t>(u);
  }
}

template <bool BigEndian>
void store32To16(const uint8_t* in, uint32_t n, uint8_t* out) {
  uint32_t i = 0;
#if defined(__SSE2__)
  // The rounded value reaches 32768 only at the top, where the saturating
  // pack gives 32767.
  const __m128i one = _mm_set1_epi32(1);
  const auto round = [one](__m128i v) {
    return _mm_add_epi32(_mm_srai_epi32(v, 16), _mm_and_si128(_mm_srai_epi32(v, 15), one));
  };
  for (; i + 8 <= n; i += 8) {
    const auto* p = reinterpret_cast<const __m128i*>(in + 4 * i);
    __m128i x = _mm_packs_epi32(round(_mm_loadu_si128(p)), round(_mm_loadu_si128(p + 1)));
    if constexpr (BigEndian) x = swapLanes16(x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), x);
  }
#endif
  store32To16Plain<BigEndian>(in + 4 * i, n - i, out + 2 * i);
}

#if defined(__x86_64__)
// The same, sixteen samples a step, where the processor has AVX2 (the caller
// checks pcmAvx2Available).
template <bool BigEndian>
__attribute__((target("avx2"))) void store32To16Avx2(const uint8_t* in, uint32_t n, uint8_t* out) {
  uint32_t i = 0;
  const __m256i one = _mm256_set1_epi32(1);
  const auto round = [one](__m256i v) __attribute__((target("avx2"))) {
    return _mm256_add_epi32(_mm256_srai_epi32(v, 16),
                            _mm256_and_si256(_mm256_srai_epi32(v, 15), one));
  };
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0,
                                        3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  for (; i + 16 <= n; i += 16) {
    const auto* p = reinterpret_cast<const __m256i*>(in + 4 * i);
    // The packs work within 128-bit halves: the quarters put back in order.
    __m256i x = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(round(_mm256_loadu_si256(p)), round(_mm256_loadu_si256(p + 1))), 0xD8);
    if constexpr (BigEndian) x = _mm256_shuffle_epi8(x, swap);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), x);
  }
  store32To16<BigEndian>(in + 4 * i, n - i, out + 2 * i);
}

inline bool pcmAvx2Available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

inline bool pcmSsse3Available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}
#endif

// 16-bit host samples straight to 8 bits, rounded to nearest and saturated
// (offset where Unsigned), and 24-bit host samples straight to 16 bits: what
// loading, reducing and storing give, in one pass. The plain loops are the
// references of the lanes.
template <bool Unsigned>
void store16To8Plain(const uint8_t* in, uint32_t n, uint8_t* out) {
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t s = static_cast<int16_t>(in[2 * i] | in[2 * i + 1] << 8);
    int32_t q = (s >> 8) + ((s >> 7) & 1);
    if (q > 127) q = 127;
    out[i] = static_cast<uint8_t>(static_cast<uint32_t>(q) ^ (Unsigned ? 0x80u : 0));
  }
}

template <bool Unsigned>
void store16To8(const uint8_t* in, uint32_t n, uint8_t* out) {
  uint32_t i = 0;
#if defined(__SSE2__)
  // In 16-bit lanes: the rounded value passes 127 only at the top, where the
  // saturating pack gives 127.
  const __m128i one = _mm_set1_epi16(1);
  const auto round = [one](__m128i v) {
    return _mm_add_epi16(_mm_srai_epi16(v, 8), _mm_and_si128(_mm_srai_epi16(v, 7), one));
  };
  for (; i + 16 <= n; i += 16) {
    const auto* p = reinterpret_cast<const __m128i*>(in + 2 * i);
    __m128i x = _mm_packs_epi16(round(_mm_loadu_si128(p)), round(_mm_loadu_si128(p + 1)));
    if constexpr (Unsigned) x = _mm_xor_si128(x, _mm_set1_epi8(static_cast<char>(0x80)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), x);
  }
#endif
  store16To8Plain<Unsigned>(in + 2 * i, n - i, out + i);
}

template <bool BigEndian>
void store24To16Plain(const uint8_t* in, uint32_t n, uint8_t* out) {
  for (uint32_t i = 0; i < n; ++i, in += 3, out += 2) {
    const int32_t v =
        static_cast<int32_t>((static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                              static_cast<uint32_t>(in[2]) << 16)
                             << 8);
    int32_t q = (v >> 16) + ((v >> 15) & 1);
    if (q > 32767) q = 32767;
    const uint16_t u = static_cast<uint16_t>(q);
    out[BigEndian ? 0 : 1] = static_cast<uint8_t>(u >> 8);
    out[BigEndian ? 1 : 0] = static_cast<uint8_t>(u);
  }
}

// 16-bit host samples straight to 24 bits (exact: the sample and a zero byte).
template <bool BigEndian>
void store16To24Plain(const uint8_t* in, uint32_t n, uint8_t* out) {
  for (uint32_t i = 0; i < n; ++i, in += 2, out += 3) {
    out[BigEndian ? 0 : 2] = in[1];
    out[1] = in[0];
    out[BigEndian ? 2 : 0] = 0;
  }
}

#if defined(__x86_64__)
// Four samples' three bytes each into the top of four 32-bit lanes (SSSE3;
// the caller checks pcmSsse3Available), eight samples a step; the loads
// read four bytes past the twelve they use, so the lanes stop short of the end.
template <bool BigEndian>
__attribute__((target("ssse3"))) void store24To16Ssse3(const uint8_t* in, uint32_t n,
                                                       uint8_t* out) {
  const __m128i spread = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
  const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  const __m128i one = _mm_set1_epi32(1);
  const auto round = [one](__m128i v) {
    return _mm_add_epi32(_mm_srai_epi32(v, 16), _mm_and_si128(_mm_srai_epi32(v, 15), one));
  };
  uint32_t i = 0;
  for (; i + 10 <= n; i += 8) {
    const __m128i a =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i)), spread);
    const __m128i b = _mm_shuffle_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i + 12)), spread);
    __m128i x = _mm_packs_epi32(round(a), round(b));
    if constexpr (BigEndian) x = _mm_shuffle_epi8(x, swap);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), x);
  }
  store24To16Plain<BigEndian>(in + 3 * i, n - i, out + 2 * i);
}

// 16-bit host samples straight to 32 bits (exact: the sample and two zero
// bytes), eight a step.
template <bool BigEndian>
void store16To32Plain(const uint8_t* in, uint32_t n, uint8_t* out) {
  for (uint32_t i = 0; i < n; ++i, in += 2, out += 4) {
    out[BigEndian ? 0 : 3] = in[1];
    out[BigEndian ? 1 : 2] = in[0];
    out[BigEndian ? 2 : 1] = 0;
    out[BigEndian ? 3 : 0] = 0;
  }
}

template <bool BigEndian>
__attribute__((target("ssse3"))) void store16To32Ssse3(const uint8_t* in, uint32_t n,
                                                       uint8_t* out) {
  const __m128i low = BigEndian
                          ? _mm_setr_epi8(1, 0, -1, -1, 3, 2, -1, -1, 5, 4, -1, -1, 7, 6, -1, -1)
                          : _mm_setr_epi8(-1, -1, 0, 1, -1, -1, 2, 3, -1, -1, 4, 5, -1, -1, 6, 7);
  const __m128i high =
      BigEndian ? _mm_setr_epi8(9, 8, -1, -1, 11, 10, -1, -1, 13, 12, -1, -1, 15, 14, -1, -1)
                : _mm_setr_epi8(-1, -1, 8, 9, -1, -1, 10, 11, -1, -1, 12, 13, -1, -1, 14, 15);
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_shuffle_epi8(x, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16), _mm_shuffle_epi8(x, high));
  }
  store16To32Plain<BigEndian>(in + 2 * i, n - i, out + 4 * i);
}

// Four samples a step, twelve bytes stored of sixteen (the last four written
// again by the next step), stopping short of the end.
template <bool BigEndian>
__attribute__((target("ssse3"))) void store16To24Ssse3(const uint8_t* in, uint32_t n,
                                                       uint8_t* out) {
  const __m128i order = BigEndian
                            ? _mm_setr_epi8(1, 0, -1, 3, 2, -1, 5, 4, -1, 7, 6, -1, -1, -1, -1, -1)
                            : _mm_setr_epi8(-1, 0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, -1, -1, -1);
  uint32_t i = 0;
  for (; i + 6 <= n; i += 4) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 2 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm_shuffle_epi8(x, order));
  }
  store16To24Plain<BigEndian>(in + 2 * i, n - i, out + 3 * i);
}
#endif

using PcmStore = void (*)(const int32_t* in, uint32_t n, uint8_t* out);

// The loop of a width (1 to 4 bytes) and byte order.
inline PcmStore pcmStoreFor(uint32_t width, bool bigEndian, bool unsigned8) {
  switch (width) {
    case 1:
      return unsigned8 ? storePcm8<true> : storePcm8<false>;
    case 2:
      return bigEndian ? storePcm16<true> : storePcm16<false>;
    case 3:
      return bigEndian ? storePcm24<true> : storePcm24<false>;
    default:
      return bigEndian ? storePcm32<true> : storePcm32<false>;
  }
}

}  // namespace tav
