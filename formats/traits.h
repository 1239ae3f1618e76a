// What sets TAVFORMATS's sound classes apart, as the frame's container
// templates take it: byte order, the 8-bit sample rule, identifiers, names,
// and each class's parser and header writer.
#pragma once

#include <array>

#include "formats/parsers.h"
#include "frame/containers/records.h"
#include "frame/containers/wave_parse.h"
#include "frame/containers/wave_write.h"
#include "frame/encodings.h"
#include "tavsound/anchors.h"
#include "tavsound/holds.h"
#include "tavsound/ids.h"

namespace tav {

// What a TAVFORMATS class has unless its traits say otherwise: no title from
// the host, markers only to a caller that asks for the description, no
// release loop, instrument or WAVE and AIFF extra chunks, the anchored
// instance.
struct FormatDefaults {
  static constexpr bool kTitleFromHost = false;
  static constexpr bool kPlainMarkers = false;
  static constexpr bool kReleaseLoop = false;
  static constexpr bool kInstrument = false;
  static constexpr bool kInfoTags = false;
  static constexpr bool kComments = false;
  static constexpr bool kBext = false;
  using Instance = AnchoredInstance;
};

// Sun/NeXT audio: a ".snd" header, big-endian samples, 8-bit signed.
struct AuTraits : FormatDefaults {
  static constexpr const char* kClassName = "AU";
  static constexpr const ZELID& kClassId = CLSID_AU;
  static constexpr const ZELID& kSampleType = SAMPLETYPE_AU;
  static constexpr const ZELID& kOwnCodec = CLSID_ULAW;
  static constexpr Container kContainer = Container::kAu;
  static constexpr const char* kFormatName = "kZelCfFormat_AU";
  static constexpr bool kSwap = true;
  static constexpr bool kSigned8 = true;
  static constexpr const char* kName = "Sun/NeXT Audio";
  static constexpr const char* kFileTypes = "ULAW";
  static constexpr const char* kMacScrapTypes = "ULAW";
  static constexpr const char* kFileExts = "*.au";
  // What its files hold beside the samples (frame/containers/holds.h): the
  // annotation, as the comment; 8-bit PCM signed.
  static constexpr const char* kContainerName = "au";
  static constexpr bool kMarkers = false;
  static constexpr bool kSustainLoop = false;
  static constexpr const char* const kText[] = {kInfoComment, nullptr};
  static constexpr int32_t kPcmBits[] = {8, 16, 24, 32};
  static constexpr int32_t kEightBit = kHoldsEightBitSigned;
  static bool holdsEncoding(const Encoding& e) { return holds(kContainer, e); }

  static ZELRESULT parse(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format, IZELDICT**,
                         IZELDICT** info) {
    return parseAu(instance, stream, format, info);
  }
  static ZELRESULT writeHeader(void* instance, IZELSTREAM* s, const ZELSOUNDFORMAT& f, bool keep,
                               HeaderRequest& request) {
    return writeAuHeader(s, f, keep, *static_cast<AnchoredInstance*>(instance), request);
  }
};

// CAF: chunks with 64-bit sizes; written big-endian, read in both orders.
struct CafTraits : FormatDefaults {
  static constexpr const char* kClassName = "CAF";
  static constexpr const ZELID& kClassId = CLSID_CAF;
  static constexpr const ZELID& kSampleType = SAMPLETYPE_CAF;
  static constexpr const ZELID& kOwnCodec = CLSID_IMA4;
  static constexpr Container kContainer = Container::kCaf;
  static constexpr const char* kFormatName = "kZelCfFormat_CAF";
  static constexpr bool kSwap = true;
  static constexpr bool kSigned8 = true;
  static constexpr const char* kName = "Core Audio Format";
  static constexpr const char* kFileTypes = "caff";
  static constexpr const char* kMacScrapTypes = "caff";
  static constexpr const char* kFileExts = "*.caf";
  // Markers ("mark", "strg"), the sustain loop (a looped "regn"), every text
  // field ("info"); 8-bit PCM signed.
  static constexpr const char* kContainerName = "CAF";
  static constexpr bool kMarkers = true;
  static constexpr bool kSustainLoop = true;
  static constexpr const char* const kText[] = {
      kInfoTitle, kInfoArtist, kInfoCopyright, kInfoComment, kInfoSoftware, kInfoDate, nullptr};
  static constexpr int32_t kPcmBits[] = {8, 16, 24, 32};
  static constexpr int32_t kEightBit = kHoldsEightBitSigned;
  static bool holdsEncoding(const Encoding& e) { return holds(kContainer, e); }

