// WAVE header parsing, in either byte order (RIFF, RIFX) and with 64-bit
// sizes (RF64, BW64).
#include "frame/containers/wave_parse.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/containers/chunks.h"
#include "frame/containers/encoding.h"
#include "frame/containers/soundinfo.h"
#include "frame/encodings.h"
#include "frame/host.h"
#include "frame/ima.h"
#include "frame/lengths.h"
#include "tavsound/bytes.h"

namespace tav {

namespace {

constexpr uint16_t kTagPcm = encodingNamed("PCM")->waveTag;
const uint16_t kTagFloat = encodingOfDecoder(CLSID_FL32)->waveTag;
const uint16_t kTagImaAdpcm = encodingOfDecoder(CLSID_ADPCM)->waveTag;
constexpr uint16_t kTagExtensible = 0xFFFE;

const uint16_t kTagMsAdpcm = encodingOfDecoder(CLSID_MSADPCM)->waveTag;
// GSM 6.10 in WAVE: blocks of two frames of codes, 320 frames in 65 bytes.
const uint16_t kTagGsm610 = encodingOfDecoder(CLSID_GSM)->waveTag;

struct FmtFields {
  uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
  uint32_t rate = 0, byteRate = 0;
  uint32_t channelMask = 0;
  bool hasChannelMask = false;
  // MS ADPCM and GSM 6.10: frames per block; MS ADPCM's coefficient pairs.
  uint16_t samplesPerBlock = 0, coefCount = 0;
  int16_t coefs[2 * 32] = {};
};

// The MS ADPCM extension: frames per block, the coefficient count, the pairs.
ZELRESULT readMsAdpcm(ZELDATASTREAM& data, uint32_t extension, FmtFields* f) {
  if (extension < 4) return kResultOk;
  ZELRESULT r = data.READSHORT(&f->samplesPerBlock);
  if (r == kResultOk) r = data.READSHORT(&f->coefCount);
  if (r != kResultOk) return r;
  // A table larger than the record holds is one no writer makes.
  if (f->coefCount > 32) return kResultUnsupportedEncoding;
  if (4u + 4u * f->coefCount > extension) return kResultFailed;
  for (uint32_t i = 0; i < 2u * f->coefCount; ++i) {
    uint16_t c = 0;
    if ((r = data.READSHORT(&c)) != kResultOk) return r;
    f->coefs[i] = static_cast<int16_t>(c);
  }
  return kResultOk;
}

ZELRESULT readFmt(ZELDATASTREAM& data, uint32_t size, FmtFields* f) {
  // The fixed fields take 16 bytes: a shorter chunk is a damaged header.
  if (size < 16) return kResultFailed;
  ZELRESULT r;
  uint16_t extension = 0;
  if ((r = data.READSHORT(&f->tag)) != kResultOk) return r;
  if ((r = data.READSHORT(&f->channels)) != kResultOk) return r;
  if ((r = data.READLONG(&f->rate)) != kResultOk) return r;
  if ((r = data.READLONG(&f->byteRate)) != kResultOk) return r;
  if ((r = data.READSHORT(&f->blockAlign)) != kResultOk) return r;
  if ((r = data.READSHORT(&f->bits)) != kResultOk) return r;
  if (size >= 18) r = data.READSHORT(&extension);
  if (r != kResultOk) return r;
  // An extensible format names its real tag in the first word of the
  // sub-format identifier, after the valid bits and the channel mask.
  if (f->tag == kTagExtensible && extension >= 22 && size >= 40) {
    uint16_t validBits = 0, subTag = 0;
    uint32_t channelMask = 0;
    if ((r = data.READSHORT(&validBits)) != kResultOk) return r;
    if ((r = data.READLONG(&channelMask)) != kResultOk) return r;
    if ((r = data.READSHORT(&subTag)) != kResultOk) return r;
    if (subTag != 0) f->tag = subTag;
    f->channelMask = channelMask;
    f->hasChannelMask = true;
  } else if (f->tag == kTagMsAdpcm && size >= 18) {
    if (extension > size - 18) extension = static_cast<uint16_t>(size - 18);
    r = readMsAdpcm(data, extension, f);
  } else if (f->tag == kTagGsm610 && size >= 20 && extension >= 2) {
    r = data.READSHORT(&f->samplesPerBlock);
  }
  return r;
}

// Where a chunk of interest lies; the first of each kind is read once the
// walk is over, so that the order of the chunks does not matter.
struct Place {
  bool seen = false;
  uint32_t body = 0, size = 0;
  void note(const ChunkWalker& walk) {
    if (seen) return;
    seen = true;
    body = walk.body();
    size = walk.present();
  }
};
struct Extras {
  Place cue, smpl, inst, adtl, text, bext;
};

// Calls visit(id, body, size) for each sub-chunk of a LIST body (after its
// type), within the list.
template <class Visit>
ZELRESULT forEachSubChunk(ZELDATASTREAM& data, const Place& list, Visit visit) {
  const uint64_t end = uint64_t{list.body} + list.size;
  uint64_t at = uint64_t{list.body} + 4;
  while (at + 8 <= end) {
    ZELRESULT r = data.stream()->SETPOSITION(static_cast<uint32_t>(at));
    uint32_t id = 0, size = 0;
    if (r == kResultOk) r = data.READLONG(&id);
    if (r == kResultOk) r = data.READLONG(&size);
    if (r != kResultOk) return r;
    // Ids compare in RIFF order, whatever the file's.
    if (data.swaps()) id = __builtin_bswap32(id);
    const uint64_t body = at + 8;
    const uint32_t present = body + size <= end ? size : static_cast<uint32_t>(end - body);
    if ((r = visit(id, static_cast<uint32_t>(body), present)) != kResultOk) return r;
    at = body + size + (size & 1u);
  }
  return kResultOk;
}

// The cue points of a file: their ids, frames and markers, looked up by id.
// Points that repeat an id are left out.
class CueIndex {
 public:
  struct Point {
    uint32_t id;
    int32_t frame;
    IZELDICT* marker;  // not counted: the anchor dictionary keeps it
    bool first;        // the first point of its id
  };
  explicit CueIndex(IZELALLOCATOR* allocator) : points_(allocator), byId_(allocator) {}

