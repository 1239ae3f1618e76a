// CAF: a "caff" file header, then chunks with 64-bit sizes: "desc" (the
// format), "data" (an edit count, then the samples; size -1: to the end of
// the file), "pakt" (the packet table), "mark" and "strg" (markers and their
// names), "regn" (regions: a looped one is the sustain loop), "info" (text),
// and others ("chan", "kuki", "free") passed over.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "formats/parsers.h"
#include "frame/containers/encoding.h"
#include "frame/containers/soundinfo.h"
#include "frame/containers/text.h"
#include "frame/encodings.h"
#include "frame/host.h"
#include "frame/lengths.h"
#include "tavsound/rate.h"

namespace tav {

namespace {

constexpr uint32_t kIsFloat = 1, kIsLittleEndian = 2;  // "lpcm" flags
constexpr uint32_t kRegionLoops = 1, kPlaysForward = 2, kBothWays = 2 | 4;
constexpr int32_t kLoopForwardBackward = 2;  // Loop_Mode
// "chan": a layout by the bitmap (its bits those of WAVE's channel mask), or
// by a description per channel whose labels 1 to 18 are those bits in order.
constexpr uint32_t kLayoutByBitmap = 0x10000, kLayoutByDescriptions = 0;
constexpr uint32_t kChannelDescriptionBytes = 20;
constexpr uint32_t kMaxMarkers = 4096;
constexpr uint32_t kMaxChunkText = 64 * 1024;

// The text fields and the "info" keys that hold them.
struct InfoKey {
  const char* caf;
  const char* key;
};
constexpr InfoKey kInfoKeys[] = {
    {"title", kInfoTitle},
    {"artist", kInfoArtist},
    {"copyright", kInfoCopyright},
    {"comments", kInfoComment},
    {"encoding application", kInfoSoftware},
    {"recorded date", kInfoDate},
};

struct Chunk {
  uint32_t body = 0, size = 0;  // size as present in the file
  bool seen = false;
};

ZELRESULT read64(ZELDATASTREAM& data, uint64_t* v) {
  uint32_t hi = 0, lo = 0;
  ZELRESULT r = data.READLONG(&hi);
  if (r == kResultOk) r = data.READLONG(&lo);
  *v = uint64_t{hi} << 32 | lo;
  return r;
}

double toDouble(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
uint64_t fromDouble(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return bits;
}

// A rate of 1 Hz and more as the record keeps it: the whole part, and the
// 80-bit value when it has a fraction.
bool setRate(double rate, ZELSOUNDFORMAT& f) {
  if (!(rate >= 1.0 && rate < 2147483648.0)) return false;
  f.iFrameRate = static_cast<int32_t>(rate);
  if (rate != std::floor(rate)) {
    const uint64_t bits = fromDouble(rate);
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    const uint64_t mantissa = (uint64_t{1} << 63) | (bits & ((uint64_t{1} << 52) - 1)) << 11;
    tavrate::writeExtended(exponent, mantissa, f.iExactRate);
  }
  return true;
}

// The whole chunk body in memory, at most limit bytes of it.
struct Body {
  explicit Body(IZELALLOCATOR* allocator) : block(allocator) {}
  TextBlock block;
  uint32_t size = 0;
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(block.get()); }
};
ZELRESULT readBody(IZELSTREAM* stream, const Chunk& c, uint32_t limit, Body& out) {
  out.size = c.size < limit ? c.size : limit;
  if (!out.block.allocate(out.size + 1)) return kResultOutOfMemory;
  ZELRESULT r = stream->SETPOSITION(c.body);
  if (r != kResultOk) return r;
  ZELDATASTREAM data(stream, true);
  if (out.size != 0 && (r = data.READBYTES(out.block.get(), out.size)) != kResultOk) return r;
  out.block.get()[out.size] = 0;
  return kResultOk;
}
uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint64_t be64(const uint8_t* p) {
  return uint64_t{be32(p)} << 32 | be32(p + 4);
}

// "info": a count, then pairs of NUL-terminated UTF-8 strings.
ZELRESULT readInfo(IZELSTREAM* stream, const Chunk& c, InfoBuilder& description,
                   IZELALLOCATOR* allocator) {
  Body body(allocator);
  ZELRESULT r = readBody(stream, c, kMaxChunkText, body);
  if (r != kResultOk || body.size < 4) return r;
  const char* text = reinterpret_cast<const char*>(body.bytes());
  uint32_t at = 4;
  const uint32_t count = be32(body.bytes());
  for (uint32_t i = 0; i < count && at < body.size; ++i) {
    const char* key = text + at;
    at += static_cast<uint32_t>(std::strlen(key)) + 1;
    if (at >= body.size) break;
    const char* value = text + at;
    at += static_cast<uint32_t>(std::strlen(value)) + 1;
    for (const InfoKey& k : kInfoKeys) {
      if (std::strcmp(key, k.caf) != 0 || *value == 0) continue;
      TextBlock utf8(allocator);
      const size_t n = std::strlen(value);
      if (!utf8.allocate(3 * n + 1)) return kResultOutOfMemory;
      textToUtf8(reinterpret_cast<const uint8_t*>(value), n, Charset::Windows1252, utf8.get());
      if ((r = description.putText(k.key, utf8.get())) != kResultOk) return r;
    }
  }
  return kResultOk;
}

// The name "strg" gives a string id, or "".
const char* stringOf(const Body& strg, uint32_t id) {
  if (strg.size < 4) return "";
  const uint32_t count = be32(strg.bytes());
  const uint64_t tableEnd = 4 + uint64_t{count} * 12;
  if (tableEnd > strg.size) return "";
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = strg.bytes() + 4 + 12 * i;
    if (be32(entry) != id) continue;
    const uint64_t at = tableEnd + be64(entry + 4);
    return at < strg.size ? reinterpret_cast<const char*>(strg.bytes() + at) : "";
  }
  return "";
}

ZELRESULT putMarker(IZELDICT* anchors, int32_t id, int32_t frame, const char* name,
                    IZELALLOCATOR* allocator) {
  char key[16];
  std::snprintf(key, sizeof key, "%d", id);
  TextBlock utf8(allocator);
  const size_t n = std::strlen(name);
  if (!utf8.allocate(3 * n + 1)) return kResultOutOfMemory;
  textToUtf8(reinterpret_cast<const uint8_t*>(name), n, Charset::Windows1252, utf8.get());
  // A second marker of an id is left out: the first keeps it.
  uint32_t type = 0, size = 0;
  if (anchors->GETVALUEINFO(&type, &size, key) == kResultOk) return kResultOk;
  IZELDICT* marker = nullptr;
  ZELRESULT r = anchors->NEWSUBDICT(&marker, key);
  if (r != kResultOk) return r;
  if (marker == nullptr) return kResultFailed;
  if ((r = marker->PUTVALUE(kValueLong, &frame, 4, kAnchorFrameStart)) != kResultOk) return r;
  if ((r = marker->PUTVALUE(kValueString, utf8.get(), 0, kAnchorLabel)) != kResultOk) return r;
  return marker->PUTVALUE(kValueLong, &id, 4, kAnchorId);
}

// The speaker positions of "chan" as WAVE's channel mask; 0 when it names
// none this way (a named layout, or labels beyond the mask's).
uint32_t channelMaskOf(const Body& chan, uint32_t channels) {
  if (chan.size < 12) return 0;
  const uint32_t tag = be32(chan.bytes()), bitmap = be32(chan.bytes() + 4);
  if (tag == kLayoutByBitmap) return bitmap;
  if (tag != kLayoutByDescriptions) return 0;
  const uint32_t count = be32(chan.bytes() + 8);
  if (count != channels || 12 + uint64_t{count} * kChannelDescriptionBytes > chan.size) return 0;
  uint32_t mask = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t label = be32(chan.bytes() + 12 + i * kChannelDescriptionBytes);
    if (label < 1 || label > 18 || (mask & 1u << (label - 1)) != 0) return 0;
    mask |= 1u << (label - 1);
  }
  return mask;
}

