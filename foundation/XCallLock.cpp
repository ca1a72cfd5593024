#include "XCallLock.h"

#include <new>

#include "UMessageBox.h"

// A thread that has waited for some lock: its event and a handle that tells
// whether it has ended, made once for the thread; its places, one for each
// lock it waits for at once (a window procedure reached by a wait may wait
// for another lock). Kept in a table that is never freed: given back as the
// thread ends (a fiber-local slot's end call) and reused, event and all, by
// the next thread, so that a release that sets the event of a thread that
// has just gone only wakes its successor once, for nothing.
struct Sleeper;

struct XCallLock::Place {
  XCallLock* lock;  // the lock whose queue holds it; null when in none
  Place* next;      // in that queue
  bool queued;      // in it (queue held)
  Sleeper* sleeper;
  std::atomic<int32_t> state;  // kReady, or kInProcedure
  int32_t waits;               // the thread's waits for the lock under way
  bool returning;              // comes back from a let-go
  int64_t since;               // when it came (performance counter)
  // 0 when not woken since it last looked; while a release sets its event,
  // minus when that release chose it; else when the release was done.
  std::atomic<int64_t> wokenAt;
  std::atomic<int64_t> lookedAt;  // when its thread last looked at the lock
  int64_t checkedAt;              // when a release last asked whether it ended
};

namespace {
enum : int32_t { kReady = 0, kInProcedure = 1 };
constexpr int kPlaces = 4;
}  // namespace

struct Sleeper {
  HANDLE wake;    // auto-reset; null: the thread looks every millisecond
  HANDLE thread;  // to tell whether it has ended
  DWORD id;
  uint32_t generation;  // a new one each time the sleeper is given back
  int32_t linked;       // its places in a wait (sleepers held)
  Sleeper* nextFree;
  XCallLock::Place places[kPlaces];
};

namespace {
// Made before any code runs (constant initialisation): a call may come
// before the program's static constructors have run, and the lock is never
// destroyed (a call may hold it as the process ends).
XCallLock gProgramLock;

std::atomic<const XCallLock::Seams*> gSeams{nullptr};

// The scopes of the calling thread that keep its notices
// (StCallUnlocked::kKeepNotices).
thread_local int32_t tKeeping = 0;

// The let-goes of the calling thread not yet taken back: while there are
// some, the thread is in the middle of its work, and a call it makes meanwhile
// (a window procedure of the program's reached by a message it dispatches,
// or by one a call it makes sends) comes back as TakeBack does.
thread_local int32_t tAway = 0;

int64_t Now() {
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return count.QuadPart;
}

int64_t PerSecond() {
  static const int64_t perSecond = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart > 0 ? frequency.QuadPart : 1000;
  }();
  return perSecond;
}

// Performance counter ticks in `ms` milliseconds.
int64_t TicksIn(int64_t ms) { return PerSecond() * ms / 1000; }

// The sleepers: a first table in the program's image, then blocks of the
// process's heap (never the program's allocator: a lock never fails).
constexpr int kFirstSleepers = 64;
Sleeper gFirstSleepers[kFirstSleepers];
int32_t gFirstUsed = 0;
Sleeper* gFreeSleepers = nullptr;
XSpinLock gSleepersBusy;  // the two above and every sleeper's `linked`
std::atomic<DWORD> gSlot{FLS_OUT_OF_INDEXES};
thread_local Sleeper* tSleeper = nullptr;  // where there is no fiber-local slot

// Gives a sleeper back once its thread has gone and none of its places is
// in a queue (sleepers held): the thread's handle is for its caller to close.
HANDLE FreeSleeper(Sleeper* sleeper) {
  const HANDLE thread = sleeper->thread;
  sleeper->thread = nullptr;
  ++sleeper->generation;
  sleeper->nextFree = gFreeSleepers;
  gFreeSleepers = sleeper;
  return thread;
}

// The end call of the fiber-local slot: the thread ends (not when the
// system ends it from outside: its places are dropped by the releases that
// find it gone). It waits for no lock now, so no place of its is linked.
void WINAPI SleeperEnds(void* data) {
  auto* sleeper = static_cast<Sleeper*>(data);
  if (sleeper == nullptr) return;
  HANDLE thread = nullptr;
  gSleepersBusy.Lock();
  if (sleeper->linked == 0) thread = FreeSleeper(sleeper);
  gSleepersBusy.Unlock();
  if (thread != nullptr) CloseHandle(thread);
}

