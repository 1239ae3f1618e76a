// Instance records of container classes: the host header, then the sound.
// A container module's classes use these (or records that start with them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/instance.h"

namespace tav {

// What every container class keeps: the sound it read or writes, where its
// samples lie and how the reader delivers them.
struct SoundInstance {
  ZELHOSTHEADER header;
  ZELSOUNDFORMAT format;
  uint32_t dataStart;
  uint32_t dataLength;
  uint32_t readFlags;
};

// A container that writes markers: the sound fields, then the anchor
// collection of an export (the markers, and the sound's description when the
// source sent one).
struct AnchoredInstance {
  SoundInstance sound;
  uint32_t markerBytes;
  IZELDICT* anchorDict;
  IZELDICT* infoDict;
};
// Drops an export's anchor collection (markers and description).
inline void releaseAnchorCollection(AnchoredInstance& instance) {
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
static_assert(offsetof(AnchoredInstance, sound) == 0);
static_assert(sizeof(SoundInstance) == 416);
static_assert(sizeof(AnchoredInstance) == 440);

// The sound fields of any container instance.
inline SoundInstance* soundInstance(void* instance) {
  return static_cast<SoundInstance*>(instance);
}

}  // namespace tav
