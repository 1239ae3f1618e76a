// The IMA ADPCM decoding step and the block and packet loops built on it.
// Header-only so the loops inline the step and keep the channel state in
// registers.
#pragma once

#include <cstdint>

namespace tav {

inline constexpr int16_t kImaIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8,
                                               -1, -1, -1, -1, 2, 4, 6, 8};

inline constexpr int16_t kImaStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

inline constexpr int32_t kImaMaxIndex = 88;

// One code for one channel: each term is shifted from the unshifted step and
// the terms are added; the 32-bit sum is clamped to 16 bits.
inline int16_t IMADECODESAMPLE(uint32_t code, int16_t predictor, int16_t step) {
  const int32_t s = step;
  int32_t diff = s >> 3;
  if (code & 4) diff += s;
  if (code & 2) diff += s >> 1;
  if (code & 1) diff += s >> 2;
  if (code & 8) diff = -diff;
  int32_t sum = int32_t{predictor} + diff;
  if (sum > 32767) sum = 32767;
  if (sum < -32768) sum = -32768;
  return static_cast<int16_t>(sum);
}

inline int32_t imaNextIndex(int32_t index, uint32_t code) {
  index += kImaIndexTable[code & 15];
  if (index < 0) index = 0;
  if (index > kImaMaxIndex) index = kImaMaxIndex;
  return index;
}

// Decoder state of one channel between codes.
struct ImaChannel {
  int16_t predictor = 0;
  int32_t index = 0;
};

// Decodes n code bytes (low nibble first), writing 2 x n samples every
// `stride` samples from out. Returns the position after the last sample.
inline int16_t* imaDecodeBytes(const uint8_t* in, uint32_t n, int16_t* out, uint32_t stride,
                               ImaChannel& channel) {
  int16_t predictor = channel.predictor;
  int32_t index = channel.index;
  int16_t step = kImaStepTable[index];
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t byte = in[i];
    predictor = IMADECODESAMPLE(byte & 15, predictor, step);
    index = imaNextIndex(index, byte & 15);
    step = kImaStepTable[index];
    *out = predictor;
    out += stride;
    predictor = IMADECODESAMPLE(byte >> 4, predictor, step);
    index = imaNextIndex(index, byte >> 4);
    step = kImaStepTable[index];
    *out = predictor;
    out += stride;
  }
  channel.predictor = predictor;
  channel.index = index;
  return out;
}

inline uint32_t loadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Decodes `groups` two-channel groups of 8 bytes (4 bytes of left codes, then
// 4 of right, each read as a little-endian word whose nibbles are taken least
// significant first) into 16 interleaved samples each.
inline int16_t* imaDecodeStereoGroups(const uint8_t* in, uint32_t groups, int16_t* out,
                                      ImaChannel& left, ImaChannel& right) {
  int16_t lp = left.predictor, rp = right.predictor;
  int32_t li = left.index, ri = right.index;
  int16_t ls = kImaStepTable[li], rs = kImaStepTable[ri];
  for (uint32_t g = 0; g < groups; ++g, in += 8) {
    uint32_t l = loadLe32(in);
    uint32_t r = loadLe32(in + 4);
    for (int k = 0; k < 8; ++k) {
      lp = IMADECODESAMPLE(l & 15, lp, ls);
      li = imaNextIndex(li, l & 15);
      ls = kImaStepTable[li];
      rp = IMADECODESAMPLE(r & 15, rp, rs);
      ri = imaNextIndex(ri, r & 15);
      rs = kImaStepTable[ri];
      out[0] = lp;
      out[1] = rp;
      out += 2;
      l >>= 4;
      r >>= 4;
    }
  }
  left.predictor = lp;
  left.index = li;
  right.predictor = rp;
  right.index = ri;
  return out;
}

inline constexpr uint32_t kIma4PacketBytes = 34;
inline constexpr uint32_t kIma4PacketSamples = 64;

// The state an IMA4 packet header (16-bit big-endian) starts from: the top
// nine bits are the predictor, the low seven the step index. An index above
// the table is clamped to its last entry.
inline ImaChannel ima4PacketState(const uint8_t* packet) {
  const uint32_t header = uint32_t{packet[0]} << 8 | packet[1];
  ImaChannel channel;
  channel.predictor = static_cast<int16_t>(static_cast<uint16_t>(header & 0xFF80));
  const int32_t index = static_cast<int32_t>(header & 0x7F);
  channel.index = index > kImaMaxIndex ? kImaMaxIndex : index;
  return channel;
}

// One 34-byte IMA4 packet into 64 samples, `stride` samples apart.
inline void imaDecodeIma4Packet(const uint8_t* packet, int16_t* out, uint32_t stride) {
  ImaChannel channel = ima4PacketState(packet);
  imaDecodeBytes(packet + 2, 32, out, stride, channel);
}

}  // namespace tav
