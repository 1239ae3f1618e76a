// The reader of a container class: parses the file, offers the sound to a
// receptor and delivers the samples as it chose. One implementation; the
// parser, names and the anchors come from the class's traits.
#pragma once

#include <cstdint>
#include <type_traits>

#include "frame/containers/anchors.h"
#include "frame/containers/receptors.h"
#include "frame/containers/records.h"
#include "frame/containers/soundinfo.h"
#include "frame/encodings.h"
#include "frame/host.h"
#include "frame/object.h"

namespace tav {

// What READ asks of each class's parser: the format, and the markers and
// description it found.
template <class Traits>
struct ReaderParser {
  static ZELRESULT parse(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format,
                         IZELDICT** anchors, IZELDICT** info) {
    return Traits::parse(instance, stream, format, anchors, info);
  }
};
template <class Derived, class Traits>
class ReaderImpl : public Object<Derived, IZELREADER> {
  using Base = Object<Derived, IZELREADER>;
  using Parser = ReaderParser<Traits>;

 public:
  explicit ReaderImpl(void* owner) : Base(owner) {}

  ZELRESULT COUNTUNDERSTOODRECEPTORIDS(uint32_t* count) override {
    if (count == nullptr) return kResultFailed;
    *count = 2;
    return kResultOk;
  }
  ZELRESULT GETNTHUNDERSTOODRECEPTORID(uint32_t index, ZELID* id) override {
    if (id == nullptr || index >= 2) return kResultFailed;
    *id = kUnderstoodReceptors[index];
    return kResultOk;
  }
  ZELRESULT SETREADERDATASOURCE(IZELDATAOBJECT* source) override {
    dataSource_ = Ref<IZELDATAOBJECT>::retain(source);
    soundStream_.reset();
    return kResultOk;
  }
  // "Reader_DescribeUndecodable" (bool): a sound no decompressor takes is
  // still described to the receptor (INQUIREFORMAT offering it as stored
  // only, then SETFORMAT), and READ fails with kResultCannotInflate without
  // delivering any of it. "Reader_Describe" (bool): the anchor receptor gets
  // the whole description (tavsound/anchors.h); without it only an AIFF
  // file's markers, as a host knowing no description expects them.
  ZELRESULT SETREADEROPTIONS(IZELDICT* options) override {
    describeUndecodable_ = false;
    describe_ = false;
    if (options == nullptr) return kResultOk;
    uint8_t on = 0;
    if (options->GETVALUE(kValueBool, &on, 1, kDescribeUndecodable) == kResultOk)
      describeUndecodable_ = on != 0;
    on = 0;
    if (options->GETVALUE(kValueBool, &on, 1, kReaderDescribe) == kResultOk) describe_ = on != 0;
    return kResultOk;
  }
  ZELRESULT GETREADEROPTIONS(IZELDICT** out) override { return this->GETDEFAULTREADEROPTIONS(out); }
  ZELRESULT GETDEFAULTREADEROPTIONS(IZELDICT** out) override {
    if (out == nullptr) return kResultFailed;
    *out = nullptr;
    Ref<IZELDICT> dict;
    const ZELRESULT r = newDict(this->owner(), dict);
    if (r != kResultOk) return r;
    *out = dict.detach();
    return kResultOk;
  }
  ZELRESULT GETREADEROPTIONSFROMUSER(uint16_t, IZELDICT** out) override {
    if (out) *out = nullptr;
    return kResultFailed;
  }
  ZELRESULT CANREAD(ZELSTORAGEMEDIUM*, uint32_t) override { return kResultCannotReadMedium; }
  ZELRESULT COUNTUSERSELECTORS(uint32_t* count) override {
    if (count) *count = 0;
    return kResultFailed;
  }
  ZELRESULT GETNTHUSERSELECTOR(uint32_t, char* name, IZELDICT** out) override {
    if (out) *out = nullptr;
    if (name) name[0] = '\0';
    return kResultFailed;
  }
  ZELRESULT SETCURRENTSELECTOR(IZELDICT*) override { return kResultFailed; }

