// The lock that keeps the program's calls one at a time without ever leaving
// a host thread stuck behind it.
//
// A host thread that waits for its turn goes on handling the messages other
// threads send it: the thread whose turn it is may be sending to one of its
// windows (a set-up's browser disables and enables the host's window, and
// its own windows, owned by the host's, talk to it as they are activated).
// And the thread whose turn it is lets go of it whenever it waits for
// anything but its own work (StCallUnlocked): for a message or the user, for
// a window procedure or a modal loop that is not the program's, for the
// answer to a message it sends to another thread, for the host's code. The
// program's own window, dialog and timer procedures take it on entry
// (StCallLock), so the program's code always runs holding it, and the engine
// serves one call at a time: a render another thread asks for while a
// set-up's browser is open goes in between the browser's steps.
//
// Taking a lock nobody holds and giving it back are interlocked operations
// only, with no call on a kernel object. A thread that has to wait joins a
// queue with a kernel event of its own (kept by the lock for the next waiter
// after it). The lock is only ever taken by a thread that can go on with its
// work at once:
// - A waiting thread that is running a window procedure reached by its wait
//   (a message sent to it) is passed over: the host's code there may wait
//   for another of its threads that calls the program. A call that such a
//   procedure makes is an ordinary call: it waits (in the thread's one place
//   in the queue: no thread waits twice for a lock) and lets go like any
//   other.
// - A call that ends leaves the lock free and wakes the first waiting
//   thread, one at a time; whoever comes first takes it, so a waiter that
//   the system has not run yet holds nobody up (the others also look for
//   themselves now and then). A thread that was woken and still found it
//   taken after waiting kStarvedAfter is handed the lock as it is next let
//   go instead, so that a thread that calls back to back cannot keep the
//   others out; a lock handed to a thread that the system then does not run
//   for kTakenInsteadAfter is taken by the next thread that looks.
// - A thread that lets go between two of its steps (the browser as it waits
//   for or dispatches a message) hands the lock to the first thread that
//   waits and is ready for it; one that lets go in the middle of a step
//   (around a call that may send to another thread, or the host's code)
//   leaves it free. Either comes back ahead of the threads that only
//   arrived (TakeBack, or a call the thread makes before it takes the lock
//   back, such as a window procedure of the program's reached by a message
//   it dispatches): a render goes in between the browser's steps, and each
//   time the browser takes the lock back it waits for at most the one call
//   under way.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "XSpinLock.h"

class XCallLock {
 public:
  constexpr XCallLock()
      : mState(0), mOwner(0), mLevels(0), mFirst(nullptr), mGranted(nullptr), mGrantedAt(0), mSpare{},
        mSpareCount(0) {}
  XCallLock(const XCallLock&) = delete;
  XCallLock& operator=(const XCallLock&) = delete;

  // Takes a level of the lock: at once when the calling thread holds it or
  // when it is free; else once it is the thread's turn, handling the
  // messages sent to the thread meanwhile.
  void Enter();
  // Gives back a level; the last one lets the lock go.
  void Leave();
  // The thread that holds it (0 when none does).
  DWORD Holder() const { return (mState.load() & kHeld) != 0 ? mOwner.load(std::memory_order_acquire) : 0; }
  // Whether the calling thread holds it.
  bool HeldHere() const { return mOwner.load(std::memory_order_acquire) == GetCurrentThreadId(); }
  // The levels the calling thread holds (0 when it holds none).
  int32_t Levels() const { return HeldHere() ? mLevels : 0; }
  // Lets go of every level the calling thread holds: their number (0 when
  // it holds none, and then nothing happens). kHandOver hands the lock to
  // the first waiting thread ready for it; kLeaveFree leaves it free for
  // whoever comes first, the first ready waiter woken.
  enum Turn { kHandOver, kLeaveFree };
  int32_t LetGo(Turn turn = kHandOver);
  // Takes `levels` levels back after LetGo (nothing for 0): at once when
  // the lock is free, else ahead of the threads that only arrived.
  void TakeBack(int32_t levels);
  // Whether some thread waits for it, and how many; how many of them are
  // ready to take it (not inside a window procedure their wait reached).
  bool HasWaiters() const { return (mState.load() & kAwaited) != 0; }
  int32_t WaitingThreads();
  int32_t ReadyThreads();

  // The program's lock: one engine call at a time (XCallLock.cpp).
  static XCallLock& Program();

