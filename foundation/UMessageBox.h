// Every message box and beep of the system goes through these two functions,
// so that tests can capture them instead of showing them.
#pragma once

#include <windows.h>

// The main window of the calling thread's part of the program, owner of the
// boxes it shows; null while there is none. Each thread has its own: the
// set-up's application keeps it current on the set-up's thread, and a call
// of the export makes it the calling host's window (or none) for the call,
// so a box never takes the window of another call, or of one that ended.
struct UMainWindow {
  static thread_local HWND sWindow;
};

typedef int (*MessageBoxHook)(HWND owner, const char* text, const char* caption, UINT style);
typedef void (*BeepHook)(UINT type);

// Shows a box with MessageBoxA (or hands it to the installed hook) and answers
// the button that closed it. The program's lock (XCallLock.h) is not held
// while a box is up: a box that only tells (an OK button and nothing else)
// asked for while the calling thread holds it is held back and shown once
// the thread lets go of it (HeldNotices), answering IDOK now; any other box
// is shown at once, the lock let go around it.
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT style);
// Plays a system sound with MessageBeep (or hands it to the installed hook).
void PlayBeep(UINT type);

// Install a hook; null restores the real call. Answers the previous hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
BeepHook SetBeepHook(BeepHook hook);

// The notices held back while the holder of the program's lock works: shown
// in the order they were asked for, each the first time only (the same box
// asked for again before they are shown is not shown twice); the first
// kMost are kept. Only the lock's holder uses them; the lock's scopes
// (XCallLock.h) take them as they let go and show them after.
struct HeldNotices {
  static constexpr int kMost = 4;
  struct Notice {
    HWND owner;
    UINT style;
    char caption[256];
    char text[1024];
  };
  Notice notices[kMost];
  int count = 0;

  // Keeps a notice for the holder of the program's lock.
  static void Hold(HWND owner, const char* text, const char* caption, UINT style);
  // Whether the holder keeps some.
  static bool Waiting();
  // Moves the holder's notices into this set.
  void Take();
  // Shows them (an owner that is no longer a window owns none).
  void Show() const;
};
