/*
 * Ties objects to system windows by replacing the window procedure. A hook set for the creation
 * attaches the pending object before WM_NCCREATE; after that WndProc finds the object through a
 * window property and calls its virtual WindowProc, which sorts messages to handlers. Default
 * hands a message to the procedure the window had before. Creation must run between BeginCreate
 * and EndCreate, and the pending object, the hook and the current message are kept per thread.
 */
#include "CWnd.h"

#include <windowsx.h>

#include "CWinApp.h"

IMPLEMENT_DYNAMIC(CWnd, CObject)

namespace {
// The window property that holds a window's object.
const char kObjectProperty[] = "VelkoFX:CWnd";

// The message being handled on this thread (Default() passes it on).
struct CurrentMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
thread_local CurrentMessage tCurrent{};

// The object that the next window created on this thread is bound to.
thread_local CWnd* tPending = nullptr;
thread_local HHOOK tHook = nullptr;
}  // namespace

// The derived parts are already gone here, so messages sent by this destruction reach the handlers
// of CWnd, not their overrides.
CWnd::~CWnd() { DestroyWindow(); }

CWnd* CWnd::FromHandle(HWND window) {
  return window ? static_cast<CWnd*>(GetPropA(window, kObjectProperty)) : nullptr;
}

void CWnd::Attach(HWND window) {
  m_hWnd = window;
  // The property goes in before the procedure is replaced, because WndProc passes a window without
  // an object to DefWindowProcA and would bypass its former procedure.
  SetPropA(window, kObjectProperty, this);
  m_superProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::WndProc)));
}

void CWnd::Detach() {
  if (!m_hWnd) return;
  RemovePropA(m_hWnd, kObjectProperty);
  if (m_superProc) SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_superProc));
  m_hWnd = nullptr;
}

LRESULT CALLBACK CWnd::CreationHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND && tPending) {
    CWnd* wnd = tPending;
    // Cleared at once so that only the first window created is bound. A dialog creates its
    // controls within the same call, and they must not be attached to the dialog's object.
    tPending = nullptr;
    wnd->Attach(reinterpret_cast<HWND>(wParam));
  }
  return CallNextHookEx(tHook, code, wParam, lParam);
}

void CWnd::BeginCreate(CWnd* wnd) {
  tPending = wnd;
  tHook = SetWindowsHookExA(WH_CBT, &CWnd::CreationHook, nullptr, GetCurrentThreadId());
}

void CWnd::EndCreate() {
  if (tHook) UnhookWindowsHookEx(tHook);
  tHook = nullptr;
  // If no window came up, the object is still pending and must not be bound to some later window.
  tPending = nullptr;
}

bool CWnd::CreateEx(DWORD exStyle, const char* className, const char* title, DWORD style, int x,
                    int y, int width, int height, HWND parent, UINT id) {
  if (m_hWnd) return false;
  BeginCreate(this);
  // For a child window the menu argument carries its control id; for other styles the id is
  // ignored.
  HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)) : nullptr;
  HWND window = CreateWindowExA(exStyle, className, title, style, x, y, width, height, parent, menu,
                                CWinApp::ResourceHandle(), nullptr);
  EndCreate();
  if (!window) {
    if (m_hWnd) Detach();  // bound, then refused during creation
    return false;
  }
  return m_hWnd == window;
}

bool CWnd::DestroyWindow() {
  // A handle whose window no longer exists is just forgotten.
  if (!m_hWnd || !IsWindow(m_hWnd)) {
    m_hWnd = nullptr;
    return false;
  }
  // WM_NCDESTROY arrives inside this call, and Detach then clears m_hWnd.
  return ::DestroyWindow(m_hWnd) != FALSE;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CWnd::Default() {
  const CurrentMessage& m = tCurrent;
  // The message is passed on as WndProc received it, whatever a handler has done to its own
  // arguments.
  if (m_superProc) return CallWindowProcA(m_superProc, m.window, m.message, m.wParam, m.lParam);
  return DefWindowProcA(m.window, m.message, m.wParam, m.lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // These macros keep the sign: a low word of 0xFFFB gives x = -5, where LOWORD would give 65531.
  // Messages without a position simply leave the point unused.
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (message) {
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ERASEBKGND:
      return OnEraseBkgnd(reinterpret_cast<HDC>(wParam));
    case WM_LBUTTONDOWN:
      OnLButtonDown(UINT(wParam), point);
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(UINT(wParam), point);
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(UINT(wParam), point);
      return 0;
    case WM_SETFOCUS:
      OnSetFocus(reinterpret_cast<HWND>(wParam));
      return 0;
    case WM_KILLFOCUS:
      OnKillFocus(reinterpret_cast<HWND>(wParam));
      return 0;
    case WM_CHAR:
      OnChar(UINT(wParam), LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_ENABLE:
      OnEnable(BOOL(wParam));
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_COMMAND:
      if (OnCommand(wParam, lParam)) return 0;
      break;
    case WM_INITMENUPOPUP:
      OnInitMenuPopup(reinterpret_cast<HMENU>(wParam), LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<LRESULT>(OnQueryDragIcon());
    default:
      break;
  }
  return Default();
}

namespace {
// The answer of a message whose handler threw.
LRESULT MessageFailed(HWND window, UINT message) {
  switch (message) {
    case WM_NCCREATE:
      return FALSE;
    case WM_CREATE:
      return -1;
    case WM_PAINT:
      ValidateRect(window, nullptr);
      return 0;
    default:
      return 0;
  }
}
}  // namespace

LRESULT CALLBACK CWnd::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = FromHandle(window);
  if (!wnd) return DefWindowProcA(window, message, wParam, lParam);
  // A handler can send further messages and so enter WndProc again. Saving and restoring keeps a
  // later Default() in the outer handler on the outer message.
  CurrentMessage saved = tCurrent;
  tCurrent = CurrentMessage{window, message, wParam, lParam};
  LRESULT result;
  try {
    if (message == WM_NCDESTROY) {
      // The former procedure gets its last message while the object is still bound. PostNcDestroy
      // comes last, and the object is not touched here after it.
      result = wnd->Default();
      wnd->Detach();
      wnd->PostNcDestroy();
    } else {
      result = wnd->WindowProc(message, wParam, lParam);
    }
  } catch (...) {
    // Nothing thrown crosses the system's frames: the message fails as it
    // can (a window that cannot be made is not made; a paint left half done
    // asks for no repaint), and the loop goes on.
    result = MessageFailed(window, message);
  }
  tCurrent = saved;
  return result;
}
