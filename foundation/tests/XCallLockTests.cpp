// The program's call lock: one holder at a time with levels for it, waiters
// that answer the messages sent to them, turns in the order threads came
// (the holder coming back after those that waited), every level let go and
// taken back, nothing owed to a thread the system does not run, and the
// notices held while the program's lock is held.
// Orderings come from events, the lock's own state and its seams, never from
// sleeps; a wait that could hang is bounded and fails the test instead, and
// a test that fails lets go of what it holds, so that its threads end.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Captured.h"
#include "UMemoryFaults.h"
#include "UMessageBox.h"
#include "XCallLock.h"

namespace {

constexpr DWORD kBound = 30000;

// Waits, bounded, until `done` holds, looking every millisecond.
template <typename Done>
bool Until(Done done, DWORD bound = kBound) {
  const ULONGLONG until = GetTickCount64() + bound;
  while (!done()) {
    if (GetTickCount64() > until) return false;
    Sleep(1);
  }
  return true;
}

double Ms() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return double(count.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// A thread of the test's that is always ended by the end of the test, a
// failed one included: its destructor lets go of the lock the test's thread
// holds (the thread may wait for it), tells it to stop, and waits for it,
// bounded; one that does not end is reported and ended.
class TestThread {
 public:
  TestThread(std::function<void()> body, XCallLock* lock = nullptr) : mBody(std::move(body)), mLock(lock) {
    mHandle = CreateThread(nullptr, 0, &Run, this, 0, &mId);
  }
  ~TestThread() { End(); }
  void End() {
    if (mHandle == nullptr) return;
    mStop = true;
    if (mLock != nullptr) mLock->LetGo();
    if (WaitForSingleObject(mHandle, kBound) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "a thread of the test did not end";
      TerminateThread(mHandle, 1);
      WaitForSingleObject(mHandle, kBound);
    }
    CloseHandle(mHandle);
    mHandle = nullptr;
  }
  bool Stopping() const { return mStop.load(); }
  DWORD Id() const { return mId; }
  HANDLE Handle() const { return mHandle; }

 private:
  static DWORD WINAPI Run(void* self) {
    static_cast<TestThread*>(self)->mBody();
    return 0;
  }
  std::function<void()> mBody;
  XCallLock* mLock;
  HANDLE mHandle = nullptr;
  DWORD mId = 0;
  std::atomic<bool> mStop{false};
};

TEST(CallLock, OneHolderAtATimeWithLevelsForTheHolder) {
  XCallLock lock;
  constexpr int kThreads = 4, kRounds = 3000;
  std::atomic<int> inside{0}, overlaps{0}, wrongLevels{0}, rounds{0};
  {
    std::vector<std::unique_ptr<TestThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back(new TestThread([&] {
        for (int r = 0; r < kRounds; ++r) {
          lock.Enter();
          if (inside.fetch_add(1) != 0) ++overlaps;
          lock.Enter();
          if (lock.Levels() != 2 || !lock.HeldHere()) ++wrongLevels;
          lock.Leave();
          if (lock.Levels() != 1) ++wrongLevels;
          inside.fetch_sub(1);
          ++rounds;
          lock.Leave();
          if (lock.HeldHere() || lock.Levels() != 0) ++wrongLevels;
        }
      }));
    }
  }
  EXPECT_EQ(rounds.load(), kThreads * kRounds);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(wrongLevels.load(), 0);
  EXPECT_FALSE(lock.HasWaiters());
}

// A window of a thread of the test's whose procedure records what it was
// sent and whether its thread held the lock then.
struct SentRecord {
  std::atomic<int> sent{0};
  std::atomic<bool> heldWhenSent{false};
  XCallLock* lock = nullptr;
};
SentRecord* gSent = nullptr;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_APP && gSent != nullptr) {
    gSent->heldWhenSent = gSent->lock->HeldHere();
    ++gSent->sent;
    return 7;
  }
  return DefWindowProcA(window, message, w, l);
}

// A window of the calling thread of a class of the test's (registered the
// first time).
HWND MakeTestWindow(const char* className, WNDPROC procedure) {
  WNDCLASSA known = {};
  if (GetClassInfoA(GetModuleHandleA(nullptr), className, &known) == 0) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = className;
    if (RegisterClassA(&wc) == 0) return nullptr;
  }
  return CreateWindowA(className, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

HWND MakeRecordingWindow() { return MakeTestWindow("VKX:CallLockTest", &RecordingProc); }

// The holder sends to a window of a thread that waits for the lock: the
// waiting thread answers (a critical section's waiter would not, and the
// holder would wait for ever).
TEST(CallLock, AWaitingThreadAnswersTheMessagesSentToIt) {
  XCallLock lock;
  SentRecord record;
  record.lock = &lock;
  gSent = &record;
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> got{false};
  lock.Enter();
  TestThread waiter(
      [&] {
        window = MakeRecordingWindow();
        lock.Enter();
        got = true;
        lock.Leave();
        DestroyWindow(window);
      },
      &lock);
  ASSERT_TRUE(Until([&] { return lock.HasWaiters(); }));
  DWORD_PTR answer = 0;
  const LRESULT sent = SendMessageTimeoutA(window, WM_APP, 0, 0, SMTO_NORMAL, kBound, &answer);
  EXPECT_NE(sent, 0) << "the waiting thread did not answer";
  EXPECT_EQ(answer, 7u);
  EXPECT_EQ(record.sent.load(), 1);
  EXPECT_FALSE(record.heldWhenSent.load());
  EXPECT_FALSE(got.load());
  lock.Leave();
  waiter.End();
  EXPECT_TRUE(got.load());
  gSent = nullptr;
}

// A window of a thread of the test's whose procedure runs what the test
// puts in gProcedure when it is sent WM_APP + 1 (cleared as the test ends,
// however it ends, by a ProcedureScope).
std::function<void()> gProcedure;
std::atomic<bool> gInProcedure{false};

struct ProcedureScope {
  ~ProcedureScope() { gProcedure = nullptr; }
};

LRESULT CALLBACK RunningProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_APP + 1) {
    struct Out {
      ~Out() { gInProcedure = false; }
    } out;
    gInProcedure = true;
    if (gProcedure) gProcedure();
    return 1;
  }
  return DefWindowProcA(window, message, w, l);
}

HWND MakeRunningWindow() { return MakeTestWindow("VKX:CallLockRunning", &RunningProc); }

// Sends WM_APP + 1 to a window from a thread of its own, bounded.
class Sender {
 public:
  explicit Sender(HWND window)
      : mThread([window] { SendMessageTimeoutA(window, WM_APP + 1, 0, 0, SMTO_NORMAL, kBound, nullptr); }) {}
  void End() { mThread.End(); }

 private:
  TestThread mThread;
};

// A thread with a window that waits for `lock` (Enter, or TakeBack when
// `comingBack`) and holds it until told to let go. Its end lets go of the
// lock the test's thread holds, so that a test that fails does not hang.
class WaitingThread {
 public:
  WaitingThread(XCallLock& lock, bool comingBack = false)
      : mLock(lock), mThread([this, comingBack] { Body(comingBack); }, &lock) {
    Until([&] { return mMade.load(); });
  }
  HWND Window() const { return mWindow; }
  bool Holds() const { return mHolds.load(); }
  void LetGo() { mLetGo = true; }
  DWORD Id() const { return mThread.Id(); }
  HANDLE Handle() const { return mThread.Handle(); }
  // When it asked for the lock, and how long it waited (Ms()).
  double AskedAt() const { return mAskedAt.load(); }
  double Waited() const { return mWaited.load(); }
  void End() {
    mLetGo = true;
    mThread.End();
  }
  ~WaitingThread() { End(); }

 private:
  void Body(bool comingBack) {
    mWindow = MakeRunningWindow();
    mAskedAt = Ms();
    mMade = true;
    if (comingBack) mLock.TakeBack(1);
    else mLock.Enter();
    mWaited = Ms() - mAskedAt.load();
    mHolds = true;
    Until([&] { return mLetGo.load() || mThread.Stopping(); });
    mHolds = false;
    mLock.Leave();
    DestroyWindow(mWindow);
  }
  XCallLock& mLock;
  std::atomic<HWND> mWindow{nullptr};
  std::atomic<double> mAskedAt{0}, mWaited{0};
  std::atomic<bool> mMade{false}, mHolds{false}, mLetGo{false};
  TestThread mThread;  // last: it starts once the rest is made
};

