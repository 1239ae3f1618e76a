// The WAVE header writer, shared by the classes that write WAVE's chunks.
#pragma once

#include "frame/containers/header_out.h"
#include "frame/containers/records.h"

namespace tav {

// keepCompressed: the samples that follow are the codec's blocks or packets
// as stored (IMA ADPCM, or another codec WAVE names). bigEndian: a RIFX form,
// every field big-endian (PCM only). Consumes the instance's anchor
// collection once its markers are written.
ZELRESULT writeWaveHeader(IZELSTREAM* stream, const ZELSOUNDFORMAT& format, bool keepCompressed,
                          AnchoredInstance& instance, HeaderRequest& request,
                          bool bigEndian = false);

}  // namespace tav
