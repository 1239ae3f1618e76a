// The sound stream of a container class: a wrapped byte stream over a whole
// file, showing only its sample data in the host's layout (16-bit and
// wider samples little-endian, 8-bit unsigned). One implementation; the
// byte order and the 8-bit rule come from the class's traits.
#pragma once

#include <cstdint>

#include "frame/containers/datastream.h"
#include "frame/containers/records.h"
#include "frame/host.h"
#include "frame/object.h"
#include "tavsound/anchors.h"

namespace tav {

// In-place sample conversions of the read path: whole samples of 2, 3, 4 or
// 8 bytes reversed (24-bit ones in vectors; the plain loop is their
// reference), 8-bit signs flipped.
void swapSamplesInPlace(uint8_t* bytes, uint32_t count, uint32_t width);
void swapSamplesInPlacePlain(uint8_t* bytes, uint32_t count, uint32_t width);
// The swap with the byte shuffles (SSSE3) or the SSE2 lanes, which
// swapSamplesInPlace picks by the processor: both can be checked anywhere
// the shuffles run.
void swapSamplesInPlaceWith(uint8_t* bytes, uint32_t count, uint32_t width, bool shuffles);
void flipSignInPlace(uint8_t* bytes, uint32_t count);
// Writes count bytes through a 1024-byte staging buffer, converted: 8-bit
// samples with the sign flipped (width 1), wider ones swapped per sample; a
// partial last sample is dropped. The caller's buffer is never changed.
ZELRESULT writeConverted(IZELSTREAM* stream, const void* buffer, uint32_t count, uint32_t width,
                         uint32_t* written);

// Bytes per sample that the read path swaps as one unit, 0 for none.
constexpr uint32_t swapWidth(int32_t bits) {
  return bits <= 8 ? 0 : bits <= 16 ? 2 : bits <= 24 ? 3 : bits <= 32 ? 4 : 0;
}

template <class Derived, class Traits>
class SoundStreamImpl : public Object<Derived, IZELSOUNDSTREAM> {
  using Base = Object<Derived, IZELSOUNDSTREAM>;

 public:
  explicit SoundStreamImpl(void* owner) : Base(owner) {
    const SoundInstance* sound = soundInstance(owner);
    dataStart_ = sound->dataStart;
    dataLength_ = sound->dataLength;
    readFlags_ = sound->readFlags;
  }
  ~SoundStreamImpl() {
    if (stream_ && opened_) stream_->CLOSE();
  }

  ZELRESULT OPEN(uint32_t mode, uint32_t options) override {
    if (!stream_) return kResultNotInitialized;
    if (opened_) return kResultAlreadyOpen;
    const ZELRESULT r = stream_->OPEN(mode, options);
    if (r == kResultOk) opened_ = true;
    return r;
  }
  ZELRESULT CLOSE() override {
    if (!stream_) return kResultNotInitialized;
    if (!opened_) return kResultNotOpen;
    opened_ = false;
    return stream_->CLOSE();
  }

  ZELRESULT READ(void* buffer, uint32_t count, uint32_t* read) override {
    if (!stream_) return kResultNotInitialized;
    if (!asStored()) {
      uint32_t position = 0;
      const ZELRESULT r = stream_->GETPOSITION(&position);
      if (r != kResultOk) return r;
      const uint32_t rel = position - dataStart_;
      if (rel >= dataLength_) return kResultEndOfStream;
      if (count > dataLength_ - rel) count = dataLength_ - rel;
    }
    const int32_t bits = format().iBitsPerSample;
    if ((readFlags_ & kReadAsStored) != 0) return stream_->READ(buffer, count, read);
    if ((readFlags_ & kReadDecompress) != 0) {
      // Decoded samples are whole 16- or 32-bit words: whole samples only, so
      // a buffer never splits a sample between two reads.
      const uint32_t width = bits > 16 ? 4 : 2;
      if (bits > 8 && count >= width) count -= count % width;
      return stream_->READ(buffer, count, read);
    }
    if ((readFlags_ & kReadKept) != 0) {
      // Kept codec data: swapped in its own unit, or bytes as they are (and
      // as they are in the host's order when stored little-endian).
      const uint32_t unit = (readFlags_ >> kReadKeptWidthShift) & 0xFF;
      const bool little = (readFlags_ & kReadLittleEndian) != 0;
      if (!Traits::kSwap || little || unit <= 1 || count < unit)
        return stream_->READ(buffer, count, read);
      count -= count % unit;
      uint32_t got = 0;
      const ZELRESULT r = stream_->READ(buffer, count, &got);
      if (read) *read = got;
      if (r == kResultOk) {
        const uint32_t whole = got < count ? got : count;
        swapSamplesInPlace(static_cast<uint8_t*>(buffer), whole - whole % unit, unit);
      }
      return r;
    }
    // Samples of 8 bits or fewer take one whole byte each.
    if (bits <= 8) {
      uint32_t got = 0;
      const ZELRESULT r = stream_->READ(buffer, count, &got);
      if (read) *read = got;
      const bool flip = Traits::kSigned8 != ((readFlags_ & kReadOtherSign8) != 0);
      if (r == kResultOk && flip) {
        flipSignInPlace(static_cast<uint8_t*>(buffer), got < count ? got : count);
      }
      return r;
    }
    // Little-endian data reads whole 16-bit words as stored; big-endian data
    // swaps every sample of its own width.
    const bool swap = Traits::kSwap && (readFlags_ & kReadLittleEndian) == 0;
    const uint32_t width = swap ? swapWidth(bits) : 2;
    if (width == 0 || count < width) return stream_->READ(buffer, count, read);
    count -= count % width;
    uint32_t got = 0;
    const ZELRESULT r = stream_->READ(buffer, count, &got);
    if (read) *read = got;
    if (r == kResultOk && swap) {
      const uint32_t whole = got < count ? got : count;
      swapSamplesInPlace(static_cast<uint8_t*>(buffer), whole - whole % width, width);
    }
    return r;
  }

