/*
 * Settles how many bytes and frames of a sound count as its data and writes the result into the
 * sound record. The unit builders reduce a block layout to a head and repeating groups, and
 * settleLength works from those numbers alone. The record writers derive the remaining fields, so
 * iOffset and the loop frames must be set before them.
 */
#include "frame/lengths.h"

namespace tav {

DataLength settleLength(uint32_t bytes, int64_t declared, const DataUnits& units) {
  // A unit of zero bytes would divide by zero, so it counts as one byte.
  const uint32_t unit = units.bytes != 0 ? units.bytes : 1;
  const uint32_t whole = bytes / unit;
  const uint32_t rest = bytes % unit;
  uint64_t kept = uint64_t{whole} * unit;
  uint64_t most = uint64_t{whole} * units.frames;
  // Frames of every unit but the last.
  uint64_t least = whole > 0 ? most - units.frames : 0;
  if (units.headBytes != 0 && rest >= units.headBytes) {
    const uint32_t groups = units.groupBytes != 0 ? (rest - units.headBytes) / units.groupBytes : 0;
    kept += units.headBytes + uint64_t{groups} * units.groupBytes;
    least = most;
    // A cut block holds no more frames than a whole one decodes (MS ADPCM's
    // frames per block may stop short of what a block holds).
    const uint64_t cut = units.headFrames + uint64_t{groups} * units.groupFrames;
    most += cut < units.frames ? cut : units.frames;
  }
  // With mono IMA blocks of 256 bytes (505 frames), 600 bytes give two blocks and 88 bytes over:
  // least is 1010 and most 1010 + 169 = 1179. A declared 1100 is taken; 1000 is not, and 1179
  // stands.
  uint64_t frames = most;
  if (units.declaredDecides) {
    if (declared >= 0 && static_cast<uint64_t>(declared) < most)
      frames = static_cast<uint64_t>(declared);
    // The bytes follow the trimmed count: 10 declared frames of 4 bytes keep 40.
    kept = units.frames != 0 ? frames / units.frames * unit : kept;
  } else if (declared > 0 && static_cast<uint64_t>(declared) > least &&
             static_cast<uint64_t>(declared) <= most) {
    frames = static_cast<uint64_t>(declared);
  }
  DataLength length;
  // The kept bytes never exceed `bytes`, so they fit; frames can outgrow 32 bits and saturate.
  length.bytes = static_cast<uint32_t>(kept);
  length.frames = frames > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(frames);
  return length;
}

void describeData(ZELSOUNDFORMAT& f, const DataLength& length) {
  f.iSize = static_cast<int32_t>(length.bytes);
  f.iNumFrames = static_cast<int32_t>(length.frames);
  f.iPlaybackStart = f.iOffset;
  f.iPlaybackStartFrame = 0;
  f.iPlaybackEnd = static_cast<int32_t>(static_cast<uint32_t>(f.iOffset) + length.bytes);
  f.iPlaybackEndFrame = f.iNumFrames;
}

void loopBytesFromFrames(ZELSOUNDFORMAT& f, uint32_t bytesPerFrame) {
  f.iLoopStart = static_cast<int32_t>(static_cast<uint32_t>(f.iLoopStartFrame) * bytesPerFrame);
  f.iLoopEnd = static_cast<int32_t>(static_cast<uint32_t>(f.iLoopEndFrame) * bytesPerFrame);
}

DataUnits imaAdpcmUnits(uint32_t align, uint32_t channels) {
  DataUnits u;
  const uint32_t header = 4 * channels;
  u.bytes = align;
  u.headBytes = header;
  u.headFrames = 1;
  u.groupBytes = channels == 1 ? 1 : header;
  u.groupFrames = channels == 1 ? 2 : 8;
  u.frames = align >= header ? 1 + (align - header) / u.groupBytes * u.groupFrames : 0;
  return u;
}

DataUnits msAdpcmUnits(uint32_t align, uint32_t channels, uint32_t samplesPerBlock) {
  DataUnits u;
  const uint32_t header = 7 * channels;
  u.bytes = align;
  u.headBytes = header;
  u.headFrames = 2;
  u.groupBytes = channels;
  u.groupFrames = 2;
  // 256 bytes in mono hold 2 + 249 * 2 = 500 frames.
  const uint32_t holds = align >= header ? 2 + (align - header) / channels * 2 : 0;
  // Codes come in whole bytes: an odd mono count is one frame short of it.
  u.frames = samplesPerBlock >= 2 && samplesPerBlock <= holds
                 ? 2 + (samplesPerBlock - 2) * channels / 2 * 2 / channels
                 : holds;
  return u;
}

}  // namespace tav
