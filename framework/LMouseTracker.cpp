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

  // Windows tells a window once when the pointer leaves the part of it it
  // was asked about: its client area (WM_MOUSELEAVE) or its frame
  // (WM_NCMOUSELEAVE); then no more until it is asked again, and it watches
  // one window of the thread at a time. It is asked about the window under
  // the pointer (the framework window or a native control of this thread in
  // it) and the part the pointer is in, as Windows itself finds that part:
  // about any other it would tell at once.
  const bool leaveMessage = message.message == WM_MOUSELEAVE || message.message == WM_NCMOUSELEAVE;
  if (leaveMessage && message.hwnd == mLeaveWatched && (message.message == WM_NCMOUSELEAVE) == mLeaveNonClient) {
    mLeaveWatched = nullptr;
  }
  HWND watch = nullptr;
  bool nonClient = false;
  if (window != nullptr && GetWindowThreadProcessId(under, nullptr) == GetCurrentThreadId()) {
    watch = under;
    nonClient = SendMessageA(under, WM_NCHITTEST, 0, MAKELPARAM(cursor.x, cursor.y)) != HTCLIENT;
  }
  if (watch != mLeaveWatched || nonClient != mLeaveNonClient) {
    mLeaveWatched = nullptr;
    TRACKMOUSEEVENT leave{sizeof leave, DWORD(TME_LEAVE | (nonClient ? TME_NONCLIENT : 0)), watch, 0};
    if (watch != nullptr && TrackMouseEvent(&leave)) {
      mLeaveWatched = watch;
      mLeaveNonClient = nonClient;
    }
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
