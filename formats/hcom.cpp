// HCOM: a Mac sound file's Huffman-coded data fork (frame/hcom.h), bare or
// after the 128-byte Mac header of type FSSD that peers write in front of it.
// The parser walks the whole code stream once, counting the codes without
// making samples, so that a file it accepts holds every sample it claims,
// with the right checksum; the record's data is the fork from its "HCOM" on,
// which the decoder reads itself.
#include "frame/hcom.h"

#include <memory>
#include <new>

#include "formats/parsers.h"
#include "frame/containers/datastream.h"
#include "frame/containers/encoding.h"
#include "frame/encodings.h"
#include "frame/lengths.h"
#include "tavsound/rate.h"

namespace tav {

namespace {

constexpr uint32_t kMacHeader = 128;
constexpr uint32_t kMacTypeAt = 65;
constexpr uint32_t kChunk = 16 * 1024;

// Where the "HCOM" header starts (0 or 128), and how many bytes the fork
// holds from there; false when neither layout is there.
bool findFork(const uint8_t* head, uint32_t got, uint32_t end, uint32_t& start, uint32_t& bytes) {
  using tavbytes::readBe32;
  if (got >= 4 && readBe32(head) == kHcomMagic) {
    start = 0;
    bytes = end;
    return true;
  }
  if (got < kMacHeader + 4 || readBe32(head + kMacTypeAt) != fourCC("FSSD") ||
      readBe32(head + kMacHeader) != kHcomMagic)
    return false;
  // The stream ends itself after its sample count; the header's fork length
  // is not needed (sox reads past a wrong one too).
  start = kMacHeader;
  bytes = end - kMacHeader;
  return true;
}

}  // namespace

ZELRESULT parseHcom(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format) {
  if (stream == nullptr || format == nullptr) return kResultFailed;
  *format = ZELSOUNDFORMAT{};
  uint32_t end = 0;
  ZELRESULT r = stream->GETEND(&end);
  if (r != kResultOk) return r;
  uint8_t head[kMacHeader + 4] = {};
  uint32_t got = 0;
  if ((r = stream->READ(head, sizeof head < end ? sizeof head : end, &got)) != kResultOk) return r;
  uint32_t start = 0, bytes = 0;
  if (!findFork(head, got, end, start, bytes)) return kResultFailed;
  if ((r = stream->SETPOSITION(start)) != kResultOk) return r;

  // One pass over the fork: the samples are counted, not made.
  std::unique_ptr<HcomStream> held(new (std::nothrow) HcomStream);
  if (!held) return kResultOutOfMemory;
  HcomStream& hcom = *held;
  uint8_t in[kChunk];
  uint32_t used = 0;  // bytes of the fork the samples take
  bool done = false;
  while (!done && used < bytes) {
    const uint32_t want = bytes - used < kChunk ? bytes - used : kChunk;
    uint32_t read = 0;
    if ((r = stream->READ(in, want, &read)) != kResultOk) return r;
    if (read == 0) break;
    uint32_t at = 0;
    while (at < read && !done) {
      const HcomStream::Step s = hcom.feed(in + at, read - at, nullptr, 0);
      if (s.error != kResultOk) return s.error;
      at += s.consumed;
      done = s.done;
    }
    used += at;
  }
  // Data that ends before the last sample.
  if (!done) return kResultEndOfStream;

  const HcomHeader& h = hcom.header();
  format->iOffset = static_cast<int32_t>(start);
  DataLength length;
  length.bytes = used;
  length.frames = h.samples;
  describeData(*format, length);
  format->iFrameRate = static_cast<int32_t>(kHcomBaseRate / h.divisor);
  // 22050 / 4 is 5512.5 Hz.
  if (kHcomBaseRate % h.divisor != 0)
    tavrate::fixedToExtended((kHcomBaseRate << 16) / h.divisor, format->iExactRate);
  format->iNumChannels = 1;
  format->iBitsPerSample = 8;
  format->iBytesPerSample = 1;
  format->iBytesPerFrame = 1;
  format->iByteRate = format->iFrameRate;
  format->SampleType = SAMPLETYPE_HCOM;
  format->iFormatCode = kHcomCode;
  format->iCompressionType = kNullId;
  format->iPcmLayout = kPcmLayoutOwn;
  nameEncoding(*format, findEncoding(Container::kHcom, kHcomCode));
  return findDecoder(instance, kHcomCode, format);
}

}  // namespace tav
