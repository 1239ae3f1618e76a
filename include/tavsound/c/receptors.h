/* Receptors for C hosts: what a host hands a reader's READ. Each interface is a struct whose first
   member points to its table of operations in slot order; what each operation does is told in
   tavsound/interfaces.h. */
#ifndef TAVSOUND_C_RECEPTORS_H
#define TAVSOUND_C_RECEPTORS_H

#include "tavsound/c/host.h"

/* The slots of IZELRECEPTOR, for a table whose operations take SELF. */
#define TAV_IZELRECEPTOR_SLOTS(SELF)                 \
  TAV_IZELUNKNOWN_SLOTS(SELF)                        \
  ZELRESULT (*SETREFCON)(SELF * self, void* refCon); \
  ZELRESULT (*SETSTATUS)(SELF * self, void* status);

typedef struct IZELRECEPTORVtbl {
  TAV_IZELRECEPTOR_SLOTS(IZELRECEPTOR)
} IZELRECEPTORVtbl;
struct IZELRECEPTOR {
  const IZELRECEPTORVtbl* lpVtbl;
};

/* The slots of IZELRECEPTORSOUND, for a table whose operations take SELF. */
#define TAV_IZELRECEPTORSOUND_SLOTS(SELF)                                               \
  TAV_IZELRECEPTOR_SLOTS(SELF)                                                          \
  ZELRESULT(*INQUIREFORMAT)                                                             \
  (SELF * self, uint32_t rateCount, int32_t * rates, uint32_t value, uint32_t bitCount, \
   int32_t * bits, uint32_t typeCount, ZELID * types, uint32_t compressionCount,        \
   ZELID * compressions);                                                               \
  ZELRESULT (*SETFORMAT)(SELF * self, ZELSOUNDFORMAT * format);

typedef struct IZELRECEPTORSOUNDVtbl {
  TAV_IZELRECEPTORSOUND_SLOTS(IZELRECEPTORSOUND)
} IZELRECEPTORSOUNDVtbl;
struct IZELRECEPTORSOUND {
  const IZELRECEPTORSOUNDVtbl* lpVtbl;
};

/* The slots of IZELRECEPTORSOUNDBUFFER, for a table whose operations take SELF. */
#define TAV_IZELRECEPTORSOUNDBUFFER_SLOTS(SELF)                                          \
  TAV_IZELRECEPTORSOUND_SLOTS(SELF)                                                      \
  ZELRESULT (*GETBUFFER)(SELF * self, int32_t requested, void** buffer, uint32_t* size); \
  ZELRESULT (*BUFFERFILLED)(SELF * self, void* buffer, int32_t count);

typedef struct IZELRECEPTORSOUNDBUFFERVtbl {
  TAV_IZELRECEPTORSOUNDBUFFER_SLOTS(IZELRECEPTORSOUNDBUFFER)
} IZELRECEPTORSOUNDBUFFERVtbl;
struct IZELRECEPTORSOUNDBUFFER {
  const IZELRECEPTORSOUNDBUFFERVtbl* lpVtbl;
};

/* The slots of IZELRECEPTORSOUNDSTREAM, for a table whose operations take SELF. */
#define TAV_IZELRECEPTORSOUNDSTREAM_SLOTS(SELF) \
  TAV_IZELRECEPTORSOUND_SLOTS(SELF)             \
  ZELRESULT (*RECEIVESOUNDSTREAM)(SELF * self, IZELSOUNDSTREAM * stream);

typedef struct IZELRECEPTORSOUNDSTREAMVtbl {
  TAV_IZELRECEPTORSOUNDSTREAM_SLOTS(IZELRECEPTORSOUNDSTREAM)
} IZELRECEPTORSOUNDSTREAMVtbl;
struct IZELRECEPTORSOUNDSTREAM {
  const IZELRECEPTORSOUNDSTREAMVtbl* lpVtbl;
};

/* The slots of IZELRECEPTORANCHOR, for a table whose operations take SELF. */
#define TAV_IZELRECEPTORANCHOR_SLOTS(SELF)                                                      \
  TAV_IZELRECEPTOR_SLOTS(SELF)                                                                  \
  ZELRESULT (*BEGIN)(SELF * self, const TAVANCHORBOUNDS* requested, TAVANCHORBOUNDS* returned); \
  ZELRESULT (*RECEIVEANCHOR)(SELF * self, IZELDICT * anchor);                                   \
  ZELRESULT (*END)(SELF * self);

typedef struct IZELRECEPTORANCHORVtbl {
  TAV_IZELRECEPTORANCHOR_SLOTS(IZELRECEPTORANCHOR)
} IZELRECEPTORANCHORVtbl;
struct IZELRECEPTORANCHOR {
  const IZELRECEPTORANCHORVtbl* lpVtbl;
};

#endif
