// What sets the three sound classes apart: byte order, the 8-bit sample rule,
// identifiers, names and the codec each keeps as stored.
#pragma once

#include "classes/instance.h"
#include "frame/encodings.h"
#include "tavsound/ids.h"

namespace tav {

struct WaveTraits {
  static constexpr const char* kClassName = "WAVE";
  static constexpr const ZELID& kClassId = CLSID_WAVE;
  static constexpr const ZELID& kSampleType = SAMPLETYPE_WAVE;
  static constexpr const ZELID& kOwnCodec = CLSID_ADPCM;
  static constexpr Container kContainer = Container::kWave;
  static constexpr const char* kFormatName = "kZelCfFormat_WAVE";
  static constexpr bool kSwap = false;     // little-endian like the machine
  static constexpr bool kSigned8 = false;  // 8-bit samples stored unsigned
  static constexpr bool kTitleFromHost = false;
  // Markers go to any anchor receptor, not only to one asking for the
  // description (the "MARK" chunk of AIFF).
  static constexpr bool kPlainMarkers = false;
  // Registry strings of the agent entry.
  static constexpr const char* kName = "WAVE Sound";
  static constexpr const char* kFileTypes = "WAVE";
  static constexpr const char* kMacScrapTypes = "WAVE";
  static constexpr const char* kFileExts = "*.wav;*.wave";
  using Instance = WaveInstance;
};

struct AiffTraits {
  static constexpr const char* kClassName = "AIFF";
  static constexpr const ZELID& kClassId = CLSID_AIFF;
  static constexpr const ZELID& kSampleType = SAMPLETYPE_AIFF;
  static constexpr const ZELID& kOwnCodec = CLSID_IMA4;
  static constexpr Container kContainer = Container::kAifc;
  static constexpr const char* kFormatName = "kZelCfFormat_AIFF";
  static constexpr bool kSwap = true;
  static constexpr bool kSigned8 = true;  // 8-bit samples stored signed
  static constexpr bool kTitleFromHost = false;
  static constexpr bool kPlainMarkers = true;
  static constexpr const char* kName = "AIFF Sound";
  static constexpr const char* kFileTypes = "AIFFAIFC";
  static constexpr const char* kMacScrapTypes = "AIFFAIFC";
  static constexpr const char* kFileExts = "*.aif;*.aiff;*.aifc";
  using Instance = AiffInstance;
};

struct SndTraits {
  static constexpr const char* kClassName = "SNDAGENT";
  static constexpr const ZELID& kClassId = CLSID_SNDAGENT;
  static constexpr const ZELID& kSampleType = SAMPLETYPE_SND;
  static constexpr const ZELID& kOwnCodec = CLSID_IMA4;
  static constexpr Container kContainer = Container::kSnd;
  static constexpr const char* kFormatName = "kZelCfFormat_snd";
  static constexpr bool kSwap = true;
  static constexpr bool kSigned8 = false;  // 8-bit snd samples are offset binary
  // A resource body has no text: the name the host knows it by is its title.
  static constexpr bool kTitleFromHost = true;
  static constexpr bool kPlainMarkers = false;
  static constexpr const char* kName = "snd Resource Sound";
  static constexpr const char* kFileTypes = "sfil";
  static constexpr const char* kMacScrapTypes = "snd ";
  static constexpr const char* kFileExts = "*.snd";
  using Instance = SoundInstance;
};

inline constexpr const char* kFileCreator = "????";

// The sound fields of any of the three instance kinds.
inline SoundInstance* soundInstance(void* instance) {
  return static_cast<SoundInstance*>(instance);
}

}  // namespace tav
