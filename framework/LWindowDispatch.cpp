// The messages of a framework window: the mouse to the tracker or the panes,
// keys and menu commands to the target, paints through the window's port,
// sizes to the frame, and the grow box drawn and hit-tested on the frame.
#include <cstring>

#include <windowsx.h>

#include "LCommander.h"
#include "LPeriodical.h"
#include "LScrollBar.h"
#include "LWindow.h"
#include "StRegion.h"
#include "SystemInfo.h"
#include "UDesktop.h"
#include "UDrawingState.h"
#include "WindowsImp.h"
#include "XCallLock.h"

namespace {
constexpr int kGrowBoxSize = 20;    // the hit area and what the paint leaves out
constexpr int kGrowBoxInset = 2;    // the box's fill ends this far from the corner
constexpr int kGrowBoxBevel = 4;    // and its picture this far
constexpr UINT kSizeBoxBitmap = 32766;  // the system's size-box picture (OBM_SIZE)
constexpr WPARAM kSysCommandAbout = 1;
constexpr WPARAM kSysCommandHelp = 47;

// A mouse message's own position (lParam, client coordinates) in screen
// coordinates: a posted or sent message may have been made with the pointer
// elsewhere.
XEventRecord AtItsPoint(const XEventRecord& event) {
  XEventRecord mouse = event;
  POINT p{GET_X_LPARAM(event.lParam), GET_Y_LPARAM(event.lParam)};
  ClientToScreen(event.hwnd, &p);
  mouse.pt = p;
  return mouse;
}

// The whole outer rectangle of the window less the grow box, in window
// coordinates.
HRGN RegionWithoutGrowBox(HWND window) {
  RECT outer{0, 0, 0, 0};
  GetWindowRect(window, &outer);
  int width = outer.right - outer.left, height = outer.bottom - outer.top;
  HRGN whole = CreateRectRgn(0, 0, width, height);
  HRGN box = CreateRectRgn(width - kGrowBoxSize, height - kGrowBoxSize, width, height);
  if (whole != nullptr && box != nullptr) CombineRgn(whole, whole, box, RGN_DIFF);
  if (box != nullptr) DeleteObject(box);
  return whole;
}
}  // namespace

