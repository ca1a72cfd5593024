/*
 * Checks panes and views by building small trees under a test top view, acting on them, and
 * reading back the result. Results come from four places: the state and geometry getters, the hook
 * counters of the probes, the regions the top view recorded as invalid or valid, and the pixels it
 * painted. Tests that measure invalidation call Forget after their set-up, so that only the action
 * under test is counted. The click tests work on static members of LPane that outlive a single
 * test, so those that depend on a starting value set it first. Coordinates need care throughout:
 * Rect lists top, left, bottom, right, while StRegion takes left, top, right, bottom.
 */
#include <gtest/gtest.h>

#include <vector>

#include "LException.h"
#include "LPane.h"
#include "LStream.h"
#include "LView.h"
#include "PaneProbes.h"
#include "Regions.h"
#include "StRegion.h"
#include "TestTopView.h"
#include "Thrown.h"
#include "UFrameworkLinks.h"
#include "UMemoryFaults.h"
#include "WindowFixtures.h"

namespace {
constexpr PaneIDT kWide = 0x77696465;  // 'wide'

// Records what it was run with; answers its execute-host flag, which it can
// turn on after its first run.
class RecordingAttachment : public LAttachment {
 public:
  RecordingAttachment(int32_t message, bool executeHost) : LAttachment(message, executeHost) {}
  void ExecuteSelf(int32_t message, void* parameter) override {
    ++runs;
    lastMessage = message;
    // The parameter is read as a Rect only for the before-draw message; with any other message the
    // pointer is left alone, since it may point to something else.
    if (message == kMsgBeforeDraw) lastRect = *static_cast<Rect*>(parameter);
    // The counter has already gone up, so the second run sees 2 and sets the flag in time for the
    // host to go ahead in that same run.
    if (allowAfterFirst && runs > 1) mExecuteHost = true;
  }
  int runs = 0;
  int32_t lastMessage = 0;
  Rect lastRect{};
  bool allowAfterFirst = false;  // vetoes only its first run
};

// Builds a click in port coordinates. Point takes v before h, hence the swapped order. The local
// point starts out equal to the port point; the pane that finally takes the click sees it
// converted to its own coordinates.
SMouseDownEvent MouseDown(int16_t h, int16_t v, DWORD time, bool delaySelect = false) {
  SMouseDownEvent e{};
  e.wherePort = Point{v, h};
  e.whereLocal = e.wherePort;
  e.macEvent.message = WM_LBUTTONDOWN;
  e.macEvent.time = time;
  e.delaySelect = delaySelect;
  return e;
}

}  // namespace

// ---------------------------------------------------------------------------
// Building

TEST(PaneRecord, ReadsEveryFieldAndPlacesThePaneInTheDefaultViewsImage) {
  TestTopView top(200, 150);
  ProbeView* view = AddView(&top, 20, 10, 120, 80);
  view->ScrollImageTo(0, 5, false);  // image location (20, 5)
  // The record below names its container only as -1, which stands for the default view, so the
  // test is meaningless unless that is the view just made.
  ASSERT_EQ(LPane::sDefaultView, view);

  Record rec;
  rec.Pane(kWide, 60, 30, true, false, {1, 0, 1, 0}, 5, 7, 1234, -1);
  ASSERT_EQ(rec.Size(), 30);
  LDataStream s(rec.Bytes().data(), rec.Size());
  auto* pane = new ProbePane(&s);
  // The marker shows that the constructor consumed the record exactly; a class that reads its own
  // data after the pane's would otherwise start at the wrong byte.
  EXPECT_EQ(s.GetMarker(), 30);
  EXPECT_EQ(pane->GetSuperView(), view);
  EXPECT_EQ(pane->GetPaneID(), kWide);
  EXPECT_EQ(pane->GetUserCon(), 1234);
  EXPECT_EQ(SizeOf(*pane).width, 60);
  EXPECT_EQ(SizeOf(*pane).height, 30);
  // Record positions are relative to the container's image, not its frame. The image lies at (20,
  // 5) after the scroll, so (5, 7) in the record becomes (25, 12) in the port.
  EXPECT_EQ(Where(*pane).h, 25);
  EXPECT_EQ(Where(*pane).v, 12);
  SBooleanRect bind;
  pane->GetFrameBinding(bind);
  EXPECT_TRUE(bind.left && !bind.top && bind.right && !bind.bottom);
  // Switched on in the record but not yet oriented: latent; not enabled: off.
  EXPECT_EQ(pane->GetVisibleState(), triState_Latent);
  // The record has flags for visible and enabled only; the active state comes out latent without
  // one.
  EXPECT_EQ(pane->GetActiveState(), triState_Latent);
  EXPECT_EQ(pane->GetEnabledState(), triState_Off);
  // Finishing matches the pane's states to its container's: the latent ones turn on because the
  // view is on, while the disabled state stays off, since off is the pane's own wish.
  pane->FinishCreate();
  EXPECT_EQ(pane->GetVisibleState(), triState_On);
  EXPECT_EQ(pane->GetActiveState(), triState_On);
  EXPECT_EQ(pane->GetEnabledState(), triState_Off);
  EXPECT_EQ(pane->finishes, 1);
}

