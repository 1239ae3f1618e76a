// The host services the module calls, reached through the instance.
#pragma once

#include "frame/instance.h"
#include "frame/ref.h"
#include "tavsound/ids.h"

namespace tav {

// NEWINSTANCE of the host's services class for one of its interfaces.
template <class I>
ZELRESULT newHostService(void* instance, const ZELID& iid, Ref<I>& out) {
  return hostOf(instance)->NEWINSTANCE(&CLSID_HOSTSERVICES, &iid, out.putVoid());
}

// A new empty host dictionary; the services object is released at once.
inline ZELRESULT newDict(void* instance, Ref<IZELDICT>& out) {
  Ref<IZELDICTSERVICES> services;
  const ZELRESULT r = newHostService(instance, IID_IZELDICTSERVICES, services);
  if (r != kResultOk) return r;
  return services->NEWDICT(out.put());
}

// The module's own sound services, through the host.
inline ZELRESULT newDecompServices(void* instance, Ref<IDECOMPSERVICES>& out) {
  return hostOf(instance)->NEWINSTANCE(&CLSID_CSOUNDSERVICES, &IID_IDECOMPSERVICES, out.putVoid());
}

// The host's block memory, asked of IZELHOST.
inline ZELRESULT blockMemory(void* instance, Ref<IZELBLOCKMEMORY>& out) {
  return hostOf(instance)->QUERYINTERFACE(&IID_IZELBLOCKMEMORY, out.putVoid());
}

// A value under a key that may be missing: `found` says whether it was
// there. GETVALUE fails alike for a missing key and a failing host; only a
// key the dictionary does not know is absent, any other failure is returned.
inline ZELRESULT getOptionalValue(IZELDICT* dict, uint32_t type, void* value, uint32_t size,
                                  const char* key, bool* found) {
  *found = false;
  const ZELRESULT r = dict->GETVALUE(type, value, size, key);
  if (r == kResultOk) {
    *found = true;
    return kResultOk;
  }
  uint32_t stored = 0;
  const ZELRESULT info = dict->GETVALUEINFO(nullptr, &stored, key);
  if (info == kResultOk) return r;
  return info == kResultFailed ? kResultOk : info;
}

// A 32-bit value that may be missing; missing leaves `value` as it was.
inline ZELRESULT getOptionalLong(IZELDICT* dict, const char* key, int32_t& value) {
  bool found = false;
  return getOptionalValue(dict, kValueLong, &value, 4, key, &found);
}

}  // namespace tav
