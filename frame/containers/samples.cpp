// The sample conversions of the container pipeline: the sound streams' read
// and write paths and the export receptor's.
#include <cstring>

#include "frame/containers/receptor.h"
#include "frame/containers/soundstream.h"

namespace tav {

namespace {

// Reverses the bytes of every whole word of type Word.
template <class Word, class Swap>
void reverseEach(uint8_t* bytes, uint32_t count, Swap swap) {
  for (uint32_t i = 0; i + sizeof(Word) <= count; i += sizeof(Word)) {
    Word v;
    std::memcpy(&v, bytes + i, sizeof v);
    v = swap(v);
    std::memcpy(bytes + i, &v, sizeof v);
  }
}

}  // namespace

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
  const uint32_t most = static_cast<uint32_t>(sizeof staging) - sizeof staging % width;
  const auto* src = static_cast<const uint8_t*>(buffer);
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

ZELRESULT writeOffset8(IZELSTREAM* stream, const uint8_t* src, uint32_t count) {
  uint8_t staging[1024];
  ZELRESULT result = kResultOk;
  while (count != 0 && result == kResultOk) {
    const uint32_t chunk = count < sizeof staging ? count : sizeof staging;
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
  std::memcpy(carry.bytes, src, count);
  carry.count = count;
  if (staged != 0) result = stream->WRITE(staging, staged, nullptr);
  return result;
}

}  // namespace tav
