// What the library keeps between calls of its exports, one set per loaded
// library. The search's cancel flag is also read by the welcome screen's
// lookup of the installation disk.
#pragma once

#include <windows.h>

#include <cstdint>

struct LibraryState {
  // The welcome screen's answer: 0 at each call, 63 when the user chose to
  // install.
  int32_t welcomeResult = 0;
  // The display flags of the last welcome-screen call (nonzero = true).
  uint8_t flags[3] = {0, 0, 0};
  // Enter or Space went down on a welcome button.
  bool keyDown = false;
  // The search dialog during a search, else nullptr.
  HWND searchDialog = nullptr;
  // Set by Skip or by a quit request seen by the pump; cleared only when a
  // search dialog is created.
  bool cancel = false;
};

extern LibraryState gLibrary;
