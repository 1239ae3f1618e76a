/*
 * Pulls PCM from a source reader, changes its channel count, gain and rate, and pushes 32-bit PCM
 * to a target receptor. planProcessing comes first and fixes the output's format and length, which
 * the later steps hold to. In a read the source fills ProcessingReceptor, which passes whole
 * frames to Processor and on to the target; once the source's READ has succeeded, finish drains
 * the resampler and pads to the planned length. Without a target the same path only records the
 * peak, from which a second pass can take its scale. Markers and regions travel beside the samples
 * through MovingAnchorReceptor.
 */
#include "process.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "host_reader.h"
#include "resampler.h"
#include "tavsound/anchors.h"
#include "tavsound/rate.h"

namespace tavcore {

using tavplatform::Host;
using tavplatform::HostObject;
using tavplatform::Ref;

// An unknown name returns false and leaves *quality as it was.
bool qualityByName(const std::string& name, Quality* quality) {
  static constexpr struct {
    const char* name;
    Quality quality;
  } kNames[] = {{"quick", Quality::Quick},
                {"low", Quality::Low},
                {"medium", Quality::Medium},
                {"high", Quality::High},
                {"very-high", Quality::VeryHigh}};
  for (const auto& n : kNames) {
    if (name == n.name) {
      *quality = n.quality;
      return true;
    }
  }
  return false;
}

namespace {

constexpr double kFullScale = 2147483648.0;  // 2^31: 1.0 at 32 bits

// The 80-bit extended value of a positive rate.
void rateToExtended(double rate, uint8_t* be) {
  int e = 0;
  const double m = std::frexp(rate, &e);  // [0.5, 1)
  // For 44100.5 frexp gives about 0.6729 times 2^16, so the exponent written is 15. The fraction
  // times 2^64 lies in [2^63, 2^64): its top bit is set, as the extended format wants, and it
  // still fits 64 bits.
  tavrate::writeExtended(e - 1, static_cast<uint64_t>(std::ldexp(m, 64)), be);
}

}  // namespace

bool planProcessing(const Processing& processing, const ZELSOUNDFORMAT& in, ProcessPlan* plan,
                    std::string* why) {
  // Filled in locally and copied out at the end, so *plan is untouched when a check fails.
  ProcessPlan p;
  p.processing = processing;
  p.in = in;
  const int32_t inChannels = in.iNumChannels;
  const int32_t bits = in.iBitsPerSample;
  // The frame size is a divisor below, and decode knows only these four widths in packed form, a
  // 24-bit sample taking 3 bytes.
  if (inChannels < 1 || in.iBytesPerFrame != inChannels * in.iBytesPerSample ||
      (bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
      in.iBytesPerSample != (bits + 7) / 8) {
    *why = "cannot process " + std::to_string(bits) + "-bit samples of " +
           std::to_string(inChannels) + " channels";
    return false;
  }
  const int32_t channels = processing.channels != 0 ? processing.channels : inChannels;
  // feed has no mix from three or more channels to two: it copies equal counts, averages down to
  // one channel or doubles mono.
  if (channels == 2 && inChannels > 2) {
    *why = "--channels 2 takes a mono or stereo input, not " + std::to_string(inChannels) +
           " channels";
    return false;
  }
  p.inRate = tavrate::frameRateOf(in);
  p.outRate = processing.resamples() ? processing.rate : p.inRate;
  // Whole frames only: 1003 bytes of 4-byte frames count as 250, and the 3 bytes left over are
  // never processed.
  p.inFrames = in.iSize / in.iBytesPerFrame;
  p.resample = processing.resamples() && p.outRate != p.inRate;
  // Written as !(outRate >= 1) so that a NaN is refused too. The upper bound keeps the whole part
  // of the rate within int32_t for iFrameRate.
  if (p.resample && (p.inRate <= 0 || !(p.outRate >= 1) || p.outRate >= 2147483648.0)) {
    *why = "cannot resample from " + std::to_string(p.inRate) + " Hz";
    return false;
  }
  // As sox counts it: the input's length at the new rate, rounded.
  p.outFrames = p.resample ? static_cast<int64_t>(std::floor(
                                 static_cast<double>(p.inFrames) * p.outRate / p.inRate + 0.5))
                           : p.inFrames;
  const int64_t bytesPerFrame = 4 * int64_t{channels};
  // The int32_t casts of the frame count and byte size below rely on this limit. A stereo frame
  // takes 8 bytes, so at most 268435455 stereo frames pass.
  if (p.outFrames * bytesPerFrame > INT32_MAX) {
    *why = "the processed sound (" + std::to_string(p.outFrames) +
           " frames of 32-bit samples) is larger than 2 GiB";
    return false;
  }

  ZELSOUNDFORMAT& o = p.out;
  // Starts from the input's format, so fields not set below carry over unchanged.
  o = in;
  o.iBitsPerSample = 32;
  o.iBytesPerSample = 4;
  o.iNumChannels = channels;
  o.iBytesPerFrame = static_cast<int32_t>(bytesPerFrame);
  o.iNumFrames = static_cast<int32_t>(p.outFrames);
  o.iSize = static_cast<int32_t>(p.outFrames * bytesPerFrame);
  o.iOffset = 0;
  o.iPlaybackStart = o.iPlaybackStartFrame = 0;
  o.iPlaybackEnd = o.iSize;
  o.iPlaybackEndFrame = o.iNumFrames;
  o.iBlockAlign = 0;
  o.iDeclaredSize = 0;
  if (p.resample) {
    const double whole = std::floor(p.outRate);
    o.iFrameRate = static_cast<int32_t>(whole);
    // Cleared first, or the input's exact rate would survive beside the new one. A rate of 48000
    // leaves it zero; 44100.5 gives iFrameRate 44100 and the full value here.
    std::memset(o.iExactRate, 0, sizeof o.iExactRate);
    if (whole != p.outRate) rateToExtended(p.outRate, o.iExactRate);
  }
  // Computed in double because the product can pass the int32_t range, in which case the field
  // holds INT32_MAX.
  const double byteRate = std::floor(p.outRate) * static_cast<double>(bytesPerFrame);
  o.iByteRate = byteRate > INT32_MAX ? INT32_MAX : static_cast<int32_t>(byteRate);
  // The loop at its new frames, inside the sound.
  auto move = [&p](int32_t frame) {
    if (!p.resample) return frame;
    // From 44100 to 22050 Hz frame 1001 lands on 500.5 and rounds up to 501. The clamp stops
    // rounding or a loop past the end from pointing beyond outFrames.
    const double moved = std::floor(static_cast<double>(frame) * p.outRate / p.inRate + 0.5);
    return static_cast<int32_t>(std::clamp<double>(moved, 0, static_cast<double>(p.outFrames)));
  };
  o.iLoopStartFrame = move(in.iLoopStartFrame);
  o.iLoopEndFrame = move(in.iLoopEndFrame);
  // Byte positions are worked out again from the frames, since the input's were in its own frame
  // size.
  o.iLoopStart = o.iLoopStartFrame * o.iBytesPerFrame;
  o.iLoopEnd = o.iLoopEndFrame * o.iBytesPerFrame;
  *plan = p;
  return true;
}

namespace {

// A soxr_t, deleted through the loaded library.
struct SoxrDeleter {
  // May be null while the holder is empty, as in Processor before start; it is used only for a
  // live handle.
  const SoxrCalls* calls;
  void operator()(soxr_t s) const {
    if (s != nullptr) calls->destroy(s);
  }
};
using SoxrHolder = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

// The work on the samples: decode to double, mix, gain, resample, and hand
// the frames of the output on (as 32-bit PCM, or only measured).
class Processor {
 public:
  Processor(const ProcessPlan& plan, double scale, IZELRECEPTORSOUNDBUFFER* target,
            ProcessWatch* watch)
      : plan_(plan), target_(target), watch_(watch) {
    // The gain before the resampler, the normalising scale at the end: the
    // peak the first pass measured is then scaled exactly as measured.
    if (plan.processing.gain) multiplier_ = std::pow(10.0, plan.processing.gainDb / 20);
    // One factor does both the normalising and the step to integers: with scale 1 a sample of 0.5
    // becomes 1073741824. The gain stays apart in multiplier_, where 6 dB is about 1.995.
    scale_ = scale * kFullScale;
  }

  // Has to succeed before feed. When the rate stays the same soxr_ remains null, and feed and
  // finish take that as the sign to bypass the resampler.
  ZELRESULT start(std::string* why) {
    if (!plan_.resample) return kResultOk;
    const SoxrCalls* calls = soxrCalls(why);
    if (calls == nullptr) return kResultFailed;
    // Indexed by the Quality value, so the order here must be that of the enumerators.
    static constexpr unsigned long kRecipes[] = {SOXR_QQ, SOXR_LQ, SOXR_MQ, SOXR_HQ, SOXR_VHQ};
    const soxr_io_spec_t io = calls->ioSpec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality =
        calls->qualitySpec(kRecipes[static_cast<int>(plan_.processing.quality)], 0);
    soxr_error_t error = nullptr;
    // Made for the output's channel count, because feed mixes the channels before it resamples.
    soxr_ = SoxrHolder(calls->create(plan_.inRate, plan_.outRate, plan_.out.iNumChannels, &error,
                                     &io, &quality, nullptr),
                       SoxrDeleter{calls});
    if (error != nullptr || !soxr_) {
      *why = std::string("libsoxr: ") + (error ? error : "cannot make a resampler");
      soxr_.reset();
      return kResultFailed;
    }
    calls_ = calls;
    return kResultOk;
  }

  // Whole frames of the input in its layout.
  ZELRESULT feed(const uint8_t* bytes, size_t frames) {
    const size_t inCh = static_cast<size_t>(plan_.in.iNumChannels);
    const size_t outCh = static_cast<size_t>(plan_.out.iNumChannels);
    decoded_.resize(frames * inCh);
    decode(bytes, decoded_.size(), decoded_.data());
    mixed_.resize(frames * outCh);
    const double* in = decoded_.data();
    double* out = mixed_.data();
    const double m = multiplier_;
    if (outCh == inCh) {
      for (size_t i = 0; i < frames * inCh; ++i) out[i] = in[i] * m;
    } else if (outCh == 1) {
      // Dividing by the channel count keeps the mix from exceeding its loudest channel before
      // gain: 0.5 and 0.25 give 0.375.
      const double average = m / static_cast<double>(inCh);
      for (size_t f = 0; f < frames; ++f, in += inCh) {
        double sum = 0;
        for (size_t c = 0; c < inCh; ++c) sum += in[c];
        out[f] = sum * average;
      }
    } else {  // mono made stereo
      for (size_t f = 0; f < frames; ++f) out[2 * f] = out[2 * f + 1] = in[f] * m;
    }
    if (!soxr_) return emit(mixed_.data(), frames);
    return resample(mixed_.data(), frames);
  }

  // The resampler's tail, then silence up to the announced length.
  ZELRESULT finish() {
    ZELRESULT r = kResultOk;
    if (soxr_) r = resample(nullptr, 0);
    // The drain is over, so mixed_ can serve as a block of silence. emit cuts the last block: with
    // 9000 of 10000 frames out, it takes 1000 of the 4096. A source that delivered less than it
    // announced is filled up the same way.
    mixed_.assign(4096 * static_cast<size_t>(plan_.out.iNumChannels), 0.0);
    while (r == kResultOk && emitted_ < plan_.outFrames) r = emit(mixed_.data(), 4096);
    return r;
  }

  // The largest absolute value after mixing, gain and resampling, as a fraction of full scale and
  // without scale_. It is measured only when there is no target and otherwise stays 0.
  double peak() const { return peak_; }
  const std::string& error() const { return error_; }

 private:
  // count samples of the input's width, as fractions of full scale.
  void decode(const uint8_t* p, size_t count, double* out) const {
    switch (plan_.in.iBitsPerSample) {
      case 8:
        // 8-bit samples are unsigned around 128: 0 gives -1.0, 128 gives 0 and 255 gives
        // 0.9921875.
        for (size_t i = 0; i < count; ++i) out[i] = (p[i] - 128) / 128.0;
        return;
      case 16:
        // Low byte first; the cast to int16_t restores the sign, so bytes 00 80 (hex) give -32768
        // and thus -1.0.
        for (size_t i = 0; i < count; ++i, p += 2)
          out[i] = static_cast<int16_t>(p[0] | p[1] << 8) / 32768.0;
        return;
      case 24:
        // The three bytes go into the top of a 32-bit word, which puts the sign bit in its place
        // and lets the 32-bit divisor serve. Bytes 00 00 80 (hex) give -1.0.
        for (size_t i = 0; i < count; ++i, p += 3)
          out[i] = static_cast<int32_t>(uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 |
                                        uint32_t{p[2]} << 24) /
                   kFullScale;
        return;
      default:
        for (size_t i = 0; i < count; ++i, p += 4)
          out[i] = static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 |
                                        uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24) /
                   kFullScale;
        return;
    }
  }

  // frames null: the end of the input, the resampler drained.
  ZELRESULT resample(const double* frames, size_t count) {
    const size_t channels = static_cast<size_t>(plan_.out.iNumChannels);
    // Bounded: a large ratio takes the input in several calls.
    const size_t room = static_cast<size_t>(std::min(
                            static_cast<double>(count) * plan_.outRate / plan_.inRate, 65536.0)) +
                        1024;
    // Room for the output this call should make, capped at 65536 frames, and 1024 more: 16384
    // frames from 44100 to 88200 Hz get 32768 + 1024 = 33792. A drain has count 0 and works in
    // steps of 1024.
    resampled_.resize(room * channels);
    for (;;) {
      size_t used = 0, made = 0;
      // A null input tells soxr that no more will come, so it gives up the frames it still holds
      // back.
      const soxr_error_t e = calls_->process(soxr_.get(), frames, count, frames ? &used : nullptr,
                                             resampled_.data(), room, &made);
      if (e != nullptr) {
        error_ = std::string("libsoxr: ") + e;
        return kResultFailed;
      }
      const ZELRESULT r = emit(resampled_.data(), made);
      if (r != kResultOk) return r;
      if (frames != nullptr) {
        // No progress with room to spare: never loop on it.
        if (count != 0 && used == 0 && made == 0) {
          error_ = "libsoxr took no input";
          return kResultFailed;
        }
        frames += used * channels;
        count -= used;
        // A full buffer may mean that more output is waiting, so the loop ends only when all input
        // is taken and room is left over.
        if (count == 0 && made < room) return kResultOk;
      } else if (made == 0) {
        return kResultOk;
      }
    }
  }

  // Hands on frames up to the announced length; the rest is dropped.
  ZELRESULT emit(const double* frames, size_t count) {
    // The target was promised outFrames frames, so the excess is cut here: with 990 of 1000 out, a
    // block of 64 gives 10. emitted_ thus never passes outFrames and the difference never goes
    // negative. The measuring pass is cut alike, so its peak covers the same frames as the written
    // sound.
    const size_t n = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(count), plan_.outFrames - emitted_));
    emitted_ += static_cast<int64_t>(n);
    const size_t samples = n * static_cast<size_t>(plan_.out.iNumChannels);
    if (target_ == nullptr) {
      for (size_t i = 0; i < samples; ++i) peak_ = std::max(peak_, std::fabs(frames[i]));
      return kResultOk;
    }
    bytes_.resize(samples * 4);
    uint64_t clipped = 0;
    for (size_t i = 0; i < samples; ++i) {
      const double v = std::floor(frames[i] * scale_ + 0.5);
      // A normalised peak lands on full scale itself: clamped, not counted.
      clipped += (v > kFullScale) | (v < -kFullScale);
      // Clamped before the cast, since converting a double outside the int32_t range is undefined.
      // A value of 2147483648 becomes 2147483647 uncounted, while 2147483649 is also counted as
      // clipped.
      const uint32_t u =
          static_cast<uint32_t>(static_cast<int32_t>(std::clamp(v, -kFullScale, kFullScale - 1)));
      uint8_t* b = bytes_.data() + 4 * i;
      b[0] = static_cast<uint8_t>(u), b[1] = static_cast<uint8_t>(u >> 8);
      b[2] = static_cast<uint8_t>(u >> 16), b[3] = static_cast<uint8_t>(u >> 24);
    }
    if (watch_ != nullptr) watch_->clipped += clipped;
    size_t done = 0;
    // The target may grant less than is asked: 4000 bytes through buffers of 1024 take three full
    // rounds and one of 928.
    while (done < bytes_.size()) {
      const size_t remaining = bytes_.size() - done;
      void* buffer = nullptr;
      uint32_t size = 0;
      ZELRESULT r = target_->GETBUFFER(static_cast<int32_t>(remaining), &buffer, &size);
      if (r != kResultOk) return r;
      // An empty buffer would leave done where it is and the loop without an end.
      if (buffer == nullptr || size == 0) return kResultFailed;
      const size_t k = std::min<size_t>(size, remaining);
      std::memcpy(buffer, bytes_.data() + done, k);
      r = target_->BUFFERFILLED(buffer, static_cast<int32_t>(k));
      if (r != kResultOk) return r;
      done += k;
    }
    return kResultOk;
  }

