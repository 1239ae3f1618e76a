// Feeds one decompressor (TAVSOUND_FUZZ_CLASS) an arbitrary description and
// arbitrary data through the decompressed stream of the sound services.
// Input: channels (1 byte, signed), frame rate (4), compressed size (4),
// block align (2), read size (2), flags (1), then the compressed bytes.
// The data is decoded twice, with reads of the given size and of 64 KiB:
// both must decode the same bytes, at most 4 per input byte.
#include "harness.h"

namespace {

using tavplatform::Ref;

struct Decoded {
  ZELRESULT result = kResultOk;
  std::vector<uint8_t> bytes;
};

// Decodes everything with reads of readSize bytes; the stream is closed
// first, or (closeFirst false) released while still open.
Decoded decode(const ZELSOUNDFORMAT& format, const uint8_t* body, uint32_t bodySize,
               uint32_t readSize, bool closeFirst) {
  tavplatform::Host& host = tavfuzz::host();
  Decoded out;
  Ref<IDECOMPSERVICES> services;
  ZELRESULT r = host.create(CLSID_CSOUNDSERVICES, IID_IDECOMPSERVICES, services);
  TAVFUZZ_CHECK(r == kResultOk, "sound services: %s", tavplatform::resultName(r));
  Ref<IZELSTREAM> source;
  r = host.newMemoryStream(body, bodySize, source);
  TAVFUZZ_CHECK(r == kResultOk, "memory stream: %s", tavplatform::resultName(r));
  r = source->OPEN(kStreamOpenRead, 2);
  TAVFUZZ_CHECK(r == kResultOk, "memory stream OPEN: %s", tavplatform::resultName(r));
  Ref<IZELSTREAM> stream;
  r = services->CREATEDECOMPRESSEDSTREAM(&format, source.get(), stream.put());
  TAVFUZZ_CHECK(r == kResultOk, "CREATEDECOMPRESSEDSTREAM: %s", tavplatform::resultName(r));
  out.result = stream->OPEN(kStreamOpenRead, 2);
  if (out.result != kResultOk) return out;
  std::vector<uint8_t> buffer(readSize);
  for (;;) {
    uint32_t got = 0;
    r = stream->READ(buffer.data(), readSize, &got);
    TAVFUZZ_CHECK(got <= readSize, "READ of %u reported %u", readSize, got);
    out.bytes.insert(out.bytes.end(), buffer.begin(), buffer.begin() + got);
    // IMA ADPCM turns every 4 bits into 16.
    TAVFUZZ_CHECK(out.bytes.size() <= 4ull * bodySize, "%zu bytes decoded from %u",
                  out.bytes.size(), bodySize);
    if (r != kResultOk || got == 0) break;
  }
  if (r == kResultEndOfStream) r = kResultOk;
  if (r == kResultOk) {
    uint32_t got = 1;
    stream->READ(buffer.data(), readSize, &got);
    TAVFUZZ_CHECK(got == 0, "READ after the end delivered %u bytes", got);
  }
  out.result = r;
  if (closeFirst) stream->CLOSE();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ZELID& decompressorClass = TAVSOUND_FUZZ_CLASS;
  const bool ima4 = decompressorClass == CLSID_IMA4;
  tavfuzz::Bytes in(data, size);
  ZELSOUNDFORMAT format{};
  format.iNumChannels = static_cast<int8_t>(in.u8());
  format.iFrameRate = static_cast<int32_t>(in.u32());
  format.iSize = static_cast<int32_t>(in.u32());
  format.iBlockAlign = in.u16();
  const uint32_t readSize = 1u + in.u16();
  const uint8_t flags = in.u8();
  const uint8_t* body = in.rest();
  const uint32_t bodySize = static_cast<uint32_t>(in.restSize());

  format.iBitsPerSample = 4;
  format.iNumFrames = static_cast<int32_t>(ima4 ? static_cast<uint32_t>(format.iSize) / 34
                                                : static_cast<uint32_t>(format.iSize) * 2);
  format.iByteRate = format.iFrameRate;
  format.SampleType = !ima4 ? SAMPLETYPE_WAVE : (flags & 1) ? SAMPLETYPE_SND : SAMPLETYPE_AIFF;
  const uint32_t code = !ima4 ? 17u : 0x696D6134u;

  {
    // The lookup rewrites the description as a parser's would be; when it
    // refuses, the decompressor is named directly.
    Ref<IDECOMPSERVICES> services;
    const ZELRESULT r = tavfuzz::host().create(CLSID_CSOUNDSERVICES, IID_IDECOMPSERVICES, services);
    TAVFUZZ_CHECK(r == kResultOk, "sound services: %s", tavplatform::resultName(r));
    ZELID found = kNullId;
    ZELSOUNDFORMAT looked = format;
    if (services->FINDDECOMPRESSORCLSID(nullptr, code, &looked, &found) == kResultOk) {
      TAVFUZZ_CHECK(found == decompressorClass, "the lookup chose another decompressor");
      format = looked;
    } else {
      format.iCompressionType = decompressorClass;
    }
  }
  tavfuzz::checkReleased("lookup");

  const Decoded cut = decode(format, body, bodySize, readSize, (flags & 2) == 0);
  tavfuzz::checkReleased(ima4 ? "IMA4" : "ADPCM");
  const Decoded whole = decode(format, body, bodySize, 65536, true);
  tavfuzz::checkReleased(ima4 ? "IMA4" : "ADPCM");
  TAVFUZZ_CHECK(cut.result == whole.result, "reads of %u: %s, reads of 65536: %s", readSize,
                tavplatform::resultName(cut.result), tavplatform::resultName(whole.result));
  TAVFUZZ_CHECK(cut.bytes == whole.bytes, "reads of %u decoded %zu bytes, reads of 65536 %zu",
                readSize, cut.bytes.size(), whole.bytes.size());
  return 0;
}
