// RF64 and BW64: WAVE's chunks with a "ds64" chunk giving the sizes that
// do not fit 32 bits; the frame's WAVE parser reads both.
#include <cstring>

#include "formats/parsers.h"
#include "frame/containers/wave_parse.h"

namespace tav {

ZELRESULT parseRf64(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format, IZELDICT** anchors,
                    IZELDICT** info) {
  if (stream == nullptr || format == nullptr) return kResultFailed;
  char magic[4] = {};
  uint32_t got = 0;
  ZELRESULT r = stream->SETPOSITION(0);
  if (r == kResultOk) r = stream->READ(magic, sizeof magic, &got);
  if (r != kResultOk) return r;
  const WaveForm form =
      got == 4 && std::memcmp(magic, "BW64", 4) == 0 ? WaveForm::kBw64 : WaveForm::kRf64;
  return parseWaveStream(instance, stream, format, anchors, info, form);
}

}  // namespace tav
