/*
 * Ties a scrolled view to up to two scroll bars that the scroller creates and listens to. Bar
 * messages arrive in ListenToMessage and become pixel scrolls of the view through ThumbScroll or
 * PartScroll; changes of the view's image or of the frame go the other way, through
 * AdjustScrollBars, which recomputes the bars in scroll units. mScrollingItself keeps the two
 * directions apart while a scroll is under way. The view is found by its pane ID in
 * FinishCreateSelf, after construction, and until then the bars have an empty range.
 */
#include "LScrollerView.h"

#include <algorithm>

#include "LScrollBar.h"
#include "LStream.h"
#include "Regions.h"
#include "StRegion.h"
#include "UDrawingState.h"
#include "XPort.h"

namespace {
constexpr int16_t kDefaultBarThickness = 16;
const RGBColor kInactiveBorder = {0x5294, 0x5294, 0x5294};

// A scroll position in pixels from one in scroll units, kept in 32 bits.
int32_t UnitsToPixels(int32_t units, int32_t unit) {
  // Multiplied in 64 bits, so 300000000 units of 16 pixels give 2147483647 instead of wrapping
  // round.
  int64_t pixels = int64_t(units) * unit;
  return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, pixels)));
}
}  // namespace

LScrollerView::LScrollerView(LStream* stream)
    : LView(stream),
      mScrollingView(nullptr),
      mVerticalBar(nullptr),
      mHorizontalBar(nullptr),
      mScrollingViewID(kPaneIDUndefined),
      mBarThickness(kDefaultBarThickness),
      mScrollingItself(false) {
  // The view record's image width carries the bar thickness.
  int16_t thickness = int16_t(uint32_t(mImageSize.width) & 0xFFFF);
  // 0, 1 and negative widths fall back to 16. The image width is then set to 1, as it has served
  // as a thickness and not as a size.
  mBarThickness = thickness <= 1 ? kDefaultBarThickness : thickness;
  mImageSize.width = 1;

  // The reads must keep the order of the record: four margins, the view's ID, then the live flag.
  int16_t left = int16_t(stream->ReadBigEndian16());
  int16_t right = int16_t(stream->ReadBigEndian16());
  int16_t top = int16_t(stream->ReadBigEndian16());
  int16_t bottom = int16_t(stream->ReadBigEndian16());
  mScrollingViewID = PaneIDT(stream->ReadBigEndian32());
  uint8_t live = 0;
  stream->ReadBlock(&live, 1);
  MakeScrollBars(left, right, top, bottom, live != 0);
}

LScrollerView::~LScrollerView() = default;

// A negative left or top margin means no bar on that axis. In a 200 by 100 frame with thickness
// 16, left 0 and right 15 give a horizontal bar 185 wide whose top is at 84. The scroll position
// is added because a pane's place is given in image coordinates.
void LScrollerView::MakeScrollBars(int16_t left, int16_t right, int16_t top, int16_t bottom, bool live) {
  // Places within the scroller's frame, in its image's coordinates.
  SPoint32 scroll;
  GetScrollPosition(scroll);
  const int16_t width = mFrameSize.width, height = mFrameSize.height, t = mBarThickness;
  try {
    if (left >= 0) {
      SPaneInfo info{kHorizontalBarID, int16_t(width - left - right), t, true, true, {1, 0, 1, 1},
                     scroll.h + left, scroll.v + height - t, 0, this};
      mHorizontalBar = new LScrollBar(info, 0, 0, 0, 0, live, LScrollBar::kStandardLookID);
      mHorizontalBar->AddListener(this);
    }
    if (top >= 0) {
      SPaneInfo info{kVerticalBarID, t, int16_t(height - top - bottom), true, true, {0, 1, 1, 1},
                     scroll.h + width - t, scroll.v + top, 0, this};
      mVerticalBar = new LScrollBar(info, 0, 0, 0, 0, live, LScrollBar::kStandardLookID);
      mVerticalBar->AddListener(this);
    }
  } catch (...) {
    // An exception leaving the constructor means the scroller's destructor will not run, so bars
    // already made are deleted here; a null pointer does no harm.
    delete mHorizontalBar;
    delete mVerticalBar;
    mHorizontalBar = mVerticalBar = nullptr;
    throw;
  }
  // Building a bar made it the default attachable: attachments that follow
  // in the resource stream belong to the scroller.
  LAttachable::SetDefaultAttachable(this);
}

// ---------------------------------------------------------------------------
// The scrolled view

