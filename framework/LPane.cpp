/*
 * Implements the common behaviour of a node in the tree of panes: its frame, its three states,
 * clicks, invalidation, focus and drawing. The frame is kept in port coordinates, while the
 * window, coordinate conversion, invalidation and colours are asked of the super view, so a pane
 * without one has mostly empty answers. The visible, active and enabled states are each off,
 * latent or on, where latent means wanted but held back by the super view. Public methods do the
 * shared work, often let attachments veto, and then call a Self hook for the subclass. The click
 * and mouse records are static and shared by all panes.
 */
#include "LPane.h"

#include <algorithm>
#include <cstdlib>

#include "LStream.h"
#include "LView.h"
#include "Regions.h"
#include "StRegion.h"
#include "UCursor.h"
#include "UFrameworkLinks.h"
#include "UTextDrawing.h"
#include "WindowsImp.h"
#include "XPort.h"
#include "XTrackable.h"

int16_t LPane::sBitDepth = 32;
LView* LPane::sDefaultView = nullptr;
LPane* LPane::sLastPaneClicked = nullptr;
LPane* LPane::sLastPaneMoused = nullptr;
// The count belongs to the pane in sLastPaneClicked; a click in another pane starts again at 1.
int16_t LPane::sClickCount = 0;
Point LPane::sWhereLastMouseDown = {0, 0};
uint32_t LPane::sWhenLastMouseDown = 0;
uint32_t LPane::sWhenLastMouseUp = 0;

namespace {
// The platform layer finds the window of a pane (the mouse capture) through
// this hook.
HWND WindowOfPane(LPane* pane) { return pane->GetWindowPtr(); }
// The comma expression stores the hook during static initialization and yields true; the constant
// exists only to carry that side effect.
const bool kPaneWindowHookInstalled = (UFrameworkLinks::sPaneWindow = &WindowOfPane, true);

Rect RectFromCorners(Point topLeft, Point botRight) {
  return Rect{topLeft.v, topLeft.h, botRight.v, botRight.h};
}

// Moves a child window by (dh, dv) and grows it by (dw, dheight) in its
// parent's client coordinates.
void MoveAndSizeChild(HWND window, int32_t dh, int32_t dv, int32_t dw, int32_t dheight) {
  RECT r;
  if (!GetWindowRect(window, &r)) return;
  // GetWindowRect answers in screen coordinates, but MoveWindow wants a child's place in its
  // parent's client area. The RECT is converted as its two corner points.
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  MoveWindow(window, r.left + dh, r.top + dv, r.right - r.left + dw, r.bottom - r.top + dheight, TRUE);
}
}  // namespace

// ---------------------------------------------------------------------------
// Construction

LPane::LPane()
    : mPaneID(kPaneIDUndefined),
      mFrameSize{0, 0},
      mFrameLocation{0, 0},
      mFrameBinding{0, 0, 0, 0},
      mUserCon(0),
      mSuperView(nullptr),
      mVisible(triState_Latent),
      mActive(triState_Latent),
      mEnabled(triState_Latent),
      mRefreshAllWhenResized(true),
      mNativeWindow(nullptr) {
  (void)kPaneWindowHookInstalled;
}

// Delegating first gives InitPane a pane with no super view and no native window. Since the
// delegated constructor has finished, an exception from InitPane runs the destructor, which takes
// the pane out of its view again.
LPane::LPane(const SPaneInfo& info) : LPane() { InitPane(info); }

LPane::LPane(LStream* stream) : LPane() {
  SPaneInfo info;
  // The order of the reads is the stream format: the ID (4 bytes), width and height (2 each), six
  // flag bytes, then left, top, user constant and super view (4 each), 30 bytes in all. Moving a
  // read would shift every field after it.
  info.paneID = PaneIDT(stream->ReadBigEndian32());
  info.width = int16_t(stream->ReadBigEndian16());
  info.height = int16_t(stream->ReadBigEndian16());
  uint8_t flags[6];
  stream->ReadBlock(flags, sizeof flags);
  info.visible = flags[0] != 0;
  info.enabled = flags[1] != 0;
  info.bindings = SBooleanRect{flags[2], flags[3], flags[4], flags[5]};
  info.left = int32_t(stream->ReadBigEndian32());
  info.top = int32_t(stream->ReadBigEndian32());
  info.userCon = int32_t(stream->ReadBigEndian32());
  // A stream cannot name a view by its address: only the default view.
  info.superView = int32_t(stream->ReadBigEndian32()) == -1 ? kDefaultSuperView : nullptr;
  InitPane(info);
}