// A size of -1 takes the view's extent on that axis and also drops the record's position there.
// With width -1 the left of 5 is ignored and the pane starts at the view's 20, while the vertical
// position still counts: 10 + 7 = 17. The two axes are handled independently.
TEST(PaneRecord, NegativeSizesExpandToTheView) {
  struct Case {
    int16_t width, height;
    int32_t h, v;  // expected port location
    int16_t expectWidth, expectHeight;
  } cases[] = {
      {-1, 30, 20, 17, 120, 30},  // as wide as the view, at its left edge
      {60, -1, 25, 10, 60, 80},   // as high as the view, at its top edge
      {-1, -1, 20, 10, 120, 80},  // fills it
      {60, 30, 25, 17, 60, 30},   // positive sizes stay
  };
  for (const Case& c : cases) {
    // Folds both sizes into one number that differs for each case, such as -970 for (-1, 30) and
    // 59999 for (60, -1).
    SCOPED_TRACE(c.width * 1000 + c.height);
    TestTopView top(200, 150);
    AddView(&top, 20, 10, 120, 80);
    Record rec;
    rec.Pane(kWide, c.width, c.height, true, true, {}, 5, 7, 0, -1);
    LDataStream s(rec.Bytes().data(), rec.Size());
    auto* pane = new ProbePane(&s);
    EXPECT_EQ(SizeOf(*pane).width, c.expectWidth);
    EXPECT_EQ(SizeOf(*pane).height, c.expectHeight);
    EXPECT_EQ(Where(*pane).h, c.h);
    EXPECT_EQ(Where(*pane).v, c.v);
  }
}

TEST(PaneRecord, ASuperViewOtherThanTheDefaultMeansNone) {
  TestTopView top(50, 50);
  // None of these values is -1, so each pane stays without a container. It can therefore live on
  // the stack, and its location is the record's (3, 4) with no offset added.
  for (int32_t super : {0, 1, 0x12345678}) {
    Record rec;
    rec.Pane(1, 10, 10, false, false, {}, 3, 4, 0, super);
    LDataStream s(rec.Bytes().data(), rec.Size());
    ProbePane pane(&s);
    EXPECT_EQ(pane.GetSuperView(), nullptr);
    EXPECT_EQ(Where(pane).h, 3);
    EXPECT_EQ(pane.GetVisibleState(), triState_Off);
  }
  EXPECT_EQ(top.GetSubPanes().GetCount(), 0u);
}

// The container field is the last of the 30 bytes, so every shorter stream fails before it is
// complete. The list must still be empty after each throw, or the view would hold a pointer to a
// pane that was never fully built.
TEST(PaneRecord, EveryTruncationThrowsAndLeavesTheViewAsItWas) {
  TestTopView top(100, 100);
  Record rec;
  rec.Pane(kWide, 10, 10, true, true, {}, 0, 0, 0, -1);
  for (int32_t n = 0; n < rec.Size(); ++n) {
    SCOPED_TRACE(n);
    LDataStream s(rec.Bytes().data(), n);
    EXPECT_EQ(ThrownCode([&] { ProbePane pane(&s); }), readErr);
    EXPECT_EQ(top.GetSubPanes().GetCount(), 0u);
  }
}

// Moves a pair of allocation failures one allocation further on each round, so that every
// allocation made while building the pane gets its turn to fail. The loop ends with the first
// round in which the pane is built and no failure was used up.
TEST(PaneRecord, AViewThatCannotListItsPaneLeavesItInNoView) {
  TestTopView top(100, 100);
  int failures = 0;
  for (int32_t skip = 0;; ++skip) {
    // Stops the test if construction never gets through without a failure, instead of looping
    // forever.
    ASSERT_LT(skip, 100);
    SCOPED_TRACE(skip);
    ProbePane* pane = nullptr;
    int32_t code = 0;
    bool injected = false;
    {
      // Two in a row: a list that cannot grow generously asks for exactly
      // what it needs.
      StMemoryFaults fail(skip, 2);
      code = ThrownCode([&] { pane = new ProbePane(PaneInfo(&top, 0, 0, 10, 10)); });
      // Fewer than two failures pending means that at least one was used. It is read while the
      // guard is still in scope.
      injected = UMemoryFaults::Pending() < 2;
    }
    // A pane can also be built although a failure struck, when the code recovered from it. Such a
    // round must leave a properly listed pane, but it does not end the search.
    if (pane != nullptr) {
      EXPECT_EQ(pane->GetSuperView(), &top);
      EXPECT_EQ(top.GetSubPanes().GetCount(), 1u);
      delete pane;
      EXPECT_EQ(top.GetSubPanes().GetCount(), 0u);
      if (!injected) break;
      continue;
    }
    // The constructor threw, so the assignment never happened and pane is still null. The caller
    // must see the memory error, and the view must not list the half-built pane.
    ++failures;
    EXPECT_EQ(code, memFullErr);
    EXPECT_EQ(top.GetSubPanes().GetCount(), 0u);
  }
  // Makes sure the failures really reached the construction; without this the test would pass even
  // if none of them had any effect.
  EXPECT_GE(failures, 1);
}

