// G.711 µ-law and A-law: the expansion of one code to a 16-bit sample, and
// the 256-entry tables built from it at compile time.
#pragma once

#include <array>
#include <cstdint>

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

inline void expandCodes(const std::array<int16_t, 256>& table, const uint8_t* in, uint32_t count,
                        int16_t* out) {
  for (uint32_t i = 0; i < count; ++i) out[i] = table[in[i]];
}

}  // namespace tav
