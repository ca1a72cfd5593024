// Mac window-manager calls on Win32 windows: titles, placement, layering and
// the list of the framework's windows in z-order.
#pragma once

#include <cstdint>

#include "MacTypes.h"

void SetWTitle(HWND window, const unsigned char* title);
void GetWTitle(HWND window, unsigned char* title);
// 3 when a window is at the screen point, else 0 (found is then null).
int16_t MacFindWindow(Point global, HWND* found);
// Moves without resizing or reordering; front also shows the window.
void MacMoveWindow(HWND window, int16_t h, int16_t v, bool front);
// Resizes without moving or reordering; update false draws nothing.
void SizeWindow(HWND window, int16_t width, int16_t height, bool update);
HWND FrontWindow();
void BringToFront(HWND window);
// Right after behind in the z-order.
void SendBehind(HWND window, HWND behind);
void ShowHide(HWND window, bool show);
void HiliteWindow(HWND window, bool on);

// The framework's windows: the top-level windows whose class the framework
// registered, in z-order from the top.
HWND GetWindowListTop();
HWND GetWindowListNext(HWND window);
HWND GetWindowListPrev(HWND window);
HWND GetWindowListBottom();
