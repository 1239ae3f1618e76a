// The header parsers of the three sound classes and the AIFF marker helpers.
// Each parser takes an opened stream over the whole file (it holds its own
// reference while it runs) and fills the record; instance is the class
// instance whose host services it uses.
#pragma once

#include <cstdint>

#include "formats/datastream.h"
#include "tavsound/interfaces.h"

namespace tav {

ZELRESULT _PARSEWAVESTREAM(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format);
// anchors receives the marker dictionary when a "MARK" chunk is walked; the
// caller owns it, also when the parse fails.
ZELRESULT _PARSEAIFFSTREAM(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format,
                           IZELDICT** anchors);
ZELRESULT _PARSESNDSTREAM(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format);

// Reads a "MARK" body from the data stream's position up to bodyEnd into a new
// anchor dictionary: key "%d" of the marker id, value a dictionary with
// "Anchor_FrameStart", "Anchor_Label" and "Anchor_ID". Broken records end the
// marker list; they never read past bodyEnd.
ZELRESULT _CREATEANCHORDICT(void* instance, ZELDATASTREAM& data, uint32_t bodyEnd, IZELDICT** out);
// BEGIN, one RECEIVEANCHOR per entry in the dictionary's order, END always.
ZELRESULT _PASSANCHORDICT(IZELRECEPTORANCHOR* receptor, IZELDICT* anchors);

// Finds the decompressor for a compressed format; the record then describes
// the decoded sound and iCompressionType names the decompressor.
ZELRESULT findDecompressor(void* instance, uint32_t formatCode, ZELSOUNDFORMAT* format);

inline constexpr const char* kAnchorFrameStart = "Anchor_FrameStart";
inline constexpr const char* kAnchorLabel = "Anchor_Label";
inline constexpr const char* kAnchorId = "Anchor_ID";
inline constexpr const char* kAnchorTimeStart = "Anchor_TimeStart";

}  // namespace tav
