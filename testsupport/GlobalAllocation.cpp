// The replaced global allocation functions of the test programs (see
// AllocationHooks.h). In the test main's library: every test program links
// them in place of the runtime's own forms.
#include <malloc.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "AllocationHooks.h"
#include "UMemoryFaults.h"

using AllocationHooks::gLiveBlocks;

namespace {
// Where the blocks made while tracing was on were made, for the ones not yet
// freed (VKX_TRACE_LEFT): an open-addressed table of addresses and their
// callers, which is never allocated from the heap it watches.
constexpr size_t kTraceSlots = size_t(1) << 16;
constexpr int kTraceFrames = 12;
struct TracedBlock {
  void* block;
  void* frames[kTraceFrames];
};
TracedBlock gTraced[kTraceSlots];
std::atomic<bool> gTracing{false};
std::atomic_flag gTraceLock = ATOMIC_FLAG_INIT;

struct StTraceLock {
  StTraceLock() {
    while (gTraceLock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~StTraceLock() { gTraceLock.clear(std::memory_order_release); }
};

size_t TraceSlot(const void* p) { return (reinterpret_cast<uintptr_t>(p) >> 4) * 2654435761u % kTraceSlots; }

void TraceMade(void* p) {
  if (!gTracing.load(std::memory_order_relaxed) || p == nullptr) return;
  TracedBlock b{p, {}};
  CaptureStackBackTrace(2, kTraceFrames, b.frames, nullptr);
  StTraceLock lock;
  for (size_t i = TraceSlot(p), n = 0; n < kTraceSlots; i = (i + 1) % kTraceSlots, ++n) {
    if (gTraced[i].block == nullptr || gTraced[i].block == p) {
      gTraced[i] = b;
      return;
    }
  }
}

void TraceFreed(void* p) {
  if (!gTracing.load(std::memory_order_relaxed) || p == nullptr) return;
  StTraceLock lock;
  // Remove, then put back the entries of the run after it (open addressing).
  size_t i = TraceSlot(p);
  for (size_t n = 0; n < kTraceSlots && gTraced[i].block != p; ++n) {
    if (gTraced[i].block == nullptr) return;
    i = (i + 1) % kTraceSlots;
  }
  if (gTraced[i].block != p) return;
  gTraced[i].block = nullptr;
  for (size_t j = (i + 1) % kTraceSlots; gTraced[j].block != nullptr; j = (j + 1) % kTraceSlots) {
    TracedBlock moved = gTraced[j];
    gTraced[j].block = nullptr;
    for (size_t k = TraceSlot(moved.block);; k = (k + 1) % kTraceSlots) {
      if (gTraced[k].block == nullptr) {
        gTraced[k] = moved;
        break;
      }
    }
  }
}

// Whether this allocation (of the C++ allocator, or the runtime's) is to be
// refused; the thread's exemption is only looked at while a failure is
// pending. With VKX_TRACE_REFUSALS set in the environment each refusal
// prints where it landed.
bool Refused(UMemoryFaults::Kind kind = UMemoryFaults::kObjects) {
  const bool refused = UMemoryFaults::Pending() > 0 && !AllocationHooks::InTestAllocations() &&
                       UMemoryFaults::ShouldFail(kind);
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

// The C runtime's allocation functions (the program's malloc, calloc and
// realloc are below).
template <typename F>
F RuntimeFunction(std::atomic<F>& kept, const char* name) {
  F f = kept.load(std::memory_order_acquire);
  if (f == nullptr) {
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), name)));
    kept.store(f, std::memory_order_release);
  }
  return f;
}

using MallocFunction = void* (*)(size_t);
using CallocFunction = void* (*)(size_t, size_t);
using ReallocFunction = void* (*)(void*, size_t);
std::atomic<MallocFunction> gMalloc{nullptr};
std::atomic<CallocFunction> gCalloc{nullptr};
std::atomic<ReallocFunction> gRealloc{nullptr};

void* Allocate(std::size_t size) noexcept {
  if (Refused()) return nullptr;
  void* p = RuntimeFunction(gMalloc, "malloc")(size != 0 ? size : 1);
  if (p != nullptr) gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
  TraceMade(p);
  return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  if (Refused()) return nullptr;
  void* p = _aligned_malloc(size != 0 ? size : 1, static_cast<std::size_t>(alignment));
  if (p != nullptr) gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
  TraceMade(p);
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
  TraceFreed(p);
  gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}

void FreeAligned(void* p) noexcept {
  if (p == nullptr) return;
  TraceFreed(p);
  gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
  _aligned_free(p);
}
}  // namespace

namespace AllocationHooks {
void TraceLeft() {
  if (std::getenv("VKX_TRACE_LEFT") == nullptr) return;
  StTraceLock lock;
  for (TracedBlock& b : gTraced) b.block = nullptr;
  gTracing.store(true);
}

void PrintLeft(const char* what) {
  if (!gTracing.exchange(false) || what == nullptr) return;
  StTraceLock lock;
  const uintptr_t base = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
  std::fflush(stdout);
  for (TracedBlock& b : gTraced) {
    if (b.block == nullptr) continue;
    // The callers as offsets into the program, to be resolved with its
    // symbols (nm -C, the image base added).
    char line[kTraceFrames * 20 + 256];
    size_t used = size_t(std::snprintf(line, sizeof line, "VKX-LEFT %.200s:", what));
    for (void* f : b.frames) {
      if (f == nullptr || used >= sizeof line) continue;
      used += size_t(std::snprintf(line + used, sizeof line - used, " +%llx",
                                   static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(f) - base)));
    }
    std::fputs(line, stdout);
    std::fputs("\n", stdout);
    b.block = nullptr;
  }
  std::fflush(stdout);
}
}  // namespace AllocationHooks

// The runtime's allocation functions, as the program's code calls them (the
// runtime's own storage of a thread, the records of exceptions, the threads
// library): refused as UMemoryFaults::kRuntime, else the C runtime's. Their
// blocks are the runtime's and are not counted; free stays the C runtime's.
extern "C" void* malloc(size_t size) {
  if (Refused(UMemoryFaults::kRuntime)) return nullptr;
  return RuntimeFunction(gMalloc, "malloc")(size);
}

extern "C" void* calloc(size_t count, size_t size) {
  if (Refused(UMemoryFaults::kRuntime)) return nullptr;
  return RuntimeFunction(gCalloc, "calloc")(count, size);
}

extern "C" void* realloc(void* block, size_t size) {
  // A block made smaller, or given back, is never refused.
  if (block == nullptr || size > _msize(block)) {
    if (Refused(UMemoryFaults::kRuntime)) return nullptr;
  }
  return RuntimeFunction(gRealloc, "realloc")(block, size);
}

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
