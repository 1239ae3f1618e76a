// MSADPCM: MS ADPCM blocks of WAVE files (format tag 2) into 16-bit samples,
// with the coefficient table of the file's fmt chunk. A block starts with a
// header per channel (predictor, delta, two samples: its first two frames),
// then 4-bit codes interleaved by channel, high nibble first.
#include "codecs/msadpcm.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "codecs/builders.h"
#include "frame/decoder.h"
#include "tavsound/bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tav {

namespace {
// By code byte: the adaptation and signed code of its high nibble (the left
// channel's) and of its low one.
struct ByteSteps {
  int16_t adaptHigh, adaptLow, codeHigh, codeLow;
};
constexpr std::array<ByteSteps, 256> byteSteps() {
  std::array<ByteSteps, 256> t{};
  for (uint32_t b = 0; b < 256; ++b)
    t[b] = {kMsAdpcmAdapt[b >> 4], kMsAdpcmAdapt[b & 15],
            static_cast<int16_t>(static_cast<int32_t>((b >> 4) ^ 8) - 8),
            static_cast<int16_t>(static_cast<int32_t>((b & 15) ^ 8) - 8)};
  return t;
}
constexpr std::array<ByteSteps, 256> kByteSteps = byteSteps();
}  // namespace

#if defined(__SSE2__)
void msAdpcmStereo4(const uint8_t* const codes[4], uint32_t n, MsAdpcmChannel ch[8],
                    int16_t* const out[4]) {
  alignas(16) int16_t s1[8], s2[8], delta[8], coefs[16];
  for (uint32_t l = 0; l < 8; ++l) {
    s1[l] = ch[l].sample1;
    s2[l] = ch[l].sample2;
    delta[l] = ch[l].delta;
    coefs[2 * l] = static_cast<int16_t>(ch[l].coef1);
    coefs[2 * l + 1] = static_cast<int16_t>(ch[l].coef2);
  }
  __m128i sample1 = _mm_load_si128(reinterpret_cast<const __m128i*>(s1));
  __m128i sample2 = _mm_load_si128(reinterpret_cast<const __m128i*>(s2));
  __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(delta));
  const __m128i coefLow = _mm_load_si128(reinterpret_cast<const __m128i*>(coefs));
  const __m128i coefHigh = _mm_load_si128(reinterpret_cast<const __m128i*>(coefs + 8));
  const __m128i minDelta = _mm_set1_epi16(16);
  const auto steps = [](const uint8_t* p0, const uint8_t* p1) {
    __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kByteSteps[*p0]));
    __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kByteSteps[*p1]));
    // [adapt 0, codes 0, adapt 1, codes 1] -> [adapt 0, adapt 1, codes 0, codes 1]
    return _mm_shuffle_epi32(_mm_unpacklo_epi64(a, b), _MM_SHUFFLE(3, 1, 2, 0));
  };
  for (uint32_t i = 0; i < n; ++i) {
    const __m128i x01 = steps(codes[0] + i, codes[1] + i);
    const __m128i x23 = steps(codes[2] + i, codes[3] + i);
    const __m128i adapt = _mm_unpacklo_epi64(x01, x23);
    const __m128i code = _mm_unpackhi_epi64(x01, x23);
    // (sample1 coef1 + sample2 coef2) >> 8 per lane, in 32 bits.
    const __m128i pLow =
        _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(sample1, sample2), coefLow), 8);
    const __m128i pHigh =
        _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(sample1, sample2), coefHigh), 8);
    // code x delta in 32 bits.
    const __m128i cdLo = _mm_mullo_epi16(code, d), cdHi = _mm_mulhi_epi16(code, d);
    const __m128i sum0 = _mm_add_epi32(pLow, _mm_unpacklo_epi16(cdLo, cdHi));
    const __m128i sum1 = _mm_add_epi32(pHigh, _mm_unpackhi_epi16(cdLo, cdHi));
    sample2 = sample1;
    sample1 = _mm_packs_epi32(sum0, sum1);  // saturates to 16 bits: the clamp
    // Bits 8 to 23 of adapt x delta: the shifted product kept in 16 bits.
    const __m128i adLo = _mm_mullo_epi16(adapt, d), adHi = _mm_mulhi_epi16(adapt, d);
    d = _mm_max_epi16(_mm_or_si128(_mm_srli_epi16(adLo, 8), _mm_slli_epi16(adHi, 8)), minDelta);
    // Lanes 2b and 2b + 1 are block b's frame.
    const int32_t f0 = _mm_cvtsi128_si32(sample1);
    const int32_t f1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(sample1, 1));
    const int32_t f2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(sample1, 2));
    const int32_t f3 = _mm_cvtsi128_si32(_mm_shuffle_epi32(sample1, 3));
    std::memcpy(out[0] + 2 * i, &f0, 4);
    std::memcpy(out[1] + 2 * i, &f1, 4);
    std::memcpy(out[2] + 2 * i, &f2, 4);
    std::memcpy(out[3] + 2 * i, &f3, 4);
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(s1), sample1);
  _mm_store_si128(reinterpret_cast<__m128i*>(s2), sample2);
  _mm_store_si128(reinterpret_cast<__m128i*>(delta), d);
  for (uint32_t l = 0; l < 8; ++l) {
    ch[l].sample1 = s1[l];
    ch[l].sample2 = s2[l];
    ch[l].delta = delta[l];
  }
}
#else
void msAdpcmStereo4(const uint8_t* const codes[4], uint32_t n, MsAdpcmChannel ch[8],
                    int16_t* const out[4]) {
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t b = 0; b < 4; ++b) {
      out[b][2 * i] = msAdpcmDecode(ch[2 * b], codes[b][i] >> 4);
      out[b][2 * i + 1] = msAdpcmDecode(ch[2 * b + 1], codes[b][i] & 0x0F);
    }
  }
}
#endif

