// What each target container holds: the encodings and widths it stores, and
// of a sound beyond its samples its markers, loop and text; the warning for
// what an export into it drops. The module says it (IZELCONTAINERHOLDS of the
// writer class), asked once per class.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "describe.h"
#include "platform.h"
#include "tavsound/types.h"

namespace tavcore {

// An encoding a container stores: its kind as -e names it ("signed",
// "float", ...), its widths (0: it has no width, as GSM 6.10) and the class
// that decodes it at each width (the null id: integer PCM).
struct EncodingHeld {
  std::string kind;
  std::vector<int32_t> bits;
  std::vector<ZELID> decoder;
};

struct Holds {
  bool markers = true;
  bool sustainLoop = true;
  bool releaseLoop = true;
  bool instrument = true;  // base note, detune, gain, key and velocity ranges
  bool infoTags = true, comments = true, bext = true;  // LIST "INFO" entries, COMT, bext
  // The text metadata fields it has a place for, by JSON name ("title", ...);
  // empty: none.
  std::vector<std::string> text;
  std::vector<EncodingHeld> encodings;
};

// The container written by a writer class ("WAVE", "AIFF", "snd") and what it
// holds. A class that does not say is taken to hold all of a sound beside the
// samples, and the encodings of WAVE, under no name of its own (empty).
struct ContainerHolds {
  std::string name;
  Holds holds;
};
ContainerHolds holdsOf(tavplatform::Host& host, const ZELID& writerClass);

// "2 markers and the sustain loop": what of source the container drops;
// empty when it keeps everything (the name of the program that wrote the
// source is not counted).
std::string droppedBy(const Holds& holds, const FileInfo& source);

// "dropped marker 3 at frame 5000: past the sound's 1000 frames": one line
// for each marker and loop of source past its last frame that the container
// would otherwise keep (writers never write them).
std::vector<std::string> droppedOutside(const Holds& holds, const FileInfo& source);
// "the sustain loop names missing marker 7; dropped".
std::string missingLoopMarkerText(const FileInfo& source);

}  // namespace tavcore
