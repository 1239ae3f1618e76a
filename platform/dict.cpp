// Host dictionaries: values under string keys, kept in insertion order and
// found through a hash index, so a dictionary of n keys is built in O(n).
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host_impl.h"

namespace tavplatform {
namespace {

// A value sits in object when the type is kValueInterface and in bytes otherwise; store sets both
// together, so the unused one is null or empty. There is no destructor that releases object, so
// code that drops an entry has to release it.
struct Entry {
  std::string key;
  uint32_t type = 0;
  std::vector<uint8_t> bytes;     // every type but kValueInterface
  IZELUNKNOWN* object = nullptr;  // kValueInterface, held counted

  uint32_t size() const {
    return type == kValueInterface ? kInterfaceValueSize : static_cast<uint32_t>(bytes.size());
  }
};

// The size a value of a fixed-size type must have (0: any size).
uint32_t fixedSize(uint32_t type) {
  switch (type) {
    case kValueInterface:
      return kInterfaceValueSize;
    case kValueLong:
      return 4;
    case kValueBool:
      return 1;
    case kValueId:
      return 16;
    case kValueDouble:
      return 8;
    default:
      return 0;
  }
}

// PUTVALUE refuses a type not listed here, so a new value type has to be added here and, if its
// width is fixed, in fixedSize.
bool knownType(uint32_t type) {
  return type == kValueInterface || type == kValueLong || type == kValueBool || type == kValueId ||
         type == kValueIdList || type == kValueString || type == kValueDouble;
}

class Dict final : public HostObject<Dict, IZELDICT> {
 public:
  Dict(Host& host, bool counted) : HostObject(host, counted), impl_(host.impl()) {
    // The destructor tests the same flag, so the count stays balanced; the host's own registry
    // dictionary is made uncounted and stays out of it.
    if (counted) ++impl_.counters.dicts;
  }
  ~Dict() override {
    // Freeing the entries alone would leave their objects with a reference nobody gives back.
    releaseAll();
    if (counted()) --impl_.counters.dicts;
  }
  static bool answers(const ZELID& iid) { return iid == IID_IZELDICT; }

  ZELRESULT CLEAR() override {
    releaseAll();
    return kResultOk;
  }

  ZELRESULT NEWSUBDICT(IZELDICT** out, const char* key) override {
    if (out == nullptr) return kResultFailed;
    *out = nullptr;
    if (key == nullptr) return kResultFailed;
    // Tested after the arguments, so a call with a null key fails without reaching the injector.
    if (impl_.faults.shouldFail(Call::NewDict)) return kResultInjectedFault;
    IZELDICT* sub = makeDict(host(), counted());
    if (sub == nullptr) return kResultOutOfMemory;
    // The sub-dictionary gets no extra reference for out: the caller borrows it from the entry,
    // and replacing or removing the key or clearing this dictionary gives that reference up.
    store(slot(key), kValueInterface, sub, {});  // the entry takes its reference
    *out = sub;
    return kResultOk;
  }

  ZELRESULT GETVALUE(uint32_t type, void* buffer, uint32_t size, const char* key) override {
    if (impl_.faults.shouldFail(Call::DictGet)) return kResultInjectedFault;
    if (key == nullptr || (buffer == nullptr && size != 0)) return kResultFailed;
    const Entry* entry = find(key);
    // The type asked for must be the stored one; nothing is converted.
    if (entry == nullptr || entry->type != type) return kResultFailed;
    if (type == kValueInterface) {
      if (size < kInterfaceValueSize) return kResultFailed;
      // Copies the pointer without ADDREF, so the caller borrows the entry's reference.
      std::memcpy(buffer, &entry->object, sizeof entry->object);
      return kResultOk;
    }
    // Succeeds without touching the buffer, which may be null here, and keeps size - 1 below from
    // wrapping around.
    if (size == 0) return kResultOk;
    const uint32_t stored = static_cast<uint32_t>(entry->bytes.size());
    auto* out = static_cast<uint8_t*>(buffer);
    // "hello" is stored as 6 bytes; a 4-byte buffer receives "hel" and a zero.
    if (type == kValueString && stored > size) {
      // Cut to fit, still terminated.
      std::memcpy(out, entry->bytes.data(), size - 1);
      out[size - 1] = 0;
      return kResultOk;
    }
    // Copies the smaller of the two sizes; bytes of the buffer beyond the value are left as they
    // were.
    const uint32_t n = stored < size ? stored : size;
    if (n != 0) std::memcpy(out, entry->bytes.data(), n);
    return kResultOk;
  }

