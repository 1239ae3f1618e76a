// IMAENCODE: IMA ADPCM blocks for WAVE and IMA4 packets for AIFC and snd,
// from 16-bit samples (wider ones rounded first). The search chooses the
// codes unless the request is fast.
#include "codecs/ima_encode.h"

#include <atomic>
#include <memory>
#include <new>
#include <thread>

#include "codecs/builders.h"
#include "frame/encoder.h"
#include "frame/threads.h"

namespace tav {
namespace {

// The block align libsndfile writes for a rate and channel count, doubled
// while it is too small for a header and a group of codes of every channel.
constexpr uint32_t waveImaBlockAlign(uint32_t rate, uint32_t channels) {
  const uint64_t p = uint64_t{rate} * channels;
  uint32_t align = p < 12000 ? 256 : p < 23000 ? 512 : p < 44000 ? 1024 : 2048;
  while (ImaBlockCoder::adpcmFramesPerBlock(align, channels) == 0 && align < 32768) align *= 2;
  return align;
}

// The channels of WAVE IMA ADPCM the encoder writes.
constexpr uint32_t kImaAdpcmMaxChannels = ImaBlockCoder::kMaxChannels;

struct ImaCodec {
  static bool adpcm(const EncodeRequest& r) { return r.encoding == CLSID_ADPCM; }
  static bool accepts(const EncodeRequest& r) {
    const int32_t channels = r.source.iNumChannels;
    if (r.bits != 0 && r.bits != 4) return false;
    // WAVE blocks: any channel count the block decoder reads (the headers of
    // every channel, then 4-byte groups of each in turn). IMA4: one or two
    // channels, what the packet decoder and ffmpeg's take.
    if (adpcm(r))
      return r.container == Container::kWave && channels >= 1 &&
             static_cast<uint32_t>(channels) <= kImaAdpcmMaxChannels &&
             ImaBlockCoder::adpcmFramesPerBlock(
                 waveImaBlockAlign(static_cast<uint32_t>(r.source.iFrameRate),
                                   static_cast<uint32_t>(channels)),
                 static_cast<uint32_t>(channels)) != 0;
    return r.encoding == CLSID_IMA4 && r.container != Container::kWave &&
           (channels == 1 || channels == 2);
  }
  static void encoded(const EncodeRequest& r, ZELSOUNDFORMAT& f) {
    const uint32_t channels = static_cast<uint32_t>(f.iNumChannels);
    const uint32_t frames = static_cast<uint32_t>(f.iNumFrames);
    encodedLayout(f, r.encoding, 4);
    if (adpcm(r)) {
      const uint32_t align = waveImaBlockAlign(static_cast<uint32_t>(f.iFrameRate), channels);
      const uint32_t perBlock = ImaBlockCoder::adpcmFramesPerBlock(align, channels);
      const uint32_t blocks = (frames + perBlock - 1) / perBlock;
      f.iBlockAlign = static_cast<int32_t>(align);
      f.iSize = static_cast<int32_t>(blocks * align);
      f.iBytesPerSample = 0;
      f.iBytesPerFrame = static_cast<int32_t>(align);
      f.iByteRate = static_cast<int32_t>(static_cast<uint64_t>(f.iFrameRate) * align / perBlock);
    } else {
      const uint32_t packets = (frames + kIma4PacketSamples - 1) / kIma4PacketSamples;
      f.iBitsPerSample = 16;  // IMA4 descriptions count decoded samples
      f.iBytesPerSample = 2;
      f.iBytesPerFrame = static_cast<int32_t>(kIma4PacketBytes * channels);
      f.iSize = static_cast<int32_t>(packets * kIma4PacketBytes * channels);
      f.iNumFrames = static_cast<int32_t>(packets * kIma4PacketSamples);
      f.iByteRate = static_cast<int32_t>(static_cast<uint64_t>(f.iFrameRate) * kIma4PacketBytes *
                                         channels / kIma4PacketSamples);
    }
    f.iPlaybackEnd = f.iSize;
    f.iPlaybackEndFrame = f.iNumFrames;
  }

  // Search batches hold many blocks, so that they can be shared out.
  static constexpr uint32_t kBatchSamples = 512 * 1024;
  static constexpr uint32_t kBatchBytes = 512 * 1024;

