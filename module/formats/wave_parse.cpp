// RIFF WAVE header parsing, on the frame's WAVE parser.
#include "formats/parsers.h"
#include "frame/containers/wave_parse.h"

namespace tav {

ZELRESULT _PARSEWAVESTREAM(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format,
                           IZELDICT** anchors, IZELDICT** info) {
  return parseWaveStream(instance, stream, format, anchors, info, WaveForm::kRiff);
}

}  // namespace tav