TEST(Pane, DefaultsAndTheWindowHookOfThePlatformLayer) {
  ProbePane loose;
  EXPECT_EQ(loose.GetPaneID(), -2);
  EXPECT_EQ(loose.GetVisibleState(), triState_Latent);
  EXPECT_EQ(loose.GetActiveState(), triState_Latent);
  EXPECT_EQ(loose.GetEnabledState(), triState_Latent);
  EXPECT_TRUE(loose.GetRefreshAllWhenResized());
  EXPECT_EQ(loose.GetValue(), 0);
  // Filled with a length byte of 3, so that the 0 expected below cannot be left over from an empty
  // string.
  Str255 text = {3, 'a', 'b', 'c'};
  EXPECT_EQ(loose.GetDescriptor(text)[0], 0);
  EXPECT_EQ(loose.GetWindowPtr(), nullptr);
  EXPECT_EQ(UFrameworkLinks::PaneWindow(&loose), nullptr);

  TestWindow w(60, 40);
  TestTopView top(60, 40, w);
  // Two levels below the top view, so the window and port can only be found by way of the
  // containers.
  ProbePane* pane = AddPane(AddView(&top, 0, 0, 50, 30), 5, 5, 10, 10);
  EXPECT_EQ(pane->GetWindowPtr(), w.Handle());
  EXPECT_EQ(UFrameworkLinks::PaneWindow(pane), w.Handle());
  EXPECT_EQ(pane->GetMacPort(), top.GetMacPort());
}

// ---------------------------------------------------------------------------
// States

TEST(PaneStates, ShowUnderAHiddenViewLeavesThePaneLatentUntilTheViewShows) {
  TestTopView top(100, 100);
  ProbeView* view = AddView(&top, 0, 0, 80, 80);
  view->Hide();
  // Built with its visible flag off, unlike the panes of AddPane, so that Show is a real change of
  // the pane's own wish.
  auto* pane = new ProbePane(SPaneInfo{1, 10, 10, false, true, {}, 0, 0, 0, view});
  pane->FinishCreate();
  ASSERT_EQ(pane->GetVisibleState(), triState_Off);
  // Show records the wish, but a pane inside a hidden view cannot appear yet: it goes from off to
  // latent, and ShowSelf waits until the view itself is shown.
  pane->Show();
  EXPECT_EQ(pane->GetVisibleState(), triState_Latent);
  EXPECT_EQ(pane->shows, 0);
  EXPECT_FALSE(pane->IsVisible());
  view->Show();
  EXPECT_EQ(pane->GetVisibleState(), triState_On);
  EXPECT_EQ(pane->shows, 1);
}

// Latent means wanted but held back by the container. Hiding the view turns the shown panes latent
// and calls their hook, but leaves the one that was already off alone. Showing it again brings
// back only the latent ones, so b does not appear by accident.
TEST(PaneStates, HidingAContainerKeepsWhatItsPanesWanted) {
  TestTopView top(100, 100);
  ProbeView* view = AddView(&top, 0, 0, 80, 80);
  ProbePane* a = AddPane(view, 0, 0, 10, 10);
  auto* b = new ProbePane(SPaneInfo{2, 10, 10, false, true, {}, 20, 0, 0, view});
  b->FinishCreate();
  ProbePane* c = AddPane(view, 40, 0, 10, 10);
  ASSERT_EQ(a->GetVisibleState(), triState_On);
  ASSERT_EQ(b->GetVisibleState(), triState_Off);

  view->Hide();
  EXPECT_EQ(a->GetVisibleState(), triState_Latent);
  EXPECT_EQ(b->GetVisibleState(), triState_Off);
  EXPECT_EQ(c->GetVisibleState(), triState_Latent);
  EXPECT_EQ(a->hides, 1);
  EXPECT_EQ(b->hides, 0);

  // Hiding a latent pane switches it off without its hook.
  c->Hide();
  EXPECT_EQ(c->GetVisibleState(), triState_Off);
  // The one call came from the view's Hide; going from latent to off changes nothing on screen and
  // adds none.
  EXPECT_EQ(c->hides, 1);

  view->Show();
  EXPECT_EQ(a->GetVisibleState(), triState_On);
  EXPECT_EQ(b->GetVisibleState(), triState_Off);
  EXPECT_EQ(c->GetVisibleState(), triState_Off);
  EXPECT_EQ(a->shows, 2);  // FinishCreate's orientation, then the view's show
}