// The seams the tests below hold threads at.
struct SeamPoints {
  // A thread that suspends itself as it is woken for the `suspendOn`-th
  // time (a woken waiter the system then does not run).
  std::atomic<DWORD> suspendee{0};
  std::atomic<int> suspendOn{0}, wakes{0};
  std::atomic<bool> suspending{false};
  // Before its `pauseOn`-th wake is looked at, the suspendee waits for
  // `resumeLooking`.
  std::atomic<int> pauseOn{0};
  HANDLE resumeLooking = nullptr;
  // A releasing thread held inside its wake until `letWakeGo`.
  std::atomic<DWORD> heldWaker{0};
  HANDLE inWake = nullptr, letWakeGo = nullptr;
  // A thread that calls, and one that looks only once that thread has
  // decided on its next call, the caller held meanwhile until the looker
  // has looked: the caller wins every race.
  std::atomic<DWORD> caller{0}, looker{0};
  std::atomic<bool> lookerWaits{false};
  HANDLE mayLook = nullptr, looked = nullptr;
  // The races between them: when the looker was in the queue and the caller
  // last let go (Ms()), whether that let-go woke the looker, and the
  // caller's next decisions that came within kStepBack of it while the
  // looker had waited kStarvedAfter: how many, and how many took the lock.
  std::atomic<double> lookerQueuedAt{0}, callerLeftAt{0};
  std::atomic<bool> callerWokeLooker{false}, callerDecisionDue{false};
  std::atomic<int> racesInTime{0}, racesTaken{0};
  // The suspendee's decisions.
  std::atomic<int> suspendeeDecisions{0};
  // Threads held before every look at the lock until `resumeLooking`, so
  // that only a wake can let them in; and the waiter the last wake was for.
  std::atomic<DWORD> heldLookers[2] = {};
  std::atomic<DWORD> lastWoken{0};
  // The waiters the releases chose to wake, in order.
  static constexpr int kWakesKept = 16;
  std::atomic<DWORD> woken[kWakesKept] = {};
  std::atomic<int> wakesChosen{0};
  // Threads held before every look at the lock but their first, each until
  // its gate opens: only a thread the test lets look can take the lock. How
  // many times a thread came to its gate.
  struct Gate {
    std::atomic<DWORD> thread{0};
    HANDLE open = nullptr;
    std::atomic<int> reached{0};
  };
  Gate gates[3];
  // A thread held before its first look until `mayAsk` (`heldAsking` set
  // once it is).
  std::atomic<DWORD> heldAsker{0};
  HANDLE heldAsking = nullptr, mayAsk = nullptr;
  // A thread whose decisions are counted, the first one timed (Ms()); the
  // gate it opens as it makes that one (none when -1).
  std::atomic<DWORD> timedAsker{0};
  std::atomic<int> timedDecisions{0};
  std::atomic<double> firstDecidedAt{0};
  std::atomic<bool> firstTook{false};
  std::atomic<int> openOnFirstDecision{-1};

  // The first thread to reach the queue section once `stopInQueue` is set
  // is held there, the queue held, until `letQueueGo` (`stoppedInQueue`
  // says which); `inQueue` counts every thread that passed or stopped there.
  std::atomic<bool> stopInQueue{false};
  std::atomic<DWORD> stoppedInQueue{0};
  std::atomic<int> inQueue{0};
  HANDLE letQueueGo = nullptr;

  // The first thread to decide to wait once `holdAfterQueued` is set is
  // held there, its place in the queue and the queue let go, in a wait of
  // the kernel's until `letHeldGo` (`heldAfterQueued` set once it is): a
  // thread ended there holds nothing of the system's. (Ended in its wait for
  // a wake or a message, a thread with a window may be in the middle of
  // taking the display's events, holding a lock that every window made
  // after it waits for.)
  std::atomic<bool> holdAfterQueued{false};
  HANDLE heldAfterQueued = nullptr, letHeldGo = nullptr;

  // The waiter the `n`-th wake (from 0) was for (0 when there was none yet).
  DWORD Woken(int n) const { return n < kWakesKept ? woken[n].load() : 0; }
  // Waits, bounded, for the `n`-th wake, and answers whom it was for.
  DWORD AwaitWake(int n) const {
    Until([&] { return Woken(n) != 0; });
    return Woken(n);
  }
  void Hold(int gate, DWORD thread) { gates[gate].thread = thread; }
  void Open(int gate) { SetEvent(gates[gate].open); }
};
SeamPoints* gPoints = nullptr;

void Waking(DWORD waiter) {
  SeamPoints* p = gPoints;
  if (p == nullptr) return;
  p->lastWoken = waiter;
  if (p->caller.load() == GetCurrentThreadId() && waiter == p->looker.load()) p->callerWokeLooker = true;
  const int n = p->wakesChosen.fetch_add(1);
  if (n < SeamPoints::kWakesKept) p->woken[n] = waiter;
  if (p->heldWaker.load() != GetCurrentThreadId()) return;
  SetEvent(p->inWake);
  WaitForSingleObject(p->letWakeGo, kBound);
}

void Looking(bool woken) {
  SeamPoints* p = gPoints;
  if (p == nullptr) return;
  const DWORD self = GetCurrentThreadId();
  for (const std::atomic<DWORD>& held : p->heldLookers)
    if (held.load() == self) WaitForSingleObject(p->resumeLooking, kBound);
  for (SeamPoints::Gate& gate : p->gates) {
    if (gate.thread.load() != self) continue;
    ++gate.reached;
    WaitForSingleObject(gate.open, kBound);
  }
  if (woken && p->suspendee.load() == self) {
    const int wake = ++p->wakes;
    if (wake == p->pauseOn.load()) WaitForSingleObject(p->resumeLooking, kBound);
    if (wake == p->suspendOn.load()) {
      p->suspending = true;
      SuspendThread(GetCurrentThread());
    }
  }
  if (p->looker.load() == self) {
    p->lookerWaits = true;
    WaitForSingleObject(p->mayLook, 200);
    p->lookerWaits = false;
  }
}

void Asked(bool took) {
  SeamPoints* p = gPoints;
  if (p == nullptr) return;
  if (p->caller.load() == GetCurrentThreadId() && p->callerDecisionDue.exchange(false) && p->callerWokeLooker.load()) {
    const double left = p->callerLeftAt.load();
    if (Ms() - left < XCallLock::kStepBack && left - p->lookerQueuedAt.load() >= XCallLock::kStarvedAfter) {
      ++p->racesInTime;
      if (took) ++p->racesTaken;
    }
  }
  if (p->caller.load() == GetCurrentThreadId() && p->lookerWaits.load()) {
    SetEvent(p->mayLook);
    WaitForSingleObject(p->looked, 200);
  }
  if (p->looker.load() == GetCurrentThreadId()) SetEvent(p->looked);
  if (p->suspendee.load() == GetCurrentThreadId()) ++p->suspendeeDecisions;
  if (!took && p->holdAfterQueued.exchange(false)) SignalObjectAndWait(p->heldAfterQueued, p->letHeldGo, kBound, FALSE);
  if (p->timedAsker.load() == GetCurrentThreadId() && p->timedDecisions++ == 0) {
    p->firstDecidedAt = Ms();
    p->firstTook = took;
    if (p->openOnFirstDecision.load() >= 0) p->Open(p->openOnFirstDecision.load());
  }
}

void Asking() {
  SeamPoints* p = gPoints;
  if (p == nullptr || p->heldAsker.load() != GetCurrentThreadId()) return;
  SetEvent(p->heldAsking);
  WaitForSingleObject(p->mayAsk, kBound);
}

void InQueue() {
  SeamPoints* p = gPoints;
  if (p == nullptr) return;
  ++p->inQueue;
  if (!p->stopInQueue.exchange(false)) return;
  p->stoppedInQueue = GetCurrentThreadId();
  WaitForSingleObject(p->letQueueGo, kBound);
}

// The seams set for a test's scope; with `lookAfter`, waiters look for
// themselves that seldom (milliseconds), so that only wakes let them in.
class StSeams {
 public:
  explicit StSeams(SeamPoints& points, DWORD lookAfter = 0)
      : mSeams{&Waking, &Looking, &Asked, &Asking, lookAfter, &InQueue},
        mLookingAsUsual{&Waking, &Looking, &Asked, &Asking, 0, &InQueue} {
    points.inWake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    points.letWakeGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    points.resumeLooking = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    points.mayLook = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    points.looked = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    points.heldAsking = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    points.mayAsk = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    points.letQueueGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    points.heldAfterQueued = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    points.letHeldGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    for (SeamPoints::Gate& gate : points.gates) gate.open = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    mPoints = &points;
    gPoints = &points;
    XCallLock::SetSeams(&mSeams);
  }
  ~StSeams() {
    SetEvent(mPoints->letWakeGo);
    SetEvent(mPoints->resumeLooking);
    SetEvent(mPoints->mayAsk);
    SetEvent(mPoints->letQueueGo);
    SetEvent(mPoints->letHeldGo);
    for (SeamPoints::Gate& gate : mPoints->gates) SetEvent(gate.open);
    XCallLock::SetSeams(nullptr);
    gPoints = nullptr;
    for (HANDLE event : {mPoints->inWake, mPoints->letWakeGo, mPoints->resumeLooking, mPoints->mayLook, mPoints->looked,
                         mPoints->heldAsking, mPoints->mayAsk, mPoints->letQueueGo, mPoints->heldAfterQueued,
                         mPoints->letHeldGo})
      CloseHandle(event);
    for (SeamPoints::Gate& gate : mPoints->gates) CloseHandle(gate.open);
  }
  // From here on, waits that begin look for themselves every kLookAfter.
  void LookAsUsual() { XCallLock::SetSeams(&mLookingAsUsual); }

