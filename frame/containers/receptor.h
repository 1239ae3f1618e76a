// The receptor sound buffer of an export: a source reader pours a sound into
// it, and it writes the file (header at SETFORMAT, then the samples converted
// from the host's layout to the file's). One implementation for every
// container class; the traits give the codec kept as stored, the header writer and
// the sample conversion.
#pragma once

#include <cstdio>

#include "frame/containers/datastream.h"
#include "frame/containers/encoding.h"
#include "frame/containers/header_out.h"
#include "frame/containers/soundstream.h"
#include "frame/encodings.h"
#include "frame/host.h"
#include "frame/object.h"
#include "frame/ref.h"

namespace tav {

// The private operations the writer calls on its receptor: what to write
// (the writer's options) before the source pours the sound in, and the end of
// the sound after it.
struct EXPORTRECEPTOR : IZELRECEPTORSOUNDBUFFER {
  virtual ZELRESULT P_SETOUTPUT(IZELDICT* options) = 0;
  virtual ZELRESULT P_FINISH() = 0;
  // The header field that could not hold its value, after kResultTooLarge.
  virtual const char* P_TOOLARGEFIELD() = 0;
};

// A sample split across two BUFFERFILLED calls waits here for its last bytes.
struct SampleCarry {
  uint8_t bytes[8];
  uint32_t count;
};

// Writes bytes with 0x80 added to each (unsigned 8-bit to signed).
ZELRESULT writeOffset8(IZELSTREAM* stream, const uint8_t* src, uint32_t count);
// Writes whole samples of width 3, 4 or 8 bytes reversed; a partial sample at the
// end waits in the carry for the next call.
ZELRESULT writeSwappedSamples(IZELSTREAM* stream, SampleCarry& carry, const uint8_t* src,
                              uint32_t count, uint32_t width);

// The codec a container stores every sound in (a traits' kPcmCodec: FLAC's
// frames, raw GSM's): PCM goes through its encoder, never into the file as
// it is, and is encoded when no encoding is asked.
template <class Traits>
inline const ZELID* pcmCodecOf() {
  if constexpr (requires { Traits::kPcmCodec; }) return &Traits::kPcmCodec;
  return nullptr;
}

template <class Derived, class Traits>
class ReceptorImpl : public Object<Derived, EXPORTRECEPTOR> {
  using Base = Object<Derived, EXPORTRECEPTOR>;

 public:
  explicit ReceptorImpl(void* owner) : Base(owner) {}

  ZELRESULT SETREFCON(void* refCon) override {
    if (refCon == nullptr) return kResultFailed;
    targetStream_ = Ref<IZELSTREAM>::retain(static_cast<IZELSTREAM*>(refCon));
    return kResultOk;
  }
  ZELRESULT SETSTATUS(void*) override { return kResultOk; }

  ZELRESULT INQUIREFORMAT(uint32_t, int32_t*, uint32_t, uint32_t, int32_t*, uint32_t typeCount,
                          ZELID* types, uint32_t compressionCount, ZELID* compressions) override {
    // The container the data comes from, when it is offered as stored.
    const ZELID* from = nullptr;
    for (uint32_t i = 0; types != nullptr && i < typeCount; ++i)
      if (!isNullId(types[i])) from = &types[i];
    const Container source = from != nullptr ? containerOf(*from) : Traits::kContainer;
    const bool sourceKnown = from != nullptr;
    // The host's layout: the null sample type, where offered.
    if (types != nullptr) {
      for (uint32_t i = 0; i < typeCount; ++i) {
        if (isNullId(types[i])) {
          types[0] = kNullId;
          break;
        }
      }
    }
    // A codec the container holds stays as stored unless another output is
    // asked for; any other is decoded.
    if (compressions != nullptr) {
      for (uint32_t i = 0; i < compressionCount; ++i) {
        const Encoding* e =
            isNullId(compressions[i]) ? nullptr : encodingOfDecoder(compressions[i]);
        // Packed otherwise in the source's container (or one not named): decoded.
        const bool keep = e != nullptr && holds(Traits::kContainer, *e) &&
                          (sourceKnown || packedAlike(*e, Container::kWave, Container::kAifc)) &&
                          packedAlike(*e, source, Traits::kContainer) &&
                          (!output_.asked || output_.encoding == compressions[i]);
        if (keep) {
          keptCodec_ = compressions[i];
          keptWidth_ = keptSwapWidth(*e);
          compressions[0] = kNullId;
          keepCompressed_ = true;
          break;
        }
        if (!isNullId(compressions[i])) compressions[0] = compressions[i];
      }
    }
    return kResultOk;
  }

