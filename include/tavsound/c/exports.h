/* The entry points the module exports by name, as a C host finds them with
   dlsym. */
#ifndef TAVSOUND_C_EXPORTS_H
#define TAVSOUND_C_EXPORTS_H

#include "tavsound/c/types.h"

typedef ZELRESULT (*ZELCREATEPROC)(void* instance);
typedef void (*ZELDESTROYPROC)(void* instance);
typedef ZELRESULT (*ZELBUILDERPROC)(void* instance, void** out);

/* The explicit void makes this a full prototype; in C before C23, empty parentheses would leave
   the arguments unchecked. */
typedef int32_t (*DLLINITIALIZEPROC)(void);
typedef ZELRESULT (*DLLGETCLASSINFOPROC)(IZELALLOCATOR* allocator, CLASSINFOENTRY** out);
/* Describes how to build an object instead of returning one: the byte size, and the functions that
   take that memory as their instance. */
typedef ZELRESULT (*DLLGETCLASSFORMPROC)(const ZELID* classId, uint32_t* size,
                                         ZELCREATEPROC* create, ZELDESTROYPROC* destroy);
typedef ZELRESULT (*DLLGETINTERFACEPROC)(void* instance, const ZELID* classId, const ZELID* iid,
                                         void** out);
typedef ZELRESULT (*DLLGETCLASSOBJECTPROC)(void*, void*, void*);
typedef ZELRESULT (*DLLCANUNLOADNOWPROC)(void);
/* Returns a plain number, so don't test it as a ZELRESULT. */
typedef uint32_t (*ZELEQUALIDPROC)(const ZELID* a, const ZELID* b);

#endif