  ZELRESULT READ(IZELRECEPTOR* receptor, const ZELID* receptorId) override {
    if (receptor == nullptr || receptorId == nullptr) return kResultFailed;
    // Released in reverse order: sound stream, anchor receptor, anchors and
    // description, byte stream.
    Ref<IZELSTREAM> byteStream;
    Ref<IZELDICT> anchors, info;
    Ref<IZELRECEPTORANCHOR> anchorReceptor;
    const ZELRESULT result =
        readSteps(receptor, *receptorId, byteStream, anchors, info, anchorReceptor);
    soundStream_.reset();
    return result;
  }

  // Builds a byte stream over the data object in the class's format.
  ZELRESULT _BUILDSOUNDSTREAM(IZELDATAOBJECT* source, IZELSTREAM** out) {
    return dataStream(source, Traits::kFormatName, out);
  }

  // The name the data object knows the sound by, as its title in a new
  // description. A host that has no name for it, or fails the lookup in any
  // way, gives no title; so does one that answers with other bytes (the
  // resource itself): a name is a short line of text.
  void _READSOUNDNAME(Ref<IZELDICT>& info) {
    Ref<IZELSTREAM> name;
    if (dataStream(dataSource_.get(), kFormatSoundName, name.put()) != kResultOk || !name) return;
    if (name->OPEN(kStreamOpenRead, 2) != kResultOk) return;
    uint32_t length = 0;
    uint8_t stored[kMaxSoundName];
    uint32_t got = 0;
    bool text = name->GETEND(&length) == kResultOk && length != 0 && length <= kMaxSoundName &&
                name->READ(stored, length, &got) == kResultOk && got == length;
    name->CLOSE();
    for (uint32_t i = 0; text && i < length; ++i) text = stored[i] >= 0x20 && stored[i] != 0x7F;
    if (!text) return;
    char utf8[3 * kMaxSoundName + 1];
    textToUtf8(stored, length, Charset::MacRoman, utf8);
    InfoBuilder title(this->owner());
    if (title.putText(kInfoTitle, utf8) == kResultOk) info = Ref<IZELDICT>::adopt(title.detach());
  }

  // Fills the receptor's buffers until total bytes are delivered.
  ZELRESULT _READSOUNDSTREAMINTOBUFFER(IZELSOUNDSTREAM* stream, IZELRECEPTORSOUNDBUFFER* receptor,
                                       uint32_t total) {
    while (total != 0) {
      void* buffer = nullptr;
      uint32_t size = 0;
      // The request is a signed count: sounds of 2 GiB and more ask in parts.
      const int32_t request = total < INT32_MAX ? static_cast<int32_t>(total) : INT32_MAX;
      ZELRESULT r = receptor->GETBUFFER(request, &buffer, &size);
      if (r != kResultOk) return r;
      // Never more than is due: a decompressed stream cannot bound the read
      // itself (it has no position).
      const uint32_t want = size < total ? size : total;
      uint32_t got = 0;
      if ((r = stream->READ(buffer, want, &got)) != kResultOk) return r;
      // A read that delivers nothing without failing is the end of the data.
      if (got == 0) return kResultEndOfStream;
      if (got > want) got = want;
      if ((r = receptor->BUFFERFILLED(buffer, static_cast<int32_t>(got))) != kResultOk) return r;
      total -= got < total ? got : total;
    }
    return kResultOk;
  }

  // Replaces the sound stream by one over the decoded samples.
  ZELRESULT _CREATEDECOMPRESSEDSTREAM() {
    SoundInstance* sound = soundInstance(this->owner());
    ZELSOUNDFORMAT& f = sound->format;
    const uint64_t length = uint64_t{static_cast<uint32_t>(f.iNumFrames)} *
                            static_cast<uint32_t>(f.iBytesPerSample) *
                            static_cast<uint32_t>(f.iNumChannels);
    // The decoded samples must fit a 32-bit stream.
    if (length > UINT32_MAX) return kResultTooLarge;
    sound->dataStart = 0;
    sound->dataLength = static_cast<uint32_t>(length);
    Ref<IZELSOUNDSTREAM> source = std::move(soundStream_);
    ZELRESULT r = this->QUERYINTERFACE(&IID_IZELSOUNDSTREAM, soundStream_.putVoid());
    if (r != kResultOk) return r;
    Ref<IDECOMPSERVICES> services;
    if ((r = newDecompServices(this->owner(), services)) != kResultOk) return r;
    Ref<IZELSTREAM> decompressed;
    if ((r = services->CREATEDECOMPRESSEDSTREAM(&f, source.get(), decompressed.put())) != kResultOk)
      return r;
    soundStream_->SETSTREAM(decompressed.get());
    return soundStream_->OPEN(kStreamOpenRead, 2);
  }

