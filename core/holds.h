// What each target container holds: the encodings and widths it stores, and
// of a sound beyond its samples its markers, loop and text; the warning for
// what an export into it drops. One table: a writer that learns to carry
// something changes its entry here, nothing else.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "describe.h"
#include "tavsound/types.h"

namespace tavcore {

// An encoding a container stores: its kind as -e names it ("signed",
// "float", ...), its widths (0 ends the list; a list that starts with 0: it
// has no width, as GSM 6.10) and the class that decodes it at each width
// (none: integer PCM).
struct EncodingHeld {
  const char* kind;
  int32_t bits[4];
  const ZELID* decoder[4];
};

struct Holds {
  bool markers;
  bool sustainLoop;
  // The text metadata fields it has a place for, by JSON name ("title", ...);
  // nullptr: none.
  const char* const* text;
  std::span<const EncodingHeld> encodings;
};

// The container written by a writer class ("WAVE", "AIFF", "snd") and what it
// holds; the name is empty for a class the table does not know.
struct ContainerHolds {
  const char* name;
  Holds holds;
};
ContainerHolds holdsOf(const ZELID& writerClass);

// "2 markers and the sustain loop": what of source the container drops;
// empty when it keeps everything.
std::string droppedBy(const ZELID& writerClass, const FileInfo& source);

// "dropped marker 3 at frame 5000: past the sound's 1000 frames": one line
// for each marker and loop of source past its last frame that the container
// would otherwise keep (writers never write them).
std::vector<std::string> droppedOutside(const ZELID& writerClass, const FileInfo& source);
// "the sustain loop names missing marker 7; dropped".
std::string missingLoopMarkerText(const FileInfo& source);

}  // namespace tavcore
