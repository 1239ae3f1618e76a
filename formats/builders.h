// The exported builders of TAVFORMATS's class table, one per (class,
// interface), and its create and destroy functions.
#pragma once

#include "tavsound/exports.h"

// CLASS is pasted into each name as written, so AU gives _ZELCREATE_AU and BUILD_AU_IZELREADER.
// The last declaration brings its own semicolon, so a use of the macro needs none. The macro sets
// no linkage itself; that comes from the place where it is used.
#define TAVFORMATS_DECLARE_SOUND_CLASS(CLASS)                                       \
  TAVSOUND_EXPORT ZELRESULT _ZELCREATE_##CLASS(void*);                              \
  TAVSOUND_EXPORT void _ZELDESTROY_##CLASS(void*);                                  \
  TAVSOUND_EXPORT ZELRESULT BUILD_##CLASS##_IZELREGISTER(void*, void**);            \
  TAVSOUND_EXPORT ZELRESULT BUILD_##CLASS##_IZELAGENT(void*, void**);               \
  TAVSOUND_EXPORT ZELRESULT BUILD_##CLASS##_IZELREADER(void*, void**);              \
  TAVSOUND_EXPORT ZELRESULT BUILD_##CLASS##_IZELSOUNDSTREAM(void*, void**);         \
  TAVSOUND_EXPORT ZELRESULT BUILD_##CLASS##_IZELWRITER(void*, void**);              \
  TAVSOUND_EXPORT ZELRESULT BUILD_##CLASS##_IZELRECEPTORSOUNDBUFFER(void*, void**); \
  TAVSOUND_EXPORT ZELRESULT BUILD_##CLASS##_IZELRECEPTORANCHOR(void*, void**);

namespace tav {
// IZELCONTAINERHOLDS, answered to a caller that asks.
ZELRESULT buildAuHolds(void* instance, void** out);
ZELRESULT buildCafHolds(void* instance, void** out);
ZELRESULT buildRifxHolds(void* instance, void** out);
ZELRESULT buildRf64Holds(void* instance, void** out);
ZELRESULT buildFlacHolds(void* instance, void** out);
ZELRESULT buildHcomHolds(void* instance, void** out);
ZELRESULT buildSd2Holds(void* instance, void** out);
ZELRESULT buildRawGsmHolds(void* instance, void** out);
}  // namespace tav

extern "C" {
// Used inside extern "C" and outside the namespace, so that the symbols keep exactly the pasted
// names, without C++ mangling. A definition must have the same linkage and signature to match.
// Each class listed here also has its Holds builder in namespace tav above, which has C++ linkage
// and no export mark.
TAVFORMATS_DECLARE_SOUND_CLASS(AU)
TAVFORMATS_DECLARE_SOUND_CLASS(CAF)
TAVFORMATS_DECLARE_SOUND_CLASS(RIFX)
TAVFORMATS_DECLARE_SOUND_CLASS(RF64)
TAVFORMATS_DECLARE_SOUND_CLASS(FLAC)
TAVFORMATS_DECLARE_SOUND_CLASS(HCOM)
TAVFORMATS_DECLARE_SOUND_CLASS(SD2)
TAVFORMATS_DECLARE_SOUND_CLASS(RAWGSM)
}
