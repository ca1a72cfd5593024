/*
 * Draws a popup button and runs its menu, keeping no copy of the current item: the item number is
 * the control's value and its text is fetched from the menu. Init unpacks the look settings and
 * decides on the arrow-only form, on which the layout methods then branch. Drawing, hit testing
 * and menu placement all start from the box that CalcLocalPopupFrameRect derives from the pane's
 * frame. A click marks the chosen item in the menu before the control's value changes, because the
 * old mark is found through the old value.
 */
#include "LGAPopupButtonImp.h"

#include "LControlPane.h"
#include "LException.h"
#include "LPopupButton.h"
#include "LStream.h"
#include "Regions.h"
#include "LString.h"
#include "MenusImp.h"
#include "ResourceImp.h"
#include "UDrawingState.h"
#include "UGALookDrawing.h"
#include "UGAColorRamp.h"
#include "UGraphicUtils.h"
#include "UTextDrawing.h"
#include "UTextTraits.h"
#include "XPort.h"

namespace {
using UGALookDrawing::Inset;
using UGALookDrawing::Segment;
constexpr auto Fore = UGALookDrawing::RampForeColor;
constexpr auto Pixel = UGALookDrawing::RampPixel;

// The top of a line of text of the font centred in the rectangle's height
// less 2 on each side, as the title, the label and the menu place it.
int16_t TextTop(const Rect& r, const FontInfo& info) {
  int32_t top = r.top + 2, bottom = r.bottom - 2;
  // The final 2 cancels the inset of the top, so a rectangle from 0 to 20 with an ascent of 12
  // gives 2 + (16 - 12) / 2 - 2 = 2. The descent plays no part.
  return int16_t(top + ((bottom - top) - info.ascent) / 2 - 2);
}

FontInfo CurrentFont() {
  FontInfo info;
  // Measures the font and face set in the current port, so callers must apply the text traits
  // beforehand.
  GetFontInfo(&info);
  return info;
}
}  // namespace

LGAPopupButtonImp::LGAPopupButtonImp(LStream* stream)
    : LGAControlImp(stream), mLabelWidth(0), mLabelStyle(0), mLabelJust(0), mFixedWidth(true), mArrowOnly(false) {}

void LGAPopupButtonImp::Init(LControlPane* controlPane, LStream* stream) {
  int16_t kind = 0;
  ResIDT textTraitsID = 0;
  Str255 label;
  ReadLookRecord(stream, kind, textTraitsID, label);
  // The refCon follows the look record and is read to consume it; the other Init ignores its
  // value.
  int32_t refCon = int32_t(stream->ReadBigEndian32());
  Init(controlPane, kind, label, textTraitsID, refCon);
}

void LGAPopupButtonImp::Init(LControlPane* controlPane, int16_t controlKind, ConstStr255Param label,
                             ResIDT textTraitsID, int32_t) {
  mControlPane = controlPane;
  // The title must be in place before the label width is worked out, since HasLabel and
  // CalcPopupLabelWidth read it.
  StoreTitle(label, textTraitsID);
  mFixedWidth = (controlKind & kPopupFixedWidthBit) != 0;
  int32_t value = controlPane->GetValue();
  // The style is in bits 8 to 15 and the justification in the low byte: 0x01FF gives style 1 and
  // justification -1. The byte 255 alone is turned negative.
  mLabelStyle = int16_t((value >> 8) & 0xFF);
  int16_t just = int16_t(value & 0xFF);
  mLabelJust = just == 255 ? int16_t(-1) : just;
  mLabelWidth = int16_t(controlPane->GetMaxValue());
  // A measured width is 0 for an empty label, so such a popup can still become arrow-only below.
  if (mLabelWidth == -1) mLabelWidth = CalcPopupLabelWidth();
  SDimension16 size;
  controlPane->GetFrameSize(size);
  // This must be settled before ResizeForArrowOnly, whose box calculation depends on it. The form
  // is not worked out again when the label width changes later.
  mArrowOnly = mLabelWidth == 0 && size.width < 24;
  if (mArrowOnly) ResizeForArrowOnly();
}

void LGAPopupButtonImp::FinishCreateSelf() {
  if (!mFixedWidth && !mArrowOnly) AdjustPopupWidth();
}

