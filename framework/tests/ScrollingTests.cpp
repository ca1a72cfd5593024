#include <gtest/gtest.h>

#include "Captured.h"
#include "LView.h"
#include "PaneProbes.h"
#include "Regions.h"
#include "StRegion.h"
#include "TestTopView.h"

namespace {
// White, with a blue band at image columns 20 to 29.
class StripeView : public LView {
 public:
  using LView::LView;
  void DrawSelf() override {
    Rect frame;
    CalcLocalFrameRect(frame);
    RGBColor white = Rgb8(255, 255, 255), blue = Rgb8(0, 0, 255);
    RGBForeColor(&white);
    PaintRect(&frame);
    Point left, right;
    ImageToLocalPoint(SPoint32{20, 0}, left);
    ImageToLocalPoint(SPoint32{30, 0}, right);
    Rect band{frame.top, left.h, frame.bottom, right.h};
    RGBForeColor(&blue);
    PaintRect(&band);
  }
};
}  // namespace

TEST(PinnedScrolling, NoImageEdgeCrossesTheMatchingFrameEdge) {
  struct Case {
    int32_t imageH;  // image location; the frame spans 0 to 100
    int32_t imageWidth;
    int32_t delta;
    int32_t scrolled;  // 0: answers false
  } cases[] = {
      {-150, 300, 100, 50},   // the image's end meets the frame's end
      {-150, 300, -200, -150},  // its start meets the frame's start
      {-150, 300, 30, 30},    {-150, 300, -30, -30}, {-150, 300, 0, 0},
      {0, 300, -1, 0},        // the start on the frame's start
      {-200, 300, 1, 0},      // the end on the frame's end
      {10, 60, 20, 10},       // a narrow image inside: its start lands on the frame's start
      {10, 60, 5, 5},         {10, 60, -10, 0},
      {-20, 60, 10, 0},       // hanging out at the start
      {-20, 60, -30, -20},
  };
  TestTopView top(200, 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.imageH << " " << c.imageWidth << " " << c.delta);
    ProbeView* view = AddView(&top, 0, 0, 100, 80, c.imageWidth, 80);
    view->ScrollImageTo(-c.imageH, 0, false);
    int32_t before = ScrollOf(*view).h;
    EXPECT_EQ(view->ScrollPinnedImageBy(c.delta, 0, false), c.scrolled != 0);
    EXPECT_EQ(ScrollOf(*view).h - before, c.scrolled);
    EXPECT_EQ(ScrollOf(*view).v, 0);
    delete view;
  }
}

TEST(PinnedScrolling, BackToTheStartThenNoFurtherAndVertically) {
  TestTopView top(200, 200);
  ProbeView* view = AddView(&top, 0, 0, 100, 80, 300, 200);
  view->ScrollImageTo(150, 100, false);
  EXPECT_TRUE(view->ScrollPinnedImageBy(-200, 0, false));
  EXPECT_EQ(ScrollOf(*view).h, 0);
  EXPECT_FALSE(view->ScrollPinnedImageBy(-1, 0, false));
  // Vertically the image's end lies 20 below the frame's end: 50 is pinned to 20.
  EXPECT_TRUE(view->ScrollPinnedImageBy(0, 50, false));
  EXPECT_EQ(ScrollOf(*view).v, 120);
  EXPECT_TRUE(view->ScrollPinnedImageTo(40, 0, false));
  EXPECT_EQ(ScrollOf(*view).h, 40);
  EXPECT_EQ(ScrollOf(*view).v, 0);
  EXPECT_EQ(view->CalcPinnedScrollDelta(0, 0, 100, -50, 250), 0);
}

TEST(AutoScrolling, OneUnitTowardAPointOutsideTheFrame) {
  TestWindow w(150, 120);
  TestTopView top(150, 120, w);
  ProbeView* view = AddView(&top, 10, 10, 100, 80, 300, 200);
  view->SetScrollUnit(SPoint32{16, 10});
  view->ScrollImageTo(32, 20, false);
  Rect frame;
  ASSERT_TRUE(view->CalcLocalFrameRect(frame));
  int16_t middleV = int16_t(frame.top + 5);

  EXPECT_TRUE(view->AutoScrollImage(Point{middleV, int16_t(frame.left - 1)}));
  EXPECT_EQ(ScrollOf(*view).h, 16);
  EXPECT_EQ(ScrollOf(*view).v, 20);
  ASSERT_TRUE(view->CalcLocalFrameRect(frame));
  EXPECT_FALSE(view->AutoScrollImage(Point{middleV, frame.left}));  // on the edge
  EXPECT_FALSE(view->AutoScrollImage(Point{middleV, frame.right}));
  EXPECT_EQ(ScrollOf(*view).h, 16);
  EXPECT_TRUE(view->AutoScrollImage(Point{int16_t(frame.bottom + 1), int16_t(frame.right + 1)}));
  EXPECT_EQ(ScrollOf(*view).h, 32);
  EXPECT_EQ(ScrollOf(*view).v, 30);
  // Pinned: an image whose start lies on the frame's start stays.
  view->ScrollImageTo(0, 0, false);
  ASSERT_TRUE(view->CalcLocalFrameRect(frame));
  EXPECT_FALSE(view->AutoScrollImage(Point{middleV, int16_t(frame.left - 1)}));
  EXPECT_EQ(ScrollOf(*view).h, 0);
  EXPECT_TRUE(Captured::Boxes().empty());
}

