// The encoder of an encoding whose data comes in fixed units of frames (one
// frame, a WAVE block, an IMA4 packet of every channel): CANDEFLATE by the
// wanted output, input samples of any width in the host's layout taken to
// 32-bit left-justified values, and whole units encoded and written in
// batches. A codec supplies:
//
//   static bool accepts(const EncodeRequest& r);        // the wanted output is its own
//   static void encoded(const EncodeRequest& r, ZELSOUNDFORMAT& f);  // the encoded description
//   struct State {
//     ZELRESULT begin(const EncodeRequest& r, const ZELSOUNDFORMAT& encoded);
//     int32_t inputBits() const;   // samples reduced to this width first (0: kept)
//     uint32_t unitFrames() const;
//     uint32_t unitBytes() const;
//     void encode(const int32_t* frames, uint32_t units, uint8_t* out);
//   };
//   static constexpr bool kPadWithSilence;  // optional: a cut last unit padded with 0
//   static constexpr bool kFramesApart;     // optional: units of one frame, each encoded
//                                           // alone, so any run of them may go at once
// and, with kFramesApart, optionally
//   HostStore hostStore(uint32_t width) const;  // a loop from host samples of that width
//                                               // to encoded bytes in one pass (no dither)
#pragma once

#include <cstdint>
#include <cstring>

#include "frame/encodings.h"
#include "frame/host.h"
#include "frame/object.h"
#include "frame/ref.h"

namespace tav {

// What CANDEFLATE and BEGINDEFLATE read from the dictionary.
struct EncodeRequest {
  ZELSOUNDFORMAT source{};  // PCM in the host's layout
  ZELID encoding{};         // the decoder class of the output; null: plain PCM
  int32_t bits = 0;         // wanted bits per sample (0: the encoding's own)
  Container container = Container::kWave;
  bool dither = false;
  bool fast = false;
  int32_t compression = -1;  // the codec's level (-1: its default)
};

// Reads the request; fails when a key is missing or the source is not PCM
// the encoders take (1 to 32 bits, 1 to 256 channels).
ZELRESULT readEncodeRequest(void* instance, IZELDICT* dict, EncodeRequest& request);
// Writes the encoded description back into the dictionary.
ZELRESULT writeEncodedHeader(void* instance, IZELDICT* dict, const ZELSOUNDFORMAT& encoded);

// The encoded description's common fields: samples of `bits` (bytes of
// whole bytes), size from the frames, decoded by `decoder`.
void encodedLayout(ZELSOUNDFORMAT& f, const ZELID& decoder, int32_t bits);

// Host-layout samples of `width` bytes (8-bit unsigned, wider little-endian
// signed) into 32-bit left-justified values; the plain loop is the reference
// of the vector one.
void loadHostSamples(const uint8_t* in, uint32_t count, uint32_t width, int32_t* out);
void loadHostSamplesPlain(const uint8_t* in, uint32_t count, uint32_t width, int32_t* out);

// Reduces 32-bit values to `bits`, rounding to nearest and saturating, with
// triangular dither of one step of the output when a generator is given.
// The results stay left-justified.
struct DitherNoise {
  uint64_t state = 0x9E3779B97F4A7C15u;  // fixed seed: the same input gives the same bytes
  constexpr uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state >> 32);
  }
};
// reduceWidthPlain is the reference, one sample at a time in 64 bits;
// reduceWidth gives the same values and leaves the generator where it does.
void reduceWidth(int32_t* samples, uint32_t count, int32_t bits, DitherNoise* dither);
void reduceWidthPlain(int32_t* samples, uint32_t count, int32_t bits, DitherNoise* dither);

// Samples and encoded bytes one batch holds: the codec's, or 64 KiB.
template <class Codec>
constexpr uint32_t batchSamples() {
  if constexpr (requires { Codec::kBatchSamples; }) return Codec::kBatchSamples;
  return 64 * 1024;
}
template <class Codec>
constexpr uint32_t batchBytes() {
  if constexpr (requires { Codec::kBatchBytes; }) return Codec::kBatchBytes;
  return 64 * 1024;
}

