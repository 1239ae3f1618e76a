/*
 * Reads an encoding request from a dictionary, writes the encoded sound's description back, and
 * prepares the samples: host samples are widened to 32 bits with their value at the top, then
 * rounded to the target width in place. Because every source width ends up at the same scale, the
 * rounding needs to know only the target width. The SSE2 paths, the scalar loops and the plain
 * versions give the same samples. Dither noise comes from one generator whose state passes from
 * call to call, so blocks must be reduced in sample order.
 */
#include "frame/encoder.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frame/decompressor.h"
#include "frame/ima.h"
#include "tavsound/bytes.h"

namespace tav {

// Builds the request from two sources: the record the services make of the dictionary, and single
// keys read directly. The encoding, output bits and sample type are required. The request may be
// partly filled when this fails, since the encoding is read straight into it.
ZELRESULT readEncodeRequest(void* instance, IZELDICT* dict, EncodeRequest& request) {
  if (dict == nullptr) return kResultFailed;
  Ref<IDECOMPSERVICES> services;
  ZELRESULT r = newDecompServices(instance, services);
  if (r != kResultOk) return r;
  ZELSOUNDFORMAT f{};
  r = services->DICTTOSOUNDHEADER(dict, &f);
  if (r != kResultOk) return r;
  // The source as CANDEFLATE saw it, which a rewritten dictionary keeps.
  int32_t bits = 0;
  ZELID type{};
  r = dict->GETVALUE(kValueId, &request.encoding, sizeof request.encoding,
                     "SoundHeader_OutputEncoding");
  if (r == kResultOk) r = getLong(dict, "SoundHeader_OutputBits", bits);
  if (r == kResultOk) r = dict->GETVALUE(kValueId, &type, sizeof type, "SoundHeader_SampleType");
  if (r != kResultOk) return r;
  // The values set here are the defaults for the optional keys; without SoundHeader_SourceBits the
  // source width is the record's own.
  int32_t sourceBits = f.iBitsPerSample, sourceChannels = f.iNumChannels;
  int32_t dither = 0, fast = 0;
  if ((r = getOptionalLong(dict, "SoundHeader_SourceBits", sourceBits)) != kResultOk) return r;
  if ((r = getOptionalLong(dict, "SoundHeader_Dither", dither)) != kResultOk) return r;
  if ((r = getOptionalLong(dict, "SoundHeader_Fast", fast)) != kResultOk) return r;
  int32_t compression = -1;
  if ((r = getOptionalLong(dict, "SoundHeader_Compression", compression)) != kResultOk) return r;
  if (!isContainerSampleType(type)) return kResultCannotInflate;
  // Zero frames are accepted, a zero rate is not. These limits also keep the frame size below
  // small: at most 4 bytes times 256 channels, 1024 bytes.
  if (sourceBits < 1 || sourceBits > 32 || sourceChannels < 1 || sourceChannels > 256 ||
      f.iNumFrames < 0 || f.iFrameRate <= 0)
    return kResultCannotInflate;
  f.iBitsPerSample = sourceBits;
  // Widths between whole bytes round up: 12 bits take 2 bytes, 20 bits take 3.
  f.iBytesPerSample = (sourceBits + 7) / 8;
  f.iBytesPerFrame = f.iBytesPerSample * sourceChannels;
  f.iCompressionType = kNullId;
  request.source = f;
  request.bits = bits;
  request.container = containerOf(type);
  request.dither = dither != 0;
  request.fast = fast != 0;
  // A level outside -1 to 8 becomes -1, the same value as when the key is absent.
  request.compression = compression < -1 || compression > 8 ? -1 : compression;
  return kResultOk;
}

// Saves the source's width under its own key before the update replaces the header's width with
// the encoded one. The order matters: afterwards the dictionary could no longer tell what the
// source was.
ZELRESULT writeEncodedHeader(void* instance, IZELDICT* dict, const ZELSOUNDFORMAT& encoded) {
  Ref<IDECOMPSERVICES> services;
  ZELRESULT r = newDecompServices(instance, services);
  if (r != kResultOk) return r;
  // The source's width stays readable for BEGINDEFLATE.
  int32_t sourceBits = 0;
  bool found = false;
  r = getOptionalValue(dict, kValueLong, &sourceBits, 4, "SoundHeader_SourceBits", &found);
  if (r != kResultOk) return r;
  // A width saved earlier is kept. On a second pass SoundHeader_iBitsPerSample may already hold
  // the encoded width, and copying it would lose the source's.
  if (!found) {
    r = dict->GETVALUE(kValueLong, &sourceBits, 4, "SoundHeader_iBitsPerSample");
    if (r == kResultOk) r = dict->PUTVALUE(kValueLong, &sourceBits, 4, "SoundHeader_SourceBits");
    if (r != kResultOk) return r;
  }
  IZELDICT* target = dict;
  return services->SOUNDHEADERUPDATEDICT(&encoded, &target);
}

// Describes the encoded sound as if its samples were stored uncompressed at the given width,
// starting at offset 0. For 1000 stereo frames of 24 bits that is 3 bytes a sample, 6 a frame and
// an iSize of 6000, which is also the playback end. Products are unsigned, so they wrap rather
// than overflow.
void encodedLayout(ZELSOUNDFORMAT& f, const ZELID& decoder, int32_t bits) {
  const uint32_t channels = static_cast<uint32_t>(f.iNumChannels);
  const uint32_t bytes = static_cast<uint32_t>(bits + 7) / 8u;
  f.iBitsPerSample = bits;
  f.iBytesPerSample = static_cast<int32_t>(bytes);
  f.iBytesPerFrame = static_cast<int32_t>(bytes * channels);
  f.iByteRate = static_cast<int32_t>(static_cast<uint32_t>(f.iFrameRate) * bytes * channels);
  f.iSize = static_cast<int32_t>(static_cast<uint32_t>(f.iNumFrames) * bytes * channels);
  f.iOffset = 0;
  f.iPlaybackStart = 0;
  f.iPlaybackEnd = f.iSize;
  f.iPlaybackEndFrame = f.iNumFrames;
  f.iBlockAlign = 0;
  f.iCompressionType = decoder;
}

// Reads little-endian samples of `width` bytes and places each at the top of an int32_t, with the
// low bits zero. Any width other than 1, 2 or 3 is read as 4 bytes.
void loadHostSamplesPlain(const uint8_t* in, uint32_t count, uint32_t width, int32_t* out) {
  switch (width) {
    case 1:
      // One-byte samples are unsigned around 0x80; flipping the top bit makes them signed. 0x80
      // becomes 0, 0xFF becomes 0x7F000000 and 0x00 the lowest value.
      for (uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<int32_t>((static_cast<uint32_t>(in[i]) ^ 0x80u) << 24);
      return;
    case 2:
      for (uint32_t i = 0; i < count; ++i, in += 2)
        out[i] = static_cast<int32_t>(uint32_t{tavbytes::readLe16(in)} << 16);
      return;
    case 3:
      for (uint32_t i = 0; i < count; ++i, in += 3)
        out[i] = static_cast<int32_t>(tavbytes::readLe24(in) << 8);
      return;
    default:
      for (uint32_t i = 0; i < count; ++i, in += 4)
        out[i] = static_cast<int32_t>(tavbytes::readLe32(in));
      return;
  }
}

// Each case converts as many samples as its fast loop can and leaves `i` at the first one not
// done; the plain version at the end finishes from there. Without SSE2 the one- and two-byte cases
// leave all samples to it.
void loadHostSamples(const uint8_t* in, uint32_t count, uint32_t width, int32_t* out) {
  uint32_t i = 0;
  switch (width) {
    case 1:
#if defined(__SSE2__)
      for (; i + 16 <= count; i += 16) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)),
                                        _mm_set1_epi8(static_cast<char>(0x80)));
        // Interleaving with zeros in the low half moves each value up: byte 0xC0 is 0x40 after the
        // flip, then 0x4000 here and 0x40000000 after the second unpack.
        const __m128i lo = _mm_unpacklo_epi8(zero, x), hi = _mm_unpackhi_epi8(zero, x);
        auto* o = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(zero, lo));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(zero, lo));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(zero, hi));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(zero, hi));
      }
