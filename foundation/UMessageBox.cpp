#include "UMessageBox.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "LPeriodical.h"
#include "WindowsImp.h"
#include "XCallLock.h"
#include "XSpinLock.h"

XThreadValue<HWND> UMainWindow::sWindow{nullptr};

namespace {
std::atomic<MessageBoxHook> gBoxHook{nullptr};
std::atomic<BeepHook> gBeepHook{nullptr};

// The notices held for the threads that show them (HeldNotices), each tagged
// with its thread, in the order they were asked for, guarded by gHeldLock
// (a holder and the pool's workers may hold some at once). The notices of a
// thread counted rather than kept are counted on its last kept one: a thread
// has a count only beside a notice of its own, which it alone takes. The
// table's spin lock is held for a few instructions at a time, but every
// call's last let-go takes it while a notice waits: a thread the system stops
// inside it holds them all up, for good if it is ended there, as any lock's
// inner section would.
struct HeldNotice {
  HeldNotices::Notice notice;
  int32_t further;  // the thread's notices counted after it
};
constexpr int kHeldSlots = 32;
HeldNotice gHeld[kHeldSlots];
int gHeldCount = 0;
// The kept and counted notices together: a thread that finds none waiting
// finds it out with one load.
std::atomic<int> gWaiting{0};
XSpinLock gHeldLock;
// The threads of the worker pools (HeldNotices::AddPoolWorker), 0 in a free
// place, each with the thread whose job it runs; places up to gWorkerPlaces
// are in use or were.
struct WorkerPlace {
  std::atomic<DWORD> thread;
  std::atomic<DWORD> caller;
};
constexpr int kWorkerPlaces = 64;
WorkerPlace gPoolWorkers[kWorkerPlaces] = {};
std::atomic<int> gWorkerPlaces{0};

WorkerPlace* PlaceOfWorker(DWORD thread) {
  const int places = gWorkerPlaces.load();
  for (int i = 0; i < places; ++i)
    if (gPoolWorkers[i].thread.load() == thread) return &gPoolWorkers[i];
  return nullptr;
}

bool IsPoolWorker(DWORD thread) { return PlaceOfWorker(thread) != nullptr; }

// The thread a worker's notice is for: the one whose job it runs (through
// workers that run jobs for other workers), else the lock's holder.
DWORD CallerOfWorker(DWORD worker) {
  DWORD thread = worker;
  for (int hops = 0; hops < kWorkerPlaces; ++hops) {
    const WorkerPlace* place = PlaceOfWorker(thread);
    if (place == nullptr) return thread;
    const DWORD caller = place->caller.load();
    if (caller == 0) break;
    thread = caller;
  }
  return XCallLock::Program().Holder();
}

// Whether two notices ask for the same box, their owners aside.
bool SameBox(const HeldNotices::Notice& a, const HeldNotices::Notice& b) {
  return a.style == b.style && std::strcmp(a.caption, b.caption) == 0 && std::strcmp(a.text, b.text) == 0;
}

// Whether the window is owned by `owner`, directly or through its owners.
bool OwnedBy(HWND window, HWND owner) {
  for (HWND above = GetWindow(window, GW_OWNER); above != nullptr; above = GetWindow(above, GW_OWNER))
    if (above == owner) return true;
  return false;
}

struct OwnedPopup {
  HWND owner;
  HWND found;
};
BOOL CALLBACK FindOwnedPopup(HWND window, LPARAM data) {
  OwnedPopup& popup = *reinterpret_cast<OwnedPopup*>(data);
  if (!IsWindowVisible(window) || !IsWindowEnabled(window) || !OwnedBy(window, popup.owner)) return TRUE;
  popup.found = window;
  return FALSE;
}

// The window a box asked for with `owner` is modal to. The system's box
// disables its owner (the top-level window `owner` is in) while it is up,
// and enables and activates it as it ends, whatever it was before. An owner
// that is disabled already has a modal window of its own up (a set-up's
// browser, or a dialog of the host's): the box is modal to that window
// instead, the calling thread's enabled window that the owner owns (the
// thread's active one first), so that the owner stays disabled and the
// window the user works in comes back to the front with the keyboard. Where
// the calling thread has none (it is another thread's), the box has no
// owner: a window of another thread is never made a box's owner here, as
// its thread may be waiting for this one, and the owner, disabled, takes
// no input meanwhile anyway.
HWND ModalOwner(HWND owner) {
  if (owner == nullptr || !IsWindow(owner)) return owner;
  const HWND top = GetAncestor(owner, GA_ROOT);
  if (top == nullptr || IsWindowEnabled(top)) return owner;
  const HWND active = GetActiveWindow();
  if (active != nullptr && IsWindowVisible(active) && IsWindowEnabled(active) && OwnedBy(active, top)) return active;
  OwnedPopup popup{top, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), &FindOwnedPopup, reinterpret_cast<LPARAM>(&popup));
  return popup.found;
}