void LPane::InitPane(const SPaneInfo& info) {
  mPaneID = info.paneID;
  mFrameSize = SDimension16{info.width, info.height};
  mUserCon = info.userCon;
  mFrameLocation = SPoint32{0, 0};
  mRefreshAllWhenResized = true;
  // A new pane is at most latent; it turns on through Show or when its super view turns on.
  mVisible = info.visible ? triState_Latent : triState_Off;
  mActive = triState_Latent;
  mEnabled = info.enabled ? triState_Latent : triState_Off;
  mFrameBinding = info.bindings;
  // This has to be null before PutInside, which would otherwise try to leave an earlier view.
  mSuperView = nullptr;

  LView* super = info.superView == kDefaultSuperView ? sDefaultView : info.superView;
  PutInside(super, false);
  // The pane must be in its view first, as the position is measured from that view's image. With
  // no view, left and top are taken as port coordinates.
  PlaceInSuperImageAt(info.left, info.top, false);
  // A negative width or height is a request, not a size: the super view is asked to expand the
  // pane in that direction.
  if (mSuperView != nullptr && (info.width < 0 || info.height < 0)) {
    mSuperView->ExpandSubPane(this, info.width < 0, info.height < 0);
  }
}

LPane::~LPane() {
  // Leaves the super view's list first, so the view holds no pointer to a destroyed pane.
  PutInside(nullptr, false);
  // Besides avoiding a stale pointer, this keeps a new pane at the same address from continuing
  // the old one's click count.
  if (sLastPaneClicked == this) sLastPaneClicked = nullptr;
  if (sLastPaneMoused == this) sLastPaneMoused = nullptr;
  if (mNativeWindow != nullptr) DisposeSystemWindow(mNativeWindow);
}

void LPane::FinishCreate() {
  // The orientation is set before the attachments and the subclass hook run, so both can depend on
  // it. An attachment that answers false skips the hook.
  if (mSuperView != nullptr) mSuperView->OrientSubPane(this);
  if (ExecuteAttachments(kMsgFinishCreate, this)) FinishCreateSelf();
}

void LPane::FinishCreateSelf() {}

// ---------------------------------------------------------------------------
// Containment and values

void LPane::PutInside(LView* superView, bool orient) {
  // The pane leaves its old view before joining the new one and is not put back if joining fails.
  if (mSuperView != nullptr) mSuperView->RemoveSubPane(this);
  mSuperView = superView;
  if (superView == nullptr) return;
  try {
    superView->AddSubPane(this);
  } catch (...) {
    // Not in the view's list: in no view at all.
    mSuperView = nullptr;
    throw;
  }
  if (orient) superView->OrientSubPane(this);
  // This hook runs only when a view was joined, never on leaving one.
  AdaptToNewSurroundings();
}

LPane* LPane::FindPaneByID(PaneIDT id) { return const_cast<LPane*>(FindConstPaneByID(id)); }

const LPane* LPane::FindConstPaneByID(PaneIDT id) const { return id == mPaneID ? this : nullptr; }

HWND LPane::GetWindowPtr() const { return mSuperView != nullptr ? mSuperView->GetWindowPtr() : nullptr; }

bool LPane::IsSeenOnScreen() const {
  HWND window = GetWindowPtr();
  return IsVisible() && window != nullptr && IsWindowVisible(window) && !IsIconic(window);
}

XPort* LPane::GetMacPort() const { return mSuperView != nullptr ? mSuperView->GetMacPort() : nullptr; }

int32_t LPane::GetValue() const { return 0; }

