// A reader of written sound files that trusts nothing: every size field is
// checked against the bytes, every field against what it describes (block
// align, byte rate, packets) and its width, and the rate against 0. Tests
// and fuzz targets check what the writers made with it; it needs only the
// standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavstrict {

// Odd chunks of RIFF and IFF files are followed by a pad byte the container
// size counts. Files from elsewhere may lack it.
enum class Pads { Required, MayBeMissing };

// Whether our own writers' outputs must pad their odd chunks: the one switch
// for every test and fuzz target that checks an export.
inline constexpr bool kOwnOutputsPadOddChunks = true;
inline constexpr Pads kOwnOutputPads =
    kOwnOutputsPadOddChunks ? Pads::Required : Pads::MayBeMissing;

enum class Container { Unknown, Wave, Aiff, Snd, Au, Caf };

// What a header says, once every size in it is found true.
struct Claims {
  std::string error;  // empty when the header is consistent with the file
  Container container = Container::Unknown;
  uint64_t frames = 0;  // sample frames the data holds (decoded)
  uint32_t channels = 0;
  uint32_t bits = 0;  // as the header names them
  double rate = 0;
  bool compressed = false;  // data of a codec, not PCM
};

// RIFF WAVE (RIFX: big-endian), FORM AIFF/AIFC, Sun/NeXT ".snd", CAF, or an "snd " resource (told
// by the first bytes).
Claims inspect(const uint8_t* data, size_t size, Pads pads = kOwnOutputPads);
inline Claims inspect(const std::vector<uint8_t>& file, Pads pads = kOwnOutputPads) {
  return inspect(file.data(), file.size(), pads);
}

}  // namespace tavstrict
