// Controls: panes with a 32-bit value inside a range, which announce every
// change of the value to their listeners, and which track a click on one of
// their hot spots until the button is released. Tracking runs no loop of its
// own: the control becomes the one mouse tracker of the program and the
// window hands it the moves and the release (XTrackable), so the event loop
// goes on meanwhile. What a click does and how the control looks while it is
// pressed are left to subclasses (HotSpotAction, HotSpotResult).
#pragma once

#include <cstdint>

#include "LBroadcaster.h"
#include "LPane.h"
#include "XTrackable.h"

// The control record of a resource stream, after the pane record.
struct SControlInfo {
  MessageT valueMessage;  // 0: none
  int32_t value;
  int32_t minValue;
  int32_t maxValue;
};

class LControl : public LPane, public LBroadcaster, public XTrackable {
 public:
  // Reads the pane record, then the four numbers of the control record
  // (big-endian); the value is kept as read, even outside the range.
  explicit LControl(LStream* stream);
  // The numbers are kept as given.
  LControl(const SPaneInfo& paneInfo, MessageT valueMessage, int32_t value, int32_t minValue, int32_t maxValue);
  // A control that is the mouse tracker ends the tracking first.
  ~LControl() override;

  int32_t GetValue() const override;
  // Clamps into the range (the minimum is tested first) and broadcasts the
  // value message when the value changes; draws nothing.
  void SetValue(int32_t value) override;
  // Starts tracking the hot spot under the click.
  void ClickSelf(const SMouseDownEvent& event) override;

  virtual void IncrementValue(int32_t delta);
  // Store the bound and pull the value in when it lies beyond it; nothing
  // keeps the minimum at or below the maximum.
  virtual void SetMinValue(int32_t minValue);
  virtual void SetMaxValue(int32_t maxValue);
  // The press and release feedback and the click's result, without the
  // mouse; only for an enabled control.
  virtual void SimulateHotSpotClick(int16_t hotSpot);
  // The effect of a completed click; nothing here.
  virtual void HotSpotResult(int16_t hotSpot);
  // Points in local coordinates. Every point is hot spot 1 here.
  virtual int16_t FindHotSpot(Point where) const;
  // The whole frame.
  virtual bool PointInHotSpot(Point where, int16_t hotSpot) const;
  // Starts tracking: answers what DoMouseDown answers for the point.
  virtual bool TrackHotSpot(int16_t hotSpot, Point where, int16_t modifiers);
  // Feedback while tracking, called on every tracked move (also when the
  // inside state did not change); nothing here.
  virtual void HotSpotAction(int16_t hotSpot, bool currInside, bool prevInside);
  // Takes the feedback back: HotSpotAction(hot spot, false, true).
  virtual void DoneTracking(int16_t hotSpot, bool goodTrack);
  // The value message with a pointer to a copy of the value.
  virtual void BroadcastValueMessage();

  bool DoMouseDown(const XEventRecord& event) override;
  void DoTracking(const XEventRecord& event) override;
  void DoMouseUp(const XEventRecord& event) override;
  void DoCancelTracking() override;

  int32_t GetMinValue() const { return mMinValue; }
  int32_t GetMaxValue() const { return mMaxValue; }
  MessageT GetValueMessage() const { return mValueMessage; }
  void SetValueMessage(MessageT message) { mValueMessage = message; }

 protected:
  // The value clamped into the range: below the minimum the minimum, else
  // above the maximum the maximum.
  int32_t ClampedValue(int32_t value) const;

  MessageT mValueMessage;
  int32_t mValue;
  int32_t mMinValue;
  int32_t mMaxValue;
  int16_t mCurrHotSpot;  // found at the last mouse-down; 0 or less: none
  bool mPointerInside;   // while tracking: at the last mouse event
};