void LScrollerView::FinishCreateSelf() {
  // An unknown ID, or a pane that is not an LView, leaves the scroller without a view; scrolling
  // then does nothing.
  auto* view = dynamic_cast<LView*>(FindPaneByID(mScrollingViewID));
  if (view == nullptr) return;
  // Nothing draws while the view is installed.
  XPort* port = GetMacPort();
  StVisRgn noDrawing(port != nullptr ? port : UQDGlobals::GetCurrentPort());
  InstallView(view);
}

void LScrollerView::InstallView(LView* scrollingView) {
  mScrollingView = scrollingView;
  AdjustScrollBars();
}

void LScrollerView::RemoveSubPane(LPane* sub) {
  // The pointers are dropped before the base class lets the pane go, so later messages and
  // adjustments do not reach a removed pane.
  if (sub == mScrollingView) mScrollingView = nullptr;
  if (sub == mVerticalBar) mVerticalBar = nullptr;
  if (sub == mHorizontalBar) mHorizontalBar = nullptr;
  LView::RemoveSubPane(sub);
}

// With thickness 16, a 200 by 100 frame and both bars, the area runs from (1, 1) to right 184 and
// bottom 84, exactly where the bars begin.
void LScrollerView::ExpandSubPane(LPane* sub, bool horizontal, bool vertical) {
  // Inside the border; a bar across an axis takes its thickness less the
  // border's pixel, so the view meets the bar.
  int16_t inset = int16_t(mBarThickness - 1);
  Rect area{1, 1, int16_t(mFrameSize.height - 1), int16_t(mFrameSize.width - 1)};
  if (mVerticalBar != nullptr) area.right = int16_t(area.right - inset);
  if (mHorizontalBar != nullptr) area.bottom = int16_t(area.bottom - inset);
  FitSubPane(sub, horizontal, vertical, area);
}

void LScrollerView::SubImageChanged(LView* subView) {
  if (subView == mScrollingView) AdjustScrollBars();
}

// ---------------------------------------------------------------------------
// The bars

void LScrollerView::AdjustScrollBars() {
  if (mScrollingView == nullptr) {
    for (LScrollBar* bar : {mVerticalBar, mHorizontalBar}) {
      if (bar == nullptr) continue;
      bar->SetMinValue(0);
      bar->SetMaxValue(0);
    }
    return;
  }
  // While a scroll started here is running, the view's position may be halfway; the bars must not
  // be set from it.
  if (mScrollingItself) return;
  SPoint32 unit, position;
  SDimension16 frame;
  SDimension32 image;
  mScrollingView->GetScrollUnit(unit);
  mScrollingView->GetFrameSize(frame);
  mScrollingView->GetImageSize(image);
  mScrollingView->GetScrollPosition(position);
  // The unit is never below 1.
  if (mVerticalBar != nullptr) {
    // An image 1000 high in a frame of 200, scrolled to 320 with a unit of 16, gives total 62,
    // page 12 and position 20. Division drops any part of a unit.
    mVerticalBar->SetScrollInfo(image.height / unit.v, frame.height / unit.v, position.v / unit.v);
  }
  if (mHorizontalBar != nullptr) {
    mHorizontalBar->SetScrollInfo(image.width / unit.h, frame.width / unit.h, position.h / unit.h);
  }
}

void LScrollerView::ListenToMessage(int32_t message, void* parameter) {
  switch (message) {
    case kMsgScrollAction: {
      const auto* action = static_cast<const SScrollAction*>(parameter);
      // A thumb action carries an absolute value, while arrows and pages carry a part whose step
      // is worked out here from the view's frame.
      if (action->part == kScrollPartThumb) {
        ThumbScroll(action->scrollBar, action->value);
      } else if (action->scrollBar != nullptr && action->scrollBar == mHorizontalBar) {
        HorizScroll(action->part);
      } else if (action->scrollBar != nullptr && action->scrollBar == mVerticalBar) {
        VertScroll(action->part);
      }
      break;
    }
    case kMsgScrollThumbDone: {
      auto* bar = static_cast<LScrollBar*>(parameter);
      // The view is first brought to the bar's final value, and the bars are then read back from
      // where the view really ended up.
      ThumbScroll(bar, bar->GetValue());
      AdjustScrollBars();
      break;
    }
    case kMsgScrollPartDone:
      AdjustScrollBars();
      break;
    default:
      break;
  }
}

