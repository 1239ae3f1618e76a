// IMA4: the 34-byte IMA ADPCM packets of AIFC files and snd resources into
// 16-bit samples.

#include <algorithm>
#include <memory>
#include <new>

#include "classes/builders.h"
#include "frame/ahead.h"
#include "frame/decompressor.h"
#include "frame/ima.h"

namespace tav {
namespace {

const Encoding& kIma4 = *encodingOfDecoder(CLSID_IMA4);

void decodedIma4Layout(ZELSOUNDFORMAT& f) {
  // The parsed frame count is in packets per channel. Whatever sample size
  // the file claims, the decoded samples are 16-bit.
  const uint32_t frames = static_cast<uint32_t>(f.iNumFrames) * kIma4PacketSamples;
  f.iNumFrames = static_cast<int32_t>(frames);
  f.iBitsPerSample = 16;
  f.iBytesPerSample = 2;
  f.iBytesPerFrame = static_cast<int32_t>(2u * static_cast<uint32_t>(f.iNumChannels));
  f.iByteRate = static_cast<int32_t>(static_cast<uint32_t>(f.iFrameRate) *
                                     static_cast<uint32_t>(f.iBytesPerFrame));
  f.iPlaybackEnd = static_cast<int32_t>(frames * static_cast<uint32_t>(f.iBytesPerFrame) +
                                        static_cast<uint32_t>(f.iOffset));
  f.iPlaybackEndFrame = f.iNumFrames;
  f.iCompressionType = CLSID_IMA4;
}

}  // namespace

class IMA4_IZELSOUNDDECOMPRESS final : public Object<IMA4_IZELSOUNDDECOMPRESS, IMADECOMPRESSOR> {
 public:
  explicit IMA4_IZELSOUNDDECOMPRESS(void* owner) : Object(owner) {}
  ~IMA4_IZELSOUNDDECOMPRESS() {
    pool_.stop();
    io_.end(owner());
  }

  ZELRESULT CANINFLATE(IZELDICT* dict) override {
    const ZELRESULT r = checkInflatable(
        dict,
        [](const ZELID& type) {
          return type == SAMPLETYPE_AIFF || type == SAMPLETYPE_SND || type == SAMPLETYPE_CAF;
        },
        // snd headers name it by their format field, as AIFC does, or by
        // the identifier -1 alone.
        [](uint32_t code) {
          return names(kIma4, Container::kAifc, code) || names(kIma4, Container::kSnd, code);
        });
    if (r != kResultOk) return r;
    return rewriteHeader(owner(), dict, decodedIma4Layout);
  }

  ZELRESULT BEGININFLATE(IZELSTREAM*, IZELSTREAM* output, IZELDICT* dict) override {
    if (dict == nullptr) return kResultFailed;
    int32_t size = 0, channels = 0;
    ZELRESULT r = getLong(dict, "SoundHeader_iSize", size);
    if (r == kResultOk) r = getLong(dict, "SoundHeader_iNumChannels", channels);
    if (r != kResultOk) return r;
    // Packets alternate between at most two channels; a size below 0 is no size.
    if ((channels != 1 && channels != 2) || size < 0) return kResultFailed;
    dataSize_ = size;
    numChannels_ = channels;
    pool_.finish();
    unit_ = 0;
    stageFirst_ = stageCount_ = 0;
    ahead_ = size >= static_cast<int32_t>(kAheadMinData) && AheadPool::workersFor() != 0;
    return io_.begin(owner(), output, static_cast<uint32_t>(size),
                     kIma4PacketBytes * static_cast<uint32_t>(channels));
  }

  ZELRESULT DOINFLATE(IZELSTREAM* input, IZELSTREAM*) override {
    if (!io_.ready()) return kResultOutOfMemory;
    const int32_t packets = dataSize_ / static_cast<int32_t>(kIma4PacketBytes);
    const uint32_t samples = packets > 0 ? static_cast<uint32_t>(packets) * kIma4PacketSamples : 0;
    const ZELRESULT r = P_EXPANDIMABLOCK(input, samples, 1);
    return r == kResultEndOfStream ? kResultEndOfCompressedData : r;
  }

  ZELRESULT ENDINFLATE(IZELSTREAM*, IZELSTREAM*) override {
    pool_.stop();
    stageCount_ = 0;
    return io_.end(owner());
  }
  ZELRESULT ABORTINFLATE() override { return kResultOk; }
  ZELRESULT P_FLUSHOUTPUTBUFFER() override { return io_.flush(); }

