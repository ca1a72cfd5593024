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
// One rule decides who goes next: the lock is only ever taken by a running
// thread that asks for it, and nothing is owed to a thread that may not run.
// - Taking a free lock nobody waits for and giving it back are interlocked
//   operations only. A thread that has to wait joins the queue (threads
//   coming back from a let-go first, then the others in the order they came)
//   in a place of the lock's own: a table in the lock, more from the
//   process's heap, none ever freed while the lock lives, each with a kernel
//   event made once and kept. A place is given back as its thread takes the
//   lock or leaves its wait; a release that sets the event of a place whose
//   thread has just left wakes the next thread to wait there once, for
//   nothing. The lock keeps nothing of a thread's past its wait, so a
//   thread's end concerns no lock.
// - A release leaves the lock free and wakes the first waiter that is ready
//   (not running a window procedure its wait reached) and not woken already,
//   unless a waiter ahead of it is on its way: its event set less than
//   kStepBack ago, or being set for less than that. Whoever runs first takes
//   it.
// - Fairness is a step back, never a turn handed to a thread: a thread that
//   asks while a waiter ahead of it was woken (its event set) less than
//   kStepBack ago and has a claim (it is coming back, or has waited
//   kStarvedAfter) lets that waiter try first, for what is left of the
//   kStepBack, waiting in the queue meanwhile; so does a thread taking the
//   lock back after handing it over, for any waiter woken. Not while the
//   event is being set: a thread that asks then takes the lock (a set costs
//   a call to the system, and the lock would stand idle). A claim lapses
//   with its kStepBack: a woken waiter the system does not run costs the
//   others one step back at most.
// - Every waiter looks for itself every kLookAfter, so a wake that went to a
//   thread that does not run holds nobody up for longer.
// - A waiting thread's place is given back on every way out, exceptions
//   included; a release asks about a place whose thread has not looked for
//   kCheckAfter, and gives it back once that thread has ended (terminated in
//   its wait).
// - The queue is kept under a spin lock of the lock's own, for a few
//   instructions at a time: a thread the system stops inside them holds up
//   that lock's contended callers, and one ended there leaves them waiting
//   for good, as any lock's inner section would. No other lock is concerned.
// - With no place to be had (every one taken and the heap refusing more) a
//   thread looks every millisecond from outside the queue; a place whose
//   event could not be made looks every millisecond from inside it.
// A waiter that runs a window procedure reached by its wait (a message sent
// to it) is passed over, and a wake it had goes to the next waiter: the
// host's code there may wait for another of its threads that calls the
// program. A call that such a procedure makes is an ordinary call: it waits
// in the thread's one place in the queue and lets go like any other.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "XSpinLock.h"

class XCallLock {
 public:
  constexpr XCallLock() : mState(0), mOwner(0), mLevels(0), mFirst(nullptr), mPlaces() {}
  // Closes the places' events (a lock nobody holds or waits for).
  ~XCallLock();
  XCallLock(const XCallLock&) = delete;
  XCallLock& operator=(const XCallLock&) = delete;

  // Takes a level of the lock: at once when the calling thread holds it or
  // when it is free and nobody waits; else once it is the thread's turn,
  // handling the messages sent to the thread meanwhile.
  void Enter();
  // Gives back a level; the last one lets the lock go.
  void Leave();
  // The thread that holds it (0 when none does).
  DWORD Holder() const { return (mState.load() & kHeld) != 0 ? mOwner.load(std::memory_order_acquire) : 0; }
  // Whether the calling thread holds it.
  bool HeldHere() const { return mOwner.load(std::memory_order_acquire) == GetCurrentThreadId(); }
  // The levels the calling thread holds (0 when it holds none).
  int32_t Levels() const { return HeldHere() ? mLevels : 0; }
  // Lets go of every level the calling thread holds, to take them back
  // (TakeBack): their number (0 when it holds none, and then nothing
  // happens). The lock is left free, a waiter woken.
  int32_t LetGo();
  // How a thread takes its levels back: kHandOver after letting go between
  // two of its steps, so that a waiter woken meanwhile goes first (the
  // thread steps back for it); kLeaveFree in the middle of a step, back at
  // once when nobody with a claim is on its way. Either way a thread coming
  // back waits ahead of the threads that only arrived.
  enum Turn { kHandOver, kLeaveFree };
  // Takes `levels` levels back after LetGo (nothing for 0).
  void TakeBack(int32_t levels, Turn turn = kHandOver);
  // Whether some thread waits for it, and how many; how many of them are
  // ready to take it (not inside a window procedure their wait reached).
  bool HasWaiters() const { return (mState.load() & kAwaited) != 0; }
  int32_t WaitingThreads();
  int32_t ReadyThreads();

