/*
 * Moves 16-bit values, 32-bit values and raw bytes between memory and a stream, reversing byte
 * order when the swap flag is set. Single values go through READBYTES and WRITEBYTES; sample
 * arrays go to the stream directly and share one swapping routine, which uses vector code where
 * the processor has it. Reads are swapped in the caller's buffer once the data has arrived, writes
 * in a local buffer beforehand. Two free functions convert between 80-bit extended values and
 * integers by shifting bits, without floating-point arithmetic.
 */
#include "frame/containers/datastream.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "tavsound/bytes.h"

namespace tav {

ZELDATASTREAM::ZELDATASTREAM(IZELSTREAM* stream, bool swap) : stream_(stream), swap_(swap) {
  if (stream_) stream_->ADDREF();
}

ZELDATASTREAM::~ZELDATASTREAM() {
  if (stream_) stream_->RELEASE();
}

void ZELDATASTREAM::SWAPEXTENDED(uint8_t* tenBytes) const {
  if (!swap_) return;
  // Five exchanges reverse ten bytes, from the pair 0 and 9 to the pair 4 and 5; going on to ten
  // would undo them.
  for (int i = 0; i < 5; ++i) {
    const uint8_t t = tenBytes[i];
    tenBytes[i] = tenBytes[9 - i];
    tenBytes[9 - i] = t;
  }
}

ZELRESULT ZELDATASTREAM::READBYTES(void* buffer, uint32_t count) {
  if (!stream_) return kResultNotInitialized;
  uint32_t got = 0;
  const ZELRESULT r = stream_->READ(buffer, count, &got);
  if (r != kResultOk) return r;
  // The stream can report success with fewer bytes than asked, so the count decides as well.
  return got == count ? kResultOk : kResultEndOfStream;
}

ZELRESULT ZELDATASTREAM::READLONG(uint32_t* value) {
  uint32_t v = 0;
  const ZELRESULT r = READBYTES(&v, 4);
  if (r != kResultOk) return r;
  *value = SWAPLONG(v);
  return kResultOk;
}

ZELRESULT ZELDATASTREAM::READSHORT(uint16_t* value) {
  uint16_t v = 0;
  const ZELRESULT r = READBYTES(&v, 2);
  if (r != kResultOk) return r;
  *value = SWAPSHORT(v);
  return kResultOk;
}

namespace {

#if defined(__x86_64__)
// 32 bytes a step with one byte shuffle, where the processor has AVX2.
// Returns the values done.
__attribute__((target("avx2"))) size_t swapShortsAvx2(uint8_t* d, const uint8_t* s, size_t count) {
  // The shuffle works within each 128-bit half, so the same 16 indices appear twice.
  const __m256i order = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0,
                                         3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  size_t i = 0;
  // i counts values, not bytes: 32 values fill two 32-byte registers. For 70 values this returns
  // 64 and leaves 6 to the caller.
  for (; i + 32 <= count; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 2 * i), _mm256_shuffle_epi8(a, order));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 2 * i + 32), _mm256_shuffle_epi8(b, order));
  }
  return i;
}

bool hasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

// Swaps count 16-bit values from s to d (the same buffer or apart). Runs of
// 16 values have a fixed trip count, which the compiler turns into vector
// shifts at -O2 as well as -O3; the rest goes one by one.
inline void swapShorts(uint8_t* d, const uint8_t* s, size_t count) {
  constexpr size_t kRun = 16;
  size_t i = 0;
#if defined(__x86_64__)
  // The processor is asked once, on the first call, and the answer is kept.
  static const bool avx2 = hasAvx2();
  if (avx2) i = swapShortsAvx2(d, s, count);
#endif
  for (; i + kRun <= count; i += kRun) {
    uint16_t v[kRun];
    // Going through a local array permits unaligned buffers and lets s and d be the same.
    std::memcpy(v, s + 2 * i, sizeof v);
    for (size_t k = 0; k < kRun; ++k) v[k] = static_cast<uint16_t>(v[k] << 8 | v[k] >> 8);
    std::memcpy(d + 2 * i, v, sizeof v);
  }
  for (; i < count; ++i) {
    uint16_t v;
    std::memcpy(&v, s + 2 * i, 2);
    v = __builtin_bswap16(v);
    std::memcpy(d + 2 * i, &v, 2);
  }
}

}  // namespace

void swapShortsInPlace(void* buffer, uint32_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  swapShorts(p, p, count);
}

