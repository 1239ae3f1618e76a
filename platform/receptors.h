// Host-side receptors: what a host application hands a reader's READ. Each is
// a counted host object (HostObject), so leak checks see it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform.h"

namespace tavplatform {

// How a receptor answers INQUIREFORMAT.
struct ReceptorChoices {
  bool asStored = false;  // the file's own layout (class sample type) or the host's
  bool decoded = true;    // decoded by the offered decompressor, or the stored bytes
};

// Writes the choices into element 0 of the two identifier lists: as stored =
// the last non-null sample type, decoded = the last non-null compression.
void applyChoices(const ReceptorChoices& choices, uint32_t typeCount, ZELID* types,
                  uint32_t compressionCount, ZELID* compressions);

// What an offer looked like and what was chosen, for tests and the tool.
struct OfferRecord {
  bool inquired = false;
  bool formatSet = false;
  int32_t rate = 0;
  int32_t bits = 0;
  ZELID offeredSampleType{};       // the class's sample type (last in the list)
  ZELID offeredCompression{};      // the decompressor offered, or null
  ZELSOUNDFORMAT format{};         // as SETFORMAT gave it
  std::vector<std::string> calls;  // operation names in call order
};

// IZELRECEPTORANCHOR that records what it gets.
class AnchorRecorder final : public HostObject<AnchorRecorder, IZELRECEPTORANCHOR> {
 public:
  struct Anchor {
    int32_t frame = 0;
    std::string label;
    int32_t id = 0;
    bool hasId = false;
  };
  explicit AnchorRecorder(Host& host) : HostObject(host) {}
  static bool answers(const ZELID& iid) {
    return iid == IID_IZELRECEPTOR || iid == IID_IZELRECEPTORANCHOR;
  }

  ZELRESULT SETREFCON(void*) override { return kResultOk; }
  ZELRESULT SETSTATUS(void*) override { return kResultOk; }
  ZELRESULT BEGIN(const TAVANCHORBOUNDS* requested, TAVANCHORBOUNDS* returned) override;
  ZELRESULT RECEIVEANCHOR(IZELDICT* anchor) override;
  ZELRESULT END() override;

  int begins = 0, ends = 0;
  std::vector<Anchor> anchors;
  ZELRESULT beginResult = kResultOk;  // what BEGIN answers
};

// IZELRECEPTORSOUNDBUFFER that collects the delivered bytes.
class BufferReceptor final : public HostObject<BufferReceptor, IZELRECEPTORSOUNDBUFFER> {
 public:
  struct Options {
    ReceptorChoices choices;
    uint32_t bufferSize = 65536;  // each GETBUFFER hands out at most this
    bool keepSamples = true;      // false: count the bytes, drop them
    bool anchors = false;         // answers IZELRECEPTORANCHOR with an AnchorRecorder
  };
  BufferReceptor(Host& host, Options options);
  ~BufferReceptor() override;
  static bool answers(const ZELID& iid) {
    return iid == IID_IZELRECEPTOR || iid == IID_IZELRECEPTORSOUNDBUFFER;
  }
  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override;

  ZELRESULT SETREFCON(void*) override { return kResultOk; }
  ZELRESULT SETSTATUS(void*) override { return kResultOk; }
  ZELRESULT INQUIREFORMAT(uint32_t rateCount, int32_t* rates, uint32_t value, uint32_t bitCount,
                          int32_t* bits, uint32_t typeCount, ZELID* types,
                          uint32_t compressionCount, ZELID* compressions) override;
  ZELRESULT SETFORMAT(ZELSOUNDFORMAT* format) override;
  ZELRESULT GETBUFFER(int32_t requested, void** buffer, uint32_t* size) override;
  ZELRESULT BUFFERFILLED(void* buffer, int32_t count) override;

  Options options;
  OfferRecord offer;
  std::vector<int32_t> requests;             // GETBUFFER's requested counts
  std::vector<int32_t> filled;               // BUFFERFILLED's counts
  std::vector<uint8_t> data;                 // the delivered bytes (keepSamples)
  uint64_t bytes = 0;                        // delivered bytes in all
  AnchorRecorder* anchorRecorder = nullptr;  // when options.anchors; owned

 private:
  std::vector<uint8_t> buffer_;
};

// IZELRECEPTORSOUNDSTREAM: keeps the sound stream, drains it into bytes, or
// hands it to a callback inside RECEIVESOUNDSTREAM.
class StreamReceptor final : public HostObject<StreamReceptor, IZELRECEPTORSOUNDSTREAM> {
 public:
  enum class Mode { Ignore, Keep, Drain, Callback };
  using Pull = std::function<ZELRESULT(IZELSOUNDSTREAM* stream, const ZELSOUNDFORMAT& format)>;
  struct Options {
    ReceptorChoices choices;
    Mode mode = Mode::Drain;
    Pull pull;             // Mode::Callback
    bool anchors = false;  // answers IZELRECEPTORANCHOR with an AnchorRecorder
  };
  StreamReceptor(Host& host, Options options);
  ~StreamReceptor() override;
  static bool answers(const ZELID& iid) {
    return iid == IID_IZELRECEPTOR || iid == IID_IZELRECEPTORSOUNDSTREAM;
  }
  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override;

  ZELRESULT SETREFCON(void*) override { return kResultOk; }
  ZELRESULT SETSTATUS(void*) override { return kResultOk; }
  ZELRESULT INQUIREFORMAT(uint32_t rateCount, int32_t* rates, uint32_t value, uint32_t bitCount,
                          int32_t* bits, uint32_t typeCount, ZELID* types,
                          uint32_t compressionCount, ZELID* compressions) override;
  ZELRESULT SETFORMAT(ZELSOUNDFORMAT* format) override;
  ZELRESULT RECEIVESOUNDSTREAM(IZELSOUNDSTREAM* stream) override;

  Options options;
  OfferRecord offer;
  Ref<IZELSOUNDSTREAM> kept;  // Mode::Keep
  std::vector<uint8_t> data;  // Mode::Drain
  AnchorRecorder* anchorRecorder = nullptr;
};

// Reads a sound stream to its end (kResultEndOfStream, or a read of 0 bytes)
// into out, in chunks of the stream's advised size.
ZELRESULT drainSoundStream(IZELSOUNDSTREAM* stream, std::vector<uint8_t>& out);

}  // namespace tavplatform