  // Decodes at most samples / 64 packets. Two-channel packet pairs (first
  // channel, then second) are decoded straight into interleaved frames.
  virtual ZELRESULT P_EXPANDIMABLOCK(IZELSTREAM* input, uint32_t samples, uint32_t byteStep) {
    if (byteStep != 1) return kResultFailed;
    const uint32_t group = static_cast<uint32_t>(numChannels_);
    const uint32_t unitBytes = kIma4PacketBytes * group;
    const uint32_t unitSamples = kIma4PacketSamples * group;
    // A budget below one unit still decodes one, so that every call progresses.
    uint32_t unitsLeft = std::max(samples / kIma4PacketSamples / group, 1u);
    return io_.run(owner(), input,
                   [&](const uint8_t* in, uint32_t avail, int16_t* out, uint32_t space) {
                     DecodeStep s;
                     if (unitsLeft == 0) {
                       s.kind = DecodeStep::kPause;
                       return s;
                     }
                     if (avail < unitBytes) {  // a packet cut by the end of the data is dropped
                       s.kind = DecodeStep::kNeedInput;
                       return s;
                     }
                     uint32_t n = std::min({avail / unitBytes, space / unitSamples, unitsLeft});
                     if (n == 0) {
                       s.kind = DecodeStep::kFull;
                       return s;
                     }
                     if (ahead_ && !staged(unit_)) {
                       out = io_.home();  // the staging buffer is written again
                       stageFrom(in, avail / unitBytes);
                     }
                     if (staged(unit_)) {
                       n = std::min(n, stageFirst_ + stageCount_ - unit_);
                       const uint32_t k = unit_ - stageFirst_;
                       for (uint32_t p = k / perPiece_; p <= (k + n - 1) / perPiece_; ++p)
                         waitPiece(p);
                       io_.place(out, stage_->out + size_t{k} * unitSamples, n * unitSamples);
                     } else if (group == 1) {
                       imaDecodeIma4Run<1>(in, n, io_.home());
                     } else {
                       imaDecodeIma4Run<2>(in, n, io_.home());
                     }
                     unitsLeft -= n;
                     unit_ += n;
                     s.consumed = n * unitBytes;
                     s.produced = n * unitSamples;
                     return s;
                   });
  }

 private:
  static constexpr uint32_t kOutputSamples = 1024;

  // Decoding ahead: the whole units the input block holds are copied and
  // decoded on the pool into a staging buffer, whose samples the step above
  // places in the output (written from there, without a copy).
  static constexpr uint32_t kAheadInput = 256 * 1024;    // bytes of units a batch copies
  static constexpr uint32_t kAheadMinData = 128 * 1024;  // shorter sounds decode here
  static constexpr uint32_t kAheadMinUnits = 256;        // fewer whole units decode here
  static constexpr uint32_t kAheadPieces = 16;
  static_assert(kAheadPieces <= AheadPool::kMaxPieces);

  struct Stage {
    uint8_t in[kAheadInput];
    int16_t out[kAheadInput / kIma4PacketBytes * kIma4PacketSamples];
  };

  bool staged(uint32_t unit) const {
    return stageCount_ != 0 && unit >= stageFirst_ && unit - stageFirst_ < stageCount_;
  }

  void stageFrom(const uint8_t* in, uint32_t units) {
    pool_.finish();
    stageCount_ = 0;
    const uint32_t unitBytes = kIma4PacketBytes * static_cast<uint32_t>(numChannels_);
    units = std::min(units, kAheadInput / unitBytes);
    if (units < kAheadMinUnits) return;
    if (!stageInput(stage_, in, size_t{units} * unitBytes)) return void(ahead_ = false);
    stageFirst_ = unit_;
    stageCount_ = units;
    waited_ = UINT32_MAX;
    if (pool_.startUnits(units, kAheadPieces, perPiece_, &decodePiece, this) == 0) {
      stageCount_ = 0;
      ahead_ = false;
    }
  }

  // A worker's job: the units of one piece.
  static void decodePiece(void* context, uint32_t piece) {
    auto& d = *static_cast<IMA4_IZELSOUNDDECOMPRESS*>(context);
    const uint32_t channels = static_cast<uint32_t>(d.numChannels_);
    const uint32_t first = piece * d.perPiece_;
    const uint32_t n = std::min(d.perPiece_, d.stageCount_ - first);
    const uint8_t* in = d.stage_->in + size_t{first} * kIma4PacketBytes * channels;
    int16_t* out = d.stage_->out + size_t{first} * kIma4PacketSamples * channels;
    if (channels == 1) {
      imaDecodeIma4Run<1>(in, n, out);
    } else {
      imaDecodeIma4Run<2>(in, n, out);
    }
  }

  void waitPiece(uint32_t p) {
    if (p == waited_) return;
    pool_.wait(p);
    waited_ = p;
  }

  uint32_t unit_ = 0;  // units decoded
  bool ahead_ = false;
  uint32_t stageFirst_ = 0, stageCount_ = 0;  // the staged units
  uint32_t perPiece_ = 1;
  uint32_t waited_ = UINT32_MAX;  // the piece last waited for

  int32_t dataSize_ = 0;
  int32_t numChannels_ = 0;
  int16_t outputBuffer_[kOutputSamples];
  InflateBuffers io_{outputBuffer_, kOutputSamples};
  std::unique_ptr<Stage> stage_;
  AheadPool pool_;
};

}  // namespace tav

TAV_DEFINE_BUILDER(IMA4, IZELSOUNDDECOMPRESS, tav::IMA4_IZELSOUNDDECOMPRESS)
