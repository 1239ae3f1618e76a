// PCMENCODE: integer PCM of 8, 16, 24 or 32 bits in the target's layout,
// narrowed by rounding to nearest with saturation (and dither when asked),
// widened exactly.
#include "codecs/pcm_encode.h"

#include "codecs/builders.h"
#include "frame/encoder.h"

namespace tav {
namespace {

struct PcmCodec {
  static constexpr bool kFramesApart = true;
  static bool accepts(const EncodeRequest& r) {
    return isNullId(r.encoding) && (r.bits == 8 || r.bits == 16 || r.bits == 24 || r.bits == 32);
  }
  static void encoded(const EncodeRequest& r, ZELSOUNDFORMAT& f) {
    encodedLayout(f, kNullId, r.bits);
  }
  struct State {
    ZELRESULT begin(const EncodeRequest& r, const ZELSOUNDFORMAT& f) {
      bits_ = r.bits;
      width_ = static_cast<uint32_t>(r.bits) / 8;
      channels_ = static_cast<uint32_t>(f.iNumChannels);
      bigEndian_ = r.container != Container::kWave;
      unsigned8_ = !storesSigned8(r.container);
      store_ = pcmStoreFor(width_, bigEndian_, unsigned8_);
      return kResultOk;
    }
    int32_t inputBits() const { return bits_; }
    uint32_t unitFrames() const { return 1; }
    uint32_t unitBytes() const { return width_ * channels_; }
    void encode(const int32_t* in, uint32_t units, uint8_t* out) const {
      store_(in, units * channels_, out);
    }
    // 32-bit samples to 16 bits (float sources decode to them) in one pass.
    // and 16 to 8 bits, 24 to 16, 16 to 24 and 16 to 32, where the lanes are there.
    HostStore hostStore(uint32_t width) const {
      if (width == 2 && width_ == 1) return unsigned8_ ? store16To8<true> : store16To8<false>;
#if defined(__x86_64__)
      if (width == 3 && width_ == 2 && pcmSsse3Available())
        return bigEndian_ ? store24To16Ssse3<true> : store24To16Ssse3<false>;
      if (width == 2 && width_ == 3 && pcmSsse3Available())
        return bigEndian_ ? store16To24Ssse3<true> : store16To24Ssse3<false>;
      if (width == 2 && width_ == 4 && pcmSsse3Available())
        return bigEndian_ ? store16To32Ssse3<true> : store16To32Ssse3<false>;
#endif
      if (width != 4 || width_ != 2) return nullptr;
#if defined(__x86_64__)
      if (pcmAvx2Available()) return bigEndian_ ? store32To16Avx2<true> : store32To16Avx2<false>;
#endif
      return bigEndian_ ? store32To16<true> : store32To16<false>;
    }
    int32_t bits_ = 16;
    uint32_t width_ = 2;
    uint32_t channels_ = 1;
    bool bigEndian_ = false;
    bool unsigned8_ = true;
    PcmStore store_ = pcmStoreFor(2, false, true);
  };
};

using PCMENCODE_IZELSOUNDCOMPRESS = UnitEncoder<PcmCodec>;

}  // namespace
}  // namespace tav

TAV_DEFINE_BUILDER(PCMENCODE, IZELSOUNDCOMPRESS, tav::PCMENCODE_IZELSOUNDCOMPRESS)
