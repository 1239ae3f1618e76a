// Raw GSM 6.10: a headerless file of bare 33-byte frames of 160 samples,
// one channel at 8000 Hz by convention (no field stores either). Known by
// content alone: every frame opens with the four bits 0xD.
#include "tavsound/rawgsm.h"

#include "formats/parsers.h"
#include "frame/containers/encoding.h"
#include "frame/encodings.h"
#include "frame/lengths.h"
#include "tavsound/rate.h"

namespace tav {

namespace {

constexpr uint32_t kFrameBytes = tavrawgsm::kFrameBytes;
constexpr uint32_t kFrameSamples = 160;
// Whole frames read at once while checking their magic.
constexpr uint32_t kChunkFrames = 512;

const Encoding& gsmRow() {
  static const Encoding* const row = encodingOfDecoder(CLSID_GSM);
  return *row;
}
static_assert(kFrameBytes * kChunkFrames < 64 * 1024);

}  // namespace

ZELRESULT parseRawGsm(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format) {
  if (stream == nullptr || format == nullptr) return kResultFailed;
  *format = ZELSOUNDFORMAT{};
  uint32_t end = 0;
  ZELRESULT r = stream->GETEND(&end);
  if (r != kResultOk) return r;
  if (end < tavrawgsm::kMinFrames * kFrameBytes) return kResultFailed;
  if ((r = stream->SETPOSITION(0)) != kResultOk) return r;
  // Every frame's magic, a cut last one's too: a file with any other byte
  // there is not raw GSM.
  uint8_t chunk[kFrameBytes * kChunkFrames];
  for (uint32_t at = 0; at < end;) {
    const uint32_t want = end - at < sizeof chunk ? end - at : sizeof chunk;
    uint32_t got = 0;
    if ((r = stream->READ(chunk, want, &got)) != kResultOk) return r;
    if (got != want) return kResultEndOfStream;
    for (uint32_t i = 0; i < got; i += kFrameBytes)
      if (!tavrawgsm::frameMagic(chunk[i])) return kResultFailed;
    at += got;
  }
  // A cut last frame is left out: the sound is the whole frames.
  format->iOffset = 0;
  describeData(*format, settleLength(end, -1, packetUnits(gsmRow(), 1)));
  format->iFrameRate = static_cast<int32_t>(tavrawgsm::kRate);
  format->iNumChannels = 1;
  // Described as the GSM encoder describes AIFC's frames.
  format->iBitsPerSample = 16;
  format->iBytesPerSample = 0;
  format->iBytesPerFrame = static_cast<int32_t>(kFrameBytes);
  format->iBlockAlign = static_cast<int32_t>(kFrameBytes);
  format->iSamplesPerBlock = static_cast<int32_t>(kFrameSamples);
  format->iByteRate = static_cast<int32_t>(tavrawgsm::kRate * kFrameBytes / kFrameSamples);
  // Laid out as AIFC's 33-byte frames: its sample type and code.
  format->SampleType = SAMPLETYPE_AIFF;
  format->iFormatCode = gsmRow().aifcType;
  format->iCompressionType = kNullId;
  format->iPcmLayout = kPcmLayoutOwn;
  nameEncoding(*format, &gsmRow());
  return findDecoder(instance, gsmRow().aifcType, format);
}

ZELRESULT checkRawGsmFrames(const uint8_t* data, uint32_t n, uint64_t at) {
  // The first frame that starts within these bytes.
  uint32_t i = static_cast<uint32_t>((kFrameBytes - at % kFrameBytes) % kFrameBytes);
  for (; i < n; i += kFrameBytes)
    if (!tavrawgsm::frameMagic(data[i])) return kResultFailed;
  return kResultOk;
}

ZELRESULT writeRawGsmHeader(const ZELSOUNDFORMAT& f, bool keepCompressed,
                            AnchoredInstance& instance) {
  releaseAnchorCollection(instance);
  // Only GSM 6.10's frames, and only the rate every reader takes for them:
  // the file has no field for another.
  const Encoding* kept = keepCompressed ? keptEncoding(f, CLSID_GSM) : nullptr;
  if (kept == nullptr || kept->decoder == nullptr || *kept->decoder != CLSID_GSM)
    return kResultUnsupportedEncoding;
  if (f.iNumChannels != 1) return kResultUnsupportedEncoding;
  if (f.iFrameRate != static_cast<int32_t>(tavrawgsm::kRate) ||
      (tavrate::hasExactRate(f) && tavrate::frameRateOf(f) != tavrawgsm::kRate))
    return kResultUnsupportedEncoding;
  return kResultOk;  // no header: the frames follow from the file's start
}

}  // namespace tav
