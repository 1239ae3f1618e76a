// Markers on import: a "MARK" body becomes an anchor dictionary, and the
// anchors go to the host's anchor receptor.
#pragma once

#include <cstdint>

#include "frame/containers/datastream.h"
#include "tavsound/anchors.h"
#include "tavsound/interfaces.h"

namespace tav {

// Reads a "MARK" body from the data stream's position up to bodyEnd into a new
// anchor dictionary: key "%d" of the marker id, value a dictionary with
// "Anchor_FrameStart", "Anchor_Label" and, withIds, "Anchor_ID". Broken records
// end the marker list; they never read past bodyEnd.
ZELRESULT _CREATEANCHORDICT(void* instance, ZELDATASTREAM& data, uint32_t bodyEnd, IZELDICT** out,
                            bool withIds);
// BEGIN, one RECEIVEANCHOR per entry in the dictionary's order, then one for
// the description when there is one, END always. Either dictionary may be
// null.
ZELRESULT _PASSANCHORDICT(IZELRECEPTORANCHOR* receptor, IZELDICT* anchors,
                          IZELDICT* info = nullptr);

}  // namespace tav