  ZELRESULT READAHEAD(void* buffer, uint32_t count, uint32_t* read) override {
    if (!stream_) return kResultNotInitialized;
    return stream_->READ(buffer, count, read);
  }

  ZELRESULT WRITE(const void* buffer, uint32_t count, uint32_t* written) override {
    if (!stream_) return kResultNotInitialized;
    const int32_t bits = format().iBitsPerSample;
    if ((readFlags_ & kReadAsStored) != 0) return stream_->WRITE(buffer, count, written);
    if constexpr (!Traits::kSwap) {
      if (bits <= 8) return stream_->WRITE(buffer, count, written);
      ZELDATASTREAM data(stream_.get(), false);
      return data.WRITESHORTS(buffer, count / 2, written);
    } else {
      if (bits == 16) {
        ZELDATASTREAM data(stream_.get(), true);
        return data.WRITESHORTS(buffer, count / 2, written);
      }
      if (Traits::kSigned8 && bits <= 8)
        return writeConverted(stream_.get(), buffer, count, 1, written);
      // Wider samples leave the host's layout as they came in (see READ).
      if (const uint32_t width = swapWidth(bits); width > 2)
        return writeConverted(stream_.get(), buffer, count, width, written);
      return stream_->WRITE(buffer, count, written);
    }
  }

  ZELRESULT GETPOSITION(uint32_t* position) override {
    if (!stream_) return kResultNotInitialized;
    if (asStored()) return stream_->GETPOSITION(position);
    uint32_t raw = 0;
    const ZELRESULT r = stream_->GETPOSITION(&raw);
    if (r != kResultOk) return r;
    if (position) *position = raw - dataStart_;
    return kResultOk;
  }
  ZELRESULT SETPOSITION(uint32_t position) override {
    if (!stream_) return kResultNotInitialized;
    if (asStored()) return stream_->SETPOSITION(position);
    return stream_->SETPOSITION(position + dataStart_);
  }
  ZELRESULT GETEND(uint32_t* end) override {
    if (!stream_) return kResultNotInitialized;
    if (asStored()) return stream_->GETEND(end);
    if (end == nullptr) return kResultFailed;
    *end = dataLength_;
    return kResultOk;
  }
  ZELRESULT FLUSH() override {
    if (!stream_) return kResultNotInitialized;
    return stream_->FLUSH();
  }
  ZELRESULT GETMODES(uint32_t* mode, uint32_t* options) override {
    if (!stream_) return kResultNotInitialized;
    return stream_->GETMODES(mode, options);
  }

  ZELRESULT SETSTREAM(IZELSTREAM* stream) override {
    stream_ = Ref<IZELSTREAM>::retain(stream);
    opened_ = false;
    return kResultOk;
  }
  ZELRESULT SETREADER(IZELREADER*) override { return kResultOk; }

  ZELRESULT GETPOSITIONTODICT(IZELDICT** out) override {
    if (out == nullptr) return kResultFailed;
    *out = nullptr;
    if (!stream_) return kResultNotInitialized;
    const uint32_t byteRate = static_cast<uint32_t>(format().iByteRate);
    if (byteRate == 0) return kResultFailed;
    Ref<IZELDICT> dict;
    ZELRESULT r = newDict(this->owner(), dict);
    if (r != kResultOk) return r;
    uint32_t position = 0;
    if ((r = stream_->GETPOSITION(&position)) != kResultOk) return r;
    const double seconds = static_cast<double>(position / byteRate);
    if ((r = dict->PUTVALUE(kValueDouble, &seconds, 8, kAnchorTimeStart)) != kResultOk) return r;
    *out = dict.detach();
    return kResultOk;
  }

  ZELRESULT SETPOSITIONFROMDICT(IZELDICT* position) override {
    if (!stream_) return kResultNotInitialized;
    if (position == nullptr) return kResultFailed;
    int32_t frame = 0;
    double seconds = 0;
    if (position->GETVALUE(kValueDouble, &seconds, 8, kAnchorTimeStart) == kResultOk) {
      const double f = static_cast<double>(format().iFrameRate) * seconds;
      // Out-of-range products saturate instead of overflowing the conversion.
      frame = !(f == f)            ? 0
              : f >= 2147483647.0  ? INT32_MAX
              : f <= -2147483648.0 ? INT32_MIN
                                   : static_cast<int32_t>(f);
    } else if (position->GETVALUE(kValueLong, &frame, 4, kAnchorFrameStart) != kResultOk) {
      return kResultFailed;
    }
    const uint32_t target =
        static_cast<uint32_t>(frame) * static_cast<uint32_t>(format().iBytesPerFrame) + dataStart_;
    return stream_->SETPOSITION(target);
  }

  ZELRESULT BESTCHUNKSIZE(uint32_t* size) override {
    if (size == nullptr) return kResultFailed;
    *size = 0x00010000;
    return kResultOk;
  }

 private:
  bool asStored() const { return (readFlags_ & kReadAsStored) != 0; }
  const ZELSOUNDFORMAT& format() const { return soundInstance(this->owner())->format; }

  Ref<IZELSTREAM> stream_;
  bool opened_ = false;
  uint32_t dataStart_ = 0;
  uint32_t dataLength_ = 0;
  uint32_t readFlags_ = 0;
};

}  // namespace tav
