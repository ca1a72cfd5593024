// The program's call lock: one holder at a time with levels for it, waiters
// that answer the messages sent to them, turns in the order threads came
// (the holder coming back after those that waited), every level let go and
// taken back, and the notices held while the program's lock is held.
// Orderings come from events and the lock's own state, never from sleeps;
// a wait that could hang is bounded and fails the test instead.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Captured.h"
#include "UMessageBox.h"
#include "XCallLock.h"

namespace {

constexpr DWORD kBound = 30000;

// Waits, bounded, until `done` holds, looking every millisecond.
template <typename Done>
bool Until(Done done) {
  const ULONGLONG until = GetTickCount64() + kBound;
  while (!done()) {
    if (GetTickCount64() > until) return false;
    Sleep(1);
  }
  return true;
}

TEST(CallLock, OneHolderAtATimeWithLevelsForTheHolder) {
  XCallLock lock;
  constexpr int kThreads = 4, kRounds = 3000;
  std::atomic<int> inside{0}, overlaps{0}, wrongLevels{0}, rounds{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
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
    });
  }
  for (std::thread& t : threads) t.join();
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
  std::atomic<bool> entering{false};  // the procedure runs
  XCallLock* lock = nullptr;
};
SentRecord* gSent = nullptr;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_APP && gSent != nullptr) {
    gSent->entering = true;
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
  std::thread waiter([&] {
    window = MakeRecordingWindow();
    lock.Enter();
    got = true;
    lock.Leave();
    DestroyWindow(window);
  });
  ASSERT_TRUE(Until([&] { return lock.HasWaiters(); }));
  DWORD_PTR answer = 0;
  const LRESULT sent = SendMessageTimeoutA(window, WM_APP, 0, 0, SMTO_NORMAL, kBound, &answer);
  EXPECT_NE(sent, 0) << "the waiting thread did not answer";
  EXPECT_EQ(answer, 7u);
  EXPECT_EQ(record.sent.load(), 1);
  EXPECT_FALSE(record.heldWhenSent.load());
  EXPECT_FALSE(got.load());
  lock.Leave();
  waiter.join();
  EXPECT_TRUE(got.load());
  gSent = nullptr;
}

// A window of a thread of the test's whose procedure runs what the test
// puts in gProcedure when it is sent WM_APP + 1.
std::function<void()> gProcedure;
std::atomic<bool> gInProcedure{false};

LRESULT CALLBACK RunningProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_APP + 1) {
    gInProcedure = true;
    if (gProcedure) gProcedure();
    gInProcedure = false;
    return 1;
  }
  return DefWindowProcA(window, message, w, l);
}

HWND MakeRunningWindow() { return MakeTestWindow("VKX:CallLockRunning", &RunningProc); }

// A thread with a window that waits for `lock` (Enter, or TakeBack when
// `comingBack`) and holds it until told to let go.
class WaitingThread {
 public:
  WaitingThread(XCallLock& lock, bool comingBack = false) : mLock(lock) {
    mThread = std::thread([this, comingBack] {
      mId = GetCurrentThreadId();
      mWindow = MakeRunningWindow();
      mMade = true;
      if (comingBack) mLock.TakeBack(1);
      else mLock.Enter();
      mHolds = true;
      Until([&] { return mLetGo.load(); });
      mHolds = false;
      mLock.Leave();
      DestroyWindow(mWindow);
    });
    Until([&] { return mMade.load(); });
  }
  ~WaitingThread() {
    mLetGo = true;
    if (mThread.joinable()) mThread.join();
  }
  HWND Window() const { return mWindow; }
  bool Holds() const { return mHolds.load(); }
  void LetGo() { mLetGo = true; }
  DWORD Id() const { return mId.load(); }

 private:
  XCallLock& mLock;
  std::thread mThread;
  std::atomic<HWND> mWindow{nullptr};
  std::atomic<DWORD> mId{0};
  std::atomic<bool> mMade{false}, mHolds{false}, mLetGo{false};
};

// A waiting thread is sent a message whose procedure waits for another
// thread that calls: the holder lets go and that thread gets in, though it
// came after the thread whose procedure waits for it.
TEST(CallLock, AWaiterRunningAWindowProcedureIsPassedOver) {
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
  std::thread sender([&] { SendMessageTimeoutA(a.Window(), WM_APP + 1, 0, 0, SMTO_NORMAL, kBound, nullptr); });
  // R waits behind A, whose procedure waits for R.
  ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 2 && lock.ReadyThreads() == 1; }));
  lock.Leave();
  EXPECT_EQ(WaitForSingleObject(rIn, kBound), WAIT_OBJECT_0) << "the lock went to the thread whose procedure waits";
  sender.join();
  EXPECT_TRUE(procedureSawR.load());
  EXPECT_TRUE(Until([&] { return a.Holds(); })) << "the first waiter never had its turn after its procedure";
  a.LetGo();
  gProcedure = nullptr;
  r.reset();
  CloseHandle(rIn);
}

