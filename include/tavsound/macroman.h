// Mac Roman, the charset of classic Mac text (resource names, marker names,
// annotations): one table and one conversion each way for the module and the
// host. Header-only; nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavtext {

// Code points of the bytes 0x80-0xFF (Apple's table).
inline constexpr uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Writes a code point below U+10000 as UTF-8; returns the bytes written (1-3).
inline size_t putUtf8(uint32_t c, char* out) {
  auto* o = reinterpret_cast<uint8_t*>(out);
  if (c < 0x80) {
    o[0] = static_cast<uint8_t>(c);
    return 1;
  }
  if (c < 0x800) {
    o[0] = static_cast<uint8_t>(0xC0 | c >> 6);
    o[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 2;
  }
  o[0] = static_cast<uint8_t>(0xE0 | c >> 12);
  o[1] = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
  o[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
  return 3;
}

// Mac Roman as UTF-8 into out (at most 3 × length bytes); returns the length
// written, no terminator.
inline size_t macRomanToUtf8(const uint8_t* in, size_t length, char* out) {
  size_t n = 0;
  for (size_t i = 0; i < length; ++i)
    n += putUtf8(in[i] < 0x80 ? in[i] : kMacRomanHigh[in[i] - 0x80], out + n);
  return n;
}

// UTF-8 as Mac Roman into out (at most length bytes); false when the text is
// not UTF-8 or a character has no Mac Roman form.
inline bool utf8ToMacRoman(const char* in, size_t length, uint8_t* out, size_t* outLength) {
  const auto* t = reinterpret_cast<const uint8_t*>(in);
  size_t n = 0;
  for (size_t i = 0; i < length;) {
    const uint8_t b = t[i];
    uint32_t c;
    size_t extra;
    if (b < 0x80) {
      c = b, extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, extra = 2;
    } else {
      return false;  // nothing in Mac Roman lies beyond the basic plane
    }
    if (i + extra >= length && extra != 0) return false;  // cut
    for (size_t k = 1; k <= extra; ++k) {
      if ((t[i + k] & 0xC0) != 0x80) return false;
      c = c << 6 | (t[i + k] & 0x3F);
    }
    i += extra + 1;
    if (c < 0x80) {
      out[n++] = static_cast<uint8_t>(c);
      continue;
    }
    int found = -1;
    for (int k = 0; k < 128 && found < 0; ++k)
      if (kMacRomanHigh[k] == c) found = k;
    if (found < 0) return false;
    out[n++] = static_cast<uint8_t>(0x80 + found);
  }
  *outLength = n;
  return true;
}

}  // namespace tavtext
