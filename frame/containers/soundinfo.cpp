/*
 * Builds, reads and trims the dictionaries that carry a sound's description and markers.
 * InfoBuilder fills the description while a header is parsed, and readSoundInfo later turns it
 * into plain fields for a writer. Markers go a similar way: nthAnchor fetches one from a
 * collection, readMarker reads it, and assignMarkerIds settles the ids written out. Most functions
 * pass on the first failing dictionary call, so their outputs count only on success.
 */
#include "frame/containers/soundinfo.h"

#include <cstdio>
#include <cstring>

#include "frame/containers/header_out.h"
#include "frame/host.h"
#include "tavsound/bytes.h"

namespace tav {

// The new dictionary gets its kSoundInfo entry before dict_ takes it over, so a failure here
// leaves dict_ empty and the next value tries again.
ZELRESULT InfoBuilder::ensure() {
  if (dict_) return kResultOk;
  Ref<IZELDICT> dict;
  ZELRESULT r = newDict(instance_, dict);
  if (r != kResultOk) return r;
  const int32_t one = 1;
  if ((r = dict->PUTVALUE(kValueLong, &one, 4, kSoundInfo)) != kResultOk) return r;
  dict_ = std::move(dict);
  return kResultOk;
}

// The disabled test comes before ensure, so a disabled builder reports success without ever making
// a dictionary.
ZELRESULT InfoBuilder::putLong(const char* key, int32_t value) {
  if (!enabled_) return kResultOk;
  const ZELRESULT r = ensure();
  return r != kResultOk ? r : dict_->PUTVALUE(kValueLong, &value, 4, key);
}

ZELRESULT InfoBuilder::putText(const char* key, const char* utf8) {
  if (!enabled_) return kResultOk;
  const ZELRESULT r = ensure();
  return r != kResultOk ? r : dict_->PUTVALUE(kValueString, utf8, 0, key);
}

// When disabled it returns without reading the stream, so the caller can't count on the position
// having moved.
ZELRESULT InfoBuilder::putStoredText(IZELSTREAM* stream, uint32_t length, Charset charset,
                                     const char* key, bool append) {
  if (!enabled_) return kResultOk;
  ZELRESULT r = ensure();
  if (r != kResultOk) return r;
  IZELALLOCATOR* allocator = allocatorOf(instance_);
  // The tav:: prefix is needed: inside the class the plain name would find this method instead of
  // the free function.
  if (!append) return tav::putStoredText(allocator, stream, length, charset, dict_.get(), key);
  // Joined to the text already there.
  TextBlock before(allocator);
  uint32_t beforeLength = 0;
  if ((r = getText(dict_.get(), key, before, &beforeLength)) != kResultOk) return r;
  // The new text is stored under the same key in a scratch dictionary, which gets it converted
  // without overwriting the text already held.
  Ref<IZELDICT> scratch;
  if ((r = newDict(instance_, scratch)) != kResultOk) return r;
  if ((r = tav::putStoredText(allocator, stream, length, charset, scratch.get(), key)) != kResultOk)
    return r;
  TextBlock added(allocator);
  uint32_t addedLength = 0;
  if ((r = getText(scratch.get(), key, added, &addedLength)) != kResultOk) return r;
  // Empty added text leaves the old value alone, with no dangling line break.
  if (addedLength == 0) return kResultOk;
  TextBlock joined(allocator);
  // The 2 is for the line break and the terminator, and the sum is 64-bit so that it can't wrap.
  // Joining 2 and 3 bytes takes 7: the break at 2, the new text at 3 to 5, the zero at 6.
  if (!joined.allocate(uint64_t{beforeLength} + addedLength + 2)) return kResultOutOfMemory;
  char* j = joined.get();
  std::memcpy(j, before.get(), beforeLength);
  j[beforeLength] = '\n';
  std::memcpy(j + beforeLength + 1, added.get(), addedLength);
  j[beforeLength + 1 + addedLength] = '\0';
  return dict_->PUTVALUE(kValueString, j, 0, key);
}

// Ids of the named fields are refused, so an entry isn't kept under two keys. The contents of key
// count only when the result is true.
bool infoTagKey(uint32_t waveId, char (&key)[kInfoTagKeySize]) {
  for (const TextField& field : kTextFields)
    if (field.wave == waveId) return false;
  const size_t prefix = std::strlen(kInfoTagPrefix);
  static_assert(kInfoTagKeySize == 4 + 4 + 1);
  std::memcpy(key, kInfoTagPrefix, prefix);
  // Little-endian order puts the id's lowest byte first after the prefix, and infoTagId reads it
  // back the same way.
  tavbytes::putLe32(key + prefix, waveId);
  for (size_t i = prefix; i < prefix + 4; ++i)
    if (key[i] < 0x20 || key[i] > 0x7E) return false;
  key[prefix + 4] = '\0';
  return true;
}

bool infoTagId(const char* key, uint32_t* waveId) {
  const size_t prefix = std::strlen(kInfoTagPrefix);
  // The length must match exactly, which also ensures that four bytes can be read after the
  // prefix.
  if (std::strncmp(key, kInfoTagPrefix, prefix) != 0 || std::strlen(key) != prefix + 4)
    return false;
  char check[kInfoTagKeySize];
  *waveId = tavbytes::readLe32(key + prefix);
  // Rebuilding the key applies the same refusals as when it was made. *waveId has been set by then
  // even if the answer is false.
  return infoTagKey(*waveId, check);
}

// For n = 2 and field "Time" the key is the prefix followed by 2_Time. snprintf cuts a longer
// result to fit and still terminates it.
void commentKey(uint32_t n, const char* field, char (&key)[kCommentKeySize]) {
  std::snprintf(key, sizeof key, "%s%u_%s", kCommentPrefix, n, field);
}

namespace {

// Ties a dictionary key to the SoundInfo member it fills; instrument tells whether its presence
// counts as instrument data.
struct LongKey {
  const char* key;
  int32_t SoundInfo::*field;
  bool instrument;
};
// The loop mode is marked false, so a description holding nothing but a loop mode doesn't set
// SoundInfo::instrument.
constexpr LongKey kLongKeys[] = {
    {kInstBaseNote, &SoundInfo::baseNote, true},
    {kInstDetune, &SoundInfo::detune, true},
    {kInstLowNote, &SoundInfo::lowNote, true},
    {kInstHighNote, &SoundInfo::highNote, true},
    {kInstLowVelocity, &SoundInfo::lowVelocity, true},
    {kInstHighVelocity, &SoundInfo::highVelocity, true},
    {kInstGain, &SoundInfo::gain, true},
    {kInstReleaseMode, &SoundInfo::releaseMode, true},
    {kInstReleaseBegin, &SoundInfo::releaseBegin, true},
    {kInstReleaseEnd, &SoundInfo::releaseEnd, true},
    {kLoopMode, &SoundInfo::loopMode, false},
};

}  // namespace

// Walks the keys that are present rather than asking for each known one, so absent fields keep
// their defaults. Unknown keys, and known ones of another type, are passed over. A failure can
// leave out partly filled.
ZELRESULT readSoundInfo(IZELDICT* info, SoundInfo& out) {
  if (info == nullptr) return kResultOk;
  uint32_t count = 0;
  ZELRESULT r = info->COUNTKEYS(&count);
  for (uint32_t i = 0; r == kResultOk && i < count; ++i) {
    uint32_t type = 0;
    const char* key = nullptr;
    if ((r = info->GETNTHKEY(i, &type, nullptr, &key)) != kResultOk) break;
    if (type == kValueLong) {
      int32_t v = 0;
      if ((r = info->GETVALUE(kValueLong, &v, 4, key)) != kResultOk) break;
      for (const LongKey& k : kLongKeys) {
        if (std::strcmp(key, k.key) == 0) {
          out.*k.field = v;
          out.instrument = out.instrument || k.instrument;
        }
      }
      // The has flags are needed because an id of 0 could not otherwise be told from no id.
      if (std::strcmp(key, kLoopBeginId) == 0) out.hasLoopBeginId = true, out.loopBeginId = v;
      if (std::strcmp(key, kLoopEndId) == 0) out.hasLoopEndId = true, out.loopEndId = v;
      if (std::strcmp(key, kChannelMask) == 0)
        out.hasChannelMask = true, out.channelMask = static_cast<uint32_t>(v);
    } else if (type == kValueString) {
      if (std::strcmp(key, kLoopBeginLabel) == 0) {
        r = getText(info, key, out.loopBeginLabel, &out.loopBeginLabelLength);
      } else if (std::strcmp(key, kLoopEndLabel) == 0) {
        r = getText(info, key, out.loopEndLabel, &out.loopEndLabelLength);
      } else {
        // The index t serves both kTextFields and out.text, so the two arrays must keep the same
        // order.
        for (uint32_t t = 0; t < kTextFieldCount && r == kResultOk; ++t)
          if (std::strcmp(key, kTextFields[t].key) == 0)
            r = getText(info, key, out.text[t], &out.textLength[t]);
      }
    }
  }
  return r;
}

// The start frame is fetched first and directly, so failing to get it fails the marker. The
// optional fields are looked for among the keys present, and hasId and hasLength are set only when
// theirs turn up.
ZELRESULT readMarker(IZELDICT* anchor, MarkerFields& out, bool withText) {
  ZELRESULT r = anchor->GETVALUE(kValueLong, &out.frame, 4, kAnchorFrameStart);
  if (r != kResultOk) return r;
  uint32_t count = 0;
  if ((r = anchor->COUNTKEYS(&count)) != kResultOk) return r;
  for (uint32_t i = 0; r == kResultOk && i < count; ++i) {
    uint32_t type = 0;
    const char* key = nullptr;
    if ((r = anchor->GETNTHKEY(i, &type, nullptr, &key)) != kResultOk) break;
    if (type == kValueLong && std::strcmp(key, kAnchorId) == 0) {
      out.hasId = true;
      r = anchor->GETVALUE(kValueLong, &out.id, 4, key);
    } else if (type == kValueLong && std::strcmp(key, kAnchorFrameLength) == 0) {
      out.hasLength = true;
      r = anchor->GETVALUE(kValueLong, &out.length, 4, key);
    } else if (type == kValueString && withText) {
      if (std::strcmp(key, kAnchorLabel) == 0)
        r = getText(anchor, key, out.label, &out.labelLength);
      else if (std::strcmp(key, kAnchorNote) == 0)
        r = getText(anchor, key, out.note, &out.noteLength);
      else if (std::strcmp(key, kAnchorText) == 0)
        r = getText(anchor, key, out.text, &out.textLength);
    }
  }
  return r;
}

ZELRESULT nthAnchor(IZELDICT* collection, uint32_t i, IZELDICT** anchor) {
  uint32_t type = 0;
  const char* key = nullptr;
  *anchor = nullptr;
  ZELRESULT r = collection->GETNTHKEY(i, &type, nullptr, &key);
  if (r == kResultOk) r = collection->GETVALUE(kValueInterface, anchor, kInterfaceValueSize, key);
  // A null interface counts as a failure, so after kResultOk callers use the anchor without
  // testing it.
  if (r == kResultOk && *anchor == nullptr) r = kResultFailed;
  return r;
}

// One name of the source's own is enough. A missing label and the default name both count as
// unnamed.
bool namedLoopMarkers(const SoundInfo& info) {
  auto named = [](const TextBlock& label, const char* fallback) {
    return label.get() != nullptr && std::strcmp(label.get(), fallback) != 0;
  };
  return named(info.loopBeginLabel, kDefaultLoopBeginName) ||
         named(info.loopEndLabel, kDefaultLoopEndName);
}

// Wanted {5, 0, 5, 1} with maxId 10 gives {5, 2, 3, 1}: the first pass grants 5 and 1, the second
// fills the gaps with the lowest free ids.
bool assignMarkerIds(const int32_t* wanted, uint32_t count, int32_t maxId, int32_t* out) {
  // With no more markers than ids, the search below finds a free id for each one without passing
  // maxId.
  if (count > static_cast<uint32_t>(maxId)) return false;
  // One bit for each id: 8192 bytes cover 0 to 65535, which is why maxId must stay below 65536. Id
  // 10 is bit 2 of byte 1.
  uint8_t used[8192] = {};
  auto take = [&used](int32_t id) { used[id >> 3] |= static_cast<uint8_t>(1u << (id & 7)); };
  auto taken = [&used](int32_t id) { return (used[id >> 3] >> (id & 7) & 1u) != 0; };
  // Wanted ids are granted to all markers before any gap is filled, so a filler can't take an id
  // that a later marker asks for.
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t id = wanted[i];
    out[i] = 0;
    if (id >= 1 && id <= maxId && !taken(id)) {
      out[i] = id;
      take(id);
    }
  }
  // next doesn't go back, since every id below it is already taken.
  int32_t next = 1;
  for (uint32_t i = 0; i < count; ++i) {
    if (out[i] != 0) continue;
    while (taken(next)) ++next;
    out[i] = next;
    take(next);
  }
  return true;
}

