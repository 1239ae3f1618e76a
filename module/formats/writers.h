// Header writers of the three export formats, and the small byte builder they
// share. A header is assembled in a stack buffer and written in as few WRITE
// calls as its size allows; the bytes are those of one WRITE per field.
#pragma once

#include <cstdint>
#include <cstring>

#include "formats/datastream.h"
#include "formats/traits.h"
#include "frame/instance.h"

namespace tav {

// Collects header fields in the file's byte order and writes them to the
// stream when the buffer fills or the header is finished. The first failure
// (of a WRITE or one reported with fail()) sticks; later fields are dropped.
class HeaderOut {
 public:
  HeaderOut(IZELSTREAM* stream, bool swap) : data_(stream, swap) {}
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
  // A four-character code, in reading order whatever the byte order.
  void tag(const char* code) { bytes(code, 4); }
  // A whole-number rate as an exact 80-bit extended value.
  void extended(uint32_t value) {
    uint8_t ten[10];
    integerToExtended(value, ten);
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
  void flush() {
    if (result_ == kResultOk && length_ != 0) result_ = data_.WRITEBYTES(buffer_, length_);
    length_ = 0;
  }

  ZELDATASTREAM data_;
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

// IMA4 packets per channel of stored data: the packets that follow (34 bytes
// per channel each), so the header describes the bytes written even when a
// source's frame count says less; without a size, the decoded frames / 64.
inline uint32_t ima4PacketsPerChannel(const ZELSOUNDFORMAT& f) {
  const uint64_t group = 34 * static_cast<uint64_t>(static_cast<uint32_t>(f.iNumChannels));
  if (group != 0 && f.iSize > 0) return static_cast<uint32_t>((f.iSize + group - 1) / group);
  return static_cast<uint32_t>((static_cast<uint64_t>(static_cast<uint32_t>(f.iNumFrames)) + 63) /
                               64);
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
ZELRESULT dropMarkersOutside(AiffInstance& instance, const ZELSOUNDFORMAT& f);

// keepCompressed: the samples that follow are the codec's blocks or packets
// as stored (IMA ADPCM for WAVE, IMA4 for AIFC and snd).
// Both consume the instance's anchor collection once its markers are written.
ZELRESULT writeWaveHeader(IZELSTREAM* stream, const ZELSOUNDFORMAT& format, bool keepCompressed,
                          WaveInstance& instance);
ZELRESULT writeAiffHeader(IZELSTREAM* stream, const ZELSOUNDFORMAT& format, bool keepCompressed,
                          AiffInstance& instance);
ZELRESULT writeSndHeader(IZELSTREAM* stream, const ZELSOUNDFORMAT& format, bool keepCompressed);

// The header writer of each class.
template <class Traits>
struct HeaderWriter;

template <>
struct HeaderWriter<WaveTraits> {
  static ZELRESULT write(void* instance, IZELSTREAM* s, const ZELSOUNDFORMAT& f, bool keep) {
    auto& wave = *static_cast<WaveInstance*>(instance);
    const ZELRESULT r = dropMarkersOutside(wave, f);
    return r != kResultOk ? r : writeWaveHeader(s, f, keep, wave);
  }
};
template <>
struct HeaderWriter<AiffTraits> {
  static ZELRESULT write(void* instance, IZELSTREAM* s, const ZELSOUNDFORMAT& f, bool keep) {
    auto& aiff = *static_cast<AiffInstance*>(instance);
    const ZELRESULT r = dropMarkersOutside(aiff, f);
    return r != kResultOk ? r : writeAiffHeader(s, f, keep, aiff);
  }
};
template <>
struct HeaderWriter<SndTraits> {
  static ZELRESULT write(void*, IZELSTREAM* s, const ZELSOUNDFORMAT& f, bool keep) {
    return writeSndHeader(s, f, keep);
  }
};

}  // namespace tav
