#include "MemoryMgr.h"

#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include "UMemoryFaults.h"
#include "XThreadValue.h"

namespace {
// The last error of the memory calls, one for each thread: a host may call
// the program from several threads (one at a time), and a pool's workers
// allocate too, so one thread's failure never shows as another's. (A slot
// of the system's: the runtime's thread-local storage would cost a thread's
// first memory call a block of the runtime's.)
XThreadValue<OSErr> gMemError{noErr};
// The pointer blocks made and not yet disposed (kept ones count as disposed).
std::atomic<int64_t> gLivePointerBlocks{0};

HandleLayout* Layout(Handle h) { return reinterpret_cast<HandleLayout*>(h); }

// Blocks carry 4 bytes more than asked for.
constexpr int32_t kSlack = 4;

// Large pointer blocks come from fresh pages, and the first write into each
// page of a fresh block is dear (under Wine about 20 ms for a frame-sized
// map of 2.8 MB). Renderers allocate such maps on every frame, so the
// largest recently freed blocks are kept and handed out again. A block's
// size is rounded up to its class (eighths of its power of two), so a block
// serves every later request of its class; a request may also take a block
// up to a quarter larger than its class. The cache holds at most
// kFreeBlockSlots blocks and kFreeBlockMaxBytes bytes, the oldest going
// first. The lock is a spin flag held for a scan of the slots only (never
// while the system allocates or frees), so no thread waits on a kernel object.
struct FreeBlock {
  void* block;
  int32_t capacity;
  uint32_t age;  // when it was freed; lower is older
};

FreeBlock gFreeBlocks[kFreeBlockSlots] = {};
int64_t gFreeBytes = 0;
uint32_t gFreeClock = 0;
std::atomic_flag gFreeLock = ATOMIC_FLAG_INIT;

class StFreeBlockLock {
 public:
  StFreeBlockLock() {
    while (gFreeLock.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  ~StFreeBlockLock() { gFreeLock.clear(std::memory_order_release); }
  StFreeBlockLock(const StFreeBlockLock&) = delete;
  StFreeBlockLock& operator=(const StFreeBlockLock&) = delete;
};

// A cached block of `capacity` to `capacity` + a quarter, the smallest that
// fits, taken out of the cache; null when there is none.
void* TakeFreeBlock(int32_t capacity) {
  const int64_t most = int64_t(capacity) + capacity / 4;
  StFreeBlockLock lock;
  FreeBlock* best = nullptr;
  for (FreeBlock& f : gFreeBlocks) {
    if (f.block == nullptr || f.capacity < capacity || f.capacity > most) continue;
    if (best == nullptr || f.capacity < best->capacity) best = &f;
  }
  if (best == nullptr) return nullptr;
  void* block = best->block;
  gFreeBytes -= best->capacity;
  *best = FreeBlock{};
  return block;
}

// Keeps a freed block of `capacity` bytes, pushing out the oldest blocks
// while the slots or the byte bound are exceeded. Answers the blocks pushed
// out (at most every slot's, and the block itself when it cannot be kept),
// which the caller frees outside the lock.
int32_t KeepFreeBlock(void* block, int32_t capacity, void** pushedOut) {
  int32_t out = 0;
  StFreeBlockLock lock;
  for (;;) {
    FreeBlock* empty = nullptr;
    FreeBlock* oldest = nullptr;
    for (FreeBlock& f : gFreeBlocks) {
      if (f.block == nullptr) {
        if (empty == nullptr) empty = &f;
      } else if (oldest == nullptr || int32_t(f.age - oldest->age) < 0) {
        oldest = &f;
      }
    }
    if (empty != nullptr && gFreeBytes + capacity <= kFreeBlockMaxBytes) {
      *empty = FreeBlock{block, capacity, gFreeClock++};
      gFreeBytes += capacity;
      return out;
    }
    if (oldest == nullptr) {
      pushedOut[out++] = block;
      return out;
    }
    pushedOut[out++] = oldest->block;
    gFreeBytes -= oldest->capacity;
    *oldest = FreeBlock{};
  }
}

void FreeOwnBlock(void* block) { GlobalFree(HGLOBAL(block)); }

// A fixed block of `size` bytes (rounded up to its class when large), from
// the cache when it holds one; GMEM_ZEROINIT clears the bytes asked for.
// An injected failure fails before the cache is asked.
Ptr NewFixedBlock(int32_t size, UINT flags) {
  if (size < 0) return nullptr;
  if (UMemoryFaults::ShouldFail(UMemoryFaults::kBlocks)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (size < kFreeBlockMinBytes) return static_cast<Ptr>(GlobalAlloc(flags, SIZE_T(size)));
  const int32_t capacity = FreeBlockClass(size);
  if (void* block = TakeFreeBlock(capacity)) {
    if (flags & GMEM_ZEROINIT) std::memset(block, 0, size_t(size));
    return static_cast<Ptr>(block);
  }
  HGLOBAL block = GlobalAlloc(flags, SIZE_T(capacity));
  if (block == nullptr && CachedFreeBlockBytes() > 0) {
    // Memory is short: give the kept blocks back and try once more.
    PurgeFreeBlocks();
    block = GlobalAlloc(flags, SIZE_T(capacity));
  }
  return static_cast<Ptr>(block);
}
}  // namespace

int32_t FreeBlockClass(int32_t size) {
  if (size < kFreeBlockMinBytes) return size;
  int32_t top = 30;
  while ((int64_t(1) << top) > size) --top;
  const int64_t step = int64_t(1) << (top - 3);
  const int64_t rounded = (int64_t(size) + step - 1) / step * step;
  return rounded > INT32_MAX ? size : int32_t(rounded);
}

int64_t CachedFreeBlockBytes() {
  StFreeBlockLock lock;
  return gFreeBytes;
}

int32_t CachedFreeBlocks() {
  StFreeBlockLock lock;
  int32_t n = 0;
  for (const FreeBlock& f : gFreeBlocks) n += f.block != nullptr ? 1 : 0;
  return n;
}

void PurgeFreeBlocks() {
  void* blocks[kFreeBlockSlots];
  int32_t n = 0;
  {
    StFreeBlockLock lock;
    for (FreeBlock& f : gFreeBlocks) {
      if (f.block != nullptr) blocks[n++] = f.block;
      f = FreeBlock{};
    }
    gFreeBytes = 0;
  }
  for (int32_t i = 0; i < n; ++i) FreeOwnBlock(blocks[i]);
}

HGLOBAL VkxGlobalAlloc(UINT flags, SIZE_T bytes) {
  if (UMemoryFaults::ShouldFail(UMemoryFaults::kBlocks)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return GlobalAlloc(flags, bytes);
}

HGLOBAL VkxGlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  if (UMemoryFaults::ShouldFail(UMemoryFaults::kBlocks)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return GlobalReAlloc(mem, bytes, flags);
}

OSErr MemError() { return gMemError; }
void SetMemError(OSErr err) { gMemError = err; }

Handle NewHandle(int32_t size) {
  if (size < 0) {
    gMemError = memFullErr;
    return nullptr;
  }
  HandleLayout* rec = new (std::nothrow) HandleLayout{nullptr, nullptr, nullptr, 0};
  if (rec == nullptr) {
    gMemError = memFullErr;
    return nullptr;
  }
  gMemError = noErr;
  HGLOBAL mem = VkxGlobalAlloc(GMEM_MOVEABLE, SIZE_T(size) + kSlack);
  void* data = mem != nullptr ? GlobalLock(mem) : nullptr;
  if (data == nullptr) {
    if (mem != nullptr) GlobalFree(mem);
    gMemError = memFullErr;
  } else {
    rec->memory = mem;
    rec->data = data;
  }
  return reinterpret_cast<Handle>(rec);
}

void DisposeHandle(Handle h) {
  if (h == nullptr) return;
  HandleLayout* rec = Layout(h);
  if (rec->resource == nullptr && rec->memory != nullptr) {
    GlobalUnlock(rec->memory);
    GlobalFree(rec->memory);
  }
  delete rec;
}

int32_t GetHandleSize(Handle h) {
  if (h == nullptr) return 0;
  HandleLayout* rec = Layout(h);
  if (rec->resource != nullptr) return rec->resSize;
  if (rec->memory == nullptr) return 0;
  return int32_t(GlobalSize(rec->memory)) - kSlack;
}

void SetHandleSize(Handle h, int32_t newSize) {
  if (h == nullptr) return;
  gMemError = noErr;
  HandleLayout* rec = Layout(h);
  if (rec->resource != nullptr) return;
  if (newSize < 0) {
    gMemError = memFullErr;
    return;
  }
  if (rec->memory != nullptr && newSize == GetHandleSize(h)) return;
  if (rec->memory == nullptr) {
    HGLOBAL mem = VkxGlobalAlloc(GMEM_MOVEABLE, SIZE_T(newSize) + kSlack);
    if (mem == nullptr) {
      gMemError = memFullErr;
      return;
    }
    rec->memory = mem;
  } else {
    GlobalUnlock(rec->memory);
    HGLOBAL mem = VkxGlobalReAlloc(rec->memory, SIZE_T(newSize) + kSlack, GMEM_MOVEABLE);
    if (mem == nullptr) {
      gMemError = memFullErr;
      rec->data = GlobalLock(rec->memory);
      return;
    }
    rec->memory = mem;
  }
  rec->data = GlobalLock(rec->memory);
}

OSErr HandToHand(Handle* h) {
  if (h == nullptr) return paramErr;
  Handle src = *h;
  int32_t size = GetHandleSize(src);
  Handle copy = NewHandle(size);
  if (copy == nullptr || *copy == nullptr) {
    // Nothing copied; the caller keeps the source handle.
    DisposeHandle(copy);
    gMemError = memFullErr;
    return memFullErr;
  }
  if (size > 0) std::memcpy(*copy, *src, size_t(size));
  *h = copy;
  return gMemError;
}

uint8_t HGetState(Handle h) {
  if (h == nullptr) return 0;
  return Layout(h)->resource != nullptr ? kHandleResourceBit : 0;
}

void HSetState(Handle, uint8_t) {}

void BlockMoveData(const void* src, void* dst, int32_t count) {
  if (count > 0) std::memmove(dst, src, size_t(count));
}

namespace {
// A pointer block made, counted among the live ones.
Ptr Counted(Ptr p) {
  if (p != nullptr) gLivePointerBlocks.fetch_add(1, std::memory_order_relaxed);
  return p;
}
}  // namespace

Ptr NewPtr(int32_t size) { return Counted(NewFixedBlock(size, GMEM_FIXED)); }

Ptr NewPtrClear(int32_t size) { return Counted(NewFixedBlock(size, GMEM_FIXED | GMEM_ZEROINIT)); }

int64_t LivePointerBlocks() { return gLivePointerBlocks.load(std::memory_order_relaxed); }

void DisposePtr(Ptr p) {
  if (p == nullptr) return;
  // Only fixed blocks of our own are freed; a fixed block's handle is its address.
  if (GlobalHandle(p) != HGLOBAL(p)) return;
  gLivePointerBlocks.fetch_sub(1, std::memory_order_relaxed);
  const SIZE_T size = GlobalSize(HGLOBAL(p));
  if (size < SIZE_T(kFreeBlockMinBytes) || size > SIZE_T(kFreeBlockMaxBytes) ||
      FreeBlockClass(int32_t(size)) != int32_t(size)) {
    GlobalFree(HGLOBAL(p));
    return;
  }
  void* pushedOut[kFreeBlockSlots + 1];
  const int32_t n = KeepFreeBlock(p, int32_t(size), pushedOut);
  for (int32_t i = 0; i < n; ++i) FreeOwnBlock(pushedOut[i]);
}

Handle HandleFromResource(HRSRC resource, void* data, int32_t size) {
  HandleLayout* rec = new (std::nothrow) HandleLayout{data, nullptr, resource, size};
  if (rec == nullptr) {
    gMemError = memFullErr;
    return nullptr;
  }
  return reinterpret_cast<Handle>(rec);
}

void FlattenResourceHandle(Handle h) {
  if (!IsResourceHandle(h)) return;
  HandleLayout* rec = Layout(h);
  HGLOBAL mem = VkxGlobalAlloc(GMEM_MOVEABLE, SIZE_T(rec->resSize) + kSlack);
  void* data = mem != nullptr ? GlobalLock(mem) : nullptr;
  if (data == nullptr) {
    if (mem != nullptr) GlobalFree(mem);
    gMemError = memFullErr;
    return;
  }
  if (rec->resSize > 0) std::memcpy(data, rec->data, size_t(rec->resSize));
  rec->memory = mem;
  rec->data = data;
  rec->resource = nullptr;
  rec->resSize = 0;
  gMemError = noErr;
}