TEST(PaneStates, ActiveAndEnabledTravelTheSameWayAndRefreshNothing) {
  TestTopView top(100, 100);
  ProbeView* view = AddView(&top, 0, 0, 80, 80);
  ProbePane* a = AddPane(view, 0, 0, 10, 10);
  top.Forget();
  view->Deactivate();
  view->Disable();
  EXPECT_EQ(a->GetActiveState(), triState_Latent);
  EXPECT_EQ(a->GetEnabledState(), triState_Latent);
  EXPECT_FALSE(a->IsActive());
  EXPECT_FALSE(a->IsEnabled());
  // The pane is latent here, so this only withdraws its wish. That is why the view's Enable leaves
  // it off and disables stays at 1, the call caused by the view.
  a->Disable();
  view->Activate();
  view->Enable();
  EXPECT_EQ(a->GetActiveState(), triState_On);
  EXPECT_EQ(a->GetEnabledState(), triState_Off);
  EXPECT_TRUE(a->IsActive());
  EXPECT_EQ(a->deactivates, 1);
  // One activation from FinishCreate and one from the view's Activate.
  EXPECT_EQ(a->activates, 2);
  EXPECT_EQ(a->disables, 1);
  EXPECT_EQ(top.InvalCalls(), 0);
  // Active and enabled count only while visible.
  a->Enable();
  // Hiding leaves the active state itself on; IsActive and IsEnabled give false because they also
  // ask for visibility.
  a->Hide();
  EXPECT_EQ(a->GetActiveState(), triState_On);
  EXPECT_FALSE(a->IsActive());
  EXPECT_FALSE(a->IsEnabled());
}

// ---------------------------------------------------------------------------
// Geometry

TEST(PaneGeometry, BindingsFollowASuperViewThatGrows) {
  TestTopView top(300, 300);
  ProbeView* view = AddView(&top, 0, 0, 100, 100);
  ProbePane* both = AddPane(view, 10, 10, 20, 20, {1, 0, 1, 0});
  ProbePane* right = AddPane(view, 10, 40, 20, 20, {0, 0, 1, 0});
  ProbePane* left = AddPane(view, 10, 70, 20, 20, {1, 0, 0, 0});
  ProbePane* topBottom = AddPane(view, 40, 10, 20, 20, {0, 1, 0, 1});
  ProbePane* bottom = AddPane(view, 70, 10, 20, 20, {0, 0, 0, 1});
  ProbePane* all = AddPane(view, 40, 40, 20, 20, {1, 1, 1, 1});

  view->ResizeFrameBy(10, 10, false);
  EXPECT_EQ(SizeOf(*both).width, 30);
  EXPECT_EQ(Where(*both).h, 10);
  EXPECT_EQ(SizeOf(*right).width, 20);
  EXPECT_EQ(Where(*right).h, 20);
  EXPECT_EQ(SizeOf(*left).width, 20);
  EXPECT_EQ(Where(*left).h, 10);
  EXPECT_EQ(SizeOf(*topBottom).height, 30);
  EXPECT_EQ(Where(*topBottom).v, 10);
  EXPECT_EQ(SizeOf(*bottom).height, 20);
  EXPECT_EQ(Where(*bottom).v, 20);
  EXPECT_EQ(SizeOf(*all).width, 30);
  EXPECT_EQ(SizeOf(*all).height, 30);
  EXPECT_EQ(Where(*all).h, 40);
  // Vertically unbound panes stay.
  EXPECT_EQ(SizeOf(*both).height, 20);
  EXPECT_EQ(Where(*both).v, 10);
}

// The adaptation is called on the panes directly, so the view itself does not scroll. A pane
// without bindings on the axis moves against the scroll, 20 - 5 = 15, while a binding at either
// side of that axis holds it in place.
TEST(PaneGeometry, ASuperViewsScrollMovesOnlyUnboundPanes) {
  TestTopView top(100, 100);
  ProbeView* view = AddView(&top, 0, 0, 100, 100);
  ProbePane* unbound = AddPane(view, 20, 20, 10, 10);
  ProbePane* left = AddPane(view, 20, 40, 10, 10, {1, 0, 0, 0});
  ProbePane* right = AddPane(view, 20, 60, 10, 10, {0, 0, 1, 0});
  unbound->AdaptToSuperScroll(5, 0);
  left->AdaptToSuperScroll(5, 0);
  right->AdaptToSuperScroll(5, 0);
  EXPECT_EQ(Where(*unbound).h, 15);
  EXPECT_EQ(Where(*left).h, 20);
  EXPECT_EQ(Where(*right).h, 20);
  // A binding counts for its own axis only: bound at the left, this pane still moves from 40 to 35
  // vertically.
  left->AdaptToSuperScroll(0, 5);  // not bound vertically
  EXPECT_EQ(Where(*left).v, 35);
}

// The cases show that the edges must lie strictly between -32768 and 32767. With a width of 10, a
// left edge of 32756 gives a right edge of 32766 and fits, while 32757 gives 32767 and does not.
// At the low end -32767 fits and -32768 does not.
TEST(PaneGeometry, APortRectangleExistsOnlyInsideTheSixteenBitSpace) {
  struct Case {
    int32_t h, v;
    int16_t width;
    bool fits;
  } cases[] = {
      {32760, 0, 10, false}, {32756, 0, 10, true}, {32757, 0, 10, false},
      {-32768, 0, 10, false}, {-32767, 0, 10, true}, {0, -32768, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h);
    ProbePane pane;
    pane.ResizeFrameTo(c.width, 10, false);
    pane.MoveBy(c.h, c.v, false);
    // Recognisable values, so that a failed calculation can be shown to leave the caller's
    // rectangle alone.
    Rect r{1, 2, 3, 4};
    EXPECT_EQ(pane.CalcPortFrameRect(r), c.fits);
    if (c.fits) {
      EXPECT_TRUE(SameRect(r, int16_t(c.v), int16_t(c.h), int16_t(c.v + 10), int16_t(c.h + c.width)));
    } else {
      EXPECT_TRUE(SameRect(r, 1, 2, 3, 4));  // untouched
    }
  }
}