 private:
  // A stream over the data object in the named data format.
  ZELRESULT dataStream(IZELDATAOBJECT* source, const char* format, IZELSTREAM** out) {
    if (out == nullptr) return kResultFailed;
    *out = nullptr;
    Ref<IZELDATASERVICES> dataServices;
    Ref<IZELFORMATNAMES> formatNames;
    ZELRESULT r = newHostService(this->owner(), IID_IZELDATASERVICES, dataServices);
    if (r != kResultOk) return r;
    if ((r = newHostService(this->owner(), IID_IZELFORMATNAMES, formatNames)) != kResultOk)
      return r;
    ZELFORMATREQUEST request{};
    request.formatNumber = 0;
    request.targetDevice = nullptr;
    request.aspect = 1;
    request.index = -1;
    request.mediumMask = 0x7FFFFFFF;
    if ((r = formatNames->GETFORMATNUMBER(format, &request)) != kResultOk) return r;
    Ref<IZELSTREAM> stream;
    if ((r = dataServices->GETDATASTREAM(source, &request, stream.put())) != kResultOk) return r;
    *out = stream.detach();
    return kResultOk;
  }

  ZELRESULT readSteps(IZELRECEPTOR* receptor, const ZELID& receptorId, Ref<IZELSTREAM>& byteStream,
                      Ref<IZELDICT>& anchors, Ref<IZELDICT>& info,
                      Ref<IZELRECEPTORANCHOR>& anchorReceptor) {
    SoundInstance* sound = soundInstance(this->owner());
    ZELSOUNDFORMAT& f = sound->format;
    auto* offer = static_cast<IZELRECEPTORSOUND*>(receptor);
    sound->readFlags = 0;

    ZELRESULT r = _BUILDSOUNDSTREAM(dataSource_.get(), byteStream.put());
    if (r != kResultOk) return r;
    if ((r = byteStream->OPEN(kStreamOpenRead, 2)) != kResultOk) return r;
    // A host that asks for no description gets the markers of the classes
    // that always sent them, and nothing else.
    IZELDICT** markers = describe_ || Traits::kPlainMarkers ? anchors.put() : nullptr;
    if ((r = Parser::parse(this->owner(), byteStream.get(), &f, markers,
                           describe_ ? info.put() : nullptr)) != kResultOk) {
      // Its markers and text are told too, as for any other sound.
      if (r == kResultCannotInflate && describeUndecodable_) {
        const ZELRESULT passed = passDescription(receptor, anchors, info, anchorReceptor);
        if (passed != kResultOk) return passed;
        describeStored(offer, f);
      }
      return r;
    }
    if ((r = byteStream->CLOSE()) != kResultOk) return r;
    if constexpr (Traits::kTitleFromHost) {
      if (describe_ && !info) _READSOUNDNAME(info);
    }

    if ((r = passDescription(receptor, anchors, info, anchorReceptor)) != kResultOk) return r;

    sound->dataStart = static_cast<uint32_t>(f.iOffset);
    sound->dataLength = static_cast<uint32_t>(f.iSize);
    int32_t rates[1] = {f.iFrameRate};
    int32_t bits[1] = {f.iBitsPerSample};
    // PCM in a layout other than the class's own is offered in the host's
    // layout only: as stored it would pass for the class's own.
    if (f.iPcmLayout == kPcmLayoutLittleEndian) sound->readFlags |= kReadLittleEndian;
    if (f.iPcmLayout == kPcmLayoutOffset8 || f.iPcmLayout == kPcmLayoutSigned8)
      sound->readFlags |= kReadOtherSign8;
    const bool ownLayout = f.iPcmLayout == kPcmLayoutOwn;
    ZELID types[2] = {kNullId, ownLayout ? Traits::kSampleType : kNullId};
    ZELID compressions[2] = {kNullId, f.iCompressionType};
    if ((r = offer->INQUIREFORMAT(1, rates, 0, 1, bits, 2, types, 2, compressions)) != kResultOk)
      return r;
    if (!isNullId(types[0])) sound->readFlags |= kReadAsStored;
    if (!isNullId(compressions[0])) {
      sound->readFlags |= kReadDecompress;
    } else if (!isNullId(f.iCompressionType)) {
      const Encoding* kept = encodingOfDecoder(f.iCompressionType);
      const uint32_t width = kept != nullptr ? keptSwapWidth(*kept) : 2;
      sound->readFlags |= kReadKept | width << kReadKeptWidthShift;
    }
    f.SampleType = types[0];
    f.iCompressionType = compressions[0];
    if ((sound->readFlags & kReadAsStored) == 0) f.iOffset = 0;
    if ((r = offer->SETFORMAT(&f)) != kResultOk) return r;

    if ((r = this->QUERYINTERFACE(&IID_IZELSOUNDSTREAM, soundStream_.putVoid())) != kResultOk)
      return r;
    soundStream_->SETSTREAM(byteStream.get());
    if ((r = soundStream_->OPEN(kStreamOpenRead, 2)) != kResultOk) return r;
    if ((r = soundStream_->SETPOSITION(0)) != kResultOk) return r;
    if ((sound->readFlags & kReadDecompress) != 0 && (r = _CREATEDECOMPRESSEDSTREAM()) != kResultOk)
      return r;

    if (receptorId == IID_IZELRECEPTORSOUNDBUFFER) {
      uint32_t total = 0;
      if ((r = soundStream_->GETEND(&total)) != kResultOk) return r;
      return _READSOUNDSTREAMINTOBUFFER(soundStream_.get(),
                                        static_cast<IZELRECEPTORSOUNDBUFFER*>(receptor), total);
    }
    if (receptorId == IID_IZELRECEPTORSOUNDSTREAM) {
      return static_cast<IZELRECEPTORSOUNDSTREAM*>(receptor)->RECEIVESOUNDSTREAM(
          soundStream_.get());
    }
    return kResultFailed;
  }

