// The interfaces both sides share. Each is an abstract class whose virtual
// operations stand in slot order; there is no virtual destructor, because the
// slot order is the ABI. Slots count from 0.
#pragma once

#include "tavsound/types.h"

struct IZELDICT;
struct IZELSTREAM;
struct IZELSOUNDSTREAM;
struct IZELREADER;
struct IZELCACHE;
struct IZELDATAOBJECT;

// Slots 0-2 of every interface.
struct IZELUNKNOWN {
  virtual ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) = 0;
  virtual uint32_t ADDREF() = 0;
  virtual uint32_t RELEASE() = 0;
};

// ---- Host services -------------------------------------------------------

struct IZELHOST : IZELUNKNOWN {
  virtual ZELRESULT NEWINSTANCE(const ZELID* classId, const ZELID* iid, void** out) = 0;  // 3
  virtual IZELCACHE* GETREGISTRY() = 0;  // 4: a counted reference, or none
};

struct IZELALLOCATOR : IZELUNKNOWN {
  virtual void* ALLOCATE(uint32_t size) = 0;  // 3
  virtual void FREE(void* block) = 0;         // 4
};

struct IZELBLOCKMEMORY : IZELUNKNOWN {
  virtual uint32_t NEWBLOCK(uint32_t size) = 0;                        // 3: 0 = failure
  virtual ZELRESULT SETBLOCKSIZE(uint32_t handle, uint32_t size) = 0;  // 4
  virtual ZELRESULT FREEBLOCK(uint32_t handle) = 0;                    // 5
  virtual uint32_t GETBLOCKSIZE(uint32_t handle) = 0;                  // 6
  virtual uint32_t GETLOCKCOUNT(uint32_t handle) = 0;                  // 7
  virtual void* LOCKBLOCK(uint32_t handle) = 0;                        // 8: none = failure
  virtual ZELRESULT UNLOCKBLOCK(uint32_t handle) = 0;                  // 9
};

struct IZELDICTSERVICES : IZELUNKNOWN {
  virtual ZELRESULT NEWDICT(IZELDICT** out) = 0;  // 3
};

struct IZELFORMATNAMES : IZELUNKNOWN {
  // 3: the name's number goes into request->formatNumber.
  virtual ZELRESULT GETFORMATNUMBER(const char* name, ZELFORMATREQUEST* request) = 0;
};

struct IZELDATASERVICES : IZELUNKNOWN {
  virtual ZELRESULT NEWFILEDATAOBJECT(const char* path, IZELDATAOBJECT** out) = 0;  // 3
  virtual ZELRESULT NEWMEMORYDATAOBJECT(const void* bytes, uint32_t size,
                                        IZELDATAOBJECT** out) = 0;                  // 4
  virtual ZELRESULT NEWFILESTREAM(const char* path, IZELSTREAM** out) = 0;          // 5
  virtual ZELRESULT NEWMEMORYSTREAM(IZELSTREAM** out) = 0;                          // 6
  virtual ZELRESULT GETFORMATNAME(uint16_t number, char* name, uint32_t size) = 0;  // 7
  virtual ZELRESULT GETDATASIZE(IZELDATAOBJECT* object, uint32_t* size) = 0;        // 8
  virtual ZELRESULT GETDATASTREAM(IZELDATAOBJECT* object, ZELFORMATREQUEST* request,
                                  IZELSTREAM** out) = 0;                              // 9
  virtual ZELRESULT GETMEDIUMSTREAM(ZELSTORAGEMEDIUM* medium, IZELSTREAM** out) = 0;  // 10
};

// Callback of the registry walk: once per registered (class, interface).
using ZELENUMENTRYPROC = ZELRESULT (*)(IZELDICT* entry, const ZELID* classId, const ZELID* iid,
                                       void* context);

struct IZELCACHE : IZELUNKNOWN {
  virtual ZELRESULT COUNTENTRIES(uint32_t* count) = 0;  // 3
  // 4: the entry's dictionary, not counted (the cache keeps it).
  virtual ZELRESULT FINDENTRY(const ZELID* classId, const ZELID* iid, IZELDICT** out) = 0;
  virtual ZELRESULT ENUMENTRIES(ZELENUMENTRYPROC callback, void* context) = 0;  // 5
  virtual ZELRESULT REMOVEENTRY(const ZELID* classId, const ZELID* iid) = 0;    // 6
  // 7: the entry's dictionary is kept by the cache; the caller never releases it.
  virtual ZELRESULT ADDENTRY(IZELDICT* registry, const ZELID* classId, const ZELID* iid,
                             IZELDICT** outEntry) = 0;
};

