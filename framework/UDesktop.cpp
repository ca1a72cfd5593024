/*
 * Works out where a framework window belongs in the z-order and whether it may become active.
 * Small helpers walk the live window list from either end and class windows by layer, so an answer
 * holds only until the next move, show or hide. That makes the order of steps matter: the select,
 * show and hide methods read the old top window first, then change the order or visibility, then
 * activate. The rest turns Win32 rectangles into 16-bit Rects and finds the screen that a
 * rectangle covers most.
 */
#include "UDesktop.h"

#include <vector>

#include "LException.h"
#include "LWindow.h"
#include "Regions.h"
#include "UDrawingUtils.h"
#include "UWindowManager.h"
#include "WindowsImp.h"

namespace {
enum class Layer { Modal, Floating, Regular };

Layer LayerOf(const LWindow* window) {
  // Modal is asked first, so a window that is both modal and floating counts as modal.
  if (window->IsModal()) return Layer::Modal;
  if (window->IsFloating()) return Layer::Floating;
  return Layer::Regular;
}

// Calls visit(hwnd, window) for each framework window from the top down
// while it answers true, stopping at the first one without a window object.
template <class Visit>
void WalkFromTop(Visit visit) {
  // The next window is looked up only after the visit returns, so a visit that moves or destroys h
  // changes where the walk goes on.
  for (HWND h = GetWindowListTop(); h != nullptr; h = GetWindowListNext(h)) {
    LWindow* window = LWindow::FetchWindowObject(h);
    if (window == nullptr || !visit(h, window)) return;
  }
}

template <class Visit>
void WalkFromBottom(Visit visit) {
  for (HWND h = GetWindowListBottom(); h != nullptr; h = GetWindowListPrev(h)) {
    LWindow* window = LWindow::FetchWindowObject(h);
    if (window == nullptr || !visit(h, window)) return;
  }
}

LWindow* TopVisible(Layer layer) {
  LWindow* found = nullptr;
  WalkFromTop([&](HWND h, LWindow* window) {
    if (IsWindowVisible(h) && LayerOf(window) == layer) found = window;
    return found == nullptr;
  });
  return found;
}

// Hidden windows count here, unlike in TopVisible, so a window can be placed below a modal or
// floating one that is not shown.
LWindow* Bottom(Layer layer) {
  LWindow* found = nullptr;
  WalkFromBottom([&](HWND, LWindow* window) {
    if (LayerOf(window) == layer) found = window;
    return found == nullptr;
  });
  return found;
}

// Enables or disables every framework window but one, from the top.
void EnableOthers(const LWindow* except, bool enable) {
  WalkFromTop([&](HWND h, LWindow* window) {
    if (window != except) EnableSystemWindow(h, enable);
    return true;
  });
}

// Whether a window above the window, from the top, answers true to the test.
template <class Test>
bool AnyAbove(const LWindow* window, Test test) {
  bool any = false;
  WalkFromTop([&](HWND, LWindow* each) {
    // Reaching the window itself ends the walk. A window that is not in the list is never met, and
    // the walk then tests the whole list until one passes.
    if (each == window) return false;
    any = any || test(each);
    return !any;
  });
  return any;
}

// Whether the window's least and greatest sizes are one size.
bool HeldAtOneSize(const LWindow& window) {
  const Rect& limits = window.GetMinMaxSize();
  return limits.left == limits.right && limits.top == limits.bottom;
}

// Places the window at the top of the z-order, or right after the last one
// placed, unless it stands there already.
void PlaceAfter(HWND window, HWND& lastPlaced) {
  // The neighbour above can be any top-level window, so one from another program also makes the
  // first window move to the front.
  HWND above = GetWindow(window, GW_HWNDPREV);
  if (lastPlaced == nullptr) {
    if (above != nullptr) BringToFront(window);
  } else if (above != lastPlaced) {
    SendBehind(window, lastPlaced);
  }
  lastPlaced = window;
}
}  // namespace

// ---------------------------------------------------------------------------
// Creation

HWND UDesktop::NewDeskWindow(LWindow* window, ResIDT windID, LWindow* behind) {
  SWINDResource wind = SWINDResource::Load(windID);
  return NewDeskWindow(window, wind.contentRect, wind.title, wind.positionCode, wind.procID,
                       uint8_t(wind.goAwayFlag) != 0, behind);
}

