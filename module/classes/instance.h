// Instance records of TAVSOUND's classes: the host header, then the class's
// own fields.
#pragma once

#include <cstddef>

#include "frame/instance.h"

namespace tav {

// CSOUNDSERVICES, IMA4, ADPCM: no class fields.
using ServicesInstance = PlainInstance;

// WAVE, SNDAGENT.
struct SoundInstance {
  ZELHOSTHEADER header;
  ZELSOUNDFORMAT format;
  uint32_t dataStart;
  uint32_t dataLength;
  uint32_t readFlags;
};

// AIFF and WAVE: the sound fields, then the anchor collection of an export
// (the markers, and the sound's description when the source sent one).
struct AiffInstance {
  SoundInstance sound;
  uint32_t markerBytes;
  IZELDICT* anchorDict;
  IZELDICT* infoDict;
};
using WaveInstance = AiffInstance;

// Drops an export's anchor collection (markers and description).
inline void releaseAnchorCollection(AiffInstance& instance) {
  instance.markerBytes = 0;
  if (IZELDICT* dict = instance.anchorDict) {
    instance.anchorDict = nullptr;
    dict->RELEASE();
  }
  if (IZELDICT* dict = instance.infoDict) {
    instance.infoDict = nullptr;
    dict->RELEASE();
  }
}

static_assert(offsetof(SoundInstance, format) == sizeof(ZELHOSTHEADER));
static_assert(offsetof(AiffInstance, sound) == 0);
static_assert(sizeof(SoundInstance) == 416);
static_assert(sizeof(AiffInstance) == 440);

}  // namespace tav