  // A reference to the plan_ member of the owning ProcessingReceptor, which must therefore be
  // declared before its processor_ to be built first and destroyed last.
  const ProcessPlan& plan_;
  // Not retained here: the owning receptor's Ref keeps it alive. Null means measure only.
  IZELRECEPTORSOUNDBUFFER* target_;
  ProcessWatch* watch_;
  double multiplier_ = 1;
  double scale_ = kFullScale;
  const SoxrCalls* calls_ = nullptr;
  SoxrHolder soxr_{nullptr, SoxrDeleter{nullptr}};
  std::vector<double> decoded_, mixed_, resampled_;
  std::vector<uint8_t> bytes_;
  int64_t emitted_ = 0;
  double peak_ = 0;
  std::string error_;
};

// The target's anchor receptor with the frames of markers and regions moved
// to the new rate, and the channel mask left out when the channels change.
// The anchors are the reader's own dictionaries, passed once: changed in place.
class MovingAnchorReceptor final : public HostObject<MovingAnchorReceptor, IZELRECEPTORANCHOR> {
 public:
  MovingAnchorReceptor(Host& host, Ref<IZELRECEPTORANCHOR> inner, const ProcessPlan& plan)
      : HostObject(host), inner_(std::move(inner)), plan_(plan) {}
  static bool answers(const ZELID& iid) {
    return iid == IID_IZELRECEPTOR || iid == IID_IZELRECEPTORANCHOR;
  }
  ZELRESULT SETREFCON(void* refCon) override { return inner_->SETREFCON(refCon); }
  ZELRESULT SETSTATUS(void* status) override { return inner_->SETSTATUS(status); }
  ZELRESULT BEGIN(const TAVANCHORBOUNDS* requested, TAVANCHORBOUNDS* returned) override {
    return inner_->BEGIN(requested, returned);
  }
  ZELRESULT END() override { return inner_->END(); }

