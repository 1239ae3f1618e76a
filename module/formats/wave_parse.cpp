// RIFF WAVE header parsing.
#include <cstring>

#include "formats/chunks.h"
#include "formats/parsers.h"
#include "host/host.h"

namespace tav {

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagImaAdpcm = 0x11;
constexpr uint16_t kTagExtensible = 0xFFFE;

struct FmtFields {
  uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
  uint32_t rate = 0, byteRate = 0;
};

ZELRESULT readFmt(ZELDATASTREAM& data, uint32_t size, FmtFields* f) {
  ZELRESULT r;
  uint16_t extension = 0;
  if ((r = data.READSHORT(&f->tag)) != kResultOk) return r;
  if ((r = data.READSHORT(&f->channels)) != kResultOk) return r;
  if ((r = data.READLONG(&f->rate)) != kResultOk) return r;
  if ((r = data.READLONG(&f->byteRate)) != kResultOk) return r;
  if ((r = data.READSHORT(&f->blockAlign)) != kResultOk) return r;
  if ((r = data.READSHORT(&f->bits)) != kResultOk) return r;
  if (static_cast<int32_t>(size) > 16) r = data.READSHORT(&extension);
  if (r != kResultOk) return r;
  // An extensible format names its real tag in the first word of the
  // sub-format identifier, after the valid bits and the channel mask.
  if (f->tag == kTagExtensible && extension >= 22 && size >= 40) {
    uint16_t validBits = 0, subTag = 0;
    uint32_t channelMask = 0;
    if ((r = data.READSHORT(&validBits)) != kResultOk) return r;
    if ((r = data.READLONG(&channelMask)) != kResultOk) return r;
    if ((r = data.READSHORT(&subTag)) != kResultOk) return r;
    if (subTag == kTagPcm) f->tag = kTagPcm;
  }
  return r;
}

}  // namespace

ZELRESULT findDecompressor(void* instance, uint32_t formatCode, ZELSOUNDFORMAT* format) {
  Ref<IDECOMPSERVICES> services;
  const ZELRESULT r = newDecompServices(instance, services);
  if (r != kResultOk) return r;
  return services->FINDDECOMPRESSORCLSID(nullptr, formatCode, format, &format->iCompressionType);
}

ZELRESULT _PARSEWAVESTREAM(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format) {
  if (stream == nullptr || format == nullptr) return kResultFailed;
  ZELDATASTREAM data(stream, RiffChunks::kSwap);
  ChunkWalker walk(data, RiffChunks::kForm, RiffChunks::kData);
  ZELRESULT r = walk.begin();
  if (r != kResultOk) return r;

  bool formSeen = false, fmtSeen = false, dataSeen = false;
  FmtFields fmt;
  int32_t factFrames = 0;
  uint32_t dataSize = 0, dataPresent = 0;
  while (!(formSeen && fmtSeen && dataSeen)) {
    if ((r = walk.next()) != kResultOk) return r;
    switch (walk.id()) {
      case RiffChunks::kForm: {
        uint32_t form = 0;
        if ((r = data.READLONG(&form)) != kResultOk) return r;
        if (form == RiffChunks::id("WAVE")) formSeen = true;
        walk.enterForm();
        break;
      }
      case RiffChunks::id("fmt "):
        if ((r = readFmt(data, walk.size(), &fmt)) != kResultOk) return r;
        fmtSeen = true;
        break;
      case RiffChunks::kData:
        format->iOffset = static_cast<int32_t>(walk.body());
        dataSize = walk.size();
        dataPresent = walk.present();
        format->iSize = static_cast<int32_t>(dataSize);
        dataSeen = true;
        break;
      case RiffChunks::id("fact"): {
        uint32_t frames = 0;
        if ((r = data.READLONG(&frames)) != kResultOk) return r;
        factFrames = static_cast<int32_t>(frames);
        break;
      }
      default:
        break;
    }
  }

  if (fmt.channels == 0 || fmt.bits == 0) return kResultFailed;
  const uint32_t channels = fmt.channels;
  const uint32_t bytesPerSample = (fmt.bits + 7u) / 8u;
  const uint32_t bytesPerFrame = channels * bytesPerSample;
  const bool ima = fmt.tag == kTagImaAdpcm && fmt.blockAlign >= 4 * channels;

  // A data chunk longer than the file keeps the whole frames (blocks) present.
  format->iDeclaredSize = dataPresent < dataSize ? dataSize : 0;
  if (dataPresent < dataSize) {
    const uint32_t unit = fmt.tag == kTagPcm ? bytesPerFrame : (ima ? fmt.blockAlign : 1u);
    dataSize = dataPresent - dataPresent % unit;
  }
  format->iSize = static_cast<int32_t>(dataSize);

  int32_t frames;
  if (fmt.tag == kTagPcm) {
    frames = static_cast<int32_t>(dataSize / bytesPerFrame);
  } else {
    const double f =
        static_cast<double>(dataSize) / (static_cast<double>(fmt.bits) * channels * 0.125);
    frames = f < 2147483647.0 ? static_cast<int32_t>(f) : INT32_MAX;
  }
  if (factFrames > 0) frames = factFrames;
  // PCM data decides: a declared count beyond it is cut.
  if (fmt.tag == kTagPcm && static_cast<uint32_t>(frames) > dataSize / bytesPerFrame)
    frames = static_cast<int32_t>(dataSize / bytesPerFrame);
  if (ima) {
    // The blocks hold `most` frames, a last partial block included. A "fact"
    // count trims the padding of the last block; one that would drop whole
    // blocks (as some writers put for stereo) or claims more is not trusted.
    const uint32_t perBlock = (fmt.blockAlign - 4 * channels) * 2 / channels + 1;
    const uint32_t rest = dataSize % fmt.blockAlign;
    const uint32_t blocks = dataSize / fmt.blockAlign;
    uint64_t most = uint64_t{blocks} * perBlock;
    uint64_t least = blocks > 0 ? uint64_t{blocks - 1} * perBlock : 0;
    if (rest >= 4 * channels) {
      least = most;
      most += (rest - 4 * channels) * 2 / channels + 1;
    }
    const uint64_t declared = frames > 0 ? static_cast<uint64_t>(frames) : 0;
    if (declared > most || declared <= least)
      frames = most < INT32_MAX ? static_cast<int32_t>(most) : INT32_MAX;
  }

  format->iNumFrames = frames;
  format->iPlaybackStart = format->iOffset;
  format->iPlaybackStartFrame = 0;
  format->iLoopStart = format->iLoopStartFrame = 0;
  format->iLoopEnd = format->iLoopEndFrame = 0;
  format->iPlaybackEnd = static_cast<int32_t>(static_cast<uint32_t>(format->iOffset) + dataSize);
  format->iPlaybackEndFrame = frames;
  format->iFrameRate = static_cast<int32_t>(fmt.rate);
  format->iByteRate = static_cast<int32_t>(fmt.byteRate);
  format->iCompressionType = kNullId;
  format->iBitsPerSample = fmt.bits;
  format->iBytesPerSample = static_cast<int32_t>(bytesPerSample);
  format->iNumChannels = static_cast<int32_t>(channels);
  format->iBytesPerFrame = static_cast<int32_t>(bytesPerFrame);
  format->SampleType = SAMPLETYPE_WAVE;
  format->iBlockAlign = fmt.blockAlign;

  if (fmt.tag == kTagPcm) return kResultOk;
  return findDecompressor(instance, fmt.tag, format);
}

}  // namespace tav
