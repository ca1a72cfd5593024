/*
 * Runs a modal dialog as a modeless one with its own message loop. DoModal binds this object to
 * the window during creation, then pumps messages until EndDialog clears the flag or the loop
 * itself stops, and destroys the window. Each message is first offered to PreTranslate; only one
 * that nobody takes is dispatched.
 */
#include "CDialog.h"

#include "CWinApp.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

INT_PTR CDialog::DoModal() {
  HINSTANCE module = CWinApp::ResourceHandle();
  HRSRC found = module ? FindResourceA(module, MAKEINTRESOURCEA(m_templateId), RT_DIALOG) : nullptr;
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  auto* dialogTemplate = loaded ? static_cast<LPCDLGTEMPLATEA>(LockResource(loaded)) : nullptr;
  if (!dialogTemplate) return -1;

  // Set before creation, because WM_INITDIALOG arrives inside it: an EndDialog call from
  // OnInitDialog must keep its result and its cleared flag, which then skip both the showing and
  // the loop.
  m_result = -1;
  m_continueModal = true;
  BeginCreate(this);
  HWND window = CreateDialogIndirectParamA(module, dialogTemplate, m_parent, &CDialog::DialogProc, 0);
  EndCreate();
  if (!window || m_hWnd != window) {
    if (window) ::DestroyWindow(window);
    m_continueModal = false;
    return -1;
  }
  if (m_continueModal && !(GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE)) {
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
  }
  MSG msg;
  while (m_continueModal) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == -1) {
      m_result = -1;
      break;
    }
    if (got == 0) {  // a quit request: the caller's loop must see it too
      PostQuitMessage(int(msg.wParam));
      m_result = INT_PTR(int(msg.wParam));
      break;
    }
    if (!PreTranslate(msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  m_continueModal = false;
  DestroyWindow();
  return m_result;
}

// Only records the end. The window lives on until the current message returns to the loop in
// DoModal.
void CDialog::EndDialog(int result) {
  m_result = result;
  m_continueModal = false;
}

// Offers the message to the objects of its window and the window's parents up
// to this dialog.
bool CDialog::PreTranslate(MSG& msg) {
  if (!m_hWnd || !msg.hwnd) return false;
  if (msg.hwnd != m_hWnd && !IsChild(m_hWnd, msg.hwnd)) return false;
  // The target's own object is asked first, then its parents, so a control can take a key before
  // the dialog uses it for navigation.
  for (HWND window = msg.hwnd; window; window = GetParent(window)) {
    CWnd* wnd = FromHandle(window);
    if (wnd && wnd->PreTranslateMessage(&msg)) return true;
    if (window == m_hWnd) break;
  }
  return false;
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  bool input = (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) ||
               (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST);
  // IsDialogMessageA also dispatches what it handles, so after TRUE the loop must not dispatch the
  // message again.
  return input && m_hWnd && IsDialogMessageA(m_hWnd, msg);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    try {
      return OnInitDialog();
    } catch (...) {
      // A dialog that cannot be set up is not shown: DoModal answers -1.
      EndDialog(-1);
      return FALSE;
    }
  }
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    if (LOWORD(wParam) == IDOK) {
      OnOK();
      return 0;
    }
    if (LOWORD(wParam) == IDCANCEL) {
      OnCancel();
      return 0;
    }
  }
  return CWnd::WindowProc(message, wParam, lParam);
}