  ZELRESULT RECEIVEANCHOR(IZELDICT* anchor) override {
    if (anchor == nullptr) return inner_->RECEIVEANCHOR(anchor);
    ZELRESULT r = kResultOk;
    int32_t start = 0, length = 0;
    const bool hasStart = getLong(anchor, kAnchorFrameStart, &start);
    if (plan_.resample && hasStart) {
      const int32_t moved = move(start);
      r = anchor->PUTVALUE(kValueLong, &moved, 4, kAnchorFrameStart);
      if (r == kResultOk && getLong(anchor, kAnchorFrameLength, &length)) {
        // The length comes from the moved end, not from scaling the length, so that regions which
        // touch still touch. At half the rate start 101 and length 101 become start 51 and end
        // 101, thus length 50; the length scaled alone would round to 51 and reach one frame too
        // far.
        const int64_t end = std::min<int64_t>(move(int64_t{start} + length), plan_.outFrames);
        const int32_t movedLength = static_cast<int32_t>(std::max<int64_t>(end - moved, 0));
        r = anchor->PUTVALUE(kValueLong, &movedLength, 4, kAnchorFrameLength);
      }
    }
    int32_t info = 0;
    // A mask made for the old channel count would not fit the new one. Only a dictionary that
    // holds kSoundInfo is searched for it, and having no mask is no error.
    if (r == kResultOk && plan_.out.iNumChannels != plan_.in.iNumChannels &&
        getLong(anchor, kSoundInfo, &info)) {
      int32_t mask = 0;
      if (getLong(anchor, kChannelMask, &mask)) r = anchor->REMOVEKEY(kChannelMask);
    }
    // An anchor that could not be changed is not passed on; the failure goes back to the reader
    // instead.
    return r == kResultOk ? inner_->RECEIVEANCHOR(anchor) : r;
  }

