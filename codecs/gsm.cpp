// GSM: GSM 6.10 full-rate speech through libgsm, one channel. AIFC and snd
// store plain frames of 33 bytes (160 samples); WAVE packs two frames in a
// block of 65 bytes (320 samples), libgsm's WAV49 packing, which takes the
// first frame's 33 bytes and the second's 32 in turn.
#include <gsm.h>

#include <memory>

#include "codecs/builders.h"
#include "frame/decoder.h"
#include "frame/encoder.h"

namespace tav {
namespace {

constexpr uint32_t kFrameSamples = 160;
constexpr uint32_t kFrameBytes = 33;
constexpr uint32_t kWaveFirstBytes = 33;  // a block's first frame and half a byte
constexpr uint32_t kWaveFirstCodedBytes = 32;
static_assert(sizeof(gsm_frame) == kFrameBytes);
static_assert(sizeof(gsm_signal) == 2);
static_assert(kGsmWaveBlockFrames == 2 * kFrameSamples);

const Encoding& gsmRow() {
  static const Encoding* const row = encodingOfDecoder(CLSID_GSM);
  return *row;
}
bool waveCode(uint32_t formatCode) {
  return formatCode == gsmRow().waveTag;
}

struct GsmDeleter {
  void operator()(gsm_state* g) const { gsm_destroy(g); }
};
using GsmHandle = std::unique_ptr<gsm_state, GsmDeleter>;

// A fresh coder, WAV49-packed for WAVE; none when libgsm finds no memory.
GsmHandle newCoder(bool wave) {
  GsmHandle g(gsm_create());
  if (g && wave) {
    int on = 1;
    gsm_option(g.get(), GSM_OPT_WAV49, &on);
  }
  return g;
}

struct GsmDecode {
  static constexpr const ZELID& kClassId = CLSID_GSM;
  static bool channelsOk(int32_t channels) { return channels == 1; }
  static uint32_t unitBytes(uint32_t, uint32_t code) {
    return waveCode(code) ? kGsmWaveBlockBytes : kFrameBytes;
  }
  static uint32_t unitSlots(uint32_t, uint32_t code) {
    return waveCode(code) ? kGsmWaveBlockFrames : kFrameSamples;
  }
  static void decoded(ZELSOUNDFORMAT& f) { decodedLayout(f, CLSID_GSM, 16); }

  // One channel; in WAVE blocks of 65 bytes and 320 frames only, as the
  // peers write them (other blocks are described, not decoded).
  static ZELRESULT decodes(IZELDICT* dict) {
    int32_t channels = 0, code = 0, align = 0, perBlock = 0;
    ZELRESULT r = getLong(dict, "SoundHeader_iNumChannels", channels);
    if (r == kResultOk) r = getLong(dict, "SoundHeader_OutputFormatID", code);
    if (r != kResultOk) return r;
    if (channels != 1) return kResultCannotInflate;
    if (!waveCode(static_cast<uint32_t>(code))) return kResultOk;
    if ((r = getLong(dict, "SoundHeader_iBlockAlign", align)) != kResultOk ||
        (r = getLong(dict, "SoundHeader_iSamplesPerBlock", perBlock)) != kResultOk)
      return r;
    return align == static_cast<int32_t>(kGsmWaveBlockBytes) &&
                   perBlock == static_cast<int32_t>(kGsmWaveBlockFrames)
               ? kResultOk
               : kResultCannotInflate;
  }

