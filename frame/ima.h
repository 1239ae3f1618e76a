// The IMA ADPCM decoding step and the block and packet loops built on it.
// Header-only so the loops inline the step and keep the channel state in
// registers.
#pragma once

#include <cstdint>

#include "frame/encodings.h"
#include "tavsound/bytes.h"

namespace tav {

inline constexpr int16_t kImaIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8,
                                               -1, -1, -1, -1, 2, 4, 6, 8};

inline constexpr int16_t kImaStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

inline constexpr int32_t kImaMaxIndex = 88;

// Bytes per IMA ADPCM block of a WAVE file that names no block align: 256 for
// one channel, doubled per further pair of channels, times rate / 11000 above
// 11025 Hz. Saturates instead of overflowing.
constexpr uint32_t imaAdpcmBlockSizeByRate(uint32_t channels, uint32_t frameRate) {
  const uint32_t shift = channels / 2;
  if (shift >= 24) return UINT32_MAX;
  uint64_t size = uint64_t{256} << shift;
  if (frameRate > 11025) size *= frameRate / 11000;
  return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

// The signed difference one code adds at a step size: each term is shifted
// from the unshifted step and the terms are added. Reaches 61436 at step
// 32767, beyond 16 bits.
constexpr int32_t imaDifference(uint32_t code, int32_t step) {
  int32_t diff = step >> 3;
  if (code & 4) diff += step;
  if (code & 2) diff += step >> 1;
  if (code & 1) diff += step >> 2;
  return (code & 8) ? -diff : diff;
}

constexpr int32_t imaClamp16(int32_t sum) {
  sum = sum > 32767 ? 32767 : sum;
  return sum < -32768 ? -32768 : sum;
}

// One code for one channel: the 32-bit sum of predictor and difference,
// clamped to 16 bits.
constexpr int16_t IMADECODESAMPLE(uint32_t code, int16_t predictor, int16_t step) {
  return static_cast<int16_t>(imaClamp16(int32_t{predictor} + imaDifference(code, step)));
}

constexpr int32_t imaNextIndex(int32_t index, uint32_t code) {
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

// The step and the index update of every (step index, code) pair worked out
// once at compile time, so that the loops do one lookup per code: the
// difference IMADECODESAMPLE adds and the next state (next index x 16, the
// row of the next lookup).
struct ImaTransition {
  int32_t difference;
  uint32_t nextRow;
};

struct ImaTransitionTable {
  ImaTransition entry[89 * 16];
};

constexpr ImaTransitionTable makeImaTransitionTable() {
  ImaTransitionTable t{};
  for (int32_t index = 0; index <= kImaMaxIndex; ++index) {
    for (uint32_t code = 0; code < 16; ++code) {
      t.entry[index * 16 + code] = {imaDifference(code, kImaStepTable[index]),
                                    static_cast<uint32_t>(imaNextIndex(index, code)) * 16};
    }
  }
  return t;
}

alignas(64) inline constexpr ImaTransitionTable kImaTransitions = makeImaTransitionTable();

// One code through the table: the same result as IMADECODESAMPLE followed by
// the index update. `row` is the step index x 16.
inline int32_t imaStep(uint32_t code, int32_t predictor, uint32_t& row) {
  const ImaTransition t = kImaTransitions.entry[row + code];
  row = t.nextRow;
  return imaClamp16(predictor + t.difference);
}

// Decodes n code bytes (low nibble first), writing 2 x n samples every
// `stride` samples from out. Returns the position after the last sample.
inline int16_t* imaDecodeBytes(const uint8_t* in, uint32_t n, int16_t* out, uint32_t stride,
                               ImaChannel& channel) {
  int32_t predictor = channel.predictor;
  uint32_t row = static_cast<uint32_t>(channel.index) * 16;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t byte = in[i];
    predictor = imaStep(byte & 15, predictor, row);
    out[0] = static_cast<int16_t>(predictor);
    predictor = imaStep(byte >> 4, predictor, row);
    out[stride] = static_cast<int16_t>(predictor);
    out += 2 * stride;
  }
  channel.predictor = static_cast<int16_t>(predictor);
  channel.index = static_cast<int32_t>(row / 16);
  return out;
}

// Decodes `groups` two-channel groups of 8 bytes (4 bytes of left codes, then
// 4 of right, each read as a little-endian word whose nibbles are taken least
// significant first) into 16 interleaved samples each.
inline int16_t* imaDecodeStereoGroups(const uint8_t* in, uint32_t groups, int16_t* out,
                                      ImaChannel& left, ImaChannel& right) {
  int32_t lp = left.predictor, rp = right.predictor;
  uint32_t lrow = static_cast<uint32_t>(left.index) * 16;
  uint32_t rrow = static_cast<uint32_t>(right.index) * 16;
  for (uint32_t g = 0; g < groups; ++g, in += 8) {
    uint32_t l = tavbytes::readLe32(in);
    uint32_t r = tavbytes::readLe32(in + 4);
    for (int k = 0; k < 8; ++k) {
      lp = imaStep(l & 15, lp, lrow);
      rp = imaStep(r & 15, rp, rrow);
      out[0] = static_cast<int16_t>(lp);
      out[1] = static_cast<int16_t>(rp);
      out += 2;
      l >>= 4;
      r >>= 4;
    }
  }
  left.predictor = static_cast<int16_t>(lp);
  left.index = static_cast<int32_t>(lrow / 16);
  right.predictor = static_cast<int16_t>(rp);
  right.index = static_cast<int32_t>(rrow / 16);
  return out;
}

// Decodes `groups` groups of any number of channels (4 bytes of codes per
// channel in turn, read like the two-channel groups) into 8 interleaved
// frames each; state holds one entry per channel.
inline int16_t* imaDecodeGroups(const uint8_t* in, uint32_t groups, uint32_t channels, int16_t* out,
                                ImaChannel* state) {
  for (uint32_t g = 0; g < groups; ++g, out += 8 * channels) {
    for (uint32_t c = 0; c < channels; ++c, in += 4) {
      uint32_t codes = tavbytes::readLe32(in);
      int32_t predictor = state[c].predictor;
      uint32_t row = static_cast<uint32_t>(state[c].index) * 16;
      for (uint32_t k = 0; k < 8; ++k, codes >>= 4) {
        predictor = imaStep(codes & 15, predictor, row);
        out[k * channels + c] = static_cast<int16_t>(predictor);
      }
      state[c].predictor = static_cast<int16_t>(predictor);
      state[c].index = static_cast<int32_t>(row / 16);
    }
  }
  return out;
}

// The state an IMA4 packet header (16-bit big-endian) starts from: the top
// nine bits are the predictor, the low seven the step index. An index above
// the table is clamped to its last entry.
inline ImaChannel ima4PacketState(const uint8_t* packet) {
  const uint32_t header = tavbytes::readBe16(packet);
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

// A two-channel pair of packets (first channel, then second) into 64
// interleaved frames; both channels' chains run side by side.
inline void imaDecodeIma4Pair(const uint8_t* pair, int16_t* out) {
  const uint8_t* l = pair + 2;
  const uint8_t* r = pair + kIma4PacketBytes + 2;
  const ImaChannel left = ima4PacketState(pair);
  const ImaChannel right = ima4PacketState(pair + kIma4PacketBytes);
  int32_t lp = left.predictor, rp = right.predictor;
  uint32_t lrow = static_cast<uint32_t>(left.index) * 16;
  uint32_t rrow = static_cast<uint32_t>(right.index) * 16;
  for (uint32_t i = 0; i < 32; ++i, out += 4) {
    lp = imaStep(l[i] & 15u, lp, lrow);
    rp = imaStep(r[i] & 15u, rp, rrow);
    out[0] = static_cast<int16_t>(lp);
    out[1] = static_cast<int16_t>(rp);
    lp = imaStep(l[i] >> 4, lp, lrow);
    rp = imaStep(r[i] >> 4, rp, rrow);
    out[2] = static_cast<int16_t>(lp);
    out[3] = static_cast<int16_t>(rp);
  }
}

// kUnits consecutive units of kChannels packets each (a unit: one packet per
// channel, channels in order) into kUnits x 64 interleaved frames. All the
// packets' chains run side by side: each step waits on a table lookup, so
// independent chains keep the processor busy while one waits.
template <uint32_t kChannels, uint32_t kUnits>
inline void imaDecodeIma4Units(const uint8_t* in, int16_t* out) {
  constexpr uint32_t kChains = kChannels * kUnits;
  int32_t predictor[kChains];
  uint32_t row[kChains];
  for (uint32_t k = 0; k < kChains; ++k) {
    const ImaChannel state = ima4PacketState(in + k * kIma4PacketBytes);
    predictor[k] = state.predictor;
    row[k] = static_cast<uint32_t>(state.index) * 16;
  }
  for (uint32_t i = 0; i < 32; ++i) {
    for (uint32_t k = 0; k < kChains; ++k) {
      const uint32_t byte = in[k * kIma4PacketBytes + 2 + i];
      int16_t* o = out + (k / kChannels) * kIma4PacketSamples * kChannels + k % kChannels +
                   2 * i * kChannels;
      predictor[k] = imaStep(byte & 15, predictor[k], row[k]);
      o[0] = static_cast<int16_t>(predictor[k]);
      predictor[k] = imaStep(byte >> 4, predictor[k], row[k]);
      o[kChannels] = static_cast<int16_t>(predictor[k]);
    }
  }
}

// n units of kChannels packets into n x 64 interleaved frames, four chains
// at a time where the units allow.
template <uint32_t kChannels>
inline void imaDecodeIma4Run(const uint8_t* in, uint32_t n, int16_t* out) {
  constexpr uint32_t kGroup = 4 / kChannels;
  constexpr uint32_t kUnitBytes = kIma4PacketBytes * kChannels;
  constexpr uint32_t kUnitSamples = kIma4PacketSamples * kChannels;
  uint32_t u = 0;
  for (; u + kGroup <= n; u += kGroup, in += kGroup * kUnitBytes, out += kGroup * kUnitSamples) {
    imaDecodeIma4Units<kChannels, kGroup>(in, out);
  }
  for (; u < n; ++u, in += kUnitBytes, out += kUnitSamples)
    imaDecodeIma4Units<kChannels, 1>(in, out);
}

}  // namespace tav