namespace {

constexpr uint32_t kMaxCoefs = 32;

void decodedMsAdpcm(ZELSOUNDFORMAT& f) {
  decodedLayout(f, CLSID_MSADPCM, 16);
}

class MSADPCM_IZELSOUNDDECOMPRESS final
    : public Object<MSADPCM_IZELSOUNDDECOMPRESS, IZELSOUNDDECOMPRESS> {
 public:
  explicit MSADPCM_IZELSOUNDDECOMPRESS(void* owner) : Object(owner) {}
  ~MSADPCM_IZELSOUNDDECOMPRESS() { io_.end(owner()); }

  ZELRESULT CANINFLATE(IZELDICT* dict) override {
    const ZELRESULT r = acceptsEncoding(dict, CLSID_MSADPCM);
    if (r != kResultOk) return r;
    return rewriteHeader(owner(), dict, decodedMsAdpcm);
  }

  ZELRESULT BEGININFLATE(IZELSTREAM*, IZELSTREAM* output, IZELDICT* dict) override {
    if (dict == nullptr) return kResultFailed;
    int32_t size = 0, channels = 0, align = 0, frames = 0, coefCount = 0;
    ZELRESULT r = getLong(dict, "SoundHeader_iSize", size);
    if (r == kResultOk) r = getLong(dict, "SoundHeader_iNumChannels", channels);
    if (r == kResultOk) r = getLong(dict, "SoundHeader_iBlockAlign", align);
    if (r == kResultOk) r = getLong(dict, "SoundHeader_iSamplesPerBlock", frames);
    if (r == kResultOk) r = getLong(dict, "SoundHeader_iCoefCount", coefCount);
    if (r != kResultOk) return r;
    if ((channels != 1 && channels != 2) || size < 0 || align < 7 * channels || frames < 2 ||
        coefCount < 0 || coefCount > static_cast<int32_t>(kMaxCoefs))
      return kResultFailed;
    if (coefCount == 0) {
      std::memcpy(coefs_, kMsAdpcmCoefs, sizeof kMsAdpcmCoefs);
      coefCount_ = 7;
    } else {
      r = dict->GETVALUE(kValueIdList, coefs_, sizeof coefs_, "SoundHeader_iCoefs");
      if (r != kResultOk) return r;
      coefCount_ = static_cast<uint32_t>(coefCount);
    }
    channels_ = static_cast<uint32_t>(channels);
    blockSize_ = static_cast<uint32_t>(align);
    // Codes after the block's frame count are not decoded.
    blockCodes_ =
        std::min((static_cast<uint32_t>(frames) - 2) * channels_ / 2, blockSize_ - 7 * channels_);
    blockSamples_ = 2 * channels_ + 2 * blockCodes_;
    dataLeft_ = static_cast<uint32_t>(size);
    blockLeft_ = 0;
    codesLeft_ = 0;
    return io_.begin(owner(), output, dataLeft_, 7 * channels_);
  }

  ZELRESULT DOINFLATE(IZELSTREAM* input, IZELSTREAM*) override {
    if (!io_.ready()) return kResultOutOfMemory;
    return io_.run(
        owner(), input, [this](const uint8_t* in, uint32_t avail, int16_t* out, uint32_t space) {
          DecodeStep s;
          if (blockLeft_ == 0) {
            const uint32_t whole = std::min(avail, dataLeft_) / blockSize_;
            if (whole >= kSideBySide && uint64_t{kSideBySide} * blockSamples_ <= kOutputSamples) {
              // Flushed first when the samples before take room they need.
              if (space < kSideBySide * blockSamples_) return kind(s, DecodeStep::kFull);
              return wholeBlocks(in, out);
            }
            return startBlock(in, avail, out, space);
          }
          if (codesLeft_ == 0) {  // bytes after the block's frames
            const uint32_t k = std::min(blockLeft_, avail);
            if (k == 0) return kind(s, DecodeStep::kNeedInput);
            blockLeft_ -= k;
            s.consumed = k;
            return s;
          }
          if (avail == 0) return kind(s, DecodeStep::kNeedInput);
          const uint32_t n = std::min({codesLeft_, avail, space / 2});
          if (n == 0) return kind(s, DecodeStep::kFull);
          decodeCodes(in, n, out);
          codesLeft_ -= n;
          blockLeft_ -= n;
          s.consumed = n;
          s.produced = 2 * n;
          return s;
        });
  }

  ZELRESULT ENDINFLATE(IZELSTREAM*, IZELSTREAM*) override { return io_.end(owner()); }
  ZELRESULT ABORTINFLATE() override { return kResultOk; }

 private:
  static DecodeStep kind(DecodeStep& s, DecodeStep::Kind k) {
    s.kind = k;
    return s;
  }

  // The header of each channel; its two samples are the block's first frames.
  DecodeStep startBlock(const uint8_t* in, uint32_t avail, int16_t* out, uint32_t space) {
    DecodeStep s;
    const uint32_t header = 7 * channels_;
    if (dataLeft_ < header) return kind(s, DecodeStep::kDone);
    if (avail < header) return kind(s, DecodeStep::kNeedInput);
    if (space < 2 * channels_) return kind(s, DecodeStep::kFull);
    const uint32_t len = std::min(blockSize_, dataLeft_);
    dataLeft_ -= len;
    blockHeader(in, channel_, out);
    s.consumed = header;
    s.produced = 2 * channels_;
    blockLeft_ = len - header;
    codesLeft_ = std::min(blockCodes_, blockLeft_);
    return s;
  }

  void blockHeader(const uint8_t* in, MsAdpcmChannel* channel, int16_t* out) const {
    const auto word = [in](uint32_t at) {
      return static_cast<int16_t>(tavbytes::readLe16(in + at));
    };
    for (uint32_t c = 0; c < channels_; ++c) {
      // A predictor beyond the table takes the first pair, as libsndfile does.
      const uint32_t predictor = in[c] < coefCount_ ? in[c] : 0;
      MsAdpcmChannel& ch = channel[c];
      ch.coef1 = coefs_[2 * predictor];
      ch.coef2 = coefs_[2 * predictor + 1];
      ch.delta = word(channels_ + 2 * c);
      ch.sample1 = word(3 * channels_ + 2 * c);
      ch.sample2 = word(5 * channels_ + 2 * c);
      out[c] = ch.sample2;
      out[channels_ + c] = ch.sample1;
    }
  }

  // Whole blocks side by side: each starts from its own header, so their
  // chains (each step waits on the last sample's multiply) overlap.
  DecodeStep wholeBlocks(const uint8_t* in, int16_t* out) {
    if (channels_ == 1) {
      sideBySide<1>(in, out);
    } else {
      sideBySide<2>(in, out);
    }
    DecodeStep s;
    s.consumed = kSideBySide * blockSize_;
    s.produced = kSideBySide * blockSamples_;
    dataLeft_ -= s.consumed;
    return s;
  }

  template <uint32_t Channels>
  void sideBySide(const uint8_t* in, int16_t* out) const {
    MsAdpcmChannel ch[kSideBySide][Channels];
    const uint8_t* codes[kSideBySide];
    int16_t* samples[kSideBySide];
    for (uint32_t b = 0; b < kSideBySide; ++b) {
      blockHeader(in + b * blockSize_, ch[b], out + b * blockSamples_);
      codes[b] = in + b * blockSize_ + 7 * Channels;
      samples[b] = out + b * blockSamples_ + 2 * Channels;
    }
    if constexpr (Channels == 2) {
      msAdpcmStereo4(codes, blockCodes_, &ch[0][0], samples);
    } else {
      for (uint32_t i = 0; i < blockCodes_; ++i) {
        for (uint32_t b = 0; b < kSideBySide; ++b) {
          samples[b][2 * i] = msAdpcmDecode(ch[b][0], codes[b][i] >> 4);
          samples[b][2 * i + 1] = msAdpcmDecode(ch[b][0], codes[b][i] & 0x0F);
        }
      }
    }
  }

  // The channel state in locals while codes are decoded: the samples
  // written could otherwise alias it.
  void decodeCodes(const uint8_t* in, uint32_t n, int16_t* out) {
    if (channels_ == 1) {
      MsAdpcmChannel c = channel_[0];
      for (uint32_t i = 0; i < n; ++i) {
        out[2 * i] = msAdpcmDecode(c, in[i] >> 4);
        out[2 * i + 1] = msAdpcmDecode(c, in[i] & 0x0F);
      }
      channel_[0] = c;
      return;
    }
    MsAdpcmChannel left = channel_[0], right = channel_[1];
    for (uint32_t i = 0; i < n; ++i) {
      out[2 * i] = msAdpcmDecode(left, in[i] >> 4);
      out[2 * i + 1] = msAdpcmDecode(right, in[i] & 0x0F);
    }
    channel_[0] = left;
    channel_[1] = right;
  }

  // Blocks decoded side by side, and room for as many blocks of 2048 bytes.
  static constexpr uint32_t kSideBySide = 4;
  static constexpr uint32_t kOutputSamples = 16384;

  uint32_t channels_ = 1;
  uint32_t blockSize_ = 0;
  uint32_t blockCodes_ = 0;    // code bytes a whole block decodes
  uint32_t blockSamples_ = 0;  // samples a whole block decodes to
  uint32_t dataLeft_ = 0;      // stored bytes of blocks not yet started
  uint32_t blockLeft_ = 0;     // bytes of the current block still to read
  uint32_t codesLeft_ = 0;     // code bytes of the current block still to decode
  uint32_t coefCount_ = 7;
  int16_t coefs_[2 * kMaxCoefs] = {};
  MsAdpcmChannel channel_[2];
  int16_t outputBuffer_[kOutputSamples];
  InflateBuffers io_{outputBuffer_, kOutputSamples};
};

}  // namespace
}  // namespace tav

TAV_DEFINE_BUILDER(MSADPCM, IZELSOUNDDECOMPRESS, tav::MSADPCM_IZELSOUNDDECOMPRESS)
