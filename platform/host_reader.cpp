/*
 * Pushes a sound into a writer's buffer receptor: a single READ call announces the format, then
 * fills buffers the receptor lends until the samples run out. The in-memory reader sends its
 * anchors first and copies from its own vector. The decoding reader gives its source a stream
 * receptor instead, which notes the source's format, waits for the stream and copies it across.
 * Both paths announce through announcePcm, so the target sees INQUIREFORMAT, SETFORMAT, then
 * GETBUFFER and BUFFERFILLED in turn. Once samples flow, the first result other than kResultOk
 * ends the transfer and goes back to the caller.
 */
#include "host_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "receptors.h"

namespace tavplatform {

namespace {

// Sends anchors to the receptor's anchor receptor, if it has one.
ZELRESULT sendAnchors(Host& host, IZELRECEPTOR* receptor, const std::vector<SoundAnchor>& anchors) {
  if (anchors.empty()) return kResultOk;
  Ref<IZELRECEPTORANCHOR> anchorReceptor;
  const ZELRESULT asked =
      receptor->QUERYINTERFACE(&IID_IZELRECEPTORANCHOR, anchorReceptor.putVoid());
  // Only a receptor without the interface goes on without anchors; any other
  // failure would silently lose them.
  if (asked == kResultNoInterface) return kResultOk;
  if (asked != kResultOk) return asked;
  // Success with an empty pointer counts as having no anchor receptor, which keeps null out of the
  // calls below.
  if (!anchorReceptor) return kResultOk;
  TAVANCHORBOUNDS bounds{};
  ZELRESULT r = anchorReceptor->BEGIN(&bounds, &bounds);
  for (size_t i = 0; r == kResultOk && i < anchors.size(); ++i) {
    // Each anchor gets its own dictionary, so a receptor that holds on to one does not see it
    // overwritten by the next.
    Ref<IZELDICT> anchor;
    r = host.newDict(anchor);
    if (r == kResultOk) r = anchor->PUTVALUE(kValueLong, &anchors[i].frame, 4, "Anchor_FrameStart");
    if (r == kResultOk)
      r = anchor->PUTVALUE(kValueString, anchors[i].label.c_str(), 0, "Anchor_Label");
    if (r == kResultOk) r = anchorReceptor->RECEIVEANCHOR(anchor.get());
  }
  // Reached after a failed anchor too, so the sequence is closed; END's own result is dropped and
  // r keeps the first failure.
  anchorReceptor->END();
  return r;
}

class MemorySoundReader final : public HostReaderBase<MemorySoundReader> {
 public:
  MemorySoundReader(Host& host, MemorySound sound)
      : HostReaderBase(host), sound_(std::move(sound)) {}

  ZELRESULT READ(IZELRECEPTOR* receptor, const ZELID* receptorId) override {
    if (receptor == nullptr || receptorId == nullptr) return kResultFailed;
    // The id tells what the pointer really is, so the cast below is valid only after this check.
    if (*receptorId != IID_IZELRECEPTORSOUNDBUFFER) return kResultFailed;
    auto* buffers = static_cast<IZELRECEPTORSOUNDBUFFER*>(receptor);
    ZELRESULT r = sendAnchors(host(), receptor, sound_.anchors);
    if (r != kResultOk) return r;
    ZELSOUNDFORMAT format = sound_.format;
    // The size comes from the bytes actually held, whatever the caller put in the description.
    format.iSize = static_cast<int32_t>(sound_.samples.size());
    r = announcePcm(buffers, format);
    size_t done = 0;
    // The receptor decides the buffer size: 10000 bytes through 4096-byte buffers go out as 4096,
    // 4096 and 1808.
    while (r == kResultOk && done < sound_.samples.size()) {
      const size_t remaining = sound_.samples.size() - done;
      void* buffer = nullptr;
      uint32_t size = 0;
      r = buffers->GETBUFFER(static_cast<int32_t>(std::min<size_t>(remaining, INT32_MAX)), &buffer,
                             &size);
      if (r != kResultOk) break;
      // An empty buffer would never advance done, and the loop would not end.
      if (buffer == nullptr || size == 0) return kResultFailed;
      const size_t n = std::min<size_t>(size, remaining);
      std::memcpy(buffer, sound_.samples.data() + done, n);
      r = buffers->BUFFERFILLED(buffer, static_cast<int32_t>(n));
      done += n;
    }
    return r;
  }

