// The replaced global allocation functions of the test programs (see
// AllocationHooks.h). In the test main's library: every test program links
// them in place of the runtime's own forms.
#include <malloc.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "AllocationHooks.h"
#include "UMemoryFaults.h"

using AllocationHooks::gLiveBlocks;

namespace {
// Whether this allocation is to be refused; the thread's exemption is only
// looked at while a failure is pending. With VKX_TRACE_REFUSALS set in the
// environment each refusal prints where it landed.
bool Refused() {
  const bool refused = UMemoryFaults::Pending() > 0 && !AllocationHooks::InTestAllocations() &&
                       UMemoryFaults::ShouldFail(UMemoryFaults::kObjects);
  if (refused && std::getenv("VKX_TRACE_REFUSALS") != nullptr) {
    // Where a sweep's refusal lands: the callers' return addresses, to be
    // resolved with the program's symbols (nm -C).
    void* frames[24];
    const USHORT n = CaptureStackBackTrace(1, 24, frames, nullptr);
    char line[24 * 20 + 16] = "VKX-REFUSED:";
    size_t used = std::strlen(line);
    for (USHORT i = 0; i < n; ++i) used += size_t(std::snprintf(line + used, sizeof line - used, " %p", frames[i]));
    std::fflush(stdout);
    std::fputs(line, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }
  return refused;
}

void* Allocate(std::size_t size) noexcept {
  if (Refused()) return nullptr;
  void* p = std::malloc(size != 0 ? size : 1);
  if (p != nullptr) gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  if (Refused()) return nullptr;
  void* p = _aligned_malloc(size != 0 ? size : 1, static_cast<std::size_t>(alignment));
  if (p != nullptr) gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void* AllocateOrThrow(std::size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* AllocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
  void* p = AllocateAligned(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void Free(void* p) noexcept {
  if (p == nullptr) return;
  gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}

void FreeAligned(void* p) noexcept {
  if (p == nullptr) return;
  gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
  _aligned_free(p);
}
}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return AllocateAlignedOrThrow(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateAlignedOrThrow(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, a);
}

void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { FreeAligned(p); }
