// MSADPCM: MS ADPCM blocks of WAVE files (format tag 2) into 16-bit samples,
// with the coefficient table of the file's fmt chunk. A block starts with a
// header per channel (predictor, delta, two samples: its first two frames),
// then 4-bit codes interleaved by channel, high nibble first.
#include "codecs/msadpcm.h"

#include <algorithm>
#include <cstring>

#include "codecs/builders.h"
#include "codecs/decoder.h"

namespace tav {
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
    dataLeft_ = static_cast<uint32_t>(size);
    blockLeft_ = 0;
    codesLeft_ = 0;
    return io_.begin(owner(), output, dataLeft_, 7 * channels_);
  }

  ZELRESULT DOINFLATE(IZELSTREAM* input, IZELSTREAM*) override {
    if (!io_.ready()) return kResultOutOfMemory;
    return io_.run(owner(), input,
                   [this](const uint8_t* in, uint32_t avail, int16_t* out, uint32_t space) {
                     DecodeStep s;
                     if (blockLeft_ == 0) return startBlock(in, avail, out, space);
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
    const auto word = [in](uint32_t at) {
      return static_cast<int16_t>(static_cast<uint16_t>(in[at] | in[at + 1] << 8));
    };
    for (uint32_t c = 0; c < channels_; ++c) {
      // A predictor beyond the table takes the first pair, as libsndfile does.
      const uint32_t predictor = in[c] < coefCount_ ? in[c] : 0;
      MsAdpcmChannel& ch = channel_[c];
      ch.coef1 = coefs_[2 * predictor];
      ch.coef2 = coefs_[2 * predictor + 1];
      ch.delta = word(channels_ + 2 * c);
      ch.sample1 = word(3 * channels_ + 2 * c);
      ch.sample2 = word(5 * channels_ + 2 * c);
      out[c] = ch.sample2;
      out[channels_ + c] = ch.sample1;
    }
    s.consumed = header;
    s.produced = 2 * channels_;
    blockLeft_ = len - header;
    codesLeft_ = std::min(blockCodes_, blockLeft_);
    return s;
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

  static constexpr uint32_t kOutputSamples = 4096;

  uint32_t channels_ = 1;
  uint32_t blockSize_ = 0;
  uint32_t blockCodes_ = 0;  // code bytes a whole block decodes
  uint32_t dataLeft_ = 0;    // stored bytes of blocks not yet started
  uint32_t blockLeft_ = 0;   // bytes of the current block still to read
  uint32_t codesLeft_ = 0;   // code bytes of the current block still to decode
  uint32_t coefCount_ = 7;
  int16_t coefs_[2 * kMaxCoefs] = {};
  MsAdpcmChannel channel_[2];
  int16_t outputBuffer_[kOutputSamples];
  InflateBuffers io_{outputBuffer_, kOutputSamples};
};

}  // namespace
}  // namespace tav

TAV_DEFINE_BUILDER(MSADPCM, IZELSOUNDDECOMPRESS, tav::MSADPCM_IZELSOUNDDECOMPRESS)