  // What one thread of the quick codes needs: its coder, a unit's bytes
  // for the units it codes only for their state, and the states its guess
  // gave (at the start and after each of the first units, every channel).
  static constexpr uint32_t kQuickChecks = 8;
  struct QuickWorker {
    ImaBlockCoder coder{nullptr};
    int16_t x[ImaBlockCoder::kMaxBlockSamples];
    ImaEncodeState start[ImaBlockCoder::kMaxChannels];
    ImaEncodeState after[kQuickChecks * ImaBlockCoder::kMaxChannels];
    std::unique_ptr<uint8_t[]> scratch;
    uint32_t bytes = 0;
    static QuickWorker* make(uint32_t bytes) {
      std::unique_ptr<QuickWorker> w(new (std::nothrow) QuickWorker);
      if (!w) return nullptr;
      w->scratch.reset(new (std::nothrow) uint8_t[bytes]);
      if (!w->scratch) return nullptr;
      w->bytes = bytes;
      return w.release();
    }
  };

  // What one thread of the search needs.
  struct Worker {
    ImaSearch search;
    ImaBlockCoder coder{&search};
    int16_t x[ImaBlockCoder::kMaxBlockSamples];
  };

  struct State {
    ZELRESULT begin(const EncodeRequest& r, const ZELSOUNDFORMAT& f) {
      adpcm_ = adpcm(r);
      search_ = !r.fast;
      channels_ = static_cast<uint32_t>(f.iNumChannels);
      align_ = adpcm_ ? static_cast<uint32_t>(f.iBlockAlign) : kIma4PacketBytes * channels_;
      frames_ = adpcm_ ? ImaBlockCoder::adpcmFramesPerBlock(align_, channels_) : kIma4PacketSamples;
      if (frames_ == 0) return kResultFailed;
      quick_ = ImaBlockCoder(nullptr);
      return kResultOk;
    }
    int32_t inputBits() const { return 16; }
    uint32_t unitFrames() const { return frames_; }
    uint32_t unitBytes() const { return align_; }

    // Quick codes run on from block to block, so they stay in order; the
    // search's blocks are independent and go to as many threads as pay.
    // Threads take small runs of blocks in turn until none are left, so one
    // that meets dearer blocks (or starts late) holds up no other; where the
    // bytes go does not depend on who codes them.
    void encode(const int32_t* in, uint32_t units, uint8_t* out) {
      if (!search_) return encodeQuick(in, units, out);
      uint32_t threads = usableCpus();
      if (threads > kMaxThreads) threads = kMaxThreads;
      if (threads > units / kUnitsPerThread) threads = units / kUnitsPerThread;
      if (threads <= 1) return encodeRange(own_.coder, own_.x, in, units, out);
      uint32_t run = units / (threads * kRunsPerThread);
      if (run == 0) run = 1;
      std::atomic<uint32_t> next{0};
      const auto share = [this, in, units, out, run, &next](Worker& w) {
        for (;;) {
          const uint32_t u = next.fetch_add(run, std::memory_order_relaxed);
          if (u >= units) return;
          encodeRange(w.coder, w.x, in + static_cast<size_t>(u) * frames_ * channels_,
                      units - u < run ? units - u : run, out + static_cast<size_t>(u) * align_);
        }
      };
      // Threads while workers and threads can be had; this one takes part
      // too, and takes what is left.
      uint32_t started = 0;
      std::thread pool[kMaxThreads];
      for (uint32_t t = 1; t < threads; ++t) {
        if (!workers_[t - 1]) workers_[t - 1].reset(new (std::nothrow) Worker);
        if (!workers_[t - 1]) break;
        Worker* w = workers_[t - 1].get();
        try {
          pool[started] = std::thread([&share, w] { share(*w); });
        } catch (...) {
          break;
        }
        ++started;
      }
      share(own_);
      for (uint32_t t = 0; t < started; ++t) pool[t].join();
    }

