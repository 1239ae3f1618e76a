/*
 * Steps through a file's chunks by computing each header's position from the previous chunk's body
 * and size, so changing size_ between calls moves the next step.
 */
#include "frame/containers/chunks.h"

namespace tav {

ZELRESULT ChunkWalker::begin() {
  started_ = false;
  ended_ = false;
  return data_.stream()->GETEND(&end_);
}

uint32_t ChunkWalker::present() const {
  const uint64_t stop = uint64_t{body_} + size_;
  // With body 100, size 50 and end 120, this gives 20.
  return stop <= end_ ? size_ : (end_ > body_ ? end_ - body_ : 0);
}

ZELRESULT ChunkWalker::next() {
  uint64_t position = 0;
  // Odd bodies are padded: body 20 with size 5 leads to 26.
  if (started_) position = uint64_t{body_} + size_ + (size_ & 1u);
  // 64-bit sums cannot wrap, so every step lands past the previous header.
  ended_ = true;
  if (position + 8 > end_) return kResultFailed;
  ended_ = false;
  IZELSTREAM* stream = data_.stream();
  ZELRESULT r = stream->SETPOSITION(static_cast<uint32_t>(position));
  if (r != kResultOk) return r;
  uint32_t id = 0, size = 0, body = 0;
  if ((r = data_.READLONG(&id)) != kResultOk) return r;
  if ((r = data_.READLONG(&size)) != kResultOk) return r;
  if ((r = stream->GETPOSITION(&body)) != kResultOk) return r;
  // Stored only once all reads succeeded, so a stream error leaves the previous chunk current.
  id_ = id;
  size_ = size;
  body_ = body;
  started_ = true;
  ended_ = id != formId_ && id != dataId_ && uint64_t{body} + size > end_;
  return ended_ ? kResultFailed : kResultOk;
}

}  // namespace tav