  static ZELRESULT parse(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format,
                         IZELDICT** anchors, IZELDICT** info) {
    return parseCaf(instance, stream, format, anchors, info);
  }
  static ZELRESULT writeHeader(void* instance, IZELSTREAM* s, const ZELSOUNDFORMAT& f, bool keep,
                               HeaderRequest& request) {
    auto& caf = *static_cast<AnchoredInstance*>(instance);
    const ZELRESULT r = dropMarkersOutside(caf, f);
    return r != kResultOk ? r : writeCafHeader(s, f, keep, caf, request);
  }
};

// RIFX: WAVE's chunks big-endian, its PCM big-endian, 8-bit unsigned; read
// and written as PCM only.
struct RifxTraits : FormatDefaults {
  static constexpr const char* kClassName = "RIFX";
  static constexpr const ZELID& kClassId = CLSID_RIFX;
  static constexpr const ZELID& kSampleType = SAMPLETYPE_RIFX;
  static constexpr const ZELID& kOwnCodec = CLSID_ADPCM;
  static constexpr Container kContainer = Container::kRifx;
  static constexpr const char* kFormatName = "kZelCfFormat_RIFX";
  static constexpr bool kSwap = true;
  static constexpr bool kSigned8 = false;
  static constexpr const char* kName = "RIFX Sound";
  static constexpr const char* kFileTypes = "RIFX";
  static constexpr const char* kMacScrapTypes = "RIFX";
  static constexpr const char* kFileExts = "*.wav;*.rifx";
  // Its files are written with the sound alone (WAVE's markers, loop,
  // instrument and text are read, not written).
  static constexpr const char* kContainerName = "RIFX";
  static constexpr bool kMarkers = false;
  static constexpr bool kSustainLoop = false;
  static constexpr const char* const kText[] = {nullptr};
  static constexpr int32_t kPcmBits[] = {8, 16, 24, 32};
  static constexpr int32_t kEightBit = kHoldsEightBitUnsigned;
  static bool holdsEncoding(const Encoding& e) { return e.pcm != PcmLayout::kNone && e.bits == 0; }

  static ZELRESULT parse(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format,
                         IZELDICT** anchors, IZELDICT** info) {
    return parseWaveStream(instance, stream, format, anchors, info, WaveForm::kRifx);
  }
  static ZELRESULT writeHeader(void* instance, IZELSTREAM* s, const ZELSOUNDFORMAT& f, bool keep,
                               HeaderRequest& request) {
    auto& rifx = *static_cast<AnchoredInstance*>(instance);
    const ZELRESULT r = dropMarkersOutside(rifx, f);
    return r != kResultOk ? r : writeWaveHeader(s, f, keep, rifx, request, true);
  }
};

// RF64 and BW64: WAVE with its sizes in 64 bits ("ds64"), read where they
// fit the 32-bit streams. Read only.
struct Rf64Traits : FormatDefaults {
  static constexpr const char* kClassName = "RF64";
  static constexpr const ZELID& kClassId = CLSID_RF64;
  static constexpr const ZELID& kSampleType = SAMPLETYPE_WAVE;
  static constexpr const ZELID& kOwnCodec = CLSID_ADPCM;
  static constexpr Container kContainer = Container::kWave;
  static constexpr const char* kFormatName = "kZelCfFormat_RF64";
  static constexpr bool kSwap = false;
  static constexpr bool kSigned8 = false;
  static constexpr bool kReadOnly = true;
  static constexpr const char* kName = "RF64 Sound";
  static constexpr const char* kFileTypes = "RF64BW64";
  static constexpr const char* kMacScrapTypes = "RF64BW64";
  static constexpr const char* kFileExts = "*.wav;*.rf64;*.bw64";
  static constexpr const char* kContainerName = "RF64";
  static constexpr bool kMarkers = true;
  static constexpr bool kSustainLoop = true;
  static constexpr bool kInstrument = true;
  static constexpr const char* const kText[] = {
      kInfoTitle, kInfoArtist, kInfoCopyright, kInfoComment, kInfoSoftware, kInfoDate, nullptr};
  static constexpr int32_t kPcmBits[] = {8, 16, 24, 32};
  static constexpr int32_t kEightBit = kHoldsEightBitUnsigned;
  static bool holdsEncoding(const Encoding& e) { return holds(kContainer, e); }