// Whether the window is one of this process's.
bool OfThisProcess(HWND window) {
  DWORD process = 0;
  return window != nullptr && GetWindowThreadProcessId(window, &process) != 0 && process == GetCurrentProcessId();
}

int ShowNow(HWND owner, const char* text, const char* caption, UINT style) {
  owner = ModalOwner(owner);
  MessageBoxHook hook = gBoxHook.load();
  if (hook != nullptr) return hook(owner, text, caption, style);
  // The window in front as the box comes up is given the front back after
  // it, where the box's end left another of ours there or none of anyone's
  // (a box of no owner leaves the front to whichever window the system
  // finds): a box leaves the windows as it found them.
  const HWND front = GetForegroundWindow();
  const HWND keyboard = GetFocus();
  const int answer = MessageBoxA(owner, text, caption, style);
  const HWND now = GetForegroundWindow();
  const bool left = now != front && (now == nullptr || now == GetDesktopWindow() || OfThisProcess(now));
  if (front != nullptr && left && OfThisProcess(front) && IsWindowVisible(front) && IsWindowEnabled(front))
    SetForegroundWindow(front);
  // The calling thread's window that had the keyboard takes it again, asked
  // for at the time of a message just taken: the box's end gave it back
  // asking at the time of the box's last message, which the display may
  // refuse (DateTheThreadsLastMessage).
  if (keyboard != nullptr && IsWindow(keyboard) && GetForegroundWindow() == GetAncestor(keyboard, GA_ROOT)) {
    DateTheThreadsLastMessage();
    SetFocus(nullptr);
    SetFocus(keyboard);
  }
  return answer;
}

void CopyText(char* to, size_t size, const char* from) {
  if (from == nullptr) from = "";
  std::strncpy(to, from, size - 1);
  to[size - 1] = '\0';
}

// Makes a place, in a full table, for the first notice of a thread that has
// none kept: the last notice of the thread that keeps the most turns into
// its count. False when each thread keeps only one.
bool MakeRoom() {
  int most = 1, last = -1;
  for (int i = 0; i < gHeldCount; ++i) {
    int kept = 0, itsLast = i;
    for (int j = 0; j < gHeldCount; ++j) {
      if (gHeld[j].notice.thread != gHeld[i].notice.thread) continue;
      ++kept;
      itsLast = j;
    }
    if (kept > most) {
      most = kept;
      last = itsLast;
    }
  }
  if (last < 0) return false;
  int before = last - 1;
  while (gHeld[before].notice.thread != gHeld[last].notice.thread) --before;
  gHeld[before].further += gHeld[last].further + 1;
  for (int i = last + 1; i < gHeldCount; ++i) gHeld[i - 1] = gHeld[i];
  --gHeldCount;
  return true;
}
}  // namespace

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT style) {
  if ((style & MB_TYPEMASK) == MB_OK) {
    const DWORD self = GetCurrentThreadId();
    if (IsPoolWorker(self)) {
      if (HeldNotices::Hold(nullptr, text, caption, style, true)) return IDOK;
    } else if (XCallLock::Program().HeldHere() || InTheMiddleOfAStep()) {
      if (HeldNotices::Hold(owner, text, caption, style)) return IDOK;
    }
  }
  // Asked, or a notice of a thread free to show it: shown now.
  StCallUnlocked unlocked;
  StModalLoop modal;
  return ShowNow(owner, text, caption, style);
}

void PlayBeep(UINT type) {
  BeepHook hook = gBeepHook.load();
  if (hook != nullptr) {
    hook(type);
    return;
  }
  MessageBeep(type);
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) { return gBoxHook.exchange(hook); }
BeepHook SetBeepHook(BeepHook hook) { return gBeepHook.exchange(hook); }