DWORD SleeperSlot() {
  DWORD slot = gSlot.load(std::memory_order_acquire);
  if (slot != FLS_OUT_OF_INDEXES) return slot;
  const DWORD made = FlsAlloc(&SleeperEnds);
  if (made == FLS_OUT_OF_INDEXES) return slot;
  if (gSlot.compare_exchange_strong(slot, made)) return made;
  FlsFree(made);
  return slot;
}

// The calling thread's sleeper, made the first time it waits; null when
// none can be had (the thread then looks for the lock every millisecond).
Sleeper* ThisThreadsSleeper() {
  const DWORD slot = SleeperSlot();
  Sleeper* sleeper = slot != FLS_OUT_OF_INDEXES ? static_cast<Sleeper*>(FlsGetValue(slot)) : tSleeper;
  if (sleeper != nullptr) return sleeper;
  gSleepersBusy.Lock();
  sleeper = gFreeSleepers;
  if (sleeper != nullptr) gFreeSleepers = sleeper->nextFree;
  else if (gFirstUsed < kFirstSleepers) sleeper = &gFirstSleepers[gFirstUsed++];
  gSleepersBusy.Unlock();
  if (sleeper == nullptr) {
    void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Sleeper));
    if (block == nullptr) return nullptr;
    sleeper = new (block) Sleeper();
  }
  if (sleeper->wake == nullptr) sleeper->wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE self = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, SYNCHRONIZE, FALSE, 0))
    sleeper->thread = self;
  sleeper->id = GetCurrentThreadId();
  if (slot == FLS_OUT_OF_INDEXES || !FlsSetValue(slot, sleeper)) tSleeper = sleeper;
  return sleeper;
}

// The calling thread's place for `lock`: the one in its queue, else a free
// one (null when the thread waits for more locks at once than it has
// places).
XCallLock::Place* PlaceFor(Sleeper* sleeper, XCallLock* lock, bool* inQueue) {
  XCallLock::Place* free = nullptr;
  for (XCallLock::Place& place : sleeper->places) {
    if (place.lock == lock) {
      *inQueue = true;
      return &place;
    }
    if (place.lock == nullptr && free == nullptr) free = &place;
  }
  *inQueue = false;
  return free;
}

// Waits up to `ms` for the thread's event or a message sent to it: true for
// the event.
enum Woke { kTimedOut, kEvent, kSent };
Woke WaitAWhile(HANDLE wake, DWORD ms) {
  const DWORD got = wake != nullptr
                        ? MsgWaitForMultipleObjectsEx(1, &wake, ms, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE)
                        : MsgWaitForMultipleObjectsEx(0, nullptr, ms < 1 ? ms : 1, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
  const DWORD handles = wake != nullptr ? 1 : 0;
  if (handles == 1 && got == WAIT_OBJECT_0) return kEvent;
  if (got == WAIT_OBJECT_0 + handles) return kSent;
  return kTimedOut;
}

// Runs the window procedures of the messages sent to the thread.
void AnswerSentMessages() {
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}
}  // namespace

XCallLock& XCallLock::Program() { return gProgramLock; }

void XCallLock::SetSeams(const Seams* seams) { gSeams.store(seams); }

bool XCallLock::TryTake() {
  uint32_t state = mState.load();
  while ((state & kHeld) == 0)
    if (mState.compare_exchange_weak(state, state | kHeld)) return true;
  return false;
}

void XCallLock::Enter() {
  const DWORD self = GetCurrentThreadId();
  if (mOwner.load(std::memory_order_acquire) == self) {
    ++mLevels;
    return;
  }
  uint32_t free = 0;
  if (mState.compare_exchange_strong(free, kHeld)) mOwner.store(self, std::memory_order_relaxed);
  else Acquire(tAway > 0, false);
  mLevels = 1;
}

void XCallLock::Leave() {
  if (--mLevels > 0) return;
  mOwner.store(0, std::memory_order_relaxed);
  Release();
}