#endif
      break;
    case 2:
#if defined(__SSE2__)
      for (; i + 8 <= count; i += 8) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
        auto* o = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(zero, x));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(zero, x));
      }
#endif
      break;
    // The shift by 8 pushes out the fourth byte loaded, which belongs to the next sample.
    case 3:
      // Four bytes a load, the last sample's alone (it may end the buffer).
      for (; i + 1 < count; ++i) out[i] = static_cast<int32_t>(tavbytes::readLe32(in + 3 * i) << 8);
      break;
    default:
      // On a little-endian machine four-byte samples already have the wanted layout, and memcpy
      // takes an input of any alignment.
      if constexpr (std::endian::native == std::endian::little) {
        if (count != 0) std::memcpy(out, in, 4 * size_t{count});
        return;
      }
      break;
  }
  loadHostSamplesPlain(in + width * i, count - i, width, out + i);
}

// The reference for reduceWidth: rounds to `bits` bits but keeps the value at the top of the 32,
// low bits cleared. At 16 bits the shift is 16, so 0x00018000 gives (0x18000 + 0x8000) >> 16 = 2,
// stored as 0x00020000. Widths of 0 or less and 32 or more leave the samples alone and draw no
// noise.
void reduceWidthPlain(int32_t* samples, uint32_t count, int32_t bits, DitherNoise* dither) {
  if (bits <= 0 || bits >= 32) return;
  const uint32_t shift = 32u - static_cast<uint32_t>(bits);
  const int64_t half = int64_t{1} << (shift - 1);
  const int64_t top = (int64_t{1} << (bits - 1)) - 1;
  const int64_t bottom = -(int64_t{1} << (bits - 1));
  for (uint32_t i = 0; i < count; ++i) {
    int64_t v = samples[i];
    if (dither != nullptr) {
      // Two uniform values of one output step: their difference is
      // triangular over two steps.
      const int64_t a = dither->next() >> (32 - shift);
      // Each sample takes two draws, a before b. The faster paths depend on this count and order
      // to give the same noise.
      const int64_t b = dither->next() >> (32 - shift);
      v += a - b;
    }
    // The sum needs 64 bits: 0x7FFFFFFF + 0x8000 passes the int32_t range, gives 32768 at 16 bits
    // and is then held at 32767.
    int64_t q = (v + half) >> shift;
    q = q > top ? top : q < bottom ? bottom : q;
    samples[i] = static_cast<int32_t>(static_cast<uint32_t>(q) << shift);
  }
}