HWND UDesktop::NewDeskWindow(LWindow* window, const Rect& contentRect, const char* title, int16_t positionCode,
                             int16_t kind, bool hasCloseBox, LWindow*) {
  HWND owner = window->GetParentHWND();
  DWORD style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
  DWORD exStyle = 0;
  switch (kind) {
    case 0:
    case 4:
    case 8:
      style |= WS_SYSMENU | WS_THICKFRAME;
      // A window held at one size would only be moved into the corner.
      if (!HeldAtOneSize(*window)) style |= WS_MAXIMIZEBOX;
      exStyle |= WS_EX_CLIENTEDGE;
      if (owner == nullptr) style |= WS_MINIMIZEBOX;
      break;
    case kWindowKindTool:
      exStyle |= WS_EX_TOOLWINDOW;
      break;
    default:
      break;
  }
  if (hasCloseBox) style |= WS_SYSMENU;

  RECT bounds{contentRect.left, contentRect.top, contentRect.right, contentRect.bottom};
  // Grows the content rectangle by the borders, the caption and, with a menu, the menu bar. The
  // styles must be final by now, or the content would come out at another size than asked.
  AdjustWindowRectEx(&bounds, style, window->GetMenu() != nullptr, exStyle);

  if (positionCode == kWindowCentreOnParent && owner != nullptr) {
    RECT ownerRect{0, 0, 0, 0};
    GetWindowRect(owner, &ownerRect);
    // Integer division: an odd difference is truncated toward zero.
    LONG dx = (ownerRect.left + ownerRect.right - bounds.left - bounds.right) / 2;
    // Half the difference of the edge sums brings the centres together: an owner from 100 to 500
    // and bounds from 0 to 200 give (600 - 200) / 2 = 200, so the window runs from 200 to 400.
    LONG dy = (ownerRect.top + ownerRect.bottom - bounds.top - bounds.bottom) / 2;
    OffsetRect(&bounds, dx, dy);
  }

  // Stays in scope across the call below, because Windows sends a new window its first messages
  // before creation returns.
  StWindowCreation creating(window);
  return NewSystemWindow(exStyle, kLWindowClassName, title, style, bounds.left, bounds.top,
                         bounds.right - bounds.left, bounds.bottom - bounds.top, owner, window->GetMenu(),
                         LWindow::GetHINSTANCE(), window);
}

// ---------------------------------------------------------------------------
// Layers

bool UDesktop::WindowIsSelected(const LWindow* window) {
  if (window == nullptr) return false;
  switch (LayerOf(window)) {
    case Layer::Modal:
      // Without the null test, a window that has no Win32 window would match when there is no
      // front window either.
      return window->GetWindowPtr() != nullptr && FrontWindow() == window->GetWindowPtr();
    case Layer::Floating:
      return FetchTopFloater() == window;
    default:
      return FetchTopRegular() == window;
  }
}

LWindow* UDesktop::FetchTopModal() {
  LWindow* front = LWindow::FetchWindowObject(FrontWindow());
  return front != nullptr && front->IsModal() ? front : nullptr;
}

LWindow* UDesktop::FetchTopRegular() { return TopVisible(Layer::Regular); }

LWindow* UDesktop::FetchTopFloater() { return TopVisible(Layer::Floating); }

LWindow* UDesktop::FetchBottomFloater() { return Bottom(Layer::Floating); }

LWindow* UDesktop::FetchBottomModal() { return Bottom(Layer::Modal); }

bool UDesktop::FrontWindowIsModal() { return FetchTopModal() != nullptr; }

void UDesktop::SelectDeskWindow(LWindow* window) {
  if (WindowIsSelected(window)) return;
  HWND hwnd = window->GetWindowPtr();
  // Read before anything moves. While a modal window is in front, a floating or regular window
  // changes its place but does not take the activation.
  bool activate = !FrontWindowIsModal();
  switch (LayerOf(window)) {
    case Layer::Modal:
      Deactivate();
      activate = true;
      BringToFront(hwnd);
      break;
    case Layer::Floating:
      if (LWindow* bottomModal = FetchBottomModal()) {
        // Behind the lowest modal window is behind them all, provided the layers are in order.
        SendBehind(hwnd, bottomModal->GetWindowPtr());
      } else {
        BringToFront(hwnd);
      }
      break;
    case Layer::Regular:
      // The top window is a different one here: had it been this window, the check at the start
      // would have returned.
      if (LWindow* top = FetchTopRegular()) top->Deactivate();
      if (LWindow* bottomFloater = FetchBottomFloater()) {
        SendBehind(hwnd, bottomFloater->GetWindowPtr());
      } else if (LWindow* bottomModal = FetchBottomModal()) {
        SendBehind(hwnd, bottomModal->GetWindowPtr());
      } else {
        BringToFront(hwnd);
      }
      break;
  }
  if (activate && GetActiveWindow() != hwnd) ActivateSystemWindow(hwnd);
}

void UDesktop::ShowDeskWindow(LWindow* window) {
  bool activate = !FrontWindowIsModal();
  switch (LayerOf(window)) {
    case Layer::Modal:
      // Replaces the first answer for a modal window: a modal window in front does not hold it
      // back unless it is visible and above this one.
      activate = !AnyAbove(window, [](LWindow* above) {
        return above->IsModal() && IsWindowVisible(above->GetWindowPtr());
      });
      if (activate) {
        Deactivate();
        EnableOthers(window, false);
      }
      break;
    case Layer::Regular:
      if (activate) {
        activate = !AnyAbove(window, [](LWindow* above) {
          return above->IsRegular() && above->GetActiveState() == triState_On;
        });
      }
      if (activate) {
        // Has to come before the window is shown. FetchTopRegular counts visible windows only, so
        // afterwards it could find the new window instead of the one losing its place.
        if (LWindow* top = FetchTopRegular()) top->Deactivate();
      }
      break;
    case Layer::Floating:
      break;
  }
  ShowHide(window->GetWindowPtr(), true);
  if (activate) window->Activate();
}