TEST(PaneGeometry, ExposedRectIsTheFrameCutToTheSuperViewsRevealedRect) {
  TestTopView top(100, 100);
  ProbeView* view = AddView(&top, 10, 10, 50, 50);
  ProbePane* pane = AddPane(view, 40, 40, 30, 30);  // port (50, 50) to (80, 80)
  Rect r;
  ASSERT_TRUE(pane->CalcPortExposedRect(r));
  // The view reveals port (10, 10) to (60, 60), so the pane's far edges are cut from 80 to 60.
  EXPECT_TRUE(SameRect(r, 50, 50, 60, 60));
  pane->Hide();
  EXPECT_FALSE(pane->CalcPortExposedRect(r));
  // The second argument lifts the visibility test only; the loose pane below gets nothing even
  // with it, for want of a container to be exposed in.
  EXPECT_TRUE(pane->CalcPortExposedRect(r, true));
  // Starts at port 70, beyond the view's right edge at 60, so the intersection is empty.
  ProbePane* outside = AddPane(view, 60, 0, 10, 10);  // right of the view
  EXPECT_FALSE(outside->CalcPortExposedRect(r));
  ProbePane loose;
  EXPECT_FALSE(loose.CalcPortExposedRect(r, true));
}

TEST(PaneGeometry, SavedPlaceComesBackWithoutRefreshing) {
  TestTopView top(200, 200);
  ProbeView* view = AddView(&top, 10, 10, 150, 150);
  ProbePane* pane = AddPane(view, 20, 30, 40, 50);
  LHandleStream place;
  pane->SavePlace(&place);
  EXPECT_EQ(place.GetLength(), 12);
  pane->MoveBy(17, -4, false);
  pane->ResizeFrameTo(5, 6, false);
  top.Forget();
  // Writing left the marker at the end, so the stream must be rewound before the place can be read
  // back.
  place.SetMarker(0, streamFrom_Start);
  pane->RestorePlace(&place);
  EXPECT_EQ(Where(*pane).h, 30);
  EXPECT_EQ(Where(*pane).v, 40);
  EXPECT_EQ(SizeOf(*pane).width, 40);
  EXPECT_EQ(SizeOf(*pane).height, 50);
  EXPECT_EQ(top.InvalCalls(), 0);
}

TEST(PaneGeometry, MovingAndResizingWithRefreshInvalidateOldAndNewPlaces) {
  TestTopView top(200, 200);
  ProbePane* pane = AddPane(&top, 10, 10, 20, 20);
  top.Forget();
  pane->MoveBy(5, 0, true);
  // The old place spans 10 to 30 and the new one 15 to 35. They overlap, so their union is the
  // single rectangle from 10 to 35, although it takes two calls to invalidate it.
  StRegion both(10, 10, 35, 30);
  EXPECT_TRUE(EqualRgn(top.Invalid(), both));
  EXPECT_EQ(top.InvalCalls(), 2);

  top.Forget();
  pane->ResizeFrameBy(10, 0, true);  // (15, 10, 35, 30) becomes (15, 10, 45, 30)
  EXPECT_TRUE(top.InvalidIs(Rect{10, 15, 30, 45}));
  // A pane that keeps its drawing when resized invalidates only the change.
  top.Forget();
  pane->SetRefreshAllWhenResized(false);
  pane->ResizeFrameBy(-5, 4, true);  // to (15, 10, 40, 34)
  // The frame shrinks from 45 to 40 at the right and grows from 30 to 34 at the bottom. The strip
  // given up and the strip gained are both invalid; the part common to both frames is not.
  StRegion changed(40, 10, 45, 30);
  StRegion added(15, 30, 40, 34);
  MacUnionRgn(changed, added, changed);
  EXPECT_TRUE(EqualRgn(top.Invalid(), changed));
  // Without refresh nothing is invalidated.
  top.Forget();
  pane->MoveBy(1, 1, false);
  pane->ResizeFrameBy(1, 1, false);
  EXPECT_EQ(top.InvalCalls(), 0);
}

// ---------------------------------------------------------------------------
// Invalidation

TEST(PaneRefresh, RefreshInvalidatesOnlyWhatIsExposed) {
  TestTopView top(100, 100);
  ProbeView* view = AddView(&top, 0, 0, 50, 50);
  ProbePane* pane = AddPane(view, 40, 10, 20, 20);  // sticks out on the right
  top.Forget();
  pane->Refresh();
  // The frame reaches to 60, but the view reveals only up to 50.
  EXPECT_TRUE(top.InvalidIs(Rect{10, 40, 30, 50}));

  top.Forget();
  pane->RefreshRect(Rect{0, 0, 5, 5});  // local = port here
  EXPECT_EQ(top.InvalCalls(), 0);
  // Overlaps the exposed part in one corner; the right edge is cut from 55 to 50 and the bottom
  // from 40 to 30.
  pane->RefreshRect(Rect{12, 45, 40, 55});
  EXPECT_TRUE(top.InvalidIs(Rect{12, 45, 30, 50}));

  // The region is taken in local coordinates and left as it was.
  top.Forget();
  StRegion region(41, 11, 44, 14);
  pane->RefreshRgn(region);
  EXPECT_TRUE(top.InvalidIs(Rect{11, 41, 14, 44}));
  EXPECT_TRUE(EqualRgn(region, StRegion(41, 11, 44, 14)));
}

