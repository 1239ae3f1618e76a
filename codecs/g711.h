// G.711 µ-law and A-law: the expansion of one code to a 16-bit sample, and
// the 256-entry tables built from it at compile time.
#pragma once

#include <array>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

namespace tav {

constexpr int16_t ulawToLinear(uint8_t code) {
  const uint32_t u = static_cast<uint8_t>(~code);
  int32_t t = static_cast<int32_t>(((u & 0x0F) << 3) + 0x84);
  t <<= (u & 0x70) >> 4;
  return static_cast<int16_t>((u & 0x80) != 0 ? 0x84 - t : t - 0x84);
}

constexpr int16_t alawToLinear(uint8_t code) {
  const uint32_t a = code ^ 0x55u;
  int32_t t = static_cast<int32_t>((a & 0x0F) << 4);
  const uint32_t segment = (a & 0x70) >> 4;
  if (segment == 0) {
    t += 8;
  } else {
    t += 0x108;
    t <<= segment - 1;
  }
  return static_cast<int16_t>((a & 0x80) != 0 ? t : -t);
}

template <int16_t (*Expand)(uint8_t)>
constexpr std::array<int16_t, 256> expansionTable() {
  std::array<int16_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) table[i] = Expand(static_cast<uint8_t>(i));
  return table;
}

inline constexpr std::array<int16_t, 256> kUlawTable = expansionTable<ulawToLinear>();
inline constexpr std::array<int16_t, 256> kAlawTable = expansionTable<alawToLinear>();

static_assert(kUlawTable[0] == -32124 && kUlawTable[0x7F] == 0 && kUlawTable[0xFF] == 0);
static_assert(kAlawTable[0] == -5504 && kAlawTable[0xD5] == 8 && kAlawTable[0x2A] == -32256);

// The plain loop: the reference of the lanes below.
inline void expandCodes(const std::array<int16_t, 256>& table, const uint8_t* in, uint32_t count,
                        int16_t* out) {
  for (uint32_t i = 0; i < count; ++i) out[i] = table[in[i]];
}

// The expansions sixteen codes at a time in SSSE3 lanes (where the
// processor has them), as ulawToLinear and alawToLinear state them, instead
// of a table load a code: a sample is m << e, with m = mantissa * 8 plus
// 0x84 (µ-law; A-law's first segment: 4, shifted by one) and 2^e looked up
// by the segment, both a byte. The samples are the table's, bit for bit;
// the tail goes through the table.
#if defined(__x86_64__) || defined(__i386__)
namespace g711lanes {

inline bool have() {
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  return ssse3;
}

template <bool Ulaw>
__attribute__((target("ssse3"))) inline uint32_t run(const uint8_t* in, uint32_t count,
                                                     int16_t* out) {
  // By the segment: 2^e, and (A-law) what the mantissa * 8 is added to.
  const __m128i powers = Ulaw ? _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0)
                              : _mm_setr_epi8(2, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i adds =
      Ulaw ? _mm_set1_epi8(-124)  // 0x84
           : _mm_setr_epi8(4, -124, -124, -124, -124, -124, -124, -124, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i zero = _mm_setzero_si128();
  const __m128i low4 = _mm_set1_epi8(0x0F), low3 = _mm_set1_epi8(0x07);
  const __m128i flip = _mm_set1_epi8(Ulaw ? -1 : 0x55);
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i x =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), flip);
    const __m128i segment = _mm_and_si128(_mm_srli_epi16(x, 4), low3);
    const __m128i mantissa8 = _mm_slli_epi16(_mm_and_si128(x, low4), 3);
    const __m128i m = _mm_add_epi8(mantissa8, Ulaw ? adds : _mm_shuffle_epi8(adds, segment));
    const __m128i e = _mm_shuffle_epi8(powers, segment);
    // µ-law: negative with the top bit set; A-law: with it clear.
    const __m128i negative = Ulaw ? _mm_cmplt_epi8(x, zero) : _mm_cmpgt_epi8(x, _mm_set1_epi8(-1));
    for (int half = 0; half < 2; ++half) {
      const __m128i mh = half == 0 ? _mm_unpacklo_epi8(m, zero) : _mm_unpackhi_epi8(m, zero);
      const __m128i eh = half == 0 ? _mm_unpacklo_epi8(e, zero) : _mm_unpackhi_epi8(e, zero);
      const __m128i nh =
          half == 0 ? _mm_unpacklo_epi8(negative, negative) : _mm_unpackhi_epi8(negative, negative);
      __m128i t = _mm_mullo_epi16(mh, eh);
      if (Ulaw) t = _mm_sub_epi16(t, _mm_set1_epi16(0x84));
      t = _mm_sub_epi16(_mm_xor_si128(t, nh), nh);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8 * half), t);
    }
  }
  return i;
}

}  // namespace g711lanes
#endif

template <bool Ulaw>
inline void expandLanes(const uint8_t* in, uint32_t count, int16_t* out) {
  uint32_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (g711lanes::have()) done = g711lanes::run<Ulaw>(in, count, out);
#endif
  expandCodes(Ulaw ? kUlawTable : kAlawTable, in + done, count - done, out + done);
}

inline void expandUlaw(const uint8_t* in, uint32_t count, int16_t* out) {
  expandLanes<true>(in, count, out);
}
inline void expandAlaw(const uint8_t* in, uint32_t count, int16_t* out) {
  expandLanes<false>(in, count, out);
}

}  // namespace tav
