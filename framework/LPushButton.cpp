/*
 * Splits a push button between a pane that reads the record and broadcasts clicks, and a look that
 * holds the default flag, the pushed state and the icon transform and paints them. The pane
 * reaches the flag through SetDataTag and GetDataTag, and changing it also moves and resizes the
 * pane. Painting starts in DrawSelf or, when just the pushed state changes, in SetPushedState;
 * both go through DrawPushButton, which picks a face from depth and state, then lays icon and
 * title on it. Their places are computed afresh from the frame at each drawing.
 */
#include "LPushButton.h"

#include "LStream.h"
#include "Regions.h"
#include "StRegion.h"
#include "LString.h"
#include "UDrawingState.h"
#include "UDrawingUtils.h"
#include "UGALookDrawing.h"
#include "UGAColorRamp.h"
#include "UGraphicUtils.h"
#include "UTextDrawing.h"
#include "UTextTraits.h"
#include "XPort.h"

// The flag byte comes last, once the base constructor has dealt with the control and its look,
// because SetDefaultButton talks to that look. With the grayscale look, the frame in the record is
// therefore that of the face, and a flag other than 0 grows it here.
LPushButton::LPushButton(LStream* stream, ClassIDT lookID) : LControlPane(stream, lookID) {
  mValue = 0;
  uint8_t isDefault = 0;
  stream->ReadBlock(&isDefault, 1);
  if (isDefault != 0) SetDefaultButton(true);
}

void LPushButton::SetDefaultButton(bool isDefault) {
  // Comparing first keeps a repeated call away from the look, where a change of the flag resizes
  // the pane.
  if (isDefault == IsDefaultButton()) return;
  SetDataTag(0, kControlPushButtonDefaultTag, 1, &isDefault);
}

bool LPushButton::IsDefaultButton() const {
  // Starts as false because a look may leave the data of a tag it does not handle untouched, as
  // LGAPushButtonImp::GetDataTag does.
  bool isDefault = false;
  GetDataTag(0, kControlPushButtonDefaultTag, 1, &isDefault, nullptr);
  return isDefault;
}

void LPushButton::HotSpotResult(int16_t) { BroadcastValueMessage(); }

// ---------------------------------------------------------------------------

namespace {
using UGALookDrawing::Inset;
using UGALookDrawing::Segment;
constexpr auto Fore = UGALookDrawing::RampForeColor;
constexpr auto Pixel = UGALookDrawing::RampPixel;

// The 23 pixels of the colour outline's corners, as offsets from the
// outline's edges, each with its ramp index.
struct OutlinePixel {
  // Right and bottom edges lie one past the last pixel, so an offset of -4 mirrors one of 3: in an
  // outline 66 wide it gives column 62, three in from the last column, 65.
  bool fromRight;
  int16_t dh;
  bool fromBottom;
  int16_t dv;
  int8_t ramp;
};
// In a 66 by 26 outline at (0, 0), the entry {true, -4, false, 1, 3} is the pixel at h 62, v 1 in
// ramp index 3.
constexpr OutlinePixel kOutlinePixels[] = {
    {false, 2, false, 3, 2}, {false, 3, false, 2, 2}, {false, 3, false, 4, 8}, {false, 4, false, 3, 8},
    {true, -4, false, 1, 3}, {true, -3, false, 2, 4}, {true, -2, false, 3, 7}, {true, -4, false, 2, 5},
    {true, -3, false, 3, 5}, {true, -5, false, 3, 8}, {true, -4, false, 4, 8}, {true, -3, true, -3, 8},
    {true, -5, true, -4, 8}, {true, -4, true, -5, 8}, {true, -4, true, -3, 7}, {true, -3, true, -4, 7},
    {false, 1, true, -4, 3}, {false, 2, true, -3, 4}, {false, 3, true, -2, 7}, {false, 2, true, -4, 5},
    {false, 3, true, -3, 5}, {false, 3, true, -5, 8}, {false, 4, true, -4, 8},
};
}  // namespace

LGAPushButtonImp::LGAPushButtonImp(LStream* stream)
    : LGAControlImp(stream), mDefault(false), mHasIcon(false), mIconLeft(true), mTransform(kTransformNone) {}

