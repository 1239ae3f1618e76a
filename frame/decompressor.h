// What the two IMA decompressors share: the input block read from the
// compressed stream, the output buffer handed to the output stream, and the
// loop that alternates decoding, refilling and flushing.
#pragma once

#include <cstdint>
#include <cstring>

#include "frame/host.h"
#include "frame/object.h"

namespace tav {

// The private operation both decompressors add after IZELSOUNDDECOMPRESS.
struct IMADECOMPRESSOR : IZELSOUNDDECOMPRESS {
  virtual ZELRESULT P_FLUSHOUTPUTBUFFER() = 0;
};

// What one decoding step did and why it stopped.
struct DecodeStep {
  enum Kind {
    kMore,       // call again
    kFull,       // the output buffer cannot take the next unit: flush first
    kNeedInput,  // the buffered bytes do not hold the next unit
    kDone,       // the compressed data is used up
    kPause,      // this call's budget is spent
    kError,      // bad data: `error` says why
  };
  Kind kind = kMore;
  uint32_t consumed = 0;  // input bytes used
  uint32_t produced = 0;  // samples appended
  ZELRESULT error = kResultOk;
};

class InflateBuffers {
 public:
  InflateBuffers(int16_t* output, uint32_t capacity) : output_(output), capacity_(capacity) {}

  // Takes the output stream and sizes the input block to the whole data,
  // halving while the host refuses, never below minSize.
  ZELRESULT begin(void* instance, IZELSTREAM* output, uint32_t dataSize, uint32_t minSize);
  // Drops the output stream and frees the input block.
  ZELRESULT end(void* instance);
  bool ready() const { return handle_ != 0; }

  // One WRITE of the buffered samples; the untaken ones move to the start.
  ZELRESULT flush();
  // After bad data: what was decoded before it goes out first, and the
  // error comes from a call that finds nothing left buffered.
  ZELRESULT drainThenFail(ZELRESULT error) {
    if (count_ != 0) {
      ZELRESULT r = flush();
      if (r == kResultOk && count_ != 0) r = flush();
      if (r != kResultOk || count_ != 0) return r;
    }
    return error;
  }

  // Runs decode(in, avail, out, space) until the output stops taking samples,
  // the data ends, the budget is spent or an error occurs. Returns 0 to be
  // called again, kResultEndOfCompressedData once everything was delivered,
  // or the failing code.
  template <class Decode>
  ZELRESULT run(void* instance, IZELSTREAM* input, Decode&& decode);

  // Decoding ahead: n decoded samples already lie at `at`, in memory of the
  // decompressor's own that stays as it is until home(). Appends them at
  // `out`, the step's output position: without a copy where they follow the
  // buffered samples in memory or none are buffered (the buffered samples are
  // then taken from that memory), else by one. The writes are the same as if
  // the samples had been copied.
  void place(int16_t* out, int16_t* at, uint32_t n) {
    if (out == at) return;
    if (count_ == 0 && oddByte_ == 0) {
      base_ = at;
      return;
    }
    std::memcpy(out, at, 2 * size_t{n});
  }
  // Brings buffered samples taken from the decompressor's memory back into the
  // output buffer; returns the step's output position there. A step calls it
  // before it writes samples itself, and before that memory is written again.
  int16_t* home() {
    if (base_ != output_) {
      if (count_ != 0) std::memcpy(output_, base_, 2 * size_t{count_});
      base_ = output_;
    }
    return output_ + count_;
  }

  uint32_t outputCount() const { return count_; }
  const int16_t* output() const { return base_; }

 private:
  ZELRESULT refill(IZELSTREAM* input, uint8_t* base);

  int16_t* output_;
  int16_t* base_ = output_;  // the buffered samples: in output_, or placed
  uint32_t capacity_;
  uint32_t count_ = 0;    // samples waiting in output_
  uint32_t oddByte_ = 0;  // 1: the first sample's low byte was already taken
  uint32_t handle_ = 0;
  uint32_t size_ = 0;
  uint32_t pos_ = 0;  // next unread byte of the block
  uint32_t end_ = 0;  // end of the buffered bytes
  bool inputEnded_ = false;
  Ref<IZELSTREAM> outputStream_;
};

ZELRESULT getLong(IZELDICT* dict, const char* key, int32_t& value);

// The first half of CANINFLATE: the sample type and the output format code
// must both be ones the decompressor takes (kResultCannotInflate otherwise).
ZELRESULT checkInflatable(IZELDICT* dict, bool (*typeOk)(const ZELID&), bool (*codeOk)(uint32_t));
// The second half: reads the dictionary into a record, lets `decoded` turn it
// into the decoded sound's description and writes it back into the same
// dictionary.
ZELRESULT rewriteHeader(void* instance, IZELDICT* dict, void (*decoded)(ZELSOUNDFORMAT&));

// Locks the input block for the length of one call.
class BlockLock {
 public:
  BlockLock(IZELBLOCKMEMORY* memory, uint32_t handle)
      : memory_(memory), handle_(handle), base_(static_cast<uint8_t*>(memory->LOCKBLOCK(handle))) {}
  ~BlockLock() {
    if (base_ != nullptr) memory_->UNLOCKBLOCK(handle_);
  }
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;
  uint8_t* base() const { return base_; }

 private:
  IZELBLOCKMEMORY* memory_;
  uint32_t handle_;
  uint8_t* base_;
};

template <class Decode>
ZELRESULT InflateBuffers::run(void* instance, IZELSTREAM* input, Decode&& decode) {
  if (handle_ == 0) return kResultOutOfMemory;
  ZELRESULT r = kResultOk;
  // Flushes; when the output took only part, tries once more, so that the
  // output can say it is full. False: stop this call with r.
  const auto drainOutput = [this, &r] {
    r = flush();
    if (r == kResultOk && count_ != 0) r = flush();
    return r == kResultOk && count_ == 0;
  };
  if (count_ != 0 && !drainOutput()) return r;
  Ref<IZELBLOCKMEMORY> memory;
  r = blockMemory(instance, memory);
  if (r != kResultOk) return r;
  BlockLock lock(memory.get(), handle_);
  if (lock.base() == nullptr) return kResultOutOfMemory;
  bool ended = false;
  for (;;) {
    if (count_ == 0) base_ = output_;  // nothing placed is buffered
    const DecodeStep s =
        decode(lock.base() + pos_, end_ - pos_, base_ + count_, capacity_ - count_);
    pos_ += s.consumed;
    count_ += s.produced;
    if (s.kind == DecodeStep::kMore) continue;
    if (s.kind == DecodeStep::kFull) {
      // The untaken samples go first next time.
      if (!drainOutput()) return r;
      continue;
    }
    if (s.kind == DecodeStep::kNeedInput && !inputEnded_) {
      r = refill(input, lock.base());
      if (r != kResultOk) return r;  // decoded samples stay buffered for the next call
      continue;
    }
    if (s.kind == DecodeStep::kError) return drainThenFail(s.error);
    ended = s.kind != DecodeStep::kPause;
    break;
  }
  if (count_ != 0 && !drainOutput()) return r;
  return ended ? kResultEndOfCompressedData : kResultOk;
}

}  // namespace tav