TEST(PaneRefresh, AHiddenPaneRefreshesNothingButCanBeDeclaredUpToDate) {
  TestTopView top(100, 100);
  ProbePane* pane = AddPane(&top, 10, 10, 20, 20);
  pane->Hide();
  top.Forget();
  pane->Refresh();
  pane->RefreshRect(Rect{10, 10, 30, 30});
  pane->DontRefresh();
  // Neither count can be negative, so a sum of 0 means that nothing was invalidated or validated.
  EXPECT_EQ(top.InvalCalls() + top.ValidCalls(), 0);
  pane->DontRefresh(true);
  EXPECT_TRUE(top.ValidIs(Rect{10, 10, 30, 30}));
  top.Forget();
  pane->DontRefreshRect(Rect{15, 15, 50, 50}, true);
  EXPECT_TRUE(top.ValidIs(Rect{15, 15, 30, 30}));
}

// Hide must invalidate the pane's place even though Refresh on a hidden pane does nothing;
// otherwise the old drawing would stay on screen.
TEST(PaneRefresh, ShowingAndHidingRepaintTheirPlace) {
  TestTopView top(100, 100);
  ProbePane* pane = AddPane(&top, 10, 10, 20, 20);
  top.Forget();
  pane->Hide();
  EXPECT_TRUE(top.InvalidIs(Rect{10, 10, 30, 30}));
  top.Forget();
  pane->Show();
  EXPECT_TRUE(top.InvalidIs(Rect{10, 10, 30, 30}));
}

// With no container there is nothing to be visible in, so Show gets no further than latent. Every
// request that needs a port must then return quietly: no focus, no update region and no call to
// DrawSelf.
TEST(PaneRefresh, APaneInNoViewAsksNothing) {
  ProbePane pane;
  pane.ResizeFrameTo(10, 10, false);
  pane.Show();
  EXPECT_EQ(pane.GetVisibleState(), triState_Latent);
  pane.Refresh();
  pane.DontRefresh(true);
  EXPECT_FALSE(pane.FocusDraw());
  EXPECT_EQ(pane.GetLocalUpdateRgn(), nullptr);
  pane.Draw(nullptr);
  EXPECT_EQ(pane.draws, 0);
}

// ---------------------------------------------------------------------------
// Clicks

TEST(PaneClicks, DoubleClicksAreCountedByTimeDistanceAndPane) {
  StDoubleClickTime dbl(500);
  TestTopView top(200, 200);
  ProbePane* p = AddPane(&top, 0, 0, 100, 100);
  ProbePane* q = AddPane(&top, 100, 0, 100, 100);
  LPane::sLastPaneClicked = nullptr;
  struct Step {
    ProbePane* pane;
    int16_t h, v;
    DWORD time;
    int16_t count;
  } steps[] = {
      {p, 50, 50, 10000, 1},  {p, 53, 50, 10300, 2},  // 300 ms and 3 pixels apart
      {p, 53, 54, 10600, 3},  {p, 58, 54, 10900, 1},  // 5 pixels apart
      {p, 58, 54, 11401, 1},                          // 501 ms later
      {p, 58, 54, 11901, 2},                          // exactly 500 ms
      {q, 150, 54, 12000, 1}, {p, 58, 54, 12100, 1},  // another pane between
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time);
    SMouseDownEvent e = MouseDown(s.h, s.v, s.time);
    top.Click(e);
    EXPECT_EQ(LPane::sClickCount, s.count);
    EXPECT_EQ(LPane::sLastPaneClicked, s.pane);
    EXPECT_EQ(LPane::sWhenLastMouseDown, s.time);
  }
}

TEST(PaneClicks, ADelayedSelectionReachesNothing) {
  TestTopView top(100, 100);
  ProbePane* p = AddPane(&top, 0, 0, 50, 50);
  auto* attachment = new RecordingAttachment(kMsgClick, true);
  p->AddAttachment(attachment);
  LPane::sLastPaneClicked = nullptr;
  // An unlikely count, so that any change to it by the delayed click would show.
  LPane::sClickCount = 7;
  SMouseDownEvent e = MouseDown(10, 10, 500, true);
  top.Click(e);
  EXPECT_EQ(p->clicks, 0);
  EXPECT_EQ(attachment->runs, 0);
  EXPECT_EQ(LPane::sClickCount, 7);
  EXPECT_EQ(LPane::sLastPaneClicked, nullptr);
}

