// The interface-object model shared by every interface the module hands out:
// operation table, owner, reference count, then the implementation's fields.
#pragma once

#include <atomic>
#include <new>

#include "frame/instance.h"
#include "tavsound/exports.h"

namespace tav {

// Module-wide count of interface objects in existence.
std::atomic<uint32_t>& liveCount();

// Allocation of object records through the instance's allocator, retrying
// through the run-time's new-handler when one is installed.
void* allocateObject(uint32_t size, IZELALLOCATOR* allocator);
void freeObject(void* block, IZELALLOCATOR* allocator);

// Base of every implementation class. Derived is the implementation class,
// Iface the interface it implements. An object holds one reference on its
// owner for as long as it exists, plus one per reference of its own.
template <class Derived, class Iface>
class Object : public Iface {
 public:
  using Interface = Iface;

  explicit Object(void* owner) : owner_(owner) {}

  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override {
    return hostObjectOf(owner_)->QUERYINTERFACE(iid, out);
  }
  uint32_t ADDREF() override {
    hostObjectOf(owner_)->ADDREF();
    return ++refCount_;
  }
  uint32_t RELEASE() override {
    const uint32_t count = --refCount_;
    void* owner = owner_;
    if (count == 0) {
      IZELALLOCATOR* allocator = allocatorOf(owner);
      Derived* self = static_cast<Derived*>(this);
      self->Derived::~Derived();
      freeObject(self, allocator);
      liveCount().fetch_sub(1, std::memory_order_relaxed);
      hostObjectOf(owner)->RELEASE();  // the existence reference
    }
    hostObjectOf(owner)->RELEASE();
    return count;
  }

  // Second phase of construction, for implementations whose construction can
  // fail; the default always succeeds.
  ZELRESULT init() { return kResultOk; }

  void* owner() const { return owner_; }
  IZELHOST* host() const { return hostOf(owner_); }
  IZELALLOCATOR* allocator() const { return allocatorOf(owner_); }
  template <class Inst>
  Inst* instanceAs() const {
    return static_cast<Inst*>(owner_);
  }
  uint32_t refCount() const { return refCount_; }

 protected:
  ~Object() = default;

 private:
  void* owner_;
  uint32_t refCount_ = 1;
};

// BUILD_<class>_<interface>: allocate, count, construct; a failing
// construction releases the half-built object and leaves every count as it was.
template <class Derived>
ZELRESULT build(void* instance, void** out) {
  if (instance == nullptr || out == nullptr) return kResultFailed;
  void* block = allocateObject(sizeof(Derived), allocatorOf(instance));
  if (block == nullptr) {
    *out = nullptr;
    return kResultOutOfMemory;
  }
  Derived* object = new (block) Derived(instance);
  hostObjectOf(instance)->ADDREF();
  hostObjectOf(instance)->ADDREF();
  liveCount().fetch_add(1, std::memory_order_relaxed);
  const ZELRESULT result = object->init();
  if (result != kResultOk) {
    object->RELEASE();
    *out = nullptr;
    return result;
  }
  *out = static_cast<typename Derived::Interface*>(object);
  return kResultOk;
}

}  // namespace tav

// Defines the exported builder of one (class, interface) pair.
#define TAV_DEFINE_BUILDER(CLASS, IFACE, IMPL)                                               \
  extern "C" TAVSOUND_EXPORT ZELRESULT BUILD_##CLASS##_##IFACE(void* instance, void** out) { \
    return ::tav::build<IMPL>(instance, out);                                                \
  }
