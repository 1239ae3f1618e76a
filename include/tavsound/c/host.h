/* Host services, dictionaries, streams and data objects for C hosts. Each interface is a struct
   whose first member points to its table of operations in slot order; what each operation does is
   told in tavsound/interfaces.h. */
#ifndef TAVSOUND_C_HOST_H
#define TAVSOUND_C_HOST_H

#include "tavsound/c/types.h"

/* The slots of IZELUNKNOWN, for a table whose operations take SELF. */
#define TAV_IZELUNKNOWN_SLOTS(SELF)                                       \
  ZELRESULT (*QUERYINTERFACE)(SELF * self, const ZELID* iid, void** out); \
  uint32_t (*ADDREF)(SELF * self);                                        \
  uint32_t (*RELEASE)(SELF * self);

typedef struct IZELUNKNOWNVtbl {
  TAV_IZELUNKNOWN_SLOTS(IZELUNKNOWN)
} IZELUNKNOWNVtbl;
struct IZELUNKNOWN {
  const IZELUNKNOWNVtbl* lpVtbl;
};

/* The slots of IZELHOST, for a table whose operations take SELF. */
#define TAV_IZELHOST_SLOTS(SELF)                                                             \
  TAV_IZELUNKNOWN_SLOTS(SELF)                                                                \
  ZELRESULT (*NEWINSTANCE)(SELF * self, const ZELID* classId, const ZELID* iid, void** out); \
  IZELCACHE* (*GETREGISTRY)(SELF * self);

typedef struct IZELHOSTVtbl {
  TAV_IZELHOST_SLOTS(IZELHOST)
} IZELHOSTVtbl;
struct IZELHOST {
  const IZELHOSTVtbl* lpVtbl;
};

/* The slots of IZELALLOCATOR, for a table whose operations take SELF. */
#define TAV_IZELALLOCATOR_SLOTS(SELF)            \
  TAV_IZELUNKNOWN_SLOTS(SELF)                    \
  void* (*ALLOCATE)(SELF * self, uint32_t size); \
  void (*FREE)(SELF * self, void* block);

typedef struct IZELALLOCATORVtbl {
  TAV_IZELALLOCATOR_SLOTS(IZELALLOCATOR)
} IZELALLOCATORVtbl;
struct IZELALLOCATOR {
  const IZELALLOCATORVtbl* lpVtbl;
};

/* The slots of IZELBLOCKMEMORY, for a table whose operations take SELF. */
#define TAV_IZELBLOCKMEMORY_SLOTS(SELF)                                   \
  TAV_IZELUNKNOWN_SLOTS(SELF)                                             \
  uint32_t (*NEWBLOCK)(SELF * self, uint32_t size);                       \
  ZELRESULT (*SETBLOCKSIZE)(SELF * self, uint32_t handle, uint32_t size); \
  ZELRESULT (*FREEBLOCK)(SELF * self, uint32_t handle);                   \
  uint32_t (*GETBLOCKSIZE)(SELF * self, uint32_t handle);                 \
  uint32_t (*GETLOCKCOUNT)(SELF * self, uint32_t handle);                 \
  void* (*LOCKBLOCK)(SELF * self, uint32_t handle);                       \
  ZELRESULT (*UNLOCKBLOCK)(SELF * self, uint32_t handle);

typedef struct IZELBLOCKMEMORYVtbl {
  TAV_IZELBLOCKMEMORY_SLOTS(IZELBLOCKMEMORY)
} IZELBLOCKMEMORYVtbl;
struct IZELBLOCKMEMORY {
  const IZELBLOCKMEMORYVtbl* lpVtbl;
};

/* The slots of IZELDICTSERVICES, for a table whose operations take SELF. */
#define TAV_IZELDICTSERVICES_SLOTS(SELF) \
  TAV_IZELUNKNOWN_SLOTS(SELF)            \
  ZELRESULT (*NEWDICT)(SELF * self, IZELDICT * *out);

typedef struct IZELDICTSERVICESVtbl {
  TAV_IZELDICTSERVICES_SLOTS(IZELDICTSERVICES)
} IZELDICTSERVICESVtbl;
struct IZELDICTSERVICES {
  const IZELDICTSERVICESVtbl* lpVtbl;
};

/* The slots of IZELFORMATNAMES, for a table whose operations take SELF. */
#define TAV_IZELFORMATNAMES_SLOTS(SELF) \
  TAV_IZELUNKNOWN_SLOTS(SELF)           \
  ZELRESULT (*GETFORMATNUMBER)(SELF * self, const char* name, ZELFORMATREQUEST* request);

typedef struct IZELFORMATNAMESVtbl {
  TAV_IZELFORMATNAMES_SLOTS(IZELFORMATNAMES)
} IZELFORMATNAMESVtbl;
struct IZELFORMATNAMES {
  const IZELFORMATNAMESVtbl* lpVtbl;
};