// ---- Host dictionaries, streams, data objects ----------------------------

struct IZELDICT : IZELUNKNOWN {
  virtual ZELRESULT CLEAR() = 0;  // 3
  // 4: a new empty dictionary stored under key; out is not counted.
  virtual ZELRESULT NEWSUBDICT(IZELDICT** out, const char* key) = 0;
  // 5: copies at most size bytes; an interface value is not counted.
  virtual ZELRESULT GETVALUE(uint32_t type, void* buffer, uint32_t size, const char* key) = 0;
  // 6: a kValueString of size 0 is taken up to its NUL; an interface value is
  // passed as the address of the pointer and held counted.
  virtual ZELRESULT PUTVALUE(uint32_t type, const void* value, uint32_t size, const char* key) = 0;
  virtual ZELRESULT REMOVEKEY(const char* key) = 0;  // 7
  virtual ZELRESULT COUNTKEYS(uint32_t* count) = 0;  // 8
  virtual ZELRESULT GETNTHKEY(uint32_t index, uint32_t* type, uint32_t* size,
                              const char** key) = 0;                                    // 9
  virtual ZELRESULT GETVALUEINFO(uint32_t* type, uint32_t* size, const char* key) = 0;  // 10
};

struct IZELSTREAM : IZELUNKNOWN {
  virtual ZELRESULT OPEN(uint32_t mode, uint32_t options) = 0;                         // 3
  virtual ZELRESULT CLOSE() = 0;                                                       // 4
  virtual ZELRESULT READ(void* buffer, uint32_t count, uint32_t* read) = 0;            // 5
  virtual ZELRESULT READAHEAD(void* buffer, uint32_t count, uint32_t* read) = 0;       // 6
  virtual ZELRESULT WRITE(const void* buffer, uint32_t count, uint32_t* written) = 0;  // 7
  virtual ZELRESULT GETPOSITION(uint32_t* position) = 0;                               // 8
  virtual ZELRESULT SETPOSITION(uint32_t position) = 0;                                // 9
  virtual ZELRESULT GETEND(uint32_t* end) = 0;                                         // 10
  virtual ZELRESULT FLUSH() = 0;                                                       // 11
  virtual ZELRESULT GETMODES(uint32_t* mode, uint32_t* options) = 0;                   // 12
};

// OPEN modes of the host's streams.
inline constexpr uint32_t kStreamOpenRead = 0;   // OPEN(0, 2): an existing source
inline constexpr uint32_t kStreamOpenWrite = 2;  // OPEN(2, 0): a new target

struct IZELDATAOBJECT : IZELUNKNOWN {};

// ---- Receptors -----------------------------------------------------------

struct IZELRECEPTOR : IZELUNKNOWN {
  virtual ZELRESULT SETREFCON(void* refCon) = 0;  // 3
  virtual ZELRESULT SETSTATUS(void* status) = 0;  // 4
};

// The two operations every sound receptor has at the same slots.
struct IZELRECEPTORSOUND : IZELRECEPTOR {
  // 5: the receptor writes its choice into element 0 of each identifier list.
  virtual ZELRESULT INQUIREFORMAT(uint32_t rateCount, int32_t* rates, uint32_t value,
                                  uint32_t bitCount, int32_t* bits, uint32_t typeCount,
                                  ZELID* types, uint32_t compressionCount, ZELID* compressions) = 0;
  virtual ZELRESULT SETFORMAT(ZELSOUNDFORMAT* format) = 0;  // 6
};

struct IZELRECEPTORSOUNDBUFFER : IZELRECEPTORSOUND {
  virtual ZELRESULT GETBUFFER(int32_t requested, void** buffer, uint32_t* size) = 0;  // 7
  virtual ZELRESULT BUFFERFILLED(void* buffer, int32_t count) = 0;                    // 8
};

struct IZELRECEPTORSOUNDSTREAM : IZELRECEPTORSOUND {
  virtual ZELRESULT RECEIVESOUNDSTREAM(IZELSOUNDSTREAM* stream) = 0;  // 7
};

struct IZELRECEPTORANCHOR : IZELRECEPTOR {
  virtual ZELRESULT BEGIN(const TAVANCHORBOUNDS* requested, TAVANCHORBOUNDS* returned) = 0;  // 5
  virtual ZELRESULT RECEIVEANCHOR(IZELDICT* anchor) = 0;                                     // 6
  virtual ZELRESULT END() = 0;                                                               // 7
};