HMENU LGAPopupButtonImp::GetMacMenuH() const {
  // Callers must allow for null: without a menu the title is empty, the widest item is 0 and a
  // click is not tracked.
  const LPopupButton* popup = dynamic_cast<const LPopupButton*>(mControlPane);
  return popup != nullptr ? popup->GetMacMenuH() : nullptr;
}

StringPtr LGAPopupButtonImp::GetDescriptor(Str255 outDescriptor) const {
  return LString::CopyPStr(mTitle, outDescriptor);
}

void LGAPopupButtonImp::SetDescriptor(ConstStr255Param descriptor) { ReplaceTitle(mControlPane, descriptor); }

void LGAPopupButtonImp::SetTextTraitsID(ResIDT textTraitsID) { ChangeTextTraitsID(mControlPane, textTraitsID); }

void LGAPopupButtonImp::SetLabelWidth(int16_t width) {
  if (width == mLabelWidth) return;
  // The width is taken as given; -1 is replaced by a measured width in Init, not here.
  mLabelWidth = width;
  if (!mFixedWidth && !mArrowOnly) AdjustPopupWidth();
  mControlPane->Refresh();
}

void LGAPopupButtonImp::SetLabelStyle(int16_t style) {
  if (style == mLabelStyle) return;
  mLabelStyle = style;
  mControlPane->Refresh();
}

void LGAPopupButtonImp::SetLabelJust(int16_t justification) {
  if (justification == mLabelJust) return;
  mLabelJust = justification;
  mControlPane->Refresh();
}

StringPtr LGAPopupButtonImp::GetCurrentItemTitle(Str255 outTitle) const {
  // Emptied first, so that a control without a menu yields an empty title.
  outTitle[0] = 0;
  HMENU menu = GetMacMenuH();
  if (menu != nullptr) ::GetMenuItemText(menu, int16_t(mControlPane->GetValue()), outTitle);
  return outTitle;
}

int16_t LGAPopupButtonImp::GetMenuFontSize() const {
  TextTraitsH traits = UTextTraits::LoadTextTraits(mTextTraitsID);
  if (traits == nullptr) return 0;
  // The size is copied out before the resource is released, as the handle must not be used
  // afterwards.
  int16_t size = (*traits)->size;
  ReleaseResource(reinterpret_cast<Handle>(traits));
  return size;
}

// ---------------------------------------------------------------------------
// Menu

void LGAPopupButtonImp::SetValue(int32_t value) { SetupCurrentMenuItem(GetMacMenuH(), int16_t(value)); }

// Draws at once, where the label setters ask for a refresh instead.
void LGAPopupButtonImp::PostSetValue() { mControlPane->Draw(nullptr); }

void LGAPopupButtonImp::SetupCurrentMenuItem(HMENU menu, int16_t item) {
  if (menu == nullptr) return;
  int32_t old = mControlPane->GetValue();
  // The control must still hold the old value here. Going from item 2 to item 5 clears the mark of
  // 2 and sets that of 5; an old value outside 1 to the maximum has no mark to clear.
  if (old != item && old >= 1 && old <= mControlPane->GetMaxValue()) ::SetItemMark(menu, int16_t(old), 0);
  ::SetItemMark(menu, item, 0x12);
}

int16_t LGAPopupButtonImp::FindCurrMarkedMenuItem(HMENU menu) const {
  if (menu == nullptr) return 0;
  int16_t count = ::CountMItems(menu);
  // Menu items count from 1, which leaves 0 free to mean that no item is marked. With several
  // marks the first one wins.
  for (int16_t item = 1; item <= count; ++item) {
    int16_t mark = 0;
    ::GetItemMark(menu, item, &mark);
    if (mark != 0) return item;
  }
  return 0;
}

void LGAPopupButtonImp::GetAllValues(int32_t& ioValue, int32_t& outMin, int32_t& outMax) {
  // These defaults stand when there is no menu, because CalcPopupMinMaxValues then leaves its
  // outputs alone.
  outMin = outMax = 1;
  CalcPopupMinMaxValues(GetMacMenuH(), outMin, outMax);
  // With five items a value of 7 becomes 0, while 5 is kept.
  if (ioValue > outMax) ioValue = 0;
}

