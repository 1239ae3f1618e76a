// The sound's description beside its samples: text, instrument data, the
// names of the loop's markers and the channel layout, carried as one anchor
// dictionary (tavsound/anchors.h). Parsers build it, header writers read it.
#pragma once

#include <cstdint>

#include "frame/containers/chunks.h"
#include "frame/containers/text.h"
#include "frame/ref.h"
#include "tavsound/anchors.h"

namespace tav {

// The text fields and the chunk each container keeps them in (0: none).
struct TextField {
  const char* key;
  uint32_t aiff;  // chunk id
  uint32_t wave;  // LIST "INFO" entry id
};
inline constexpr TextField kTextFields[] = {
    {kInfoTitle, IffChunks::id("NAME"), RiffChunks::id("INAM")},
    {kInfoArtist, IffChunks::id("AUTH"), RiffChunks::id("IART")},
    {kInfoCopyright, IffChunks::id("(c) "), RiffChunks::id("ICOP")},
    {kInfoComment, IffChunks::id("ANNO"), RiffChunks::id("ICMT")},
    {kInfoSoftware, 0, RiffChunks::id("ISFT")},
    {kInfoDate, 0, RiffChunks::id("ICRD")},
};
inline constexpr uint32_t kTextFieldCount = sizeof kTextFields / sizeof kTextFields[0];

// The description's key of a LIST "INFO" entry no named field holds:
// kInfoTagPrefix and the id's four characters. False for an id that is not
// four printable characters, or that a named field holds.
inline constexpr size_t kInfoTagKeySize = 9;
bool infoTagKey(uint32_t waveId, char (&key)[kInfoTagKeySize]);
// The id of such a key (as the LIST entry's id); false for any other key.
bool infoTagId(const char* key, uint32_t* waveId);

// The key of a field of the nth "COMT" comment (from 1): field is "Text",
// "Time" or "Marker".
inline constexpr size_t kCommentKeySize = 32;
void commentKey(uint32_t n, const char* field, char (&key)[kCommentKeySize]);
// The fixed fields of a "bext" chunk: description 256, originator 32, its
// reference 32, date 10, time 8, then the time reference (64-bit), version,
// UMID 64, loudness 10 and reserved 180; the coding history follows.
inline constexpr uint32_t kBextFixedBytes = 602;
inline constexpr uint32_t kBextTimeReferenceAt = 338;
static_assert(kBextTimeReferenceAt == 256 + 32 + 32 + 10 + 8);
static_assert(kBextFixedBytes == kBextTimeReferenceAt + 8 + 2 + 64 + 10 + 180);

// AIFF holds at most this many comments in a "COMT" chunk.
inline constexpr uint32_t kMaxComments = 65535;

// Collects the description while a header is parsed; the dictionary is made
// on the first value, so a file without any has none. A builder made
// disabled takes every value and keeps none (no description asked for).
class InfoBuilder {
 public:
  explicit InfoBuilder(void* instance, bool enabled = true)
      : instance_(instance), enabled_(enabled) {}
  bool enabled() const { return enabled_; }
  ZELRESULT putLong(const char* key, int32_t value);
  ZELRESULT putText(const char* key, const char* utf8);
  // Stored text read from the stream; with append, joined on a new line to
  // the text the key holds (several AIFF comments).
  ZELRESULT putStoredText(IZELSTREAM* stream, uint32_t length, Charset charset, const char* key,
                          bool append = false);
  IZELDICT* get() const { return dict_.get(); }
  IZELDICT* detach() { return dict_.detach(); }

 private:
  ZELRESULT ensure();
  void* instance_;
  bool enabled_;
  Ref<IZELDICT> dict_;
};

// The description as a writer uses it; fields the dictionary lacks keep the
// defaults below.
struct SoundInfo {
  explicit SoundInfo(IZELALLOCATOR* allocator)
      : loopBeginLabel(allocator), loopEndLabel(allocator), text{TextBlock(allocator),
                                                                 TextBlock(allocator),
                                                                 TextBlock(allocator),
                                                                 TextBlock(allocator),
                                                                 TextBlock(allocator),
                                                                 TextBlock(allocator)} {}

