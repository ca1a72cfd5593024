#include "UMessageBox.h"

#include <atomic>
#include <cstring>

#include "LPeriodical.h"
#include "XCallLock.h"
#include "XSpinLock.h"

thread_local HWND UMainWindow::sWindow = nullptr;

namespace {
std::atomic<MessageBoxHook> gBoxHook{nullptr};
std::atomic<BeepHook> gBeepHook{nullptr};

// The notices held for the threads that hold or held the program's lock
// (HeldNotices), each tagged with its thread, guarded by gHeldLock (a holder
// and the pool's workers may hold some at once); the count is read without
// it, so that a thread that has none finds it out with one load.
constexpr int kHeldSlots = 16;
HeldNotices::Notice gHeld[kHeldSlots];
std::atomic<int> gHeldCount{0};
XSpinLock gHeldLock;
// The threads of the worker pools (HeldNotices::AddPoolWorker), 0 in a free
// place; a pool past the places shows its workers' boxes where they are.
constexpr int kWorkerPlaces = 64;
std::atomic<DWORD> gPoolWorkers[kWorkerPlaces] = {};

bool IsPoolWorker(DWORD thread) {
  for (const std::atomic<DWORD>& place : gPoolWorkers)
    if (place.load() == thread) return true;
  return false;
}

// Whether two notices ask for the same box, their owners aside.
bool SameBox(const HeldNotices::Notice& a, const HeldNotices::Notice& b) {
  return a.style == b.style && std::strcmp(a.caption, b.caption) == 0 && std::strcmp(a.text, b.text) == 0;
}

int ShowNow(HWND owner, const char* text, const char* caption, UINT style) {
  MessageBoxHook hook = gBoxHook.load();
  if (hook != nullptr) return hook(owner, text, caption, style);
  return MessageBoxA(owner, text, caption, style);
}

void CopyText(char* to, size_t size, const char* from) {
  if (from == nullptr) from = "";
  std::strncpy(to, from, size - 1);
  to[size - 1] = '\0';
}
}  // namespace

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT style) {
  if ((style & MB_TYPEMASK) == MB_OK) {
    const XCallLock& lock = XCallLock::Program();
    if (lock.HeldHere()) {
      if (HeldNotices::Hold(owner, text, caption, style)) return IDOK;
    } else if (IsPoolWorker(GetCurrentThreadId()) && HeldNotices::Hold(nullptr, text, caption, style, true)) {
      return IDOK;
    }
  }
  // Asked, or a notice with no room left to hold it: shown now.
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

bool HeldNotices::Hold(HWND owner, const char* text, const char* caption, UINT style, bool forTheHolder) {
  Notice asked{};
  asked.thread = forTheHolder ? XCallLock::Program().Holder() : GetCurrentThreadId();
  if (asked.thread == 0) return false;
  asked.owner = forTheHolder ? nullptr : owner;
  asked.holdersOwner = forTheHolder;
  asked.style = style;
  CopyText(asked.caption, sizeof asked.caption, caption);
  CopyText(asked.text, sizeof asked.text, text);
  StSpinLock busy(gHeldLock);
  const int held = gHeldCount.load();
  int theThreads = 0;
  for (int i = 0; i < held; ++i) {
    const Notice& n = gHeld[i];
    if (n.thread != asked.thread) continue;
    ++theThreads;
    if (n.owner == asked.owner && n.holdersOwner == asked.holdersOwner && SameBox(n, asked)) return true;
  }
  if (theThreads >= kMost || held >= kHeldSlots) return false;
  gHeld[held] = asked;
  gHeldCount.store(held + 1);
  return true;
}

void HeldNotices::AddPoolWorker(DWORD thread) {
  for (std::atomic<DWORD>& place : gPoolWorkers) {
    DWORD free = 0;
    if (place.compare_exchange_strong(free, thread)) return;
  }
}

void HeldNotices::RemovePoolWorker(DWORD thread) {
  for (std::atomic<DWORD>& place : gPoolWorkers) {
    DWORD mine = thread;
    if (place.compare_exchange_strong(mine, 0)) return;
  }
}

bool HeldNotices::Waiting() {
  if (gHeldCount.load() == 0) return false;
  const DWORD self = GetCurrentThreadId();
  StSpinLock busy(gHeldLock);
  const int held = gHeldCount.load();
  for (int i = 0; i < held; ++i)
    if (gHeld[i].thread == self) return true;
  return false;
}

void HeldNotices::Take() {
  count = 0;
  if (gHeldCount.load() == 0) return;
  const DWORD self = GetCurrentThreadId();
  StSpinLock busy(gHeldLock);
  int kept = 0;
  const int held = gHeldCount.load();
  for (int i = 0; i < held; ++i) {
    if (gHeld[i].thread == self && count < kMost) notices[count++] = gHeld[i];
    else if (gHeld[i].thread != self) gHeld[kept++] = gHeld[i];
  }
  gHeldCount.store(kept);
}

void HeldNotices::Show() const {
  HWND owners[kMost];
  for (int i = 0; i < count; ++i) {
    const Notice& n = notices[i];
    const HWND owner = n.holdersOwner ? UMainWindow::sWindow : n.owner;
    owners[i] = owner != nullptr && IsWindow(owner) ? owner : nullptr;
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
}
