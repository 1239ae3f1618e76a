/* The ABI's value types and fixed records, for C hosts and for C++ (tavsound/
   types.h adds the C++ constants to these records). */
#ifndef TAVSOUND_C_TYPES_H
#define TAVSOUND_C_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define TAV_C_ASSERT(condition) static_assert(condition, #condition)
#else
#define TAV_C_ASSERT(condition) _Static_assert(condition, #condition)
#endif

/* A 16-byte identifier of a class, an interface or a sample representation. */
typedef struct ZELID {
  uint8_t bytes[16];
} ZELID;
TAV_C_ASSERT(sizeof(ZELID) == 16);

#include "tavsound/c/results.h"

/* Dictionary value type codes. */
#define TAV_VALUE_INTERFACE 1u /* an interface pointer, held counted */
#define TAV_VALUE_LONG 3u      /* signed 32-bit */
#define TAV_VALUE_BOOL 6u      /* 1 byte */
#define TAV_VALUE_ID 7u        /* one ZELID */
#define TAV_VALUE_ID_LIST 8u   /* 16 bytes per identifier */
#define TAV_VALUE_STRING 9u    /* NUL-terminated */
#define TAV_VALUE_DOUBLE 10u   /* IEEE double */

/* OPEN modes of the host's streams. */
#define TAV_STREAM_OPEN_READ 0u  /* OPEN(0, 2): an existing source */
#define TAV_STREAM_OPEN_WRITE 2u /* OPEN(2, 0): a new target */

/* Sound stream read flags. */
#define TAV_READ_DECOMPRESS 1u
#define TAV_READ_AS_STORED 2u

/* The sound description shared by parsers, readers, receptors, writers and
   decompressors. Fixed to the byte: it crosses the host boundary. */
typedef struct ZELSOUNDFORMAT {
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
  /* First word of the reserved area: the WAVE block align of IMA ADPCM data
     (0 = unknown). */
  int32_t iBlockAlign;
  /* Second word: the bytes of sample data the header declares when the file
     holds fewer (a cut file; the record describes what it holds), else 0. */
  uint32_t iDeclaredSize;
  /* The container's own code of the stored encoding: the WAVE format tag, the
     AIFC compression type, the snd compression identifier or, for identifier
     -1, the snd format (0: plain PCM of the container). */
  uint32_t iFormatCode;
  /* Plain PCM laid out otherwise than the container's own (kPcmLayout*). */
  uint32_t iPcmLayout;
  /* MS ADPCM: frames per block, and the coefficient pairs of the fmt chunk. */
  int32_t iSamplesPerBlock;
  int32_t iCoefCount;
  int16_t iCoefs[2 * 32];
  /* The stored encoding's name for people, UTF-8 ("GSM 6.10"); empty for the
     container's plain PCM and codes no table row names. */
  char szEncoding[32];
  /* The exact rate when it has a fraction (22254.5454 Hz), as an 80-bit IEEE
     extended value, big-endian as AIFF stores it; all zero otherwise. Its
     whole part is iFrameRate: a record whose rate was changed there without
     it is taken at iFrameRate. */
  uint8_t iExactRate[10];
  /* The width of the samples as stored where a decoder's output is wider
     (an 8-bit FLAC stream decodes to 16 bits): 8 here; 0 otherwise. */
  uint8_t iStoredBits;
  uint8_t reserved[61];
} ZELSOUNDFORMAT;
TAV_C_ASSERT(sizeof(ZELSOUNDFORMAT) == 356);
TAV_C_ASSERT(offsetof(ZELSOUNDFORMAT, iCompressionType) == 52);
TAV_C_ASSERT(offsetof(ZELSOUNDFORMAT, SampleType) == 84);
TAV_C_ASSERT(offsetof(ZELSOUNDFORMAT, iBlockAlign) == 100);
TAV_C_ASSERT(offsetof(ZELSOUNDFORMAT, iDeclaredSize) == 104);
TAV_C_ASSERT(offsetof(ZELSOUNDFORMAT, iCoefs) == 124);
TAV_C_ASSERT(offsetof(ZELSOUNDFORMAT, iExactRate) == 284);
TAV_C_ASSERT(offsetof(ZELSOUNDFORMAT, iStoredBits) == 294);
TAV_C_ASSERT(offsetof(ZELSOUNDFORMAT, reserved) == 295);

