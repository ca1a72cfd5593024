/*
 * Builds and runs the welcome screen from a table of controls. The constructor makes one object
 * for each record, and OnInitDialog later gives the objects their windows, hides some by the
 * call's flags, centres the dialog and sets the focus. m_controls and kControls share their
 * indexes. Enter and Space are turned into button clicks before dispatch. The user's choice
 * travels back in gLibrary.welcomeResult, which the constructor resets.
 */
#include "WelcomeDialog.h"

#include <new>

#include "CWinApp.h"
#include "ExecuteButtons.h"
#include "LibraryState.h"

// The order matters: the first visible control gets the initial focus. A target button's ID also
// names its normal bitmap and the string that holds its target, so changing an ID changes all
// three.
const CWelcomeDialog::ControlRecord CWelcomeDialog::kControls[] = {
    {RUNTIME_CLASS(CExecuteButton), 595, 260, 22, true},   // install
    {RUNTIME_CLASS(CMediaButton), 602, 35, 153, true},     // installation guide
    {RUNTIME_CLASS(CMediaButton), 585, 17, 190, true},     // manual
    {RUNTIME_CLASS(CMediaButton), 589, 17, 220, true},     // web site
    {RUNTIME_CLASS(CExploreButton), 582, 17, 280, true},   // the disk's folder
    {RUNTIME_CLASS(CActionButton), 577, 560, 451, true},   // leave
};
const size_t CWelcomeDialog::kControlCount = sizeof kControls / sizeof kControls[0];

namespace {
// These must match IDs in the table, because the windows are looked up by them.
const UINT kInstallButton = 595;
const UINT kManualButton = 585;
const UINT kDiskFolderButton = 582;
}  // namespace

CWelcomeDialog::CWelcomeDialog() : CDialog(kTemplateId) {
  m_icon = LoadIconA(CWinApp::ResourceHandle(), MAKEINTRESOURCEA(kIconId));
  LONG width = 0, height = 0;
  if (m_background.LoadBitmap(kBackgroundId) && m_background.GetSize(width, height)) {
    m_backgroundWidth = width;
    m_backgroundHeight = height;
  }
  // A failed allocation leaves m_controls null, which OnInitDialog checks before it uses the list.
  m_controls.reset(new (std::nothrow) std::unique_ptr<CWelcomeCtrl>[kControlCount]);
  if (m_controls) {
    for (size_t i = 0; i < kControlCount; ++i) {
      CObject* made = kControls[i].runtimeClass->CreateObject();
      // The table holds plain runtime classes, so the type is checked before the cast below; a
      // wrong one becomes a null entry, and OnInitDialog then gives up.
      if (made && !made->IsKindOf(RUNTIME_CLASS(CWelcomeCtrl))) {
        delete made;
        made = nullptr;
      }
      m_controls[i].reset(static_cast<CWelcomeCtrl*>(made));
    }
  }
  gLibrary.welcomeResult = 0;
}

CWelcomeDialog::~CWelcomeDialog() {
  // The controls go before the dialog's window.
  m_controls.reset();
  DestroyWindow();
}

