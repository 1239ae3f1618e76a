// The header parsers of the three sound classes and the AIFF marker helpers.
// Each parser takes an opened stream over the whole file (it holds its own
// reference while it runs) and fills the record; instance is the class
// instance whose host services it uses.
#pragma once

#include <cstdint>

#include "formats/datastream.h"
#include "tavsound/anchors.h"
#include "tavsound/interfaces.h"

namespace tav {

// anchors receives the marker dictionary when the file has markers ("MARK",
// "cue "), info the sound's description when it has one (text, instrument,
// loop marker names, channel layout); the caller owns both, also when the
// parse fails. Either may be null when the caller does not want it; without
// info no description is built, the loop's markers are taken out of the
// anchors and markers carry no id (else they stay, marked as the loop's).
ZELRESULT _PARSEWAVESTREAM(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format,
                           IZELDICT** anchors = nullptr, IZELDICT** info = nullptr);
ZELRESULT _PARSEAIFFSTREAM(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format,
                           IZELDICT** anchors, IZELDICT** info = nullptr);
ZELRESULT _PARSESNDSTREAM(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format);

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

// Finds the decompressor for a compressed format; the record then describes
// the decoded sound and iCompressionType names the decompressor.
ZELRESULT findDecompressor(void* instance, uint32_t formatCode, ZELSOUNDFORMAT* format);

}  // namespace tav
