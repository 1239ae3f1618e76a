/*
 * Brings stored text of uncertain encoding into terminated UTF-8 and carries it between streams,
 * dictionaries and allocator-owned blocks. On the way in, bytes go from the stream to one block,
 * are converted into a second and then put in the dictionary; getText goes the other way into the
 * caller's block. The bytes are tested as UTF-8 first, so the charset decides only for text that
 * fails the test.
 */
#include "frame/containers/text.h"

#include <cstring>

#include "tavsound/macroman.h"

namespace tav {

namespace {

// Code points of the bytes 0x80-0x9F; the rest is Latin-1. Unassigned bytes
// keep their Latin-1 control code, as Windows reads them.
constexpr uint16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

bool isUtf8(const uint8_t* t, size_t length) {
  for (size_t i = 0; i < length;) {
    const uint8_t b = t[i];
    size_t extra;
    uint32_t least;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b < 0xE0) {
      extra = 1, least = 0x80;
    } else if (b >= 0xE0 && b < 0xF0) {
      extra = 2, least = 0x800;
    } else if (b >= 0xF0 && b < 0xF5) {
      extra = 3, least = 0x10000;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails here, before the loop could read past it: E2
    // 82 alone has 2 bytes left and extra = 2.
    if (length - i <= extra) return false;
    // Keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 continuation bytes.
    uint32_t c = b & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      if ((t[i + k] & 0xC0) != 0x80) return false;
      c = c << 6 | (t[i + k] & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800), values past Unicode's end and
    // surrogates.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
    i += extra + 1;
  }
  return true;
}

size_t textToUtf8(const uint8_t* text, size_t length, Charset charset, char* out) {
  const void* nul = length != 0 ? std::memchr(text, 0, length) : nullptr;
  if (nul != nullptr) length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - text);
  size_t n = 0;
  if (isUtf8(text, length)) {
    if (length != 0) std::memcpy(out, text, length);
    n = length;
  } else if (charset == Charset::MacRoman) {
    n = tavtext::macRomanToUtf8(text, length, out);
  } else {
    for (size_t i = 0; i < length; ++i) {
      const uint8_t b = text[i];
      // Byte 0x80 becomes U+20AC, three bytes in UTF-8, hence room for 3 × length.
      const uint32_t c = b >= 0x80 && b < 0xA0 ? kWindows1252[b - 0x80] : b;
      n += tavtext::putUtf8(c, out + n);
    }
  }
  out[n] = '\0';
  return n;
}

bool utf8ToMacRoman(const char* text, size_t length, uint8_t* out, size_t* outLength) {
  return tavtext::utf8ToMacRoman(text, length, out, outLength);
}

bool TextBlock::allocate(size_t size) {
  release();
  // The old block is already gone, so a refusal leaves get() null. The size must fit the 32-bit
  // cast below.
  if (allocator_ == nullptr || size == 0 || size > UINT32_MAX) return false;
  data_ = static_cast<char*>(allocator_->ALLOCATE(static_cast<uint32_t>(size)));
  return data_ != nullptr;
}

void TextBlock::release() {
  if (data_ != nullptr) allocator_->FREE(data_);
  data_ = nullptr;
}

ZELRESULT putStoredText(IZELALLOCATOR* allocator, IZELSTREAM* stream, uint32_t length,
                        Charset charset, IZELDICT* dict, const char* key) {
  if (length > kMaxText) length = kMaxText;
  TextBlock stored(allocator), utf8(allocator);
  // The cap on length keeps 3 × length + 1 within 32 bits.
  if (!stored.allocate(length + 1u) || !utf8.allocate(3u * length + 1u)) return kResultOutOfMemory;
  uint32_t got = 0;
  if (length != 0) {
    const ZELRESULT r = stream->READ(stored.get(), length, &got);
    if (r != kResultOk) return r;
    if (got != length) return kResultEndOfStream;
  }
  textToUtf8(reinterpret_cast<const uint8_t*>(stored.get()), length, charset, utf8.get());
  return dict->PUTVALUE(kValueString, utf8.get(), 0, key);
}

ZELRESULT getText(IZELDICT* dict, const char* key, TextBlock& block, uint32_t* length) {
  *length = 0;
  block.release();
  uint32_t type = 0, size = 0;
  ZELRESULT r = dict->GETVALUEINFO(&type, &size, key);
  // A value of another type returns kResultOk with no block: callers must expect get() to be null.
  if (r != kResultOk || type != kValueString) return r;
  // allocate refuses 0 bytes, and the terminator needs one.
  if (size == 0) size = 1;
  if (!block.allocate(size)) return kResultOutOfMemory;
  if ((r = dict->GETVALUE(kValueString, block.get(), size, key)) != kResultOk) return r;
  block.get()[size - 1] = '\0';
  *length = static_cast<uint32_t>(std::strlen(block.get()));
  return kResultOk;
}

}  // namespace tav