  // The program's lock: one engine call at a time (XCallLock.cpp).
  static XCallLock& Program();

  // Points the tests hold threads at, to force an ordering; null members
  // are skipped. Only the lock's contended paths call them.
  struct Seams {
    // A releasing thread, with the lock free, about to set the event of the
    // waiting thread it chose to wake.
    void (*waking)(DWORD waiter);
    // A waiting thread about to look at the lock again: woken by its event,
    // or after a wait of its own or the window procedures of the messages
    // sent to it.
    void (*looking)(bool woken);
    // A thread that asked for the lock and found others waiting, once it
    // has decided: took it, or waits (stepped back or kept out).
    void (*asked)(bool took);
    // A thread that found the lock taken or awaited, in its place, about to
    // look at the lock for the first time.
    void (*asking)();
    // How long a waiting thread waits between looks of its own
    // (milliseconds; 0: kLookAfter): a long one lets only wakes in.
    DWORD lookAfter;
    // A waiting thread inside the lock's queue section as it looks, the
    // queue held: a thread the system stops there.
    void (*inQueue)();
  };
  static void SetSeams(const Seams* seams);

  // How long a woken waiter's claim lasts: the others step back for it that
  // long at most (milliseconds). Long enough for a woken thread the system
  // runs to reach the lock (a wake costs tenths of a millisecond), short
  // enough that a thread it does not run costs little.
  static constexpr int64_t kStepBack = 2;
  // How long a thread that only arrived waits before its wake gives it a
  // claim (milliseconds): until then a thread that calls back to back may
  // go first, as a critical section lets it, which keeps the lock's turns
  // few under contention.
  static constexpr int64_t kStarvedAfter = 2;
  // How often a waiting thread looks for itself (milliseconds): the longest
  // the others wait when a release woke a thread the system does not run.
  static constexpr DWORD kLookAfter = 20;
  // A place whose thread has not looked for kCheckAfter is asked about
  // (whether its thread has ended) once every kCheckEvery at most
  // (milliseconds): a thread that runs looks every kLookAfter, or runs a
  // window procedure.
  static constexpr int64_t kCheckAfter = 100;
  static constexpr int64_t kCheckEvery = 1000;

 private:
  enum : uint32_t { kHeld = 1, kAwaited = 2 };

