// ADPCM: IMA ADPCM blocks of WAVE files (format tag 17) into 16-bit samples.

#include <algorithm>
#include <memory>
#include <new>

#include "classes/builders.h"
#include "frame/ahead.h"
#include "frame/decompressor.h"
#include "frame/ima.h"
#include "tavsound/bytes.h"

namespace tav {
namespace {

const uint32_t kWaveImaFormatTag = encodingOfDecoder(CLSID_ADPCM)->waveTag;

int32_t truncateToInt32(double value) {
  if (!(value > -2147483648.0)) return value != value ? 0 : INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(value);
}

void decodedWaveLayout(ZELSOUNDFORMAT& f) {
  // 4-bit codes become 16-bit samples; the other fields keep their values.
  f.iBitsPerSample = static_cast<int32_t>(static_cast<uint32_t>(f.iBitsPerSample) * 4u);
  const double bytes = f.iBitsPerSample * 0.125;
  f.iCompressionType = CLSID_ADPCM;
  f.iBytesPerSample = truncateToInt32(bytes);
  f.iBytesPerFrame = truncateToInt32(f.iNumChannels * bytes);
  // The decoded rate: a PCM header written from this record must not carry
  // the compressed byte rate.
  f.iByteRate = static_cast<int32_t>(static_cast<uint32_t>(f.iFrameRate) *
                                     static_cast<uint32_t>(f.iBytesPerFrame));
}

}  // namespace

class ADPCM_IZELSOUNDDECOMPRESS final : public Object<ADPCM_IZELSOUNDDECOMPRESS, IMADECOMPRESSOR> {
 public:
  explicit ADPCM_IZELSOUNDDECOMPRESS(void* owner) : Object(owner) {}
  ~ADPCM_IZELSOUNDDECOMPRESS() {
    pool_.stop();
    io_.end(owner());
  }

  ZELRESULT CANINFLATE(IZELDICT* dict) override {
    const ZELRESULT r = checkInflatable(
        dict, [](const ZELID& type) { return type == SAMPLETYPE_WAVE; },
        [](uint32_t code) { return code == kWaveImaFormatTag; });
    if (r != kResultOk) return r;
    return rewriteHeader(owner(), dict, decodedWaveLayout);
  }

  ZELRESULT BEGININFLATE(IZELSTREAM*, IZELSTREAM* output, IZELDICT* dict) override {
    if (dict == nullptr) return kResultFailed;
    int32_t size = 0, channels = 0, rate = 0, blockAlign = 0;  // 0: unknown
    ZELRESULT r = getLong(dict, "SoundHeader_iSize", size);
    if (r == kResultOk) r = getLong(dict, "SoundHeader_iNumChannels", channels);
    if (r == kResultOk) r = getLong(dict, "SoundHeader_iFrameRate", rate);
    // The block align of the file when it is known; absent means unknown.
    bool found = false;
    if (r == kResultOk)
      r = getOptionalValue(dict, kValueLong, &blockAlign, 4, "SoundHeader_iBlockAlign", &found);
    if (r != kResultOk) return r;
    // A group of codes of every channel must fit the output buffer; a size
    // below 0 is no size.
    if (channels < 1 || channels > static_cast<int32_t>(kMaxChannels) || size < 0)
      return kResultFailed;
    const int32_t header = 4 * channels;
    if (blockAlign != 0) {
      if (blockAlign < header) return kResultFailed;
      blockSize_ = static_cast<uint32_t>(blockAlign);
    } else {
      blockSize_ =
          imaAdpcmBlockSizeByRate(static_cast<uint32_t>(channels), static_cast<uint32_t>(rate));
    }
    numChannels_ = channels;
    dataLeft_ = static_cast<uint32_t>(size);
    blockLeft_ = 0;
    failed_ = false;
    pool_.finish();
    block_ = 0;
    stageFirst_ = stageCount_ = 0;
    ahead_ = channels <= 2 && dataLeft_ >= kAheadMinData && blockSize_ <= kAheadInput / 16 &&
             AheadPool::workersFor() != 0;
    return io_.begin(owner(), output, dataLeft_, static_cast<uint32_t>(header));
  }

