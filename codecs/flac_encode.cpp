// FLACFRAMES as an encoder: PCM in the host's layout into FLAC frames through
// libFLAC's stream encoder, at 8, 16 or 24 bits (a wider source rounded to
// 24, with dither when asked). The FLAC header writer has put "fLaC",
// STREAMINFO and the comments before the frames, so libFLAC's own header is
// not written; once the sound has been encoded, the STREAMINFO libFLAC ends
// with (frame sizes, MD5) is written over the header's, so the output must
// seek back. Frames vary in size: they go to the output as libFLAC makes them.
#include <FLAC/stream_encoder.h>

#include <cstring>
#include <memory>

#include "codecs/builders.h"
#include "frame/encoder.h"
#include "frame/flac.h"

namespace tav {
namespace {

struct EncoderDeleter {
  void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};
using EncoderHandle = std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter>;

constexpr int32_t kDefaultLevel = 5;

// libFLAC's block size at each level, set explicitly so the header's
// STREAMINFO states it before the first frame.
uint32_t blockFrames(int32_t level) {
  return level <= 2 ? 1152 : 4096;
}

// The width written: the one asked, else the source's, in whole bytes and at
// most 24 (wider samples are rounded to 24 bits).
int32_t outputBits(const EncodeRequest& r) {
  const int32_t bytes = ((r.bits != 0 ? r.bits : r.source.iBitsPerSample) + 7) / 8;
  return bytes >= 3 ? 24 : 8 * bytes;
}

int32_t levelOf(const EncodeRequest& r) {
  return r.compression < 0 ? kDefaultLevel : r.compression;
}

class FlacEncoder final : public Object<FlacEncoder, IZELSOUNDCOMPRESS> {
  using Base = Object<FlacEncoder, IZELSOUNDCOMPRESS>;

 public:
  explicit FlacEncoder(void* owner) : Base(owner) {}

  ZELRESULT CANDEFLATE(IZELDICT* dict) override {
    EncodeRequest request;
    ZELSOUNDFORMAT encoded{};
    const ZELRESULT r = accept(dict, request, encoded);
    return r != kResultOk ? r : writeEncodedHeader(this->owner(), dict, encoded);
  }

  ZELRESULT BEGINDEFLATE(IZELSTREAM*, IZELSTREAM* output, IZELDICT* dict) override {
    encoder_.reset();
    EncodeRequest request;
    ZELSOUNDFORMAT encoded{};
    ZELRESULT r = accept(dict, request, encoded);
    if (r != kResultOk) return r;
    channels_ = static_cast<uint32_t>(request.source.iNumChannels);
    width_ = static_cast<uint32_t>(request.source.iBytesPerSample);
    bits_ = encoded.iBitsPerSample;
    if (channels_ > kFlacMaxChannels || width_ == 0 || width_ > 4 ||
        static_cast<uint32_t>(encoded.iFrameRate) > kFlacMaxRate)
      return kResultFailed;
    // Narrowed only where bits are lost; dither only then.
    reduce_ = 8 * width_ > static_cast<uint32_t>(bits_);
    ditherOn_ = request.dither && reduce_;
    dither_ = DitherNoise{};
    carried_ = 0;
    failure_ = kResultOk;
    finished_ = false;
    haveInfo_ = false;
    encoder_.reset(FLAC__stream_encoder_new());
    if (!encoder_) return kResultOutOfMemory;
    FLAC__StreamEncoder* e = encoder_.get();
    const uint32_t rate = static_cast<uint32_t>(encoded.iFrameRate);
    const bool set =
        FLAC__stream_encoder_set_channels(e, channels_) &&
        FLAC__stream_encoder_set_bits_per_sample(e, static_cast<uint32_t>(bits_)) &&
        FLAC__stream_encoder_set_sample_rate(e, rate) &&
        FLAC__stream_encoder_set_compression_level(e, static_cast<uint32_t>(levelOf(request))) &&
        FLAC__stream_encoder_set_blocksize(e, static_cast<uint32_t>(encoded.iSamplesPerBlock)) &&
        // The subset's frame headers name rates up to 655350 Hz; past it the
        // frames take STREAMINFO's.
        FLAC__stream_encoder_set_streamable_subset(e, rate <= 655350) &&
        FLAC__stream_encoder_set_total_samples_estimate(
            e, static_cast<uint32_t>(request.source.iNumFrames));
    if (!set) return kResultFailed;
    output_ = output;
    initialising_ = true;
    const FLAC__StreamEncoderInitStatus status =
        FLAC__stream_encoder_init_stream(e, writeBytes, nullptr, nullptr, noteInfo, this);
    initialising_ = false;
    output_ = nullptr;
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
      const bool memory =
          FLAC__stream_encoder_get_state(e) == FLAC__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR;
      encoder_.reset();
      return memory ? kResultOutOfMemory : kResultFailed;
    }
    return kResultOk;
  }

  ZELRESULT DODEFLATE(IZELSTREAM* input, IZELSTREAM* output) override {
    if (!encoder_ || finished_ || input == nullptr || output == nullptr) return kResultFailed;
    output_ = output;
    const ZELRESULT r = take(input);
    output_ = nullptr;
    return r;
  }

  // The frames of what is left, then the finished STREAMINFO over the header's.
  ZELRESULT ENDDEFLATE(IZELSTREAM*, IZELSTREAM* output) override {
    if (!encoder_ || finished_) return kResultOk;
    if (output == nullptr) return kResultFailed;
    finished_ = true;
    output_ = output;
    const bool ok = FLAC__stream_encoder_finish(encoder_.get()) != 0;
    output_ = nullptr;
    encoder_.reset();
    if (failure_ != kResultOk) return failure_;
    if (!ok || !haveInfo_) return kResultFailed;
    return rewriteStreamInfo(output);
  }

