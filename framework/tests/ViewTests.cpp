/*
 * Exercises LView in small trees of probe views and panes below a TestTopView. Making the top
 * first matters, because it becomes the default view and records read from a stream attach
 * themselves to that. The top keeps what the tree invalidates, so a test calls Forget just before
 * the step it checks, and Paint runs a whole drawing pass into a bitmap whose pixels can be
 * counted. The default view and the focused view are static and shared by all trees, which is why
 * some tests set them back by hand before going on.
 */
#include <gtest/gtest.h>

#include "LException.h"
#include "LStream.h"
#include "LView.h"
#include "PaneProbes.h"
#include "Regions.h"
#include "StRegion.h"
#include "TestTopView.h"
#include "Thrown.h"
#include "UMemoryFaults.h"

namespace {
// A view record (pane and view data) in the top view's image.
Record ViewRecord(int32_t left, int32_t top, int32_t scrollH, int32_t scrollV, int32_t unitH, int32_t unitV,
                  int16_t reconcile) {
  // The frame is always 100 by 80 and the image 300 by 200; only place, scroll position, units and
  // the reconcile value vary. With -1 as its last value the record goes into the default view, so
  // a top view has to exist before it is read.
  Record rec;
  rec.Pane(0x76696577, 100, 80, true, true, {}, left, top, 0, -1);  // 'view'
  rec.View(300, 200, scrollH, scrollV, unitH, unitV, reconcile);
  return rec;
}
}  // namespace

// ---------------------------------------------------------------------------
// Building

TEST(ViewRecord, ScrollUnitsBelowOneAndReconcileValues) {
  // A unit below 1 is raised to 1, so 0 and -5 both give 1. The overhang flag is on only for
  // exactly 1: neither 2, -1 nor 0x0101 sets it, so it is not a test for nonzero or for the low
  // byte.
  struct Case {
    int32_t unitH, unitV;
    int16_t reconcile;
    int32_t expectH, expectV;
    bool expectReconcile;
  } cases[] = {
      {0, -5, 2, 1, 1, false},
      {16, 10, 1, 16, 10, true},
      {1, 0, -1, 1, 1, false},
      {3, 4, 0x0101, 3, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unitH);
    TestTopView top(200, 200);
    Record rec = ViewRecord(0, 0, 0, 0, c.unitH, c.unitV, c.reconcile);
    ASSERT_EQ(rec.Size(), 56);
    LDataStream s(rec.Bytes().data(), rec.Size());
    auto* view = new ProbeView(&s);
    // The constructor has read the record to its last byte and no further, so a record after it in
    // the stream would start at the right place.
    EXPECT_EQ(s.GetMarker(), 56);
    SPoint32 unit;
    view->GetScrollUnit(unit);
    EXPECT_EQ(unit.h, c.expectH);
    EXPECT_EQ(unit.v, c.expectV);
    EXPECT_EQ(view->GetReconcileOverhang(), c.expectReconcile);
    SDimension32 image;
    view->GetImageSize(image);
    EXPECT_EQ(image.width, 300);
    EXPECT_EQ(image.height, 200);
    EXPECT_EQ(view->GetSuperView(), &top);
    // The panes that follow in the stream go into it.
    EXPECT_EQ(LPane::sDefaultView, view);
  }
}