  ZELRESULT read(void* instance, ZELDATASTREAM& data, const Place& cue, Ref<IZELDICT>& anchors);
  Point* find(uint32_t id) const {
    const uint32_t* ids = order();
    uint32_t lo = 0, hi = kept_;
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      if (points()[ids[mid]].id < id)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo < kept_ && points()[ids[lo]].id == id ? &points()[ids[lo]] : nullptr;
  }
  // A point at the frame other than except, or none.
  Point* atFrame(int32_t frame, const Point* except) const {
    for (uint32_t i = 0; i < count_; ++i) {
      Point& p = points()[i];
      if (p.marker != nullptr && &p != except && p.frame == frame) return &p;
    }
    return nullptr;
  }

 private:
  Point* points() const { return reinterpret_cast<Point*>(points_.get()); }
  uint32_t* order() const { return reinterpret_cast<uint32_t*>(byId_.get()); }

  TextBlock points_, byId_;
  uint32_t count_ = 0, kept_ = 0;
};

// "cue ": one marker per point, keyed by its id, at its sample offset.
ZELRESULT CueIndex::read(void* instance, ZELDATASTREAM& data, const Place& cue,
                         Ref<IZELDICT>& anchors) {
  ZELRESULT r = newDict(instance, anchors);
  if (r != kResultOk) return r;
  uint32_t count = 0;
  if (cue.size < 4) return kResultOk;
  if ((r = data.stream()->SETPOSITION(cue.body)) != kResultOk) return r;
  if ((r = data.READLONG(&count)) != kResultOk) return r;
  const uint32_t fit = (cue.size - 4) / 24;
  if (count > fit) count = fit;
  if (count == 0) return kResultOk;
  if (!points_.allocate(sizeof(Point) * uint64_t{count}) ||
      !byId_.allocate(sizeof(uint32_t) * uint64_t{count}))
    return kResultOutOfMemory;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v[6];
    for (uint32_t& field : v)
      if ((r = data.READLONG(&field)) != kResultOk) return r;
    // id, position, chunk, chunk start, block start, sample offset
    points()[i] = {v[0], static_cast<int32_t>(v[5]), nullptr, false};
    order()[i] = i;
  }
  count_ = count;
  Point* p = points();
  uint32_t* ids = order();
  std::sort(ids, ids + count,
            [p](uint32_t a, uint32_t b) { return p[a].id != p[b].id ? p[a].id < p[b].id : a < b; });
  // The first point of each id stays.
  kept_ = 0;
  for (uint32_t k = 0; k < count; ++k)
    if (kept_ == 0 || p[ids[kept_ - 1]].id != p[ids[k]].id) ids[kept_++] = ids[k];
  for (uint32_t k = 0; k < kept_; ++k) p[ids[k]].first = true;
  for (uint32_t i = 0; i < count; ++i) {
    if (!p[i].first) continue;
    char key[16];
    std::snprintf(key, sizeof key, "%u", p[i].id);
    const int32_t id = static_cast<int32_t>(p[i].id);
    IZELDICT* marker = nullptr;
    if ((r = anchors->NEWSUBDICT(&marker, key)) != kResultOk) return r;
    if (marker == nullptr) return kResultFailed;
    if ((r = marker->PUTVALUE(kValueLong, &p[i].frame, 4, kAnchorFrameStart)) != kResultOk)
      return r;
    if ((r = marker->PUTVALUE(kValueString, "", 0, kAnchorLabel)) != kResultOk) return r;
    if ((r = marker->PUTVALUE(kValueLong, &id, 4, kAnchorId)) != kResultOk) return r;
    p[i].marker = marker;
  }
  return kResultOk;
}

// LIST "adtl": labels, notes and region texts of the cue points.
ZELRESULT readLabels(void* instance, ZELDATASTREAM& data, const Place& adtl, const CueIndex& cues) {
  IZELALLOCATOR* allocator = allocatorOf(instance);
  return forEachSubChunk(data, adtl, [&](uint32_t id, uint32_t, uint32_t size) -> ZELRESULT {
    const bool labl = id == RiffChunks::id("labl"), note = id == RiffChunks::id("note");
    const bool ltxt = id == RiffChunks::id("ltxt");
    if (!(labl || note || ltxt) || size < (ltxt ? 20u : 4u)) return kResultOk;
    uint32_t cueId = 0, length = 0;
    ZELRESULT r = data.READLONG(&cueId);
    if (r != kResultOk) return r;
    const CueIndex::Point* point = cues.find(cueId);
    if (point == nullptr || point->marker == nullptr) return kResultOk;
    IZELDICT* marker = point->marker;
    if (ltxt) {
      if ((r = data.READLONG(&length)) != kResultOk) return r;
      const int32_t frames = static_cast<int32_t>(length);
      if ((r = marker->PUTVALUE(kValueLong, &frames, 4, kAnchorFrameLength)) != kResultOk) return r;
      uint8_t skip[12];
      if ((r = data.READBYTES(skip, 12)) != kResultOk) return r;
      if (size == 20) return kResultOk;
    }
    const char* key = labl ? kAnchorLabel : note ? kAnchorNote : kAnchorText;
    return putStoredText(allocator, data.stream(), size - (ltxt ? 20 : 4), Charset::Windows1252,
                         marker, key);
  });
}

// LIST "INFO": the named text fields, and every other entry under its id.
ZELRESULT readInfoText(ZELDATASTREAM& data, const Place& list, InfoBuilder& description) {
  return forEachSubChunk(data, list, [&](uint32_t id, uint32_t, uint32_t size) -> ZELRESULT {
    for (const TextField& field : kTextFields)
      if (field.wave == id)
        return description.putStoredText(data.stream(), size, Charset::Windows1252, field.key);
    char key[kInfoTagKeySize];
    if (!infoTagKey(id, key)) return kResultOk;
    return description.putStoredText(data.stream(), size, Charset::Windows1252, key);
  });
}

// "bext": its text fields, the time reference and the chunk's bytes. A chunk
// shorter than its fixed fields, or longer than text is read, is passed over.
ZELRESULT readBext(IZELALLOCATOR* allocator, ZELDATASTREAM& data, const Place& bext,
                   InfoBuilder& description) {
  if (!description.enabled() || bext.size < kBextFixedBytes || bext.size > kMaxText)
    return kResultOk;
  TextBlock bytes(allocator), hex(allocator);
  if (!bytes.allocate(bext.size) || !hex.allocate(2u * bext.size + 1u)) return kResultOutOfMemory;
  ZELRESULT r = data.stream()->SETPOSITION(bext.body);
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.get());
  if (r == kResultOk) r = data.READBYTES(bytes.get(), bext.size);
  if (r != kResultOk) return r;
  struct Field {
    const char* key;
    uint32_t at, size;
  };
  constexpr Field kFields[] = {{kBextDescription, 0, 256},
                               {kBextOriginator, 256, 32},
                               {kBextOriginatorReference, 288, 32},
                               {kBextDate, 320, 10},
                               {kBextTime, 330, 8}};
  for (const Field& f : kFields) {
    char text[3 * 256 + 1];
    textToUtf8(b + f.at, f.size, Charset::Windows1252, text);
    if ((r = description.putText(f.key, text)) != kResultOk) return r;
  }
  const uint32_t low = tavbytes::readLe32(b + kBextTimeReferenceAt);
  const uint32_t high = tavbytes::readLe32(b + kBextTimeReferenceAt + 4);
  if ((r = description.putLong(kBextTimeReferenceLow, static_cast<int32_t>(low))) != kResultOk ||
      (r = description.putLong(kBextTimeReferenceHigh, static_cast<int32_t>(high))) != kResultOk)
    return r;
  static constexpr char kDigits[] = "0123456789abcdef";
  char* h = hex.get();
  for (uint32_t i = 0; i < bext.size; ++i) {
    h[2 * i] = kDigits[b[i] >> 4];
    h[2 * i + 1] = kDigits[b[i] & 15];
  }
  h[2 * bext.size] = '\0';
  return description.putText(kBextChunk, h);
}

