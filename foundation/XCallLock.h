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
// answer to a message it sends to another thread. The program's own window,
// dialog and timer procedures take it on entry (StCallLock), so the
// program's code always runs holding it, and the engine serves one call at a
// time: a render another thread asks for while a set-up's browser is open
// goes in between the browser's messages and preview frames.
//
// Taking a lock nobody holds and nobody waits for, and giving it back, are
// interlocked operations only, with no call on a kernel object. A thread
// that has to wait joins a queue with a kernel event of its own (kept by the
// lock for the next waiter after it); the holder that lets go hands the lock
// to the first thread of the queue and sets its event. The threads that
// wait are served in the order they came, the holder coming back among
// them: a browser that lets go between messages cannot keep a render
// waiting for more than one of its turns.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "XSpinLock.h"

class XCallLock {
 public:
  constexpr XCallLock()
      : mState(kFree), mOwner(0), mLevels(0), mFirst(nullptr), mLast(nullptr), mSpare{}, mSpareCount(0) {}
  XCallLock(const XCallLock&) = delete;
  XCallLock& operator=(const XCallLock&) = delete;

  // Takes a level of the lock: at once when the calling thread holds it or
  // when nobody holds it; else once the threads that came before have had
  // their turn, handling the messages sent to the thread meanwhile (a
  // window procedure they reach may take it too: it has the thread's turn).
  void Enter();
  // Gives back a level; the last one lets the lock go, to the first waiting
  // thread.
  void Leave();
  // The thread that holds it (0 when none does, or as it changes hands).
  DWORD Holder() const { return mState.load() != kFree ? mOwner.load(std::memory_order_acquire) : 0; }
  // Whether the calling thread holds it.
  bool HeldHere() const { return mOwner.load(std::memory_order_acquire) == GetCurrentThreadId(); }
  // The levels the calling thread holds (0 when it holds none).
  int32_t Levels() const { return HeldHere() ? mLevels : 0; }
  // Lets go of every level the calling thread holds: their number (0 when
  // it holds none, and then nothing happens).
  int32_t LetGo();
  // Takes `levels` levels, as Enter does (nothing for 0).
  void TakeBack(int32_t levels);
  // Whether some thread waits for it, and how many.
  bool HasWaiters() const { return mState.load() == kHeldAndAwaited; }
  int32_t WaitingThreads();

  // The program's lock: one engine call at a time (XCallLock.cpp).
  static XCallLock& Program();

 private:
  enum : uint32_t { kFree = 0, kHeld = 1, kHeldAndAwaited = 2 };
  static constexpr int kSpareEvents = 8;
  // A waiting thread's place in the queue, on its stack.
  struct Waiter {
    XCallLock* lock;
    Waiter* next;
    DWORD thread;
    HANDLE wake;                   // null: the thread looks every millisecond
    std::atomic<bool> granted;     // the lock is the thread's
    std::atomic<bool> woken;       // and its event was set: the place may go
  };

  void Wait(DWORD self);
  void WaitForTurn(Waiter& waiter);
  void Release();
  HANDLE TakeEvent();
  void GiveBackEvent(HANDLE wake);

  std::atomic<uint32_t> mState;
  std::atomic<DWORD> mOwner;
  int32_t mLevels;  // the holder's own
  // The queue and the spare events, guarded by mQueue (waiting and handing
  // over only).
  XSpinLock mQueue;
  Waiter* mFirst;
  Waiter* mLast;
  HANDLE mSpare[kSpareEvents];
  int32_t mSpareCount;
};

// A level of the program's lock for a scope: the export's calls and the
// program's window, dialog and timer procedures. When the scope that took
// the last level ends, the notices held meanwhile are shown (UMessageBox.h),
// the lock let go first.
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
// or, kKeepNotices, kept for the thread's next let-go (a scope in the middle
// of the thread's work, where a box's loop would let the user in).
class StCallUnlocked {
 public:
  enum Notices { kShowNotices, kKeepNotices };
  explicit StCallUnlocked(Notices notices = kShowNotices);
  ~StCallUnlocked() { XCallLock::Program().TakeBack(mLevels); }
  StCallUnlocked(const StCallUnlocked&) = delete;
  StCallUnlocked& operator=(const StCallUnlocked&) = delete;

 private:
  int32_t mLevels;
};

// Lets the threads that wait for the program's lock have their turn now,
// when the calling thread holds it and some wait (a loop that tracks the
// mouse while its button is down calls it on each pass).
void LetCallWaitersIn();

// The system's default window procedure, with the program's lock let go.
LRESULT CallDefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
