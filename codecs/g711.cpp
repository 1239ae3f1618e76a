// ULAW, ALAW: G.711 codes (WAVE tags 7 and 6, AIFC "ulaw"/"alaw", snd) into
// 16-bit samples.
#include "codecs/g711.h"

#include "codecs/builders.h"
#include "frame/decoder.h"

namespace tav {
namespace {

// Expands G.711 codes, one byte in and one 16-bit sample out. UnitDecoder drives the G711
// template, and the µ-law and A-law decoders differ just in the class ID and the Expand function
// bound at compile time.
template <const ZELID& ClassId, void (*Expand)(const uint8_t*, uint32_t, int16_t*)>
struct G711 {
  static constexpr const ZELID& kClassId = ClassId;
  static bool channelsOk(int32_t channels) { return channels > 0; }
  static uint32_t unitBytes(uint32_t, uint32_t) { return 1; }
  static uint32_t unitSlots(uint32_t, uint32_t) { return 1; }
  static void decoded(ZELSOUNDFORMAT& f) { decodedLayout(f, ClassId, 16); }
  struct State {
    // Nothing to prepare: each code expands by itself, so no state passes from one decode call to
    // the next.
    void begin(uint32_t, uint32_t) {}
    void decode(const uint8_t* in, uint32_t units, int16_t* out) { Expand(in, units, out); }
  };
};

using ULAW_IZELSOUNDDECOMPRESS = UnitDecoder<G711<CLSID_ULAW, expandUlaw>>;
using ALAW_IZELSOUNDDECOMPRESS = UnitDecoder<G711<CLSID_ALAW, expandAlaw>>;

}  // namespace
}  // namespace tav

TAV_DEFINE_BUILDER(ULAW, IZELSOUNDDECOMPRESS, tav::ULAW_IZELSOUNDDECOMPRESS)
TAV_DEFINE_BUILDER(ALAW, IZELSOUNDDECOMPRESS, tav::ALAW_IZELSOUNDDECOMPRESS)
