/*
 * Holds the module's object count and the allocation pair behind every object record.
 */
#include "frame/object.h"

namespace tav {

std::atomic<uint32_t>& liveCount() {
  static std::atomic<uint32_t> count{0};
  return count;
}

void* allocateObject(uint32_t size, IZELALLOCATOR* allocator) {
  if (allocator == nullptr) return nullptr;
  for (;;) {
    if (void* block = allocator->ALLOCATE(size)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) return nullptr;
    // A handler that returns leads to another attempt; without one, failure is reported as null.
    handler();
  }
}

void freeObject(void* block, IZELALLOCATOR* allocator) {
  if (block != nullptr && allocator != nullptr) allocator->FREE(block);
}

}  // namespace tav
