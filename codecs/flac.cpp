// FLACFRAMES: FLAC's frames through libFLAC's stream decoder. Frames vary in
// size, so the decoder takes the whole file as its data (the parser puts the
// data at offset 0). Samples of up to 16 bits decode to 16-bit words, wider
// ones to 32-bit words, left-aligned.
//
// A short stream, or one on one CPU, goes through one libFLAC decoder that
// pulls the bytes from the input stream as it needs them. A long one is read
// by the caller in blocks, cut into ranges of whole frames at their headers,
// and the ranges are decoded ahead on worker threads (frame/ahead.h), each by
// a libFLAC decoder of its lane's own. Whatever the cut cannot vouch for goes
// from there on to the one decoder, so that damage is found as it is there.
#include "frame/flac.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "codecs/builders.h"
#include "codecs/flac_interleave.h"
#include "frame/ahead.h"
#include "frame/decoder.h"
#include "frame/decompressor.h"

namespace tav {
namespace {

struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
};
using DecoderHandle = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>;

int32_t decodedBits(int32_t storedBits) {
  return storedBits > 16 ? 32 : 16;
}

void decodedFlac(ZELSOUNDFORMAT& f) {
  decodedLayout(f, CLSID_FLACFRAMES, decodedBits(f.iBitsPerSample));
}

class FlacDecoder final : public Object<FlacDecoder, IZELSOUNDDECOMPRESS> {
  using Base = Object<FlacDecoder, IZELSOUNDDECOMPRESS>;

 public:
  explicit FlacDecoder(void* owner) : Base(owner) {}
  ~FlacDecoder() {
    pool_.stop();
    io_.end(this->owner());
  }

  ZELRESULT CANINFLATE(IZELDICT* dict) override {
    const ZELRESULT r = acceptsEncoding(dict, CLSID_FLACFRAMES);
    if (r != kResultOk) return r;
    return rewriteHeader(this->owner(), dict, decodedFlac);
  }

  ZELRESULT BEGININFLATE(IZELSTREAM*, IZELSTREAM* output, IZELDICT* dict) override {
    if (dict == nullptr) return kResultFailed;
    int32_t size = 0, channels = 0, bits = 0, frames = 0;
    ZELRESULT r = getLong(dict, "SoundHeader_iSize", size);
    if (r == kResultOk) r = getLong(dict, "SoundHeader_iNumChannels", channels);
    if (r == kResultOk) r = getLong(dict, "SoundHeader_iBitsPerSample", bits);
    if (r == kResultOk) r = getLong(dict, "SoundHeader_iNumFrames", frames);
    if (r != kResultOk) return r;
    if (size < 0 || channels < 1 || channels > 8 || bits < 1 || bits > 32 || frames < 0)
      return kResultFailed;
    channels_ = static_cast<uint32_t>(channels);
    wide_ = decodedBits(bits) == 32;
    framesLeft_ = static_cast<uint32_t>(frames);
    bytesLeft_ = static_cast<uint32_t>(size);
    pool_.stop();
    expected_ = 0;
    inBytes_ = inUsed_ = pieceCount_ = nextPiece_ = 0;
    replayHeadPos_ = replayHeadEnd_ = replayPos_ = replayEnd_ = 0;
    pendingCount_ = pendingPos_ = 0;
    // A long stream is cut into ranges of frames decoded on worker threads;
    // a short one, or one core, decodes as one stream.
    // The one decoder is made either way, so that a missing libFLAC fails here.
    mode_ = bytesLeft_ >= kAheadMinBytes && AheadPool::workersFor() > 0 ? kHead : kSerial;
    if ((r = startSerial()) != kResultOk) return r;
    // The input is pulled by libFLAC, not through the shared block.
    return io_.begin(this->owner(), output, 1, 1);
  }

  ZELRESULT DOINFLATE(IZELSTREAM* input, IZELSTREAM*) override {
    if (!io_.ready() || !decoder_) return kResultOutOfMemory;
    input_ = input;
    const ZELRESULT r = io_.run(this->owner(), input,
                                [this](const uint8_t*, uint32_t, int16_t* out, uint32_t space) {
                                  return step(out, space);
                                });
    input_ = nullptr;
    return r;
  }