void LGAPopupButtonImp::CalcPopupMinMaxValues(HMENU menu, int32_t& outMin, int32_t& outMax) const {
  if (menu == nullptr) return;
  outMin = 1;
  outMax = ::CountMItems(menu);
}

bool LGAPopupButtonImp::AdjustPopupWidth() {
  if (GetMacMenuH() != nullptr) mControlPane->FocusDraw();
  // DrawSelf takes true to mean that it should stop without drawing, so an override must return
  // true just when it has arranged for another drawing.
  return false;
}

// ---------------------------------------------------------------------------
// Clicks

bool LGAPopupButtonImp::PointInHotSpot(Point where, int16_t) const {
  // The box excludes the label, so a click on the label does not open the menu.
  Rect popup;
  CalcLocalPopupFrameRect(popup);
  return MacPtInRect(where, &popup);
}

bool LGAPopupButtonImp::TrackHotSpot(int16_t hotSpot, Point where, int16_t) {
  HMENU menu = GetMacMenuH();
  if (menu == nullptr || !PointInHotSpot(where, hotSpot)) return false;
  // Passing from outside to inside pushes the button, and it stays pushed while the menu is up.
  HotSpotAction(hotSpot, true, false);
  int16_t popupItem = int16_t(mControlPane->GetValue());
  Point position;
  GetPopupMenuPosition(position);
  int16_t menuID = 0;
  int16_t menuItem = popupItem;
  HandlePopupMenuSelect(position, popupItem, menuID, menuItem);
  // Item 0 means that nothing was chosen, and the control keeps its value.
  if (menuItem > 0) {
    // This has to come before SetValue, since the item to unmark is read from the control's
    // present value.
    SetupCurrentMenuItem(menu, menuItem);
    mControlPane->SetValue(menuItem);
  }
  HotSpotAction(hotSpot, false, true);
  return false;
}

void LGAPopupButtonImp::HandlePopupMenuSelect(Point position, int16_t popupItem, int16_t& outMenuID,
                                              int16_t& outMenuItem) {
  HMENU menu = GetMacMenuH();
  if (menu == nullptr) throw LException(err_NilPointer);
  mControlPane->FocusDraw();
  // Old and new item are the same here, so this just makes sure that the current item carries its
  // mark before the menu appears.
  SetupCurrentMenuItem(menu, int16_t(mControlPane->GetValue()));
  int32_t chosen = ::WinPopUpMenuSelect(menu, position.v, position.h, popupItem, mControlPane->GetWindowPtr());
  // The result packs the menu ID above the item: 0x00800003 means menu 128, item 3.
  outMenuID = int16_t(uint32_t(chosen) >> 16);
  outMenuItem = int16_t(chosen & 0xFFFF);
}

void LGAPopupButtonImp::HotSpotAction(int16_t, bool currInside, bool prevInside) {
  // Acts on a crossing of the edge; when both flags agree the pushed state is left alone.
  if (currInside != prevInside) SetPushedState(currInside);
}

void LGAPopupButtonImp::DoneTracking(int16_t, bool) { SetPushedState(false); }

// ---------------------------------------------------------------------------
// Layout

FontInfo LGAPopupButtonImp::ApplyTraits() const {
  // This resets the port's font settings, so a caller that wants the label's own face must call
  // TextFace afterwards.
  UTextTraits::SetPortTextTraits(mTextTraitsID);
  return CurrentFont();
}

int16_t LGAPopupButtonImp::ArrowWidth(const Rect& popup) const {
  // A box 17 high gets 19, one 18 high gets 22.
  return popup.bottom - popup.top < 18 ? 19 : 22;
}

int16_t LGAPopupButtonImp::BoxWidth(const Rect& popup) const {
  return mArrowOnly ? int16_t(popup.right - popup.left) : ArrowWidth(popup);
}