 private:
  // The type is checked before the value is fetched, so an entry of another type counts as absent
  // and is left alone.
  static bool getLong(IZELDICT* dict, const char* key, int32_t* value) {
    uint32_t type = 0, size = 0;
    return dict->GETVALUEINFO(&type, &size, key) == kResultOk && type == kValueLong &&
           dict->GETVALUE(kValueLong, value, 4, key) == kResultOk;
  }
  // Rounds and clamps as planProcessing does for the loop, so a marker on a resampled loop point
  // stays on it. It takes 64 bits because start plus length can pass the int32_t range.
  int32_t move(int64_t frame) const {
    const double moved =
        std::floor(static_cast<double>(frame) * plan_.outRate / plan_.inRate + 0.5);
    return static_cast<int32_t>(std::clamp<double>(moved, 0, static_cast<double>(plan_.outFrames)));
  }

  Ref<IZELRECEPTORANCHOR> inner_;
  const ProcessPlan plan_;  // a copy: a reader may keep the receptor past the read
};

// The buffer receptor a processing reader gives its source: whole frames go
// through the processor to the target (none: only measured).
class ProcessingReceptor final : public HostObject<ProcessingReceptor, IZELRECEPTORSOUNDBUFFER> {
 public:
  ProcessingReceptor(Host& host, const ProcessPlan& plan, double scale,
                     IZELRECEPTORSOUNDBUFFER* target, ProcessWatch* watch)
      : HostObject(host),
        plan_(plan),
        target_(Ref<IZELRECEPTORSOUNDBUFFER>::retain(target)),
        processor_(plan_, scale, target, watch) {}
  static bool answers(const ZELID& iid) {
    return iid == IID_IZELRECEPTOR || iid == IID_IZELRECEPTORSOUNDBUFFER;
  }

