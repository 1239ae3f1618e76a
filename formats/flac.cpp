// FLAC: "fLaC", metadata blocks (a 4-byte header each: last-block flag and
// type, 24-bit big-endian length), then the frames. STREAMINFO gives the
// rate, channels, width and length; VORBIS_COMMENT the text fields and our
// own markers and loop:
//   TAVSOUND_MARKER=frame:label        (one per marker, ids in their order)
//   TAVSOUND_LOOP=start:end:mode       (frames; mode 1 forward, 2 both ways)
//   TAVSOUND_INFO_XXXX=text            (a LIST "INFO" entry of id XXXX; GENRE,
//                                       ALBUM, TRACKNUMBER and LANGUAGE are
//                                       IGNR, IPRD, ITRK and ILNG)
// The frames vary in size, so the whole file is the data its decoder
// (TAVCODECS's FLACFRAMES, on libFLAC) reads. The writer puts the same
// blocks before the frames FLACFRAMES encodes: STREAMINFO, then the comments.
#include "frame/flac.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/parsers.h"
#include "frame/containers/encoding.h"
#include "frame/containers/soundinfo.h"
#include "frame/containers/text.h"
#include "frame/encodings.h"
#include "frame/host.h"
#include "frame/lengths.h"

namespace tav {

namespace {

constexpr uint32_t kStreamInfo = 0;
constexpr uint32_t kVorbisComment = 4;
constexpr uint32_t kStreamInfoBytes = kFlacStreamInfoBytes;
constexpr uint32_t kLastBlock = 0x80;
constexpr uint32_t kMaxBlockBytes = (1u << 24) - 1;
// Comments longer than this are not read (the sound still is).
constexpr uint32_t kMaxCommentBlock = 1024 * 1024;
constexpr uint32_t kMaxMarkers = 1024;

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

struct TextField {
  const char* name;
  const char* key;
};
constexpr TextField kFields[] = {
    {"TITLE", kInfoTitle},      {"ARTIST", kInfoArtist},       {"COPYRIGHT", kInfoCopyright},
    {"COMMENT", kInfoComment},  {"DESCRIPTION", kInfoComment}, {"DATE", kInfoDate},
    {"ENCODER", kInfoSoftware},
};

// LIST "INFO" entries with a Vorbis field of their own; any other goes by
// its id after kInfoField.
struct InfoTagField {
  const char* name;
  const char* id;
};
constexpr InfoTagField kInfoTagFields[] = {
    {"GENRE", "IGNR"}, {"ALBUM", "IPRD"}, {"TRACKNUMBER", "ITRK"}, {"LANGUAGE", "ILNG"}};
constexpr const char* kInfoField = "TAVSOUND_INFO_";
constexpr const char* kMarkerField = "TAVSOUND_MARKER";
constexpr const char* kLoopField = "TAVSOUND_LOOP";

// The description's key of an entry's id ("Tag_IGNR"); false for none.
bool tagKeyOf(const char* id, char (&key)[kInfoTagKeySize]) {
  return std::strlen(id) == 4 && infoTagKey(tavbytes::readLe32(id), key);
}

// Reads a decimal count up to the separator; false when there is none.
bool readCount(const char*& p, char separator, uint32_t& value) {
  char* end = nullptr;
  if (*p < '0' || *p > '9') return false;
  const unsigned long long v = std::strtoull(p, &end, 10);
  if (end == p || *end != separator || v > INT32_MAX) return false;
  value = static_cast<uint32_t>(v);
  p = end + 1;
  return true;
}

struct CommentReader {
  void* instance;
  InfoBuilder& description;
  IZELDICT** anchorsOut;
  ZELSOUNDFORMAT& format;
  uint32_t frames;
  Ref<IZELDICT> anchors;
  int32_t markers = 0;
  bool seen[sizeof kFields / sizeof kFields[0]] = {};
  bool loopSeen = false;

