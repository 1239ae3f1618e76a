// AIFF and AIFC header parsing, with the markers and the sustain loop.
#include <cstdio>
#include <cstring>

#include "formats/chunks.h"
#include "formats/encodings.h"
#include "formats/lengths.h"
#include "formats/parsers.h"
#include "host/host.h"

namespace tav {

namespace {

constexpr uint32_t kIma4 = IffChunks::id("ima4");
constexpr int16_t kNoMarker = -1;

// Takes a loop marker out of the anchors into its frame position.
ZELRESULT takeLoopMarker(IZELDICT* anchors, int16_t id, int32_t* frame) {
  char key[8];
  std::snprintf(key, sizeof key, "%d", id);
  IZELDICT* marker = nullptr;
  ZELRESULT r = anchors->GETVALUE(kValueInterface, &marker, kInterfaceValueSize, key);
  if (r != kResultOk) return r;
  if (marker == nullptr) return kResultFailed;
  int32_t value = 0;
  if ((r = marker->GETVALUE(kValueLong, &value, 4, kAnchorFrameStart)) != kResultOk) return r;
  *frame = value;
  return anchors->REMOVEKEY(key);
}

}  // namespace

ZELRESULT _PARSEAIFFSTREAM(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format,
                           IZELDICT** anchors) {
  if (stream == nullptr || format == nullptr || anchors == nullptr) return kResultFailed;
  *format = ZELSOUNDFORMAT{};
  ZELDATASTREAM data(stream, IffChunks::kSwap);
  ChunkWalker walk(data, IffChunks::kForm, IffChunks::kData);
  ZELRESULT r = walk.begin();
  if (r != kResultOk) return r;

  bool commSeen = false, ssndSeen = false, aifc = false;
  uint16_t channels = 0, bits = 0;
  uint32_t frames = 0, compression = 0;
  uint8_t rate[10] = {};
  int16_t playMode = 0, loopBegin = kNoMarker, loopEnd = kNoMarker;
  uint32_t ssndSize = 0;
  while (!(commSeen && ssndSeen)) {
    if ((r = walk.next()) != kResultOk) return r;
    switch (walk.id()) {
      case IffChunks::id("COMM"): {
        // AIFC adds the compression type and its name (a counted string).
        const uint32_t size = walk.size();
        if (size < (aifc ? 23u : 18u)) return kResultFailed;
        if ((r = data.READSHORT(&channels)) != kResultOk) return r;
        if ((r = data.READLONG(&frames)) != kResultOk) return r;
        if ((r = data.READSHORT(&bits)) != kResultOk) return r;
        if ((r = data.READBYTES(rate, 10)) != kResultOk) return r;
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
      case IffChunks::id("INST"): {
        // Base note to gain take 8 bytes, then the sustain loop; a chunk too
        // short for it has no loop.
        if (walk.size() < 14) break;
        if ((r = stream->SETPOSITION(walk.body() + 8)) != kResultOk) return r;
        uint16_t v = 0;
        if ((r = data.READSHORT(&v)) != kResultOk) return r;
        playMode = static_cast<int16_t>(v);
        loopBegin = loopEnd = kNoMarker;
        if (playMode != 0) {
          if ((r = data.READSHORT(&v)) != kResultOk) return r;
          loopBegin = static_cast<int16_t>(v);
          if ((r = data.READSHORT(&v)) != kResultOk) return r;
          loopEnd = static_cast<int16_t>(v);
        }
        break;
      }
      case IffChunks::id("MARK"):
        if (*anchors) {
          (*anchors)->RELEASE();
          *anchors = nullptr;
        }
        r = _CREATEANCHORDICT(instance, data, walk.body() + walk.size(), anchors);
        if (r != kResultOk) return r;
        break;
      case IffChunks::kData: {
        // Offset and block size, then the data from body + 8 + offset; a
        // chunk longer than the file holds what is present.
        uint32_t offset = 0;
        if (walk.size() < 8) return kResultFailed;
        if ((r = data.READLONG(&offset)) != kResultOk) return r;
        if (offset > walk.size() - 8) return kResultFailed;
        format->iOffset = static_cast<int32_t>(walk.body() + 8 + offset);
        const uint32_t present = walk.present();
        ssndSize = present > 8 + offset ? present - 8 - offset : 0;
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
  DataLength length;
  if (compression == 0) {
    length = settleLength(ssndSize, frames, pcmUnits(bytesPerFrame));
  } else if (compression == kIma4) {
    // The frame field counts packets per channel.
    length = settleLength(ssndSize, frames, ima4Units(static_cast<uint32_t>(channelCount)));
  } else if (encoding != nullptr && hasFixedPackets(*encoding)) {
    // The frame field counts packets per channel (one frame each but MACE's).
    length = settleLength(ssndSize, int64_t{frames} * encoding->packetFrames,
                          packetUnits(*encoding, static_cast<uint32_t>(channelCount)));
  } else {
    length.bytes = ssndSize;
    length.frames = frames;
  }

  if (*anchors) {
    IZELDICT* dict = *anchors;
    if (loopBegin != kNoMarker &&
        (r = takeLoopMarker(dict, loopBegin, &format->iLoopStartFrame)) != kResultOk)
      return r;
    if (loopEnd != kNoMarker) {
      if (loopEnd == loopBegin)
        format->iLoopEndFrame = format->iLoopStartFrame;
      else if ((r = takeLoopMarker(dict, loopEnd, &format->iLoopEndFrame)) != kResultOk)
        return r;
    }
  }

  const int32_t bpf = static_cast<int32_t>(bytesPerFrame);
  format->iBitsPerSample = sampleBits;
  format->iNumChannels = channelCount;
  format->iBytesPerFrame = bpf;
  describeData(*format, length);
  format->iFrameRate = static_cast<int32_t>(frameRate);
  format->iLoopStart =
      static_cast<int32_t>(static_cast<uint32_t>(format->iLoopStartFrame) * bytesPerFrame);
  format->iLoopEnd =
      static_cast<int32_t>(static_cast<uint32_t>(format->iLoopEndFrame) * bytesPerFrame);
  format->iByteRate = static_cast<int32_t>(static_cast<uint32_t>(frameRate) * bytesPerFrame);
  format->iCompressionType = kNullId;
  format->iBytesPerSample = static_cast<int32_t>(bytesPerSample);
  format->SampleType = SAMPLETYPE_AIFF;
  format->iFormatCode = formatCode;
  format->iPcmLayout = layout;

  if (compression == 0) return kResultOk;
  return findDecompressor(instance, compression, format);
}

}  // namespace tav