  // A waiting thread's place: one a thread, whatever the number of its
  // waits for the lock under way (a window procedure reached by one may
  // call). Its event stays with the place; the rest is its thread's while
  // the place is taken. Guarded by mQueue but where it says otherwise.
  struct Place {
    DWORD thread = 0;         // 0: free
    uint32_t generation = 0;  // a new one each time it is given back
    HANDLE event = nullptr;   // auto-reset, made once; null while none could be had
    Place* next = nullptr;    // in the queue
    bool queued = false;
    bool returning = false;  // comes back from a let-go
    std::atomic<int32_t> state{0};  // ready or in a procedure: written by its thread alone
    int64_t since = 0;              // when it came (performance counter)
    // Its wake since it last looked, both dates in one word so that the
    // release that set its event dates it with one compare-exchange, the
    // queue not held: 0 when no release has chosen it; minus when a release
    // chose it, while its event is being set; when its event was set, once
    // it is. Written under the queue's lock but for that exchange.
    std::atomic<int64_t> wake{0};
    bool Chosen() const { return wake.load(std::memory_order_relaxed) != 0; }
    // When its event was set (0: not yet, or not chosen).
    int64_t WokenAt() const {
      const int64_t w = wake.load(std::memory_order_relaxed);
      return w > 0 ? w : 0;
    }
    // When it was set off: its event set, else chosen (0: not chosen).
    int64_t OnItsWaySince() const {
      const int64_t w = wake.load(std::memory_order_relaxed);
      return w < 0 ? -w : w;
    }
    int64_t lookedAt = 0;   // when its thread last looked at the lock
    int64_t checkedAt = 0;  // when a release last asked whether it ended
  };
  // A table of places; the first is in the lock, the others come from the
  // process's heap as waiters come, and all stay while the lock lives.
  static constexpr int kTablePlaces = 8;
  struct Table {
    Place places[kTablePlaces];
    Table* next = nullptr;
  };
  // A place a release chose to wake: its thread and event, read with the
  // queue held.
  struct Wake {
    Place* place;
    DWORD thread;
    HANDLE event;
    int64_t chosenAt;
  };

  bool TryTake();
  void Acquire(bool returning, bool handedOver);
  // A free place taken for the calling thread (queue held; null when none).
  Place* TakePlace(DWORD self, bool returning, int64_t now);
  // The place of a wait of the calling thread whose window procedure calls
  // (queue held; null when none).
  Place* PlaceInProcedure(DWORD self);
  // Gives a place back, out of the queue (queue held); the lock is no
  // longer awaited once the queue is empty.
  void GiveBack(Place& place);
  // Waits with the place until the thread takes the lock. The place of an
  // outermost wait is given back as it takes it; a nested wait's stays in
  // the queue for the wait around it.
  void WaitForTurn(Place& place, bool handedOver, bool outermost);
  // When the thread with `place` must step back until (performance counter;
  // 0 when it may take the lock now). Queue held.
  int64_t StepBackUntil(const Place& place, bool handedOver, int64_t now) const;
  void Link(Place& place);
  void Unlink(Place& place);
  // Lets the lock go and wakes a waiter.
  void Release();
  // The waiter to wake, if any (queue held), chosen at `now`.
  Wake PickToWake(int64_t now);
  // Sets the event of the waiter a release chose, then dates its wake.
  void SetOff(const Wake& wake);
  // A place whose thread has not looked for kCheckAfter, asked about once
  // every kCheckEvery (queue held), and given back when its thread has
  // ended.
  Place* PlaceToCheck(int64_t now, uint32_t* generation, DWORD* thread);
  void GiveBackIfEnded(Place* place, uint32_t generation, DWORD thread);
  // A waiter going into the window procedures of the messages sent to it:
  // passed over from now, and a wake it had passed on.
  void GoIntoProcedure(Place& place);

  std::atomic<uint32_t> mState;  // kHeld | kAwaited
  std::atomic<DWORD> mOwner;
  int32_t mLevels;  // the holder's own
  // The queue and the places, guarded by mQueue: the threads coming back
  // first, then the others in the order they came.
  XSpinLock mQueue;
  Place* mFirst;
  Table mPlaces;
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
// The lock is taken back kHandOver (a waiter woken meanwhile goes first),
// or, with kLeaveFree (and kKeepNotices, which implies it), at once: around
// a call that mostly comes straight back to the program's own code (a
// dispatch to the program's own window procedure).
class StCallUnlocked {
 public:
  enum Notices { kShowNotices, kKeepNotices };
  explicit StCallUnlocked(Notices notices = kShowNotices, XCallLock::Turn turn = XCallLock::kHandOver);
  ~StCallUnlocked();
  StCallUnlocked(const StCallUnlocked&) = delete;
  StCallUnlocked& operator=(const StCallUnlocked&) = delete;

 private:
  int32_t mLevels;
  XCallLock::Turn mTurn;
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