void LGAPushButtonImp::Init(LControlPane* controlPane, LStream* stream) {
  InitFromLookRecord(this, controlPane, stream);
}

// The icon ID is the low 16 bits of the control's maximum, so the pane must have its maximum set
// before this runs. The default flag starts off; LPushButton's constructor turns it on afterwards
// through the data tag.
void LGAPushButtonImp::Init(LControlPane* controlPane, int16_t controlKind, ConstStr255Param title,
                            ResIDT textTraitsID, int32_t) {
  mControlPane = controlPane;
  StoreTitle(title, textTraitsID);
  mHasIcon = controlKind == kPushButtonIconLeftKind || controlKind == kPushButtonIconRightKind;
  mIconLeft = controlKind == kPushButtonIconLeftKind;
  mTransform = kTransformNone;
  if (mHasIcon) {
    SetCIconResourceID(ResIDT(int16_t(controlPane->GetMaxValue())));
    mTransform = controlPane->IsEnabled() ? kTransformNone : kTransformDisabled;
  }
  mDefault = false;
}

StringPtr LGAPushButtonImp::GetDescriptor(Str255 outDescriptor) const {
  return LString::CopyPStr(mTitle, outDescriptor);
}

void LGAPushButtonImp::SetDescriptor(ConstStr255Param descriptor) { ReplaceTitle(mControlPane, descriptor); }

void LGAPushButtonImp::SetTextTraitsID(ResIDT textTraitsID) { ChangeTextTraitsID(mControlPane, textTraitsID); }

void LGAPushButtonImp::SetValue(int32_t value) { SetPushedState(value != 0); }

// Takes back the growth made by SetDefaultButton: a 66 by 26 default frame gives a 60 by 20 face.
// Hit testing and the face drawing share it, so a click lands where the button is seen.
Rect LGAPushButtonImp::CalcFaceRect() const {
  Rect frame;
  mControlPane->CalcLocalFrameRect(frame);
  return mDefault ? Inset(frame, 3) : frame;
}

// The test is on the whole rectangle, so the tips cut off by the rounded corners still count as
// hits.
bool LGAPushButtonImp::PointInHotSpot(Point where, int16_t) const {
  Rect face = CalcFaceRect();
  return MacPtInRect(where, &face);
}

// The face comes up again whether or not the tracking succeeded; the message is sent separately,
// by HotSpotResult.
void LGAPushButtonImp::DoneTracking(int16_t, bool) { SetPushedState(false); }

void LGAPushButtonImp::SetTransformForState(bool pushed) {
  if (!mHasIcon) return;
  // Disabled wins over pushed, so the icon of a disabled button stays dimmed whatever is passed.
  if (!mControlPane->IsEnabled()) {
    mTransform = kTransformDisabled;
  } else {
    mTransform = pushed ? kTransformSelected : kTransformNone;
  }
}

void LGAPushButtonImp::SetPushedState(bool pushed) {
  if (pushed == mPushed) return;
  // Recorded before the visibility test, so a button that cannot draw now shows the right state at
  // its next DrawSelf.
  mPushed = pushed;
  SetTransformForState(pushed);
  if (!mControlPane->IsVisible() || !mControlPane->FocusDraw()) return;
  Rect frame;
  mControlPane->CalcLocalFrameRect(frame);
  StColorDrawLoop loop(frame);
  // The default outline does not depend on the pushed state, so the face alone is enough. The
  // depth comes from the loop and not from LPane::sBitDepth.
  int16_t depth = 0;
  while (loop.NextDepth(depth)) DrawPushButton(depth);
}

void LGAPushButtonImp::EnableSelf() {
  // The transform is set before drawing, which uses it. Enabling draws at once, while ActivateSelf
  // asks for a refresh.
  if (mHasIcon) mTransform = kTransformNone;
  mControlPane->Draw(nullptr);
}

void LGAPushButtonImp::DisableSelf() {
  if (mHasIcon) mTransform = kTransformDisabled;
  mControlPane->Draw(nullptr);
}