TEST(ViewRecord, AScrolledRecordPlacesTheImageBehindTheFrame) {
  TestTopView top(200, 200);
  Record rec = ViewRecord(15, 25, 30, 40, 1, 1, 0);
  LDataStream s(rec.Bytes().data(), rec.Size());
  auto* view = new ProbeView(&s);
  EXPECT_EQ(Where(*view).h, 15);
  EXPECT_EQ(Where(*view).v, 25);
  // The image lies at the frame's place minus the scroll position, here (15 - 30, 25 - 40) = (-15,
  // -15). The port origin is that location negated.
  EXPECT_EQ(ImageAt(*view).h, 15 - 30);
  EXPECT_EQ(ImageAt(*view).v, 25 - 40);
  EXPECT_EQ(ScrollOf(*view).h, 30);
  EXPECT_EQ(ScrollOf(*view).v, 40);
  EXPECT_EQ(OriginOf(*view).h, 15);
  EXPECT_EQ(OriginOf(*view).v, 15);
  // SameRect takes top, left, bottom, right: the 100 by 80 frame at (15, 25), which lies wholly
  // within the top view.
  EXPECT_TRUE(SameRect(view->GetRevealedRect(), 25, 15, 105, 115));

  // A pane record after it lands in its image.
  Record paneRec;
  // The place in a record counts from the super view's image, not its frame. Reading the view made
  // it the default view, so this pane lands at (-15 + 50, -15 + 60) = (35, 45).
  paneRec.Pane(1, 10, 10, true, true, {}, 50, 60, 0, -1);
  LDataStream ps(paneRec.Bytes().data(), paneRec.Size());
  auto* pane = new ProbePane(&ps);
  EXPECT_EQ(pane->GetSuperView(), view);
  EXPECT_EQ(Where(*pane).h, -15 + 50);
  EXPECT_EQ(Where(*pane).v, -15 + 60);
}

TEST(ViewRecord, EveryTruncationThrowsAndLeavesNoView) {
  TestTopView top(200, 200);
  Record rec = ViewRecord(0, 0, 0, 0, 1, 1, 0);
  // Cuts the record at each length short of the whole. A cut near the end fails after the pane's
  // part has been read, so whatever was done by then must be undone: no sub pane is left in the
  // top and the default view is unchanged.
  for (int32_t n = 0; n < rec.Size(); ++n) {
    SCOPED_TRACE(n);
    LDataStream s(rec.Bytes().data(), n);
    EXPECT_EQ(ThrownCode([&] { delete new ProbeView(&s); }), readErr);
    EXPECT_EQ(top.GetSubPanes().GetCount(), 0u);
    EXPECT_EQ(LPane::sDefaultView, &top);
  }
}

TEST(ViewRecord, AllocationFailuresLeaveNoHalfBuiltView) {
  TestTopView top(200, 200);
  Record rec = ViewRecord(0, 0, 0, 0, 1, 1, 0);
  int failures = 0;
  // Each round lets skip allocations pass and fails the next two, one allocation later than the
  // round before. The loop ends at the first round that builds the view without meeting a failure;
  // the limit of 200 stops it if that never happens.
  for (int32_t skip = 0;; ++skip) {
    ASSERT_LT(skip, 200);
    SCOPED_TRACE(skip);
    LDataStream s(rec.Bytes().data(), rec.Size());
    ProbeView* view = nullptr;
    int32_t code = 0;
    bool injected = false;
    {
      StMemoryFaults fail(skip, 2);
      code = ThrownCode([&] { view = new ProbeView(&s); });
      // Fewer than two failures pending means at least one was used. It has to be read before fail
      // goes out of scope.
      injected = UMemoryFaults::Pending() < 2;
    }
    // A view may be built although an allocation failed. It must then be complete, and the loop
    // goes on, since later allocations have not been tried yet.
    if (view != nullptr) {
      EXPECT_EQ(top.GetSubPanes().GetCount(), 1u);
      EXPECT_EQ(LPane::sDefaultView, view);
      delete view;
      // The next record takes its super view from here, so it must be the top again and not the
      // view just deleted.
      LPane::sDefaultView = &top;
      if (!injected) break;
      continue;
    }
    ++failures;
    EXPECT_TRUE(code == memFullErr || code == err_NilPointer) << code;
    EXPECT_EQ(top.GetSubPanes().GetCount(), 0u);
    EXPECT_EQ(LPane::sDefaultView, &top);
  }
  EXPECT_GE(failures, 2);
}

// ---------------------------------------------------------------------------
// Coordinates