// MIDI unity note and pitch fraction (of a semitone up) as base note and
// detune in cents (-50..50).
void noteAndDetune(uint32_t unity, uint32_t fraction, int32_t* note, int32_t* cents) {
  int32_t c = static_cast<int32_t>((uint64_t{fraction} * 100 + (1ull << 31)) >> 32);
  int32_t n = static_cast<int32_t>(unity);
  if (c > 50 && n < 127) {
    ++n;
    c -= 100;
  } else if (c > 50) {
    c = 50;
  }
  *note = n;
  *cents = c;
}

// "smpl": the note, and the first forward or alternating loop as the sustain
// loop. Its end names the last frame played; the loop ends after it.
ZELRESULT readSampler(ZELDATASTREAM& data, const Place& smpl, InfoBuilder& description,
                      uint32_t* loopCue, int32_t* loopStart, int32_t* loopEnd, bool* loop) {
  *loop = false;
  if (smpl.size < 36) return kResultOk;
  ZELRESULT r = data.stream()->SETPOSITION(smpl.body);
  uint32_t h[9];
  for (uint32_t& field : h)
    if (r == kResultOk) r = data.READLONG(&field);
  if (r != kResultOk) return r;
  // manufacturer, product, period, unity note, pitch fraction, SMPTE format
  // and offset, loops, sampler data
  if (h[3] <= 127) {
    int32_t note = 0, cents = 0;
    noteAndDetune(h[3], h[4], &note, &cents);
    if ((r = description.putLong(kInstBaseNote, note)) != kResultOk) return r;
    if ((r = description.putLong(kInstDetune, cents)) != kResultOk) return r;
  }
  const uint32_t fit = (smpl.size - 36) / 24;
  const uint32_t loops = h[7] < fit ? h[7] : fit;
  for (uint32_t i = 0; i < loops; ++i) {
    uint32_t l[6];
    for (uint32_t& field : l)
      if ((r = data.READLONG(&field)) != kResultOk) return r;
    // cue point id, type (0 forward, 1 alternating, 2 backward), start, end,
    // fraction, play count. A sustain loop plays forward or back and forth.
    if (l[1] > 1 || l[2] > l[3] || l[3] == UINT32_MAX) continue;
    if (l[1] == 1 && (r = description.putLong(kLoopMode, 2)) != kResultOk) return r;
    *loopCue = l[0];
    *loopStart = static_cast<int32_t>(l[2]);
    *loopEnd = static_cast<int32_t>(l[3] + 1);
    *loop = true;
    return kResultOk;
  }
  return kResultOk;
}