void LPane::SetValue(int32_t) {}

StringPtr LPane::GetDescriptor(Str255 outDescriptor) const {
  // The first byte of a Str255 is its length, so zero there makes an empty string.
  outDescriptor[0] = 0;
  return outDescriptor;
}

void LPane::SetDescriptor(ConstStr255Param) {}

int32_t LPane::GetUserCon() const { return mUserCon; }

void LPane::SetUserCon(int32_t userCon) { mUserCon = userCon; }

int32_t LPane::Perform(int32_t, void*) { return 0; }

void LPane::GetDeviceInfo(int16_t& depth, bool& colorDevice) const {
  HDC screen = GetDC(nullptr);
  // Depth is bits per pixel times planes, so 32 bits on one plane give 32. Without a screen
  // context it is 0, which also counts as not colour.
  depth = screen != nullptr ? int16_t(GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES)) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  colorDevice = depth > 1;
}

// ---------------------------------------------------------------------------
// States

namespace {
// The rules shared by the three states. Each answers whether the pane's own
// hook should run.

// From off: on when the super view's state is on, else latent.
bool SwitchOn(ETriState& state, ETriState superState) {
  // Only an off pane reacts. Showing one inside a hidden view makes it latent and runs no hook;
  // the hook runs later, when the view comes on and SuperSwitchOn lifts it from latent to on.
  if (state != triState_Off) return false;
  state = superState == triState_On ? triState_On : triState_Latent;
  return state == triState_On;
}

// The super view turned on: latent becomes on.
bool SuperSwitchOn(ETriState& state) {
  // An off pane stays off here, so one that was hidden by itself does not reappear with its view.
  if (state != triState_Latent) return false;
  state = triState_On;
  return true;
}

// Off, whatever it was; the hook runs when it was on.
bool SwitchOff(ETriState& state) {
  // A latent pane also goes off, but without the hook, because it was not on to begin with.
  bool wasOn = state == triState_On;
  state = triState_Off;
  return wasOn;
}

// The super view turned off: on becomes latent.
bool SuperSwitchOff(ETriState& state) {
  if (state != triState_On) return false;
  state = triState_Latent;
  return true;
}

// Off without a super view.
ETriState StateOf(const LView* view, ETriState (LPane::*state)() const) {
  // The getter is called through a member pointer, so one helper serves all three states.
  return view != nullptr ? (view->*state)() : triState_Off;
}
}  // namespace

void LPane::Show() {
  if (!SwitchOn(mVisible, StateOf(mSuperView, &LPane::GetVisibleState))) return;
  // The state has to be on before this, since a hidden pane has no exposed rectangle to
  // invalidate. Hide refreshes before switching off for the same reason.
  Refresh();
  ShowSelf();
}

void LPane::SuperShow() {
  // Unlike Show, this invalidates nothing itself.
  if (SuperSwitchOn(mVisible)) ShowSelf();
}

void LPane::Hide() {
  if (mVisible == triState_Off) return;
  Refresh();  // its place is drawn again without it
  if (SwitchOff(mVisible)) HideSelf();
}

void LPane::SuperHide() {
  if (SuperSwitchOff(mVisible)) HideSelf();
}

void LPane::Activate() {
  if (SwitchOn(mActive, StateOf(mSuperView, &LPane::GetActiveState))) ActivateSelf();
}

void LPane::SuperActivate() {
  if (SuperSwitchOn(mActive)) ActivateSelf();
}

void LPane::Deactivate() {
  if (SwitchOff(mActive)) DeactivateSelf();
}

void LPane::SuperDeactivate() {
  if (SuperSwitchOff(mActive)) DeactivateSelf();
}

void LPane::Enable() {
  if (SwitchOn(mEnabled, StateOf(mSuperView, &LPane::GetEnabledState))) EnableSelf();
}

void LPane::SuperEnable() {
  if (SuperSwitchOn(mEnabled)) EnableSelf();
}

void LPane::Disable() {
  if (SwitchOff(mEnabled)) DisableSelf();
}

void LPane::SuperDisable() {
  if (SuperSwitchOff(mEnabled)) DisableSelf();
}

