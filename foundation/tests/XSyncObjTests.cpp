#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "Captured.h"
#include "LException.h"
#include "UMemoryFaults.h"
#include "XSyncObj.h"

namespace {
// Runs `f` on a thread of its own and waits for it.
template <typename F>
void OnOtherThread(F f) {
  std::thread t(f);
  t.join();
}

// Whether another thread can take the mutex now (it gives it back at once).
bool OtherThreadCanTake(XSyncMutex& m) {
  bool got = false;
  OnOtherThread([&] {
    got = m.Lock(false);
    if (got) m.Unlock();
  });
  return got;
}

// An event that counts the Unlock calls it receives.
class CountingEvent : public XSyncEvent {
 public:
  CountingEvent() : XSyncEvent(false) {}
  void Unlock() override { ++mUnlocks; }
  int mUnlocks = 0;
};

// An object whose kernel handle can be swapped for a dead or missing one.
class ProbeObject : public XSyncObj {
 public:
  explicit ProbeObject(HANDLE h) { mHandle = h; }
  void Forget() { mHandle = nullptr; }
};
}  // namespace

TEST(XSyncMutex, PollOwnsAFreeMutexAndFailsOnAnOwnedOne) {
  XSyncMutex m;
  ASSERT_NE(m.GetHandle(), nullptr);
  EXPECT_TRUE(m.Lock(false));
  bool otherGot = true, otherScopeLocked = true;
  OnOtherThread([&] {
    otherGot = m.Lock(false);
    StLock lock(m, false);
    otherScopeLocked = lock.IsLocked();
  });
  EXPECT_FALSE(otherGot);
  EXPECT_FALSE(otherScopeLocked);
  // The failed scope lock released nothing: the mutex is still ours.
  EXPECT_FALSE(OtherThreadCanTake(m));
  m.Unlock();
  EXPECT_TRUE(OtherThreadCanTake(m));
}

TEST(XSyncMutex, ScopeLockReleasesOnExit) {
  XSyncMutex m;
  {
    StLock lock(m);
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_FALSE(OtherThreadCanTake(m));
  }
  EXPECT_TRUE(OtherThreadCanTake(m));
}

TEST(XSyncMutex, AbandonedMutexIsObtained) {
  XSyncMutex m;
  OnOtherThread([&] { ASSERT_TRUE(m.Lock(true)); });  // ends without releasing
  EXPECT_TRUE(m.Lock(true));
  m.Unlock();
}

TEST(XSyncEvent, AutoResetLetsOneWaiterThroughAndResets) {
  XSyncEvent e(true);
  EXPECT_FALSE(e.Lock(false));
  std::atomic<bool> released{false};
  std::thread waiter([&] {
    EXPECT_TRUE(e.Lock(true));
    released = true;
  });
  Sleep(30);
  EXPECT_FALSE(released.load());
  e.SetEvent();
  waiter.join();
  EXPECT_TRUE(released.load());
  EXPECT_FALSE(e.Lock(false));  // non-signalled again

  e.SetEvent();
  EXPECT_TRUE(e.Lock(false));
  EXPECT_FALSE(e.Lock(false));
}

TEST(XSyncEvent, ManualResetStaysSignalled) {
  XSyncEvent e(false);
  EXPECT_FALSE(e.Lock(false));
  e.SetEvent();
  EXPECT_TRUE(e.Lock(false));
  EXPECT_TRUE(e.Lock(true));
}

TEST(StLock, UnlocksOnlyWhatItObtained) {
  CountingEvent e;
  { StLock lock(e, false); EXPECT_FALSE(lock.IsLocked()); }
  EXPECT_EQ(e.mUnlocks, 0);
  e.SetEvent();
  { StLock lock(e, false); EXPECT_TRUE(lock.IsLocked()); }
  EXPECT_EQ(e.mUnlocks, 1);
}

TEST(XSyncObj, CreationFailureIsShownAndThrown) {
  struct Case { const char* what; bool mutex; const char* where; };
  for (Case c : {Case{"mutex", true, "XSyncObj\n110"}, Case{"event", false, "XSyncObj\n168"}}) {
    Captured::Clear();
    UMemoryFaults::FailNext(1);
    int32_t code = 0;
    try {
      if (c.mutex) {
        XSyncMutex m;
      } else {
        XSyncEvent e(true);
      }
    } catch (const LException& e) {
      code = e.GetErrorCode();
    }
    EXPECT_EQ(code, ERROR_NOT_ENOUGH_MEMORY) << c.what;
    auto boxes = Captured::Boxes();
    ASSERT_EQ(boxes.size(), 1u) << c.what;
    EXPECT_EQ(boxes[0].caption, "VKX API Error");
    EXPECT_NE(boxes[0].text.find(c.where), std::string::npos) << boxes[0].text;
    EXPECT_EQ(UMemoryFaults::Pending(), 0);
  }
}

TEST(XSyncObj, FailedWaitIsShownAndThrown) {
  // A handle that was closed under the object makes the wait fail.
  HANDLE h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(h, nullptr);
  CloseHandle(h);
  ProbeObject probe(h);
  int32_t code = 0;
  try {
    probe.Lock(true);
  } catch (const LException& e) {
    code = e.GetErrorCode();
  }
  probe.Forget();
  EXPECT_EQ(code, ERROR_INVALID_HANDLE);
  auto boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("XSyncObj\n67"), std::string::npos) << boxes[0].text;
}

TEST(XSyncObj, MissingHandleNeverLocks) {
  ProbeObject probe(nullptr);
  EXPECT_FALSE(probe.Lock(false));
  EXPECT_FALSE(probe.Lock(true));
  StLock lock(probe);
  EXPECT_FALSE(lock.IsLocked());
  EXPECT_TRUE(Captured::Boxes().empty());
}
