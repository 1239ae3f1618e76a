// Host-side receptors: what a host application hands a reader's READ. Each is
// a counted host object (HostObject), so leak checks see it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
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

// IZELRECEPTORANCHOR that records what it gets: the markers, and the
// sound's description (tavsound/anchors.h) apart from them.
class AnchorRecorder final : public HostObject<AnchorRecorder, IZELRECEPTORANCHOR> {
 public:
  // Every number and text value of one anchor, by key.
  struct Values {
    std::map<std::string, int32_t> numbers;
    std::map<std::string, std::string> text;
    int32_t number(const char* key, int32_t absent = 0) const {
      const auto it = numbers.find(key);
      return it == numbers.end() ? absent : it->second;
    }
    std::string string(const char* key) const {
      const auto it = text.find(key);
      return it == text.end() ? std::string() : it->second;
    }
  };
  struct Anchor {
    int32_t frame = 0;
    std::string label;
    int32_t id = 0;
    bool hasId = false;
    Values values;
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
  bool hasInfo = false;  // a description came
  Values info;
  ZELRESULT beginResult = kResultOk;  // what BEGIN answers
};

namespace detail {
void recordOffer(OfferRecord& offer, uint32_t rateCount, const int32_t* rates, uint32_t bitCount,
                 const int32_t* bits, uint32_t typeCount, const ZELID* types,
                 uint32_t compressionCount, const ZELID* compressions);
// Answers a QUERYINTERFACE for IZELRECEPTORANCHOR (handled = true), with a
// recorder made on first use when enabled.
ZELRESULT answerAnchors(bool enabled, AnchorRecorder*& recorder, Host& host, const ZELID* iid,
                        void** out, bool* handled);
}  // namespace detail

// What the buffer and stream receptors share: the offer record, the choices
// of Derived::options, and the optional anchor receptor.
template <class Derived, class Iface>
class SoundReceptorBase : public HostObject<Derived, Iface> {
 public:
  explicit SoundReceptorBase(Host& host) : HostObject<Derived, Iface>(host) {}
  ~SoundReceptorBase() override {
    if (anchorRecorder) anchorRecorder->RELEASE();
  }

  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override {
    bool handled = false;
    const ZELRESULT r = detail::answerAnchors(self().options.anchors, anchorRecorder, this->host(),
                                              iid, out, &handled);
    if (!handled) return HostObject<Derived, Iface>::QUERYINTERFACE(iid, out);
    offer.calls.push_back("QUERYINTERFACE anchor");
    return r;
  }
  ZELRESULT SETREFCON(void*) override { return kResultOk; }
  ZELRESULT SETSTATUS(void*) override { return kResultOk; }
  ZELRESULT INQUIREFORMAT(uint32_t rateCount, int32_t* rates, uint32_t, uint32_t bitCount,
                          int32_t* bits, uint32_t typeCount, ZELID* types,
                          uint32_t compressionCount, ZELID* compressions) override {
    detail::recordOffer(offer, rateCount, rates, bitCount, bits, typeCount, types, compressionCount,
                        compressions);
    applyChoices(self().options.choices, typeCount, types, compressionCount, compressions);
    return kResultOk;
  }
  ZELRESULT SETFORMAT(ZELSOUNDFORMAT* format) override {
    offer.calls.push_back("SETFORMAT");
    if (format == nullptr) return kResultFailed;
    offer.format = *format;
    offer.formatSet = true;
    return kResultOk;
  }

  OfferRecord offer;
  AnchorRecorder* anchorRecorder = nullptr;  // when options.anchors; owned

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

// IZELRECEPTORSOUNDBUFFER that collects the delivered bytes.
class BufferReceptor final : public SoundReceptorBase<BufferReceptor, IZELRECEPTORSOUNDBUFFER> {
 public:
  struct Options {
    ReceptorChoices choices;
    uint32_t bufferSize = 65536;  // each GETBUFFER hands out at most this
    bool keepSamples = true;      // false: count the bytes, drop them
    bool anchors = false;         // answers IZELRECEPTORANCHOR with an AnchorRecorder
  };
  BufferReceptor(Host& host, Options options);
  static bool answers(const ZELID& iid) {
    return iid == IID_IZELRECEPTOR || iid == IID_IZELRECEPTORSOUNDBUFFER;
  }
  ZELRESULT GETBUFFER(int32_t requested, void** buffer, uint32_t* size) override;
  ZELRESULT BUFFERFILLED(void* buffer, int32_t count) override;

  Options options;
  std::vector<int32_t> requests;  // GETBUFFER's requested counts
  std::vector<int32_t> filled;    // BUFFERFILLED's counts
  std::vector<uint8_t> data;      // the delivered bytes (keepSamples)
  uint64_t bytes = 0;             // delivered bytes in all

 private:
  std::vector<uint8_t> buffer_;
};

// IZELRECEPTORSOUNDSTREAM: keeps the sound stream, drains it into bytes, or
// hands it to a callback inside RECEIVESOUNDSTREAM.
class StreamReceptor final : public SoundReceptorBase<StreamReceptor, IZELRECEPTORSOUNDSTREAM> {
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
  static bool answers(const ZELID& iid) {
    return iid == IID_IZELRECEPTOR || iid == IID_IZELRECEPTORSOUNDSTREAM;
  }
  ZELRESULT RECEIVESOUNDSTREAM(IZELSOUNDSTREAM* stream) override;

  Options options;
  Ref<IZELSOUNDSTREAM> kept;  // Mode::Keep
  std::vector<uint8_t> data;  // Mode::Drain
};

// Asks a module reader for the whole description (its receptor's anchor
// receptor then gets every marker, the loop's marked, and the description),
// and, with undecodable, for the header of a sound no decoder takes.
ZELRESULT askForDescription(Host& host, IZELREADER* reader, bool undecodable = false);

// Reads a sound stream to its end (kResultEndOfStream, or a read of 0 bytes)
// into out, in chunks of the stream's advised size.
ZELRESULT drainSoundStream(IZELSOUNDSTREAM* stream, std::vector<uint8_t>& out);

}  // namespace tavplatform
