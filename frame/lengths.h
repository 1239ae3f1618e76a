// One length for a sound. The parsers describe the data in whole units with
// one frame count, so that the description, decoding, keeping as stored and
// every writer agree on the bytes and frames the data holds.
#pragma once

#include <cstdint>

#include "tavsound/types.h"

namespace tav {

// How a sound's data is laid out.
struct DataUnits {
  uint32_t bytes = 1;   // one whole unit: a frame, a block, a group of packets
  uint32_t frames = 1;  // frames one whole unit holds, in the record's count
  // PCM (one frame per unit): a declared count up to the data decides. For
  // blocks and packets a declared count only trims the last unit; one that
  // would leave whole units unread, or claims more than the data, is not
  // trusted and every unit present is the sound.
  bool declaredDecides = false;
  // Blocks whose last one may be cut: it keeps a head of headBytes
  // (headFrames) and the whole groups after it. 0: a cut unit is dropped.
  uint32_t headBytes = 0, headFrames = 0, groupBytes = 0, groupFrames = 0;
};

struct DataLength {
  uint32_t bytes = 0;
  uint32_t frames = 0;
};

// The data to describe from `bytes` present and a declared frame count
// (negative: none given).
DataLength settleLength(uint32_t bytes, int64_t declared, const DataUnits& units);

// For the record's iDeclaredSize: the bytes a header declares for the data
// when the file holds fewer (a cut file), else 0.
inline uint32_t cutDeclaration(uint64_t declared, uint32_t present) {
  if (declared <= present) return 0;
  return declared < UINT32_MAX ? static_cast<uint32_t>(declared) : UINT32_MAX;
}

// Writes the settled length into the record: size, frame count and the
// playback range (from iOffset, which must be set).
void describeData(ZELSOUNDFORMAT& format, const DataLength& length);

// The loop's byte fields from its frames, in frames of bytesPerFrame (of the
// sound as delivered).
void loopBytesFromFrames(ZELSOUNDFORMAT& format, uint32_t bytesPerFrame);

// PCM: one frame per unit of `bytesPerFrame`.
inline DataUnits pcmUnits(uint32_t bytesPerFrame) {
  DataUnits u;
  u.bytes = bytesPerFrame;
  u.declaredDecides = true;
  return u;
}

// IMA ADPCM blocks of `align` bytes: a 4-byte header per channel (one frame),
// then codes, byte by byte for one channel (two frames a byte), and for more
// channels in groups of 4 bytes per channel (eight frames).
DataUnits imaAdpcmUnits(uint32_t align, uint32_t channels);

// MS ADPCM blocks of `align` bytes: a 7-byte header per channel (two
// frames), then 4-bit codes interleaved by channel, so `channels` bytes hold
// two frames. A block's frame count is the fmt chunk's when the block holds
// it, else all the block holds.
DataUnits msAdpcmUnits(uint32_t align, uint32_t channels, uint32_t samplesPerBlock);

// Samples are stored in whole bytes, at most four of them: wider PCM no
// container here holds, and is refused.
inline constexpr uint32_t kMaxPcmBits = 32;
inline ZELRESULT checkPcmBits(uint32_t bits) {
  if (bits == 0) return kResultFailed;
  return bits > kMaxPcmBits ? kResultUnsupportedEncoding : kResultOk;
}

}  // namespace tav
