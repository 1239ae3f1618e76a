/*
 * Turns text taken from files, encoding ids and byte counts into strings for JSON, XML and the
 * terminal. utf8Length judges bytes from 0x80 up for both escapers: they copy a valid sequence
 * whole and step over it, and write an invalid byte as an escape of its own value. The JSON and
 * terminal functions only choose the flags of escaped. Nothing here keeps state between calls.
 */
#include "text.h"

#include <cstdio>

#include "platform.h"
#include "tavsound/ids.h"

namespace tavcore {

// Gathers the payload bits of the lead and continuation bytes, then compares the value with the
// least its length may encode. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9, so the answer is 2; E0 80
// 80 gives 0, below 0x800, so the answer is 0.
size_t utf8Length(const unsigned char* p, size_t n) {
  if (n == 0) return 0;
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t length;
  uint32_t code;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    code = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    code = c & 0x07;
  } else {
    return 0;
  }
  // Has to come before the loop, which reads as far as p[length - 1]; a sequence cut off by the
  // end of the text is therefore invalid.
  if (n < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (p[i] & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

namespace {

// s with control characters escaped as JSON escapes them; with quotes the
// double quote too, with c1 (text for a terminal) the C1 controls U+0080 to
// U+009F as well, which terminals may obey.
std::string escaped(const std::string& s, bool quotes, bool c1) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = p[i];
    if (c >= 0x80) {
      // UTF-8 as given; a byte that is not part of it stands for its code point.
      if (const size_t n = utf8Length(p + i, s.size() - i); n > 0) {
        if (c1 && c == 0xC2 && p[i + 1] < 0xA0) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", p[i + 1]);
          out += buf;
          ++i;
          continue;
        }
        out.append(s, i, n);
        // Leaves i on the last byte of the sequence; the loop's own increment moves past it.
        i += n - 1;
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += quotes ? "\\\"" : "\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

}  // namespace

std::string jsonString(const std::string& s) {
  return "\"" + escaped(s, true, false) + "\"";
}

std::string terminalText(const std::string& s) {
  return escaped(s, false, true);
}

std::string terminalString(const std::string& s) {
  return "\"" + escaped(s, true, true) + "\"";
}

std::string jsonUtf8(const std::string& s) {
  return jsonString(s);
}

std::string xmlEscape(const std::string& s) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = p[i];
    if (c >= 0x80) {
      const size_t n = utf8Length(p + i, s.size() - i);
      // U+FFFE and U+FFFF are not XML characters.
      if (n == 3 && c == 0xEF && p[i + 1] == 0xBF && p[i + 2] >= 0xBE) {
        out += '?';
      } else if (n > 0) {
        out.append(s, i, n);
      } else {
        char buf[12];
        // A lone byte E9 becomes &#xE9;, the character with that number.
        std::snprintf(buf, sizeof buf, "&#x%02X;", c);
        out += buf;
      }
      i += n > 0 ? n - 1 : 0;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += '?';  // not allowed in XML 1.0, even as a reference
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// bits appears only in the PCM name, which belongs to the null id, so a caller with another
// compression may pass 0, as convertOptions does.
std::string encodingName(const ZELID& compression, int32_t bits) {
  if (isNullId(compression)) return "PCM " + std::to_string(bits) + "-bit";
  if (compression == CLSID_ADPCM) return "IMA ADPCM";
  if (compression == CLSID_IMA4) return "IMA4";
  if (compression == CLSID_GSM) return "GSM 6.10";
  return tavplatform::idName(compression);
}

// The unit is chosen before rounding: 999 gives "999 B", 1000 gives "1.0 kB", and 999999 is still
// below a million, so it prints as "1000.0 kB".
std::string humanBytes(uint64_t bytes) {
  char buf[32];
  if (bytes < 1000) {
    std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1000 * 1000) {
    std::snprintf(buf, sizeof buf, "%.1f kB", bytes / 1e3);
  } else if (bytes < 1000ull * 1000 * 1000) {
    std::snprintf(buf, sizeof buf, "%.1f MB", bytes / 1e6);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f GB", bytes / 1e9);
  }
  return buf;
}

}  // namespace tavcore