  ZELRESULT DOINFLATE(IZELSTREAM* input, IZELSTREAM* output) override {
    if (!io_.ready()) return kResultOutOfMemory;
    if (failed_) return io_.drainThenFail(kResultFailed);
    const ZELRESULT r = numChannels_ == 1   ? P_IMAADPCMDECODE4BIT_MONO16(input, output)
                        : numChannels_ == 2 ? P_IMAADPCMDECODE4BIT_STEREO16(input, output)
                                            : decodeChannels(input);
    return r == kResultEndOfStream ? kResultEndOfCompressedData : r;
  }

  ZELRESULT ENDINFLATE(IZELSTREAM*, IZELSTREAM*) override {
    pool_.stop();
    stageCount_ = 0;
    return io_.end(owner());
  }
  ZELRESULT ABORTINFLATE() override { return kResultOk; }
  ZELRESULT P_FLUSHOUTPUTBUFFER() override { return io_.flush(); }

  virtual ZELRESULT P_IMAADPCMDECODE4BIT_MONO16(IZELSTREAM* input, IZELSTREAM*) {
    return io_.run(owner(), input,
                   [this](const uint8_t* in, uint32_t avail, int16_t* out, uint32_t space) {
                     DecodeStep s;
                     if (blockLeft_ == 0) {
                       startBlock(in, avail, out, space, 1, s);
                       return s;
                     }
                     if (avail == 0) return step(s, DecodeStep::kNeedInput);
                     const uint32_t n = std::min({blockLeft_, avail, space / 2});
                     if (n == 0) return step(s, DecodeStep::kFull);
                     if (int16_t* staged = stagedCodes(blockCodes_ - blockLeft_)) {
                       io_.place(out, staged, 2 * n);
                     } else {
                       imaDecodeBytes(in, n, io_.home(), 1, channel_[0]);
                     }
                     blockLeft_ -= n;
                     s.consumed = n;
                     s.produced = 2 * n;
                     return s;
                   });
  }

  virtual ZELRESULT P_IMAADPCMDECODE4BIT_STEREO16(IZELSTREAM* input, IZELSTREAM*) {
    return io_.run(owner(), input,
                   [this](const uint8_t* in, uint32_t avail, int16_t* out, uint32_t space) {
                     DecodeStep s;
                     if (blockLeft_ == 0) {
                       startBlock(in, avail, out, space, 2, s);
                       return s;
                     }
                     if (blockLeft_ < 8) {  // a tail shorter than a group is skipped
                       const uint32_t k = std::min(blockLeft_, avail);
                       if (k == 0) return step(s, DecodeStep::kNeedInput);
                       blockLeft_ -= k;
                       s.consumed = k;
                       return s;
                     }
                     if (avail < 8) return step(s, DecodeStep::kNeedInput);
                     const uint32_t groups = std::min({blockLeft_ / 8, avail / 8, space / 16});
                     if (groups == 0) return step(s, DecodeStep::kFull);
                     if (int16_t* staged = stagedCodes(blockCodes_ - blockLeft_)) {
                       io_.place(out, staged, 16 * groups);
                     } else {
                       imaDecodeStereoGroups(in, groups, io_.home(), channel_[0], channel_[1]);
                     }
                     blockLeft_ -= 8 * groups;
                     s.consumed = 8 * groups;
                     s.produced = 16 * groups;
                     return s;
                   });
  }

 private:
  static constexpr uint32_t kOutputSamples = 4096;
  static constexpr uint32_t kMaxChannels = kOutputSamples / 16;

