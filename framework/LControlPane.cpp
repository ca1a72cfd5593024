/*
 * Connects a control to the look it owns: LControl keeps the value, range and tracking state,
 * while drawing, hit-testing and feedback are passed on to mControlImp. InstallLook creates and
 * initialises the look, and the destructor deletes it. The forwarding methods test for a null
 * look, because a pane can be built without one or lose it when a replacement fails. HotSpotResult
 * is not forwarded, so the effect of a click stays with the pane's own class.
 */
#include "LControlPane.h"

#include <memory>

#include "LControlImp.h"
#include "LException.h"
#include "UReanimator.h"
#include "URegistrar.h"

// The base constructor must read the pane and control records first, since the look goes on
// reading from the same stream. Should the look fail, this destructor does not run, but
// InstallLook has already deleted it.
LControlPane::LControlPane(LStream* stream, ClassIDT lookID) : LControl(stream), mControlImp(nullptr) {
  MakeControlImp(lookID, stream);
}

LControlPane::LControlPane(LStream* stream) : LControl(stream), mControlImp(nullptr) {}

LControlPane::LControlPane(const SPaneInfo& paneInfo, ClassIDT lookID, int16_t controlKind, ConstStr255Param title,
                           ResIDT textTraitsID, MessageT valueMessage, int32_t value, int32_t minValue,
                           int32_t maxValue, int32_t refCon)
    : LControl(paneInfo, valueMessage, value, minValue, maxValue), mControlImp(nullptr) {
  MakeControlImp(lookID, controlKind, title, textTraitsID, refCon);
}

LControlPane::~LControlPane() {
  // This runs before ~LControl ends any tracking, so the look is already gone when the capture is
  // released there.
  delete mControlImp;
  mControlImp = nullptr;
}

// ---------------------------------------------------------------------------
// The look

namespace {
// Makes the look registered under the ID ('nilP' when none is; a look's
// creator answers the address of its LControlImp, which looks have as their
// first base) into the slot and lets it initialise itself. A look whose Init
// throws is deleted and leaves the slot empty. The resource reader's three
// defaults are given back afterwards, so that the objects it builds next keep
// their parents.
template <class InitFunc>
void InstallLook(LControlImp*& slot, ClassIDT lookID, LStream* stream, InitFunc init) {
  SObjectDefaults defaults = SObjectDefaults::Current();
  std::unique_ptr<LControlImp> look(static_cast<LControlImp*>(URegistrar::CreateObject(lookID, stream)));
  if (!look) throw LException(err_NilPointer);
  // The slot is filled before Init runs, so that calls Init makes back into the pane reach the new
  // look.
  slot = look.get();
  try {
    init(*slot);
  } catch (...) {
    // Emptied before the unwinding deletes the look, so the pane is never left with a dangling
    // pointer.
    slot = nullptr;
    throw;
  }
  // From here on the pane owns the look through its slot.
  look.release();
  defaults.Install();
}
}  // namespace

// Expects a pane that has no look yet: the slot is overwritten without deleting what it held.
void LControlPane::MakeControlImp(ClassIDT lookID, LStream* stream) {
  InstallLook(mControlImp, lookID, stream, [this, stream](LControlImp& look) { look.Init(this, stream); });
}

void LControlPane::MakeControlImp(ClassIDT lookID, int16_t controlKind, ConstStr255Param title,
                                  ResIDT textTraitsID, int32_t refCon) {
  // The old look goes before the new one is made. If creation or Init then throws, the pane stays
  // without a look and its methods take their null branches.
  delete mControlImp;
  mControlImp = nullptr;
  InstallLook(mControlImp, lookID, nullptr, [&](LControlImp& look) {
    look.Init(this, controlKind, title, textTraitsID, refCon);
  });
}

// ---------------------------------------------------------------------------
// Value

int32_t LControlPane::GetValue() const {
  int32_t value = mValue;
  // The answer can be ignored: a look without a value of its own leaves the stored one in place.
  if (mControlImp != nullptr) mControlImp->GetValue(value);
  return value;
}

void LControlPane::SetValue(int32_t value) {
  // Clamped and compared here, ahead of LControl::SetValue, so that the look sees only values in
  // range and hears nothing when none changes. In a range of 0 to 10 with 10 held, a request for
  // 15 becomes 10 and ends at the next test. The comparison is with mValue, not with a value the
  // look may keep.
  value = ClampedValue(value);
  if (value == mValue) return;
  if (mControlImp != nullptr) mControlImp->SetValue(value);
  // The broadcast happens inside this call, so listeners run before the look's PostSetValue.
  LControl::SetValue(value);
  if (mControlImp != nullptr) mControlImp->PostSetValue();
}

void LControlPane::SetMinValue(int32_t minValue) {
  // During this call the pane still answers the old minimum. The base call may then come back
  // through the virtual SetValue: with value 3 and a new minimum of 5, the look gets
  // SetMinValue(5), then SetValue(5), and PostSetValue after the broadcast.
  if (mControlImp != nullptr) mControlImp->SetMinValue(minValue);
  LControl::SetMinValue(minValue);
}

void LControlPane::SetMaxValue(int32_t maxValue) {
  if (mControlImp != nullptr) mControlImp->SetMaxValue(maxValue);
  LControl::SetMaxValue(maxValue);
}

void LControlPane::GetAllValues(int32_t& outValue, int32_t& outMin, int32_t& outMax) {
  if (mControlImp != nullptr) {
    mControlImp->GetAllValues(outValue, outMin, outMax);
  } else {
    outValue = GetValue();
    outMin = mMinValue;
    outMax = mMaxValue;
  }
}