// Host-layout samples straight to encoded bytes: what loadHostSamples,
// reduceWidth and the codec's encode give, in one pass.
using HostStore = void (*)(const uint8_t* in, uint32_t count, uint8_t* out);

// Whether every unit is one frame encoded on its own (kFramesApart): whole
// frames then go from the input to the encoded bytes without the batch.
template <class Codec>
constexpr bool framesApart() {
  if constexpr (requires { Codec::kFramesApart; }) return Codec::kFramesApart;
  return false;
}

// Whether a cut last unit is padded with silence (kPadWithSilence): for
// codecs whose readers elsewhere decode whole units past the frame count.
template <class Codec>
constexpr bool padsWithSilence() {
  if constexpr (requires { Codec::kPadWithSilence; }) return Codec::kPadWithSilence;
  return false;
}

template <class Codec>
class UnitEncoder final : public Object<UnitEncoder<Codec>, IZELSOUNDCOMPRESS> {
  using Base = Object<UnitEncoder<Codec>, IZELSOUNDCOMPRESS>;

 public:
  explicit UnitEncoder(void* owner) : Base(owner) {}

  ZELRESULT CANDEFLATE(IZELDICT* dict) override {
    EncodeRequest request;
    ZELSOUNDFORMAT encoded{};
    const ZELRESULT r = accept(dict, request, encoded);
    return r != kResultOk ? r : writeEncodedHeader(this->owner(), dict, encoded);
  }

  // The dictionary is the one CANDEFLATE rewrote: the source's fields come
  // from the request's copy it keeps, so BEGINDEFLATE takes either.
  ZELRESULT BEGINDEFLATE(IZELSTREAM*, IZELSTREAM*, IZELDICT* dict) override {
    begun_ = false;
    EncodeRequest request;
    ZELSOUNDFORMAT encoded{};
    ZELRESULT r = accept(dict, request, encoded);
    if (r == kResultOk) r = state_.begin(request, encoded);
    if (r != kResultOk) return r;
    channels_ = static_cast<uint32_t>(request.source.iNumChannels);
    width_ = static_cast<uint32_t>(request.source.iBytesPerSample);
    unitSamples_ = state_.unitFrames() * channels_;
    if (unitSamples_ == 0 || unitSamples_ > kSamples || state_.unitBytes() > kOutputBytes)
      return kResultFailed;
    if (framesApart<Codec>() && unitSamples_ > kDirectSamples) return kResultFailed;
    batchUnits_ = kSamples / unitSamples_;
    if (batchUnits_ > kOutputBytes / state_.unitBytes())
      batchUnits_ = kOutputBytes / state_.unitBytes();
    count_ = 0;
    held_ = 0;
    carried_ = 0;
    dither_ = DitherNoise{};
    // Samples no wider than the codec's input are exact already: nothing to
    // reduce. Dither only where bits are lost: widening and keeping stay exact.
    const int32_t bits = state_.inputBits();
    reduceTo_ = bits > 0 && bits < 32 && 8 * width_ > static_cast<uint32_t>(bits) ? bits : 0;
    ditherOn_ = request.dither && reduceTo_ != 0 && request.source.iBitsPerSample > reduceTo_;
    hostStore_ = nullptr;
    if constexpr (requires { state_.hostStore(width_); }) {
      if (!ditherOn_) hostStore_ = state_.hostStore(width_);
    }
    begun_ = true;
    return kResultOk;
  }

  ZELRESULT DODEFLATE(IZELSTREAM* input, IZELSTREAM* output) override {
    if (!begun_ || input == nullptr || output == nullptr) return kResultFailed;
    for (;;) {
      uint8_t raw[4096];
      // A sample split by the end of the last read waits in carry_.
      std::memcpy(raw, carry_, carried_);
      uint32_t got = 0;
      const uint32_t want = static_cast<uint32_t>(sizeof raw) - carried_;
      const ZELRESULT r = input->READ(raw + carried_, want, &got);
      if (r != kResultOk && r != kResultEndOfStream) {
        writeHeld(output);  // what came before the failure is written, as it was made
        return r;
      }
      if (got == 0) return writeHeld(output);
      const uint32_t bytes = carried_ + got;
      const uint32_t samples = bytes / width_;
      carried_ = bytes - samples * width_;
      std::memcpy(carry_, raw + samples * width_, carried_);
      const ZELRESULT w = take(raw, samples, output);
      if (w != kResultOk) return w;
    }
  }