void LPane::ShowSelf() {}
void LPane::HideSelf() {}
void LPane::ActivateSelf() {}
void LPane::DeactivateSelf() {}
void LPane::EnableSelf() {}
void LPane::DisableSelf() {}

// ---------------------------------------------------------------------------
// Geometry

bool LPane::IsAreaInQDSpace(int32_t left, int32_t top, int16_t width, int16_t height) {
  // Frames must fit 16-bit coordinates. The sums are made in 64 bits so that they cannot overflow:
  // left 32700 with width 100 gives 32800 and is refused.
  return left > -32768 && top > -32768 && int64_t(left) + width < 32767 && int64_t(top) + height < 32767;
}

bool LPane::SectRectKeepingEmpty(const Rect& a, const Rect& b, Rect& out) {
  bool any = SectRect(&a, &b, &out);
  // Rectangles that do not meet may leave an inverted result; a top of 20 with a bottom of 10
  // becomes 20 to 20. Callers get a rectangle of no negative size, and the return value still
  // tells whether the two met.
  out.bottom = std::max(out.top, out.bottom);
  out.right = std::max(out.left, out.right);
  return any;
}

bool LPane::CalcPortFrameRect(Rect& outRect) const {
  // The range check must come before the casts below, which would otherwise wrap. On failure
  // outRect is left untouched.
  if (!IsAreaInQDSpace(mFrameLocation.h, mFrameLocation.v, mFrameSize.width, mFrameSize.height)) return false;
  outRect.left = int16_t(mFrameLocation.h);
  outRect.top = int16_t(mFrameLocation.v);
  outRect.right = int16_t(mFrameLocation.h + mFrameSize.width);
  outRect.bottom = int16_t(mFrameLocation.v + mFrameSize.height);
  return true;
}

bool LPane::CalcLocalFrameRect(Rect& outRect) const {
  Rect frame;
  if (!CalcPortFrameRect(frame)) return false;
  Point topLeft{frame.top, frame.left};
  Point botRight{frame.bottom, frame.right};
  PortToLocalPoint(topLeft);
  PortToLocalPoint(botRight);
  outRect = RectFromCorners(topLeft, botRight);
  return true;
}

bool LPane::CalcPortExposedRect(Rect& outRect, bool evenIfHidden) const {
  // Passing evenIfHidden waives only the pane's own visibility; a frame in range and a super view
  // are still needed.
  if (!IsVisible() && !evenIfHidden) return false;
  Rect frame;
  if (!CalcPortFrameRect(frame) || mSuperView == nullptr) return false;
  return SectRectKeepingEmpty(frame, mSuperView->GetRevealedRect(), outRect);
}

void LPane::ResizeFrameTo(int16_t width, int16_t height, bool refresh) {
  ResizeFrameBy(int16_t(width - mFrameSize.width), int16_t(height - mFrameSize.height), refresh);
}

void LPane::ResizeFrameBy(int16_t dw, int16_t dh, bool refresh) {
  Rect oldFrame;
  // Taken before the size changes. An old frame out of coordinate range counts as empty and adds
  // nothing to the area to redraw.
  if (!CalcPortFrameRect(oldFrame)) oldFrame = Rect{0, 0, 0, 0};
  mFrameSize.width = int16_t(mFrameSize.width + dw);
  mFrameSize.height = int16_t(mFrameSize.height + dh);

  Rect newFrame;
  if (refresh && IsVisible() && CalcPortFrameRect(newFrame) && mSuperView != nullptr) {
    const Rect& revealed = mSuperView->GetRevealedRect();
    SectRectKeepingEmpty(oldFrame, revealed, oldFrame);
    SectRectKeepingEmpty(newFrame, revealed, newFrame);
    StRegion area(oldFrame);
    StRegion added(newFrame);
    MacUnionRgn(area, added, area);
    Rect shared;
    // When the pane does not want a full redraw, the part common to both frames is taken out.
    // Growing from 100 to 120 wide at the same height then invalidates just the new strip of 20.
    if (!mRefreshAllWhenResized && SectRect(&oldFrame, &newFrame, &shared)) {
      StRegion kept(shared);
      DiffRgn(area, kept, area);
    }
    if (!EmptyRgn(area)) InvalPortRgn(area);
  }

  // The native window follows the frame even when no refresh was asked for or the pane is hidden.
  if (mNativeWindow != nullptr && (dw != 0 || dh != 0)) MoveAndSizeChild(mNativeWindow, 0, 0, dw, dh);
}

