// Feeds one decompressor (TAVSOUND_FUZZ_CLASS) an arbitrary description and
// arbitrary data through the decompressed stream of the sound services.
// Input: channels (1 byte, signed), frame rate (4), compressed size (4),
// block align (2), read size (2), flags (1; bits 2-3 choose among the
// containers that name the codec), for MS ADPCM frames per block (2), a
// coefficient count (1) and the pairs (4 each), then the compressed bytes.
// The data is decoded twice, with reads of the given size and of 64 KiB:
// both must decode the same bytes, at most 12 per input byte (MACE 6:1; 16
// for HCOM's codes of one bit). GSM 6.10 takes the WAVE, AIFC and snd forms; HCOM's decoder
// reads the whole fork, header and dictionary too.
#include "harness.h"
#include "tavsound/bytes.h"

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
    // MACE 6:1 turns a byte into six 16-bit samples; no codec makes more,
    // but HCOM, whose codes of one bit make eight.
    const uint64_t most = TAVSOUND_FUZZ_CLASS == CLSID_HCOMDECODE ? 16 : 12;
    TAVFUZZ_CHECK(out.bytes.size() <= most * bodySize, "%zu bytes decoded from %u",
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

// How the containers name each decompressor's data: sample type, code, bits.
struct Form {
  const ZELID* classId;
  const ZELID* type;
  uint32_t code;
  int32_t bits;
};
using tavbytes::fourCC;
const Form kForms[] = {
    {&CLSID_ADPCM, &SAMPLETYPE_WAVE, 17, 4},
    {&CLSID_IMA4, &SAMPLETYPE_AIFF, fourCC("ima4"), 4},
    {&CLSID_IMA4, &SAMPLETYPE_SND, fourCC("ima4"), 4},
    {&CLSID_ULAW, &SAMPLETYPE_WAVE, 7, 8},
    {&CLSID_ULAW, &SAMPLETYPE_AIFF, fourCC("ulaw"), 8},
    {&CLSID_ULAW, &SAMPLETYPE_SND, fourCC("ulaw"), 8},
    {&CLSID_ALAW, &SAMPLETYPE_WAVE, 6, 8},
    {&CLSID_ALAW, &SAMPLETYPE_AIFF, fourCC("ALAW"), 8},
    {&CLSID_FL32, &SAMPLETYPE_WAVE, 3, 32},
    {&CLSID_FL32, &SAMPLETYPE_AIFF, fourCC("fl32"), 32},
    {&CLSID_FL32, &SAMPLETYPE_SND, fourCC("fl32"), 32},
    {&CLSID_FL64, &SAMPLETYPE_WAVE, 3, 64},
    {&CLSID_FL64, &SAMPLETYPE_AIFF, fourCC("FL64"), 64},
    {&CLSID_MAC3, &SAMPLETYPE_AIFF, fourCC("MAC3"), 8},
    {&CLSID_MAC3, &SAMPLETYPE_SND, 3, 8},
    {&CLSID_MAC3, &SAMPLETYPE_SND, fourCC("MAC3"), 8},
    {&CLSID_MAC6, &SAMPLETYPE_AIFF, fourCC("MAC6"), 8},
    {&CLSID_MAC6, &SAMPLETYPE_SND, 4, 8},
    {&CLSID_MSADPCM, &SAMPLETYPE_WAVE, 2, 4},
    {&CLSID_GSM, &SAMPLETYPE_WAVE, 0x31, 0},
    {&CLSID_GSM, &SAMPLETYPE_AIFF, fourCC("GSM "), 16},
    {&CLSID_GSM, &SAMPLETYPE_SND, fourCC("GSM "), 16},
    {&CLSID_HCOMDECODE, &SAMPLETYPE_HCOM, fourCC("HCOM"), 8},
};

// The flags' choice among the forms of the class.
const Form& formOf(const ZELID& classId, uint8_t flags) {
  const Form* forms[4];
  uint32_t n = 0;
  for (const Form& f : kForms)
    if (*f.classId == classId && n < 4) forms[n++] = &f;
  TAVFUZZ_CHECK(n != 0, "no form for the class");
  return *forms[(flags >> 2) % n];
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
  // The snd form of IMA4 was chosen by the first flag before there were more.
  const Form& form =
      formOf(decompressorClass, ima4 ? static_cast<uint8_t>((flags & 1) << 2) : flags);
  if (decompressorClass == CLSID_MSADPCM) {
    format.iSamplesPerBlock = in.u16();
    format.iCoefCount = in.u8() % 33;
    for (int32_t i = 0; i < 2 * format.iCoefCount; ++i)
      format.iCoefs[i] = static_cast<int16_t>(in.u16());
  }
  // GSM 6.10 WAVE blocks hold 320 frames; the block align decides whether
  // they are the decoder's (65 bytes).
  if (decompressorClass == CLSID_GSM) format.iSamplesPerBlock = 320;
  const uint8_t* body = in.rest();
  const uint32_t bodySize = static_cast<uint32_t>(in.restSize());

  format.iBitsPerSample = form.bits;
  format.iNumFrames = static_cast<int32_t>(ima4 ? static_cast<uint32_t>(format.iSize) / 34
                                                : static_cast<uint32_t>(format.iSize) * 2);
  format.iByteRate = format.iFrameRate;
  format.SampleType = *form.type;
  format.iFormatCode = form.code;
  const uint32_t code = form.code;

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
  tavfuzz::checkReleased("decoding in small reads");
  const Decoded whole = decode(format, body, bodySize, 65536, true);
  tavfuzz::checkReleased("decoding in large reads");
  TAVFUZZ_CHECK(cut.result == whole.result, "reads of %u: %s, reads of 65536: %s", readSize,
                tavplatform::resultName(cut.result), tavplatform::resultName(whole.result));
  TAVFUZZ_CHECK(cut.bytes == whole.bytes, "reads of %u decoded %zu bytes, reads of 65536 %zu",
                readSize, cut.bytes.size(), whole.bytes.size());
  return 0;
}