// "inst": note, fine tune and gain (signed), key and velocity ranges.
ZELRESULT readInstrument(ZELDATASTREAM& data, const Place& inst, InfoBuilder& description) {
  if (inst.size < 7) return kResultOk;
  uint8_t b[7];
  ZELRESULT r = data.stream()->SETPOSITION(inst.body);
  if (r == kResultOk) r = data.READBYTES(b, 7);
  const char* keys[7] = {kInstBaseNote, kInstDetune,      kInstGain,        kInstLowNote,
                         kInstHighNote, kInstLowVelocity, kInstHighVelocity};
  for (int i = 0; i < 7 && r == kResultOk; ++i) {
    const bool signedByte = i == 1 || i == 2;
    r = description.putLong(keys[i], signedByte ? static_cast<int8_t>(b[i]) : b[i]);
  }
  return r;
}

// A loop marker's id and name into the description. Described, the marker
// stays among the anchors marked with its role in the loop; otherwise it is
// taken out of them.
ZELRESULT takeLoopMarker(IZELALLOCATOR* allocator, IZELDICT* anchors, CueIndex::Point& point,
                         int32_t role, InfoBuilder& description, const char* idKey,
                         const char* labelKey) {
  IZELDICT* marker = point.marker;
  point.marker = nullptr;
  if (description.enabled()) {
    TextBlock label(allocator);
    uint32_t length = 0;
    ZELRESULT r = getText(marker, kAnchorLabel, label, &length);
    if (r != kResultOk) return r;
    if ((r = description.putLong(idKey, static_cast<int32_t>(point.id))) != kResultOk) return r;
    if ((r = description.putText(labelKey, label.get() ? label.get() : "")) != kResultOk) return r;
    return marker->PUTVALUE(kValueLong, &role, 4, kAnchorSustainLoop);
  }
  char key[16];
  std::snprintf(key, sizeof key, "%u", point.id);
  return anchors->REMOVEKEY(key);
}

