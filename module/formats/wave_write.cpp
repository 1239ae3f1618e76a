// RIFF WAVE header of an export: PCM (extensible when the source named its
// speakers), or IMA ADPCM when the blocks are kept; then the markers as cue
// points with their labels, the loop and note in "smpl", the instrument in
// "inst" and the text in LIST "INFO".
#include "formats/writers.h"
#include "frame/containers/soundinfo.h"
#include "frame/encodings.h"
#include "frame/ima.h"
#include "frame/lengths.h"

namespace tav {

namespace {

constexpr uint32_t kPcmFmtSize = 18;         // with a zero extension size
constexpr uint32_t kExtensibleFmtSize = 40;  // with valid bits, mask and sub-format
constexpr uint32_t kImaFmtSize = 20;         // with the samples-per-block extension
constexpr uint16_t kTagPcm = 1;
const uint16_t kTagImaAdpcm = encodingOfDecoder(CLSID_ADPCM)->waveTag;
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr int32_t kMaxCueId = 65535;
// The PCM sub-format identifier's last 14 bytes (after the tag).
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void writeFmt(HeaderOut& out, const ZELSOUNDFORMAT& f, const SoundInfo& info) {
  const bool extensible = info.hasChannelMask;
  out.tag("fmt ");
  out.u32(extensible ? kExtensibleFmtSize : kPcmFmtSize);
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
  out.tag("fmt ");
  out.u32(kImaFmtSize);
  out.u16(kTagImaAdpcm);
  out.u16(channels, "channels");
  out.u32(rate);
  out.u32(avg, "byte rate");
  out.u16(align, "block align");
  out.u16(4);
  out.u16(2);
  out.u16(perBlock, "samples per block");
  out.tag("fact");
  out.u32(4);
  out.u32(static_cast<uint32_t>(f.iNumFrames));
}

// Any other codec kept as stored: its tag, its stored width and block, the
// extension (MS ADPCM: frames per block and the coefficient pairs; GSM 6.10:
// frames per block; else none), and the frame count in "fact", as peers write and read them.
bool isGsm(const Encoding& e) {
  return e.decoder != nullptr && *e.decoder == CLSID_GSM;
}
uint32_t codecFmtSize(const ZELSOUNDFORMAT& f, const Encoding& e) {
  if (e.decoder != nullptr && *e.decoder == CLSID_MSADPCM) {
    const uint32_t pairs = f.iCoefCount > 0 ? static_cast<uint32_t>(f.iCoefCount) : 7;
    return 18 + 4 + 4 * pairs;
  }
  if (isGsm(e)) return 18 + 2;  // samples per block
  return 18;
}
void writeCodecFmt(HeaderOut& out, const ZELSOUNDFORMAT& f, const Encoding& e) {
  const uint32_t channels = static_cast<uint32_t>(f.iNumChannels);
  const uint32_t rate = static_cast<uint32_t>(f.iFrameRate);
  const bool ms = e.decoder != nullptr && *e.decoder == CLSID_MSADPCM;
  // GSM 6.10: blocks of two frames, 65 bytes and 320 frames.
  const bool gsm = isGsm(e);
  const uint64_t align = ms    ? static_cast<uint32_t>(f.iBlockAlign)
                         : gsm ? kGsmWaveBlockBytes
                               : uint64_t{e.packetBytes} * channels;
  const uint32_t perBlock = ms    ? static_cast<uint32_t>(f.iSamplesPerBlock)
                            : gsm ? kGsmWaveBlockFrames
                                  : 1;
  const uint32_t size = codecFmtSize(f, e);
  out.tag("fmt ");
  out.u32(size);
  out.u16(e.waveTag);
  out.u16(channels, "channels");
  out.u32(rate);
  out.u32(perBlock ? uint64_t{rate} * align / perBlock : 0, "byte rate");
  out.u16(align, "block align");
  out.u16(e.bits);
  out.u16(size - 18);
  if (ms) {
    const bool own = f.iCoefCount > 0;
    const uint32_t pairs = own ? static_cast<uint32_t>(f.iCoefCount) : 7;
    out.u16(perBlock, "samples per block");
    out.u16(pairs);
    for (uint32_t i = 0; i < 2 * pairs; ++i)
      out.u16(static_cast<uint16_t>(own ? f.iCoefs[i] : kMsAdpcmCoefs[i]));
  }
  if (gsm) out.u16(perBlock);
  out.tag("fact");
  out.u32(4);
  out.u32(static_cast<uint32_t>(f.iNumFrames));
}

// A text sub-chunk: id, size, the text and its terminator, a pad byte.
uint32_t textChunkSize(uint32_t headerBytes, uint32_t length) {
  const uint32_t body = headerBytes + length + 1;
  return 8 + body + (body & 1);
}
void writeTextChunk(HeaderOut& out, const char* id, const char* text, uint32_t length) {
  out.tag(id);
  out.u32(length + 1);
  out.bytes(text, length);
  out.u8(0);
  if (((length + 1) & 1) != 0) out.u8(0);
}

uint32_t regionSize(const MarkerFields& m) {
  return m.hasLength || m.textLength != 0 ? textChunkSize(20, m.textLength) : 0;
}
uint32_t labelsSize(const MarkerFields& m) {
  return (m.labelLength ? textChunkSize(4, m.labelLength) : 0) +
         (m.noteLength ? textChunkSize(4, m.noteLength) : 0) + regionSize(m);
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
void writeCueText(HeaderOut& out, const char* tag, int32_t id, const char* text, uint32_t length) {
  out.tag(tag);
  out.u32(4 + length + 1);
  out.u32(static_cast<uint32_t>(id));
  out.bytes(text, length);
  out.u8(0);
  if (((length + 1) & 1) != 0) out.u8(0);
}

void writeLabels(HeaderOut& out, int32_t id, const MarkerFields& m) {
  if (m.labelLength) writeCueText(out, "labl", id, m.label.get(), m.labelLength);
  if (m.noteLength) writeCueText(out, "note", id, m.note.get(), m.noteLength);
  if (regionSize(m) != 0) {
    out.tag("ltxt");
    out.u32(20 + m.textLength + 1);
    out.u32(static_cast<uint32_t>(id));
    out.u32(static_cast<uint32_t>(m.length));
    out.tag("rgn ");
    out.u32(0);  // country, language
    out.u32(0);  // dialect, code page
    out.bytes(m.text.get(), m.textLength);
    out.u8(0);
    if (((m.textLength + 1) & 1) != 0) out.u8(0);
  }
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
                          WaveInstance& instance, HeaderRequest& request) {
  // WAVE holds whole rates: a fraction is rounded, not cut.
  ZELSOUNDFORMAT f = source;
  f.iFrameRate = tavrate::nearestWholeRate(source);
  IZELALLOCATOR* allocator = allocatorOf(&instance);
  SoundInfo info(allocator);
  ZELRESULT r = readSoundInfo(instance.infoDict, info);
  if (r != kResultOk) return r;
  if (keepCompressed) info.hasChannelMask = false;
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
  auto recordBytes = [](const MarkerFields& m, uint32_t* bytes) {
    *bytes = labelsSize(m);
    return kResultOk;
  };
  if ((r = planMarkers(allocator, instance.anchorDict, anchors, loopIds, loopMarkers ? 2 : 0,
                       kMaxCueId, recordBytes, cues)) != kResultOk)
    return r;
  // The sub-chunks of LIST "adtl": the anchors' labels, then the loop markers'.
  if (loopMarkers && info.loopBeginLabelLength)
    cues.bytes += textChunkSize(4, info.loopBeginLabelLength);
  if (loopMarkers && info.loopEndLabelLength)
    cues.bytes += textChunkSize(4, info.loopEndLabelLength);

  const uint32_t data = keepCompressed ? static_cast<uint32_t>(f.iSize) : exportDataSize(f);
  // The kept codec: IMA ADPCM blocks, or another the table names for WAVE.
  const Encoding* kept = keepCompressed ? keptEncoding(f, CLSID_ADPCM) : nullptr;
  if (keepCompressed && (kept == nullptr || kept->waveTag == 0)) return kResultUnsupportedEncoding;
  const bool ima = kept != nullptr && *kept->decoder == CLSID_ADPCM;
  if (ima && imaFramesPerBlock(f) > kMaxImaFramesPerBlock) return kResultTooLarge;
  const uint32_t fmtBytes = ima    ? 8 + kImaFmtSize + 12
                            : kept ? 8 + codecFmtSize(f, *kept) + 12
                                   : 8 + (info.hasChannelMask ? kExtensibleFmtSize : kPcmFmtSize);
  const uint32_t cueBytes = cues.total ? 8 + 4 + 24 * cues.total : 0;
  const uint32_t adtlBytes = cues.bytes ? 12 + cues.bytes : 0;
  const bool sampler = loop || info.instrument;
  const uint32_t smplBytes = sampler ? 8 + 36 + (loop ? 24 : 0) : 0;
  const uint32_t instBytes = info.instrument ? 8 + 8 : 0;
  uint32_t textBytes = 0;
  for (uint32_t t = 0; t < kTextFieldCount; ++t)
    if (info.textLength[t]) textBytes += textChunkSize(0, info.textLength[t]);
  const uint32_t infoBytes = textBytes ? 12 + textBytes : 0;

  HeaderOut out(stream, false, &request.tooLarge);
  out.tag("RIFF");
  out.u32(4 + fmtBytes + cueBytes + adtlBytes + smplBytes + instBytes + infoBytes + 8 + data +
          dataPad(data, request));
  out.tag("WAVE");
  if (ima)
    writeImaFmt(out, f);
  else if (kept)
    writeCodecFmt(out, f, *kept);
  else
    writeFmt(out, f, info);

  if (cues.total) {
    out.tag("cue ");
    out.u32(4 + 24 * cues.total);
    out.u32(cues.total);
    for (uint32_t i = 0; i < anchors; ++i) {
      IZELDICT* anchor = nullptr;
      MarkerFields m(allocator);
      if ((r = nthAnchor(instance.anchorDict, i, &anchor)) != kResultOk) return r;
      if ((r = readMarker(anchor, m, false)) != kResultOk) return r;
      writeCue(out, cues.assigned()[i], m.frame);
    }
    if (loopMarkers) {
      writeCue(out, cues.assigned()[anchors], f.iLoopStartFrame);
      writeCue(out, cues.assigned()[anchors + 1], f.iLoopEndFrame);
    }
  }
  if (adtlBytes) {
    out.tag("LIST");
    out.u32(4 + cues.bytes);
    out.tag("adtl");
    for (uint32_t i = 0; i < anchors; ++i) {
      IZELDICT* anchor = nullptr;
      MarkerFields m(allocator);
      if ((r = nthAnchor(instance.anchorDict, i, &anchor)) != kResultOk) return r;
      if ((r = readMarker(anchor, m, true)) != kResultOk) return r;
      writeLabels(out, cues.assigned()[i], m);
    }
    if (loopMarkers && info.loopBeginLabelLength)
      writeCueText(out, "labl", cues.assigned()[anchors], info.loopBeginLabel.get(),
                   info.loopBeginLabelLength);
    if (loopMarkers && info.loopEndLabelLength)
      writeCueText(out, "labl", cues.assigned()[anchors + 1], info.loopEndLabel.get(),
                   info.loopEndLabelLength);
  }
  releaseAnchorCollection(instance);
  if (sampler) {
    uint32_t unity = 0, fraction = 0;
    unityAndFraction(info.baseNote, info.detune, &unity, &fraction);
    out.tag("smpl");
    out.u32(36 + (loop ? 24 : 0));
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
  }
  if (info.instrument) {
    out.tag("inst");
    out.u32(7);
    const int32_t v[7] = {info.baseNote, info.detune,      info.gain,        info.lowNote,
                          info.highNote, info.lowVelocity, info.highVelocity};
    for (const int32_t b : v) out.u8(static_cast<uint32_t>(b));
    out.u8(0);
  }
  if (infoBytes) {
    out.tag("LIST");
    out.u32(4 + textBytes);
    out.tag("INFO");
    for (uint32_t t = 0; t < kTextFieldCount; ++t) {
      if (!info.textLength[t]) continue;
      const uint32_t id = kTextFields[t].wave;
      const char tag[5] = {static_cast<char>(id), static_cast<char>(id >> 8),
                           static_cast<char>(id >> 16), static_cast<char>(id >> 24), 0};
      writeTextChunk(out, tag, info.text[t].get(), info.textLength[t]);
    }
  }
  out.tag("data");
  out.u32(data);
  return out.finish();
}

}  // namespace tav