  static ZELRESULT parse(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format,
                         IZELDICT** anchors, IZELDICT** info) {
    return parseRf64(instance, stream, format, anchors, info);
  }
  static ZELRESULT writeHeader(void*, IZELSTREAM*, const ZELSOUNDFORMAT&, bool, HeaderRequest&) {
    return kResultUnsupportedEncoding;
  }
};

// FLAC: frames of a codec of their own, decoded and encoded by TAVCODECS's
// FLACFRAMES; every sound is written through it.
struct FlacTraits : FormatDefaults {
  static constexpr const char* kClassName = "FLAC";
  static constexpr const ZELID& kClassId = CLSID_FLAC;
  static constexpr const ZELID& kSampleType = SAMPLETYPE_FLAC;
  static constexpr const ZELID& kOwnCodec = CLSID_FLACFRAMES;
  static constexpr Container kContainer = Container::kFlac;
  static constexpr const char* kFormatName = "kZelCfFormat_FLAC";
  static constexpr bool kSwap = false;
  static constexpr bool kSigned8 = true;
  static constexpr const ZELID& kPcmCodec = CLSID_FLACFRAMES;
  static constexpr const char* kName = "FLAC";
  static constexpr const char* kFileTypes = "FLAC";
  static constexpr const char* kMacScrapTypes = "FLAC";
  static constexpr const char* kFileExts = "*.flac";
  static constexpr const char* kContainerName = "FLAC";
  static constexpr bool kMarkers = true;
  static constexpr bool kSustainLoop = true;
  static constexpr bool kInfoTags = true;
  static constexpr const char* const kText[] = {
      kInfoTitle, kInfoArtist, kInfoCopyright, kInfoComment, kInfoSoftware, kInfoDate, nullptr};
  static constexpr int32_t kPcmBits[] = {8, 16, 24};
  static constexpr int32_t kEightBit = kHoldsEightBitSigned;
  static bool holdsEncoding(const Encoding&) { return false; }

  static ZELRESULT parse(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format,
                         IZELDICT** anchors, IZELDICT** info) {
    return parseFlac(instance, stream, format, anchors, info);
  }
  static ZELRESULT writeHeader(void* instance, IZELSTREAM* s, const ZELSOUNDFORMAT& f, bool keep,
                               HeaderRequest& request) {
    return writeFlacHeader(s, f, keep, *static_cast<AnchoredInstance*>(instance), request);
  }
};

static_assert(AuTraits::kSigned8 == (AuTraits::kEightBit == kHoldsEightBitSigned));
static_assert(CafTraits::kSigned8 == (CafTraits::kEightBit == kHoldsEightBitSigned));

// HCOM: a Mac sound file's Huffman-coded data fork, one channel of 8-bit
// unsigned samples at 22050 Hz or a quarter to half of it. Read only; the
// decoder (TAVCODECS) reads the fork from its "HCOM" on.
struct HcomTraits : FormatDefaults {
  static constexpr const char* kClassName = "HCOM";
  static constexpr const ZELID& kClassId = CLSID_HCOM;
  static constexpr const ZELID& kSampleType = SAMPLETYPE_HCOM;
  static constexpr const ZELID& kOwnCodec = CLSID_HCOMDECODE;
  static constexpr Container kContainer = Container::kHcom;
  static constexpr const char* kFormatName = "kZelCfFormat_HCOM";
  static constexpr bool kSwap = true;
  static constexpr bool kSigned8 = false;
  static constexpr bool kReadOnly = true;
  static constexpr const char* kName = "HCOM Sound";
  static constexpr const char* kFileTypes = "FSSD";
  static constexpr const char* kMacScrapTypes = "FSSD";
  static constexpr const char* kFileExts = "*.hcom";
  static constexpr const char* kContainerName = "HCOM";
  static constexpr bool kMarkers = false;
  static constexpr bool kSustainLoop = false;
  static constexpr const char* const kText[] = {nullptr};
  static constexpr int32_t kPcmBits[] = {8};
  static constexpr int32_t kEightBit = kHoldsEightBitUnsigned;
  static bool holdsEncoding(const Encoding&) { return false; }

