// A stand-in for the set-up's browser (EditorHost::sDoSetup) on the thread
// that asks for a set-up: a real window of its own, made and destroyed
// through the program's window calls, and a loop that waits for its messages
// and dispatches them as the browser's does (the program's lock let go while
// it waits, its window procedure taking the lock). What the browser does in
// its steps is asked for by posting (or sending) its window a command: call
// the host's image hook as the preview does, move a window (its own or
// another thread's) or enable another thread's window, as the browser's
// window calls do, or rest as the player does between two frames. The loop
// ends, cancelled (0), when the window is closed.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "EditorHost.h"
#include "EffectContext.h"
#include "PixWorld.h"
#include "RenderTree.h"
#include "WindowsImp.h"
#include "XCallLock.h"
#include "XThreadActivity.h"

namespace stand_in {

// The commands (posted to the stand-in's window; lParam the other window).
constexpr UINT kCallHook = WM_APP + 40;     // one frame from the host's image hook
constexpr UINT kMoveWindow = WM_APP + 41;   // moves lParam's window (its own when 0) by one pixel
constexpr UINT kEnableWindow = WM_APP + 42;  // disables (wParam 0) or enables lParam's window
constexpr UINT kCallAnsweredLate = WM_APP + 43;  // asks lParam's window kAnswerLate (LateCall; wParam LateRound)
// What a window of the test's answers kCallAnsweredLate with: LateCall::Answer.
constexpr UINT kAnswerLate = WM_APP + 44;
constexpr UINT kRest = WM_APP + 45;  // a rest of 1 ms, the program's lock let go

// A call to another thread's window that the browser makes as the system's
// send does (kCallAnsweredLate): it sends the window kAnswerLate, whose
// procedure answers by LateCall::Answer, and waits for the answer, taking
// the messages sent to it meanwhile in a round, as the system's wait does:
// one after another, every message that reaches it while it looks, its
// answer come or not. The system stops it right after each answer in the
// round (the first one's `held`), until the test releases it, and leaves its
// call after the round:
// - kAfterTheAnswer (wParam 0): the round begins once the answer has come,
//   as one begun just before it by another thread's message (the stand-in
//   takes nothing before the answer), and stops with its first answer;
// - kBeforeTheAnswer (wParam 1): the round begins at once, and each stop
//   ends when another message has reached the thread, which it takes in the
//   same round.
enum LateRound : WPARAM { kAfterTheAnswer, kBeforeTheAnswer };
struct LateCall {
  static constexpr DWORD kBound = 60000;
  HANDLE sent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE answered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<WPARAM> round{kAfterTheAnswer};
  void Reset() const {
    ResetEvent(sent);
    ResetEvent(answered);
    ResetEvent(held);
    ResetEvent(release);
  }
  static void Answer();
  static LRESULT CALLBACK Stop(int code, WPARAM w, LPARAM l);
};
inline LateCall& Late() {
  static LateCall late;
  return late;
}
inline void LateCall::Answer() { SetEvent(Late().answered); }
// After the procedure of each message of the round: its answer, and the
// stop (none once released).
inline LRESULT CALLBACK LateCall::Stop(int code, WPARAM w, LPARAM l) {
  const LRESULT next = CallNextHookEx(nullptr, code, w, l);
  if (code != HC_ACTION) return next;
  LateCall& late = Late();
  ReplyMessage(reinterpret_cast<const CWPRETSTRUCT*>(l)->lResult);
  SetEvent(late.held);
  if (late.round.load() == kBeforeTheAnswer)
    MsgWaitForMultipleObjectsEx(1, &late.release, kBound, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
  else
    WaitForSingleObject(late.release, kBound);
  return next;
}

// The browser up now (one set-up at a time), for the test to find, and how
// many have come up since the test began.
struct Browsers {
  std::atomic<HWND> window{nullptr};
  std::atomic<DWORD> thread{0};
  std::atomic<int32_t> opened{0};
  // The window of the browser on `id`'s thread, or null.
  HWND On(DWORD id) const { return thread.load() == id ? window.load() : nullptr; }
};
inline Browsers& Up() {
  static Browsers browsers;
  return browsers;
}

// Registers a window class of the tests' (once in the process).
inline void RegisterOnce(const char* name, WNDPROC procedure) {
  WNDCLASSA known = {};
  if (GetClassInfoA(GetModuleHandleA(nullptr), name, &known) != 0) return;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = procedure;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = name;
  RegisterClassA(&wc);
}

struct Running {
  EditorHost* host = nullptr;
  bool closed = false;
};
inline thread_local Running* tRunning = nullptr;

inline LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  Running* running = tRunning;
  if (running == nullptr) return DefWindowProcA(window, message, w, l);
  switch (message) {
    case kCallHook: {
      StCallLock program;
      PixWorld frame(ShortRect{0, 0, 12, 16});
      running->host->LoadImage(0, 0, frame);
      return 0;
    }
    case kMoveWindow: {
      StCallLock program;
      HWND moved = l != 0 ? reinterpret_cast<HWND>(l) : window;
      RECT r = {};
      GetWindowRect(moved, &r);
      MacMoveWindow(moved, int16_t(r.left + 1), int16_t(r.top), false);
      return 0;
    }
    case kRest: {
      StCallLock program;
      const XThreadActivity::StUnlockedWait resting;
      Sleep(1);
      return 0;
    }
    case kEnableWindow: {
      StCallLock program;
      EnableSystemWindow(reinterpret_cast<HWND>(l), w != 0);
      return 0;
    }
    case kCallAnsweredLate: {
      StCallLock program;
      const HWND callee = reinterpret_cast<HWND>(l);
      LateCall& late = Late();
      late.round = w;
      const XThreadActivity::StUnlockedCall call(XThreadActivity::CalleeOf(callee), StCallUnlocked::kKeepNotices);
      const HHOOK stop = SetWindowsHookExA(WH_CALLWNDPROCRET, &LateCall::Stop, nullptr, GetCurrentThreadId());
      SendNotifyMessageA(callee, kAnswerLate, 0, 0);
      SetEvent(late.sent);
      // Each wait bounded, so that a failed test does not hang.
      if (w == kAfterTheAnswer) WaitForSingleObject(late.answered, LateCall::kBound);
      MsgWaitForMultipleObjectsEx(0, nullptr, LateCall::kBound, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
      MSG none;
      PeekMessageA(&none, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      if (stop != nullptr) UnhookWindowsHookEx(stop);
      return 0;
    }
    case WM_CLOSE: {
      StCallLock program;
      running->closed = true;
      DisposeSystemWindow(window);
      return 0;
    }
    default:
      return DefWindowProcA(window, message, w, l);
  }
}

// The runner: EditorHost::sDoSetup.
inline int16_t Run(RenderTree& tree) {
  Running running;
  running.host = tree.GetContext()->GetEditorHost();
  tRunning = &running;
  RegisterOnce("VKX:StandInBrowser", &StandInProc);
  const HWND window = NewSystemWindow(0, "VKX:StandInBrowser", "stand-in browser", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                      300, 300, 160, 120, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  Browsers& up = Up();
  up.window = window;
  up.thread = GetCurrentThreadId();
  ++up.opened;
  while (window != nullptr && !running.closed) {
    MSG msg;
    BOOL got;
    {
      const XThreadActivity::StUnlockedWait waiting;
      got = GetMessageA(&msg, nullptr, 0, 0);
    }
    if (got <= 0) break;
    StCallUnlocked unlocked(StCallUnlocked::kShowNotices, XCallLock::kLeaveFree);
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  up.thread = 0;
  up.window = nullptr;
  tRunning = nullptr;
  return 0;
}

}  // namespace stand_in
