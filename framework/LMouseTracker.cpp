#include "LMouseTracker.h"

#include "LWindow.h"

void LMouseTracker::SpendTime(const MSG& message) {
  POINT cursor{0, 0};
  GetCursorPos(&cursor);
  HWND under = WindowFromPoint(cursor);
  // A child window (a native control) belongs to the window around it.
  LWindow* window = under != nullptr ? LWindow::FetchWindowObject(GetAncestor(under, GA_ROOT)) : nullptr;

  LPane* target = nullptr;
  Point where{int16_t(cursor.y), int16_t(cursor.x)};
  if (window != nullptr) {
    window->GlobalToPortPoint(where);
    target = window->FindDeepSubPaneContaining(where.h, where.v);
    if (target == nullptr) target = window;
  }

  // Windows tells the window once when the pointer leaves its client area
  // (WM_MOUSELEAVE), then no more until it is asked again. It is asked only
  // while the pointer is in that area of the window itself: anywhere else
  // (a child window, the title bar) it would tell at once.
  if (message.message == WM_MOUSELEAVE && message.hwnd == mLeaveWatched) mLeaveWatched = nullptr;
  HWND watch = nullptr;
  if (window != nullptr && under == window->GetWindowPtr()) {
    POINT inside = cursor;
    RECT client{0, 0, 0, 0};
    if (ScreenToClient(under, &inside) && GetClientRect(under, &client) && PtInRect(&client, inside)) watch = under;
  }
  if (watch != mLeaveWatched) {
    mLeaveWatched = nullptr;
    TRACKMOUSEEVENT leave{sizeof leave, TME_LEAVE, watch, 0};
    if (watch != nullptr && TrackMouseEvent(&leave)) mLeaveWatched = watch;
  }

  if (target != LPane::sLastPaneMoused) {
    if (LPane::sLastPaneMoused != nullptr) LPane::sLastPaneMoused->MouseLeave();
    if (target != nullptr) target->MouseEnter(where, message);
    LPane::sLastPaneMoused = target;
  } else if (target != nullptr) {
    target->MouseWithin(where, message);
  }
}

uint32_t LMouseTracker::MillisecondsToNextTime() const {
  return LPane::sLastPaneMoused != nullptr && mLeaveWatched == nullptr ? kAtLoopPace : kNotUntilAMessage;
}
