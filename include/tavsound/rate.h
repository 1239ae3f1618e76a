// Sample rates with a fraction: the 80-bit IEEE extended value of AIFF and
// snd headers (big-endian, as stored and as ZELSOUNDFORMAT::iExactRate holds
// it) and snd's unsigned 16.16 field. Header-only, for the module and hosts.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "tavsound/bytes.h"
#include "tavsound/types.h"

namespace tavrate {

// Sign, unbiased exponent and the 64-bit mantissa (explicit integer bit).
struct Extended {
  bool negative = false;
  bool finite = true;
  int exponent = 0;
  uint64_t mantissa = 0;
};

inline Extended readExtended(const uint8_t* be) {
  Extended x;
  const uint32_t signExp = tavbytes::readBe16(be);
  x.negative = (signExp & 0x8000) != 0;
  x.finite = (signExp & 0x7FFF) != 0x7FFF;
  x.exponent = static_cast<int>(signExp & 0x7FFF) - 16383;
  x.mantissa = uint64_t{tavbytes::readBe32(be + 2)} << 32 | tavbytes::readBe32(be + 6);
  return x;
}

inline void writeExtended(int exponent, uint64_t mantissa, uint8_t* be) {
  const uint32_t biased = static_cast<uint32_t>(exponent + 16383);
  tavbytes::putBe16(be, static_cast<uint16_t>(biased));
  tavbytes::putBe32(be + 2, static_cast<uint32_t>(mantissa >> 32));
  tavbytes::putBe32(be + 6, static_cast<uint32_t>(mantissa));
}

// A rate of 1 Hz up to 2^31 Hz with a fraction: true, with its whole part.
// False for whole numbers, zero, negative, huge, unnormal and non-finite
// values: those are no rate with a fraction.
inline bool fractionalRate(const uint8_t* be, int32_t* whole) {
  const Extended x = readExtended(be);
  if (x.negative || !x.finite || x.exponent < 0 || x.exponent > 30 || (x.mantissa >> 63) == 0)
    return false;
  const uint64_t fraction = x.mantissa << (x.exponent + 1);
  if (fraction == 0) return false;
  *whole = static_cast<int32_t>(x.mantissa >> (63 - x.exponent));
  return true;
}

// The record's exact rate, where it is one and agrees with iFrameRate.
inline bool hasExactRate(const ZELSOUNDFORMAT& f) {
  int32_t whole = 0;
  return fractionalRate(f.iExactRate, &whole) && whole == f.iFrameRate;
}

// The sound's rate in Hz, fraction included.
inline double frameRateOf(const ZELSOUNDFORMAT& f) {
  if (!hasExactRate(f)) return f.iFrameRate;
  const Extended x = readExtended(f.iExactRate);
  return std::ldexp(static_cast<double>(x.mantissa), x.exponent - 63);
}

// The rate to the nearest whole number, halves up: what a container of
// whole rates holds.
inline int32_t nearestWholeRate(const ZELSOUNDFORMAT& f) {
  if (!hasExactRate(f)) return f.iFrameRate;
  const Extended x = readExtended(f.iExactRate);
  const bool half = ((x.mantissa >> (62 - x.exponent)) & 1) != 0;
  return half && f.iFrameRate < INT32_MAX ? f.iFrameRate + 1 : f.iFrameRate;
}

// An unsigned 16.16 value as the extended value it is exactly (0 gives 0).
inline void fixedToExtended(uint32_t fixed, uint8_t* be) {
  std::memset(be, 0, 10);
  if (fixed == 0) return;
  const int top = 31 - __builtin_clz(fixed);
  writeExtended(top - 16, static_cast<uint64_t>(fixed) << (63 - top), be);
}

// A positive extended value as the nearest unsigned 16.16 value, halves away
// from zero; false when that is 0 or does not fit.
inline bool extendedToFixed(const uint8_t* be, uint32_t* fixed) {
  const Extended x = readExtended(be);
  if (x.negative || !x.finite || x.mantissa == 0 || x.exponent > 15) return false;
  // value x 2^16 = mantissa x 2^(exponent - 47)
  const int shift = 47 - x.exponent;
  if (shift > 64) return false;
  const uint64_t half = uint64_t{1} << (shift - 1);
  const uint64_t rounded =
      shift == 64 ? (x.mantissa >= half ? 1 : 0)
                  : (x.mantissa >> shift) + ((x.mantissa & ((half << 1) - 1)) >= half ? 1 : 0);
  if (rounded == 0 || rounded > UINT32_MAX) return false;
  *fixed = static_cast<uint32_t>(rounded);
  return true;
}

}  // namespace tavrate
