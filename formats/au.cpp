// Sun/NeXT audio: a big-endian header (".snd", data offset, data size,
// encoding, rate, channels), an annotation up to the data offset, then the
// samples.
#include <cstring>

#include "formats/parsers.h"
#include "frame/containers/encoding.h"
#include "frame/containers/soundinfo.h"
#include "frame/containers/text.h"
#include "frame/encodings.h"
#include "frame/lengths.h"
#include "tavsound/rate.h"

namespace tav {

namespace {

constexpr uint32_t kMagic = fourCC(".snd");
constexpr uint32_t kHeaderSize = 24;
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;  // the data runs to the end of the file
// Annotations longer than this are read only this far.
constexpr uint32_t kMaxAnnotation = 64 * 1024;

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The annotation up to its first NUL, as the comment of the description.
ZELRESULT readAnnotation(void* instance, IZELSTREAM* stream, uint32_t length, IZELDICT** info) {
  if (length > kMaxAnnotation) length = kMaxAnnotation;
  IZELALLOCATOR* allocator = allocatorOf(instance);
  TextBlock stored(allocator), utf8(allocator);
  if (!stored.allocate(length) || !utf8.allocate(3 * size_t{length} + 1)) return kResultOutOfMemory;
  ZELDATASTREAM data(stream, true);
  ZELRESULT r = data.READBYTES(stored.get(), length);
  if (r != kResultOk) return r;
  const auto* text = reinterpret_cast<const uint8_t*>(stored.get());
  const size_t n = textToUtf8(text, length, Charset::Windows1252, utf8.get());
  if (n == 0) return kResultOk;
  InfoBuilder description(instance);
  if ((r = description.putText(kInfoComment, utf8.get())) != kResultOk) return r;
  *info = description.detach();
  return kResultOk;
}

}  // namespace

ZELRESULT parseAu(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format, IZELDICT** info) {
  if (stream == nullptr || format == nullptr) return kResultFailed;
  *format = ZELSOUNDFORMAT{};
  ZELDATASTREAM data(stream, true);
  uint8_t h[kHeaderSize];
  ZELRESULT r = data.READBYTES(h, kHeaderSize);
  if (r != kResultOk) return r;
  const uint32_t offset = be32(h + 4), size = be32(h + 8), code = be32(h + 12);
  const uint32_t rate = be32(h + 16), channels = be32(h + 20);
  if (be32(h) != kMagic || offset < kHeaderSize) return kResultFailed;
  if (rate == 0 || rate > INT32_MAX || channels == 0 || channels > 0xFFFF) return kResultFailed;
  uint32_t end = 0;
  if ((r = stream->GETEND(&end)) != kResultOk) return r;
  // The header and annotation themselves must be there.
  if (offset > end) return kResultEndOfStream;
  if (info != nullptr && offset > kHeaderSize &&
      (r = readAnnotation(instance, stream, offset - kHeaderSize, info)) != kResultOk)
    return r;

  const AuEncoding* au = findAuEncoding(code);
  if (au == nullptr) return kResultUnsupportedEncoding;
  const Encoding* codec = au->decoder != nullptr ? encodingOfDecoder(*au->decoder) : nullptr;
  const uint32_t available = end - offset;
  const bool sized = size != kUnknownSize;
  const uint32_t bytesPerSample = au->bits / 8u;
  const uint32_t bytesPerFrame = bytesPerSample * channels;
  const DataUnits units =
      codec != nullptr ? packetUnits(*codec, channels) : pcmUnits(bytesPerFrame);
  // A size the file does not hold is cut to the whole frames present.
  const int64_t declared = sized ? int64_t{size / units.bytes} * units.frames : -1;
  format->iOffset = static_cast<int32_t>(offset);
  describeData(*format, settleLength(available, declared, units));
  format->iDeclaredSize = sized ? cutDeclaration(size, available) : 0;
  format->iFrameRate = static_cast<int32_t>(rate);
  format->iNumChannels = static_cast<int32_t>(channels);
  format->iBitsPerSample = au->bits;
  format->iBytesPerSample = static_cast<int32_t>(bytesPerSample);
  format->iBytesPerFrame = static_cast<int32_t>(bytesPerFrame);
  format->iByteRate = static_cast<int32_t>(rate * bytesPerFrame);
  format->SampleType = SAMPLETYPE_AU;
  format->iFormatCode = code;
  format->iCompressionType = kNullId;
  format->iPcmLayout = kPcmLayoutOwn;
  nameEncoding(*format, codec);
  if (codec == nullptr) return kResultOk;
  return findDecoder(instance, code, format);
}

ZELRESULT writeAuHeader(IZELSTREAM* stream, const ZELSOUNDFORMAT& f, bool keepCompressed,
                        AnchoredInstance& instance, HeaderRequest& request) {
  uint32_t code = 0;
  if (keepCompressed) {
    const Encoding* kept = keptEncoding(f, CLSID_ULAW);
    const AuEncoding* au =
        kept != nullptr && kept->decoder != nullptr ? auEncodingOfDecoder(*kept->decoder) : nullptr;
    if (au == nullptr) return kResultUnsupportedEncoding;
    code = au->code;
  } else {
    // Integer PCM of 1 to 4 bytes a sample: encodings 2 to 5.
    const uint32_t bytes = (static_cast<uint32_t>(f.iBitsPerSample) + 7) / 8;
    if (f.iBitsPerSample < 1 || bytes > 4) return kResultUnsupportedEncoding;
    code = 1 + bytes;
  }
  // The annotation: the description's comment, NUL-terminated and padded to
  // whole 4-byte words (at least one).
  SoundInfo info(allocatorOf(&instance));
  ZELRESULT r = readSoundInfo(instance.infoDict, info);
  releaseAnchorCollection(instance);
  if (r != kResultOk) return r;
  uint32_t comment = 0;
  while (std::strcmp(kTextFields[comment].key, kInfoComment) != 0) ++comment;
  const char* text = info.text[comment].get();
  const uint32_t textLength = text != nullptr ? info.textLength[comment] : 0;
  const uint32_t annotation = (textLength + 4) & ~3u;

  HeaderOut out(stream, true, &request.tooLarge);
  out.tag(".snd");
  out.u32(kHeaderSize + annotation);
  // Kept data follows as stored.
  out.u32(keepCompressed ? uint64_t{static_cast<uint32_t>(f.iSize)} : exportDataSize(f),
          "data size");
  out.u32(code);
  // A whole rate: the nearest to one with a fraction.
  out.u32(static_cast<uint32_t>(tavrate::nearestWholeRate(f)));
  out.u32(static_cast<uint32_t>(f.iNumChannels));
  if (textLength != 0) out.bytes(text, textLength);
  const uint8_t zeros[4] = {};
  out.bytes(zeros, annotation - textLength);
  return out.finish();
}

}  // namespace tav
