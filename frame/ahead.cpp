/*
 * Runs one batch of pieces at a time on a few worker threads, with the calling thread helping out.
 * start() publishes a batch under the mutex, workers and wait() claim indices from the range
 * front_ to back_, and run() executes each claim with the lock released. finish() empties that
 * range and waits for running_ to reach zero, which is why start() and stop() call it first.
 */
#include "frame/ahead.h"

#include <cstdlib>

#include "frame/threads.h"

namespace tav {

uint32_t AheadPool::workersFor() {
  unsigned long threads = usableCpus();
  if (const char* given = std::getenv("TAVSOUND_DECODE_THREADS")) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(given, &end, 10);
    // Only a whole number of at least 1 replaces the processor count; "4x" leaves it as it was.
    if (end != given && *end == '\0' && n >= 1) threads = n;
  }
  if (threads <= 1) return 0;
  // The caller counts as one thread: 4 gives 3 workers, 2 gives 1, and 16 is capped at
  // kMaxWorkers.
  return threads - 1 < kMaxWorkers ? static_cast<uint32_t>(threads - 1) : kMaxWorkers;
}

bool AheadPool::start(uint32_t pieces, Job job, void* context) {
  finish();
  if (started_ == 0) {
    const uint32_t wanted = workersFor();
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    for (; started_ < wanted; ++started_) {
      try {
        threads_[started_] = std::thread([this] { work(); });
      } catch (...) {
        // Threads created before the failure are kept and serve the batch.
        break;
      }
    }
    if (started_ == 0) return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = job;
    context_ = context;
    pieces_ = pieces < kMaxPieces ? pieces : kMaxPieces;
    front_ = 0;
    back_ = pieces_;
    for (uint32_t p = 0; p < pieces_; ++p) finished_[p] = false;
  }
  work_.notify_all();
  return true;
}

void AheadPool::run(std::unique_lock<std::mutex>& lock, uint32_t p) {
  // Counted before the lock is released, so finish() cannot return while the job still uses its
  // context.
  ++running_;
  const Job job = job_;
  void* context = context_;
  lock.unlock();
  job(context, p);
  lock.lock();
  --running_;
  finished_[p] = true;
  if (waiting_) done_.notify_all();
}

void AheadPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || front_ < back_; });
    if (stopping_) return;
    run(lock, front_++);
  }
}

void AheadPool::wait(uint32_t p) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (p >= pieces_) return;
  while (!finished_[p]) {
    // Takes the front piece, not necessarily p: with front_ 2 and p 3 it runs 2, then looks again.
    if (front_ <= p && p < back_) {
      run(lock, front_++);
    } else if (front_ < back_) {
      run(lock, --back_);  // p is running: a piece from the back meanwhile
    } else {
      waiting_ = true;
      done_.wait(lock);
      waiting_ = false;
    }
  }
}

void AheadPool::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  back_ = front_;  // nothing more is taken
  waiting_ = true;
  done_.wait(lock, [this] { return running_ == 0; });
  waiting_ = false;
}

void AheadPool::stop() {
  finish();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (uint32_t t = 0; t < started_; ++t) threads_[t].join();
  // Lets a later start() create threads again.
  started_ = 0;
}

}  // namespace tav