  ZELRESULT ENDINFLATE(IZELSTREAM*, IZELSTREAM*) override {
    pool_.stop();
    decoder_.reset();
    return io_.end(this->owner());
  }
  ZELRESULT ABORTINFLATE() override { return kResultOk; }

 private:
  enum Mode { kHead, kAhead, kSerial };

  // A range of whole frames of the input block, decoded by one lane.
  struct Piece {
    uint32_t from = 0, to = 0;  // its bytes in in_
    uint64_t first = 0;         // its first sample
    uint32_t frames = 0;        // samples of each channel its frames hold
    uint32_t count = 0;         // its frames
    uint32_t at = 0;            // its slots in out_
    bool ok = false;            // decoded as the headers said
  };

  // A libFLAC decoder of a worker's, fed "fLaC" and STREAMINFO once, then
  // one piece after another.
  struct Lane {
    FlacDecoder* self = nullptr;
    DecoderHandle decoder;
    bool ready = false;  // past STREAMINFO
    bool busy = false;
    const uint8_t* data = nullptr;
    size_t left = 0;
    int16_t* out = nullptr;
    uint32_t room = 0;  // slots left at out
    uint64_t next = 0;  // the sample the next frame must start at
    uint32_t seen = 0;  // frames written
    bool failed = false;
  };

  uint32_t slotsPerFrame() const { return channels_ * (wide_ ? 2 : 1); }

