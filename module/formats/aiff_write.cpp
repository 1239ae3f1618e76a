// AIFF header of an export, or AIFC when IMA4 packets are kept: COMM, the
// collected anchors and the sustain loop as markers, INST, the COMT
// comments, the text chunks, then SSND.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/writers.h"
#include "frame/containers/soundinfo.h"
#include "frame/encodings.h"
#include "tavsound/bytes.h"

namespace tav {

namespace {

constexpr uint32_t kAifcVersion = 0xA2805140;
constexpr int32_t kMaxMarkerId = 32767;  // marker ids are positive 16-bit numbers
constexpr uint32_t kMaxName = 255;       // a marker name's length byte

// Text as stored: Mac Roman where every character has a Mac Roman form and
// the bytes cannot be taken for other UTF-8 text (readers take valid UTF-8 as
// UTF-8), otherwise the UTF-8 bytes; cut to max bytes at a character
// boundary. out holds at least length bytes.
uint32_t storedText(const char* utf8, uint32_t length, uint32_t max, uint8_t* out) {
  size_t n = 0;
  bool macRoman = utf8ToMacRoman(utf8, length, out, &n);
  if (macRoman && n > max) n = max;
  if (macRoman && isUtf8(out, n) && std::memcmp(out, utf8, n) != 0) macRoman = false;
  if (!macRoman) {
    std::memcpy(out, utf8, length);
    n = length;
    if (n > max)
      while (n > max || (n > 0 && (out[n] & 0xC0) == 0x80)) --n;
  }
  return static_cast<uint32_t>(n);
}

// A marker record: id, position, length byte, name, pad to an even size.
void writeMarker(HeaderOut& out, int32_t id, int32_t frame, const uint8_t* name, uint32_t length) {
  out.u16(static_cast<uint32_t>(id));
  out.u32(static_cast<uint32_t>(frame));
  out.u8(length);
  out.bytes(name, length);
  if ((length & 1) == 0) out.u8(0);
}

struct LoopName {
  const uint8_t* text;
  uint32_t length;
};

ZELRESULT writeAnchors(HeaderOut& out, IZELALLOCATOR* allocator, IZELDICT* anchors,
                       const MarkerPlan& plan) {
  for (uint32_t i = 0; i < plan.anchors && out.ok(); ++i) {
    IZELDICT* anchor = nullptr;
    MarkerFields m(allocator);
    ZELRESULT r = nthAnchor(anchors, i, &anchor);
    if (r == kResultOk) r = readMarker(anchor, m, true);
    if (r != kResultOk) return r;
    TextBlock stored(allocator);
    if (m.labelLength != 0 && !stored.allocate(m.labelLength)) return kResultOutOfMemory;
    auto* name = reinterpret_cast<uint8_t*>(stored.get());
    const uint32_t length =
        m.labelLength ? storedText(m.label.get(), m.labelLength, kMaxName, name) : 0;
    writeMarker(out, plan.assigned()[i], m.frame, name, length);
  }
  return kResultOk;
}

// The comments the description holds, numbered 1 to count; numbers with
// gaps are a description no parser made.
ZELRESULT countComments(IZELDICT* info, uint32_t* count) {
  *count = 0;
  uint32_t keys = 0, highest = 0;
  ZELRESULT r = info != nullptr ? info->COUNTKEYS(&keys) : kResultOk;
  const size_t prefix = std::strlen(kCommentPrefix);
  for (uint32_t i = 0; r == kResultOk && i < keys; ++i) {
    uint32_t type = 0;
    const char* key = nullptr;
    if ((r = info->GETNTHKEY(i, &type, nullptr, &key)) != kResultOk) break;
    if (type != kValueString || std::strncmp(key, kCommentPrefix, prefix) != 0) continue;
    char* rest = nullptr;
    const unsigned long n = std::strtoul(key + prefix, &rest, 10);
    if (n == 0 || n > kMaxComments || std::strcmp(rest, "_Text") != 0) continue;
    ++*count;
    if (n > highest) highest = static_cast<uint32_t>(n);
  }
  if (r == kResultOk && highest != *count) r = kResultFailed;
  return r;
}

// One comment as stored: Mac Roman where it fits, at most 65535 bytes.
struct Comment {
  explicit Comment(IZELALLOCATOR* allocator) : text(allocator), stored(allocator) {}
  TextBlock text, stored;
  uint32_t length = 0, time = 0;
  int32_t marker = 0;
};
ZELRESULT readComment(IZELDICT* info, uint32_t n, Comment& c) {
  char key[kCommentKeySize];
  commentKey(n, "Text", key);
  uint32_t textLength = 0;
  ZELRESULT r = getText(info, key, c.text, &textLength);
  if (r != kResultOk) return r;
  int32_t time = 0;
  commentKey(n, "Time", key);
  if ((r = info->GETVALUE(kValueLong, &time, 4, key)) != kResultOk) return r;
  c.time = static_cast<uint32_t>(time);
  commentKey(n, "Marker", key);
  if ((r = info->GETVALUE(kValueLong, &c.marker, 4, key)) != kResultOk) return r;
  if (textLength == 0) return kResultOk;
  if (!c.stored.allocate(textLength)) return kResultOutOfMemory;
  c.length =
      storedText(c.text.get(), textLength, 0xFFFF, reinterpret_cast<uint8_t*>(c.stored.get()));
  return kResultOk;
}

// The name of a loop marker: the source's, else the default.
ZELRESULT loopName(const TextBlock& label, uint32_t length, const char* fallback, TextBlock& stored,
                   LoopName* name) {
  if (label.get() == nullptr) {
    *name = {reinterpret_cast<const uint8_t*>(fallback), static_cast<uint32_t>(strlen(fallback))};
    return kResultOk;
  }
  if (length != 0 && !stored.allocate(length)) return kResultOutOfMemory;
  auto* text = reinterpret_cast<uint8_t*>(stored.get());
  *name = {text, length ? storedText(label.get(), length, kMaxName, text) : 0};
  return kResultOk;
}

}  // namespace

ZELRESULT writeAiffHeader(IZELSTREAM* stream, const ZELSOUNDFORMAT& f, bool keepCompressed,
                          AiffInstance& instance, HeaderRequest& request) {
  IZELALLOCATOR* allocator = allocatorOf(&instance);
  HeaderOut out(stream, true, &request.tooLarge);
  // Kept codecs need AIFC; PCM gets it when the caller asks ("NONE").
  const bool aifc = keepCompressed || request.aifc;
  // The kept codec: IMA4, or another the table names for AIFC.
  const Encoding* kept = keepCompressed ? keptEncoding(f, CLSID_IMA4) : nullptr;
  if (keepCompressed && (kept == nullptr || kept->aifcType == 0)) return kResultUnsupportedEncoding;
  const Encoding* named = kept != nullptr ? kept
                          : aifc          ? findEncoding(Container::kAifc, fourCC("NONE"))
                                          : nullptr;
  const bool ima4 = kept != nullptr && *kept->decoder == CLSID_IMA4;
  const char* name = named != nullptr ? named->aifcName : "";
  const uint32_t nameLength = static_cast<uint32_t>(std::strlen(name));
  // Kept data follows as stored.
  const uint32_t data = keepCompressed ? static_cast<uint32_t>(f.iSize) : exportDataSize(f);
  const uint32_t pad = dataPad(data, request);
  const bool loop = f.iLoopStart != 0 || f.iLoopEnd != 0;

  SoundInfo info(allocator);
  ZELRESULT r = readSoundInfo(instance.infoDict, info);
  if (r != kResultOk) return r;
  // The description outlives the collection, released once the markers are
  // written: its comments follow them.
  const Ref<IZELDICT> description = Ref<IZELDICT>::retain(instance.infoDict);
  uint32_t comments = 0;
  if ((r = countComments(description.get(), &comments)) != kResultOk) return r;
  uint32_t anchors = 0;
  if (instance.anchorDict != nullptr && (r = instance.anchorDict->COUNTKEYS(&anchors)) != kResultOk)
    return r;
  TextBlock loopStored[2] = {TextBlock(allocator), TextBlock(allocator)};
  LoopName names[2];
  if ((r = loopName(info.loopBeginLabel, info.loopBeginLabelLength, kDefaultLoopBeginName,
                    loopStored[0], &names[0])) != kResultOk ||
      (r = loopName(info.loopEndLabel, info.loopEndLabelLength, kDefaultLoopEndName, loopStored[1],
                    &names[1])) != kResultOk)
    return r;
  MarkerPlan plan(allocator);
  const int32_t loopIds[2] = {info.hasLoopBeginId ? info.loopBeginId : 0,
                              info.hasLoopEndId ? info.loopEndId : 0};
  if ((r = planMarkers(allocator, instance.anchorDict, anchors, loopIds, loop ? 2 : 0, kMaxMarkerId,
                       plan)) != kResultOk)
    return r;
  // A "MARK" chunk when there are markers, as the anchor receptor counted.
  const bool mark = plan.total != 0 || instance.markerBytes != 0;

  // Text chunks, Mac Roman where it fits.
  TextBlock textStored[kTextFieldCount] = {TextBlock(allocator), TextBlock(allocator),
                                           TextBlock(allocator), TextBlock(allocator),
                                           TextBlock(allocator), TextBlock(allocator)};
  uint32_t textLength[kTextFieldCount] = {};
  for (uint32_t t = 0; t < kTextFieldCount; ++t) {
    if (kTextFields[t].aiff == 0 || info.textLength[t] == 0) continue;
    if (!textStored[t].allocate(info.textLength[t])) return kResultOutOfMemory;
    textLength[t] = storedText(info.text[t].get(), info.textLength[t], info.textLength[t],
                               reinterpret_cast<uint8_t*>(textStored[t].get()));
  }

  FormChunks chunks;
  auto fver = [&](HeaderOut& o) {
    o.u32(kAifcVersion);
    return kResultOk;
  };
  if (aifc) chunks.add("FVER", fver);
  auto comm = [&](HeaderOut& o) {
    o.s16(static_cast<uint32_t>(f.iNumChannels), "channels");
    // Kept codecs: the frame field counts packets per channel (one frame each
    // for G.711 and float); the sample size is IMA4's decoded one, the stored
    // one of the others.
    // GSM 6.10's counts samples and its size is 16, as libsndfile writes and
    // reads them.
    const bool gsm = kept != nullptr && *kept->decoder == CLSID_GSM;
    o.u32(ima4                     ? ima4PacketsPerChannel(f)
          : gsm || !keepCompressed ? static_cast<uint32_t>(f.iNumFrames)
                                   : storedPackets(f, *kept));
    o.s16(ima4 || gsm      ? 16
          : keepCompressed ? kept->bits
                           : static_cast<uint32_t>(f.iBitsPerSample),
          "bits per sample");
    o.rate(f);
    if (aifc) {
      // The compression name is a Pascal string padded to an even length.
      o.u32(named->aifcType);
      o.u8(nameLength);
      o.bytes(name, nameLength);
      if ((nameLength & 1) == 0) o.u8(0);
    }
    return kResultOk;
  };
  chunks.add("COMM", comm);
  auto marks = [&](HeaderOut& o) {
    o.u16(plan.total);
    ZELRESULT rr = writeAnchors(o, allocator, instance.anchorDict, plan);
    if (rr != kResultOk || !o.ok()) return rr;
    if (loop) {
      writeMarker(o, plan.assigned()[anchors], f.iLoopStartFrame, names[0].text, names[0].length);
      writeMarker(o, plan.assigned()[anchors + 1], f.iLoopEndFrame, names[1].text, names[1].length);
    }
    return kResultOk;
  };
  if (mark) chunks.add("MARK", marks);
  // The collection is spent once its markers are in the header.
  const uint32_t markerChunks = chunks.size();

  auto instrument = [&](HeaderOut& o) {
    // The release loop runs between markers the source named by id.
    const int32_t releaseBegin = plan.written(info.releaseBegin);
    const int32_t releaseEnd = plan.written(info.releaseEnd);
    const bool release = info.releaseMode != 0 && releaseBegin != 0 && releaseEnd != 0;
    const int32_t notes[6] = {info.baseNote, info.detune,      info.lowNote,
                              info.highNote, info.lowVelocity, info.highVelocity};
    for (const int32_t n : notes) o.u8(static_cast<uint32_t>(n));
    o.u16(static_cast<uint32_t>(info.gain));
    o.u16(loop ? static_cast<uint32_t>(info.loopMode) : 0);
    o.u16(loop ? static_cast<uint32_t>(plan.assigned()[anchors]) : 0);
    o.u16(loop ? static_cast<uint32_t>(plan.assigned()[anchors + 1]) : 0);
    o.u16(release ? static_cast<uint32_t>(info.releaseMode) : 0);
    o.u16(release ? static_cast<uint32_t>(releaseBegin) : 0);
    o.u16(release ? static_cast<uint32_t>(releaseEnd) : 0);
    return kResultOk;
  };
  if (loop || info.instrument) chunks.add("INST", instrument);
  // Each comment as the source had it, its marker by the id it is written with.
  auto comt = [&](HeaderOut& o) {
    o.u16(comments);
    for (uint32_t n = 1; n <= comments; ++n) {
      Comment c(allocator);
      const ZELRESULT rr = readComment(description.get(), n, c);
      if (rr != kResultOk) return rr;
      const int32_t marker = c.marker != 0 ? plan.written(c.marker) : 0;
      const uint32_t length = c.length;
      o.u32(c.time);
      o.u16(static_cast<uint32_t>(marker));
      o.u16(length, "comment length");
      o.bytes(c.stored.get(), length);
      if ((length & 1u) != 0) o.u8(0);
    }
    return kResultOk;
  };
  if (comments != 0) chunks.add("COMT", comt);
  struct Text {
    const char* bytes;
    uint32_t length;
    ZELRESULT operator()(HeaderOut& o) const {
      o.bytes(bytes, length);
      return kResultOk;
    }
  } texts[kTextFieldCount];
  for (uint32_t t = 0; t < kTextFieldCount; ++t) {
    if (textLength[t] == 0) continue;
    texts[t] = {textStored[t].get(), textLength[t]};
    char id[4];
    tavbytes::putBe32(id, kTextFields[t].aiff);
    chunks.add(id, texts[t]);
  }

  uint32_t chunkBytes = 0;
  if ((r = chunks.count(out, &chunkBytes)) != kResultOk) return r;
  out.tag("FORM");
  out.u32(4 + chunkBytes + 16 + data + pad);
  out.tag(aifc ? "AIFC" : "AIFF");
  if ((r = chunks.write(out, 0, markerChunks)) != kResultOk) return r;
  if (mark && !out.ok()) return out.finish();
  releaseAnchorCollection(instance);
  if ((r = chunks.write(out, markerChunks, chunks.size())) != kResultOk) return r;
  out.tag("SSND");
  out.u32(data + 8);
  out.u32(0);
  out.u32(0);
  return out.finish();
}

}  // namespace tav