  // The source may ask its receptor for the anchor interface. It is offered only when the target
  // has one, wrapped so that the frames are moved on the way; a measuring pass has no target and
  // so takes no anchors.
  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override {
    if (iid == nullptr || out == nullptr || *iid != IID_IZELRECEPTORANCHOR)
      return HostObject::QUERYINTERFACE(iid, out);
    *out = nullptr;
    if (!target_) return kResultNoInterface;
    Ref<IZELRECEPTORANCHOR> inner;
    const ZELRESULT r = target_->QUERYINTERFACE(iid, inner.putVoid());
    if (r != kResultOk || !inner) return r == kResultOk ? kResultNoInterface : r;
    auto* moving = new (std::nothrow) MovingAnchorReceptor(host(), std::move(inner), plan_);
    if (moving == nullptr) return kResultOutOfMemory;
    *out = static_cast<IZELRECEPTORANCHOR*>(moving);
    return kResultOk;
  }
  ZELRESULT SETREFCON(void*) override { return kResultOk; }
  ZELRESULT SETSTATUS(void*) override { return kResultOk; }

  ZELRESULT INQUIREFORMAT(uint32_t, int32_t*, uint32_t, uint32_t, int32_t*, uint32_t, ZELID*,
                          uint32_t, ZELID*) override {
    return kResultOk;
  }
  ZELRESULT SETFORMAT(ZELSOUNDFORMAT* format) override {
    if (format == nullptr || started_) return kResultFailed;
    // The plan was made of this source's announcement.
    const ZELSOUNDFORMAT& in = plan_.in;
    // The planned length and the decoding both rest on these fields, so a source that now
    // announces something else is refused.
    if (format->iNumChannels != in.iNumChannels || format->iBitsPerSample != in.iBitsPerSample ||
        format->iBytesPerFrame != in.iBytesPerFrame || format->iSize != in.iSize)
      return kResultFailed;
    // The resampler is made before the target hears of a format, so a missing library fails the
    // read with nothing announced. started_ then opens GETBUFFER, BUFFERFILLED and finish.
    ZELRESULT r = processor_.start(&error_);
    if (r == kResultOk && target_) r = tavplatform::announcePcm(target_.get(), plan_.out);
    started_ = r == kResultOk;
    return r;
  }
  ZELRESULT GETBUFFER(int32_t requested, void** buffer, uint32_t* size) override {
    if (buffer == nullptr || size == nullptr || !started_) return kResultFailed;
    const size_t frame = static_cast<size_t>(plan_.in.iBytesPerFrame);
    size_t want = requested > 0 ? static_cast<size_t>(requested) : frame;
    // A request of zero or less was turned into one frame; a large one is cut to 16384 frames,
    // which is 65536 bytes in 16-bit stereo.
    want = std::clamp<size_t>(want, 1, kChunkFrames * frame);
    // The new bytes go right behind those carried over, so a frame split between two calls lies in
    // one piece. The resize can move the storage, so a pointer from an earlier GETBUFFER is no
    // longer valid.
    input_.resize(carry_ + want);
    *buffer = input_.data() + carry_;
    *size = static_cast<uint32_t>(want);
    return kResultOk;
  }
  ZELRESULT BUFFERFILLED(void* buffer, int32_t count) override {
    // Only the pointer last handed out is accepted, with no more bytes than were granted.
    if (!started_ || buffer != input_.data() + carry_ || count < 0 ||
        carry_ + static_cast<size_t>(count) > input_.size())
      return kResultFailed;
    const size_t have = carry_ + static_cast<size_t>(count);
    const size_t frame = static_cast<size_t>(plan_.in.iBytesPerFrame);
    const size_t frames = have / frame;
    const ZELRESULT r = processor_.feed(input_.data(), frames);
    // The bytes of an unfinished frame move to the front for the next call: 1000 bytes of 6-byte
    // frames feed 166 frames and carry 4.
    carry_ = have - frames * frame;
    std::memmove(input_.data(), input_.data() + frames * frame, carry_);
    return r;
  }