void LGAPushButtonImp::ActivateSelf() {
  // Without this test the icon would lose its dimming while DrawPushButton still paints a dimmed
  // face for an inactive pane.
  if (!mControlPane->IsActive()) return;
  if (mHasIcon) mTransform = kTransformNone;
  mControlPane->Refresh();
}

void LGAPushButtonImp::DeactivateSelf() {
  if (mControlPane->IsActive()) return;
  if (mHasIcon) mTransform = kTransformDisabled;
  mControlPane->Refresh();
}

void LGAPushButtonImp::SetDataTag(int16_t, uint32_t tag, int32_t, void* data) {
  // The byte is read during the call, so the caller may pass the address of a local, as
  // LPushButton does.
  if (tag == kControlPushButtonDefaultTag) SetDefaultButton(*static_cast<const uint8_t*>(data) != 0, true);
}

void LGAPushButtonImp::GetDataTag(int16_t, uint32_t tag, int32_t, void* data, int32_t* outSize) const {
  if (tag != kControlPushButtonDefaultTag) return;
  *static_cast<uint8_t*>(data) = mDefault ? 1 : 0;
  if (outSize != nullptr) *outSize = 1;
}

// A 60 by 20 button at (100, 50) becomes 66 by 26 at (97, 47), and the inset in CalcFaceRect
// brings the face back to (100, 50). Turning the flag off undoes the two steps in reverse order.
// The early return keeps the growth from adding up: without it a second call with true would make
// the pane 72 by 32.
void LGAPushButtonImp::SetDefaultButton(bool isDefault, bool redraw) {
  if (isDefault == mDefault) return;
  // Set before the pane is resized, since any drawing that this causes reads the flag.
  mDefault = isDefault;
  SDimension16 size;
  mControlPane->GetFrameSize(size);
  if (isDefault) {
    mControlPane->MoveBy(-3, -3, false);
    mControlPane->ResizeFrameTo(int16_t(size.width + 6), int16_t(size.height + 6), redraw);
  } else {
    mControlPane->ResizeFrameTo(int16_t(size.width - 6), int16_t(size.height - 6), redraw);
    mControlPane->MoveBy(3, 3, false);
  }
  if (redraw) {
    mControlPane->Draw(nullptr);
    mControlPane->DontRefresh();
  }
}

// ---------------------------------------------------------------------------
// Layout

int16_t LGAPushButtonImp::CalcTitleWidth() {
  // StringWidth measures in the port's current font, so the traits have to be applied first.
  UTextTraits::SetPortTextTraits(mTextTraitsID);
  return StringWidth(mTitle);
}

// Sideways the margin is 2 pixels from the face, hence 5 from a default button's frame. Vertically
// the centring absorbs the band: with ascent 12 and descent 3, a frame 20 high gives 2 + (16 - 12)
// / 2 - 2 = 2 to 17, and the 26 high default frame gives 5 to 20, the same place on the face.
void LGAPushButtonImp::CalcTitleRect(Rect& outRect) {
  UTextTraits::SetPortTextTraits(mTextTraitsID);
  FontInfo info;
  GetFontInfo(&info);
  mControlPane->CalcLocalFrameRect(outRect);
  int16_t dh = mDefault ? 5 : 2;
  outRect.left = int16_t(outRect.left + dh);
  outRect.right = int16_t(outRect.right - dh);
  outRect.top = int16_t(outRect.top + 2);
  outRect.bottom = int16_t(outRect.bottom - 2);
  outRect.top = int16_t(outRect.top + ((outRect.bottom - outRect.top) - info.ascent) / 2 - 2);
  outRect.bottom = int16_t(outRect.top + info.ascent + info.descent);
  // An icon kind whose icon ID names none lays its title out as a button
  // without an icon does.
  if (!mHasIcon || mCIconH == nullptr) return;
  Rect icon;
  CalcLocalCIconRect(icon);
  int32_t width = CalcTitleWidth();
  if (mIconLeft) {
    // A title that fits ends at its own width; for a wider one the far margin stays as the limit
    // and the drawing truncates the text.
    outRect.left = int16_t(icon.right + 9);
    if (outRect.left + width <= outRect.right) outRect.right = int16_t(outRect.left + width);
  } else {
    outRect.right = int16_t(icon.left - 9);
    if (outRect.right - width > outRect.left) outRect.left = int16_t(outRect.right - width);
  }
}

