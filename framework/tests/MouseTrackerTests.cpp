#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "LApplication.h"
#include "LMouseTracker.h"
#include "WindowFixtures.h"

namespace {
// Writes "E<id>", "W<id>" and "L<id>" for enter, within and leave.
std::string gLog;

template <class Base>
class MousedProbe : public Base {
 public:
  using Base::Base;
  void MouseEnter(Point where, const MSG& message) override {
    gLog += "E" + Name();
    lastPoint = where;
  }
  void MouseWithin(Point where, const MSG&) override {
    gLog += "W" + Name();
    lastPoint = where;
  }
  void MouseLeave() override { gLog += "L" + Name(); }
  std::string Name() const { return std::to_string(this->GetPaneID()); }
  Point lastPoint{-1, -1};
};

using MousedPane = MousedProbe<LPane>;
using MousedWindow = MousedProbe<ProbeWindow>;

class MouseTracking : public WindowTest {
 protected:
  MousedWindow* MakeMoused() {
    Record record = WindowRecord(kProbeWIND, 2, windAttr_Enabled);
    LDataStream stream(record.Bytes().data(), record.Size());
    LCommander::SetDefaultCommander(nullptr);
    auto* window = new MousedWindow(&stream);
    window->FinishCreate();
    window->Show();
    Pump();
    return window;
  }
  void SetUp() override {
    WindowTest::SetUp();
    gLog.clear();
  }
};

void CursorAt(int x, int y) {
  SetCursorPos(x, y);
  Pump();
}
}  // namespace

TEST_F(MouseTracking, FromASubPaneToTheWindowAndOffEveryWindow) {
  MousedWindow* window = MakeMoused();  // WIND 2300: client at (100, 100), ID 2300
  auto* pane = new MousedPane(PaneInfo(window, 20, 20, 40, 30, 7));
  pane->FinishCreate();
  LMouseTracker tracker;
  MSG none{};

  CursorAt(130, 130);  // client (30, 30): on the pane
  tracker.SpendTime(none);
  EXPECT_EQ(gLog, "E7");
  EXPECT_EQ(pane->lastPoint.h, 30);
  EXPECT_EQ(pane->lastPoint.v, 30);
  tracker.SpendTime(none);
  EXPECT_EQ(gLog, "E7W7");

  CursorAt(300, 250);  // empty window area
  tracker.SpendTime(none);
  EXPECT_EQ(gLog, "E7W7L7E2300");
  EXPECT_EQ(window->lastPoint.h, 200);
  EXPECT_EQ(window->lastPoint.v, 150);
  EXPECT_EQ(LPane::sLastPaneMoused, window);

  CursorAt(900, 800);  // off every framework window
  gLog.clear();
  tracker.SpendTime(none);
  EXPECT_EQ(gLog, "L2300");
  EXPECT_EQ(LPane::sLastPaneMoused, nullptr);
  tracker.SpendTime(none);
  EXPECT_EQ(gLog, "L2300");  // nothing more until it comes back

  CursorAt(135, 135);
  tracker.SpendTime(none);
  EXPECT_EQ(gLog, "L2300E7");
}

TEST_F(MouseTracking, ADestroyedPaneIsNeverLeft) {
  MousedWindow* window = MakeMoused();
  auto* pane = new MousedPane(PaneInfo(window, 20, 20, 40, 30, 7));
  pane->FinishCreate();
  LMouseTracker tracker;
  MSG none{};
  CursorAt(130, 130);
  tracker.SpendTime(none);
  delete pane;
  EXPECT_EQ(LPane::sLastPaneMoused, nullptr);
  tracker.SpendTime(none);
  EXPECT_EQ(gLog, "E7E2300");
}

// The tracker needs no time of its own: the window gives the idlers time
// when the pointer moves in it, and when the pointer leaves it (Windows,
// asked by the tracker, tells the window), so the loop can rest meanwhile.
TEST_F(MouseTracking, ThePointerLeavingTheWindowIsToldByTheWindowItself) {
  MousedWindow* window = MakeMoused();
  auto* pane = new MousedPane(PaneInfo(window, 20, 20, 40, 30, 7));
  pane->FinishCreate();
  LMouseTracker tracker;
  tracker.StartIdling();
  EXPECT_EQ(tracker.MillisecondsToNextTime(), LPeriodical::kNotUntilAMessage);
  SetCursorPos(130, 130);  // client (30, 30): on the pane
  EXPECT_TRUE(PumpFor([] { return gLog.find("E7") != std::string::npos; }, 3000)) << gLog;
  EXPECT_EQ(tracker.MillisecondsToNextTime(), LPeriodical::kNotUntilAMessage);
  gLog.clear();
  SetCursorPos(900, 800);  // off every framework window: no move reaches one
  EXPECT_TRUE(PumpFor([] { return gLog == "L7"; }, 3000)) << gLog;
  EXPECT_EQ(LPane::sLastPaneMoused, nullptr);
  EXPECT_EQ(tracker.MillisecondsToNextTime(), LPeriodical::kNotUntilAMessage);
}

TEST_F(MouseTracking, TheTrackerIdlesOnlyOnceStarted) {
  LMouseTracker tracker;
  EXPECT_FALSE(tracker.IsIdling());
  EXPECT_FALSE(tracker.IsRepeating());
  tracker.StartIdling();
  EXPECT_TRUE(tracker.IsIdling());
}