  ZELRESULT SETFORMAT(ZELSOUNDFORMAT* format) override {
    if (format == nullptr) return kResultFailed;
    bitsPerSample_ = format->iBitsPerSample;
    carry_.count = 0;
    keptAt_ = 0;
    encoder_.reset();
    if (!targetStream_) return kResultFailed;
    OutputRequest wanted = output_;
    const ZELID* pcmCodec = pcmCodecOf<Traits>();
    if (pcmCodec != nullptr && isNullId(wanted.encoding)) {
      wanted.asked = true;
      wanted.encoding = *pcmCodec;
    }
    const bool samePcm =
        isNullId(wanted.encoding) && (wanted.bits == 0 || wanted.bits == format->iBitsPerSample);
    if (keepCompressed_) {
      // The header names the kept codec (the reader's record no longer does).
      ZELSOUNDFORMAT kept = *format;
      kept.iCompressionType = keptCodec_;
      // A copy with more channels than the codec's decoder takes is a file
      // nothing reads.
      const Encoding* e = encodingOfDecoder(keptCodec_);
      if (e != nullptr && static_cast<uint32_t>(format->iNumChannels) > decodedChannelLimit(*e)) {
        std::snprintf(keptField_, sizeof keptField_, "channels of %s kept as stored", e->name);
        request_.tooLarge = keptField_;
        return kResultTooLarge;
      }
      return writeHeader(kept, true, exportDataSize(*format));
    }
    if (!wanted.asked || samePcm) return writeHeader(*format, false, exportDataSize(*format));
    // Decoded samples in the host's layout go through the encoder of the
    // wanted output; the header describes what it writes.
    ZELSOUNDFORMAT source = *format;
    source.iSize = static_cast<int32_t>(exportDataSize(*format));
    source.iCompressionType = kNullId;
    source.SampleType = kNullId;
    source.iBlockAlign = 0;
    ZELSOUNDFORMAT encoded{};
    Ref<IZELDICT> dict;
    ZELRESULT r =
        findEncoder(this->owner(), source, Traits::kSampleType, wanted, encoder_, dict, encoded);
    // The header writers describe plain PCM and the codecs the container holds.
    if (r == kResultOk && !isNullId(encoded.iCompressionType)) {
      const Encoding* e = encodingOfDecoder(encoded.iCompressionType);
      const bool own = pcmCodec != nullptr && encoded.iCompressionType == *pcmCodec;
      if (e == nullptr || !(own || holds(Traits::kContainer, *e))) r = kResultUnsupportedEncoding;
    }
    if (r == kResultOk)
      r = writeHeader(encoded, !isNullId(encoded.iCompressionType),
                      static_cast<uint32_t>(encoded.iSize));
    // The encoder writes the data; the pad follows its end.
    if (r == kResultOk) dataLeft_ = 0;
    if (r == kResultOk) r = encoder_->BEGINDEFLATE(nullptr, targetStream_.get(), dict.get());
    if (r != kResultOk) {
      encoder_.reset();
      return r;
    }
    expected_ = static_cast<uint32_t>(source.iSize);
    received_ = 0;
    ended_ = false;
    return kResultOk;
  }

