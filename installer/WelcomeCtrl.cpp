/*
 * Draws the welcome screen's bitmap controls and turns mouse and focus events into button states.
 * A control takes its size from its bitmap, so the bitmap must be loaded before Create. A button's
 * handlers go through SetState, which repaints at once, and OnPaint asks GetBitmap for the picture
 * that fits the state. A completed click ends in the virtual OnClicked.
 */
#include "WelcomeCtrl.h"

#include "CWinApp.h"

IMPLEMENT_DYNAMIC(CWelcomeCtrl, CWnd)
IMPLEMENT_DYNAMIC(CWelcomeButton, CWelcomeCtrl)
IMPLEMENT_DYNAMIC(CWelcomeLabel, CWelcomeCtrl)

CWelcomeCtrl::CWelcomeCtrl() {
  HINSTANCE module = CWinApp::ResourceHandle();
  WNDCLASSA known{};
  // Each control's constructor comes here, but the class can be registered only once for a module.
  if (GetClassInfoA(module, kClassName, &known)) return;
  WNDCLASSA cls{};
  cls.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  cls.lpfnWndProc = &DefWindowProcA;
  cls.hInstance = module;
  cls.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  cls.lpszClassName = kClassName;
  RegisterClassA(&cls);
}

bool CWelcomeCtrl::Create(UINT id, int x, int y, CWnd* parent) {
  const CBitmap* bitmap = GetBitmap(true);
  LONG width = 0, height = 0;
  if (!bitmap || !parent || !bitmap->GetSize(width, height)) return false;
  m_width = width;
  m_height = height;
  return CreateEx(0, kClassName, nullptr, GetCreateStyle(), x, y, width, height,
                  parent->GetSafeHwnd(), id);
}

void CWelcomeCtrl::OnPaint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  if (const CBitmap* bitmap = GetBitmap(IsWindowEnabled())) bitmap->Draw(dc, 0, 0);
  // Needed even when nothing was drawn: without the BeginPaint and EndPaint pair the area stays
  // invalid and WM_PAINT keeps coming.
  EndPaint(m_hWnd, &paint);
}

void CWelcomeCtrl::OnEnable(BOOL) {
  InvalidateRect(m_hWnd, nullptr, FALSE);
  UpdateWindow(m_hWnd);
}

bool CWelcomeButton::Create(UINT id, int x, int y, CWnd* parent) {
  m_parent = parent;
  if (!CWelcomeCtrl::Create(id, x, y, parent)) return false;
  if (GetFocus() == m_hWnd) m_state = kFocused;
  return true;
}

void CWelcomeButton::LoadBitmaps(UINT id) {
  // For button 595 these are bitmaps 595, 594 and 593.
  m_normal.LoadBitmap(id);
  m_focused.LoadBitmap(id - 1);
  m_pressed.LoadBitmap(id - 2);
}

const CBitmap* CWelcomeButton::GetBitmap(bool enabled) const {
  const CBitmap* chosen = &m_normal;
  if (!enabled) {
    chosen = &m_disabled;
  } else if (m_state == kPressed) {
    chosen = &m_pressed;
  } else if (m_state == kFocused) {
    chosen = &m_focused;
  }
  // A missing state bitmap falls back to the normal one; nullptr, which makes Create fail, is left
  // for a button without even that.
  if (!chosen->GetSafeHandle()) chosen = &m_normal;
  return chosen->GetSafeHandle() ? chosen : nullptr;
}

void CWelcomeButton::SetState(int32_t state) {
  if (state == m_state || !IsWindowEnabled()) return;
  m_state = state;
  InvalidateRect(m_hWnd, nullptr, FALSE);
  UpdateWindow(m_hWnd);
}

void CWelcomeButton::OnClicked() {
  if (IsWindowEnabled()) PostMessageA(GetParent(m_hWnd), WM_CLOSE, 0, 0);
}

void CWelcomeButton::OnLButtonDown(UINT, POINT) {
  if (!IsWindowEnabled()) return;
  SetState(kPressed);
  // With the capture, the release arrives here even when the mouse has left the button.
  SetCapture(m_hWnd);
}

void CWelcomeButton::OnLButtonUp(UINT, POINT point) {
  // Without the capture the press did not start on this button, so the release is no click.
  if (GetCapture() != m_hWnd) return;
  // The capture and the pressed look end before OnClicked, which may run a message box.
  ReleaseCapture();
  SetState(kFocused);
  RECT client;
  GetClientRect(m_hWnd, &client);
  if (PtInRect(&client, point)) OnClicked();
}

void CWelcomeButton::OnMouseMove(UINT, POINT point) {
  if (GetCapture() == m_hWnd) {
    RECT client;
    GetClientRect(m_hWnd, &client);
    // Dragging off the button shows it released, and dragging back presses it again.
    SetState(PtInRect(&client, point) ? kPressed : kFocused);
  } else if (IsWindowEnabled() && GetActiveWindow() == GetParent(m_hWnd) &&
             GetFocus() != m_hWnd) {
    // The focus, and the focused bitmap, follow the mouse.
    SetFocus(m_hWnd);
  }
}

void CWelcomeButton::OnSetFocus(HWND) {
  Default();
  SetState(kFocused);
}

void CWelcomeButton::OnKillFocus(HWND) {
  Default();
  SetState(kNormal);
}

void CWelcomeLabel::OnSetFocus(HWND lost) {
  HWND dialog = GetParent(m_hWnd);
  HWND next = GetNextDlgTabItem(dialog, m_hWnd, FALSE);
  // Focus that comes from the next control is travelling backwards, so it goes to the previous
  // one. With A, label, B in tab order, focus from B goes to A and focus from A goes to B.
  HWND target = (lost && lost == next) ? GetNextDlgTabItem(dialog, m_hWnd, TRUE) : next;
  if (target) SetFocus(target);
}
