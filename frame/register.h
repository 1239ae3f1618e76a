// Registration pieces every module uses: ADDENTRY with its checks, and the
// IZELREGISTER of a class that makes one entry without values.
#pragma once

#include "frame/object.h"

namespace tav {

// ADDENTRY that also refuses an entry dictionary the cache didn't give.
inline ZELRESULT addEntry(IZELCACHE* cache, IZELDICT* registry, const ZELID& classId,
                          const ZELID& iid, IZELDICT** entry) {
  *entry = nullptr;
  const ZELRESULT r = cache->ADDENTRY(registry, &classId, &iid, entry);
  if (r != kResultOk) return r;
  return *entry != nullptr ? kResultOk : kResultFailed;
}

struct StringValue {
  const char* key;
  const char* value;
};

// PUTVALUE of each string in order; the first failure ends it.
template <size_t N>
ZELRESULT putStrings(IZELDICT* entry, const StringValue (&values)[N]) {
  for (const StringValue& s : values) {
    const ZELRESULT r = entry->PUTVALUE(kValueString, s.value, 0, s.key);
    if (r != kResultOk) return r;
  }
  return kResultOk;
}

// One entry for (ClassId, Iid) without values.
template <const ZELID& ClassId, const ZELID& Iid>
class EntryRegister final : public Object<EntryRegister<ClassId, Iid>, IZELREGISTER> {
 public:
  using Object<EntryRegister<ClassId, Iid>, IZELREGISTER>::Object;

  ZELRESULT REGISTER(IZELCACHE* cache, IZELDICT* registry) override {
    if (cache == nullptr) return kResultFailed;
    IZELDICT* entry = nullptr;
    return addEntry(cache, registry, ClassId, Iid, &entry);
  }
};

}  // namespace tav
