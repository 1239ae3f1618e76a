// The decompressor of an encoding whose data comes in fixed units (a sample,
// a frame, a packet of every channel): CANINFLATE by the encoding table,
// decoding in whole units through the shared input/output buffers. A codec
// supplies its units and its decoding step:
//
//   static constexpr const ZELID& kClassId;
//   static bool channelsOk(int32_t channels);
//   // Stored bytes of a unit and the 16-bit words it decodes to, by the
//   // container's format code.
//   static uint32_t unitBytes(uint32_t channels, uint32_t formatCode);
//   static uint32_t unitSlots(uint32_t channels, uint32_t formatCode);
//   static void decoded(ZELSOUNDFORMAT& f);         // the decoded description
//   struct State {
//     void begin(uint32_t channels, uint32_t formatCode);  // or ZELRESULT begin(...)
//     void decode(const uint8_t* in, uint32_t units, int16_t* out);
//   };
//
// A State that decodes ahead (frame/ahead.h) has instead
//     void begin(uint32_t channels, uint32_t formatCode, uint32_t dataBytes);
//     // Decodes at least one and at most `units` units at out, given that
//     // `whole` units lie at in, placing staged samples through io
//     // (InflateBuffers::place); returns how many.
//     uint32_t decodeAhead(const uint8_t* in, uint32_t whole, uint32_t units,
//                          InflateBuffers& io, int16_t* out);
//     void end();  // ENDINFLATE: stops its threads
//
// and, where only some layouts of its encoding are its own,
//   static ZELRESULT decodes(IZELDICT* dict);  // kResultCannotInflate for the others
#pragma once

#include <algorithm>
#include <type_traits>

#include "frame/decompressor.h"
#include "frame/encodings.h"

namespace tav {

// Whether the search dictionary describes data of the decoder's encoding.
ZELRESULT acceptsEncoding(IZELDICT* dict, const ZELID& decoder);

// The decoded description: samples of the given width; the frame count the
// parser derived from the stored units stays.
void decodedLayout(ZELSOUNDFORMAT& f, const ZELID& decoder, int32_t bits);

template <class Codec>
class UnitDecoder final : public Object<UnitDecoder<Codec>, IZELSOUNDDECOMPRESS> {
  using Base = Object<UnitDecoder<Codec>, IZELSOUNDDECOMPRESS>;

 public:
  explicit UnitDecoder(void* owner) : Base(owner) {}
  ~UnitDecoder() { io_.end(this->owner()); }

  ZELRESULT CANINFLATE(IZELDICT* dict) override {
    ZELRESULT r = acceptsEncoding(dict, Codec::kClassId);
    if constexpr (requires { Codec::decodes(dict); }) {
      if (r == kResultOk) r = Codec::decodes(dict);
    }
    if (r != kResultOk) return r;
    return rewriteHeader(this->owner(), dict, Codec::decoded);
  }

  ZELRESULT BEGININFLATE(IZELSTREAM*, IZELSTREAM* output, IZELDICT* dict) override {
    if (dict == nullptr) return kResultFailed;
    // The sample type here is the decoded one (none: the host's layout); the
    // container's format code tells stored layouts apart.
    int32_t size = 0, channels = 0, formatCode = 0;
    ZELRESULT r = getLong(dict, "SoundHeader_iSize", size);
    if (r == kResultOk) r = getLong(dict, "SoundHeader_iNumChannels", channels);
    if (r == kResultOk) r = getLong(dict, "SoundHeader_iFormatCode", formatCode);
    if (r != kResultOk) return r;
    if (!Codec::channelsOk(channels) || size < 0) return kResultFailed;
    const uint32_t n = static_cast<uint32_t>(channels);
    const uint32_t code = static_cast<uint32_t>(formatCode);
    unitBytes_ = Codec::unitBytes(n, code);
    unitSlots_ = Codec::unitSlots(n, code);
    if (unitBytes_ == 0 || unitSlots_ > kOutputSlots) return kResultFailed;
    dataLeft_ = static_cast<uint32_t>(size);
    if constexpr (requires { state_.begin(n, code, dataLeft_); }) {
      state_.begin(n, code, dataLeft_);
    } else if constexpr (std::is_same_v<decltype(state_.begin(n, code)), ZELRESULT>) {
      if ((r = state_.begin(n, code)) != kResultOk) return r;
    } else {
      state_.begin(n, code);
    }
    return io_.begin(this->owner(), output, dataLeft_, unitBytes_);
  }

  ZELRESULT DOINFLATE(IZELSTREAM* input, IZELSTREAM*) override {
    if (!io_.ready()) return kResultOutOfMemory;
    return io_.run(this->owner(), input,
                   [this](const uint8_t* in, uint32_t avail, int16_t* out, uint32_t space) {
                     DecodeStep s;
                     // A unit cut by the end of the data is not decoded.
                     if (dataLeft_ < unitBytes_) return kind(s, DecodeStep::kDone);
                     if (avail < unitBytes_) return kind(s, DecodeStep::kNeedInput);
                     uint32_t units =
                         std::min({avail / unitBytes_, dataLeft_ / unitBytes_, space / unitSlots_});
                     if (units == 0) return kind(s, DecodeStep::kFull);
                     if constexpr (requires { state_.decodeAhead(in, units, units, io_, out); }) {
                       units = state_.decodeAhead(in, std::min(avail, dataLeft_) / unitBytes_,
                                                  units, io_, out);
                     } else {
                       state_.decode(in, units, out);
                     }
                     s.consumed = units * unitBytes_;
                     s.produced = units * unitSlots_;
                     dataLeft_ -= s.consumed;
                     return s;
                   });
  }

  ZELRESULT ENDINFLATE(IZELSTREAM*, IZELSTREAM*) override {
    if constexpr (requires { state_.end(); }) state_.end();
    return io_.end(this->owner());
  }
  ZELRESULT ABORTINFLATE() override { return kResultOk; }

 private:
  static DecodeStep kind(DecodeStep& s, DecodeStep::Kind k) {
    s.kind = k;
    return s;
  }

  static constexpr uint32_t kOutputSlots = 8192;

  uint32_t dataLeft_ = 0;  // stored bytes not yet decoded
  uint32_t unitBytes_ = 1;
  uint32_t unitSlots_ = 1;
  typename Codec::State state_;
  int16_t outputBuffer_[kOutputSlots];
  InflateBuffers io_{outputBuffer_, kOutputSlots};
};

}  // namespace tav
