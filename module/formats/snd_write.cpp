// "snd " resource head of an export: format 2, one buffer command, then a
// standard, extended or compressed sound header.
#include "formats/writers.h"

namespace tav {

namespace {

constexpr uint16_t kBufferCommand = 0x8051;  // bufferCmd, second parameter an offset
constexpr uint8_t kStandard = 0x00;
constexpr uint8_t kExtended = 0xFF;
constexpr uint8_t kCompressed = 0xFE;
constexpr uint8_t kBaseNote = 60;

}  // namespace

ZELRESULT writeSndHeader(IZELSTREAM* stream, const ZELSOUNDFORMAT& f, bool keepCompressed) {
  HeaderOut out(stream, true);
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
  out.u32(kind == kStandard ? exportDataSize(f) : static_cast<uint32_t>(f.iNumChannels));
  // 16.16 fixed; higher rates get its largest value, the nearest it holds
  // (its low bits alone could be any rate, or 0, which readers refuse).
  const uint32_t rate = static_cast<uint32_t>(f.iFrameRate);
  out.u32((fixedRateHolds ? rate : 0xFFFFu) << 16);
  // Extended headers count the loop in frames (as the reader takes them);
  // the other two kinds in bytes, which for standard headers are frames.
  const bool loopInFrames = kind == kExtended;
  out.u32(static_cast<uint32_t>(loopInFrames ? f.iLoopStartFrame : f.iLoopStart));
  out.u32(static_cast<uint32_t>(loopInFrames ? f.iLoopEndFrame : f.iLoopEnd));
  out.u8(kind);
  out.u8(kBaseNote);

  if (kind == kExtended) {
    out.u32(static_cast<uint32_t>(f.iNumFrames));
    out.extended(static_cast<uint32_t>(f.iFrameRate));
    out.u32(0);  // marker chunk
    out.u32(0);  // instrument chunks
    out.u32(0);  // AES recording
    out.u16(static_cast<uint32_t>(f.iBitsPerSample));
    out.u16(0);
    out.u32(0);
    out.u32(0);
    out.u32(0);
  } else if (kind == kCompressed) {
    out.u32(ima4PacketsPerChannel(f));
    out.extended(static_cast<uint32_t>(f.iFrameRate));
    out.u32(0);  // marker chunk
    out.tag("ima4");
    out.u32(0);
    out.u32(0);       // state variables
    out.u32(0);       // left-over samples
    out.u16(0xFFFF);  // compression identifier -1
    out.u16(0);       // packet size
    out.u16(0);       // synthesizer
    out.u16(2);       // sample size field
  }
  return out.finish();
}

}  // namespace tav
