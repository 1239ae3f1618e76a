// The sample conversions of the container pipeline: the sound streams' read
// and write paths and the export receptor's.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "frame/containers/receptor.h"
#include "frame/containers/soundstream.h"

namespace tav {

namespace {

// Reverses the bytes of every whole word of type Word.
template <class Word, class Swap>
void reverseEach(uint8_t* bytes, uint32_t count, Swap swap) {
  // The bound stops before a trailing partial word, so leftover bytes stay as they are. With
  // 4-byte words and count 10, the loop handles offsets 0 and 4.
  for (uint32_t i = 0; i + sizeof(Word) <= count; i += sizeof(Word)) {
    Word v;
    // The copy through a local is needed because the bytes may lie at any alignment, where a
    // direct Word access would be undefined.
    std::memcpy(&v, bytes + i, sizeof v);
    v = swap(v);
    std::memcpy(bytes + i, &v, sizeof v);
  }
}

}  // namespace

// Picks the swap by sample width in bytes. Widths without a case, 1 among them, leave the buffer
// untouched, and so does a sample cut off at the end.
void swapSamplesInPlacePlain(uint8_t* bytes, uint32_t count, uint32_t width) {
  switch (width) {
    case 2:
      swapShortsInPlace(bytes, count / 2);
      break;
    case 3:
      // Exchanging the outer two bytes is enough, since the middle byte of three keeps its place.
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

namespace {

#if defined(__SSE2__)
// 24-bit samples sixteen at a time: 48 bytes, three vectors, in which the
// first byte of each sample takes its third (the bytes two further, across
// a vector's end too), the third takes the first and the middle one stays.
struct Swap24Masks {
  uint8_t fromAbove[3][16];
  uint8_t fromBelow[3][16];
  uint8_t kept[3][16];
};
// Builds the masks from the byte's position g in the block. Byte 15 starts a sample, so it is
// marked in fromAbove[0][15] and takes byte 17 from the next vector; byte 17 ends that sample, so
// fromBelow[1][1] makes it take byte 15.
constexpr Swap24Masks swap24Masks() {
  Swap24Masks m{};
  for (uint32_t g = 0; g < 48; ++g) {
    const uint32_t k = g / 16, j = g % 16;
    m.fromAbove[k][j] = g % 3 == 0 ? 0xFF : 0;
    m.fromBelow[k][j] = g % 3 == 2 ? 0xFF : 0;
    m.kept[k][j] = g % 3 == 1 ? 0xFF : 0;
  }
  return m;
}
constexpr Swap24Masks kSwap24 = swap24Masks();

inline __m128i mask(const uint8_t (&m)[16]) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
}

// The three masks for k are disjoint and together cover all 16 positions, so the OR merges the
// selected bytes without mixing them.
inline __m128i pick(__m128i x, __m128i above, __m128i below, uint32_t k) {
  return _mm_or_si128(_mm_and_si128(x, mask(kSwap24.kept[k])),
                      _mm_or_si128(_mm_and_si128(above, mask(kSwap24.fromAbove[k])),
                                   _mm_and_si128(below, mask(kSwap24.fromBelow[k]))));
}

#if defined(__x86_64__)
// The same 48 bytes with byte shuffles, where the processor has SSSE3: each
// output vector gathers its bytes from the input vectors it spans, a mask
// for each (0x80 where the byte comes from another vector).
struct Shuffle24Masks {
  uint8_t from[3][3][16];  // [output vector][input vector][byte]
};
// Here src is the input position that output byte g comes from. For g = 15 it is 17, so
// from[0][1][15] is 1 while the other two masks hold 0x80 at that place.
constexpr Shuffle24Masks shuffle24Masks() {
  Shuffle24Masks m{};
  for (uint32_t g = 0; g < 48; ++g) {
    const uint32_t src = g % 3 == 0 ? g + 2 : g % 3 == 2 ? g - 2 : g;
    for (uint32_t j = 0; j < 3; ++j)
      m.from[g / 16][j][g % 16] = src / 16 == j ? static_cast<uint8_t>(src % 16) : 0x80;
  }
  return m;
}
constexpr Shuffle24Masks kShuffle24 = shuffle24Masks();

// Compiled for SSSE3 whatever the build's flags, so it must run only after hasSsse3 has said yes.
// Returns the bytes done, a multiple of 48; the caller swaps the rest.
__attribute__((target("ssse3"))) uint32_t swap24Shuffled(uint8_t* bytes, uint32_t count) {
  const auto m = [](uint32_t k, uint32_t j) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShuffle24.from[k][j]));
  };
  // Masks (0, 2) and (2, 0) are left out because they select nothing: the first output vector
  // reaches no further than byte 17, and the last one no lower than byte 30.
  const __m128i m00 = m(0, 0), m01 = m(0, 1), m10 = m(1, 0), m11 = m(1, 1), m12 = m(1, 2),
                m21 = m(2, 1), m22 = m(2, 2);
  uint32_t i = 0;
  for (; i + 48 <= count; i += 48) {
    auto* p = reinterpret_cast<__m128i*>(bytes + i);
    // All three inputs are loaded before the first store, because the swap is in place and
    // neighbouring outputs need each other's original bytes.
    const __m128i x0 = _mm_loadu_si128(p), x1 = _mm_loadu_si128(p + 1), x2 = _mm_loadu_si128(p + 2);
    _mm_storeu_si128(p, _mm_or_si128(_mm_shuffle_epi8(x0, m00), _mm_shuffle_epi8(x1, m01)));
    // A shuffle writes zero where its mask byte is 0x80, so the partial results can be joined with
    // OR. The middle vector is the one that draws on all three inputs.
    _mm_storeu_si128(
        p + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(x0, m10), _mm_shuffle_epi8(x1, m11)),
                            _mm_shuffle_epi8(x2, m12)));
    _mm_storeu_si128(p + 2, _mm_or_si128(_mm_shuffle_epi8(x1, m21), _mm_shuffle_epi8(x2, m22)));
  }
  return i;
}