// Markers, loop and description from the chunks noted during the walk.
ZELRESULT readExtras(void* instance, ZELDATASTREAM& data, const Extras& extras,
                     IZELDICT** anchorsOut, InfoBuilder& description, const FmtFields& fmt,
                     int32_t* loopStart, int32_t* loopEnd) {
  ZELRESULT r = kResultOk;
  Ref<IZELDICT> anchors;
  IZELALLOCATOR* allocator = allocatorOf(instance);
  CueIndex cues(allocator);
  // Cue points only for a caller that takes the markers.
  if (extras.cue.seen && anchorsOut != nullptr &&
      (r = cues.read(instance, data, extras.cue, anchors)) != kResultOk)
    return r;
  if (anchors && extras.adtl.seen &&
      (r = readLabels(instance, data, extras.adtl, cues)) != kResultOk)
    return r;
  if (extras.text.seen && (r = readInfoText(data, extras.text, description)) != kResultOk) return r;
  if (extras.bext.seen && (r = readBext(allocator, data, extras.bext, description)) != kResultOk)
    return r;
  if (fmt.hasChannelMask &&
      (r = description.putLong(kChannelMask, static_cast<int32_t>(fmt.channelMask))) != kResultOk)
    return r;
  bool loop = false;
  uint32_t loopCue = 0;
  if (extras.smpl.seen && (r = readSampler(data, extras.smpl, description, &loopCue, loopStart,
                                           loopEnd, &loop)) != kResultOk)
    return r;
  if (extras.inst.seen && (r = readInstrument(data, extras.inst, description)) != kResultOk)
    return r;
  // A loop that names its cue point at its start has its markers among the
  // cue points (as this module writes them): they become the loop's markers.
  if (loop && anchors) {
    CueIndex::Point* begin = cues.find(loopCue);
    if (begin != nullptr && begin->marker != nullptr && begin->frame == *loopStart) {
      CueIndex::Point* end = cues.atFrame(*loopEnd, begin);
      if ((r = takeLoopMarker(allocator, anchors.get(), *begin, kSustainLoopBegin, description,
                              kLoopBeginId, kLoopBeginLabel)) != kResultOk)
        return r;
      if (end != nullptr &&
          (r = takeLoopMarker(allocator, anchors.get(), *end, kSustainLoopEnd, description,
                              kLoopEndId, kLoopEndLabel)) != kResultOk)
        return r;
    }
  }
  if (!loop) *loopStart = *loopEnd = 0;
  if (anchorsOut != nullptr) *anchorsOut = anchors.detach();
  return kResultOk;
}

// What the walk over the chunks gathers.
struct WaveChunks {
  explicit WaveChunks(ZELSOUNDFORMAT* format_) : format(format_) {}
  ZELSOUNDFORMAT* format;  // gets the data's place
  bool formSeen = false, fmtSeen = false, dataSeen = false;
  FmtFields fmt;
  int64_t factFrames = -1;
  uint32_t dataSize = 0;
  // RF64 and BW64: the 64-bit sizes of "ds64", standing in for the 32-bit
  // ones that say 0xFFFFFFFF.
  bool ds64Seen = false;
  uint64_t riffSize64 = 0, dataSize64 = 0;
  Extras extras;
  // Whether the sound is found: a form, its format and its data.
  bool found() const { return formSeen && fmtSeen && dataSeen; }
};

template <class Chunks>
ZELRESULT readForm(ZELDATASTREAM& data, ChunkWalker& walk, WaveChunks& w) {
  uint32_t form = 0;
  const ZELRESULT r = data.READLONG(&form);
  if (r != kResultOk) return r;
  if (form == Chunks::id("WAVE")) w.formSeen = true;
  walk.enterForm();
  return kResultOk;
}

ZELRESULT readFmtChunk(ZELDATASTREAM& data, ChunkWalker& walk, WaveChunks& w) {
  if (w.fmtSeen) return kResultOk;
  const ZELRESULT r = readFmt(data, walk.size(), &w.fmt);
  if (r != kResultOk) return r;
  w.fmtSeen = true;
  return kResultOk;
}