void UDesktop::HideDeskWindow(LWindow* window) {
  HWND hwnd = window->GetWindowPtr();
  switch (LayerOf(window)) {
    case Layer::Modal: {
      bool wasFront = hwnd != nullptr && FrontWindow() == hwnd;
      // The others are enabled while the dialog is still visible. Windows passes activation on
      // when an active window is hidden and skips disabled windows, so in the other order it could
      // go to another program.
      EnableOthers(window, true);
      ShowHide(hwnd, false);
      // This only puts the layers back in order; it calls no window's own Activate.
      if (wasFront) Activate();
      break;
    }
    case Layer::Floating:
      ShowHide(hwnd, false);
      break;
    case Layer::Regular: {
      // Taken while the window is still visible; the same call after hiding gives its successor.
      LWindow* top = FetchTopRegular();
      ShowHide(hwnd, false);
      if (top == window) {
        if (LWindow* next = FetchTopRegular()) {
          if (!FrontWindowIsModal()) next->Activate();
          // Leaves the successor above the hidden window. If that one is shown again while the
          // successor is active, ShowDeskWindow finds it above and does not activate the window.
          SendBehind(hwnd, next->GetWindowPtr());
        }
      }
      break;
    }
  }
}

void UDesktop::NormalizeWindowOrder() {
  // The order is read first: placing windows changes it.
  std::vector<std::pair<HWND, Layer>> windows;
  for (HWND h = GetWindowListTop(); h != nullptr; h = GetWindowListNext(h)) {
    // A window without an object is skipped here, whereas WalkFromTop would stop at it.
    if (LWindow* window = LWindow::FetchWindowObject(h)) windows.emplace_back(h, LayerOf(window));
  }
  HWND lastPlaced = nullptr;
  // Regular windows need no pass, since the others are lifted over them. lastPlaced carries on
  // between passes: from the top, modal A, floating B, modal C becomes A, C, B, as C goes behind A
  // and B then already follows C.
  for (Layer layer : {Layer::Modal, Layer::Floating}) {
    for (const auto& each : windows) {
      if (each.second == layer) PlaceAfter(each.first, lastPlaced);
    }
  }
}

void UDesktop::Deactivate() {
  WalkFromTop([](HWND, LWindow* window) {
    window->Deactivate();
    return true;
  });
}

void UDesktop::Activate() { NormalizeWindowOrder(); }

void UDesktop::Resume() { throw LException(unimpErr); }

// ---------------------------------------------------------------------------
// Window rectangles and screens

Rect UWindows::GetWindowContentRect(HWND window) {
  RECT client{0, 0, 0, 0};
  GetClientRect(window, &client);
  // Maps the two corners as two points. A client area of 300 by 200 whose origin is at h 50, v 80
  // on the screen becomes top 80, left 50, bottom 280, right 350.
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  return Rect{int16_t(client.top), int16_t(client.left), int16_t(client.bottom), int16_t(client.right)};
}

Rect UWindows::GetWindowStructureRect(HWND window) {
  RECT outer{0, 0, 0, 0};
  GetWindowRect(window, &outer);
  return Rect{int16_t(outer.top), int16_t(outer.left), int16_t(outer.bottom), int16_t(outer.right)};
}

namespace {
// Outlives the call that fills it, because FindDominantDevice answers a pointer into it.
std::vector<GDevice> sDevices;

BOOL CALLBACK AddScreen(HMONITOR monitor, HDC, LPRECT, LPARAM) {
  MONITORINFO info{};
  // GetMonitorInfo fails unless the size is set beforehand.
  info.cbSize = sizeof info;
  if (GetMonitorInfoA(monitor, &info)) {
    const RECT& r = info.rcMonitor;
    sDevices.push_back(GDevice{Rect{int16_t(r.top), int16_t(r.left), int16_t(r.bottom), int16_t(r.right)}});
  }
  // Keeps the enumeration going, even past a screen that gave no information.
  return TRUE;
}
}  // namespace

const GDevice* UWindows::FindDominantDevice(const Rect& globalRect) {
  sDevices.clear();
  // Returns after the last callback, so the vector no longer grows when pointers to its elements
  // are taken below.
  EnumDisplayMonitors(nullptr, nullptr, &AddScreen, 0);
  const GDevice* dominant = nullptr;
  int64_t largest = 0;
  for (const GDevice& device : sDevices) {
    if (!UDrawingUtils::IsActiveScreenDevice(&device)) continue;
    Rect common;
    if (!SectRect(&globalRect, &device.gdRect, &common)) continue;
    int64_t area = int64_t(RectWidth(common)) * RectHeight(common);
    // A rectangle 1000 wide and 500 high with 800 of its width on one screen scores 400000 there
    // and 100000 on the next, so the first is kept.
    if (area > largest) {
      largest = area;
      dominant = &device;
    }
  }
  return dominant;
}
