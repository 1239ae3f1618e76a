// The registry: entries per (class, interface) in registration order, each
// with a dictionary the registry keeps. GETREGISTRY hands out counted views;
// the entries live as long as the host.
#include <new>

#include "host_impl.h"

namespace tavplatform {
namespace {

// Serves a host's shared registry as an IZELCACHE, so views made for the same host see each
// other's additions and removals. Lookup and replacement go through one linear search on the
// (class, interface) pair, while enumeration and removal walk the vector themselves. Pointers
// handed out by lookup and addition are borrowed from the entry's own reference; replacing or
// removing the entry drops that reference.
class RegistryView final : public HostObject<RegistryView, IZELCACHE> {
 public:
  explicit RegistryView(Host& host) : HostObject(host), impl_(host.impl()) {}
  static bool answers(const ZELID& iid) { return iid == IID_IZELCACHE; }

  ZELRESULT COUNTENTRIES(uint32_t* count) override {
    if (count == nullptr) return kResultFailed;
    *count = static_cast<uint32_t>(impl_.registry.size());
    return kResultOk;
  }

  ZELRESULT FINDENTRY(const ZELID* classId, const ZELID* iid, IZELDICT** out) override {
    if (out == nullptr) return kResultFailed;
    *out = nullptr;
    if (classId == nullptr || iid == nullptr) return kResultFailed;
    const RegistryEntry* entry = find(*classId, *iid);
    if (entry == nullptr) return kResultFailed;
    *out = entry->dict.get();
    return kResultOk;
  }

  ZELRESULT ENUMENTRIES(ZELENUMENTRYPROC callback, void* context) override {
    if (impl_.faults.shouldFail(Call::Registry)) return kResultInjectedFault;
    if (callback == nullptr) return kResultFailed;
    // By index, so a callback that changes the registry cannot invalidate us.
    for (size_t i = 0; i < impl_.registry.size(); ++i) {
      // The local copy holds its own reference, so the dictionary and both ids stay valid if the
      // callback removes or replaces this entry. Entries the callback appends are visited in the
      // same pass, as the size is read again each round.
      const RegistryEntry entry{impl_.registry[i].classId, impl_.registry[i].iid,
                                Ref<IZELDICT>::retain(impl_.registry[i].dict.get())};
      const ZELRESULT result = callback(entry.dict.get(), &entry.classId, &entry.iid, context);
      // Any result but kResultOk ends the walk and reaches the caller unchanged.
      if (result != kResultOk) return result;
    }
    return kResultOk;
  }

  ZELRESULT REMOVEENTRY(const ZELID* classId, const ZELID* iid) override {
    if (classId == nullptr || iid == nullptr) return kResultFailed;
    std::vector<RegistryEntry>& entries = impl_.registry;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->classId == *classId && it->iid == *iid) {
        // Moved out first, so the dictionary's reference is dropped on return, after the vector is
        // whole again.
        RegistryEntry gone = std::move(*it);
        entries.erase(it);
        return kResultOk;
      }
    }
    return kResultFailed;
  }

  // Registering a pair again gives it a fresh dictionary in its old place.
  ZELRESULT ADDENTRY(IZELDICT* /*registry*/, const ZELID* classId, const ZELID* iid,
                     IZELDICT** outEntry) override {
    if (outEntry == nullptr) return kResultFailed;
    *outEntry = nullptr;
    if (impl_.faults.shouldFail(Call::Registry)) return kResultInjectedFault;
    if (classId == nullptr || iid == nullptr) return kResultFailed;
    Ref<IZELDICT> dict = Ref<IZELDICT>::adopt(makeDict(host(), false));
    if (!dict) return kResultOutOfMemory;
    *outEntry = dict.get();
    if (RegistryEntry* existing = find(*classId, *iid)) {
      // The swap leaves the old dictionary in the local, which releases it on return; the entry
      // keeps its index.
      std::swap(existing->dict, dict);
    } else {
      impl_.registry.push_back(RegistryEntry{*classId, *iid, std::move(dict)});
    }
    return kResultOk;
  }

 private:
  // The pointer aims into the vector, so an insertion or erasure may invalidate it.
  RegistryEntry* find(const ZELID& classId, const ZELID& iid) {
    for (RegistryEntry& entry : impl_.registry) {
      if (entry.classId == classId && entry.iid == iid) return &entry;
    }
    return nullptr;
  }

  HostImpl& impl_;
};

}  // namespace

// Returns null when the allocation fails.
IZELCACHE* makeRegistryView(Host& host) {
  return new (std::nothrow) RegistryView(host);
}

}  // namespace tavplatform
