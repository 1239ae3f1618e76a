/*
 * Turns writer options into an export request, finds a registered encoder that accepts it, looks
 * up decompressors by format code and serves a memory buffer as a stream. The encoder search puts
 * the sound's format and the request into one dictionary and offers it to encoders while
 * enumerating the registry. The first to accept is instantiated anew, and the same dictionary is
 * converted back to describe the output.
 */
#include "frame/containers/encoding.h"

#include <cstdio>
#include <cstring>

namespace tav {

namespace {

struct EncoderSearch {
  IZELHOST* host;
  IZELDICT* dict;
  // Also serves as the found flag: it starts as kResultUnsupportedEncoding, and the class id below
  // means something only once this is kResultOk.
  ZELRESULT status;
  ZELID found;
};

// Once per registry entry: an encoder not yet found is asked for the dict.
ZELRESULT askEncoder(IZELDICT*, const ZELID* classId, const ZELID* iid, void* context) {
  auto* search = static_cast<EncoderSearch*>(context);
  if (search == nullptr || classId == nullptr || iid == nullptr) return kResultFailed;
  // After a match the remaining entries pass straight through, so the first encoder to accept
  // wins.
  if (search->status == kResultOk || *iid != IID_IZELSOUNDCOMPRESS) return kResultOk;
  Ref<IZELSOUNDCOMPRESS> encoder;
  const ZELRESULT r = search->host->NEWINSTANCE(classId, iid, encoder.putVoid());
  if (r != kResultOk) return r;
  if (!encoder) return kResultNoInterface;
  // A refusal is kept in status while the callback still returns kResultOk; only a failure to
  // create the encoder is returned as an error.
  search->status = encoder->CANDEFLATE(search->dict);
  if (search->status == kResultOk) search->found = *classId;
  return kResultOk;
}

}  // namespace

ZELRESULT readOutputRequest(IZELDICT* options, OutputRequest& request) {
  request = OutputRequest{};
  if (options == nullptr) return kResultOk;
  int32_t aifc = 0;
  ZELRESULT r = getOptionalLong(options, kWriterAifcKey, aifc);
  if (r != kResultOk) return r;
  request.aifc = aifc != 0;
  if ((r = getOptionalLong(options, kWriterCompressionKey, request.compression)) != kResultOk)
    return r;
  // Levels 0 to 8 and the default -1 pass; 9 fails the whole request.
  if (request.compression < -1 || request.compression > 8) return kResultFailed;
  bool found = false;
  r = getOptionalValue(options, kValueId, &request.encoding, sizeof request.encoding,
                       kWriterEncodingKey, &found);
  // The AIFC flag and compression level are already stored here, so they count without an encoding
  // key; bits, dither and fast are read only with one.
  if (r != kResultOk || !found) return r;
  int32_t dither = 0, fast = 0;
  if (r == kResultOk) r = getOptionalLong(options, kWriterBitsKey, request.bits);
  if (r == kResultOk) r = getOptionalLong(options, kWriterDitherKey, dither);
  if (r == kResultOk) r = getOptionalLong(options, kWriterFastKey, fast);
  if (r != kResultOk) return r;
  // Set after the last read, so a failure in any option leaves it false.
  request.asked = true;
  request.dither = dither != 0;
  request.fast = fast != 0;
  return kResultOk;
}

ZELRESULT findEncoder(void* instance, const ZELSOUNDFORMAT& format, const ZELID& sampleType,
                      const OutputRequest& request, Ref<IZELSOUNDCOMPRESS>& encoder,
                      Ref<IZELDICT>& dict, ZELSOUNDFORMAT& encoded) {
  Ref<IDECOMPSERVICES> services;
  ZELRESULT r = newDecompServices(instance, services);
  if (r != kResultOk) return r;
  r = services->SOUNDHEADERTODICT(&format, dict.put());
  if (r != kResultOk) return r;
  // Widened from bool because PUTVALUE is given the address of a 4-byte long.
  const int32_t dither = request.dither, fast = request.fast;
  r = dict->PUTVALUE(kValueId, &request.encoding, sizeof request.encoding,
                     "SoundHeader_OutputEncoding");
  if (r == kResultOk) r = dict->PUTVALUE(kValueLong, &request.bits, 4, "SoundHeader_OutputBits");
  if (r == kResultOk)
    r = dict->PUTVALUE(kValueId, &sampleType, sizeof sampleType, "SoundHeader_SampleType");
  if (r == kResultOk) r = dict->PUTVALUE(kValueLong, &dither, 4, "SoundHeader_Dither");
  if (r == kResultOk) r = dict->PUTVALUE(kValueLong, &fast, 4, "SoundHeader_Fast");
  if (r == kResultOk)
    r = dict->PUTVALUE(kValueLong, &request.compression, 4, "SoundHeader_Compression");
  if (r != kResultOk) return r;
  // The search borrows the host and dictionary pointers; dict holds its reference throughout the
  // enumeration.
  EncoderSearch search{hostOf(instance), dict.get(), kResultUnsupportedEncoding, {}};
  Ref<IZELCACHE> registry = Ref<IZELCACHE>::adopt(hostOf(instance)->GETREGISTRY());
  if (registry) {
    r = registry->ENUMENTRIES(askEncoder, &search);
    if (r != kResultOk) return r;
  }
  // No encoder takes it: the encoding is one this export cannot write.
  if (search.status != kResultOk) return kResultUnsupportedEncoding;
  // The instance that accepted belonged to the callback's local Ref, so the caller gets a new one.
  r = hostOf(instance)->NEWINSTANCE(&search.found, &IID_IZELSOUNDCOMPRESS, encoder.putVoid());
  if (r != kResultOk) return r;
  if (!encoder) return kResultNoInterface;
  // Starting from the input format gives a defined value to any field the conversion leaves alone.
  encoded = format;
  return services->DICTTOSOUNDHEADER(dict.get(), &encoded);
}

ZELRESULT findDecoder(void* instance, uint32_t formatCode, ZELSOUNDFORMAT* format) {
  Ref<IDECOMPSERVICES> services;
  const ZELRESULT r = newDecompServices(instance, services);
  if (r != kResultOk) return r;
  return services->FINDDECOMPRESSORCLSID(nullptr, formatCode, format, &format->iCompressionType);
}

ZELRESULT BufferInput::READ(void* buffer, uint32_t count, uint32_t* read) {
  // pos_ never passes size_, so the subtraction cannot wrap. With 10 bytes and pos_ at 8, a
  // request for 4 yields 2; at the end the result is kResultOk with 0 read.
  const uint32_t n = count < size_ - pos_ ? count : size_ - pos_;
  if (n != 0) std::memcpy(buffer, data_ + pos_, n);
  pos_ += n;
  if (read != nullptr) *read = n;
  return kResultOk;
}

}  // namespace tav
