// Ending a thread as the system may, at any instruction (TerminateThread),
// for the tests of what the program does after: where the thread holds
// nothing another thread needs, so that the test goes on.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

namespace ended_threads {

// What a checking thread does while the thread to end is stopped: it must
// come back within a second, else the stopped thread holds something.
struct Check {
  std::function<bool()> free;  // the program's own (its lock, its heap)
  bool passed = false;
  static DWORD WINAPI Run(void* data) {
    auto* check = static_cast<Check*>(data);
    const bool free = !check->free || check->free();
    // The system's windows and drawing: a window made, painted by its
    // procedure, drawn in, destroyed.
    const HWND window = CreateWindowA("STATIC", "check", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr) return 0;
    UpdateWindow(window);
    if (HDC dc = GetDC(window)) {
      PatBlt(dc, 0, 0, 20, 20, BLACKNESS);
      GdiFlush();
      ReleaseDC(window, dc);
    }
    DestroyWindow(window);
    check->passed = free;
    return 0;
  }
};

// Ends the thread once it is stopped where it holds nothing: suspended, it
// is ended when `free` answers true within a second on another thread and
// that thread makes, paints, draws in and destroys a window meanwhile; else
// it goes on and is stopped again (in the middle of a paint, say). The
// system suspends a thread on its own time: its context, read, says it has
// stopped, so that nothing it takes after the check is held as it ends.
// Whether it ended.
inline bool EndWhereItHoldsNothing(HANDLE thread, std::function<bool()> free) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (SuspendThread(thread) == DWORD(-1)) return false;
    CONTEXT stopped{};
    stopped.ContextFlags = CONTEXT_CONTROL;
    if (!GetThreadContext(thread, &stopped)) {
      ResumeThread(thread);
      return false;
    }
    auto check = std::make_shared<Check>();
    check->free = free;
    const HANDLE checker = CreateThread(nullptr, 0, &Check::Run, check.get(), 0, nullptr);
    if (checker == nullptr) {
      ResumeThread(thread);
      return false;
    }
    const bool back = WaitForSingleObject(checker, 1000) == WAIT_OBJECT_0;
    if (back && check->passed) {
      CloseHandle(checker);
      TerminateThread(thread, 0);
      return WaitForSingleObject(thread, 30000) == WAIT_OBJECT_0;
    }
    ResumeThread(thread);
    const bool done = back || WaitForSingleObject(checker, 30000) == WAIT_OBJECT_0;
    CloseHandle(checker);
    if (!done) return false;
  }
  return false;
}

}  // namespace ended_threads