  ZELRESULT PUTVALUE(uint32_t type, const void* value, uint32_t size, const char* key) override {
    if (impl_.faults.shouldFail(Call::DictPut)) return kResultInjectedFault;
    if (key == nullptr || !knownType(type)) return kResultFailed;
    // Null passes just for an identifier list of size 0, which is stored as an empty list.
    if (value == nullptr && (size != 0 || type == kValueString || fixedSize(type) != 0)) {
      return kResultFailed;
    }
    if (const uint32_t fixed = fixedSize(type); fixed != 0) {
      // Size 0 stands for the type's own width, so a kValueLong may be put with 0 or 4.
      if (size == 0) size = fixed;
      if (size != fixed) return kResultFailed;
    }
    // Identifiers take 16 bytes each: 32 is a list of two, 40 is refused.
    if (type == kValueIdList && size % 16 != 0) return kResultFailed;

    if (type == kValueInterface) {
      IZELUNKNOWN* object = nullptr;
      // value points at the interface pointer, not at the object. The new reference is taken
      // before store releases the old one, so putting the same object again can't drop its count
      // to zero.
      std::memcpy(&object, value, sizeof object);
      if (object != nullptr) object->ADDREF();
      store(slot(key), kValueInterface, object, {});
      return kResultOk;
    }

    const auto* bytes = static_cast<const uint8_t*>(value);
    std::vector<uint8_t> copy;
    if (type == kValueString) {
      // With size 0 the text is measured, terminator included. "abc" ends up as 4 bytes either
      // way: measured as 4, or given as 3 and terminated below.
      const size_t length = size == 0 ? std::strlen(static_cast<const char*>(value)) + 1 : size;
      copy.assign(bytes, bytes + length);
      if (copy.back() != 0) copy.push_back(0);
    } else {
      copy.assign(bytes, bytes + size);
    }
    store(slot(key), type, nullptr, std::move(copy));
    return kResultOk;
  }

  ZELRESULT REMOVEKEY(const char* key) override {
    if (impl_.faults.shouldFail(Call::DictRemove)) return kResultInjectedFault;
    if (key == nullptr) return kResultFailed;
    const auto found = index_.find(std::string_view(key));
    if (found == index_.end()) return kResultFailed;
    const Entry* target = found->second;
    // The index goes first, because its key is a view of the string inside the entry.
    index_.erase(found);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->get() == target) {
        // The entry leaves the list before its object is released, so a release that calls back
        // finds the key gone. The search is linear, and later keys move down one position.
        std::unique_ptr<Entry> gone = std::move(*it);
        entries_.erase(it);
        if (gone->object != nullptr) gone->object->RELEASE();
        break;
      }
    }
    return kResultOk;
  }

  ZELRESULT COUNTKEYS(uint32_t* count) override {
    if (impl_.faults.shouldFail(Call::DictGet)) return kResultInjectedFault;
    if (count == nullptr) return kResultFailed;
    *count = static_cast<uint32_t>(entries_.size());
    return kResultOk;
  }

  // Positions follow insertion order and shift when an earlier key is removed, so a loop that
  // removes keys should run from the last. The key returned is the entry's own string and is valid
  // until that entry goes.
  ZELRESULT GETNTHKEY(uint32_t index, uint32_t* type, uint32_t* size, const char** key) override {
    if (impl_.faults.shouldFail(Call::DictGet)) return kResultInjectedFault;
    if (type == nullptr || key == nullptr) return kResultFailed;
    if (index >= entries_.size()) return kResultFailed;
    const Entry& entry = *entries_[index];
    *type = entry.type;
    if (size != nullptr) *size = entry.size();
    *key = entry.key.c_str();
    return kResultOk;
  }

  // The size is what GETVALUE needs for the whole value; a string's includes its terminator, so
  // "abc" reports 4.
  ZELRESULT GETVALUEINFO(uint32_t* type, uint32_t* size, const char* key) override {
    if (impl_.faults.shouldFail(Call::DictGet)) return kResultInjectedFault;
    if (size == nullptr || key == nullptr) return kResultFailed;
    const Entry* entry = find(key);
    if (entry == nullptr) return kResultFailed;
    if (type != nullptr) *type = entry->type;
    *size = entry->size();
    return kResultOk;
  }

 private:
  const Entry* find(const char* key) const {
    const auto found = index_.find(std::string_view(key));
    return found == index_.end() ? nullptr : found->second;
  }

  // The entry of key: the existing one keeps its place, a new one goes last.
  Entry& slot(const char* key) {
    if (const auto found = index_.find(std::string_view(key)); found != index_.end())
      return *found->second;
    // A new entry has type 0 until store fills it, so callers pass the result of slot straight to
    // store.
    auto entry = std::make_unique<Entry>();
    entry->key = key;
    Entry& added = *entry;
    entries_.push_back(std::move(entry));
    // The index's key views the entry's own string, which stays in place.
    index_.emplace(std::string_view(added.key), &added);
    return added;
  }

  // Replaces the entry's value, keeping its place; what it held before is
  // released last, in case that release re-enters.
  static void store(Entry& entry, uint32_t type, IZELUNKNOWN* object, std::vector<uint8_t> bytes) {
    IZELUNKNOWN* old = entry.object;
    entry.type = type;
    entry.object = object;
    entry.bytes = std::move(bytes);
    if (old != nullptr) old->RELEASE();
  }

  void releaseAll() {
    // Moved to a local list first, so an object whose release calls back in meets an empty
    // dictionary, and the strings the index views outlive the index's entries.
    std::vector<std::unique_ptr<Entry>> entries = std::move(entries_);
    entries_.clear();
    index_.clear();
    for (auto& entry : entries) {
      if (entry->object != nullptr) entry->object->RELEASE();
    }
  }

  HostImpl& impl_;
  // Entries stay where they are, so a key pointer lives as long as its entry.
  std::vector<std::unique_ptr<Entry>> entries_;
  std::unordered_map<std::string_view, Entry*> index_;
};

}  // namespace

// Answers null when memory runs out. The first reference belongs to the caller: an entry takes it
// in NEWSUBDICT, a Ref adopts it in the host.
IZELDICT* makeDict(Host& host, bool counted) {
  return new (std::nothrow) Dict(host, counted);
}

}  // namespace tavplatform