void LPane::MoveBy(int32_t dh, int32_t dv, bool refresh) {
  if (dh == 0 && dv == 0) return;
  // Refreshes twice, here for the place being left and at the end for the new one.
  if (refresh) Refresh();
  mFrameLocation.h += dh;
  mFrameLocation.v += dv;
  if (mNativeWindow != nullptr) MoveAndSizeChild(mNativeWindow, dh, dv, 0, 0);
  if (refresh) Refresh();
}

void LPane::PlaceInSuperImageAt(int32_t h, int32_t v, bool refresh) {
  SPoint32 image{0, 0};
  if (mSuperView != nullptr) mSuperView->GetImageLocation(image);
  // MoveBy takes a distance, so the current location is subtracted. With the image origin at -50,
  // h of 20 and the frame at 0, the move is -30 and the pane lands at -30.
  MoveBy(image.h + h - mFrameLocation.h, image.v + v - mFrameLocation.v, refresh);
}

void LPane::PlaceInSuperFrameAt(int32_t h, int32_t v, bool refresh) {
  SPoint32 frame{0, 0};
  if (mSuperView != nullptr) mSuperView->GetFrameLocation(frame);
  MoveBy(frame.h + h - mFrameLocation.h, frame.v + v - mFrameLocation.v, refresh);
}

void LPane::SavePlace(LStream* place) {
  // Twelve bytes, in the order RestorePlace reads them: width, height, then the horizontal and
  // vertical location.
  place->WriteBigEndian16(uint16_t(mFrameSize.width));
  place->WriteBigEndian16(uint16_t(mFrameSize.height));
  place->WriteBigEndian32(uint32_t(mFrameLocation.h));
  place->WriteBigEndian32(uint32_t(mFrameLocation.v));
}

void LPane::RestorePlace(LStream* place) {
  int16_t width = int16_t(place->ReadBigEndian16());
  int16_t height = int16_t(place->ReadBigEndian16());
  int32_t h = int32_t(place->ReadBigEndian32());
  int32_t v = int32_t(place->ReadBigEndian32());
  // Everything is read before the pane changes. Neither step refreshes, so redrawing is up to the
  // caller.
  MoveBy(h - mFrameLocation.h, v - mFrameLocation.v, false);
  ResizeFrameTo(width, height, false);
}

void LPane::AdaptToNewSurroundings() {}

void LPane::AdaptToSuperFrameSize(int32_t dw, int32_t dh, bool refresh) {
  int32_t growH = 0, growV = 0, moveH = 0, moveV = 0;
  // Bound on both sides, the pane grows; bound on the right alone, it moves; otherwise it stays.
  // With the super view 30 wider, the first gains 30 in width and the second shifts by 30. The
  // vertical direction follows the same rule with top and bottom.
  if (mFrameBinding.right) (mFrameBinding.left ? growH : moveH) = dw;
  if (mFrameBinding.bottom) (mFrameBinding.top ? growV : moveV) = dh;
  if (growH != 0 || growV != 0) ResizeFrameBy(int16_t(growH), int16_t(growV), refresh);
  if (moveH != 0 || moveV != 0) MoveBy(moveH, moveV, refresh);
}

void LPane::AdaptToSuperScroll(int32_t dh, int32_t dv) {
  // A pane bound to either side keeps its place on that axis; an unbound one moves against the
  // scroll, so a scroll of 10 moves it by -10.
  int32_t moveH = (mFrameBinding.left || mFrameBinding.right) ? 0 : -dh;
  int32_t moveV = (mFrameBinding.top || mFrameBinding.bottom) ? 0 : -dv;
  if (moveH != 0 || moveV != 0) MoveBy(moveH, moveV, false);
}

