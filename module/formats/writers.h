// Header writers of TAVSOUND's three export formats, over the frame's byte
// builder.
#pragma once

#include "classes/instance.h"
#include "frame/containers/header_out.h"
#include "frame/containers/wave_write.h"

namespace tav {

// keepCompressed: the samples that follow are the codec's blocks or packets
// as stored (IMA ADPCM for WAVE, IMA4 for AIFC and snd).
// Both consume the instance's anchor collection once its markers are written
// (the WAVE writer is the frame's, frame/containers/wave_write.h).
ZELRESULT writeAiffHeader(IZELSTREAM* stream, const ZELSOUNDFORMAT& format, bool keepCompressed,
                          AiffInstance& instance, HeaderRequest& request);
ZELRESULT writeSndHeader(IZELSTREAM* stream, const ZELSOUNDFORMAT& format, bool keepCompressed,
                         HeaderRequest& request);

}  // namespace tav
