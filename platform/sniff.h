// Picks the module class that reads a file, by its content, never its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tavsound/types.h"

namespace tavplatform {

struct Sniffed {
  bool ok = false;  // a class of the module reads it
  ZELID classId{};  // CLSID_WAVE, CLSID_AIFF, CLSID_SNDAGENT, CLSID_AU, CLSID_CAF, CLSID_RIFX,
                    // CLSID_RF64, CLSID_FLAC, CLSID_HCOM, CLSID_SD2, CLSID_RAWGSM
                    // when ok
  std::string container;    // "WAVE", "AIFF", "AIFC", "snd", "au", "CAF", "RIFX", "RF64", "BW64",
                            // "FLAC", "HCOM", "SD2", "raw GSM" when ok
  std::string description;  // when not ok: what the file seems to be
  // WAVE's (RIFX's, RF64's) fmt chunk or AIFF's COMM as the first bytes show
  // it, for a refusal of the encoding to name it: "64-bit integer PCM"
  std::string stored;
};

// Looks at the first bytes of a file (at least 64 when the file has them).
Sniffed sniffSound(const uint8_t* head, size_t size);
// Reads the head of the file at path; a file that can't be read is not ok.
Sniffed sniffSoundFile(const std::string& path);

}  // namespace tavplatform