  ZELRESULT startSerial() {
    decoder_.reset(FLAC__stream_decoder_new());
    if (!decoder_) return kResultOutOfMemory;
    if (FLAC__stream_decoder_init_stream(decoder_.get(), readBytes, nullptr, nullptr, nullptr,
                                         nullptr, writeFrame, nullptr, noteError,
                                         this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
      return kResultFailed;
    return kResultOk;
  }

  // From here on one decoder reads the stream: first what was taken from the
  // input already (the bytes of in_ from `from` on, behind `head`), then the
  // input.
  DecodeStep fallBack(const uint8_t* head, uint32_t headBytes, uint32_t from) {
    pool_.stop();
    lanes_.reset();
    out_.reset();
    std::memcpy(replayHead_, head, headBytes);
    replayHeadEnd_ = headBytes;
    replayHeadPos_ = 0;
    replayPos_ = from;
    replayEnd_ = inBytes_;
    // decoder_ was made by BEGININFLATE and has read nothing yet.
    mode_ = kSerial;
    return DecodeStep{};
  }

  // Hands out what the last frame or piece left, then decodes the next.
  DecodeStep step(int16_t* out, uint32_t space) {
    DecodeStep s;
    // A failure stays: libFLAC goes on past a lost sync, and a call made
    // again after an output that was full must not hand out what follows.
    if (failure_ != kResultOk) {
      s.kind = DecodeStep::kError;
      s.error = failure_;
      return s;
    }
    if (pendingPos_ < pendingCount_) {
      const uint32_t n = std::min(space, pendingCount_ - pendingPos_);
      if (n == 0) {
        s.kind = DecodeStep::kFull;
        return s;
      }
      std::memcpy(out, pendingFrom_ + pendingPos_, n * sizeof(int16_t));
      pendingPos_ += n;
      s.produced = n;
      return s;
    }
    if (framesLeft_ == 0) {
      s.kind = DecodeStep::kDone;
      return s;
    }
    pendingPos_ = pendingCount_ = 0;
    if (mode_ == kHead) return readHead();
    if (mode_ == kAhead) return nextPiece();
    pendingFrom_ = pending_.get();
    const bool ok = FLAC__stream_decoder_process_single(decoder_.get()) != 0;
    if (failure_ != kResultOk || !ok) {
      s.kind = DecodeStep::kError;
      s.error = failure_ != kResultOk ? failure_ : kResultFailed;
      return s;
    }
    // The stream ended before the frames counted up to its last whole frame
    // (a cut file's length is that frame's end): frames before it are
    // missing, so the stream is damaged, not short.
    if (pendingCount_ == 0 &&
        FLAC__stream_decoder_get_state(decoder_.get()) == FLAC__STREAM_DECODER_END_OF_STREAM) {
      s.kind = DecodeStep::kError;
      s.error = kResultFailed;
    }
    return s;
  }

  // Reads up to n bytes of the input; false on a failing read (then r).
  bool take(uint8_t* to, uint32_t n, uint32_t& got, ZELRESULT& r) {
    got = 0;
    while (got < n && bytesLeft_ > 0) {
      const uint32_t want = std::min(n - got, bytesLeft_);
      uint32_t part = 0;
      r = input_->READ(to + got, want, &part);
      if (r != kResultOk && r != kResultEndOfStream) return false;
      if (part > want) part = want;
      bytesLeft_ -= part;
      got += part;
      if (part == 0) break;
    }
    r = kResultOk;
    return true;
  }

  static DecodeStep failed(ZELRESULT r) {
    DecodeStep s;
    s.kind = DecodeStep::kError;
    s.error = r;
    return s;
  }

  // "fLaC" and STREAMINFO, kept as the header every lane is fed; the other
  // blocks are passed over. Anything else first goes to one decoder.
  DecodeStep readHead() {
    uint8_t head[kHeadBytes];
    uint32_t got = 0;
    ZELRESULT r = kResultOk;
    if (!take(head, kHeadBytes, got, r)) return failed(r);
    if (got < kHeadBytes || std::memcmp(head, "fLaC", 4) != 0 || (head[4] & 0x7F) != 0 ||
        head[5] != 0 || head[6] != 0 || head[7] != kFlacStreamInfoBytes)
      return fallBack(head, got, 0);
    info_ = unpackFlacStreamInfo(head + kFlacStreamInfoAt);
    bool last = (head[4] & 0x80) != 0;
    std::memcpy(laneHead_, head, kHeadBytes);
    laneHead_[4] = 0x80;
    in_.reset(new (std::nothrow) uint8_t[kInputBytes]);
    out_.reset(new (std::nothrow) int16_t[kBatchSlots]);
    lanes_.reset(new (std::nothrow) Lane[AheadPool::kMaxWorkers + 1]);
    if (!in_ || !out_ || !lanes_) return failed(kResultOutOfMemory);
    outCapacity_ = kBatchSlots;
    while (!last) {
      uint8_t h[4];
      if (!take(h, 4, got, r)) return failed(r);
      if (got < 4) return failed(kResultFailed);
      last = (h[0] & 0x80) != 0;
      uint32_t length = uint32_t{h[1]} << 16 | uint32_t{h[2]} << 8 | h[3];
      while (length > 0) {
        const uint32_t n = std::min(length, kInputBytes);
        if (!take(in_.get(), n, got, r)) return failed(r);
        if (got < n) return failed(kResultFailed);
        length -= n;
      }
    }
    mode_ = kAhead;
    return DecodeStep{};
  }

  DecodeStep nextPiece() {
    if (nextPiece_ == pieceCount_) {
      if (const DecodeStep s = planBatch(); s.kind != DecodeStep::kMore || mode_ != kAhead)
        return s;
    }
    pool_.wait(nextPiece_);
    const Piece& p = pieces_[nextPiece_];
    // A range that did not decode as its headers said goes, from its start,
    // to one decoder, which finds what today's reading finds there.
    if (!p.ok) return fallBack(laneHead_, kHeadBytes, p.from);
    const uint32_t frames = std::min(p.frames, framesLeft_);
    pendingFrom_ = out_.get() + p.at;
    pendingCount_ = frames * slotsPerFrame();
    framesLeft_ -= frames;
    expected_ = p.first + p.frames;
    ++nextPiece_;
    return DecodeStep{};
  }

  // Refills the input block behind what the last batch left and cuts it into
  // pieces at frame headers: each header's CRC-8 holds and its first sample
  // follows the frame before. The last frame seen (its end unknown), a
  // header out of order and anything past a block's worth go to the next
  // batch; a batch that finds no whole frame goes to one decoder.
  DecodeStep planBatch() {
    std::memmove(in_.get(), in_.get() + inUsed_, inBytes_ - inUsed_);
    inBytes_ -= inUsed_;
    inUsed_ = 0;
    uint32_t got = 0;
    ZELRESULT r = kResultOk;
    if (!take(in_.get() + inBytes_, kInputBytes - inBytes_, got, r)) return failed(r);
    inBytes_ += got;
    const uint8_t* b = in_.get();
    const uint32_t spf = slotsPerFrame();
    const uint32_t fixed = info_.minBlock == info_.maxBlock ? info_.maxBlock : 0;
    uint64_t expected = expected_;
    const uint64_t wanted = expected_ + framesLeft_;
    uint32_t at = 0, slots = 0;
    pieceCount_ = nextPiece_ = 0;
    Piece* piece = nullptr;
    while (pieceCount_ <= AheadPool::kMaxPieces && expected < wanted) {
      FlacFrameHeader h;
      if (!readFlacFrameHeader(b + at, inBytes_ - at, fixed, h) || h.first != expected ||
          (!h.variable && fixed == 0))
        break;
      uint32_t next = at + 2;
      FlacFrameHeader n;
      for (;; ++next) {
        const void* ff = std::memchr(b + next, 0xFF, inBytes_ - next);
        if (ff == nullptr) {
          next = inBytes_;
          break;
        }
        next = static_cast<uint32_t>(static_cast<const uint8_t*>(ff) - b);
        if (readFlacFrameHeader(b + next, inBytes_ - next, fixed, n) &&
            n.first == expected + h.block && n.variable == h.variable)
          break;
      }
      if (next == inBytes_) break;
      const uint32_t frameSlots = h.block * spf;
      if (slots + frameSlots > outCapacity_) {
        if (slots != 0) break;
        // One frame larger than the batch's room: room for it alone.
        out_.reset(new (std::nothrow) int16_t[frameSlots]);
        if (!out_) return failed(kResultOutOfMemory);
        outCapacity_ = frameSlots;
      }
      if (piece == nullptr || (slots - piece->at) + frameSlots > kPieceSlots) {
        if (pieceCount_ == AheadPool::kMaxPieces) break;
        piece = &pieces_[pieceCount_++];
        *piece = Piece{};
        piece->from = at;
        piece->first = expected;
        piece->at = slots;
      }
      piece->to = next;
      piece->frames += h.block;
      ++piece->count;
      slots += frameSlots;
      expected += h.block;
      at = next;
    }
    inUsed_ = at;
    if (pieceCount_ == 0 || !pool_.start(pieceCount_, decodePiece, this))
      return fallBack(laneHead_, kHeadBytes, 0);
    return DecodeStep{};
  }

  // On a worker or the caller: decodes piece p on a free lane.
  static void decodePiece(void* context, uint32_t p) {
    auto* self = static_cast<FlacDecoder*>(context);
    Piece& piece = self->pieces_[p];
    Lane* lane = nullptr;
    {
      std::lock_guard<std::mutex> lock(self->lanesMutex_);
      for (uint32_t i = 0; i <= AheadPool::kMaxWorkers && lane == nullptr; ++i)
        if (!self->lanes_[i].busy) lane = &self->lanes_[i];
      if (lane == nullptr) return;  // cannot happen: a lane for each thread
      lane->busy = true;
    }
    piece.ok = self->decodeOn(*lane, piece);
    std::lock_guard<std::mutex> lock(self->lanesMutex_);
    lane->busy = false;
  }

  bool decodeOn(Lane& lane, const Piece& piece) {
    FLAC__StreamDecoder* d = lane.decoder.get();
    if (d == nullptr) {
      lane.self = this;
      lane.decoder.reset(FLAC__stream_decoder_new());
      d = lane.decoder.get();
      if (d == nullptr || FLAC__stream_decoder_init_stream(
                              d, laneRead, nullptr, nullptr, nullptr, nullptr, laneWrite, nullptr,
                              laneError, &lane) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        lane.decoder.reset();
        return false;
      }
    }
    if (!lane.ready) {
      lane.data = laneHead_;
      lane.left = kHeadBytes;
      lane.failed = false;
      if (!FLAC__stream_decoder_process_single(d) || lane.failed ||
          FLAC__stream_decoder_get_state(d) != FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC)
        return false;
      lane.ready = true;
    } else if (!FLAC__stream_decoder_flush(d)) {
      lane.ready = false;
      return false;
    }
    lane.data = in_.get() + piece.from;
    lane.left = piece.to - piece.from;
    lane.out = out_.get() + piece.at;
    lane.room = piece.frames * slotsPerFrame();
    lane.next = piece.first;
    lane.seen = 0;
    lane.failed = false;
    // Its frames, then the end of its bytes: a frame cut there, bytes left
    // over or a frame more than its headers said fail the piece.
    while (!lane.failed &&
           FLAC__stream_decoder_get_state(d) != FLAC__STREAM_DECODER_END_OF_STREAM) {
      if (!FLAC__stream_decoder_process_single(d)) {
        lane.failed = true;
        break;
      }
    }
    const bool ok = !lane.failed && lane.seen == piece.count && lane.room == 0;
    if (!ok) {
      lane.ready = false;
      lane.decoder.reset();
    }
    return ok;
  }

  static FLAC__StreamDecoderReadStatus laneRead(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                size_t* bytes, void* client) {
    auto* lane = static_cast<Lane*>(client);
    const size_t n = std::min(*bytes, lane->left);
    std::memcpy(buffer, lane->data, n);
    lane->data += n;
    lane->left -= n;
    *bytes = n;
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                  : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }

  static FLAC__StreamDecoderWriteStatus laneWrite(const FLAC__StreamDecoder*,
                                                  const FLAC__Frame* frame,
                                                  const FLAC__int32* const channel[],
                                                  void* client) {
    auto* lane = static_cast<Lane*>(client);
    const FlacDecoder* self = lane->self;
    const FLAC__FrameHeader& h = frame->header;
    const uint32_t slots = h.blocksize * self->slotsPerFrame();
    if (!self->frameFits(h) || h.number_type != FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER ||
        h.number.sample_number != lane->next || slots > lane->room) {
      lane->failed = true;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    interleaveFlac(channel, self->channels_, h.blocksize,
                   (self->wide_ ? 32 : 16) - h.bits_per_sample, self->wide_, lane->out);
    lane->out += slots;
    lane->room -= slots;
    lane->next += h.blocksize;
    ++lane->seen;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  static void laneError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    static_cast<Lane*>(client)->failed = true;
  }

  // Every frame must be the sound STREAMINFO describes.
  bool frameFits(const FLAC__FrameHeader& h) const {
    const uint32_t bits = h.bits_per_sample;
    return h.channels == channels_ && bits != 0 && bits <= (wide_ ? 32u : 16u) &&
           !(wide_ && bits <= 16);
  }

  static FLAC__StreamDecoderReadStatus readBytes(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                 size_t* bytes, void* client) {
    auto* self = static_cast<FlacDecoder*>(client);
    // What was taken from the input before one decoder took over comes first.
    if (self->replayHeadPos_ < self->replayHeadEnd_ || self->replayPos_ < self->replayEnd_) {
      const bool head = self->replayHeadPos_ < self->replayHeadEnd_;
      const uint8_t* from =
          head ? self->replayHead_ + self->replayHeadPos_ : self->in_.get() + self->replayPos_;
      uint32_t& pos = head ? self->replayHeadPos_ : self->replayPos_;
      const uint32_t end = head ? self->replayHeadEnd_ : self->replayEnd_;
      const size_t n = std::min<size_t>(*bytes, end - pos);
      std::memcpy(buffer, from, n);
      pos += static_cast<uint32_t>(n);
      *bytes = n;
      return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    uint32_t want = *bytes < self->bytesLeft_ ? static_cast<uint32_t>(*bytes) : self->bytesLeft_;
    *bytes = 0;
    if (want == 0 || self->input_ == nullptr) return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    uint32_t got = 0;
    const ZELRESULT r = self->input_->READ(buffer, want, &got);
    if (r != kResultOk && r != kResultEndOfStream) {
      self->failure_ = r;
      return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    if (got > want) got = want;
    self->bytesLeft_ -= got;
    *bytes = got;
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                    : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }

  static FLAC__StreamDecoderWriteStatus writeFrame(const FLAC__StreamDecoder*,
                                                   const FLAC__Frame* frame,
                                                   const FLAC__int32* const channel[],
                                                   void* client) {
    auto* self = static_cast<FlacDecoder*>(client);
    const FLAC__FrameHeader& h = frame->header;
    if (!self->frameFits(h)) {
      self->failure_ = kResultFailed;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    uint32_t frames = h.blocksize;
    // Frames past STREAMINFO's count are not the sound.
    if (frames > self->framesLeft_) frames = self->framesLeft_;
    const uint32_t slots = frames * self->slotsPerFrame();
    if (slots > self->pendingCapacity_) {
      self->pending_.reset(new (std::nothrow) int16_t[slots]);
      if (!self->pending_) {
        self->pendingCapacity_ = 0;
        self->failure_ = kResultOutOfMemory;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
      }
      self->pendingCapacity_ = slots;
      self->pendingFrom_ = self->pending_.get();
    }
    interleaveFlac(channel, self->channels_, frames, (self->wide_ ? 32 : 16) - h.bits_per_sample,
                   self->wide_, self->pending_.get());
    self->pendingCount_ = slots;
    self->framesLeft_ -= frames;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  static void noteError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    // A lost sync or a bad CRC: the samples would be wrong, so nothing past
    // it is delivered.
    auto* self = static_cast<FlacDecoder*>(client);
    if (self->failure_ == kResultOk) self->failure_ = kResultFailed;
  }

  static constexpr uint32_t kOutputSlots = 8192;
  static constexpr uint32_t kHeadBytes = kFlacStreamInfoAt + kFlacStreamInfoBytes;
  // Streams shorter than this decode as one.
  static constexpr uint32_t kAheadMinBytes = 256 * 1024;
  // The input block of a batch, the slots its pieces decode to, and a
  // piece's slots (frames larger than that are a piece each).
  static constexpr uint32_t kInputBytes = 256 * 1024;
  static constexpr uint32_t kBatchSlots = 256 * 1024;
  static constexpr uint32_t kPieceSlots = 16 * 1024;

  DecoderHandle decoder_;
  IZELSTREAM* input_ = nullptr;  // during DOINFLATE only
  ZELRESULT failure_ = kResultOk;
  uint32_t channels_ = 1;
  bool wide_ = false;
  uint32_t framesLeft_ = 0;  // frames STREAMINFO counts not yet decoded
  uint32_t bytesLeft_ = 0;   // stored bytes not yet read
  std::unique_ptr<int16_t[]> pending_;
  const int16_t* pendingFrom_ = nullptr;
  uint32_t pendingCapacity_ = 0, pendingCount_ = 0, pendingPos_ = 0;
  Mode mode_ = kSerial;

  // Decoding ahead.
  FlacStreamInfo info_;
  uint8_t laneHead_[kHeadBytes] = {};  // "fLaC" and STREAMINFO, the last block
  uint64_t expected_ = 0;              // the first sample of the next batch
  std::unique_ptr<uint8_t[]> in_;
  uint32_t inBytes_ = 0, inUsed_ = 0;
  std::unique_ptr<int16_t[]> out_;
  uint32_t outCapacity_ = 0;
  Piece pieces_[AheadPool::kMaxPieces];
  uint32_t pieceCount_ = 0, nextPiece_ = 0;
  std::mutex lanesMutex_;
  std::unique_ptr<Lane[]> lanes_;
  // What one decoder reads before the input when it takes over.
  uint8_t replayHead_[kHeadBytes] = {};
  uint32_t replayHeadPos_ = 0, replayHeadEnd_ = 0, replayPos_ = 0, replayEnd_ = 0;

  int16_t outputBuffer_[kOutputSlots];
  InflateBuffers io_{outputBuffer_, kOutputSlots};
  AheadPool pool_;  // last: its threads stop before the buffers go
};

using FLACFRAMES_IZELSOUNDDECOMPRESS = FlacDecoder;

}  // namespace
}  // namespace tav

TAV_DEFINE_BUILDER(FLACFRAMES, IZELSOUNDDECOMPRESS, tav::FLACFRAMES_IZELSOUNDDECOMPRESS)
