// Raw GSM 6.10 files: bare 33-byte frames from the first byte on, nothing
// else. No field says the rate or the channels: one channel at 8000 Hz, as
// every reader of them takes it. The host's sniffing and the RAWGSM class
// know such a file by the same rule.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrawgsm {

inline constexpr uint32_t kFrameBytes = 33;
inline constexpr uint32_t kRate = 8000;

// A frame's first byte carries the magic 0xD in its top four bits.
inline constexpr bool frameMagic(uint8_t first) {
  return (first >> 4) == 0xD;
}

// The fewest frames a file must hold to be taken for raw GSM: with nothing
// else to go by, random bytes pass one frame's check one time in 16. Four
// frames would take a random file one time in 65536, too often for a folder
// walk over unknown files; eight (0.16 s of sound) take one in 2^32, and a
// longer file is held to every frame it has.
inline constexpr uint32_t kMinFrames = 8;

// Whether bytes are UTF-8 throughout (a sequence cut by the end allowed).
// 0xD0 to 0xDF lead the two-byte sequences of Cyrillic, Greek, Hebrew and
// Arabic letters, so such text passes the frames' check far more often than
// random bytes; coded frames are almost never UTF-8 (each magic byte asks
// for a continuation byte after it, one time in four).
inline bool isUtf8(const uint8_t* p, size_t size) {
  for (size_t at = 0; at < size;) {
    const uint8_t b = p[at];
    const size_t n = b < 0x80                 ? 1
                     : b >= 0xC2 && b <= 0xDF ? 2
                     : b >= 0xE0 && b <= 0xEF ? 3
                     : b >= 0xF0 && b <= 0xF4 ? 4
                                              : 0;
    if (n == 0) return false;
    for (size_t i = 1; i < n && at + i < size; ++i)
      if ((p[at + i] & 0xC0) != 0x80) return false;
    at += n;
  }
  return true;
}

// Whether the head of a file (its first `size` bytes, or all of it) may be
// raw GSM: at least kMinFrames whole frames, each with the magic, and not
// UTF-8 text.
inline bool looksLikeRawGsm(const uint8_t* head, size_t size) {
  if (size < size_t{kMinFrames} * kFrameBytes) return false;
  for (size_t at = 0; at + kFrameBytes <= size; at += kFrameBytes)
    if (!frameMagic(head[at])) return false;
  return !isUtf8(head, size);
}

}  // namespace tavrawgsm
