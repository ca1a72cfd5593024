#include "MemoryMgr.h"

#include <cstring>
#include <new>

#include "UMemoryFaults.h"

namespace {
OSErr gMemError = noErr;

HandleLayout* Layout(Handle h) { return reinterpret_cast<HandleLayout*>(h); }

// Blocks carry 4 bytes more than asked for.
constexpr int32_t kSlack = 4;
}  // namespace

HGLOBAL VkxGlobalAlloc(UINT flags, SIZE_T bytes) {
  if (UMemoryFaults::ShouldFail()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return GlobalAlloc(flags, bytes);
}

HGLOBAL VkxGlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  if (UMemoryFaults::ShouldFail()) {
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

Ptr NewPtr(int32_t size) {
  if (size < 0) return nullptr;
  return static_cast<Ptr>(VkxGlobalAlloc(GMEM_FIXED, SIZE_T(size)));
}

Ptr NewPtrClear(int32_t size) {
  if (size < 0) return nullptr;
  return static_cast<Ptr>(VkxGlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, SIZE_T(size)));
}

void DisposePtr(Ptr p) {
  if (p == nullptr) return;
  // Only fixed blocks of our own are freed; a fixed block's handle is its address.
  if (GlobalHandle(p) == HGLOBAL(p)) GlobalFree(HGLOBAL(p));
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
