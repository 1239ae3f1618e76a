// FL32, FL64: IEEE float samples (WAVE tag 3, AIFC "fl32"/"fl64", snd) into
// 32-bit integer samples.
#include "codecs/float.h"

#include "codecs/builders.h"
#include "frame/decoder.h"

namespace tav {
namespace {

// Decodes stored floats to 32-bit integers. UnitDecoder takes its unit sizes and output layout
// from FloatCodec, where a unit is one sample of 4 or 8 bytes. State settles byte order and
// processor support once in begin, and decode then picks a conversion loop from those two flags,
// so begin must come first.
template <const ZELID& ClassId, class Float>
struct FloatCodec {
  static constexpr const ZELID& kClassId = ClassId;
  static constexpr uint32_t kWidth = sizeof(Float);
  static bool channelsOk(int32_t channels) { return channels > 0 && channels <= 4096; }
  static uint32_t unitBytes(uint32_t, uint32_t) { return kWidth; }
  // Slots are 16-bit, so one 32-bit sample fills two.
  static uint32_t unitSlots(uint32_t, uint32_t) { return 2; }
  static void decoded(ZELSOUNDFORMAT& f) { decodedLayout(f, ClassId, 32); }
  struct State {
    bool bigEndian = false;
    bool avx2 = false;
    // WAVE float is little-endian, AIFC and snd float big-endian.
    void begin(uint32_t, uint32_t formatCode) {
      bigEndian = formatCode != encodingOfDecoder(ClassId)->waveTag;
      // The AVX2 loop reads 4-byte floats without swapping bytes, so doubles and big-endian data
      // must stay on the other paths.
      avx2 = sizeof(Float) == 4 && !bigEndian && avx2Available();
    }
    void decode(const uint8_t* in, uint32_t units, int16_t* out) {
#if defined(TAV_AVX2_LANES)
      if (avx2) {
        floatsToInt32Avx2(in, units, reinterpret_cast<uint8_t*>(out));
        return;
      }
#endif
      if (bigEndian) {
        floatsToInt32<Float, true>(in, units, reinterpret_cast<uint8_t*>(out));
      } else {
        floatsToInt32<Float, false>(in, units, reinterpret_cast<uint8_t*>(out));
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
