// A lock for a few instructions' worth of shared state (a list's links, a
// table's count): taken by an interlocked exchange, the processor given to
// another thread while someone else holds it. Never held across a call that
// may wait.
#pragma once

#include <windows.h>

#include <atomic>

class XSpinLock {
 public:
  constexpr XSpinLock() : mBusy(false) {}
  XSpinLock(const XSpinLock&) = delete;
  XSpinLock& operator=(const XSpinLock&) = delete;

  void Lock() {
    while (mBusy.exchange(true, std::memory_order_acquire)) SwitchToThread();
  }
  void Unlock() { mBusy.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> mBusy;
};

// The spin lock held for a scope.
class StSpinLock {
 public:
  explicit StSpinLock(XSpinLock& lock) : mLock(lock) { mLock.Lock(); }
  ~StSpinLock() { mLock.Unlock(); }
  StSpinLock(const StSpinLock&) = delete;
  StSpinLock& operator=(const StSpinLock&) = delete;

 private:
  XSpinLock& mLock;
};
