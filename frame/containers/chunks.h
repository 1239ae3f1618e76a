// A walk over the chunks of a RIFF or IFF file: the byte order and the ids of
// the form and sample-data chunks come from a trait. The walk always moves
// forward and never leaves the stream: a chunk header past the end, or a
// chunk body that runs past the end (other than the form and the sample data,
// which the caller cuts), ends it with kResultFailed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/containers/datastream.h"
#include "frame/encodings.h"

namespace tav {

// A four-character id as READLONG yields it in a file of the given order.
constexpr uint32_t fourCC(const char (&s)[5], bool bigEndian) {
  return bigEndian ? tavbytes::readBe32(s) : tavbytes::readLe32(s);
}

// RIFF and its kin: RIFX (big-endian), RF64 and BW64 (sizes of 0xFFFFFFFF
// given in 64 bits by a leading "ds64" chunk).
template <bool BigEndian, bool Sizes64>
struct RiffFamily {
  static constexpr bool kSwap = BigEndian;
  static constexpr bool kSizes64 = Sizes64;
  static constexpr uint32_t id(const char (&s)[5]) { return fourCC(s, BigEndian); }
  static constexpr uint32_t kData = fourCC("data", BigEndian);
};
struct RiffChunks : RiffFamily<false, false> {
  static constexpr uint32_t kForm = fourCC("RIFF", false);
};
struct RifxChunks : RiffFamily<true, false> {
  static constexpr uint32_t kForm = fourCC("RIFX", true);
};
struct Rf64Chunks : RiffFamily<false, true> {
  static constexpr uint32_t kForm = fourCC("RF64", false);
};
struct Bw64Chunks : RiffFamily<false, true> {
  static constexpr uint32_t kForm = fourCC("BW64", false);
};

struct IffChunks {
  static constexpr bool kSwap = true;
  static constexpr uint32_t id(const char (&s)[5]) { return fourCC(s, true); }
  static constexpr uint32_t kForm = fourCC("FORM", true);
  static constexpr uint32_t kData = fourCC("SSND", true);
};

class ChunkWalker {
 public:
  ChunkWalker(ZELDATASTREAM& data, uint32_t formId, uint32_t dataId)
      : data_(data), formId_(formId), dataId_(dataId) {}

  // Reads the stream's end; call once before the first next().
  ZELRESULT begin();
  // Moves to the next chunk header and reads it, leaving the stream on the
  // chunk body.
  ZELRESULT next();

  uint32_t id() const { return id_; }
  uint32_t size() const { return size_; }
  uint32_t body() const { return body_; }
  uint32_t end() const { return end_; }
  // Bytes of the current body that the stream holds (all of it unless cut).
  uint32_t present() const;
  // The form chunk holds the others: only its form type is its own body.
  void enterForm() { size_ = 4; }
  // The size the chunk has in fact, where its header cannot say it (RF64's
  // 0xFFFFFFFF): the walk goes on after it.
  void resize(uint32_t size) { size_ = size; }
  // Whether the last next() failed because the file ends there (no room for
  // a chunk header, or a chunk that runs past the end), not because the
  // stream failed.
  bool ended() const { return ended_; }

 private:
  ZELDATASTREAM& data_;
  uint32_t formId_, dataId_;
  uint32_t end_ = 0;
  uint32_t id_ = 0, size_ = 0, body_ = 0;
  bool started_ = false;
  bool ended_ = false;
};

// The reader of one kind of chunk, called with the stream on its body.
template <class State>
struct ChunkReader {
  uint32_t id;
  ZELRESULT (*read)(ZELDATASTREAM& data, ChunkWalker& walk, State& state);
};

// Walks every chunk of a file of the trait's kind, each through the reader
// of its id (chunks no reader names are passed over). Once state.found()
// says the sound is there, a damaged chunk or the file's end only ends the
// walk; before, it fails the walk.
template <class Chunks, class State, size_t N>
ZELRESULT readChunks(ZELDATASTREAM& data, const ChunkReader<State> (&readers)[N], State& state) {
  ChunkWalker walk(data, Chunks::kForm, Chunks::kData);
  ZELRESULT r = walk.begin();
  if (r != kResultOk) return r;
  for (;;) {
    if ((r = walk.next()) != kResultOk) return state.found() && walk.ended() ? kResultOk : r;
    for (const ChunkReader<State>& c : readers) {
      if (c.id != walk.id()) continue;
      if ((r = c.read(data, walk, state)) != kResultOk) return r;
      break;
    }
  }
}

}  // namespace tav
