#include "large_blocks.h"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "host_impl.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAV_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TAV_ASAN 1
#endif
#if defined(TAV_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace tavplatform {
namespace {

// A cached block stays poisoned for AddressSanitizer until it is taken again,
// so a use after it was given back is still caught.
void poison(void* block, size_t size) {
#if defined(TAV_ASAN)
  ASAN_POISON_MEMORY_REGION(block, size);
#else
  (void)block;
  (void)size;
#endif
}
void unpoison(void* block, size_t size) {
#if defined(TAV_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(block, size);
#else
  (void)block;
  (void)size;
#endif
}

// Trivially destructible, so that blocks given back after the thread's
// clean-up ran (by objects that outlive it) still find it and are freed.
class Cache {
 public:
  void close() {
    for (size_t i = 0; i < count_; ++i) {
      unpoison(entries_[i].block, entries_[i].size);
      std::free(entries_[i].block);
    }
    count_ = 0;
    bytes_ = 0;
    closed_ = true;
  }

  // The smallest cached block that holds size and wastes no more than it.
  void* take(size_t size) {
    if (closed_) return nullptr;
    size_t best = count_;
    for (size_t i = 0; i < count_; ++i) {
      const size_t have = entries_[i].size;
      if (have >= size && have / 2 <= size && (best == count_ || have < entries_[best].size))
        best = i;
    }
    if (best == count_) return nullptr;
    Entry e = entries_[best];
    entries_[best] = entries_[--count_];
    bytes_ -= e.size;
    unpoison(e.block, e.size);
    return e.block;
  }

  void give(void* block, size_t size) {
    if (closed_ || size > kLargeCacheBytes) {
      std::free(block);
      return;
    }
    // Room is made by dropping the largest blocks, which the next conversion
    // is least likely to ask for again.
    while (count_ == kEntries || bytes_ + size > kLargeCacheBytes) {
      size_t largest = 0;
      for (size_t i = 1; i < count_; ++i)
        if (entries_[i].size > entries_[largest].size) largest = i;
      if (entries_[largest].size < size) {
        std::free(block);
        return;
      }
      unpoison(entries_[largest].block, entries_[largest].size);
      std::free(entries_[largest].block);
      bytes_ -= entries_[largest].size;
      entries_[largest] = entries_[--count_];
    }
    poison(block, size);
    entries_[count_++] = {block, size};
    bytes_ += size;
  }

 private:
  struct Entry {
    void* block;
    size_t size;
  };
  static constexpr size_t kEntries = 8;
  Entry entries_[kEntries]{};
  size_t count_ = 0;
  size_t bytes_ = 0;
  bool closed_ = false;
};

static_assert(std::is_trivially_destructible_v<Cache>);
thread_local Cache cache;

// Frees what the thread's cache holds when the thread ends.
struct Closer {
  ~Closer() { cache.close(); }
};
thread_local Closer closer;

}  // namespace

void* takeLargeBlock(size_t size) {
  (void)&closer;  // constructed on the thread's first use, so it runs at its end
  const size_t rounded = (size + kTransferAlignment - 1) / kTransferAlignment * kTransferAlignment;
  if (void* block = cache.take(rounded)) return block;
  return std::aligned_alloc(kTransferAlignment, rounded);
}

void giveLargeBlock(void* block) {
  if (block == nullptr) return;
  // Only what takeLargeBlock could have made is kept: page-aligned and large.
  const size_t capacity = largeBlockCapacity(block);
  if (reinterpret_cast<uintptr_t>(block) % kTransferAlignment != 0 || capacity < kLargeBlockFrom)
    std::free(block);
  else
    cache.give(block, capacity);
}

size_t largeBlockCapacity(const void* block) {
  return malloc_usable_size(const_cast<void*>(block));
}

}  // namespace tavplatform
