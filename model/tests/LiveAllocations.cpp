// The model's test program counts the blocks of its C++ allocator: every
// operator new and delete passes through here.
#include "LiveAllocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Replaces the global new and delete with malloc and free around one shared count: Allocate adds
// one, Free takes one away, and LiveAllocations reads what is still held.
std::atomic<int64_t> gLive{0};

void* Allocate(std::size_t size) {
  // A request for 0 bytes takes 1, since malloc(0) may return null, which would be thrown as
  // bad_alloc.
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  gLive.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void Free(void* p) {
  // Deleting null is allowed and was never counted, so it must not lower the count.
  if (p == nullptr) return;
  gLive.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

int64_t LiveAllocations() { return gLive.load(); }

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // An exception leaving this noexcept form would end the program.
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
