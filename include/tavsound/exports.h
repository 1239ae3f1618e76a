// Entry points the module exports by name; the host finds them with dlsym.
#pragma once

#include "tavsound/interfaces.h"

#if defined(TAVSOUND_BUILDING_MODULE)
// Default visibility keeps the symbol in the module's dynamic table even under
// -fvisibility=hidden, so dlsym can find it; a host including this header gets an empty macro.
#define TAVSOUND_EXPORT __attribute__((visibility("default")))
#else
#define TAVSOUND_EXPORT
#endif

using ZELCREATEPROC = ZELRESULT (*)(void* instance);
using ZELDESTROYPROC = void (*)(void* instance);
using ZELBUILDERPROC = ZELRESULT (*)(void* instance, void** out);

using DLLINITIALIZEPROC = int32_t (*)();
using DLLGETCLASSINFOPROC = ZELRESULT (*)(IZELALLOCATOR* allocator, CLASSINFOENTRY** out);
using DLLGETCLASSFORMPROC = ZELRESULT (*)(const ZELID* classId, uint32_t* size,
                                          ZELCREATEPROC* create, ZELDESTROYPROC* destroy);
using DLLGETINTERFACEPROC = ZELRESULT (*)(void* instance, const ZELID* classId, const ZELID* iid,
                                          void** out);
using DLLGETCLASSOBJECTPROC = ZELRESULT (*)(void*, void*, void*);
using DLLCANUNLOADNOWPROC = ZELRESULT (*)();
using ZELEQUALIDPROC = uint32_t (*)(const ZELID* a, const ZELID* b);

extern "C" {
// The initialisation entry: reports success (1), does nothing else.
TAVSOUND_EXPORT int32_t DLLINITIALIZE();
// dlsym returns an untyped pointer, so the compiler can't check this signature against
// DLLGETCLASSINFOPROC: change both together.
TAVSOUND_EXPORT ZELRESULT DLLGETCLASSINFO(IZELALLOCATOR* allocator, CLASSINFOENTRY** out);
// The create and destroy procedures take the instance as a bare pointer; its record starts with
// ZELHOSTHEADER, 48 bytes where pointers take 8.
TAVSOUND_EXPORT ZELRESULT DLLGETCLASSFORM(const ZELID* classId, uint32_t* size,
                                          ZELCREATEPROC* create, ZELDESTROYPROC* destroy);
TAVSOUND_EXPORT ZELRESULT DLLGETINTERFACE(void* instance, const ZELID* classId, const ZELID* iid,
                                          void** out);
TAVSOUND_EXPORT ZELRESULT DLLGETCLASSOBJECT(void*, void*, void*);
TAVSOUND_EXPORT ZELRESULT DLLCANUNLOADNOW();
// The answer is a truth value, not a ZELRESULT; both are uint32_t, so the compiler accepts a
// mix-up in which 0 reads as success.
TAVSOUND_EXPORT uint32_t ZELEQUALID(const ZELID* a, const ZELID* b);
// Has the shape of ZELENUMENTRYPROC, so it can be handed to IZELCACHE::ENUMENTRIES, which passes
// context through.
TAVSOUND_EXPORT ZELRESULT _ENUMREGISTRYENTRIES(IZELDICT* entry, const ZELID* classId,
                                               const ZELID* iid, void* context);
TAVSOUND_EXPORT ZELRESULT ___EXPORTEDSTUB();
}