bool hasSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}
#endif

// Returns the bytes done (whole blocks of 48).
uint32_t swap24Lanes(uint8_t* bytes, uint32_t count) {
  uint32_t i = 0;
  for (; i + 48 <= count; i += 48) {
    auto* p = reinterpret_cast<__m128i*>(bytes + i);
    const __m128i x0 = _mm_loadu_si128(p), x1 = _mm_loadu_si128(p + 1), x2 = _mm_loadu_si128(p + 2);
    // Position j of an above vector holds the byte two further on; the last two positions are
    // filled from the start of the next vector. The below vectors do the same in the other
    // direction.
    const __m128i above0 = _mm_or_si128(_mm_srli_si128(x0, 2), _mm_slli_si128(x1, 14));
    const __m128i above1 = _mm_or_si128(_mm_srli_si128(x1, 2), _mm_slli_si128(x2, 14));
    // The zeros shifted into the last two positions do no harm: they are block bytes 46 and 47, a
    // middle and a third byte, which pick does not take from above. The first two bytes of below0
    // are likewise unused.
    const __m128i above2 = _mm_srli_si128(x2, 2);
    const __m128i below0 = _mm_slli_si128(x0, 2);
    const __m128i below1 = _mm_or_si128(_mm_slli_si128(x1, 2), _mm_srli_si128(x0, 14));
    const __m128i below2 = _mm_or_si128(_mm_slli_si128(x2, 2), _mm_srli_si128(x1, 14));
    _mm_storeu_si128(p, pick(x0, above0, below0, 0));
    _mm_storeu_si128(p + 1, pick(x1, above1, below1, 1));
    _mm_storeu_si128(p + 2, pick(x2, above2, below2, 2));
  }
  return i;
}
#endif

}  // namespace