  ZELRESULT marker(const char* value) {
    uint32_t frame = 0;
    if (!readCount(value, ':', frame) || frame > frames || markers >= int32_t{kMaxMarkers})
      return kResultOk;
    ZELRESULT r;
    if (!anchors && (r = newDict(instance, anchors)) != kResultOk) return r;
    const int32_t id = ++markers;
    char key[16];
    std::snprintf(key, sizeof key, "%d", id);
    IZELDICT* m = nullptr;
    if ((r = anchors->NEWSUBDICT(&m, key)) != kResultOk) return r;
    if (m == nullptr) return kResultFailed;
    const int32_t start = static_cast<int32_t>(frame);
    if ((r = m->PUTVALUE(kValueLong, &start, 4, kAnchorFrameStart)) != kResultOk) return r;
    if ((r = m->PUTVALUE(kValueString, value, 0, kAnchorLabel)) != kResultOk) return r;
    return m->PUTVALUE(kValueLong, &id, 4, kAnchorId);
  }

  ZELRESULT loop(const char* value) {
    uint32_t start = 0, end = 0;
    if (loopSeen || !readCount(value, ':', start) || !readCount(value, ':', end)) return kResultOk;
    if (start >= end || end > frames) return kResultOk;
    loopSeen = true;
    format.iLoopStartFrame = static_cast<int32_t>(start);
    format.iLoopEndFrame = static_cast<int32_t>(end);
    if (std::strcmp(value, "2") == 0) return description.putLong(kLoopMode, 2);
    return kResultOk;
  }

