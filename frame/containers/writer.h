// The writer of an export: connects a source reader to the receptor sound
// buffer of its own instance and lets the reader push the sound into it.
// Every container class shares it; the instance decides the receptor and so
// the file.
#pragma once

#include "frame/containers/receptor.h"
#include "frame/host.h"
#include "frame/object.h"
#include "frame/ref.h"

namespace tav {

template <class Traits>
class WriterImpl final : public Object<WriterImpl<Traits>, IZELWRITER> {
  using Base = Object<WriterImpl<Traits>, IZELWRITER>;

 public:
  explicit WriterImpl(void* owner) : Base(owner) {}

  // The options dictionary comes from the object's own default.
  ZELRESULT init() { return GETDEFAULTWRITEROPTIONS(writerOptions_.put()); }

  ZELRESULT COUNTPROVIDEDRECEPTORIDS(uint32_t* count) override {
    if (count == nullptr) return kResultFailed;
    *count = 1;
    return kResultOk;
  }
  ZELRESULT GETNTHPROVIDEDRECEPTORID(uint32_t index, ZELID* id) override {
    if (id == nullptr || index != 0) return kResultFailed;
    *id = IID_IZELRECEPTORSOUNDBUFFER;
    return kResultOk;
  }

  ZELRESULT SETWRITERDATASOURCE(IZELREADER* reader) override {
    if (reader == nullptr) return kResultFailed;
    uint32_t n = 0;
    ZELRESULT r = reader->COUNTUNDERSTOODRECEPTORIDS(&n);
    if (r != kResultOk) return r;
    bool match = false;
    for (int32_t i = 0; !match && i < static_cast<int32_t>(n); ++i) {
      ZELID id{};
      r = reader->GETNTHUNDERSTOODRECEPTORID(static_cast<uint32_t>(i), &id);
      if (r != kResultOk) return r;
      match = id == IID_IZELRECEPTORSOUNDBUFFER;
    }
    if (!match) return kResultSourceRefused;
    sourceReader_ = Ref<IZELREADER>::retain(reader);
    return kResultOk;
  }

  ZELRESULT SETWRITEROPTIONS(IZELDICT* options) override {
    if (options == nullptr) return kResultFailed;
    writerOptions_ = Ref<IZELDICT>::retain(options);
    return kResultOk;
  }
  ZELRESULT GETWRITEROPTIONS(IZELDICT** out) override {
    if (out == nullptr) return kResultFailed;
    *out = nullptr;
    if (!writerOptions_) return kResultFailed;
    writerOptions_->ADDREF();
    *out = writerOptions_.get();
    return kResultOk;
  }
  ZELRESULT GETDEFAULTWRITEROPTIONS(IZELDICT** out) override {
    if (out == nullptr) return kResultFailed;
    *out = nullptr;
    Ref<IZELDICT> dict;
    const ZELRESULT r = newDict(this->owner(), dict);
    if (r != kResultOk) return r;
    *out = dict.detach();
    return kResultOk;
  }
  ZELRESULT GETWRITEROPTIONSFROMUSER(uint16_t, IZELDICT** out) override {
    if (out != nullptr) *out = nullptr;
    return kResultOk;
  }
  ZELRESULT GETMAXWRITESIZE(uint32_t* size) override {
    if (size == nullptr || !sourceReader_) return kResultFailed;
    *size = 0xFFFFFFFF;
    return kResultOk;
  }

  ZELRESULT WRITETOZELSTORAGEMEDIUM(ZELSTORAGEMEDIUM* medium) override {
    if (medium == nullptr) return kResultFailed;
    Ref<IZELDATASERVICES> data;
    ZELRESULT r = newHostService(this->owner(), IID_IZELDATASERVICES, data);
    if (r != kResultOk) return r;
    Ref<IZELSTREAM> stream;
    r = data->GETMEDIUMSTREAM(medium, stream.put());
    if (r != kResultOk) return r;
    return WRITETOZELSTREAM(stream.get());
  }

  // One complete export into the stream; the stream is flushed and closed
  // whatever happens once the export has begun.
  ZELRESULT WRITETOZELSTREAM(IZELSTREAM* stream) override {
    if (stream == nullptr || !sourceReader_) return kResultFailed;
    Ref<IZELRECEPTORSOUNDBUFFER> receptor;
    ZELRESULT r = this->QUERYINTERFACE(&IID_IZELRECEPTORSOUNDBUFFER, receptor.putVoid());
    if (r == kResultOk && !receptor) r = kResultNoInterface;
    if (r == kResultOk) r = receptor->SETREFCON(stream);
    // The receptor is this instance's own: it takes what the options ask for.
    auto* own = static_cast<EXPORTRECEPTOR*>(receptor.get());
    if (r == kResultOk) r = own->P_SETOUTPUT(writerOptions_.get());
    if (r == kResultOk) r = stream->OPEN(kStreamOpenWrite, 0);
    if (r == kResultOk) r = sourceReader_->READ(receptor.get(), &IID_IZELRECEPTORSOUNDBUFFER);
    if (r == kResultOk) r = own->P_FINISH();
    stream->FLUSH();
    stream->CLOSE();
    if (r == kResultTooLarge) tellTooLargeField(own->P_TOOLARGEFIELD());
    return r;
  }

 private:
  // Names the field in the options when the caller put the key there to ask.
  void tellTooLargeField(const char* field) {
    uint32_t type = 0, size = 0;
    if (field == nullptr || !writerOptions_ ||
        writerOptions_->GETVALUEINFO(&type, &size, kWriterTooLargeFieldKey) != kResultOk)
      return;
    writerOptions_->PUTVALUE(kValueString, field, 0, kWriterTooLargeFieldKey);
  }

  ~WriterImpl() = default;
  friend Base;

  Ref<IZELREADER> sourceReader_;
  Ref<IZELDICT> writerOptions_;
};

}  // namespace tav
