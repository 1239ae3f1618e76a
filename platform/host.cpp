// The host: its IZELHOST and IZELALLOCATOR, module class instances, and the
// C++ face of Host.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host_impl.h"
#include "large_blocks.h"

namespace tavplatform {

// ---- Fault injector --------------------------------------------------------

void FaultInjector::arm(uint64_t nth, uint32_t mask) {
  // Arming restarts the count, so nth is relative to this call and starts at 1; an nth of 0
  // switches the injector off.
  nth_ = nth;
  mask_ = nth == 0 ? 0 : mask;
  calls_ = 0;
  fired_ = false;
}

void FaultInjector::disarm() {
  arm(0, 0);
}

// True for one call per arming. With nth_ 3, calls 1 and 2 answer false, the third true and later
// ones false until arm runs again. An nth_ of 0 finds no match, as the count is already 1 at the
// first comparison.
bool FaultInjector::countCall() {
  ++calls_;
  if (fired_ || calls_ != nth_) return false;
  fired_ = true;
  return true;
}

// ---- Instances of module classes ---------------------------------------------

namespace {

// What the host keeps per instance, placed behind the instance record.
struct InstanceState {
  HostImpl* impl;
  Module* module;  // the module that creates the class
  ZELID classId;
  // Starts at 1, the creation reference that newInstance gives up at its end.
  uint32_t refs;
  // May be null, when the class needs no teardown of its own.
  ZELDESTROYPROC destroy;
};

// The host header of an instance record: its vptr is word 0 (hostObject),
// so the record itself answers QUERYINTERFACE, ADDREF and RELEASE.
class InstanceObject final : public IZELUNKNOWN {
 public:
  InstanceObject(InstanceState* state, IZELHOST* services, IZELALLOCATOR* allocator)
      : state_(state), hostServices_(services), hostAllocator_(allocator) {}

  // A new interface object of this instance each time.
  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override {
    if (out == nullptr) return kResultFailed;
    *out = nullptr;
    if (iid == nullptr) return kResultFailed;
    // The module decides which interfaces the class has; the class identifier kept in the state
    // tells it which class this record belongs to.
    return state_->module->getInterface(this, &state_->classId, iid, out);
  }
  uint32_t ADDREF() override { return ++state_->refs; }
  // The count is copied to a local because destroy frees the block that holds both the record and
  // its state.
  uint32_t RELEASE() override {
    const uint32_t count = --state_->refs;
    if (count == 0) destroy(true);
    return count;
  }

  // Tears the record down; the class's destroy runs only after its create did.
  void destroy(bool created) {
    // Both are read out first, since state_ can't be used once this object has ended. The class's
    // destroy then runs while the header and state are still whole. State and record share one
    // block, so a single free returns both.
    InstanceState* state = state_;
    HostImpl& impl = *state->impl;
    if (created && state->destroy != nullptr) state->destroy(this);
    void* record = this;
    this->~InstanceObject();
    state->~InstanceState();
    std::free(record);
    --impl.counters.instances;
  }

