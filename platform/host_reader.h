// Host-side readers that serve a sound to a module writer: a sound made in
// memory, or the decoded samples of a module reader (taken through a stream
// receptor and passed on buffer by buffer, never held whole).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

namespace tavplatform {

// A marker of an in-memory sound.
struct SoundAnchor {
  int32_t frame = 0;
  std::string label;
};

// A sound made in memory: its description and its sample bytes in the host's
// layout (16-bit little-endian, 8-bit unsigned, wider samples little-endian).
struct MemorySound {
  ZELSOUNDFORMAT format{};
  std::vector<uint8_t> samples;
  std::vector<SoundAnchor> anchors;  // sent to a receptor that takes anchors
};

// The description of PCM samples in the host's layout; iSize is frames x
// bytes per frame.
ZELSOUNDFORMAT pcmFormat(int32_t rate, int32_t channels, int32_t bits, int32_t frames);

// The base of host-side readers: nothing to configure, one understood
// receptor (the sound buffer), empty options.
template <class Derived>
class HostReaderBase : public HostObject<Derived, IZELREADER> {
 public:
  explicit HostReaderBase(Host& host) : HostObject<Derived, IZELREADER>(host) {}
  static bool answers(const ZELID& iid) { return iid == IID_IZELREADER; }

  ZELRESULT COUNTUNDERSTOODRECEPTORIDS(uint32_t* count) override {
    if (count == nullptr) return kResultFailed;
    *count = 1;
    return kResultOk;
  }
  ZELRESULT GETNTHUNDERSTOODRECEPTORID(uint32_t index, ZELID* id) override {
    if (id == nullptr || index != 0) return kResultFailed;
    *id = IID_IZELRECEPTORSOUNDBUFFER;
    return kResultOk;
  }
  ZELRESULT SETREADERDATASOURCE(IZELDATAOBJECT*) override { return kResultOk; }
  ZELRESULT SETREADEROPTIONS(IZELDICT*) override { return kResultOk; }
  ZELRESULT GETREADEROPTIONS(IZELDICT** out) override { return GETDEFAULTREADEROPTIONS(out); }
  ZELRESULT GETDEFAULTREADEROPTIONS(IZELDICT** out) override {
    if (out == nullptr) return kResultFailed;
    *out = nullptr;
    Ref<IZELDICT> dict;
    const ZELRESULT r = this->host().newDict(dict);
    if (r == kResultOk) *out = dict.detach();
    return r;
  }
  ZELRESULT GETREADEROPTIONSFROMUSER(uint16_t, IZELDICT** out) override {
    if (out != nullptr) *out = nullptr;
    return kResultFailed;
  }
  ZELRESULT CANREAD(ZELSTORAGEMEDIUM*, uint32_t) override { return kResultCannotReadMedium; }
  ZELRESULT COUNTUSERSELECTORS(uint32_t* count) override {
    if (count != nullptr) *count = 0;
    return kResultFailed;
  }
  ZELRESULT GETNTHUSERSELECTOR(uint32_t, char* name, IZELDICT** out) override {
    if (name != nullptr) name[0] = 0;
    if (out != nullptr) *out = nullptr;
    return kResultFailed;
  }
  ZELRESULT SETCURRENTSELECTOR(IZELDICT*) override { return kResultFailed; }
};

// Offers a PCM sound in the host's layout to a buffer receptor (from its
// first byte) and hands over its description.
ZELRESULT announcePcm(IZELRECEPTORSOUNDBUFFER* receptor, ZELSOUNDFORMAT format);

// A reader over an in-memory sound.
ZELRESULT newMemorySoundReader(Host& host, MemorySound sound, Ref<IZELREADER>& out);

// What a decoding reader saw: the decompressor the source offered, and how
// many decoded float samples (FL32, FL64) came out at full scale, where
// values at and beyond ±1.0 are clipped.
struct DecodeWatch {
  ZELID decoder{};
  uint64_t fullScale = 0;
};

// Writer options asking for an encoding (the class that decodes it, null for
// integer PCM) at a width (0: the source's), with dither and the quick IMA
// codes when asked.
ZELRESULT newEncodingOptions(Host& host, const ZELID& encoding, int32_t bits, bool dither,
                             bool fast, Ref<IZELDICT>& out);

// A reader that serves the sound of a module reader decoded to PCM. Anchors
// the source sends reach the receptor's anchor receptor when it has one.
ZELRESULT newDecodingReader(Host& host, IZELREADER* source, Ref<IZELREADER>& out,
                            DecodeWatch* watch = nullptr);

}  // namespace tavplatform