int16_t LGAPopupButtonImp::CalcMaxPopupItemWidth() const {
  HMENU menu = GetMacMenuH();
  if (menu == nullptr) return 0;
  // StringWidth measures in the port's current font, so the traits must be set before the loop.
  TraitsFont(mControlPane, mTextTraitsID);
  int16_t widest = 0;
  int16_t count = ::CountMItems(menu);
  for (int16_t item = 1; item <= count; ++item) {
    Str255 text;
    ::GetMenuItemText(menu, item, text);
    int16_t width = StringWidth(text);
    if (width > widest) widest = width;
  }
  return widest;
}

int16_t LGAPopupButtonImp::CalcPopupLabelWidth() const {
  if (!HasLabel()) return 0;
  TraitsFont(mControlPane, mTextTraitsID);
  TextFace(mLabelStyle);
  // The 2 extra are the gap between label and box, which CalcLabelRect takes off again.
  return int16_t(StringWidth(mTitle) + 2);
}

void LGAPopupButtonImp::CalcBestControlRect(int16_t& outWidth, int16_t& outHeight,
                                            int16_t& outBaselineOffset) const {
  // This branch asks CalcLocalPopupFrameRect for the box, while that method calls back here in the
  // other form. Both must test mArrowOnly the same way, or they would call each other without end.
  if (mArrowOnly) {
    Rect popup;
    CalcLocalPopupFrameRect(popup);
    outWidth = int16_t(popup.right - popup.left);
    outHeight = int16_t(popup.bottom - popup.top);
    // Two thirds and a little less of the height: height x 0.66, truncated.
    outBaselineOffset = int16_t(outHeight * 66 / 100);
    return;
  }
  // The 33 covers the 24 that CalcTitleRect takes off the sides and 9 more. A widest item of 60
  // and a measured label of 40 give 133.
  int32_t width = CalcMaxPopupItemWidth() + 33;
  if (HasLabel()) width += CalcPopupLabelWidth();
  // The traits are applied again because measuring the label may have left its face in the port.
  // With a label, the metrics of the label's face decide the height.
  FontInfo info = TraitsFont(mControlPane, mTextTraitsID);
  if (HasLabel()) {
    TextFace(mLabelStyle);
    info = CurrentFont();
  }
  outWidth = int16_t(width);
  int32_t text = info.ascent + info.descent;
  // Ascent 12 and descent 3 give a height of 21 and a baseline of 13; ascent 9 and descent 2 give
  // 15 and 9.
  outHeight = int16_t(info.ascent > 10 ? text + 6 : text + 4);
  outBaselineOffset = int16_t(info.ascent == 12 ? info.ascent + 1 : info.ascent);
}

void LGAPopupButtonImp::CalcLocalPopupFrameRect(Rect& outRect) const {
  mControlPane->CalcLocalFrameRect(outRect);
  int32_t height = outRect.bottom - outRect.top;
  if (mArrowOnly) {
    // Keeps the right-hand 22 of a wider frame and centres a height of 18. A frame 30 wide and 24
    // high at the origin gives left 8, top 3 and bottom 21.
    if (outRect.right - outRect.left >= 22) outRect.left = int16_t(outRect.right - 22);
    if (height >= 18) {
      outRect.top = int16_t(outRect.top + (height - 18) / 2);
      outRect.bottom = int16_t(outRect.top + 18);
    }
    return;
  }
  int16_t bestWidth = 0, bestHeight = 0, baseline = 0;
  CalcBestControlRect(bestWidth, bestHeight, baseline);
  int32_t extra = height - bestHeight;
  // A frame taller than needed centres the box: height 30 with a best height of 21 moves the top
  // down 4. A lower frame keeps its own height.
  if (extra > 0) {
    outRect.top = int16_t(outRect.top + extra / 2);
    outRect.bottom = int16_t(outRect.top + bestHeight);
  }
  // The label's room comes off the left, so the box always ends at the frame's right edge.
  outRect.left = int16_t(outRect.left + mLabelWidth);
}

void LGAPopupButtonImp::CalcTitleRect(Rect& outRect) {
  CalcLocalPopupFrameRect(outRect);
  FontInfo info = ApplyTraits();
  outRect.right = int16_t(outRect.right - 16);
  outRect.left = int16_t(outRect.left + 8);
  // TextTop needs the box's old top and bottom, so the bottom is replaced after it.
  outRect.top = TextTop(outRect, info);
  outRect.bottom = int16_t(outRect.top + info.ascent + info.descent);
}

