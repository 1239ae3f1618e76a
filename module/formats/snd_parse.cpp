// "snd " resource body parsing: the resource header, then a standard,
// extended or compressed sound header.
#include <cstring>

#include "formats/parsers.h"
#include "frame/encodings.h"
#include "frame/host.h"
#include "frame/lengths.h"
#include "tavsound/bytes.h"
#include "tavsound/rate.h"

namespace tav {

namespace {

constexpr uint8_t kStandard = 0x00, kExtended = 0xFF, kCompressed = 0xFE;
constexpr uint16_t kSoundCmd = 80, kBufferCmd = 81, kDataOffsetFlag = 0x8000;

// Big-endian fields at fixed offsets of a header read in one piece.
using tavbytes::readBe16;
using tavbytes::readBe32;

// The classic machines' sound hardware runs at 244800/11 and 122400/11 Hz;
// their 16.16 codes are the nearest values and stand for those rates.
struct ClassicRate {
  uint32_t fixed, numerator, denominator;
};
constexpr ClassicRate kClassicRates[] = {{0x56EE8BA3, 244800, 11}, {0x2B7745D1, 122400, 11}};

// num / den (a rate of 1 Hz or more) as the nearest extended value.
void rationalToExtended(uint32_t num, uint32_t den, uint8_t* be) {
  const uint32_t whole = num / den, rest = num % den;
  const int top = 31 - __builtin_clz(whole);
  const int shift = 63 - top;
  const uint64_t fraction = ((uint64_t{rest} << shift) * 2 + den) / (2 * uint64_t{den});
  tavrate::writeExtended(top, (uint64_t{whole} << shift) + fraction, be);
}

// The exact rate a 16.16 field stands for.
void fixedRate(uint32_t fixed, uint8_t* be) {
  for (const ClassicRate& c : kClassicRates)
    if (c.fixed == fixed) return rationalToExtended(c.numerator, c.denominator, be);
  tavrate::fixedToExtended(fixed, be);
}

ZELRESULT skip(IZELSTREAM* stream, uint64_t bytes) {
  uint32_t position = 0;
  ZELRESULT r = stream->GETPOSITION(&position);
  if (r != kResultOk) return r;
  if (position + bytes > UINT32_MAX) return kResultEndOfStream;
  return stream->SETPOSITION(static_cast<uint32_t>(position + bytes));
}

// The resource header: format, data-format entries (format 1 only; format 2
// has a reference count there), commands. Leaves the stream on the sound
// header: where a sound or buffer command with the data-offset flag says,
// else right after the commands. Commands that are neither (notes, a
// synthesizer's) mean there may be no sampled sound at all.
ZELRESULT findSoundHeader(ZELDATASTREAM& data, bool* maybeNoSound) {
  IZELSTREAM* stream = data.stream();
  ZELRESULT r;
  uint16_t resourceFormat = 0, count = 0;
  if ((r = data.READSHORT(&resourceFormat)) != kResultOk) return r;
  if ((r = data.READSHORT(&count)) != kResultOk) return r;
  if (resourceFormat != 2 && static_cast<int16_t>(count) > 0 &&
      (r = skip(stream, uint64_t{count} * 6)) != kResultOk)
    return r;
  if ((r = data.READSHORT(&count)) != kResultOk) return r;
  bool soundCommand = false;
  int64_t headerAt = -1;
  for (int32_t c = 0; c < static_cast<int16_t>(count); ++c) {
    uint8_t command[8];
    if ((r = data.READBYTES(command, 8)) != kResultOk) return r;
    const uint16_t code = readBe16(command);
    if ((code & 0x7FFF) != kSoundCmd && (code & 0x7FFF) != kBufferCmd) continue;
    soundCommand = true;
    if ((code & kDataOffsetFlag) != 0 && headerAt < 0) headerAt = readBe32(command + 4);
  }
  if (headerAt >= 0 && (r = stream->SETPOSITION(static_cast<uint32_t>(headerAt))) != kResultOk)
    return r;
  *maybeNoSound = !soundCommand && static_cast<int16_t>(count) > 0;
  return kResultOk;
}

// A sound header: 22 common bytes, then 42 more for the extended and
// compressed kinds, and the rate they give.
struct SoundHeader {
  uint8_t h[64];
  uint8_t kind = kStandard;
  int32_t frameRate = 0;
  uint8_t exactRate[10] = {};  // big-endian extended
  uint32_t lengthOrChannels() const { return readBe32(h + 4); }
  uint32_t loopStart() const { return readBe32(h + 12); }
  uint32_t loopEnd() const { return readBe32(h + 16); }
  // Extended and compressed: frames (compressed: packets per channel).
  uint32_t frames() const { return readBe32(h + 22); }
};

ZELRESULT readSoundHeader(ZELDATASTREAM& data, bool maybeNoSound, SoundHeader* s) {
  uint8_t* h = s->h;
  ZELRESULT r;
  if ((r = data.READBYTES(h, 22)) != kResultOk) return maybeNoSound ? kResultNoSampledSound : r;
  const uint32_t fixed = readBe32(h + 8);
  s->frameRate = static_cast<int32_t>(fixed >> 16);
  fixedRate(fixed, s->exactRate);
  s->kind = h[20];
  if (s->kind != kStandard && s->kind != kExtended && s->kind != kCompressed)
    return maybeNoSound ? kResultNoSampledSound : kResultUnsupportedEncoding;
  if (s->kind != kStandard) {
    if ((r = data.READBYTES(h + 22, 42)) != kResultOk) return r;
    uint8_t stored[10];
    std::memcpy(stored, h + 26, 10);
    data.SWAPEXTENDED(h + 26);
    // The 16.16 field cannot hold 65536 Hz and more: the 80-bit rate, when
    // it disagrees and is a rate at all, is the true one. One that rounds to
    // the 16.16 field is the same rate, told more exactly.
    int64_t exact = 0;
    uint32_t asFixed = 0;
    const bool agrees = tavrate::extendedToFixed(stored, &asFixed) && asFixed == fixed;
    if (extendedToInteger(h + 26, &exact) && exact >= 1 && exact <= INT32_MAX &&
        (exact != s->frameRate || agrees)) {
      s->frameRate = static_cast<int32_t>(exact);
      std::memcpy(s->exactRate, stored, 10);
    }
  }
  // No rate (0 Hz, or less than 1) is a damaged header.
  return s->frameRate < 1 ? kResultFailed : kResultOk;
}

// The layout of PCM samples a header gives.
struct SndPcm {
  uint32_t channels = 1, bits = 8, frames = 0;
  uint32_t layout = kPcmLayoutOwn;
};

// A codec's data: the frame field counts packets per channel.
ZELRESULT describeCodec(void* instance, const SoundHeader& s, const Encoding* e, uint32_t code,
                        uint32_t channels, uint32_t bytesAvailable, ZELSOUNDFORMAT* format) {
  DataLength length;
  uint64_t declaredBytes = 0;
  if (e != nullptr && e->decoder != nullptr && *e->decoder == CLSID_IMA4) {
    length = settleLength(bytesAvailable, s.frames(), ima4Units(channels));
    declaredBytes = uint64_t{s.frames()} * ima4Units(channels).bytes;
  } else if (e != nullptr && hasFixedPackets(*e)) {
    const DataUnits units = packetUnits(*e, channels);
    length = settleLength(bytesAvailable, int64_t{s.frames()} * e->packetFrames, units);
    declaredBytes = uint64_t{s.frames()} * units.bytes;
  } else {
    length.bytes = bytesAvailable;
    length.frames = s.frames();
  }
  const uint32_t bytesPerFrame = 2 * channels;
  describeData(*format, length);
  format->iDeclaredSize = cutDeclaration(declaredBytes, bytesAvailable);
  format->iBytesPerSample = 2;
  // The stored width where the encoding has one (G.711, float), else 16.
  format->iBitsPerSample = e != nullptr && e->bits >= 8 && e->packetFrames == 1 ? e->bits : 16;
  format->iNumChannels = static_cast<int32_t>(channels);
  format->iBytesPerFrame = static_cast<int32_t>(bytesPerFrame);
  format->iLoopStart = static_cast<int32_t>(s.loopStart());
  format->iLoopStartFrame = static_cast<int32_t>(s.loopStart() / bytesPerFrame);
  format->iLoopEnd = static_cast<int32_t>(s.loopEnd());
  format->iLoopEndFrame = static_cast<int32_t>(s.loopEnd() / bytesPerFrame);
  format->iByteRate = static_cast<int32_t>(static_cast<uint32_t>(s.frameRate) * bytesPerFrame);
  return findDecoder(instance, code, format);
}

// A compressed header: a codec's data, described in full (*described), or
// plain PCM, whose layout goes to pcm.
ZELRESULT readCompressed(void* instance, const SoundHeader& s, uint32_t bytesAvailable,
                         ZELSOUNDFORMAT* format, SndPcm* pcm, bool* described) {
  const uint8_t* h = s.h;
  const uint32_t channels = s.lengthOrChannels();
  if (channels == 0 || channels > 0xFFFF) return kResultFailed;
  // Identifier -1: the format field names the encoding; any other
  // identifier names it itself (0: not compressed, in the format's layout).
  const int16_t id = static_cast<int16_t>(readBe16(h + 56));
  const uint32_t code = id == kSndFixedCompression || id == kSndNotCompressed
                            ? readBe32(h + 40)
                            : static_cast<uint32_t>(static_cast<uint16_t>(id));
  // IMA4's second code (identifier -1 read as 16 bits, here from a format
  // field of 0x0000FFFF) finds its row: the length is then counted in its
  // packets too.
  const Encoding* e = findEncoding(Container::kSnd, code);
  format->iFormatCode = code;
  nameEncoding(*format, e);
  if (e == nullptr || e->pcm == PcmLayout::kNone) {
    *described = true;
    return describeCodec(instance, s, e, code, channels, bytesAvailable, format);
  }
  // Plain PCM in a compressed header: the sample size names the width
  // when the format does not.
  pcm->channels = channels;
  pcm->frames = s.frames();
  pcm->bits = e->bits != 0 ? e->bits : readBe16(h + 62);
  if (pcm->bits == 0) return kResultFailed;
  const ZELRESULT r = checkPcmBits(pcm->bits);
  if (r != kResultOk) return r;
  pcm->layout = pcmLayoutOf(*e, /*signed8=*/false, pcm->bits);
  return kResultOk;
}

// An extended header: PCM of any width and channel count.
ZELRESULT readExtended(const SoundHeader& s, SndPcm* pcm) {
  pcm->channels = s.lengthOrChannels();
  pcm->frames = s.frames();
  pcm->bits = readBe16(s.h + 48);
  if (pcm->channels == 0 || pcm->channels > 0xFFFF || pcm->bits == 0) return kResultFailed;
  return checkPcmBits(pcm->bits);
}

// PCM data: what the body does not hold is cut to the whole frames present.
void describePcm(const SoundHeader& s, const SndPcm& pcm, uint32_t bytesAvailable,
                 ZELSOUNDFORMAT* format) {
  const uint32_t bytesPerSample = (pcm.bits + 7) / 8;
  const uint32_t bytesPerFrame = bytesPerSample * pcm.channels;
  describeData(*format, settleLength(bytesAvailable, pcm.frames, pcmUnits(bytesPerFrame)));
  format->iDeclaredSize = cutDeclaration(uint64_t{pcm.frames} * bytesPerFrame, bytesAvailable);
  format->iBitsPerSample = static_cast<int32_t>(pcm.bits);
  format->iBytesPerSample = static_cast<int32_t>(bytesPerSample);
  format->iNumChannels = static_cast<int32_t>(pcm.channels);
  format->iBytesPerFrame = static_cast<int32_t>(bytesPerFrame);
  format->iLoopStart = static_cast<int32_t>(bytesPerFrame * s.loopStart());
  format->iLoopStartFrame = static_cast<int32_t>(s.loopStart());
  format->iLoopEnd = static_cast<int32_t>(bytesPerFrame * s.loopEnd());
  format->iLoopEndFrame = static_cast<int32_t>(s.loopEnd());
  format->iByteRate = static_cast<int32_t>(static_cast<uint32_t>(s.frameRate) * bytesPerFrame);
  format->iCompressionType = kNullId;
  format->iPcmLayout = pcm.layout;
}

}  // namespace

ZELRESULT _PARSESNDSTREAM(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format) {
  if (stream == nullptr || format == nullptr) return kResultFailed;
  *format = ZELSOUNDFORMAT{};
  ZELDATASTREAM data(stream, true);
  bool maybeNoSound = false;
  ZELRESULT r = findSoundHeader(data, &maybeNoSound);
  if (r != kResultOk) return r;
  SoundHeader s;
  if ((r = readSoundHeader(data, maybeNoSound, &s)) != kResultOk) return r;
  uint32_t offset = 0, end = 0;
  if ((r = stream->GETPOSITION(&offset)) != kResultOk) return r;
  if ((r = stream->GETEND(&end)) != kResultOk) return r;
  const uint64_t available = end > offset ? end - offset : 0;

  format->iOffset = static_cast<int32_t>(offset);
  format->iFrameRate = s.frameRate;
  int32_t whole = 0;
  if (tavrate::fractionalRate(s.exactRate, &whole) && whole == s.frameRate)
    std::memcpy(format->iExactRate, s.exactRate, 10);
  format->SampleType = SAMPLETYPE_SND;
  const uint32_t bytesAvailable =
      available > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(available);

  // Standard headers: 8-bit mono, the length field counting the frames.
  SndPcm pcm;
  pcm.frames = s.lengthOrChannels();
  if (s.kind == kCompressed) {
    bool described = false;
    r = readCompressed(instance, s, bytesAvailable, format, &pcm, &described);
    if (r != kResultOk || described) return r;
  }
  if (s.kind == kExtended && (r = readExtended(s, &pcm)) != kResultOk) return r;
  describePcm(s, pcm, bytesAvailable, format);
  return kResultOk;
}

}  // namespace tav