// A marker record: type, frame (float64), id, SMPTE time (8), channel.
constexpr uint32_t kMarkerBytes = 28;
bool frameOf(const uint8_t* record, uint32_t frames, int32_t* frame) {
  const double at = toDouble(be64(record + 4));
  if (!(at >= 0 && at <= frames)) return false;
  *frame = static_cast<int32_t>(at);
  return true;
}

// A loop marker's id and name into the description.
ZELRESULT describeLoopMarker(InfoBuilder& description, const Body& strg, const uint8_t* record,
                             const char* idKey, const char* labelKey, IZELALLOCATOR* allocator) {
  const int32_t id = static_cast<int32_t>(be32(record + 12));
  if (id == 0) return kResultOk;
  ZELRESULT r = description.putLong(idKey, id);
  const char* name = stringOf(strg, static_cast<uint32_t>(id));
  if (r != kResultOk || *name == 0) return r;
  TextBlock utf8(allocator);
  const size_t n = std::strlen(name);
  if (!utf8.allocate(3 * n + 1)) return kResultOutOfMemory;
  textToUtf8(reinterpret_cast<const uint8_t*>(name), n, Charset::Windows1252, utf8.get());
  return description.putText(labelKey, utf8.get());
}

// "mark" markers become anchors; the first looped region of "regn" is the
// sustain loop (its markers' ids and names, and a loop played both ways, go
// into the description). Records past their body, and markers outside the
// sound, are left out.
ZELRESULT readMarkers(void* instance, IZELSTREAM* stream, const Chunk& mark, const Chunk& regn,
                      const Chunk& strgChunk, uint32_t frames, IZELDICT** anchorsOut,
                      InfoBuilder& description, ZELSOUNDFORMAT& f) {
  IZELALLOCATOR* allocator = allocatorOf(instance);
  Body strg(allocator), marks(allocator), regions(allocator);
  ZELRESULT r;
  if (strgChunk.seen && (r = readBody(stream, strgChunk, kMaxChunkText, strg)) != kResultOk)
    return r;
  const uint32_t limit = 8 + kMaxMarkers * kMarkerBytes;
  if (mark.seen && anchorsOut != nullptr && (r = readBody(stream, mark, limit, marks)) != kResultOk)
    return r;
  if (regn.seen && (r = readBody(stream, regn, limit, regions)) != kResultOk) return r;

  if (marks.size >= 8) {
    Ref<IZELDICT> anchors;
    if ((r = newDict(instance, anchors)) != kResultOk) return r;
    const uint32_t count = be32(marks.bytes() + 4);
    for (uint32_t i = 0; i < count && 8 + uint64_t{i + 1} * kMarkerBytes <= marks.size; ++i) {
      const uint8_t* record = marks.bytes() + 8 + i * kMarkerBytes;
      int32_t frame = 0;
      if (!frameOf(record, frames, &frame)) continue;
      const int32_t id = static_cast<int32_t>(be32(record + 12));
      if ((r = putMarker(anchors.get(), id, frame, stringOf(strg, static_cast<uint32_t>(id)),
                         allocator)) != kResultOk)
        return r;
    }
    *anchorsOut = anchors.detach();
  }
  // Regions: id, flags, a marker count, then the markers.
  uint64_t at = 8;
  const uint32_t regionCount = regions.size >= 8 ? be32(regions.bytes() + 4) : 0;
  for (uint32_t i = 0; i < regionCount && at + 12 <= regions.size; ++i) {
    const uint8_t* region = regions.bytes() + at;
    const uint32_t flags = be32(region + 4), markers = be32(region + 8);
    at += 12;
    if (at + uint64_t{markers} * kMarkerBytes > regions.size) break;
    int32_t first = 0, last = 0;
    const uint8_t* begin = regions.bytes() + at;
    const uint8_t* end = begin + uint64_t{markers - 1} * kMarkerBytes;
    if ((flags & kRegionLoops) != 0 && markers >= 2 && f.iLoopStartFrame == f.iLoopEndFrame &&
        frameOf(begin, frames, &first) && frameOf(end, frames, &last) && first < last) {
      f.iLoopStartFrame = first;
      f.iLoopEndFrame = last;
      if ((flags & kBothWays) == kBothWays &&
          (r = description.putLong(kLoopMode, kLoopForwardBackward)) != kResultOk)
        return r;
      if ((r = describeLoopMarker(description, strg, begin, kLoopBeginId, kLoopBeginLabel,
                                  allocator)) != kResultOk ||
          (r = describeLoopMarker(description, strg, end, kLoopEndId, kLoopEndLabel, allocator)) !=
              kResultOk)
        return r;
    }
    at += uint64_t{markers} * kMarkerBytes;
  }
  return kResultOk;
}

}  // namespace