  ZELRESULT ABORTDEFLATE() override {
    encoder_.reset();
    finished_ = true;
    return kResultOk;
  }

 private:
  // libFLAC finishes an encoder it deletes: done before the fields its
  // callbacks touch go.
  ~FlacEncoder() { encoder_.reset(); }
  friend Base;

  ZELRESULT accept(IZELDICT* dict, EncodeRequest& request, ZELSOUNDFORMAT& encoded) {
    const ZELRESULT r = readEncodeRequest(this->owner(), dict, request);
    if (r != kResultOk) return r;
    if (request.encoding != CLSID_FLACFRAMES || request.container != Container::kFlac)
      return kResultCannotInflate;
    if (request.bits < 0 || request.bits > 32) return kResultCannotInflate;
    encoded = request.source;
    encodedLayout(encoded, CLSID_FLACFRAMES, outputBits(request));
    encoded.iSamplesPerBlock = static_cast<int32_t>(blockFrames(levelOf(request)));
    return kResultOk;
  }

  // Reads the input to its end, whole frames to libFLAC; a frame split by
  // the end of a read waits for the rest.
  ZELRESULT take(IZELSTREAM* input) {
    const uint32_t frameBytes = width_ * channels_;
    const uint32_t batch = kSamples / channels_ * frameBytes;
    for (;;) {
      uint32_t got = 0;
      const ZELRESULT r = input->READ(raw_ + carried_, batch - carried_, &got);
      if (r != kResultOk && r != kResultEndOfStream) return r;
      if (got == 0) return kResultOk;
      const uint32_t bytes = carried_ + got;
      const uint32_t frames = bytes / frameBytes;
      const uint32_t samples = frames * channels_;
      loadHostSamples(raw_, samples, width_, samples_);
      if (reduce_) reduceWidth(samples_, samples, bits_, ditherOn_ ? &dither_ : nullptr);
      const uint32_t shift = 32u - static_cast<uint32_t>(bits_);
      for (uint32_t i = 0; i < samples; ++i) samples_[i] >>= shift;
      carried_ = bytes - frames * frameBytes;
      std::memmove(raw_, raw_ + frames * frameBytes, carried_);
      if (frames != 0 &&
          !FLAC__stream_encoder_process_interleaved(encoder_.get(), samples_, frames))
        return failure_ != kResultOk ? failure_ : kResultFailed;
    }
  }

  // The output must seek back: a file whose STREAMINFO lacks what libFLAC
  // found would differ from the one a seekable output gets.
  ZELRESULT rewriteStreamInfo(IZELSTREAM* output) {
    uint8_t body[kFlacStreamInfoBytes];
    packFlacStreamInfo(info_, body);
    uint32_t end = 0;
    ZELRESULT r = output->GETPOSITION(&end);
    if (r == kResultOk) r = output->SETPOSITION(kFlacStreamInfoAt);
    if (r == kResultOk) r = output->WRITE(body, sizeof body, nullptr);
    if (r == kResultOk) r = output->SETPOSITION(end);
    return r;
  }

  static FLAC__StreamEncoderWriteStatus writeBytes(const FLAC__StreamEncoder*,
                                                   const FLAC__byte buffer[], size_t bytes,
                                                   uint32_t, uint32_t, void* client) {
    auto* self = static_cast<FlacEncoder*>(client);
    // libFLAC's own "fLaC" and metadata: the header writer's stand in their place.
    if (self->initialising_) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    if (self->output_ == nullptr || bytes > UINT32_MAX) {
      self->failure_ = kResultFailed;
      return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    const ZELRESULT r = self->output_->WRITE(buffer, static_cast<uint32_t>(bytes), nullptr);
    if (r == kResultOk) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    self->failure_ = r;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }

  static void noteInfo(const FLAC__StreamEncoder*, const FLAC__StreamMetadata* metadata,
                       void* client) {
    auto* self = static_cast<FlacEncoder*>(client);
    if (metadata == nullptr || metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    const FLAC__StreamMetadata_StreamInfo& s = metadata->data.stream_info;
    self->info_.minBlock = s.min_blocksize;
    self->info_.maxBlock = s.max_blocksize;
    self->info_.minFrame = s.min_framesize;
    self->info_.maxFrame = s.max_framesize;
    self->info_.rate = s.sample_rate;
    self->info_.channels = s.channels;
    self->info_.bits = s.bits_per_sample;
    self->info_.total = s.total_samples;
    std::memcpy(self->info_.md5, s.md5sum, sizeof s.md5sum);
    self->haveInfo_ = true;
  }

  static constexpr uint32_t kSamples = 8192;

  EncoderHandle encoder_;
  IZELSTREAM* output_ = nullptr;  // during the calls that write
  bool initialising_ = false;
  bool finished_ = false;
  ZELRESULT failure_ = kResultOk;
  uint32_t channels_ = 1;
  uint32_t width_ = 2;
  int32_t bits_ = 16;
  bool reduce_ = false;
  bool ditherOn_ = false;
  DitherNoise dither_;
  FlacStreamInfo info_;
  bool haveInfo_ = false;
  uint32_t carried_ = 0;
  uint8_t raw_[kSamples * 4];
  FLAC__int32 samples_[kSamples];
};

static_assert(sizeof(FLAC__int32) == sizeof(int32_t));

using FLACFRAMES_IZELSOUNDCOMPRESS = FlacEncoder;

}  // namespace
}  // namespace tav

TAV_DEFINE_BUILDER(FLACFRAMES, IZELSOUNDCOMPRESS, tav::FLACFRAMES_IZELSOUNDCOMPRESS)