  // Three channels and more: groups of 4 bytes of codes per channel.
  ZELRESULT decodeChannels(IZELSTREAM* input) {
    const uint32_t channels = static_cast<uint32_t>(numChannels_);
    const uint32_t group = 4 * channels;
    return io_.run(
        owner(), input,
        [this, channels, group](const uint8_t* in, uint32_t avail, int16_t* out, uint32_t space) {
          DecodeStep s;
          if (blockLeft_ == 0) {
            startBlock(in, avail, out, space, channels, s);
            return s;
          }
          if (blockLeft_ < group) {  // a tail shorter than a group is skipped
            const uint32_t k = std::min(blockLeft_, avail);
            if (k == 0) return step(s, DecodeStep::kNeedInput);
            blockLeft_ -= k;
            s.consumed = k;
            return s;
          }
          if (avail < group) return step(s, DecodeStep::kNeedInput);
          const uint32_t groups =
              std::min({blockLeft_ / group, avail / group, space / (8 * channels)});
          if (groups == 0) return step(s, DecodeStep::kFull);
          imaDecodeGroups(in, groups, channels, out, channel_);
          blockLeft_ -= group * groups;
          s.consumed = group * groups;
          s.produced = 8 * channels * groups;
          return s;
        });
  }

  static DecodeStep& step(DecodeStep& s, DecodeStep::Kind kind) {
    s.kind = kind;
    return s;
  }

  // Reads the block header of each channel; its predictors are the block's
  // first frame.
  void startBlock(const uint8_t* in, uint32_t avail, int16_t* out, uint32_t space,
                  uint32_t channels, DecodeStep& s) {
    const uint32_t header = 4 * channels;
    if (dataLeft_ < header) return void(step(s, DecodeStep::kDone));
    if (avail < header) return void(step(s, DecodeStep::kNeedInput));
    if (space < channels) return void(step(s, DecodeStep::kFull));
    if (ahead_ && (block_ < stageFirst_ || block_ - stageFirst_ >= stageCount_)) {
      out = io_.home();  // the staging buffer is written again
      stageFrom(in, avail, channels);
    }
    const uint32_t len = std::min(blockSize_, dataLeft_);
    dataLeft_ -= len;
    s.consumed = header;
    for (uint32_t c = 0; c < channels; ++c) {
      const uint8_t* h = in + 4 * c;
      if (h[2] > kImaMaxIndex) {
        failed_ = true;
        s.kind = DecodeStep::kError;
        s.error = kResultFailed;
        return;
      }
      channel_[c].predictor = static_cast<int16_t>(tavbytes::readLe16(h));
      channel_[c].index = h[2];
    }
    blockLeft_ = blockCodes_ = len - header;
    ++block_;
    if (int16_t* staged = stagedCodes(0)) {
      io_.place(out, staged - channels, channels);  // the slot starts with the predictors
    } else {
      out = io_.home();
      for (uint32_t c = 0; c < channels; ++c) out[c] = channel_[c].predictor;
    }
    s.produced = channels;
  }

  // Decoding ahead. The whole blocks the input block holds from the one
  // starting at `in` are copied and decoded on the pool, each block's
  // predictors and codes into a slot of the staging buffer, the slots one
  // after another as the samples go out; the steps above then place the
  // slots' samples in the output (written from there) instead of decoding. The block headers are
  // still read by startBlock, so a bad one fails at the same point as before (its slot is left
  // undecoded).
  static constexpr uint32_t kAheadInput = 256 * 1024;    // bytes of codes a batch copies
  static constexpr uint32_t kAheadSamples = 512 * 1024;  // samples a batch decodes
  static constexpr uint32_t kAheadMinData = 128 * 1024;  // shorter sounds decode here
  static constexpr uint32_t kAheadMinBatch = 32 * 1024;  // fewer bytes of blocks decode here
  static constexpr uint32_t kAheadPieces = 16;
  static_assert(kAheadPieces <= AheadPool::kMaxPieces);

  struct Stage {
    uint8_t in[kAheadInput];
    int16_t out[kAheadSamples];
  };

  // Samples of a whole block: its predictors, then two a byte of codes
  // (mono) or sixteen a group of eight bytes (stereo; a shorter tail is
  // skipped).
  uint32_t slotSamples() const {
    return numChannels_ == 1 ? 1 + 2 * (blockSize_ - 4) : 2 + 16 * ((blockSize_ - 8) / 8);
  }

