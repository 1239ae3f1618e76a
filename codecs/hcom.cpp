// HCOMDECODE: HCOM's Huffman codes (frame/hcom.h) into 16-bit samples. The
// stream is one code run, not units: the decoder reads the fork's header and
// dictionary itself and keeps its place in the bits across calls.
#include "frame/hcom.h"

#include "codecs/builders.h"
#include "frame/decoder.h"

namespace tav {
namespace {

// Decodes one mono HCOM stream through HcomStream and widens its 8-bit samples to 16 bits.
// BEGININFLATE resets the stream state and the byte count, then DOINFLATE runs a step function
// over whatever input and output space io_ offers. Because stream_, dataLeft_ and done_ persist
// between steps, input may be split at any byte.
void decodedHcom(ZELSOUNDFORMAT& f) {
  decodedLayout(f, CLSID_HCOMDECODE, 16);
}

class HcomDecoder final : public Object<HcomDecoder, IZELSOUNDDECOMPRESS> {
  using Base = Object<HcomDecoder, IZELSOUNDDECOMPRESS>;

 public:
  explicit HcomDecoder(void* owner) : Base(owner) {}
  ~HcomDecoder() { io_.end(owner()); }

  ZELRESULT CANINFLATE(IZELDICT* dict) override {
    const ZELRESULT r = acceptsEncoding(dict, CLSID_HCOMDECODE);
    if (r != kResultOk) return r;
    return rewriteHeader(owner(), dict, decodedHcom);
  }

  ZELRESULT BEGININFLATE(IZELSTREAM*, IZELSTREAM* output, IZELDICT* dict) override {
    if (dict == nullptr) return kResultFailed;
    int32_t size = 0, channels = 0;
    ZELRESULT r = getLong(dict, "SoundHeader_iSize", size);
    if (r == kResultOk) r = getLong(dict, "SoundHeader_iNumChannels", channels);
    if (r != kResultOk) return r;
    // The size must not be negative, since the cast below would turn -1 into 4294967295 bytes
    // left.
    if (channels != 1 || size < 0) return kResultFailed;
    dataLeft_ = static_cast<uint32_t>(size);
    stream_ = HcomStream{};
    done_ = false;
    return io_.begin(owner(), output, dataLeft_, 1);
  }

  ZELRESULT DOINFLATE(IZELSTREAM* input, IZELSTREAM*) override {
    if (!io_.ready()) return kResultOutOfMemory;
    return io_.run(owner(), input,
                   [this](const uint8_t* in, uint32_t avail, int16_t* out, uint32_t space) {
                     DecodeStep s;
                     if (done_) {
                       s.kind = DecodeStep::kDone;
                       return s;
                     }
                     if (avail > dataLeft_) avail = dataLeft_;
                     // samples_ holds 1024 entries, so a larger space is filled over several
                     // steps, each reporting kFull.
                     if (space > kSamples) space = kSamples;
                     const HcomStream::Step h = stream_.feed(in, avail, samples_, space);
                     // Flipping the top bit turns unsigned into signed: 0x80 gives 0, 0xFF gives
                     // 32512 and 0x00 gives -32768.
                     for (uint32_t i = 0; i < h.produced; ++i)
                       out[i] = static_cast<int16_t>((samples_[i] ^ 0x80) << 8);
                     s.consumed = h.consumed;
                     s.produced = h.produced;
                     dataLeft_ -= h.consumed;
                     // The order of these tests matters. Done comes before the check for exhausted
                     // data, so a stream ending exactly on its last byte succeeds. Full comes
                     // before it too, so running out of bytes is an error only when the step also
                     // left output space unfilled.
                     if (h.error != kResultOk) {
                       s.kind = DecodeStep::kError;
                       s.error = h.error;
                     } else if (h.done) {
                       done_ = true;
                       // This step may carry the last samples, so it reports kMore, and the next
                       // step reports kDone.
                       s.kind = DecodeStep::kMore;
                     } else if (h.produced == space) {
                       s.kind = DecodeStep::kFull;
                     } else if (dataLeft_ == 0) {
                       // The data ends before the last sample.
                       s.kind = DecodeStep::kError;
                       s.error = kResultEndOfStream;
                     } else {
                       s.kind = DecodeStep::kNeedInput;
                     }
                     return s;
                   });
  }

  ZELRESULT ENDINFLATE(IZELSTREAM*, IZELSTREAM*) override { return io_.end(owner()); }
  ZELRESULT ABORTINFLATE() override { return kResultOk; }

 private:
  static constexpr uint32_t kOutputSlots = 8192;
  static constexpr uint32_t kSamples = 1024;

  HcomStream stream_;
  uint32_t dataLeft_ = 0;  // stored bytes not yet taken
  bool done_ = false;
  uint8_t samples_[kSamples] = {};
  int16_t outputBuffer_[kOutputSlots];
  InflateBuffers io_{outputBuffer_, kOutputSlots};
};

}  // namespace
}  // namespace tav

TAV_DEFINE_BUILDER(HCOMDECODE, IZELSOUNDDECOMPRESS, tav::HcomDecoder)