  // One "NAME=value" entry, NUL-terminated.
  ZELRESULT entry(char* text) {
    char* equals = std::strchr(text, '=');
    if (equals == nullptr) return kResultOk;
    *equals = '\0';
    const char* value = equals + 1;
    if (strcasecmp(text, kMarkerField) == 0)
      return anchorsOut != nullptr ? marker(value) : kResultOk;
    if (strcasecmp(text, kLoopField) == 0) return loop(value);
    if (!description.enabled() || *value == '\0') return kResultOk;
    char tag[kInfoTagKeySize];
    const size_t infoPrefix = std::strlen(kInfoField);
    bool isTag = strncasecmp(text, kInfoField, infoPrefix) == 0 && tagKeyOf(text + infoPrefix, tag);
    for (const InfoTagField& f : kInfoTagFields)
      if (!isTag && strcasecmp(text, f.name) == 0) isTag = tagKeyOf(f.id, tag);
    if (isTag) {
      // The first of an entry wins.
      uint32_t type = 0, size = 0;
      if (description.get() != nullptr &&
          description.get()->GETVALUEINFO(&type, &size, tag) == kResultOk)
        return kResultOk;
      return description.putText(tag, value);
    }
    for (size_t i = 0; i < sizeof kFields / sizeof kFields[0]; ++i) {
      if (strcasecmp(text, kFields[i].name) != 0) continue;
      // The first of a field wins; COMMENT and DESCRIPTION share one.
      bool taken = false;
      for (size_t j = 0; j < sizeof kFields / sizeof kFields[0]; ++j)
        taken = taken || (seen[j] && std::strcmp(kFields[j].key, kFields[i].key) == 0);
      if (taken) return kResultOk;
      seen[i] = true;
      return description.putText(kFields[i].key, value);
    }
    return kResultOk;
  }
};

// The comment block: vendor string, count, then length-prefixed entries.
// Entries that run past the block end the list.
ZELRESULT readComments(CommentReader& reader, IZELSTREAM* stream, uint32_t length) {
  IZELALLOCATOR* allocator = allocatorOf(reader.instance);
  TextBlock body(allocator), entry(allocator);
  if (!body.allocate(length) || !entry.allocate(size_t{length} + 1)) return kResultOutOfMemory;
  ZELDATASTREAM data(stream, true);
  ZELRESULT r = data.READBYTES(body.get(), length);
  if (r != kResultOk) return r;
  const auto* b = reinterpret_cast<const uint8_t*>(body.get());
  uint64_t at = 0;
  if (length < 4) return kResultOk;
  at = 4 + uint64_t{le32(b)};
  if (at + 4 > length) return kResultOk;
  const uint32_t count = le32(b + at);
  at += 4;
  for (uint32_t i = 0; i < count && at + 4 <= length; ++i) {
    const uint32_t n = le32(b + at);
    at += 4;
    if (at + n > length) break;
    std::memcpy(entry.get(), b + at, n);
    entry.get()[n] = '\0';
    at += n;
    // Text with a NUL inside is cut there.
    if ((r = reader.entry(entry.get())) != kResultOk) return r;
  }
  return kResultOk;
}

// The frames a file holds: its last whole frame, found from the end (a frame
// header whose CRC-8 holds and whose frame's CRC-16 runs to the file's end
// or to the next header), ends the sound. STREAMINFO's count is not trusted past it.
constexpr uint32_t kMaxTail = 4 * 1024 * 1024;
constexpr uint32_t kFirstTail = 64 * 1024;

// The frame header at p (n bytes to the end): the first sample after its
// block, 0 when it is no header. fixedBlock: STREAMINFO's block size.
uint64_t frameEnd(const uint8_t* p, size_t n, uint32_t fixedBlock) {
  FlacFrameHeader h;
  return readFlacFrameHeader(p, n, fixedBlock, h) ? h.first + h.block : 0;
}

// The end of the last whole frame in the file's last bytes, 0 for none. The
// bytes are read in windows from the end, each four times the one before, up
// to kMaxTail: the scan runs from the end backwards and a header's test needs
// only the bytes after it, so a smaller window finds what a larger one would,
// and a file whose last frame is near its end is read no further.
ZELRESULT lastFrameEnd(void* instance, IZELSTREAM* stream, uint32_t framesAt, uint32_t end,
                       uint32_t fixedBlock, uint64_t* last) {
  *last = 0;
  const uint32_t whole = end - framesAt < kMaxTail ? end - framesAt : kMaxTail;
  if (whole < 8) return kResultOk;
  for (uint32_t n = whole < kFirstTail ? whole : kFirstTail;; n = n < whole / 4 ? n * 4 : whole) {
    TextBlock tail(allocatorOf(instance));
    if (!tail.allocate(n)) return kResultOutOfMemory;
    ZELDATASTREAM data(stream, true);
    ZELRESULT r = stream->SETPOSITION(end - n);
    if (r == kResultOk) r = data.READBYTES(tail.get(), n);
    if (r != kResultOk) return r;
    const auto* b = reinterpret_cast<const uint8_t*>(tail.get());
    // Frames follow each other: a frame ends where the next header starts, the
    // last at the file's end (or where a cut file stops: then the frame before).
    const auto endsAt = [b](uint32_t from, uint32_t to) {
      return to >= from + 8 && flacCrc16(b + from, to - from - 2) == (b[to - 2] << 8 | b[to - 1]);
    };
    // The headers found after this one, nearest first: a false one inside a
    // frame (its sync and CRC-8 hold by chance) must not hide the true next.
    constexpr uint32_t kLater = 8;
    uint32_t later[kLater];
    uint32_t found = 0;
    for (uint32_t at = n - 6; at-- != 0;) {
      const uint64_t e = frameEnd(b + at, n - at, fixedBlock);
      if (e == 0) continue;
      bool ends = endsAt(at, n);
      for (uint32_t i = 0; !ends && i < found && i < kLater; ++i)
        ends = endsAt(at, later[(found - 1 - i) % kLater]);
      if (ends) {
        *last = e;
        return kResultOk;
      }
      later[found++ % kLater] = at;
    }
    if (n == whole) return kResultOk;
  }
}

}  // namespace

ZELRESULT parseFlac(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format, IZELDICT** anchors,
                    IZELDICT** info) {
  if (stream == nullptr || format == nullptr) return kResultFailed;
  *format = ZELSOUNDFORMAT{};
  uint32_t end = 0;
  ZELRESULT r = stream->GETEND(&end);
  if (r == kResultOk) r = stream->SETPOSITION(0);
  if (r != kResultOk) return r;
  ZELDATASTREAM data(stream, true);
  uint8_t magic[4];
  if ((r = data.READBYTES(magic, 4)) != kResultOk) return r;
  if (std::memcmp(magic, "fLaC", 4) != 0) return kResultFailed;

  // STREAMINFO comes first; the comment block may come anywhere after it.
  uint8_t si[kStreamInfoBytes];
  bool streamInfo = false, last = false;
  uint32_t at = 4, commentAt = 0, commentLength = 0;
  while (!last) {
    uint8_t h[4];
    if ((r = stream->SETPOSITION(at)) != kResultOk || (r = data.READBYTES(h, 4)) != kResultOk)
      return r;
    last = (h[0] & 0x80) != 0;
    const uint32_t type = h[0] & 0x7F;
    const uint32_t length = uint32_t{h[1]} << 16 | uint32_t{h[2]} << 8 | h[3];
    if (uint64_t{at} + 4 + length > end) return kResultEndOfStream;
    if (!streamInfo) {
      if (type != kStreamInfo || length < kStreamInfoBytes) return kResultFailed;
      if ((r = data.READBYTES(si, kStreamInfoBytes)) != kResultOk) return r;
      streamInfo = true;
    } else if (type == kVorbisComment && commentAt == 0) {
      commentAt = at + 4;
      commentLength = length;
    } else if (type == 127) {
      return kResultFailed;  // an invalid block type
    }
    at += 4 + length;
  }

  const FlacStreamInfo head = unpackFlacStreamInfo(si);
  const uint32_t rate = head.rate, channels = head.channels, bits = head.bits;
  const uint64_t total = head.total;
  if (rate == 0 || bits < 4) return kResultFailed;
  // The length is STREAMINFO's: a stream that does not say is not read,
  // unless it holds no frame at all (an empty sound).
  const bool empty = total == 0 && at == end;
  if (bits > 24 || (total == 0 && !empty)) return kResultUnsupportedEncoding;
  const uint32_t bytesPerSample = (bits + 7) / 8;
  if (total * bytesPerSample * channels * 2 > INT32_MAX) return kResultTooLarge;
  // A cut file is the whole frames it holds.
  const uint32_t fixedBlock = head.maxBlock;
  uint64_t present = 0;
  if (!empty && (r = lastFrameEnd(instance, stream, at, end, fixedBlock, &present)) != kResultOk)
    return r;
  if (present == 0 && !empty) return kResultEndOfStream;
  const uint64_t frames = present < total ? present : total;

  format->iOffset = 0;
  DataLength length;
  length.bytes = end;
  length.frames = static_cast<uint32_t>(frames);
  describeData(*format, length);
  format->iFrameRate = static_cast<int32_t>(rate);
  format->iNumChannels = static_cast<int32_t>(channels);
  format->iBitsPerSample = static_cast<int32_t>(bits);
  format->iStoredBits = static_cast<uint8_t>(bits);
  format->iBytesPerSample = static_cast<int32_t>(bytesPerSample);
  format->iBytesPerFrame = static_cast<int32_t>(bytesPerSample * channels);
  format->iByteRate = static_cast<int32_t>(rate * bytesPerSample * channels);
  format->SampleType = SAMPLETYPE_FLAC;
  format->iFormatCode = kFlacFormatCode;
  format->iCompressionType = kNullId;
  format->iPcmLayout = kPcmLayoutOwn;

  InfoBuilder description(instance, info != nullptr);
  if (commentAt != 0 && commentLength <= kMaxCommentBlock) {
    CommentReader reader{instance, description, anchors, *format, length.frames, {}};
    if ((r = stream->SETPOSITION(commentAt)) != kResultOk ||
        (r = readComments(reader, stream, commentLength)) != kResultOk)
      return r;
    if (anchors != nullptr && reader.anchors) *anchors = reader.anchors.detach();
  }
  if (info != nullptr) *info = description.detach();
  loopBytesFromFrames(*format, static_cast<uint32_t>(format->iBytesPerFrame));
  const Encoding* codec = encodingOfDecoder(CLSID_FLACFRAMES);
  nameEncoding(*format, codec);
  return findDecoder(instance, kFlacFormatCode, format);
}

namespace {

// The Vorbis comments of an export: the text fields, the other LIST "INFO"
// entries, the markers and the sustain loop, each put through `entry` as
// name and value (the value's length given).
template <class Entry>
ZELRESULT eachComment(AnchoredInstance& instance, const ZELSOUNDFORMAT& f, const SoundInfo& info,
                      Entry&& entry) {
  IZELALLOCATOR* allocator = allocatorOf(&instance);
  for (uint32_t t = 0; t < kTextFieldCount; ++t) {
    if (info.text[t].get() == nullptr || info.textLength[t] == 0) continue;
    // The first field of a key is the one the reader fills first.
    for (const TextField& field : kFields) {
      if (std::strcmp(field.key, kTextFields[t].key) != 0) continue;
      entry(field.name, info.text[t].get(), info.textLength[t]);
      break;
    }
  }
  uint32_t count = 0;
  ZELRESULT r = instance.infoDict != nullptr ? instance.infoDict->COUNTKEYS(&count) : kResultOk;
  for (uint32_t i = 0; r == kResultOk && i < count; ++i) {
    uint32_t type = 0, waveId = 0;
    const char* key = nullptr;
    if ((r = instance.infoDict->GETNTHKEY(i, &type, nullptr, &key)) != kResultOk) break;
    if (type != kValueString || !infoTagId(key, &waveId)) continue;
    char id[5] = {};
    tavbytes::putLe32(id, waveId);
    // A Vorbis field name holds no '=' nor '~'.
    if (std::strchr(id, '=') != nullptr || std::strchr(id, '~') != nullptr) continue;
    TextBlock text(allocator);
    uint32_t length = 0;
    if ((r = getText(instance.infoDict, key, text, &length)) != kResultOk || length == 0) continue;
    char name[32];
    std::snprintf(name, sizeof name, "%s%s", kInfoField, id);
    for (const InfoTagField& field : kInfoTagFields)
      if (std::strcmp(field.id, id) == 0) std::snprintf(name, sizeof name, "%s", field.name);
    entry(name, text.get(), length);
  }
  uint32_t anchors = 0;
  if (r == kResultOk && instance.anchorDict != nullptr)
    r = instance.anchorDict->COUNTKEYS(&anchors);
  if (anchors > kMaxMarkers) anchors = kMaxMarkers;  // what the reader takes
  for (uint32_t i = 0; r == kResultOk && i < anchors; ++i) {
    IZELDICT* anchor = nullptr;
    MarkerFields m(allocator);
    if ((r = nthAnchor(instance.anchorDict, i, &anchor)) != kResultOk ||
        (r = readMarker(anchor, m, true)) != kResultOk)
      break;
    char frame[16];
    std::snprintf(frame, sizeof frame, "%u:", static_cast<uint32_t>(m.frame));
    TextBlock value(allocator);
    const uint32_t digits = static_cast<uint32_t>(std::strlen(frame));
    if (!value.allocate(size_t{digits} + m.labelLength + 1)) return kResultOutOfMemory;
    std::memcpy(value.get(), frame, digits);
    if (m.labelLength != 0) std::memcpy(value.get() + digits, m.label.get(), m.labelLength);
    entry(kMarkerField, value.get(), digits + m.labelLength);
  }
  if (r == kResultOk && f.iLoopStartFrame < f.iLoopEndFrame) {
    char loop[40];
    const int n =
        std::snprintf(loop, sizeof loop, "%u:%u:%d", static_cast<uint32_t>(f.iLoopStartFrame),
                      static_cast<uint32_t>(f.iLoopEndFrame), info.loopMode == 2 ? 2 : 1);
    entry(kLoopField, loop, static_cast<uint32_t>(n));
  }
  return r;
}

void le32(HeaderOut& out, uint64_t v) {
  uint8_t b[4];
  tavbytes::putLe32(b, static_cast<uint32_t>(v));
  out.bytes(b, 4);
}

void blockHeader(HeaderOut& out, uint32_t type, uint32_t length) {
  out.u8(type);
  out.u8(length >> 16);
  out.u8(length >> 8);
  out.u8(length);
}

constexpr const char* kVendor = "tavsound";

}  // namespace

ZELRESULT writeFlacHeader(IZELSTREAM* stream, const ZELSOUNDFORMAT& f, bool encoded,
                          AnchoredInstance& instance, HeaderRequest& request) {
  // Only frames FLACFRAMES encodes follow a FLAC header.
  if (!encoded || f.iCompressionType != CLSID_FLACFRAMES) {
    releaseAnchorCollection(instance);
    return kResultUnsupportedEncoding;
  }
  ZELRESULT r = dropMarkersOutside(instance, f);
  const uint32_t channels = static_cast<uint32_t>(f.iNumChannels);
  const uint32_t rate = static_cast<uint32_t>(f.iFrameRate);
  const uint32_t bits = static_cast<uint32_t>(f.iBitsPerSample);
  const uint32_t block = static_cast<uint32_t>(f.iSamplesPerBlock);
  if (r == kResultOk && (channels < 1 || channels > kFlacMaxChannels)) {
    request.tooLarge = "channels (FLAC holds 1 to 8)";
    r = kResultTooLarge;
  }
  if (r == kResultOk && (rate < 1 || rate > kFlacMaxRate)) {
    request.tooLarge = "sample rate (FLAC holds 1 to 1048575 Hz)";
    r = kResultTooLarge;
  }
  if (r == kResultOk && ((bits != 8 && bits != 16 && bits != 24) || block < 16 || block > 65535))
    r = kResultUnsupportedEncoding;
  IZELALLOCATOR* allocator = allocatorOf(&instance);
  SoundInfo info(allocator);
  if (r == kResultOk) r = readSoundInfo(instance.infoDict, info);
  if (r != kResultOk) {
    releaseAnchorCollection(instance);
    return r;
  }

  // The comment block: the vendor, the count, each "NAME=value" with its length.
  const uint32_t vendor = static_cast<uint32_t>(std::strlen(kVendor));
  uint64_t commentBytes = 4 + vendor + 4;
  uint32_t comments = 0;
  r = eachComment(instance, f, info, [&](const char* name, const char*, uint32_t length) {
    ++comments;
    commentBytes += 4 + std::strlen(name) + 1 + length;
  });
  if (r == kResultOk && commentBytes > kMaxBlockBytes) {
    request.tooLarge = "comments";
    r = kResultTooLarge;
  }
  if (r != kResultOk) {
    releaseAnchorCollection(instance);
    return r;
  }

  HeaderOut out(stream, true, &request.tooLarge);
  out.tag("fLaC");
  blockHeader(out, kStreamInfo, kStreamInfoBytes);
  FlacStreamInfo si;
  si.minBlock = si.maxBlock = block;
  si.rate = rate;
  si.channels = channels;
  si.bits = bits;
  si.total = static_cast<uint32_t>(f.iNumFrames);
  uint8_t body[kStreamInfoBytes];
  packFlacStreamInfo(si, body);
  out.bytes(body, sizeof body);
  blockHeader(out, kVorbisComment | kLastBlock, static_cast<uint32_t>(commentBytes));
  le32(out, vendor);
  out.bytes(kVendor, vendor);
  le32(out, comments);
  r = eachComment(instance, f, info, [&](const char* name, const char* value, uint32_t length) {
    const uint32_t n = static_cast<uint32_t>(std::strlen(name));
    le32(out, uint64_t{n} + 1 + length);
    out.bytes(name, n);
    out.u8('=');
    out.bytes(value, length);
  });
  releaseAnchorCollection(instance);
  if (r != kResultOk) return r;
  return out.finish();
}

}  // namespace tav