// ---------------------------------------------------------------------------
// Hit testing and coordinates

bool LPane::PointIsInFrame(int32_t h, int32_t v) const {
  // The left and top edges are inside, the right and bottom ones are not: at 10 with width 20, 29
  // hits and 30 misses. The 64-bit sums keep frames far out from overflowing.
  return mFrameLocation.h <= h && int64_t(h) < int64_t(mFrameLocation.h) + mFrameSize.width &&
         mFrameLocation.v <= v && int64_t(v) < int64_t(mFrameLocation.v) + mFrameSize.height;
}

bool LPane::Contains(int32_t h, int32_t v) const { return PointIsInFrame(h, v); }

// A disabled pane still contains the point but is not hit by it.
bool LPane::IsHitBy(int32_t h, int32_t v) const { return PointIsInFrame(h, v) && IsEnabled(); }

LPane* LPane::FindSubPaneHitBy(int32_t, int32_t) const { return nullptr; }
LPane* LPane::FindDeepSubPaneContaining(int32_t, int32_t) const { return nullptr; }
LPane* LPane::FindShallowSubPaneContaining(int32_t, int32_t) const { return nullptr; }

void LPane::PortToLocalPoint(Point& ioPoint) const {
  // A pane has no local coordinates of its own; it shares those of its super view, and without one
  // the point is left as it is.
  if (mSuperView != nullptr) mSuperView->PortToLocalPoint(ioPoint);
}

void LPane::LocalToPortPoint(Point& ioPoint) const {
  if (mSuperView != nullptr) mSuperView->LocalToPortPoint(ioPoint);
}

void LPane::GlobalToPortPoint(Point& ioPoint) const {
  if (mSuperView != nullptr) mSuperView->GlobalToPortPoint(ioPoint);
}

void LPane::PortToGlobalPoint(Point& ioPoint) const {
  if (mSuperView != nullptr) mSuperView->PortToGlobalPoint(ioPoint);
}

// ---------------------------------------------------------------------------
// Clicks and the cursor

void LPane::Click(SMouseDownEvent& event) {
  if (event.delaySelect) return;
  // The event's local point arrives in port coordinates and is converted in place, so this must
  // come before the click count, which compares local points. The count is updated even when an
  // attachment vetoes the click.
  PortToLocalPoint(event.whereLocal);
  UpdateClickCount(event);
  if (ExecuteAttachments(kMsgClick, &event)) ClickSelf(event);
}

void LPane::ClickSelf(const SMouseDownEvent&) {}

void LPane::UpdateClickCount(const SMouseDownEvent& event) {
  // The same pane, a short time and a small distance are all needed to count up. Each click is
  // compared with the one before it, so three quick clicks count 1, 2, 3.
  if (sLastPaneClicked == this && ClickTimesAreClose(event.macEvent.time) &&
      PointsAreClose(sWhereLastMouseDown, event.whereLocal)) {
    ++sClickCount;
  } else {
    sClickCount = 1;
  }
  sLastPaneClicked = this;
  sWhereLastMouseDown = event.whereLocal;
  sWhenLastMouseDown = event.macEvent.time;
}

// The unsigned difference stays right when the clock wraps: 0x10 after 0xFFFFFFF0 gives 0x20.
bool LPane::ClickTimesAreClose(uint32_t time) const { return time - sWhenLastMouseDown <= GetDblTime(); }

bool LPane::PointsAreClose(Point a, Point b) const {
  return std::abs(a.h - b.h) <= 4 && std::abs(a.v - b.v) <= 4;
}

void LPane::EventMouseUp(const MSG& message) { sWhenLastMouseUp = message.time; }

void LPane::AdjustCursor(Point portPoint, const MSG& message) {
  // Attachments take a plain pointer, so the const is cast away for the call.
  if (ExecuteAttachments(kMsgAdjustCursor, const_cast<MSG*>(&message))) AdjustCursorSelf(portPoint, message);
}