namespace {

// Without dither in 32 bits: v >> shift plus the bit below it is
// (v + half) >> shift without the overflow, and only the top can be passed
// (by one, at the highest inputs).
inline int32_t roundDown(int32_t v, uint32_t shift, int32_t top) {
  // At shift 16, 0x7FFFFFFF gives 0x7FFF + 1 = 0x8000, one above top, and the next line takes it
  // back to 0x7FFF. Rounding only adds, so the bottom cannot be passed.
  int32_t q = (v >> shift) + ((v >> (shift - 1)) & 1);
  q -= q > top ? 1 : 0;
  return static_cast<int32_t>(static_cast<uint32_t>(q) << shift);
}

void reduceExact(int32_t* samples, uint32_t count, uint32_t shift, int32_t top) {
  uint32_t i = 0;
#if defined(__SSE2__)
  const __m128i s = _mm_cvtsi32_si128(static_cast<int>(shift));
  const __m128i s1 = _mm_cvtsi32_si128(static_cast<int>(shift - 1));
  const __m128i one = _mm_set1_epi32(1), tops = _mm_set1_epi32(top);
  for (; i + 4 <= count; i += 4) {
    auto* p = reinterpret_cast<__m128i*>(samples + i);
    const __m128i v = _mm_loadu_si128(p);
    __m128i q = _mm_add_epi32(_mm_sra_epi32(v, s), _mm_and_si128(_mm_sra_epi32(v, s1), one));
    // The comparison yields -1 in lanes above the top, so adding it subtracts the one step too
    // many.
    q = _mm_add_epi32(q, _mm_cmpgt_epi32(q, tops));
    _mm_storeu_si128(p, _mm_sll_epi32(q, s));
  }
#endif
  for (; i < count; ++i) samples[i] = roundDown(samples[i], shift, top);
}

// The generator is linear over GF(2): its state some draws on is a fixed
// 64x64 bit matrix times its state now, applied a byte at a time through
// tables of the matrix's columns.
struct NoiseJump {
  uint64_t byByte[8][256];
  // By linearity the new state is the XOR of what each of the eight state bytes contributes alone,
  // so a jump costs eight lookups however many draws it spans.
  uint64_t operator()(uint64_t s) const {
    uint64_t r = 0;
    for (uint32_t b = 0; b < 8; ++b) r ^= byByte[b][(s >> (8 * b)) & 0xFF];
    return r;
  }
};

// Column i is the state reached from a state with only bit i set. A table entry XORs the columns
// of the bits set in its index: entry 5 of byte b combines columns 8b and 8b + 2.
constexpr NoiseJump noiseJump(uint32_t draws) {
  uint64_t column[64] = {};
  for (uint32_t i = 0; i < 64; ++i) {
    DitherNoise d{uint64_t{1} << i};
    for (uint32_t k = 0; k < draws; ++k) d.next();
    column[i] = d.state;
  }
  NoiseJump j{};
  for (uint32_t b = 0; b < 8; ++b) {
    for (uint32_t v = 0; v < 256; ++v) {
      uint64_t x = 0;
      for (uint32_t k = 0; k < 8; ++k)
        if ((v >> k & 1) != 0) x ^= column[8 * b + k];
      j.byByte[b][v] = x;
    }
  }
  return j;
}

// Samples are dithered four runs of kRun at a time, each run drawing from
// its own copy of the generator started where the draws of the runs before
// it end: the same noise for each sample, without waiting on one chain.
constexpr uint32_t kRun = 64;
// Two draws a sample make 128 draws for a run of 64; changing the draws per sample means changing
// this factor too.
constexpr NoiseJump kRunJump = noiseJump(2 * kRun);

// The dithered rounding of reduceWidthPlain for one sample, with the constants worked out
// beforehand. reduceDithered fills the fields by position, so their order matters.
struct DitherStep {
  int64_t half, top, bottom;
  uint32_t shift, noiseShift;
  int32_t operator()(int32_t v, DitherNoise& d) const {
    const int64_t a = d.next() >> noiseShift;
    const int64_t b = d.next() >> noiseShift;
    int64_t q = (v + (a - b) + half) >> shift;
    q = q > top ? top : q < bottom ? bottom : q;
    return static_cast<int32_t>(static_cast<uint32_t>(q) << shift);
  }
};

#if defined(__SSE2__)
// The four generators as two pairs of 64-bit lanes, stepped together.
inline __m128i stepNoise(__m128i x) {
  // These steps must match DitherNoise::next, from which the jump table is built and which dithers
  // the samples left over.
  x = _mm_xor_si128(x, _mm_slli_epi64(x, 13));
  x = _mm_xor_si128(x, _mm_srli_epi64(x, 7));
  return _mm_xor_si128(x, _mm_slli_epi64(x, 17));
}

// Each generator's draw (the top half of its state), generators 0 to 3.
inline __m128i drawn(__m128i g01, __m128i g23) {
  // Picks the odd 32-bit elements, the upper half of each 64-bit lane.
  return _mm_castps_si128(
      _mm_shuffle_ps(_mm_castsi128_ps(g01), _mm_castsi128_ps(g23), _MM_SHUFFLE(3, 1, 3, 1)));
}

// Four runs of kRun samples dithered in lanes: the noise of all four runs a
// sample at a time, turned into runs by 4x4 transposes, then the rounding
// in 32 bits: v = high * 2^shift + low, and (v + noise + half) >> shift is
// high + ((low + noise + half) >> shift), whose sum fits. Returns the
// generator's state after the last run.
uint64_t ditherLanes(int32_t* p, uint32_t shift, uint64_t state) {
  const uint64_t s1 = kRunJump(state), s2 = kRunJump(s1), s3 = kRunJump(s2);
  // _mm_set_epi64x takes the high lane first, so generator 0 sits in the low lane of g01 and
  // generator 3 in the high lane of g23.
  __m128i g01 = _mm_set_epi64x(static_cast<int64_t>(s1), static_cast<int64_t>(state));
  __m128i g23 = _mm_set_epi64x(static_cast<int64_t>(s3), static_cast<int64_t>(s2));
  const __m128i noiseShift = _mm_cvtsi32_si128(static_cast<int>(32 - shift));
  alignas(16) int32_t bySample[4 * kRun];
  // Row k of bySample receives the noise of sample k of all four runs, a minus b as in the scalar
  // step.
  for (uint32_t k = 0; k < kRun; ++k) {
    g01 = stepNoise(g01);
    g23 = stepNoise(g23);
    const __m128i a = _mm_srl_epi32(drawn(g01, g23), noiseShift);
    g01 = stepNoise(g01);
    g23 = stepNoise(g23);
    const __m128i b = _mm_srl_epi32(drawn(g01, g23), noiseShift);
    _mm_store_si128(reinterpret_cast<__m128i*>(bySample + 4 * k), _mm_sub_epi32(a, b));
  }
  alignas(16) int32_t noise[4 * kRun];
  for (uint32_t k = 0; k < kRun; k += 4) {
    // Four rows hold four successive samples of every run; the transpose puts them side by side,
    // so noise[r * kRun + k] belongs to the sample at the same index in p.
    const auto* q = reinterpret_cast<const __m128i*>(bySample + 4 * k);
    const __m128i r0 = _mm_load_si128(q), r1 = _mm_load_si128(q + 1), r2 = _mm_load_si128(q + 2),
                  r3 = _mm_load_si128(q + 3);
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3),
                  t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
    _mm_store_si128(reinterpret_cast<__m128i*>(noise + k), _mm_unpacklo_epi64(t0, t1));
    _mm_store_si128(reinterpret_cast<__m128i*>(noise + kRun + k), _mm_unpackhi_epi64(t0, t1));
    _mm_store_si128(reinterpret_cast<__m128i*>(noise + 2 * kRun + k), _mm_unpacklo_epi64(t2, t3));
    _mm_store_si128(reinterpret_cast<__m128i*>(noise + 3 * kRun + k), _mm_unpackhi_epi64(t2, t3));
  }
  const __m128i s = _mm_cvtsi32_si128(static_cast<int>(shift));
  const __m128i low = _mm_set1_epi32(static_cast<int>((1u << shift) - 1));
  const __m128i half = _mm_set1_epi32(1 << (shift - 1));
  const __m128i top = _mm_set1_epi32((1 << (31 - shift)) - 1);
  const __m128i bottom = _mm_set1_epi32(-(1 << (31 - shift)));
  for (uint32_t j = 0; j < 4 * kRun; j += 4) {
    auto* at = reinterpret_cast<__m128i*>(p + j);
    const __m128i v = _mm_loadu_si128(at);
    const __m128i n = _mm_load_si128(reinterpret_cast<const __m128i*>(noise + j));
    // At shift 16, 0x0001C000 splits into high 1 and low 0xC000. Without noise the sum is 0x14000,
    // which shifts to 1, and q becomes 2. The shift of a negative sum is arithmetic, so noise can
    // also carry a step down.
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(v, low), n), half);
    __m128i q = _mm_add_epi32(_mm_sra_epi32(v, s), _mm_sra_epi32(sum, s));
    const __m128i over = _mm_cmpgt_epi32(q, top);
    // SSE2 has no 32-bit signed minimum or maximum, so the limits are selected through comparison
    // masks.
    q = _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, q));
    const __m128i under = _mm_cmplt_epi32(q, bottom);
    q = _mm_or_si128(_mm_and_si128(under, bottom), _mm_andnot_si128(under, q));
    _mm_storeu_si128(at, _mm_sll_epi32(q, s));
  }
  // Generator 3 ran the last run, so its state is where a single chain would stand after all 256
  // samples.
  return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(g23, g23)));
}
#endif

