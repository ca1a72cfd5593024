/*
 * Implements a pane that contains other panes and shows a scrollable image through its frame.
 * State changes, moves, resizes, clicks and drawing enter at a view and pass down its list of
 * sub-panes, recursing through nested views. Three coordinate systems meet here: port, local (port
 * plus the stored origin) and image. The origin and the revealed rectangle are derived values, so
 * they are recalculated when the image or frame moves, a view before its sub-panes. One static
 * pointer, shared by the views, remembers whose origin and clip the port holds, and must be
 * cleared when these go stale.
 */
#include "LView.h"

#include <algorithm>

#include "LException.h"
#include "LStream.h"
#include "Regions.h"
#include "UDrawingState.h"
#include "XPort.h"

// The view whose origin and clip are set in the port, or null. FocusDraw trusts it and skips the
// setup on a match, so code that changes either one has to call OutOfFocus.
LView* LView::sInFocusView = nullptr;

namespace {
// Calls f on each sub-pane, first to last; the walk survives panes leaving
// the list meanwhile.
template <class Func>
void ForEachSubPane(const TArray<LPane*>& subPanes, Func f) {
  TArrayIterator<LPane*> it(subPanes);
  LPane* sub = nullptr;
  while (it.Next(sub)) f(sub);
}

// The last sub-pane (the one drawn on top) for which the test holds.
template <class Test>
LPane* LastSubPane(const TArray<LPane*>& subPanes, Test test) {
  // Searches backwards because later sub-panes are drawn over earlier ones, so the topmost match
  // wins where they overlap.
  TArrayIterator<LPane*> it(subPanes, LArrayIterator::from_End);
  LPane* sub = nullptr;
  while (it.Previous(sub)) {
    if (test(sub)) return sub;
  }
  return nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------
// Construction

LView::LView() {}

LView::LView(const SPaneInfo& paneInfo, const SViewInfo& viewInfo) : LPane(paneInfo) {
  InitView(viewInfo);
  // Set in the body, after the LPane constructor has run, so that the base part is built before
  // this view becomes the default.
  sDefaultView = this;
}

LView::LView(LStream* stream) : LPane(stream) {
  // The view's record follows the pane's own: six 32-bit values and one 16-bit value, 26 bytes,
  // big-endian. The reads must stay in this order, since a subclass continues from where they
  // stop.
  SViewInfo info;
  info.imageSize.width = int32_t(stream->ReadBigEndian32());
  info.imageSize.height = int32_t(stream->ReadBigEndian32());
  info.scrollPos.h = int32_t(stream->ReadBigEndian32());
  info.scrollPos.v = int32_t(stream->ReadBigEndian32());
  info.scrollUnit.h = int32_t(stream->ReadBigEndian32());
  info.scrollUnit.v = int32_t(stream->ReadBigEndian32());
  info.reconcileOverhang = int16_t(stream->ReadBigEndian16());
  InitView(info);
  sDefaultView = this;
}

void LView::InitView(const SViewInfo& info) {
  mImageSize = info.imageSize;
  // Units below 1 are raised to 1, so a record with 0 still gives a usable scroll step.
  mScrollUnit = SPoint32{std::max(info.scrollUnit.h, 1), std::max(info.scrollUnit.v, 1)};
  // Only the value 1 turns this on; other nonzero values count as off.
  mReconcileOverhang = info.reconcileOverhang == 1;
  mImageLocation = SPoint32{0, 0};
  mPortOrigin = Point{0, 0};
  mRevealedRect = Rect{0, 0, 0, 0};
  // The locations and origin must have values before this, because scrolling starts from them. The
  // revealed rectangle is worked out afterwards, from the final position.
  ScrollImageTo(info.scrollPos.h, info.scrollPos.v, false);
  CalcRevealedRect();
}

LView::~LView() {
  // Sub-panes go first, while this view can still answer them.
  DeleteAllSubPanes();
  // Without this the static pointer would outlive the view, and a new view at the same address
  // would be taken as focused already.
  OutOfFocus(this);
  if (sDefaultView == this) sDefaultView = nullptr;
}

// Each pane leaves the list before it is deleted, so the list does not hold a dead pane, and the
// loop copes with a destructor that changes the list.
void LView::DeleteAllSubPanes() {
  LPane* sub = nullptr;
  while (mSubPanes.RemoveLastItem(sub)) delete sub;
}

void LView::FinishCreate() {
  // Works from the bottom up. Sub-panes take their state from this view first; when the superview
  // then orients this view, the Super calls carry the result down again.
  ForEachSubPane(mSubPanes, [](LPane* sub) { sub->FinishCreate(); });
  if (mSuperView != nullptr) mSuperView->OrientSubPane(this);
  if (ExecuteAttachments(kMsgFinishCreate, this)) FinishCreateSelf();
}

// ---------------------------------------------------------------------------
// Sub-panes

void LView::AddSubPane(LPane* sub) { mSubPanes.AddItem(sub); }

void LView::RemoveSubPane(LPane* sub) { mSubPanes.Remove(sub); }

void LView::OrientSubPane(LPane* sub) {
  // Only the full On state counts. A view that is off or latent gives its sub-pane the Super call
  // for off.
  if (mEnabled == triState_On) {
    sub->SuperEnable();
  } else {
    sub->SuperDisable();
  }
  if (mActive == triState_On) {
    sub->SuperActivate();
  } else {
    sub->SuperDeactivate();
  }
  if (mVisible == triState_On) {
    sub->SuperShow();
  } else {
    sub->SuperHide();
  }
}

void LView::ExpandSubPane(LPane* sub, bool horizontal, bool vertical) {
  FitSubPane(sub, horizontal, vertical, Rect{0, 0, mFrameSize.height, mFrameSize.width});
}

// The area is relative to this view's frame, with (0, 0) at its top left. An axis not asked for
// keeps its present offset and size.
void LView::FitSubPane(LPane* sub, bool horizontal, bool vertical, const Rect& area) {
  SDimension16 size;
  SPoint32 location;
  sub->GetFrameSize(size);
  sub->GetFrameLocation(location);
  int32_t h = location.h - mFrameLocation.h;
  int32_t v = location.v - mFrameLocation.v;
  if (horizontal) {
    h = area.left;
    size.width = RectWidth(area);
  }
  if (vertical) {
    v = area.top;
    size.height = RectHeight(area);
  }
  sub->PlaceInSuperFrameAt(h, v, false);
  sub->ResizeFrameTo(size.width, size.height, false);
}

LPane* LView::FindPaneByID(PaneIDT id) { return const_cast<LPane*>(FindConstPaneByID(id)); }

// Tests this view, then goes depth first through the sub-panes in list order, so with duplicate
// IDs the first one met is returned.
const LPane* LView::FindConstPaneByID(PaneIDT id) const {
  if (id == mPaneID) return this;
  TArrayIterator<LPane*> it(mSubPanes);
  LPane* sub = nullptr;
  while (it.Next(sub)) {
    if (LPane* found = sub->FindPaneByID(id)) return found;
  }
  return nullptr;
}

// A missing pane gives 0, which a caller can't tell from a pane whose value is 0.
int32_t LView::GetValueForPaneID(PaneIDT id) const {
  const LPane* pane = FindConstPaneByID(id);
  return pane != nullptr ? pane->GetValue() : 0;
}

void LView::SetValueForPaneID(PaneIDT id, int32_t value) {
  if (LPane* pane = FindPaneByID(id)) pane->SetValue(value);
}

// If there is no such pane the buffer is returned as it came, so the caller should fill it
// beforehand.
StringPtr LView::GetDescriptorForPaneID(PaneIDT id, Str255 outDescriptor) const {
  if (const LPane* pane = FindConstPaneByID(id)) pane->GetDescriptor(outDescriptor);
  return outDescriptor;
}

void LView::SetDescriptorForPaneID(PaneIDT id, ConstStr255Param descriptor) {
  if (LPane* pane = FindPaneByID(id)) pane->SetDescriptor(descriptor);
}

// ---------------------------------------------------------------------------
// States: a container passes its changes on, so that sub-panes that were on
// go latent with it and come back with it.

void LView::PassOn(void (LPane::*operation)()) {
  // Calling through a member pointer still dispatches virtually, so a sub-pane that is itself a
  // view runs the LView version and carries the change further down.
  ForEachSubPane(mSubPanes, [operation](LPane* sub) { (sub->*operation)(); });
}

void LView::Show() {
  LPane::Show();
  // The state is tested after the base call because Show may leave the view latent under a hidden
  // superview; its sub-panes then stay as they are.
  if (mVisible == triState_On) PassOn(&LPane::SuperShow);
}

void LView::SuperShow() {
  LPane::SuperShow();
  if (mVisible == triState_On) PassOn(&LPane::SuperShow);
}

void LView::Hide() {
  // Going off runs in the opposite order: the sub-panes are told while this view is still on. A
  // view that is already latent or off has passed this on before, so the test skips it.
  if (mVisible == triState_On) PassOn(&LPane::SuperHide);
  LPane::Hide();
}

void LView::SuperHide() {
  if (mVisible != triState_On) return;
  PassOn(&LPane::SuperHide);
  LPane::SuperHide();
}

void LView::Activate() {
  LPane::Activate();
  if (mActive == triState_On) PassOn(&LPane::SuperActivate);
}

void LView::SuperActivate() {
  LPane::SuperActivate();
  if (mActive == triState_On) PassOn(&LPane::SuperActivate);
}

void LView::Deactivate() {
  if (mActive == triState_On) PassOn(&LPane::SuperDeactivate);
  LPane::Deactivate();
}

void LView::SuperDeactivate() {
  if (mActive != triState_On) return;
  PassOn(&LPane::SuperDeactivate);
  LPane::SuperDeactivate();
}

void LView::Enable() {
  LPane::Enable();
  if (mEnabled == triState_On) PassOn(&LPane::SuperEnable);
}

void LView::SuperEnable() {
  LPane::SuperEnable();
  if (mEnabled == triState_On) PassOn(&LPane::SuperEnable);
}

void LView::Disable() {
  if (mEnabled == triState_On) PassOn(&LPane::SuperDisable);
  LPane::Disable();
}

void LView::SuperDisable() {
  if (mEnabled != triState_On) return;
  PassOn(&LPane::SuperDisable);
  LPane::SuperDisable();
}

// ---------------------------------------------------------------------------
// Geometry and coordinates

void LView::GetImageSize(SDimension32& outSize) const { outSize = mImageSize; }

void LView::GetScrollPosition(SPoint32& outPosition) const {
  // The scroll position is how far the image starts before the frame: a frame at 20 with the image
  // at -80 is scrolled by 100.
  outPosition.h = mFrameLocation.h - mImageLocation.h;
  outPosition.v = mFrameLocation.v - mImageLocation.v;
}

void LView::GetPortOrigin(Point& outOrigin) const { outOrigin = mPortOrigin; }

void LView::CalcPortOrigin() {
  // Past 16384 only the low 14 bits are kept: the local system shifts, and
  // every conversion goes through the stored origin.
  auto axis = [](int32_t imageLocation) {
    // Widened to 64 bits so that negating the lowest 32-bit value can't overflow.
    int64_t o = -int64_t(imageLocation);
    if (o > 16384) {
      // An image at -20000 gives 20000 and is stored as 3616. Port coordinate 10 is then local
      // 3626, and LocalToImagePoint returns 3626 - 3616 + 20000 = 20010, so the shift cancels out.
      o &= 0x3FFF;
    } else if (o < -32768) {
      o = -32768;
    }
    return int16_t(o);
  };
  mPortOrigin.h = axis(mImageLocation.h);
  mPortOrigin.v = axis(mImageLocation.v);
}

void LView::CalcRevealedRect() {
  Rect revealed;
  if (CalcPortFrameRect(revealed)) {
    // The superview's rectangle must be up to date already, which is why changes are worked out
    // from the top down. A view without a superview is cut by its own frame, which changes
    // nothing.
    const Rect& outer = mSuperView != nullptr ? mSuperView->GetRevealedRect() : revealed;
    SectRectKeepingEmpty(revealed, outer, revealed);
  } else {
    revealed = Rect{0, 0, 0, 0};
  }
  mRevealedRect = revealed;
  // The port's clip came from the old rectangle, so the next FocusDraw has to set it again.
  OutOfFocus(this);
}

void LView::PortToLocalPoint(Point& ioPoint) const {
  ioPoint.h = int16_t(ioPoint.h + mPortOrigin.h);
  ioPoint.v = int16_t(ioPoint.v + mPortOrigin.v);
}

void LView::LocalToPortPoint(Point& ioPoint) const {
  ioPoint.h = int16_t(ioPoint.h - mPortOrigin.h);
  ioPoint.v = int16_t(ioPoint.v - mPortOrigin.v);
}

void LView::LocalToImagePoint(const Point& local, SPoint32& outImage) const {
  outImage.h = int32_t(local.h) - mPortOrigin.h - mImageLocation.h;
  outImage.v = int32_t(local.v) - mPortOrigin.v - mImageLocation.v;
}

void LView::ImageToLocalPoint(const SPoint32& image, Point& outLocal) const {
  // Unsigned sums wrap without overflow, and the low 16 bits are kept. Far points wrap round, so a
  // caller should first check that the point is near the frame.
  outLocal.h = int16_t(uint32_t(image.h) + uint32_t(mPortOrigin.h) + uint32_t(mImageLocation.h));
  outLocal.v = int16_t(uint32_t(image.v) + uint32_t(mPortOrigin.v) + uint32_t(mImageLocation.v));
}

bool LView::ImagePointIsInFrame(int32_t h, int32_t v) const {
  return PointIsInFrame(h + mImageLocation.h, v + mImageLocation.v);
}

bool LView::ImageRectIntersectsFrame(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
  // Sums are made in 64 bits, since an image edge plus a location may exceed 32. The comparisons
  // are strict: a rectangle that ends exactly where the frame begins does not meet it.
  int64_t frameLeft = mFrameLocation.h, frameTop = mFrameLocation.v;
  int64_t frameRight = frameLeft + mFrameSize.width, frameBottom = frameTop + mFrameSize.height;
  return int64_t(left) + mImageLocation.h < frameRight && int64_t(top) + mImageLocation.v < frameBottom &&
         int64_t(right) + mImageLocation.h > frameLeft && int64_t(bottom) + mImageLocation.v > frameTop;
}

// ---------------------------------------------------------------------------
// Moving and resizing

void LView::MoveBy(int32_t dh, int32_t dv, bool refresh) {
  if (dh == 0 && dv == 0) return;
  // Two refreshes are needed: this one covers the place being left, the one below the new place.
  if (refresh) Refresh();
  // The image moves with the frame: the scroll position stays.
  mImageLocation.h += dh;
  mImageLocation.v += dv;
  mFrameLocation.h += dh;
  mFrameLocation.v += dv;
  CalcPortOrigin();
  CalcRevealedRect();
  OutOfFocus(this);
  if (refresh) Refresh();
  // Sub-panes move after this view's revealed rectangle is set, as theirs are cut by it. They
  // don't refresh, because this view's own refreshes cover their area.
  ForEachSubPane(mSubPanes, [dh, dv](LPane* sub) { sub->MoveBy(dh, dv, false); });
}

void LView::ResizeFrameBy(int16_t dw, int16_t dh, bool refresh) {
  LPane::ResizeFrameBy(dw, dh, refresh);
  CalcRevealedRect();
  OutOfFocus(this);
  ForEachSubPane(mSubPanes, [dw, dh, refresh](LPane* sub) { sub->AdaptToSuperFrameSize(dw, dh, refresh); });
  // Comes last, once the frame and the sub-panes have their new sizes.
  ReconcileFrameAndImage(refresh);
}

void LView::AdaptToSuperFrameSize(int32_t dw, int32_t dh, bool refresh) {
  LPane::AdaptToSuperFrameSize(dw, dh, refresh);
  // Needed even if this frame keeps its size, because the superview may now reveal more or less of
  // it.
  AdaptToNewSurroundings();
}

void LView::AdaptToNewSurroundings() {
  CalcRevealedRect();
  ForEachSubPane(mSubPanes, [](LPane* sub) { sub->AdaptToNewSurroundings(); });
}

// RestorePlace reads in this same order, and the sub-panes follow in list order without any
// marker, so both sides need the same panes in the same sequence.
void LView::SavePlace(LStream* place) {
  LPane::SavePlace(place);
  place->WriteBigEndian32(uint32_t(mImageLocation.h));
  place->WriteBigEndian32(uint32_t(mImageLocation.v));
  ForEachSubPane(mSubPanes, [place](LPane* sub) { sub->SavePlace(place); });
}

void LView::RestorePlace(LStream* place) {
  LPane::RestorePlace(place);
  mImageLocation.h = int32_t(place->ReadBigEndian32());
  mImageLocation.v = int32_t(place->ReadBigEndian32());
  // The origin and revealed rectangle aren't stored, so they are rebuilt from the restored
  // location before the sub-panes restore theirs.
  CalcPortOrigin();
  CalcRevealedRect();
  ForEachSubPane(mSubPanes, [place](LPane* sub) { sub->RestorePlace(place); });
}

// ---------------------------------------------------------------------------
// Hit testing

LPane* LView::FindSubPaneHitBy(int32_t h, int32_t v) const {
  return LastSubPane(mSubPanes, [h, v](LPane* sub) { return sub->IsHitBy(h, v); });
}

LPane* LView::FindShallowSubPaneContaining(int32_t h, int32_t v) const {
  return LastSubPane(mSubPanes, [h, v](LPane* sub) { return sub->Contains(h, v) && sub->IsVisible(); });
}

// Goes down one level at a time and returns the innermost visible pane at the point. Null means
// that no sub-pane holds it; this view is not returned itself.
LPane* LView::FindDeepSubPaneContaining(int32_t h, int32_t v) const {
  LPane* sub = FindShallowSubPaneContaining(h, v);
  if (sub == nullptr) return nullptr;
  LPane* deeper = sub->FindDeepSubPaneContaining(h, v);
  return deeper != nullptr ? deeper : sub;
}

void LView::Click(SMouseDownEvent& event) {
  // A sub-pane that is hit takes the click, and this view handles it only if none is. Nested views
  // repeat the test, so the click ends at the deepest pane hit.
  if (LPane* sub = FindSubPaneHitBy(event.wherePort.h, event.wherePort.v)) {
    sub->Click(event);
  } else {
    LPane::Click(event);
  }
}

void LView::AdjustCursor(Point portPoint, const MSG& message) {
  if (LPane* sub = FindSubPaneHitBy(portPoint.h, portPoint.v)) {
    sub->AdjustCursor(portPoint, message);
  } else {
    LPane::AdjustCursor(portPoint, message);
  }
}

// ---------------------------------------------------------------------------
// Focus, invalidation and drawing

bool LView::EstablishPort() { return mSuperView != nullptr && mSuperView->EstablishPort(); }

void LView::OutOfFocus(LView* view) {
  if (view == nullptr || view == sInFocusView) sInFocusView = nullptr;
}

bool LView::FocusDraw(LPane*) {
  bool revealed = mRevealedRect.left < mRevealedRect.right;
  if (sInFocusView == this) return revealed;
  if (!EstablishPort()) return false;
  ::SetOrigin(mPortOrigin.h, mPortOrigin.v);
  // The rectangle is kept in port coordinates, while ClipRect reads local ones under the origin
  // just set, hence the offset.
  Rect clip = mRevealedRect;
  MacOffsetRect(&clip, mPortOrigin.h, mPortOrigin.v);
  ::ClipRect(&clip);
  sInFocusView = this;
  // The port is set up even when nothing is revealed; the result just tells the caller whether
  // drawing is worthwhile.
  return revealed;
}

bool LView::FocusExposed(bool alwaysFocus) { return (IsVisible() || alwaysFocus) && FocusDraw(nullptr); }

void LView::Refresh() {
  if (IsVisible()) InvalPortRect(&mRevealedRect);
}

void LView::DontRefresh(bool evenIfHidden) {
  if (IsVisible() || evenIfHidden) ValidPortRect(&mRevealedRect);
}

HRGN LView::GetLocalUpdateRgn() {
  // The caller owns this new region and must dispose of it. mUpdateRgn itself stays in port
  // coordinates.
  HRGN local = ThrowIfNil(NewRgn());
  MacCopyRgn(mUpdateRgn, local);
  MacOffsetRgn(local, mPortOrigin.h, mPortOrigin.v);
  return local;
}

void LView::ClipToUpdateRgn() {
  MacOffsetRgn(mUpdateRgn, mPortOrigin.h, mPortOrigin.v);
  ::SetClip(mUpdateRgn);
  // Shifted back because sub-panes receive this region and expect port coordinates.
  MacOffsetRgn(mUpdateRgn, int16_t(-mPortOrigin.h), int16_t(-mPortOrigin.v));
}

void LView::Draw(HRGN superDrawRgn) {
  try {
    // Focusing comes first because the port's update region is in local coordinates, so the origin
    // must be this view's before that region is converted below.
    if (FocusExposed(false)) {
      RectRgn(mUpdateRgn, &mRevealedRect);
      if (superDrawRgn != nullptr) SectRgn(mUpdateRgn, superDrawRgn, mUpdateRgn);
      // The port keeps its update region in local coordinates.
      StRegion portUpdate(WinGetPort()->GetUpdateRgn(), true);
      MacOffsetRgn(portUpdate, int16_t(-mPortOrigin.h), int16_t(-mPortOrigin.v));
      SectRgn(mUpdateRgn, portUpdate, mUpdateRgn);
      if (!EmptyRgn(mUpdateRgn)) {
        ClipToUpdateRgn();
        Rect frame;
        CalcLocalFrameRect(frame);
        // An attachment can replace the view's own drawing; the sub-panes are drawn either way.
        if (ExecuteAttachments(kMsgBeforeDraw, &frame)) DrawSelf();
        ForEachSubPane(mSubPanes, [this](LPane* sub) { sub->Draw(mUpdateRgn); });
        // A sub-view's Draw ends with no view in focus, so the origin and clip are put back to
        // this view's.
        FocusDraw(nullptr);
      }
    }
  } catch (...) {
    // The rest of the window still draws.
  }
  SetEmptyRgn(mUpdateRgn);
  // The clip was narrowed to the update region without FocusDraw knowing. Clearing the focus makes
  // the next drawing set a full clip.
  OutOfFocus(nullptr);
}

// ---------------------------------------------------------------------------
// Panels

void LView::CountPanels(uint32_t& across, uint32_t& down) {
  across = 1;
  down = 1;
  // Rounds up: an image 1000 wide in a frame of 300 needs 999 / 300 + 1 = 4 panels, and one of 900
  // needs 899 / 300 + 1 = 3. An empty frame or image keeps the count of 1.
  if (mFrameSize.width > 0 && mImageSize.width > 0) across = uint32_t(mImageSize.width - 1) / mFrameSize.width + 1;
  if (mFrameSize.height > 0 && mImageSize.height > 0) down = uint32_t(mImageSize.height - 1) / mFrameSize.height + 1;
}

bool LView::ScrollToPanel(const PanelSpec& panel) {
  uint32_t across = 0, down = 0;
  CountPanels(across, down);
  // Panels count from 1.
  if (panel.horizIndex == 0 || panel.vertIndex == 0 || panel.horizIndex > across || panel.vertIndex > down) {
    return false;
  }
  // Panel 1 starts at 0 and, with a frame 300 wide, panel 3 at 600.
  ScrollImageTo(int32_t(panel.horizIndex - 1) * mFrameSize.width, int32_t(panel.vertIndex - 1) * mFrameSize.height,
                false);
  return true;
}

void LView::PrintPanel(const PanelSpec& panel, HRGN superPrintRgn) { PrintPanelWithin(panel, superPrintRgn, true); }

// Used for sub-panes: they are printed where they stand, as only the view that began the printing
// scrolls to the panel.
void LView::SuperPrintPanel(const PanelSpec& panel, HRGN superPrintRgn) {
  PrintPanelWithin(panel, superPrintRgn, false);
}

void LView::PrintPanelWithin(const PanelSpec& panel, HRGN superPrintRgn, bool scrollToPanel) {
  if (!IsVisible()) return;
  try {
    RectRgn(mUpdateRgn, &mRevealedRect);
    if (superPrintRgn != nullptr) SectRgn(mUpdateRgn, superPrintRgn, mUpdateRgn);
    // The order matters: a panel outside the image stops here before anything is drawn, and
    // focusing waits until the scroll has settled the origin. Unlike Draw, this does not cut the
    // region by the port's update region.
    if (!EmptyRgn(mUpdateRgn) && (!scrollToPanel || ScrollToPanel(panel)) && FocusDraw(nullptr)) {
      ClipToUpdateRgn();
      Rect frame;
      CalcLocalFrameRect(frame);
      if (ExecuteAttachments(kMsgBeforeDraw, &frame)) PrintPanelSelf(panel);
      ForEachSubPane(mSubPanes, [this, &panel](LPane* sub) { sub->SuperPrintPanel(panel, mUpdateRgn); });
    }
  } catch (...) {
  }
  SetEmptyRgn(mUpdateRgn);
}
