// What the platform layer asks of the application framework, which lives in a
// layer above it. The framework installs both answers when it starts; until
// then no pane is in a window and no window class counts as the framework's.
#pragma once

#include <cstdint>

#include <windows.h>

class LPane;

struct UFrameworkLinks {
  // The window that contains the pane, null for a pane in no window
  // (LPane::GetWindowPtr).
  static HWND (*sPaneWindow)(LPane* pane);
  // The atom under which the framework registered the window class name, 0
  // for a name it did not register (UWindowManager::GetClassAtom).
  static uint16_t (*sClassAtom)(const char* className);

  // Null-safe calls of the two.
  static HWND PaneWindow(LPane* pane) {
    return (pane != nullptr && sPaneWindow != nullptr) ? sPaneWindow(pane) : nullptr;
  }
  static uint16_t ClassAtom(const char* className) {
    return sClassAtom != nullptr ? sClassAtom(className) : 0;
  }
};