  ZELRESULT ENDDEFLATE(IZELSTREAM*, IZELSTREAM* output) override {
    if (!begun_) return kResultOk;
    begun_ = false;
    if (output == nullptr) return kResultFailed;
    // Whole units first; a partial frame is dropped, a partial unit padded
    // with its last frame (or silence, where the codec says so).
    count_ -= count_ % channels_;
    if (count_ == 0) return writeHeld(output);
    const uint32_t whole = count_ / unitSamples_ * unitSamples_;
    if (count_ != whole) {
      const int32_t* last = samples_ + count_ - channels_;
      for (uint32_t i = count_; i < whole + unitSamples_; ++i)
        samples_[i] = padsWithSilence<Codec>() ? 0 : last[(i - count_) % channels_];
      count_ = whole + unitSamples_;
    }
    const ZELRESULT r = flushUnits(output);
    return r != kResultOk ? r : writeHeld(output);
  }

  ZELRESULT ABORTDEFLATE() override {
    begun_ = false;
    count_ = 0;
    held_ = 0;
    return kResultOk;
  }

 private:
  // The request in the dictionary, when it is the codec's, and the
  // description of what the codec makes of it.
  ZELRESULT accept(IZELDICT* dict, EncodeRequest& request, ZELSOUNDFORMAT& encoded) {
    const ZELRESULT r = readEncodeRequest(this->owner(), dict, request);
    if (r != kResultOk) return r;
    if (!Codec::accepts(request)) return kResultCannotInflate;
    encoded = request.source;
    Codec::encoded(request, encoded);
    return kResultOk;
  }

  static constexpr uint32_t kSamples = batchSamples<Codec>();
  static constexpr uint32_t kOutputBytes = batchBytes<Codec>();
  // Encoded batches are written in pieces of up to this much (every call
  // ends with what it made written): fewer, larger writes.
  static constexpr uint32_t kHeldBytes = kOutputBytes < 256 * 1024 ? 256 * 1024 : kOutputBytes;

  // Samples taken through the small buffer at a time: it stays in the
  // first-level cache between loading, reducing and encoding.
  static constexpr uint32_t kDirectSamples = 2048;

  // Appends samples, encoding and writing every full batch.
  ZELRESULT take(const uint8_t* raw, uint32_t samples, IZELSTREAM* output) {
    if constexpr (framesApart<Codec>()) return takeFrames(raw, samples, output);
    return takeBatched(raw, samples, output);
  }

  // Whole frames go straight into output_; only a frame split between two
  // reads is gathered in samples_.
  ZELRESULT takeFrames(const uint8_t* raw, uint32_t samples, IZELSTREAM* output) {
    const uint32_t unitBytes = state_.unitBytes();
    while (samples != 0) {
      if (count_ == 0 && samples >= unitSamples_) {
        uint32_t room = (kHeldBytes - held_) / unitBytes;
        if (room == 0) {
          const ZELRESULT r = writeHeldAligned(output);
          if (r != kResultOk) return r;
          room = (kHeldBytes - held_) / unitBytes;
        }
        uint32_t units = samples / unitSamples_;
        if (units > room) units = room;
        encodeFrames(raw, units, output_ + held_);
        held_ += units * unitBytes;
        raw += units * unitSamples_ * width_;
        samples -= units * unitSamples_;
        continue;
      }
      const ZELRESULT r = holdSamples(raw, samples, unitSamples_, output);
      if (r != kResultOk) return r;
    }
    return kResultOk;
  }

  void encodeFrames(const uint8_t* raw, uint32_t units, uint8_t* out) {
    if (hostStore_ != nullptr) {
      hostStore_(raw, units * unitSamples_, out);
      return;
    }
    // At least one: a request holds at most 256 channels, and a frame is a unit.
    const uint32_t step = kDirectSamples / unitSamples_;
    int32_t work[kDirectSamples];
    while (units != 0) {
      const uint32_t u = units < step ? units : step;
      const uint32_t n = u * unitSamples_;
      loadHostSamples(raw, n, width_, work);
      if (reduceTo_ != 0) reduceWidth(work, n, reduceTo_, ditherOn_ ? &dither_ : nullptr);
      state_.encode(work, u, out);
      raw += n * width_;
      out += u * state_.unitBytes();
      units -= u;
    }
  }

