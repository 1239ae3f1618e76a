// Text helpers shared by the commands: escaping for JSON and XML, the names
// of encodings, sizes and rates for people.
#pragma once

#include <cstdint>
#include <string>

#include "tavsound/types.h"

namespace tavtool {

// A JSON string literal, quotes included. Bytes outside ASCII stand for
// themselves as code points (labels carry 8-bit text of no declared encoding).
std::string jsonString(const std::string& s);
// The same for text known to be UTF-8 (resource names): passed through.
std::string jsonUtf8(const std::string& s);

// Text safe inside an XML element or attribute value; bytes outside ASCII
// become character references as above, control characters become '?'.
std::string xmlEscape(const std::string& s);

// "PCM 16-bit", "IMA ADPCM", "IMA4" for the compression a reader offers.
std::string encodingName(const ZELID& compression, int32_t bits);

// The reason to show for a code that ended a step: the code's own reason,
// or for the generic failure code what it means in that step.
std::string stepReason(const std::string& step, ZELRESULT code);

// "1.5 MB", "812 kB", "17 B" (powers of 1000, like the peers' progress).
std::string humanBytes(uint64_t bytes);

}  // namespace tavtool
