// What sets TAVFORMATS's sound classes apart, as the frame's container
// templates take it: byte order, the 8-bit sample rule, identifiers, names,
// and each class's parser and header writer.
#pragma once

#include "formats/parsers.h"
#include "frame/containers/records.h"
#include "frame/encodings.h"
#include "tavsound/ids.h"

namespace tav {

// Sun/NeXT audio: a ".snd" header, big-endian samples, 8-bit signed.
struct AuTraits {
  static constexpr const char* kClassName = "AU";
  static constexpr const ZELID& kClassId = CLSID_AU;
  static constexpr const ZELID& kSampleType = SAMPLETYPE_AU;
  static constexpr const ZELID& kOwnCodec = CLSID_ULAW;
  static constexpr Container kContainer = Container::kAu;
  static constexpr const char* kFormatName = "kZelCfFormat_AU";
  static constexpr bool kSwap = true;
  static constexpr bool kSigned8 = true;
  static constexpr bool kTitleFromHost = false;
  static constexpr bool kPlainMarkers = false;
  static constexpr const char* kName = "Sun/NeXT Audio";
  static constexpr const char* kFileTypes = "ULAW";
  static constexpr const char* kMacScrapTypes = "ULAW";
  static constexpr const char* kFileExts = "*.au";
  using Instance = AnchoredInstance;

  static ZELRESULT parse(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format, IZELDICT**,
                         IZELDICT** info) {
    return parseAu(instance, stream, format, info);
  }
  static ZELRESULT writeHeader(void* instance, IZELSTREAM* s, const ZELSOUNDFORMAT& f, bool keep,
                               HeaderRequest& request) {
    return writeAuHeader(s, f, keep, *static_cast<AnchoredInstance*>(instance), request);
  }
};

}  // namespace tav