    // The quick codes carry their state from unit to unit, yet a run of
    // units started from a guess (the state after coding a few units before
    // it) almost always reaches the true state within its first unit. So
    // each thread codes one equal run from its guess, and then, in order,
    // every run whose guess was wrong is coded again from the true state
    // until its state meets the one the guess gave after the same unit:
    // from there on the codes are the same. The bytes are one thread's.
    void encodeQuick(const int32_t* in, uint32_t units, uint8_t* out) {
      uint32_t threads = usableCpus();
      if (threads > kMaxThreads) threads = kMaxThreads;
      if (threads > units * frames_ / kQuickFramesPerThread)
        threads = units * frames_ / kQuickFramesPerThread;
      if (threads <= 1) return encodeRange(quick_, quickX_, in, units, out);
      const uint32_t warm = frames_ >= kWarmFrames ? 1 : kWarmFrames / frames_;
      const auto at = [&](uint32_t t) {
        return static_cast<uint32_t>(uint64_t{units} * t / threads);
      };
      const auto guess = [&](QuickWorker& w, uint32_t first, uint32_t last) {
        const uint32_t from = first < warm ? 0 : first - warm;
        for (uint32_t c = 0; c < channels_; ++c) w.coder.carry(c, ImaEncodeState{});
        for (uint32_t u = from; u < first; ++u)
          encodeRange(w.coder, w.x, in + size_t{u} * frames_ * channels_, 1, w.scratch.get());
        for (uint32_t c = 0; c < channels_; ++c) w.start[c] = w.coder.carried(c);
        for (uint32_t u = first; u < last; ++u) {
          encodeRange(w.coder, w.x, in + size_t{u} * frames_ * channels_, 1,
                      out + size_t{u} * align_);
          if (u - first < kQuickChecks)
            for (uint32_t c = 0; c < channels_; ++c)
              w.after[(u - first) * channels_ + c] = w.coder.carried(c);
        }
      };
      uint32_t started = 0;
      std::thread pool[kMaxThreads];
      for (uint32_t t = 1; t < threads; ++t) {
        if (!quickWorkers_[t - 1] || quickWorkers_[t - 1]->bytes < align_)
          quickWorkers_[t - 1].reset(QuickWorker::make(align_));
        if (!quickWorkers_[t - 1]) break;
        QuickWorker* w = quickWorkers_[t - 1].get();
        try {
          pool[started] = std::thread([&guess, &at, w, t] { guess(*w, at(t), at(t + 1)); });
        } catch (...) {
          break;
        }
        ++started;
      }
      // This thread codes the first run from the true state, and whatever
      // runs no thread took.
      const uint32_t own = at(1), rest = at(started + 1);
      encodeRange(quick_, quickX_, in, own, out);
      for (uint32_t t = 0; t < started; ++t) pool[t].join();
      for (uint32_t t = 0; t < started; ++t) mend(*quickWorkers_[t], in, at(t + 1), at(t + 2), out);
      encodeRange(quick_, quickX_, in + size_t{rest} * frames_ * channels_, units - rest,
                  out + size_t{rest} * align_);
    }

    // With quick_ at the true state before unit `first`: codes the run
    // [first, last) again as far as its guess was wrong, leaving quick_ at
    // the true state after it.
    void mend(const QuickWorker& w, const int32_t* in, uint32_t first, uint32_t last,
              uint8_t* out) {
      const auto same = [this](const ImaEncodeState* s) {
        for (uint32_t c = 0; c < channels_; ++c) {
          const ImaEncodeState q = quick_.carried(c);
          if (q.predictor != s[c].predictor || q.row != s[c].row) return false;
        }
        return true;
      };
      bool met = same(w.start);
      for (uint32_t u = first; u < last && !met; ++u) {
        encodeRange(quick_, quickX_, in + size_t{u} * frames_ * channels_, 1,
                    out + size_t{u} * align_);
        if (u - first >= kQuickChecks) continue;  // past the states kept: to the end
        met = same(w.after + (u - first) * channels_);
      }
      if (met)
        for (uint32_t c = 0; c < channels_; ++c) quick_.carry(c, w.coder.carried(c));
    }

    void encodeRange(ImaBlockCoder& coder, int16_t* x, const int32_t* in, uint32_t units,
                     uint8_t* out) const {
      const uint32_t n = frames_ * channels_;
      for (uint32_t u = 0; u < units; ++u, in += n, out += align_) {
        for (uint32_t i = 0; i < n; ++i) x[i] = static_cast<int16_t>(in[i] >> 16);
        if (adpcm_) {
          coder.adpcmBlock(x, channels_, frames_, align_, out);
        } else {
          coder.ima4Packets(x, channels_, out);
        }
      }
    }

    static constexpr uint32_t kMaxThreads = 16;
    static constexpr uint32_t kUnitsPerThread = 4;
    static constexpr uint32_t kRunsPerThread = 16;  // runs a thread takes, on average
    // Frames a thread of quick codes is worth starting for, and the frames
    // coded before a run for its guess.
    static constexpr uint32_t kQuickFramesPerThread = 16 * 1024;
    static constexpr uint32_t kWarmFrames = 1024;

    bool adpcm_ = true;
    bool search_ = true;
    uint32_t channels_ = 1;
    uint32_t align_ = 256;
    uint32_t frames_ = 0;
    Worker own_;
    std::unique_ptr<Worker> workers_[kMaxThreads - 1];
    std::unique_ptr<QuickWorker> quickWorkers_[kMaxThreads - 1];
    ImaBlockCoder quick_{nullptr};
    int16_t quickX_[ImaBlockCoder::kMaxBlockSamples];
  };
};

using IMAENCODE_IZELSOUNDCOMPRESS = UnitEncoder<ImaCodec>;

}  // namespace
}  // namespace tav

TAV_DEFINE_BUILDER(IMAENCODE, IZELSOUNDCOMPRESS, tav::IMAENCODE_IZELSOUNDCOMPRESS)
