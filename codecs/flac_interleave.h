// libFLAC's frames come as one int32 array per channel, right-aligned; the
// decoder hands them out interleaved and left-aligned, in 16-bit words for
// samples of up to 16 bits and in 32-bit samples (two words each) for wider
// ones. interleaveFlacPlain is the reference; interleaveFlac picks, once per
// frame, a vector form for one or two channels and the plain loop otherwise.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tav {

inline void interleaveFlacPlain(const int32_t* const channel[], uint32_t channels, uint32_t frames,
                                uint32_t shift, bool wide, int16_t* out) {
  for (uint32_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      const uint32_t v = static_cast<uint32_t>(channel[c][i]) << shift;
      if (wide) {
        std::memcpy(out, &v, 4);
        out += 2;
      } else {
        *out++ = static_cast<int16_t>(static_cast<uint16_t>(v));
      }
    }
  }
}

inline void interleaveFlac(const int32_t* const channel[], uint32_t channels, uint32_t frames,
                           uint32_t shift, bool wide, int16_t* out) {
#if defined(__SSE2__)
  uint32_t i = 0;
  const __m128i by = _mm_cvtsi32_si128(static_cast<int>(shift));
  const auto load = [by](const int32_t* p) {
    return _mm_sll_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), by);
  };
  // A 16-bit word is the low half of the shifted sample, as in the plain loop:
  // sign-extended from it, the packs never saturate.
  const __m128i by16 = _mm_cvtsi32_si128(static_cast<int>(shift + 16));
  const auto load16 = [by16](const int32_t* p) {
    return _mm_srai_epi32(_mm_sll_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), by16),
                          16);
  };
  auto* o = reinterpret_cast<__m128i*>(out);
  if (!wide && channels == 2) {
    const int32_t *l = channel[0], *r = channel[1];
    for (; i + 8 <= frames; i += 8, o += 2) {
      const __m128i a = _mm_packs_epi32(load16(l + i), load16(l + i + 4));
      const __m128i b = _mm_packs_epi32(load16(r + i), load16(r + i + 4));
      _mm_storeu_si128(o, _mm_unpacklo_epi16(a, b));
      _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(a, b));
    }
  } else if (!wide && channels == 1) {
    for (; i + 8 <= frames; i += 8, ++o)
      _mm_storeu_si128(o, _mm_packs_epi32(load16(channel[0] + i), load16(channel[0] + i + 4)));
  } else if (wide && channels == 2) {
    for (; i + 4 <= frames; i += 4, o += 2) {
      const __m128i a = load(channel[0] + i), b = load(channel[1] + i);
      _mm_storeu_si128(o, _mm_unpacklo_epi32(a, b));
      _mm_storeu_si128(o + 1, _mm_unpackhi_epi32(a, b));
    }
  } else if (wide && channels == 1) {
    for (; i + 4 <= frames; i += 4, ++o) _mm_storeu_si128(o, load(channel[0] + i));
  }
  if (i == frames) return;
  const int32_t* rest[8];
  for (uint32_t c = 0; c < channels && c < 8; ++c) rest[c] = channel[c] + i;
  interleaveFlacPlain(rest, channels, frames - i, shift, wide, out + i * channels * (wide ? 2 : 1));
#else
  interleaveFlacPlain(channel, channels, frames, shift, wide, out);
#endif
}

}  // namespace tav
