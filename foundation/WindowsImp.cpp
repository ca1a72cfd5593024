#include "WindowsImp.h"

#include <atomic>

#include "SystemInfo.h"
#include "UFrameworkLinks.h"
#include "XCallLock.h"
#include "XThreadActivity.h"

namespace {
constexpr UINT kKeepPlace = SWP_NOZORDER | SWP_NOACTIVATE;

// A window call that may send to another thread (the host's window owns
// ours): the program's lock let go in the middle of the caller's work, and
// the thread calling out to the window's thread (or its owner's) meanwhile.
struct StWindowCall {
  explicit StWindowCall(HWND window) : call(XThreadActivity::CalleeOf(window), StCallUnlocked::kKeepNotices) {}
  XThreadActivity::StUnlockedCall call;
};

// Another process running the framework (a second host, the stand-alone
// program) has windows of the same class names on the same desktop: only
// this process's are the framework's here.
bool OfThisProcess(HWND window) {
  DWORD process = 0;
  return GetWindowThreadProcessId(window, &process) != 0 && process == GetCurrentProcessId();
}

bool IsFrameworkWindow(HWND window) {
  if (!OfThisProcess(window)) return false;
  char name[256];
  if (GetClassNameA(window, name, sizeof name) == 0) return false;
  return UFrameworkLinks::ClassAtom(name) != 0;
}

// The first framework window from the window on in the direction.
HWND WalkWindowList(HWND window, UINT direction) {
  for (HWND w = GetWindow(window, direction); w != nullptr; w = GetWindow(w, direction)) {
    if (!IsWindow(w)) return nullptr;
    if (IsFrameworkWindow(w)) return w;
  }
  return nullptr;
}
}  // namespace

void SetWTitle(HWND window, const unsigned char* title) {
  char text[256];
  p2cstrcpy(text, title);
  SetWindowTextA(window, text);
}

void GetWTitle(HWND window, unsigned char* title) {
  char text[256];
  text[0] = 0;
  GetWindowTextA(window, text, sizeof text);
  c2pstrcpy(title, text);
}

int16_t MacFindWindow(Point global, HWND* found) {
  HWND window = WindowFromPoint(POINT{global.h, global.v});
  if (found != nullptr) *found = window;
  return window != nullptr ? 3 : 0;
}

void MacMoveWindow(HWND window, int16_t h, int16_t v, bool front) {
  const StWindowCall call(window);
  SetWindowPos(window, nullptr, h, v, 0, 0, SWP_NOSIZE | kKeepPlace | (front ? SWP_SHOWWINDOW : 0));
}

void SizeWindow(HWND window, int16_t width, int16_t height, bool update) {
  const StWindowCall call(window);
  SetWindowPos(window, nullptr, 0, 0, width, height,
               SWP_NOMOVE | kKeepPlace | (update ? 0 : SWP_NOREDRAW));
}

HWND FrontWindow() { return GetActiveWindow(); }

void BringToFront(HWND window) {
  const StWindowCall call(window);
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void SendBehind(HWND window, HWND behind) {
  const StWindowCall call(window);
  SetWindowPos(window, behind, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void ShowHide(HWND window, bool show) {
  const StWindowCall call(window);
  ShowWindow(window, show ? SW_SHOW : SW_HIDE);
}

void HiliteWindow(HWND, bool) {}

HWND NewSystemWindow(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND owner, HMENU menu, HINSTANCE instance, void* parameter) {
  const StWindowCall call(owner);
  return CreateWindowExA(exStyle, className, title, style, x, y, width, height, owner, menu, instance, parameter);
}

void DisposeSystemWindow(HWND window) {
  const StWindowCall call(window);
  DestroyWindow(window);
}

void ActivateSystemWindow(HWND window) {
  const StWindowCall call(window);
  SetActiveWindow(window);
}

void FocusSystemWindow(HWND window) {
  const StWindowCall call(window);
  SetFocus(window);
}

bool EnableSystemWindow(HWND window, bool enable) {
  const StWindowCall call(window);
  return EnableWindow(window, enable ? TRUE : FALSE) != FALSE;
}

void DateTheThreadsLastMessage() {
  // A message number of the program's own, as both ends of the filter: the
  // host's messages posted to the thread stay where they are, in order.
  static std::atomic<UINT> sOwn{0};
  UINT own = sOwn.load(std::memory_order_relaxed);
  if (own == 0) {
    own = RegisterWindowMessageA("Velko Travine: the thread's last message");
    if (own == 0) return;
    sOwn.store(own, std::memory_order_relaxed);
  }
  StCallUnlocked unlocked;
  const XThreadActivity::StWaiting waiting;
  if (!PostThreadMessageA(GetCurrentThreadId(), own, 0, 0)) return;
  MSG taken;
  PeekMessageA(&taken, reinterpret_cast<HWND>(-1), own, own, PM_REMOVE);
}

void CaptureMouse(HWND window) {
  const StWindowCall call(window);
  SetCapture(window);
}

void ReleaseMouse() {
  const StWindowCall call(GetCapture());
  ReleaseCapture();
}

HWND GetWindowListTop() {
  // The first of this process's framework windows in the z-order (a search
  // by class alone finds another process's in front of them).
  for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
    char name[256];
    if (GetClassNameA(w, name, sizeof name) != 0 && lstrcmpiA(name, "VKX:LWindow") == 0 && OfThisProcess(w)) return w;
  }
  return nullptr;
}

HWND GetWindowListNext(HWND window) { return WalkWindowList(window, GW_HWNDNEXT); }

HWND GetWindowListPrev(HWND window) { return WalkWindowList(window, GW_HWNDPREV); }

HWND GetWindowListBottom() {
  HWND last = GetWindowListTop();
  if (last == nullptr) return nullptr;
  for (HWND next = GetWindowListNext(last); next != nullptr; next = GetWindowListNext(next)) {
    last = next;
  }
  return last;
}
