// IEEE float samples to 32-bit integers: full scale is ±1.0; values beyond it
// (and infinities) clip, NaN becomes 0.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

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

}  // namespace tav