  // Fails when the source ended without announcing a format, as nothing was started.
  ZELRESULT finish() { return started_ ? processor_.finish() : kResultFailed; }
  double peak() const { return processor_.peak(); }
  std::string error() const { return error_.empty() ? processor_.error() : error_; }

 private:
  static constexpr size_t kChunkFrames = 16384;
  const ProcessPlan plan_;  // a copy: a reader may keep the receptor past the read
  Ref<IZELRECEPTORSOUNDBUFFER> target_;
  Processor processor_;
  std::vector<uint8_t> input_;
  size_t carry_ = 0;
  bool started_ = false;
  std::string error_;
};

ZELRESULT runProcessing(Host& host, IZELREADER* source, const ProcessPlan& plan, double scale,
                        IZELRECEPTORSOUNDBUFFER* target, ProcessWatch* watch, double* peak,
                        std::string* why) {
  Ref<ProcessingReceptor> receptor = Ref<ProcessingReceptor>::adopt(
      new (std::nothrow) ProcessingReceptor(host, plan, scale, target, watch));
  if (!receptor) return kResultOutOfMemory;
  ZELRESULT r = source->READ(receptor.get(), &IID_IZELRECEPTORSOUNDBUFFER);
  // Only after a complete read: a failed one is not drained or padded. The peak and the reason are
  // handed back either way, so the peak counts only when the result is kResultOk.
  if (r == kResultOk) r = receptor->finish();
  if (peak != nullptr) *peak = receptor->peak();
  if (why != nullptr) *why = receptor->error();
  return r;
}

