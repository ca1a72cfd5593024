/*
 * Supplies neutral defaults for the operations a control pane hands to its look, and a pressed
 * state for grayscale looks. A press on such a look goes from TrackHotSpot to the pane's
 * DoMouseDown and comes back through the pane's HotSpotAction to SetPushedState, which redraws.
 * Init must run before the rest, since the methods that use mControlPane do not test it for null.
 */
#include "LControlImp.h"

#include "LControlPane.h"
#include "Regions.h"
#include "XPort.h"
#include "XTrackable.h"

LControlImp::LControlImp(LStream*) : mControlPane(nullptr) {}

LControlImp::~LControlImp() = default;

void LControlImp::Init(LControlPane* controlPane, LStream*) { mControlPane = controlPane; }

void LControlImp::Init(LControlPane* controlPane, int16_t, ConstStr255Param, ResIDT, int32_t) {
  mControlPane = controlPane;
}

void LControlImp::FinishCreateSelf() {}
void LControlImp::ResizeFrameBy(int16_t, int16_t) {}
void LControlImp::MoveBy(int32_t, int32_t) {}

StringPtr LControlImp::GetDescriptor(Str255 outDescriptor) const { return outDescriptor; }

void LControlImp::SetDescriptor(ConstStr255Param) {}

// The pane passes in its stored value and ignores the answer, so leaving the number alone is what
// makes the stored value show.
bool LControlImp::GetValue(int32_t&) const { return false; }

void LControlImp::SetValue(int32_t) {}
void LControlImp::PostSetValue() {}
void LControlImp::SetMinValue(int32_t) {}
void LControlImp::SetMaxValue(int32_t) {}

// The pane's GetValue asks this look's GetValue in turn, so a value the look keeps itself is
// reported here too. An override of GetValue must therefore not call the pane's GetValue, or the
// two would call each other without end.
void LControlImp::GetAllValues(int32_t& outValue, int32_t& outMin, int32_t& outMax) {
  outValue = mControlPane->GetValue();
  outMin = mControlPane->GetMinValue();
  outMax = mControlPane->GetMaxValue();
}

void LControlImp::SetScrollViewSize(int32_t) {}
void LControlImp::FocusImp() {}

int16_t LControlImp::FindHotSpot(Point) const { return 1; }

bool LControlImp::PointInHotSpot(Point, int16_t) const { return true; }

// On this answer LControl::ClickSelf takes no capture and goes straight to DoneTracking.
bool LControlImp::TrackHotSpot(int16_t, Point, int16_t) { return false; }

void LControlImp::HotSpotAction(int16_t, bool, bool) {}

void LControlImp::DoneTracking(int16_t hotSpot, bool) { HotSpotAction(hotSpot, false, true); }

void LControlImp::DrawSelf() {}
void LControlImp::ShowSelf() {}
void LControlImp::HideSelf() {}
void LControlImp::ActivateSelf() {}
void LControlImp::DeactivateSelf() {}
void LControlImp::EnableSelf() {}
void LControlImp::DisableSelf() {}
void LControlImp::Hilite(int16_t) {}
void LControlImp::SetDataTag(int16_t, uint32_t, int32_t, void*) {}
void LControlImp::GetDataTag(int16_t, uint32_t, int32_t, void*, int32_t*) const {}
void LControlImp::SetTextTraitsID(ResIDT) {}

ResIDT LControlImp::GetTextTraitsID() const { return 0; }

void LControlImp::SetFontStyle(const ControlFontStyleRec&) {}
void LControlImp::GetFontStyle(ControlFontStyleRec&) const {}

bool LControlImp::ApplyForeAndBackColors() const {
  // Both start as black, but they reach the port only if GetForeAndBackColors answers true; an
  // override that does so should fill both.
  RGBColor fore{}, back{};
  if (!GetForeAndBackColors(&fore, &back)) return false;
  ::RGBForeColor(&fore);
  ::RGBBackColor(&back);
  return true;
}

bool LControlImp::GetForeAndBackColors(RGBColor*, RGBColor*) const { return false; }

bool LControlImp::SupportsCalcBestRect() const { return false; }

void LControlImp::CalcBestControlRect(int16_t& outWidth, int16_t& outHeight, int16_t& outBaselineOffset) const {
  outWidth = 0;
  outHeight = 0;
  outBaselineOffset = 0;
}

void LControlImp::Idle() {}

int16_t LControlImp::DoKeyPress(const MSG&) { return 0; }

void LControlImp::BeTarget(int16_t) {}
void LControlImp::DontBeTarget() {}

bool LControlImp::SetKeyboardFocusPart(int16_t) { return false; }

// ---------------------------------------------------------------------------
// Grayscale-appearance looks

LGAControlImp::LGAControlImp(LStream* stream) : LControlImp(stream), mPushed(false) {}

bool LGAControlImp::PointInHotSpot(Point where, int16_t) const {
  Rect frame;
  // The frame is filled in only when CalcLocalFrameRect succeeds, so it must be tested first; on
  // failure the point counts as outside.
  return mControlPane->CalcLocalFrameRect(frame) && MacPtInRect(where, &frame);
}

bool LGAControlImp::TrackHotSpot(int16_t, Point where, int16_t) {
  mControlPane->LocalToPortPoint(where);
  mControlPane->PortToGlobalPoint(where);
  return mControlPane->DoMouseDown(XEventRecord(where));
}

void LGAControlImp::HotSpotAction(int16_t, bool currInside, bool) { SetPushedState(currInside); }

void LGAControlImp::SetPushedState(bool pushed) {
  // HotSpotAction comes with every tracked move; without this test each move would redraw the
  // pane. The new state is stored before Draw so that the drawing can show it.
  if (pushed == mPushed) return;
  mPushed = pushed;
  mControlPane->Draw(nullptr);
}

void LGAControlImp::ActivateSelf() {
  if (mControlPane->GetEnabledState() == triState_On) mControlPane->Refresh();
}

void LGAControlImp::DeactivateSelf() {
  if (mControlPane->GetEnabledState() == triState_On) mControlPane->Refresh();
}

// Enabling an inactive control refreshes nothing; ActivateSelf does it later, when the control
// becomes active while enabled.
void LGAControlImp::EnableSelf() {
  if (mControlPane->GetActiveState() == triState_On) mControlPane->Refresh();
}

void LGAControlImp::DisableSelf() {
  if (mControlPane->GetActiveState() == triState_On) mControlPane->Refresh();
}