/* The slots of IZELDATASERVICES, for a table whose operations take SELF. */
#define TAV_IZELDATASERVICES_SLOTS(SELF)                                                 \
  TAV_IZELUNKNOWN_SLOTS(SELF)                                                            \
  ZELRESULT (*NEWFILEDATAOBJECT)(SELF * self, const char* path, IZELDATAOBJECT** out);   \
  ZELRESULT(*NEWMEMORYDATAOBJECT)                                                        \
  (SELF * self, const void* bytes, uint32_t size, IZELDATAOBJECT** out);                 \
  ZELRESULT (*NEWFILESTREAM)(SELF * self, const char* path, IZELSTREAM** out);           \
  ZELRESULT (*NEWMEMORYSTREAM)(SELF * self, IZELSTREAM * *out);                          \
  ZELRESULT (*GETFORMATNAME)(SELF * self, uint16_t number, char* name, uint32_t size);   \
  ZELRESULT (*GETDATASIZE)(SELF * self, IZELDATAOBJECT * object, uint32_t * size);       \
  ZELRESULT(*GETDATASTREAM)                                                              \
  (SELF * self, IZELDATAOBJECT * object, ZELFORMATREQUEST * request, IZELSTREAM * *out); \
  ZELRESULT (*GETMEDIUMSTREAM)(SELF * self, ZELSTORAGEMEDIUM * medium, IZELSTREAM * *out);

typedef struct IZELDATASERVICESVtbl {
  TAV_IZELDATASERVICES_SLOTS(IZELDATASERVICES)
} IZELDATASERVICESVtbl;
struct IZELDATASERVICES {
  const IZELDATASERVICESVtbl* lpVtbl;
};

/* The slots of IZELCACHE, for a table whose operations take SELF. */
#define TAV_IZELCACHE_SLOTS(SELF)                                                              \
  TAV_IZELUNKNOWN_SLOTS(SELF)                                                                  \
  ZELRESULT (*COUNTENTRIES)(SELF * self, uint32_t * count);                                    \
  ZELRESULT (*FINDENTRY)(SELF * self, const ZELID* classId, const ZELID* iid, IZELDICT** out); \
  ZELRESULT (*ENUMENTRIES)(SELF * self, ZELENUMENTRYPROC callback, void* context);             \
  ZELRESULT (*REMOVEENTRY)(SELF * self, const ZELID* classId, const ZELID* iid);               \
  ZELRESULT(*ADDENTRY)                                                                         \
  (SELF * self, IZELDICT * registry, const ZELID* classId, const ZELID* iid, IZELDICT** outEntry);

typedef struct IZELCACHEVtbl {
  TAV_IZELCACHE_SLOTS(IZELCACHE)
} IZELCACHEVtbl;
struct IZELCACHE {
  const IZELCACHEVtbl* lpVtbl;
};

/* The slots of IZELDICT, for a table whose operations take SELF. */
#define TAV_IZELDICT_SLOTS(SELF)                                                                   \
  TAV_IZELUNKNOWN_SLOTS(SELF)                                                                      \
  ZELRESULT (*CLEAR)(SELF * self);                                                                 \
  ZELRESULT (*NEWSUBDICT)(SELF * self, IZELDICT * *out, const char* key);                          \
  ZELRESULT (*GETVALUE)(SELF * self, uint32_t type, void* buffer, uint32_t size, const char* key); \
  ZELRESULT(*PUTVALUE)                                                                             \
  (SELF * self, uint32_t type, const void* value, uint32_t size, const char* key);                 \
  ZELRESULT (*REMOVEKEY)(SELF * self, const char* key);                                            \
  ZELRESULT (*COUNTKEYS)(SELF * self, uint32_t * count);                                           \
  ZELRESULT(*GETNTHKEY)                                                                            \
  (SELF * self, uint32_t index, uint32_t * type, uint32_t * size, const char** key);               \
  ZELRESULT (*GETVALUEINFO)(SELF * self, uint32_t * type, uint32_t * size, const char* key);

typedef struct IZELDICTVtbl {
  TAV_IZELDICT_SLOTS(IZELDICT)
} IZELDICTVtbl;
struct IZELDICT {
  const IZELDICTVtbl* lpVtbl;
};

/* The slots of IZELSTREAM, for a table whose operations take SELF. */
#define TAV_IZELSTREAM_SLOTS(SELF)                                                        \
  TAV_IZELUNKNOWN_SLOTS(SELF)                                                             \
  ZELRESULT (*OPEN)(SELF * self, uint32_t mode, uint32_t options);                        \
  ZELRESULT (*CLOSE)(SELF * self);                                                        \
  ZELRESULT (*READ)(SELF * self, void* buffer, uint32_t count, uint32_t* read);           \
  ZELRESULT (*READAHEAD)(SELF * self, void* buffer, uint32_t count, uint32_t* read);      \
  ZELRESULT (*WRITE)(SELF * self, const void* buffer, uint32_t count, uint32_t* written); \
  ZELRESULT (*GETPOSITION)(SELF * self, uint32_t * position);                             \
  ZELRESULT (*SETPOSITION)(SELF * self, uint32_t position);                               \
  ZELRESULT (*GETEND)(SELF * self, uint32_t * end);                                       \
  ZELRESULT (*FLUSH)(SELF * self);                                                        \
  ZELRESULT (*GETMODES)(SELF * self, uint32_t * mode, uint32_t * options);

typedef struct IZELSTREAMVtbl {
  TAV_IZELSTREAM_SLOTS(IZELSTREAM)
} IZELSTREAMVtbl;
struct IZELSTREAM {
  const IZELSTREAMVtbl* lpVtbl;
};

/* The slots of IZELDATAOBJECT, for a table whose operations take SELF. */
#define TAV_IZELDATAOBJECT_SLOTS(SELF) TAV_IZELUNKNOWN_SLOTS(SELF)

typedef struct IZELDATAOBJECTVtbl {
  TAV_IZELDATAOBJECT_SLOTS(IZELDATAOBJECT)
} IZELDATAOBJECTVtbl;
struct IZELDATAOBJECT {
  const IZELDATAOBJECTVtbl* lpVtbl;
};

#endif
