// Value types and fixed records shared by the host and the module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tavsound/result_list.h"

// A 16-byte identifier of a class, an interface or a sample representation.
struct ZELID {
  uint8_t bytes[16];
};
static_assert(sizeof(ZELID) == 16);

inline constexpr ZELID kNullId{};

// Every operation returns a 32-bit result code; 0 is success.
using ZELRESULT = uint32_t;

#define TAV_RESULT_CPP(Name, C_NAME, value, reason) inline constexpr ZELRESULT kResult##Name = value;
TAV_RESULT_LIST(TAV_RESULT_CPP)
#undef TAV_RESULT_CPP

// Dictionary value type codes.
inline constexpr uint32_t kValueInterface = 1;  // an interface pointer, held counted
inline constexpr uint32_t kValueLong = 3;       // signed 32-bit
inline constexpr uint32_t kValueBool = 6;       // 1 byte
inline constexpr uint32_t kValueId = 7;         // one ZELID
inline constexpr uint32_t kValueIdList = 8;     // 16 bytes per identifier
inline constexpr uint32_t kValueString = 9;     // NUL-terminated
inline constexpr uint32_t kValueDouble = 10;    // IEEE double

// Size of an interface value in a dictionary: one pointer on this machine.
inline constexpr uint32_t kInterfaceValueSize = sizeof(void*);

// The sound description shared by parsers, readers, receptors, writers and
// decompressors. Fixed to the byte: it crosses the host boundary.
struct ZELSOUNDFORMAT {
  int32_t iOffset;
  int32_t iSize;
  int32_t iPlaybackStart;
  int32_t iPlaybackStartFrame;
  int32_t iLoopStart;
  int32_t iLoopStartFrame;
  int32_t iLoopEnd;
  int32_t iLoopEndFrame;
  int32_t iPlaybackEnd;
  int32_t iPlaybackEndFrame;
  int32_t iNumFrames;
  int32_t iFrameRate;
  int32_t iByteRate;
  ZELID iCompressionType;
  int32_t iBitsPerSample;
  int32_t iBytesPerSample;
  int32_t iNumChannels;
  int32_t iBytesPerFrame;
  ZELID SampleType;
  // First word of the reserved area: the WAVE block align of IMA ADPCM data
  // (0 = unknown).
  int32_t iBlockAlign;
  // Second word: the bytes of sample data the header declares when the file
  // holds fewer (a cut file; the record describes what it holds), else 0.
  uint32_t iDeclaredSize;
  // The container's own code of the stored encoding: the WAVE format tag, the
  // AIFC compression type, the snd compression identifier or, for identifier
  // -1, the snd format (0: plain PCM of the container).
  uint32_t iFormatCode;
  // Plain PCM laid out otherwise than the container's own (kPcmLayout*).
  uint32_t iPcmLayout;
  // MS ADPCM: frames per block, and the coefficient pairs of the fmt chunk.
  int32_t iSamplesPerBlock;
  int32_t iCoefCount;
  int16_t iCoefs[2 * 32];
  // The stored encoding's name for people, UTF-8 ("GSM 6.10"); empty for the
  // container's plain PCM and codes no table row names.
  char szEncoding[32];
  // The exact rate when it has a fraction (22254.5454 Hz), as an 80-bit IEEE
  // extended value, big-endian as AIFF stores it; all zero otherwise. Its
  // whole part is iFrameRate: a record whose rate was changed there without
  // it is taken at iFrameRate.
  uint8_t iExactRate[10];
  uint8_t reserved[62];
};
static_assert(sizeof(ZELSOUNDFORMAT) == 356);
static_assert(offsetof(ZELSOUNDFORMAT, iOffset) == 0);
static_assert(offsetof(ZELSOUNDFORMAT, iSize) == 4);
static_assert(offsetof(ZELSOUNDFORMAT, iPlaybackStart) == 8);
static_assert(offsetof(ZELSOUNDFORMAT, iPlaybackStartFrame) == 12);
static_assert(offsetof(ZELSOUNDFORMAT, iLoopStart) == 16);
static_assert(offsetof(ZELSOUNDFORMAT, iLoopStartFrame) == 20);
static_assert(offsetof(ZELSOUNDFORMAT, iLoopEnd) == 24);
static_assert(offsetof(ZELSOUNDFORMAT, iLoopEndFrame) == 28);
static_assert(offsetof(ZELSOUNDFORMAT, iPlaybackEnd) == 32);
static_assert(offsetof(ZELSOUNDFORMAT, iPlaybackEndFrame) == 36);
static_assert(offsetof(ZELSOUNDFORMAT, iNumFrames) == 40);
static_assert(offsetof(ZELSOUNDFORMAT, iFrameRate) == 44);
static_assert(offsetof(ZELSOUNDFORMAT, iByteRate) == 48);
static_assert(offsetof(ZELSOUNDFORMAT, iCompressionType) == 52);
static_assert(offsetof(ZELSOUNDFORMAT, iBitsPerSample) == 68);
static_assert(offsetof(ZELSOUNDFORMAT, iBytesPerSample) == 72);
static_assert(offsetof(ZELSOUNDFORMAT, iNumChannels) == 76);
static_assert(offsetof(ZELSOUNDFORMAT, iBytesPerFrame) == 80);
static_assert(offsetof(ZELSOUNDFORMAT, SampleType) == 84);
static_assert(offsetof(ZELSOUNDFORMAT, iBlockAlign) == 100);
static_assert(offsetof(ZELSOUNDFORMAT, iDeclaredSize) == 104);
static_assert(offsetof(ZELSOUNDFORMAT, iFormatCode) == 108);
static_assert(offsetof(ZELSOUNDFORMAT, iPcmLayout) == 112);
static_assert(offsetof(ZELSOUNDFORMAT, iSamplesPerBlock) == 116);
static_assert(offsetof(ZELSOUNDFORMAT, iCoefCount) == 120);
static_assert(offsetof(ZELSOUNDFORMAT, iCoefs) == 124);
static_assert(offsetof(ZELSOUNDFORMAT, szEncoding) == 252);
static_assert(offsetof(ZELSOUNDFORMAT, iExactRate) == 284);
static_assert(offsetof(ZELSOUNDFORMAT, reserved) == 294);

