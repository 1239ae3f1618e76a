// TAVFORMATS's sound classes: the frame's container templates on each
// class's traits, their builders and create and destroy functions.
#include "formats/builders.h"
#include "formats/traits.h"
#include "frame/classtable.h"
#include "frame/containers/anchor_receptor.h"
#include "frame/containers/holds.h"
#include "frame/containers/reader.h"
#include "frame/containers/receptor.h"
#include "frame/containers/register.h"
#include "frame/containers/soundstream.h"
#include "frame/containers/writer.h"

// Every class keeps the anchor collection of an export (its description).
#define TAVFORMATS_SOUND_CLASS(CLASS, TRAITS)                                                      \
  namespace tav {                                                                                  \
  class CLASS##_IZELREADER final : public ReaderImpl<CLASS##_IZELREADER, TRAITS> {                 \
   public:                                                                                         \
    using ReaderImpl::ReaderImpl;                                                                  \
  };                                                                                               \
  class CLASS##_IZELSOUNDSTREAM final : public SoundStreamImpl<CLASS##_IZELSOUNDSTREAM, TRAITS> {  \
   public:                                                                                         \
    using SoundStreamImpl::SoundStreamImpl;                                                        \
  };                                                                                               \
  class CLASS##_IZELRECEPTORSOUNDBUFFER final                                                      \
      : public ReceptorImpl<CLASS##_IZELRECEPTORSOUNDBUFFER, TRAITS> {                             \
   public:                                                                                         \
    using ReceptorImpl::ReceptorImpl;                                                              \
  };                                                                                               \
  class CLASS##_IZELCONTAINERHOLDS final                                                           \
      : public ContainerHoldsImpl<CLASS##_IZELCONTAINERHOLDS, TRAITS> {                            \
   public:                                                                                         \
    using ContainerHoldsImpl::ContainerHoldsImpl;                                                  \
  };                                                                                               \
  class CLASS##_IZELRECEPTORANCHOR final : public AnchorReceptorImpl<CLASS##_IZELRECEPTORANCHOR> { \
   public:                                                                                         \
    using AnchorReceptorImpl::AnchorReceptorImpl;                                                  \
  };                                                                                               \
  using CLASS##_IZELWRITER = WriterImpl<TRAITS>;                                                   \
  using CLASS##_IZELREGISTER = SoundRegister<TRAITS>;                                              \
  using CLASS##_IZELAGENT = SoundAgent<TRAITS>;                                                    \
  }                                                                                                \
  extern "C" {                                                                                     \
  TAVSOUND_EXPORT ZELRESULT _ZELCREATE_##CLASS(void* instance) {                                   \
    return tav::zeroClassFields<TRAITS::Instance>(instance);                                       \
  }                                                                                                \
  TAVSOUND_EXPORT void _ZELDESTROY_##CLASS(void* instance) {                                       \
    if (instance != nullptr)                                                                       \
      tav::releaseAnchorCollection(*static_cast<TRAITS::Instance*>(instance));                     \
  }                                                                                                \
  }                                                                                                \
  TAV_DEFINE_BUILDER(CLASS, IZELREGISTER, tav::CLASS##_IZELREGISTER)                               \
  TAV_DEFINE_BUILDER(CLASS, IZELAGENT, tav::CLASS##_IZELAGENT)                                     \
  TAV_DEFINE_BUILDER(CLASS, IZELREADER, tav::CLASS##_IZELREADER)                                   \
  TAV_DEFINE_BUILDER(CLASS, IZELSOUNDSTREAM, tav::CLASS##_IZELSOUNDSTREAM)                         \
  TAV_DEFINE_BUILDER(CLASS, IZELWRITER, tav::CLASS##_IZELWRITER)                                   \
  TAV_DEFINE_BUILDER(CLASS, IZELRECEPTORSOUNDBUFFER, tav::CLASS##_IZELRECEPTORSOUNDBUFFER)         \
  TAV_DEFINE_BUILDER(CLASS, IZELRECEPTORANCHOR, tav::CLASS##_IZELRECEPTORANCHOR)

// Turns each sound class into its full set of container types by one macro line: a class token and
// a traits type go in, and out come five final classes, three aliases, a create and destroy pair
// with C linkage, and seven builders. Create zeroes the fields of the traits' Instance, the
// containers then work on that instance, and destroy releases its anchor collection, doing nothing
// for null. The holds classes get no builder from the macro, so the functions at the end build
// them, one for each class.
TAVFORMATS_SOUND_CLASS(AU, tav::AuTraits)
TAVFORMATS_SOUND_CLASS(CAF, tav::CafTraits)
TAVFORMATS_SOUND_CLASS(RIFX, tav::RifxTraits)
TAVFORMATS_SOUND_CLASS(RF64, tav::Rf64Traits)
TAVFORMATS_SOUND_CLASS(FLAC, tav::FlacTraits)
TAVFORMATS_SOUND_CLASS(HCOM, tav::HcomTraits)
TAVFORMATS_SOUND_CLASS(SD2, tav::Sd2Traits)
TAVFORMATS_SOUND_CLASS(RAWGSM, tav::RawGsmTraits)

namespace tav {
// The holds builders have to follow the macro lines, since build needs the complete class and
// these classes are defined only in this source file. Code elsewhere can't name
// AU_IZELCONTAINERHOLDS, so a plain function with untyped pointers is its way to one. The result
// of build goes back unchanged, so a failure reaches the caller as it is.
ZELRESULT buildAuHolds(void* instance, void** out) {
  return build<AU_IZELCONTAINERHOLDS>(instance, out);
}
// The class name is pasted from the macro's first argument: CAF gives CAF_IZELCONTAINERHOLDS here
// and _ZELCREATE_CAF among the C functions. That argument must therefore be a bare identifier,
// used once, as a second line with the same one would define the same names again.
ZELRESULT buildCafHolds(void* instance, void** out) {
  return build<CAF_IZELCONTAINERHOLDS>(instance, out);
}
// The macro opens and closes namespace tav itself, so its lines stand outside this block; put
// inside, they would declare tav::tav::RIFX_IZELCONTAINERHOLDS. Its traits are written with tav::
// because the C functions, which lie outside the namespace, name them too.
ZELRESULT buildRifxHolds(void* instance, void** out) {
  return build<RIFX_IZELCONTAINERHOLDS>(instance, out);
}
ZELRESULT buildRf64Holds(void* instance, void** out) {
  return build<RF64_IZELCONTAINERHOLDS>(instance, out);
}
// For FLAC, writeFlacHeader releases the instance's anchor collection on every return, failures
// included. The release in _ZELDESTROY_FLAC thus also covers an instance let go before a header
// was written, and must bear a collection that is already gone.
ZELRESULT buildFlacHolds(void* instance, void** out) {
  return build<FLAC_IZELCONTAINERHOLDS>(instance, out);
}
ZELRESULT buildHcomHolds(void* instance, void** out) {
  return build<HCOM_IZELCONTAINERHOLDS>(instance, out);
}
ZELRESULT buildSd2Holds(void* instance, void** out) {
  return build<SD2_IZELCONTAINERHOLDS>(instance, out);
}
// A new sound class needs both a macro line above and a function like this one. With the macro
// line alone it compiles, but nothing here would build its holds class.
ZELRESULT buildRawGsmHolds(void* instance, void** out) {
  return build<RAWGSM_IZELCONTAINERHOLDS>(instance, out);
}
}  // namespace tav