TEST(ImageScrolling, MovesTheBitsThatStayAndInvalidatesTheUncoveredStrip) {
  TestWindow w(120, 90);
  TestTopView top(120, 90, w);
  ProbeView* container = AddView(&top, 0, 0, 120, 90, 120, 90);
  auto* stripes = new StripeView(PaneInfo(container, 10, 5, 100, 80), ViewInfo(300, 80));
  stripes->FinishCreate();
  ProbePane* moving = AddPane(stripes, 50, 10, 10, 10);
  ProbePane* bound = AddPane(stripes, 70, 10, 10, 10, {1, 1, 0, 0});
  top.Paint();
  ASSERT_EQ(top.Pixel(30, 40), 0x0000FFu);
  ASSERT_EQ(top.Pixel(29, 40), 0xFFFFFFu);
  ASSERT_EQ(top.Pixel(40, 40), 0xFFFFFFu);
  top.Forget();
  container->subImageChanges = 0;

  stripes->ScrollImageBy(5, 0, true);
  // The band moved left with the pixels; nothing else was drawn.
  EXPECT_EQ(top.Pixel(25, 40), 0x0000FFu);
  EXPECT_EQ(top.Pixel(34, 40), 0x0000FFu);
  EXPECT_EQ(top.Pixel(35, 40), 0xFFFFFFu);
  EXPECT_EQ(top.Pixel(24, 40), 0xFFFFFFu);
  EXPECT_TRUE(top.InvalidIs(Rect{5, 105, 85, 110}));
  EXPECT_EQ(ScrollOf(*stripes).h, 5);
  EXPECT_EQ(Where(*moving).h, 10 + 50 - 5);
  EXPECT_EQ(Where(*bound).h, 10 + 70);
  EXPECT_EQ(container->subImageChanges, 1);
  EXPECT_EQ(container->lastChangedSubImage, stripes);

  // A scroll of a whole revealed width moves no bits: the view is redrawn.
  top.Forget();
  stripes->ScrollImageBy(100, 0, true);
  EXPECT_TRUE(top.InvalidIs(Rect{5, 10, 85, 110}));
  EXPECT_EQ(top.Pixel(25, 40), 0x0000FFu);  // not moved
  // A zero scroll still updates and tells the container.
  top.Forget();
  stripes->ScrollImageBy(0, 0, true);
  EXPECT_EQ(container->subImageChanges, 3);
  EXPECT_TRUE(top.InvalidIs(Rect{0, 0, 0, 0}));
  EXPECT_TRUE(Captured::Boxes().empty());
  // A hidden view only moves its image.
  stripes->Hide();
  top.Forget();
  stripes->ScrollImageBy(5, 5, true);
  EXPECT_EQ(top.InvalCalls(), 0);
  EXPECT_EQ(ScrollOf(*stripes).v, 5);
}

TEST(ImageScrolling, WithoutRefreshNothingIsDrawnOrInvalidated) {
  TestTopView top(200, 200);
  ProbeView* container = AddView(&top, 0, 0, 200, 200, 200, 200);
  ProbeView* view = AddView(container, 10, 10, 100, 80, 300, 200);
  ProbePane* pane = AddPane(view, 20, 20, 10, 10, {1, 0, 0, 0});
  top.Forget();
  container->subImageChanges = 0;
  view->ScrollImageBy(5, 3, false);
  EXPECT_EQ(top.InvalCalls(), 0);
  EXPECT_EQ(Where(*pane).h, 30);  // bound left: stays on that axis
  EXPECT_EQ(Where(*pane).v, 30 - 3);
  EXPECT_EQ(container->subImageChanges, 1);
  view->SetScrollUnit(SPoint32{0, -3});
  SPoint32 unit;
  view->GetScrollUnit(unit);
  EXPECT_EQ(unit.h, 1);
  EXPECT_EQ(unit.v, 1);
  EXPECT_EQ(container->subImageChanges, 2);
}

