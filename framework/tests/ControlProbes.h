// Controls for the tests: a control that writes down the feedback and the
// results of its clicks, a listener that writes down what it hears, and a
// top view over a real window whose procedure hands it the mouse.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LBroadcaster.h"
#include "LControl.h"
#include "PaneProbes.h"
#include "TestDispatch.h"
#include "TestTopView.h"

// Appends to a log what a tracked click does: "I" and "O" when the pointer
// goes in and out of the hot spot (the feedback hook is called on every
// move; only the changes are written), "+" and "-" for a good and a bad end
// of the tracking, "R" for the click's result.
class ClickLog {
 public:
  void Action(bool inside) {
    ++actions;
    if (!mLast.has_value || mLast.inside != inside) text += inside ? "I" : "O";
    mLast = {true, inside};
  }
  void Done(bool good) { text += good ? "+" : "-"; }
  void Result() { text += "R"; }

  std::string text;
  int actions = 0;

 private:
  struct {
    bool has_value = false;
    bool inside = false;
  } mLast;
};

template <class Base>
class TLoggedControl : public Base {
 public:
  using Base::Base;

  int16_t FindHotSpot(Point where) const override { return hotSpot; }
  bool TrackHotSpot(int16_t spot, Point where, int16_t modifiers) override {
    return refuseTracking ? false : Base::TrackHotSpot(spot, where, modifiers);
  }
  void HotSpotAction(int16_t spot, bool currInside, bool prevInside) override {
    log.Action(currInside);
    Base::HotSpotAction(spot, currInside, prevInside);
  }
  void DoneTracking(int16_t spot, bool goodTrack) override {
    log.Done(goodTrack);
    Base::DoneTracking(spot, goodTrack);
  }
  void HotSpotResult(int16_t spot) override {
    log.Result();
    Base::HotSpotResult(spot);
  }
  bool IsCurrentTracker() const { return XTrackable::sCurrentTrackable == this; }

  ClickLog log;
  int16_t hotSpot = 1;
  bool refuseTracking = false;
};

using LoggedControl = TLoggedControl<LControl>;

class MessageLog : public LListener {
 public:
  void ListenToMessage(int32_t message, void* parameter) override {
    messages.push_back(message);
    int32_t* value = static_cast<int32_t*>(parameter);
    values.push_back(value != nullptr ? *value : 0);
    if (value != nullptr && scribble) *value = -999;  // a copy: changes nothing
  }
  std::vector<int32_t> messages;
  std::vector<int32_t> values;
  bool scribble = false;
};

// A window at the screen's top left with a top view and the dispatch of the
// mouse; the left button is let go of at the end even when a test failed.
class MouseWindow {
 public:
  MouseWindow(int16_t width, int16_t height) : window(width, height), top(width, height, window), dispatch(window, top) {}
  ~MouseWindow() { ReleaseButtonIfDown(); }

  TestWindow window;
  TestTopView top;
  TestDispatch dispatch;
};
