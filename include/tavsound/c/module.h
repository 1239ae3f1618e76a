/* The module's interfaces for C hosts. Each interface is a struct whose first member points to its
   table of operations in slot order; what each operation does is told in tavsound/interfaces.h. */
#ifndef TAVSOUND_C_MODULE_H
#define TAVSOUND_C_MODULE_H

#include "tavsound/c/receptors.h"

/* The slots of IZELREGISTER, for a table whose operations take SELF. */
#define TAV_IZELREGISTER_SLOTS(SELF) \
  TAV_IZELUNKNOWN_SLOTS(SELF)        \
  ZELRESULT (*REGISTER)(SELF * self, IZELCACHE * cache, IZELDICT * registry);

/* The three IZELUNKNOWN slots come first, so REGISTER is the fourth pointer. A caller finds an
   operation by its offset alone: a slot added or moved ahead of another shifts the later ones, and
   callers built earlier would then call the wrong function. */
typedef struct IZELREGISTERVtbl {
  /* Passing the interface's own name as SELF types the self argument. A C implementation can
     expand the same macro with its own struct and so get its object in each operation without a
     cast. */
  TAV_IZELREGISTER_SLOTS(IZELREGISTER)
} IZELREGISTERVtbl;
/* The name must already be a typedef here, since the table above uses it without the word struct;
   this only completes the type. */
struct IZELREGISTER {
  /* C passes no hidden object, so the pointer is written twice in a call: p->lpVtbl->REGISTER(p,
     cache, registry). */
  const IZELREGISTERVtbl* lpVtbl;
};

/* The slots of IZELAGENT, for a table whose operations take SELF. */
#define TAV_IZELAGENT_SLOTS(SELF) TAV_IZELUNKNOWN_SLOTS(SELF)

/* Adds no operation to the three of IZELUNKNOWN, yet it is a separate type to the C compiler, so
   going from one to the other takes a cast. */
typedef struct IZELAGENTVtbl {
  TAV_IZELAGENT_SLOTS(IZELAGENT)
} IZELAGENTVtbl;
struct IZELAGENT {
  const IZELAGENTVtbl* lpVtbl;
};

/* The slots of IZELSOUNDSTREAM, for a table whose operations take SELF. */
#define TAV_IZELSOUNDSTREAM_SLOTS(SELF)                               \
  TAV_IZELSTREAM_SLOTS(SELF)                                          \
  ZELRESULT (*SETSTREAM)(SELF * self, IZELSTREAM * stream);           \
  ZELRESULT (*SETREADER)(SELF * self, IZELREADER * reader);           \
  ZELRESULT (*GETPOSITIONTODICT)(SELF * self, IZELDICT * *out);       \
  ZELRESULT (*SETPOSITIONFROMDICT)(SELF * self, IZELDICT * position); \
  ZELRESULT (*BESTCHUNKSIZE)(SELF * self, uint32_t * size);

/* Holds the 13 slots of IZELSTREAM (3 inherited and 10 of its own) in the same places, then five
   more, so SETSTREAM is the 14th. Keep the stream's slots in front: code that knows only
   IZELSTREAM relies on those offsets. */
typedef struct IZELSOUNDSTREAMVtbl {
  TAV_IZELSOUNDSTREAM_SLOTS(IZELSOUNDSTREAM)
} IZELSOUNDSTREAMVtbl;
struct IZELSOUNDSTREAM {
  const IZELSOUNDSTREAMVtbl* lpVtbl;
};

/* The slots of IZELREADER, for a table whose operations take SELF. */
#define TAV_IZELREADER_SLOTS(SELF)                                                          \
  TAV_IZELUNKNOWN_SLOTS(SELF)                                                               \
  ZELRESULT (*COUNTUNDERSTOODRECEPTORIDS)(SELF * self, uint32_t * count);                   \
  ZELRESULT (*GETNTHUNDERSTOODRECEPTORID)(SELF * self, uint32_t index, ZELID * id);         \
  ZELRESULT (*SETREADERDATASOURCE)(SELF * self, IZELDATAOBJECT * source);                   \
  ZELRESULT (*SETREADEROPTIONS)(SELF * self, IZELDICT * options);                           \
  ZELRESULT (*GETREADEROPTIONS)(SELF * self, IZELDICT * *out);                              \
  ZELRESULT (*GETDEFAULTREADEROPTIONS)(SELF * self, IZELDICT * *out);                       \
  ZELRESULT (*GETREADEROPTIONSFROMUSER)(SELF * self, uint16_t flags, IZELDICT * *out);      \
  ZELRESULT (*CANREAD)(SELF * self, ZELSTORAGEMEDIUM * medium, uint32_t value);             \
  ZELRESULT (*COUNTUSERSELECTORS)(SELF * self, uint32_t * count);                           \
  ZELRESULT (*GETNTHUSERSELECTOR)(SELF * self, uint32_t index, char* name, IZELDICT** out); \
  ZELRESULT (*SETCURRENTSELECTOR)(SELF * self, IZELDICT * selector);                        \
  ZELRESULT (*READ)(SELF * self, IZELRECEPTOR * receptor, const ZELID* receptorId);