LRESULT LWindow::DispatchEvent(const XEventRecord& event) {
  HWND hwnd = event.hwnd;
  LCommander* target = GetTarget();
  switch (event.message) {
    case WM_CAPTURECHANGED:
      OutOfFocus(nullptr);
      XTrackable::CancelTracking();
      return 0;

    case WM_LBUTTONDOWN: {
      XEventRecord mouse = AtItsPoint(event);
      OutOfFocus(nullptr);
      if (!XTrackable::ProcessMouseDown(mouse)) ClickInContent(mouse);
      return 0;
    }

    case WM_MOUSEMOVE: {
      XEventRecord mouse = AtItsPoint(event);
      OutOfFocus(nullptr);
      if (!XTrackable::ProcessTracking(mouse)) LPeriodical::DevoteTimeToIdlers(mouse.AsMSG());
      return 0;
    }

    case WM_MOUSELEAVE:
      // The pointer left the window: the mouse tracker says so to its pane.
      OutOfFocus(nullptr);
      LPeriodical::DevoteTimeToIdlers(event.AsMSG());
      return 0;

    case WM_LBUTTONUP: {
      XEventRecord mouse = AtItsPoint(event);
      OutOfFocus(nullptr);
      if (!XTrackable::ProcessMouseUp(mouse) && LPane::sLastPaneClicked != nullptr) {
        LPane::sLastPaneClicked->EventMouseUp(mouse.AsMSG());
      }
      return 0;
    }

    case WM_SETCURSOR:
      if (XTrackable::ProcessSetCursor(event)) return 0;
      if (LOWORD(event.lParam) == HTCLIENT) {
        POINT cursor{0, 0};
        GetCursorPos(&cursor);
        Point where{int16_t(cursor.y), int16_t(cursor.x)};
        GlobalToPortPoint(where);
        AdjustCursor(where, event.AsMSG());
        return 0;
      }
      return CallDefaultWindowProc(hwnd, event.message, event.wParam, event.lParam);

    case WM_ACTIVATE:
      // Only the whole value 0 deactivates: a minimised window that is
      // activated counts as activated.
      if (event.wParam == 0) {
        Deactivate();
      } else {
        EstablishPort();
        Activate();
        // The keyboard comes with the activation, unless a window of its own
        // (a control in it) has it: a window outside it may hold it still,
        // such as the host's window of another thread that shares our input
        // state (it owns ours), disabled while ours is up.
        HWND focus = GetFocus();
        if (focus == nullptr || (focus != hwnd && !IsChild(hwnd, focus))) FocusSystemWindow(hwnd);
      }
      return 0;

    case WM_CLOSE:
      ClickInGoAway(event);
      return 0;

    case WM_GETMINMAXINFO:
      return DoGetMinMaxInfo(event);

    case WM_SIZE:
      if (event.wParam == SIZE_RESTORED || event.wParam == SIZE_MAXIMIZED) {
        DoSetBounds(UWindows::GetWindowStructureRect(hwnd));
      }
      return 0;

    case WM_HSCROLL:
    case WM_VSCROLL:
      if (LScrollBar* bar = LScrollBar::FromNativeWindow(reinterpret_cast<HWND>(event.lParam))) {
        bar->DoScrolling(LOWORD(event.wParam), int16_t(HIWORD(event.wParam)));
      }
      return 0;

    case WM_CTLCOLOREDIT:
      return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));

    case WM_ERASEBKGND:
      return 1;  // the drawing erases

    case WM_PAINT:
      return DoWindowPaint(event);

    case WM_NCPAINT: {
      LRESULT answer = CallDefaultWindowProc(hwnd, event.message, event.wParam, event.lParam);
      if (HasAttribute(windAttr_SizeBox)) DrawGrowBox();
      return answer;
    }

    case WM_NCHITTEST:
      return DoHitTest(event);

    case WM_KEYDOWN:
      if (target != nullptr) target->ProcessKeyPress(event);
      return 0;

    case WM_SYSKEYDOWN:
      // Keys nobody takes keep their system meaning.
      mSysKeyTaken = target != nullptr && target->ProcessKeyPress(event);
      if (mSysKeyTaken) return 0;
      return CallDefaultWindowProc(hwnd, event.message, event.wParam, event.lParam);

    case WM_SYSCHAR:
      // The character of a system key that was taken has no system meaning
      // either (Alt+Space, which the default procedure turns into the window
      // menu).
      if (mSysKeyTaken) return 0;
      return CallDefaultWindowProc(hwnd, event.message, event.wParam, event.lParam);

    case WM_KEYUP:
      if (target != nullptr) target->EventKeyUp(event);
      return 0;

    case WM_COMMAND:
      return DoCommand(event);

    case WM_SYSCOMMAND:
      if (event.wParam == kSysCommandAbout || event.wParam == kSysCommandHelp) {
        if (target != nullptr) target->ObeyCommand(CommandT(event.wParam), nullptr);
        return 0;
      }
      return CallDefaultWindowProc(hwnd, event.message, event.wParam, event.lParam);

    case WM_INITMENUPOPUP:
      // The frame's own window menu is left to Windows.
      if (HIWORD(event.lParam) != 0) return CallDefaultWindowProc(hwnd, event.message, event.wParam, event.lParam);
      return DoInitMenuPopup(event);

    case WM_NCCREATE:
      mWindowH = hwnd;
      if (!mPortDraws) {
        mPort.BeginDraw(hwnd);
        mPortDraws = true;
      }
      return CallDefaultWindowProc(hwnd, event.message, event.wParam, event.lParam);

    case WM_NCDESTROY:
      // Windows destroys the window without the object (its owner went):
      // the object is left without one.
      if (mPortDraws) ForgetMacWindow();
      return CallDefaultWindowProc(hwnd, event.message, event.wParam, event.lParam);

    default:
      return CallDefaultWindowProc(hwnd, event.message, event.wParam, event.lParam);
  }
}

