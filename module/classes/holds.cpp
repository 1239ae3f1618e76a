// IZELCONTAINERHOLDS of the three writer classes.
#include "classes/builders.h"
#include "classes/sound_classes.h"

namespace tav {

// Reached through kAskedFor in the class table, not a WAVE interface row, which is why it has a
// plain name without BUILD_.
ZELRESULT buildWaveHolds(void* instance, void** out) {
  return build<WAVE_IZELCONTAINERHOLDS>(instance, out);
}
ZELRESULT buildAiffHolds(void* instance, void** out) {
  return build<AIFF_IZELCONTAINERHOLDS>(instance, out);
}
ZELRESULT buildSndHolds(void* instance, void** out) {
  return build<SNDAGENT_IZELCONTAINERHOLDS>(instance, out);
}

}  // namespace tav
