// Block memory: relocatable blocks named by 32-bit handles. The blocks
// belong to the host, so any block-memory object of it reaches them.
#include <cstdlib>
#include <cstring>
#include <new>

#include "host_impl.h"
#include "large_blocks.h"

namespace tavplatform {
namespace {

// Blocks from kLargeBlockFrom on are page-aligned (see kTransferAlignment)
// and come from the thread's cache of large blocks.
bool isLarge(uint32_t size) {
  return size >= kLargeBlockFrom;
}

void* allocateBlock(uint32_t size) {
  return isLarge(size) ? takeLargeBlock(size) : std::malloc(size);
}

void freeBlock(void* data, uint32_t size) {
  if (isLarge(size))
    giveLargeBlock(data);
  else
    std::free(data);
}

class BlockMemory final : public HostObject<BlockMemory, IZELBLOCKMEMORY> {
 public:
  explicit BlockMemory(Host& host) : HostObject(host), impl_(host.impl()) {}
  static bool answers(const ZELID& iid) { return iid == IID_IZELBLOCKMEMORY; }

  uint32_t NEWBLOCK(uint32_t size) override {
    if (impl_.faults.shouldFail(Call::NewBlock)) return 0;
    if (size == 0 || size > impl_.blockLimit) return 0;
    auto* data = static_cast<uint8_t*>(allocateBlock(size));
    if (data == nullptr) return 0;
    const uint32_t handle = freshHandle();
    impl_.blocks.emplace(handle, MemoryBlock{data, size, 0});
    ++impl_.counters.blocks;
    return handle;
  }

  ZELRESULT SETBLOCKSIZE(uint32_t handle, uint32_t size) override {
    MemoryBlock* block = find(handle);
    if (block == nullptr || size == 0 || size > impl_.blockLimit) return kResultFailed;
    if (size == block->size) return kResultOk;
    // A locked block keeps its address: it may only shrink in place.
    if (block->locks != 0) {
      if (size > block->size) return kResultFailed;
      block->size = size;
      return kResultOk;
    }
    // A large block keeps its kind while it stays large (its capacity may
    // already hold the new size); crossing the boundary either way moves it.
    if (isLarge(block->size) && isLarge(size) && size <= largeBlockCapacity(block->data)) {
      block->size = size;
      return kResultOk;
    }
    if (!isLarge(block->size) && !isLarge(size)) {
      auto* data = static_cast<uint8_t*>(std::realloc(block->data, size));
      if (data == nullptr) return kResultOutOfMemory;
      block->data = data;
      block->size = size;
      return kResultOk;
    }
    auto* data = static_cast<uint8_t*>(allocateBlock(size));
    if (data == nullptr) return kResultOutOfMemory;
    std::memcpy(data, block->data, size < block->size ? size : block->size);
    freeBlock(block->data, block->size);
    block->data = data;
    block->size = size;
    return kResultOk;
  }

  ZELRESULT FREEBLOCK(uint32_t handle) override {
    auto it = impl_.blocks.find(handle);
    if (it == impl_.blocks.end()) return kResultFailed;
    freeBlock(it->second.data, it->second.size);
    impl_.blocks.erase(it);
    --impl_.counters.blocks;
    return kResultOk;
  }

  uint32_t GETBLOCKSIZE(uint32_t handle) override {
    const MemoryBlock* block = find(handle);
    return block != nullptr ? block->size : 0;
  }

  uint32_t GETLOCKCOUNT(uint32_t handle) override {
    const MemoryBlock* block = find(handle);
    return block != nullptr ? block->locks : 0;
  }

  void* LOCKBLOCK(uint32_t handle) override {
    if (impl_.faults.shouldFail(Call::NewBlock)) return nullptr;
    MemoryBlock* block = find(handle);
    if (block == nullptr) return nullptr;
    ++block->locks;
    return block->data;
  }

  ZELRESULT UNLOCKBLOCK(uint32_t handle) override {
    MemoryBlock* block = find(handle);
    if (block == nullptr || block->locks == 0) return kResultFailed;
    --block->locks;
    return kResultOk;
  }

 private:
  MemoryBlock* find(uint32_t handle) {
    auto it = impl_.blocks.find(handle);
    return it != impl_.blocks.end() ? &it->second : nullptr;
  }

  // Handles are not reused soon after a block is freed, so a stale handle
  // finds nothing; 0 is never a handle.
  uint32_t freshHandle() {
    for (;;) {
      const uint32_t handle = impl_.nextHandle++;
      if (impl_.nextHandle == 0) impl_.nextHandle = 1;
      if (handle != 0 && impl_.blocks.find(handle) == impl_.blocks.end()) return handle;
    }
  }

  HostImpl& impl_;
};

}  // namespace

IZELBLOCKMEMORY* makeBlockMemory(Host& host) {
  return new (std::nothrow) BlockMemory(host);
}

}  // namespace tavplatform
