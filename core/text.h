// Text helpers shared by the commands: escaping for JSON and XML, the names
// of encodings, sizes and rates for people.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tavsound/types.h"

namespace tavcore {

// The length of the UTF-8 sequence at p (of n bytes), or 0 when the bytes
// there are not valid UTF-8.
size_t utf8Length(const unsigned char* p, size_t n);

// A JSON string literal, quotes included. Valid UTF-8 stays as given; a byte
// that is not part of valid UTF-8 stands for itself as a code point (labels
// carry 8-bit text of no declared encoding), so the JSON is always valid.
std::string jsonString(const std::string& s);
// Text from a file made safe to show on a terminal: control characters
// escaped as jsonString escapes them (backslashes too, so nothing is
// ambiguous), C1 controls as well; no quotes added.
std::string terminalText(const std::string& s);
// The same in quotes, quotes escaped: a name or label among other text.
std::string terminalString(const std::string& s);
// jsonString (kept for text known to be UTF-8, such as resource names).
std::string jsonUtf8(const std::string& s);

// Text safe inside an XML element or attribute value; valid UTF-8 stays,
// other bytes become character references as above, control characters '?'.
std::string xmlEscape(const std::string& s);

// "PCM 16-bit", "IMA ADPCM", "IMA4" for the compression a reader offers.
std::string encodingName(const ZELID& compression, int32_t bits);

// "1.5 MB", "812 kB", "17 B" (powers of 1000, like the peers' progress).
std::string humanBytes(uint64_t bytes);

}  // namespace tavcore
