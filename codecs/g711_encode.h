// G.711 encoding: 16-bit samples to µ-law and A-law codes through a table of
// 16384 entries (the sample's top 14 bits), each code covering the samples
// nearer its expansion than its neighbours' (the decision points halfway
// between expansions). This is ffmpeg's G.711, bit for bit.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "codecs/g711.h"

namespace tav {

template <int16_t (*Expand)(uint8_t)>
constexpr std::array<uint8_t, 16384> compressionTable(uint32_t mask) {
  std::array<uint8_t, 16384> t{};
  // Index 8192 is 0; j counts 4-sample steps away from it on both sides.
  uint32_t j = 1;
  t[8192] = static_cast<uint8_t>(mask);
  for (uint32_t i = 0; i < 127; ++i) {
    const int32_t v1 = Expand(static_cast<uint8_t>(i ^ mask));
    const int32_t v2 = Expand(static_cast<uint8_t>((i + 1) ^ mask));
    const uint32_t halfway = static_cast<uint32_t>((v1 + v2 + 4) >> 3);
    for (; j < halfway; ++j) {
      t[8192 - j] = static_cast<uint8_t>(i ^ (mask ^ 0x80));
      t[8192 + j] = static_cast<uint8_t>(i ^ mask);
    }
  }
  for (; j < 8192; ++j) {
    t[8192 - j] = static_cast<uint8_t>(127 ^ (mask ^ 0x80));
    t[8192 + j] = static_cast<uint8_t>(127 ^ mask);
  }
  t[0] = t[1];
  return t;
}

inline constexpr std::array<uint8_t, 16384> kUlawCompression = compressionTable<ulawToLinear>(0xFF);
inline constexpr std::array<uint8_t, 16384> kAlawCompression = compressionTable<alawToLinear>(0xD5);

constexpr uint8_t compressG711(const std::array<uint8_t, 16384>& table, int16_t sample) {
  return table[static_cast<uint32_t>(sample + 32768) >> 2];
}

// Silence, the rails and the expansion of every code come back as that code.
static_assert(ulawToLinear(compressG711(kUlawCompression, 0)) == 0);
static_assert(compressG711(kUlawCompression, -32768) == 0x00);
static_assert(compressG711(kUlawCompression, 32767) == 0x80);
static_assert(compressG711(kAlawCompression, 32767) == 0xAA);

// Left-justified 32-bit samples (their top 16 bits) into codes: the table's
// index is the top 14 bits, offset.
// Eight codes are gathered before one store: stores of bytes could alias the
// samples and the table for the compiler.
inline void compressCodes(const std::array<uint8_t, 16384>& table, const int32_t* in,
                          uint32_t count, uint8_t* out) {
  const auto code = [&table](int32_t v) {
    return table[(static_cast<uint32_t>(v) >> 18) ^ 0x2000u];
  };
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint8_t codes[8];
    for (uint32_t k = 0; k < 8; ++k) codes[k] = code(in[i + k]);
    std::memcpy(out + i, codes, 8);
  }
  for (; i < count; ++i) out[i] = code(in[i]);
}

// The code of every 16-bit sample, indexed by its bits as stored: one load
// a sample, where the 14-bit table takes a shift and an offset too (and
// faster than gathering eight at a time in AVX2, as measured).
template <const std::array<uint8_t, 16384>& Table>
struct ShortCodes {
  static constexpr std::array<uint8_t, 65536> make() {
    std::array<uint8_t, 65536> t{};
    for (uint32_t u = 0; u < 65536; ++u) t[u] = Table[(u >> 2) ^ 0x2000u];
    return t;
  }
  static constexpr std::array<uint8_t, 65536> kCodes = make();
};

// 16-bit host samples (little-endian) straight into codes, the same as
// compressCodes of them left-justified: no 32-bit step between.
template <const std::array<uint8_t, 16384>& Table>
void compressHostShorts(const uint8_t* in, uint32_t count, uint8_t* out) {
  const uint8_t* codes = ShortCodes<Table>::kCodes.data();
  uint32_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four samples a load, eight codes a store.
    for (; i + 8 <= count; i += 8) {
      uint64_t a, b;
      std::memcpy(&a, in + 2 * i, 8);
      std::memcpy(&b, in + 2 * i + 8, 8);
      uint64_t word = 0;
      for (uint32_t k = 0; k < 4; ++k) {
        word |= uint64_t{codes[(a >> (16 * k)) & 0xFFFF]} << (8 * k);
        word |= uint64_t{codes[(b >> (16 * k)) & 0xFFFF]} << (8 * (k + 4));
      }
      std::memcpy(out + i, &word, 8);
    }
  }
  for (; i < count; ++i)
    out[i] = codes[static_cast<uint32_t>(in[2 * i]) | static_cast<uint32_t>(in[2 * i + 1]) << 8];
}

}  // namespace tav
