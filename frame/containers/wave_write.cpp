// WAVE header of an export, RIFF or RIFX: PCM (extensible when the source
// named its speakers), or IMA ADPCM when the blocks are kept; then the
// markers as cue points with their labels, the loop and note in "smpl", the
// instrument in "inst" and the text in LIST "INFO", every entry the
// description keeps; a broadcast source's "bext" first.
#include "frame/containers/wave_write.h"

#include <cstring>

#include "frame/containers/soundinfo.h"
#include "frame/encodings.h"
#include "frame/ima.h"
#include "frame/lengths.h"
#include "tavsound/bytes.h"

namespace tav {

namespace {

constexpr uint16_t kTagPcm = encodingNamed("PCM")->waveTag;
const uint16_t kTagImaAdpcm = encodingOfDecoder(CLSID_ADPCM)->waveTag;
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr int32_t kMaxCueId = 65535;
// The PCM sub-format identifier's last 14 bytes (after the tag).
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// "fmt " of PCM: extensible (valid bits, mask and sub-format) when the source
// named its speakers, else with a zero extension size.
void writePcmFmt(HeaderOut& out, const ZELSOUNDFORMAT& f, const SoundInfo& info) {
  const bool extensible = info.hasChannelMask;
  out.u16(extensible ? kTagExtensible : kTagPcm);
  out.u16(static_cast<uint32_t>(f.iNumChannels), "channels");
  out.u32(static_cast<uint32_t>(f.iFrameRate));
  // PCM plays rate x block align bytes a second, whatever the source's header said.
  const uint64_t byteRate =
      uint64_t{static_cast<uint32_t>(f.iFrameRate)} * static_cast<uint32_t>(f.iBytesPerFrame);
  out.u32(byteRate, "byte rate");
  out.u16(static_cast<uint32_t>(f.iBytesPerFrame), "block align");
  out.u16(static_cast<uint32_t>(f.iBitsPerSample), "bits per sample");
  if (!extensible) {
    out.u16(0);
    return;
  }
  out.u16(22);
  out.u16(static_cast<uint32_t>(f.iBitsPerSample), "valid bits");
  out.u32(info.channelMask);
  out.u16(kTagPcm);
  out.bytes(kSubFormatTail, sizeof kSubFormatTail);
}

// The data are IMA ADPCM blocks as stored in the source: describe them so
// that any reader decodes them (4-bit codes, block align, samples per block,
// and the frame count in "fact").
// Wider values than the fields hold are refused by the writer, not cut.
uint32_t imaAlign(const ZELSOUNDFORMAT& f) {
  return f.iBlockAlign > 0 ? static_cast<uint32_t>(f.iBlockAlign)
                           : imaAdpcmBlockSizeByRate(static_cast<uint32_t>(f.iNumChannels),
                                                     static_cast<uint32_t>(f.iFrameRate));
}
// The frames each block decodes, as the reader counts them.
uint32_t imaFramesPerBlock(const ZELSOUNDFORMAT& f) {
  const uint32_t channels = static_cast<uint32_t>(f.iNumChannels);
  return channels != 0 ? imaAdpcmUnits(imaAlign(f), channels).frames : 0;
}
// Samples per block is a 16-bit field: blocks that decode more frames (one
// channel in blocks of 32772 bytes and more) cannot be described, and a
// wrapped count would claim fewer frames than the "fact" count.
constexpr uint32_t kMaxImaFramesPerBlock = 0xFFFF;

void writeImaFmt(HeaderOut& out, const ZELSOUNDFORMAT& f) {
  const uint32_t channels = static_cast<uint32_t>(f.iNumChannels);
  const uint32_t rate = static_cast<uint32_t>(f.iFrameRate);
  const uint32_t align = imaAlign(f);
  const uint32_t perBlock = imaFramesPerBlock(f);
  const uint64_t avg = perBlock ? static_cast<uint64_t>(rate) * align / perBlock : 0;
  out.u16(kTagImaAdpcm);
  out.u16(channels, "channels");
  out.u32(rate);
  out.u32(avg, "byte rate");
  out.u16(align, "block align");
  out.u16(4);
  out.u16(2);  // the extension: samples per block
  out.u16(perBlock, "samples per block");
}

// Any other codec kept as stored: its tag, its stored width and block, the
// extension (MS ADPCM: frames per block and the coefficient pairs; GSM 6.10:
// frames per block; else none), and the frame count in "fact", as peers
// write and read them.
void writeCodecFmt(HeaderOut& out, const ZELSOUNDFORMAT& f, const Encoding& e) {
  const uint32_t channels = static_cast<uint32_t>(f.iNumChannels);
  const uint32_t rate = static_cast<uint32_t>(f.iFrameRate);
  const bool ms = e.decoder != nullptr && *e.decoder == CLSID_MSADPCM;
  // GSM 6.10: blocks of two frames, 65 bytes and 320 frames.
  const bool gsm = e.decoder != nullptr && *e.decoder == CLSID_GSM;
  const uint64_t align = ms    ? static_cast<uint32_t>(f.iBlockAlign)
                         : gsm ? kGsmWaveBlockBytes
                               : uint64_t{e.packetBytes} * channels;
  const uint32_t perBlock = ms    ? static_cast<uint32_t>(f.iSamplesPerBlock)
                            : gsm ? kGsmWaveBlockFrames
                                  : 1;
  const bool own = f.iCoefCount > 0;
  const uint32_t pairs = own ? static_cast<uint32_t>(f.iCoefCount) : 7;
  out.u16(e.waveTag);
  out.u16(channels, "channels");
  out.u32(rate);
  out.u32(perBlock ? uint64_t{rate} * align / perBlock : 0, "byte rate");
  out.u16(align, "block align");
  out.u16(e.bits);
  out.u16(ms ? 4 + 4 * pairs : gsm ? 2 : 0);  // the extension's size
  if (ms) {
    out.u16(perBlock, "samples per block");
    out.u16(pairs);
    for (uint32_t i = 0; i < 2 * pairs; ++i)
      out.u16(static_cast<uint16_t>(own ? f.iCoefs[i] : kMsAdpcmCoefs[i]));
  }
  if (gsm) out.u16(perBlock);
}

// Text and its terminator, the body of a text sub-chunk.
void writeText(HeaderOut& out, const char* text, uint32_t length) {
  out.bytes(text, length);
  out.u8(0);
}

// The description's other LIST "INFO" entries, each under its own id.
ZELRESULT writeInfoTags(HeaderOut& out, IZELDICT* info, IZELALLOCATOR* allocator) {
  uint32_t count = 0;
  ZELRESULT r = info != nullptr ? info->COUNTKEYS(&count) : kResultOk;
  for (uint32_t i = 0; r == kResultOk && i < count; ++i) {
    uint32_t type = 0, waveId = 0;
    const char* key = nullptr;
    if ((r = info->GETNTHKEY(i, &type, nullptr, &key)) != kResultOk) break;
    if (type != kValueString || !infoTagId(key, &waveId)) continue;
    TextBlock text(allocator);
    uint32_t length = 0;
    if ((r = getText(info, key, text, &length)) != kResultOk || length == 0) continue;
    char id[4];
    tavbytes::putLe32(id, waveId);
    r = writeChunk(out, id, [&](HeaderOut& o) {
      writeText(o, text.get(), length);
      return kResultOk;
    });
  }
  return r;
}

// The "bext" chunk the description keeps, with its time reference as the
// description says; none (length 0) when it keeps none, or a damaged one.
ZELRESULT readBextChunk(IZELDICT* info, IZELALLOCATOR* allocator, TextBlock& chunk,
                        uint32_t* length) {
  *length = 0;
  uint32_t count = 0;
  ZELRESULT r = info != nullptr ? info->COUNTKEYS(&count) : kResultOk;
  bool found = false;
  uint32_t low = 0, high = 0;
  for (uint32_t i = 0; r == kResultOk && i < count; ++i) {
    uint32_t type = 0;
    const char* key = nullptr;
    if ((r = info->GETNTHKEY(i, &type, nullptr, &key)) != kResultOk) break;
    int32_t v = 0;
    if (type == kValueString && std::strcmp(key, kBextChunk) == 0) found = true;
    if (type == kValueLong && std::strcmp(key, kBextTimeReferenceLow) == 0 &&
        (r = info->GETVALUE(kValueLong, &v, 4, key)) == kResultOk)
      low = static_cast<uint32_t>(v);
    if (type == kValueLong && std::strcmp(key, kBextTimeReferenceHigh) == 0 &&
        (r = info->GETVALUE(kValueLong, &v, 4, key)) == kResultOk)
      high = static_cast<uint32_t>(v);
  }
  if (r != kResultOk || !found) return r;
  TextBlock hex(allocator);
  uint32_t hexLength = 0;
  if ((r = getText(info, kBextChunk, hex, &hexLength)) != kResultOk) return r;
  if (hexLength % 2 != 0 || hexLength / 2 < kBextFixedBytes) return kResultOk;
  if (!chunk.allocate(hexLength / 2)) return kResultOutOfMemory;
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  auto* b = reinterpret_cast<uint8_t*>(chunk.get());
  for (uint32_t i = 0; i < hexLength / 2; ++i) {
    const int hi = digit(hex.get()[2 * i]), lo = digit(hex.get()[2 * i + 1]);
    if (hi < 0 || lo < 0) return kResultOk;
    b[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  tavbytes::putLe32(b + kBextTimeReferenceAt, low);
  tavbytes::putLe32(b + kBextTimeReferenceAt + 4, high);
  *length = hexLength / 2;
  return kResultOk;
}

bool hasRegion(const MarkerFields& m) {
  return m.hasLength || m.textLength != 0;
}

void writeCue(HeaderOut& out, int32_t id, int32_t frame) {
  out.u32(static_cast<uint32_t>(id));
  out.u32(static_cast<uint32_t>(frame));  // position
  out.tag("data");
  out.u32(0);  // chunk start
  out.u32(0);  // block start
  out.u32(static_cast<uint32_t>(frame));
}

// "labl" or "note": the cue point's id, then its text.
ZELRESULT writeCueText(HeaderOut& out, const char* tag, int32_t id, const char* text,
                       uint32_t length) {
  return writeChunk(out, tag, [&](HeaderOut& o) {
    o.u32(static_cast<uint32_t>(id));
    writeText(o, text, length);
    return kResultOk;
  });
}

ZELRESULT writeLabels(HeaderOut& out, int32_t id, const MarkerFields& m) {
  ZELRESULT r = kResultOk;
  if (m.labelLength) r = writeCueText(out, "labl", id, m.label.get(), m.labelLength);
  if (r == kResultOk && m.noteLength) r = writeCueText(out, "note", id, m.note.get(), m.noteLength);
  if (r != kResultOk || !hasRegion(m)) return r;
  return writeChunk(out, "ltxt", [&](HeaderOut& o) {
    o.u32(static_cast<uint32_t>(id));
    o.u32(static_cast<uint32_t>(m.length));
    o.tag("rgn ");
    o.u32(0);  // country, language
    o.u32(0);  // dialect, code page
    writeText(o, m.text.get(), m.textLength);
    return kResultOk;
  });
}

// Base note and detune in cents as MIDI unity note and pitch fraction (of a
// semitone up).
void unityAndFraction(int32_t note, int32_t cents, uint32_t* unity, uint32_t* fraction) {
  if (cents < 0 && note > 0) {
    --note;
    cents += 100;
  }
  if (cents < 0) cents = 0;
  *unity = static_cast<uint32_t>(note);
  *fraction = static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(cents)} << 32) / 100);
}

}  // namespace

