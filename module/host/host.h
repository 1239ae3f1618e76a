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

}  // namespace tav
