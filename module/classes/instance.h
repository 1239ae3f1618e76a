// Instance records of TAVSOUND's classes: the host header, then the class's
// own fields.
#pragma once

#include "frame/containers/records.h"
#include "frame/instance.h"

namespace tav {

// CSOUNDSERVICES, IMA4, ADPCM: no class fields.
using ServicesInstance = PlainInstance;
// SNDAGENT keeps the sound; AIFF and WAVE keep the anchor collection too.
using AiffInstance = AnchoredInstance;
using WaveInstance = AnchoredInstance;

}  // namespace tav