// "ds64": RIFF size, data size, sample count (64 bits each), then a table
// of other chunks' sizes, which no chunk read here needs.
template <class Chunks>
ZELRESULT readDs64(ZELDATASTREAM& data, ChunkWalker& walk, WaveChunks& w) {
  if (!Chunks::kSizes64 || w.ds64Seen || walk.size() < 24) return kResultOk;
  uint32_t v[4];
  for (uint32_t& field : v) {
    const ZELRESULT r = data.READLONG(&field);
    if (r != kResultOk) return r;
  }
  w.riffSize64 = uint64_t{v[1]} << 32 | v[0];
  w.dataSize64 = uint64_t{v[3]} << 32 | v[2];
  // The streams are 32-bit: a sound beyond them is refused, not cut.
  if (w.riffSize64 > UINT32_MAX || w.dataSize64 > UINT32_MAX) return kResultTooLarge;
  w.ds64Seen = true;
  return kResultOk;
}

ZELRESULT readData(ZELDATASTREAM&, ChunkWalker& walk, WaveChunks& w) {
  if (w.dataSeen) return kResultOk;
  // A ds64 size of 0 is one its writer never came back to: the data then
  // run to the end, as an open size does.
  if (w.ds64Seen && walk.size() == UINT32_MAX && w.dataSize64 != 0)
    walk.resize(static_cast<uint32_t>(w.dataSize64));
  // A data chunk longer than the file holds what is present.
  w.format->iOffset = static_cast<int32_t>(walk.body());
  w.dataSize = walk.present();
  w.format->iDeclaredSize = cutDeclaration(walk.size(), w.dataSize);
  w.dataSeen = true;
  return kResultOk;
}

ZELRESULT readFact(ZELDATASTREAM& data, ChunkWalker& walk, WaveChunks& w) {
  // A count of 0 (left by writers that never came back) is no count.
  uint32_t frames = 0;
  // Counted only before the sound is complete, as readers that stop at the
  // data see it.
  if (walk.size() < 4 || w.found()) return kResultOk;
  const ZELRESULT r = data.READLONG(&frames);
  if (r != kResultOk) return r;
  w.factFrames = frames != 0 ? int64_t{frames} : -1;
  return kResultOk;
}

// A chunk read only for the description: where it is, read once the walk is
// done.
template <Place Extras::*chunk>
ZELRESULT noteExtra(ZELDATASTREAM&, ChunkWalker& walk, WaveChunks& w) {
  (w.extras.*chunk).note(walk);
  return kResultOk;
}

template <class Chunks>
ZELRESULT noteList(ZELDATASTREAM& data, ChunkWalker& walk, WaveChunks& w) {
  uint32_t type = 0;
  if (walk.size() < 4) return kResultOk;
  const ZELRESULT r = data.READLONG(&type);
  if (r != kResultOk) return r;
  if (type == Chunks::id("adtl")) w.extras.adtl.note(walk);
  if (type == Chunks::id("INFO")) w.extras.text.note(walk);
  return kResultOk;
}

// The chunks of interest, with ids in the file's byte order.
template <class Chunks>
constexpr ChunkReader<WaveChunks> kChunkReaders[] = {
    {Chunks::kForm, readForm<Chunks>},
    {Chunks::id("ds64"), readDs64<Chunks>},
    {Chunks::id("fmt "), readFmtChunk},
    {Chunks::kData, readData},
    {Chunks::id("fact"), readFact},
    {Chunks::id("cue "), noteExtra<&Extras::cue>},
    {Chunks::id("smpl"), noteExtra<&Extras::smpl>},
    {Chunks::id("inst"), noteExtra<&Extras::inst>},
    {Chunks::id("LIST"), noteList<Chunks>},
    {Chunks::id("bext"), noteExtra<&Extras::bext>},
};

