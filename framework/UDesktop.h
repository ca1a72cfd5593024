// Mac-like layers over the Win32 z-order: modal windows in front, then
// floating windows, then regular ones. The desktop creates each window's
// Win32 window with the style of its kind, and selects, shows and hides
// windows so that the layers stay in order, a shown modal window disables
// the other framework windows, and the right window is activated. It keeps
// no list of its own: it walks the framework's windows in z-order
// (WindowsImp.h) and asks each for its window object.
#pragma once

#include <cstdint>

#include <windows.h>

#include "FrameworkTypes.h"

class LWindow;

class UDesktop {
 public:
  // From the window's WIND resource.
  static HWND NewDeskWindow(LWindow* window, ResIDT windID, LWindow* behind);
  // A hidden pop-up window of the class "VKX:LWindow" owned by the window's
  // parent, with the style of its kind (no maximise box for a window whose
  // least and greatest sizes are one), outer bounds grown from the content
  // rectangle (centred on the owner for position code 0x280A). Null when
  // Windows refuses it. Where it goes in the z-order is decided when it is
  // shown.
  static HWND NewDeskWindow(LWindow* window, const Rect& contentRect, const char* title, int16_t positionCode,
                            int16_t kind, bool hasCloseBox, LWindow* behind);

  // Modal: the front (active) window; floating and regular: the topmost
  // visible window of its layer.
  static bool WindowIsSelected(const LWindow* window);
  // The front window when it is a modal framework window.
  static LWindow* FetchTopModal();
  static LWindow* FetchTopRegular();
  static LWindow* FetchTopFloater();
  static LWindow* FetchBottomFloater();
  static LWindow* FetchBottomModal();
  static bool FrontWindowIsModal();

  static void SelectDeskWindow(LWindow* window);
  static void ShowDeskWindow(LWindow* window);
  static void HideDeskWindow(LWindow* window);
  // Modal windows in front of floating ones, those in front of the regular
  // ones, each layer in its own order.
  static void NormalizeWindowOrder();
  // Every window from the top deactivated.
  static void Deactivate();
  static void Activate();
  // Not available: throws -4.
  static void Resume();
};

// A screen: its rectangle in global coordinates.
struct GDevice {
  Rect gdRect;
};

class UWindows {
 public:
  // The client area, in global coordinates.
  static Rect GetWindowContentRect(HWND window);
  // The whole window, in global coordinates.
  static Rect GetWindowStructureRect(HWND window);
  // The screen that shares the largest area with the rectangle (the first
  // one on a tie); null when the rectangle lies on no screen. The answer
  // stays valid until the next call.
  static const GDevice* FindDominantDevice(const Rect& globalRect);
};
