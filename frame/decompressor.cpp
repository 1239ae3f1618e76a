#include "frame/decompressor.h"

#include <cstring>

namespace tav {

namespace {
constexpr uint32_t kMaxInputBlock = 256 * 1024;
}

ZELRESULT InflateBuffers::begin(void* instance, IZELSTREAM* output, uint32_t dataSize,
                                uint32_t minSize) {
  count_ = 0;
  oddByte_ = 0;
  base_ = output_;
  // The output stream is held only once decoding can start: a failed begin
  // must not leave the stream and its decompressor holding each other.
  outputStream_.reset();
  Ref<IZELBLOCKMEMORY> memory;
  const ZELRESULT r = blockMemory(instance, memory);
  if (r != kResultOk) return r;
  if (handle_ == 0) {
    // Empty data still gets a small block, so that decoding reports the end.
    // Large data is read in pieces of at most kMaxInputBlock: refills go on
    // where a block ends, and a block that stays in the cache is faster than
    // one holding all the data.
    uint32_t size = dataSize != 0 ? dataSize : minSize;
    if (size > kMaxInputBlock) size = kMaxInputBlock;
    if (minSize > size) minSize = size;
    for (; size != 0 && size >= minSize; size >>= 1) {
      handle_ = memory->NEWBLOCK(size);
      if (handle_ != 0) break;
    }
    if (handle_ == 0) return kResultOutOfMemory;
    size_ = size;
  }
  outputStream_ = Ref<IZELSTREAM>::retain(output);
  pos_ = end_ = 0;
  inputEnded_ = false;
  return kResultOk;
}

ZELRESULT InflateBuffers::end(void* instance) {
  outputStream_.reset();
  count_ = 0;
  oddByte_ = 0;
  base_ = output_;
  if (handle_ == 0) return kResultOk;
  Ref<IZELBLOCKMEMORY> memory;
  const ZELRESULT r = blockMemory(instance, memory);
  if (r != kResultOk) return r;
  memory->FREEBLOCK(handle_);
  handle_ = 0;
  size_ = pos_ = end_ = 0;
  return kResultOk;
}

ZELRESULT InflateBuffers::flush() {
  if (!outputStream_) return kResultFailed;
  // An output that took an odd byte count already has the first byte of the
  // next sample: the next WRITE starts after it.
  const uint32_t bytes = 2 * count_ - oddByte_;
  uint32_t written = 0;
  const ZELRESULT r =
      outputStream_->WRITE(reinterpret_cast<const uint8_t*>(base_) + oddByte_, bytes, &written);
  if (r != kResultOk) return r;
  if (written > bytes) written = bytes;
  const uint32_t taken = written + oddByte_;
  oddByte_ = taken & 1;
  count_ -= taken / 2;
  if (base_ != output_) {
    base_ += taken / 2;  // placed samples stay where they are
  } else if (count_ != 0 && taken >= 2) {
    std::memmove(output_, output_ + taken / 2, 2 * size_t{count_});
  }
  return kResultOk;
}

ZELRESULT InflateBuffers::refill(IZELSTREAM* input, uint8_t* base) {
  // Keep the bytes of a unit cut by the end of the buffer and read after them.
  if (input == nullptr) return kResultFailed;
  const uint32_t left = end_ - pos_;
  if (left != 0 && pos_ != 0) std::memmove(base, base + pos_, left);
  pos_ = 0;
  end_ = left;
  if (end_ == size_) {  // the unit is larger than the whole block: the data ends here
    inputEnded_ = true;
    return kResultOk;
  }
  uint32_t got = 0;
  const ZELRESULT r = input->READ(base + end_, size_ - end_, &got);
  if (r != kResultOk && r != kResultEndOfStream) return r;
  if (got > size_ - end_) got = size_ - end_;
  end_ += got;
  // The end of the input, or an input that delivers nothing, ends the data.
  if (r == kResultEndOfStream || got == 0) inputEnded_ = true;
  return kResultOk;
}

}  // namespace tav

namespace tav {

ZELRESULT getLong(IZELDICT* dict, const char* key, int32_t& value) {
  return dict->GETVALUE(kValueLong, &value, 4, key);
}

ZELRESULT checkInflatable(IZELDICT* dict, bool (*typeOk)(const ZELID&), bool (*codeOk)(uint32_t)) {
  if (dict == nullptr) return kResultFailed;
  ZELID type{};
  ZELRESULT r = dict->GETVALUE(kValueId, &type, sizeof type, "SoundHeader_SampleType");
  if (r != kResultOk) return r;
  if (!typeOk(type)) return kResultCannotInflate;
  int32_t code = 0;
  r = getLong(dict, "SoundHeader_OutputFormatID", code);
  if (r != kResultOk) return r;
  return codeOk(static_cast<uint32_t>(code)) ? kResultOk : kResultCannotInflate;
}

ZELRESULT rewriteHeader(void* instance, IZELDICT* dict, void (*decoded)(ZELSOUNDFORMAT&)) {
  Ref<IDECOMPSERVICES> services;
  ZELRESULT r = newDecompServices(instance, services);
  if (r != kResultOk) return r;
  ZELSOUNDFORMAT format{};
  r = services->DICTTOSOUNDHEADER(dict, &format);
  if (r != kResultOk) return r;
  decoded(format);
  IZELDICT* target = dict;
  return services->SOUNDHEADERUPDATEDICT(&format, &target);
}

}  // namespace tav