// Treats icon, gap and title as one block. In a frame 100 wide, a 16 wide icon and a 40 wide title
// make 65, so the block starts at 17: a left icon goes there, a right one 49 further on, at 66.
void LGAPushButtonImp::CalcCIconLocation(Point& outLocation) {
  Rect frame;
  mControlPane->CalcLocalFrameRect(frame);
  int32_t frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;
  SDimension16 icon = GetCIconSize();
  int32_t width = CalcTitleWidth();
  // A title too wide for the frame counts as just wide enough to leave 4 pixels at each end, or 8
  // in a default button. With a frame of 100 and an icon of 16, a title of 90 counts as 67 and the
  // block starts at 4.
  if (width > frameWidth - (icon.width + 9)) {
    int32_t extra = mDefault ? 4 : 0;
    width = frameWidth - (2 * (4 + extra) + icon.width + 9);
  }
  int32_t h = frame.left + (frameWidth - (icon.width + width + 9)) / 2;
  int32_t v = frame.top + (frameHeight - icon.height) / 2;
  if (!mIconLeft) h += width + 9;
  outLocation.h = int16_t(h);
  outLocation.v = int16_t(v);
}

void LGAPushButtonImp::CalcLocalCIconRect(Rect& outRect) {
  if (mCIconH == nullptr) return;
  Point where;
  CalcCIconLocation(where);
  SDimension16 icon = GetCIconSize();
  outRect = Rect{where.v, where.h, int16_t(where.v + icon.height), int16_t(where.h + icon.width)};
}

// Changes the port's clip and leaves it so; the caller must hold a StClipRgnState, as
// DrawPushButtonIcon does. The inset is 3 whether or not the button is default, which keeps an
// ordinary button's icon 3 pixels inside its face.
void LGAPushButtonImp::ClipToPushButtonFace() {
  Rect frame;
  mControlPane->CalcLocalFrameRect(frame);
  Rect face = Inset(frame, 3);
  StRegion faceRegion(face);
  StRegion clip;
  // A port without a clip draws everywhere: the face alone is the clip.
  if (GetClip(clip)) CombineRgn(faceRegion, faceRegion, clip, RGN_AND);
  SetClip(faceRegion);
}

// ---------------------------------------------------------------------------
// Drawing

void LGAPushButtonImp::DrawSelf() {
  DrawPushButton(LPane::sBitDepth);
  if (mDefault) DrawDefaultOutline(LPane::sBitDepth);
}

// From depth 4 up, a disabled or inactive button is dimmed even if pushed; below 4 being inactive
// makes no difference. The face fills its interior, so icon and title must come after it or they
// would be painted over.
void LGAPushButtonImp::DrawPushButton(int16_t depth) {
  StColorPenState::Normalize();
  bool enabled = mControlPane->IsEnabled();
  if (depth < 4) {
    if (!enabled) {
      DrawButtonDimmedBW();
    } else if (IsPushed()) {
      DrawButtonHilitedBW();
    } else {
      DrawButtonNormalBW();
    }
  } else if (enabled && mControlPane->IsActive()) {
    if (IsPushed()) {
      DrawButtonHilitedColor();
    } else {
      DrawButtonNormalColor();
    }
  } else {
    DrawButtonDimmedColor();
  }
  if (mHasIcon) DrawPushButtonIcon(depth);
  DrawButtonTitle(depth);
}

