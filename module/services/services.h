// CSOUNDSERVICES: the sound header dictionary, the decompressor search and the
// decompressed stream.
#pragma once

#include "frame/object.h"
#include "frame/ref.h"
#include "tavsound/interfaces.h"

namespace tav {

// The decompressed stream: IZELSTREAM's slots, then the module's own
// _INITIALIZE.
struct IDECOMPRESSEDSTREAM : IZELSTREAM {
  virtual ZELRESULT _INITIALIZE(IZELSOUNDDECOMPRESS* decompressor, IZELSTREAM* source,
                                IZELDICT* headerDict) = 0;
};

// Context of the registry walk of FINDDECOMPRESSORCLSID.
struct DECOMPRESSORSEARCH {
  ZELRESULT status;  // kResultCannotInflate, the last refusal, or 0 once accepted
  IZELDICT* headerDict;
  ZELID foundClassId;
  ZELID wantedInterfaceId;
  IZELHOST* host;
};

}  // namespace tav
