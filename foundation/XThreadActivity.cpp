#include "XThreadActivity.h"

#include <atomic>

#include "XCallLock.h"

namespace {
// Written by the watched thread only. Every change of the marks counts
// twice in sChanges (its moves), odd while it is made, so that a reader sees
// them all as they were at one moment (a reading that a change came between
// is read again).
std::atomic<DWORD> sWatched{0};
std::atomic<uint32_t> sChanges{0};
std::atomic<int32_t> sWaiting{0}, sCallingOut{0}, sHandling{0};
// The changes of the thread's outermost state (its progress): a call out or
// a message handled begun or ended with none other around it, and its waits
// marked with none around them. What it does inside a call or a message
// (the messages it handles there, the calls it makes there) is none.
std::atomic<uint32_t> sProgress{0};
std::atomic<DWORD> sCallee{0};  // the innermost call out's
// The watched thread's window that other threads' questions go to, and
// whose messages are no move of the thread's.
std::atomic<HWND> sAsked{nullptr};

bool Watched() { return sWatched.load() == GetCurrentThreadId(); }

template <typename Making>
void Changing(Making make) {
  ++sChanges;
  make();
  ++sChanges;
}

// Calls out and messages handled, one inside another.
int32_t Depth() { return sCallingOut.load() + sHandling.load(); }

void Change(std::atomic<int32_t>& mark, int32_t by) {
  Changing([&] {
    if (Depth() == 0) ++sProgress;
    mark += by;
  });
}

// A call out or a message handled begins (by 1) or ends (by -1): progress
// when there is none around it.
void ChangeDepth(std::atomic<int32_t>& mark, int32_t by) {
  Changing([&] {
    mark += by;
    if (Depth() == (by > 0 ? 1 : 0)) ++sProgress;
  });
}

// A message sent to the watched thread is handled between these two; a
// question asked of it is not counted.
bool Asked(HWND window) { return window != nullptr && window == sAsked.load(); }
LRESULT CALLBACK Sent(int code, WPARAM w, LPARAM l) {
  if (code == HC_ACTION && !Asked(reinterpret_cast<const CWPSTRUCT*>(l)->hwnd)) ChangeDepth(sHandling, 1);
  return CallNextHookEx(nullptr, code, w, l);
}
LRESULT CALLBACK Answered(int code, WPARAM w, LPARAM l) {
  if (code == HC_ACTION && !Asked(reinterpret_cast<const CWPRETSTRUCT*>(l)->hwnd) && sHandling.load() > 0)
    ChangeDepth(sHandling, -1);
  return CallNextHookEx(nullptr, code, w, l);
}

DWORD ThreadOf(HWND window) { return window != nullptr ? GetWindowThreadProcessId(window, nullptr) : 0; }
}  // namespace

XThreadActivity::Look XThreadActivity::LookAt(DWORD thread) {
  const Look notWatched = {kElsewhere, 0, 0, 0};
  if (thread == 0 || sWatched.load() != thread) return notWatched;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const uint32_t before = sChanges.load();
    if ((before & 1) != 0) continue;
    const int32_t callingOut = sCallingOut.load(), handling = sHandling.load(), waiting = sWaiting.load();
    const DWORD callee = sCallee.load();
    const uint32_t progress = sProgress.load();
    const bool runsTheProgram = XCallLock::Program().Holder() == thread;
    if (sChanges.load() != before) continue;
    if (callingOut > 0) return Look{kCallingOut, callee, before, progress};
    if (handling > 0) return Look{kElsewhere, 0, before, progress};
    return Look{waiting > 0 || runsTheProgram ? kFree : kElsewhere, 0, before, progress};
  }
  // Changing all the while (or stopped in the middle of a change).
  return Look{kElsewhere, 0, sChanges.load(), sProgress.load()};
}

bool XThreadActivity::WaitsInsideTheCaller(DWORD thread, DWORD patience) {
  const DWORD self = GetCurrentThreadId();
  const Look first = LookAt(thread);
  if (first.activity != kCallingOut || first.callee != self) return false;
  for (int round = 0; round < 2; ++round) {
    const HWND asked = sAsked.load();
    DWORD_PTR answer = 0;
    // SMTO_BLOCK: no message sent to the calling thread is taken meanwhile.
    if (asked == nullptr ||
        SendMessageTimeoutA(asked, WM_NULL, 0, 0, SMTO_BLOCK, patience, &answer) == 0)
      return false;
    const Look now = LookAt(thread);
    if (now.activity != kCallingOut || now.callee != self || now.moves != first.moves) return false;
    if ((HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0) return false;
  }
  return true;
}

DWORD XThreadActivity::CalleeOf(HWND window) {
  const DWORD self = GetCurrentThreadId();
  const DWORD own = ThreadOf(window);
  if (own != 0 && own != self) return own;
  const DWORD owner = ThreadOf(GetWindow(window, GW_OWNER));
  return owner != self ? owner : 0;
}

XThreadActivity::StWatch::StWatch()
    : mSent(SetWindowsHookExA(WH_CALLWNDPROC, &Sent, nullptr, GetCurrentThreadId())),
      mAnswered(SetWindowsHookExA(WH_CALLWNDPROCRET, &Answered, nullptr, GetCurrentThreadId())),
      // A system class: its procedure answers WM_NULL, whoever loaded us.
      mAsked(CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {
  sWaiting = 0;
  sCallingOut = 0;
  sHandling = 0;
  sCallee = 0;
  ++sProgress;
  sAsked = mAsked;
  // Without both hooks, a message handled inside a wait would go unseen:
  // the thread is not watched, and counts as doing anything.
  if (mSent != nullptr && mAnswered != nullptr) sWatched = GetCurrentThreadId();
}

XThreadActivity::StWatch::~StWatch() {
  if (Watched()) sWatched = 0;
  sAsked = nullptr;
  if (mAsked != nullptr) DestroyWindow(mAsked);
  if (mSent != nullptr) UnhookWindowsHookEx(mSent);
  if (mAnswered != nullptr) UnhookWindowsHookEx(mAnswered);
}

XThreadActivity::StWaiting::StWaiting() : mMarked(Watched()) {
  if (mMarked) Change(sWaiting, 1);
}

XThreadActivity::StWaiting::~StWaiting() {
  if (mMarked) Change(sWaiting, -1);
}

void XThreadActivity::StTakingBack::Begin() {
  mMarked = Watched();
  if (mMarked) Change(sWaiting, 1);
}

XThreadActivity::StTakingBack::~StTakingBack() {
  if (mMarked) Change(sWaiting, -1);
}

XThreadActivity::StCallingOut::StCallingOut(DWORD callee) : mMarked(Watched()), mOuterCallee(0) {
  if (!mMarked) return;
  mOuterCallee = sCallee.load();
  Changing([&] {
    sCallee = callee;
    ++sCallingOut;
    if (Depth() == 1) ++sProgress;
  });
}

XThreadActivity::StCallingOut::~StCallingOut() {
  if (!mMarked) return;
  Changing([&] {
    sCallee = mOuterCallee;
    --sCallingOut;
    if (Depth() == 0) ++sProgress;
  });
}
