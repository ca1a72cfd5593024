/*
 * Keeps a value inside a range and turns mouse clicks into feedback and a result. Later value
 * changes end in SetValue, which stores the number and then broadcasts it. A click enters at
 * ClickSelf, which notes the hot spot and takes the capture; DoTracking then follows each move,
 * and DoMouseUp or DoCancelTracking ends the track. Those later calls are given no hot spot, so
 * they rely on mCurrHotSpot and mPointerInside as the press left them.
 */
#include "LControl.h"

#include <algorithm>

#include "LStream.h"
#include "Regions.h"
#include "StRegion.h"
#include "UDrawingState.h"
#include "XPort.h"

LControl::LControl(LStream* stream)
    : LPane(stream), mCurrHotSpot(0), mPointerInside(false) {
  mValueMessage = MessageT(stream->ReadBigEndian32());
  mValue = int32_t(stream->ReadBigEndian32());
  mMinValue = int32_t(stream->ReadBigEndian32());
  mMaxValue = int32_t(stream->ReadBigEndian32());
}

LControl::LControl(const SPaneInfo& paneInfo, MessageT valueMessage, int32_t value, int32_t minValue,
                   int32_t maxValue)
    : LPane(paneInfo),
      mValueMessage(valueMessage),
      mValue(value),
      mMinValue(minValue),
      mMaxValue(maxValue),
      mCurrHotSpot(0),
      mPointerInside(false) {}

LControl::~LControl() {
  // No tracker may outlive its control; the capture-lost notice that the
  // release brings finds none.
  if (sCurrentTrackable == this) {
    ClearCapture();
    if (sCurrentTrackable == this) sCurrentTrackable = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Value

int32_t LControl::GetValue() const { return mValue; }

// With the bounds crossed, minimum 10 and maximum 5, a 7 gives 10 but a 12 gives 5.
int32_t LControl::ClampedValue(int32_t value) const {
  if (value < mMinValue) return mMinValue;
  if (value > mMaxValue) return mMaxValue;
  return value;
}

void LControl::SetValue(int32_t value) {
  value = ClampedValue(value);
  // Compared after clamping: at 100 in a range of 0 to 100, a request for 150 becomes 100 and
  // broadcasts nothing. A listener that sets the same value again also stops here.
  if (value == mValue) return;
  mValue = value;
  BroadcastValueMessage();
}

void LControl::IncrementValue(int32_t delta) {
  // Past the ends of 32 bits the value stops there (and is clamped).
  int64_t value = std::clamp<int64_t>(int64_t(mValue) + delta, INT32_MIN, INT32_MAX);
  SetValue(int32_t(value));
}

// SetValue clamps by both bounds, so to move a range of 0 to 10 up to 20 to 30, set the maximum
// first: minimum first takes a value of 3 only to 10, and the later maximum leaves it there.
void LControl::SetMinValue(int32_t minValue) {
  mMinValue = minValue;
  if (mValue < minValue) SetValue(minValue);
}

void LControl::SetMaxValue(int32_t maxValue) {
  mMaxValue = maxValue;
  if (mValue > maxValue) SetValue(maxValue);
}

void LControl::BroadcastValueMessage() {
  if (mValueMessage == 0) return;
  // Listeners get a copy: changing it changes nothing here.
  int32_t value = mValue;
  BroadcastMessage(mValueMessage, &value);
}

// ---------------------------------------------------------------------------
// Hot spots

int16_t LControl::FindHotSpot(Point) const { return 1; }

bool LControl::PointInHotSpot(Point where, int16_t) const {
  LocalToPortPoint(where);
  return PointIsInFrame(where.h, where.v);
}

bool LControl::TrackHotSpot(int16_t, Point where, int16_t) {
  LocalToPortPoint(where);
  PortToGlobalPoint(where);
  return DoMouseDown(XEventRecord(where));
}

void LControl::HotSpotAction(int16_t, bool, bool) {}

void LControl::DoneTracking(int16_t hotSpot, bool) { HotSpotAction(hotSpot, false, true); }

void LControl::HotSpotResult(int16_t) {}

void LControl::SimulateHotSpotClick(int16_t hotSpot) {
  if (!IsEnabled()) return;
  HotSpotAction(hotSpot, true, false);
  uint32_t ticks = 0;
  Delay(8, &ticks);
  HotSpotAction(hotSpot, false, true);
  HotSpotResult(hotSpot);
}

// ---------------------------------------------------------------------------
// Tracking

void LControl::ClickSelf(const SMouseDownEvent& event) {
  mCurrHotSpot = FindHotSpot(event.whereLocal);
  if (mCurrHotSpot <= 0) return;
  FocusDraw();
  int16_t modifiers = int16_t(XEventRecord::GetModifiers());
  if (TrackHotSpot(mCurrHotSpot, event.whereLocal, modifiers)) Capture(this);
  // When TrackHotSpot refuses, nothing is tracking and the feedback is lifted at once, without
  // HotSpotResult.
  if (!XTrackable::IsTracking()) DoneTracking(mCurrHotSpot, false);
}

bool LControl::DoMouseDown(const XEventRecord&) {
  FocusDraw();
  mPointerInside = true;
  HotSpotAction(mCurrHotSpot, true, false);
  return true;
}

void LControl::DoTracking(const XEventRecord& event) {
  FocusDraw();
  // Point holds the vertical coordinate first, hence y before x.
  Point where{int16_t(event.pt.y), int16_t(event.pt.x)};
  GlobalToPortPoint(where);
  PortToLocalPoint(where);
  bool wasInside = mPointerInside;
  // A hot spot scrolled or clipped out of sight counts as outside. A port
  // without a clip region shows everything.
  bool visible = true;
  if (UQDGlobals::GetCurrentPort() != nullptr) {
    StRegion clip;
    if (GetClip(clip)) visible = PtInRgn(where, clip);
  }
  mPointerInside = PointInHotSpot(where, mCurrHotSpot) && visible;
  // Leaving the spot gives (false, true), coming back (true, false), and staying inside (true,
  // true).
  HotSpotAction(mCurrHotSpot, mPointerInside, wasInside);
}

void LControl::DoMouseUp(const XEventRecord& event) {
  ClearCapture();
  FocusDraw();
  // One more tracking step brings mPointerInside up to the release point, so letting go outside
  // the hot spot gives no HotSpotResult.
  DoTracking(event);
  DoneTracking(mCurrHotSpot, mPointerInside);
  if (mPointerInside) HotSpotResult(mCurrHotSpot);
}

void LControl::DoCancelTracking() {
  FocusDraw();
  DoneTracking(mCurrHotSpot, false);
}