BOOL CWelcomeDialog::OnInitDialog() {
  if (!m_controls) {
    // This only queues the end of the loop, so the method still has to return.
    PostQuitMessage(-1);
    return FALSE;
  }
  CDialog::OnInitDialog();
  SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
  SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));

  // The client area is exactly the background picture.
  if (m_background.GetSafeHandle()) {
    RECT frame{0, 0, m_backgroundWidth, m_backgroundHeight};
    // Grows the client rectangle by the frame and caption. With borders of 3 and a caption of 19,
    // a 640 by 480 picture gives (-3, -22, 643, 483), hence a window of 646 by 505.
    AdjustWindowRectEx(&frame, DWORD(GetWindowLongA(m_hWnd, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongA(m_hWnd, GWL_EXSTYLE)));
    SetWindowPos(m_hWnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  for (size_t i = 0; i < kControlCount; ++i) {
    CWelcomeCtrl* control = m_controls[i].get();
    if (!control) {
      PostQuitMessage(-1);
      return FALSE;
    }
    const ControlRecord& record = kControls[i];
    // A control that could not be created is left without a window and the screen goes on; the
    // steps below cope with its null handle.
    if (control->Create(record.id, record.x, record.y, this)) {
      EnableWindow(control->GetSafeHwnd(), record.enabled);
    }
  }

  if (!gLibrary.flags[1]) ShowWindow(GetDlgItem(m_hWnd, kInstallButton), SW_HIDE);
  if (gLibrary.flags[2]) {
    ShowWindow(GetDlgItem(m_hWnd, kManualButton), SW_HIDE);
    ShowWindow(GetDlgItem(m_hWnd, kDiskFolderButton), SW_HIDE);
  }

  // Comes after the resizing, since it centres the window by its current size.
  CenterOnScreen();
  // The focus goes to the first control the user can reach: a hidden install
  // button must not take Enter.
  for (size_t i = 0; i < kControlCount; ++i) {
    HWND control = m_controls[i]->GetSafeHwnd();
    // Reads the control's own style because IsWindowVisible also asks whether the parent is
    // visible, and the dialog may not be shown yet.
    if (control && (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE)) {
      SetFocus(control);
      break;
    }
  }
  // FALSE tells Windows that the focus is already set; TRUE would move it to the default control.
  return FALSE;
}

void CWelcomeDialog::CenterOnScreen() {
  RECT area;
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) {
    area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  RECT window;
  GetWindowRect(m_hWnd, &window);
  int width = window.right - window.left, height = window.bottom - window.top;
  // In a work area from 0 to 1024, a window 640 wide gets x = 192. Adding area.left keeps it clear
  // of a taskbar on the left.
  int x = area.left + (area.right - area.left - width) / 2;
  int y = area.top + (area.bottom - area.top - height) / 2;
  SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWelcomeDialog::PreTranslateMessage(MSG* msg) {
  // The range takes in WM_CHAR, whose codes for carriage return (13) and space (32) equal
  // VK_RETURN and VK_SPACE, so those characters take this path too.
  bool key = msg->message >= WM_KEYDOWN && msg->message < 0x108;
  if (key && (msg->wParam == VK_RETURN || msg->wParam == VK_SPACE)) {
    CWnd* focus = FromHandle(GetFocus());
    if (focus && focus->IsKindOf(RUNTIME_CLASS(CWelcomeButton))) {
      auto* button = static_cast<CWelcomeButton*>(focus);
      if (msg->message == WM_KEYDOWN) {
        // Remembers that the press was seen here. An Enter that closed a message box leaves only
        // its release for the button, which must not click it again.
        gLibrary.keyDown = true;
        button->SetState(CWelcomeButton::kPressed);
      } else if (msg->message == WM_KEYUP && gLibrary.keyDown) {
        // Cleared before OnClicked, which may run a message box with its own loop.
        gLibrary.keyDown = false;
        button->SetState(CWelcomeButton::kFocused);
        button->OnClicked();
      }
      // Not a navigation key: dispatched as it is, and the button swallows
      // its characters.
      return FALSE;
    }
  }
  return CDialog::PreTranslateMessage(msg);
}

void CWelcomeDialog::OnPaint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  if (IsIconic(m_hWnd)) {
    SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(m_hWnd, &client);
    int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, m_icon);
  } else {
    m_background.Draw(dc, 0, 0);
  }
  EndPaint(m_hWnd, &paint);
}

void CWelcomeDialog::OnInitMenuPopup(HMENU menu, UINT index, BOOL systemMenu) {
  // Goes first, so the states set below are the ones that last.
  Default();
  if (!systemMenu) return;
  bool minimised = IsIconic(m_hWnd);
  const UINT off = MF_BYCOMMAND | MF_GRAYED | MF_DISABLED;
  const UINT on = MF_BYCOMMAND | MF_ENABLED;
  // Restore works only while minimised and Minimize only while not; Size and Maximize stay off
  // because the window fits its picture.
  EnableMenuItem(menu, SC_RESTORE, minimised ? on : off);
  EnableMenuItem(menu, SC_MINIMIZE, minimised ? off : on);
  EnableMenuItem(menu, SC_SIZE, off);
  EnableMenuItem(menu, SC_MAXIMIZE, off);
}
