// Kernel synchronisation objects: an unnamed mutex, an unnamed event and a
// scope lock. Each lock, release, signal and wait is a call on a kernel
// object (a round trip to the server under Wine), so keep them off per-job
// and per-row paths: the worker pool hands its jobs over in user space.
#pragma once

#include <windows.h>

class XSyncObj {
 public:
  virtual ~XSyncObj();
  XSyncObj(const XSyncObj&) = delete;
  XSyncObj& operator=(const XSyncObj&) = delete;

  // Waits for the object: forever when `wait` is true, not at all when false.
  // True when the object was signalled (or a mutex was abandoned by a thread
  // that ended); false on a time-out. A failed wait is shown and thrown.
  virtual bool Lock(bool wait = true);
  virtual void Unlock();

  HANDLE GetHandle() const { return mHandle; }

 protected:
  XSyncObj() : mHandle(nullptr) {}
  // Keeps a freshly created handle; a null one is shown (with the last
  // error) and thrown, so an object never exists without its kernel object.
  void Adopt(HANDLE handle, DWORD lastError, int line);

  HANDLE mHandle;
};

// An unnamed mutex, created not owned.
class XSyncMutex : public XSyncObj {
 public:
  XSyncMutex();
  void Unlock() override;
};

// An unnamed event, created non-signalled; auto-reset lets exactly one
// waiter through per SetEvent.
class XSyncEvent : public XSyncObj {
 public:
  explicit XSyncEvent(bool autoReset);
  void SetEvent();
};

// Locks an object for a scope; releases it only when the lock was obtained.
class StLock {
 public:
  explicit StLock(XSyncObj& object, bool wait = true) : mObject(object), mLocked(object.Lock(wait)) {}
  ~StLock() {
    if (mLocked) mObject.Unlock();
  }
  StLock(const StLock&) = delete;
  StLock& operator=(const StLock&) = delete;

  bool IsLocked() const { return mLocked; }

 private:
  XSyncObj& mObject;
  bool mLocked;
};
