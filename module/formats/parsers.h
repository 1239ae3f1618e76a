// The header parsers of the three sound classes.
// Each parser takes an opened stream over the whole file (it holds its own
// reference while it runs) and fills the record; instance is the class
// instance whose host services it uses.
#pragma once

#include <cstdint>

#include "frame/containers/anchors.h"
#include "frame/containers/encoding.h"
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


}  // namespace tav