// Later panes in the list lie on top and are asked first. At port (60, 50) both panes are hit and
// b wins; once b is disabled or hidden the click falls through to a. Where no pane is hit, the
// view takes the click itself.
TEST(PaneClicks, TheLastEnabledPaneUnderTheMouseTakesTheClickInItsLocalCoordinates) {
  TestTopView top(200, 200);
  ProbeView* view = AddView(&top, 20, 20, 150, 150);
  view->ScrollImageTo(0, 10, false);  // local = port + (-20, -10)
  ProbePane* a = AddPane(view, 10, 10, 40, 40);
  ProbePane* b = AddPane(view, 30, 30, 40, 40);
  auto click = [&](int16_t h, int16_t v) {
    SMouseDownEvent e = MouseDown(h, v, 1000);
    top.Click(e);
  };
  click(60, 50);  // in both
  EXPECT_EQ(b->clicks, 1);
  EXPECT_EQ(a->clicks, 0);
  // The image lies at port (20, 10), so the click at (60, 50) is (40, 40) locally, while the port
  // point in the event stays as it was.
  EXPECT_EQ(b->lastClick.whereLocal.h, 40);
  EXPECT_EQ(b->lastClick.whereLocal.v, 40);
  EXPECT_EQ(b->lastClick.wherePort.h, 60);
  b->Disable();
  click(60, 50);
  EXPECT_EQ(a->clicks, 1);
  b->Enable();
  b->Hide();
  click(60, 50);
  EXPECT_EQ(a->clicks, 2);
  click(25, 25);  // in the view only
  EXPECT_EQ(view->clicks, 1);
  EXPECT_EQ(view->lastClick.whereLocal.h, 5);
  EXPECT_EQ(LPane::sLastPaneClicked, view);
  EXPECT_EQ(b->clicks, 1);
}

// The attachment answers false for its execute-host flag, which keeps the click from ClickSelf.
// The click count and the last clicked pane are updated all the same, so a later click is still
// judged against this one.
TEST(PaneClicks, AVetoingAttachmentStopsClickSelfButTheClickCounts) {
  TestTopView top(100, 100);
  ProbePane* p = AddPane(&top, 0, 0, 50, 50);
  auto* veto = new RecordingAttachment(kMsgClick, false);
  p->AddAttachment(veto);
  LPane::sLastPaneClicked = nullptr;
  SMouseDownEvent e = MouseDown(10, 10, 500);
  top.Click(e);
  EXPECT_EQ(veto->runs, 1);
  EXPECT_EQ(veto->lastMessage, kMsgClick);
  EXPECT_EQ(p->clicks, 0);
  EXPECT_EQ(LPane::sClickCount, 1);
  EXPECT_EQ(LPane::sLastPaneClicked, p);
  MSG up{};
  up.time = 777;
  p->EventMouseUp(up);
  EXPECT_EQ(LPane::sWhenLastMouseUp, 777u);
}

TEST(PaneClicks, ADestroyedPaneIsNoLongerTheLastClickedOrMoused) {
  TestTopView top(100, 100);
  ProbePane* p = AddPane(&top, 0, 0, 50, 50);
  SMouseDownEvent e = MouseDown(10, 10, 500);
  top.Click(e);
  // Set by hand, since no mouse movement is sent here. The destructor must clear both static
  // pointers, or they would go on pointing to a deleted pane.
  LPane::sLastPaneMoused = p;
  ASSERT_EQ(LPane::sLastPaneClicked, p);
  delete p;
  EXPECT_EQ(LPane::sLastPaneClicked, nullptr);
  EXPECT_EQ(LPane::sLastPaneMoused, nullptr);
  EXPECT_EQ(top.GetSubPanes().GetCount(), 0u);
}

// ---------------------------------------------------------------------------
// Drawing

TEST(PaneDrawing, AVetoBeforeDrawingHoldsForThatUpdateOnly) {
  TestTopView top(60, 40);
  ProbePane* p = AddPane(&top, 10, 5, 20, 10);
  p->colour = 0xFF0000;
  auto* veto = new RecordingAttachment(kMsgBeforeDraw, false);
  veto->allowAfterFirst = true;
  p->AddAttachment(veto);
  // The first run answers false, so the pane is skipped for this update. The second Paint runs the
  // attachment again, which now allows it, and the 20 by 10 frame gives 200 red pixels.
  top.Paint();
  EXPECT_EQ(veto->runs, 1);
  EXPECT_TRUE(SameRect(veto->lastRect, 5, 10, 15, 30));  // the local frame
  EXPECT_EQ(p->draws, 0);
  EXPECT_EQ(top.Bitmap()->CountAll(0xFF0000), 0);
  top.Paint();
  EXPECT_EQ(p->draws, 1);
  EXPECT_EQ(top.Bitmap()->CountAll(0xFF0000), 200);
}

