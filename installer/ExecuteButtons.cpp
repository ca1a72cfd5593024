/*
 * Turns a click on a target button into a shell launch or into the end of the welcome screen.
 * Create loads the bitmaps, but the target is worked out only at the first click and then kept in
 * m_target. Media and explore buttons pass it to Launch, which reports a failure in a message box.
 * The install and action buttons compare it with a known word, leave their answer in
 * gLibrary.welcomeResult and end the screen through the message queue.
 */
#include "ExecuteButtons.h"

#include <shellapi.h>

#include <new>
#include <string>

#include "AppSearch.h"
#include "LibraryState.h"

IMPLEMENT_DYNCREATE(CExecuteButton, CWelcomeButton)
IMPLEMENT_DYNCREATE(CMediaButton, CExecuteButton)
IMPLEMENT_DYNCREATE(CActionButton, CExecuteButton)
IMPLEMENT_DYNCREATE(CExploreButton, CExecuteButton)

namespace {
const char kProblemCaption[] = "Velko FX Installer Problem";

// The string of the library's string table that explains a failed shell
// launch.
UINT LaunchErrorText(INT_PTR result) {
  // ShellExecute reports failure as a number up to 32. For example, 2 selects string 7, while an
  // unlisted 5 falls to string 3.
  switch (result) {
    case 0:
    case 8:
      return 1;
    case 2:
      return 7;
    case 3:
      return 8;
    case 11:
      return 6;
    case 26:
      return 16;
    case 28:
      return 13;
    case 29:
      return 12;
    case 30:
      return 11;
    case 31:
      return 15;
    case 32:
      return 14;
    default:
      return 3;
  }
}
}  // namespace

bool CExecuteButton::Create(UINT id, int x, int y, CWnd* parent) {
  // Must come first: the base Create sizes the window from the normal bitmap and fails without it.
  LoadBitmaps(id);
  return CWelcomeButton::Create(id, x, y, parent);
}

bool CExecuteButton::ResolveTarget() {
  if (!m_target.IsEmpty()) return true;
  std::string folder = FindInstallationDisk();
  if (folder.empty()) {
    char current[512];
    DWORD length = GetCurrentDirectoryA(sizeof current, current);
    // When the buffer is too small the call returns the size it needs, so a length of 512 or more
    // means that nothing usable was written.
    if (length > 0 && length < sizeof current) folder = current;
  }
  // "D:\" becomes "D:", so a format that puts a backslash after "%s" does not double it.
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  CString format;
  // On failure m_target stays empty, and the next click tries again.
  if (!format.LoadString(UINT(GetDlgCtrlID(m_hWnd)))) return false;
  m_target.Format(format, folder.c_str());
  return !m_target.IsEmpty();
}

void CExecuteButton::OnClicked() {
  if (!IsWindowEnabled()) return;
  if (!ResolveTarget()) {
    MessageBoxA(m_hWnd, "Unable to resolve button", kProblemCaption, MB_ICONSTOP);
    return;
  }
  if (m_target != "product") MessageBoxA(m_hWnd, "Unknown button", kProblemCaption, MB_ICONSTOP);
  gLibrary.welcomeResult = 63;
  // Posted, not sent, so this handler returns before the dialog's OnClose ends the modal loop.
  PostMessageA(GetParent(m_hWnd), WM_CLOSE, 0, 0);
}

void CExecuteButton::Launch() {
  INT_PTR result = 5;  // an unresolved target
  if (ResolveTarget()) {
    result = reinterpret_cast<INT_PTR>(ShellExecuteA(GetParent(m_hWnd), GetVerb(), GetFile(),
                                                     GetParameters(), GetDirectory(), SW_SHOW));
    if (result > 32) return;
  }
  CString explanation;
  explanation.LoadString(LaunchErrorText(result));
  CString message(m_target);
  message += "\n";
  message += explanation;
  MessageBoxA(m_hWnd, message, kProblemCaption, MB_ICONSTOP);
}

void CActionButton::OnClicked() {
  if (!ResolveTarget()) return;
  if (m_target == "done") {
    gLibrary.welcomeResult = 0;
  } else {
    MessageBoxA(m_hWnd, "Error: Unknown Action Button", "Velko FX Setup Error", MB_OK);
  }
  // Ends the welcome screen's loop, which posts it again for the installer's.
  PostQuitMessage(0);
}

bool CExploreButton::Create(UINT id, int x, int y, CWnd* parent) {
  // Windows NT 3.x has no explorer to show a folder in.
  OSVERSIONINFOA version{};
  // GetVersionExA fails unless the size is filled in; a failed query counts as a newer system and
  // the button is made.
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
      version.dwMajorVersion == 3) {
    // The dialog goes on without this button; its control object simply has no window.
    return false;
  }
#pragma GCC diagnostic pop
  return CExecuteButton::Create(id, x, y, parent);
}