void copySwappedShorts(void* dst, const void* src, uint32_t count) {
  swapShorts(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), count);
}

ZELRESULT ZELDATASTREAM::READSHORTS(void* buffer, uint32_t count, uint32_t* read) {
  if (!stream_) return kResultNotInitialized;
  uint32_t got = 0;
  const ZELRESULT r = stream_->READ(buffer, 2 * count, &got);
  // Stored before the result is checked, so the caller learns of a partial read even on failure.
  // The number is in bytes, while count is in values.
  if (read) *read = got;
  if (r != kResultOk) return r;
  // Swaps only whole values that arrived: got = 7 swaps 3 and leaves the odd byte alone. The cap
  // keeps the swap inside the requested span whatever the stream reports.
  if (swap_) swapShortsInPlace(buffer, (got < 2 * count ? got : 2 * count) / 2);
  return kResultOk;
}

ZELRESULT ZELDATASTREAM::WRITESHORTS(const void* buffer, uint32_t count, uint32_t* written) {
  if (!stream_) return kResultNotInitialized;
  if (!swap_) return stream_->WRITE(buffer, 2 * count, written);
  constexpr uint32_t kStaging = 1024;
  uint16_t staging[kStaging];
  const auto* src = static_cast<const uint8_t*>(buffer);
  uint32_t total = 0;
  ZELRESULT result = kResultOk;
  // 2500 values go out as 1024, 1024 and 452. A failed WRITE ends the loop, and the bytes it
  // reported still count in the total.
  while (result == kResultOk && count != 0) {
    const uint32_t chunk = count < kStaging ? count : kStaging;
    copySwappedShorts(staging, src, chunk);
    count -= chunk;
    src += 2 * chunk;
    uint32_t n = 0;
    result = stream_->WRITE(staging, 2 * chunk, &n);
    total += n;
  }
  if (written) *written = total;
  return result;
}

ZELRESULT ZELDATASTREAM::WRITELONG(uint32_t value) {
  const uint32_t v = SWAPLONG(value);
  return WRITEBYTES(&v, 4);
}

ZELRESULT ZELDATASTREAM::WRITESHORT(uint16_t value) {
  const uint16_t v = SWAPSHORT(value);
  return WRITEBYTES(&v, 2);
}

ZELRESULT ZELDATASTREAM::WRITEBYTES(const void* buffer, uint32_t count) {
  if (!stream_) return kResultNotInitialized;
  return stream_->WRITE(buffer, count, nullptr);
}

bool extendedToInteger(const uint8_t* tenBytes, int64_t* out) {
  uint64_t mantissa;
  std::memcpy(&mantissa, tenBytes, 8);
  const uint16_t signExp = tavbytes::readLe16(tenBytes + 8);
  const bool negative = (signExp & 0x8000) != 0;
  const int exponent = signExp & 0x7FFF;
  if (exponent == 0x7FFF) return false;  // infinity or NaN
  // The exponent is biased by 16383 and the mantissa's top bit is the integer bit, so the
  // magnitude is mantissa x 2^(e - 63).
  const int e = exponent - 16383;
  uint64_t magnitude;
  // A negative e means a magnitude below 1, which truncates to 0; catching it here also keeps the
  // shift below from exceeding 63.
  if (mantissa == 0 || e < 0) {
    magnitude = 0;
  } else if (e >= 63) {
    return false;
  } else {
    // For 44100, e is 15 and the mantissa 0xAC44000000000000; shifting right by 48 gives 0xAC44,
    // which is 44100.
    magnitude = mantissa >> (63 - e);
  }
  *out = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

void integerToExtended(uint32_t value, uint8_t* tenBytes) {
  std::memset(tenBytes, 0, 10);
  // Ten zero bytes already are the extended zero, and __builtin_clz is undefined for 0.
  if (value == 0) return;
  // e is the index of the highest set bit, which the shift then moves to bit 63. 44100 has 16
  // leading zeros, so e is 15, the shift 48 and the stored exponent 16398.
  const int e = 31 - __builtin_clz(value);
  const uint64_t mantissa = static_cast<uint64_t>(value) << (63 - e);
  const uint16_t exponent = static_cast<uint16_t>(16383 + e);
  std::memcpy(tenBytes, &mantissa, 8);
  tavbytes::putLe16(tenBytes + 8, exponent);
}

}  // namespace tav