void LGAPopupButtonImp::CalcLabelRect(Rect& outRect) const {
  if (!HasLabel()) {
    outRect = Rect{0, 0, 0, 0};
    return;
  }
  FontInfo info = ApplyTraits();
  // The label is placed in the whole frame, not in the box, which begins to its right.
  mControlPane->CalcLocalFrameRect(outRect);
  outRect.right = int16_t(outRect.left + mLabelWidth - 2);
  outRect.top = TextTop(outRect, info);
  outRect.bottom = int16_t(outRect.top + info.ascent + info.descent);
}

void LGAPopupButtonImp::GetPopupMenuPosition(Point& outPosition) const {
  Rect popup;
  CalcLocalPopupFrameRect(popup);
  if (HasLabel()) {
    Rect label;
    CalcLabelRect(label);
    outPosition.v = label.top;
  } else {
    FontInfo info = ApplyTraits();
    Rect frame;
    mControlPane->CalcLocalFrameRect(frame);
    outPosition.v = TextTop(frame, info);
  }
  // The arrow-only menu starts 22 in from the box's right edge, otherwise just inside the left
  // edge.
  outPosition.h = int16_t(mArrowOnly ? popup.right - 22 : popup.left + 1);
  // The two conversions must run in this order, as the second expects port coordinates.
  mControlPane->LocalToPortPoint(outPosition);
  mControlPane->PortToGlobalPoint(outPosition);
}

void LGAPopupButtonImp::ResizeForArrowOnly() {
  SDimension16 size;
  mControlPane->GetFrameSize(size);
  Rect popup;
  CalcLocalPopupFrameRect(popup);
  int16_t width = size.width, height = size.height;
  // A frame 12 by 14 grows to 16 by 16, and one 20 by 20 to 22 by 20. Larger sizes are left alone.
  if (popup.bottom - popup.top < 18) {
    if (width < 19) width = 16;
    if (height < 18) height = 16;
  } else if (width < 22) {
    width = 22;
  }
  if (width != size.width || height != size.height) mControlPane->ResizeFrameTo(width, height, true);
}

// ---------------------------------------------------------------------------
// Drawing

void LGAPopupButtonImp::DrawSelf() {
  if (!mFixedWidth && !mArrowOnly && AdjustPopupWidth()) return;
  StColorPenState::Normalize();
  if (mControlPane->IsEnabled() && mControlPane->IsActive()) {
    if (IsPushed()) {
      DrawPopupHilited();
    } else {
      DrawPopupNormal();
    }
  } else {
    DrawPopupDimmed();
  }
  // The arrow and the texts follow the box, whose fill would otherwise cover them.
  DrawPopupArrow();
  if (!mArrowOnly) {
    DrawPopupLabel();
    DrawPopupTitle();
  }
}

void LGAPopupButtonImp::DrawPopupNormal() {
  if (LPane::sBitDepth < 4) {
    DrawPopupNormalBW();
  } else {
    DrawPopupNormalColor();
  }
}

void LGAPopupButtonImp::DrawPopupHilited() {
  if (LPane::sBitDepth < 4) {
    DrawPopupHilitedBW();
  } else {
    DrawPopupHilitedColor();
  }
}

void LGAPopupButtonImp::DrawPopupDimmed() {
  if (LPane::sBitDepth < 4) {
    DrawPopupDimmedBW();
  } else {
    DrawPopupDimmedColor();
  }
}

void LGAPopupButtonImp::DrawPopupNormalBW() {
  Rect p;
  CalcLocalPopupFrameRect(p);
  StColorPenState::Normalize();
  // EraseRoundRect fills with the background colour, so that has to be white first.
  RGBBackColor(&Color_White);
  Rect inner = Inset(p, 1);
  EraseRoundRect(&inner, 4, 4);
  RGBForeColor(&Color_Black);
  FrameRoundRect(&p, 8, 8);
}

void LGAPopupButtonImp::DrawPopupHilitedBW() {
  Rect p;
  CalcLocalPopupFrameRect(p);
  StColorPenState::Normalize();
  RGBForeColor(&Color_Black);
  FrameRoundRect(&p, 8, 8);
  Rect inner = Inset(p, 1);
  PaintRoundRect(&inner, 4, 4);
}

