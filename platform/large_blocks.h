// Large transfer buffers, kept per thread between the conversions that use
// them. A batch converts one file after another on each worker thread; each
// conversion asks for the same few buffers (the sample block, the file
// streams' buffers, an encoder's output), and giving them back to malloc
// made each thread's arena trim and grow again: every file paid page faults
// for memory it had just freed, and the kernel's memory map lock was shared
// by all workers. A thread's cache needs no lock and holds a bounded amount.
#pragma once

#include <cstddef>

namespace tavplatform {

// From this size on, blocks come from the cache and are page-aligned.
inline constexpr size_t kLargeBlockFrom = 64 * 1024;
// A thread keeps at most this much, and no block larger than it: what one
// conversion holds at once (an encoder's batch of samples is 3 MB).
inline constexpr size_t kLargeCacheBytes = 4 * 1024 * 1024;

// A page-aligned block of at least size bytes (size >= kLargeBlockFrom), or
// null. Its content is unspecified, as malloc's is.
void* takeLargeBlock(size_t size);
// Gives back a block of takeLargeBlock, on any thread; null is ignored. Any
// other block of malloc is freed.
void giveLargeBlock(void* block);
// The bytes a block of takeLargeBlock holds (at least what was asked).
size_t largeBlockCapacity(const void* block);

}  // namespace tavplatform