// iPcmLayout: the container's own layout, little-endian samples, 8-bit
// offset binary (in a container whose 8-bit samples are signed), 8-bit
// signed (in one whose 8-bit samples are offset binary).
inline constexpr uint32_t kPcmLayoutOwn = 0;
inline constexpr uint32_t kPcmLayoutLittleEndian = 1;
inline constexpr uint32_t kPcmLayoutOffset8 = 2;
inline constexpr uint32_t kPcmLayoutSigned8 = 3;

// One element of the table DLLGETCLASSINFO returns.
struct CLASSINFOENTRY {
  ZELID classId;
  int32_t classVersion;
  ZELID interfaceId;
  int32_t interfaceVersion;
};
static_assert(sizeof(CLASSINFOENTRY) == 40);
static_assert(offsetof(CLASSINFOENTRY, classId) == 0);
static_assert(offsetof(CLASSINFOENTRY, classVersion) == 16);
static_assert(offsetof(CLASSINFOENTRY, interfaceId) == 20);
static_assert(offsetof(CLASSINFOENTRY, interfaceVersion) == 36);

// Format request passed to GETFORMATNUMBER and GETDATASTREAM.
struct ZELFORMATREQUEST {
  uint16_t formatNumber;
  void* targetDevice;
  uint32_t aspect;
  int32_t index;
  uint32_t mediumMask;
};
static_assert(offsetof(ZELFORMATREQUEST, formatNumber) == 0);
static_assert(offsetof(ZELFORMATREQUEST, targetDevice) == sizeof(void*));
static_assert(offsetof(ZELFORMATREQUEST, aspect) == 2 * sizeof(void*));
static_assert(offsetof(ZELFORMATREQUEST, index) == 2 * sizeof(void*) + 4);
static_assert(offsetof(ZELFORMATREQUEST, mediumMask) == 2 * sizeof(void*) + 8);

struct IZELSTREAM;

// Where a writer puts its output: a file by name, or an existing stream.
inline constexpr uint32_t kMediumFile = 1;
inline constexpr uint32_t kMediumStream = 2;
struct ZELSTORAGEMEDIUM {
  uint32_t kind;
  const char* fileName;  // kMediumFile
  IZELSTREAM* stream;    // kMediumStream
};

// Bounds record of the anchor receptor's BEGIN; only the leading field is
// defined for the module, the rest is the host's.
struct TAVANCHORBOUNDS {
  uint32_t flags;
  int32_t firstFrame;
  int32_t lastFrame;
  uint32_t reserved;
};

struct IZELHOST;
struct IZELALLOCATOR;

// The host header that starts every instance record: six pointer-sized words.
// Word 0 is the instance's own operation table (QUERYINTERFACE, ADDREF,
// RELEASE), so the record itself can be called as an IZELUNKNOWN.
struct ZELHOSTHEADER {
  const void* hostObject;
  void* hostWord1;
  IZELHOST* hostServices;
  IZELALLOCATOR* hostAllocator;
  void* hostWord4;
  void* hostWord5;
};
static_assert(sizeof(ZELHOSTHEADER) == 6 * sizeof(void*));
static_assert(offsetof(ZELHOSTHEADER, hostServices) == 2 * sizeof(void*));
static_assert(offsetof(ZELHOSTHEADER, hostAllocator) == 3 * sizeof(void*));

// Reader option (bool): describe a sound no decompressor takes (see the
// readers' SETREADEROPTIONS).
inline constexpr const char* kDescribeUndecodable = "Reader_DescribeUndecodable";
// Reader option (bool): send the receptor's IZELRECEPTORANCHOR the whole
// description (every marker with its id, the text, instrument and loop data,
// WAVE cues, an snd resource's name). Without it a reader sends an AIFF
// file's "MARK" markers only, the loop's markers taken out into the format.
inline constexpr const char* kReaderDescribe = "Reader_Describe";

// Sound stream read flags.
inline constexpr uint32_t kReadDecompress = 1;
inline constexpr uint32_t kReadAsStored = 2;
// Plain PCM in a layout other than the class's own: little-endian samples,
// 8-bit samples of the other sign convention.
inline constexpr uint32_t kReadLittleEndian = 4;
inline constexpr uint32_t kReadOtherSign8 = 8;
// Compressed data kept as stored: converted in units of the width in bits
// 8-15 (1: bytes as they are), as a receptor keeping it converts back.
inline constexpr uint32_t kReadKept = 16;
inline constexpr uint32_t kReadKeptWidthShift = 8;
