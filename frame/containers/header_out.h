// What the header writers of container classes share: the small byte
// builder, the chunks it writes, the sizes a header states and the request a
// writer is given. A header is assembled in a stack buffer and written in as
// few WRITE calls as its size allows; the bytes are those of one WRITE per
// field.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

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
  // A sink of the same byte order that counts what is put and writes
  // nothing: a chunk's size before the chunk is written. It names a field
  // too large as this one does, and starts failed when this one has failed.
  HeaderOut counter() const { return HeaderOut(data_.swaps(), tooLarge_, result_); }
  bool counting() const { return counting_; }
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
    if (counting_) return;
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
  ZELRESULT status() const { return result_; }
  // Bytes of header put so far.
  uint32_t count() const { return total_; }
  // Writes what is pending; returns the first failure or 0.
  ZELRESULT finish() {
    flush();
    return result_;
  }

 private:
  HeaderOut(bool swap, const char** tooLarge, ZELRESULT result)
      : data_(nullptr, swap), tooLarge_(tooLarge), counting_(true), result_(result) {}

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
  bool counting_ = false;
  uint8_t buffer_[256];
  uint32_t length_ = 0;
  uint32_t total_ = 0;
  ZELRESULT result_ = kResultOk;
};

// What a chunk's body puts, written by one function for its size and its
// bytes alike: a reference to a callable ZELRESULT(HeaderOut&), which must
// outlive it.
class ChunkBody {
 public:
  ChunkBody() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, ChunkBody>>>
  ChunkBody(F&& body)  // NOLINT: taken where a body is expected
      : object_(const_cast<void*>(static_cast<const void*>(&body))),
        call_([](void* o, HeaderOut& out) {
          return (*static_cast<std::remove_reference_t<F>*>(o))(out);
        }) {}
  ZELRESULT operator()(HeaderOut& out) const { return call_(object_, out); }

 private:
  void* object_ = nullptr;
  ZELRESULT (*call_)(void*, HeaderOut&) = nullptr;
};

// The bytes the body puts, through a counting sink. A field too large for
// its width fails out (the header), as writing it would.
inline ZELRESULT countBody(HeaderOut& out, ChunkBody body, uint32_t* size) {
  HeaderOut counter = out.counter();
  const ZELRESULT r = body(counter);
  out.fail(counter.status());
  *size = counter.count();
  return r;
}

// A chunk of the given size: its id, the size, the body and the pad byte
// after an odd body, which the size does not count.
inline ZELRESULT writeChunk(HeaderOut& out, const char* id, uint32_t size, ChunkBody body) {
  out.tag(id);
  out.u32(size);
  const uint32_t start = out.count();
  const ZELRESULT r = body(out);
  if (((out.count() - start) & 1) != 0) out.u8(0);
  return r;
}

// A chunk whose size is what its body puts. Counting takes the body once
// more; in a counting sink the size field takes 4 bytes whatever it holds.
inline ZELRESULT writeChunk(HeaderOut& out, const char* id, ChunkBody body) {
  uint32_t size = 0;
  const ZELRESULT r = out.counting() ? kResultOk : countBody(out, body, &size);
  return r != kResultOk ? r : writeChunk(out, id, size, body);
}

// The chunks of a form, in order: each is counted once to size the form,
// then written with that size.
class FormChunks {
 public:
  // The body is kept by reference: a named one that outlives the writing.
  template <class F>
  void add(const char* id, F& body) {
    add(id, ChunkBody(body));
  }
  void add(const char* id, ChunkBody body) {
    if (count_ == kMaxChunks) {
      full_ = true;
      return;
    }
    std::memcpy(chunks_[count_].id, id, 4);
    chunks_[count_++].body = body;
  }
  // A "LIST" chunk, left out when its body holds no more than its list type.
  template <class F>
  void addList(F& body) {
    add("LIST", ChunkBody(body));
    if (!full_) chunks_[count_ - 1].list = true;
  }
  uint32_t size() const { return count_; }

  // Counts every chunk; *bytes gets what they take, headers and pads
  // included.
  ZELRESULT count(HeaderOut& out, uint32_t* bytes) {
    if (full_) return kResultFailed;
    *bytes = 0;
    for (uint32_t i = 0; i < count_; ++i) {
      Chunk& c = chunks_[i];
      const ZELRESULT r = countBody(out, c.body, &c.size);
      if (r != kResultOk) return r;
      c.skip = c.list && c.size <= 4;
      if (!c.skip) *bytes += 8 + c.size + (c.size & 1);
    }
    return kResultOk;
  }
  // Writes the chunks [first, end) once counted.
  ZELRESULT write(HeaderOut& out, uint32_t first, uint32_t end) {
    for (uint32_t i = first; i < end && i < count_; ++i) {
      const Chunk& c = chunks_[i];
      if (c.skip) continue;
      const ZELRESULT r = writeChunk(out, c.id, c.size, c.body);
      if (r != kResultOk) return r;
    }
    return kResultOk;
  }

 private:
  static constexpr uint32_t kMaxChunks = 16;
  struct Chunk {
    char id[4] = {};
    ChunkBody body;
    uint32_t size = 0;
    bool list = false, skip = false;
  };
  Chunk chunks_[kMaxChunks];
  uint32_t count_ = 0;
  bool full_ = false;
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