// The checks of the format that every sound of it passes.
ZELRESULT checkFmt(const FmtFields& fmt, const Encoding* encoding) {
  const bool pcm = fmt.tag == kTagPcm;
  // Encodings no module decodes may have no sample width, and GSM 6.10 has
  // none (it says 0): they are still described.
  const bool widthless =
      !pcm && (encoding == nullptr || encoding->decoder == nullptr || fmt.tag == kTagGsm610);
  if (fmt.channels == 0 || (fmt.bits == 0 && !widthless)) return kResultFailed;
  // No rate (0 Hz), or one the record cannot hold, is a damaged header.
  if (fmt.rate == 0 || fmt.rate > INT32_MAX) return kResultFailed;
  const uint32_t channels = fmt.channels;
  const bool ima = fmt.tag == kTagImaAdpcm;
  ZELRESULT r = kResultOk;
  if (pcm && (r = checkPcmBits(fmt.bits)) != kResultOk) return r;
  // IMA ADPCM is laid out for 4-bit codes only.
  if (ima && fmt.bits != 4) return kResultUnsupportedEncoding;
  // A block holds at least every channel's header; no block align means the
  // decoder's rule by rate, so the length is counted in the same blocks.
  if (ima && fmt.blockAlign != 0 && fmt.blockAlign < 4 * channels) return kResultFailed;
  // MS ADPCM blocks likewise hold a 7-byte header per channel; a smaller
  // block align (0 among them) no decoder reads and no writer may copy.
  if (fmt.tag == kTagMsAdpcm && fmt.blockAlign < 7 * channels) return kResultFailed;
  if (fmt.tag == kTagMsAdpcm && fmt.bits != 4) return kResultUnsupportedEncoding;
  return kResultOk;
}

// GSM 6.10 blocks, by the fmt chunk (65 bytes and 320 frames when it leaves
// them out; no frames for a block of another size it does not count).
DataUnits gsmBlocks(const FmtFields& fmt) {
  DataUnits blocks;
  blocks.bytes = fmt.blockAlign != 0 ? fmt.blockAlign : kGsmWaveBlockBytes;
  blocks.frames = fmt.samplesPerBlock != 0 ? fmt.samplesPerBlock
                  : blocks.bytes % kGsmWaveBlockBytes == 0
                      ? blocks.bytes / kGsmWaveBlockBytes * kGsmWaveBlockFrames
                      : 0;
  return blocks;
}

// The data's length in the units of its encoding, a "fact" count deciding
// where it may.
DataLength waveLength(const FmtFields& fmt, const Encoding* encoding, uint32_t dataSize,
                      int64_t factFrames) {
  const uint32_t channels = fmt.channels;
  const uint32_t bytesPerFrame = channels * ((fmt.bits + 7u) / 8u);
  // PCM and float (plain or extensible) are as long as their data: a "fact"
  // count smaller than the data would drop the sound's end, and readers
  // elsewhere ignore it there. It counts for compressed data only.
  if (fmt.tag == kTagPcm || fmt.tag == kTagFloat) factFrames = -1;
  if (fmt.tag == kTagPcm) return settleLength(dataSize, factFrames, pcmUnits(bytesPerFrame));
  if (fmt.tag == kTagImaAdpcm) {
    const uint32_t align =
        fmt.blockAlign != 0 ? fmt.blockAlign : imaAdpcmBlockSizeByRate(channels, fmt.rate);
    return settleLength(dataSize, factFrames, imaAdpcmUnits(align, channels));
  }
  if (fmt.tag == kTagMsAdpcm)
    return settleLength(dataSize, factFrames,
                        msAdpcmUnits(fmt.blockAlign, channels, fmt.samplesPerBlock));
  DataLength length;
  if (fmt.tag == kTagGsm610) {
    // A "fact" count past what the blocks hold is not the length; a block
    // cut by the end of the data is not decoded.
    const DataUnits blocks = gsmBlocks(fmt);
    length = blocks.frames != 0 ? settleLength(dataSize, factFrames, blocks) : DataLength{};
    if (blocks.frames == 0) length.bytes = dataSize;
    return length;
  }
  if (encoding != nullptr && hasFixedPackets(*encoding))
    return settleLength(dataSize, factFrames, packetUnits(*encoding, channels));
  // A codec with no known layout: the declared count, else the bits.
  length.bytes = dataSize;
  const double f =
      static_cast<double>(dataSize) / (static_cast<double>(fmt.bits) * channels * 0.125);
  length.frames = factFrames > 0     ? static_cast<uint32_t>(factFrames)
                  : fmt.bits == 0    ? 0
                  : f < 4294967295.0 ? static_cast<uint32_t>(f)
                                     : UINT32_MAX;
  return length;
}

