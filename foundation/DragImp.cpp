#include "DragImp.h"

#include <windowsx.h>

#include "XCallLock.h"

DragTrackingHandler OpaqueDragReference::sTrackingHandler = nullptr;
DragReceiveHandler OpaqueDragReference::sReceiveHandler = nullptr;

namespace {
template <typename Handler>
OSErr Install(Handler& slot, Handler handler) {
  if (slot != nullptr && handler != nullptr) return duplicateHandlerErr;
  slot = handler;
  return noErr;
}
}  // namespace

OSErr OpaqueDragReference::SetTrackingHandler(DragTrackingHandler handler) {
  return Install(sTrackingHandler, handler);
}

OSErr OpaqueDragReference::SetReceiveHandler(DragReceiveHandler handler) {
  return Install(sReceiveHandler, handler);
}

OSErr RemoveTrackingHandler(DragTrackingHandler, HWND) {
  OpaqueDragReference::sTrackingHandler = nullptr;
  return noErr;
}

OSErr RemoveReceiveHandler(DragReceiveHandler, HWND) {
  OpaqueDragReference::sReceiveHandler = nullptr;
  return noErr;
}

bool WaitMouseMoved(Point start) {
  // It waits for the user's hand, handling sent messages as it looks (in
  // the middle of a gesture: the notices wait for the next let-go).
  StCallUnlocked unlocked(StCallUnlocked::kKeepNotices);
  int cx = GetSystemMetrics(SM_CXDRAG), cy = GetSystemMetrics(SM_CYDRAG);
  RECT drag{start.h - cx, start.v - cy, start.h + cx, start.v + cy};
  for (;;) {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, WM_MOUSEFIRST, WM_MBUTTONDBLCLK, PM_NOREMOVE)) {
      if ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0) return false;  // released elsewhere
      // Sleep until mouse input arrives; look at the button now and then,
      // since its release may go to another thread's window.
      MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_MOUSE, MWMO_INPUTAVAILABLE);
      continue;
    }
    if (msg.message != WM_MOUSEMOVE) return false;
    POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    if (msg.hwnd != nullptr) ClientToScreen(msg.hwnd, &p);
    if (!PtInRect(&drag, p)) return true;
    PeekMessageA(&msg, msg.hwnd, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE);
  }
}