void LGAPushButtonImp::DrawButtonTitle(int16_t depth) {
  // The rectangle first: measuring applies the text traits, colour too.
  Rect titleRect;
  CalcTitleRect(titleRect);
  StColorPenState::Normalize();
  // Applied again after normalising, so that the colour read back is the one from the traits,
  // which dimming starts from.
  UTextTraits::SetPortTextTraits(mTextTraitsID);
  RGBColor color;
  GetForeColor(&color);
  // Tested before the depth because the pushed face below depth 4 is filled with black, on which a
  // black title would vanish.
  if (IsPushed()) {
    color = Color_White;
  } else if (depth < 4) {
    color = Color_Black;
  } else if (!(mControlPane->IsEnabled() && mControlPane->IsActive())) {
    UTextDrawing::DimTextColor(color);
  }
  RGBForeColor(&color);
  TextMode(1);
  UTextDrawing::DrawTruncatedWithJust(mTitle, titleRect, 1, true, false);
}

void LGAPushButtonImp::DrawPushButtonIcon(int16_t depth) {
  StClipRgnState savedClip;
  ClipToPushButtonFace();
  // Zeroed because CalcLocalCIconRect writes nothing when there is no icon handle.
  Rect iconRect{0, 0, 0, 0};
  CalcLocalCIconRect(iconRect);
  UGraphicUtils::DrawCIconGraphic(mCIconH, iconRect, mTransform, depth);
}

void LGAPushButtonImp::DrawButtonNormalBW() {
  Rect face = CalcFaceRect();
  RGBForeColor(&Color_Black);
  FrameRoundRect(&face, 8, 8);
  Rect inner = Inset(face, 1);
  EraseRoundRect(&inner, 4, 4);
}

void LGAPushButtonImp::DrawButtonHilitedBW() {
  Rect face = CalcFaceRect();
  RGBForeColor(&Color_Black);
  FrameRoundRect(&face, 8, 8);
  Rect inner = Inset(face, 1);
  PaintRoundRect(&inner, 4, 4);
}

// Below depth 4 a disabled button that is not pushed differs from a normal one in its icon's
// transform alone; the title is black in both.
void LGAPushButtonImp::DrawButtonDimmedBW() { DrawButtonNormalBW(); }

void LGAPushButtonImp::DrawButtonDimmedColor() {
  Rect face = CalcFaceRect();
  Fore(7);
  FrameRoundRect(&face, 8, 8);
  Rect inner = Inset(face, 1);
  Fore(2);
  PaintRoundRect(&inner, 4, 4);
}

// Later strokes cover earlier ones, so the fill must precede the edges and corner pixels. R and B
// lie one past the face: in a face 60 wide at 0, the black frame is column 59 and the shadow at R
// - 2 is column 58.
void LGAPushButtonImp::DrawButtonNormalColor() {
  Rect f = CalcFaceRect();
  const int32_t L = f.left, T = f.top, R = f.right, B = f.bottom;
  RGBForeColor(&Color_Black);
  FrameRoundRect(&f, 8, 8);
  Rect inner = Inset(f, 1);
  Fore(2);
  PaintRoundRect(&inner, 4, 4);
  RGBForeColor(&Color_White);
  UGraphicUtils::TopLeftSide(f, 2, 2, 3, 3);
  Pixel(L + 3, T + 3, 2);
  Pixel(L + 1, T + 2, 4);
  Pixel(L + 2, T + 1, 4);
  Pixel(L + 1, B - 3, 4);
  Pixel(L + 2, B - 2, 4);
  Pixel(R - 3, T + 1, 4);
  Pixel(R - 2, T + 2, 4);
  Fore(8);
  // Both lines stop at 3 pixels from the edges, leaving the rounded corners to the single pixels
  // set above.
  Segment(L + 3, B - 2, R - 3, B - 2);
  Segment(R - 2, B - 3, R - 2, T + 3);
  Fore(5);
  UGraphicUtils::BottomRightSide(f, 3, 3, 2, 2);
  Pixel(R - 3, B - 3, 8);
  Pixel(R - 4, B - 4, 5);
}