int32_t XCallLock::LetGo() {
  if (!HeldHere()) return 0;
  const int32_t levels = mLevels;
  mLevels = 0;
  mOwner.store(0, std::memory_order_relaxed);
  ++tAway;
  Release();
  return levels;
}

void XCallLock::TakeBack(int32_t levels, Turn turn) {
  if (levels <= 0) return;
  if (tAway > 0) --tAway;
  uint32_t free = 0;
  if (mState.compare_exchange_strong(free, kHeld)) mOwner.store(GetCurrentThreadId(), std::memory_order_relaxed);
  else Acquire(true, turn == kHandOver);
  mLevels = levels;
}

int32_t XCallLock::WaitingThreads() {
  StSpinLock queue(mQueue);
  int32_t count = 0;
  for (const Place* p = mFirst; p != nullptr; p = p->next) ++count;
  return count;
}

int32_t XCallLock::ReadyThreads() {
  StSpinLock queue(mQueue);
  int32_t count = 0;
  for (const Place* p = mFirst; p != nullptr; p = p->next) count += p->state.load() == kReady ? 1 : 0;
  return count;
}

void XCallLock::Link(Place& place) {
  Place** at = &mFirst;
  if (place.returning)
    while (*at != nullptr && (*at)->returning) at = &(*at)->next;
  else
    while (*at != nullptr) at = &(*at)->next;
  place.next = *at;
  place.queued = true;
  *at = &place;
}

void XCallLock::Unlink(Place& place) {
  if (!place.queued) return;
  for (Place** at = &mFirst; *at != nullptr; at = &(*at)->next) {
    if (*at != &place) continue;
    *at = place.next;
    break;
  }
  place.next = nullptr;
  place.queued = false;
  if (mFirst == nullptr) mState.fetch_and(~uint32_t(kAwaited));
}

void XCallLock::Acquire(bool returning, bool handedOver) {
  const DWORD self = GetCurrentThreadId();
  Sleeper* const sleeper = ThisThreadsSleeper();
  bool inQueue = false;
  Place* const place = sleeper != nullptr ? PlaceFor(sleeper, this, &inQueue) : nullptr;
  if (place == nullptr) {
    // No place to wait in: the thread looks every millisecond, answering
    // the messages sent to it meanwhile.
    while (!TryTake()) {
      if (WaitAWhile(nullptr, 1) == kSent) AnswerSentMessages();
    }
    mOwner.store(self, std::memory_order_relaxed);
    return;
  }
  if (inQueue) {
    // A window procedure reached by one of the thread's waits for this lock
    // calls: an ordinary call, which waits in the thread's place (ready
    // again meanwhile) and lets go as any other; back in the procedure,
    // holding the lock, the place is passed over again.
    struct Nested {
      XCallLock& lock;
      Place& place;
      bool returning;
      ~Nested() {
        lock.mQueue.Lock();
        place.returning = returning;
        lock.mQueue.Unlock();
        place.state.store(kInProcedure);
        --place.waits;
      }
    } nested{*this, *place, place->returning};
    ++place->waits;
    mQueue.Lock();
    if (returning) place->returning = true;
    mQueue.Unlock();
    place->state.store(kReady);
    WaitForTurn(*place, handedOver);
  } else {
    place->lock = this;
    place->next = nullptr;
    place->queued = false;
    place->sleeper = sleeper;
    place->state.store(kReady);
    place->waits = 1;
    place->returning = returning;
    place->since = Now();
    place->wokenAt.store(0);
    place->lookedAt.store(place->since);
    place->checkedAt = place->since;
    // Out of the queue on every way out, an exception from a window
    // procedure included.
    struct Outermost {
      XCallLock& lock;
      Place& place;
      ~Outermost() {
        lock.mQueue.Lock();
        lock.Unlink(place);
        lock.mQueue.Unlock();
        gSleepersBusy.Lock();
        --place.sleeper->linked;
        place.lock = nullptr;
        gSleepersBusy.Unlock();
      }
    } outermost{*this, *place};
    gSleepersBusy.Lock();
    ++sleeper->linked;
    gSleepersBusy.Unlock();
    WaitForTurn(*place, handedOver);
  }
  mOwner.store(self, std::memory_order_relaxed);
}

