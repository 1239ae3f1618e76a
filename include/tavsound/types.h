// Value types and fixed records shared by the host and the module. The
// records are the C ones (tavsound/c/types.h); the constants are C++'s.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tavsound/c/types.h"
#include "tavsound/result_list.h"

static_assert(sizeof(ZELID) == 16);

inline constexpr ZELID kNullId{};

// Every operation returns a 32-bit result code (ZELRESULT); 0 is success.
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

// The sound description (its fields are told in tavsound/c/types.h).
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
static_assert(offsetof(ZELSOUNDFORMAT, iStoredBits) == 294);
static_assert(offsetof(ZELSOUNDFORMAT, reserved) == 295);

// iPcmLayout: the container's own layout, little-endian samples, 8-bit
// offset binary (in a container whose 8-bit samples are signed), 8-bit
// signed (in one whose 8-bit samples are offset binary).
inline constexpr uint32_t kPcmLayoutOwn = 0;
inline constexpr uint32_t kPcmLayoutLittleEndian = 1;
inline constexpr uint32_t kPcmLayoutOffset8 = 2;
inline constexpr uint32_t kPcmLayoutSigned8 = 3;

// One element of the table DLLGETCLASSINFO returns.
static_assert(sizeof(CLASSINFOENTRY) == 40);
static_assert(offsetof(CLASSINFOENTRY, classId) == 0);
static_assert(offsetof(CLASSINFOENTRY, classVersion) == 16);
static_assert(offsetof(CLASSINFOENTRY, interfaceId) == 20);
static_assert(offsetof(CLASSINFOENTRY, interfaceVersion) == 36);

// Format request passed to GETFORMATNUMBER and GETDATASTREAM.
static_assert(offsetof(ZELFORMATREQUEST, formatNumber) == 0);
static_assert(offsetof(ZELFORMATREQUEST, targetDevice) == sizeof(void*));
static_assert(offsetof(ZELFORMATREQUEST, aspect) == 2 * sizeof(void*));
static_assert(offsetof(ZELFORMATREQUEST, index) == 2 * sizeof(void*) + 4);
static_assert(offsetof(ZELFORMATREQUEST, mediumMask) == 2 * sizeof(void*) + 8);

// ZELSTORAGEMEDIUM kinds: a file by name, or an existing stream.
inline constexpr uint32_t kMediumFile = 1;
inline constexpr uint32_t kMediumStream = 2;

// The host header that starts every instance record.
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
