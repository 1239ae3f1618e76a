// The encoders of ULAW, ALAW, FL32 and FL64: one sample in, one code or float
// out. G.711 takes the samples rounded to 16 bits; floats are the samples
// exactly (full scale ±1.0), little-endian in WAVE and big-endian elsewhere.
#include "codecs/builders.h"
#include "codecs/float.h"
#include "codecs/g711_encode.h"
#include "frame/encoder.h"

namespace tav {
namespace {

// Two codec descriptions, one for table-driven 8-bit codes and one for floats, each given to
// UnitEncoder to make a compressor class. The static functions judge a request and fill in the
// resulting format. The nested State keeps the channel count, and for floats the byte order, from
// begin, so begin must come before its sizes or encode are used.
template <const ZELID& ClassId, const std::array<uint8_t, 16384>& Table>
struct G711Codec {
  static constexpr bool kFramesApart = true;
  static bool accepts(const EncodeRequest& r) {
    // Bits of 0 pass as well as 8; any other size is refused.
    return r.encoding == ClassId && (r.bits == 0 || r.bits == 8);
  }
  static void encoded(const EncodeRequest&, ZELSOUNDFORMAT& f) { encodedLayout(f, ClassId, 8); }
  struct State {
    ZELRESULT begin(const EncodeRequest&, const ZELSOUNDFORMAT& f) {
      channels_ = static_cast<uint32_t>(f.iNumChannels);
      return kResultOk;
    }
    int32_t inputBits() const { return 16; }
    uint32_t unitFrames() const { return 1; }
    uint32_t unitBytes() const { return channels_; }
    void encode(const int32_t* in, uint32_t units, uint8_t* out) const {
      // One unit is one frame: 100 stereo units are 200 samples in and 200 codes out.
      compressCodes(Table, in, units * channels_, out);
    }
    // 16-bit samples to codes in one pass.
    HostStore hostStore(uint32_t width) const {
      return width == 2 ? compressHostShorts<Table> : nullptr;
    }
    uint32_t channels_ = 1;
  };
};

template <const ZELID& ClassId, class Float>
struct FloatCodec {
  static constexpr bool kFramesApart = true;
  // 32 for float, 64 for double.
  static constexpr int32_t kBits = 8 * sizeof(Float);
  static bool accepts(const EncodeRequest& r) {
    return r.encoding == ClassId && (r.bits == 0 || r.bits == kBits);
  }
  static void encoded(const EncodeRequest&, ZELSOUNDFORMAT& f) { encodedLayout(f, ClassId, kBits); }
  struct State {
    ZELRESULT begin(const EncodeRequest& r, const ZELSOUNDFORMAT& f) {
      channels_ = static_cast<uint32_t>(f.iNumChannels);
      // Settled once here, as encode and hostStore must write the same byte order.
      bigEndian_ = r.container != Container::kWave;
      return kResultOk;
    }
    int32_t inputBits() const { return 0; }  // every bit kept
    uint32_t unitFrames() const { return 1; }
    // A stereo frame of doubles takes 2 * 8 = 16 bytes.
    uint32_t unitBytes() const { return channels_ * sizeof(Float); }
    void encode(const int32_t* in, uint32_t units, uint8_t* out) const {
      // The order is a template argument, so it is tested once per call and not for each sample.
      if (bigEndian_)
        int32ToFloats<Float, true>(in, units * channels_, out);
      else
        int32ToFloats<Float, false>(in, units * channels_, out);
    }
    // 16-bit samples to 32-bit floats in one pass.
    HostStore hostStore(uint32_t width) const {
      // Doubles get null at every width, so FL64 has no such pass; FL32 has one for 2-byte samples
      // only.
      if (width != 2 || sizeof(Float) != 4) return nullptr;
      return bigEndian_ ? shortsToFloats<true> : shortsToFloats<false>;
    }
    uint32_t channels_ = 1;
    bool bigEndian_ = false;
  };
};

using ULAW_IZELSOUNDCOMPRESS = UnitEncoder<G711Codec<CLSID_ULAW, kUlawCompression>>;
using ALAW_IZELSOUNDCOMPRESS = UnitEncoder<G711Codec<CLSID_ALAW, kAlawCompression>>;
using FL32_IZELSOUNDCOMPRESS = UnitEncoder<FloatCodec<CLSID_FL32, float>>;
using FL64_IZELSOUNDCOMPRESS = UnitEncoder<FloatCodec<CLSID_FL64, double>>;

}  // namespace
}  // namespace tav

TAV_DEFINE_BUILDER(ULAW, IZELSOUNDCOMPRESS, tav::ULAW_IZELSOUNDCOMPRESS)
TAV_DEFINE_BUILDER(ALAW, IZELSOUNDCOMPRESS, tav::ALAW_IZELSOUNDCOMPRESS)
TAV_DEFINE_BUILDER(FL32, IZELSOUNDCOMPRESS, tav::FL32_IZELSOUNDCOMPRESS)
TAV_DEFINE_BUILDER(FL64, IZELSOUNDCOMPRESS, tav::FL64_IZELSOUNDCOMPRESS)