TEST(ViewCoordinates, PortOriginFollowsTheImageLocationWithinSixteenBits) {
  // The origin is the image location negated, made to fit sixteen bits. Up to 16384 it is kept;
  // above that only the low 14 bits stay, so 16385 becomes 1 and 20000 becomes 20000 - 16384 =
  // 3616. On the negative side it stops at -32768.
  struct Case {
    int32_t imageH;
    int16_t origin;
  } cases[] = {
      {-20000, 3616},   // 20000 AND 0x3FFF
      {40000, -32768},  // clamped
      {-16384, 16384}, {-16385, 1}, {32768, -32768}, {32767, -32767}, {0, 0}, {123, -123},
  };
  TestTopView top(200, 200);
  ProbeView* view = AddView(&top, 0, 0, 100, 80, 300, 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.imageH);
    view->ScrollImageTo(-c.imageH, 7, false);  // frame at 0: scroll position = -image location
    EXPECT_EQ(ImageAt(*view).h, c.imageH);
    EXPECT_EQ(OriginOf(*view).h, c.origin);
    EXPECT_EQ(OriginOf(*view).v, -(-7));
  }
}

TEST(ViewCoordinates, LocalAndImagePointsConvertBothWays) {
  TestTopView top(200, 200);
  ProbeView* view = AddView(&top, 10, 20, 100, 80, 100000, 300);
  // The larger scroll positions do not fit in a 16-bit Point, so the conversion has to go through
  // the origin. At 20000 the image is at 10 - 20000 = -19990 and the origin is 19990 - 16384 =
  // 3606. Port 10 is then local 3616, and 3616 - 3606 + 19990 gives image 20000 again.
  for (int32_t scroll : {0, 30, 16000, 20000, 40000, 70000}) {
    view->ScrollImageTo(scroll, 5, false);
    for (Point local : {Point{0, 0}, Point{-7, 13}, Point{25, 99}}) {
      SPoint32 image;
      view->LocalToImagePoint(local, image);
      SPoint32 expected{int32_t(local.h) - OriginOf(*view).h - ImageAt(*view).h,
                        int32_t(local.v) - OriginOf(*view).v - ImageAt(*view).v};
      EXPECT_EQ(image.h, expected.h);
      EXPECT_EQ(image.v, expected.v);
      Point back;
      view->ImageToLocalPoint(image, back);
      EXPECT_EQ(back.h, local.h);
      EXPECT_EQ(back.v, local.v);
    }
    // The frame's top left shows the scroll position.
    Point topLeft{20, 10};
    view->PortToLocalPoint(topLeft);
    SPoint32 image;
    view->LocalToImagePoint(topLeft, image);
    EXPECT_EQ(image.h, scroll);
    EXPECT_EQ(image.v, 5);
    view->LocalToPortPoint(topLeft);
    EXPECT_EQ(topLeft.h, 10);
  }
}

TEST(ViewCoordinates, ImageRectsMustOverlapTheFrameStrictly) {
  TestTopView top(200, 200);
  ProbeView* view = AddView(&top, 10, 20, 100, 80, 300, 200);
  // The frame shows image columns 50 to 150 and rows 0 to 80. Rectangles that only touch an edge
  // do not count, while a point on the left or top edge is inside and one on the right edge is
  // outside.
  view->ScrollImageTo(50, 0, false);  // image location (-40, 20); frame right 110 is image 150
  EXPECT_FALSE(view->ImageRectIntersectsFrame(150, 0, 170, 10));
  EXPECT_TRUE(view->ImageRectIntersectsFrame(149, 0, 170, 10));
  EXPECT_FALSE(view->ImageRectIntersectsFrame(0, 0, 50, 10));  // right edge on the frame's left
  EXPECT_TRUE(view->ImageRectIntersectsFrame(0, 0, 51, 10));
  EXPECT_FALSE(view->ImageRectIntersectsFrame(60, 80, 70, 90));  // top on the bottom edge
  EXPECT_TRUE(view->ImagePointIsInFrame(50, 0));
  EXPECT_FALSE(view->ImagePointIsInFrame(49, 0));
  EXPECT_FALSE(view->ImagePointIsInFrame(150, 0));
}

