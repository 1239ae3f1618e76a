// "snd " resource head of an export: format 2, one buffer command, then a
// standard, extended or compressed sound header.
#include "formats/writers.h"
#include "frame/encodings.h"

namespace tav {

namespace {

constexpr uint16_t kBufferCommand = 0x8051;  // bufferCmd, second parameter an offset
constexpr uint8_t kStandard = 0x00;
constexpr uint8_t kExtended = 0xFF;
constexpr uint8_t kCompressed = 0xFE;
constexpr uint8_t kBaseNote = 60;

}  // namespace

ZELRESULT writeSndHeader(IZELSTREAM* stream, const ZELSOUNDFORMAT& f, bool keepCompressed,
                         HeaderRequest& request) {
  const Encoding* kept = keepCompressed ? keptEncoding(f, CLSID_IMA4) : nullptr;
  if (keepCompressed && (kept == nullptr || kept->sndFormat == 0))
    return kResultUnsupportedEncoding;
  HeaderOut out(stream, true, &request.tooLarge);
  // The 16.16 rate holds rates below 65536 Hz only; the other kinds carry
  // the whole rate in their 80-bit field.
  const bool fixedRateHolds = static_cast<uint32_t>(f.iFrameRate) <= 0xFFFF;
  const uint8_t kind = keepCompressed ? kCompressed
                       : (f.iNumChannels == 1 && f.iBitsPerSample == 8 && fixedRateHolds)
                           ? kStandard
                           : kExtended;
  out.u16(2);  // resource format
  out.u16(0);  // reference count
  out.u16(1);  // commands
  out.u16(kBufferCommand);
  out.u16(0);
  // The sound header follows this offset field.
  out.u32(out.count() + 4);

  out.u32(0);  // sample data pointer
  if (kind == kStandard)
    out.u32(exportDataSize(f), "data size");
  else
    out.u32(static_cast<uint32_t>(f.iNumChannels));
  // 16.16 fixed, the exact rate to the nearest 1/65536 Hz; higher rates get
  // its largest value, the nearest it holds (its low bits alone could be any
  // rate, or 0, which readers refuse).
  const uint32_t rate = static_cast<uint32_t>(f.iFrameRate);
  uint32_t fixed = (fixedRateHolds ? rate : 0xFFFFu) << 16;
  if (fixedRateHolds && tavrate::hasExactRate(f)) tavrate::extendedToFixed(f.iExactRate, &fixed);
  out.u32(fixed);
  // Extended headers count the loop in frames (as the reader takes them);
  // the other two kinds in bytes, which for standard headers are frames.
  const bool loopInFrames = kind == kExtended;
  out.u32(static_cast<uint32_t>(loopInFrames ? f.iLoopStartFrame : f.iLoopStart));
  out.u32(static_cast<uint32_t>(loopInFrames ? f.iLoopEndFrame : f.iLoopEnd));
  out.u8(kind);
  out.u8(kBaseNote);

  if (kind == kExtended) {
    out.u32(static_cast<uint32_t>(f.iNumFrames));
    out.rate(f);
    out.u32(0);  // marker chunk
    out.u32(0);  // instrument chunks
    out.u32(0);  // AES recording
    out.u16(static_cast<uint32_t>(f.iBitsPerSample), "bits per sample");
    out.u16(0);
    out.u32(0);
    out.u32(0);
    out.u32(0);
  } else if (kind == kCompressed) {
    // IMA4 (format "ima4", identifier -1), or another kept codec: MACE by
    // its own identifier, the rest by identifier -1 and the format.
    const bool ima4 = *kept->decoder == CLSID_IMA4;
    out.u32(ima4 ? ima4PacketsPerChannel(f) : storedPackets(f, *kept));
    out.rate(f);
    out.u32(0);  // marker chunk
    out.u32(kept->sndFormat);
    out.u32(0);
    out.u32(0);  // state variables
    out.u32(0);  // left-over samples
    const bool ownId = kept->sndId != kSndNoId && kept->sndId > 0;
    out.u16(static_cast<uint16_t>(ownId ? kept->sndId : kSndFixedCompression));
    out.u16(0);                      // packet size
    out.u16(0);                      // synthesizer
    out.u16(ima4 ? 2 : kept->bits);  // sample size field
  }
  return out.finish();
}

}  // namespace tav