void LPane::AdjustCursorSelf(Point, const MSG&) { UCursor::SetTheCursor(0); }

void LPane::MouseEnter(Point, const MSG&) {}
void LPane::MouseLeave() {}
void LPane::MouseWithin(Point, const MSG&) {}

// ---------------------------------------------------------------------------
// Invalidation

void LPane::Refresh() {
  Rect exposed;
  if (CalcPortExposedRect(exposed)) InvalPortRect(&exposed);
}

void LPane::DontRefresh(bool evenIfHidden) {
  Rect exposed;
  if (CalcPortExposedRect(exposed, evenIfHidden)) ValidPortRect(&exposed);
}

namespace {
// The local rectangle in port coordinates, cut to the exposed rectangle.
bool ExposedPart(const LPane& pane, const Rect& local, bool evenIfHidden, Rect& out) {
  Rect exposed;
  // An unexposed pane yields nothing, so the refresh calls built on this helper do nothing for it.
  if (!pane.CalcPortExposedRect(exposed, evenIfHidden)) return false;
  Point topLeft{local.top, local.left};
  Point botRight{local.bottom, local.right};
  pane.LocalToPortPoint(topLeft);
  pane.LocalToPortPoint(botRight);
  Rect port = RectFromCorners(topLeft, botRight);
  return SectRect(&exposed, &port, &out);
}

// A copy of the local region in port coordinates, cut to the exposed
// rectangle; null when nothing is left.
std::optional<StRegion> ExposedPart(const LPane& pane, HRGN local, bool evenIfHidden) {
  Rect exposed;
  if (local == nullptr || !pane.CalcPortExposedRect(exposed, evenIfHidden)) return std::nullopt;
  std::optional<StRegion> part(std::in_place, local, true);
  // Converting the local origin gives the offset between the two coordinate systems, by which the
  // whole region is then shifted.
  Point origin{0, 0};
  pane.LocalToPortPoint(origin);
  MacOffsetRgn(*part, origin.h, origin.v);
  StRegion cut(exposed);
  SectRgn(*part, cut, *part);
  if (EmptyRgn(*part)) return std::nullopt;
  return part;
}
}  // namespace

void LPane::RefreshRect(const Rect& r) {
  Rect part;
  if (ExposedPart(*this, r, false, part)) InvalPortRect(&part);
}

void LPane::DontRefreshRect(const Rect& r, bool evenIfHidden) {
  Rect part;
  if (ExposedPart(*this, r, evenIfHidden, part)) ValidPortRect(&part);
}

void LPane::RefreshRgn(HRGN region) {
  if (auto part = ExposedPart(*this, region, false)) InvalPortRgn(*part);
}

void LPane::DontRefreshRgn(HRGN region, bool evenIfHidden) {
  if (auto part = ExposedPart(*this, region, evenIfHidden)) ValidPortRgn(*part);
}

void LPane::InvalPortRect(const Rect* r) {
  // Requests climb from super view to super view; without one they are dropped.
  if (mSuperView != nullptr) mSuperView->InvalPortRect(r);
}

void LPane::InvalPortRgn(HRGN region) {
  if (mSuperView != nullptr) mSuperView->InvalPortRgn(region);
}

void LPane::ValidPortRect(const Rect* r) {
  if (mSuperView != nullptr) mSuperView->ValidPortRect(r);
}

void LPane::ValidPortRgn(HRGN region) {
  if (mSuperView != nullptr) mSuperView->ValidPortRgn(region);
}

HRGN LPane::GetLocalUpdateRgn() { return mSuperView != nullptr ? mSuperView->GetLocalUpdateRgn() : nullptr; }

void LPane::UpdatePort() {
  // UpdateWindow paints the pending update area immediately instead of waiting for the message
  // loop.
  if (HWND window = GetWindowPtr()) UpdateWindow(window);
}

// ---------------------------------------------------------------------------
// Colours

void LPane::ApplyForeAndBackColors() const {
  if (mSuperView != nullptr) mSuperView->ApplyForeAndBackColors();
}

