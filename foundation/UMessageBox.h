// Every message box and beep of the system goes through these two functions,
// so that tests can capture them instead of showing them.
#pragma once

#include <windows.h>

#include <cstdint>

#include "XThreadValue.h"

// The main window of the calling thread's part of the program, owner of the
// boxes it shows; null while there is none. Each thread has its own: the
// set-up's application keeps it current on the set-up's thread, and a call
// of the export makes it the calling host's window (or none) for the call,
// so a box never takes the window of another call, or of one that ended.
struct UMainWindow {
  static XThreadValue<HWND> sWindow;
};

typedef int (*MessageBoxHook)(HWND owner, const char* text, const char* caption, UINT style);
typedef void (*BeepHook)(UINT type);

// Shows a box with MessageBoxA (or hands it to the installed hook) and answers
// the button that closed it. A box that only tells (an OK button and nothing
// else) is never shown in the middle of a step nor on a pool's worker: asked
// for while the calling thread holds the program's lock (XCallLock.h) or is
// in the middle of a step, it is held back and shown once the thread lets go
// between two steps (HeldNotices), answering IDOK now; asked for by a pool's
// worker, it is held for the thread whose job the worker runs, and shown by
// that thread, owned by its owner of boxes, as it lets go or, holding no
// lock, as its wait for the jobs ends (one HeldNotices has no place for is
// shown at once). Any other box is shown at once, the lock let go around it
// and a modal loop counted while it is up (StModalLoop, LPeriodical.h).
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT style);
// Plays a system sound with MessageBeep (or hands it to the installed hook).
void PlayBeep(UINT type);

// Install a hook; null restores the real call. Answers the previous hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
BeepHook SetBeepHook(BeepHook hook);

// The notices held back while a thread works, each for the thread that shows
// it: shown by that thread in the order they were asked for, each the first
// time only (the same box asked for again before they are shown is not
// shown twice). A thread keeps kMost of its own, and always its first:
// with the table full, a thread that keeps none takes the place of the last
// notice of the thread that keeps the most. The others are counted, each for
// its thread, and the count told by that thread in one box after its
// notices ("N further messages were not shown."): nothing is shown before
// its time, nothing lost without a word. Only when every place holds the
// one notice of another thread is a notice not held (shown at once, as a
// question is). The lock's scopes (XCallLock.h) take the calling thread's
// as they let go between two steps and show them after; a thread that lets
// go in the middle of its work keeps them (StCallUnlocked::kKeepNotices):
// another thread that has the lock meanwhile never takes them.
struct HeldNotices {
  static constexpr int kMost = 8;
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
  int32_t further = 0;  // notices past the kept ones, told as a count

  // Keeps a notice for the calling thread; or, forTheCaller (a pool's
  // worker), for the thread whose job the worker runs (the holder of the
  // program's lock when it runs none), owned by that thread's owner of
  // boxes. False when there is no such thread, or no place for its first.
  static bool Hold(HWND owner, const char* text, const char* caption, UINT style, bool forTheCaller = false);
  // A thread of a worker pool, from its start to its end (told by the
  // thread that starts and ends it: the worker itself keeps nothing of its
  // own, whose first use would cost it calls to the system); and, around
  // each job it runs, the thread the job is for (0 after it).
  static void AddPoolWorker(DWORD thread);
  static void RemovePoolWorker(DWORD thread);
  static void ServeJobOf(DWORD caller);
  // Whether some are kept for the calling thread.
  static bool Waiting();
  // Shows the calling thread's now when it holds no lock and is not in the
  // middle of a step (a pool's caller whose wait for its jobs has ended).
  static void ShowWhereFree();
  // Moves the calling thread's notices into this set.
  void Take();
  // Shows them (an owner that is no longer a window owns none).
  void Show() const;
};
