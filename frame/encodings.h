// Every sample encoding the containers name, in one table: its name, the
// class that decodes it, its WAVE format tag, AIFC compression type and name,
// snd compression identifier or format, and the packet its data comes in.
// Parsers, writers and decoders of every module look encodings up here.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "frame/lengths.h"
#include "tavsound/bytes.h"
#include "tavsound/ids.h"

namespace tav {

using tavbytes::fourCC;

// How samples of a plain PCM variant are laid out.
enum class PcmLayout : uint8_t {
  kNone,          // not plain PCM
  kBigEndian,     // signed, most significant byte first
  kLittleEndian,  // signed, least significant byte first
  kOffset8,       // 8-bit offset binary
};

// snd compression identifiers: 0 plain, -1 named by the format field.
inline constexpr int32_t kSndNotCompressed = 0;
inline constexpr int32_t kSndFixedCompression = -1;
inline constexpr int32_t kSndNoId = 0x7FFFFFFF;  // no identifier of its own

struct Encoding {
  const char* name;       // for people: "µ-law", "GSM 6.10"
  const ZELID* decoder;   // the class that decodes it; none when no module does
  uint16_t waveTag;       // 0: no WAVE form
  uint32_t aifcType;      // 0: no AIFC form
  uint32_t aifcAlias;     // a second spelling readers meet (0: none)
  const char* aifcName;   // the compression name written in COMM (Mac Roman)
  int32_t sndId;          // its own snd identifier (kSndNoId: only through -1)
  uint32_t sndFormat;     // the format an snd header with identifier -1 names (0: none)
  PcmLayout pcm;          // plain PCM variants, read without a decoder
  uint8_t bits;           // bits per sample as stored (0: the header says)
  uint16_t packetFrames;  // frames in one packet of one channel (0: variable)
  uint16_t packetBytes;   // bytes of that packet (0: variable or the width)
  uint32_t sndAlias = 0;  // a second snd format code readers meet (0: none)
};

// IMA4's packet (its row's): 64 samples of one channel in 34 bytes.
inline constexpr uint32_t kIma4PacketSamples = 64;
inline constexpr uint32_t kIma4PacketBytes = 34;
// snd headers also name IMA4 by a format field of 0x0000FFFF: the identifier
// -1 read as 16 bits.
inline constexpr uint32_t kSndIma4Alias = static_cast<uint16_t>(kSndFixedCompression);

// GSM 6.10 in WAVE: two frames in a block of 65 bytes (32 and a half each).
inline constexpr uint32_t kGsmWaveBlockBytes = 65;
inline constexpr uint32_t kGsmWaveBlockFrames = 320;

// The order matters only for names: the first row of a code wins.
inline constexpr Encoding kEncodings[] = {
    {"PCM", nullptr, 1, fourCC("NONE"), fourCC("twos"), "not compressed", kSndNotCompressed,
     fourCC("twos"), PcmLayout::kBigEndian, 0, 1, 0},
    {"PCM little-endian", nullptr, 0, fourCC("sowt"), 0, "", kSndNoId, fourCC("sowt"),
     PcmLayout::kLittleEndian, 0, 1, 0},
    {"PCM 24-bit", nullptr, 0, fourCC("in24"), 0, "", kSndNoId, fourCC("in24"),
     PcmLayout::kBigEndian, 24, 1, 3},
    {"PCM 32-bit", nullptr, 0, fourCC("in32"), 0, "", kSndNoId, fourCC("in32"),
     PcmLayout::kBigEndian, 32, 1, 4},
    {"PCM 8-bit offset binary", nullptr, 0, fourCC("raw "), 0, "", kSndNoId, fourCC("raw "),
     PcmLayout::kOffset8, 8, 1, 1},
    {"IEEE float", &CLSID_FL32, 3, fourCC("fl32"), fourCC("FL32"), "32-bit floating point",
     kSndNoId, fourCC("fl32"), PcmLayout::kNone, 32, 1, 4},
    {"IEEE float", &CLSID_FL64, 3, fourCC("fl64"), fourCC("FL64"), "64-bit floating point",
     kSndNoId, fourCC("fl64"), PcmLayout::kNone, 64, 1, 8},
    {"\xC2\xB5-law", &CLSID_ULAW, 7, fourCC("ulaw"), fourCC("ULAW"), "\xB5Law 2:1", kSndNoId,
     fourCC("ulaw"), PcmLayout::kNone, 8, 1, 1},
    {"A-law", &CLSID_ALAW, 6, fourCC("alaw"), fourCC("ALAW"), "ALaw 2:1", kSndNoId, fourCC("alaw"),
     PcmLayout::kNone, 8, 1, 1},
    {"MACE 3:1", &CLSID_MAC3, 0, fourCC("MAC3"), 0, "MACE 3-to-1", 3, fourCC("MAC3"),
     PcmLayout::kNone, 8, 6, 2},
    {"MACE 6:1", &CLSID_MAC6, 0, fourCC("MAC6"), 0, "MACE 6-to-1", 4, fourCC("MAC6"),
     PcmLayout::kNone, 8, 6, 1},
    {"IMA ADPCM", &CLSID_ADPCM, 17, 0, 0, "", kSndNoId, 0, PcmLayout::kNone, 4, 0, 0},
    {"IMA4", &CLSID_IMA4, 0, fourCC("ima4"), 0, "IMA 16 bit 4-to-1", kSndNoId, fourCC("ima4"),
     PcmLayout::kNone, 16, kIma4PacketSamples, kIma4PacketBytes, kSndIma4Alias},
    {"MS ADPCM", &CLSID_MSADPCM, 2, 0, 0, "", kSndNoId, 0, PcmLayout::kNone, 4, 0, 0},
    // Plain 33-byte frames in AIFC and snd; WAVE packs two in a block (below).
    {"GSM 6.10", &CLSID_GSM, 0x0031, fourCC("GSM "), fourCC("agsm"), "GSM", kSndNoId,
     fourCC("GSM "), PcmLayout::kNone, 0, 160, 33},
    // Named so that sounds no module decodes can still be described.
    {"MPEG layer 3", nullptr, 0x0055, fourCC(".mp3"), 0, "MPEG Layer 3", kSndNoId, 0,
     PcmLayout::kNone, 0, 0, 0},
    {"MPEG", nullptr, 0x0050, 0, 0, "", kSndNoId, 0, PcmLayout::kNone, 0, 0, 0},
    {"G.721 ADPCM", nullptr, 0x0040, 0, 0, "", kSndNoId, 0, PcmLayout::kNone, 4, 0, 0},
    {"G.722", nullptr, 0x0065, fourCC("G722"), 0, "G.722", kSndNoId, 0, PcmLayout::kNone, 0, 0, 0},
    {"G.726", nullptr, 0x0064, fourCC("G726"), 0, "G.726", kSndNoId, 0, PcmLayout::kNone, 0, 0, 0},
    {"G.728", nullptr, 0, fourCC("G728"), 0, "G.728", kSndNoId, 0, PcmLayout::kNone, 0, 0, 0},
    {"DVI/IMA ADPCM (Intel)", nullptr, 0, fourCC("DVI "), 0, "", kSndNoId, 0, PcmLayout::kNone, 4,
     0, 0},
    {"Yamaha ADPCM", nullptr, 0x0020, 0, 0, "", kSndNoId, 0, PcmLayout::kNone, 4, 0, 0},
    {"TrueSpeech", nullptr, 0x0022, 0, 0, "", kSndNoId, 0, PcmLayout::kNone, 0, 0, 0},
    {"QDesign Music 2", nullptr, 0, fourCC("QDM2"), 0, "QDesign Music 2", kSndNoId, 0,
     PcmLayout::kNone, 0, 0, 0},
    {"QDesign Music", nullptr, 0, fourCC("QDMC"), 0, "QDesign Music", kSndNoId, 0, PcmLayout::kNone,
     0, 0, 0},
    {"QUALCOMM PureVoice", nullptr, 0, fourCC("Qclp"), 0, "Qualcomm PureVoice", kSndNoId, 0,
     PcmLayout::kNone, 0, 0, 0},
    {"AAC", nullptr, 0x00FF, fourCC("aac "), 0, "", kSndNoId, 0, PcmLayout::kNone, 0, 0, 0},
    {"ALAC", nullptr, 0, fourCC("alac"), 0, "", kSndNoId, 0, PcmLayout::kNone, 0, 0, 0},
    {"DWVW", nullptr, 0, fourCC("DWVW"), 0, "", kSndNoId, 0, PcmLayout::kNone, 0, 0, 0},
    // The whole data fork from its "HCOM", which the decoder reads as a stream.
    {"HCOM Huffman", &CLSID_HCOMDECODE, 0, 0, 0, "", kSndNoId, 0, PcmLayout::kNone, 8, 0, 0},
    {"Vorbis", nullptr, 0x6771, 0, 0, "", kSndNoId, 0, PcmLayout::kNone, 0, 0, 0},
    // FLAC's frames vary in size: its decoder takes the whole stream.
    {"FLAC", &CLSID_FLACFRAMES, 0, 0, 0, "", kSndNoId, 0, PcmLayout::kNone, 0, 0, 0},
};

// The format code a FLAC file's record carries (its magic).
inline constexpr uint32_t kFlacFormatCode = fourCC("fLaC");

// The seven MS ADPCM coefficient pairs every fmt chunk carries first; a
// decoder takes them when the chunk has no table, a writer writes them.
inline constexpr int16_t kMsAdpcmCoefs[14] = {256, 0,   512, -256, 0,    0,   192,
                                              64,  240, 0,   460,  -208, 392, -232};

// HCOM's one format code: its magic.
inline constexpr uint32_t kHcomCode = fourCC("HCOM");

// The container a format code comes from (the sample type of its parser).
// RIFX names its PCM and G.711 as WAVE does, its float as AIFC does (the
// data big-endian); it holds no codec as stored. A raw GSM file holds GSM
// 6.10 frames alone, laid out as AIFC's (its records carry AIFC's sample
// type and code).
enum class Container : uint8_t { kWave, kAifc, kSnd, kAu, kCaf, kRifx, kFlac, kHcom, kRawGsm };

inline constexpr Container containerOf(const ZELID& sampleType) {
  return sampleType == SAMPLETYPE_WAVE   ? Container::kWave
         : sampleType == SAMPLETYPE_RIFX ? Container::kRifx
         : sampleType == SAMPLETYPE_AIFF ? Container::kAifc
         : sampleType == SAMPLETYPE_AU   ? Container::kAu
         : sampleType == SAMPLETYPE_CAF  ? Container::kCaf
         : sampleType == SAMPLETYPE_FLAC ? Container::kFlac
         : sampleType == SAMPLETYPE_HCOM ? Container::kHcom
                                         : Container::kSnd;
}
// Whether a sample type is one of the containers' (the codecs take no other).
inline constexpr bool isContainerSampleType(const ZELID& t) {
  return t == SAMPLETYPE_WAVE || t == SAMPLETYPE_AIFF || t == SAMPLETYPE_SND ||
         t == SAMPLETYPE_AU || t == SAMPLETYPE_CAF || t == SAMPLETYPE_RIFX ||
         t == SAMPLETYPE_FLAC || t == SAMPLETYPE_HCOM;
}
// Whether the container stores 8-bit samples signed (AIFF, .au, CAF) rather
// than unsigned (WAVE, snd).
inline constexpr bool storesSigned8(Container c) {
  return c == Container::kAifc || c == Container::kAu || c == Container::kCaf;
}

// .au encodings: 1 \xC2\xB5-law, 2-5 PCM of 8 to 32 bits, 6 and 7 float, 27 A-law.
struct AuEncoding {
  uint32_t code;
  const ZELID* decoder;  // none: big-endian integer PCM
  uint8_t bits;
};
inline constexpr AuEncoding kAuEncodings[] = {
    {1, &CLSID_ULAW, 8}, {2, nullptr, 8},      {3, nullptr, 16},     {4, nullptr, 24},
    {5, nullptr, 32},    {6, &CLSID_FL32, 32}, {7, &CLSID_FL64, 64}, {27, &CLSID_ALAW, 8},
};
inline constexpr const AuEncoding* findAuEncoding(uint32_t code) {
  for (const AuEncoding& a : kAuEncodings)
    if (a.code == code) return &a;
  return nullptr;
}
inline constexpr const AuEncoding* auEncodingOfDecoder(const ZELID& decoder) {
  for (const AuEncoding& a : kAuEncodings)
    if (a.decoder != nullptr && *a.decoder == decoder) return &a;
  return nullptr;
}

// CAF names its codecs as AIFC does ("ulaw", "alaw", "ima4"; float, which
// CAF stores as "lpcm" with a flag, as "fl32"/"fl64" when big-endian); a
// little-endian float is named by its WAVE tag.
inline constexpr bool cafCodec(const Encoding& e) {
  if (e.decoder == nullptr) return false;
  const ZELID& d = *e.decoder;
  return d == CLSID_ULAW || d == CLSID_ALAW || d == CLSID_FL32 || d == CLSID_FL64 ||
         d == CLSID_IMA4;
}

// Whether the row is what the container calls code: a WAVE tag, an AIFC
// type, or an snd identifier / the format of identifier -1.
inline constexpr bool names(const Encoding& e, Container c, uint32_t code) {
  switch (c) {
    case Container::kWave:
      return e.waveTag != 0 && code == e.waveTag;
    case Container::kAifc:
      return (e.aifcType != 0 && code == e.aifcType) || (e.aifcAlias != 0 && code == e.aifcAlias);
    case Container::kSnd:
      return (e.sndFormat != 0 && code == e.sndFormat) || (e.sndAlias != 0 && code == e.sndAlias) ||
             (e.sndId != kSndNoId && e.sndId > 0 && code == static_cast<uint32_t>(e.sndId));
    case Container::kAu: {
      const AuEncoding* a = findAuEncoding(code);
      if (a == nullptr) return false;
      if (a->decoder == nullptr) return e.pcm == PcmLayout::kBigEndian && e.bits == 0;
      return e.decoder != nullptr && *e.decoder == *a->decoder;
    }
    case Container::kCaf:
      // Codecs no module decodes are named by their AIFC type, as CAF names them.
      if (e.decoder == nullptr && e.pcm == PcmLayout::kNone)
        return e.aifcType != 0 && code == e.aifcType;
      return cafCodec(e) && ((e.aifcType != 0 && code == e.aifcType) ||
                             (code == e.waveTag && e.pcm == PcmLayout::kNone && e.waveTag == 3));
    case Container::kRifx:
      // PCM and G.711 by their WAVE tags, float by its big-endian AIFC type.
      if (e.decoder == nullptr || *e.decoder == CLSID_ULAW || *e.decoder == CLSID_ALAW)
        return e.waveTag != 0 && code == e.waveTag;
      return (*e.decoder == CLSID_FL32 || *e.decoder == CLSID_FL64) && e.aifcType != 0 &&
             code == e.aifcType;
    case Container::kFlac:
      return code == kFlacFormatCode && e.decoder != nullptr && *e.decoder == CLSID_FLACFRAMES;
    case Container::kHcom:
      return code == kHcomCode && e.decoder != nullptr && *e.decoder == CLSID_HCOMDECODE;
    case Container::kRawGsm:
      return code == fourCC("GSM ") && e.decoder != nullptr && *e.decoder == CLSID_GSM;
  }
  return false;
}

// The row of a code in a container, none when no row has it. WAVE float has
// one tag for both widths: where rows share a code, the stored bits choose,
// and bits that none of them has find none.
inline constexpr const Encoding* findEncoding(Container c, uint32_t code, int32_t bits = 0) {
  const Encoding* first = nullptr;
  bool shared = false;
  for (const Encoding& e : kEncodings) {
    if (!names(e, c, code)) continue;
    if (e.bits != 0 && e.bits == bits) return &e;
    if (first == nullptr) {
      first = &e;
    } else {
      shared = true;
    }
  }
  return shared && bits != 0 ? nullptr : first;
}

// The row of a name: codes a container spells come from their row.
inline constexpr const Encoding* encodingNamed(std::string_view name) {
  for (const Encoding& e : kEncodings) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

// The row a decoder class decodes. A sanitized build (-fsanitize=undefined)
// cannot follow the rows' decoder pointers at compile time: names taken from
// it are const, not constexpr.
inline constexpr const Encoding* encodingOfDecoder(const ZELID& decoder) {
  for (const Encoding& e : kEncodings) {
    if (e.decoder != nullptr && *e.decoder == decoder) return &e;
  }
  return nullptr;
}

// IMA4: packet groups of one packet per channel; the record counts packets.
inline DataUnits ima4Units(uint32_t channels) {
  DataUnits u;
  u.bytes = kIma4PacketBytes * channels;
  return u;
}

// Data of an encoding that comes in fixed packets: one unit holds a packet of
// every channel. One frame per packet: a declared count decides, as for PCM.
inline DataUnits packetUnits(const Encoding& e, uint32_t channels) {
  DataUnits u;
  u.bytes = uint32_t{e.packetBytes} * channels;
  u.frames = e.packetFrames;
  u.declaredDecides = e.packetFrames == 1;
  return u;
}

// Whether the encoding's data comes in fixed packets that the record counts
// in decoded frames (IMA4 is counted in packets, and settled by its own rule;
// encodings no module decodes keep what their header declares).
inline bool hasFixedPackets(const Encoding& e) {
  return e.decoder != nullptr && e.packetBytes != 0 && e.packetFrames != 0 &&
         e.pcm == PcmLayout::kNone && *e.decoder != CLSID_IMA4;
}

// The record's plain-PCM layout for a variant in a container whose own 8-bit
// samples are signed (or not), at the given width.
inline uint32_t pcmLayoutOf(const Encoding& e, bool signed8, uint32_t bits) {
  switch (e.pcm) {
    case PcmLayout::kLittleEndian:
      return bits > 8 ? kPcmLayoutLittleEndian : (signed8 ? kPcmLayoutOwn : kPcmLayoutSigned8);
    case PcmLayout::kOffset8:
      return signed8 ? kPcmLayoutOffset8 : kPcmLayoutOwn;
    case PcmLayout::kBigEndian:
      return bits <= 8 && !signed8 ? kPcmLayoutSigned8 : kPcmLayoutOwn;
    case PcmLayout::kNone:
      break;
  }
  return kPcmLayoutOwn;
}

// Whether a container holds data of the encoding as stored, and names it.
inline bool holds(Container c, const Encoding& e) {
  if (e.decoder == nullptr) return false;
  switch (c) {
    case Container::kWave:
      return e.waveTag != 0;
    case Container::kAifc:
      return e.aifcType != 0;
    case Container::kSnd:
      return e.sndFormat != 0 || (e.sndId != kSndNoId && e.sndId > 0);
    case Container::kAu:
      return auEncodingOfDecoder(*e.decoder) != nullptr;
    case Container::kCaf:
      return cafCodec(e);
    case Container::kRawGsm:
      return *e.decoder == CLSID_GSM;
    case Container::kRifx:
    case Container::kFlac:
    case Container::kHcom:
      return false;
  }
  return false;
}

// Whether data of the encoding is laid out alike in both containers, so that
// it may be kept as stored: GSM 6.10 packs two frames in a WAVE block.
inline bool packedAlike(const Encoding& e, Container from, Container to) {
  if (e.decoder == nullptr || *e.decoder != CLSID_GSM) return true;
  return (from == Container::kWave) == (to == Container::kWave);
}

// The encoding of data kept as stored: the record's codec, or the class's
// own when the record names none (the readers clear it for kept data).
inline const Encoding* keptEncoding(const ZELSOUNDFORMAT& f, const ZELID& own) {
  return encodingOfDecoder(isNullId(f.iCompressionType) ? own : f.iCompressionType);
}

// Packets per channel of stored data of fixed packets, a cut last one counted.
inline uint32_t storedPackets(const ZELSOUNDFORMAT& f, const Encoding& e) {
  const uint64_t group = uint64_t{e.packetBytes} * static_cast<uint32_t>(f.iNumChannels);
  if (group == 0 || f.iSize <= 0) return 0;
  return static_cast<uint32_t>((static_cast<uint32_t>(f.iSize) + group - 1) / group);
}

// The unit kept data is byte-swapped in between containers of different
// byte order: samples of 16 bits and more, else none (1).
inline uint32_t keptSwapWidth(const Encoding& e) {
  return e.bits >= 16 ? e.bits / 8u : 1u;
}

// The most channels the decoder of an encoding takes (its units interleave
// every channel), as their BEGININFLATE checks: data kept as stored with more
// is data nothing here reads.
inline constexpr uint32_t decodedChannelLimit(const Encoding& e) {
  if (e.decoder == nullptr) return 0;
  const ZELID& d = *e.decoder;
  if (d == CLSID_IMA4 || d == CLSID_MAC3 || d == CLSID_MAC6 || d == CLSID_MSADPCM) return 2;
  if (d == CLSID_ADPCM) return 256;
  if (d == CLSID_FL32 || d == CLSID_FL64) return 4096;
  return UINT32_MAX;  // G.711: one byte a sample, any count
}

// Names the stored encoding in the record for people (info), when a row
// names the code and it is not the container's plain PCM.
inline void nameEncoding(ZELSOUNDFORMAT& f, const Encoding* e) {
  std::memset(f.szEncoding, 0, sizeof f.szEncoding);
  if (e == nullptr || (e->pcm == PcmLayout::kBigEndian && e->bits == 0)) return;
  std::strncpy(f.szEncoding, e->name, sizeof f.szEncoding - 1);
}

}  // namespace tav