  ZELRESULT takeBatched(const uint8_t* raw, uint32_t samples, IZELSTREAM* output) {
    const uint32_t batch = batchUnits_ * unitSamples_;
    while (samples != 0) {
      const ZELRESULT r = holdSamples(raw, samples, batch, output);
      if (r != kResultOk) return r;
    }
    return kResultOk;
  }

  // Takes samples after those held, up to full, at the wanted width; the
  // held units are encoded once full are held.
  ZELRESULT holdSamples(const uint8_t*& raw, uint32_t& samples, uint32_t full, IZELSTREAM* output) {
    const uint32_t room = full - count_;
    const uint32_t n = samples < room ? samples : room;
    loadHostSamples(raw, n, width_, samples_ + count_);
    if (reduceTo_ != 0)
      reduceWidth(samples_ + count_, n, reduceTo_, ditherOn_ ? &dither_ : nullptr);
    count_ += n;
    raw += n * width_;
    samples -= n;
    return count_ == full ? flushUnits(output) : kResultOk;
  }

  // Encodes the whole units after what output_ holds, writing what it
  // holds first when they would not fit.
  ZELRESULT flushUnits(IZELSTREAM* output) {
    const uint32_t units = count_ / unitSamples_;
    if (units == 0) return kResultOk;
    const uint32_t bytes = units * state_.unitBytes();
    if (held_ + bytes > kHeldBytes) {
      ZELRESULT r = writeHeldAligned(output);
      if (r == kResultOk && held_ + bytes > kHeldBytes) r = writeHeld(output);
      if (r != kResultOk) return r;
    }
    state_.encode(samples_, units, output_ + held_);
    held_ += bytes;
    const uint32_t rest = count_ - units * unitSamples_;
    std::memmove(samples_, samples_ + units * unitSamples_, rest * sizeof(int32_t));
    count_ = rest;
    return kResultOk;
  }

  // Writes what is held up to the last multiple of 64 KiB in the output (all
  // of it where there is none), the rest kept at the front: from the second
  // on, the writes of a full hold start and end on those steps, which the
  // page cache takes whole and a host's stream passes on without a copy.
  ZELRESULT writeHeldAligned(IZELSTREAM* output) {
    constexpr uint32_t kStep = 64 * 1024;
    uint32_t at = 0;
    if (held_ < 2 * kStep || output->GETPOSITION(&at) != kResultOk) return writeHeld(output);
    const uint64_t end = (uint64_t{at} + held_) / kStep * kStep;
    if (end <= at) return writeHeld(output);
    const uint32_t bytes = static_cast<uint32_t>(end - at);
    const uint32_t rest = held_ - bytes;
    held_ = 0;
    const ZELRESULT r = output->WRITE(output_, bytes, nullptr);
    if (r != kResultOk) return r;
    std::memmove(output_, output_ + bytes, rest);
    held_ = rest;
    return kResultOk;
  }

  ZELRESULT writeHeld(IZELSTREAM* output) {
    if (held_ == 0) return kResultOk;
    const uint32_t bytes = held_;
    held_ = 0;
    return output->WRITE(output_, bytes, nullptr);
  }

  bool begun_ = false;
  bool ditherOn_ = false;
  int32_t reduceTo_ = 0;
  HostStore hostStore_ = nullptr;
  uint32_t channels_ = 1;
  uint32_t width_ = 2;
  uint32_t unitSamples_ = 1;
  uint32_t batchUnits_ = 1;
  uint32_t count_ = 0;  // samples waiting in samples_
  uint32_t carried_ = 0;
  uint8_t carry_[4] = {};
  DitherNoise dither_;
  typename Codec::State state_;
  int32_t samples_[kSamples];
  uint32_t held_ = 0;  // encoded bytes waiting in output_
  uint8_t output_[kHeldBytes];
};

}  // namespace tav