 private:
  MemorySound sound_;
};

// The stream receptor a decoding reader gives its source: it asks for decoded
// samples in the host's layout and pours the sound stream it receives into
// the target buffer receptor. Anchor queries go to the target.
class ForwardingStreamReceptor final
    : public HostObject<ForwardingStreamReceptor, IZELRECEPTORSOUNDSTREAM> {
 public:
  // The target is retained, but watch is a plain pointer: it may be null, and otherwise must
  // outlive this receptor.
  ForwardingStreamReceptor(Host& host, IZELRECEPTORSOUNDBUFFER* target, DecodeWatch* watch)
      : HostObject(host), target_(Ref<IZELRECEPTORSOUNDBUFFER>::retain(target)), watch_(watch) {}
  static bool answers(const ZELID& iid) {
    return iid == IID_IZELRECEPTOR || iid == IID_IZELRECEPTORSOUNDSTREAM;
  }

  // answers() does not list the anchor interface, so the base is bypassed here; the source then
  // talks to the target's anchor receptor directly.
  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override {
    if (iid != nullptr && out != nullptr && *iid == IID_IZELRECEPTORANCHOR) {
      return target_->QUERYINTERFACE(iid, out);
    }
    return HostObject::QUERYINTERFACE(iid, out);
  }
  ZELRESULT SETREFCON(void*) override { return kResultOk; }
  ZELRESULT SETSTATUS(void*) override { return kResultOk; }

  ZELRESULT INQUIREFORMAT(uint32_t, int32_t*, uint32_t, uint32_t, int32_t*, uint32_t typeCount,
                          ZELID* types, uint32_t compressionCount, ZELID* compressions) override {
    // The host's layout, decoded by the last decompressor offered.
    applyChoices(ReceptorChoices{false, true}, typeCount, types, compressionCount, compressions);
    // Read after applyChoices has worked on the list; countFullScale later compares this id to
    // decide whether to count.
    if (watch_ != nullptr && compressions != nullptr && compressionCount != 0)
      watch_->decoder = compressions[0];
    return kResultOk;
  }
  // The format is only stored here. It is announced to the target once the stream arrives, because
  // the decoded size is not known earlier.
  ZELRESULT SETFORMAT(ZELSOUNDFORMAT* format) override {
    if (format == nullptr) return kResultFailed;
    format_ = *format;
    haveFormat_ = true;
    return kResultOk;
  }

  ZELRESULT RECEIVESOUNDSTREAM(IZELSOUNDSTREAM* stream) override {
    if (stream == nullptr || !haveFormat_) return kResultFailed;
    uint32_t total = 0;
    ZELRESULT r = stream->GETEND(&total);
    if (r != kResultOk) return r;
    // The stored format describes the source's size, so the size and playback range are replaced
    // by the length of the decoded stream, in bytes.
    ZELSOUNDFORMAT decoded = format_;
    decoded.iSize = static_cast<int32_t>(total);
    decoded.iPlaybackStart = 0;
    decoded.iPlaybackEnd = static_cast<int32_t>(total);
    decoded.iBlockAlign = 0;
    r = announcePcm(target_.get(), decoded);
    // From here on total is the number of bytes still to be delivered.
    while (r == kResultOk && total != 0) {
      void* buffer = nullptr;
      uint32_t size = 0;
      r = target_->GETBUFFER(static_cast<int32_t>(std::min<uint32_t>(total, INT32_MAX)), &buffer,
                             &size);
      if (r != kResultOk) break;
      if (buffer == nullptr || size == 0) return kResultFailed;
      uint32_t got = 0;
      r = stream->READ(buffer, std::min(size, total), &got);
      if (r != kResultOk) break;
      // The stream ended before the length GETEND gave; reporting success would pass off a cut
      // sound as whole.
      if (got == 0) return kResultEndOfStream;
      // Must come before BUFFERFILLED, which hands the buffer back to the target.
      countFullScale(buffer, got);
      r = target_->BUFFERFILLED(buffer, static_cast<int32_t>(got));
      total -= std::min(got, total);
    }
    return r;
  }

 private:
  // Decoded float clips at full scale: the samples there are counted.
  void countFullScale(const void* buffer, uint32_t bytes) {
    // Clipped values are recognised as the 32-bit integer extremes, so other widths are not
    // counted.
    if (watch_ == nullptr || format_.iBitsPerSample != 32) return;
    if (watch_->decoder != CLSID_FL32 && watch_->decoder != CLSID_FL64) return;
    // Counted in a local, which the samples cannot alias, and in 32 bits (a
    // buffer holds fewer than 2^30 samples), so the loop vectorises in lanes
    // as wide as the samples.
    const auto* p = static_cast<const uint8_t*>(buffer);
    uint32_t n = 0;
    for (uint32_t i = 0; i < bytes / 4; ++i) {
      int32_t v;
      std::memcpy(&v, p + 4 * i, 4);
      // Each comparison gives 0 or 1 and they are joined with | rather than ||, which keeps the
      // loop free of branches.
      n += (v == INT32_MAX) | (v == INT32_MIN);
    }
    watch_->fullScale += n;
  }

  Ref<IZELRECEPTORSOUNDBUFFER> target_;
  DecodeWatch* watch_;
  ZELSOUNDFORMAT format_{};
  bool haveFormat_ = false;
};

// Wraps a source that must already be set up: the data source and option setters inherited from
// HostReaderBase do nothing and do not reach it.
class DecodingReader final : public HostReaderBase<DecodingReader> {
 public:
  DecodingReader(Host& host, IZELREADER* source, DecodeWatch* watch)
      : HostReaderBase(host), source_(Ref<IZELREADER>::retain(source)), watch_(watch) {}

