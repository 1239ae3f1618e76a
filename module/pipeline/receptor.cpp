/*
 * Writes sample bytes to a stream in another form, through a staging buffer on the stack, so the
 * caller's bytes stay untouched. One function offsets 8-bit samples, the other reverses the byte
 * order of wider ones. The second keeps a split sample in the caller's SampleCarry, so successive
 * calls for one sound must pass the same carry.
 */
#include "pipeline/receptor.h"

#include <cstring>

#include "classes/builders.h"

namespace tav {

ZELRESULT writeOffset8(IZELSTREAM* stream, const uint8_t* src, uint32_t count) {
  uint8_t staging[1024];
  ZELRESULT result = kResultOk;
  while (count != 0 && result == kResultOk) {
    const uint32_t chunk = count < sizeof staging ? count : sizeof staging;
    // Adding 0x80 modulo 256 maps signed to unsigned and back: 0x80 becomes 0x00 and 0x00 becomes
    // 0x80.
    for (uint32_t i = 0; i < chunk; ++i) staging[i] = static_cast<uint8_t>(src[i] + 0x80);
    count -= chunk;
    src += chunk;
    result = stream->WRITE(staging, chunk, nullptr);
  }
  return result;
}

namespace {

inline void reverseInto(uint8_t* dst, const uint8_t* src, uint32_t width) {
  for (uint32_t i = 0; i < width; ++i) dst[i] = src[width - 1 - i];
}

}  // namespace

ZELRESULT writeSwappedSamples(IZELSTREAM* stream, SampleCarry& carry, const uint8_t* src,
                              uint32_t count, uint32_t width) {
  uint8_t staging[3072];  // whole samples of 3 and of 4 bytes
  const uint32_t capacity = sizeof staging / width * width;
  uint32_t staged = 0;
  // Completes the sample the last call left: with width 3, 2 bytes carried and 7 given, 1 byte
  // completes it, 6 go through the loop and none stay over.
  if (carry.count != 0) {
    const uint32_t need = width - carry.count;
    const uint32_t take = count < need ? count : need;
    std::memcpy(carry.bytes + carry.count, src, take);
    carry.count += take;
    src += take;
    count -= take;
    if (carry.count < width) return kResultOk;
    reverseInto(staging, carry.bytes, width);
    staged = width;
    carry.count = 0;
  }
  ZELRESULT result = kResultOk;
  while (count >= width) {
    if (staged == capacity) {
      result = stream->WRITE(staging, staged, nullptr);
      if (result != kResultOk) return result;
      staged = 0;
    }
    reverseInto(staging + staged, src, width);
    staged += width;
    src += width;
    count -= width;
  }
  // Fewer than width bytes are left here; they wait for the next call.
  std::memcpy(carry.bytes, src, count);
  carry.count = count;
  if (staged != 0) result = stream->WRITE(staging, staged, nullptr);
  return result;
}

}  // namespace tav

TAV_DEFINE_BUILDER(WAVE, IZELRECEPTORSOUNDBUFFER, tav::WAVE_IZELRECEPTORSOUNDBUFFER)
TAV_DEFINE_BUILDER(AIFF, IZELRECEPTORSOUNDBUFFER, tav::AIFF_IZELRECEPTORSOUNDBUFFER)
TAV_DEFINE_BUILDER(SNDAGENT, IZELRECEPTORSOUNDBUFFER, tav::SNDAGENT_IZELRECEPTORSOUNDBUFFER)