int64_t XCallLock::StepBackUntil(const Place& place, bool handedOver, int64_t now) const {
  int64_t until = 0;
  for (const Place* w = mFirst; w != nullptr; w = w->next) {
    if (w == &place) {
      // Those behind it step back for it, not it for them.
      if (!handedOver) break;
      continue;
    }
    // A thread coming back, not yet in the queue, goes before those that
    // only arrived.
    if (!place.queued && place.returning && !handedOver && !w->returning) break;
    if (w->state.load() != kReady) continue;
    const int64_t woken = w->wokenAt.load();
    if (woken <= 0 || now - woken >= TicksIn(kStepBack)) continue;
    if (handedOver || w->returning || now - w->since >= TicksIn(kStarvedAfter)) {
      const int64_t end = woken + TicksIn(kStepBack);
      if (end > until) until = end;
    }
  }
  return until;
}

void XCallLock::WaitForTurn(Place& place, bool handedOver) {
  const Seams* seams = gSeams.load();
  for (bool first = true;; first = false) {
    int64_t until = 0;
    bool took = false;
    mQueue.Lock();
    const int64_t now = Now();
    // Looks now: a wake from here on is a new one.
    place.wokenAt.store(0);
    place.lookedAt.store(now);
    // Set before trying, so that a release that finds the lock awaited
    // comes through the queue, and sees this place once it is in.
    mState.fetch_or(kAwaited);
    // A thread that handed the lock over steps back on its first look only:
    // once in the queue it waits as a thread coming back.
    until = StepBackUntil(place, handedOver && first, now);
    if (until == 0) took = TryTake();
    if (!took && !place.queued) Link(place);
    if (mFirst == nullptr) mState.fetch_and(~uint32_t(kAwaited));
    mQueue.Unlock();
    if (seams != nullptr && seams->asked != nullptr) seams->asked(took);
    if (took) return;
    DWORD wait = kLookAfter;
    if (until != 0) {
      const int64_t ms = (until - Now()) * 1000 / PerSecond() + 1;
      wait = ms < 1 ? 1 : ms > int64_t(kLookAfter) ? kLookAfter : DWORD(ms);
    }
    const Woke woke = WaitAWhile(place.sleeper->wake, wait);
    if (seams != nullptr && seams->looking != nullptr) seams->looking(woke == kEvent);
    if (woke != kSent) continue;
    // Messages sent to this thread: their window procedures run now, the
    // place passed over meanwhile, and a wake it had passed on.
    place.state.store(kInProcedure);
    if (place.wokenAt.exchange(0) != 0) PassOnWake();
    struct Ready {
      Place& place;
      ~Ready() { place.state.store(kReady); }
    } ready{place};
    AnswerSentMessages();
  }
}

XCallLock::Place* XCallLock::PickToWake(int64_t now) {
  for (Place* p = mFirst; p != nullptr; p = p->next) {
    if (p->state.load() != kReady) continue;
    const int64_t woken = p->wokenAt.load();
    if (woken == 0) {
      p->wokenAt.store(-now);
      return p;
    }
    // One woken (or being woken) and on its way: it takes the lock.
    if (now - (woken < 0 ? -woken : woken) < TicksIn(kStepBack)) return nullptr;
    // Woken a while ago and not looked since: the system does not run it,
    // or not the thread that was to set its event.
  }
  return nullptr;
}

void XCallLock::Wake(Place* place, HANDLE event, int64_t chosen) {
  const Seams* seams = gSeams.load();
  if (seams != nullptr && seams->waking != nullptr) seams->waking(place->sleeper->id);
  if (event != nullptr) SetEvent(event);
  // Its claim counts from now; not if it has looked meanwhile, or another
  // release has chosen it again since.
  int64_t waking = -chosen;
  place->wokenAt.compare_exchange_strong(waking, Now());
}

XCallLock::Place* XCallLock::PlaceToCheck(int64_t now, uint32_t* generation, DWORD* thread) {
  for (Place* p = mFirst; p != nullptr; p = p->next) {
    if (now - p->lookedAt.load() < TicksIn(kCheckAfter) || now - p->checkedAt < TicksIn(kCheckEvery)) continue;
    p->checkedAt = now;
    gSleepersBusy.Lock();
    *generation = p->sleeper->generation;
    // Its sleeper's handle keeps the thread, and so its id, while it holds
    // the sleeper; without one the id says nothing.
    const bool kept = p->sleeper->thread != nullptr;
    *thread = p->sleeper->id;
    gSleepersBusy.Unlock();
    return kept ? p : nullptr;
  }
  return nullptr;
}

