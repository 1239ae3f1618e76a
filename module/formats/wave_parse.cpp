// RIFF WAVE header parsing, on the frame's WAVE parser.
#include "frame/containers/wave_parse.h"

#include "formats/parsers.h"
#include "frame/containers/encoding.h"

namespace tav {

ZELRESULT findDecompressor(void* instance, uint32_t formatCode, ZELSOUNDFORMAT* format) {
  return findDecoder(instance, formatCode, format);
}

ZELRESULT _PARSEWAVESTREAM(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format,
                           IZELDICT** anchors, IZELDICT** info) {
  return parseWaveStream(instance, stream, format, anchors, info, WaveForm::kRiff);
}

}  // namespace tav
