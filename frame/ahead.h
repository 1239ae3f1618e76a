// Decoding ahead on worker threads. A decompressor copies a batch of
// independent units out of its input block into memory of its own and has it
// decoded, piece by piece, into a staging buffer, while the caller hands out
// the pieces already done. Workers run only the job on those buffers; every
// host call stays on the caller's thread. The threads start with the first
// batch and are joined by stop() and the destructor.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace tav {

class AheadPool {
 public:
  static constexpr uint32_t kMaxPieces = 64;
  static constexpr uint32_t kMaxWorkers = 3;
  using Job = void (*)(void* context, uint32_t piece);

  AheadPool() = default;
  AheadPool(const AheadPool&) = delete;
  AheadPool& operator=(const AheadPool&) = delete;
  ~AheadPool() { stop(); }

  // The workers a decode may use: one less than the hardware threads, or
  // than TAVSOUND_DECODE_THREADS when it is set (1: the caller's thread
  // alone), capped; zero on one core, where decoding ahead would only add a
  // copy.
  static uint32_t workersFor();

  // Waits for the batch before, then starts `pieces` (at most kMaxPieces)
  // runs of job(context, piece), each once, on the workers or the caller.
  // False when no worker thread runs: the caller then decodes as before.
  bool start(uint32_t pieces, Job job, void* context);
  // start() for `units` cut into at most `pieces` runs of perPiece units
  // each (the last may be shorter); perPiece is set before the job can read
  // it. The pieces started, 0 when no worker runs.
  uint32_t startUnits(uint32_t units, uint32_t pieces, uint32_t& perPiece, Job job, void* context) {
    perPiece = (units + pieces - 1) / pieces;
    const uint32_t n = (units + perPiece - 1) / perPiece;
    return start(n, job, context) ? n : 0;
  }
  // Returns once piece p of the batch is done; the caller asks for the
  // pieces in order. Workers take pieces from the front, in the order the
  // caller needs them, so that it mostly finds them done; a piece no worker
  // has taken yet (the workers are busy or get no processor) the caller runs
  // at once, and while p runs on a worker it runs one from the back rather
  // than wait (on two processors the caller and one worker share the
  // decoding).
  void wait(uint32_t p);
  // Drops the pieces not yet taken and waits for the ones running.
  void finish();
  // finish(), and joins the threads.
  void stop();

 private:
  void work();
  // With lock held: runs piece p, the lock released meanwhile.
  void run(std::unique_lock<std::mutex>& lock, uint32_t p);

  std::mutex mutex_;
  std::condition_variable work_;  // a batch has pieces to take, or stop
  std::condition_variable done_;  // a piece is done
  Job job_ = nullptr;
  void* context_ = nullptr;
  uint32_t pieces_ = 0;
  uint32_t front_ = 0;    // pieces before it taken
  uint32_t back_ = 0;     // pieces from it on taken from the back, or dropped by finish()
  uint32_t running_ = 0;  // pieces taken and not done
  bool finished_[kMaxPieces] = {};
  bool stopping_ = false;
  bool waiting_ = false;  // the caller waits on done_
  uint32_t started_ = 0;
  std::thread threads_[kMaxWorkers];
};

// A batch's staging memory, made at its first use, with the input's bytes
// copied in. False when the memory cannot be had.
template <class Stage>
bool stageInput(std::unique_ptr<Stage>& stage, const uint8_t* in, size_t bytes) {
  if (!stage) stage.reset(new (std::nothrow) Stage);
  if (!stage) return false;
  std::copy_n(in, bytes, stage->in);
  return true;
}

}  // namespace tav