void XCallLock::DropIfEnded(Place* place, uint32_t generation, DWORD id) {
  // A handle of its own, never the sleeper's: that one may be closed by now
  // (the thread gave its sleeper back) and its value another object's. The
  // id may then be another thread's, or none: the generation tells, below.
  const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
  if (thread == nullptr) return;
  const bool ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
  CloseHandle(thread);
  if (!ended) return;
  HANDLE closing = nullptr;
  mQueue.Lock();
  gSleepersBusy.Lock();
  Sleeper* const sleeper = place->sleeper;
  if (place->queued && place->lock == this && sleeper->generation == generation) {
    Unlink(*place);
    place->lock = nullptr;
    if (--sleeper->linked == 0) closing = FreeSleeper(sleeper);
  }
  gSleepersBusy.Unlock();
  mQueue.Unlock();
  if (closing != nullptr) CloseHandle(closing);
}

void XCallLock::Release() {
  uint32_t held = kHeld;
  if (mState.compare_exchange_strong(held, 0)) return;
  // Some thread waits.
  mQueue.Lock();
  mState.fetch_and(~uint32_t(kHeld));
  const int64_t now = Now();
  Place* const woken = PickToWake(now);
  const HANDLE event = woken != nullptr ? woken->sleeper->wake : nullptr;
  uint32_t generation = 0;
  DWORD thread = 0;
  Place* const check = PlaceToCheck(now, &generation, &thread);
  mQueue.Unlock();
  if (woken != nullptr) Wake(woken, event, now);
  if (check != nullptr) DropIfEnded(check, generation, thread);
}

void XCallLock::PassOnWake() {
  Place* woken = nullptr;
  HANDLE event = nullptr;
  const int64_t now = Now();
  mQueue.Lock();
  if ((mState.load() & kHeld) == 0) {
    woken = PickToWake(now);
    if (woken != nullptr) event = woken->sleeper->wake;
  }
  mQueue.Unlock();
  if (woken != nullptr) Wake(woken, event, now);
}

namespace {
// Lets go of every level of the program's lock the calling thread holds,
// with the notices held until now taken first and shown after: the answer
// is the number of levels let go.
__attribute__((noinline)) int32_t LetGoShowingNotices(XCallLock& lock) {
  HeldNotices held;
  held.Take();
  const int32_t levels = lock.LetGo();
  held.Show();
  return levels;
}
}  // namespace

bool InTheMiddleOfAStep() { return tKeeping > 0; }

StCallLock::~StCallLock() {
  XCallLock& lock = XCallLock::Program();
  if (lock.Levels() == 1 && tKeeping == 0 && HeldNotices::Waiting())
    LetGoShowingNotices(lock);
  else
    lock.Leave();
}

StCallUnlocked::StCallUnlocked(Notices notices, XCallLock::Turn turn)
    : mTurn(notices == kKeepNotices ? XCallLock::kLeaveFree : turn), mKeeps(notices == kKeepNotices) {
  XCallLock& lock = XCallLock::Program();
  if (mKeeps) {
    // In the middle of a step.
    ++tKeeping;
    mLevels = lock.LetGo();
    return;
  }
  const bool show = tKeeping == 0 && lock.HeldHere() && HeldNotices::Waiting();
  mLevels = show ? LetGoShowingNotices(lock) : lock.LetGo();
}

StCallUnlocked::~StCallUnlocked() {
  XCallLock::Program().TakeBack(mLevels, mTurn);
  if (mKeeps) --tKeeping;
}

void LetCallWaitersIn() {
  XCallLock& lock = XCallLock::Program();
  if (!lock.HeldHere() || !lock.HasWaiters()) return;
  // In the middle of a gesture: a box now would come up under the mouse.
  ++tKeeping;
  lock.TakeBack(lock.LetGo(), XCallLock::kHandOver);
  --tKeeping;
}

LRESULT CallDefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  StCallUnlocked unlocked(StCallUnlocked::kKeepNotices);
  return DefWindowProcA(window, message, wParam, lParam);
}
