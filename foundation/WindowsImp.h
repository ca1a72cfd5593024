// Mac window-manager calls on Win32 windows: titles, placement, layering and
// the list of the framework's windows in z-order.
//
// The program's top-level windows are owned by the host's window, which may
// be another thread's, and Windows gives a window and the window it owns one
// active window, focus and capture: making, showing, placing, activating,
// focusing, enabling and destroying ours sends that thread messages and
// waits for its answers, and its window procedure may call the program
// meanwhile. So every call here that can send to another thread's window is
// made with the program's lock let go (XCallLock.h); the program's own
// window procedures it reaches take the lock again. Code above calls these,
// never the system's functions they wrap.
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

// CreateWindowExA, DestroyWindow, SetActiveWindow, SetFocus, EnableWindow
// (answering whether the window was disabled before), SetCapture and
// ReleaseCapture, with the program's lock let go.
HWND NewSystemWindow(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND owner, HMENU menu, HINSTANCE instance, void* parameter);
void DisposeSystemWindow(HWND window);
void ActivateSystemWindow(HWND window);
void FocusSystemWindow(HWND window);
bool EnableSystemWindow(HWND window, bool enable);
void CaptureMouse(HWND window);
void ReleaseMouse();

// Before a window of the calling thread takes the keyboard: under Wine with
// no window manager the display gives a window its keyboard only when asked
// at a time no earlier than its last change of keyboard, and Wine asks with
// the time of the last message the thread took. A thread that took none, or
// none since another window took the keyboard (a host's thread that opens a
// browser, a box that just closed), would have a window that Windows says has
// the keyboard while the display's keys go elsewhere, where nothing takes
// them. One message of the program's own (a registered number), posted to
// the thread and taken back now, dates the thread's last message now (on
// Windows it changes what GetMessageTime answers, nothing else); whatever
// else waits in the thread's queue (a host's own posted messages, a quit)
// stays there, in order. Messages sent to the thread meanwhile run, the
// program's lock let go.
void DateTheThreadsLastMessage();

// The framework's windows: the top-level windows whose class the framework
// registered, in z-order from the top.
HWND GetWindowListTop();
HWND GetWindowListNext(HWND window);
HWND GetWindowListPrev(HWND window);
HWND GetWindowListBottom();
