/*
 * Exercises a control's value, its simulated and delivered clicks, and mouse tracking through a
 * real window. A message log records the value broadcasts, and a click log turns the hooks of a
 * click into a short string such as "IOI+OR". In the tracking tests pointer and button input goes
 * through the window to the control as current tracker, until the release, a lost capture or the
 * control's deletion ends the tracking. Checks of the static tracker and the capture then confirm
 * that nothing is left over.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ControlProbes.h"
#include "LControl.h"
#include "LException.h"
#include "LStream.h"
#include "PaneProbes.h"
#include "TestTopView.h"
#include "Thrown.h"

namespace {
constexpr MessageT kValueMessage = MessageT(FourCC("vmsg"));

// A control at (50, 40), 40 x 30, with the value message, in the view.
LoggedControl* AddControl(LView* super, int32_t value, int32_t minValue, int32_t maxValue,
                          MessageT message = kValueMessage) {
  // The frame covers x 50 to 90 and y 40 to 70, which decides in or out for the points below. The
  // view owns the control.
  auto* control = new LoggedControl(PaneInfo(super, 50, 40, 40, 30, FourCC("ctl1")), message, value, minValue,
                                    maxValue);
  control->FinishCreate();
  return control;
}

SMouseDownEvent ClickAt(int16_t h, int16_t v) {
  SMouseDownEvent event{};
  event.wherePort = Point{v, h};
  event.whereLocal = event.wherePort;
  return event;
}
}  // namespace

TEST(ControlValue, SetValueClampsAndBroadcastsOnlyChanges) {
  TestTopView top(200, 200);
  LoggedControl* control = AddControl(&top, 5, 2, 10);
  MessageLog log;
  control->AddListener(&log);
  struct Step {
    int32_t set, stored;
    bool broadcast;
  } steps[] = {{-3, 2, true}, {2, 2, false}, {11, 10, true}, {500, 10, false}, {7, 7, true}, {7, 7, false}};
  // The range is 2 to 10. Clamping comes before the comparison with the held value: 11 is stored
  // as 10 and broadcast, then 500 also becomes 10 and is no change.
  for (const Step& s : steps) {
    size_t before = log.messages.size();
    control->SetValue(s.set);
    EXPECT_EQ(control->GetValue(), s.stored) << s.set;
    ASSERT_EQ(log.messages.size(), before + (s.broadcast ? 1 : 0)) << s.set;
    if (s.broadcast) {
      EXPECT_EQ(log.messages.back(), kValueMessage);
      EXPECT_EQ(log.values.back(), s.stored);
    }
  }
  control->IncrementValue(-10);
  EXPECT_EQ(control->GetValue(), 2);
  // Past the ends of 32 bits the value stops there.
  control->SetMaxValue(INT32_MAX);
  control->SetValue(INT32_MAX - 1);
  // INT32_MAX - 1 plus 5 would wrap to a negative number and end at the minimum 2; the sum is held
  // at INT32_MAX instead.
  control->IncrementValue(5);
  EXPECT_EQ(control->GetValue(), INT32_MAX);
  control->IncrementValue(INT32_MIN);
  control->IncrementValue(INT32_MIN);
  EXPECT_EQ(control->GetValue(), 2);
  control->SetMaxValue(10);
  // The listener is handed a copy.
  log.scribble = true;
  control->SetValue(4);
  EXPECT_EQ(control->GetValue(), 4);
  // Without a value message nothing is broadcast.
  control->SetValueMessage(0);
  size_t before = log.messages.size();
  control->SetValue(9);
  EXPECT_EQ(control->GetValue(), 9);
  EXPECT_EQ(log.messages.size(), before);
}

TEST(ControlValue, NewBoundsPullTheValueInWithOneBroadcast) {
  TestTopView top(200, 200);
  LoggedControl* control = AddControl(&top, 5, 0, 10);
  MessageLog log;
  control->AddListener(&log);
  control->SetMinValue(7);  // above the value
  EXPECT_EQ(control->GetValue(), 7);
  EXPECT_EQ(log.values, std::vector<int32_t>{7});
  control->SetMinValue(3);  // below it: nothing
  control->SetMaxValue(8);  // above it: nothing
  EXPECT_EQ(log.values.size(), 1u);
  control->SetMaxValue(4);  // below it
  EXPECT_EQ(control->GetValue(), 4);
  EXPECT_EQ(log.values, (std::vector<int32_t>{7, 4}));
  EXPECT_EQ(control->GetMinValue(), 3);
  EXPECT_EQ(control->GetMaxValue(), 4);
  // A minimum above the maximum: the minimum is tested first, so the
  // minimum itself is pulled down to the maximum, and a value below it up.
  control->SetMinValue(6);
  // With minimum 6 and maximum 4, pulling the value up to 6 meets the maximum and gives 4 again.
  // Below, 5 is under the minimum and becomes 6 without a maximum test, while 100 passes the
  // minimum and drops to 4.
  EXPECT_EQ(control->GetValue(), 4);
  control->SetValue(5);
  EXPECT_EQ(control->GetValue(), 6);
  control->SetValue(100);
  EXPECT_EQ(control->GetValue(), 4);
}

TEST(ControlValue, AStreamRecordKeepsAValueOutsideItsRangeUntilTheFirstSet) {
  TestTopView top(200, 200);
  Record record;
  record.Pane(FourCC("ctl2"), 20, 10, true, true, {0, 0, 0, 0}, 5, 6, 0, -1).Control(kValueMessage, 50, 0, 9);
  LDataStream stream(record.Bytes().data(), record.Size());
  // Declared after the view, so it is destroyed first and leaves the view before that deletes its
  // panes.
  LControl control(&stream);
  EXPECT_EQ(stream.GetMarker(), 46);
  EXPECT_EQ(control.GetValue(), 50);
  EXPECT_EQ(control.GetValueMessage(), kValueMessage);
  EXPECT_EQ(control.GetSuperView(), &top);
  // Equal to the held value, yet a change: 50 is clamped to 9 before the comparison.
  control.SetValue(50);
  EXPECT_EQ(control.GetValue(), 9);
  // Every cut of the control record fails the control, which leaves the
  // view as it was.
  for (int32_t length = 30; length < record.Size(); ++length) {
    // The pane part ends at byte 30, so the lengths 30 to 45 cut the 16 bytes of message, value,
    // minimum and maximum.
    LDataStream cut(record.Bytes().data(), length);
    EXPECT_EQ(ThrownCode([&] { LControl failed(&cut); }), readErr) << length;
    EXPECT_EQ(top.GetSubPanes().GetCount(), 1u) << length;
  }
}

TEST(ControlClicks, SimulatedClickGivesFeedbackAndResultOnlyWhenEnabled) {
  TestTopView top(200, 200);
  LoggedControl* control = AddControl(&top, 0, 0, 1);
  control->SimulateHotSpotClick(1);
  // Feedback in, feedback out, then the result; there is no + or -, as a simulated click doesn't
  // pass through DoneTracking.
  EXPECT_EQ(control->log.text, "IOR");
  control->log = ClickLog();
  control->Disable();
  control->SimulateHotSpotClick(1);
  EXPECT_EQ(control->log.text, "");
  control->Enable();
  control->Hide();
  control->SimulateHotSpotClick(1);
  EXPECT_EQ(control->log.text, "");
  EXPECT_FALSE(XTrackable::IsTracking());
}

TEST(ControlClicks, NoHotSpotOrARefusedTrackEndsAtOnce) {
  TestTopView top(200, 200);
  LoggedControl* control = AddControl(&top, 0, 0, 1);
  control->hotSpot = 0;
  SMouseDownEvent click = ClickAt(60, 50);
  top.Click(click);
  EXPECT_EQ(control->log.text, "");
  control->hotSpot = 1;
  control->refuseTracking = true;
  click = ClickAt(60, 50);
  top.Click(click);
  EXPECT_EQ(control->log.text, "-O");
  EXPECT_FALSE(XTrackable::IsTracking());
  EXPECT_EQ(XTrackable::sCurrentTrackable, nullptr);
}

TEST(ControlTracking, DraggedOutAndBackTheReleaseInsideGivesTheResult) {
  MouseWindow w(200, 150);
  LoggedControl* control = AddControl(&w.top, 0, 0, 1);
  ASSERT_TRUE(w.dispatch.MovePointer(60, 50));
  ASSERT_TRUE(w.dispatch.Press());
  EXPECT_TRUE(control->IsCurrentTracker());
  EXPECT_EQ(GetCapture(), w.window.Handle());
  // Out, further out, back.
  for (POINT p : {POINT{150, 100}, POINT{170, 110}, POINT{20, 10}, POINT{70, 60}, POINT{75, 62}}) {
    ASSERT_TRUE(w.dispatch.MovePointer(p.x, p.y)) << p.x;
  }
  EXPECT_EQ(control->log.text, "IOI");
  // The hook hears every tracked move, not only the changes.
  EXPECT_GE(control->log.actions, 6);
  ASSERT_TRUE(w.dispatch.Release());
  EXPECT_EQ(control->log.text, "IOI+OR");
  EXPECT_FALSE(control->IsCurrentTracker());
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST(ControlTracking, AReleaseOutsideGivesNoResult) {
  MouseWindow w(200, 150);
  LoggedControl* control = AddControl(&w.top, 0, 0, 1);
  ASSERT_TRUE(w.dispatch.MovePointer(55, 45));
  ASSERT_TRUE(w.dispatch.Press());
  ASSERT_TRUE(w.dispatch.MovePointer(120, 45));
  ASSERT_TRUE(w.dispatch.Release());
  // The pointer is already out when the button is released at x 120, so the final out feedback
  // repeats the last state and adds no O.
  EXPECT_EQ(control->log.text, "IO-");
  EXPECT_EQ(XTrackable::sCurrentTrackable, nullptr);
}

TEST(ControlTracking, ACaptureTakenAwayEndsTheTrackingWithoutResult) {
  MouseWindow w(200, 150);
  LoggedControl* control = AddControl(&w.top, 0, 0, 1);
  ASSERT_TRUE(w.dispatch.MovePointer(60, 50));
  ASSERT_TRUE(w.dispatch.Press());
  int losses = w.dispatch.CaptureLosses();
  // Another window of the program takes the capture.
  HWND thief = CreateWindowExA(0, "STATIC", "thief", WS_POPUP, 300, 300, 20, 20, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  SetCapture(thief);
  // SetCapture tells the losing window before it returns, so no message pumping is needed before
  // this check.
  EXPECT_EQ(w.dispatch.CaptureLosses(), losses + 1);
  EXPECT_EQ(control->log.text, "I-O");
  EXPECT_EQ(XTrackable::sCurrentTrackable, nullptr);
  ReleaseCapture();
  DestroyWindow(thief);
  // The button is still down; letting it go after the tracking has ended must add nothing to the
  // log.
  EXPECT_TRUE(w.dispatch.Release());
  EXPECT_EQ(control->log.text, "I-O");
}

TEST(ControlTracking, AControlDestroyedWhileTrackingEndsTheTrackingFirst) {
  MouseWindow w(200, 150);
  LoggedControl* control = AddControl(&w.top, 0, 0, 1);
  ASSERT_TRUE(w.dispatch.MovePointer(60, 50));
  ASSERT_TRUE(w.dispatch.Press());
  ASSERT_TRUE(control->IsCurrentTracker());
  delete control;
  EXPECT_EQ(XTrackable::sCurrentTrackable, nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
  // The rest of the click finds no tracker and no last clicked pane.
  EXPECT_EQ(LPane::sLastPaneClicked, nullptr);
  SendButton(false);
  // The high bit of the key state means down, so the wait ends once the system reports the button
  // up.
  PumpUntil([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0; });
  EXPECT_EQ(w.top.GetSubPanes().GetCount(), 0u);
}
