#include "XCallLock.h"

#include "UMessageBox.h"

namespace {
// Made before any code runs (constant initialisation): a call may come
// before the program's static constructors have run, and the lock is never
// destroyed (a call may hold it as the process ends).
XCallLock gProgramLock;

// The calling thread's places in the queues of the locks it waits for,
// innermost first: a window procedure that a wait's handling of sent
// messages reaches may call again, and then waits in the same place.
thread_local void* tPlaces = nullptr;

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

// Performance counter ticks in `ms` milliseconds.
int64_t TicksIn(int64_t ms) {
  static const int64_t perSecond = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart > 0 ? frequency.QuadPart : 1000;
  }();
  return perSecond * ms / 1000;
}
}  // namespace

XCallLock& XCallLock::Program() { return gProgramLock; }

HANDLE XCallLock::TakeEvent() {
  mQueue.Lock();
  HANDLE wake = mSpareCount > 0 ? mSpare[--mSpareCount] : nullptr;
  mQueue.Unlock();
  // Auto-reset: a set left by an earlier waiter's wake wakes the next one
  // once, who looks and waits again. Without one the waiter looks every
  // millisecond.
  return wake != nullptr ? wake : CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

void XCallLock::GiveBackEvent(HANDLE wake) {
  if (wake == nullptr) return;
  mQueue.Lock();
  const bool kept = mSpareCount < kSpareEvents;
  if (kept) mSpare[mSpareCount++] = wake;
  mQueue.Unlock();
  if (!kept) CloseHandle(wake);
}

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
  if (mState.compare_exchange_strong(free, kHeld)) {
    mOwner.store(self, std::memory_order_relaxed);
    mLevels = 1;
    return;
  }
  Wait(self, tAway > 0);
  mLevels = 1;
}

void XCallLock::Leave() {
  if (--mLevels > 0) return;
  mOwner.store(0, std::memory_order_relaxed);
  Release(false);
}

int32_t XCallLock::LetGo(Turn turn) {
  if (!HeldHere()) return 0;
  const int32_t levels = mLevels;
  mLevels = 0;
  mOwner.store(0, std::memory_order_relaxed);
  ++tAway;
  Release(turn == kHandOver);
  return levels;
}

void XCallLock::TakeBack(int32_t levels) {
  if (levels <= 0) return;
  if (tAway > 0) --tAway;
  const DWORD self = GetCurrentThreadId();
  if (TryTake()) mOwner.store(self, std::memory_order_relaxed);
  else Wait(self, true);
  mLevels = levels;
}

int32_t XCallLock::WaitingThreads() {
  StSpinLock queue(mQueue);
  int32_t count = 0;
  for (const Waiter* w = mFirst; w != nullptr; w = w->next) ++count;
  return count;
}

int32_t XCallLock::ReadyThreads() {
  StSpinLock queue(mQueue);
  int32_t count = 0;
  for (const Waiter* w = mFirst; w != nullptr; w = w->next) count += w->state.load() == kReady ? 1 : 0;
  return count;
}

void XCallLock::Enqueue(Waiter& waiter) {
  StSpinLock queue(mQueue);
  mState.fetch_or(kAwaited);
  Waiter** at = &mFirst;
  if (waiter.returning.load())
    while (*at != nullptr && (*at)->returning.load()) at = &(*at)->next;
  else
    while (*at != nullptr) at = &(*at)->next;
  waiter.next = *at;
  *at = &waiter;
}

bool XCallLock::TakeInstead(DWORD self, const Waiter& waiter) {
  if (mGranted.load() == nullptr) return false;
  StSpinLock queue(mQueue);
  Waiter* const granted = mGranted.load();
  if (granted == nullptr || granted == &waiter || Now() - mGrantedAt < TicksIn(kTakenInsteadAfter)) return false;
  int32_t handed = kGranted;
  // It may be taking it up right now: then it is its.
  if (!granted->state.compare_exchange_strong(handed, kReady)) return false;
  mGranted.store(nullptr);
  mOwner.store(self, std::memory_order_relaxed);
  return true;
}

