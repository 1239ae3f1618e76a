// HCOM: the Huffman-coded data fork of a Mac sound file of type FSSD. It
// opens with "HCOM", the sample count, a checksum (the 32-bit sum of the code
// words), the compression (0: each code is a value, 1: a delta from the last
// sample), the rate divisor (22050 / divisor Hz), the dictionary size and its
// nodes (pairs of big-endian int16: a negative left son marks a leaf whose
// right son is its value), a pad byte and the first sample as is. The codes
// follow in 32-bit big-endian words, most significant bit first; a code walks
// from node 0 to a leaf. Samples are 8-bit unsigned, one channel.
//
// HcomStream decodes it from bytes handed in pieces of any size, keeping its
// place (the bit, the node) between calls; the parser runs it once over the
// whole stream without an output, counting the codes to check it, the decoder
// to deliver the samples. Every node index is checked, a walk longer than the
// dictionary (a loop) and data that ends before the last sample are refused.
// The walk takes four bits a step through a table of each node's sixteen
// walks, made the first time the node starts a step; a step the table cannot
// take whole (a bad son, the last sample, a walk near the loop bound, room
// for fewer than four samples) goes a bit at a time. Counting takes eight
// bits a step, through each node's walks over a byte made of two of its
// sixteen (their samples' count and the node they end on, no values).
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "tavsound/bytes.h"
#include "tavsound/types.h"

namespace tav {

inline constexpr uint32_t kHcomMagic = tavbytes::fourCC("HCOM");
inline constexpr uint32_t kHcomFixedHeader = 22;  // magic to dictionary size
inline constexpr uint32_t kHcomMaxNodes = 511;    // a full tree of 256 leaves
inline constexpr uint32_t kHcomBaseRate = 22050;

struct HcomHeader {
  uint32_t samples = 0;
  uint32_t checksum = 0;
  uint32_t compression = 0;
  uint32_t divisor = 0;
  uint32_t nodes = 0;
};

// The fixed part of the header, checked: the magic, a compression of 0 or 1,
// a divisor of 1 to 4, 1 to 511 nodes.
inline ZELRESULT readHcomHeader(const uint8_t* p, HcomHeader& h) {
  using tavbytes::readBe16;
  using tavbytes::readBe32;
  if (readBe32(p) != kHcomMagic) return kResultFailed;
  h.samples = readBe32(p + 4);
  h.checksum = readBe32(p + 8);
  h.compression = readBe32(p + 12);
  h.divisor = readBe32(p + 16);
  h.nodes = readBe16(p + 20);
  if (h.compression > 1 || h.divisor == 0 || h.divisor > 4) return kResultUnsupportedEncoding;
  if (h.nodes == 0 || h.nodes > kHcomMaxNodes) return kResultFailed;
  return kResultOk;
}

class HcomStream {
 public:
  struct Step {
    uint32_t consumed = 0;
    uint32_t produced = 0;
    ZELRESULT error = kResultOk;  // bad data: why
    bool done = false;            // every sample delivered and the checksum right
  };

  const HcomHeader& header() const { return header_; }

  // Takes up to avail bytes, writes up to space samples (unsigned 8-bit);
  // with out null it only counts them, as many as the stream holds. Stops
  // when it needs more input, the output is full, the data is bad or the
  // last sample is out.
  Step feed(const uint8_t* in, uint32_t avail, uint8_t* out, uint32_t space) {
    Step s;
    if (out == nullptr) space = UINT32_MAX;
    // Bad data stays bad: every later call says so again.
    if (error_ != kResultOk) {
      s.error = error_;
      return s;
    }
    while (s.error == kResultOk && !s.done) {
      if (phase_ == Phase::kCodes && bitsLeft_ != 0) {
        if (s.produced == space) break;
        decodeBits(out, space, s);
        continue;
      }
      if (phase_ == Phase::kDone) {
        s.done = true;
        break;
      }
      if (phase_ == Phase::kFirst && s.produced == space) break;
      if (s.consumed == avail) break;
      // A whole code word at once where the input holds one.
      if (phase_ == Phase::kCodes && got_ == 0 && avail - s.consumed >= 4) {
        word_ = tavbytes::readBe32(in + s.consumed);
        s.consumed += 4;
        sum_ += word_;
        bitsLeft_ = 32;
        continue;
      }
      take(in[s.consumed++], out, s);
    }
    error_ = s.error;
    return s;
  }