// A waiting thread is sent a message whose procedure calls: the call takes
// the lock as any other does, and a let-go inside it lets the thread queued
// behind in.
TEST(CallLock, ACallFromAProcedureReachedDuringAWaitLetsGoLikeAnyOther) {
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
  std::thread sender([&] { SendMessageTimeoutA(a.Window(), WM_APP + 1, 0, 0, SMTO_NORMAL, kBound, nullptr); });
  // The procedure's call waits in A's place: still one waiting thread.
  ASSERT_TRUE(Until([&] { return gInProcedure.load() && lock.ReadyThreads() == 1; }));
  EXPECT_EQ(lock.WaitingThreads(), 1);
  behind.reset(new WaitingThread(lock));
  ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 2 && lock.ReadyThreads() == 2; }));
  lock.Leave();
  sender.join();
  EXPECT_TRUE(procedureHeld.load());
  EXPECT_EQ(levelsInside.load(), 1);
  EXPECT_TRUE(letBehindIn.load()) << "the call inside the wait never let go";
  EXPECT_TRUE(heldAfter.load());
  // A's own wait goes on after its procedure, and gets its turn.
  EXPECT_TRUE(Until([&] { return a.Holds(); }));
  a.LetGo();
  gProcedure = nullptr;
  behind.reset();
}

// A thread waits for the lock, a message sent to it reaches a procedure that
// waits for another lock, and a message sent during that wait reaches one
// that calls for the first lock again: it waits in the thread's one place,
// and the holder's leaving lets it in.
TEST(CallLock, AThreadWaitsInOnePlaceHoweverItsWaitsNest) {
  XCallLock lock, other;
  lock.Enter();
  std::atomic<bool> otherHeld{false}, letOtherGo{false};
  std::thread otherHolder([&] {
    other.Enter();
    otherHeld = true;
    Until([&] { return letOtherGo.load(); });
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
  std::thread first([&] { SendMessageTimeoutA(a.Window(), WM_APP + 1, 0, 0, SMTO_NORMAL, kBound, nullptr); });
  ASSERT_TRUE(Until([&] { return other.WaitingThreads() == 1; }));
  std::thread second([&] { SendMessageTimeoutA(a.Window(), WM_APP + 1, 0, 0, SMTO_NORMAL, kBound, nullptr); });
  ASSERT_TRUE(Until([&] { return depth.load() == 2 && lock.ReadyThreads() == 1; }));
  EXPECT_EQ(lock.WaitingThreads(), 1) << "the thread waits twice for one lock";
  lock.Leave();
  second.join();
  EXPECT_TRUE(innerHeld.load());
  letOtherGo = true;
  first.join();
  otherHolder.join();
  EXPECT_TRUE(Until([&] { return a.Holds(); }));
  a.LetGo();
  gProcedure = nullptr;
}

// A waiting thread that the system does not run (suspended here) holds
// nobody up: the holder leaves, and the thread that waited behind it and a
// thread that comes after both take it.
TEST(CallLock, AWaiterTheSystemDoesNotRunHoldsNobodyUp) {
  XCallLock lock;
  lock.Enter();
  WaitingThread sleeper(lock);
  ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 1; }));
  WaitingThread behind(lock);
  ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 2; }));
  HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, sleeper.Id());
  ASSERT_NE(thread, nullptr);
  ASSERT_NE(SuspendThread(thread), DWORD(-1));
  lock.Leave();
  EXPECT_TRUE(Until([&] { return behind.Holds(); })) << "the lock waited for a thread that does not run";
  behind.LetGo();
  WaitingThread later(lock);
  EXPECT_TRUE(Until([&] { return later.Holds(); })) << "the lock waited for a thread that does not run";
  later.LetGo();
  ResumeThread(thread);
  CloseHandle(thread);
  EXPECT_TRUE(Until([&] { return sleeper.Holds(); }));
}

// The lock is handed to a thread coming back (which goes first), but the
// system does not run that thread (suspended here): a thread that comes
// after takes the lock instead, and the first has it once it runs again.
TEST(CallLock, ALockHandedToAThreadTheSystemDoesNotRunIsTakenInstead) {
  XCallLock lock;
  lock.Enter();
  WaitingThread comingBack(lock, true);
  ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 1; }));
  HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, comingBack.Id());
  ASSERT_NE(thread, nullptr);
  ASSERT_NE(SuspendThread(thread), DWORD(-1));
  lock.Leave();
  EXPECT_EQ(lock.Holder(), comingBack.Id()) << "not handed to the thread coming back";
  WaitingThread later(lock);
  EXPECT_TRUE(Until([&] { return later.Holds(); })) << "the lock waited for a thread that does not run";
  EXPECT_EQ(lock.Holder(), later.Id());
  ResumeThread(thread);
  CloseHandle(thread);
  later.LetGo();
  EXPECT_TRUE(Until([&] { return comingBack.Holds(); }));
}

