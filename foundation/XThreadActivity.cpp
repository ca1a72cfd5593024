#include "XThreadActivity.h"

#include <atomic>

#include "XCallLock.h"

namespace {
// Written by the watched thread only. Every change of the marks counts in
// sChanges, so that a reader sees them all as they were at one moment (a
// reading that a change came between is read again).
std::atomic<DWORD> sWatched{0};
std::atomic<uint32_t> sChanges{0};
std::atomic<int32_t> sWaiting{0}, sCallingOut{0}, sHandling{0};

bool Watched() { return sWatched.load() == GetCurrentThreadId(); }

void Change(std::atomic<int32_t>& mark, int32_t by) {
  mark += by;
  ++sChanges;
}

// A message sent to the watched thread is handled between these two.
LRESULT CALLBACK Sent(int code, WPARAM w, LPARAM l) {
  if (code == HC_ACTION) Change(sHandling, 1);
  return CallNextHookEx(nullptr, code, w, l);
}
LRESULT CALLBACK Answered(int code, WPARAM w, LPARAM l) {
  if (code == HC_ACTION && sHandling.load() > 0) Change(sHandling, -1);
  return CallNextHookEx(nullptr, code, w, l);
}
}  // namespace

XThreadActivity::Activity XThreadActivity::Of(DWORD thread) {
  if (thread == 0 || sWatched.load() != thread) return kElsewhere;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const uint32_t before = sChanges.load();
    const int32_t callingOut = sCallingOut.load(), handling = sHandling.load(), waiting = sWaiting.load();
    const bool runsTheProgram = XCallLock::Program().Holder() == thread;
    if (sChanges.load() != before) continue;
    if (callingOut > 0) return kCallingOut;
    if (handling > 0) return kElsewhere;
    return waiting > 0 || runsTheProgram ? kFree : kElsewhere;
  }
  return kElsewhere;
}

XThreadActivity::StWatch::StWatch()
    : mSent(SetWindowsHookExA(WH_CALLWNDPROC, &Sent, nullptr, GetCurrentThreadId())),
      mAnswered(SetWindowsHookExA(WH_CALLWNDPROCRET, &Answered, nullptr, GetCurrentThreadId())) {
  sWaiting = 0;
  sCallingOut = 0;
  sHandling = 0;
  // Without both hooks, a message handled inside a wait would go unseen:
  // the thread is not watched, and counts as doing anything.
  if (mSent != nullptr && mAnswered != nullptr) sWatched = GetCurrentThreadId();
}

XThreadActivity::StWatch::~StWatch() {
  if (Watched()) sWatched = 0;
  if (mSent != nullptr) UnhookWindowsHookEx(mSent);
  if (mAnswered != nullptr) UnhookWindowsHookEx(mAnswered);
}

XThreadActivity::StWaiting::StWaiting() : mMarked(Watched()) {
  if (mMarked) Change(sWaiting, 1);
}

XThreadActivity::StWaiting::~StWaiting() {
  if (mMarked) Change(sWaiting, -1);
}

XThreadActivity::StCallingOut::StCallingOut() : mMarked(Watched()) {
  if (mMarked) Change(sCallingOut, 1);
}

XThreadActivity::StCallingOut::~StCallingOut() {
  if (mMarked) Change(sCallingOut, -1);
}