void LPane::SetForeAndBackColors(const RGBColor* fore, const RGBColor* back) {
  if (mSuperView != nullptr) mSuperView->SetForeAndBackColors(fore, back);
}

void LPane::GetForeAndBackColors(RGBColor* fore, RGBColor* back) const {
  if (mSuperView != nullptr) mSuperView->GetForeAndBackColors(fore, back);
}

void LPane::GetEmbeddedTextColor(int16_t depth, bool colorDevice, bool active, RGBColor& ioColor) const {
  // The view chain decides first. A pane with no super view dims the given colour when inactive on
  // a colour device of at least 4 bits, and otherwise replaces it with black.
  if (mSuperView != nullptr) {
    mSuperView->GetEmbeddedTextColor(depth, colorDevice, active, ioColor);
  } else if (!active && colorDevice && depth >= 4) {
    UTextDrawing::DimTextColor(ioColor);
  } else {
    ioColor = Color_Black;
  }
}

// ---------------------------------------------------------------------------
// Focus and drawing

bool LPane::FocusDraw(LPane*) { return mSuperView != nullptr && mSuperView->FocusDraw(this); }

bool LPane::FocusExposed(bool alwaysFocus) {
  Rect exposed;
  bool isExposed = CalcPortExposedRect(exposed);
  // With alwaysFocus the port is focused even for an unexposed pane, but the answer is still
  // false, so a caller can tell that nothing would show.
  bool focused = (isExposed || alwaysFocus) && FocusDraw(nullptr);
  return isExposed && focused;
}

namespace {
// Draw and PrintPanel: a visible pane whose frame touches the region (null:
// everywhere) is focused and, unless its attachments veto, drawn. What the
// drawing throws is dropped, so one failing pane does not stop the paint.
template <class DrawFunc>
void DrawFocused(LPane& pane, HRGN region, DrawFunc drawSelf) {
  Rect frame;
  if (!pane.IsVisible() || !pane.CalcPortFrameRect(frame)) return;
  // The frame is in port coordinates, so the region has to be as well.
  if (region != nullptr && !RectInRgn(&frame, region)) return;
  try {
    // Focus comes before the attachments, because they may draw too; a pane that cannot be focused
    // is skipped.
    if (!pane.FocusDraw(nullptr)) return;
    Rect local;
    pane.CalcLocalFrameRect(local);
    if (pane.ExecuteAttachments(kMsgBeforeDraw, &local)) drawSelf();
  } catch (...) {
  }
}
}  // namespace

void LPane::Draw(HRGN superDrawRgn) {
  DrawFocused(*this, superDrawRgn, [this] { DrawSelf(); });
}

void LPane::DrawSelf() {}

void LPane::CountPanels(uint32_t& across, uint32_t& down) {
  // A plain pane prints as a single panel, and ScrollToPanel accepts any panel without moving.
  across = 1;
  down = 1;
}

bool LPane::ScrollToPanel(const PanelSpec&) { return true; }

void LPane::PrintPanel(const PanelSpec& panel, HRGN superPrintRgn) {
  DrawFocused(*this, superPrintRgn, [this, &panel] { PrintPanelSelf(panel); });
}

void LPane::SuperPrintPanel(const PanelSpec& panel, HRGN superPrintRgn) { PrintPanel(panel, superPrintRgn); }

// Printing falls back on the screen drawing unless a subclass overrides it.
void LPane::PrintPanelSelf(const PanelSpec&) { DrawSelf(); }

// ---------------------------------------------------------------------------

StFocusAndClipIfHidden::StFocusAndClipIfHidden(LPane* pane) {
  // A null pane leaves super null, and the checks below then stop before using the pane. Only an
  // exposed, focused pane returns early; for a hidden one FocusExposed(true) has still focused the
  // port, so the clip is replaced in the right port.
  LView* super = pane != nullptr ? pane->GetSuperView() : nullptr;
  if (super != nullptr && super->EstablishPort() && pane->FocusExposed(true)) return;
  // Nothing to draw on without a port.
  if (UQDGlobals::GetCurrentPort() != nullptr) mSavedClip.emplace(nullptr);
}
