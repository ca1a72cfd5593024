#include "XTrackable.h"

#include <cstring>

#include "UFrameworkLinks.h"
#include "UMessageBox.h"
#include "WindowsImp.h"
#include "XCallLock.h"

HWND (*UFrameworkLinks::sPaneWindow)(LPane*) = nullptr;
uint16_t (*UFrameworkLinks::sClassAtom)(const char*) = nullptr;

// ---------------------------------------------------------------------------
// Event records

XEventRecord::XEventRecord() : hwnd(nullptr), message(0), wParam(0), lParam(0), time(0), pt{0, 0} {}

XEventRecord::XEventRecord(Point where)
    : hwnd(nullptr), message(0), wParam(0), lParam(0), time(0), pt{where.h, where.v} {}

XEventRecord::XEventRecord(const MSG& msg)
    : hwnd(msg.hwnd),
      message(msg.message),
      wParam(msg.wParam),
      lParam(msg.lParam),
      time(msg.time),
      pt(msg.pt) {}

XEventRecord::XEventRecord(HWND window, UINT msg, WPARAM w, LPARAM l)
    : hwnd(window), message(msg), wParam(w), lParam(l), time(DWORD(GetMessageTime())), pt{0, 0} {
  DWORD pos = GetMessagePos();
  pt.x = int16_t(LOWORD(pos));
  pt.y = int16_t(HIWORD(pos));
}

MSG XEventRecord::AsMSG() const {
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = time;
  msg.pt = pt;
  return msg;
}

uint16_t XEventRecord::GetModifiers() {
  auto down = [](int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; };
  uint16_t m = 0;
  if (down(VK_SHIFT)) m |= 0x0200;
  if (down(VK_CONTROL)) m |= 0x0100;
  if (down(VK_MENU)) m |= 0x0800;
  if (down(VK_RSHIFT)) m |= 0x2000;
  if (down(VK_RMENU)) m |= 0x4000;
  if (down(VK_RCONTROL)) m |= 0x8000;
  return m;
}

// ---------------------------------------------------------------------------
// The mouse tracker

XTrackable* XTrackable::sCurrentTrackable = nullptr;
Point XTrackable::fLastMousePos = {0, 0};

XTrackable::XTrackable() : mCapturePane(nullptr), mCapturing(false) {}

XTrackable::~XTrackable() {
  if (sCurrentTrackable != this) return;
  // The record of the current tracker must not outlive it.
  ClearCapture();
  if (sCurrentTrackable == this) sCurrentTrackable = nullptr;
}

bool XTrackable::ProcessMouseDown(const XEventRecord& ev) {
  XTrackable* tracker = sCurrentTrackable;
  if (tracker == nullptr) return false;
  tracker->DoMouseDown(ev);
  fLastMousePos = Point{int16_t(ev.pt.y), int16_t(ev.pt.x)};
  return true;
}

bool XTrackable::ProcessTracking(const XEventRecord& ev) {
  XTrackable* tracker = sCurrentTrackable;
  if (tracker == nullptr) return false;
  tracker->DoSetCursor(ev);
  tracker->DoTracking(ev);
  Point where{int16_t(ev.pt.y), int16_t(ev.pt.x)};
  if (where.v == fLastMousePos.v && where.h == fLastMousePos.h) return false;
  fLastMousePos = where;
  return true;
}

bool XTrackable::ProcessMouseUp(const XEventRecord& ev) {
  XTrackable* tracker = sCurrentTrackable;
  if (tracker == nullptr) return false;
  tracker->DoMouseUp(ev);
  return true;
}

bool XTrackable::ProcessSetCursor(const XEventRecord& ev) {
  XTrackable* tracker = sCurrentTrackable;
  if (tracker == nullptr) return false;
  tracker->DoSetCursor(ev);
  return true;
}

void XTrackable::CancelTracking() {
  XTrackable* tracker = sCurrentTrackable;
  if (tracker != nullptr) {
    tracker->DoCancelTracking();
    tracker->ClearCapture();
  }
  sCurrentTrackable = nullptr;
}

bool XTrackable::IsTracking() {
  return sCurrentTrackable != nullptr && sCurrentTrackable->mCapturing;
}

void XTrackable::Capture(LPane* pane) {
  if (pane == nullptr) return;
  mCapturePane = pane;
  // The capture moves first: a window that loses it cancels the tracker that
  // was current until now, not this one.
  HWND window = UFrameworkLinks::PaneWindow(pane);
  if (window != nullptr && GetCapture() != window) CaptureMouse(window);
  sCurrentTrackable = this;
  mCapturing = true;
}

bool XTrackable::CheckCapture() {
  mCapturing = mCapturing && mCapturePane != nullptr && sCurrentTrackable == this;
  return mCapturing;
}

void XTrackable::ClearCapture() {
  if (CheckCapture()) {
    // No tracker first: the capture-lost notice of the release finds none.
    sCurrentTrackable = nullptr;
    HWND window = UFrameworkLinks::PaneWindow(mCapturePane);
    if (window != nullptr && GetCapture() == window) ReleaseMouse();
  }
  mCapturePane = nullptr;
  mCapturing = false;
}

// ---------------------------------------------------------------------------
// User queries

void GetMouse(Point* where) {
  POINT p{0, 0};
  GetCursorPos(&p);
  *where = Point{int16_t(p.y), int16_t(p.x)};
}

bool StillDown() {
  // Asked on each pass of a loop that follows the mouse while the user holds
  // its button: the threads that wait for the program's lock go first.
  LetCallWaitersIn();
  return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
}

uint32_t GetDblTime() { return GetDoubleClickTime(); }

bool OSEventAvail(int16_t, XEventRecord* ev) {
  MSG msg;
  {
    // A look at the queue handles the messages sent to the thread (asked
    // in the middle of a gesture: the notices wait for the next let-go).
    StCallUnlocked unlocked(StCallUnlocked::kKeepNotices);
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) return false;
  }
  if (ev != nullptr) *ev = XEventRecord(msg);
  return true;
}

uint32_t TicksFromMilliseconds(uint32_t ms) {
  // 0.06f is exactly 16106127 / 2^28, a little below 0.06.
  return uint32_t((uint64_t(ms) * 16106127u) >> 28);
}

uint32_t TickCount() { return TicksFromMilliseconds(GetTickCount()); }

void SysBeep(int16_t) { PlayBeep(MB_ICONEXCLAMATION); }

void Delay(int32_t, uint32_t*) {}

int16_t Alert(int16_t, void*) {
  return int16_t(ShowMessageBox(UMainWindow::sWindow, "Something", "Alert Box",
                                MB_OK | MB_ICONEXCLAMATION));
}