template <class Scroll>
void LScrollerView::ScrollItself(Scroll scroll) {
  // The scroll calls back (SubImageChanged) before it has finished.
  bool wasScrolling = mScrollingItself;
  mScrollingItself = true;
  try {
    scroll();
  } catch (...) {
    mScrollingItself = wasScrolling;
    throw;
  }
  mScrollingItself = wasScrolling;
}

// The other axis keeps its pixel position, so a value of 20 on the vertical bar with a unit of 16
// goes to v 320 and leaves h alone. A bar that is neither of the scroller's own is ignored.
void LScrollerView::ThumbScroll(LScrollBar* bar, int32_t value) {
  if (mScrollingView == nullptr || bar == nullptr) return;
  SPoint32 position, unit;
  mScrollingView->GetScrollPosition(position);
  mScrollingView->GetScrollUnit(unit);
  if (bar == mHorizontalBar) {
    position.h = UnitsToPixels(value, unit.h);
  } else if (bar == mVerticalBar) {
    position.v = UnitsToPixels(value, unit.v);
  } else {
    return;
  }
  ScrollItself([&] { mScrollingView->ScrollPinnedImageTo(position.h, position.v, true); });
}

void LScrollerView::PartScroll(int16_t part, bool vertical) {
  if (mScrollingView == nullptr) return;
  SPoint32 units;
  SDimension16 frame;
  mScrollingView->GetScrollUnit(units);
  mScrollingView->GetFrameSize(frame);
  int32_t unit = vertical ? units.v : units.h;
  int32_t page = (vertical ? frame.height : frame.width) / unit;
  int32_t n = 0;
  switch (part) {
    case kScrollPartUpArrow:
      n = -1;
      break;
    case kScrollPartDownArrow:
      n = 1;
      break;
    case kScrollPartPageUp:
      // A page step is one unit less than the frame shows, so the last line stays in sight: with
      // 12 units showing, 11 are moved, 176 pixels at a unit of 16. Frames of one unit or less
      // would give no move or the wrong direction, so they step by one.
      n = 1 - page;
      if (n >= 0) n = -1;
      break;
    case kScrollPartPageDown:
      n = page - 1;
      if (n <= 0) n = 1;
      break;
    default:
      break;
  }
  if (n == 0) return;
  int32_t pixels = UnitsToPixels(n, unit);
  LScrollBar* bar = vertical ? mVerticalBar : mHorizontalBar;
  ScrollItself([&] {
    // The bar is moved by hand because a part action does not change its value, and
    // AdjustScrollBars is held off during the scroll.
    if (bar != nullptr) bar->IncrementValue(n);
    mScrollingView->ScrollPinnedImageBy(vertical ? 0 : pixels, vertical ? pixels : 0, true);
  });
}

void LScrollerView::VertScroll(int16_t part) { PartScroll(part, true); }

void LScrollerView::HorizScroll(int16_t part) { PartScroll(part, false); }

// ---------------------------------------------------------------------------
// Size, drawing and states

void LScrollerView::ResizeFrameBy(int16_t dw, int16_t dh, bool refresh) {
  // The base class resizes first, so the bars are then computed from the new frame of the scrolled
  // view. The scroller's own image grows by the same amounts as its frame.
  LView::ResizeFrameBy(dw, dh, refresh);
  {
    StVisRgn noDrawing(GetMacPort());
    AdjustScrollBars();
  }
  ResizeImageBy(dw, dh, false);
}

void LScrollerView::DrawSelf() {
  Rect frame;
  if (!CalcLocalFrameRect(frame)) return;
  StColorPenState saved;
  PenNormal();
  // The line lies in the outermost pixel of the frame, which ExpandSubPane keeps free.
  RGBForeColor(IsActive() ? &Color_Black : &kInactiveBorder);
  MacFrameRect(&frame);
}

void LScrollerView::ActivateSelf() { InvalidateBorder(); }

void LScrollerView::DeactivateSelf() { InvalidateBorder(); }

// Only the border's colour depends on the active state, so just a ring one pixel wide is
// invalidated, the frame less its inset by 1; the scrolled view inside need not be redrawn.
void LScrollerView::InvalidateBorder() {
  Rect frame;
  if (!CalcPortFrameRect(frame)) return;
  StRegion ring(frame);
  Rect inside = frame;
  MacInsetRect(&inside, 1, 1);
  StRegion inner(inside);
  DiffRgn(ring, inner, ring);
  InvalPortRgn(ring);
}