  void stageFrom(const uint8_t* in, uint32_t avail, uint32_t channels) {
    pool_.finish();
    stageCount_ = 0;
    const uint32_t slot = slotSamples();
    uint32_t blocks = std::min(avail, dataLeft_) / blockSize_;
    // The last block of the data may be short; it counts once it is whole.
    const uint32_t rest = dataLeft_ - blocks * blockSize_;
    if (rest < blockSize_ && rest >= 4 * channels && rest <= avail - blocks * blockSize_) ++blocks;
    blocks = std::min({blocks, kAheadInput / blockSize_, kAheadSamples / std::max(slot, 1u)});
    const uint32_t bytes = std::min(blocks * blockSize_, dataLeft_);
    if (bytes < kAheadMinBatch || blocks < 2 || slot == 0) return;
    if (!stageInput(stage_, in, bytes)) return void(ahead_ = false);
    stageBytes_ = bytes;
    stageFirst_ = block_;
    stageCount_ = blocks;
    if (pool_.startUnits(blocks, kAheadPieces, perPiece_, &decodePiece, this) == 0) {
      stageCount_ = 0;
      ahead_ = false;
    }
  }

  // A worker's job: the blocks of one piece into their slots.
  static void decodePiece(void* context, uint32_t piece) {
    auto& d = *static_cast<ADPCM_IZELSOUNDDECOMPRESS*>(context);
    const uint32_t slot = d.slotSamples();
    const uint32_t first = piece * d.perPiece_;
    const uint32_t end = std::min(first + d.perPiece_, d.stageCount_);
    for (uint32_t b = first; b < end; ++b) {
      const uint8_t* block = d.stage_->in + size_t{b} * d.blockSize_;
      const uint32_t len = std::min(d.blockSize_, d.stageBytes_ - b * d.blockSize_);
      int16_t* out = d.stage_->out + size_t{b} * slot;
      ImaChannel c[2];
      bool good = true;
      for (int32_t ch = 0; ch < d.numChannels_; ++ch) {
        const uint8_t* h = block + 4 * ch;
        good = good && h[2] <= kImaMaxIndex;
        c[ch].predictor = static_cast<int16_t>(tavbytes::readLe16(h));
        c[ch].index = h[2];
      }
      if (!good) continue;
      if (d.numChannels_ == 1) {
        out[0] = c[0].predictor;
        imaDecodeBytes(block + 4, len - 4, out + 1, 1, c[0]);
      } else {
        out[0] = c[0].predictor;
        out[1] = c[1].predictor;
        imaDecodeStereoGroups(block + 8, (len - 8) / 8, out + 2, c[0], c[1]);
      }
    }
  }

  // The staged samples of the current block from the given byte of its
  // codes on (two a byte), once decoded; null when the block is not staged.
  int16_t* stagedCodes(uint32_t codeByte) {
    const uint32_t b = block_ - 1;
    if (stageCount_ == 0 || b < stageFirst_ || b - stageFirst_ >= stageCount_) return nullptr;
    const uint32_t k = b - stageFirst_;
    pool_.wait(k / perPiece_);
    return stage_->out + size_t{k} * slotSamples() + static_cast<uint32_t>(numChannels_) +
           2 * size_t{codeByte};
  }

  uint32_t dataLeft_ = 0;  // compressed bytes not yet started
  int32_t numChannels_ = 0;
  uint32_t blockSize_ = 0;
  uint32_t blockLeft_ = 0;   // code bytes of the current block still to decode
  bool failed_ = false;      // a bad block header ends the decode for good
  uint32_t blockCodes_ = 0;  // code bytes of the current block
  uint32_t block_ = 0;       // blocks started
  bool ahead_ = false;
  uint32_t stageFirst_ = 0, stageCount_ = 0;  // the staged blocks
  uint32_t stageBytes_ = 0, perPiece_ = 1;
  std::unique_ptr<Stage> stage_;
  AheadPool pool_;
  ImaChannel channel_[kMaxChannels];
  int16_t outputBuffer_[kOutputSamples];
  InflateBuffers io_{outputBuffer_, kOutputSamples};
};

}  // namespace tav

TAV_DEFINE_BUILDER(ADPCM, IZELSOUNDDECOMPRESS, tav::ADPCM_IZELSOUNDDECOMPRESS)
