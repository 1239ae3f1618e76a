// Sound Designer II: the data fork's big-endian PCM behind the header the
// host makes of the resource fork's 'STR ' resources (tavsound/sd2.h).
#include "tavsound/sd2.h"

#include "formats/parsers.h"
#include "frame/containers/encoding.h"
#include "frame/encodings.h"
#include "frame/lengths.h"
#include "tavsound/bytes.h"
#include "tavsound/rate.h"

namespace tav {

ZELRESULT parseSd2(IZELSTREAM* stream, ZELSOUNDFORMAT* format) {
  if (stream == nullptr || format == nullptr) return kResultFailed;
  *format = ZELSOUNDFORMAT{};
  ZELDATASTREAM data(stream, true);
  uint8_t h[tavsd2::kHeaderSize];
  ZELRESULT r = data.READBYTES(h, tavsd2::kHeaderSize);
  if (r != kResultOk) return r;
  if (tavbytes::readBe32(h) != tavbytes::readBe32(tavsd2::kMagic)) return kResultFailed;
  const uint32_t rate = tavbytes::readBe32(h + tavsd2::kRateAt);
  const uint32_t channels = tavbytes::readBe16(h + tavsd2::kChannelsAt);
  const uint32_t bytesPerSample = tavbytes::readBe16(h + tavsd2::kBytesAt);
  if (rate == 0 || rate > INT32_MAX || channels == 0) return kResultFailed;
  if (bytesPerSample == 0 || bytesPerSample > 4) return kResultUnsupportedEncoding;
  uint32_t end = 0;
  if ((r = stream->GETEND(&end)) != kResultOk) return r;
  if (end < tavsd2::kHeaderSize) return kResultEndOfStream;
  const uint32_t bytesPerFrame = bytesPerSample * channels;
  // The data fork holds whole frames; a cut last frame is left out.
  format->iOffset = static_cast<int32_t>(tavsd2::kHeaderSize);
  describeData(*format, settleLength(end - tavsd2::kHeaderSize, -1, pcmUnits(bytesPerFrame)));
  format->iFrameRate = static_cast<int32_t>(rate);
  format->iNumChannels = static_cast<int32_t>(channels);
  format->iBitsPerSample = static_cast<int32_t>(8 * bytesPerSample);
  format->iBytesPerSample = static_cast<int32_t>(bytesPerSample);
  format->iBytesPerFrame = static_cast<int32_t>(bytesPerFrame);
  format->iByteRate = static_cast<int32_t>(
      uint64_t{rate} * bytesPerFrame > INT32_MAX ? INT32_MAX : rate * bytesPerFrame);
  // Laid out as .au's linear PCM (big-endian, 8-bit signed): its codes 2 to 5.
  format->SampleType = SAMPLETYPE_AU;
  format->iFormatCode = 1 + bytesPerSample;
  format->iCompressionType = kNullId;
  format->iPcmLayout = kPcmLayoutOwn;
  nameEncoding(*format, nullptr);
  return kResultOk;
}

ZELRESULT writeSd2Header(IZELSTREAM* stream, const ZELSOUNDFORMAT& f, bool keepCompressed,
                         AnchoredInstance& instance, HeaderRequest& request) {
  releaseAnchorCollection(instance);
  const uint32_t bytes = (static_cast<uint32_t>(f.iBitsPerSample) + 7) / 8;
  if (keepCompressed || f.iBitsPerSample < 1 || bytes > 4) return kResultUnsupportedEncoding;
  // The header the host reads back to write the resource fork, and takes
  // off: the data fork is the samples alone.
  if (f.iNumChannels < 1 || f.iNumChannels > 0xFFFF) return kResultUnsupportedEncoding;
  HeaderOut out(stream, true, &request.tooLarge);
  out.tag("tSD2");
  out.u32(static_cast<uint32_t>(tavrate::nearestWholeRate(f)));
  out.u16(static_cast<uint16_t>(f.iNumChannels));
  out.u16(static_cast<uint16_t>(bytes));
  out.u32(0);
  return out.finish();
}

}  // namespace tav