 private:
  const XCallLock::Seams mSeams, mLookingAsUsual;
  SeamPoints* mPoints;
};

// A waiting thread is sent a message whose procedure waits for another
// thread that calls: the holder lets go and that thread gets in, though it
// came after the thread whose procedure waits for it.
TEST(CallLock, AWaiterRunningAWindowProcedureIsPassedOver) {
  ProcedureScope procedureScope;
  XCallLock lock;
  lock.Enter();
  WaitingThread a(lock);
  ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 1; }));
  HANDLE rIn = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::unique_ptr<WaitingThread> r;
  std::atomic<bool> procedureSawR{false};
  gProcedure = [&] {
    r.reset(new WaitingThread(lock));
    procedureSawR = Until([&] { return r->Holds(); });
    SetEvent(rIn);
    r->LetGo();
  };
  Sender sender(a.Window());
  // R waits behind A, whose procedure waits for R.
  ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 2 && lock.ReadyThreads() == 1; }));
  lock.Leave();
  EXPECT_EQ(WaitForSingleObject(rIn, kBound), WAIT_OBJECT_0) << "the lock went to the thread whose procedure waits";
  sender.End();
  EXPECT_TRUE(procedureSawR.load());
  EXPECT_TRUE(Until([&] { return a.Holds(); })) << "the first waiter never had its turn after its procedure";
  a.LetGo();
  r.reset();
  CloseHandle(rIn);
}

// A waiting thread is sent a message whose procedure calls: the call takes
// the lock as any other does, and a let-go inside it lets the thread queued
// behind in. The threads look for themselves only seldom, so that each gets
// in by the wake meant for it, however late the system runs it.
TEST(CallLock, ACallFromAProcedureReachedDuringAWaitLetsGoLikeAnyOther) {
  ProcedureScope procedureScope;
  SeamPoints points;
  StSeams seams(points, kBound);
  XCallLock& lock = XCallLock::Program();
  lock.Enter();
  WaitingThread a(lock);
  ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 1; }));
  std::unique_ptr<WaitingThread> behind;
  std::atomic<bool> procedureHeld{false}, letBehindIn{false}, heldAfter{false};
  std::atomic<int32_t> levelsInside{0};
  gProcedure = [&] {
    StCallLock call;
    procedureHeld = lock.HeldHere();
    levelsInside = lock.Levels();
    {
      StCallUnlocked unlocked;
      letBehindIn = Until([&] { return behind->Holds(); });
      behind->LetGo();
    }
    heldAfter = lock.HeldHere();
  };
  Sender sender(a.Window());
  // The procedure's call waits in A's place: still one waiting thread.
  ASSERT_TRUE(Until([&] { return gInProcedure.load() && lock.ReadyThreads() == 1; }));
  EXPECT_EQ(lock.WaitingThreads(), 1);
  behind.reset(new WaitingThread(lock));
  ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 2 && lock.ReadyThreads() == 2; }));
  lock.Leave();
  sender.End();
  EXPECT_TRUE(procedureHeld.load());
  EXPECT_EQ(levelsInside.load(), 1);
  EXPECT_TRUE(letBehindIn.load()) << "the call inside the wait never let go";
  EXPECT_TRUE(heldAfter.load());
  // A's own wait goes on after its procedure, and gets its turn.
  EXPECT_TRUE(Until([&] { return a.Holds(); }));
  a.LetGo();
  behind.reset();
}

// A thread waits for the lock, a message sent to it reaches a procedure that
// waits for another lock, and a message sent during that wait reaches one
// that calls for the first lock again: it waits in the thread's one place,
// and the holder's leaving lets it in.
TEST(CallLock, AThreadWaitsInOnePlaceHoweverItsWaitsNest) {
  ProcedureScope procedureScope;
  XCallLock lock, other;
  lock.Enter();
  std::atomic<bool> otherHeld{false}, letOtherGo{false};
  TestThread otherHolder([&] {
    other.Enter();
    otherHeld = true;
    Until([&] { return letOtherGo.load(); }, 10000);
    other.Leave();
  });
  ASSERT_TRUE(Until([&] { return otherHeld.load(); }));
  WaitingThread a(lock);
  ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 1; }));
  std::atomic<int> depth{0};
  std::atomic<bool> innerHeld{false};
  gProcedure = [&] {
    if (++depth == 1) {
      other.Enter();  // waits, answering the next message
      other.Leave();
    } else {
      lock.Enter();
      innerHeld = lock.HeldHere();
      lock.Leave();
    }
  };
  Sender first(a.Window());
  ASSERT_TRUE(Until([&] { return other.WaitingThreads() == 1; }));
  Sender second(a.Window());
  ASSERT_TRUE(Until([&] { return depth.load() == 2 && lock.ReadyThreads() == 1; }));
  EXPECT_EQ(lock.WaitingThreads(), 1) << "the thread waits twice for one lock";
  lock.Leave();
  second.End();
  EXPECT_TRUE(innerHeld.load());
  letOtherGo = true;
  first.End();
  otherHolder.End();
  EXPECT_TRUE(Until([&] { return a.Holds(); }));
  a.LetGo();
}

// A host's window procedure that throws, reached by a thread's wait for the
// lock: the exception leaves the wait, and the thread's place with it.
TEST(CallLock, AWaiterWhoseProcedureThrowsLeavesNoPlaceBehind) {
  ProcedureScope procedureScope;
  XCallLock lock;
  lock.Enter();
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> caught{false}, took{false};
  TestThread waiter(
      [&] {
        window = MakeRunningWindow();
        try {
          lock.Enter();
          took = true;
          lock.Leave();
        } catch (...) {
          caught = true;
        }
        DestroyWindow(window);
      },
      &lock);
  ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 1; }));
  gProcedure = [] { throw 7; };
  Sender sender(window);
  ASSERT_TRUE(Until([&] { return caught.load() || took.load(); }));
  EXPECT_TRUE(caught.load());
  EXPECT_EQ(lock.WaitingThreads(), 0) << "the thread's place was left in the queue";
  EXPECT_FALSE(lock.HasWaiters());
  lock.Leave();
  sender.End();
  waiter.End();
  // The lock goes on serving, with no call through the queue.
  WaitingThread after(lock);
  EXPECT_TRUE(Until([&] { return after.Holds(); }));
  after.LetGo();
}

// Whether a thread is suspended now (its suspend count left as it was).
bool IsSuspended(HANDLE thread) {
  const DWORD count = SuspendThread(thread);
  if (count == DWORD(-1)) return false;
  ResumeThread(thread);
  return count > 0;
}

// Two threads of the test's call back to back on each of two locks for
// `ms`, all four over the same span (each starts once all four are ready,
// and a turn counts when it ends inside it), so that both pairs meet the
// same load; each through Enter and Leave, or holding the lock and handing
// it over (LetGo, TakeBack) between its steps: each pair's turns, and the
// longest a thread of the pair waited for one.
enum class Calls { kEnter, kHandOver };
struct Turns {
  int64_t each[2] = {0, 0};
  double longestMs = 0;
  int64_t Total() const { return each[0] + each[1]; }
  int64_t Fewer() const { return std::min(each[0], each[1]); }
  void Add(const Turns& more) {
    for (int i = 0; i < 2; ++i) each[i] += more.each[i];
    longestMs = std::max(longestMs, more.longestMs);
  }
};

struct Span {
  Span() : start(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Span() { CloseHandle(start); }
  HANDLE start;
  std::atomic<int> ready{0};
  std::atomic<bool> over{false};
};

class BackToBack {
 public:
  BackToBack(XCallLock& lock, Calls calls, Span& span) : mLock(lock), mCalls(calls), mSpan(span) {}
  void Start() {
    for (int i = 0; i < 2; ++i) mThreads[i].reset(new TestThread([this, i] { Body(i); }));
  }
  Turns Stop() {
    for (std::unique_ptr<TestThread>& thread : mThreads) thread.reset();
    Turns turns;
    for (int i = 0; i < 2; ++i) turns.each[i] = mCounts[i].load();
    turns.longestMs = std::max(mLongest[0].load(), mLongest[1].load());
    return turns;
  }