  ZELRESULT P_SETOUTPUT(IZELDICT* options) override { return readOutputRequest(options, output_); }
  const char* P_TOOLARGEFIELD() override { return request_.tooLarge; }

  // The encoder's last unit once the whole sound has come; a sound that
  // stopped short of what its header says fails.
  ZELRESULT P_FINISH() override {
    if (!encoder_ || ended_) return kResultOk;
    if (received_ < expected_) return kResultEndOfStream;
    return endEncoding();
  }

  ZELRESULT GETBUFFER(int32_t requested, void** buffer, uint32_t* size) override {
    if (buffer == nullptr || size == nullptr) return kResultFailed;
    // Kept while the receptor lives, so its block can always be given back.
    if (!memory_) {
      const ZELRESULT r = blockMemory(this->owner(), memory_);
      if (r != kResultOk) return r;
      if (!memory_) return kResultNoInterface;
    }
    IZELBLOCKMEMORY* memory = memory_.get();
    // Readers ask for everything still due; a bounded block serves them just
    // as well (they take any size) and keeps a whole sound out of memory.
    const int32_t most = encoder_ ? kMaxEncodedBlock : kMaxBlock;
    const int32_t bounded = requested < most ? requested : most;
    // A block whose writes are aligned is lent kLendOffset bytes into it.
    const bool padded = !encoder_ && bounded >= static_cast<int32_t>(2 * kWriteAlign);
    const int32_t wanted = bounded + (padded ? static_cast<int32_t>(kLendOffset) : 0);
    if (sampleBlock_ != 0 &&
        (wanted <= 0 || memory->GETBLOCKSIZE(sampleBlock_) < static_cast<uint32_t>(wanted))) {
      freeBlock(memory);
    }
    // Buffers hold whole samples: a buffer smaller than a sample, or one that
    // splits one, would lose bytes in the conversion of BUFFERFILLED.
    const int32_t unit = keepCompressed_      ? static_cast<int32_t>(keptWidth_)
                         : bitsPerSample_ > 8 ? (bitsPerSample_ + 7) / 8
                                              : 1;
    const int32_t least = wanted < unit ? wanted : unit;
    for (int32_t s = wanted; sampleBlock_ == 0 && s > 0 && s >= least; s /= 2) {
      sampleBlock_ = memory->NEWBLOCK(static_cast<uint32_t>(s));
    }
    if (sampleBlock_ == 0) return kResultOutOfMemory;
    // Locked once for its whole life, so reuse does not stack locks.
    if (blockAddress_ == nullptr) blockAddress_ = memory->LOCKBLOCK(sampleBlock_);
    if (blockAddress_ == nullptr) return kResultOutOfMemory;
    uint32_t held = memory->GETBLOCKSIZE(sampleBlock_);
    const uint32_t pad = padded && held >= kLendOffset + 2 * kWriteAlign ? kLendOffset : 0;
    held -= pad;
    uint32_t out =
        held < static_cast<uint32_t>(requested) ? held : static_cast<uint32_t>(requested);
    if (out >= static_cast<uint32_t>(unit)) out -= out % static_cast<uint32_t>(unit);
    if (!encoder_) out = endAligned(out, static_cast<uint32_t>(unit));
    lent_ = static_cast<uint8_t*>(blockAddress_) + pad;
    *buffer = lent_;
    *size = out;
    return kResultOk;
  }

