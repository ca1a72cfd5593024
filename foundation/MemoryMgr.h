// Mac-style relocatable handles and pointer blocks over Win32 global memory.
#pragma once

#include <cstdint>

#include "MacTypes.h"

// The record a Handle points at. Its first field is the data address, so a
// Handle dereferenced once yields the bytes.
struct HandleLayout {
  void* data;
  HGLOBAL memory;    // null for an empty or resource-backed handle
  HRSRC resource;    // non-null exactly while the handle is resource-backed
  int32_t resSize;   // size of the resource data while resource-backed
};

Handle NewHandle(int32_t size);
void DisposeHandle(Handle h);
int32_t GetHandleSize(Handle h);
void SetHandleSize(Handle h, int32_t newSize);
OSErr HandToHand(Handle* h);
uint8_t HGetState(Handle h);
void HSetState(Handle h, uint8_t state);
inline void HLock(Handle) {}
inline void HUnlock(Handle) {}
inline void HLockHi(Handle) {}
// The last error of the calling thread's memory calls (each thread has its own).
OSErr MemError();
void SetMemError(OSErr err);
void BlockMoveData(const void* src, void* dst, int32_t count);
inline void BlockMove(const void* src, void* dst, int32_t count) { BlockMoveData(src, dst, count); }
Ptr NewPtr(int32_t size);
Ptr NewPtrClear(int32_t size);
void DisposePtr(Ptr p);
// The pointer blocks made and not yet disposed, of every thread: a test
// checks with it that an operation leaves none behind.
int64_t LivePointerBlocks();

// Large pointer blocks (kFreeBlockMinBytes and up) are rounded up to their
// size class (eighths of a power of two) and, once disposed, kept for reuse
// by later NewPtr/NewPtrClear calls of their class, up to kFreeBlockSlots
// blocks and kFreeBlockMaxBytes bytes in all (the oldest go first). Fresh
// pages are dear to touch; frame-sized maps are allocated on every frame.
constexpr int32_t kFreeBlockMinBytes = 256 * 1024;
constexpr int32_t kFreeBlockSlots = 16;
constexpr int64_t kFreeBlockMaxBytes = int64_t(64) << 20;
// The byte size a block of `size` bytes is given (size itself below the
// large blocks, and where rounding would leave 31 bits).
int32_t FreeBlockClass(int32_t size);
// The bytes and blocks kept for reuse now.
int64_t CachedFreeBlockBytes();
int32_t CachedFreeBlocks();
// Frees every kept block (also done when the system refuses a large block).
void PurgeFreeBlocks();

// The byte size of a block of n elements of `size` bytes (one element's
// worth for none), or -1 when n is negative or the size does not fit 31 bits.
inline int32_t PtrArrayBytes(int64_t n, int64_t size) {
  if (n < 0 || n > INT32_MAX) return -1;
  const int64_t bytes = (n > 0 ? n : 1) * size;
  return bytes > INT32_MAX ? -1 : static_cast<int32_t>(bytes);
}

// A pointer block of n elements of T (contents not set), or null when n is
// negative, the size does not fit 31 bits or the memory cannot be had. No
// elements still get a block. Freed with DisposePtr.
template <typename T>
T* NewPtrArray(int64_t n) {
  const int32_t bytes = PtrArrayBytes(n, sizeof(T));
  return bytes < 0 ? nullptr : reinterpret_cast<T*>(NewPtr(bytes));
}

// The same, every byte 0.
template <typename T>
T* NewPtrArrayClear(int64_t n) {
  const int32_t bytes = PtrArrayBytes(n, sizeof(T));
  return bytes < 0 ? nullptr : reinterpret_cast<T*>(NewPtrClear(bytes));
}

// A scratch block that a renderer asks for anew on every frame (contents not
// set; freed with DisposePtr), or null: at least kFreeBlockMinBytes, so that
// once disposed it is kept and the next frame's scratch gets the same pages
// back. A smaller block from the system comes back as fresh pages after
// every free, and each page's first write faults (under Wine about 12 us).
inline Ptr NewScratchPtr(int64_t bytes) {
  if (bytes < 0 || bytes > INT32_MAX) return nullptr;
  return NewPtr(bytes < kFreeBlockMinBytes ? kFreeBlockMinBytes : static_cast<int32_t>(bytes));
}

// A resource-backed handle over the module's read-only data.
Handle HandleFromResource(HRSRC resource, void* data, int32_t size);
// Copies a resource-backed handle's bytes into own memory (-108 on failure,
// the handle then stays resource-backed).
void FlattenResourceHandle(Handle h);
inline bool IsResourceHandle(Handle h) {
  return h != nullptr && reinterpret_cast<HandleLayout*>(h)->resource != nullptr;
}

enum : uint8_t { kHandleResourceBit = 0x20, kHandleLockedBit = 0x80 };

// The host's table of memory routines. Nothing in this system fills it.
struct MemoryPool {
  typedef Handle (*NewHandleProc)(int32_t);
  typedef void (*DisposeHandleProc)(Handle);
  typedef int32_t (*GetHandleSizeProc)(Handle);
  typedef int16_t (*SetHandleSizeProc)(Handle, int32_t);

  NewHandleProc newHandle = nullptr;
  DisposeHandleProc disposeHandle = nullptr;
  GetHandleSizeProc getHandleSize = nullptr;
  SetHandleSizeProc setHandleSize = nullptr;

  MemoryPool() = default;
  bool Loaded() const { return newHandle != nullptr; }
};

// Global memory allocation used by the platform layer; honours the fault
// injection switch. Answers null (with the last error set) on failure.
HGLOBAL VkxGlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL VkxGlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
