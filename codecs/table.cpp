// TAVCODECS: decoders (and encoders) of the encodings TAVSOUND's readers meet
// beyond PCM and IMA, offered to them through the host's registry. Its classes, their
// registry entries and the class table the frame walks.
#include "codecs/builders.h"
#include "frame/classtable.h"
#include "frame/register.h"
#include "tavsound/ids.h"

// Builds by macro what a codec class needs to be registered and created: its plain class, a
// register class that adds its registry entries, an array pairing interfaces with builders, and a
// row in kClassTable. The macros come in three families, for decoding, for both directions and for
// encoding. The CLASS token is pasted into every name, so one spelling ties the steps together.
// moduleClassTable hands out the finished table.
#define TAVCODECS_PLAIN_CLASS(CLASS)                                                  \
  TAV_DEFINE_PLAIN_CLASS(CLASS)                                                       \
  namespace tav {                                                                     \
  using CLASS##_IZELREGISTER = EntryRegister<CLSID_##CLASS, IID_IZELSOUNDDECOMPRESS>; \
  }                                                                                   \
  TAV_DEFINE_BUILDER(CLASS, IZELREGISTER, tav::CLASS##_IZELREGISTER)

// MAC3, MAC6 and MSADPCM get registry entries like a working decoder; the refusal comes only when
// their CANINFLATE is asked.
TAVCODECS_PLAIN_CLASS(MAC3)
TAVCODECS_PLAIN_CLASS(MAC6)
TAVCODECS_PLAIN_CLASS(MSADPCM)
TAVCODECS_PLAIN_CLASS(HCOMDECODE)

namespace tav {
// A codec that decodes and encodes: an entry for each interface.
template <const ZELID& ClassId>
class CodecRegister final : public Object<CodecRegister<ClassId>, IZELREGISTER> {
 public:
  using Object<CodecRegister<ClassId>, IZELREGISTER>::Object;
  // Both entries carry the same class id and differ only in the interface, so a search for a
  // decoder or for an encoder can lead to this class.
  ZELRESULT REGISTER(IZELCACHE* cache, IZELDICT* registry) override {
    // Without a cache the call fails before the registry is touched.
    if (cache == nullptr) return kResultFailed;
    IZELDICT* entry = nullptr;
    const ZELRESULT r = addEntry(cache, registry, ClassId, IID_IZELSOUNDDECOMPRESS, &entry);
    // A failed decoder entry ends the call with its own result, and the encoder entry is not
    // tried.
    if (r != kResultOk) return r;
    return addEntry(cache, registry, ClassId, IID_IZELSOUNDCOMPRESS, &entry);
  }
};
}  // namespace tav

// Only the class id is passed on, since CodecRegister itself names both interfaces.
#define TAVCODECS_CODEC_CLASS(CLASS)                         \
  TAV_DEFINE_PLAIN_CLASS(CLASS)                              \
  namespace tav {                                            \
  using CLASS##_IZELREGISTER = CodecRegister<CLSID_##CLASS>; \
  }                                                          \
  TAV_DEFINE_BUILDER(CLASS, IZELREGISTER, tav::CLASS##_IZELREGISTER)
// A class listed here needs TAVCODECS_CODEC_ROW below: it registers for both interfaces, so its
// array must offer a builder for both.
TAVCODECS_CODEC_CLASS(ULAW)
TAVCODECS_CODEC_CLASS(ALAW)
TAVCODECS_CODEC_CLASS(FL32)
TAVCODECS_CODEC_CLASS(FL64)
TAVCODECS_CODEC_CLASS(GSM)
TAVCODECS_CODEC_CLASS(FLACFRAMES)

// The encoders: one registry entry each, for the receptors' encoder search.
#define TAVCODECS_ENCODER_CLASS(CLASS)                                              \
  TAV_DEFINE_PLAIN_CLASS(CLASS)                                                     \
  namespace tav {                                                                   \
  using CLASS##_IZELREGISTER = EntryRegister<CLSID_##CLASS, IID_IZELSOUNDCOMPRESS>; \
  }                                                                                 \
  TAV_DEFINE_BUILDER(CLASS, IZELREGISTER, tav::CLASS##_IZELREGISTER)
TAVCODECS_ENCODER_CLASS(PCMENCODE)
TAVCODECS_ENCODER_CLASS(IMAENCODE)

namespace tav {
namespace {

// For MAC3 this defines kMAC3Interfaces. The register builder comes from the macros above, the
// decompress builder from the codec's own source.
#define TAVCODECS_DECODER_ROW(CLASS)                                   \
  const InterfaceRow k##CLASS##Interfaces[] = {                        \
      {&IID_IZELREGISTER, BUILD_##CLASS##_IZELREGISTER},               \
      {&IID_IZELSOUNDDECOMPRESS, BUILD_##CLASS##_IZELSOUNDDECOMPRESS}, \
  };
// The third row is the encoder's; for ULAW its builder is defined in codecs/sample_encode.cpp.
#define TAVCODECS_CODEC_ROW(CLASS)                                     \
  const InterfaceRow k##CLASS##Interfaces[] = {                        \
      {&IID_IZELREGISTER, BUILD_##CLASS##_IZELREGISTER},               \
      {&IID_IZELSOUNDDECOMPRESS, BUILD_##CLASS##_IZELSOUNDDECOMPRESS}, \
      {&IID_IZELSOUNDCOMPRESS, BUILD_##CLASS##_IZELSOUNDCOMPRESS},     \
  };
// These arrays must come before kClassTable, whose rows name them and take their lengths.
TAVCODECS_CODEC_ROW(ULAW)
TAVCODECS_CODEC_ROW(ALAW)
TAVCODECS_CODEC_ROW(FL32)
TAVCODECS_CODEC_ROW(FL64)
TAVCODECS_CODEC_ROW(GSM)
TAVCODECS_CODEC_ROW(FLACFRAMES)
TAVCODECS_DECODER_ROW(MAC3)
TAVCODECS_DECODER_ROW(MAC6)
TAVCODECS_DECODER_ROW(MSADPCM)
TAVCODECS_DECODER_ROW(HCOMDECODE)

#define TAVCODECS_ENCODER_ROW(CLASS)                               \
  const InterfaceRow k##CLASS##Interfaces[] = {                    \
      {&IID_IZELREGISTER, BUILD_##CLASS##_IZELREGISTER},           \
      {&IID_IZELSOUNDCOMPRESS, BUILD_##CLASS##_IZELSOUNDCOMPRESS}, \
  };
TAVCODECS_ENCODER_ROW(PCMENCODE)
TAVCODECS_ENCODER_ROW(IMAENCODE)

constexpr uint32_t kPlainSize = sizeof(PlainInstance);

// countOf reads the length from the array, 2 for a decoder or encoder and 3 for a codec, so a row
// added to an array needs no change here.
#define TAVCODECS_CLASS(CLASS)                                                                 \
  {                                                                                            \
    &CLSID_##CLASS, kPlainSize, _ZELCREATE_##CLASS, _ZELDESTROY_##CLASS, k##CLASS##Interfaces, \
        countOf(k##CLASS##Interfaces)                                                          \
  }

// A new class needs its row here as well as the macros above; without it the class is absent from
// the table the frame receives.
const ClassRow kClassTable[] = {
    TAVCODECS_CLASS(ULAW),    TAVCODECS_CLASS(ALAW),       TAVCODECS_CLASS(FL32),
    TAVCODECS_CLASS(FL64),    TAVCODECS_CLASS(MAC3),       TAVCODECS_CLASS(MAC6),
    TAVCODECS_CLASS(MSADPCM), TAVCODECS_CLASS(PCMENCODE),  TAVCODECS_CLASS(IMAENCODE),
    TAVCODECS_CLASS(GSM),     TAVCODECS_CLASS(FLACFRAMES), TAVCODECS_CLASS(HCOMDECODE),
};

}  // namespace

ClassTable moduleClassTable() {
  // The rows have static storage, so they outlast this call.
  return tableOf(kClassTable);
}

}  // namespace tav