void LGAPopupButtonImp::DrawPopupDimmedBW() {
  Rect p;
  CalcLocalPopupFrameRect(p);
  StColorPenState::Normalize();
  Rect inner = Inset(p, 1);
  EraseRoundRect(&inner, 4, 4);
  // Set after the erase and before the frame, so that the outline alone is drawn in the pattern.
  StColorPenState::SetGrayPattern();
  FrameRoundRect(&p, 8, 8);
}

void LGAPopupButtonImp::DrawPopupDimmedColor() {
  Rect p;
  CalcLocalPopupFrameRect(p);
  StColorPenState::Normalize();
  const int32_t T = p.top, R = p.right, B = p.bottom;
  Fore(7);
  FrameRoundRect(&p, 8, 8);
  Fore(2);
  Rect inner = Inset(p, 1);
  PaintRoundRect(&inner, 4, 4);
  if (!mArrowOnly) {
    int32_t aw = ArrowWidth(p);
    Fore(5);
    Segment(R - aw, T + 2, R - aw, B - 2);
  }
}

void LGAPopupButtonImp::DrawPopupNormalColor() {
  Rect p;
  CalcLocalPopupFrameRect(p);
  StColorPenState::Normalize();
  const int32_t L = p.left, T = p.top, R = p.right, B = p.bottom, W = R - L;
  // In the arrow-only form bw equals W, so W - (bw - 2) is 2 and the arrow box's bevel spans the
  // whole box. With W 100 and bw 22 it starts 80 from the left.
  const int32_t aw = ArrowWidth(p), bw = BoxWidth(p);
  RGBForeColor(&Color_Black);
  FrameRoundRect(&p, 8, 8);
  Fore(2);
  Rect inner = Inset(p, 1);
  PaintRoundRect(&inner, 4, 4);
  if (!mArrowOnly) {
    RGBForeColor(&Color_White);
    Segment(L + 1, B - 3, L + 1, T + 2);
    // The title part's edges stop at the arrow box, which gets its own bevel below.
    Segment(L + 2, T + 1, R - aw, T + 1);
    Fore(5);
    UGraphicUtils::BottomRightSide(p, 2, 2, 1, int16_t(aw - 1));
    Pixel(R - aw, T + 1, 1);
  }
  RGBForeColor(&Color_White);
  UGraphicUtils::TopLeftSide(p, 2, int16_t(W - (bw - 2)), 3, 3);
  Pixel(R - 3, T + 1, 4);
  Pixel(R - 2, T + 2, 5);
  Fore(8);
  Segment(L + W - (bw - 2), B - 2, R - 3, B - 2);
  Segment(R - 2, B - 3, R - 2, T + 3);
  Fore(5);
  UGraphicUtils::BottomRightSide(p, 3, int16_t(W - (bw - 3)), 2, 2);
  Pixel(R - 3, B - 3, 8);
  if (!mArrowOnly) Pixel(R - (aw - 1), B - 2, 4);
}

void LGAPopupButtonImp::DrawPopupHilitedColor() {
  Rect p;
  CalcLocalPopupFrameRect(p);
  StColorPenState::Normalize();
  const int32_t L = p.left, T = p.top, R = p.right, B = p.bottom, W = R - L;
  const int32_t aw = ArrowWidth(p), bw = BoxWidth(p);
  RGBForeColor(&Color_Black);
  FrameRoundRect(&p, 8, 8);
  Fore(9);
  Rect inner = Inset(p, 1);
  PaintRoundRect(&inner, 4, 4);
  if (!mArrowOnly) {
    Fore(10);
    Segment(L + 1, B - 3, L + 1, T + 2);
    Segment(L + 2, T + 1, R - (aw - 1), T + 1);
    Fore(8);
    UGraphicUtils::BottomRightSide(p, 2, 2, 1, int16_t(aw - 1));
  }
  // The pushed arrow box has this additional edge; the passes after it use the positions of the
  // normal form with other ramp indices.
  Fore(11);
  UGraphicUtils::TopLeftSide(p, 1, int16_t(W - (bw - 1)), 1, 2);
  Fore(9);
  UGraphicUtils::TopLeftSide(p, 2, int16_t(W - (bw - 2)), 3, 3);
  Fore(7);
  Segment(L + W - (bw - 2), B - 2, R - 3, B - 2);
  Segment(R - 2, B - 3, R - 2, T + 3);
  Fore(8);
  UGraphicUtils::BottomRightSide(p, 3, int16_t(W - (bw - 3)), 2, 2);
  Pixel(R - 3, B - 3, 7);
}

