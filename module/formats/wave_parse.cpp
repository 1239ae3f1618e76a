// RIFF WAVE header parsing.
#include <cstring>

#include "formats/chunks.h"
#include "formats/encodings.h"
#include "formats/lengths.h"
#include "formats/parsers.h"
#include "host/host.h"

namespace tav {

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagImaAdpcm = 0x11;
constexpr uint16_t kTagExtensible = 0xFFFE;

constexpr uint16_t kTagMsAdpcm = 2;

struct FmtFields {
  uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
  uint32_t rate = 0, byteRate = 0;
  // MS ADPCM: frames per block and the coefficient pairs.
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
  } else if (f->tag == kTagMsAdpcm && size >= 18) {
    if (extension > size - 18) extension = static_cast<uint16_t>(size - 18);
    r = readMsAdpcm(data, extension, f);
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
  *format = ZELSOUNDFORMAT{};
  ZELDATASTREAM data(stream, RiffChunks::kSwap);
  ChunkWalker walk(data, RiffChunks::kForm, RiffChunks::kData);
  ZELRESULT r = walk.begin();
  if (r != kResultOk) return r;

  bool formSeen = false, fmtSeen = false, dataSeen = false;
  FmtFields fmt;
  int64_t factFrames = -1;
  uint32_t dataSize = 0;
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
        // A data chunk longer than the file holds what is present.
        format->iOffset = static_cast<int32_t>(walk.body());
        dataSize = walk.present();
        dataSeen = true;
        break;
      case RiffChunks::id("fact"): {
        // A count of 0 (left by writers that never came back) is no count.
        uint32_t frames = 0;
        if (walk.size() < 4) break;
        if ((r = data.READLONG(&frames)) != kResultOk) return r;
        factFrames = frames != 0 ? int64_t{frames} : -1;
        break;
      }
      default:
        break;
    }
  }

  const bool pcm = fmt.tag == kTagPcm;
  const Encoding* encoding = findEncoding(Container::kWave, fmt.tag, fmt.bits);
  // Encodings no module decodes may have no sample width (GSM 6.10 says 0):
  // they are still described.
  const bool widthless = !pcm && (encoding == nullptr || encoding->decoder == nullptr);
  if (fmt.channels == 0 || (fmt.bits == 0 && !widthless)) return kResultFailed;
  const uint32_t channels = fmt.channels;
  const uint32_t bytesPerSample = (fmt.bits + 7u) / 8u;
  const uint32_t bytesPerFrame = channels * bytesPerSample;
  const bool ima = fmt.tag == kTagImaAdpcm && fmt.blockAlign >= 4 * channels;
  if (pcm && (r = checkPcmBits(fmt.bits)) != kResultOk) return r;
  // IMA ADPCM is laid out for 4-bit codes only.
  if (fmt.tag == kTagImaAdpcm && fmt.bits != 4) return kResultUnsupportedEncoding;

  const bool msAdpcm = fmt.tag == kTagMsAdpcm && fmt.blockAlign >= 7 * channels;
  if (msAdpcm && fmt.bits != 4) return kResultUnsupportedEncoding;
  DataLength length;
  if (pcm) {
    length = settleLength(dataSize, factFrames, pcmUnits(bytesPerFrame));
  } else if (ima) {
    length = settleLength(dataSize, factFrames, imaAdpcmUnits(fmt.blockAlign, channels));
  } else if (msAdpcm) {
    length = settleLength(dataSize, factFrames,
                          msAdpcmUnits(fmt.blockAlign, channels, fmt.samplesPerBlock));
  } else if (encoding != nullptr && hasFixedPackets(*encoding)) {
    length = settleLength(dataSize, factFrames, packetUnits(*encoding, channels));
  } else {
    // A codec with no known layout: the declared count, else the bits.
    length.bytes = dataSize;
    const double f =
        static_cast<double>(dataSize) / (static_cast<double>(fmt.bits) * channels * 0.125);
    length.frames = factFrames > 0     ? static_cast<uint32_t>(factFrames)
                    : fmt.bits == 0    ? 0
                    : f < 4294967295.0 ? static_cast<uint32_t>(f)
                                       : UINT32_MAX;
  }

  describeData(*format, length);
  format->iFrameRate = static_cast<int32_t>(fmt.rate);
  format->iByteRate = static_cast<int32_t>(fmt.byteRate);
  format->iCompressionType = kNullId;
  format->iBitsPerSample = fmt.bits;
  format->iBytesPerSample = static_cast<int32_t>(bytesPerSample);
  format->iNumChannels = static_cast<int32_t>(channels);
  format->iBytesPerFrame = static_cast<int32_t>(bytesPerFrame);
  format->SampleType = SAMPLETYPE_WAVE;
  format->iBlockAlign = fmt.blockAlign;
  format->iFormatCode = pcm ? 0 : fmt.tag;
  if (msAdpcm) {
    format->iSamplesPerBlock =
        static_cast<int32_t>(msAdpcmUnits(fmt.blockAlign, channels, fmt.samplesPerBlock).frames);
    format->iCoefCount = fmt.coefCount;
    std::memcpy(format->iCoefs, fmt.coefs, sizeof format->iCoefs);
  }

  if (pcm) return kResultOk;
  return findDecompressor(instance, fmt.tag, format);
}

}  // namespace tav