void XCallLock::TakenUp(const Waiter& waiter) {
  if (mGranted.load() == &waiter) mGranted.store(nullptr);
}

void XCallLock::Dequeue(Waiter& waiter) {
  StSpinLock queue(mQueue);
  TakenUp(waiter);
  for (Waiter** at = &mFirst; *at != nullptr; at = &(*at)->next) {
    if (*at != &waiter) continue;
    *at = waiter.next;
    break;
  }
  if (mFirst == nullptr) mState.fetch_and(~uint32_t(kAwaited));
}

void XCallLock::Wait(DWORD self, bool returning) {
  Waiter* place = static_cast<Waiter*>(tPlaces);
  while (place != nullptr && place->lock != this) place = place->outer;
  if (place != nullptr) {
    // A window procedure reached by one of the thread's waits for this lock
    // calls: an ordinary call, which waits in the thread's place (ready
    // again meanwhile) and lets go as any other.
    const bool wasReturning = place->returning.load();
    mQueue.Lock();
    if (returning) place->returning.store(true);
    place->state.store(kReady);
    mQueue.Unlock();
    WaitForTurn(*place, self);
    place->returning.store(wasReturning);
    // Back in the procedure, holding the lock: passed over as it lets go.
    place->state.store(kInProcedure);
    mOwner.store(self, std::memory_order_relaxed);
    return;
  }
  Waiter waiter;
  waiter.lock = this;
  waiter.next = nullptr;
  waiter.outer = static_cast<Waiter*>(tPlaces);
  waiter.thread = self;
  waiter.wake = TakeEvent();
  waiter.state = kReady;
  waiter.woken = false;
  waiter.returning = returning;
  waiter.starved = false;
  waiter.setting = 0;
  waiter.since = Now();
  tPlaces = &waiter;
  Enqueue(waiter);
  WaitForTurn(waiter, self);
  Dequeue(waiter);
  // A thread that let the lock go may still be setting the event.
  while (waiter.setting.load() != 0) SwitchToThread();
  GiveBackEvent(waiter.wake);
  tPlaces = waiter.outer;
  mOwner.store(self, std::memory_order_relaxed);
}