  struct State {
    ZELRESULT begin(uint32_t, uint32_t code) {
      wave = waveCode(code);
      coder = newCoder(wave);
      return coder ? kResultOk : kResultOutOfMemory;
    }
    // Every frame decodes: the four bits that open a plain frame (0xD) are
    // not checked, as ffmpeg does not check them.
    void decode(const uint8_t* in, uint32_t units, int16_t* out) {
      for (uint32_t u = 0; u < units; ++u) {
        if (wave) {
          gsm_byte block[kGsmWaveBlockBytes];
          std::memcpy(block, in, sizeof block);
          gsm_decode(coder.get(), block, out);
          gsm_decode(coder.get(), block + kWaveFirstBytes, out + kFrameSamples);
          in += kGsmWaveBlockBytes;
          out += kGsmWaveBlockFrames;
        } else {
          gsm_frame frame;
          std::memcpy(frame, in, sizeof frame);
          frame[0] = static_cast<gsm_byte>(0xD0 | (frame[0] & 0x0F));
          gsm_decode(coder.get(), frame, out);
          in += kFrameBytes;
          out += kFrameSamples;
        }
      }
    }
    bool wave = false;
    GsmHandle coder;
  };
};

struct GsmEncode {
  // sox and ffmpeg decode the whole last block: its tail is silence, as theirs.
  static constexpr bool kPadWithSilence = true;
  static bool accepts(const EncodeRequest& r) {
    return r.encoding == CLSID_GSM && r.bits == 0 && r.source.iNumChannels == 1 &&
           (r.container == Container::kWave || r.container == Container::kAifc);
  }
  // WAVE: whole blocks, the frame count in "fact"; AIFC: whole frames, the
  // count of the samples given (as libsndfile writes it).
  static void encoded(const EncodeRequest& r, ZELSOUNDFORMAT& f) {
    const uint32_t frames = static_cast<uint32_t>(f.iNumFrames);
    const bool wave = r.container == Container::kWave;
    const uint32_t unitFrames = wave ? kGsmWaveBlockFrames : kFrameSamples;
    const uint32_t unitBytes = wave ? kGsmWaveBlockBytes : kFrameBytes;
    const uint64_t units = (uint64_t{frames} + unitFrames - 1) / unitFrames;
    encodedLayout(f, CLSID_GSM, 16);
    f.iBitsPerSample = wave ? 0 : 16;
    f.iBytesPerSample = 0;
    f.iBytesPerFrame = static_cast<int32_t>(unitBytes);
    f.iBlockAlign = static_cast<int32_t>(unitBytes);
    f.iSamplesPerBlock = static_cast<int32_t>(unitFrames);
    f.iSize = static_cast<int32_t>(units * unitBytes);
    f.iByteRate =
        static_cast<int32_t>(static_cast<uint64_t>(f.iFrameRate) * unitBytes / unitFrames);
    f.iPlaybackEnd = f.iSize;
    f.iPlaybackEndFrame = f.iNumFrames;
  }

  struct State {
    ZELRESULT begin(const EncodeRequest& r, const ZELSOUNDFORMAT&) {
      wave_ = r.container == Container::kWave;
      coder_ = newCoder(wave_);
      return coder_ ? kResultOk : kResultOutOfMemory;
    }
    int32_t inputBits() const { return 16; }
    uint32_t unitFrames() const { return wave_ ? kGsmWaveBlockFrames : kFrameSamples; }
    uint32_t unitBytes() const { return wave_ ? kGsmWaveBlockBytes : kFrameBytes; }
    void encode(const int32_t* in, uint32_t units, uint8_t* out) {
      gsm_signal x[kGsmWaveBlockFrames];
      const uint32_t n = unitFrames();
      for (uint32_t u = 0; u < units; ++u, in += n, out += unitBytes()) {
        for (uint32_t i = 0; i < n; ++i) x[i] = static_cast<gsm_signal>(in[i] >> 16);
        gsm_encode(coder_.get(), x, out);
        if (wave_) gsm_encode(coder_.get(), x + kFrameSamples, out + kWaveFirstCodedBytes);
      }
    }
    bool wave_ = true;
    GsmHandle coder_;
  };
};

using GSM_IZELSOUNDDECOMPRESS = UnitDecoder<GsmDecode>;
using GSM_IZELSOUNDCOMPRESS = UnitEncoder<GsmEncode>;

}  // namespace
}  // namespace tav

TAV_DEFINE_BUILDER(GSM, IZELSOUNDDECOMPRESS, tav::GSM_IZELSOUNDDECOMPRESS)
TAV_DEFINE_BUILDER(GSM, IZELSOUNDCOMPRESS, tav::GSM_IZELSOUNDCOMPRESS)
