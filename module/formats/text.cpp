/*
 * Turns text stored in sound files into UTF-8 dictionary entries, and UTF-8 text back into Mac
 * Roman bytes. On the way in, putStoredText reads the raw bytes and textToUtf8 copies them if
 * isUtf8 accepts them, else maps each byte through a code table and putUtf8. On the way out,
 * getText fetches an entry and utf8ToMacRoman searches the same Mac Roman table backwards.
 * TextBlock owns the buffers in between, taken from the caller's allocator.
 */
#include "formats/text.h"

#include <cstring>

namespace tav {

namespace {

// Code points of the bytes 0x80-0xFF.
constexpr uint16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Code points of the bytes 0x80-0x9F; the rest is Latin-1. Unassigned bytes
// keep their Latin-1 control code, as Windows reads them.
constexpr uint16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Writes at most three bytes, which is enough for code points below 0x10000, the highest the
// tables give. 0x20AC becomes E2 82 AC.
size_t putUtf8(uint32_t c, char* out) {
  auto* o = reinterpret_cast<uint8_t*>(out);
  if (c < 0x80) {
    o[0] = static_cast<uint8_t>(c);
    return 1;
  }
  if (c < 0x800) {
    o[0] = static_cast<uint8_t>(0xC0 | c >> 6);
    o[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 2;
  }
  o[0] = static_cast<uint8_t>(0xE0 | c >> 12);
  o[1] = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
  o[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
  return 3;
}

// The next code point of valid UTF-8 text; advances i.
uint32_t nextCodePoint(const uint8_t* t, size_t length, size_t& i) {
  const uint8_t b = t[i];
  size_t extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  // A sequence cut off by the end of the text is shortened, so nothing at or past length is read;
  // i must be below length on entry.
  if (i + extra >= length) extra = length - i - 1;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three following
  // bytes.
  uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
  for (size_t k = 1; k <= extra; ++k) c = c << 6 | (t[i + k] & 0x3F);
  i += extra + 1;
  return c;
}

}  // namespace

// Strict check: one bad sequence refuses the whole text. Plain ASCII and empty text pass.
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
    if (length - i <= extra) return false;
    uint32_t c = b & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      if ((t[i + k] & 0xC0) != 0x80) return false;
      c = c << 6 | (t[i + k] & 0x3F);
    }
    // The least value refuses overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates and
    // values above 0x10FFFF are refused too.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
    i += extra + 1;
  }
  return true;
}

// The text ends at its first NUL, if it has one. Valid UTF-8 wins over charset, so C3 A9 stays one
// character even when Mac Roman is given. out must hold 3 * length + 1 bytes; the result leaves
// out the terminator.
size_t textToUtf8(const uint8_t* text, size_t length, Charset charset, char* out) {
  const void* nul = length != 0 ? std::memchr(text, 0, length) : nullptr;
  if (nul != nullptr) length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - text);
  size_t n = 0;
  if (isUtf8(text, length)) {
    if (length != 0) std::memcpy(out, text, length);
    n = length;
  } else {
    for (size_t i = 0; i < length; ++i) {
      const uint8_t b = text[i];
      uint32_t c = b;
      // Byte 0x8E gives 0x00E9 from the Mac Roman table but 0x017D from the Windows one. Outside
      // Mac Roman, bytes from 0xA0 up are their own code points.
      if (b >= 0x80) {
        if (charset == Charset::MacRoman)
          c = kMacRoman[b - 0x80];
        else if (b < 0xA0)
          c = kWindows1252[b - 0x80];
      }
      n += putUtf8(c, out + n);
    }
  }
  out[n] = '\0';
  return n;
}

// Expects valid UTF-8; out needs at most length bytes and gets no terminator. On false, out may be
// partly written and outLength is unchanged.
bool utf8ToMacRoman(const char* text, size_t length, uint8_t* out, size_t* outLength) {
  const auto* t = reinterpret_cast<const uint8_t*>(text);
  size_t n = 0;
  for (size_t i = 0; i < length;) {
    const uint32_t c = nextCodePoint(t, length, i);
    if (c < 0x80) {
      out[n++] = static_cast<uint8_t>(c);
      continue;
    }
    int found = -1;
    for (int k = 0; k < 128 && found < 0; ++k)
      if (kMacRoman[k] == c) found = k;
    if (found < 0) return false;
    out[n++] = static_cast<uint8_t>(0x80 + found);
  }
  *outLength = n;
  return true;
}

// The old block goes first, so its contents are lost even when this fails.
bool TextBlock::allocate(size_t size) {
  release();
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
  // One stored byte can grow to three (Mac Roman 0xAA is 0x2122), so 10 bytes need 31. The extra
  // byte also keeps the size above zero for empty text, as allocate refuses zero.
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

// An entry that is not a string returns kResultOk with length 0 and the block released, so success
// alone does not mean there is text.
ZELRESULT getText(IZELDICT* dict, const char* key, TextBlock& block, uint32_t* length) {
  *length = 0;
  block.release();
  uint32_t type = 0, size = 0;
  ZELRESULT r = dict->GETVALUEINFO(&type, &size, key);
  if (r != kResultOk || type != kValueString) return r;
  if (size == 0) size = 1;
  if (!block.allocate(size)) return kResultOutOfMemory;
  if ((r = dict->GETVALUE(kValueString, block.get(), size, key)) != kResultOk) return r;
  // Ends the text inside the block whatever GETVALUE stored, so strlen cannot run past it.
  block.get()[size - 1] = '\0';
  *length = static_cast<uint32_t>(std::strlen(block.get()));
  return kResultOk;
}

}  // namespace tav