 private:
  void Body(int which) {
    auto work = [] {
      for (volatile int i = 0; i < 2000; i = i + 1) {
      }
    };
    double most = 0;
    int64_t turns = 0;
    ++mSpan.ready;
    WaitForSingleObject(mSpan.start, kBound);
    if (mCalls == Calls::kEnter) {
      while (!mSpan.over.load()) {
        const double asked = Ms();
        mLock.Enter();
        most = std::max(most, Ms() - asked);
        work();
        turns += mSpan.over.load() ? 0 : 1;
        mLock.Leave();
      }
    } else {
      double asked = Ms();
      mLock.Enter();
      most = Ms() - asked;
      while (!mSpan.over.load()) {
        work();
        turns += mSpan.over.load() ? 0 : 1;
        const int32_t levels = mLock.LetGo();
        asked = Ms();
        mLock.TakeBack(levels);
        most = std::max(most, Ms() - asked);
      }
      mLock.Leave();
    }
    mCounts[which] = turns;
    mLongest[which] = most;
  }
  XCallLock& mLock;
  Calls mCalls;
  Span& mSpan;
  std::atomic<int64_t> mCounts[2] = {{0}, {0}};
  std::atomic<double> mLongest[2] = {{0}, {0}};
  std::unique_ptr<TestThread> mThreads[2];
};

void CallBackToBack(XCallLock& first, XCallLock& second, Calls calls, DWORD ms, Turns* onFirst, Turns* onSecond) {
  Span span;
  BackToBack a(first, calls, span), b(second, calls, span);
  a.Start();
  b.Start();
  Until([&] { return span.ready.load() == 4; });
  SetEvent(span.start);
  // The span measured: a time, not an ordering.
  Sleep(ms);
  span.over = true;
  *onFirst = a.Stop();
  *onSecond = b.Stop();
}

// A waiter the system does not run, of each kind: one suspended in its
// wait; one woken, kept out past the time that gives it a claim, woken
// again and then not run; one coming back from a let-go, woken and not run;
// one whose thread was ended as it waits, held in a wait of the kernel.
enum class Stall { kNone, kSuspended, kStarvedThenSuspended, kComingBackThenSuspended, kTerminated };

struct StallCase {
  Stall stall;
  Calls calls;
  const char* name;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class StalledWaiters : public ::testing::TestWithParam<StallCase> {};

// Two threads calling back to back keep at least a quarter of the turns that
// two others have at the same time on a lock with no such waiter: the waiter
// costs them one step back at most, and a release never waits for it. (With
// a waiter in the queue every call goes through the queue's spin lock, where
// the other pair's mostly take and give back by an exchange: on a loaded
// machine a thread the system stops in there holds its partner up.) The
// table of turns and longest waits is printed for the record.
TEST_P(StalledWaiters, TwoThreadsCallingBackToBackKeepTheirTurns) {
  const StallCase c = GetParam();
  constexpr DWORD kSpan = 400;
  XCallLock lock, reference;
  SeamPoints points;
  // While the waiter is made to stall it looks only when woken, so that
  // each wake the set-up counts on is the one it sees.
  StSeams seams(points, kBound);
  std::unique_ptr<WaitingThread> waiter;
  lock.Enter();
  // The thread to be ended is ended where it holds nothing of the system's.
  points.holdAfterQueued = c.stall == Stall::kTerminated;
  if (c.stall != Stall::kNone) {
    waiter.reset(new WaitingThread(lock, c.stall == Stall::kComingBackThenSuspended));
    ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 1; }));
    points.suspendee = waiter->Id();
  }
  switch (c.stall) {
    case Stall::kNone:
      break;
    case Stall::kSuspended:
      ASSERT_NE(SuspendThread(waiter->Handle()), DWORD(-1));
      break;
    case Stall::kTerminated:
      ASSERT_EQ(WaitForSingleObject(points.heldAfterQueued, kBound), WAIT_OBJECT_0);
      ASSERT_TRUE(TerminateThread(waiter->Handle(), 9));
      ASSERT_EQ(WaitForSingleObject(waiter->Handle(), kBound), WAIT_OBJECT_0);
      break;
    case Stall::kStarvedThenSuspended: {
      // Woken once and kept out (this thread takes the lock back before it
      // looks), past the time that gives it a claim; then woken again, and
      // not run.
      ASSERT_TRUE(Until([&] { return Ms() - waiter->AskedAt() > 3.0 * XCallLock::kStarvedAfter; }));
      points.pauseOn = 1;
      points.suspendOn = 2;
      const int decided = points.suspendeeDecisions.load();
      lock.TakeBack(lock.LetGo(), XCallLock::kLeaveFree);
      ASSERT_TRUE(lock.HeldHere());
      SetEvent(points.resumeLooking);
      // It looked, found the lock taken and waits again.
      ASSERT_TRUE(Until([&] { return points.wakes.load() >= 1 && points.suspendeeDecisions.load() > decided; }));
      break;
    }
    case Stall::kComingBackThenSuspended:
      points.suspendOn = 1;
      break;
  }
  lock.Leave();
  if (c.stall == Stall::kStarvedThenSuspended || c.stall == Stall::kComingBackThenSuspended) {
    ASSERT_TRUE(Until([&] { return points.suspending.load() && IsSuspended(waiter->Handle()); }));
  }
  seams.LookAsUsual();
  // Up to five spans, the turns of those so far added up, until the pair on
  // the lock with no waiter has called enough to compare with: the two pairs
  // may meet the machine's other work unevenly (a thread the system hardly
  // runs for a while, the lock held meanwhile). Handing over between steps
  // lets the other thread in every time: under load the pair's lesser
  // thread still has at least a quarter of the share the other pair's has.
  Turns free, stalled;
  auto keptTheirTurns = [&] {
    return free.Total() > 100 && stalled.Total() * 4 >= free.Total() &&
           (c.calls != Calls::kHandOver || stalled.Fewer() * 4 * free.Total() >= free.Fewer() * stalled.Total());
  };
  int spans = 0;
  for (; spans < 5 && (spans == 0 || !keptTheirTurns()); ++spans) {
    Turns onFree, onStalled;
    CallBackToBack(reference, lock, c.calls, kSpan, &onFree, &onStalled);
    free.Add(onFree);
    stalled.Add(onStalled);
  }
  std::printf("[ lock ] %-38s no waiter %7lld turns (%lld/%lld), longest %6.1f ms; with it %7lld (%lld/%lld), "
              "longest %6.1f ms; %d span(s)\n",
              c.name, (long long)free.Total(), (long long)free.each[0], (long long)free.each[1], free.longestMs,
              (long long)stalled.Total(), (long long)stalled.each[0], (long long)stalled.each[1], stalled.longestMs,
              spans);
  EXPECT_GT(free.Total(), 100) << "the two threads hardly called with no waiter";
  EXPECT_GE(stalled.Total() * 4, free.Total()) << "a waiter that does not run held the others up";
  if (c.calls == Calls::kHandOver) {
    EXPECT_GE(stalled.Fewer() * 4 * free.Total(), free.Fewer() * stalled.Total())
        << "one thread was kept out more than beside a lock with no such waiter";
  }
  if (c.stall == Stall::kTerminated) {
    // A release finds the place of the ended thread and drops it.
    EXPECT_TRUE(Until(
        [&] {
          lock.Enter();
          lock.Leave();
          return lock.WaitingThreads() == 0;
        },
        10000))
        << "the place of a thread that ended stayed in the queue";
  } else if (waiter) {
    ResumeThread(waiter->Handle());
    EXPECT_TRUE(Until([&] { return waiter->Holds(); })) << "the waiter never had its turn once it ran";
    waiter->End();
  }
  EXPECT_EQ(lock.WaitingThreads(), 0);
  EXPECT_FALSE(lock.HasWaiters());
}

