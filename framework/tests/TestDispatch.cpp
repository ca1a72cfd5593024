/*
 * Swaps a test window's procedure for one that counts mouse and scroll messages and hands them to
 * the tracker, the pane tree or a scroll bar, and drives the window with real input. The sending
 * functions only queue events; the counters change when PumpUntil dispatches the resulting
 * messages. The waiting methods therefore compare a counter or position with what they expect
 * after each round of pumping. The window leads back to its TestDispatch through a property.
 */
#include "TestDispatch.h"

#include "LPane.h"
#include "LScrollBar.h"
#include "LView.h"
#include "TestTopView.h"
#include "XTrackable.h"

namespace {
const char kDispatchProperty[] = "VKX:TestDispatch";

void SendMouse(DWORD flags, LONG dx = 0, LONG dy = 0) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = dx;
  in.mi.dy = dy;
  in.mi.dwFlags = flags;
  SendInput(1, &in, sizeof in);
}
}  // namespace

TestDispatch::TestDispatch(const TestWindow& window, TestTopView& top)
    : mWindow(window.Handle()), mTop(top), mOldProcedure(nullptr) {
  // The property goes in before the procedure and comes out after it, so Procedure finds its
  // object for as long as it is installed.
  SetPropA(mWindow, kDispatchProperty, this);
  mOldProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(mWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TestDispatch::Procedure)));
}

TestDispatch::~TestDispatch() {
  SetWindowLongPtrA(mWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(mOldProcedure));
  RemovePropA(mWindow, kDispatchProperty);
}

LRESULT CALLBACK TestDispatch::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<TestDispatch*>(GetPropA(window, kDispatchProperty));
  if (self == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  return self->OnMessage(message, wParam, lParam);
}

LRESULT TestDispatch::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  XEventRecord event(mWindow, message, wParam, lParam);
  switch (message) {
    case WM_MOUSEACTIVATE:
      // The test windows are never activated (see TestWindow).
      return MA_NOACTIVATE;
    case WM_LBUTTONDOWN: {
      ++mPresses;
      LView::OutOfFocus(nullptr);
      if (XTrackable::ProcessMouseDown(event)) return 0;
      SMouseDownEvent click{};
      // Point takes v before h, so y comes first here.
      Point where{int16_t(event.pt.y), int16_t(event.pt.x)};
      mTop.GlobalToPortPoint(where);
      click.wherePort = where;
      click.whereLocal = where;
      click.macEvent = event.AsMSG();
      click.delaySelect = false;
      mTop.Click(click);
      return 0;
    }
    case WM_MOUSEMOVE:
      ++mMoves;
      // The casts keep the sign: during a capture the pointer may be left of the client area,
      // where a low word of 65531 means -5.
      mLastMove = POINT{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))};
      LView::OutOfFocus(nullptr);
      XTrackable::ProcessTracking(event);
      return 0;
    case WM_LBUTTONUP:
      ++mReleases;
      LView::OutOfFocus(nullptr);
      if (!XTrackable::ProcessMouseUp(event) && LPane::sLastPaneClicked != nullptr) {
        LPane::sLastPaneClicked->EventMouseUp(event.AsMSG());
      }
      return 0;
    // Windows also sends this when the window itself lets the capture go, so an ordinary end of
    // tracking counts as a loss too.
    case WM_CAPTURECHANGED:
      ++mCaptureLosses;
      LView::OutOfFocus(nullptr);
      XTrackable::CancelTracking();
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      ++mScrollNotices;
      if (LOWORD(wParam) == SB_ENDSCROLL) ++mEndScrolls;
      if (LScrollBar* bar = LScrollBar::FromNativeWindow(reinterpret_cast<HWND>(lParam))) {
        bar->DoScrolling(LOWORD(wParam), int16_t(HIWORD(wParam)));
      }
      return 0;
    default:
      return CallWindowProcA(mOldProcedure, mWindow, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------------------
// Real input

bool PumpUntil(const std::function<bool()>& done, int milliseconds) {
  // The unsigned difference stays right when the tick count wraps to zero. The limit is checked
  // only between rounds, so a slow handler can run past it.
  DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    // Asked only after the queue is drained, so the handlers have returned by then, and asked at
    // least once even with a limit of 0.
    if (done()) return true;
    if (GetTickCount() - start > DWORD(milliseconds)) return false;
    // Wakes for new input or after 5 ms, because a condition such as a key state may change
    // without any message.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

void SendButton(bool down) { SendMouse(down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP); }

namespace {
// Absolute input counts 65536 to the screen; rounded up, the count falls
// back on the very pixel.
void SendAt(DWORD flags, POINT screen) {
  int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  // On a screen 1920 wide, x = 100 gives 3414, and 3414 * 1920 / 65536 is 100 again; rounded down,
  // 3413 would land on 99.
  SendMouse(flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, LONG((screen.x * 65536LL + width - 1) / width),
            LONG((screen.y * 65536LL + height - 1) / height));
}
}  // namespace

void SendPointerTo(POINT screen) { SendAt(0, screen); }

void SendButtonAt(POINT screen, bool down) { SendAt(down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP, screen); }

void ReleaseButtonIfDown() {
  if (GetAsyncKeyState(VK_LBUTTON) & 0x8000) {
    SendButton(false);
    PumpUntil([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0; });
  }
}

bool TestDispatch::MovePointer(int x, int y) {
  POINT screen{x, y};
  ClientToScreen(mWindow, &screen);
  POINT now{};
  // The inner call goes one pixel to the right, where the pointer is not, so it recurses no
  // further.
  GetCursorPos(&now);
  // A pointer that is there already brings no move: it steps aside first.
  if (now.x == screen.x && now.y == screen.y && !MovePointer(x + 1, y)) return false;
  SendPointerTo(screen);
  return PumpUntil([&] { return mLastMove.x == x && mLastMove.y == y; });
}

bool TestDispatch::Press() {
  // Presses already counted must not satisfy the wait.
  int before = mPresses;
  SendButton(true);
  return PumpUntil([&] { return mPresses > before; });
}

bool TestDispatch::Release() {
  int before = mReleases;
  SendButton(false);
  return PumpUntil([&] { return mReleases > before; });
}

bool TestDispatch::ClickNative(int x, int y) {
  POINT screen{x, y};
  ClientToScreen(mWindow, &screen);
  SetCursorPos(screen.x, screen.y);
  int before = mEndScrolls;
  // Both events are queued before any pumping: the scroll bar's loop runs inside the dispatch of
  // the press and returns only once it gets the release. That loop takes the release itself, so
  // the wait is for SB_ENDSCROLL and not for mReleases.
  SendButton(true);
  SendButton(false);
  return PumpUntil([&] { return mEndScrolls > before; });
}
