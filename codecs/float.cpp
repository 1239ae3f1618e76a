// FL32, FL64: IEEE float samples (WAVE tag 3, AIFC "fl32"/"fl64", snd) into
// 32-bit integer samples.
#include "codecs/float.h"

#include "codecs/builders.h"
#include "codecs/decoder.h"

namespace tav {
namespace {

template <const ZELID& ClassId, class Float>
struct FloatCodec {
  static constexpr const ZELID& kClassId = ClassId;
  static constexpr uint32_t kWidth = sizeof(Float);
  static bool channelsOk(int32_t channels) { return channels > 0 && channels <= 4096; }
  static uint32_t unitBytes(uint32_t) { return kWidth; }
  static uint32_t unitSlots(uint32_t) { return 2; }
  static void decoded(ZELSOUNDFORMAT& f) { decodedLayout(f, ClassId, 32); }
  struct State {
    bool bigEndian = false;
    // WAVE float is little-endian, AIFC and snd float big-endian.
    void begin(uint32_t, uint32_t formatCode) {
      bigEndian = formatCode != encodingOfDecoder(ClassId)->waveTag;
    }
    void decode(const uint8_t* in, uint32_t units, int16_t* out) {
      if (bigEndian) {
        convert<true>(in, units, out);
      } else {
        convert<false>(in, units, out);
      }
    }
    template <bool BigEndian>
    static void convert(const uint8_t* in, uint32_t units, int16_t* out) {
      for (uint32_t i = 0; i < units; ++i) {
        const int32_t v = floatToInt32(loadFloat<Float, BigEndian>(in + kWidth * i));
        std::memcpy(out + 2 * i, &v, sizeof v);
      }
    }
  };
};

using FL32_IZELSOUNDDECOMPRESS = UnitDecoder<FloatCodec<CLSID_FL32, float>>;
using FL64_IZELSOUNDDECOMPRESS = UnitDecoder<FloatCodec<CLSID_FL64, double>>;

}  // namespace
}  // namespace tav

TAV_DEFINE_BUILDER(FL32, IZELSOUNDDECOMPRESS, tav::FL32_IZELSOUNDDECOMPRESS)
TAV_DEFINE_BUILDER(FL64, IZELSOUNDDECOMPRESS, tav::FL64_IZELSOUNDDECOMPRESS)