 private:
  enum class Phase : uint8_t { kHeader, kNodes, kPad, kFirst, kCodes, kDone };

  void take(uint8_t byte, uint8_t* out, Step& s) {
    switch (phase_) {
      case Phase::kHeader:
        fixed_[got_++] = byte;
        if (got_ == kHcomFixedHeader) {
          got_ = 0;
          s.error = readHcomHeader(fixed_, header_);
          phase_ = Phase::kNodes;
        }
        return;
      case Phase::kNodes: {
        pair_[got_++] = byte;
        if (got_ < 4) return;
        got_ = 0;
        left_[filled_] = static_cast<int16_t>(tavbytes::readBe16(pair_));
        right_[filled_] = static_cast<int16_t>(tavbytes::readBe16(pair_ + 2));
        if (++filled_ == header_.nodes) phase_ = Phase::kPad;
        return;
      }
      case Phase::kPad:
        phase_ = Phase::kFirst;
        if (header_.samples == 0) finish(s);
        return;
      case Phase::kFirst:
        sample_ = byte;
        if (out != nullptr) out[s.produced] = byte;
        ++s.produced;
        remaining_ = header_.samples - 1;
        phase_ = Phase::kCodes;
        if (remaining_ == 0) finish(s);
        return;
      case Phase::kCodes:
        word_ = word_ << 8 | byte;
        if (++got_ == 4) {
          got_ = 0;
          sum_ += word_;
          bitsLeft_ = 32;
        }
        return;
      case Phase::kDone:
        return;
    }
  }

  // Node n's walks over the sixteen values of four bits.
  struct Nibble {
    uint16_t next = 0;   // the node the walk ends on
    uint8_t leaves = 0;  // the samples it gives, kBadWalk for a bad son
    uint8_t tail = 0;    // bits since its last leaf
    uint8_t datum[4] = {};
  };
  static_assert(sizeof(Nibble) == 8);
  static constexpr uint8_t kBadWalk = 0xFF;

  const Nibble* row(uint32_t node) {
    Nibble* r = table_[node];
    if (built_[node]) return r;
    built_[node] = true;
    const uint32_t nodes = header_.nodes;
    for (uint32_t v = 0; v < 16; ++v) {
      Nibble& e = r[v];
      uint32_t at = node;
      for (int bit = 3; bit >= 0; --bit) {
        const int32_t next = (v >> bit & 1) != 0 ? right_[at] : left_[at];
        if (next < 0 || static_cast<uint32_t>(next) >= nodes) {
          e.leaves = kBadWalk;
          break;
        }
        at = static_cast<uint32_t>(next);
        ++e.tail;
        if (left_[at] >= 0) continue;
        e.datum[e.leaves++] = static_cast<uint8_t>(right_[at]);
        at = 0;
        e.tail = 0;
      }
      e.next = static_cast<uint16_t>(at);
    }
    return r;
  }

  // A byte's walk from a node: the node it ends on (9 bits), its samples
  // (4 bits; kBadByte for a bad son) and the bits after its last one (3).
  static constexpr uint16_t kBadByte = 15;
  static constexpr uint16_t kUnbuilt = 0xFFFF;

  const uint16_t* byteRow(uint32_t node) {
    uint16_t* r = byteRows_.get() + node * 256;
    if (r[0] != kUnbuilt) return r;
    for (uint32_t v = 0; v < 256; ++v) {
      const Nibble& high = row(node)[v >> 4];
      if (high.leaves == kBadWalk) {
        r[v] = kBadByte << 9;
        continue;
      }
      const Nibble& low = row(high.next)[v & 15];
      if (low.leaves == kBadWalk) {
        r[v] = kBadByte << 9;
        continue;
      }
      const uint32_t leaves = high.leaves + low.leaves;
      const uint32_t tail = low.leaves != 0 ? low.tail : high.tail + 4;  // below 8 with a leaf
      r[v] = static_cast<uint16_t>(low.next | leaves << 9 | (leaves != 0 ? tail : 0) << 13);
    }
    return r;
  }

