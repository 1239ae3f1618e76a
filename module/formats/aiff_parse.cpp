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
#include "tavsound/rate.h"

namespace tav {

namespace {

constexpr uint32_t kIma4 = IffChunks::id("ima4");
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
  auto s16 = [&b](int at) { return static_cast<int16_t>(b[at] << 8 | b[at + 1]); };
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

}  // namespace

ZELRESULT _PARSEAIFFSTREAM(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format,
                           IZELDICT** anchors, IZELDICT** info) {
  if (stream == nullptr || format == nullptr || anchors == nullptr) return kResultFailed;
  *format = ZELSOUNDFORMAT{};
  ZELDATASTREAM data(stream, IffChunks::kSwap);
  ChunkWalker walk(data, IffChunks::kForm, IffChunks::kData);
  ZELRESULT r = walk.begin();
  if (r != kResultOk) return r;

  bool commSeen = false, ssndSeen = false, markSeen = false, aifc = false;
  uint16_t channels = 0, bits = 0;
  uint32_t frames = 0, compression = 0;
  uint8_t rate[10] = {}, storedRate[10] = {};
  InstFields inst;
  // The description is built only for a caller that takes it.
  InfoBuilder description(instance, info != nullptr);
  bool commentSeen = false;
  uint32_t ssndSize = 0, ssndDeclared = 0;
  // The whole file is walked: markers and text may follow the sound data.
  // Once the sound is found, a damaged chunk after it only ends the walk.
  for (;;) {
    if ((r = walk.next()) != kResultOk) {
      if (commSeen && ssndSeen && walk.ended()) break;
      return r;
    }
    switch (walk.id()) {
      case IffChunks::id("COMM"): {
        if (commSeen) break;
        // AIFC adds the compression type and its name (a counted string).
        const uint32_t size = walk.size();
        if (size < (aifc ? 23u : 18u)) return kResultFailed;
        if ((r = data.READSHORT(&channels)) != kResultOk) return r;
        if ((r = data.READLONG(&frames)) != kResultOk) return r;
        if ((r = data.READSHORT(&bits)) != kResultOk) return r;
        if ((r = data.READBYTES(rate, 10)) != kResultOk) return r;
        std::memcpy(storedRate, rate, 10);
        data.SWAPEXTENDED(rate);
        compression = 0;
        if (aifc) {
          uint8_t nameLength = 0;
          if ((r = data.READLONG(&compression)) != kResultOk) return r;
          if ((r = data.READBYTES(&nameLength, 1)) != kResultOk) return r;
          if (23u + nameLength > size) return kResultFailed;
        }
        commSeen = true;
        break;
      }
      case IffChunks::kForm: {
        uint32_t form = 0;
        if ((r = data.READLONG(&form)) != kResultOk) return r;
        aifc = form == IffChunks::id("AIFC");
        walk.enterForm();
        break;
      }
      case IffChunks::id("INST"):
        if (inst.seen) break;
        if ((r = readInst(data, walk.size(), description, inst)) != kResultOk) return r;
        break;
      case IffChunks::id("NAME"):
      case IffChunks::id("AUTH"):
      case IffChunks::id("(c) "):
      case IffChunks::id("ANNO"):
        for (const TextField& field : kTextFields) {
          if (field.aiff != walk.id()) continue;
          const bool comment = walk.id() == IffChunks::id("ANNO");
          if ((r = description.putStoredText(stream, walk.size(), Charset::MacRoman, field.key,
                                             comment && commentSeen)) != kResultOk)
            return r;
          commentSeen = commentSeen || comment;
        }
        break;
      case IffChunks::id("MARK"):
        if (markSeen) break;
        markSeen = true;
        if (*anchors) {
          (*anchors)->RELEASE();
          *anchors = nullptr;
        }
        r = _CREATEANCHORDICT(instance, data, walk.body() + walk.size(), anchors,
                              description.enabled());
        if (r != kResultOk) return r;
        break;
      case IffChunks::kData: {
        if (ssndSeen) break;
        // Offset and block size, then the data from body + 8 + offset; a
        // chunk longer than the file holds what is present.
        uint32_t offset = 0;
        if (walk.size() < 8) return kResultFailed;
        if ((r = data.READLONG(&offset)) != kResultOk) return r;
        if (offset > walk.size() - 8) return kResultFailed;
        const uint32_t present = walk.present();
        // Data cut away entirely starts where the file ends, not past it.
        format->iOffset = static_cast<int32_t>(walk.body() + std::min(8 + offset, present));
        ssndSize = present > 8 + offset ? present - 8 - offset : 0;
        ssndDeclared = walk.size() - 8 - offset;
        ssndSeen = true;
        break;
      }
      default:
        break;
    }
  }

  int64_t frameRate = 0;
  if (!extendedToInteger(rate, &frameRate) || frameRate < 1 || frameRate > INT32_MAX)
    return kResultFailed;
  const int16_t channelCount = static_cast<int16_t>(channels);
  int16_t sampleBits = static_cast<int16_t>(bits);
  if (channelCount <= 0 || sampleBits <= 0) return kResultFailed;
  // "NONE", "twos" and the other plain PCM variants ("sowt", "in24", "in32",
  // "raw ") are read as PCM, in their own layout.
  const Encoding* encoding = findEncoding(Container::kAifc, compression);
  const uint32_t formatCode = compression;
  uint32_t layout = kPcmLayoutOwn;
  if (compression != 0 && encoding != nullptr && encoding->pcm != PcmLayout::kNone) {
    if (encoding->bits != 0) sampleBits = encoding->bits;
    layout = pcmLayoutOf(*encoding, /*signed8=*/true, static_cast<uint32_t>(sampleBits));
    compression = 0;
  }
  if (compression == 0 && (r = checkPcmBits(static_cast<uint32_t>(sampleBits))) != kResultOk)
    return r;

  const uint32_t bytesPerSample = (static_cast<uint32_t>(sampleBits) + 7u) / 8u;
  const uint32_t bytesPerFrame = static_cast<uint32_t>(channelCount) * bytesPerSample;
  // The frame field of packet data counts packets per channel (one frame
  // each but MACE's and GSM 6.10's). libsndfile's GSM 6.10 counts samples
  // instead (and so do we): a count that reaches into the last packet
  // present, or past it, read as samples, is one of those.
  const bool packets = encoding != nullptr && hasFixedPackets(*encoding);
  int64_t packetCount = frames, declaredFrames = 0;
  if (packets) {
    const uint32_t frameBytes = encoding->packetBytes * static_cast<uint32_t>(channelCount);
    const int64_t whole = ssndSize / frameBytes;
    const int64_t perPacket = encoding->packetFrames;
    const bool samples = *encoding->decoder == CLSID_GSM && frames > (whole - 1) * perPacket;
    if (samples) packetCount = (int64_t{frames} + perPacket - 1) / perPacket;
    declaredFrames = samples ? int64_t{frames} : packetCount * perPacket;
  }
  DataLength length;
  if (compression == 0) {
    length = settleLength(ssndSize, frames, pcmUnits(bytesPerFrame));
  } else if (compression == kIma4) {
    // The frame field counts packets per channel.
    length = settleLength(ssndSize, frames, ima4Units(static_cast<uint32_t>(channelCount)));
  } else if (packets) {
    length = settleLength(ssndSize, declaredFrames,
                          packetUnits(*encoding, static_cast<uint32_t>(channelCount)));
  } else {
    length.bytes = ssndSize;
    length.frames = frames;
  }
  // COMM's count declares the length of frame and packet data, else SSND's size.
  const uint64_t declared = compression == 0 ? uint64_t{frames} * bytesPerFrame
                            : compression == kIma4
                                ? uint64_t{frames} * 34 * static_cast<uint32_t>(channelCount)
                            : packets ? static_cast<uint64_t>(packetCount) * encoding->packetBytes *
                                            static_cast<uint32_t>(channelCount)
                                      : ssndDeclared;

  // A loop naming a marker the file lacks has no place in the sound: it is
  // dropped (the description says which marker), and the sound still reads.
  int16_t missing = kNoMarker;
  for (const int16_t id : {inst.loopBegin, inst.loopEnd}) {
    bool found = true;
    if (id != kNoMarker && missing == kNoMarker && (r = hasMarker(*anchors, id, &found)) != kResultOk)
      return r;
    if (!found) missing = id;
  }
  if (missing != kNoMarker) {
    inst.loopBegin = inst.loopEnd = kNoMarker;
    if ((r = description.putLong(kLoopMissingMarker, missing)) != kResultOk) return r;
  }
  if (*anchors) {
    IZELDICT* dict = *anchors;
    const bool oneMarker = inst.loopEnd == inst.loopBegin;
    if (inst.loopBegin != kNoMarker &&
        (r = takeLoopMarker(instance, dict, inst.loopBegin,
                            oneMarker ? kSustainLoopBegin | kSustainLoopEnd : kSustainLoopBegin,
                            &format->iLoopStartFrame, description, kLoopBeginId,
                            kLoopBeginLabel)) != kResultOk)
      return r;
    if (inst.loopEnd != kNoMarker) {
      if (oneMarker)
        format->iLoopEndFrame = format->iLoopStartFrame;
      else if ((r = takeLoopMarker(instance, dict, inst.loopEnd, kSustainLoopEnd,
                                   &format->iLoopEndFrame, description, kLoopEndId,
                                   kLoopEndLabel)) != kResultOk)
        return r;
    }
  }
  if (info != nullptr) *info = description.detach();

  const int32_t bpf = static_cast<int32_t>(bytesPerFrame);
  format->iBitsPerSample = sampleBits;
  format->iNumChannels = channelCount;
  format->iBytesPerFrame = bpf;
  describeData(*format, length);
  format->iDeclaredSize = cutDeclaration(declared, ssndSize);
  format->iFrameRate = static_cast<int32_t>(frameRate);
  int32_t whole = 0;
  if (tavrate::fractionalRate(storedRate, &whole)) std::memcpy(format->iExactRate, storedRate, 10);
  format->iLoopStart =
      static_cast<int32_t>(static_cast<uint32_t>(format->iLoopStartFrame) * bytesPerFrame);
  format->iLoopEnd =
      static_cast<int32_t>(static_cast<uint32_t>(format->iLoopEndFrame) * bytesPerFrame);
  format->iByteRate = static_cast<int32_t>(static_cast<uint32_t>(frameRate) * bytesPerFrame);
  format->iCompressionType = kNullId;
  format->iBytesPerSample = static_cast<int32_t>(bytesPerSample);
  format->SampleType = SAMPLETYPE_AIFF;
  format->iFormatCode = formatCode;
  nameEncoding(*format, encoding);
  format->iPcmLayout = layout;

  if (compression == 0) return kResultOk;
  return findDecompressor(instance, compression, format);
}

}  // namespace tav
