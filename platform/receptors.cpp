/*
 * Takes the host's side of a sound transfer: it notes what a reader offers, answers with a sample
 * type and a compression, and accepts the sound through a reused buffer or a stream. INQUIREFORMAT
 * in the shared base records the offer first and only then lets applyChoices overwrite element 0
 * of the same lists. Markers and the description go to an AnchorRecorder made on the first query
 * for it. What arrived stays in public members for the caller to inspect. Two free functions work
 * on the module's objects instead, setting a reader's options and pulling a stream to its end.
 */
#include "receptors.h"

#include <cstring>

namespace tavplatform {

namespace detail {

// A null or empty list leaves the matching field of the record as it was.
void recordOffer(OfferRecord& offer, uint32_t rateCount, const int32_t* rates, uint32_t bitCount,
                 const int32_t* bits, uint32_t typeCount, const ZELID* types,
                 uint32_t compressionCount, const ZELID* compressions) {
  offer.inquired = true;
  offer.calls.push_back("INQUIREFORMAT");
  if (rateCount > 0 && rates) offer.rate = rates[0];
  if (bitCount > 0 && bits) offer.bits = bits[0];
  if (typeCount > 0 && types) offer.offeredSampleType = types[typeCount - 1];
  if (compressionCount > 0 && compressions)
    offer.offeredCompression = compressions[compressionCount - 1];
}

ZELRESULT answerAnchors(bool enabled, AnchorRecorder*& recorder, Host& host, const ZELID* iid,
                        void** out, bool* handled) {
  *handled = false;
  // With handled still false the result means nothing; the caller goes on to
  // HostObject::QUERYINTERFACE, which does its own null checks.
  if (iid == nullptr || out == nullptr || *iid != IID_IZELRECEPTORANCHOR) return kResultOk;
  *handled = true;
  *out = nullptr;
  if (!enabled) return kResultNoInterface;
  // The new recorder's initial count belongs to the receptor, which releases it in its destructor.
  // The ADDREF below is the asker's own, so the recorder can outlive the receptor.
  if (recorder == nullptr) recorder = new AnchorRecorder(host);
  recorder->ADDREF();
  *out = static_cast<IZELRECEPTORANCHOR*>(recorder);
  return kResultOk;
}

}  // namespace detail

void applyChoices(const ReceptorChoices& choices, uint32_t typeCount, ZELID* types,
                  uint32_t compressionCount, ZELID* compressions) {
  if (types && typeCount > 0) {
    types[0] = kNullId;
    if (choices.asStored) {
      // Testing before decrementing lets the unsigned index run 2, 1, 0 for three entries and stop
      // without wrapping. A trailing null is skipped: host, A, null gives A.
      for (uint32_t i = typeCount; i-- > 0;)
        if (!isNullId(types[i])) {
          types[0] = types[i];
          break;
        }
    }
  }
  if (compressions && compressionCount > 0) {
    // The search ends before element 0 is written, so a sole entry survives as the choice. Null
    // remains when decoding is off or no entry is set.
    ZELID chosen = kNullId;
    if (choices.decoded) {
      for (uint32_t i = compressionCount; i-- > 0;)
        if (!isNullId(compressions[i])) {
          chosen = compressions[i];
          break;
        }
    }
    compressions[0] = chosen;
  }
}

// ---- AnchorRecorder ----

ZELRESULT AnchorRecorder::BEGIN(const TAVANCHORBOUNDS*, TAVANCHORBOUNDS*) {
  // begins keeps counting across sounds while the records are cleared, so a reused recorder holds
  // only the latest sound.
  ++begins;
  anchors.clear();
  info = Values{};
  hasInfo = false;
  return beginResult;
}

// Values are gathered locally and stored only after every key was read, so a failure midway
// records nothing. Keys of types other than long and string are skipped.
ZELRESULT AnchorRecorder::RECEIVEANCHOR(IZELDICT* anchor) {
  if (anchor == nullptr) return kResultFailed;
  Values values;
  uint32_t count = 0;
  ZELRESULT r = anchor->COUNTKEYS(&count);
  for (uint32_t i = 0; r == kResultOk && i < count; ++i) {
    uint32_t type = 0, size = 0;
    const char* key = nullptr;
    if ((r = anchor->GETNTHKEY(i, &type, &size, &key)) != kResultOk) break;
    if (type == kValueLong) {
      int32_t v = 0;
      if ((r = anchor->GETVALUE(kValueLong, &v, 4, key)) == kResultOk) values.numbers[key] = v;
    } else if (type == kValueString) {
      // The extra zeroed byte leaves room for a terminator; the stored text ends at the first
      // zero.
      std::vector<char> text(size + 1, '\0');
      if ((r = anchor->GETVALUE(kValueString, text.data(), size + 1, key)) == kResultOk)
        values.text[key] = text.data();
    }
  }
  if (r != kResultOk) return r;
  // The kSoundInfo key marks the description, which replaces an earlier one and is not listed
  // among the markers.
  if (values.numbers.count(kSoundInfo) != 0) {
    info = std::move(values);
    hasInfo = true;
    return kResultOk;
  }
  Anchor a;
  a.frame = values.number(kAnchorFrameStart);
  a.label = values.string(kAnchorLabel);
  // hasId tells an id of 0 from a missing one.
  a.hasId = values.numbers.count(kAnchorId) != 0;
  a.id = values.number(kAnchorId);
  a.values = std::move(values);
  anchors.push_back(std::move(a));
  return kResultOk;
}

ZELRESULT AnchorRecorder::END() {
  ++ends;
  return kResultOk;
}

// ---- BufferReceptor ----

BufferReceptor::BufferReceptor(Host& host, Options o)
    : SoundReceptorBase(host), options(o), buffer_(o.bufferSize ? o.bufferSize : 1) {}

ZELRESULT BufferReceptor::GETBUFFER(int32_t requested, void** buffer, uint32_t* size) {
  offer.calls.push_back("GETBUFFER");
  if (buffer == nullptr || size == nullptr) return kResultFailed;
  // The requested count is only noted; the size handed out is the same each time, as is the
  // buffer.
  requests.push_back(requested);
  *buffer = buffer_.data();
  *size = options.bufferSize;
  return kResultOk;
}

ZELRESULT BufferReceptor::BUFFERFILLED(void* buffer, int32_t count) {
  offer.calls.push_back("BUFFERFILLED");
  if (buffer != buffer_.data() || count < 0 || static_cast<uint32_t>(count) > buffer_.size())
    return kResultFailed;
  filled.push_back(count);
  bytes += static_cast<uint32_t>(count);
  // The bytes must be copied now, since the next GETBUFFER hands out the same memory.
  if (options.keepSamples) data.insert(data.end(), buffer_.data(), buffer_.data() + count);
  return kResultOk;
}

// ---- StreamReceptor ----

StreamReceptor::StreamReceptor(Host& host, Options o)
    : SoundReceptorBase(host), options(std::move(o)) {}

ZELRESULT StreamReceptor::RECEIVESOUNDSTREAM(IZELSOUNDSTREAM* stream) {
  offer.calls.push_back("RECEIVESOUNDSTREAM");
  if (stream == nullptr) return kResultFailed;
  // Only Keep takes a reference of its own; the other modes are done with the stream when this
  // call returns.
  switch (options.mode) {
    case Mode::Ignore:
      return kResultOk;
    case Mode::Keep:
      kept = Ref<IZELSOUNDSTREAM>::retain(stream);
      return kResultOk;
    case Mode::Drain:
      return drainSoundStream(stream, data);
    case Mode::Callback:
      return options.pull ? options.pull(stream, offer.format) : kResultOk;
  }
  return kResultOk;
}

ZELRESULT askForDescription(Host& host, IZELREADER* reader, bool undecodable) {
  if (reader == nullptr) return kResultFailed;
  Ref<IZELDICT> options;
  const uint8_t on = 1;
  // Each step runs only if the one before succeeded, so the reader never gets a half-filled
  // dictionary.
  ZELRESULT r = host.newDict(options);
  if (r == kResultOk) r = options->PUTVALUE(kValueBool, &on, 1, kReaderDescribe);
  if (r == kResultOk && undecodable)
    r = options->PUTVALUE(kValueBool, &on, 1, kDescribeUndecodable);
  if (r == kResultOk) r = reader->SETREADEROPTIONS(options.get());
  return r;
}

ZELRESULT drainSoundStream(IZELSOUNDSTREAM* stream, std::vector<uint8_t>& out) {
  uint32_t chunk = 0;
  // A chunk of 0 would end the loop on its first read, so it gets the default size too.
  if (stream->BESTCHUNKSIZE(&chunk) != kResultOk || chunk == 0) chunk = 65536;
  for (;;) {
    const size_t at = out.size();
    out.resize(at + chunk);
    uint32_t got = 0;
    const ZELRESULT r = stream->READ(out.data() + at, chunk, &got);
    // Any result but kResultOk counts as no bytes, which cuts out back to what earlier reads
    // delivered. Otherwise it shrinks to the real count: a chunk of 4096 with 1000 read adds 1000.
    if (r != kResultOk) got = 0;
    out.resize(at + (got < chunk ? got : chunk));
    if (r == kResultEndOfStream) return kResultOk;
    if (r != kResultOk) return r;
    // Without this stop, a stream that keeps answering kResultOk with no bytes would loop forever.
    if (got == 0) return kResultOk;
  }
}

}  // namespace tavplatform