ZELRESULT parseCaf(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format, IZELDICT** anchors,
                   IZELDICT** info) {
  if (stream == nullptr || format == nullptr) return kResultFailed;
  *format = ZELSOUNDFORMAT{};
  ZELDATASTREAM data(stream, true);
  uint32_t magic = 0;
  uint16_t version = 0, flags = 0;
  ZELRESULT r = data.READLONG(&magic);
  if (r == kResultOk) r = data.READSHORT(&version);
  if (r == kResultOk) r = data.READSHORT(&flags);
  if (r != kResultOk) return r;
  if (magic != fourCC("caff") || version != 1) return kResultFailed;
  uint32_t end = 0;
  if ((r = stream->GETEND(&end)) != kResultOk) return r;

  uint8_t desc[32];
  bool descSeen = false, paktSeen = false;
  uint64_t paktFrames = 0;
  Chunk dataChunk, mark, regn, strg, infoChunk, chan;
  uint64_t declaredData = 0;
  bool dataToEnd = false;
  // Chunks follow each other to the end; once the data is found, a damaged
  // chunk after it only ends the walk.
  for (uint64_t at = 8; at + 12 <= end;) {
    if ((r = stream->SETPOSITION(static_cast<uint32_t>(at))) != kResultOk) return r;
    uint32_t type = 0;
    uint64_t size = 0;
    if ((r = data.READLONG(&type)) != kResultOk || (r = read64(data, &size)) != kResultOk) return r;
    const uint64_t body = at + 12;
    const bool toEnd = size == UINT64_MAX;
    // The first data chunk is the sound.
    if (type == fourCC("data") && !dataChunk.seen) {
      if (!toEnd && size < 4) return kResultFailed;
      if (body + 4 > end) return kResultEndOfStream;
      dataChunk.seen = true;
      dataChunk.body = static_cast<uint32_t>(body + 4);
      const uint64_t present = end - body - 4;
      dataToEnd = toEnd;
      declaredData = toEnd ? present : size - 4;
      dataChunk.size = static_cast<uint32_t>(declaredData < present ? declaredData : present);
      if (toEnd || body + size >= end) break;
      at = body + size;
      continue;
    }
    // Only the data chunk may run to the end; a chunk past it ends the walk.
    if (toEnd || size > end - body) {
      if (dataChunk.seen && descSeen) break;
      return kResultFailed;
    }
    const uint32_t size32 = static_cast<uint32_t>(size);
    Chunk chunk{static_cast<uint32_t>(body), size32, true};
    if (type == fourCC("desc") && !descSeen) {
      if (size < 32) return kResultFailed;
      if ((r = data.READBYTES(desc, 32)) != kResultOk) return r;
      descSeen = true;
    } else if (type == fourCC("pakt") && size >= 24 && !paktSeen) {
      uint64_t packets = 0;
      if ((r = read64(data, &packets)) != kResultOk || (r = read64(data, &paktFrames)) != kResultOk)
        return r;
      paktSeen = true;
    } else if (type == fourCC("mark") && !mark.seen) {
      mark = chunk;
    } else if (type == fourCC("regn") && !regn.seen) {
      regn = chunk;
    } else if (type == fourCC("strg") && !strg.seen) {
      strg = chunk;
    } else if (type == fourCC("info") && !infoChunk.seen) {
      infoChunk = chunk;
    } else if (type == fourCC("chan") && !chan.seen) {
      chan = chunk;
    }
    at = body + size;
  }
  if (!descSeen) return kResultFailed;
  if (!dataChunk.seen) return kResultEndOfStream;

  const uint32_t formatId = be32(desc + 8), formatFlags = be32(desc + 12);
  const uint32_t bytesPerPacket = be32(desc + 16), framesPerPacket = be32(desc + 20);
  const uint32_t channels = be32(desc + 24), bits = be32(desc + 28);
  if (!setRate(toDouble(be64(desc)), *format)) return kResultFailed;
  if (channels == 0 || channels > 0xFFFF) return kResultFailed;

  // The record names float by its AIFC type (big-endian) or WAVE tag
  // (little-endian), the other codecs by their CAF format.
  const bool lpcm = formatId == fourCC("lpcm");
  const bool isFloat = lpcm && (formatFlags & kIsFloat) != 0;
  const bool little = (formatFlags & kIsLittleEndian) != 0;
  uint32_t code = formatId;
  if (isFloat) {
    if (bits != 32 && bits != 64) return kResultUnsupportedEncoding;
    code = little ? 3 : bits == 32 ? fourCC("fl32") : fourCC("fl64");
  }
  // A codec no module decodes has a row for its name only.
  const Encoding* named = lpcm && !isFloat ? nullptr : findEncoding(Container::kCaf, code, bits);
  const Encoding* codec = named != nullptr && named->decoder != nullptr ? named : nullptr;
  if (isFloat && codec == nullptr) return kResultUnsupportedEncoding;

  format->iOffset = static_cast<int32_t>(dataChunk.body);
  format->iNumChannels = static_cast<int32_t>(channels);
  format->SampleType = SAMPLETYPE_CAF;
  format->iFormatCode = code;
  format->iCompressionType = kNullId;
  format->iPcmLayout = kPcmLayoutOwn;
  const uint32_t present = dataChunk.size;
  uint64_t declaredBytes = 0;
  uint32_t frames = 0;
  if (codec == nullptr && lpcm) {
    if ((r = checkPcmBits(bits)) != kResultOk) return r;
    const uint32_t bytesPerSample = (bits + 7) / 8;
    const uint32_t bytesPerFrame = bytesPerSample * channels;
    // Samples in wider containers than their width are not read.
    if (bytesPerPacket != bytesPerFrame || framesPerPacket != 1) return kResultUnsupportedEncoding;
    const int64_t declared = dataToEnd ? -1 : static_cast<int64_t>(declaredData / bytesPerFrame);
    describeData(*format, settleLength(present, declared, pcmUnits(bytesPerFrame)));
    declaredBytes = dataToEnd ? 0 : declaredData;
    format->iBitsPerSample = static_cast<int32_t>(bits);
    format->iBytesPerSample = static_cast<int32_t>(bytesPerSample);
    format->iBytesPerFrame = static_cast<int32_t>(bytesPerFrame);
    if (little && bits > 8) format->iPcmLayout = kPcmLayoutLittleEndian;
    frames = static_cast<uint32_t>(format->iNumFrames);
  } else if (codec != nullptr && *codec->decoder == CLSID_IMA4) {
    // The record counts IMA4 packets (of every channel); the decoder makes
    // them frames.
    const DataUnits units = ima4Units(channels);
    const int64_t declared = dataToEnd ? -1 : static_cast<int64_t>(declaredData / units.bytes);
    describeData(*format, settleLength(present, declared, units));
    declaredBytes = dataToEnd ? 0 : declaredData;
    uint64_t decoded = uint64_t{static_cast<uint32_t>(format->iNumFrames)} * kIma4PacketSamples;
    if (paktSeen && paktFrames < decoded) decoded = paktFrames;
    frames = decoded < UINT32_MAX ? static_cast<uint32_t>(decoded) : UINT32_MAX;
    format->iBitsPerSample = 16;
    format->iBytesPerSample = 2;
    format->iBytesPerFrame = static_cast<int32_t>(2 * channels);
  } else if (codec != nullptr) {
    const DataUnits units = packetUnits(*codec, channels);
    const int64_t declared =
        dataToEnd ? -1 : static_cast<int64_t>(declaredData / units.bytes) * units.frames;
    describeData(*format, settleLength(present, declared, units));
    declaredBytes = dataToEnd ? 0 : declaredData;
    format->iBitsPerSample = codec->bits;
    format->iBytesPerSample = codec->bits / 8;
    format->iBytesPerFrame = static_cast<int32_t>(codec->bits / 8 * channels);
    frames = static_cast<uint32_t>(format->iNumFrames);
  } else {
    // A codec nothing here decodes: described as stored, its frames those
    // the packet table counts.
    DataLength length;
    length.bytes = present;
    length.frames = paktSeen && paktFrames < UINT32_MAX ? static_cast<uint32_t>(paktFrames) : 0;
    describeData(*format, length);
    format->iBitsPerSample = bits != 0 && bits <= 32 ? static_cast<int32_t>(bits) : 16;
    format->iBytesPerSample = 2;
    format->iBytesPerFrame = static_cast<int32_t>(2 * channels);
    frames = length.frames;
  }
  // Little-endian float kept as stored is in the host's order already.
  if (isFloat && little) format->iPcmLayout = kPcmLayoutLittleEndian;
  format->iDeclaredSize = cutDeclaration(declaredBytes, present);
  format->iByteRate = static_cast<int32_t>(static_cast<uint32_t>(format->iFrameRate) *
                                           static_cast<uint32_t>(format->iBytesPerFrame));

  // The description is kept only when asked for.
  InfoBuilder description(instance, info != nullptr);
  if (info != nullptr && (infoChunk.seen || chan.seen)) {
    IZELALLOCATOR* allocator = allocatorOf(instance);
    if (infoChunk.seen && (r = readInfo(stream, infoChunk, description, allocator)) != kResultOk)
      return r;
    Body layout(allocator);
    if (chan.seen &&
        (r = readBody(stream, chan, 12 + 64 * kChannelDescriptionBytes, layout)) != kResultOk)
      return r;
    if (const uint32_t mask = channelMaskOf(layout, channels);
        mask != 0 &&
        (r = description.putLong(kChannelMask, static_cast<int32_t>(mask))) != kResultOk)
      return r;
  }
  if ((r = readMarkers(instance, stream, mark, regn, strg, frames, anchors, description,
                       *format)) != kResultOk)
    return r;
  if (info != nullptr) *info = description.detach();
  const uint32_t bytesPerFrame = static_cast<uint32_t>(format->iBytesPerFrame);
  loopBytesFromFrames(*format, bytesPerFrame);
  nameEncoding(*format, named);
  if (lpcm && !isFloat) return kResultOk;
  if ((r = findDecoder(instance, code, format)) != kResultOk) return r;
  // IMA4's last packet may hold fewer frames: the packet table tells.
  if (codec != nullptr && *codec->decoder == CLSID_IMA4 && frames < uint32_t(format->iNumFrames)) {
    format->iNumFrames = static_cast<int32_t>(frames);
    format->iPlaybackEndFrame = format->iNumFrames;
    format->iPlaybackEnd = static_cast<int32_t>(frames * bytesPerFrame) + format->iOffset;
  }
  return kResultOk;
}