void LGAPopupButtonImp::DrawPopupArrow() {
  Rect p;
  CalcLocalPopupFrameRect(p);
  StColorPenState::Normalize();
  const bool enabled = mControlPane->IsEnabled();
  const bool lit = enabled && mControlPane->IsActive();
  if (LPane::sBitDepth < 4) {
    RGBForeColor(IsPushed() && enabled ? &Color_White : &Color_Black);
    if (!lit) StColorPenState::SetGrayPattern();
  } else {
    RGBColor color = Color_Black;
    if (!lit) color = UGAColorRamp::GetColor(7);
    // The pushed state overrides the choice above, since black would not stand out as the white
    // arrow does.
    if (IsPushed()) color = enabled ? Color_White : UGAColorRamp::GetColor(7);
    RGBForeColor(&color);
  }
  const int32_t T = p.top, R = p.right, H = p.bottom - p.top, W = p.right - p.left;
  const bool small = H < 18;
  const int32_t rows = small ? 2 : 3;
  // The two triangles and the gap of 2 rows between them are centred: a height of 18 has 4 rows
  // each, 10 in all, and leaves 4 above.
  const int32_t v = (H - ((rows + 1) * 2 + 2)) / 2;
  int32_t x1 = 15, x2 = 9;
  if (small) {
    x1 = 12;
    x2 = 8;
    if (mArrowOnly) {
      // Centres the 5 wide triangles: W 16 gives x1 11 and x2 7, that is 5 free columns on the
      // left and 6 on the right.
      x1 = W - (W - 5) / 2;
      x2 = x1 - 4;
    }
  }
  for (int32_t i = 0; i <= rows; ++i) {
    // Each row is one wider at both ends: in the large form row 0 is the single point R - 12 and
    // row 3 runs from R - 15 to R - 9.
    Segment(R - x1 + (rows - i), T + v + i, R - x2 - (rows - i), T + v + i);
  }
  const int32_t v2 = v + (small ? 5 : 6);
  for (int32_t i = 0; i <= rows; ++i) {
    // The lower triangle narrows instead, from the full width down to a point.
    Segment(R - x1 + i, T + v2 + i, R - x2 - i, T + v2 + i);
  }
}

void LGAPopupButtonImp::DrawPopupLabel() {
  Rect label;
  CalcLabelRect(label);
  ApplyTraits();
  TextFace(mLabelStyle);
  TextMode(1);
  RGBColor color;
  // The traits have just set the text colour, which is read back here so that it can be dimmed.
  GetForeColor(&color);
  if (LPane::sBitDepth >= 4 && !(mControlPane->IsEnabled() && mControlPane->IsActive())) {
    UTextDrawing::DimTextColor(color);
  }
  RGBForeColor(&color);
  UTextDrawing::DrawTruncatedWithJust(mTitle, label, mLabelJust, true, false);
}

void LGAPopupButtonImp::DrawPopupTitle() {
  Rect title;
  CalcTitleRect(title);
  ApplyTraits();
  TextMode(1);
  Str255 text;
  // Fetched at each drawing, so a new value shows its text without further bookkeeping.
  GetCurrentItemTitle(text);
  RGBColor color;
  GetForeColor(&color);
  // Pushed is tested first, so white wins over both the black of low depths and the dimmed colour.
  if (IsPushed()) {
    color = Color_White;
  } else if (LPane::sBitDepth < 4) {
    color = Color_Black;
  } else if (!(mControlPane->IsEnabled() && mControlPane->IsActive())) {
    UTextDrawing::DimTextColor(color);
  }
  RGBForeColor(&color);
  UTextDrawing::DrawTruncatedWithJust(text, title, -2, true, false);
}
