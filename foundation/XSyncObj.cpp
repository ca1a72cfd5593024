#include "XSyncObj.h"

#include "LException.h"
#include "UMemoryFaults.h"

namespace {
// Line numbers that the error box names for each failing call.
enum { kWaitLine = 67, kMutexLine = 110, kEventLine = 168 };

// A kernel object can fail to be made for want of memory: the allocation
// fault switch simulates that.
bool CreationRefused() {
  if (!UMemoryFaults::ShouldFail(UMemoryFaults::kSystemObjects)) return false;
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return true;
}
}  // namespace

XSyncObj::~XSyncObj() {
  if (mHandle != nullptr) CloseHandle(mHandle);
}

void XSyncObj::Adopt(HANDLE handle, DWORD lastError, int line) {
  if (handle != nullptr) {
    mHandle = handle;
    return;
  }
  // Without its kernel object a lock would lock nothing: never go on.
  PostAPIErrorMessage(lastError, "XSyncObj", line);
  throw LException(lastError != 0 ? int32_t(lastError) : int32_t(memFullErr));
}

bool XSyncObj::Lock(bool wait) {
  if (mHandle == nullptr) return false;
  DWORD r = WaitForSingleObject(mHandle, wait ? INFINITE : 0);
  if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) return true;
  if (r == WAIT_FAILED) {
    DWORD err = GetLastError();
    if (err != 0) {
      PostAPIErrorMessage(err, "XSyncObj", kWaitLine);
      throw LException(int32_t(err));
    }
  }
  return false;
}

void XSyncObj::Unlock() {}

XSyncMutex::XSyncMutex() {
  HANDLE h = CreationRefused() ? nullptr : CreateMutexA(nullptr, FALSE, nullptr);
  Adopt(h, h != nullptr ? 0 : GetLastError(), kMutexLine);
}

void XSyncMutex::Unlock() { ReleaseMutex(mHandle); }

XSyncEvent::XSyncEvent(bool autoReset) {
  HANDLE h = CreationRefused() ? nullptr : CreateEventA(nullptr, autoReset ? FALSE : TRUE, FALSE, nullptr);
  Adopt(h, h != nullptr ? 0 : GetLastError(), kEventLine);
}

void XSyncEvent::SetEvent() { ::SetEvent(mHandle); }
