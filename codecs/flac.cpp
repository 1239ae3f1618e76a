// FLACFRAMES: FLAC's frames through libFLAC's stream decoder. Frames vary in
// size, so the decoder takes the whole file as its data (the parser puts the
// data at offset 0) and libFLAC pulls the bytes from the input stream as it
// needs them. Samples of up to 16 bits decode to 16-bit words, wider ones to
// 32-bit words, left-aligned.
#include <FLAC/stream_decoder.h>

#include <cstring>
#include <memory>

#include "codecs/builders.h"
#include "frame/decoder.h"
#include "frame/decompressor.h"

namespace tav {
namespace {

struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
};
using DecoderHandle = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>;

int32_t decodedBits(int32_t storedBits) {
  return storedBits > 16 ? 32 : 16;
}

void decodedFlac(ZELSOUNDFORMAT& f) {
  decodedLayout(f, CLSID_FLACFRAMES, decodedBits(f.iBitsPerSample));
}

class FlacDecoder final : public Object<FlacDecoder, IZELSOUNDDECOMPRESS> {
  using Base = Object<FlacDecoder, IZELSOUNDDECOMPRESS>;

 public:
  explicit FlacDecoder(void* owner) : Base(owner) {}
  ~FlacDecoder() { io_.end(this->owner()); }

  ZELRESULT CANINFLATE(IZELDICT* dict) override {
    const ZELRESULT r = acceptsEncoding(dict, CLSID_FLACFRAMES);
    if (r != kResultOk) return r;
    return rewriteHeader(this->owner(), dict, decodedFlac);
  }