// ---- Module interfaces ---------------------------------------------------

struct IZELREGISTER : IZELUNKNOWN {
  virtual ZELRESULT REGISTER(IZELCACHE* cache, IZELDICT* registry) = 0;  // 3
};

struct IZELAGENT : IZELUNKNOWN {};

struct IZELSOUNDSTREAM : IZELSTREAM {
  virtual ZELRESULT SETSTREAM(IZELSTREAM* stream) = 0;            // 13
  virtual ZELRESULT SETREADER(IZELREADER* reader) = 0;            // 14
  virtual ZELRESULT GETPOSITIONTODICT(IZELDICT** out) = 0;        // 15
  virtual ZELRESULT SETPOSITIONFROMDICT(IZELDICT* position) = 0;  // 16
  virtual ZELRESULT BESTCHUNKSIZE(uint32_t* size) = 0;            // 17
};

struct IZELREADER : IZELUNKNOWN {
  virtual ZELRESULT COUNTUNDERSTOODRECEPTORIDS(uint32_t* count) = 0;                     // 3
  virtual ZELRESULT GETNTHUNDERSTOODRECEPTORID(uint32_t index, ZELID* id) = 0;           // 4
  virtual ZELRESULT SETREADERDATASOURCE(IZELDATAOBJECT* source) = 0;                     // 5
  virtual ZELRESULT SETREADEROPTIONS(IZELDICT* options) = 0;                             // 6
  virtual ZELRESULT GETREADEROPTIONS(IZELDICT** out) = 0;                                // 7
  virtual ZELRESULT GETDEFAULTREADEROPTIONS(IZELDICT** out) = 0;                         // 8
  virtual ZELRESULT GETREADEROPTIONSFROMUSER(uint16_t flags, IZELDICT** out) = 0;        // 9
  virtual ZELRESULT CANREAD(ZELSTORAGEMEDIUM* medium, uint32_t value) = 0;               // 10
  virtual ZELRESULT COUNTUSERSELECTORS(uint32_t* count) = 0;                             // 11
  virtual ZELRESULT GETNTHUSERSELECTOR(uint32_t index, char* name, IZELDICT** out) = 0;  // 12
  virtual ZELRESULT SETCURRENTSELECTOR(IZELDICT* selector) = 0;                          // 13
  virtual ZELRESULT READ(IZELRECEPTOR* receptor, const ZELID* receptorId) = 0;           // 14
};

struct IZELWRITER : IZELUNKNOWN {
  virtual ZELRESULT COUNTPROVIDEDRECEPTORIDS(uint32_t* count) = 0;                 // 3
  virtual ZELRESULT GETNTHPROVIDEDRECEPTORID(uint32_t index, ZELID* id) = 0;       // 4
  virtual ZELRESULT SETWRITERDATASOURCE(IZELREADER* reader) = 0;                   // 5
  virtual ZELRESULT SETWRITEROPTIONS(IZELDICT* options) = 0;                       // 6
  virtual ZELRESULT GETWRITEROPTIONS(IZELDICT** out) = 0;                          // 7
  virtual ZELRESULT GETDEFAULTWRITEROPTIONS(IZELDICT** out) = 0;                   // 8
  virtual ZELRESULT GETWRITEROPTIONSFROMUSER(uint16_t flags, IZELDICT** out) = 0;  // 9
  virtual ZELRESULT GETMAXWRITESIZE(uint32_t* size) = 0;                           // 10
  virtual ZELRESULT WRITETOZELSTORAGEMEDIUM(ZELSTORAGEMEDIUM* medium) = 0;         // 11
  virtual ZELRESULT WRITETOZELSTREAM(IZELSTREAM* stream) = 0;                      // 12
};

// What the files a container class writes hold: GETHOLDS puts into the
// caller's dictionary the keys of tavsound/holds.h. A writer's class answers
// it; a host that never asks sees nothing of it.
struct IZELCONTAINERHOLDS : IZELUNKNOWN {
  virtual ZELRESULT GETHOLDS(IZELDICT* out) = 0;  // 3
};

