// The WAVE header parser, shared by every class that reads WAVE's chunks:
// RIFF (little-endian), RIFX (big-endian), RF64 and BW64 (64-bit sizes).
#pragma once

#include <cstdint>

#include "tavsound/interfaces.h"

namespace tav {

enum class WaveForm : uint8_t { kRiff, kRifx, kRf64, kBw64 };

// Fills the record from a stream over the whole file. anchors receives the
// marker dictionary when the file has cue points, info the description when
// it has one; the caller owns both, also when the parse fails, and either
// may be null when the caller does not want it.
ZELRESULT parseWaveStream(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format,
                          IZELDICT** anchors, IZELDICT** info, WaveForm form);

}  // namespace tav