bool HeldNotices::Hold(HWND owner, const char* text, const char* caption, UINT style, bool forTheCaller) {
  Notice asked{};
  asked.thread = forTheCaller ? CallerOfWorker(GetCurrentThreadId()) : GetCurrentThreadId();
  if (asked.thread == 0) return false;
  asked.owner = forTheCaller ? nullptr : owner;
  asked.holdersOwner = forTheCaller;
  asked.style = style;
  CopyText(asked.caption, sizeof asked.caption, caption);
  CopyText(asked.text, sizeof asked.text, text);
  StSpinLock busy(gHeldLock);
  int theThreads = 0, last = -1;
  for (int i = 0; i < gHeldCount; ++i) {
    const Notice& n = gHeld[i].notice;
    if (n.thread != asked.thread) continue;
    ++theThreads;
    last = i;
    if (n.owner == asked.owner && n.holdersOwner == asked.holdersOwner && SameBox(n, asked)) return true;
  }
  // A thread's first notice is kept; with every place another thread's
  // only one, it is not held at all.
  if (theThreads == 0 && gHeldCount == kHeldSlots && !MakeRoom()) return false;
  if (theThreads >= kMost || gHeldCount == kHeldSlots) ++gHeld[last].further;
  else gHeld[gHeldCount++] = HeldNotice{asked, 0};
  gWaiting.fetch_add(1);
  return true;
}

void HeldNotices::AddPoolWorker(DWORD thread) {
  for (int i = 0; i < kWorkerPlaces; ++i) {
    DWORD free = 0;
    if (!gPoolWorkers[i].thread.compare_exchange_strong(free, thread)) continue;
    gPoolWorkers[i].caller.store(0);
    int places = gWorkerPlaces.load();
    while (places < i + 1 && !gWorkerPlaces.compare_exchange_weak(places, i + 1)) {
    }
    return;
  }
}

void HeldNotices::RemovePoolWorker(DWORD thread) {
  if (WorkerPlace* place = PlaceOfWorker(thread)) {
    place->caller.store(0);
    place->thread.store(0);
  }
}

void HeldNotices::ServeJobOf(DWORD caller) {
  if (WorkerPlace* place = PlaceOfWorker(GetCurrentThreadId())) place->caller.store(caller);
}

bool HeldNotices::Waiting() {
  if (gWaiting.load() == 0) return false;
  const DWORD self = GetCurrentThreadId();
  StSpinLock busy(gHeldLock);
  for (int i = 0; i < gHeldCount; ++i)
    if (gHeld[i].notice.thread == self) return true;
  return false;
}

void HeldNotices::ShowWhereFree() {
  if (gWaiting.load() == 0 || XCallLock::Program().HeldHere() || InTheMiddleOfAStep() ||
      IsPoolWorker(GetCurrentThreadId()) || !Waiting())
    return;
  HeldNotices held;
  held.Take();
  held.Show();
}

void HeldNotices::Take() {
  count = 0;
  further = 0;
  if (gWaiting.load() == 0) return;
  const DWORD self = GetCurrentThreadId();
  StSpinLock busy(gHeldLock);
  int kept = 0;
  for (int i = 0; i < gHeldCount; ++i) {
    const HeldNotice& held = gHeld[i];
    if (held.notice.thread != self) {
      gHeld[kept++] = held;
      continue;
    }
    if (count < kMost) notices[count++] = held.notice;
    else ++further;
    further += held.further;
  }
  gHeldCount = kept;
  gWaiting.fetch_sub(count + further);
}

void HeldNotices::Show() const {
  HWND owners[kMost];
  HWND last = UMainWindow::sWindow;
  for (int i = 0; i < count; ++i) {
    const Notice& n = notices[i];
    const HWND owner = n.holdersOwner ? UMainWindow::sWindow : n.owner;
    owners[i] = owner != nullptr && IsWindow(owner) ? owner : nullptr;
    last = owners[i];
    // A worker's notice that turns out the same as one shown before it (the
    // same owner now) is not shown again.
    bool shown = false;
    for (int j = 0; j < i && !shown; ++j) {
      shown = owners[j] == owners[i] && SameBox(notices[j], n);
    }
    // Shown through the box function, which holds it back again should the
    // thread hold the lock by now (a caller that shows them holds none).
    if (!shown) ShowMessageBox(owners[i], n.text, n.caption, n.style);
  }
  if (further == 0) return;
  char text[128];
  std::snprintf(text, sizeof text, further == 1 ? "%ld further message was not shown." : "%ld further messages were not shown.",
                long(further));
  const char* caption = count > 0 ? notices[count - 1].caption : "Velko Travine";
  ShowMessageBox(last != nullptr && IsWindow(last) ? last : nullptr, text, caption, MB_OK | MB_ICONEXCLAMATION);
}