namespace {
// Writes down the messages the idlers were given time with.
class IdleRecorder : public LPeriodical {
 public:
  void SpendTime(const MSG& message) override { seen.push_back(message.message); }
  uint32_t MillisecondsToNextTime() const override { return kNotUntilAMessage; }
  int Count(UINT message) const { return int(std::count(seen.begin(), seen.end(), message)); }
  std::vector<UINT> seen;
};

// The pointer over a native control of a framework window (a check box over
// a pane) and over the window's title bar, with the application's loop
// handling the messages. The loop is woken by a thread timer of the test's
// own: its messages are no idle passes, so the idlers get time only from
// what the windows and the loop give.
class LoopMouseTracking : public MouseTracking {
 protected:
  void SetUp() override {
    MouseTracking::SetUp();
    SetCursorPos(900, 800);  // off every window
    window = MakeMoused();   // client at (100, 100)
    pane = new MousedPane(PaneInfo(window, 20, 20, 40, 30, 7));
    pane->FinishCreate();
    control = CreateWindowExA(0, "BUTTON", "Box", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 20, 20, 40, 30,
                              window->GetWindowPtr(), nullptr, GetModuleHandleA(nullptr), nullptr);
    app = new LApplication;
    wake = SetTimer(nullptr, 0, 20, nullptr);
    Pump();
    gLog.clear();
  }
  void TearDown() override {
    KillTimer(nullptr, wake);
    delete app;
    MouseTracking::TearDown();
  }
  bool LoopUntil(const std::function<bool()>& done, DWORD milliseconds = 3000) {
    DWORD start = GetTickCount();
    while (!done()) {
      if (GetTickCount() - start > milliseconds) return false;
      app->ProcessNextEvent();
    }
    return true;
  }
  // A point of the title bar: halfway between the window's top and its
  // client area's, in the middle.
  POINT TitleBarPoint() const {
    RECT outer{0, 0, 0, 0};
    GetWindowRect(window->GetWindowPtr(), &outer);
    POINT client{0, 0};
    ClientToScreen(window->GetWindowPtr(), &client);
    return POINT{(outer.left + outer.right) / 2, (outer.top + client.y) / 2};
  }

  MousedWindow* window = nullptr;
  MousedPane* pane = nullptr;
  HWND control = nullptr;
  LApplication* app = nullptr;
  UINT_PTR wake = 0;
};
}  // namespace

// The tracker asks Windows to tell the pointer's leaving the window under it
// whatever part of it that is, so it needs no time of its own while the
// pointer rests there; the loop gives the idlers time for the messages of
// the native control and of the frame, which no framework window handles.
TEST_F(LoopMouseTracking, ThePointerRestingOnANativeControlOrTheTitleBarNeedsNoTimeUntilItLeaves) {
  ASSERT_NE(control, nullptr);
  const POINT title = TitleBarPoint();
  ASSERT_EQ(SendMessageA(window->GetWindowPtr(), WM_NCHITTEST, 0, MAKELPARAM(title.x, title.y)), HTCAPTION);
  ASSERT_EQ(WindowFromPoint(POINT{140, 135}), control);
  struct Place {
    const char* name;
    POINT at;
    const char *entered, *left;
    LPane* under;
  } places[] = {
      {"on the check box over the pane", {140, 135}, "E7", "E7L7", pane},
      {"on the title bar", title, "E2300", "E2300L2300", window},
  };
  LMouseTracker tracker;
  tracker.StartIdling();
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    gLog.clear();
    SetCursorPos(place.at.x, place.at.y);
    EXPECT_TRUE(LoopUntil([&] { return gLog == place.entered; })) << gLog;
    EXPECT_EQ(LPane::sLastPaneMoused, place.under);
    EXPECT_EQ(tracker.MillisecondsToNextTime(), LPeriodical::kNotUntilAMessage);
    SetCursorPos(900, 800);  // off every window: only the leave tells
    EXPECT_TRUE(LoopUntil([&] { return gLog == place.left; })) << gLog;
    EXPECT_EQ(LPane::sLastPaneMoused, nullptr);
    EXPECT_EQ(tracker.MillisecondsToNextTime(), LPeriodical::kNotUntilAMessage);
  }
}

// Each move or leave gives the idlers time once: the framework window for
// its client area, the loop for the rest.
TEST_F(LoopMouseTracking, EachMoveOrLeaveGivesTheIdlersTimeOnce) {
  IdleRecorder recorder;
  recorder.StartIdling();
  HWND frame = window->GetWindowPtr();
  struct Message {
    const char* name;
    HWND hwnd;
    UINT message;
    int times;
  } messages[] = {
      {"the window's move", frame, WM_MOUSEMOVE, 1},
      {"the window's leave", frame, WM_MOUSELEAVE, 1},
      {"the window's frame's move", frame, WM_NCMOUSEMOVE, 1},
      {"the window's frame's leave", frame, WM_NCMOUSELEAVE, 1},
      {"the control's move", control, WM_MOUSEMOVE, 1},
      {"the control's leave", control, WM_MOUSELEAVE, 1},
      {"the window's key", frame, WM_KEYUP, 0},
  };
  for (const Message& m : messages) {
    SCOPED_TRACE(m.name);
    Pump();
    recorder.seen.clear();
    ASSERT_TRUE(PostMessageA(m.hwnd, m.message, 0, 0));
    app->ProcessNextEvent();  // a posted message comes before input and timers
    EXPECT_EQ(recorder.Count(m.message), m.times);
  }
}