  ZELRESULT BUFFERFILLED(void* buffer, int32_t count) override {
    if (!targetStream_) return kResultFailed;
    if (count <= 0) return kResultOk;
    if (buffer == nullptr) return kResultFailed;
    IZELSTREAM* stream = targetStream_.get();
    const auto* src = static_cast<const uint8_t*>(buffer);
    const uint32_t n = static_cast<uint32_t>(count);
    if (encoder_) {
      if (ended_) return kResultOk;  // past the announced length
      const uint32_t take = expected_ - received_ < n ? expected_ - received_ : n;
      input_.set(src, take);
      const ZELRESULT r = encoder_->DODEFLATE(&input_, stream);
      if (r != kResultOk) return r;
      received_ += take;
      return received_ == expected_ ? endEncoding() : kResultOk;
    }
    // A container that knows its kept data by content checks it on the way.
    if constexpr (requires { Traits::checkKept(src, n, uint64_t{}); }) {
      if (keepCompressed_) {
        const ZELRESULT checked = Traits::checkKept(src, n, keptAt_);
        if (checked != kResultOk) return checked;
        keptAt_ += n;
      }
    }
    ZELRESULT r = writeSamples(stream, src, n);
    // The pad byte of an odd data chunk, once its last byte is out.
    if (r == kResultOk && dataLeft_ != 0) {
      dataLeft_ -= n < dataLeft_ ? n : dataLeft_;
      if (dataLeft_ == 0) r = writePad();
    }
    return r;
  }

  bool keepCompressed() const { return keepCompressed_; }
  int32_t bitsPerSample() const { return bitsPerSample_; }

 protected:
  ~ReceptorImpl() {
    if (sampleBlock_ != 0) freeBlock(memory_.get());
  }

 private:
  static constexpr int32_t kMaxBlock = 256 * 1024;
  // An encoder writes what each block makes: larger blocks there mean fewer,
  // larger writes (a 16-bit encoding of 32-bit samples halves them).
  static constexpr int32_t kMaxEncodedBlock = 1024 * 1024;
  static constexpr uint32_t kWriteAlign = 64 * 1024;
  // The kernel's copy into a reader's buffer crawls when the buffer's place
  // in its page is 1 to 63 bytes past the file offset's (rep movsb; see the
  // host's file stream). With the writes aligned, a read's offset in its page
  // is the input's header length less the output's; lent 2 KiB into the block,
  // only headers that differ by about 2 KiB meet that, where at the block's
  // start every output header a few bytes longer than the input's did (WAVE's
  // 44 to AIFF's 54). The writes from the block stay 2 KiB off their pages'
  // starts, which costs nothing.
  static constexpr uint32_t kLendOffset = 2048;

  // A block that fills the file up to a multiple of 64 KiB, where whole
  // units reach one: the page cache takes writes that end there whole, and
  // a host's stream has no piece to split off and hold. Else as it is.
  uint32_t endAligned(uint32_t size, uint32_t unit) {
    uint32_t at = 0;
    if (size < 2 * kWriteAlign || !targetStream_ || targetStream_->GETPOSITION(&at) != kResultOk)
      return size;
    for (uint64_t end = (uint64_t{at} + size) / kWriteAlign * kWriteAlign;
         end > at + uint64_t{kWriteAlign} / 2; end -= kWriteAlign) {
      if ((end - at) % unit == 0) return static_cast<uint32_t>(end - at);
    }
    return size;
  }

  // Our own block, whole samples and nothing carried: converted where it is
  // and written from there (no staging copy).
  bool convertsInPlace(const uint8_t* src, uint32_t n, uint32_t width) const {
    return src != nullptr && src == lent_ && carry_.count == 0 && n % width == 0;
  }