  bool instrument = false;  // any instrument value given
  int32_t baseNote = 60, detune = 0, lowNote = 0, highNote = 127, lowVelocity = 0,
          highVelocity = 127, gain = 0;
  int32_t releaseMode = 0, releaseBegin = 0, releaseEnd = 0;
  int32_t loopMode = 1;  // forward
  bool hasLoopBeginId = false, hasLoopEndId = false;
  int32_t loopBeginId = 0, loopEndId = 0;
  TextBlock loopBeginLabel, loopEndLabel;  // empty get(): no name given
  uint32_t loopBeginLabelLength = 0, loopEndLabelLength = 0;
  bool hasChannelMask = false;
  uint32_t channelMask = 0;
  TextBlock text[kTextFieldCount];  // as kTextFields; empty get(): none
  uint32_t textLength[kTextFieldCount] = {};
};
static_assert(kTextFieldCount == 6);

// The names this module gives the loop's markers when the source named none.
inline constexpr const char* kDefaultLoopBeginName = "beg loop";
inline constexpr const char* kDefaultLoopEndName = "end loop";
// Whether the source named the loop's markers itself (other than by the
// default names), so that they are worth keeping as markers of their own.
bool namedLoopMarkers(const SoundInfo& info);

// Reads every key the dictionary holds (none: the defaults stay).
ZELRESULT readSoundInfo(IZELDICT* info, SoundInfo& out);

// One marker as a writer uses it: frame and label always, the rest when the
// anchor has them.
struct MarkerFields {
  explicit MarkerFields(IZELALLOCATOR* allocator)
      : label(allocator), note(allocator), text(allocator) {}
  int32_t frame = 0;
  bool hasId = false;
  int32_t id = 0;
  TextBlock label, note, text;
  uint32_t labelLength = 0, noteLength = 0, textLength = 0;
  bool hasLength = false;
  int32_t length = 0;
};
// withText false reads the numbers only.
ZELRESULT readMarker(IZELDICT* anchor, MarkerFields& out, bool withText);

// The anchor at index i of a collection (not counted: the collection keeps it).
ZELRESULT nthAnchor(IZELDICT* collection, uint32_t i, IZELDICT** anchor);

// The markers of one export: the collected anchors, then those the writer
// adds (the loop's), each with the id it wants and the one it gets.
struct MarkerPlan {
  explicit MarkerPlan(IZELALLOCATOR* allocator) : ids(allocator) {}
  TextBlock ids;  // int32_t wanted[total], then int32_t assigned[total]
  uint32_t anchors = 0, total = 0;
  int32_t* wanted() const { return reinterpret_cast<int32_t*>(ids.get()); }
  int32_t* assigned() const { return wanted() + total; }
  // The id given to the marker the source named sourceId, or 0.
  int32_t written(int32_t sourceId) const {
    for (uint32_t i = 0; sourceId != 0 && i < total; ++i)
      if (wanted()[i] == sourceId) return assigned()[i];
    return 0;
  }
};

// Gives each of count markers an id in 1..maxId (maxId < 65536): its wanted
// id (0: none) when no earlier marker took it, otherwise the lowest id still
// free. False when there are more markers than ids.
bool assignMarkerIds(const int32_t* wanted, uint32_t count, int32_t maxId, int32_t* out);

// Reads the id each anchor of the collection wants, then the ids the added
// markers want (0: none), and gives every marker an id in 1..maxId.
// kResultTooLarge when the ids do not go round.
inline ZELRESULT planMarkers(IZELALLOCATOR* allocator, IZELDICT* anchors, uint32_t count,
                             const int32_t* added, uint32_t addedCount, int32_t maxId,
                             MarkerPlan& plan) {
  plan.anchors = count;
  plan.total = count + addedCount;
  if (plan.total == 0) return kResultOk;
  if (!plan.ids.allocate(uint64_t{plan.total} * 2 * sizeof(int32_t))) return kResultOutOfMemory;
  for (uint32_t i = 0; i < count; ++i) {
    IZELDICT* anchor = nullptr;
    MarkerFields m(allocator);
    ZELRESULT r = nthAnchor(anchors, i, &anchor);
    if (r == kResultOk) r = readMarker(anchor, m, false);
    if (r != kResultOk) return r;
    plan.wanted()[i] = m.hasId ? m.id : 0;
  }
  for (uint32_t i = 0; i < addedCount; ++i) plan.wanted()[count + i] = added[i];
  return assignMarkerIds(plan.wanted(), plan.total, maxId, plan.assigned()) ? kResultOk
                                                                            : kResultTooLarge;
}

}  // namespace tav