struct IDECOMPSERVICES : IZELUNKNOWN {
  virtual ZELRESULT SOUNDHEADERTODICT(const ZELSOUNDFORMAT* format, IZELDICT** out) = 0;       // 3
  virtual ZELRESULT SOUNDHEADERUPDATEDICT(const ZELSOUNDFORMAT* format, IZELDICT** dict) = 0;  // 4
  virtual ZELRESULT DICTTOSOUNDHEADER(IZELDICT* dict, ZELSOUNDFORMAT* format) = 0;             // 5
  virtual ZELRESULT FINDDECOMPRESSORCLSID(const char* formatName, uint32_t formatCode,
                                          ZELSOUNDFORMAT* format, ZELID* out) = 0;  // 6
  virtual ZELRESULT CREATEDECOMPRESSEDSTREAM(const ZELSOUNDFORMAT* format, IZELSTREAM* source,
                                             IZELSTREAM** out) = 0;  // 7
};

struct IZELSOUNDDECOMPRESS : IZELUNKNOWN {
  virtual ZELRESULT CANINFLATE(IZELDICT* dict) = 0;                                           // 3
  virtual ZELRESULT BEGININFLATE(IZELSTREAM* input, IZELSTREAM* output, IZELDICT* dict) = 0;  // 4
  virtual ZELRESULT DOINFLATE(IZELSTREAM* input, IZELSTREAM* output) = 0;                     // 5
  virtual ZELRESULT ENDINFLATE(IZELSTREAM* input, IZELSTREAM* output) = 0;                    // 6
  virtual ZELRESULT ABORTINFLATE() = 0;                                                       // 7
};

// Writer options that choose what an export writes (a writer without them
// writes the source's encoding): the class that decodes the wanted encoding
// (kValueId; null for integer PCM), the bits per sample (kValueLong; 0: the
// source's), and, as kValueLong 0 or 1, dither when narrowing and the quick
// IMA codes instead of the search.
inline constexpr const char* kWriterEncodingKey = "Writer_Encoding";
inline constexpr const char* kWriterBitsKey = "Writer_Bits";
inline constexpr const char* kWriterDitherKey = "Writer_Dither";
inline constexpr const char* kWriterFastKey = "Writer_Fast";
// AIFF writer option (kValueLong 0 or 1, independent of the others): write an
// AIFC form for PCM too ("NONE", "not compressed"); without it PCM is AIFF.
inline constexpr const char* kWriterAifcKey = "Writer_AIFC";
// Writer option (kValueLong 0 to 8, independent of the others) of writers
// whose codec trades time for size (FLAC): the codec's compression level;
// without it the codec's default (5). Other writers ignore it.
inline constexpr const char* kWriterCompressionKey = "Writer_Compression";
// Writer option (kValueString) put by a caller that wants to know why an
// export failed with kResultTooLarge: the writer replaces it with the name of
// the header field that cannot hold its value ("channels", "block align",
// "byte rate", "bits per sample", "data size", ...), and leaves it otherwise.
inline constexpr const char* kWriterTooLargeFieldKey = "Writer_TooLargeField";

// The encoder of a sample encoding, the mirror of IZELSOUNDDECOMPRESS.
// CANDEFLATE gets the sound header dictionary of PCM samples in the host's
// layout with the wanted output ("SoundHeader_OutputEncoding", kValueId: the
// class that decodes it, null for plain PCM; "SoundHeader_OutputBits",
// kValueLong; "SoundHeader_SampleType" the target's layout; optional
// "SoundHeader_Dither" and "SoundHeader_Fast", kValueLong 0 or 1, and
// "SoundHeader_Compression", kValueLong 0 to 8 or -1 for the codec's default); on
// acceptance it rewrites the dictionary into the description of the encoded
// data. BEGINDEFLATE starts from that dictionary; each DODEFLATE reads the
// input stream until it delivers nothing and writes whole encoded units to the
// output; ENDDEFLATE encodes what is left (a last unit padded with its final
// frame) and writes it.
struct IZELSOUNDCOMPRESS : IZELUNKNOWN {
  virtual ZELRESULT CANDEFLATE(IZELDICT* dict) = 0;                                           // 3
  virtual ZELRESULT BEGINDEFLATE(IZELSTREAM* input, IZELSTREAM* output, IZELDICT* dict) = 0;  // 4
  virtual ZELRESULT DODEFLATE(IZELSTREAM* input, IZELSTREAM* output) = 0;                     // 5
  virtual ZELRESULT ENDDEFLATE(IZELSTREAM* input, IZELSTREAM* output) = 0;                    // 6
  virtual ZELRESULT ABORTDEFLATE() = 0;                                                       // 7
};