  ZELRESULT BEGININFLATE(IZELSTREAM*, IZELSTREAM* output, IZELDICT* dict) override {
    if (dict == nullptr) return kResultFailed;
    int32_t size = 0, channels = 0, bits = 0, frames = 0;
    ZELRESULT r = getLong(dict, "SoundHeader_iSize", size);
    if (r == kResultOk) r = getLong(dict, "SoundHeader_iNumChannels", channels);
    if (r == kResultOk) r = getLong(dict, "SoundHeader_iBitsPerSample", bits);
    if (r == kResultOk) r = getLong(dict, "SoundHeader_iNumFrames", frames);
    if (r != kResultOk) return r;
    if (size < 0 || channels < 1 || channels > 8 || bits < 1 || bits > 32 || frames < 0)
      return kResultFailed;
    channels_ = static_cast<uint32_t>(channels);
    wide_ = decodedBits(bits) == 32;
    framesLeft_ = static_cast<uint32_t>(frames);
    bytesLeft_ = static_cast<uint32_t>(size);
    decoder_.reset(FLAC__stream_decoder_new());
    if (!decoder_) return kResultOutOfMemory;
    if (FLAC__stream_decoder_init_stream(decoder_.get(), readBytes, nullptr, nullptr, nullptr,
                                         nullptr, writeFrame, nullptr, noteError,
                                         this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
      return kResultFailed;
    // The input is pulled by libFLAC, not through the shared block.
    return io_.begin(this->owner(), output, 1, 1);
  }

  ZELRESULT DOINFLATE(IZELSTREAM* input, IZELSTREAM*) override {
    if (!io_.ready() || !decoder_) return kResultOutOfMemory;
    input_ = input;
    const ZELRESULT r = io_.run(this->owner(), input,
                                [this](const uint8_t*, uint32_t, int16_t* out, uint32_t space) {
                                  return step(out, space);
                                });
    input_ = nullptr;
    return r;
  }

  ZELRESULT ENDINFLATE(IZELSTREAM*, IZELSTREAM*) override {
    decoder_.reset();
    return io_.end(this->owner());
  }
  ZELRESULT ABORTINFLATE() override { return kResultOk; }

 private:
  // Hands out what the last frame left, then decodes the next one.
  DecodeStep step(int16_t* out, uint32_t space) {
    DecodeStep s;
    if (pendingPos_ < pendingCount_) {
      const uint32_t n = std::min(space, pendingCount_ - pendingPos_);
      if (n == 0) {
        s.kind = DecodeStep::kFull;
        return s;
      }
      std::memcpy(out, pending_.get() + pendingPos_, n * sizeof(int16_t));
      pendingPos_ += n;
      s.produced = n;
      return s;
    }
    if (framesLeft_ == 0) {
      s.kind = DecodeStep::kDone;
      return s;
    }
    pendingPos_ = pendingCount_ = 0;
    const bool ok = FLAC__stream_decoder_process_single(decoder_.get()) != 0;
    if (failure_ != kResultOk || !ok) {
      s.kind = DecodeStep::kError;
      s.error = failure_ != kResultOk ? failure_ : kResultFailed;
      return s;
    }
    // The stream ended before the frames counted up to its last whole frame
    // (a cut file's length is that frame's end): frames before it are
    // missing, so the stream is damaged, not short.
    if (pendingCount_ == 0 &&
        FLAC__stream_decoder_get_state(decoder_.get()) == FLAC__STREAM_DECODER_END_OF_STREAM) {
      s.kind = DecodeStep::kError;
      s.error = kResultFailed;
    }
    return s;
  }

  static FLAC__StreamDecoderReadStatus readBytes(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                 size_t* bytes, void* client) {
    auto* self = static_cast<FlacDecoder*>(client);
    uint32_t want = *bytes < self->bytesLeft_ ? static_cast<uint32_t>(*bytes) : self->bytesLeft_;
    *bytes = 0;
    if (want == 0 || self->input_ == nullptr) return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    uint32_t got = 0;
    const ZELRESULT r = self->input_->READ(buffer, want, &got);
    if (r != kResultOk && r != kResultEndOfStream) {
      self->failure_ = r;
      return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    if (got > want) got = want;
    self->bytesLeft_ -= got;
    *bytes = got;
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                    : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }

  static FLAC__StreamDecoderWriteStatus writeFrame(const FLAC__StreamDecoder*,
                                                   const FLAC__Frame* frame,
                                                   const FLAC__int32* const channel[],
                                                   void* client) {
    auto* self = static_cast<FlacDecoder*>(client);
    const FLAC__FrameHeader& h = frame->header;
    const uint32_t bits = h.bits_per_sample;
    // Every frame must be the sound STREAMINFO describes.
    if (h.channels != self->channels_ || bits == 0 || bits > (self->wide_ ? 32u : 16u) ||
        (self->wide_ && bits <= 16)) {
      self->failure_ = kResultFailed;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    uint32_t frames = h.blocksize;
    // Frames past STREAMINFO's count are not the sound.
    if (frames > self->framesLeft_) frames = self->framesLeft_;
    const uint32_t slots = frames * self->channels_ * (self->wide_ ? 2 : 1);
    if (slots > self->pendingCapacity_) {
      self->pending_.reset(new (std::nothrow) int16_t[slots]);
      if (!self->pending_) {
        self->pendingCapacity_ = 0;
        self->failure_ = kResultOutOfMemory;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
      }
      self->pendingCapacity_ = slots;
    }
    int16_t* out = self->pending_.get();
    const uint32_t shift = (self->wide_ ? 32 : 16) - bits;
    for (uint32_t i = 0; i < frames; ++i) {
      for (uint32_t c = 0; c < self->channels_; ++c) {
        const uint32_t v = static_cast<uint32_t>(channel[c][i]) << shift;
        if (self->wide_) {
          std::memcpy(out, &v, 4);
          out += 2;
        } else {
          *out++ = static_cast<int16_t>(static_cast<uint16_t>(v));
        }
      }
    }
    self->pendingCount_ = slots;
    self->framesLeft_ -= frames;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  static void noteError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    // A lost sync or a bad CRC: the samples would be wrong, so nothing past
    // it is delivered.
    auto* self = static_cast<FlacDecoder*>(client);
    if (self->failure_ == kResultOk) self->failure_ = kResultFailed;
  }

  static constexpr uint32_t kOutputSlots = 8192;

  DecoderHandle decoder_;
  IZELSTREAM* input_ = nullptr;  // during DOINFLATE only
  ZELRESULT failure_ = kResultOk;
  uint32_t channels_ = 1;
  bool wide_ = false;
  uint32_t framesLeft_ = 0;  // frames STREAMINFO counts not yet decoded
  uint32_t bytesLeft_ = 0;   // stored bytes not yet read
  std::unique_ptr<int16_t[]> pending_;
  uint32_t pendingCapacity_ = 0, pendingCount_ = 0, pendingPos_ = 0;
  int16_t outputBuffer_[kOutputSlots];
  InflateBuffers io_{outputBuffer_, kOutputSlots};
};

using FLACFRAMES_IZELSOUNDDECOMPRESS = FlacDecoder;

}  // namespace
}  // namespace tav

TAV_DEFINE_BUILDER(FLACFRAMES, IZELSOUNDDECOMPRESS, tav::FLACFRAMES_IZELSOUNDDECOMPRESS)