TEST(PaneDrawing, SubPanesDrawInListOrderWithinTheirRevealedRectsAndTheUpdate) {
  TestTopView top(60, 40);
  ProbePane* plain = AddPane(&top, 0, 30, 10, 10);
  plain->colour = 0xFFFF00;
  ProbeView* a = AddView(&top, 5, 5, 30, 20);
  a->colour = 0xFF0000;
  ProbeView* c = AddView(a, 20, 10, 30, 30);  // reaches out of a
  c->colour = 0x00FF00;
  ProbeView* b = AddView(&top, 20, 10, 30, 20);
  b->colour = 0x0000FF;
  // Covers the whole top view and comes last in the list, so if it were drawn it would black out
  // everything else.
  ProbePane* hidden = AddPane(&top, 0, 0, 60, 40);
  hidden->colour = 0x000000;
  hidden->Hide();

  // Cuts the update at x = 45, so the right part of b, which reaches to 50, must stay white.
  Rect update{0, 0, 40, 45};
  top.Paint(&update);
  auto in = [](int x, int y, int left, int topEdge, int right, int bottom) {
    return x >= left && x < right && y >= topEdge && y < bottom;
  };
  int wrong = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) {
      // Works out the picture separately from the drawing code: later assignments overwrite
      // earlier ones, just as later panes paint over earlier ones. View c would reach from (25,
      // 15) to (55, 45), but a cuts it at (35, 25), and b then covers part of both.
      uint32_t expected = 0xFFFFFF;
      if (x < 45) {
        if (in(x, y, 0, 30, 10, 40)) expected = 0xFFFF00;
        if (in(x, y, 5, 5, 35, 25)) expected = 0xFF0000;
        if (in(x, y, 25, 15, 35, 25)) expected = 0x00FF00;  // c within a
        if (in(x, y, 20, 10, 50, 30)) expected = 0x0000FF;
      }
      // Only the first five wrong pixels are reported one by one, but all of them are counted for
      // the check below.
      if (top.Pixel(x, y) != expected && ++wrong <= 5) {
        ADD_FAILURE() << "(" << x << ", " << y << ") is " << std::hex << top.Pixel(x, y) << ", not " << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(hidden->draws, 0);
  EXPECT_EQ(LView::GetInFocusView(), nullptr);
}

TEST(PaneDrawing, APaneThatThrowsWhileDrawingDoesNotStopTheOthers) {
  TestTopView top(40, 40);
  ProbePane* bad = AddPane(&top, 0, 0, 20, 20);
  bad->throwOnDraw = true;
  ProbeView* badView = AddView(&top, 0, 20, 20, 20);
  badView->throwOnDraw = true;
  // Added after the two that throw, so it is drawn only if both exceptions were contained. The
  // probes count a draw before they throw, which proves that they were really reached.
  ProbePane* good = AddPane(&top, 20, 0, 20, 20);
  good->colour = 0x00FF00;
  top.Paint();
  EXPECT_EQ(bad->draws, 1);
  EXPECT_EQ(badView->draws, 1);
  EXPECT_EQ(good->draws, 1);
  EXPECT_EQ(top.Bitmap()->Count(0x00FF00, 20, 0, 40, 20), 400);
  EXPECT_EQ(LView::GetInFocusView(), nullptr);
}

TEST(PaneDrawing, AHiddenPanesScopeLeavesNoMark) {
  TestTopView top(40, 40);
  ProbePane* pane = AddPane(&top, 5, 5, 20, 20);
  RGBColor red = Rgb8(255, 0, 0);
  pane->Hide();
  {
    // For a hidden pane the scope clips everything away, so code inside can draw without checking
    // for visibility: painting all of the 40 by 40 view leaves its 1600 pixels white.
    StFocusAndClipIfHidden focus(pane);
    EXPECT_TRUE(focus.ClipsAll());
    RGBForeColor(&red);
    Rect all{0, 0, 40, 40};
    PaintRect(&all);
  }
  EXPECT_EQ(top.Bitmap()->CountAll(0xFFFFFF), 1600);
  pane->Show();
  {
    StFocusAndClipIfHidden focus(pane);
    EXPECT_FALSE(focus.ClipsAll());
    RGBForeColor(&red);
    Rect frame{5, 5, 25, 25};
    PaintRect(&frame);
  }
  EXPECT_EQ(top.Bitmap()->CountAll(0xFF0000), 400);
  // Drawing after the scope is not clipped away.
  pane->Hide();
  { StFocusAndClipIfHidden focus(pane); }
  Rect corner{0, 0, 2, 2};
  PaintRect(&corner);
  EXPECT_EQ(top.Pixel(0, 0), 0xFF0000u);
}

TEST(PaneDrawing, EmbeddedTextColourWithoutAView) {
  ProbePane loose;
  // Starts as red, so that the black expected below has to be written by the call.
  RGBColor c{0xFFFF, 0, 0};
  loose.GetEmbeddedTextColor(8, true, true, c);  // active: black
  EXPECT_EQ(c.red, 0);
  EXPECT_EQ(c.green, 0);
  EXPECT_EQ(c.blue, 0);
  loose.GetEmbeddedTextColor(8, true, false, c);  // inactive black is dimmed
  EXPECT_EQ(c.red, 0x7FFF);
  EXPECT_EQ(c.blue, 0x7FFF);
  c = RGBColor{0xFFFF, 0, 0};
  loose.GetEmbeddedTextColor(1, false, false, c);  // no colour: black
  EXPECT_EQ(c.red, 0);
}
