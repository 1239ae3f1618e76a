// IZELCONTAINERHOLDS of a container class, from its traits and the encoding
// table: what its header writer keeps of a sound beside the samples, the
// integer PCM it stores, and the encodings it keeps as stored.
//
// The traits state, whatever the container:
//   kContainerName  const char*: the files' name for people ("WAVE", "snd")
//   kMarkers, kSustainLoop, kReleaseLoop, kInstrument
//                   bool: whether the files keep markers, each loop and the
//                   instrument data (the keys of tavsound/anchors.h)
//   kInfoTags, kComments, kBext
//                   bool: whether they keep the other LIST "INFO" entries,
//                   the "COMT" comments and the "bext" chunk
//   kText           const char* const[]: the text keys (kInfoTitle, ...) the
//                   files have a place for, ended by nullptr ({nullptr}: none)
//   kPcmBits        int32_t[]: the widths of integer PCM stored, in bits (a
//                   std::array<int32_t, 0> for files of a codec alone)
//   kEightBit       int32_t: how 8-bit PCM is stored (kHoldsEightBit*)
//   holdsEncoding   static bool (const Encoding&): whether the files store
//                   data of a row of frame/encodings.h as it is
#pragma once

#include <cstdio>

#include "frame/encodings.h"
#include "frame/object.h"
#include "tavsound/holds.h"

namespace tav {

// Bits of coded data per sample as an export asks for them: a packet's
// header rounded away (IMA4's 34 bytes for 64 samples are 4-bit codes).
inline constexpr int32_t codedBits(const Encoding& e) {
  if (e.bits == 0 && e.pcm == PcmLayout::kNone) return 0;  // no width of its own: GSM 6.10
  if (e.packetBytes != 0 && e.packetFrames != 0)
    return static_cast<int32_t>(uint32_t{e.packetBytes} * 8u / e.packetFrames);
  return e.bits;
}
static_assert(kIma4PacketBytes * 8 / kIma4PacketSamples == 4, "IMA4 codes are 4 bits");

namespace holds_detail {

inline ZELRESULT putBool(IZELDICT* d, const char* key, bool value) {
  const uint8_t b = value ? 1 : 0;
  return d->PUTVALUE(kValueBool, &b, 1, key);
}

// The key of a list's next item: "1", "2", ...
struct ListKey {
  char text[12];
  explicit ListKey(uint32_t index) {
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(index) + 1);
  }
};

}  // namespace holds_detail

template <class Derived, class Traits>
class ContainerHoldsImpl : public Object<Derived, IZELCONTAINERHOLDS> {
 public:
  explicit ContainerHoldsImpl(void* owner) : Object<Derived, IZELCONTAINERHOLDS>(owner) {}

  ZELRESULT GETHOLDS(IZELDICT* out) override {
    using holds_detail::ListKey;
    using holds_detail::putBool;
    if (out == nullptr) return kResultFailed;
    ZELRESULT r = out->PUTVALUE(kValueString, Traits::kContainerName, 0, kHoldsName);
    if (r == kResultOk) r = putBool(out, kHoldsMarkers, Traits::kMarkers);
    if (r == kResultOk) r = putBool(out, kHoldsSustainLoop, Traits::kSustainLoop);
    if (r == kResultOk) r = putBool(out, kHoldsReleaseLoop, Traits::kReleaseLoop);
    if (r == kResultOk) r = putBool(out, kHoldsInstrument, Traits::kInstrument);
    if (r == kResultOk) r = putBool(out, kHoldsInfoTags, Traits::kInfoTags);
    if (r == kResultOk) r = putBool(out, kHoldsComments, Traits::kComments);
    if (r == kResultOk) r = putBool(out, kHoldsBext, Traits::kBext);
    const int32_t eightBit = Traits::kEightBit;
    if (r == kResultOk) r = out->PUTVALUE(kValueLong, &eightBit, 4, kHoldsEightBit);

    IZELDICT* text = nullptr;
    if (r == kResultOk) r = out->NEWSUBDICT(&text, kHoldsText);
    uint32_t n = 0;
    for (const char* const* key = Traits::kText; r == kResultOk && *key != nullptr; ++key)
      r = text->PUTVALUE(kValueString, *key, 0, ListKey(n++).text);

    IZELDICT* widths = nullptr;
    if (r == kResultOk) r = out->NEWSUBDICT(&widths, kHoldsPcmBits);
    n = 0;
    for (const int32_t bits : Traits::kPcmBits)
      if (r == kResultOk) r = widths->PUTVALUE(kValueLong, &bits, 4, ListKey(n++).text);

    IZELDICT* encodings = nullptr;
    if (r == kResultOk) r = out->NEWSUBDICT(&encodings, kHoldsEncodings);
    n = 0;
    for (const Encoding& e : kEncodings) {
      if (r != kResultOk || e.decoder == nullptr || !Traits::holdsEncoding(e)) continue;
      IZELDICT* item = nullptr;
      r = encodings->NEWSUBDICT(&item, ListKey(n++).text);
      const int32_t bits = codedBits(e);
      if (r == kResultOk) r = item->PUTVALUE(kValueId, e.decoder, sizeof(ZELID), kHoldsDecoder);
      if (r == kResultOk) r = item->PUTVALUE(kValueLong, &bits, 4, kHoldsBits);
    }
    return r;
  }
};

}  // namespace tav
