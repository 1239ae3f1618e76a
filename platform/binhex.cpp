// BinHex 4.0: text of 6-bit characters between colons, run-length coded
// (0x90 marks a repeat), holding a header, the data fork and the resource
// fork, each followed by its CRC.
#include <algorithm>
#include <cstring>

#include "fork.h"

namespace tavplatform {

namespace {

// A character's position here is its 6-bit value, so the order is part of the format: '!' is 0 and
// '"' is 1.
constexpr char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
constexpr char kBanner[] = "(This file must be converted";
constexpr uint8_t kRepeat = 0x90;

// The alphabet turned round for lookup by byte; -1 marks a character outside it, which the decoder
// reports as bad.
struct Codes {
  int8_t value[256];
  constexpr Codes() : value() {
    for (int c = 0; c < 256; ++c) value[c] = -1;
    for (int i = 0; i < 64; ++i) value[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
};

// Where the encoded text starts: after the colon that opens it.
const uint8_t* findStart(const uint8_t* bytes, size_t size) {
  const uint8_t* end = bytes + size;
  const uint8_t* from = bytes;
  const size_t bannerLength = sizeof kBanner - 1;
  for (const uint8_t* p = bytes; p + bannerLength <= end; ++p) {
    if (std::memcmp(p, kBanner, bannerLength) == 0) {
      // The search for the colon resumes behind the banner, so text in front of it cannot open the
      // data. Without a banner the whole input is searched.
      from = p + bannerLength;
      break;
    }
  }
  for (const uint8_t* p = from; p < end; ++p) {
    // The colon must be the first character of the input or of a line; one inside a sentence does
    // not count.
    if (*p == ':' && (p == bytes || p[-1] == '\n' || p[-1] == '\r')) return p + 1;
  }
  return nullptr;
}

// The 6-bit characters decoded and the runs expanded, on demand. Without an
// output it only counts what the text expands to.
class Decoder {
 public:
  Decoder(const uint8_t* at, const uint8_t* end, std::vector<uint8_t>* out)
      : at_(at), end_(end), out_(out) {}

  // Decodes until want bytes came out; false when the text ends first.
  bool fill(uint64_t want) {
    // The amount wanted is a running total since construction, not an increment: after fill(1),
    // fill(27) adds up to 26 more bytes. A run is written whole, so more than wanted may come out.
    static constexpr Codes codes;
    while (produced_ < want) {
      if (at_ == end_ || done_) return false;
      const uint8_t c = *at_++;
      if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
      if (c == ':') {
        // The closing colon ends the text for good: the next pass returns false, and so do later
        // calls that want more. Bits left over from an incomplete byte are dropped.
        done_ = true;
        continue;
      }
      const int8_t v = codes.value[c];
      if (v < 0) {
        bad_ = true;
        return false;
      }
      // Values 1 and 2 give bits 1 << 6 | 2 = 66 with a count of 12; the byte is 66 >> 4 = 4, and
      // the low 4 bits, 2, wait for the next character. The mask keeps bytes already handed out
      // from piling up in the word.
      bits_ = bits_ << 6 | static_cast<uint32_t>(v);
      count_ += 6;
      if (count_ >= 8) {
        count_ -= 8;
        expand(static_cast<uint8_t>(bits_ >> count_));
        bits_ &= (1u << count_) - 1;
      }
    }
    return true;
  }
  bool badCharacter() const { return bad_; }
  uint64_t produced() const { return produced_; }

 private:
  // Undoes the run-length coding one byte at a time. The marker flag is a member because a marker
  // and its count may fall into different fill calls.
  void expand(uint8_t b) {
    if (marker_) {
      marker_ = false;
      // A count of 0 means the marker byte itself: 0x90 0x00 yields one 0x90.
      if (b == 0) {
        put(last_ = kRepeat, 1);
      } else if (haveLast_) {
        // The count includes the byte already written: 0x41 0x90 0x04 writes 0x41 once, then three
        // more, four in all.
        put(last_, b - 1u);
      }
      return;
    }
    if (b == kRepeat) {
      marker_ = true;
      return;
    }
    put(last_ = b, 1);
    haveLast_ = true;
  }
  void put(uint8_t b, size_t count) {
    if (out_) out_->insert(out_->end(), count, b);
    // Counted with or without an output, so the counting pass and the real one arrive at the same
    // totals.
    produced_ += count;
  }

  const uint8_t* at_;
  const uint8_t* end_;
  std::vector<uint8_t>* out_;
  uint64_t produced_ = 0;
  uint32_t bits_ = 0;
  int count_ = 0;
  bool marker_ = false, haveLast_ = false, done_ = false, bad_ = false;
  uint8_t last_ = 0;
};

}  // namespace

uint64_t binHexDecodedLimit(size_t textSize) {
  // Short texts get the fixed floor, longer ones an allowance in proportion to their length.
  return std::max<uint64_t>(kBinHexDecodedFloor, uint64_t{kBinHexDecodedRatio} * textSize);
}

bool readBinHex(const uint8_t* bytes, size_t size, Forks* out, std::string* error) {
  *out = Forks{};
  const uint8_t* start = findStart(bytes, size);
  if (start == nullptr) return failWith(error, "no BinHex text (a line starting with ':') found");
  std::vector<uint8_t>& plain = out->storage;
  Decoder decoder(start, bytes + size, &plain);
  // fill returns false both for a bad character and for text that ends early; this picks the
  // message that fits.
  auto cut = [&](const char* what) {
    return failWith(error,
                    decoder.badCharacter()
                        ? std::string("the BinHex text holds a character outside its alphabet")
                        : std::string("the BinHex text is cut inside the ") + what);
  };
  if (!decoder.fill(1)) return cut("header");
  const size_t nameLength = plain[0];
  // A 5-byte name gives a header of 25 bytes: its CRC is at 25, the data fork at 27, and the two
  // fork lengths are the header's last 8 bytes, at 17 and 21.
  const size_t headerLength = 1 + nameLength + 1 + 4 + 4 + 2 + 4 + 4;
  if (!decoder.fill(headerLength + 2)) return cut("header");
  const uint8_t* h = plain.data();
  if (crc16(h, headerLength) != readBe16(h + headerLength))
    return failWith(error, "the BinHex header's CRC is wrong: the file is damaged");
  // Held in 64 bits so that the sums below cannot wrap, even with both lengths at their 32-bit
  // maximum.
  const uint64_t dataLength = readBe32(h + headerLength - 8);
  const uint64_t resourceLength = readBe32(h + headerLength - 4);
  out->name = macRomanToUtf8(h + 1, nameLength);

  const size_t dataAt = headerLength + 2;
  const uint64_t resourceAt = dataAt + dataLength + 2;
  // The forks' CRCs are counted too: with the 25-byte header, 10 data bytes and no resource fork,
  // the resource fork starts at 27 + 10 + 2 = 39 and the total is 41.
  const uint64_t total = resourceAt + resourceLength + 2;
  // What the text expands to, counted before anything is kept: runs let a
  // short text claim gigabytes, which only a deliberate bomb does.
  Decoder counter(start, bytes + size, nullptr);
  if (!counter.fill(total)) {
    if (counter.badCharacter())
      return failWith(error, "the BinHex text holds a character outside its alphabet");
    return failWith(
        error, std::string("the BinHex text is cut inside the ") +
                   (counter.produced() < dataAt + dataLength + 2 ? "data fork" : "resource fork") +
                   ": it expands to " + std::to_string(counter.produced()) +
                   " bytes, its header claims " + std::to_string(total));
  }
  if (total > binHexDecodedLimit(size))
    return failWith(error, "the BinHex forks expand to " + std::to_string(total) + " bytes from " +
                               std::to_string(size) + " bytes of text, more than the " +
                               std::to_string(binHexDecodedLimit(size)) +
                               " a real file's runs reach");
  // A run may end past the forks by up to 254 bytes.
  plain.reserve(static_cast<size_t>(total) + 256);
  if (!decoder.fill(static_cast<size_t>(dataAt + dataLength + 2))) return cut("data fork");
  if (crc16(plain.data() + dataAt, dataLength) != readBe16(plain.data() + dataAt + dataLength))
    return failWith(error, "the BinHex data fork's CRC is wrong: the file is damaged");
  if (!decoder.fill(static_cast<size_t>(total))) return cut("resource fork");
  if (crc16(plain.data() + resourceAt, resourceLength) !=
      readBe16(plain.data() + resourceAt + resourceLength))
    return failWith(error, "the BinHex resource fork's CRC is wrong: the file is damaged");
  // The views point into out->storage, so they are taken after the last append, which could have
  // moved the buffer. A copy of out would still point into the original's storage.
  out->data = {plain.data() + dataAt, static_cast<size_t>(dataLength)};
  out->resource = {plain.data() + resourceAt, static_cast<size_t>(resourceLength)};
  out->hasResourceFork = resourceLength != 0;
  return true;
}

}  // namespace tavplatform
