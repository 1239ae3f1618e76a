// What an export is asked to write (the writer's options) and the search for
// the encoder that writes it, over the host's registry.
#pragma once

#include "frame/host.h"
#include "frame/object.h"
#include "frame/ref.h"

namespace tav {

struct OutputRequest {
  bool asked = false;  // an encoding or a width was asked for
  ZELID encoding{};
  int32_t bits = 0;
  bool dither = false;
  bool fast = false;
  bool aifc = false;         // AIFF: an AIFC form for PCM, asked on its own
  int32_t compression = -1;  // a codec's level, asked on its own (-1: its default)
};

// Reads the request from writer options; no encoding key means none asked.
ZELRESULT readOutputRequest(IZELDICT* options, OutputRequest& request);

// The decompressor of a stored encoding, by the container's code for it:
// the record then describes the decoded sound and iCompressionType names
// the decompressor.
ZELRESULT findDecoder(void* instance, uint32_t formatCode, ZELSOUNDFORMAT* format);

// The first encoder in the registry that takes `format` (PCM in the host's
// layout) to the request in the layout of sampleType; `encoded` gets the
// description of its output and `dict` the accepted dictionary.
ZELRESULT findEncoder(void* instance, const ZELSOUNDFORMAT& format, const ZELID& sampleType,
                      const OutputRequest& request, Ref<IZELSOUNDCOMPRESS>& encoder,
                      Ref<IZELDICT>& dict, ZELSOUNDFORMAT& encoded);

// An input stream over one buffer, for DODEFLATE: not counted (it lives in
// its owner), reads only.
class BufferInput final : public IZELSTREAM {
 public:
  void set(const void* data, uint32_t size) {
    data_ = static_cast<const uint8_t*>(data);
    size_ = size;
    pos_ = 0;
  }
  ZELRESULT QUERYINTERFACE(const ZELID*, void** out) override {
    if (out != nullptr) *out = nullptr;
    return kResultNoInterface;
  }
  uint32_t ADDREF() override { return 1; }
  uint32_t RELEASE() override { return 1; }
  ZELRESULT OPEN(uint32_t, uint32_t) override { return kResultOk; }
  ZELRESULT CLOSE() override { return kResultOk; }
  ZELRESULT READ(void* buffer, uint32_t count, uint32_t* read) override;
  ZELRESULT READAHEAD(void*, uint32_t, uint32_t* read) override {
    if (read != nullptr) *read = 0;
    return kResultFailed;
  }
  ZELRESULT WRITE(const void*, uint32_t, uint32_t* written) override {
    if (written != nullptr) *written = 0;
    return kResultFailed;
  }
  ZELRESULT GETPOSITION(uint32_t* position) override {
    if (position == nullptr) return kResultFailed;
    *position = pos_;
    return kResultOk;
  }
  ZELRESULT SETPOSITION(uint32_t) override { return kResultFailed; }
  ZELRESULT GETEND(uint32_t* end) override {
    if (end == nullptr) return kResultFailed;
    *end = size_;
    return kResultOk;
  }
  ZELRESULT FLUSH() override { return kResultOk; }
  ZELRESULT GETMODES(uint32_t* mode, uint32_t* options) override {
    if (mode != nullptr) *mode = kStreamOpenRead;
    if (options != nullptr) *options = 0;
    return kResultOk;
  }

 private:
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t pos_ = 0;
};

}  // namespace tav