// Requires a shift of 1 to 31, which reduceWidth ensures. Blocks of 256 samples go through four
// generators, the rest through one.
void reduceDithered(int32_t* samples, uint32_t count, uint32_t shift, DitherNoise& dither) {
  const DitherStep step{int64_t{1} << (shift - 1), (int64_t{1} << (31 - shift)) - 1,
                        -(int64_t{1} << (31 - shift)), shift, 32 - shift};
  DitherNoise d = dither;
  uint32_t i = 0;
#if defined(__SSE2__)
  // Up to 29 bits shifted out the sums stay within 32 bits.
  if (shift <= 29) {
    // At shift 29 the largest sum is 2 * (2^29 - 1) + 2^28, about 1.34 billion; at 30 it could
    // pass the int32_t range. Targets of 1 or 2 bits therefore use the 64-bit loop below, which
    // otherwise finds no whole block left here.
    for (; i + 4 * kRun <= count; i += 4 * kRun) d.state = ditherLanes(samples + i, shift, d.state);
  }
#endif
  for (; i + 4 * kRun <= count; i += 4 * kRun) {
    // Each generator starts one run after the one before it, so d3 ends where the next block has
    // to begin.
    DitherNoise d0 = d, d1{kRunJump(d0.state)}, d2{kRunJump(d1.state)}, d3{kRunJump(d2.state)};
    int32_t* p = samples + i;
    for (uint32_t k = 0; k < kRun; ++k) {
      p[k] = step(p[k], d0);
      p[kRun + k] = step(p[kRun + k], d1);
      p[2 * kRun + k] = step(p[2 * kRun + k], d2);
      p[3 * kRun + k] = step(p[3 * kRun + k], d3);
    }
    d = d3;
  }
  for (; i < count; ++i) samples[i] = step(samples[i], d);
  // Storing the state back lets the next call go on with the noise, so the way a sound is cut into
  // calls does not change its samples.
  dither = d;
}

}  // namespace

// Gives what reduceWidthPlain gives. The range check comes first because the helpers shift by
// shift - 1 and 32 - shift, which need a shift from 1 to 31.
void reduceWidth(int32_t* samples, uint32_t count, int32_t bits, DitherNoise* dither) {
  if (bits <= 0 || bits >= 32) return;
  const uint32_t shift = 32u - static_cast<uint32_t>(bits);
  if (dither != nullptr)
    reduceDithered(samples, count, shift, *dither);
  else
    reduceExact(samples, count, shift, (int32_t{1} << (bits - 1)) - 1);
}

}  // namespace tav