// ---------------------------------------------------------------------------
// Moving and revealing

TEST(ViewPlacement, MovingByNothingDoesNothingAndMovingCarriesTheTree) {
  TestTopView top(200, 200);
  ProbeView* view = AddView(&top, 10, 10, 50, 50, 200, 200);
  view->ScrollImageTo(20, 30, false);
  ProbeView* inner = AddView(view, 30, 40, 60, 60);
  ProbePane* pane = AddPane(inner, 5, 5, 10, 10);
  top.Forget();
  view->MoveBy(0, 0, true);
  EXPECT_EQ(top.InvalCalls(), 0);

  view->MoveBy(7, 3, true);
  StRegion expected(10, 10, 60, 60);  // the old and the new revealed rect
  StRegion moved(17, 13, 67, 63);
  // Two overlapping squares that are offset from each other do not make a rectangle, so the
  // regions are compared instead of using InvalidIs.
  MacUnionRgn(expected, moved, expected);
  EXPECT_TRUE(EqualRgn(top.Invalid(), expected));
  EXPECT_EQ(top.InvalCalls(), 2);
  EXPECT_EQ(ScrollOf(*view).h, 20);
  EXPECT_EQ(ScrollOf(*view).v, 30);
  // The inner view keeps its place in the image and shifts with the frame: 10 - 20 + 30 + 7 = 27.
  // The scroll position is unchanged.
  EXPECT_EQ(Where(*inner).h, 10 - 20 + 30 + 7);
  EXPECT_EQ(Where(*pane).h, 10 - 20 + 30 + 5 + 7);
  EXPECT_EQ(Where(*pane).v, 10 - 30 + 40 + 5 + 3);
  // The inner view reaches out of its container: it is revealed only within.
  EXPECT_TRUE(SameRect(inner->GetRevealedRect(), 23, 27, 63, 67));
}

TEST(ViewPlacement, AViewBeyondItsContainersEdgeRevealsNothing) {
  TestTopView top(200, 200);
  ProbeView* container = AddView(&top, 0, 0, 100, 50);
  ProbeView* below = AddView(container, 10, 60, 50, 20);  // overlaps it across, not down
  below->colour = 0xFF0000;
  const Rect& revealed = below->GetRevealedRect();
  // The container ends at 50 and the view starts at 60, so a plain intersection would have a
  // height of -10. It must come out as empty, not inside out, or refreshing and scrolling would
  // work with a reversed rectangle.
  EXPECT_EQ(revealed.bottom - revealed.top, 0);
  EXPECT_GE(revealed.right, revealed.left);
  top.Forget();
  below->Refresh();
  EXPECT_TRUE(top.InvalidIs(Rect{0, 0, 0, 0}));
  below->ScrollImageBy(3, 0, true);
  EXPECT_TRUE(top.InvalidIs(Rect{0, 0, 0, 0}));
  top.Paint();
  EXPECT_EQ(top.Bitmap()->CountAll(0xFF0000), 0);
  // Moved up into the container it shows again.
  below->MoveBy(0, -30, false);
  EXPECT_TRUE(SameRect(below->GetRevealedRect(), 30, 10, 50, 60));
}

