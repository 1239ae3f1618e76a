// IEEE float samples to 32-bit integers: full scale is ±1.0; values beyond it
// (and infinities) clip, NaN becomes 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tav {

// Full scale is 2^31, so that 16- and 24-bit samples written as float come
// back exact; halves round to even (the default rounding mode), as ffmpeg's
// conversion does.
inline int32_t floatToInt32(double x) {
  if (!(x == x)) return 0;
  const double scaled = std::nearbyint(x * 2147483648.0);
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(scaled);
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
