// FLAC's STREAMINFO, the first metadata block of every FLAC stream: its
// 34-byte body (after "fLaC" and the block's 4-byte header) as fields, read
// by TAVFORMATS's parser and written by its header writer and by TAVCODECS's
// encoder once libFLAC knows the frame sizes and the MD5 of the samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tav {

inline constexpr uint32_t kFlacStreamInfoBytes = 34;
// Where the body lies in a stream: "fLaC", then the block's header.
inline constexpr uint32_t kFlacStreamInfoAt = 8;
// What STREAMINFO's fields hold: 20-bit rates, 3-bit channel counts, 5-bit
// widths (libFLAC's limits too).
inline constexpr uint32_t kFlacMaxRate = (1u << 20) - 1;
inline constexpr uint32_t kFlacMaxChannels = 8;

struct FlacStreamInfo {
  uint32_t minBlock = 0, maxBlock = 0;  // frames a block holds (the last may hold fewer)
  uint32_t minFrame = 0, maxFrame = 0;  // bytes of a frame, 0: not known
  uint32_t rate = 0, channels = 0, bits = 0;
  uint64_t total = 0;    // frames of the sound, 0: not known
  uint8_t md5[16] = {};  // of the samples, all 0: not computed
};

inline FlacStreamInfo unpackFlacStreamInfo(const uint8_t* b) {
  FlacStreamInfo s;
  s.minBlock = uint32_t{b[0]} << 8 | b[1];
  s.maxBlock = uint32_t{b[2]} << 8 | b[3];
  s.minFrame = uint32_t{b[4]} << 16 | uint32_t{b[5]} << 8 | b[6];
  s.maxFrame = uint32_t{b[7]} << 16 | uint32_t{b[8]} << 8 | b[9];
  s.rate = uint32_t{b[10]} << 12 | uint32_t{b[11]} << 4 | b[12] >> 4;
  s.channels = ((b[12] >> 1) & 7) + 1;
  s.bits = ((b[12] & 1u) << 4 | b[13] >> 4) + 1;
  s.total = uint64_t{b[13] & 0x0Fu} << 32 | uint64_t{b[14]} << 24 | uint64_t{b[15]} << 16 |
            uint64_t{b[16]} << 8 | b[17];
  std::memcpy(s.md5, b + 18, 16);
  return s;
}

// Fields wider than theirs are cut to their bits: the caller checks the limits.
inline void packFlacStreamInfo(const FlacStreamInfo& s, uint8_t* b) {
  const uint32_t channels = (s.channels - 1) & 7, bits = (s.bits - 1) & 31;
  b[0] = static_cast<uint8_t>(s.minBlock >> 8);
  b[1] = static_cast<uint8_t>(s.minBlock);
  b[2] = static_cast<uint8_t>(s.maxBlock >> 8);
  b[3] = static_cast<uint8_t>(s.maxBlock);
  for (int i = 0; i < 3; ++i) {
    b[4 + i] = static_cast<uint8_t>(s.minFrame >> (16 - 8 * i));
    b[7 + i] = static_cast<uint8_t>(s.maxFrame >> (16 - 8 * i));
  }
  b[10] = static_cast<uint8_t>(s.rate >> 12);
  b[11] = static_cast<uint8_t>(s.rate >> 4);
  b[12] = static_cast<uint8_t>((s.rate & 0x0F) << 4 | channels << 1 | bits >> 4);
  b[13] = static_cast<uint8_t>((bits & 0x0F) << 4 | ((s.total >> 32) & 0x0F));
  for (int i = 0; i < 4; ++i) b[14 + i] = static_cast<uint8_t>(s.total >> (24 - 8 * i));
  std::memcpy(b + 18, s.md5, 16);
}

// A frame's header: the sync code (0xFFF8, 0xFFF9 for variable blocks), the
// block size and rate codes, the UTF-8 coded frame or sample number and the
// header's CRC-8, which TAVFORMATS's search for the last whole frame and
// TAVCODECS's split of a stream into ranges both test.
struct FlacFrameHeader {
  uint64_t first = 0;     // the block's first sample
  uint32_t block = 0;     // frames of the block
  bool variable = false;  // numbered by sample (variable blocks), else by frame
};

inline uint8_t flacCrc8(const uint8_t* p, size_t n) {
  uint8_t crc = 0;
  while (n-- != 0) {
    crc ^= *p++;
    for (int i = 0; i < 8; ++i)
      crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

// A frame's CRC-16 (polynomial 0x8005), over its header and subframes.
inline uint16_t flacCrc16(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  while (n-- != 0) {
    crc = static_cast<uint16_t>(crc ^ (uint16_t{*p++} << 8));
    for (int i = 0; i < 8; ++i)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

// The frame header at p (n bytes to the end); false when it is none.
// fixedBlock: STREAMINFO's block size, which numbers frames by frame.
inline bool readFlacFrameHeader(const uint8_t* p, size_t n, uint32_t fixedBlock,
                                FlacFrameHeader& h) {
  if (n < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return false;
  const bool variable = (p[1] & 1) != 0;
  const uint32_t blockCode = p[2] >> 4, rateCode = p[2] & 0x0F;
  if (blockCode == 0 || rateCode == 15 || (p[3] >> 4) > 10 || (p[3] & 1) != 0) return false;
  size_t at = 4;
  uint64_t number = p[at];
  int more = 0;
  if ((number & 0x80) == 0) {
  } else if ((number & 0xE0) == 0xC0) {
    number &= 0x1F, more = 1;
  } else if ((number & 0xF0) == 0xE0) {
    number &= 0x0F, more = 2;
  } else if ((number & 0xF8) == 0xF0) {
    number &= 0x07, more = 3;
  } else if ((number & 0xFC) == 0xF8) {
    number &= 0x03, more = 4;
  } else if ((number & 0xFE) == 0xFC) {
    number &= 0x01, more = 5;
  } else if (number == 0xFE) {
    number = 0, more = 6;
  } else {
    return false;
  }
  ++at;
  for (int i = 0; i < more; ++i, ++at) {
    if (at >= n || (p[at] & 0xC0) != 0x80) return false;
    number = number << 6 | (p[at] & 0x3F);
  }
  uint32_t block = 0;
  if (blockCode == 1) {
    block = 192;
  } else if (blockCode <= 5) {
    block = 576u << (blockCode - 2);
  } else if (blockCode == 6) {
    if (at + 1 > n) return false;
    block = p[at] + 1u, at += 1;
  } else if (blockCode == 7) {
    if (at + 2 > n) return false;
    block = (uint32_t{p[at]} << 8 | p[at + 1]) + 1u, at += 2;
  } else {
    block = 256u << (blockCode - 8);
  }
  if (rateCode == 12) at += 1;
  if (rateCode == 13 || rateCode == 14) at += 2;
  if (at + 1 > n || flacCrc8(p, at) != p[at]) return false;
  h.first = variable ? number : number * fixedBlock;
  h.block = block;
  h.variable = variable;
  return true;
}

}  // namespace tav