ZELRESULT writeWaveHeader(IZELSTREAM* stream, const ZELSOUNDFORMAT& source, bool keepCompressed,
                          AnchoredInstance& instance, HeaderRequest& request, bool bigEndian) {
  // RIFX is written as PCM only, as it is read.
  if (bigEndian && keepCompressed) return kResultUnsupportedEncoding;
  // WAVE holds whole rates: a fraction is rounded, not cut.
  ZELSOUNDFORMAT f = source;
  f.iFrameRate = tavrate::nearestWholeRate(source);
  IZELALLOCATOR* allocator = allocatorOf(&instance);
  SoundInfo info(allocator);
  ZELRESULT r = readSoundInfo(instance.infoDict, info);
  if (r != kResultOk) return r;
  // The description outlives the collection, released once the markers are
  // written: its other LIST "INFO" entries follow them.
  const Ref<IZELDICT> description = Ref<IZELDICT>::retain(instance.infoDict);
  // No extensible format where the codec's data follow, nor in RIFX, whose
  // readers take PCM's tag only.
  if (keepCompressed || bigEndian) info.hasChannelMask = false;
  uint32_t anchors = 0;
  if (instance.anchorDict != nullptr && (r = instance.anchorDict->COUNTKEYS(&anchors)) != kResultOk)
    return r;
  // "smpl" holds a loop of one frame or more; the markers of an empty or
  // inverted one still travel, as cue points.
  const bool looped = f.iLoopStart != 0 || f.iLoopEnd != 0;
  const bool loop =
      looped && static_cast<uint32_t>(f.iLoopEndFrame) > static_cast<uint32_t>(f.iLoopStartFrame);
  // The loop's markers travel as cue points when the source named them.
  const bool loopMarkers = looped && namedLoopMarkers(info);
  MarkerPlan cues(allocator);
  const int32_t loopIds[2] = {info.hasLoopBeginId ? info.loopBeginId : 0,
                              info.hasLoopEndId ? info.loopEndId : 0};
  if ((r = planMarkers(allocator, instance.anchorDict, anchors, loopIds, loopMarkers ? 2 : 0,
                       kMaxCueId, cues)) != kResultOk)
    return r;

  const uint32_t data = keepCompressed ? static_cast<uint32_t>(f.iSize) : exportDataSize(f);
  // The kept codec: IMA ADPCM blocks, or another the table names for WAVE.
  const Encoding* kept = keepCompressed ? keptEncoding(f, CLSID_ADPCM) : nullptr;
  if (keepCompressed && (kept == nullptr || kept->waveTag == 0)) return kResultUnsupportedEncoding;
  const bool ima = kept != nullptr && *kept->decoder == CLSID_ADPCM;
  if (ima && imaFramesPerBlock(f) > kMaxImaFramesPerBlock) return kResultTooLarge;

  TextBlock bextBytes(allocator);
  uint32_t bextLength = 0;
  if ((r = readBextChunk(description.get(), allocator, bextBytes, &bextLength)) != kResultOk)
    return r;

  FormChunks chunks;
  auto bext = [&](HeaderOut& out) {
    out.bytes(bextBytes.get(), bextLength);
    return kResultOk;
  };
  if (bextLength != 0) chunks.add("bext", bext);
  auto fmt = [&](HeaderOut& out) {
    if (ima)
      writeImaFmt(out, f);
    else if (kept)
      writeCodecFmt(out, f, *kept);
    else
      writePcmFmt(out, f, info);
    return kResultOk;
  };
  chunks.add("fmt ", fmt);
  auto fact = [&](HeaderOut& out) {
    out.u32(static_cast<uint32_t>(f.iNumFrames));
    return kResultOk;
  };
  if (kept) chunks.add("fact", fact);

  auto cue = [&](HeaderOut& out) {
    out.u32(cues.total);
    for (uint32_t i = 0; i < anchors; ++i) {
      IZELDICT* anchor = nullptr;
      MarkerFields m(allocator);
      ZELRESULT rr = nthAnchor(instance.anchorDict, i, &anchor);
      if (rr == kResultOk) rr = readMarker(anchor, m, false);
      if (rr != kResultOk) return rr;
      writeCue(out, cues.assigned()[i], m.frame);
    }
    if (loopMarkers) {
      writeCue(out, cues.assigned()[anchors], f.iLoopStartFrame);
      writeCue(out, cues.assigned()[anchors + 1], f.iLoopEndFrame);
    }
    return kResultOk;
  };
  // RIFX carries the sound alone: its readers elsewhere take the chunks
  // beside fmt and data for little-endian ones, and give up on the file.
  const bool extras = !bigEndian;
  if (cues.total && extras) chunks.add("cue ", cue);
  // The sub-chunks of LIST "adtl": the anchors' labels, then the loop markers'.
  auto adtl = [&](HeaderOut& out) {
    out.tag("adtl");
    for (uint32_t i = 0; i < anchors; ++i) {
      IZELDICT* anchor = nullptr;
      MarkerFields m(allocator);
      ZELRESULT rr = nthAnchor(instance.anchorDict, i, &anchor);
      if (rr == kResultOk) rr = readMarker(anchor, m, true);
      if (rr == kResultOk) rr = writeLabels(out, cues.assigned()[i], m);
      if (rr != kResultOk) return rr;
    }
    ZELRESULT rr = kResultOk;
    if (loopMarkers && info.loopBeginLabelLength)
      rr = writeCueText(out, "labl", cues.assigned()[anchors], info.loopBeginLabel.get(),
                        info.loopBeginLabelLength);
    if (rr == kResultOk && loopMarkers && info.loopEndLabelLength)
      rr = writeCueText(out, "labl", cues.assigned()[anchors + 1], info.loopEndLabel.get(),
                        info.loopEndLabelLength);
    return rr;
  };
  if (cues.total && extras) chunks.addList(adtl);
  // The collection is spent once the markers are in the header.
  const uint32_t markerChunks = chunks.size();

  const bool sampler = loop || info.instrument;
  auto smpl = [&](HeaderOut& out) {
    uint32_t unity = 0, fraction = 0;
    unityAndFraction(info.baseNote, info.detune, &unity, &fraction);
    out.u32(0);  // manufacturer
    out.u32(0);  // product
    out.u32(f.iFrameRate > 0
                ? static_cast<uint32_t>(1000000000u / static_cast<uint32_t>(f.iFrameRate))
                : 0);  // sample period, ns
    out.u32(unity);
    out.u32(fraction);
    out.u32(0);  // SMPTE format
    out.u32(0);  // SMPTE offset
    out.u32(loop ? 1 : 0);
    out.u32(0);  // sampler data
    if (loop) {
      // The end names the last frame played.
      const uint32_t last = static_cast<uint32_t>(f.iLoopEndFrame) - 1;
      out.u32(loopMarkers ? static_cast<uint32_t>(cues.assigned()[anchors]) : 0);
      out.u32(info.loopMode == 2 ? 1 : 0);  // forward, or alternating
      out.u32(static_cast<uint32_t>(f.iLoopStartFrame));
      out.u32(last);
      out.u32(0);  // fraction
      out.u32(0);  // play count: forever
    }
    return kResultOk;
  };
  if (sampler && extras) chunks.add("smpl", smpl);
  auto inst = [&](HeaderOut& out) {
    const int32_t v[7] = {info.baseNote, info.detune,      info.gain,        info.lowNote,
                          info.highNote, info.lowVelocity, info.highVelocity};
    for (const int32_t b : v) out.u8(static_cast<uint32_t>(b));
    return kResultOk;
  };
  if (info.instrument && extras) chunks.add("inst", inst);
  auto text = [&](HeaderOut& out) {
    out.tag("INFO");
    for (uint32_t t = 0; t < kTextFieldCount; ++t) {
      if (!info.textLength[t]) continue;
      char id[4];
      tavbytes::putLe32(id, kTextFields[t].wave);
      const ZELRESULT rr = writeChunk(out, id, [&](HeaderOut& o) {
        writeText(o, info.text[t].get(), info.textLength[t]);
        return kResultOk;
      });
      if (rr != kResultOk) return rr;
    }
    return writeInfoTags(out, description.get(), allocator);
  };
  if (extras) chunks.addList(text);

  HeaderOut out(stream, bigEndian, &request.tooLarge);
  uint32_t chunkBytes = 0;
  if ((r = chunks.count(out, &chunkBytes)) != kResultOk) return r;
  out.tag(bigEndian ? "RIFX" : "RIFF");
  out.u32(4 + chunkBytes + 8 + data + dataPad(data, request));
  out.tag("WAVE");
  if ((r = chunks.write(out, 0, markerChunks)) != kResultOk) return r;
  releaseAnchorCollection(instance);
  if ((r = chunks.write(out, markerChunks, chunks.size())) != kResultOk) return r;
  out.tag("data");
  out.u32(data);
  return out.finish();
}

}  // namespace tav