// ---------------------------------------------------------------------------
// Painting

LRESULT LWindow::DoWindowPaint(const XEventRecord& event) {
  HWND hwnd = event.hwnd;
  if (IsIconic(hwnd)) return 0;
  bool growBox = HasAttribute(windAttr_SizeBox);
  // Painting cannot cover the grow box.
  if (growBox) SetWindowRgn(hwnd, RegionWithoutGrowBox(hwnd), FALSE);
  try {
    mPort.BeginPaint(hwnd);
    try {
      DoPaint();
    } catch (...) {
      mPort.EndPaint();
      throw;
    }
    mPort.EndPaint();
  } catch (...) {
    if (growBox) SetWindowRgn(hwnd, nullptr, FALSE);
    throw;
  }
  if (growBox) SetWindowRgn(hwnd, nullptr, FALSE);
  return 0;
}

void LWindow::DoPaint() {
  if (!mPortDraws) return;
  XPort* saved = UQDGlobals::GetCurrentPort();
  MacSetPort(&mPort);
  mPort.SetOrigin(0, 0);
  OutOfFocus(nullptr);
  mPort.BeginUpdate(mWindowH);
  try {
    StRegion update(mPort.GetUpdateRgn(), true);
    Draw(update);
  } catch (...) {
    // A drawing failure leaves the area as it is; the update still ends.
  }
  mPort.EndUpdate(mWindowH);
  MacSetPort(saved);
  OutOfFocus(nullptr);
}

void LWindow::DrawGrowBox() {
  if (mWindowH == nullptr) return;
  HDC dc = GetWindowDC(mWindowH);
  if (dc == nullptr) return;
  RECT outer{0, 0, 0, 0};
  GetWindowRect(mWindowH, &outer);
  int width = outer.right - outer.left, height = outer.bottom - outer.top;

  RECT fill{width - kGrowBoxSize, height - kGrowBoxSize, width - kGrowBoxInset, height - kGrowBoxInset};
  FillRect(dc, &fill, GetSysColorBrush(COLOR_ACTIVEBORDER));
  RECT box{width - kGrowBoxSize, height - kGrowBoxSize, width - kGrowBoxBevel, height - kGrowBoxBevel};

  if (mGrowBoxBitmap == nullptr) mGrowBoxBitmap = LoadBitmapA(nullptr, MAKEINTRESOURCEA(kSizeBoxBitmap));
  BITMAP bits{};
  if (mGrowBoxBitmap != nullptr && GetObjectA(mGrowBoxBitmap, sizeof bits, &bits) != 0) {
    if (HDC memory = CreateCompatibleDC(dc)) {
      HGDIOBJ old = SelectObject(memory, mGrowBoxBitmap);
      StretchBlt(dc, box.left - 1, box.top - 1, bits.bmWidth, bits.bmHeight, memory, 0, 0, bits.bmWidth,
                 bits.bmHeight, SRCCOPY);
      SelectObject(memory, old);
      DeleteDC(memory);
    }
  }

  if (HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT))) {
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, box.left, box.top, nullptr);
    LineTo(dc, box.right, box.top);
    MoveToEx(dc, box.left, box.top, nullptr);
    LineTo(dc, box.left, box.bottom);
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  ReleaseDC(mWindowH, dc);
}

LRESULT LWindow::DoHitTest(const XEventRecord& event) {
  if (HasAttribute(windAttr_SizeBox)) {
    // Screen coordinates, signed: a screen may lie left of or above the
    // main one.
    int x = GET_X_LPARAM(event.lParam), y = GET_Y_LPARAM(event.lParam);
    RECT outer{0, 0, 0, 0};
    GetWindowRect(event.hwnd, &outer);
    if (x >= outer.right - kGrowBoxSize && x < outer.right && y >= outer.bottom - kGrowBoxSize && y < outer.bottom) {
      return HTBOTTOMRIGHT;
    }
  }
  return CallDefaultWindowProc(event.hwnd, event.message, event.wParam, event.lParam);
}

