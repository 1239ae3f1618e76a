/*
 * Checks a search dictionary against the encoding table and fills in the description of decoded
 * samples. UnitDecoder's CANINFLATE runs the check first and rewrites the header only when it
 * passes.
 */
#include "frame/decoder.h"

namespace tav {

ZELRESULT acceptsEncoding(IZELDICT* dict, const ZELID& decoder) {
  if (dict == nullptr) return kResultFailed;
  ZELID type{};
  ZELRESULT r = dict->GETVALUE(kValueId, &type, sizeof type, "SoundHeader_SampleType");
  if (r != kResultOk) return r;
  if (!isContainerSampleType(type)) return kResultCannotInflate;
  int32_t code = 0, bits = 0;
  if ((r = getLong(dict, "SoundHeader_OutputFormatID", code)) != kResultOk) return r;
  if ((r = getLong(dict, "SoundHeader_iBitsPerSample", bits)) != kResultOk) return r;
  // A known encoding still gets kResultCannotInflate when its entry has no decoder or names
  // another one; a failed read returns the dictionary's own error.
  const Encoding* e = findEncoding(containerOf(type), static_cast<uint32_t>(code), bits);
  return e != nullptr && e->decoder != nullptr && *e->decoder == decoder ? kResultOk
                                                                         : kResultCannotInflate;
}

void decodedLayout(ZELSOUNDFORMAT& f, const ZELID& decoder, int32_t bits) {
  // Sizes are multiplied unsigned, so large header values wrap instead of overflowing a signed
  // int. For 16-bit stereo, 1000 frames at offset 44 end at 1000 * 4 + 44 = 4044.
  const uint32_t bytes = static_cast<uint32_t>(bits) / 8u;
  f.iBitsPerSample = bits;
  f.iBytesPerSample = static_cast<int32_t>(bytes);
  f.iBytesPerFrame = static_cast<int32_t>(bytes * static_cast<uint32_t>(f.iNumChannels));
  f.iByteRate = static_cast<int32_t>(static_cast<uint32_t>(f.iFrameRate) *
                                     static_cast<uint32_t>(f.iBytesPerFrame));
  f.iPlaybackEnd = static_cast<int32_t>(static_cast<uint32_t>(f.iNumFrames) *
                                            static_cast<uint32_t>(f.iBytesPerFrame) +
                                        static_cast<uint32_t>(f.iOffset));
  f.iPlaybackEndFrame = f.iNumFrames;
  f.iCompressionType = decoder;
}

}  // namespace tav