class ProcessingReader final : public tavplatform::HostReaderBase<ProcessingReader> {
 public:
  ProcessingReader(Host& host, IZELREADER* source, const ProcessPlan& plan, double scale,
                   ProcessWatch* watch)
      : HostReaderBase(host),
        source_(Ref<IZELREADER>::retain(source)),
        plan_(plan),
        scale_(scale),
        watch_(watch) {}

  ZELRESULT READ(IZELRECEPTOR* receptor, const ZELID* receptorId) override {
    if (receptor == nullptr || receptorId == nullptr) return kResultFailed;
    // The static_cast below depends on this check, since the receptor arrives as its base type.
    if (*receptorId != IID_IZELRECEPTORSOUNDBUFFER) return kResultFailed;
    std::string why;
    // Each READ builds a new receptor and Processor, so no carried bytes or frame counts pass from
    // one read to the next.
    const ZELRESULT r =
        runProcessing(host(), source_.get(), plan_, scale_,
                      static_cast<IZELRECEPTORSOUNDBUFFER*>(receptor), watch_, nullptr, &why);
    if (watch_ != nullptr && !why.empty()) watch_->error = why;
    return r;
  }

 private:
  Ref<IZELREADER> source_;
  const ProcessPlan plan_;
  const double scale_;
  // Not owned, so it has to outlive the reader.
  ProcessWatch* watch_;
};

