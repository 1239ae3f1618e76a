// What sets the three sound classes apart: byte order, the 8-bit sample rule,
// identifiers, names, the codec each keeps as stored, and its parser and
// header writer. The frame's container templates take these as they are.
#pragma once

#include <string_view>

#include "classes/instance.h"
#include "formats/parsers.h"
#include "formats/writers.h"
#include "frame/containers/soundinfo.h"
#include "frame/encodings.h"
#include "tavsound/holds.h"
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
  // What its files hold beside the samples (frame/containers/holds.h):
  // markers as cue points, the sustain loop and instrument in "smpl" and
  // "inst", the text in LIST "INFO"; 8-bit PCM unsigned.
  static constexpr const char* kContainerName = "WAVE";
  static constexpr bool kMarkers = true;
  static constexpr bool kSustainLoop = true;
  static constexpr bool kReleaseLoop = false;
  static constexpr bool kInstrument = true;
  static constexpr bool kInfoTags = true;
  static constexpr bool kComments = false;
  static constexpr bool kBext = true;
  static constexpr const char* const kText[] = {
      kInfoTitle, kInfoArtist, kInfoCopyright, kInfoComment, kInfoSoftware, kInfoDate, nullptr};
  static constexpr int32_t kPcmBits[] = {8, 16, 24, 32};
  static constexpr int32_t kEightBit = kHoldsEightBitUnsigned;
  static bool holdsEncoding(const Encoding& e) { return holds(kContainer, e); }
  using Instance = WaveInstance;

  static ZELRESULT parse(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format,
                         IZELDICT** anchors, IZELDICT** info) {
    return _PARSEWAVESTREAM(instance, stream, format, anchors, info);
  }
  static ZELRESULT writeHeader(void* instance, IZELSTREAM* s, const ZELSOUNDFORMAT& f, bool keep,
                               HeaderRequest& request) {
    auto& wave = *static_cast<WaveInstance*>(instance);
    const ZELRESULT r = dropMarkersOutside(wave, f);
    return r != kResultOk ? r : writeWaveHeader(s, f, keep, wave, request);
  }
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
  // "MARK", both loops and the instrument in "INST", the text chunks; 8-bit
  // PCM signed.
  static constexpr const char* kContainerName = "AIFF";
  static constexpr bool kMarkers = true;
  static constexpr bool kSustainLoop = true;
  static constexpr bool kReleaseLoop = true;
  static constexpr bool kInstrument = true;
  static constexpr bool kInfoTags = false;
  static constexpr bool kComments = true;
  static constexpr bool kBext = false;
  static constexpr const char* const kText[] = {kInfoTitle, kInfoArtist, kInfoCopyright,
                                                kInfoComment, nullptr};
  static constexpr int32_t kPcmBits[] = {8, 16, 24, 32};
  static constexpr int32_t kEightBit = kHoldsEightBitSigned;
  static bool holdsEncoding(const Encoding& e) { return holds(kContainer, e); }
  using Instance = AiffInstance;

  static ZELRESULT parse(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format,
                         IZELDICT** anchors, IZELDICT** info) {
    return _PARSEAIFFSTREAM(instance, stream, format, anchors, info);
  }
  static ZELRESULT writeHeader(void* instance, IZELSTREAM* s, const ZELSOUNDFORMAT& f, bool keep,
                               HeaderRequest& request) {
    auto& aiff = *static_cast<AiffInstance*>(instance);
    const ZELRESULT r = dropMarkersOutside(aiff, f);
    return r != kResultOk ? r : writeAiffHeader(s, f, keep, aiff, request);
  }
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
  // The header's sustain loop only: no markers, no instrument, no text;
  // 8-bit PCM offset binary.
  static constexpr const char* kContainerName = "snd";
  static constexpr bool kMarkers = false;
  static constexpr bool kSustainLoop = true;
  static constexpr bool kReleaseLoop = false;
  static constexpr bool kInstrument = false;
  static constexpr bool kInfoTags = false;
  static constexpr bool kComments = false;
  static constexpr bool kBext = false;
  static constexpr const char* const kText[] = {nullptr};
  static constexpr int32_t kPcmBits[] = {8, 16, 24, 32};
  static constexpr int32_t kEightBit = kHoldsEightBitOffset;
  static bool holdsEncoding(const Encoding& e) { return holds(kContainer, e); }
  using Instance = SoundInstance;

  static ZELRESULT parse(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format, IZELDICT**,
                         IZELDICT**) {
    return _PARSESNDSTREAM(instance, stream, format);
  }
  static ZELRESULT writeHeader(void*, IZELSTREAM* s, const ZELSOUNDFORMAT& f, bool keep,
                               HeaderRequest& request) {
    return writeSndHeader(s, f, keep, request);
  }
};

// The text a container's traits say it holds is the text its header writer
// has a chunk for, and its 8-bit rule is its readers'.
constexpr bool textMatchesChunks(const char* const* text, uint32_t TextField::*chunk) {
  for (const TextField& field : kTextFields) {
    bool listed = false;
    for (const char* const* key = text; *key != nullptr; ++key)
      listed = listed || std::string_view(*key) == field.key;
    if (listed != (field.*chunk != 0)) return false;
  }
  return true;
}
static_assert(textMatchesChunks(WaveTraits::kText, &TextField::wave));
static_assert(textMatchesChunks(AiffTraits::kText, &TextField::aiff));
static_assert(SndTraits::kText[0] == nullptr);
static_assert(WaveTraits::kSigned8 == (WaveTraits::kEightBit == kHoldsEightBitSigned));
static_assert(AiffTraits::kSigned8 == (AiffTraits::kEightBit == kHoldsEightBitSigned));
static_assert(SndTraits::kSigned8 == (SndTraits::kEightBit == kHoldsEightBitSigned));

}  // namespace tav