TEST(ViewPlacement, SavedPlacesOfATreeComeBack) {
  TestTopView top(200, 200);
  ProbeView* view = AddView(&top, 10, 10, 50, 50, 200, 200);
  ProbePane* pane = AddPane(view, 30, 40, 10, 10);
  LHandleStream place;
  view->SavePlace(&place);
  // A pane saves 12 bytes and a view 8 more, followed by its panes: 32 bytes for this tree.
  EXPECT_EQ(place.GetLength(), 12 + 8 + 12);
  view->ScrollImageTo(15, 5, false);
  view->MoveBy(9, 9, false);
  view->ResizeFrameBy(20, 20, false);
  top.Forget();
  // Saving leaves the marker at the end of the stream, so it goes back to the start before
  // reading.
  place.SetMarker(0, streamFrom_Start);
  view->RestorePlace(&place);
  EXPECT_EQ(Where(*view).h, 10);
  EXPECT_EQ(ScrollOf(*view).h, 0);
  EXPECT_EQ(ScrollOf(*view).v, 0);
  EXPECT_EQ(Where(*pane).h, 40);
  EXPECT_EQ(Where(*pane).v, 50);
  // The frame is 50 by 50 again, so the size is restored along with the place and the scroll
  // position. Nothing is invalidated; redrawing is left to the caller.
  EXPECT_TRUE(SameRect(view->GetRevealedRect(), 10, 10, 60, 60));
  EXPECT_EQ(top.InvalCalls(), 0);
}

// ---------------------------------------------------------------------------
// Finding panes

TEST(ViewFinding, PanesAreFoundByIDDepthFirstAndTheViewFirst) {
  TestTopView top(200, 200);
  ProbeView* view = AddView(&top, 0, 0, 100, 100, 0, 0, 7);
  ProbeView* inner = AddView(view, 0, 0, 50, 50, 0, 0, 8);
  ProbePane* deep = AddPane(inner, 0, 0, 10, 10, {}, 9);
  ProbePane* later = AddPane(view, 60, 0, 10, 10, {}, 9);
  ProbePane* same = AddPane(view, 60, 20, 10, 10, {}, 7);
  // Two candidates have ID 7 and the view itself wins over its pane. For ID 9 the pane inside
  // inner comes before the later one directly in the view, because inner was added first and is
  // searched to its end.
  EXPECT_EQ(view->FindPaneByID(7), view);
  EXPECT_EQ(view->FindPaneByID(9), deep);
  EXPECT_EQ(top.FindPaneByID(8), inner);
  EXPECT_EQ(view->FindPaneByID(42), nullptr);
  (void)later;
  (void)same;
  EXPECT_EQ(view->GetValueForPaneID(42), 0);
  Str255 text = {2, 'h', 'i'};
  view->GetDescriptorForPaneID(42, text);
  // Without a pane of that ID the text is left as it was, while pane 9 exists and writes its own
  // empty descriptor over it.
  EXPECT_EQ(text[0], 2);
  view->GetDescriptorForPaneID(9, text);
  EXPECT_EQ(text[0], 0);
}

TEST(ViewFinding, TheDeepestVisiblePaneUnderAPoint) {
  TestTopView top(200, 200);
  ProbeView* view = AddView(&top, 0, 0, 100, 100);
  ProbePane* visible = AddPane(view, 10, 10, 30, 30);
  ProbeView* cover = AddView(view, 0, 0, 60, 60);
  ProbePane* inCover = AddPane(cover, 20, 20, 5, 5);
  // The cover was added last and so lies on top: at (15, 15) it hides the pane below it, although
  // both contain the point. The shallow search stops at the top's own sub pane, the view.
  EXPECT_EQ(top.FindDeepSubPaneContaining(22, 22), inCover);
  EXPECT_EQ(top.FindDeepSubPaneContaining(15, 15), cover);
  EXPECT_EQ(top.FindShallowSubPaneContaining(15, 15), view);
  cover->Hide();
  EXPECT_EQ(top.FindDeepSubPaneContaining(15, 15), visible);
  EXPECT_EQ(top.FindDeepSubPaneContaining(50, 50), view);
  EXPECT_EQ(top.FindDeepSubPaneContaining(150, 150), nullptr);
  // Hit testing wants enabled panes.
  visible->Disable();
  EXPECT_EQ(view->FindSubPaneHitBy(15, 15), nullptr);
  EXPECT_EQ(view->FindDeepSubPaneContaining(15, 15), visible);
}

// ---------------------------------------------------------------------------
// Focus and drawing

