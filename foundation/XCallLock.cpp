#include "XCallLock.h"

#include <new>

#include "UMessageBox.h"
#include "XThreadValue.h"

namespace {
enum : int32_t { kReady = 0, kInProcedure = 1 };

// The program's lock, made before any code runs (constant initialisation: a
// call may come before the program's static constructors have run) and
// never destroyed (a call may hold it as the process ends).
union ProgramLock {
  constexpr ProgramLock() : lock() {}
  ~ProgramLock() {}
  XCallLock lock;
};
ProgramLock gProgramLock;

std::atomic<const XCallLock::Seams*> gSeams{nullptr};

// The scopes of the calling thread that keep its notices
// (StCallUnlocked::kKeepNotices).
XThreadValue<int32_t> tKeeping;

// The let-goes of the calling thread not yet taken back: while there are
// some, the thread is in the middle of its work, and a call it makes meanwhile
// (a window procedure of the program's reached by a message it dispatches,
// or by one a call it makes sends) comes back as TakeBack does.
XThreadValue<int32_t> tAway;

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

// Waits up to `ms` for the event (every millisecond without one) or a
// message sent to the thread.
enum Woke { kTimedOut, kEvent, kSent };
Woke WaitAWhile(HANDLE wake, DWORD ms) {
  const DWORD handles = wake != nullptr ? 1 : 0;
  const DWORD got =
      MsgWaitForMultipleObjectsEx(handles, &wake, handles == 1 || ms < 1 ? ms : 1, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
  if (handles == 1 && got == WAIT_OBJECT_0) return kEvent;
  if (got == WAIT_OBJECT_0 + handles) return kSent;
  return kTimedOut;
}

// Runs the window procedures of the messages sent to the thread.
void AnswerSentMessages() {
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

// Whether the thread with this id has ended: only when that is sure (an id
// nobody has, or a thread that has ended); a thread that may run is never
// taken for ended.
bool HasEnded(DWORD id) {
  const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
  if (thread == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return ended;
}
}  // namespace

XCallLock& XCallLock::Program() { return gProgramLock.lock; }

void XCallLock::SetSeams(const Seams* seams) { gSeams.store(seams); }

XCallLock::~XCallLock() {
  for (Table* table = &mPlaces; table != nullptr;) {
    for (Place& place : table->places)
      if (place.event != nullptr) CloseHandle(place.event);
    Table* const next = table->next;
    if (table != &mPlaces) HeapFree(GetProcessHeap(), 0, table);
    table = next;
  }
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
}

XCallLock::Place* XCallLock::TakePlace(DWORD self, bool returning, int64_t now) {
  for (Table* table = &mPlaces; table != nullptr; table = table->next) {
    for (Place& place : table->places) {
      if (place.thread != 0) continue;
      place.thread = self;
      place.returning = returning;
      place.state.store(kReady);
      place.since = now;
      place.wake.store(0, std::memory_order_relaxed);
      place.lookedAt = now;
      place.checkedAt = now;
      return &place;
    }
  }
  return nullptr;
}

XCallLock::Place* XCallLock::PlaceInProcedure(DWORD self) {
  for (Table* table = &mPlaces; table != nullptr; table = table->next)
    for (Place& place : table->places)
      if (place.thread == self && place.state.load() == kInProcedure) return &place;
  return nullptr;
}

void XCallLock::GiveBack(Place& place) {
  Unlink(place);
  if (mFirst == nullptr) mState.fetch_and(~uint32_t(kAwaited));
  place.thread = 0;
  ++place.generation;
}

void XCallLock::Acquire(bool returning, bool handedOver) {
  const DWORD self = GetCurrentThreadId();
  mQueue.Lock();
  Place* place = PlaceInProcedure(self);
  if (place != nullptr) {
    // A window procedure reached by one of the thread's waits for this lock
    // calls: an ordinary call, which waits in the thread's place (ready
    // again meanwhile) and lets go as any other; back in the procedure,
    // holding the lock, the place is passed over again.
    struct Nested {
      XCallLock& lock;
      Place& place;
      bool returning;
      ~Nested() {
        StSpinLock queue(lock.mQueue);
        place.returning = returning;
        place.state.store(kInProcedure);
      }
    } nested{*this, *place, place->returning};
    if (returning) place->returning = true;
    place->state.store(kReady);
    mQueue.Unlock();
    WaitForTurn(*place, handedOver, false);
    mOwner.store(self, std::memory_order_relaxed);
    return;
  }
  place = TakePlace(self, returning, Now());
  mQueue.Unlock();
  if (place == nullptr) {
    // Every place taken: one more table, from the process's heap (never the
    // program's allocator: the lock never fails for want of memory).
    void* const block = HeapAlloc(GetProcessHeap(), 0, sizeof(Table));
    StSpinLock queue(mQueue);
    if (block != nullptr) {
      Table* last = &mPlaces;
      while (last->next != nullptr) last = last->next;
      last->next = new (block) Table();
    }
    place = TakePlace(self, returning, Now());
  }
  if (place == nullptr) {
    // No place, and none to be had: the thread looks every millisecond,
    // answering the messages sent to it meanwhile.
    while (!TryTake()) {
      if (WaitAWhile(nullptr, 1) == kSent) AnswerSentMessages();
    }
    mOwner.store(self, std::memory_order_relaxed);
    return;
  }
  // Its event, made the first time the place is taken. Nobody sets it
  // before the place is in the queue.
  if (place->event == nullptr) place->event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Taking the lock gives the place back; so does an exception from a
  // window procedure the wait reached.
  struct Outermost {
    XCallLock& lock;
    Place& place;
    bool waiting;
    ~Outermost() {
      if (!waiting) return;
      StSpinLock queue(lock.mQueue);
      lock.GiveBack(place);
    }
  } outermost{*this, *place, true};
  WaitForTurn(*place, handedOver, true);
  outermost.waiting = false;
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
    const int64_t woken = w->WokenAt();
    if (woken == 0 || now - woken >= TicksIn(kStepBack)) continue;
    if (handedOver || w->returning || now - w->since >= TicksIn(kStarvedAfter)) {
      const int64_t end = woken + TicksIn(kStepBack);
      if (end > until) until = end;
    }
  }
  return until;
}

void XCallLock::WaitForTurn(Place& place, bool handedOver, bool outermost) {
  const Seams* seams = gSeams.load();
  const DWORD lookAfter = seams != nullptr && seams->lookAfter != 0 ? seams->lookAfter : kLookAfter;
  if (seams != nullptr && seams->asking != nullptr) seams->asking();
  for (bool first = true;; first = false) {
    int64_t until = 0;
    bool took = false;
    mQueue.Lock();
    const int64_t now = Now();
    // Looks now: a wake from here on is a new one.
    place.wake.store(0);
    place.lookedAt = now;
    // Set before trying, so that a release that finds the lock awaited
    // comes through the queue, and sees this place once it is in.
    mState.fetch_or(kAwaited);
    // A thread that handed the lock over steps back on its first look only:
    // once in the queue it waits as a thread coming back.
    until = StepBackUntil(place, handedOver && first, now);
    if (until == 0) took = TryTake();
    if (!took && !place.queued) Link(place);
    if (seams != nullptr && seams->inQueue != nullptr) seams->inQueue();
    // An outermost wait's place is given back (the flag cleared when the
    // queue is left empty, a take on the first look included); a nested
    // wait's stays in the queue for the wait around it.
    if (took && outermost) GiveBack(place);
    mQueue.Unlock();
    if (seams != nullptr && seams->asked != nullptr) seams->asked(took);
    if (took) return;
    DWORD wait = lookAfter;
    if (until != 0) {
      const int64_t ms = (until - Now()) * 1000 / PerSecond() + 1;
      wait = ms < 1 ? 1 : ms > int64_t(lookAfter) ? lookAfter : DWORD(ms);
    }
    const Woke woke = WaitAWhile(place.event, wait);
    if (woke == kSent) {
      // Messages sent to this thread: their window procedures run now, the
      // place passed over meanwhile, and a wake it had passed on.
      GoIntoProcedure(place);
      struct Ready {
        Place& place;
        ~Ready() { place.state.store(kReady); }
      } ready{place};
      AnswerSentMessages();
    }
    if (seams != nullptr && seams->looking != nullptr) seams->looking(woke == kEvent);
  }
}

XCallLock::Wake XCallLock::PickToWake(int64_t now) {
  for (Place* p = mFirst; p != nullptr; p = p->next) {
    if (p->state.load() != kReady) continue;
    if (!p->Chosen()) {
      p->wake.store(-now);
      return Wake{p, p->thread, p->event, now};
    }
    // One chosen and on its way (its event being set, or set less than
    // kStepBack ago): it takes the lock.
    if (now - p->OnItsWaySince() < TicksIn(kStepBack)) break;
    // Chosen a while ago and not looked since: the system does not run it,
    // or not the thread that was to set its event.
  }
  return Wake{nullptr, 0, nullptr, 0};
}

void XCallLock::SetOff(const Wake& wake) {
  if (wake.place == nullptr) return;
  const Seams* seams = gSeams.load();
  if (seams != nullptr && seams->waking != nullptr) seams->waking(wake.thread);
  // The place may be given back by now, and taken by another thread: that
  // one looks once for nothing.
  if (wake.event != nullptr) SetEvent(wake.event);
  // The others step back for it from now (not while the event is being set:
  // the set may take a while, and a thread that looks meanwhile takes the
  // lock); not if it has looked meanwhile, or another release chose it
  // since. One exchange, the queue not held: a release is the contended
  // callers' common path, and each section under the queue's lock is one
  // more where a thread the system stops holds them all up.
  int64_t choice = -wake.chosenAt;
  wake.place->wake.compare_exchange_strong(choice, Now());
}

XCallLock::Place* XCallLock::PlaceToCheck(int64_t now, uint32_t* generation, DWORD* thread) {
  for (Table* table = &mPlaces; table != nullptr; table = table->next) {
    for (Place& p : table->places) {
      if (p.thread == 0 || now - p.lookedAt < TicksIn(kCheckAfter) || now - p.checkedAt < TicksIn(kCheckEvery))
        continue;
      p.checkedAt = now;
      *generation = p.generation;
      *thread = p.thread;
      return &p;
    }
  }
  return nullptr;
}

void XCallLock::GiveBackIfEnded(Place* place, uint32_t generation, DWORD thread) {
  // The id may be another thread's by now, or nobody's: either way the
  // place's thread has ended when no thread of that id runs; while one
  // does, the place is kept. The generation tells whether it is still the
  // place that was asked about.
  if (!HasEnded(thread)) return;
  StSpinLock queue(mQueue);
  if (place->generation == generation) GiveBack(*place);
}

void XCallLock::Release() {
  uint32_t held = kHeld;
  if (mState.compare_exchange_strong(held, 0)) return;
  // Some thread waits.
  mQueue.Lock();
  mState.fetch_and(~uint32_t(kHeld));
  const int64_t now = Now();
  const Wake wake = PickToWake(now);
  uint32_t generation = 0;
  DWORD thread = 0;
  Place* const check = PlaceToCheck(now, &generation, &thread);
  mQueue.Unlock();
  SetOff(wake);
  if (check != nullptr) GiveBackIfEnded(check, generation, thread);
}

void XCallLock::GoIntoProcedure(Place& place) {
  Wake wake{nullptr, 0, nullptr, 0};
  mQueue.Lock();
  place.state.store(kInProcedure);
  const bool chosen = place.wake.exchange(0) != 0;
  if (chosen && (mState.load() & kHeld) == 0) wake = PickToWake(Now());
  mQueue.Unlock();
  SetOff(wake);
}

namespace {
// Lets go of the program's lock, the notices held until now taken first and
// shown after: of every level the calling thread holds, to take them back
// (the answer is their number), or of its last one, for good.
enum Letting { kToComeBack, kForGood };
__attribute__((noinline)) int32_t LetGoShowingNotices(XCallLock& lock, Letting letting) {
  HeldNotices held;
  held.Take();
  int32_t levels = 1;
  if (letting == kForGood) lock.Leave();
  else levels = lock.LetGo();
  held.Show();
  return levels;
}
}  // namespace

bool InTheMiddleOfAStep() { return tKeeping > 0; }

StCallLock::~StCallLock() {
  XCallLock& lock = XCallLock::Program();
  if (lock.Levels() == 1 && tKeeping == 0 && HeldNotices::Waiting())
    LetGoShowingNotices(lock, kForGood);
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
  mLevels = show ? LetGoShowingNotices(lock, kToComeBack) : lock.LetGo();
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
