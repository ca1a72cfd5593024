// Every message box and beep of the system goes through these two functions,
// so that tests can capture them instead of showing them.
#pragma once

#include <windows.h>

// The application's main window, owner of the system's message boxes; null
// while there is none. The application framework keeps it current.
struct UMainWindow {
  static HWND sWindow;
};

typedef int (*MessageBoxHook)(HWND owner, const char* text, const char* caption, UINT style);
typedef void (*BeepHook)(UINT type);

// Shows a box with MessageBoxA (or hands it to the installed hook) and answers
// the button that closed it.
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT style);
// Plays a system sound with MessageBeep (or hands it to the installed hook).
void PlayBeep(UINT type);

// Install a hook; null restores the real call. Answers the previous hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
BeepHook SetBeepHook(BeepHook hook);