TEST(ViewFocus, RevealedWidthDecidesTheAnswerButTheFocusIsSetAnyway) {
  TestTopView top(200, 200);
  ProbeView* flat = AddView(&top, 10, 10, 50, 0);
  ProbeView* thin = AddView(&top, 10, 10, 0, 50);
  // Null drops the focus whichever view has it. Without this a focus left from before could answer
  // in place of the view being tested.
  LView::OutOfFocus(nullptr);
  EXPECT_TRUE(flat->FocusDraw());
  // A height of 0 still answers true and a width of 0 answers false, but both views get the focus,
  // so a false answer does not mean that the port was left alone.
  EXPECT_EQ(LView::GetInFocusView(), flat);
  LView::OutOfFocus(nullptr);
  EXPECT_FALSE(thin->FocusDraw());
  EXPECT_EQ(LView::GetInFocusView(), thin);
  // Focused already: the same answer at once.
  EXPECT_FALSE(thin->FocusDraw());
  LView::OutOfFocus(flat);  // not the focused view
  EXPECT_EQ(LView::GetInFocusView(), thin);
  LView::OutOfFocus(thin);
  EXPECT_EQ(LView::GetInFocusView(), nullptr);

  // A view in no window cannot focus.
  ProbeView loose;
  EXPECT_FALSE(loose.FocusDraw());
  EXPECT_EQ(LView::GetInFocusView(), nullptr);
}

TEST(ViewFocus, FocusSetsTheOriginAndClipsToTheRevealedRect) {
  TestTopView top(60, 60);
  ProbeView* outer = AddView(&top, 10, 10, 30, 30);
  ProbeView* view = AddView(outer, 20, 20, 30, 30, 100, 100);  // revealed (30, 30, 40, 40)
  view->ScrollImageTo(5, 5, false);
  LView::OutOfFocus(nullptr);
  ASSERT_TRUE(view->FocusDraw());
  RGBColor red = Rgb8(255, 0, 0);
  RGBForeColor(&red);
  Rect everything{-200, -200, 200, 200};
  PaintRect(&everything);
  // The view covers (30, 30) to (60, 60) and its container ends at 40, so 10 by 10 pixels remain.
  // The second count shows that all 100 lie there.
  EXPECT_EQ(top.Bitmap()->CountAll(0xFF0000), 100);
  EXPECT_EQ(top.Bitmap()->Count(0xFF0000, 30, 30, 40, 40), 100);
  // Local (0, 0) is the image's (0, 0): the view's top left shows image (5, 5).
  Rect imageOrigin{5, 5, 6, 6};
  RGBColor blue = Rgb8(0, 0, 255);
  RGBForeColor(&blue);
  PaintRect(&imageOrigin);
  EXPECT_EQ(top.Pixel(30, 30), 0x0000FFu);
}

TEST(ViewDrawing, ARegionThatMissesTheViewDrawsNothing) {
  TestTopView top(60, 60);
  ProbeView* view = AddView(&top, 10, 10, 20, 20);
  view->colour = 0xFF0000;
  StRegion elsewhere(40, 40, 50, 50);
  top.Paint();
  ASSERT_EQ(view->draws, 1);
  top.Bitmap()->Fill(0xFFFFFF);
  // With the focus dropped first, the check after Draw shows that a missed region returns before
  // the view focuses at all.
  LView::OutOfFocus(nullptr);
  view->Draw(elsewhere);
  EXPECT_EQ(view->draws, 1);
  EXPECT_EQ(LView::GetInFocusView(), nullptr);
  // The port's update region counts too.
  Rect update{40, 40, 50, 50};
  top.Paint(&update);
  EXPECT_EQ(view->draws, 1);
  EXPECT_EQ(top.Bitmap()->CountAll(0xFF0000), 0);
  // A hidden view is not drawn, nor are its panes.
  ProbePane* inside = AddPane(view, 0, 0, 5, 5);
  // The new pane has not been drawn yet, so its count staying at 0 shows that hiding the view
  // keeps its panes from drawing too.
  view->Hide();
  top.Paint();
  EXPECT_EQ(view->draws, 1);
  EXPECT_EQ(inside->draws, 0);
}

