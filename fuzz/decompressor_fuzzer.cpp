// Feeds one decompressor (TAVSOUND_FUZZ_CLASS) an arbitrary description and
// arbitrary data through the decompressed stream of the sound services.
// Input: channels (1 byte, signed), frame rate (4), compressed size (4),
// block align (2), read size (2), flags (1), then the compressed bytes.
#include "harness.h"

using tavplatform::Ref;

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
  format.iBytesPerSample = 0;
  format.iBytesPerFrame = 0;
  format.iNumFrames = static_cast<int32_t>(ima4 ? static_cast<uint32_t>(format.iSize) / 34
                                                : static_cast<uint32_t>(format.iSize) * 2);
  format.iByteRate = format.iFrameRate;
  format.SampleType = !ima4 ? SAMPLETYPE_WAVE : (flags & 1) ? SAMPLETYPE_SND : SAMPLETYPE_AIFF;
  const uint32_t code = !ima4 ? 17u : (flags & 1) ? 65535u : 0x696D6134u;

  tavplatform::Host& host = tavfuzz::host();
  uint64_t decoded = 0;
  {
    Ref<IDECOMPSERVICES> services;
    ZELRESULT r = host.create(CLSID_CSOUNDSERVICES, IID_IDECOMPSERVICES, services);
    TAVFUZZ_CHECK(r == kResultOk, "sound services: %s", tavplatform::resultName(r));
    // The lookup rewrites the description as a parser's would be; when it
    // refuses, the decompressor is named directly.
    ZELID found = kNullId;
    ZELSOUNDFORMAT looked = format;
    r = services->FINDDECOMPRESSORCLSID(nullptr, code, &looked, &found);
    if (r == kResultOk) {
      TAVFUZZ_CHECK(found == decompressorClass, "the lookup chose another decompressor");
      format = looked;
    } else {
      format.iCompressionType = decompressorClass;
    }

    Ref<IZELSTREAM> source;
    r = host.newMemoryStream(body, bodySize, source);
    TAVFUZZ_CHECK(r == kResultOk, "memory stream: %s", tavplatform::resultName(r));
    r = source->OPEN(kStreamOpenRead, 2);
    TAVFUZZ_CHECK(r == kResultOk, "memory stream OPEN: %s", tavplatform::resultName(r));
    Ref<IZELSTREAM> stream;
    r = services->CREATEDECOMPRESSEDSTREAM(&format, source.get(), stream.put());
    TAVFUZZ_CHECK(r == kResultOk, "CREATEDECOMPRESSEDSTREAM: %s", tavplatform::resultName(r));
    r = stream->OPEN(kStreamOpenRead, 2);
    if (r == kResultOk) {
      std::vector<uint8_t> buffer(readSize);
      for (;;) {
        uint32_t got = 0;
        r = stream->READ(buffer.data(), readSize, &got);
        TAVFUZZ_CHECK(got <= readSize, "READ of %u reported %u", readSize, got);
        decoded += got;
        // IMA ADPCM turns every 4 bits into 16: never more than 4 bytes out
        // per byte in.
        TAVFUZZ_CHECK(decoded <= 4ull * bodySize, "%llu bytes decoded from %u",
                      static_cast<unsigned long long>(decoded), bodySize);
        if (r != kResultOk || got == 0) break;
      }
      if (r == kResultOk || r == kResultEndOfStream) {
        uint32_t got = 1;
        r = stream->READ(buffer.data(), readSize, &got);
        TAVFUZZ_CHECK(got == 0, "READ after the end delivered %u bytes", got);
      }
      // TODO(fuzz): release without CLOSE when flags & 2 once the stream no
      // longer leaks that way.
      stream->CLOSE();
    }
  }
  tavfuzz::checkReleased(ima4 ? "IMA4" : "ADPCM");
  return 0;
}