// Removes the markers whose start frame withinSound rejects for f. Nothing is removed until all
// anchors have been examined, so a failed read leaves the collection whole.
ZELRESULT dropMarkersOutside(AnchoredInstance& instance, const ZELSOUNDFORMAT& f) {
  IZELDICT* anchors = instance.anchorDict;
  uint32_t count = 0;
  ZELRESULT r = anchors != nullptr ? anchors->COUNTKEYS(&count) : kResultOk;
  if (r != kResultOk || count == 0) return r;
  // The keys to drop are noted first: removing may reorder the rest.
  constexpr uint32_t kKeySize = 16;
  TextBlock keys(allocatorOf(&instance));
  if (!keys.allocate(uint64_t{count} * kKeySize)) return kResultOutOfMemory;
  uint32_t dropped = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t type = 0;
    const char* key = nullptr;
    IZELDICT* anchor = nullptr;
    if ((r = anchors->GETNTHKEY(i, &type, nullptr, &key)) != kResultOk) return r;
    if ((r = nthAnchor(anchors, i, &anchor)) != kResultOk) return r;
    int32_t frame = 0;
    if ((r = anchor->GETVALUE(kValueLong, &frame, 4, kAnchorFrameStart)) != kResultOk) return r;
    // The length test keeps the copy inside its slot of 16 bytes: 15 characters and the
    // terminator.
    if (withinSound(frame, f) || std::strlen(key) >= kKeySize) continue;
    // Slots are filled without gaps, the first three at offsets 0, 16 and 32, so the removal loop
    // needs only the number dropped.
    std::strcpy(keys.get() + dropped++ * kKeySize, key);
  }
  for (uint32_t i = 0; i < dropped; ++i)
    if ((r = anchors->REMOVEKEY(keys.get() + i * kKeySize)) != kResultOk) return r;
  // No marker left: no MARK chunk.
  if (dropped == count) instance.markerBytes = 0;
  return kResultOk;
}

}  // namespace tav
