// The program's call lock: one holder at a time with levels for it, waiters
// that answer the messages sent to them, turns in the order threads came
// (the holder coming back after those that waited), every level let go and
// taken back, and the notices held while the program's lock is held.
// Orderings come from events and the lock's own state, never from sleeps;
// a wait that could hang is bounded and fails the test instead.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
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
  bool takeLock = false;  // the procedure takes the lock itself
};
SentRecord* gSent = nullptr;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_APP && gSent != nullptr) {
    gSent->entering = true;
    gSent->heldWhenSent = gSent->lock->HeldHere();
    if (gSent->takeLock) {
      gSent->lock->Enter();
      gSent->heldWhenSent = gSent->lock->HeldHere();
      gSent->lock->Leave();
    }
    ++gSent->sent;
    return 7;
  }
  return DefWindowProcA(window, message, w, l);
}

HWND MakeRecordingWindow() {
  static const ATOM atom = [] {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &RecordingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VKX:CallLockTest";
    return RegisterClassA(&wc);
  }();
  if (atom == 0) return nullptr;
  return CreateWindowA("VKX:CallLockTest", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                       GetModuleHandleA(nullptr), nullptr);
}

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

// A message sent to a waiting thread (by a third thread) reaches a
// procedure that takes the lock itself: it has the waiting thread's turn,
// and the wait goes on holding the lock after it.
TEST(CallLock, AProcedureReachedDuringTheWaitTakesTheThreadsTurn) {
  XCallLock lock;
  SentRecord record;
  record.lock = &lock;
  record.takeLock = true;
  gSent = &record;
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> heldAfterWait{false};
  std::atomic<int> levelsAfterWait{0};
  lock.Enter();
  std::thread waiter([&] {
    window = MakeRecordingWindow();
    lock.Enter();
    heldAfterWait = lock.HeldHere();
    levelsAfterWait = lock.Levels();
    lock.Leave();
    DestroyWindow(window);
  });
  ASSERT_TRUE(Until([&] { return lock.HasWaiters(); }));
  std::thread sender([&] { SendMessageTimeoutA(window, WM_APP, 0, 0, SMTO_NORMAL, kBound, nullptr); });
  // The procedure runs inside the wait and waits for its turn: the lock is
  // still this thread's.
  ASSERT_TRUE(Until([&] { return record.entering.load(); }));
  ASSERT_TRUE(lock.HeldHere());
  lock.Leave();
  sender.join();
  waiter.join();
  EXPECT_EQ(record.sent.load(), 1);
  EXPECT_TRUE(record.heldWhenSent.load());
  EXPECT_TRUE(heldAfterWait.load());
  EXPECT_EQ(levelsAfterWait.load(), 1);
  EXPECT_FALSE(lock.HasWaiters());
  gSent = nullptr;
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

}  // namespace