  // The markers and the description, to a receptor that takes anchors.
  static ZELRESULT passDescription(IZELRECEPTOR* receptor, Ref<IZELDICT>& anchors,
                                   Ref<IZELDICT>& info, Ref<IZELRECEPTORANCHOR>& anchorReceptor) {
    if (!anchors && !info) return kResultOk;
    const ZELRESULT r = receptor->QUERYINTERFACE(&IID_IZELRECEPTORANCHOR, anchorReceptor.putVoid());
    if (r == kResultOk && anchorReceptor)
      return _PASSANCHORDICT(anchorReceptor.get(), anchors.get(), info.get());
    return r == kResultNoInterface ? kResultOk : r;
  }

  // The stored description of a sound no decompressor takes; the receptor's
  // answers change nothing.
  static void describeStored(IZELRECEPTORSOUND* offer, ZELSOUNDFORMAT& f) {
    int32_t rates[1] = {f.iFrameRate};
    int32_t bits[1] = {f.iBitsPerSample};
    ZELID types[1] = {Traits::kSampleType};
    ZELID compressions[1] = {kNullId};
    if (offer->INQUIREFORMAT(1, rates, 0, 1, bits, 1, types, 1, compressions) != kResultOk) return;
    ZELSOUNDFORMAT described = f;
    described.iCompressionType = kNullId;
    offer->SETFORMAT(&described);
  }

  Ref<IZELDATAOBJECT> dataSource_;
  Ref<IZELSOUNDSTREAM> soundStream_;
  bool describeUndecodable_ = false;
  bool describe_ = false;
  // A name's bytes: 255 characters, each at most three bytes in UTF-8.
  static constexpr uint32_t kMaxSoundName = 3 * 255;
};

}  // namespace tav