// ---------------------------------------------------------------------------
// Sizes

LRESULT LWindow::DoGetMinMaxInfo(const XEventRecord& event) {
  CallDefaultWindowProc(event.hwnd, event.message, event.wParam, event.lParam);
  // The limits are content sizes; Windows wants outer ones.
  RECT extra{0, 0, 0, 0};
  AdjustWindowRectEx(&extra, DWORD(GetWindowLongA(event.hwnd, GWL_STYLE)), ::GetMenu(event.hwnd) != nullptr,
                     DWORD(GetWindowLongA(event.hwnd, GWL_EXSTYLE)));
  LONG extraWidth = extra.right - extra.left, extraHeight = extra.bottom - extra.top;
  auto* info = reinterpret_cast<MINMAXINFO*>(event.lParam);
  int16_t minHeight = mMinMaxSize.top, minWidth = mMinMaxSize.left;
  int16_t maxHeight = mMinMaxSize.bottom, maxWidth = mMinMaxSize.right;
  if (maxWidth != kWindowUnlimitedSize) {
    info->ptMaxSize.x = maxWidth + extraWidth;
    info->ptMaxTrackSize.x = maxWidth + extraWidth;
  }
  if (maxHeight != kWindowUnlimitedSize) {
    info->ptMaxSize.y = maxHeight + extraHeight;
    info->ptMaxTrackSize.y = maxHeight + extraHeight;
  }
  if (minWidth > 0) info->ptMinTrackSize.x = minWidth + extraWidth;
  if (minHeight > 0) info->ptMinTrackSize.y = minHeight + extraHeight;
  return 0;
}

// ---------------------------------------------------------------------------
// Menus and commands

LRESULT LWindow::DoCommand(const XEventRecord& event) {
  LCommander* target = GetTarget();
  if (target == nullptr) return 0;
  CommandT command = CommandT(LOWORD(event.wParam));
  bool enabled = false, usesMark = false;
  uint16_t mark = 0;
  Str255 name;
  name[0] = 0;
  target->ProcessCommandStatus(command, enabled, usesMark, mark, name);
  // A disabled command is dropped.
  if (enabled) target->ObeyCommand(command, nullptr);
  return 0;
}

LRESULT LWindow::DoInitMenuPopup(const XEventRecord& event) {
  LCommander* target = GetTarget();
  if (target == nullptr) return 0;
  auto menu = reinterpret_cast<HMENU>(event.wParam);
  int count = GetMenuItemCount(menu);
  for (int position = 0; position < count; ++position) {
    UINT id = GetMenuItemID(menu, position);
    if (id == 0 || id == UINT(-1)) continue;  // separators and sub-menus

    MENUITEMINFOA state{};
    state.cbSize = sizeof state;
    state.fMask = MIIM_STATE;
    if (!GetMenuItemInfoA(menu, UINT(position), TRUE, &state)) continue;
    bool usesMark = (state.fState & MFS_CHECKED) != 0;
    bool enabled = (state.fState & (MFS_GRAYED | MFS_DISABLED)) == 0;
    uint16_t mark = 0;

    char text[256];
    text[0] = 0;
    GetMenuStringA(menu, UINT(position), text, sizeof text, MF_BYPOSITION);
    // The shortcut after a tab is kept aside.
    char shortcut[256];
    shortcut[0] = 0;
    if (char* tab = std::strchr(text, '\t')) {
      std::strcpy(shortcut, tab);
      *tab = 0;
    }
    Str255 name;
    c2pstrcpy(name, text);

    target->ProcessCommandStatus(CommandT(id), enabled, usesMark, mark, name);

    char rewritten[512];
    p2cstrcpy(rewritten, name);
    std::strcat(rewritten, shortcut);
    ModifyMenuA(menu, UINT(position), MF_BYPOSITION | MF_STRING, id, rewritten);
    CheckMenuItem(menu, UINT(position), MF_BYPOSITION | (usesMark && mark != 0 ? MF_CHECKED : MF_UNCHECKED));
    EnableMenuItem(menu, UINT(position), MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
  }
  return 0;
}