INSTANTIATE_TEST_SUITE_P(
    CallLock, StalledWaiters,
    ::testing::Values(StallCase{Stall::kNone, Calls::kEnter, "none, Enter"},
                      StallCase{Stall::kSuspended, Calls::kEnter, "suspended, Enter"},
                      StallCase{Stall::kStarvedThenSuspended, Calls::kEnter, "starved then suspended, Enter"},
                      StallCase{Stall::kComingBackThenSuspended, Calls::kEnter, "coming back then suspended, Enter"},
                      StallCase{Stall::kTerminated, Calls::kEnter, "terminated, Enter"},
                      StallCase{Stall::kNone, Calls::kHandOver, "none, hand-over"},
                      StallCase{Stall::kSuspended, Calls::kHandOver, "suspended, hand-over"},
                      StallCase{Stall::kStarvedThenSuspended, Calls::kHandOver, "starved then suspended, hand-over"},
                      StallCase{Stall::kComingBackThenSuspended, Calls::kHandOver,
                                "coming back then suspended, hand-over"},
                      StallCase{Stall::kTerminated, Calls::kHandOver, "terminated, hand-over"}),
    [](const ::testing::TestParamInfo<StallCase>& info) {
      std::string name;
      for (const char* c = info.param.name; *c != '\0'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

// A thread that holds the lock until told to leave it.
struct Releaser {
  explicit Releaser(XCallLock& lock)
      : thread([this, &lock] {
          lock.Enter();
          holds = true;
          Until([&] { return leave.load(); });
          lock.Leave();
          left = true;
        }) {}
  std::atomic<bool> holds{false}, leave{false}, left{false};
  TestThread thread;  // last: it starts once the rest is made
};

// A releaser that holds the lock, and one or two waiters queued behind it
// in the order they came (`queued` once they are).
struct BehindAReleaser {
  BehindAReleaser(XCallLock& lock, SeamPoints& points, int waiters) : mPoints(points), releaser(lock) {
    queued = Until([&] { return releaser.holds.load(); });
    points.heldWaker = releaser.thread.Id();
    first.reset(new WaitingThread(lock));
    queued = queued && Until([&] { return lock.WaitingThreads() == 1; });
    if (waiters < 2) return;
    second.reset(new WaitingThread(lock));
    queued = queued && Until([&] { return lock.WaitingThreads() == 2; });
  }
  // The releaser lets go, and is held inside its wake of the first: true
  // once it is.
  bool StopInWake() {
    releaser.leave = true;
    return WaitForSingleObject(mPoints.inWake, kBound) == WAIT_OBJECT_0;
  }
  SeamPoints& mPoints;
  Releaser releaser;
  std::unique_ptr<WaitingThread> first, second;
  bool queued = false;
};

// A releasing thread that the system stops inside its wake of a waiter (the
// seam holds it there) holds nobody up: the waiter has the lock by its own
// look, and a thread that only arrives takes it after, both while the
// releaser is still stopped.
TEST(CallLock, AReleaserStoppedInsideItsWakeHoldsNobodyUp) {
  SeamPoints points;
  StSeams seams(points);
  XCallLock lock;
  BehindAReleaser one(lock, points, 1);
  ASSERT_TRUE(one.queued);
  WaitingThread& waiter = *one.first;
  ASSERT_TRUE(one.StopInWake());
  const double stopped = Ms();
  // Bounded well inside the seam's hold of the releaser (kBound).
  EXPECT_TRUE(Until([&] { return waiter.Holds(); }, 10000)) << "the waiter waited for the releaser";
  const double waiterIn = Ms() - stopped;
  waiter.LetGo();
  WaitingThread arriving(lock);
  EXPECT_TRUE(Until([&] { return arriving.Holds(); }, 10000)) << "a thread that arrived waited for the releaser";
  const double arrivingIn = Ms() - stopped;
  arriving.LetGo();
  EXPECT_FALSE(one.releaser.left.load()) << "the releaser was not held in its wake meanwhile";
  std::printf("[ lock ] releaser stopped in its wake: the waiter in after %.1f ms, an arriving thread after %.1f ms\n",
              waiterIn, arrivingIn);
  SetEvent(points.letWakeGo);
  EXPECT_TRUE(Until([&] { return one.releaser.left.load(); }));
}

// Nor does it hold up the wakes of the others: a release made once its
// wake of the first waiter is older than kStepBack passes that waiter over
// and wakes the next. Both waiters are held before they look, so that only
// a wake could let them in.
TEST(CallLock, AReleaserStoppedInsideItsWakeHoldsUpNoLaterWake) {
  SeamPoints points;
  StSeams seams(points);
  XCallLock lock;
  BehindAReleaser two(lock, points, 2);
  ASSERT_TRUE(two.queued);
  WaitingThread& first = *two.first;
  WaitingThread& second = *two.second;
  points.heldLookers[0] = first.Id();
  points.heldLookers[1] = second.Id();
  ASSERT_TRUE(two.StopInWake());
  EXPECT_EQ(points.lastWoken.load(), first.Id());
  // This thread takes the lock the releaser left free, and lets it go once
  // the first waiter's wake began more than kStepBack ago.
  const double stopped = Ms();
  lock.Enter();
  while (Ms() - stopped <= double(XCallLock::kStepBack) + 1.0) Sleep(1);
  lock.Leave();
  EXPECT_EQ(points.lastWoken.load(), second.Id()) << "a release waited for the releaser stopped in its wake";
  first.LetGo();
  second.LetGo();
  SetEvent(points.resumeLooking);
  EXPECT_TRUE(Until([&] { return first.Waited() > 0 && second.Waited() > 0; })) << "a waiter never had its turn";
  SetEvent(points.letWakeGo);
  EXPECT_TRUE(Until([&] { return two.releaser.left.load(); }));
}

// A thread the system stops inside one lock's queue section (the seam
// holds it there, the queue held) holds up that lock's contended callers
// and no other lock: meanwhile, on other locks made afresh, threads wait
// for the first time, are woken, take their turns and end. Nothing here asks
// the stalled lock's queue while the thread is stopped in it.
TEST(CallLock, AThreadStoppedInsideOneLocksQueueHoldsUpNoOtherLock) {
  SeamPoints points;
  StSeams seams(points);
  XCallLock stalled;
  Releaser holder(stalled);
  ASSERT_TRUE(Until([&] { return holder.holds.load(); }));
  points.stopInQueue = true;
  WaitingThread stopped(stalled);
  ASSERT_TRUE(Until([&] { return points.stoppedInQueue.load() != 0; }));
  ASSERT_EQ(points.stoppedInQueue.load(), stopped.Id());
  for (int round = 0; round < 3; ++round) {
    XCallLock other;
    Releaser releaser(other);
    ASSERT_TRUE(Until([&] { return releaser.holds.load(); })) << round;
    const int passed = points.inQueue.load();
    WaitingThread waiter(other);
    // Bounded well inside the seam's hold of the stopped thread (kBound).
    EXPECT_TRUE(Until([&] { return points.inQueue.load() > passed; }, 10000))
        << round << ": a first wait on another lock was held up";
    releaser.leave = true;
    EXPECT_TRUE(Until([&] { return waiter.Holds(); }, 10000)) << round << ": a wake on another lock was held up";
    waiter.LetGo();
    EXPECT_TRUE(Until([&] { return releaser.left.load(); }, 10000)) << round;
    const double ending = Ms();
    waiter.End();
    EXPECT_LT(Ms() - ending, 10000.0) << round << ": a thread that had waited was held up in its end";
    if (HasFailure()) break;
  }
  EXPECT_FALSE(stopped.Holds());
  SetEvent(points.letQueueGo);
  holder.leave = true;
  EXPECT_TRUE(Until([&] { return stopped.Holds(); })) << "the stopped thread never had its turn";
}

// A release passes over a waiter that runs a window procedure its wait
// reached (the host's code there may wait for another of its threads) and
// wakes the one behind it.
TEST(CallLock, AReleaseWakesTheWaiterBehindOneRunningAWindowProcedure) {
  ProcedureScope procedureScope;
  SeamPoints points;
  StSeams seams(points, kBound);
  XCallLock lock;
  lock.Enter();
  WaitingThread inProcedure(lock);
  ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 1; }));
  WaitingThread behind(lock);
  ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 2; }));
  HANDLE procedureMayEnd = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  gProcedure = [&] { WaitForSingleObject(procedureMayEnd, kBound); };
  Sender sender(inProcedure.Window());
  ASSERT_TRUE(Until([&] { return gInProcedure.load() && lock.ReadyThreads() == 1; }));
  lock.Leave();
  EXPECT_EQ(points.Woken(0), behind.Id()) << "the release woke the waiter running a window procedure";
  EXPECT_TRUE(Until([&] { return behind.Holds(); }));
  behind.LetGo();
  SetEvent(procedureMayEnd);
  sender.End();
  EXPECT_TRUE(Until([&] { return inProcedure.Holds(); })) << "the waiter never had its turn after its procedure";
  inProcedure.LetGo();
  CloseHandle(procedureMayEnd);
}

// A waiter that a release chose to wake goes into a window procedure before
// it looks (a message sent to it came first): its wake goes to the waiter
// behind it. The releaser is held before it sets the first waiter's event,
// and the waiters look for themselves only seldom, so that only a wake can
// let the second in.
TEST(CallLock, AWokenWaiterGoingIntoAWindowProcedurePassesItsWakeOn) {
  ProcedureScope procedureScope;
  SeamPoints points;
  StSeams seams(points, kBound);
  XCallLock lock;
  BehindAReleaser two(lock, points, 2);
  ASSERT_TRUE(two.queued);
  WaitingThread& first = *two.first;
  WaitingThread& second = *two.second;
  ASSERT_TRUE(two.StopInWake());
  ASSERT_EQ(points.Woken(0), first.Id());
  HANDLE procedureMayEnd = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  gProcedure = [&] { WaitForSingleObject(procedureMayEnd, kBound); };
  Sender sender(first.Window());
  EXPECT_EQ(points.AwaitWake(1), second.Id()) << "the wake of a waiter gone into a window procedure was lost";
  EXPECT_TRUE(Until([&] { return second.Holds(); }));
  second.LetGo();
  SetEvent(procedureMayEnd);
  sender.End();
  SetEvent(points.letWakeGo);
  EXPECT_TRUE(Until([&] { return first.Holds(); })) << "the first waiter never had its turn after its procedure";
  first.LetGo();
  EXPECT_TRUE(Until([&] { return two.releaser.left.load(); }));
  CloseHandle(procedureMayEnd);
}