// Takes the announced format and ends the read before any sample.
class ProbeReceptor final : public HostObject<ProbeReceptor, IZELRECEPTORSOUNDBUFFER> {
 public:
  explicit ProbeReceptor(Host& host) : HostObject(host) {}
  static bool answers(const ZELID& iid) {
    return iid == IID_IZELRECEPTOR || iid == IID_IZELRECEPTORSOUNDBUFFER;
  }
  ZELRESULT SETREFCON(void*) override { return kResultOk; }
  ZELRESULT SETSTATUS(void*) override { return kResultOk; }
  ZELRESULT INQUIREFORMAT(uint32_t, int32_t*, uint32_t, uint32_t, int32_t*, uint32_t, ZELID*,
                          uint32_t, ZELID*) override {
    return kResultOk;
  }
  ZELRESULT SETFORMAT(ZELSOUNDFORMAT* format) override {
    if (format == nullptr) return kResultFailed;
    format_ = *format;
    have_ = true;
    // Failing on purpose makes the source stop here; have_ tells this apart from a real failure.
    return kResultFailed;
  }
  ZELRESULT GETBUFFER(int32_t, void**, uint32_t*) override { return kResultFailed; }
  ZELRESULT BUFFERFILLED(void*, int32_t) override { return kResultFailed; }

  ZELSOUNDFORMAT format_{};
  bool have_ = false;
};

}  // namespace

ZELRESULT probeDecodedFormat(Host& host, IZELREADER* source, ZELSOUNDFORMAT* format) {
  Ref<ProbeReceptor> probe = Ref<ProbeReceptor>::adopt(new (std::nothrow) ProbeReceptor(host));
  if (!probe) return kResultOutOfMemory;
  const ZELRESULT r = source->READ(probe.get(), &IID_IZELRECEPTORSOUNDBUFFER);
  // Without a format the source's own failure is passed on, and a success becomes kResultFailed.
  // With one, the result of READ is ignored, because the probe itself made it fail.
  if (!probe->have_) return r == kResultOk ? kResultFailed : r;
  *format = probe->format_;
  return kResultOk;
}

ZELRESULT measurePeak(Host& host, IZELREADER* source, const ProcessPlan& plan, double* peak,
                      std::string* why) {
  // The null target turns the run into a measurement, in which the scale of 1.0 plays no part. A
  // peak of 0.5 means that a scale of 2 reaches full scale; silence gives 0, which cannot be
  // divided by.
  return runProcessing(host, source, plan, 1.0, nullptr, nullptr, peak, why);
}

ZELRESULT newProcessingReader(Host& host, IZELREADER* source, const ProcessPlan& plan, double scale,
                              ProcessWatch* watch, Ref<IZELREADER>& out) {
  // Emptied first, so a failure never leaves an earlier reader in out.
  out.reset();
  if (source == nullptr) return kResultFailed;
  out =
      Ref<IZELREADER>::adopt(new (std::nothrow) ProcessingReader(host, source, plan, scale, watch));
  return out ? kResultOk : kResultOutOfMemory;
}

}  // namespace tavcore