  void decodeBits(uint8_t* out, uint32_t space, Step& s) {
    // The walk in locals, stored back on the way out.
    uint32_t word = word_, bits = bitsLeft_, node = node_, depth = depth_;
    uint8_t sample = sample_;
    const uint32_t nodes = header_.nodes;
    const bool deltas = header_.compression == 1;
    if (out == nullptr && !byteRows_) {
      byteRows_.reset(new (std::nothrow) uint16_t[kHcomMaxNodes * 256]);
      if (byteRows_)
        for (uint32_t n = 0; n < kHcomMaxNodes; ++n) byteRows_[n * 256] = kUnbuilt;
    }
    // Counting: a byte a step while one can be taken whole.
    if (out == nullptr && byteRows_) {
      while (bits >= 8 && depth + 8 <= nodes) {
        const uint32_t e = byteRow(node)[word >> 24];
        const uint32_t leaves = e >> 9 & 15;
        if (leaves == kBadByte || leaves >= remaining_) break;
        s.produced += leaves;
        remaining_ -= leaves;
        depth = leaves != 0 ? e >> 13 : depth + 8;
        node = e & 511;
        word <<= 8;
        bits -= 8;
      }
    }
    while (bits != 0 && s.produced < space) {
      if (bits >= 4 && space - s.produced >= 4 && depth + 4 <= nodes) {
        const Nibble& e = row(node)[word >> 28];
        if (e.leaves != kBadWalk && e.leaves < remaining_) {
          if (out != nullptr) {
            for (uint32_t i = 0; i < e.leaves; ++i) {
              sample = static_cast<uint8_t>(deltas ? sample + e.datum[i] : e.datum[i]);
              out[s.produced + i] = sample;
            }
          }
          s.produced += e.leaves;
          remaining_ -= e.leaves;
          depth = e.leaves != 0 ? e.tail : depth + 4;
          node = e.next;
          word <<= 4;
          bits -= 4;
          continue;
        }
      }
      const bool one = (word & 0x80000000u) != 0;
      word <<= 1;
      --bits;
      const int32_t next = one ? right_[node] : left_[node];
      if (next < 0 || static_cast<uint32_t>(next) >= nodes || ++depth > nodes) {
        s.error = kResultFailed;  // outside the dictionary, or a loop
        break;
      }
      node = static_cast<uint32_t>(next);
      if (left_[node] >= 0) continue;
      const auto datum = static_cast<uint8_t>(right_[node]);
      sample = static_cast<uint8_t>(deltas ? sample + datum : datum);
      if (out != nullptr) out[s.produced] = sample;
      ++s.produced;
      node = 0;
      depth = 0;
      if (--remaining_ == 0) {
        bits = 0;
        finish(s);
        break;
      }
    }
    word_ = word;
    bitsLeft_ = phase_ == Phase::kDone ? 0 : bits;
    node_ = node;
    depth_ = depth;
    sample_ = sample;
  }

  void finish(Step& s) {
    phase_ = Phase::kDone;
    bitsLeft_ = 0;
    if (sum_ != header_.checksum) {
      s.error = kResultFailed;  // the checksum is wrong
    } else {
      s.done = true;
    }
  }

  Phase phase_ = Phase::kHeader;
  ZELRESULT error_ = kResultOk;
  HcomHeader header_;
  uint8_t fixed_[kHcomFixedHeader] = {};
  uint8_t pair_[4] = {};
  uint32_t got_ = 0;     // bytes of the current field
  uint32_t filled_ = 0;  // nodes read
  int16_t left_[kHcomMaxNodes] = {};
  int16_t right_[kHcomMaxNodes] = {};
  uint32_t remaining_ = 0;  // samples still to come
  uint32_t word_ = 0;
  uint32_t bitsLeft_ = 0;
  uint32_t sum_ = 0;
  uint32_t node_ = 0;
  uint32_t depth_ = 0;
  uint8_t sample_ = 0;
  bool built_[kHcomMaxNodes] = {};
  Nibble table_[kHcomMaxNodes][16];
  std::unique_ptr<uint16_t[]> byteRows_;  // made when first counting
};

}  // namespace tav