// A waiter that looked while the release that chose it was still setting its
// event (the lock taken meanwhile by a thread that only asked) keeps no date
// of that wake, set after its look: the next release chooses it again. The
// waiter is held at a gate until the releaser is stopped in its wake and
// this thread has the lock; then, once it has looked, as it decides to wait,
// until this thread's release is over.
TEST(CallLock, AWakeSetAfterItsWaiterLookedLeavesTheNextReleaseToWakeIt) {
  SeamPoints points;
  StSeams seams(points);
  XCallLock lock;
  BehindAReleaser one(lock, points, 1);
  // Whatever ends the test, the held threads go on.
  struct LetHeldGo {
    SeamPoints& points;
    ~LetHeldGo() {
      points.Open(0);
      SetEvent(points.letWakeGo);
      SetEvent(points.letHeldGo);
    }
  } letHeldGo{points};
  ASSERT_TRUE(one.queued);
  WaitingThread& waiter = *one.first;
  points.Hold(0, waiter.Id());
  ASSERT_TRUE(Until([&] { return points.gates[0].reached.load() == 1; }));
  ASSERT_TRUE(one.StopInWake());
  ASSERT_EQ(points.Woken(0), waiter.Id());
  lock.Enter();
  ASSERT_TRUE(lock.HeldHere());
  points.holdAfterQueued = true;
  points.Open(0);
  ASSERT_EQ(WaitForSingleObject(points.heldAfterQueued, kBound), WAIT_OBJECT_0);
  SetEvent(points.letWakeGo);
  ASSERT_TRUE(Until([&] { return one.releaser.left.load(); }));
  lock.Leave();
  EXPECT_EQ(points.wakesChosen.load(), 2);
  EXPECT_EQ(points.Woken(1), waiter.Id()) << "the wake set after the waiter looked was dated: the release passed it over";
  SetEvent(points.letHeldGo);
  EXPECT_TRUE(Until([&] { return waiter.Holds(); }));
  waiter.LetGo();
}

// A thread that found the lock taken takes it on its first look, nobody else
// waiting: the lock is left not awaited, so that it is given back and taken
// by an exchange again.
TEST(CallLock, ATakeOnTheFirstLookLeavesTheLockNotAwaited) {
  SeamPoints points;
  StSeams seams(points);
  XCallLock lock;
  lock.Enter();
  std::atomic<bool> ask{false}, took{false}, leave{false};
  TestThread asker(
      [&] {
        Until([&] { return ask.load(); });
        lock.Enter();
        took = true;
        Until([&] { return leave.load(); });
        lock.Leave();
      },
      &lock);
  points.heldAsker = asker.Id();
  ask = true;
  // It found the lock taken, and is held before it looks.
  ASSERT_EQ(WaitForSingleObject(points.heldAsking, kBound), WAIT_OBJECT_0);
  lock.Leave();
  SetEvent(points.mayAsk);
  ASSERT_TRUE(Until([&] { return took.load(); }));
  EXPECT_EQ(lock.WaitingThreads(), 0);
  EXPECT_FALSE(lock.HasWaiters()) << "the lock stayed awaited with nobody waiting";
  leave = true;
  asker.End();
  EXPECT_FALSE(lock.HasWaiters());
}

// A thread that calls back to back, forced to win every race with a waiter
// (the waiter asks while the caller holds the lock, and looks only once
// the caller has decided on its next call): the waiter gets in all the
// same, once it has waited the time that gives it a claim; a few
// milliseconds where the waiter's thread is run when woken. The caller steps
// back whenever it asks within kStepBack of the let-go that woke the
// waiter; a race where the caller came later counts for nothing (the
// system did not run it in time).
TEST(CallLock, ABackToBackCallerForcedToWinEveryRaceLetsAWaiterIn) {
  SeamPoints points;
  StSeams seams(points);
  XCallLock lock;
  std::atomic<bool> askNow{false};
  std::atomic<int64_t> calls{0};
  std::unique_ptr<WaitingThread> waiter;
  TestThread busy([&] {
    while (!busy.Stopping()) {
      lock.Enter();
      if (askNow.exchange(false)) {
        waiter.reset(new WaitingThread(lock));
        points.looker = waiter->Id();
        Until([&] { return lock.WaitingThreads() == 1; }, 2000);
        points.lookerQueuedAt = Ms();
      }
      for (volatile int i = 0; i < 20000; i = i + 1) {
      }
      points.callerWokeLooker = false;
      points.callerLeftAt = Ms();
      points.callerDecisionDue = true;
      lock.Leave();
      ++calls;
    }
  });
  points.caller = busy.Id();
  ASSERT_TRUE(Until([&] { return calls.load() > 0; }));
  askNow = true;
  ASSERT_TRUE(Until([&] { return points.looker.load() != 0; }));
  EXPECT_TRUE(Until([&] { return waiter->Holds(); })) << "kept out by a caller that calls back to back";
  EXPECT_EQ(points.racesTaken.load(), 0) << "the caller took the lock while the wake of a waiter with a claim was fresh";
  std::printf("[ lock ] a waiter beside a caller that wins every race got in after %.1f ms (%d races in time)\n",
              waiter->Waited(), points.racesInTime.load());
  waiter->LetGo();
  busy.End();
  waiter.reset();
}

// The holder lets go of all its levels and takes them back at once: the
// thread that waited has its turn first (the holder steps back for it on
// its first look), and the holder gets its levels back. The waiter looks
// only once the holder has decided, and the holder's later looks are held
// until the waiter has had its turn, so that neither the system's running
// the waiter early nor late decides the order; it is asked for only where
// the holder's first look came while the waiter's wake gave it a claim
// (under kStepBack after the let-go), a round at a time.
TEST(CallLock, TheThreadsThatWaitedGoBeforeTheHolderComingBack) {
  int asked = 0, rounds = 0;
  for (; rounds < 5 && asked == 0; ++rounds) {
    SeamPoints points;
    StSeams seams(points, kBound);
    XCallLock lock;
    std::vector<std::string> turns;
    lock.Enter();
    lock.Enter();
    lock.Enter();
    TestThread waiter(
        [&] {
          lock.Enter();
          turns.push_back("waiter");
          lock.Leave();
          points.Open(0);
        },
        &lock);
    ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 1; }));
    points.Hold(0, GetCurrentThreadId());
    points.Hold(1, waiter.Id());
    points.timedAsker = GetCurrentThreadId();
    points.openOnFirstDecision = 1;
    const double letGoAt = Ms();
    const int32_t levels = lock.LetGo();
    EXPECT_EQ(levels, 3);
    EXPECT_FALSE(lock.HeldHere());
    lock.TakeBack(levels);
    turns.push_back("holder");
    EXPECT_EQ(lock.Levels(), 3);
    for (int i = 0; i < 3; ++i) lock.Leave();
    waiter.End();
    const bool late = points.firstTook.load() && points.firstDecidedAt.load() - letGoAt >= XCallLock::kStepBack;
    if (late) continue;
    ++asked;
    EXPECT_EQ(turns, (std::vector<std::string>{"waiter", "holder"}));
  }
  std::printf("[ lock ] the holder coming back looked in time in %d of %d rounds\n", asked, rounds);
  XCallLock lock;
  // A thread that holds none lets go of nothing and takes nothing back.
  EXPECT_EQ(lock.LetGo(), 0);
  lock.TakeBack(0);
  EXPECT_FALSE(lock.HeldHere());
}

// A thread coming back from a let-go has its turn before a thread that only
// arrived, though it came later: the release wakes it first. The threads
// look for themselves only seldom, so that a thread the system is slow to
// run after its wake keeps its turn (the design gives it kStepBack only, and
// the others their own looks).
TEST(CallLock, AThreadComingBackGoesBeforeThoseThatOnlyArrived) {
  SeamPoints points;
  StSeams seams(points, kBound);
  XCallLock lock;
  lock.Enter();
  WaitingThread arrived(lock);
  ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 1; }));
  WaitingThread comingBack(lock, true);
  ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 2; }));
  lock.Leave();
  EXPECT_EQ(points.Woken(0), comingBack.Id()) << "a thread that only arrived was woken first";
  ASSERT_TRUE(Until([&] { return comingBack.Holds() || arrived.Holds(); }));
  EXPECT_TRUE(comingBack.Holds());
  EXPECT_FALSE(arrived.Holds());
  comingBack.LetGo();
  EXPECT_TRUE(Until([&] { return arrived.Holds(); }));
  EXPECT_EQ(points.Woken(1), arrived.Id());
}

