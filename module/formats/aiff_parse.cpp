// AIFF and AIFC header parsing, with the markers and the sustain loop.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats/parsers.h"
#include "frame/containers/chunks.h"
#include "frame/containers/soundinfo.h"
#include "frame/encodings.h"
#include "frame/host.h"
#include "frame/lengths.h"
#include "tavsound/bytes.h"
#include "tavsound/rate.h"

namespace tav {

namespace {

const uint32_t kIma4 = encodingOfDecoder(CLSID_IMA4)->aifcType;
constexpr int16_t kNoMarker = -1;

// A loop marker's frame position; its id and name go to the description.
// Described, the marker stays among the anchors marked with its role in the
// loop; otherwise it is taken out of them.
ZELRESULT takeLoopMarker(void* instance, IZELDICT* anchors, int16_t id, int32_t role,
                         int32_t* frame, InfoBuilder& description, const char* idKey,
                         const char* labelKey) {
  char key[8];
  std::snprintf(key, sizeof key, "%d", id);
  IZELDICT* marker = nullptr;
  ZELRESULT r = anchors->GETVALUE(kValueInterface, &marker, kInterfaceValueSize, key);
  if (r != kResultOk) return r;
  if (marker == nullptr) return kResultFailed;
  int32_t value = 0;
  if ((r = marker->GETVALUE(kValueLong, &value, 4, kAnchorFrameStart)) != kResultOk) return r;
  *frame = value;
  if (!description.enabled()) return anchors->REMOVEKEY(key);
  TextBlock label(allocatorOf(instance));
  uint32_t length = 0;
  if ((r = getText(marker, kAnchorLabel, label, &length)) != kResultOk) return r;
  if ((r = description.putLong(idKey, id)) != kResultOk) return r;
  if ((r = description.putText(labelKey, label.get() ? label.get() : "")) != kResultOk) return r;
  return marker->PUTVALUE(kValueLong, &role, 4, kAnchorSustainLoop);
}

// Whether MARK gave a marker of the id; the keys are walked, so that a
// failing dictionary is told apart from a missing marker.
ZELRESULT hasMarker(IZELDICT* anchors, int16_t id, bool* found) {
  *found = false;
  uint32_t count = 0;
  ZELRESULT r = anchors != nullptr ? anchors->COUNTKEYS(&count) : kResultOk;
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, "%d", id);
  for (uint32_t i = 0; r == kResultOk && i < count && !*found; ++i) {
    uint32_t type = 0;
    const char* key = nullptr;
    if ((r = anchors->GETNTHKEY(i, &type, nullptr, &key)) == kResultOk)
      *found = key != nullptr && std::strcmp(key, wanted) == 0;
  }
  return r;
}

// "INST": the instrument fields into the description; the sustain loop's play
// mode and markers, and the release loop.
struct InstFields {
  bool seen = false;
  int16_t playMode = 0, loopBegin = -1, loopEnd = -1;
};
ZELRESULT readInst(ZELDATASTREAM& data, uint32_t size, InfoBuilder& description, InstFields& inst) {
  if (size < 8) return kResultOk;
  uint8_t b[20] = {};
  const uint32_t n = size < 20 ? size : 20;
  ZELRESULT r = data.READBYTES(b, n);
  if (r != kResultOk) return r;
  auto s16 = [&b](int at) { return static_cast<int16_t>(tavbytes::readBe16(b + at)); };
  const int32_t values[7] = {b[0], static_cast<int8_t>(b[1]), b[2], b[3], b[4], b[5], s16(6)};
  const char* keys[7] = {kInstBaseNote,    kInstDetune,       kInstLowNote, kInstHighNote,
                         kInstLowVelocity, kInstHighVelocity, kInstGain};
  for (int i = 0; i < 7; ++i)
    if ((r = description.putLong(keys[i], values[i])) != kResultOk) return r;
  inst.seen = true;
  if (n >= 10) inst.playMode = s16(8);
  if (n >= 14 && inst.playMode != 0) {
    inst.loopBegin = s16(10);
    inst.loopEnd = s16(12);
    if ((r = description.putLong(kLoopMode, inst.playMode)) != kResultOk) return r;
  }
  if (n >= 20 && s16(14) != 0) {
    if ((r = description.putLong(kInstReleaseMode, s16(14))) != kResultOk) return r;
    if ((r = description.putLong(kInstReleaseBegin, s16(16))) != kResultOk) return r;
    if ((r = description.putLong(kInstReleaseEnd, s16(18))) != kResultOk) return r;
  }
  return kResultOk;
}

// What the walk over the chunks gathers, and where it puts markers and text.
struct AiffParse {
  AiffParse(void* instance_, ZELSOUNDFORMAT* format_, IZELDICT** anchors_, InfoBuilder& info)
      : instance(instance_), format(format_), anchors(anchors_), description(info) {}
  void* instance;
  ZELSOUNDFORMAT* format;
  IZELDICT** anchors;
  InfoBuilder& description;
  bool commSeen = false, ssndSeen = false, markSeen = false, aifc = false;
  uint16_t channels = 0, bits = 0;
  uint32_t frames = 0, compression = 0;
  uint8_t rate[10] = {}, storedRate[10] = {};
  InstFields inst;
  bool commentSeen = false;
  uint32_t comments = 0;  // "COMT" comments described so far
  uint32_t ssndSize = 0, ssndDeclared = 0;
  // Whether the sound is found: its format and its data.
  bool found() const { return commSeen && ssndSeen; }
};

ZELRESULT readForm(ZELDATASTREAM& data, ChunkWalker& walk, AiffParse& p) {
  uint32_t form = 0;
  const ZELRESULT r = data.READLONG(&form);
  if (r != kResultOk) return r;
  p.aifc = form == IffChunks::id("AIFC");
  walk.enterForm();
  return kResultOk;
}

ZELRESULT readComm(ZELDATASTREAM& data, ChunkWalker& walk, AiffParse& p) {
  if (p.commSeen) return kResultOk;
  // AIFC adds the compression type and its name (a counted string).
  const uint32_t size = walk.size();
  if (size < (p.aifc ? 23u : 18u)) return kResultFailed;
  ZELRESULT r;
  if ((r = data.READSHORT(&p.channels)) != kResultOk) return r;
  if ((r = data.READLONG(&p.frames)) != kResultOk) return r;
  if ((r = data.READSHORT(&p.bits)) != kResultOk) return r;
  if ((r = data.READBYTES(p.rate, 10)) != kResultOk) return r;
  std::memcpy(p.storedRate, p.rate, 10);
  data.SWAPEXTENDED(p.rate);
  p.compression = 0;
  if (p.aifc) {
    uint8_t nameLength = 0;
    if ((r = data.READLONG(&p.compression)) != kResultOk) return r;
    if ((r = data.READBYTES(&nameLength, 1)) != kResultOk) return r;
    if (23u + nameLength > size) return kResultFailed;
  }
  p.commSeen = true;
  return kResultOk;
}

ZELRESULT readInstChunk(ZELDATASTREAM& data, ChunkWalker& walk, AiffParse& p) {
  if (p.inst.seen) return kResultOk;
  return readInst(data, walk.size(), p.description, p.inst);
}

// NAME, AUTH, "(c) " and ANNO: the text fields; every comment is kept.
ZELRESULT readText(ZELDATASTREAM& data, ChunkWalker& walk, AiffParse& p) {
  for (const TextField& field : kTextFields) {
    if (field.aiff != walk.id()) continue;
    const bool comment = walk.id() == IffChunks::id("ANNO");
    const ZELRESULT r = p.description.putStoredText(data.stream(), walk.size(), Charset::MacRoman,
                                                    field.key, comment && p.commentSeen);
    if (r != kResultOk) return r;
    p.commentSeen = p.commentSeen || comment;
  }
  return kResultOk;
}

// "COMT": each comment's time, marker and text. A record that runs past the
// chunk ends the list; what was read before it stays.
ZELRESULT readComments(ZELDATASTREAM& data, ChunkWalker& walk, AiffParse& p) {
  if (!p.description.enabled() || walk.size() < 2) return kResultOk;
  uint16_t count = 0;
  ZELRESULT r = data.READSHORT(&count);
  uint64_t at = walk.body() + 2;
  const uint64_t end = uint64_t{walk.body()} + walk.size();
  for (uint32_t i = 0; r == kResultOk && i < count && p.comments < kMaxComments; ++i) {
    uint32_t time = 0;
    uint16_t marker = 0, length = 0;
    if (at + 8 > end) break;
    if ((r = data.READLONG(&time)) != kResultOk || (r = data.READSHORT(&marker)) != kResultOk ||
        (r = data.READSHORT(&length)) != kResultOk)
      return r;
    at += 8;
    if (at + length > end) break;
    const uint32_t n = ++p.comments;
    char key[kCommentKeySize];
    commentKey(n, "Text", key);
    if ((r = p.description.putStoredText(data.stream(), length, Charset::MacRoman, key)) !=
        kResultOk)
      return r;
    commentKey(n, "Time", key);
    if ((r = p.description.putLong(key, static_cast<int32_t>(time))) != kResultOk) return r;
    commentKey(n, "Marker", key);
    if ((r = p.description.putLong(key, static_cast<int16_t>(marker))) != kResultOk) return r;
    at += length + (length & 1u);
    if ((length & 1u) != 0 && at <= end) {
      uint8_t pad;
      if ((r = data.READBYTES(&pad, 1)) != kResultOk) return r;
    }
  }
  return r;
}

ZELRESULT readMark(ZELDATASTREAM& data, ChunkWalker& walk, AiffParse& p) {
  if (p.markSeen) return kResultOk;
  p.markSeen = true;
  if (*p.anchors) {
    (*p.anchors)->RELEASE();
    *p.anchors = nullptr;
  }
  return _CREATEANCHORDICT(p.instance, data, walk.body() + walk.size(), p.anchors,
                           p.description.enabled());
}

ZELRESULT readSsnd(ZELDATASTREAM& data, ChunkWalker& walk, AiffParse& p) {
  if (p.ssndSeen) return kResultOk;
  // Offset and block size, then the data from body + 8 + offset; a chunk
  // longer than the file holds what is present.
  uint32_t offset = 0;
  if (walk.size() < 8) return kResultFailed;
  const ZELRESULT r = data.READLONG(&offset);
  if (r != kResultOk) return r;
  if (offset > walk.size() - 8) return kResultFailed;
  const uint32_t present = walk.present();
  // Data cut away entirely starts where the file ends, not past it.
  p.format->iOffset = static_cast<int32_t>(walk.body() + std::min(8 + offset, present));
  p.ssndSize = present > 8 + offset ? present - 8 - offset : 0;
  p.ssndDeclared = walk.size() - 8 - offset;
  p.ssndSeen = true;
  return kResultOk;
}

// The chunks of interest.
constexpr ChunkReader<AiffParse> kChunkReaders[] = {
    {IffChunks::id("COMM"), readComm},      {IffChunks::kForm, readForm},
    {IffChunks::id("INST"), readInstChunk}, {IffChunks::id("NAME"), readText},
    {IffChunks::id("AUTH"), readText},      {IffChunks::id("(c) "), readText},
    {IffChunks::id("ANNO"), readText},      {IffChunks::id("MARK"), readMark},
    {IffChunks::id("COMT"), readComments},  {IffChunks::kData, readSsnd},
};

// The sample layout COMM gives, the plain PCM variants read as PCM.
struct AiffSamples {
  int16_t channels = 0, bits = 0;
  uint32_t compression = 0;  // 0: PCM in the layout
  uint32_t layout = kPcmLayoutOwn;
  const Encoding* encoding = nullptr;
  uint32_t bytesPerSample() const { return (static_cast<uint32_t>(bits) + 7u) / 8u; }
  uint32_t bytesPerFrame() const { return static_cast<uint32_t>(channels) * bytesPerSample(); }
};

ZELRESULT readSamples(const AiffParse& p, AiffSamples* s) {
  s->channels = static_cast<int16_t>(p.channels);
  s->bits = static_cast<int16_t>(p.bits);
  if (s->channels <= 0 || s->bits <= 0) return kResultFailed;
  // "NONE", "twos" and the other plain PCM variants ("sowt", "in24", "in32",
  // "raw ") are read as PCM, in their own layout.
  s->encoding = findEncoding(Container::kAifc, p.compression);
  s->compression = p.compression;
  const Encoding* e = s->encoding;
  if (p.compression != 0 && e != nullptr && e->pcm != PcmLayout::kNone) {
    if (e->bits != 0) s->bits = e->bits;
    s->layout = pcmLayoutOf(*e, /*signed8=*/true, static_cast<uint32_t>(s->bits));
    s->compression = 0;
  }
  if (s->compression == 0) return checkPcmBits(static_cast<uint32_t>(s->bits));
  return kResultOk;
}

// The data's length in its units; *declared gets the bytes COMM's count
// declares for frame and packet data, else SSND's size.
DataLength aiffLength(const AiffParse& p, const AiffSamples& s, uint64_t* declared) {
  const uint32_t channels = static_cast<uint32_t>(s.channels);
  const Encoding* e = s.encoding;
  const bool packets = e != nullptr && hasFixedPackets(*e);
  if (s.compression == 0) {
    *declared = uint64_t{p.frames} * s.bytesPerFrame();
    return settleLength(p.ssndSize, p.frames, pcmUnits(s.bytesPerFrame()));
  }
  if (s.compression == kIma4) {
    // The frame field counts packets per channel.
    *declared = uint64_t{p.frames} * ima4Units(channels).bytes;
    return settleLength(p.ssndSize, p.frames, ima4Units(channels));
  }
  if (packets) {
    // The frame field counts packets per channel (one frame each but MACE's
    // and GSM 6.10's). libsndfile's GSM 6.10 counts samples instead (and so
    // do we): a count that reaches into the last packet present, or past it,
    // read as samples, is one of those.
    const uint32_t frameBytes = e->packetBytes * channels;
    const int64_t whole = p.ssndSize / frameBytes;
    const int64_t perPacket = e->packetFrames;
    const bool samples = *e->decoder == CLSID_GSM && p.frames > (whole - 1) * perPacket;
    const int64_t packetCount =
        samples ? (int64_t{p.frames} + perPacket - 1) / perPacket : p.frames;
    const int64_t declaredFrames = samples ? int64_t{p.frames} : packetCount * perPacket;
    *declared = static_cast<uint64_t>(packetCount) * e->packetBytes * channels;
    return settleLength(p.ssndSize, declaredFrames, packetUnits(*e, channels));
  }
  *declared = p.ssndDeclared;
  DataLength length;
  length.bytes = p.ssndSize;
  length.frames = p.frames;
  return length;
}

// The sustain loop from INST's markers. A loop naming a marker the file lacks
// has no place in the sound: it is dropped (the description says which
// marker), and the sound still reads.
ZELRESULT readLoop(AiffParse& p) {
  InstFields& inst = p.inst;
  ZELSOUNDFORMAT* format = p.format;
  ZELRESULT r = kResultOk;
  int16_t missing = kNoMarker;
  for (const int16_t id : {inst.loopBegin, inst.loopEnd}) {
    bool found = true;
    if (id != kNoMarker && missing == kNoMarker &&
        (r = hasMarker(*p.anchors, id, &found)) != kResultOk)
      return r;
    if (!found) missing = id;
  }
  if (missing != kNoMarker) {
    inst.loopBegin = inst.loopEnd = kNoMarker;
    if ((r = p.description.putLong(kLoopMissingMarker, missing)) != kResultOk) return r;
  }
  if (*p.anchors == nullptr) return kResultOk;
  IZELDICT* dict = *p.anchors;
  const bool oneMarker = inst.loopEnd == inst.loopBegin;
  if (inst.loopBegin != kNoMarker &&
      (r = takeLoopMarker(p.instance, dict, inst.loopBegin,
                          oneMarker ? kSustainLoopBegin | kSustainLoopEnd : kSustainLoopBegin,
                          &format->iLoopStartFrame, p.description, kLoopBeginId,
                          kLoopBeginLabel)) != kResultOk)
    return r;
  if (inst.loopEnd == kNoMarker) return kResultOk;
  if (oneMarker) {
    format->iLoopEndFrame = format->iLoopStartFrame;
    return kResultOk;
  }
  return takeLoopMarker(p.instance, dict, inst.loopEnd, kSustainLoopEnd, &format->iLoopEndFrame,
                        p.description, kLoopEndId, kLoopEndLabel);
}

// The record's fields of the sound (the data's place and the loop's frames
// are set already).
void describeSound(const AiffParse& p, const AiffSamples& s, int64_t frameRate,
                   const DataLength& length, uint64_t declared) {
  ZELSOUNDFORMAT* format = p.format;
  const uint32_t bytesPerFrame = s.bytesPerFrame();
  format->iBitsPerSample = s.bits;
  format->iNumChannels = s.channels;
  format->iBytesPerFrame = static_cast<int32_t>(bytesPerFrame);
  describeData(*format, length);
  format->iDeclaredSize = cutDeclaration(declared, p.ssndSize);
  format->iFrameRate = static_cast<int32_t>(frameRate);
  int32_t whole = 0;
  if (tavrate::fractionalRate(p.storedRate, &whole))
    std::memcpy(format->iExactRate, p.storedRate, 10);
  loopBytesFromFrames(*format, bytesPerFrame);
  format->iByteRate = static_cast<int32_t>(static_cast<uint32_t>(frameRate) * bytesPerFrame);
  format->iCompressionType = kNullId;
  format->iBytesPerSample = static_cast<int32_t>(s.bytesPerSample());
  format->SampleType = SAMPLETYPE_AIFF;
  format->iFormatCode = p.compression;
  nameEncoding(*format, s.encoding);
  format->iPcmLayout = s.layout;
}

}  // namespace

