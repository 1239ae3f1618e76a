// PCMENCODE: integer PCM of 8, 16, 24 or 32 bits in the target's layout,
// narrowed by rounding to nearest with saturation (and dither when asked),
// widened exactly.
#include "codecs/builders.h"
#include "frame/encoder.h"

namespace tav {
namespace {

struct PcmCodec {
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
      bigEndian_ = r.container != Container::kWave;
      unsigned8_ = !storesSigned8(r.container);
      channels_ = static_cast<uint32_t>(f.iNumChannels);
      return kResultOk;
    }
    int32_t inputBits() const { return bits_; }
    uint32_t unitFrames() const { return 1; }
    uint32_t unitBytes() const { return width_ * channels_; }
    void encode(const int32_t* in, uint32_t units, uint8_t* out) const {
      const uint32_t n = units * channels_;
      if (width_ == 1) {
        const uint32_t flip = unsigned8_ ? 0x80u : 0;
        for (uint32_t i = 0; i < n; ++i)
          out[i] = static_cast<uint8_t>((static_cast<uint32_t>(in[i]) >> 24) ^ flip);
        return;
      }
      for (uint32_t i = 0; i < n; ++i, out += width_) {
        const uint32_t v = static_cast<uint32_t>(in[i]);
        for (uint32_t b = 0; b < width_; ++b) {
          const uint8_t byte = static_cast<uint8_t>(v >> (24 - 8 * b));  // most significant first
          out[bigEndian_ ? b : width_ - 1 - b] = byte;
        }
      }
    }
    int32_t bits_ = 16;
    uint32_t width_ = 2;
    uint32_t channels_ = 1;
    bool bigEndian_ = false;
    bool unsigned8_ = true;
  };
};

using PCMENCODE_IZELSOUNDCOMPRESS = UnitEncoder<PcmCodec>;

}  // namespace
}  // namespace tav

TAV_DEFINE_BUILDER(PCMENCODE, IZELSOUNDCOMPRESS, tav::PCMENCODE_IZELSOUNDCOMPRESS)
