#include "frame/encoder.h"

#include "frame/decompressor.h"
#include "frame/ima.h"
#include "tavsound/bytes.h"

namespace tav {

ZELRESULT readEncodeRequest(void* instance, IZELDICT* dict, EncodeRequest& request) {
  if (dict == nullptr) return kResultFailed;
  Ref<IDECOMPSERVICES> services;
  ZELRESULT r = newDecompServices(instance, services);
  if (r != kResultOk) return r;
  ZELSOUNDFORMAT f{};
  r = services->DICTTOSOUNDHEADER(dict, &f);
  if (r != kResultOk) return r;
  // The source as CANDEFLATE saw it, which a rewritten dictionary keeps.
  int32_t bits = 0;
  ZELID type{};
  r = dict->GETVALUE(kValueId, &request.encoding, sizeof request.encoding,
                     "SoundHeader_OutputEncoding");
  if (r == kResultOk) r = getLong(dict, "SoundHeader_OutputBits", bits);
  if (r == kResultOk) r = dict->GETVALUE(kValueId, &type, sizeof type, "SoundHeader_SampleType");
  if (r != kResultOk) return r;
  int32_t sourceBits = f.iBitsPerSample, sourceChannels = f.iNumChannels;
  int32_t dither = 0, fast = 0;
  if ((r = getOptionalLong(dict, "SoundHeader_SourceBits", sourceBits)) != kResultOk) return r;
  if ((r = getOptionalLong(dict, "SoundHeader_Dither", dither)) != kResultOk) return r;
  if ((r = getOptionalLong(dict, "SoundHeader_Fast", fast)) != kResultOk) return r;
  if (!isContainerSampleType(type)) return kResultCannotInflate;
  if (sourceBits < 1 || sourceBits > 32 || sourceChannels < 1 || sourceChannels > 256 ||
      f.iNumFrames < 0 || f.iFrameRate <= 0)
    return kResultCannotInflate;
  f.iBitsPerSample = sourceBits;
  f.iBytesPerSample = (sourceBits + 7) / 8;
  f.iBytesPerFrame = f.iBytesPerSample * sourceChannels;
  f.iCompressionType = kNullId;
  request.source = f;
  request.bits = bits;
  request.container = containerOf(type);
  request.dither = dither != 0;
  request.fast = fast != 0;
  return kResultOk;
}

ZELRESULT writeEncodedHeader(void* instance, IZELDICT* dict, const ZELSOUNDFORMAT& encoded) {
  Ref<IDECOMPSERVICES> services;
  ZELRESULT r = newDecompServices(instance, services);
  if (r != kResultOk) return r;
  // The source's width stays readable for BEGINDEFLATE.
  int32_t sourceBits = 0;
  bool found = false;
  r = getOptionalValue(dict, kValueLong, &sourceBits, 4, "SoundHeader_SourceBits", &found);
  if (r != kResultOk) return r;
  if (!found) {
    r = dict->GETVALUE(kValueLong, &sourceBits, 4, "SoundHeader_iBitsPerSample");
    if (r == kResultOk) r = dict->PUTVALUE(kValueLong, &sourceBits, 4, "SoundHeader_SourceBits");
    if (r != kResultOk) return r;
  }
  IZELDICT* target = dict;
  return services->SOUNDHEADERUPDATEDICT(&encoded, &target);
}

void encodedLayout(ZELSOUNDFORMAT& f, const ZELID& decoder, int32_t bits) {
  const uint32_t channels = static_cast<uint32_t>(f.iNumChannels);
  const uint32_t bytes = static_cast<uint32_t>(bits + 7) / 8u;
  f.iBitsPerSample = bits;
  f.iBytesPerSample = static_cast<int32_t>(bytes);
  f.iBytesPerFrame = static_cast<int32_t>(bytes * channels);
  f.iByteRate = static_cast<int32_t>(static_cast<uint32_t>(f.iFrameRate) * bytes * channels);
  f.iSize = static_cast<int32_t>(static_cast<uint32_t>(f.iNumFrames) * bytes * channels);
  f.iOffset = 0;
  f.iPlaybackStart = 0;
  f.iPlaybackEnd = f.iSize;
  f.iPlaybackEndFrame = f.iNumFrames;
  f.iBlockAlign = 0;
  f.iCompressionType = decoder;
}

void loadHostSamples(const uint8_t* in, uint32_t count, uint32_t width, int32_t* out) {
  switch (width) {
    case 1:
      for (uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<int32_t>((static_cast<uint32_t>(in[i]) ^ 0x80u) << 24);
      return;
    case 2:
      for (uint32_t i = 0; i < count; ++i, in += 2)
        out[i] = static_cast<int32_t>(uint32_t{tavbytes::readLe16(in)} << 16);
      return;
    case 3:
      for (uint32_t i = 0; i < count; ++i, in += 3)
        out[i] = static_cast<int32_t>(tavbytes::readLe24(in) << 8);
      return;
    default:
      for (uint32_t i = 0; i < count; ++i, in += 4)
        out[i] = static_cast<int32_t>(tavbytes::readLe32(in));
      return;
  }
}

void reduceWidth(int32_t* samples, uint32_t count, int32_t bits, DitherNoise* dither) {
  if (bits <= 0 || bits >= 32) return;
  const uint32_t shift = 32u - static_cast<uint32_t>(bits);
  const int64_t half = int64_t{1} << (shift - 1);
  const int64_t top = (int64_t{1} << (bits - 1)) - 1;
  const int64_t bottom = -(int64_t{1} << (bits - 1));
  for (uint32_t i = 0; i < count; ++i) {
    int64_t v = samples[i];
    if (dither != nullptr) {
      // Two uniform values of one output step: their difference is
      // triangular over two steps.
      const int64_t a = dither->next() >> (32 - shift);
      const int64_t b = dither->next() >> (32 - shift);
      v += a - b;
    }
    int64_t q = (v + half) >> shift;
    q = q > top ? top : q < bottom ? bottom : q;
    samples[i] = static_cast<int32_t>(static_cast<uint32_t>(q) << shift);
  }
}

}  // namespace tav