// Both block routines give the same bytes; shuffles chooses between them and may be true only on a
// processor with SSSE3.
void swapSamplesInPlaceWith(uint8_t* bytes, uint32_t count, uint32_t width, bool shuffles) {
#if defined(__SSE2__)
  if (width == 3) {
#if defined(__x86_64__)
    const uint32_t done = shuffles ? swap24Shuffled(bytes, count) : swap24Lanes(bytes, count);
#else
    (void)shuffles;
    const uint32_t done = swap24Lanes(bytes, count);
#endif
    // 48 is a multiple of 3, so the remainder starts on a sample boundary. Of 100 bytes, 96 go in
    // blocks; the plain swap then does one more sample and leaves the last byte.
    bytes += done;
    count -= done;
  }
#else
  (void)shuffles;
#endif
  swapSamplesInPlacePlain(bytes, count, width);
}

static bool swapShufflesAvailable() {
#if defined(__x86_64__)
  // The static asks the processor once, on the first call, and its initialisation is thread-safe.
  static const bool ssse3 = hasSsse3();
  return ssse3;
#else
  return false;
#endif
}

void swapSamplesInPlace(uint8_t* bytes, uint32_t count, uint32_t width) {
  swapSamplesInPlaceWith(bytes, count, width, swapShufflesAvailable());
}

// Adding 0x80 modulo 256 flips the top bit, so the same call converts signed to unsigned 8-bit
// samples and back: 0x00 becomes 0x80, and 0x80 becomes 0x00.
void flipSignInPlace(uint8_t* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(bytes[i] + 0x80);
}

// Converts through a staging buffer because the caller's samples are const. The width must not be
// zero, and a partial sample at the end is not written. On success written receives the sum of the
// counts the stream reported; after a failed write it is left unset.
ZELRESULT writeConverted(IZELSTREAM* stream, const void* buffer, uint32_t count, uint32_t width,
                         uint32_t* written) {
  uint8_t staging[1024];
  // Rounded down so that no sample is split between chunks: for width 3 this is 1024 - 1 = 1023
  // bytes.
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

// Adds the offset while copying, so src stays unchanged. The first failed write ends the loop and
// is returned; a count of zero writes nothing and succeeds.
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

// Accepts input cut at any byte: an unfinished sample waits in carry for the next call, so one
// carry must stay with one stream. With width 3, a call of 4 bytes writes one sample and keeps 1
// byte; the next 2 bytes complete it.
ZELRESULT writeSwappedSamples(IZELSTREAM* stream, SampleCarry& carry, const uint8_t* src,
                              uint32_t count, uint32_t width) {
  uint8_t staging[24576];  // whole samples of 3, 4 and 8 bytes
  const uint32_t capacity = sizeof staging / width * width;
  uint32_t staged = 0;
  if (carry.count != 0) {
    const uint32_t need = width - carry.count;
    const uint32_t take = count < need ? count : need;
    std::memcpy(carry.bytes + carry.count, src, take);
    carry.count += take;
    src += take;
    count -= take;
    // The input ran out before the sample was complete; all of it is now in carry.
    if (carry.count < width) return kResultOk;
    std::memcpy(staging, carry.bytes, width);
    swapSamplesInPlace(staging, width, width);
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
    // Both limits are multiples of width, so each chunk holds whole samples and staged stays on a
    // sample boundary.
    const uint32_t whole = count - count % width;
    const uint32_t chunk = whole < capacity - staged ? whole : capacity - staged;
    std::memcpy(staging + staged, src, chunk);
    swapSamplesInPlace(staging + staged, chunk, width);
    staged += chunk;
    src += chunk;
    count -= chunk;
  }
  // Fewer than width bytes are left here and carry is empty, so the tail goes to its start.
  std::memcpy(carry.bytes, src, count);
  carry.count = count;
  // The loop writes a full buffer only when more samples follow, so this sends the last one, full
  // or not.
  if (staged != 0) result = stream->WRITE(staging, staged, nullptr);
  return result;
}

}  // namespace tav