/* One element of the table DLLGETCLASSINFO returns. */
typedef struct CLASSINFOENTRY {
  ZELID classId;
  int32_t classVersion;
  ZELID interfaceId;
  int32_t interfaceVersion;
} CLASSINFOENTRY;
TAV_C_ASSERT(sizeof(CLASSINFOENTRY) == 40);
TAV_C_ASSERT(offsetof(CLASSINFOENTRY, interfaceVersion) == 36);

/* Format request passed to GETFORMATNUMBER and GETDATASTREAM. */
typedef struct ZELFORMATREQUEST {
  uint16_t formatNumber;
  void* targetDevice;
  uint32_t aspect;
  int32_t index;
  uint32_t mediumMask;
} ZELFORMATREQUEST;
TAV_C_ASSERT(offsetof(ZELFORMATREQUEST, mediumMask) == 2 * sizeof(void*) + 8);

/* Every interface, declared ahead: a struct whose only member points to its
   table of operations in slot order. */
#define TAV_C_INTERFACE(I) \
  struct I;                \
  typedef struct I I;
TAV_C_INTERFACE(IZELUNKNOWN)
TAV_C_INTERFACE(IZELHOST)
TAV_C_INTERFACE(IZELALLOCATOR)
TAV_C_INTERFACE(IZELBLOCKMEMORY)
TAV_C_INTERFACE(IZELDICTSERVICES)
TAV_C_INTERFACE(IZELFORMATNAMES)
TAV_C_INTERFACE(IZELDATASERVICES)
TAV_C_INTERFACE(IZELCACHE)
TAV_C_INTERFACE(IZELDICT)
TAV_C_INTERFACE(IZELSTREAM)
TAV_C_INTERFACE(IZELDATAOBJECT)
TAV_C_INTERFACE(IZELRECEPTOR)
TAV_C_INTERFACE(IZELRECEPTORSOUND)
TAV_C_INTERFACE(IZELRECEPTORSOUNDBUFFER)
TAV_C_INTERFACE(IZELRECEPTORSOUNDSTREAM)
TAV_C_INTERFACE(IZELRECEPTORANCHOR)
TAV_C_INTERFACE(IZELREGISTER)
TAV_C_INTERFACE(IZELAGENT)
TAV_C_INTERFACE(IZELSOUNDSTREAM)
TAV_C_INTERFACE(IZELREADER)
TAV_C_INTERFACE(IZELWRITER)
TAV_C_INTERFACE(IZELCONTAINERHOLDS)
TAV_C_INTERFACE(IDECOMPSERVICES)
TAV_C_INTERFACE(IZELSOUNDDECOMPRESS)
TAV_C_INTERFACE(IZELSOUNDCOMPRESS)

/* Where a writer puts its output: a file by name, or an existing stream. */
#define TAV_MEDIUM_FILE 1u
#define TAV_MEDIUM_STREAM 2u
typedef struct ZELSTORAGEMEDIUM {
  uint32_t kind;
  const char* fileName; /* TAV_MEDIUM_FILE */
  IZELSTREAM* stream;   /* TAV_MEDIUM_STREAM */
} ZELSTORAGEMEDIUM;

/* Bounds record of the anchor receptor's BEGIN; only the leading field is
   defined for the module, the rest is the host's. */
typedef struct TAVANCHORBOUNDS {
  uint32_t flags;
  int32_t firstFrame;
  int32_t lastFrame;
  uint32_t reserved;
} TAVANCHORBOUNDS;

/* The host header that starts every instance record: six pointer-sized
   words; word 0 is the instance's own table (QUERYINTERFACE, ADDREF,
   RELEASE). */
typedef struct ZELHOSTHEADER {
  const void* hostObject;
  void* hostWord1;
  IZELHOST* hostServices;
  IZELALLOCATOR* hostAllocator;
  void* hostWord4;
  void* hostWord5;
} ZELHOSTHEADER;
TAV_C_ASSERT(sizeof(ZELHOSTHEADER) == 6 * sizeof(void*));

/* Size of an interface value in a dictionary: one pointer. */
#define TAV_INTERFACE_VALUE_SIZE ((uint32_t)sizeof(void*))

/* Callback of the registry walk: once per registered (class, interface). */
typedef ZELRESULT (*ZELENUMENTRYPROC)(IZELDICT* entry, const ZELID* classId, const ZELID* iid,
                                      void* context);

#endif
