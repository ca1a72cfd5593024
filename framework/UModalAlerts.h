// Numbered alerts shown with the rest of the desktop deactivated, and the
// key tests of dialogs.
#pragma once

#include <cstdint>

#include <windows.h>

#include "FrameworkTypes.h"

typedef bool (*ModalEventFilter)(HWND dialog, MSG* event, int16_t* item);

class UModalAlerts {
 public:
  // Deactivates every window, shows the alert (the platform's one alert box,
  // owned by the application's window), activates the desktop again and
  // answers the box's result.
  static int16_t Alert(ResIDT alertID);
  // The installed filter, else EventFilter_ModalDialog.
  static ModalEventFilter GetModalEventFilter();
  static void SetModalEventFilter(ModalEventFilter filter) { sModalEventFilter = filter; }
  // Not available here: throws -4. The platform's alert never calls a
  // filter.
  static bool EventFilter_ModalDialog(HWND dialog, MSG* event, int16_t* item);

  static ModalEventFilter sModalEventFilter;
};

class UKeyFilters {
 public:
  // The low byte of wParam is Escape (0x1B).
  static bool IsEscapeKey(const MSG& event);
  // The cancel shortcut is Escape here too.
  static bool IsCmdPeriod(const MSG& event);
};