// Three threads come one after another while the lock is held: the releases
// wake them, and they have their turns, in that order (looking for
// themselves only seldom, as above).
TEST(CallLock, TurnsInTheOrderTheThreadsCame) {
  SeamPoints points;
  StSeams seams(points, kBound);
  XCallLock lock;
  std::vector<int> turns;
  std::vector<DWORD> ids;
  lock.Enter();
  std::vector<std::unique_ptr<TestThread>> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back(new TestThread(
        [&, t] {
          lock.Enter();
          turns.push_back(t);
          lock.Leave();
        },
        &lock));
    ids.push_back(threads.back()->Id());
    // In the queue before the next one starts.
    ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == t + 1; }));
  }
  lock.Leave();
  threads.clear();
  EXPECT_EQ(turns, (std::vector<int>{0, 1, 2}));
  for (int t = 0; t < 3; ++t) EXPECT_EQ(points.Woken(t), ids[t]) << "wake " << t;
  EXPECT_EQ(lock.WaitingThreads(), 0);
}

// A thread whose step ended with notices held (shown as it let go of its
// last level, for good) comes back from nothing: a call it makes later waits
// behind a thread that came before it, and the release wakes that one.
TEST(CallLock, AThreadWhoseStepEndedShowingNoticesLaterWaitsAsAnArrival) {
  SeamPoints points;
  StSeams seams(points, kBound);
  XCallLock& lock = XCallLock::Program();
  Captured::Clear();
  std::atomic<bool> stepEnded{false}, callNow{false}, called{false};
  TestThread stepper([&] {
    {
      StCallLock step;
      ShowMessageBox(nullptr, "kept", "c", MB_OK);
    }
    stepEnded = true;
    Until([&] { return callNow.load(); });
    StCallLock call;
    called = true;
  }, &lock);
  ASSERT_TRUE(Until([&] { return stepEnded.load(); }));
  ASSERT_EQ(Captured::Boxes().size(), 1u);
  EXPECT_EQ(Captured::Boxes()[0].text, "kept");
  lock.Enter();
  WaitingThread before(lock);
  ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 1; }));
  callNow = true;
  ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 2; }));
  lock.Leave();
  EXPECT_EQ(points.Woken(0), before.Id()) << "the thread that showed its notices went first, as if coming back";
  EXPECT_TRUE(Until([&] { return before.Holds(); }));
  before.LetGo();
  EXPECT_TRUE(Until([&] { return called.load(); }));
  stepper.End();
  before.End();
}

// Boxes that only tell, asked for while the program's lock is held, are
// shown once the last level is let go, each once; a box that asks is shown
// at once, the lock let go around it.
struct SeenBox {
  std::string text;
  bool lockHeld;
};
std::vector<SeenBox> gSeen;
int RecordingBox(HWND, const char* text, const char*, UINT) {
  gSeen.push_back(SeenBox{text, XCallLock::Program().HeldHere()});
  return IDYES;
}

TEST(CallLock, NoticesWaitForTheProgramsLockToBeLetGo) {
  gSeen.clear();
  const MessageBoxHook before = SetMessageBoxHook(&RecordingBox);
  {
    StCallLock outer;
    EXPECT_EQ(ShowMessageBox(nullptr, "first", "c", MB_OK | MB_ICONHAND), IDOK);
    {
      StCallLock inner;
      EXPECT_EQ(ShowMessageBox(nullptr, "second", "c", MB_OK), IDOK);
      EXPECT_EQ(ShowMessageBox(nullptr, "first", "c", MB_OK | MB_ICONHAND), IDOK);
    }
    EXPECT_TRUE(gSeen.empty()) << "a notice was shown while the lock was held";
    // A question is asked now, with the lock let go; the notices held
    // before it come first.
    EXPECT_EQ(ShowMessageBox(nullptr, "question", "c", MB_YESNO), IDYES);
    ASSERT_EQ(gSeen.size(), 3u);
    EXPECT_TRUE(XCallLock::Program().HeldHere());
    EXPECT_EQ(XCallLock::Program().Levels(), 1);
    EXPECT_EQ(ShowMessageBox(nullptr, "third", "c", MB_OK), IDOK);
    EXPECT_EQ(gSeen.size(), 3u);
  }
  SetMessageBoxHook(before);
  ASSERT_EQ(gSeen.size(), 4u);
  const char* order[] = {"first", "second", "question", "third"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(gSeen[i].text, order[i]);
    EXPECT_FALSE(gSeen[i].lockHeld) << order[i];
  }
  // Without the lock a notice is shown at once.
  Captured::Clear();
  EXPECT_EQ(ShowMessageBox(nullptr, "now", "c", MB_OK), IDOK);
  ASSERT_EQ(Captured::Boxes().size(), 1u);
  EXPECT_EQ(Captured::Boxes()[0].text, "now");
}

// A thread that lets go in the middle of its work keeps its notices: a
// thread that has the lock meanwhile shows its own, never those; the first
// thread shows them as it lets go for good.
struct ShownBy {
  DWORD thread;
  std::string text;
};
std::vector<ShownBy> gShownBy;
int RecordingThread(HWND, const char* text, const char*, UINT) {
  gShownBy.push_back(ShownBy{GetCurrentThreadId(), text});
  return IDOK;
}

TEST(CallLock, NoticesKeptOverALetGoStayWithTheirThread) {
  gShownBy.clear();
  const MessageBoxHook before = SetMessageBoxHook(&RecordingThread);
  DWORD other = 0;
  {
    StCallLock held;
    ShowMessageBox(nullptr, "mine", "c", MB_OK);
    {
      StCallUnlocked unlocked(StCallUnlocked::kKeepNotices);
      std::atomic<bool> done{false};
      TestThread theirs([&] {
        other = GetCurrentThreadId();
        {
          StCallLock held;
          ShowMessageBox(nullptr, "theirs", "c", MB_OK);
        }
        done = true;
      });
      ASSERT_TRUE(Until([&] { return done.load(); })) << "the other thread never had its turn";
      theirs.End();
    }
    EXPECT_TRUE(XCallLock::Program().HeldHere());
  }
  SetMessageBoxHook(before);
  ASSERT_EQ(gShownBy.size(), 2u);
  EXPECT_EQ(gShownBy[0].text, "theirs");
  EXPECT_EQ(gShownBy[0].thread, other);
  EXPECT_EQ(gShownBy[1].text, "mine");
  EXPECT_EQ(gShownBy[1].thread, GetCurrentThreadId());
}

// StCallUnlocked lets go of every level and takes them back; it does
// nothing for a thread that holds none.
TEST(CallLock, UnlockedScopesLetGoOfEveryLevel) {
  XCallLock& lock = XCallLock::Program();
  {
    StCallUnlocked none;
    EXPECT_FALSE(lock.HeldHere());
  }
  EXPECT_FALSE(lock.HeldHere());
  StCallLock one;
  StCallLock two;
  {
    StCallUnlocked unlocked;
    EXPECT_FALSE(lock.HeldHere());
    // Another thread takes it meanwhile.
    std::atomic<bool> took{false};
    TestThread other([&] {
      StCallLock held;
      took = lock.HeldHere();
    });
    EXPECT_TRUE(Until([&] { return took.load(); })) << "the other thread never had its turn";
    other.End();
  }
  EXPECT_EQ(lock.Levels(), 2);
}

// A host thread whose every allocation is refused from its first
// instruction on (the runtime's own included: a host near the end of its
// address space) takes the program's lock, lets go of it in and out of the
// middle of a step and takes it back, and asks for no memory doing so.
TEST(CallLock, AHostThreadRefusedEveryAllocationTakesAndLetsGoOfTheLock) {
  XCallLock& lock = XCallLock::Program();
  int32_t levels[4] = {-1, -1, -1, -1};
  bool middle[2] = {true, false};
  auto refused = [&] {
    StCallLock outer;
    StCallLock inner;
    levels[0] = lock.Levels();
    {
      StCallUnlocked unlocked;
      levels[1] = lock.Levels();
      middle[0] = InTheMiddleOfAStep();
    }
    {
      StCallUnlocked step(StCallUnlocked::kKeepNotices);
      middle[1] = InTheMiddleOfAStep();
    }
    LetCallWaitersIn();
    levels[2] = lock.Levels();
    lock.TakeBack(lock.LetGo(), XCallLock::kLeaveFree);
    levels[3] = lock.Levels();
  };
  {
    StMemoryFaults faults(0, UMemoryFaults::kFromThereOn, UMemoryFaults::kEvery | UMemoryFaults::kRuntime,
                          UMemoryFaults::kOtherThreads);
    const HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* arg) -> DWORD {
          (*static_cast<decltype(refused)*>(arg))();
          return 7;
        },
        &refused, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, kBound), WAIT_OBJECT_0) << "the refused thread never ended";
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    EXPECT_EQ(code, 7u) << "the refused thread did not end its own way";
    EXPECT_EQ(UMemoryFaults::Refused(), 0) << "an allocation was asked for";
  }
  EXPECT_EQ(levels[0], 2);
  EXPECT_EQ(levels[1], 0);
  EXPECT_EQ(levels[2], 2);
  EXPECT_EQ(levels[3], 2);
  EXPECT_FALSE(middle[0]);
  EXPECT_TRUE(middle[1]);
  EXPECT_FALSE(lock.HeldHere());
}