  ZELRESULT READ(IZELRECEPTOR* receptor, const ZELID* receptorId) override {
    if (receptor == nullptr || receptorId == nullptr) return kResultFailed;
    if (*receptorId != IID_IZELRECEPTORSOUNDBUFFER) return kResultFailed;
    // A new receptor for each READ, so no format from an earlier run can satisfy the haveFormat_
    // check.
    Ref<IZELRECEPTORSOUNDSTREAM> forward =
        Ref<IZELRECEPTORSOUNDSTREAM>::adopt(new (std::nothrow) ForwardingStreamReceptor(
            host(), static_cast<IZELRECEPTORSOUNDBUFFER*>(receptor), watch_));
    if (!forward) return kResultOutOfMemory;
    return source_->READ(forward.get(), &IID_IZELRECEPTORSOUNDSTREAM);
  }

 private:
  Ref<IZELREADER> source_;
  DecodeWatch* watch_;
};

}  // namespace

// Rate and width are offered as lists of one, held in locals. Whatever the receptor writes there
// is not read back: the description goes out with its own rate and width. format is a copy, so the
// caller's stays as it was.
ZELRESULT announcePcm(IZELRECEPTORSOUNDBUFFER* receptor, ZELSOUNDFORMAT format) {
  int32_t rate = format.iFrameRate;
  int32_t bits = format.iBitsPerSample;
  ZELID types[1] = {kNullId};
  ZELID compressions[1] = {kNullId};
  ZELRESULT r = receptor->INQUIREFORMAT(1, &rate, 0, 1, &bits, 1, types, 1, compressions);
  if (r != kResultOk) return r;
  format.iOffset = 0;
  // Null ids match the only type and compression offered above, and stand for plain PCM.
  format.iCompressionType = kNullId;
  format.SampleType = kNullId;
  return receptor->SETFORMAT(&format);
}

ZELSOUNDFORMAT pcmFormat(int32_t rate, int32_t channels, int32_t bits, int32_t frames) {
  ZELSOUNDFORMAT f{};
  // Widths round up to whole bytes: 12 bits take 2, 20 bits take 3. At 16-bit stereo, a frame is 4
  // bytes and 1000 frames give an iSize of 4000.
  const int32_t bytes = (bits + 7) / 8;
  f.iNumFrames = frames;
  f.iFrameRate = rate;
  f.iBitsPerSample = bits;
  f.iBytesPerSample = bytes;
  f.iNumChannels = channels;
  f.iBytesPerFrame = bytes * channels;
  f.iByteRate = rate * f.iBytesPerFrame;
  f.iSize = frames * f.iBytesPerFrame;
  f.iPlaybackEnd = f.iSize;
  f.iPlaybackEndFrame = frames;
  return f;
}

ZELRESULT newMemorySoundReader(Host& host, MemorySound sound, Ref<IZELREADER>& out) {
  out = Ref<IZELREADER>::adopt(new (std::nothrow) MemorySoundReader(host, std::move(sound)));
  return out ? kResultOk : kResultOutOfMemory;
}

ZELRESULT newEncodingOptions(Host& host, const ZELID& encoding, int32_t bits, bool dither,
                             bool fast, Ref<IZELDICT>& out) {
  // Widened because PUTVALUE is told to read 4 bytes, more than a bool is sure to have.
  const int32_t ditherValue = dither, fastValue = fast;
  ZELRESULT r = host.newDict(out);
  if (r == kResultOk) r = out->PUTVALUE(kValueId, &encoding, sizeof encoding, kWriterEncodingKey);
  if (r == kResultOk) r = out->PUTVALUE(kValueLong, &bits, 4, kWriterBitsKey);
  if (r == kResultOk) r = out->PUTVALUE(kValueLong, &ditherValue, 4, kWriterDitherKey);
  if (r == kResultOk) r = out->PUTVALUE(kValueLong, &fastValue, 4, kWriterFastKey);
  // A partly filled dictionary is not handed out, so a caller cannot mistake missing keys for
  // defaults.
  if (r != kResultOk) out.reset();
  return r;
}

ZELRESULT newDecodingReader(Host& host, IZELREADER* source, Ref<IZELREADER>& out,
                            DecodeWatch* watch) {
  // Cleared first, so that a null source does not leave an earlier reader in out.
  out.reset();
  if (source == nullptr) return kResultFailed;
  out = Ref<IZELREADER>::adopt(new (std::nothrow) DecodingReader(host, source, watch));
  return out ? kResultOk : kResultOutOfMemory;
}

}  // namespace tavplatform
