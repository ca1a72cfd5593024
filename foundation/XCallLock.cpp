#include "XCallLock.h"

#include "UMessageBox.h"

namespace {
// Made before any code runs (constant initialisation): a call may come
// before the program's static constructors have run, and the lock is never
// destroyed (a call may hold it as the process ends).
XCallLock gProgramLock;
}  // namespace

XCallLock& XCallLock::Program() { return gProgramLock; }

namespace {
// The place in the queue of a lock the calling thread waits for, if any:
// a window procedure that the wait's handling of sent messages reaches may
// take the same lock, and then waits for the thread's turn in that place.
thread_local void* tWaiting = nullptr;
}  // namespace

HANDLE XCallLock::TakeEvent() {
  mQueue.Lock();
  HANDLE wake = mSpareCount > 0 ? mSpare[--mSpareCount] : nullptr;
  mQueue.Unlock();
  // Auto-reset: a set left by an earlier hand-over wakes its next waiter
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

void XCallLock::Enter() {
  const DWORD self = GetCurrentThreadId();
  if (mOwner.load(std::memory_order_acquire) == self) {
    ++mLevels;
    return;
  }
  uint32_t free = kFree;
  if (mState.compare_exchange_strong(free, kHeld)) {
    mOwner.store(self, std::memory_order_relaxed);
    mLevels = 1;
    return;
  }
  Wait(self);
}

void XCallLock::Wait(DWORD self) {
  Waiter* const waiting = static_cast<Waiter*>(tWaiting);
  if (waiting != nullptr && waiting->lock == this) {
    // The thread waits for this lock already, further out: this is its turn.
    WaitForTurn(*waiting);
    ++mLevels;
    return;
  }
  Waiter waiter;
  waiter.lock = this;
  waiter.next = nullptr;
  waiter.thread = self;
  waiter.wake = TakeEvent();
  waiter.granted = false;
  waiter.woken = false;
  mQueue.Lock();
  uint32_t state = mState.load();
  for (;;) {
    const uint32_t next = state == kFree ? kHeld : kHeldAndAwaited;
    if (mState.compare_exchange_weak(state, next)) break;
  }
  if (state == kFree) {
    // Let go meanwhile: it is this thread's.
    mQueue.Unlock();
    GiveBackEvent(waiter.wake);
    mOwner.store(self, std::memory_order_relaxed);
    mLevels = 1;
    return;
  }
  if (mLast != nullptr) mLast->next = &waiter;
  else mFirst = &waiter;
  mLast = &waiter;
  mQueue.Unlock();

  tWaiting = &waiter;
  WaitForTurn(waiter);
  tWaiting = waiting;
  // The holder that handed the lock over is done with the place (and its
  // event) once it has set the event.
  while (!waiter.woken.load()) SwitchToThread();
  GiveBackEvent(waiter.wake);
  ++mLevels;
}

void XCallLock::WaitForTurn(Waiter& waiter) {
  while (!waiter.granted.load()) {
    const DWORD got =
        waiter.wake != nullptr
            ? MsgWaitForMultipleObjectsEx(1, &waiter.wake, INFINITE, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE)
            : MsgWaitForMultipleObjectsEx(0, nullptr, 1, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
    if (got == WAIT_OBJECT_0 + (waiter.wake != nullptr ? 1 : 0)) {
      // Messages sent to this thread: their window procedures run now.
      MSG message;
      PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }
}

void XCallLock::Release() {
  uint32_t held = kHeld;
  if (mState.compare_exchange_strong(held, kFree)) return;
  // Some thread waits: the first one gets the lock as it is, held.
  mQueue.Lock();
  Waiter* const first = mFirst;
  mFirst = first->next;
  if (mFirst == nullptr) {
    mLast = nullptr;
    mState.store(kHeld);
  }
  mLevels = 0;
  mOwner.store(first->thread, std::memory_order_release);
  mQueue.Unlock();
  const HANDLE wake = first->wake;
  first->granted.store(true);
  if (wake != nullptr) SetEvent(wake);
  first->woken.store(true);
}

void XCallLock::Leave() {
  if (--mLevels > 0) return;
  // A window procedure that took the lock inside this thread's own wait
  // for it leaves it to that wait, which goes on holding it.
  const Waiter* waiting = static_cast<const Waiter*>(tWaiting);
  if (waiting != nullptr && waiting->lock == this && waiting->granted.load()) return;
  mOwner.store(0, std::memory_order_relaxed);
  Release();
}

int32_t XCallLock::LetGo() {
  if (!HeldHere()) return 0;
  const int32_t levels = mLevels;
  mLevels = 1;
  Leave();
  return levels;
}

int32_t XCallLock::WaitingThreads() {
  StSpinLock queue(mQueue);
  int32_t count = 0;
  for (const Waiter* w = mFirst; w != nullptr; w = w->next) ++count;
  return count;
}

void XCallLock::TakeBack(int32_t levels) {
  if (levels <= 0) return;
  Enter();
  mLevels += levels - 1;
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

StCallLock::~StCallLock() {
  XCallLock& lock = XCallLock::Program();
  if (lock.Levels() == 1 && HeldNotices::Waiting())
    LetGoShowingNotices(lock);
  else
    lock.Leave();
}

StCallUnlocked::StCallUnlocked(Notices notices) {
  XCallLock& lock = XCallLock::Program();
  const bool show = notices == kShowNotices && lock.HeldHere() && HeldNotices::Waiting();
  mLevels = show ? LetGoShowingNotices(lock) : lock.LetGo();
}

void LetCallWaitersIn() {
  XCallLock& lock = XCallLock::Program();
  // In the middle of a gesture: a box now would come up under the mouse.
  if (lock.HeldHere() && lock.HasWaiters()) StCallUnlocked moment(StCallUnlocked::kKeepNotices);
}

LRESULT CallDefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  StCallUnlocked unlocked;
  return DefWindowProcA(window, message, wParam, lParam);
}