  // Words 1-5 of the header; the module reads words 2 and 3.
  InstanceState* state_;
  IZELHOST* hostServices_;
  IZELALLOCATOR* hostAllocator_;
  void* hostWord4_ = nullptr;
  void* hostWord5_ = nullptr;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Nothing needs to call this: the assertions stop the build if a header word moves away from where
// ZELHOSTHEADER has it. The warning is silenced because offsetof is used on a class with virtual
// functions.
[[maybe_unused]] void checkInstanceLayout() {
  static_assert(sizeof(InstanceObject) == sizeof(ZELHOSTHEADER));
  static_assert(offsetof(InstanceObject, state_) == offsetof(ZELHOSTHEADER, hostWord1));
  static_assert(offsetof(InstanceObject, hostServices_) == offsetof(ZELHOSTHEADER, hostServices));
  static_assert(offsetof(InstanceObject, hostAllocator_) == offsetof(ZELHOSTHEADER, hostAllocator));
  static_assert(offsetof(InstanceObject, hostWord4_) == offsetof(ZELHOSTHEADER, hostWord4));
  static_assert(offsetof(InstanceObject, hostWord5_) == offsetof(ZELHOSTHEADER, hostWord5));
}
#pragma GCC diagnostic pop

// Rounds up to a multiple of 16: 40 becomes 48, and 48 stays 48.
constexpr size_t roundUp16(size_t n) {
  return (n + 15) & ~size_t{15};
}

}  // namespace

ZELRESULT HostImpl::newInstance(const ZELID& classId, const ZELID& iid, void** out) {
  if (out == nullptr) return kResultFailed;
  *out = nullptr;
  if (faults.shouldFail(Call::NewInstance)) return kResultInjectedFault;
  // The host services class is made by the host itself, without asking a module.
  if (classId == CLSID_HOSTSERVICES) return newHostServices(host, iid, out);

  Module* module = moduleOf(classId);
  if (module == nullptr) return kResultNoClass;
  uint32_t size = 0;
  ZELCREATEPROC create = nullptr;
  ZELDESTROYPROC destroy = nullptr;
  ZELRESULT result = module->getClassForm(&classId, &size, &create, &destroy);
  if (result != kResultOk) return result;
  // The header object is built at the start of the record, so a smaller record couldn't hold it.
  if (size < sizeof(ZELHOSTHEADER)) return kResultFailed;

  // A class of 100 bytes gets a record of 112, with the state starting at offset 112 so that it is
  // aligned too. The total is rounded again because aligned_alloc wants a multiple of the
  // alignment.
  const size_t recordBytes = roundUp16(size);
  const size_t total = roundUp16(recordBytes + sizeof(InstanceState));
  auto* record = static_cast<uint8_t*>(std::aligned_alloc(16, total));
  if (record == nullptr) return kResultOutOfMemory;
  // Must come before the two objects are built in the block; it also gives the class's own fields
  // behind the header a zero start.
  std::memset(record, 0, total);
  auto* state = new (record + recordBytes) InstanceState{this, module, classId, 1, destroy};
  auto* instance = new (record) InstanceObject(state, &services, &allocator);
  // Raised before create runs, because destroy lowers it on the failure path as well.
  ++counters.instances;

  if (create != nullptr) {
    result = create(instance);
    if (result != kResultOk) {
      // False skips the class's destroy procedure, as its create did not complete.
      instance->destroy(false);
      return result;
    }
  }
  result = module->getInterface(instance, &classId, &iid, out);
  if (result != kResultOk) *out = nullptr;
  // If getInterface failed and took no reference, this brings the count to 0 and tears the
  // instance down.
  instance->RELEASE();  // the creation reference: the interface object holds its own
  return result;
}

IZELCACHE* HostImpl::getRegistry(ZELRESULT* why) {
  ZELRESULT result = kResultOk;
  IZELCACHE* cache = nullptr;
  // An injected fault is tested before availability, so it is the reason reported when both apply.
  // Callers that pass no why, such as GETREGISTRY, see a null pointer for each of the failures.
  if (faults.shouldFail(Call::Registry)) {
    result = kResultInjectedFault;
  } else if (!registryAvailable) {
    result = kResultFailed;
  } else {
    cache = makeRegistryView(host);
    if (cache == nullptr) result = kResultOutOfMemory;
  }
  if (why != nullptr) *why = result;
  return cache;
}

Module* HostImpl::moduleOf(const ZELID& classId) const {
  // registerAll fills this list, which holds just the classes with a class factory entry; other
  // classes fall through to the search below.
  for (const ClassOwner& owner : classOwners) {
    if (owner.classId == classId) return owner.module;
  }
  // Before registration: the first module that knows the class.
  for (Module* m : modules) {
    uint32_t size = 0;
    ZELCREATEPROC create = nullptr;
    ZELDESTROYPROC destroy = nullptr;
    // The form itself is thrown away; what counts is whether the module knows the class.
    if (m->getClassForm(&classId, &size, &create, &destroy) == kResultOk) return m;
  }
  return nullptr;
}

HostImpl::HostImpl(Host& h, std::vector<Module*> m)
    : host(h), modules(std::move(m)), services(*this), allocator(*this) {}

void HostImpl::freeAllBlocks() {
  // Large blocks go back by the route they came from, chosen by the block's recorded size. The
  // table is cleared after the loop, as erasing inside it would upset the iteration.
  for (auto& [handle, block] : blocks) {
    if (block.size >= kLargeBlockFrom)
      giveLargeBlock(block.data);
    else
      std::free(block.data);
    --counters.blocks;
  }
  blocks.clear();
}

HostImpl::~HostImpl() = default;

// ---- IZELHOST -----------------------------------------------------------------

ZELRESULT HostServices::QUERYINTERFACE(const ZELID* iid, void** out) {
  if (out == nullptr) return kResultFailed;
  *out = nullptr;
  if (iid == nullptr) return kResultFailed;
  // Unlike the interfaces below, block memory is a new object for each request, so it can fail
  // through the injector or for lack of memory.
  if (*iid == IID_IZELBLOCKMEMORY) {
    if (impl_.faults.shouldFail(Call::BlockMemory)) return kResultInjectedFault;
    IZELBLOCKMEMORY* memory = makeBlockMemory(impl_.host);
    if (memory == nullptr) return kResultOutOfMemory;
    *out = memory;
    return kResultOk;
  }
  // The services and the allocator are members of HostImpl and are handed out without counting, so
  // these pointers last as long as the host.
  if (*iid == IID_IZELHOST || *iid == IID_IZELUNKNOWN) {
    *out = static_cast<IZELHOST*>(this);
    return kResultOk;
  }
  if (*iid == IID_IZELALLOCATOR) {
    *out = static_cast<IZELALLOCATOR*>(&impl_.allocator);
    return kResultOk;
  }
  return kResultNoInterface;
}

ZELRESULT HostServices::NEWINSTANCE(const ZELID* classId, const ZELID* iid, void** out) {
  if (out == nullptr) return kResultFailed;
  *out = nullptr;
  // newInstance takes both identifiers by reference, so null has to be refused before they are
  // dereferenced.
  if (classId == nullptr || iid == nullptr) return kResultFailed;
  return impl_.newInstance(*classId, *iid, out);
}

IZELCACHE* HostServices::GETREGISTRY() {
  return impl_.getRegistry();
}

// ---- IZELALLOCATOR ------------------------------------------------------------

ZELRESULT HostAllocator::QUERYINTERFACE(const ZELID* iid, void** out) {
  if (out == nullptr) return kResultFailed;
  *out = nullptr;
  if (iid == nullptr) return kResultFailed;
  if (*iid == IID_IZELALLOCATOR || *iid == IID_IZELUNKNOWN) {
    *out = static_cast<IZELALLOCATOR*>(this);
    return kResultOk;
  }
  return kResultNoInterface;
}

void* HostAllocator::ALLOCATE(uint32_t size) {
  if (impl_.faults.shouldFail(Call::Allocate)) return nullptr;
  // A request for 0 bytes gets 1, since malloc(0) may answer null and callers would take that for
  // failure. The content is not cleared.
  void* block = size >= kLargeBlockFrom ? takeLargeBlock(size) : std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) ++impl_.counters.allocations;
  return block;
}

void HostAllocator::FREE(void* block) {
  // Returns before the counter, which ALLOCATE raised for non-null blocks only.
  if (block == nullptr) return;
  giveLargeBlock(block);  // frees what is not a large block
  --impl_.counters.allocations;
}

// ---- Host ---------------------------------------------------------------------

Host::Host(Module& module) : Host(std::vector<Module*>{&module}) {}

Host::Host(const ModuleSet& modules) : Host(modules.modules()) {}

Host::Host(std::vector<Module*> modules)
    : impl_(std::make_unique<HostImpl>(*this, std::move(modules))) {
  // Made once impl_ exists, because a dictionary reads the host's impl as it is built. It is
  // uncounted, so it doesn't show among the dictionaries a caller has open.
  impl_->registryDict = Ref<IZELDICT>::adopt(makeDict(*this, false));
}

Host::~Host() {
  // Registry dictionaries may hold counted objects: release them while the
  // host can still count.
  impl_->registry.clear();
  impl_->registryDict.reset();
  // Comes after the releases above, as objects that go there could still use their blocks.
  impl_->freeAllBlocks();
}

Module& Host::module() {
  // The first module of the set; the set must not be empty.
  return *impl_->modules.front();
}
const std::vector<Module*>& Host::modules() const {
  return impl_->modules;
}
ZELRESULT Host::canUnloadNow() const {
  // The first module that can't unload decides, and its result is returned without asking the
  // rest.
  for (Module* m : impl_->modules) {
    if (const ZELRESULT r = m->canUnloadNow(); r != kResultOk) return r;
  }
  return kResultOk;
}
Module* Host::moduleOf(const ZELID& classId) const {
  return impl_->moduleOf(classId);
}
IZELHOST* Host::services() {
  return &impl_->services;
}
IZELALLOCATOR* Host::allocator() {
  return &impl_->allocator;
}
FaultInjector& Host::faults() {
  return impl_->faults;
}
Counters Host::counters() const {
  // A copy, so counts read before and after an operation can be compared.
  return impl_->counters;
}

void Host::objectCreated() {
  ++impl_->counters.objects;
}
void Host::objectDestroyed() {
  --impl_->counters.objects;
}

IZELDICT* Host::registryDict() {
  // Borrowed: the host keeps its own reference until it is destroyed.
  return impl_->registryDict.get();
}
void Host::setRegistryAvailable(bool available) {
  // While false, getRegistry fails with kResultFailed, and registerAll stops when it asks for the
  // registry.
  impl_->registryAvailable = available;
}
void Host::setBlockLimit(uint32_t maxBytes) {
  impl_->blockLimit = maxBytes;
}

namespace {

// A module's class table up to its terminator; the table block is freed.
ZELRESULT readClassTable(Module& module, IZELALLOCATOR* allocator,
                         std::vector<CLASSINFOENTRY>& out) {
  if (module.getClassInfo == nullptr) return kResultFailed;
  CLASSINFOENTRY* table = nullptr;
  const ZELRESULT result = module.getClassInfo(allocator, &table);
  if (result != kResultOk) {
    // A module may fail after it has allocated the table, so the block is given back here too.
    if (table != nullptr) allocator->FREE(table);
    return result;
  }
  if (table == nullptr) return kResultFailed;
  // The table ends with an entry whose identifiers are both null.
  constexpr size_t kMaxEntries = 4096;
  // Reads at most 4096 entries, which bounds the walk if no terminator turns up. Entries are
  // copied out because the table is freed below.
  for (size_t i = 0; i < kMaxEntries; ++i) {
    // Both identifiers must be null to end the table; an entry with one of them null is kept.
    if (isNullId(table[i].classId) && isNullId(table[i].interfaceId)) break;
    out.push_back(table[i]);
  }
  allocator->FREE(table);
  return kResultOk;
}

}  // namespace

ZELRESULT Host::registerAll() {
  std::vector<CLASSINFOENTRY> entries;
  std::vector<HostImpl::ClassOwner> owners;
  for (Module* module : impl_->modules) {
    // Marks where this module's entries begin, so the loop below gives it no entries of earlier
    // modules.
    const size_t first = entries.size();
    const ZELRESULT result = readClassTable(*module, allocator(), entries);
    if (result != kResultOk) return result;
    for (size_t i = first; i < entries.size(); ++i) {
      // A class may be listed once per interface; taking just its class factory entry gives it one
      // owner.
      if (entries[i].interfaceId != IID_ICLASSFACTORY) continue;
      const bool taken = std::any_of(owners.begin(), owners.end(), [&](const auto& o) {
        return o.classId == entries[i].classId;
      });
      // When two modules list the same class, the earlier module in the set keeps it.
      if (!taken) owners.push_back({entries[i].classId, module});
    }
  }
  // Both lists are replaced after every table was read, so a module that fails above leaves the
  // previous ones in place. They must be set before the loop below, where newInstance finds each
  // class's module through classOwners.
  impl_->classTable = std::move(entries);
  impl_->classOwners = std::move(owners);

  // Registration in module order, so the registry lists TAVSOUND's entries first.
  for (const HostImpl::ClassOwner& owner : impl_->classOwners) {
    Ref<IZELREGISTER> registrar;
    // Each class registers itself through an instance made for the purpose and dropped at the end
    // of the pass. A failure stops here, and classes registered in earlier passes stay registered.
    ZELRESULT result = newInstance(owner.classId, IID_IZELREGISTER, registrar.putVoid());
    if (result != kResultOk) return result;
    Ref<IZELCACHE> cache;
    result = registry(cache);
    if (result != kResultOk) return result;
    result = registrar->REGISTER(cache.get(), registryDict());
    if (result != kResultOk) return result;
  }
  return kResultOk;
}

const std::vector<CLASSINFOENTRY>& Host::classTable() const {
  return impl_->classTable;
}

ZELRESULT Host::registry(Ref<IZELCACHE>& out) {
  // Carries the reason getRegistry can't express in its pointer; on failure out ends up null.
  ZELRESULT result = kResultOk;
  *out.put() = impl_->getRegistry(&result);
  return result;
}

ZELRESULT Host::newInstance(const ZELID& classId, const ZELID& iid, void** out) {
  return impl_->newInstance(classId, iid, out);
}

ZELRESULT Host::newDict(Ref<IZELDICT>& out) {
  // Emptied first, so a failed call doesn't leave the caller with its earlier dictionary.
  out.reset();
  if (impl_->faults.shouldFail(Call::NewDict)) return kResultInjectedFault;
  IZELDICT* dict = makeDict(*this, true);
  if (dict == nullptr) return kResultOutOfMemory;
  *out.put() = dict;
  return kResultOk;
}

ZELRESULT Host::newFileDataObject(const std::string& path, Ref<IZELDATAOBJECT>& out) {
  IZELDATAOBJECT* object = makeFileDataObject(*this, path);
  *out.put() = object;
  return object != nullptr ? kResultOk : kResultOutOfMemory;
}

ZELRESULT Host::newMemoryDataObject(const void* bytes, uint32_t size, Ref<IZELDATAOBJECT>& out,
                                    const std::string* name) {
  out.reset();
  // Null bytes are accepted with size 0 and make an empty object.
  if (bytes == nullptr && size != 0) return kResultFailed;
  const auto* begin = static_cast<const uint8_t*>(bytes);
  // The bytes are copied, so the caller may free or change its buffer once this returns.
  auto content = std::make_shared<std::vector<uint8_t>>(begin, begin + size);
  IZELDATAOBJECT* object = makeMemoryDataObject(*this, std::move(content), name);
  *out.put() = object;
  return object != nullptr ? kResultOk : kResultOutOfMemory;
}

ZELRESULT Host::newSpansDataObject(std::shared_ptr<const Spans> spans, Ref<IZELDATAOBJECT>& out,
                                   const std::string* name) {
  out.reset();
  // The spans are shared rather than copied, so the pointer must hold something; the shared
  // ownership is moved on to the data object.
  if (!spans) return kResultFailed;
  IZELDATAOBJECT* object = makeSpansDataObject(*this, std::move(spans), name);
  *out.put() = object;
  return object != nullptr ? kResultOk : kResultOutOfMemory;
}

ZELRESULT Host::newFileStream(const std::string& path, Ref<IZELSTREAM>& out,
                              FileCreation creation) {
  IZELSTREAM* stream = makeFileStream(*this, path, creation == FileCreation::Create);
  *out.put() = stream;
  return stream != nullptr ? kResultOk : kResultOutOfMemory;
}

ZELRESULT Host::newMemoryStream(Ref<IZELSTREAM>& out) {
  // An empty stream is the case of no bytes and size 0 in the overload below.
  return newMemoryStream(nullptr, 0, out);
}

ZELRESULT Host::newMemoryStream(const void* bytes, uint32_t size, Ref<IZELSTREAM>& out) {
  out.reset();
  if (bytes == nullptr && size != 0) return kResultFailed;
  const auto* begin = static_cast<const uint8_t*>(bytes);
  // The stream gets its own copy, so writing to it leaves the caller's bytes unchanged.
  auto content = std::make_shared<std::vector<uint8_t>>(begin, begin + size);
  IZELSTREAM* stream = makeMemoryStream(*this, std::move(content));
  *out.put() = stream;
  return stream != nullptr ? kResultOk : kResultOutOfMemory;
}

}  // namespace tavplatform