 private:
  // How long a thread waits before it is handed the lock (milliseconds).
  static constexpr int64_t kStarvedAfter = 2;
  // How long a waiting thread sleeps before it looks at the lock itself
  // (milliseconds).
  static constexpr DWORD kLookAfter = 100;
  // How long a thread handed the lock may leave it untaken before a thread
  // that looks takes it instead (milliseconds).
  static constexpr int64_t kTakenInsteadAfter = 50;
  enum : uint32_t { kHeld = 1, kAwaited = 2 };
  enum : int32_t { kReady = 0, kInProcedure = 1, kGranted = 2 };
  static constexpr int kSpareEvents = 8;
  // A waiting thread's place in the queue, on its stack: one a thread and
  // lock, whatever number of waits of the thread are under way.
  struct Waiter {
    XCallLock* lock;
    Waiter* next;     // in the lock's queue
    Waiter* outer;    // the thread's other places (other locks)
    DWORD thread;
    HANDLE wake;                  // null: the thread looks every millisecond
    std::atomic<int32_t> state;   // kReady, kInProcedure or kGranted
    std::atomic<bool> woken;      // its event set since it last looked
    std::atomic<bool> returning;  // let go in the middle of its work
    std::atomic<bool> starved;    // woken, and still waiting after kStarvedAfter
    std::atomic<int32_t> setting; // events being set by releasing threads
    int64_t since;                // when it came (performance counter)
  };

  bool TryTake();
  // Takes the lock a waiter was handed and has not taken up for
  // kTakenInsteadAfter (the system does not run it): whether it did.
  bool TakeInstead(DWORD self, const Waiter& waiter);
  // The waiter has taken up the lock it was handed (queue held).
  void TakenUp(const Waiter& waiter);
  void Wait(DWORD self, bool returning);
  void WaitForTurn(Waiter& waiter, DWORD self);
  void Enqueue(Waiter& waiter);
  void Dequeue(Waiter& waiter);
  // Lets the lock go: handed to a ready waiter (any when `handOver`, else
  // one that let go in the middle of its work or starved), or left free with
  // the first ready waiter woken.
  void Release(bool handOver);
  // A waiter that goes into a window procedure passes the wake it had on.
  void PassOnWake();
  // The first ready waiter, woken unless one is (queue held).
  Waiter* WakeFirstReady();
  void SetWake(Waiter* waiter);
  HANDLE TakeEvent();
  void GiveBackEvent(HANDLE wake);

  std::atomic<uint32_t> mState;  // kHeld | kAwaited
  std::atomic<DWORD> mOwner;
  int32_t mLevels;  // the holder's own
  // The queue and the spare events, guarded by mQueue: the threads that let
  // go in the middle of their work first, then the others in the order they
  // came.
  XSpinLock mQueue;
  Waiter* mFirst;
  // The waiter handed the lock that has not taken it up yet, and when.
  std::atomic<Waiter*> mGranted;
  int64_t mGrantedAt;
  HANDLE mSpare[kSpareEvents];
  int32_t mSpareCount;
};

// A level of the program's lock for a scope: the export's calls and the
// program's window, dialog and timer procedures. When the scope that took
// the last level ends, the notices held meanwhile are shown (UMessageBox.h),
// the lock let go first; not while the thread is in the middle of its work
// (inside a kKeepNotices scope of its own, further out).
class StCallLock {
 public:
  StCallLock() { XCallLock::Program().Enter(); }
  ~StCallLock();
  StCallLock(const StCallLock&) = delete;
  StCallLock& operator=(const StCallLock&) = delete;
};

// Every level of the program's lock the calling thread holds let go for a
// scope and taken back after it (nothing when it holds none): around waits
// for messages and for the user, window procedures and modal loops that are
// not the program's, and calls that send messages to other threads' windows
// or call the host back. Notices held until then are shown as it lets go;
// or, kKeepNotices, kept until the thread lets go between two of its steps
// (a scope in the middle of the thread's work, where a box's loop would let
// the user in): no scope inside it shows them either.
//
// The lock is handed to the first waiting thread ready for it, or, with
// kLeaveFree (and kKeepNotices, which implies it), left free for whoever
// comes first: around a call that mostly comes straight back to the
// program's own code (a dispatch to the program's own window procedure).
class StCallUnlocked {
 public:
  enum Notices { kShowNotices, kKeepNotices };
  explicit StCallUnlocked(Notices notices = kShowNotices, XCallLock::Turn turn = XCallLock::kHandOver);
  ~StCallUnlocked();
  StCallUnlocked(const StCallUnlocked&) = delete;
  StCallUnlocked& operator=(const StCallUnlocked&) = delete;

 private:
  int32_t mLevels;
  bool mKeeps;
};

// Whether the calling thread is inside a scope that keeps its notices
// (StCallUnlocked::kKeepNotices): notices are not shown now.
bool InTheMiddleOfAStep();

// Lets the threads that wait for the program's lock have their turn now,
// when the calling thread holds it and some wait (a loop that tracks the
// mouse while its button is down calls it on each pass).
void LetCallWaitersIn();

// The system's default window procedure, with the program's lock let go
// (notices kept: it runs in the middle of a window procedure's work).
LRESULT CallDefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