namespace {

struct Desc {
  uint32_t id, flags, bytesPerPacket, framesPerPacket, bits;
};

void put64(HeaderOut& out, uint64_t v) {
  out.u32(static_cast<uint32_t>(v >> 32));
  out.u32(static_cast<uint32_t>(v));
}
void chunkHead(HeaderOut& out, const char* type, uint64_t size) {
  out.tag(type);
  put64(out, size);
}
void marker(HeaderOut& out, uint32_t type, int32_t frame, int32_t id) {
  out.u32(type);
  put64(out, fromDouble(static_cast<double>(static_cast<uint32_t>(frame))));
  out.u32(static_cast<uint32_t>(id));
  put64(out, 0);  // SMPTE time
  out.u32(0);     // every channel
}

}  // namespace

ZELRESULT writeCafHeader(IZELSTREAM* stream, const ZELSOUNDFORMAT& f, bool keepCompressed,
                         AnchoredInstance& instance, HeaderRequest& request) {
  const uint32_t channels = static_cast<uint32_t>(f.iNumChannels);
  Desc d{fourCC("lpcm"), 0, 0, 1, 0};
  if (keepCompressed) {
    const Encoding* kept = keptEncoding(f, CLSID_IMA4);
    if (kept == nullptr || !cafCodec(*kept)) return kResultUnsupportedEncoding;
    const ZELID& id = *kept->decoder;
    if (id == CLSID_FL32 || id == CLSID_FL64)
      d = {fourCC("lpcm"), kIsFloat, kept->packetBytes * channels, 1, kept->bits};
    else if (id == CLSID_IMA4)
      d = {fourCC("ima4"), 0, kIma4PacketBytes * channels, kIma4PacketSamples, 0};
    else
      d = {kept->aifcType, 0, channels, 1, 8};
  } else {
    const uint32_t bytes = (static_cast<uint32_t>(f.iBitsPerSample) + 7) / 8;
    if (f.iBitsPerSample < 1 || bytes > 4) return kResultUnsupportedEncoding;
    d = {fourCC("lpcm"), 0, bytes * channels, 1, static_cast<uint32_t>(f.iBitsPerSample)};
  }
  // Kept data follows as stored.
  const uint64_t data =
      keepCompressed ? uint64_t{static_cast<uint32_t>(f.iSize)} : exportDataSize(f);

  IZELALLOCATOR* allocator = allocatorOf(&instance);
  SoundInfo info(allocator);
  ZELRESULT r = readSoundInfo(instance.infoDict, info);
  uint32_t anchors = 0;
  if (r == kResultOk && instance.anchorDict != nullptr)
    r = instance.anchorDict->COUNTKEYS(&anchors);
  if (r != kResultOk) {
    releaseAnchorCollection(instance);
    return r;
  }
  if (anchors > kMaxMarkers) anchors = kMaxMarkers;

  HeaderOut out(stream, true, &request.tooLarge);
  out.tag("caff");
  out.u16(1);
  out.u16(0);
  chunkHead(out, "desc", 32);
  put64(out, fromDouble(tavrate::frameRateOf(f)));
  for (uint32_t v : {d.id, d.flags, d.bytesPerPacket, d.framesPerPacket, channels, d.bits})
    out.u32(v);

  // The speaker positions, by the bitmap.
  if (info.hasChannelMask && info.channelMask != 0) {
    chunkHead(out, "chan", 12);
    out.u32(kLayoutByBitmap);
    out.u32(info.channelMask);
    out.u32(0);
  }

  // The text, as "info" pairs.
  uint32_t entries = 0;
  uint64_t infoSize = 4;
  for (const InfoKey& k : kInfoKeys) {
    for (uint32_t t = 0; t < kTextFieldCount; ++t) {
      if (std::strcmp(kTextFields[t].key, k.key) != 0 || info.text[t].get() == nullptr) continue;
      ++entries;
      infoSize += std::strlen(k.caf) + 1 + info.textLength[t] + 1;
    }
  }
  if (entries != 0) {
    chunkHead(out, "info", infoSize);
    out.u32(entries);
    for (const InfoKey& k : kInfoKeys) {
      for (uint32_t t = 0; t < kTextFieldCount; ++t) {
        if (std::strcmp(kTextFields[t].key, k.key) != 0 || info.text[t].get() == nullptr) continue;
        out.bytes(k.caf, static_cast<uint32_t>(std::strlen(k.caf)) + 1);
        out.bytes(info.text[t].get(), info.textLength[t]);
        out.u8(0);
      }
    }
  }

  // The loop's markers keep the ids and names the source gave them, unless
  // a marker of "mark" has the id.
  const bool loop = f.iLoopStartFrame != f.iLoopEndFrame;
  struct LoopMarker {
    int32_t id;
    const char* name;
    uint32_t length;
  } loopMarkers[2] = {
      {loop && info.hasLoopBeginId ? info.loopBeginId : 0, info.loopBeginLabel.get(),
       info.loopBeginLabelLength},
      {loop && info.hasLoopEndId ? info.loopEndId : 0, info.loopEndLabel.get(),
       info.loopEndLabelLength},
  };
  // Each named marker: the anchors', then the loop's.
  auto eachName = [&](auto put) {
    for (uint32_t i = 0; i < anchors && r == kResultOk; ++i) {
      IZELDICT* anchor = nullptr;
      MarkerFields m(allocator);
      if ((r = nthAnchor(instance.anchorDict, i, &anchor)) != kResultOk ||
          (r = readMarker(anchor, m, true)) != kResultOk || m.labelLength == 0)
        continue;
      put(m.hasId ? m.id : static_cast<int32_t>(i + 1), m.label.get(), m.labelLength);
    }
    for (const LoopMarker& l : loopMarkers)
      if (l.id != 0 && l.name != nullptr && l.length != 0) put(l.id, l.name, l.length);
  };
  for (uint32_t i = 0; i < anchors && r == kResultOk; ++i) {
    IZELDICT* anchor = nullptr;
    MarkerFields m(allocator);
    if ((r = nthAnchor(instance.anchorDict, i, &anchor)) != kResultOk ||
        (r = readMarker(anchor, m, false)) != kResultOk)
      break;
    const int32_t id = m.hasId ? m.id : static_cast<int32_t>(i + 1);
    for (LoopMarker& l : loopMarkers)
      if (l.id == id) l.id = 0;
  }
  if (loopMarkers[0].id == loopMarkers[1].id) loopMarkers[1].id = 0;

  // Markers in "mark", the names in "strg" by the marker's id.
  if (anchors != 0 && r == kResultOk) {
    chunkHead(out, "mark", 8 + uint64_t{anchors} * kMarkerBytes);
    out.u32(0);  // no SMPTE time
    out.u32(anchors);
    for (uint32_t i = 0; i < anchors && r == kResultOk; ++i) {
      IZELDICT* anchor = nullptr;
      MarkerFields m(allocator);
      if ((r = nthAnchor(instance.anchorDict, i, &anchor)) == kResultOk &&
          (r = readMarker(anchor, m, false)) == kResultOk)
        marker(out, 0, m.frame, m.hasId ? m.id : static_cast<int32_t>(i + 1));
    }
  }
  uint32_t named = 0;
  uint64_t names = 0;
  eachName([&](int32_t, const char*, uint32_t length) {
    ++named;
    names += length + 1;
  });
  if (named != 0 && r == kResultOk) {
    chunkHead(out, "strg", 4 + uint64_t{named} * 12 + names);
    out.u32(named);
    uint64_t offset = 0;
    eachName([&](int32_t id, const char*, uint32_t length) {
      out.u32(static_cast<uint32_t>(id));
      put64(out, offset);
      offset += length + 1;
    });
    eachName([&](int32_t, const char* name, uint32_t length) {
      out.bytes(name, length);
      out.u8(0);
    });
  }
  releaseAnchorCollection(instance);
  if (r != kResultOk) return r;

  // The sustain loop: one looped region between two markers, played forward
  // (or both ways).
  if (loop) {
    chunkHead(out, "regn", 8 + 12 + 2 * kMarkerBytes);
    out.u32(0);
    out.u32(1);
    out.u32(1);  // region id
    out.u32(kRegionLoops | (info.loopMode == kLoopForwardBackward ? kBothWays : kPlaysForward));
    out.u32(2);
    marker(out, fourCC("rbeg"), f.iLoopStartFrame, loopMarkers[0].id);
    marker(out, fourCC("rend"), f.iLoopEndFrame, loopMarkers[1].id);
  }

  // IMA4 whose last packet holds fewer frames: a packet table without
  // entries (the packets are all one size) that says how many are valid.
  if (d.id == fourCC("ima4")) {
    const uint32_t packets = ima4PacketsPerChannel(f);
    const uint64_t whole = uint64_t{packets} * kIma4PacketSamples;
    const uint32_t valid = static_cast<uint32_t>(f.iNumFrames);
    if (valid < whole) {
      chunkHead(out, "pakt", 24);
      put64(out, packets);
      put64(out, valid);
      out.u32(0);
      out.u32(static_cast<uint32_t>(whole - valid));
    }
  }

  chunkHead(out, "data", 4 + data);
  out.u32(0);  // edit count
  return out.finish();
}

}  // namespace tav
