// IMAENCODE: IMA ADPCM blocks for WAVE and IMA4 packets for AIFC and snd,
// from 16-bit samples (wider ones rounded first). The search chooses the
// codes unless the request is fast.
#include "decompress/ima_encode.h"

#include <memory>

#include "codecs/builders.h"
#include "codecs/encoder.h"

namespace tav {
namespace {

// The block align libsndfile writes for a rate and channel count.
constexpr uint32_t waveImaBlockAlign(uint32_t rate, uint32_t channels) {
  const uint64_t p = uint64_t{rate} * channels;
  return p < 12000 ? 256 : p < 23000 ? 512 : p < 44000 ? 1024 : 2048;
}

struct ImaCodec {
  static bool adpcm(const EncodeRequest& r) { return r.encoding == CLSID_ADPCM; }
  static bool accepts(const EncodeRequest& r) {
    const int32_t channels = r.source.iNumChannels;
    if (r.bits != 0 && r.bits != 4) return false;
    // One or two channels: what the module's decoders lay out.
    if (channels != 1 && channels != 2) return false;
    if (adpcm(r)) return r.container == Container::kWave;
    return r.encoding == CLSID_IMA4 && r.container != Container::kWave;
  }
  static void encoded(const EncodeRequest& r, ZELSOUNDFORMAT& f) {
    const uint32_t channels = static_cast<uint32_t>(f.iNumChannels);
    const uint32_t frames = static_cast<uint32_t>(f.iNumFrames);
    encodedLayout(f, r.encoding, 4);
    if (adpcm(r)) {
      const uint32_t align = waveImaBlockAlign(static_cast<uint32_t>(f.iFrameRate), channels);
      const uint32_t perBlock = ImaBlockCoder::adpcmFramesPerBlock(align, channels);
      const uint32_t blocks = (frames + perBlock - 1) / perBlock;
      f.iBlockAlign = static_cast<int32_t>(align);
      f.iSize = static_cast<int32_t>(blocks * align);
      f.iBytesPerSample = 0;
      f.iBytesPerFrame = static_cast<int32_t>(align);
      f.iByteRate = static_cast<int32_t>(static_cast<uint64_t>(f.iFrameRate) * align / perBlock);
    } else {
      const uint32_t packets = (frames + kIma4PacketSamples - 1) / kIma4PacketSamples;
      f.iBitsPerSample = 16;  // IMA4 descriptions count decoded samples
      f.iBytesPerSample = 2;
      f.iBytesPerFrame = static_cast<int32_t>(kIma4PacketBytes * channels);
      f.iSize = static_cast<int32_t>(packets * kIma4PacketBytes * channels);
      f.iNumFrames = static_cast<int32_t>(packets * kIma4PacketSamples);
      f.iByteRate = static_cast<int32_t>(static_cast<uint64_t>(f.iFrameRate) * kIma4PacketBytes *
                                         channels / kIma4PacketSamples);
    }
    f.iPlaybackEnd = f.iSize;
    f.iPlaybackEndFrame = f.iNumFrames;
  }

  struct State {
    ZELRESULT begin(const EncodeRequest& r, const ZELSOUNDFORMAT& f) {
      adpcm_ = adpcm(r);
      channels_ = static_cast<uint32_t>(f.iNumChannels);
      align_ = adpcm_ ? static_cast<uint32_t>(f.iBlockAlign) : kIma4PacketBytes * channels_;
      frames_ = adpcm_ ? ImaBlockCoder::adpcmFramesPerBlock(align_, channels_) : kIma4PacketSamples;
      if (frames_ == 0) return kResultFailed;
      coder_ = ImaBlockCoder(r.fast ? nullptr : &search_);
      return kResultOk;
    }
    int32_t inputBits() const { return 16; }
    uint32_t unitFrames() const { return frames_; }
    uint32_t unitBytes() const { return align_; }
    void encode(const int32_t* in, uint32_t units, uint8_t* out) {
      for (uint32_t u = 0; u < units; ++u, in += frames_ * channels_, out += align_) {
        const uint32_t n = frames_ * channels_;
        for (uint32_t i = 0; i < n; ++i) x_[i] = static_cast<int16_t>(in[i] >> 16);
        if (adpcm_) {
          coder_.adpcmBlock(x_, channels_, frames_, align_, out);
        } else {
          for (uint32_t c = 0; c < channels_; ++c)
            coder_.ima4Packet(x_, channels_, c, out + kIma4PacketBytes * c);
        }
      }
    }
    bool adpcm_ = true;
    uint32_t channels_ = 1;
    uint32_t align_ = 256;
    uint32_t frames_ = 0;
    ImaSearch search_;
    ImaBlockCoder coder_{nullptr};
    int16_t x_[2 * ImaSearch::kMaxSamples];
  };
};

using IMAENCODE_IZELSOUNDCOMPRESS = UnitEncoder<ImaCodec>;

}  // namespace
}  // namespace tav

TAV_DEFINE_BUILDER(IMAENCODE, IZELSOUNDCOMPRESS, tav::IMAENCODE_IZELSOUNDCOMPRESS)
