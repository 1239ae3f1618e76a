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

// Whether the head of a file (its first `size` bytes, or all of it) may be
// raw GSM: at least kMinFrames whole frames, each with the magic.
inline bool looksLikeRawGsm(const uint8_t* head, size_t size) {
  if (size < size_t{kMinFrames} * kFrameBytes) return false;
  for (size_t at = 0; at + kFrameBytes <= size; at += kFrameBytes)
    if (!frameMagic(head[at])) return false;
  return true;
}

}  // namespace tavrawgsm