// A window whose procedure is the program's: it takes the program's lock
// and calls the default window procedure (as a window made in the middle
// of a step gets WM_NCCREATE and WM_CREATE inside CreateWindowEx).
LRESULT CALLBACK ProgramProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  StCallLock held;
  return CallDefaultWindowProc(window, message, w, l);
}

// Notices kept over a let-go in the middle of a step are not shown by the
// program's procedures that run inside it, nor by a call of the default
// window procedure: only once the thread lets go between two steps.
TEST(CallLock, KeptNoticesAreNeverShownInTheMiddleOfTheStep) {
  Captured::Clear();
  size_t seenInside = 0;
  {
    StCallLock step;
    ShowMessageBox(nullptr, "kept", "c", MB_OK);
    {
      StCallUnlocked unlocked(StCallUnlocked::kKeepNotices);
      HWND window = MakeTestWindow("VKX:CallLockProgramWindow", &ProgramProc);
      EXPECT_NE(window, nullptr);
      SendMessageA(window, WM_NULL, 0, 0);
      DestroyWindow(window);
      {
        StCallLock inner;
      }
      seenInside = Captured::Boxes().size();
    }
    EXPECT_TRUE(Captured::Boxes().empty());
  }
  EXPECT_EQ(seenInside, 0u) << "a kept notice was shown in the middle of its step";
  ASSERT_EQ(Captured::Boxes().size(), 1u);
  EXPECT_EQ(Captured::Boxes()[0].text, "kept");
}

// A step keeps eleven notices (eight, and three past them counted), then
// lets go in its middle, keeping them; inside, a program's scope that lets
// go of the lock's last level, or one that lets go showing notices, shows
// none and takes none: the step's end tells the eight and the whole count,
// the one asked for after included.
TEST(CallLock, ScopesInsideAKeepScopeLeaveTheStepsNoticesAndTheirCount) {
  enum Inside { kLockedScopeEnds, kUnlockedScopeInside };
  for (const Inside inside : {kLockedScopeEnds, kUnlockedScopeInside}) {
    SCOPED_TRACE(inside == kLockedScopeEnds ? "a locked scope ends" : "an unlocked scope inside");
    Captured::Clear();
    size_t shownInside = 0;
    {
      StCallLock step;
      for (int i = 1; i <= 11; ++i) ShowMessageBox(nullptr, ("notice " + std::to_string(i)).c_str(), "Step", MB_OK);
      {
        StCallUnlocked keep(StCallUnlocked::kKeepNotices);
        StCallLock procedure;
        if (inside == kUnlockedScopeInside) {
          StCallUnlocked unlocked;
        }
      }
      ShowMessageBox(nullptr, "notice 12", "Step", MB_OK);
      shownInside = Captured::Boxes().size();
    }
    EXPECT_EQ(shownInside, 0u);
    const std::vector<CapturedBox> boxes = Captured::Boxes();
    ASSERT_EQ(boxes.size(), 9u);
    EXPECT_EQ(boxes.front().text, "notice 1");
    EXPECT_EQ(boxes[7].text, "notice 8");
    EXPECT_EQ(boxes.back().text, "4 further messages were not shown.");
  }
}

// A thread that lets the waiters in in the middle of a gesture
// (LetCallWaitersIn) keeps its notices: a program's window procedure that a
// message sent to it reaches while it waits to take the lock back shows
// none; the step's end does. The thread looks for the first time only once
// the waiter has the lock, so that it waits.
TEST(CallLock, LettingCallWaitersInKeepsTheNotices) {
  ProcedureScope procedureScope;
  SeamPoints points;
  StSeams seams(points);
  XCallLock& lock = XCallLock::Program();
  Captured::Clear();
  HWND window = MakeRunningWindow();
  ASSERT_NE(window, nullptr);
  std::atomic<bool> entered{false}, waiterHolds{false};
  std::atomic<size_t> shownInProcedure{99};
  gProcedure = [&] {
    entered = true;
    { StCallLock procedure; }
    shownInProcedure = Captured::Boxes().size();
  };
  {
    StCallLock step;
    ShowMessageBox(nullptr, "kept", "c", MB_OK);
    // Takes the lock as this thread lets it in, and holds it until this
    // thread's procedure waits for it.
    TestThread waiter([&] {
      StCallLock call;
      waiterHolds = true;
      SetEvent(points.mayAsk);
      Until([&] { return (entered.load() && lock.ReadyThreads() == 1) || waiter.Stopping(); });
    });
    ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 1; }));
    TestThread sender([&] {
      Until([&] { return waiterHolds.load() || sender.Stopping(); });
      SendMessageTimeoutA(window, WM_APP + 1, 0, 0, SMTO_NORMAL, kBound, nullptr);
    });
    points.heldAsker = GetCurrentThreadId();
    LetCallWaitersIn();
    EXPECT_TRUE(entered.load()) << "the message never came";
    EXPECT_TRUE(lock.HeldHere());
    sender.End();
    waiter.End();
    EXPECT_TRUE(Captured::Boxes().empty());
  }
  DestroyWindow(window);
  EXPECT_EQ(shownInProcedure.load(), 0u) << "a notice was shown while the thread let the waiters in";
  ASSERT_EQ(Captured::Boxes().size(), 1u);
  EXPECT_EQ(Captured::Boxes()[0].text, "kept");
}

// A notice asked for with the lock held, then the default window procedure
// called (as a program's window procedure does, between two steps of its
// thread): the notice is not shown inside it, only as the step lets go.
TEST(CallLock, TheDefaultWindowProcedureShowsNoNoticeInTheMiddleOfAProcedure) {
  Captured::Clear();
  HWND window = MakeTestWindow("VKX:CallLockPlainWindow", &DefWindowProcA);
  ASSERT_NE(window, nullptr);
  size_t seenInside = 0;
  {
    StCallLock procedure;
    ShowMessageBox(nullptr, "kept", "c", MB_OK);
    CallDefaultWindowProc(window, WM_NULL, 0, 0);
    seenInside = Captured::Boxes().size();
  }
  DestroyWindow(window);
  EXPECT_EQ(seenInside, 0u) << "the default window procedure showed a kept notice";
  ASSERT_EQ(Captured::Boxes().size(), 1u);
  EXPECT_EQ(Captured::Boxes()[0].text, "kept");
}

// Notices asked for in the middle of a step, with the lock let go there
// (kKeepNotices), wait for the step's end with those asked before.
TEST(CallLock, ANoticeAskedForInTheMiddleOfAStepWaitsForItsEnd) {
  Captured::Clear();
  size_t seenInside = 0;
  {
    StCallLock step;
    ShowMessageBox(nullptr, "before", "c", MB_OK);
    {
      StCallUnlocked unlocked(StCallUnlocked::kKeepNotices);
      ShowMessageBox(nullptr, "in the middle", "c", MB_OK);
      seenInside = Captured::Boxes().size();
    }
    ShowMessageBox(nullptr, "after", "c", MB_OK);
    seenInside += Captured::Boxes().size();
  }
  EXPECT_EQ(seenInside, 0u) << "a notice was shown in the middle of its step";
  const std::vector<CapturedBox> boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  const char* order[] = {"before", "in the middle", "after"};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(boxes[i].text, order[i]);
}

// A thread keeps eight notices of its own; the ones past them are counted
// and told in one box after the eight, as the step ends: none is shown
// before, none dropped without a word.
TEST(CallLock, NoticesPastTheKeptOnesAreToldAsACountAtTheStepsEnd) {
  Captured::Clear();
  size_t shownWhileHeld = 0;
  {
    StCallLock held;
    for (int i = 1; i <= 11; ++i) ShowMessageBox(nullptr, ("notice " + std::to_string(i)).c_str(), "Step", MB_OK);
    shownWhileHeld = Captured::Boxes().size();
  }
  EXPECT_EQ(shownWhileHeld, 0u);
  const std::vector<CapturedBox> boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 9u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(boxes[i].text, "notice " + std::to_string(i + 1));
  EXPECT_EQ(boxes[8].text, "3 further messages were not shown.");
  EXPECT_EQ(boxes[8].caption, "Step");
  // Nothing is left waiting for the next step.
  Captured::Clear();
  { StCallLock next; }
  EXPECT_TRUE(Captured::Boxes().empty());
}

}  // namespace