// The record's fields of the format (the data's place is set by the walk).
void describeFmt(const FmtFields& fmt, const Encoding* encoding, const DataLength& length,
                 ZELSOUNDFORMAT* format) {
  const uint32_t channels = fmt.channels;
  const uint32_t bytesPerSample = (fmt.bits + 7u) / 8u;
  describeData(*format, length);
  format->iFrameRate = static_cast<int32_t>(fmt.rate);
  format->iByteRate = static_cast<int32_t>(fmt.byteRate);
  format->iCompressionType = kNullId;
  format->iBitsPerSample = fmt.bits;
  format->iBytesPerSample = static_cast<int32_t>(bytesPerSample);
  format->iNumChannels = static_cast<int32_t>(channels);
  format->iBytesPerFrame = static_cast<int32_t>(channels * bytesPerSample);
  format->SampleType = SAMPLETYPE_WAVE;
  format->iBlockAlign = fmt.blockAlign;
  format->iFormatCode = fmt.tag == kTagPcm ? 0 : fmt.tag;
  nameEncoding(*format, encoding);
  if (fmt.tag == kTagMsAdpcm) {
    format->iSamplesPerBlock =
        static_cast<int32_t>(msAdpcmUnits(fmt.blockAlign, channels, fmt.samplesPerBlock).frames);
    format->iCoefCount = fmt.coefCount;
    std::memcpy(format->iCoefs, fmt.coefs, sizeof format->iCoefs);
  }
  if (fmt.tag == kTagGsm610) {
    const DataUnits blocks = gsmBlocks(fmt);
    format->iBlockAlign = static_cast<int32_t>(blocks.bytes);
    format->iSamplesPerBlock = static_cast<int32_t>(blocks.frames);
  }
}

template <class Chunks>
ZELRESULT parseWave(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format, IZELDICT** anchors,
                    IZELDICT** info) {
  if (stream == nullptr || format == nullptr) return kResultFailed;
  *format = ZELSOUNDFORMAT{};
  ZELDATASTREAM data(stream, Chunks::kSwap);
  WaveChunks w(format);
  // The whole file is walked: markers, loops and text often follow the data.
  ZELRESULT r = readChunks<Chunks>(data, kChunkReaders<Chunks>, w);
  if (r != kResultOk) return r;
  // 64-bit sizes are given by "ds64", which leads the chunks.
  if (Chunks::kSizes64 && !w.ds64Seen) return kResultFailed;
  const FmtFields& fmt = w.fmt;
  const Encoding* encoding = findEncoding(Container::kWave, fmt.tag, fmt.bits);
  if ((r = checkFmt(fmt, encoding)) != kResultOk) return r;
  // Big-endian WAVE: PCM, G.711 (bytes, the same in either order) and
  // float, named to its decoder by the big-endian type AIFC gives it. Other
  // codecs' blocks would be taken for WAVE's little-endian ones.
  uint32_t code = fmt.tag;
  if (Chunks::kSwap) {
    const ZELID* decoder = encoding != nullptr ? encoding->decoder : nullptr;
    const bool isFloat = decoder != nullptr && (*decoder == CLSID_FL32 || *decoder == CLSID_FL64);
    const bool g711 = decoder != nullptr && (*decoder == CLSID_ULAW || *decoder == CLSID_ALAW);
    if (fmt.tag != kTagPcm && !isFloat && !g711) return kResultUnsupportedEncoding;
    if (isFloat) code = encoding->aifcType;
  }
  describeFmt(fmt, encoding, waveLength(fmt, encoding, w.dataSize, w.factFrames), format);
  if (Chunks::kSwap) {
    format->SampleType = SAMPLETYPE_RIFX;
    if (fmt.tag != kTagPcm) format->iFormatCode = code;
  }

  // The description is built only for a caller that takes it.
  InfoBuilder description(instance, info != nullptr);
  int32_t loopStart = 0, loopEnd = 0;
  if ((r = readExtras(instance, data, w.extras, anchors, description, fmt, &loopStart, &loopEnd)) !=
      kResultOk)
    return r;
  if (info != nullptr) *info = description.detach();
  format->iLoopStartFrame = loopStart;
  format->iLoopEndFrame = loopEnd;

  if (fmt.tag != kTagPcm && (r = findDecoder(instance, code, format)) != kResultOk) return r;
  // In bytes of the sound as delivered (decoded, for compressed data).
  const uint32_t deliveredFrame = static_cast<uint32_t>(format->iBytesPerFrame);
  loopBytesFromFrames(*format, deliveredFrame);
  return kResultOk;
}

}  // namespace

ZELRESULT parseWaveStream(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format,
                          IZELDICT** anchors, IZELDICT** info, WaveForm form) {
  switch (form) {
    case WaveForm::kRiff:
      return parseWave<RiffChunks>(instance, stream, format, anchors, info);
    case WaveForm::kRifx:
      return parseWave<RifxChunks>(instance, stream, format, anchors, info);
    case WaveForm::kRf64:
      return parseWave<Rf64Chunks>(instance, stream, format, anchors, info);
    case WaveForm::kBw64:
      return parseWave<Bw64Chunks>(instance, stream, format, anchors, info);
  }
  return kResultFailed;
}

}  // namespace tav
