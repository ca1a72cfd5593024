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
// the thread lets go of it (HeldNotices), answering IDOK now; so is one a
// pool's worker asks for while another thread holds it (the thread the
// worker's job is for, which waits for the job): that thread shows it, owned
// by its owner of boxes. Any other box is shown at once, the lock let go
// around it and a modal loop counted while it is up (StModalLoop,
// LPeriodical.h).
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT style);
// Plays a system sound with MessageBeep (or hands it to the installed hook).
void PlayBeep(UINT type);

// Install a hook; null restores the real call. Answers the previous hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
BeepHook SetBeepHook(BeepHook hook);

// The notices held back while the holder of the program's lock works, each
// for the thread that held the lock when it was asked for: shown by that
// thread in the order they were asked for, each the first time only (the
// same box asked for again before they are shown is not shown twice); the
// first kMost of a thread are kept (a further one is shown at once, never
// dropped). The lock's holder holds its own, and a
// pool's worker holds its for the holder (which waits for its job); the
// lock's scopes (XCallLock.h) take the calling thread's as they let go and
// show them after. A thread that lets go in the middle of its work keeps
// them (StCallUnlocked::kKeepNotices): another thread that has the lock
// meanwhile never takes them.
struct HeldNotices {
  static constexpr int kMost = 4;
  struct Notice {
    DWORD thread;       // the thread that shows it
    HWND owner;
    bool holdersOwner;  // asked for by a worker: owned by the showing thread's owner of boxes
    UINT style;
    char caption[256];
    char text[1024];
  };
  Notice notices[kMost];
  int count = 0;

  // Keeps a notice for the calling thread, the holder of the program's lock;
  // or, forTheHolder (a pool's worker), for the thread that holds it, owned
  // by that thread's owner of boxes. False when it is not kept: no thread
  // holds the lock, or that thread has kMost others kept, or the table is
  // full (the same notice kept already counts as kept).
  static bool Hold(HWND owner, const char* text, const char* caption, UINT style, bool forTheHolder = false);
  // A thread of a worker pool, from its start to its end: its jobs are for
  // the holder of the program's lock, when some thread holds it. (Told by
  // the thread that starts and ends it: the worker itself keeps nothing of
  // its own, whose first use would cost it calls to the system.)
  static void AddPoolWorker(DWORD thread);
  static void RemovePoolWorker(DWORD thread);
  // Whether some are kept for the calling thread.
  static bool Waiting();
  // Moves the calling thread's notices into this set.
  void Take();
  // Shows them (an owner that is no longer a window owns none).
  void Show() const;
};
