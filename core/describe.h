// What a sound is, as the module reads its header: what `info` tells and
// the C API's sound info hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "failure.h"
#include "input.h"
#include "open_file.h"
#include "platform.h"

namespace tavcore {

struct Marker {
  int32_t id;
  uint32_t frame;
  std::string label;
  int32_t sustainLoop = 0;  // kSustainLoopBegin / kSustainLoopEnd bits: bounds the loop
  int32_t releaseLoop = 0;  // the same bits for the release loop
  bool outside = false;     // past the sound's last frame: writers drop it
};

// A loop: its frames, the ids of the markers it runs between (when it has
// markers) and its play mode (1 forward, 2 forward-backward).
struct Loop {
  uint32_t startFrame = 0, endFrame = 0;
  bool hasMarkers = false;
  int32_t startMarker = 0, endMarker = 0;
  int32_t mode = 1;
};

struct FileInfo {
  std::string path;
  bool ok = false;
  Failure failure;          // when not ok
  bool isResource = false;  // an snd resource of a resource file
  int32_t resourceId = 0;
  bool hasName = false;
  std::string resourceName;  // UTF-8
  // For list: the other snd resources whose references point at this body
  // (the first of them names the rest, the rest name the first).
  std::vector<int32_t> sharesBodyWith;
  std::string container, encoding;
  // A sound no module decodes: described from its header, not decoded.
  bool decoded = true;
  std::string encodingCode;  // "WAVE format 0x0031", when not decoded
  ZELID compression{};       // the class that decodes it (null: PCM)
  uint32_t pcmLayout = 0;    // PCM laid out otherwise than the container's own (kPcmLayout*)
  // Counts, offsets and sizes are unsigned 32-bit values, as the record means them.
  int32_t rate = 0, channels = 0, bits = 0;  // bits: the decoded samples' width
  // The width as stored where the decoded one is wider (an 8-bit FLAC
  // stream decodes to 16 bits), else 0.
  int32_t storedBits = 0;
  double exactRate = 0;  // the rate with its fraction (22254.545...); rate is its whole part
  uint32_t frames = 0;
  double duration = 0;
  uint32_t dataOffset = 0, dataSize = 0;
  int32_t blockAlign = 0;
  // The data bytes the header declares when the file holds fewer (0: whole).
  uint32_t declaredSize = 0;
  bool hasLoop = false;
  uint32_t loopStart = 0, loopEnd = 0;
  Loop loop;  // the sustain loop, when hasLoop (loopStart, loopEnd as its frames)
  // A bound past the sound's last frame (the loop then has its frames in
  // loopStart, loopEnd even when empty or inverted): writers drop it.
  bool loopOutside = false;
  bool hasReleaseLoop = false;
  Loop releaseLoop;
  bool releaseLoopOutside = false;
  // The file's loop names a marker the file lacks: the module dropped it.
  bool hasMissingLoopMarker = false;
  int32_t missingLoopMarker = 0;
  std::vector<Marker> markers;  // every marker, the loops' among them, in the file's order
  size_t textItems = 0;         // text metadata items (names, annotations) the file carries
  // The text, by its JSON name ("title", "artist", ...), in kMetadataFields order.
  std::vector<std::pair<std::string, std::string>> metadata;
  // The other LIST "INFO" entries, by four-character id, in id order.
  std::vector<std::pair<std::string, std::string>> tags;
  // AIFF "COMT" comments in the file's order: seconds since 1904 (UTC), the
  // marker they are about (0: none) and the text.
  struct Comment {
    uint32_t time = 0;
    int32_t marker = 0;
    std::string text;
  };
  std::vector<Comment> comments;
  // A broadcast WAVE "bext" chunk's fields.
  bool hasBext = false;
  struct Bext {
    std::string description, originator, originatorReference, date, time;
    uint64_t timeReference = 0;  // samples since midnight
  } bext;
  bool hasChannelMask = false;
  uint32_t channelMask = 0;  // WAVE speaker positions
  bool hasInstrument = false;
  struct Instrument {
    int32_t baseNote = 60, detune = 0, lowNote = 0, highNote = 127, lowVelocity = 0,
            highVelocity = 127, gain = 0;
  } instrument;
};

// The text fields `info` shows: the description's key and the JSON name.
struct MetadataField {
  const char* key;
  const char* json;
  const char* label;  // in the block output
  // The program that wrote the file, not text of the sound's own: a target
  // without a place for it drops it unwarned.
  bool writingProgram = false;
};
extern const MetadataField kMetadataFields[6];
// "FL FR FC LFE BL BR" of a WAVE channel mask.
std::string speakerNames(uint32_t mask);
// A time stored as seconds since 1904 (UTC), as "2026-12-31 23:59:59".
std::string macTimeText(uint32_t seconds);

// Reads the sound's header through the module.
FileInfo describe(tavplatform::Host& host, const SoundBytes& source);
// Why a reader of classId refused a file with r before writing anything,
// where the class tells more than the code: empty when it does not (raw GSM
// has no header to be damaged, so its refusal is of a frame).
std::string readerRefusal(const ZELID& classId, ZELRESULT r);
// The container's code of a stored encoding ("WAVE format 0x0031").
std::string encodingCodeText(const ZELSOUNDFORMAT& format);
// The same for a sound of an input, a resource's id and name included.
FileInfo describe(tavplatform::Host& host, const InputSound& source);
// A failure to open an input, in the same shape.
FileInfo describeFailure(const std::string& path, const Failure& failure);
// "past the sound's 1000 frames".
std::string pastTheSound(const FileInfo& info);
// "forward", "forward-backward" of a loop's play mode.
const char* loopModeName(int32_t mode);
// The samples' width the file states: as stored where that differs from the
// decoded width, else the decoded one.
inline int32_t sampleBits(const FileInfo& info) {
  return info.storedBits != 0 ? info.storedBits : info.bits;
}
// The rate for people: whole, or with three decimals when it has a fraction.
std::string rateText(const FileInfo& info);

}  // namespace tavcore
