// The controls and scrollers of the framework in real framework windows:
// the window's own dispatch hands them the mouse and the native scroll
// notifications.
#include <gtest/gtest.h>

#include <algorithm>

#include "CScrollBarImp.h"
#include "ControlProbes.h"
#include "LScrollBar.h"
#include "LScrollerView.h"
#include "TestDispatch.h"
#include "URegistrar.h"
#include "WindowFixtures.h"

namespace {
class WindowControls : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    RegisterScrollerClasses();
    TRegistrar<LoggedControl>::Register(FourCC("ctl "));
    window = dynamic_cast<ProbeWindow*>(LWindow::CreateLWindow(2320, nullptr));
    ASSERT_NE(window, nullptr);
    scroller = dynamic_cast<LScrollerView*>(window->FindPaneByID(FourCC("scrl")));
    control = dynamic_cast<LoggedControl*>(window->FindPaneByID(FourCC("ctl1")));
    ASSERT_NE(scroller, nullptr);
    ASSERT_NE(control, nullptr);
    Pump();
  }

  ProbeWindow* window = nullptr;
  LScrollerView* scroller = nullptr;
  LoggedControl* control = nullptr;
};

RECT ClientRectOf(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// A real click on a native child: the press and the release are both sent
// before anything is pumped, since the child's own tracking loop runs until
// the release arrives. Waits for the window to hear the end of the scroll.
void ClickNative(ProbeWindow* window, int x, int y) {
  auto heard = [window] { return std::count(window->messages.begin(), window->messages.end(), UINT(WM_VSCROLL)); };
  auto before = heard();
  PointerTo(window->GetWindowPtr(), x, y);
  SendButton(true);
  SendButton(false);
  PumpFor([&] { return heard() >= before + 2; });
  Pump(20);
}
}  // namespace

TEST_F(WindowControls, ClicksOnTheNativeArrowsScrollTheView) {
  LScrollBar* bar = scroller->GetVerticalBar();
  ASSERT_NE(bar, nullptr);
  LView* view = scroller->GetScrollingView();
  ASSERT_NE(view, nullptr);
  HWND native = bar->GetNativeWindow();
  EXPECT_EQ(GetParent(native), window->GetWindowPtr());
  RECT r = ClientRectOf(native);
  int arrow = GetSystemMetrics(SM_CYVSCROLL);
  int x = (r.left + r.right) / 2;

  ClickNative(window, x, r.bottom - arrow / 2);
  EXPECT_EQ(bar->GetValue(), 1);
  EXPECT_EQ(ScrollOf(*view).v, 90);
  ClickNative(window, x, r.bottom - arrow / 2);
  EXPECT_EQ(ScrollOf(*view).v, 180);
  ClickNative(window, x, r.top + arrow / 2);
  EXPECT_EQ(bar->GetValue(), 1);
  EXPECT_EQ(ScrollOf(*view).v, 90);
  // The window was handed the native notifications.
  EXPECT_GE(std::count(window->messages.begin(), window->messages.end(), UINT(WM_VSCROLL)), 3);
}

TEST_F(WindowControls, AControlTracksAClickDraggedOutAndBack) {
  ASSERT_TRUE(MoveOver(window, 250, 50));
  ASSERT_TRUE(Button(window, true));
  EXPECT_TRUE(control->IsCurrentTracker());
  EXPECT_EQ(GetCapture(), window->GetWindowPtr());
  for (POINT p : {POINT{290, 100}, POINT{295, 110}, POINT{245, 45}, POINT{260, 60}}) {
    ASSERT_TRUE(MoveOver(window, p.x, p.y)) << p.x;
  }
  EXPECT_EQ(control->log.text, "IOI");
  ASSERT_TRUE(Button(window, false));
  EXPECT_EQ(control->log.text, "IOI+OR");
  EXPECT_FALSE(control->IsCurrentTracker());
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowControls, ACaptureTakenAwayEndsTheTrackingWithoutResult) {
  ASSERT_TRUE(MoveOver(window, 250, 50));
  ASSERT_TRUE(Button(window, true));
  ASSERT_TRUE(control->IsCurrentTracker());
  HWND thief = CreateWindowExA(0, "STATIC", "thief", WS_POPUP, 600, 600, 20, 20, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  SetCapture(thief);
  EXPECT_EQ(control->log.text, "I-O");
  EXPECT_EQ(XTrackable::sCurrentTrackable, nullptr);
  ReleaseCapture();
  DestroyWindow(thief);
  SendButton(false);
  PumpFor([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0; });
  Pump(20);
  EXPECT_EQ(control->log.text, "I-O");
}