void XCallLock::WaitForTurn(Waiter& waiter, DWORD self) {
  for (bool first = true;; first = false) {
    // Cleared before looking: a wake that comes after the look is seen by
    // the wait below.
    waiter.woken.store(false);
    int32_t handed = kGranted;
    if (waiter.state.compare_exchange_strong(handed, kReady)) {
      mQueue.Lock();
      TakenUp(waiter);
      mQueue.Unlock();
      return;
    }
    if (TryTake()) {
      mOwner.store(self, std::memory_order_relaxed);
      return;
    }
    if (TakeInstead(self, waiter)) return;
    // Running, and still kept out: handed the lock next time.
    if (!first && !waiter.starved.load() && Now() - waiter.since >= TicksIn(kStarvedAfter))
      waiter.starved.store(true);
    // Woken when the lock is let go, or now and then to look for itself:
    // the one thread woken may be one the system does not run.
    const DWORD got =
        waiter.wake != nullptr
            ? MsgWaitForMultipleObjectsEx(1, &waiter.wake, kLookAfter, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE)
            : MsgWaitForMultipleObjectsEx(0, nullptr, 1, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
    if (got != WAIT_OBJECT_0 + (waiter.wake != nullptr ? 1 : 0)) continue;
    // Messages sent to this thread: their window procedures run now, unless
    // the lock was handed over first (they wait for the thread's next wait).
    int32_t ready = kReady;
    if (!waiter.state.compare_exchange_strong(ready, kInProcedure)) continue;
    PassOnWake();
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    waiter.state.store(kReady);
  }
}

XCallLock::Waiter* XCallLock::WakeFirstReady() {
  for (Waiter* w = mFirst; w != nullptr; w = w->next) {
    if (w->state.load() != kReady) continue;
    // One woken at a time: it passes the wake on if it cannot take the lock.
    if (w->woken.exchange(true)) return nullptr;
    w->setting.fetch_add(1);
    return w;
  }
  return nullptr;
}

void XCallLock::SetWake(Waiter* waiter) {
  if (waiter == nullptr) return;
  if (waiter->wake != nullptr) SetEvent(waiter->wake);
  waiter->setting.fetch_sub(1);
}

void XCallLock::PassOnWake() {
  Waiter* woken = nullptr;
  mQueue.Lock();
  if ((mState.load() & kHeld) == 0) woken = WakeFirstReady();
  mQueue.Unlock();
  SetWake(woken);
}

void XCallLock::Release(bool handOver) {
  uint32_t held = kHeld;
  if (mState.compare_exchange_strong(held, 0)) return;
  // Some thread waits.
  mQueue.Lock();
  Waiter* granted = nullptr;
  for (Waiter* w = mFirst; w != nullptr && granted == nullptr; w = w->next) {
    if (!handOver && !w->returning.load() && !w->starved.load()) continue;
    int32_t ready = kReady;
    if (w->state.compare_exchange_strong(ready, kGranted)) granted = w;
  }
  Waiter* woken = nullptr;
  if (granted != nullptr) {
    // Handed over as it is, held.
    mOwner.store(granted->thread, std::memory_order_release);
    mGranted.store(granted);
    mGrantedAt = Now();
    if (!granted->woken.exchange(true)) {
      granted->setting.fetch_add(1);
      woken = granted;
    }
  } else {
    mState.fetch_and(~uint32_t(kHeld));
    woken = WakeFirstReady();
  }
  mQueue.Unlock();
  SetWake(woken);
}

namespace {
// Lets go of every level of the program's lock the calling thread holds,
// with the notices held until now taken first and shown after: the answer
// is the number of levels let go.
__attribute__((noinline)) int32_t LetGoShowingNotices(XCallLock& lock, XCallLock::Turn turn) {
  HeldNotices held;
  held.Take();
  const int32_t levels = lock.LetGo(turn);
  held.Show();
  return levels;
}
}  // namespace

bool InTheMiddleOfAStep() { return tKeeping > 0; }

StCallLock::~StCallLock() {
  XCallLock& lock = XCallLock::Program();
  if (lock.Levels() == 1 && tKeeping == 0 && HeldNotices::Waiting())
    LetGoShowingNotices(lock, XCallLock::kHandOver);
  else
    lock.Leave();
}

StCallUnlocked::StCallUnlocked(Notices notices, XCallLock::Turn turn) : mKeeps(notices == kKeepNotices) {
  XCallLock& lock = XCallLock::Program();
  if (mKeeps) {
    // In the middle of a step: the lock left free for whoever needs it.
    ++tKeeping;
    mLevels = lock.LetGo(XCallLock::kLeaveFree);
    return;
  }
  const bool show = tKeeping == 0 && lock.HeldHere() && HeldNotices::Waiting();
  mLevels = show ? LetGoShowingNotices(lock, turn) : lock.LetGo(turn);
}

StCallUnlocked::~StCallUnlocked() {
  XCallLock::Program().TakeBack(mLevels);
  if (mKeeps) --tKeeping;
}

void LetCallWaitersIn() {
  XCallLock& lock = XCallLock::Program();
  if (!lock.HeldHere() || !lock.HasWaiters()) return;
  // In the middle of a gesture: a box now would come up under the mouse.
  ++tKeeping;
  lock.TakeBack(lock.LetGo(XCallLock::kHandOver));
  --tKeeping;
}

LRESULT CallDefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  StCallUnlocked unlocked(StCallUnlocked::kKeepNotices);
  return DefWindowProcA(window, message, wParam, lParam);
}
