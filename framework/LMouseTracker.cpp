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

  if (target != LPane::sLastPaneMoused) {
    if (LPane::sLastPaneMoused != nullptr) LPane::sLastPaneMoused->MouseLeave();
    if (target != nullptr) target->MouseEnter(where, message);
    LPane::sLastPaneMoused = target;
  } else if (target != nullptr) {
    target->MouseWithin(where, message);
  }
}