// A thread that comes back after letting go in the middle of its work has
// its turn before a thread that only arrived, though it came later.
TEST(CallLock, AThreadComingBackGoesBeforeThoseThatOnlyArrived) {
  XCallLock lock;
  lock.Enter();
  WaitingThread arrived(lock);
  ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 1; }));
  WaitingThread comingBack(lock, true);
  ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == 2; }));
  lock.Leave();
  ASSERT_TRUE(Until([&] { return comingBack.Holds() || arrived.Holds(); }));
  EXPECT_TRUE(comingBack.Holds());
  EXPECT_FALSE(arrived.Holds());
  comingBack.LetGo();
  EXPECT_TRUE(Until([&] { return arrived.Holds(); }));
}

// A thread that calls back to back cannot keep another out: the waiter
// gets in while it goes on calling.
TEST(CallLock, ABackToBackCallerLetsAWaiterIn) {
  XCallLock lock;
  std::atomic<bool> stop{false}, started{false};
  std::atomic<int64_t> calls{0};
  std::thread busy([&] {
    while (!stop.load()) {
      lock.Enter();
      started = true;
      // A call's work.
      for (volatile int i = 0; i < 20000; i = i + 1) {
      }
      lock.Leave();
      ++calls;
    }
  });
  ASSERT_TRUE(Until([&] { return started.load(); }));
  WaitingThread waiter(lock);
  EXPECT_TRUE(Until([&] { return waiter.Holds(); })) << "kept out by a caller that calls back to back";
  waiter.LetGo();
  stop = true;
  busy.join();
  EXPECT_GT(calls.load(), 0);
}

// The holder lets go of all its levels and takes them back at once: the
// thread that waited has its turn first, and the holder gets its levels back.
TEST(CallLock, TheThreadsThatWaitedGoBeforeTheHolderComingBack) {
  XCallLock lock;
  std::vector<std::string> turns;
  lock.Enter();
  lock.Enter();
  lock.Enter();
  std::thread waiter([&] {
    lock.Enter();
    turns.push_back("waiter");
    lock.Leave();
  });
  ASSERT_TRUE(Until([&] { return lock.HasWaiters(); }));
  const int32_t levels = lock.LetGo();
  EXPECT_EQ(levels, 3);
  EXPECT_FALSE(lock.HeldHere());
  lock.TakeBack(levels);
  turns.push_back("holder");
  EXPECT_EQ(lock.Levels(), 3);
  waiter.join();
  EXPECT_EQ(turns, (std::vector<std::string>{"waiter", "holder"}));
  for (int i = 0; i < 3; ++i) lock.Leave();
  EXPECT_FALSE(lock.HeldHere());
  // A thread that holds none lets go of nothing and takes nothing back.
  EXPECT_EQ(lock.LetGo(), 0);
  lock.TakeBack(0);
  EXPECT_FALSE(lock.HeldHere());
}

// Three threads come one after another while the lock is held: they have
// their turns in that order.
TEST(CallLock, TurnsInTheOrderTheThreadsCame) {
  XCallLock lock;
  std::vector<int> turns;
  lock.Enter();
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      lock.Enter();
      turns.push_back(t);
      lock.Leave();
    });
    // In the queue before the next one starts.
    ASSERT_TRUE(Until([&] { return lock.WaitingThreads() == t + 1; }));
  }
  lock.Leave();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(turns, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(lock.WaitingThreads(), 0);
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
      std::thread theirs([&] {
        other = GetCurrentThreadId();
        {
          StCallLock held;
          ShowMessageBox(nullptr, "theirs", "c", MB_OK);
        }
        done = true;
      });
      ASSERT_TRUE(Until([&] { return done.load(); })) << "the other thread never had its turn";
      theirs.join();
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
    std::thread other([&] {
      StCallLock held;
      took = lock.HeldHere();
    });
    EXPECT_TRUE(Until([&] { return took.load(); })) << "the other thread never had its turn";
    other.join();
  }
  EXPECT_EQ(lock.Levels(), 2);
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

// A thread keeps four notices at most: a fifth one, with no room to be
// kept, is shown at once rather than lost, the four kept ones first.
TEST(CallLock, ANoticeWithNoRoomToBeKeptIsShownAtOnce) {
  Captured::Clear();
  const char* texts[] = {"one", "two", "three", "four", "five"};
  size_t shownWhileHeld = 0;
  {
    StCallLock held;
    for (const char* text : texts) ShowMessageBox(nullptr, text, "c", MB_OK);
    shownWhileHeld = Captured::Boxes().size();
  }
  EXPECT_EQ(shownWhileHeld, 5u);
  const std::vector<CapturedBox> boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(boxes[i].text, texts[i]);
}

}  // namespace