// Turns the bevel round: the top left edges take ramp indices above the fill's 9 (11 and 10) and
// the bottom right ones indices below it (7 and 8), while the normal face has white at the top
// left and indices above its fill at the bottom right.
void LGAPushButtonImp::DrawButtonHilitedColor() {
  Rect f = CalcFaceRect();
  const int32_t L = f.left, T = f.top, R = f.right, B = f.bottom;
  RGBForeColor(&Color_Black);
  FrameRoundRect(&f, 8, 8);
  Rect inner = Inset(f, 1);
  Fore(9);
  PaintRoundRect(&inner, 4, 4);
  Fore(11);
  Segment(L + 1, B - 3, L + 1, T + 2);
  Segment(L + 2, T + 1, R - 3, T + 1);
  Fore(10);
  UGraphicUtils::TopLeftSide(f, 2, 2, 3, 3);
  Pixel(L + 3, T + 3, 10);
  Pixel(L + 2, T + 2, 11);
  Pixel(L + 2, B - 2, 8);
  Pixel(R - 2, T + 2, 8);
  Fore(7);
  Segment(L + 3, B - 2, R - 3, B - 2);
  Segment(R - 2, B - 3, R - 2, T + 3);
  Fore(8);
  UGraphicUtils::BottomRightSide(f, 3, 3, 2, 2);
  Pixel(R - 3, B - 3, 7);
  Pixel(R - 4, B - 4, 8);
}

void LGAPushButtonImp::DrawDefaultOutline(int16_t depth) {
  Rect o;
  mControlPane->CalcLocalFrameRect(o);
  const int32_t L = o.left, T = o.top, R = o.right, B = o.bottom;
  if (depth < 4) {
    const RGBColor black[5] = {Color_Black, Color_Black, Color_Black, Color_Black, Color_Black};
    UGraphicUtils::AngledCornerFrame(o, black, 3);
    Rect o1 = Inset(o, 1);
    UGraphicUtils::AngledCornerFrame(o1, black, 2);
    const int32_t L1 = o1.left, T1 = o1.top, R1 = o1.right, B1 = o1.bottom;
    // These pixels thicken the corners of the two nested frames. For an outline 66 by 26 at (0,
    // 0), o1 starts at 1, so the first two are (3, 2) and (2, 3), mirrored on the right by (62, 2)
    // and (63, 3).
    const int32_t points[8][2] = {{L1 + 2, T1 + 1}, {L1 + 1, T1 + 2}, {R1 - 3, T1 + 1}, {R1 - 2, T1 + 2},
                                  {R1 - 3, B1 - 2}, {R1 - 2, B1 - 3}, {L1 + 2, B1 - 2}, {L1 + 1, B1 - 3}};
    for (const auto& p : points) UGraphicUtils::PaintColorPixel(int16_t(p[0]), int16_t(p[1]), Color_Black);
    return;
  }
  bool lit = mControlPane->IsEnabled() && mControlPane->IsActive();
  Rect o1 = Inset(o, 1), o2 = Inset(o, 2);
  if (lit) {
    const RGBColor colors[5] = {Color_Black, UGAColorRamp::GetColor(12), Color_Black, Color_Black,
                                UGAColorRamp::GetColor(12)};
    UGraphicUtils::AngledCornerFrame(o, colors, 3);
    Fore(2);
    FrameRoundRect(&o1, 8, 8);
    Fore(5);
    FrameRoundRect(&o2, 8, 8);
  } else {
    const RGBColor grey = UGAColorRamp::GetColor(7);
    const RGBColor colors[5] = {grey, grey, grey, grey, grey};
    UGraphicUtils::AngledCornerFrame(o, colors, 3);
    Fore(4);
    FrameRoundRect(&o1, 8, 8);
    FrameRoundRect(&o2, 8, 8);
  }
  for (const OutlinePixel& p : kOutlinePixels) {
    int32_t h = (p.fromRight ? R : L) + p.dh;
    int32_t v = (p.fromBottom ? B : T) + p.dv;
    // A dimmed outline fills the same places with index 4, the colour of its two rings, so its
    // corners blend in.
    Pixel(h, v, lit ? p.ramp : 4);
  }
  if (lit) {
    // Must follow the rings: row B - 2 and column R - 2 belong to the ring framed in index 2,
    // which these lines shade over. They stop short of the table's corner pixels.
    Fore(8);
    Segment(L + 4, B - 2, R - 4, B - 2);
    Segment(R - 2, B - 4, R - 2, T + 4);
  }
}
