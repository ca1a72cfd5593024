#include <gtest/gtest.h>

#include <string>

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