/* READ, the last of the 15 slots, is not the READ of IZELSTREAM: it fills no buffer but takes a
   receptor. The id goes with it because the IZELRECEPTOR pointer alone does not say which kind of
   receptor it is. */
typedef struct IZELREADERVtbl {
  TAV_IZELREADER_SLOTS(IZELREADER)
} IZELREADERVtbl;
struct IZELREADER {
  const IZELREADERVtbl* lpVtbl;
};

/* The slots of IZELWRITER, for a table whose operations take SELF. */
#define TAV_IZELWRITER_SLOTS(SELF)                                                     \
  TAV_IZELUNKNOWN_SLOTS(SELF)                                                          \
  ZELRESULT (*COUNTPROVIDEDRECEPTORIDS)(SELF * self, uint32_t * count);                \
  ZELRESULT (*GETNTHPROVIDEDRECEPTORID)(SELF * self, uint32_t index, ZELID * id);      \
  ZELRESULT (*SETWRITERDATASOURCE)(SELF * self, IZELREADER * reader);                  \
  ZELRESULT (*SETWRITEROPTIONS)(SELF * self, IZELDICT * options);                      \
  ZELRESULT (*GETWRITEROPTIONS)(SELF * self, IZELDICT * *out);                         \
  ZELRESULT (*GETDEFAULTWRITEROPTIONS)(SELF * self, IZELDICT * *out);                  \
  ZELRESULT (*GETWRITEROPTIONSFROMUSER)(SELF * self, uint16_t flags, IZELDICT * *out); \
  ZELRESULT (*GETMAXWRITESIZE)(SELF * self, uint32_t * size);                          \
  ZELRESULT (*WRITETOZELSTORAGEMEDIUM)(SELF * self, ZELSTORAGEMEDIUM * medium);        \
  ZELRESULT (*WRITETOZELSTREAM)(SELF * self, IZELSTREAM * stream);

/* A writer's source is a reader, not a data object. To convert a sound, give the data object to
   the reader with SETREADERDATASOURCE, give that reader to SETWRITERDATASOURCE, and then call one
   of the two write operations. */
typedef struct IZELWRITERVtbl {
  TAV_IZELWRITER_SLOTS(IZELWRITER)
} IZELWRITERVtbl;
struct IZELWRITER {
  const IZELWRITERVtbl* lpVtbl;
};

/* The slots of IZELCONTAINERHOLDS, for a table whose operations take SELF. */
#define TAV_IZELCONTAINERHOLDS_SLOTS(SELF) \
  TAV_IZELUNKNOWN_SLOTS(SELF)              \
  ZELRESULT (*GETHOLDS)(SELF * self, IZELDICT * out);

/* GETHOLDS takes a plain IZELDICT pointer, unlike GETREADEROPTIONS with its pointer to a pointer:
   the caller makes the dictionary first and the call fills it with the keys of tavsound/c/holds.h. */
typedef struct IZELCONTAINERHOLDSVtbl {
  TAV_IZELCONTAINERHOLDS_SLOTS(IZELCONTAINERHOLDS)
} IZELCONTAINERHOLDSVtbl;
struct IZELCONTAINERHOLDS {
  const IZELCONTAINERHOLDSVtbl* lpVtbl;
};

