// RIFF WAVE header of an export: PCM, or IMA ADPCM when the blocks are kept.
#include "decompress/ima.h"
#include "formats/lengths.h"
#include "formats/writers.h"

namespace tav {

namespace {

constexpr uint32_t kPcmFmtSize = 18;  // with a zero extension size
constexpr uint32_t kImaFmtSize = 20;  // with the samples-per-block extension
constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagImaAdpcm = 0x11;

void writePcm(HeaderOut& out, const ZELSOUNDFORMAT& f) {
  const uint32_t data = exportDataSize(f);
  out.tag("RIFF");
  out.u32(data + 4 + 8 + kPcmFmtSize + 8);
  out.tag("WAVE");
  out.tag("fmt ");
  out.u32(kPcmFmtSize);
  out.u16(kTagPcm);
  out.u16(static_cast<uint32_t>(f.iNumChannels));
  out.u32(static_cast<uint32_t>(f.iFrameRate));
  out.u32(static_cast<uint32_t>(f.iByteRate));
  out.u16(static_cast<uint32_t>(f.iBytesPerFrame));
  out.u16(static_cast<uint32_t>(f.iBitsPerSample));
  out.u16(0);
  out.tag("data");
  out.u32(data);
}

// The data are IMA ADPCM blocks as stored in the source: describe them so
// that any reader decodes them (4-bit codes, block align, samples per block,
// and the frame count in "fact").
void writeImaAdpcm(HeaderOut& out, const ZELSOUNDFORMAT& f) {
  const uint32_t data = static_cast<uint32_t>(f.iSize);
  const uint32_t channels = static_cast<uint16_t>(f.iNumChannels);
  const uint32_t rate = static_cast<uint32_t>(f.iFrameRate);
  const uint32_t align = f.iBlockAlign > 0 ? static_cast<uint16_t>(f.iBlockAlign)
                                           : imaAdpcmBlockSizeByRate(channels, rate);
  const uint32_t perBlock = channels != 0 ? imaAdpcmUnits(align, channels).frames : 0;
  const uint32_t avg =
      perBlock ? static_cast<uint32_t>(static_cast<uint64_t>(rate) * align / perBlock) : 0;
  out.tag("RIFF");
  out.u32(data + 4 + 8 + kImaFmtSize + 12 + 8);
  out.tag("WAVE");
  out.tag("fmt ");
  out.u32(kImaFmtSize);
  out.u16(kTagImaAdpcm);
  out.u16(channels);
  out.u32(rate);
  out.u32(avg);
  out.u16(align);
  out.u16(4);
  out.u16(2);
  out.u16(perBlock);
  out.tag("fact");
  out.u32(4);
  out.u32(static_cast<uint32_t>(f.iNumFrames));
  out.tag("data");
  out.u32(data);
}

}  // namespace

ZELRESULT writeWaveHeader(IZELSTREAM* stream, const ZELSOUNDFORMAT& format, bool keepCompressed) {
  HeaderOut out(stream, false);
  if (keepCompressed) {
    writeImaAdpcm(out, format);
  } else {
    writePcm(out, format);
  }
  return out.finish();
}

}  // namespace tav
