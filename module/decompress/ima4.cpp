// IMA4: the 34-byte IMA ADPCM packets of AIFC files and snd resources into
// 16-bit samples.

#include <algorithm>

#include "classes/builders.h"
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
  ~IMA4_IZELSOUNDDECOMPRESS() { io_.end(owner()); }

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

  ZELRESULT ENDINFLATE(IZELSTREAM*, IZELSTREAM*) override { return io_.end(owner()); }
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
    return io_.run(
        owner(), input, [&](const uint8_t* in, uint32_t avail, int16_t* out, uint32_t space) {
          DecodeStep s;
          if (unitsLeft == 0) {
            s.kind = DecodeStep::kPause;
            return s;
          }
          if (avail < unitBytes) {  // a packet cut by the end of the data is dropped
            s.kind = DecodeStep::kNeedInput;
            return s;
          }
          const uint32_t n = std::min({avail / unitBytes, space / unitSamples, unitsLeft});
          if (n == 0) {
            s.kind = DecodeStep::kFull;
            return s;
          }
          if (group == 1) {
            imaDecodeIma4Run<1>(in, n, out);
          } else {
            imaDecodeIma4Run<2>(in, n, out);
          }
          unitsLeft -= n;
          s.consumed = n * unitBytes;
          s.produced = n * unitSamples;
          return s;
        });
  }

 private:
  static constexpr uint32_t kOutputSamples = 1024;

  int32_t dataSize_ = 0;
  int32_t numChannels_ = 0;
  int16_t outputBuffer_[kOutputSamples];
  InflateBuffers io_{outputBuffer_, kOutputSamples};
};

}  // namespace tav

TAV_DEFINE_BUILDER(IMA4, IZELSOUNDDECOMPRESS, tav::IMA4_IZELSOUNDDECOMPRESS)