/* The slots of IDECOMPSERVICES, for a table whose operations take SELF. */
#define TAV_IDECOMPSERVICES_SLOTS(SELF)                                                           \
  TAV_IZELUNKNOWN_SLOTS(SELF)                                                                     \
  ZELRESULT (*SOUNDHEADERTODICT)(SELF * self, const ZELSOUNDFORMAT* format, IZELDICT** out);      \
  ZELRESULT (*SOUNDHEADERUPDATEDICT)(SELF * self, const ZELSOUNDFORMAT* format, IZELDICT** dict); \
  ZELRESULT (*DICTTOSOUNDHEADER)(SELF * self, IZELDICT * dict, ZELSOUNDFORMAT * format);          \
  ZELRESULT(*FINDDECOMPRESSORCLSID)                                                               \
  (SELF * self, const char* formatName, uint32_t formatCode, ZELSOUNDFORMAT* format, ZELID* out); \
  ZELRESULT(*CREATEDECOMPRESSEDSTREAM)                                                            \
  (SELF * self, const ZELSOUNDFORMAT* format, IZELSTREAM* source, IZELSTREAM** out);

/* SOUNDHEADERTODICT and DICTTOSOUNDHEADER carry a format in opposite directions.
   FINDDECOMPRESSORCLSID takes its format without const, so a caller must not count on it being
   unchanged, whereas CREATEDECOMPRESSEDSTREAM takes it as const. */
typedef struct IDECOMPSERVICESVtbl {
  TAV_IDECOMPSERVICES_SLOTS(IDECOMPSERVICES)
} IDECOMPSERVICESVtbl;
struct IDECOMPSERVICES {
  const IDECOMPSERVICESVtbl* lpVtbl;
};

/* The slots of IZELSOUNDDECOMPRESS, for a table whose operations take SELF. */
#define TAV_IZELSOUNDDECOMPRESS_SLOTS(SELF)                                      \
  TAV_IZELUNKNOWN_SLOTS(SELF)                                                    \
  ZELRESULT (*CANINFLATE)(SELF * self, IZELDICT * dict);                         \
  ZELRESULT(*BEGININFLATE)                                                       \
  (SELF * self, IZELSTREAM * input, IZELSTREAM * output, IZELDICT * dict);       \
  ZELRESULT (*DOINFLATE)(SELF * self, IZELSTREAM * input, IZELSTREAM * output);  \
  ZELRESULT (*ENDINFLATE)(SELF * self, IZELSTREAM * input, IZELSTREAM * output); \
  ZELRESULT (*ABORTINFLATE)(SELF * self);

/* The dictionary is passed only to CANINFLATE and BEGININFLATE, so whatever DOINFLATE and
   ENDINFLATE need from it has to be kept in the object from the begin step. ABORTINFLATE gets no
   streams either. */
typedef struct IZELSOUNDDECOMPRESSVtbl {
  TAV_IZELSOUNDDECOMPRESS_SLOTS(IZELSOUNDDECOMPRESS)
} IZELSOUNDDECOMPRESSVtbl;
struct IZELSOUNDDECOMPRESS {
  const IZELSOUNDDECOMPRESSVtbl* lpVtbl;
};

/* The slots of IZELSOUNDCOMPRESS, for a table whose operations take SELF. */
#define TAV_IZELSOUNDCOMPRESS_SLOTS(SELF)                                        \
  TAV_IZELUNKNOWN_SLOTS(SELF)                                                    \
  ZELRESULT (*CANDEFLATE)(SELF * self, IZELDICT * dict);                         \
  ZELRESULT(*BEGINDEFLATE)                                                       \
  (SELF * self, IZELSTREAM * input, IZELSTREAM * output, IZELDICT * dict);       \
  ZELRESULT (*DODEFLATE)(SELF * self, IZELSTREAM * input, IZELSTREAM * output);  \
  ZELRESULT (*ENDDEFLATE)(SELF * self, IZELSTREAM * input, IZELSTREAM * output); \
  ZELRESULT (*ABORTDEFLATE)(SELF * self);

/* Matches IZELSOUNDDECOMPRESS slot for slot, with the same parameters after self. Only the self
   type tells the two tables apart, so a wrong cast between them compiles and calls the opposite
   operation. */
typedef struct IZELSOUNDCOMPRESSVtbl {
  TAV_IZELSOUNDCOMPRESS_SLOTS(IZELSOUNDCOMPRESS)
} IZELSOUNDCOMPRESSVtbl;
struct IZELSOUNDCOMPRESS {
  const IZELSOUNDCOMPRESSVtbl* lpVtbl;
};

#endif