  static ZELRESULT parse(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format, IZELDICT**,
                         IZELDICT**) {
    return parseHcom(instance, stream, format);
  }
  static ZELRESULT writeHeader(void*, IZELSTREAM*, const ZELSOUNDFORMAT&, bool, HeaderRequest&) {
    return kResultUnsupportedEncoding;
  }
};

// Sound Designer II: big-endian PCM in the data fork, its rate, channels
// and width in the resource fork, which the host reads and writes. PCM only;
// its samples are laid out as .au's.
struct Sd2Traits : FormatDefaults {
  static constexpr const char* kClassName = "SD2";
  static constexpr const ZELID& kClassId = CLSID_SD2;
  static constexpr const ZELID& kSampleType = SAMPLETYPE_AU;
  static constexpr const ZELID& kOwnCodec = CLSID_ULAW;
  static constexpr Container kContainer = Container::kAu;
  static constexpr const char* kFormatName = "kZelCfFormat_SD2";
  static constexpr bool kSwap = true;
  static constexpr bool kSigned8 = true;
  static constexpr const char* kName = "Sound Designer II";
  static constexpr const char* kFileTypes = "Sd2f";
  static constexpr const char* kMacScrapTypes = "Sd2f";
  static constexpr const char* kFileExts = "*.sd2";
  static constexpr const char* kContainerName = "SD2";
  static constexpr bool kMarkers = false;
  static constexpr bool kSustainLoop = false;
  static constexpr const char* const kText[] = {nullptr};
  static constexpr int32_t kPcmBits[] = {8, 16, 24, 32};
  static constexpr int32_t kEightBit = kHoldsEightBitSigned;
  static bool holdsEncoding(const Encoding& e) { return e.pcm != PcmLayout::kNone && e.bits == 0; }

  static ZELRESULT parse(void*, IZELSTREAM* stream, ZELSOUNDFORMAT* format, IZELDICT**,
                         IZELDICT**) {
    return parseSd2(stream, format);
  }
  static ZELRESULT writeHeader(void* instance, IZELSTREAM* s, const ZELSOUNDFORMAT& f, bool keep,
                               HeaderRequest& request) {
    return writeSd2Header(s, f, keep, *static_cast<AnchoredInstance*>(instance), request);
  }
};

// Raw GSM 6.10: bare frames, laid out as AIFC's (its sample type, so that
// they stay as stored into AIFC and snd), one channel at 8000 Hz; written
// from GSM 6.10 only, kept or encoded.
struct RawGsmTraits : FormatDefaults {
  static constexpr const char* kClassName = "RAWGSM";
  static constexpr const ZELID& kClassId = CLSID_RAWGSM;
  static constexpr const ZELID& kSampleType = SAMPLETYPE_AIFF;
  static constexpr const ZELID& kOwnCodec = CLSID_GSM;
  static constexpr const ZELID& kPcmCodec = CLSID_GSM;
  static constexpr Container kContainer = Container::kRawGsm;
  static constexpr const char* kFormatName = "kZelCfFormat_RAWGSM";
  static constexpr bool kSwap = true;
  static constexpr bool kSigned8 = true;
  static constexpr const char* kName = "GSM 6.10 (raw)";
  static constexpr const char* kFileTypes = "GSM ";
  static constexpr const char* kMacScrapTypes = "GSM ";
  static constexpr const char* kFileExts = "*.gsm";
  static constexpr const char* kContainerName = "raw GSM";
  static constexpr bool kMarkers = false;
  static constexpr bool kSustainLoop = false;
  static constexpr const char* const kText[] = {nullptr};
  // No PCM.
  static constexpr std::array<int32_t, 0> kPcmBits{};
  static constexpr int32_t kEightBit = kHoldsEightBitSigned;
  static bool holdsEncoding(const Encoding& e) { return holds(kContainer, e); }

  static ZELRESULT parse(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format, IZELDICT**,
                         IZELDICT**) {
    return parseRawGsm(instance, stream, format);
  }
  static ZELRESULT writeHeader(void* instance, IZELSTREAM*, const ZELSOUNDFORMAT& f, bool keep,
                               HeaderRequest&) {
    return writeRawGsmHeader(f, keep, *static_cast<AnchoredInstance*>(instance));
  }
  // Frames kept as stored, the bytes from offset at of the data: each must
  // carry the magic, or the file would be no raw GSM to any reader.
  static ZELRESULT checkKept(const uint8_t* data, uint32_t n, uint64_t at) {
    return checkRawGsmFrames(data, n, at);
  }
};

}  // namespace tav
