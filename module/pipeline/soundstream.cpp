/*
 * Converts samples between byte orders, or between signed and unsigned 8-bit, in place or on the
 * way to a stream. writeConverted copies each piece to the stack and runs the in-place functions
 * on the copy, so the caller's const buffer stays as it was. No state is kept between calls.
 */
#include "pipeline/soundstream.h"

#include <cstring>

namespace tav {

namespace {

// Reverses the bytes of every whole word of type Word.
template <class Word, class Swap>
void reverseEach(uint8_t* bytes, uint32_t count, Swap swap) {
  for (uint32_t i = 0; i + sizeof(Word) <= count; i += sizeof(Word)) {
    Word v;
    // Going through memcpy lets the word lie at an address that is not aligned for Word.
    std::memcpy(&v, bytes + i, sizeof v);
    v = swap(v);
    std::memcpy(bytes + i, &v, sizeof v);
  }
}

}  // namespace

// Bytes after the last whole sample stay as they are, and so does the whole buffer for a width
// with no case here.
void swapSamplesInPlace(uint8_t* bytes, uint32_t count, uint32_t width) {
  switch (width) {
    case 2:
      swapShortsInPlace(bytes, count / 2);
      break;
    case 3:
      for (uint32_t i = 0; i + 3 <= count; i += 3) {
        const uint8_t t = bytes[i];
        bytes[i] = bytes[i + 2];
        bytes[i + 2] = t;
      }
      break;
    case 4:
      reverseEach<uint32_t>(bytes, count, [](uint32_t v) { return __builtin_bswap32(v); });
      break;
    case 8:
      reverseEach<uint64_t>(bytes, count, [](uint64_t v) { return __builtin_bswap64(v); });
      break;
    default:
      break;
  }
}

void flipSignInPlace(uint8_t* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(bytes[i] + 0x80);
}

ZELRESULT writeConverted(IZELSTREAM* stream, const void* buffer, uint32_t count, uint32_t width,
                         uint32_t* written) {
  uint8_t staging[1024];
  // The largest whole number of samples that fits, so that no sample is split between two writes:
  // 1023 bytes for width 3, 1024 for width 4.
  const uint32_t most = static_cast<uint32_t>(sizeof staging) - sizeof staging % width;
  const auto* src = static_cast<const uint8_t*>(buffer);
  // A trailing part of a sample is dropped, not carried over: 10 bytes of width 4 write 8.
  count -= count % width;
  uint32_t total = 0;
  while (count != 0) {
    const uint32_t chunk = count < most ? count : most;
    std::memcpy(staging, src, chunk);
    if (width == 1)
      flipSignInPlace(staging, chunk);
    else
      swapSamplesInPlace(staging, chunk, width);
    uint32_t n = 0;
    const ZELRESULT r = stream->WRITE(staging, chunk, &n);
    if (r != kResultOk) return r;
    total += n;
    src += chunk;
    count -= chunk;
  }
  if (written) *written = total;
  return kResultOk;
}

}  // namespace tav

TAV_DEFINE_BUILDER(WAVE, IZELSOUNDSTREAM, tav::WAVE_IZELSOUNDSTREAM)
TAV_DEFINE_BUILDER(AIFF, IZELSOUNDSTREAM, tav::AIFF_IZELSOUNDSTREAM)
TAV_DEFINE_BUILDER(SNDAGENT, IZELSOUNDSTREAM, tav::SNDAGENT_IZELSOUNDSTREAM)