TEST(Panels, FrameSizedPanelsRowByRow) {
  TestTopView top(200, 200);
  ProbeView* view = AddView(&top, 0, 0, 100, 80, 300, 200);
  uint32_t across = 0, down = 0;
  view->CountPanels(across, down);
  EXPECT_EQ(across, 3u);
  EXPECT_EQ(down, 3u);
  EXPECT_TRUE(view->ScrollToPanel(PanelSpec{3, 3, 0}));
  EXPECT_EQ(ScrollOf(*view).h, 200);
  EXPECT_EQ(ScrollOf(*view).v, 160);
  for (PanelSpec bad : {PanelSpec{4, 1, 0}, PanelSpec{1, 4, 0}, PanelSpec{0, 1, 0}}) {
    EXPECT_FALSE(view->ScrollToPanel(bad));
    EXPECT_EQ(ScrollOf(*view).h, 200);
  }
  EXPECT_TRUE(view->ScrollToPanel(PanelSpec{1, 2, 0}));
  EXPECT_EQ(ScrollOf(*view).h, 0);
  EXPECT_EQ(ScrollOf(*view).v, 80);
  view->ResizeImageTo(300, 0, false);
  view->CountPanels(across, down);
  EXPECT_EQ(down, 1u);

  // A panel is printed like a paint of that part of the image.
  view->colour = 0xFF0000;
  view->ResizeImageTo(300, 200, false);
  top.Forget();
  view->PrintPanel(PanelSpec{2, 1, 0}, nullptr);
  EXPECT_EQ(ScrollOf(*view).h, 100);
  EXPECT_EQ(view->draws, 1);
  EXPECT_EQ(top.Bitmap()->CountAll(0xFF0000), 100 * 80);
  EXPECT_FALSE(view->ScrollToPanel(PanelSpec{9, 9, 0}));
  view->PrintPanel(PanelSpec{9, 9, 0}, nullptr);
  EXPECT_EQ(view->draws, 1);
  EXPECT_EQ(top.InvalCalls(), 0);
  ProbePane plain;
  plain.CountPanels(across, down);
  EXPECT_EQ(across, 1u);
  EXPECT_TRUE(plain.ScrollToPanel(PanelSpec{5, 5, 0}));
}

TEST(ReconcileOverhang, ShrinkingAnImageScrolledToItsEndScrollsBack) {
  TestTopView top(200, 200);
  ProbeView* container = AddView(&top, 0, 0, 200, 200, 200, 200);
  ProbeView* view = AddView(container, 0, 0, 100, 80, 300, 200, kPaneIDUndefined, true);
  view->ScrollImageTo(200, 120, false);
  container->subImageChanges = 0;
  view->ResizeImageTo(250, 150, false);
  EXPECT_EQ(ScrollOf(*view).h, 150);
  EXPECT_EQ(ScrollOf(*view).v, 70);
  EXPECT_GE(container->subImageChanges, 1);
  view->ResizeImageTo(60, 50, false);  // smaller than the frame
  EXPECT_EQ(ScrollOf(*view).h, 0);
  EXPECT_EQ(ScrollOf(*view).v, 0);
  // Space before the image's start is left as it is.
  view->ResizeImageTo(300, 200, false);
  view->ScrollImageTo(-20, -10, false);
  view->ResizeImageTo(290, 190, false);
  EXPECT_EQ(ScrollOf(*view).h, -20);
  EXPECT_EQ(ScrollOf(*view).v, -10);
  // A frame that grows past the image's end scrolls it back too.
  view->ScrollImageTo(200, 110, false);
  view->ResizeFrameBy(20, 0, false);
  EXPECT_EQ(ScrollOf(*view).h, 290 - 120);
}

TEST(ReconcileOverhang, OffResizingNeverScrolls) {
  TestTopView top(200, 200);
  ProbeView* view = AddView(&top, 0, 0, 100, 80, 300, 200);
  view->ScrollImageTo(200, 120, false);
  view->ResizeImageTo(150, 100, false);
  EXPECT_EQ(ScrollOf(*view).h, 200);
  EXPECT_EQ(ScrollOf(*view).v, 120);
  SDimension32 size;
  view->GetImageSize(size);
  EXPECT_EQ(size.width, 150);
  view->ResizeImageBy(-50, 10, false);
  view->GetImageSize(size);
  EXPECT_EQ(size.width, 100);
  EXPECT_EQ(size.height, 110);
}