  ZELRESULT writeSamples(IZELSTREAM* stream, const uint8_t* src, uint32_t n) {
    // The mirror of the sound streams' conversion to the host's layout. Kept
    // data comes through the readers' conversion at its own width (IMA4
    // packets as 16-bit words, float by its width, byte codecs as they are),
    // so the same rule puts it back byte for byte.
    if (!Traits::kSwap) return stream->WRITE(src, n, nullptr);
    const uint32_t width = keepCompressed_      ? keptWidth_
                           : bitsPerSample_ > 0 ? (static_cast<uint32_t>(bitsPerSample_) + 7) / 8
                                                : 0;
    if (keepCompressed_ && width == 1) return stream->WRITE(src, n, nullptr);
    if ((width == 2 || width == 3 || width == 4 || width == 8 ||
         (width == 1 && Traits::kSigned8)) &&
        convertsInPlace(src, n, width)) {
      uint8_t* bytes = lent_;
      if (width == 1)
        flipSignInPlace(bytes, n);
      else
        swapSamplesInPlace(bytes, n, width);
      return stream->WRITE(bytes, n, nullptr);
    }
    switch (width) {
      case 1:
        return Traits::kSigned8 ? writeOffset8(stream, src, n) : stream->WRITE(src, n, nullptr);
      case 2: {
        ZELDATASTREAM data(stream, true);
        return data.WRITESHORTS(src, n / 2, nullptr);
      }
      case 3:
      case 4:
      case 8:
        return writeSwappedSamples(stream, carry_, src, n, width);
      default:
        return stream->WRITE(src, n, nullptr);
    }
  }

  // The header, and a check that it and `data` bytes of samples (and a pad
  // byte) stay within what 32-bit sizes and positions hold: a larger file
  // would get sizes that wrap.
  ZELRESULT writeHeader(const ZELSOUNDFORMAT& f, bool keep, uint64_t data) {
    request_ = HeaderRequest{};
    request_.aifc = output_.aifc;
    pad_ = false;
    dataLeft_ = 0;
    ZELSOUNDFORMAT within = f;
    dropLoopOutside(within);
    ZELRESULT r =
        HeaderWriter<Traits>::write(this->owner(), targetStream_.get(), within, keep, request_);
    if (r != kResultOk) return r;
    uint32_t headerEnd = 0;
    if ((r = targetStream_->GETPOSITION(&headerEnd)) != kResultOk) return r;
    if (uint64_t{headerEnd} + data + request_.pad > UINT32_MAX) {
      request_.tooLarge = "data size";
      return kResultTooLarge;
    }
    pad_ = request_.pad;
    dataLeft_ = static_cast<uint32_t>(data);
    return kResultOk;
  }

  ZELRESULT writePad() {
    if (!pad_) return kResultOk;
    pad_ = false;
    const uint8_t zero = 0;
    return targetStream_->WRITE(&zero, 1, nullptr);
  }

  ZELRESULT endEncoding() {
    ended_ = true;
    const ZELRESULT r = encoder_->ENDDEFLATE(&input_, targetStream_.get());
    return r == kResultOk ? writePad() : r;
  }

  void freeBlock(IZELBLOCKMEMORY* memory) {
    if (blockAddress_ != nullptr) memory->UNLOCKBLOCK(sampleBlock_);
    memory->FREEBLOCK(sampleBlock_);
    sampleBlock_ = 0;
    blockAddress_ = nullptr;
    lent_ = nullptr;
  }

  Ref<IZELSTREAM> targetStream_;
  Ref<IZELBLOCKMEMORY> memory_;
  uint32_t sampleBlock_ = 0;
  void* blockAddress_ = nullptr;
  uint8_t* lent_ = nullptr;  // where the last buffer lent starts in the block
  int32_t bitsPerSample_ = 0;
  bool keepCompressed_ = false;
  ZELID keptCodec_ = kNullId;
  uint32_t keptWidth_ = 1;  // the unit kept data is converted in
  uint64_t keptAt_ = 0;     // kept bytes written so far
  SampleCarry carry_{{}, 0};
  OutputRequest output_;
  HeaderRequest request_;
  char keptField_[64] = {};  // the field named when a kept codec has too many channels
  bool pad_ = false;         // an odd data chunk: a pad byte follows its end
  uint32_t dataLeft_ = 0;    // data bytes still due from the source, when padded
  Ref<IZELSOUNDCOMPRESS> encoder_;
  BufferInput input_;
  uint32_t expected_ = 0;  // bytes of host-layout samples the encoder is due
  uint32_t received_ = 0;
  bool ended_ = false;
};

}  // namespace tav
