/*
 * Turns raw values into text for output: strings escaped for JSON or XML, names for encodings,
 * reasons for result codes and byte counts with units. The functions share no state and can be
 * called in any order. Both escapers work byte by byte, and differ in how they treat bytes outside
 * ASCII: JSON follows a flag set by the caller, while XML checks for UTF-8 sequences itself.
 */
#include "text.h"

#include <cstdio>

#include "platform.h"
#include "tavsound/ids.h"

namespace tavtool {

namespace {

std::string jsonQuoted(const std::string& s, bool utf8) {
  std::string out = "\"";
  // The unsigned type matters: a negative char would pass the test for control characters and
  // print as ffffffe9 instead of 00e9.
  for (const unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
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
        if (c < 0x20 || c == 0x7F || (c > 0x7F && !utf8)) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string jsonString(const std::string& s) {
  return jsonQuoted(s, false);
}

std::string jsonUtf8(const std::string& s) {
  return jsonQuoted(s, true);
}

std::string xmlEscape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Characters of UTF-8 text pass as they are.
    if (c >= 0xC2 && c < 0xF0) {
      const size_t n = c < 0xE0 ? 2 : 3;
      bool whole = i + n <= s.size();
      for (size_t k = 1; whole && k < n; ++k)
        whole = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
      if (whole) {
        out.append(s, i, n);
        // The loop's own ++i steps over the last byte of the sequence.
        i += n - 1;
        continue;
      }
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
        if (c >= 0x80) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "&#x%02X;", c);
          out += buf;
        } else if (c < 0x20 || c == 0x7F) {
          out += '?';  // not allowed in XML 1.0, even as a reference
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string encodingName(const ZELID& compression, int32_t bits) {
  // A null id means uncompressed samples, the only case that uses bits.
  if (isNullId(compression)) return "PCM " + std::to_string(bits) + "-bit";
  if (compression == CLSID_ADPCM) return "IMA ADPCM";
  if (compression == CLSID_IMA4) return "IMA4";
  return tavplatform::idName(compression);
}

std::string stepReason(const std::string& step, ZELRESULT code) {
  // The step must match one of these strings exactly; any other step falls through to the code's
  // own reason.
  if (code == kResultFailed) {
    if (step == "reading the header") return "the header is damaged or describes no sound";
    if (step == "decoding") return "the sample data cannot be decoded";
    if (step == "writing") return "the output cannot be written";
  }
  return tavplatform::resultReason(code);
}

// The unit is chosen before rounding: 999 gives "999 B", 1000 gives "1.0 kB" and 1500000 gives
// "1.5 MB". Even the largest 64-bit count, about 18446744073.71 GB, fits buf.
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

}  // namespace tavtool
