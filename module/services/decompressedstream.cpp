// The decompressed stream of CSOUNDSERVICES: READ runs the decompressor, which
// hands its samples back through WRITE straight into the READ caller's buffer.

#include <cstring>

#include "classes/builders.h"
#include "services/services.h"

namespace tav {

// Calls go in the order _INITIALIZE, OPEN, READ as often as needed, CLOSE; without a decompressor
// OPEN, READ and CLOSE return kResultNotInitialized. pendingBuffer_ and pendingCount_ link READ to
// WRITE: they describe the part of the caller's buffer still to be filled, and hold a request only
// while a READ runs.
class CSOUNDSERVICES_IZELSTREAM final
    : public Object<CSOUNDSERVICES_IZELSTREAM, IDECOMPRESSEDSTREAM> {
 public:
  explicit CSOUNDSERVICES_IZELSTREAM(void* owner) : Object(owner), output_(*this) {}
  ~CSOUNDSERVICES_IZELSTREAM() {
    // A stream released while open still ends its decompression here, while the members that
    // ENDINFLATE needs are alive.
    if (opened_ && decompressor_) decompressor_->ENDINFLATE(source_.get(), &output_);
  }

  ZELRESULT OPEN(uint32_t, uint32_t) override {
    if (!decompressor_) return kResultNotInitialized;
    if (opened_) return kResultAlreadyOpen;
    const ZELRESULT r = decompressor_->BEGININFLATE(source_.get(), &output_, headerDict_.get());
    if (r == kResultOk) opened_ = true;
    return r;
  }

  ZELRESULT CLOSE() override {
    if (!decompressor_) return kResultNotInitialized;
    if (!opened_) return kResultNotOpen;
    // Cleared before the call, so that the destructor does not call ENDINFLATE a second time if it
    // fails here.
    opened_ = false;
    return decompressor_->ENDINFLATE(source_.get(), &output_);
  }

  ZELRESULT READ(void* buffer, uint32_t count, uint32_t* read) override {
    ZELRESULT result = kResultOk;
    if (!decompressor_ || !opened_) {
      if (read != nullptr) *read = 0;
      return !decompressor_ ? kResultNotInitialized : kResultNotOpen;
    }
    if (buffer == nullptr && count != 0) {
      if (read != nullptr) *read = 0;
      return kResultFailed;
    }
    pendingBuffer_ = static_cast<uint8_t*>(buffer);
    pendingCount_ = count;
    // Once the end was met the decompressor is not asked again. The read that met it returned its
    // bytes, perhaps fewer than asked, with kResultOk; later ones give kResultEndOfStream and 0
    // bytes.
    if (endReached_) {
      result = kResultEndOfStream;
    } else {
      // One DOINFLATE may deliver less than the request, so it is repeated until the buffer is
      // full. For a READ of 100 bytes and two WRITEs of 60, the first leaves 40 pending and the
      // second is cut to 40.
      while (pendingCount_ != 0) {
        const ZELRESULT r = decompressor_->DOINFLATE(source_.get(), &output_);
        if (r == kResultOk || r == kResultInflateMore) continue;
        // This is WRITE's own refusal handed back by the decompressor. With nothing left to fill
        // it is a normal end of the read; otherwise it is passed on as the result.
        if (r == kResultReadFull) {
          if (pendingCount_ != 0) result = r;
        } else if (r == kResultEndOfCompressedData) {
          endReached_ = true;
        } else {
          result = r;
        }
        break;
      }
    }
    // From here on a WRITE gets kResultNoReadPending, so the caller's buffer is not written to
    // after READ has returned.
    pendingBuffer_ = nullptr;
    position_ += count - pendingCount_;
    if (read != nullptr) *read = count - pendingCount_;
    pendingCount_ = 0;
    return result;
  }

  // Reports success with 0 bytes; samples are produced by READ alone.
  ZELRESULT READAHEAD(void*, uint32_t, uint32_t* read) override {
    if (read != nullptr) *read = 0;
    return kResultOk;
  }

  // Called by the decompressor, by way of output_, from inside READ's DOINFLATE. It takes no more
  // than READ still wants and reports that number in written; the bytes beyond it are not kept
  // here.
  ZELRESULT WRITE(const void* buffer, uint32_t count, uint32_t* written) override {
    if (written != nullptr) *written = 0;
    if (pendingBuffer_ == nullptr) return kResultNoReadPending;
    if (pendingCount_ == 0) return kResultReadFull;
    const uint32_t n = count < pendingCount_ ? count : pendingCount_;
    if (n != 0) {
      if (buffer == nullptr) return kResultFailed;
      std::memcpy(pendingBuffer_, buffer, n);
    }
    pendingBuffer_ += n;
    pendingCount_ -= n;
    if (written != nullptr) *written = n;
    return kResultOk;
  }

  // The stream cannot be positioned and has no known end; its position is
  // the count of bytes read, so a sound stream over it ends at the decoded
  // length the format names.
  ZELRESULT GETPOSITION(uint32_t* position) override {
    if (position != nullptr) *position = position_;
    return kResultOk;
  }
  ZELRESULT SETPOSITION(uint32_t) override { return kResultOk; }
  ZELRESULT GETEND(uint32_t* end) override {
    if (end != nullptr) *end = 0;
    return kResultOk;
  }
  ZELRESULT FLUSH() override { return kResultOk; }
  ZELRESULT GETMODES(uint32_t* mode, uint32_t* options) override {
    if (mode != nullptr) *mode = 0;
    if (options != nullptr) *options = 0;
    return kResultOk;
  }

  // Must come before OPEN. The stream holds references of its own to all three objects, which last
  // until it is destroyed or initialised again.
  ZELRESULT _INITIALIZE(IZELSOUNDDECOMPRESS* decompressor, IZELSTREAM* source,
                        IZELDICT* headerDict) override {
    decompressor_ = Ref<IZELSOUNDDECOMPRESS>::retain(decompressor);
    source_ = Ref<IZELSTREAM>::retain(source);
    headerDict_ = Ref<IZELDICT>::retain(headerDict);
    return kResultOk;
  }

 private:
  // What the decompressor writes into: this stream, without a reference of
  // its own, so that a stream released while open is not kept alive by its
  // own decompressor. It outlives the decompressor's reference to it.
  class Output final : public IZELSTREAM {
   public:
    explicit Output(CSOUNDSERVICES_IZELSTREAM& stream) : stream_(stream) {}
    ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override {
      return stream_.QUERYINTERFACE(iid, out);
    }
    uint32_t ADDREF() override { return 1; }
    uint32_t RELEASE() override { return 1; }
    ZELRESULT OPEN(uint32_t mode, uint32_t options) override { return stream_.OPEN(mode, options); }
    ZELRESULT CLOSE() override { return stream_.CLOSE(); }
    ZELRESULT READ(void* buffer, uint32_t count, uint32_t* read) override {
      return stream_.READ(buffer, count, read);
    }
    ZELRESULT READAHEAD(void* buffer, uint32_t count, uint32_t* read) override {
      return stream_.READAHEAD(buffer, count, read);
    }
    ZELRESULT WRITE(const void* buffer, uint32_t count, uint32_t* written) override {
      return stream_.WRITE(buffer, count, written);
    }
    ZELRESULT GETPOSITION(uint32_t* position) override { return stream_.GETPOSITION(position); }
    ZELRESULT SETPOSITION(uint32_t position) override { return stream_.SETPOSITION(position); }
    ZELRESULT GETEND(uint32_t* end) override { return stream_.GETEND(end); }
    ZELRESULT FLUSH() override { return stream_.FLUSH(); }
    ZELRESULT GETMODES(uint32_t* mode, uint32_t* options) override {
      return stream_.GETMODES(mode, options);
    }

   private:
    CSOUNDSERVICES_IZELSTREAM& stream_;
  };

  // Members are destroyed in reverse order, so output_, declared before decompressor_, still
  // exists when the decompressor is released.
  Output output_;
  uint8_t* pendingBuffer_ = nullptr;
  uint32_t pendingCount_ = 0;
  uint32_t position_ = 0;
  bool endReached_ = false;
  bool opened_ = false;
  Ref<IZELDICT> headerDict_;
  Ref<IZELSOUNDDECOMPRESS> decompressor_;
  Ref<IZELSTREAM> source_;
};

}  // namespace tav

TAV_DEFINE_BUILDER(CSOUNDSERVICES, IZELSTREAM, tav::CSOUNDSERVICES_IZELSTREAM)