// ---------------------------------------------------------------------------
// Placement and focus: the pane's own work, then the look's.

void LControlPane::ResizeFrameBy(int16_t dw, int16_t dh, bool refresh) {
  // The frame changes first, so the look can work from the pane's new size.
  LPane::ResizeFrameBy(dw, dh, refresh);
  if (mControlImp != nullptr) mControlImp->ResizeFrameBy(dw, dh);
}

void LControlPane::MoveBy(int32_t dh, int32_t dv, bool refresh) {
  LPane::MoveBy(dh, dv, refresh);
  if (mControlImp != nullptr) mControlImp->MoveBy(dh, dv);
}

// The argument is ignored, and the look's FocusImp runs even when focusing failed; the answer is
// the pane's alone. LControl calls this before its feedback steps, so the look's setup precedes
// them too.
bool LControlPane::FocusDraw(LPane*) {
  bool focused = LPane::FocusDraw(nullptr);
  if (mControlImp != nullptr) mControlImp->FocusImp();
  return focused;
}

// ---------------------------------------------------------------------------
// Everything else is the look's.

StringPtr LControlPane::GetDescriptor(Str255 outDescriptor) const {
  return mControlImp != nullptr ? mControlImp->GetDescriptor(outDescriptor) : LPane::GetDescriptor(outDescriptor);
}

void LControlPane::SetDescriptor(ConstStr255Param descriptor) {
  if (mControlImp != nullptr) mControlImp->SetDescriptor(descriptor);
}

void LControlPane::FinishCreateSelf() {
  if (mControlImp != nullptr) mControlImp->FinishCreateSelf();
}

void LControlPane::DrawSelf() {
  if (mControlImp != nullptr) mControlImp->DrawSelf();
}

void LControlPane::ShowSelf() {
  if (mControlImp != nullptr) mControlImp->ShowSelf();
}

void LControlPane::HideSelf() {
  if (mControlImp != nullptr) mControlImp->HideSelf();
}

void LControlPane::ActivateSelf() {
  if (mControlImp != nullptr) mControlImp->ActivateSelf();
}

void LControlPane::DeactivateSelf() {
  if (mControlImp != nullptr) mControlImp->DeactivateSelf();
}

void LControlPane::EnableSelf() {
  if (mControlImp != nullptr) mControlImp->EnableSelf();
}

void LControlPane::DisableSelf() {
  if (mControlImp != nullptr) mControlImp->DisableSelf();
}

int16_t LControlPane::FindHotSpot(Point where) const {
  return mControlImp != nullptr ? mControlImp->FindHotSpot(where) : LControl::FindHotSpot(where);
}

bool LControlPane::PointInHotSpot(Point where, int16_t hotSpot) const {
  return mControlImp != nullptr ? mControlImp->PointInHotSpot(where, hotSpot)
                                : LControl::PointInHotSpot(where, hotSpot);
}

// Without a look this answers false instead of falling back to LControl, so a click takes no
// capture.
bool LControlPane::TrackHotSpot(int16_t hotSpot, Point where, int16_t modifiers) {
  return mControlImp != nullptr && mControlImp->TrackHotSpot(hotSpot, where, modifiers);
}

void LControlPane::HotSpotAction(int16_t hotSpot, bool currInside, bool prevInside) {
  if (mControlImp != nullptr) mControlImp->HotSpotAction(hotSpot, currInside, prevInside);
}

// The base look's DoneTracking calls the look's own HotSpotAction, so an override of the pane's
// HotSpotAction does not see that last step.
void LControlPane::DoneTracking(int16_t hotSpot, bool goodTrack) {
  if (mControlImp != nullptr) mControlImp->DoneTracking(hotSpot, goodTrack);
}

void LControlPane::SetDataTag(int16_t part, uint32_t tag, int32_t size, void* data) {
  if (mControlImp != nullptr) mControlImp->SetDataTag(part, tag, size, data);
}

// Without a look neither the data nor outSize is written, so a caller should set outSize
// beforehand.
void LControlPane::GetDataTag(int16_t part, uint32_t tag, int32_t size, void* data, int32_t* outSize) const {
  if (mControlImp != nullptr) mControlImp->GetDataTag(part, tag, size, data, outSize);
}

void LControlPane::SetTextTraitsID(ResIDT textTraitsID) {
  if (mControlImp != nullptr) mControlImp->SetTextTraitsID(textTraitsID);
}

ResIDT LControlPane::GetTextTraitsID() const {
  return mControlImp != nullptr ? mControlImp->GetTextTraitsID() : ResIDT(0);
}

void LControlPane::SetFontStyle(const ControlFontStyleRec& style) {
  if (mControlImp != nullptr) mControlImp->SetFontStyle(style);
}

void LControlPane::GetFontStyle(ControlFontStyleRec& outStyle) const {
  if (mControlImp != nullptr) mControlImp->GetFontStyle(outStyle);
}

void LControlPane::DoTrackAction(int16_t, int32_t) {}

bool LControlPane::SupportsCalcBestRect() const {
  return mControlImp != nullptr && mControlImp->SupportsCalcBestRect();
}

void LControlPane::CalcBestControlRect(int16_t& outWidth, int16_t& outHeight, int16_t& outBaselineOffset) const {
  if (mControlImp != nullptr) {
    mControlImp->CalcBestControlRect(outWidth, outHeight, outBaselineOffset);
  } else {
    outWidth = outHeight = outBaselineOffset = 0;
  }
}