ZELRESULT _PARSEAIFFSTREAM(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format,
                           IZELDICT** anchors, IZELDICT** info) {
  if (stream == nullptr || format == nullptr || anchors == nullptr) return kResultFailed;
  *format = ZELSOUNDFORMAT{};
  ZELDATASTREAM data(stream, IffChunks::kSwap);
  // The description is built only for a caller that takes it.
  InfoBuilder description(instance, info != nullptr);
  AiffParse p(instance, format, anchors, description);
  // The whole file is walked: markers and text may follow the sound data.
  ZELRESULT r = readChunks<IffChunks>(data, kChunkReaders, p);
  if (r != kResultOk) return r;

  int64_t frameRate = 0;
  if (!extendedToInteger(p.rate, &frameRate) || frameRate < 1 || frameRate > INT32_MAX)
    return kResultFailed;
  AiffSamples samples;
  if ((r = readSamples(p, &samples)) != kResultOk) return r;
  uint64_t declared = 0;
  const DataLength length = aiffLength(p, samples, &declared);
  if ((r = readLoop(p)) != kResultOk) return r;
  if (info != nullptr) *info = description.detach();
  describeSound(p, samples, frameRate, length, declared);

  if (samples.compression == 0) return kResultOk;
  return findDecoder(instance, samples.compression, format);
}

}  // namespace tav
