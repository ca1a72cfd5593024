// Scroller views: a view that frames one scrolled view, draws a one-pixel
// border around it and may carry a horizontal bar along its bottom edge and a
// vertical one along its right edge. It keeps the bars' ranges in step with
// the scrolled view's image, frame, scroll position and scroll unit, and
// turns what the bars report into pinned scrolls of the scrolled view.
#pragma once

#include <cstdint>

#include "LBroadcaster.h"
#include "LView.h"

class LScrollBar;

class LScrollerView : public LView, public LListener {
 public:
  // The view records, then 13 bytes (big-endian): the horizontal bar's left
  // and right indents, the vertical bar's top and bottom indents (16 bits
  // each; a negative first indent: no such bar), the scrolled view's pane ID
  // (32 bits) and live scrolling (a byte). The view record's image width is
  // the bar thickness (1 or less: 16); the image width becomes 1. The bars
  // are made here; the scrolled view is installed by FinishCreateSelf.
  explicit LScrollerView(LStream* stream);
  ~LScrollerView() override;

  void ResizeFrameBy(int16_t dw, int16_t dh, bool refresh) override;
  // The border: black while active, else grey.
  void DrawSelf() override;
  // Installs the pane of the scrolled view's ID when it is a view.
  void FinishCreateSelf() override;
  void ActivateSelf() override;
  void DeactivateSelf() override;
  void SubImageChanged(LView* subView) override;
  // A scrolled view asking for the scroller's size gets the inside of the
  // border less the bar across that axis.
  void ExpandSubPane(LPane* sub, bool horizontal, bool vertical) override;
  // A sub-pane that leaves is no longer the scrolled view or a bar.
  void RemoveSubPane(LPane* sub) override;

  virtual void InstallView(LView* scrollingView);
  // Each bar gets the scrolled view's image, frame and position in scroll
  // units; without a scrolled view the range 0..0. Nothing while the
  // scroller itself scrolls.
  virtual void AdjustScrollBars();
  void ListenToMessage(int32_t message, void* parameter) override;
  // A press on an arrow or page part: a page is the frame less one unit,
  // at least one unit.
  virtual void VertScroll(int16_t part);
  virtual void HorizScroll(int16_t part);
  // Scrolls the view so that the bar shows the value.
  virtual void ThumbScroll(LScrollBar* bar, int32_t value);

  LView* GetScrollingView() const { return mScrollingView; }
  LScrollBar* GetVerticalBar() const { return mVerticalBar; }
  LScrollBar* GetHorizontalBar() const { return mHorizontalBar; }
  int16_t GetBarThickness() const { return mBarThickness; }

  // Pane IDs of the bars a scroller makes.
  static constexpr PaneIDT kHorizontalBarID = -3;
  static constexpr PaneIDT kVerticalBarID = -4;

 protected:
  // The one-pixel ring of the border.
  virtual void InvalidateBorder();

  LView* mScrollingView;
  LScrollBar* mVerticalBar;
  LScrollBar* mHorizontalBar;
  PaneIDT mScrollingViewID;
  int16_t mBarThickness;
  bool mScrollingItself;  // AdjustScrollBars waits

 private:
  void MakeScrollBars(int16_t left, int16_t right, int16_t top, int16_t bottom, bool live);
  // Scrolls with the bars held back.
  template <class Scroll>
  void ScrollItself(Scroll scroll);
  // One part press along one axis.
  void PartScroll(int16_t part, bool vertical);
};
