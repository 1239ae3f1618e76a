// What the header writers of container classes share: the small byte
// builder, the sizes a header states and the request a writer is given. A
// header is assembled in a stack buffer and written in as few WRITE calls as
// its size allows; the bytes are those of one WRITE per field.
#pragma once

#include <cstdint>
#include <cstring>

#include "frame/containers/datastream.h"
#include "frame/containers/records.h"
#include "frame/encodings.h"
#include "tavsound/ids.h"
#include "tavsound/rate.h"

namespace tav {

// Collects header fields in the file's byte order and writes them to the
// stream when the buffer fills or the header is finished. The first failure
// (of a WRITE or one reported with fail()) sticks; later fields are dropped.
class HeaderOut {
 public:
  // tooLarge, when given, gets the name of a field whose value did not fit.
  HeaderOut(IZELSTREAM* stream, bool swap, const char** tooLarge = nullptr)
      : data_(stream, swap), tooLarge_(tooLarge) {}
  HeaderOut(const HeaderOut&) = delete;
  HeaderOut& operator=(const HeaderOut&) = delete;

  void u32(uint32_t v) {
    v = data_.SWAPLONG(v);
    bytes(&v, 4);
  }
  void u16(uint32_t v) {
    const uint16_t s = data_.SWAPSHORT(static_cast<uint16_t>(v));
    bytes(&s, 2);
  }
  void u8(uint32_t v) {
    const uint8_t b = static_cast<uint8_t>(v);
    bytes(&b, 1);
  }
  // Counts and sizes: a value the field's width cannot hold fails the header
  // with kResultTooLarge and names the field, rather than wrapping. The
  // format chunks come first, so such a failure writes nothing.
  void u32(uint64_t v, const char* field) {
    if (fits(v, UINT32_MAX, field)) u32(static_cast<uint32_t>(v));
  }
  void u16(uint64_t v, const char* field) {
    if (fits(v, 0xFFFF, field)) u16(static_cast<uint32_t>(v));
  }
  // AIFF's counts are signed 16-bit numbers.
  void s16(uint64_t v, const char* field) {
    if (fits(v, 0x7FFF, field)) u16(static_cast<uint32_t>(v));
  }
  // A four-character code, in reading order whatever the byte order.
  void tag(const char* code) { bytes(code, 4); }
  // A whole-number rate as an exact 80-bit extended value.
  void extended(uint32_t value) {
    uint8_t ten[10];
    integerToExtended(value, ten);
    data_.SWAPEXTENDED(ten);
    bytes(ten, 10);
  }
  // The record's rate as an 80-bit value: the exact one where it has one.
  void rate(const ZELSOUNDFORMAT& f) {
    if (!tavrate::hasExactRate(f)) return extended(static_cast<uint32_t>(f.iFrameRate));
    uint8_t ten[10];
    for (int i = 0; i < 10; ++i) ten[i] = f.iExactRate[9 - i];  // the machine's layout
    data_.SWAPEXTENDED(ten);
    bytes(ten, 10);
  }
  void bytes(const void* p, uint32_t n) {
    const auto* src = static_cast<const uint8_t*>(p);
    total_ += n;
    while (n != 0 && result_ == kResultOk) {
      if (length_ == sizeof buffer_) flush();
      const uint32_t room = sizeof buffer_ - length_;
      const uint32_t chunk = n < room ? n : room;
      std::memcpy(buffer_ + length_, src, chunk);
      length_ += chunk;
      src += chunk;
      n -= chunk;
    }
  }
  void fail(ZELRESULT code) {
    if (result_ == kResultOk) result_ = code;
  }
  bool ok() const { return result_ == kResultOk; }
  // Bytes of header put so far.
  uint32_t count() const { return total_; }
  // Writes what is pending; returns the first failure or 0.
  ZELRESULT finish() {
    flush();
    return result_;
  }

 private:
  bool fits(uint64_t v, uint64_t max, const char* field) {
    if (v <= max) return true;
    if (result_ == kResultOk && tooLarge_ != nullptr) *tooLarge_ = field;
    fail(kResultTooLarge);
    return false;
  }
  void flush() {
    if (result_ == kResultOk && length_ != 0) result_ = data_.WRITEBYTES(buffer_, length_);
    length_ = 0;
  }

  ZELDATASTREAM data_;
  const char** tooLarge_;
  uint8_t buffer_[256];
  uint32_t length_ = 0;
  uint32_t total_ = 0;
  ZELRESULT result_ = kResultOk;
};

// Bytes of sample data that will follow the header: the stored size, or for
// samples decoded on the way the length the reader delivers.
inline uint64_t exportDataSize(const ZELSOUNDFORMAT& f) {
  if (isNullId(f.iCompressionType)) return static_cast<uint32_t>(f.iSize);
  return uint64_t{static_cast<uint32_t>(f.iNumFrames)} * static_cast<uint32_t>(f.iBytesPerSample) *
         static_cast<uint32_t>(f.iNumChannels);
}

// IMA4 packets per channel of stored data: the packets that follow (one
// packet per channel each), so the header describes the bytes written even
// when a source's frame count says less; without a size, the decoded frames
// in whole packets.
inline uint32_t ima4PacketsPerChannel(const ZELSOUNDFORMAT& f) {
  const uint64_t group =
      kIma4PacketBytes * static_cast<uint64_t>(static_cast<uint32_t>(f.iNumChannels));
  if (group != 0 && f.iSize > 0) return static_cast<uint32_t>((f.iSize + group - 1) / group);
  return static_cast<uint32_t>(
      (static_cast<uint64_t>(static_cast<uint32_t>(f.iNumFrames)) + kIma4PacketSamples - 1) /
      kIma4PacketSamples);
}

// What the writer's caller asked of a header beyond the format, and what a
// refused one tells back.
struct HeaderRequest {
  bool aifc = false;               // AIFF: an AIFC form for PCM too
  const char* tooLarge = nullptr;  // the field that could not hold its value
  bool pad = false;                // a pad byte follows the odd data chunk
};

// The pad byte RIFF and IFF put after a chunk of odd size (the container's
// size counts it; the chunk's own size does not); noted for the receptor,
// which writes it after the data.
inline uint32_t dataPad(uint32_t data, HeaderRequest& request) {
  request.pad = (data & 1) != 0;
  return request.pad ? 1 : 0;
}

// A header never names a place the sound it describes does not have: a loop
// with a bound past the last frame is dropped from the record, and markers
// past it from the anchor collection (the tool warns of both).
inline bool withinSound(int32_t frame, const ZELSOUNDFORMAT& f) {
  return static_cast<uint32_t>(frame) <= static_cast<uint32_t>(f.iNumFrames);
}
inline void dropLoopOutside(ZELSOUNDFORMAT& f) {
  if (withinSound(f.iLoopStartFrame, f) && withinSound(f.iLoopEndFrame, f)) return;
  f.iLoopStart = f.iLoopStartFrame = f.iLoopEnd = f.iLoopEndFrame = 0;
}
// Drops the markers past the sound's end from the anchor collection.
ZELRESULT dropMarkersOutside(AnchoredInstance& instance, const ZELSOUNDFORMAT& f);

// The header writer of a container class: the class's traits write it.
template <class Traits>
struct HeaderWriter {
  static ZELRESULT write(void* instance, IZELSTREAM* s, const ZELSOUNDFORMAT& f, bool keep,
                         HeaderRequest& request) {
    return Traits::writeHeader(instance, s, f, keep, request);
  }
};

}  // namespace tav