TEST(ViewDrawing, TheUpdateRegionIsSeenOnlyWhileDrawing) {
  TestTopView top(60, 60);
  ProbeView* view = AddView(&top, 10, 10, 20, 20, 100, 100);
  view->ScrollImageTo(3, 4, false);
  // The caller owns the region it gets and has to delete it, even when it is empty as it is here
  // outside a paint.
  HRGN local = view->GetLocalUpdateRgn();
  EXPECT_TRUE(EmptyRgn(local));
  DeleteObject(local);

  // While it draws, its panes see the area being drawn in local coordinates.
  struct Peek : ProbePane {
    using ProbePane::ProbePane;
    // Records the update area at the one moment it can be seen, in the middle of a paint.
    void DrawSelf() override {
      HRGN r = GetLocalUpdateRgn();
      MacGetRgnBox(r, &seen);
      DeleteObject(r);
    }
    Rect seen{};
  };
  auto* peek = new Peek(PaneInfo(view, 10, 10, 5, 5));
  peek->FinishCreate();
  Rect update{12, 12, 40, 40};
  top.Paint(&update);
  // Port (12, 12) to (30, 30); local = port + (-10 + 3, -10 + 4).
  EXPECT_TRUE(SameRect(peek->seen, 12 - 6, 12 - 7, 30 - 6, 30 - 7));
}

TEST(ViewStates, SuperOperationsReachTheWholeTree) {
  TestTopView top(100, 100);
  ProbeView* view = AddView(&top, 0, 0, 80, 80);
  ProbeView* inner = AddView(view, 0, 0, 40, 40);
  ProbePane* pane = AddPane(inner, 0, 0, 10, 10);
  ASSERT_TRUE(pane->IsVisible());
  top.Hide();
  EXPECT_EQ(view->GetVisibleState(), triState_Latent);
  EXPECT_EQ(inner->GetVisibleState(), triState_Latent);
  EXPECT_EQ(pane->GetVisibleState(), triState_Latent);
  // Hiding a view that is latent turns it off for itself. So when the top is shown again, inner
  // stays off and its pane stays latent until inner is shown.
  inner->Hide();
  top.Show();
  EXPECT_EQ(view->GetVisibleState(), triState_On);
  EXPECT_EQ(inner->GetVisibleState(), triState_Off);
  EXPECT_EQ(pane->GetVisibleState(), triState_Latent);
  inner->Show();
  EXPECT_EQ(pane->GetVisibleState(), triState_On);
  // Shown once when it was added and once with inner; showing the top did not reach it, since
  // inner was off.
  EXPECT_EQ(pane->shows, 2);
}

TEST(ViewStates, FinishingATreeOrientsChildrenBeforeTheirParentsOwnStep) {
  TestTopView top(100, 100);
  auto* view = new ProbeView(PaneInfo(&top, 0, 0, 80, 80), ViewInfo(80, 80));
  auto* pane = new ProbePane(PaneInfo(view, 0, 0, 10, 10));
  // Called before the view is finished, so it is already off when FinishCreate brings the states
  // into line. Visibility and activity are separate: the pane becomes visible with its container
  // but can only be latently active.
  view->Deactivate();
  EXPECT_EQ(pane->GetVisibleState(), triState_Latent);
  view->FinishCreate();
  EXPECT_EQ(view->finishes, 1);
  EXPECT_EQ(pane->finishes, 1);
  EXPECT_EQ(view->GetVisibleState(), triState_On);
  EXPECT_EQ(pane->GetVisibleState(), triState_On);
  EXPECT_EQ(pane->GetActiveState(), triState_Latent);  // its container is off
  EXPECT_EQ(view->GetActiveState(), triState_Off);
}
