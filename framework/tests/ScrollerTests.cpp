/*
 * Builds scrollers from hand-written resource records and checks them against real native scroll
 * bars. The record helpers write the bytes, Build reads them as a stream into a top view and
 * finishes the scroller, and the tests then drive the bars by WM_VSCROLL, by clicks or by direct
 * tracking calls. Three things are compared after a move: the bar pane's value, the view's scroll
 * and the native position, which may lag behind during tracking. The class table and
 * LPane::sDefaultView are shared state: the classes must be registered and the default view set
 * before a stream is read. Later tests cut records short or make allocations fail, and look for
 * leftovers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "CScrollBarImp.h"
#include "CTravineScrollerView.h"
#include "ControlProbes.h"
#include "LScrollBar.h"
#include "LScrollerView.h"
#include "LStream.h"
#include "PaneProbes.h"
#include "Regions.h"
#include "StRegion.h"
#include "TestTopView.h"
#include "Thrown.h"
#include "UMemoryFaults.h"
#include "UReanimator.h"
#include "URegistrar.h"

namespace {
constexpr PaneIDT kScrollerID = FourCC("scrl");
constexpr PaneIDT kScrolledID = FourCC("sved");

struct ScrollerSpec {
  int16_t width = 200, height = 100;
  int32_t left = 10, top = 10;
  int32_t thickness = 16;  // the view record's image width
  // The pair -1, 0 asks for no bar on that axis. Otherwise the two are the bar's distances from
  // the scroller's edges: 0 and 15 in a width of 200 give a bar 185 long.
  int16_t hLeft = -1, hRight = 0, vTop = -1, vBottom = 0;
  PaneIDT scrolled = kScrolledID;
};

// 200 x 100 at (0, 0), with indents 0, 15, 0, 15.
ScrollerSpec BothBarsAtTheOrigin() {
  ScrollerSpec spec;
  spec.left = 0;
  spec.top = 0;
  spec.hLeft = 0;
  // One less than the thickness of 16, so the bars overlap by a pixel: the horizontal one ends at
  // 185 and the vertical one starts at 184.
  spec.hRight = 15;
  spec.vTop = 0;
  spec.vBottom = 15;
  return spec;
}

Record ScrollerRecord(const ScrollerSpec& s) {
  Record r;
  r.Pane(kScrollerID, s.width, s.height, true, true, {0, 0, 0, 0}, s.left, s.top, 0, -1);
  // The scroller takes its bar thickness from the image width; the 40 is an image height that the
  // first test reads back.
  r.View(s.thickness, 40, 0, 0, 1, 1, 0);
  return r.Scroller(s.hLeft, s.hRight, s.vTop, s.vBottom, s.scrolled, true);
}

// A scrolled view's records: negative sizes ask for the scroller's inside.
Record ScrolledRecord(int16_t width, int16_t height, int32_t imageWidth, int32_t imageHeight, int32_t unit,
                      PaneIDT id = kScrolledID) {
  Record r;
  // The location 1, 1 counts from the scroller and leaves its border uncovered: in a scroller at
  // 10, 10 the view lies at 11, 11.
  r.Pane(id, width, height, true, true, {0, 0, 0, 0}, 1, 1, 0, -1);
  return r.View(imageWidth, imageHeight, 0, 0, unit, unit, 0);
}

// What the bars broadcast.
class ScrollNotes : public LListener {
 public:
  void ListenToMessage(int32_t message, void* parameter) override {
    messages.push_back(message);
    // The parameter is read as an SScrollAction for this message alone, and copied so that a test
    // can look at it after the broadcast has returned.
    if (message == kMsgScrollAction) actions.push_back(*static_cast<SScrollAction*>(parameter));
  }
  std::vector<int32_t> messages;
  std::vector<SScrollAction> actions;
};

SCROLLINFO NativeInfo(HWND bar) {
  SCROLLINFO info{};
  // GetScrollInfo needs the size set beforehand. SB_CTL below asks for the control itself, not for
  // a window's built-in bar.
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  GetScrollInfo(bar, SB_CTL, &info);
  return info;
}

RECT ClientRectOf(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  // Two points are mapped, the rectangle's corners, from the screen to the parent's client area,
  // so that the result can be compared with pane positions.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

int CountNativeBars(HWND parent) {
  int n = 0;
  // Each search resumes behind the child found last, and looks at direct children of the parent
  // only.
  for (HWND child = FindWindowExA(parent, nullptr, "ScrollBar", nullptr); child != nullptr;
       child = FindWindowExA(parent, child, "ScrollBar", nullptr)) {
    ++n;
  }
  return n;
}

class Scrollers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table outlives a single test, so it is emptied before the entries go in. A scroller's
    // bars get their look through "isba": without that entry's object the constructor throws
    // err_NilPointer.
    URegistrar::DisposeClassTable();
    TRegistrar<CScrollBarImp>::Register(FourCC("isba"));
    TRegistrar<LScrollerView>::Register(FourCC("sclv"));
    TRegistrar<CTravineScrollerView>::Register(FourCC("Fscl"));
    TRegistrar<LScrollBar>::Register(FourCC("sbar"));
    TRegistrar<LView>::Register(FourCC("view"));
    TRegistrar<ProbePane>::Register(FourCC("pane"));
  }
  void TearDown() override { URegistrar::DisposeClassTable(); }

  // The scroller and, inside it, the scrolled view, read as a resource
  // stream, then finished.
  static LScrollerView* Build(LView& top, const ScrollerSpec& spec, const Record& scrolled,
                              ClassIDT scrollerClass = FourCC("sclv")) {
    // The stream is a leading 2, the scroller, and its sub-panes between "begs" and "ends", closed
    // by "end.".
    Record items;
    items.I16(2).Object(scrollerClass, ScrollerRecord(spec)).Tag(FourCC("begs"));
    items.Object(FourCC("view"), scrolled).Tag(FourCC("ends")).Tag(FourCC("end."));
    LDataStream stream(items.Bytes().data(), items.Size());
    // Takes off the leading 2, so that the reader starts at the first object.
    stream.ReadBigEndian16();
    // The outermost object goes into this view, so it has to be set before the reading starts.
    LPane::sDefaultView = &top;
    auto* scroller = static_cast<LScrollerView*>(UReanimator::ObjectsFromStream(&stream));
    // Finishing waits until both objects exist: the scroller needs the view its ID names before
    // the bars can have a range.
    if (scroller != nullptr) scroller->FinishCreate();
    return scroller;
  }
  // A scroller with a vertical bar along its whole right edge over a view
  // 100 x 180 at (1, 1) of image 100 x 1000 scrolled by 90.
  static LScrollerView* BuildTall(LView& top) {
    ScrollerSpec spec;
    spec.width = 200;
    spec.height = 200;
    spec.vTop = 0;
    // In units of 90 the image is 1000 / 90 = 11 and the frame 180 / 90 = 2, so the bar runs from
    // 0 to 11 - 2 = 9 and the view scrolls by at most 9 * 90 = 810.
    return Build(top, spec, ScrolledRecord(100, 180, 100, 1000, 90));
  }
  static void Send(HWND window, LScrollBar* bar, int code, int16_t position = 0) {
    // As from a native bar, the code is in the low word, the thumb position in the high word and
    // the bar's handle in lParam. SendMessageA returns after the handling, so results can be
    // checked at once.
    SendMessageA(window, WM_VSCROLL, MAKEWPARAM(code, uint16_t(position)),
                 reinterpret_cast<LPARAM>(bar->GetNativeWindow()));
  }
};
}  // namespace

TEST_F(Scrollers, WithoutBarsTheScrolledViewFillsTheInsideOfTheBorder) {
  TestTopView top(300, 200);
  ScrollerSpec spec;  // indents -1, 0, -1, 0
  LScrollerView* scroller = Build(top, spec, ScrolledRecord(-1, -1, 400, 300, 1));
  ASSERT_NE(scroller, nullptr);
  EXPECT_EQ(scroller->GetHorizontalBar(), nullptr);
  EXPECT_EQ(scroller->GetVerticalBar(), nullptr);
  EXPECT_EQ(scroller->GetSubPanes().GetCount(), 1u);
  LView* view = scroller->GetScrollingView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetPaneID(), kScrolledID);
  EXPECT_EQ(Where(*view).h, 11);
  EXPECT_EQ(Where(*view).v, 11);
  // The border takes one pixel on each side: 200 - 2 = 198 and 100 - 2 = 98.
  EXPECT_EQ(SizeOf(*view).width, 198);
  EXPECT_EQ(SizeOf(*view).height, 98);
  // The view record's image width was the bar thickness.
  SDimension32 image;
  scroller->GetImageSize(image);
  // Once read as the thickness, the image width becomes 1, while the height stays as recorded.
  EXPECT_EQ(image.width, 1);
  EXPECT_EQ(image.height, 40);
  struct Case {
    int32_t imageWidth;
    int16_t thickness;
  } cases[] = {{0, 16}, {1, 16}, {20, 20}, {0x10014, 20}, {-1, 16}};
  // The low 16 bits count, and a result of 1 or less falls back to 16: 0x10014 becomes 0x14 = 20,
  // while 0, 1 and -1 give 16.
  for (const Case& c : cases) {
    spec.thickness = c.imageWidth;
    LScrollerView* other = Build(top, spec, ScrolledRecord(-1, -1, 400, 300, 1));
    EXPECT_EQ(other->GetBarThickness(), c.thickness) << c.imageWidth;
    delete other;
  }
}

TEST_F(Scrollers, IndentsPlaceTheBarsAndTheScrolledViewMeetsThem) {
  MouseWindow w(300, 200);
  ScrollerSpec spec = BothBarsAtTheOrigin();
  LScrollerView* scroller = Build(w.top, spec, ScrolledRecord(-1, -1, 400, 300, 1));
  LScrollBar* h = scroller->GetHorizontalBar();
  LScrollBar* v = scroller->GetVerticalBar();
  ASSERT_TRUE(h && v);
  EXPECT_EQ(h->GetPaneID(), -3);
  EXPECT_EQ(v->GetPaneID(), -4);
  // The length is the scroller's less both indents, 200 - 0 - 15 = 185, and the bar lies against
  // the bottom edge, at 100 - 16 = 84. The vertical bar follows the same sums: 100 - 15 = 85 and
  // 200 - 16 = 184.
  EXPECT_EQ(SizeOf(*h).width, 185);
  EXPECT_EQ(SizeOf(*h).height, 16);
  EXPECT_EQ(Where(*h).h, 0);
  EXPECT_EQ(Where(*h).v, 84);
  EXPECT_EQ(SizeOf(*v).width, 16);
  EXPECT_EQ(SizeOf(*v).height, 85);
  EXPECT_EQ(Where(*v).h, 184);
  EXPECT_EQ(Where(*v).v, 0);
  SBooleanRect hb, vb;
  h->GetFrameBinding(hb);
  v->GetFrameBinding(vb);
  // Each bar is bound at both ends and to the edge it lies on, so a resize changes its length but
  // not its thickness.
  EXPECT_TRUE(hb.left && !hb.top && hb.right && hb.bottom);
  EXPECT_TRUE(!vb.left && vb.top && vb.right && vb.bottom);
  // The native bars lie on the panes, across or along.
  EXPECT_EQ(CountNativeBars(w.window.Handle()), 2);
  RECT hr = ClientRectOf(h->GetNativeWindow()), vr = ClientRectOf(v->GetNativeWindow());
  EXPECT_TRUE(hr.left == 0 && hr.top == 84 && hr.right == 185 && hr.bottom == 100);
  EXPECT_TRUE(vr.left == 184 && vr.top == 0 && vr.right == 200 && vr.bottom == 85);
  EXPECT_EQ(GetWindowLongA(h->GetNativeWindow(), GWL_STYLE) & SBS_VERT, 0);
  EXPECT_EQ(GetWindowLongA(v->GetNativeWindow(), GWL_STYLE) & SBS_VERT, SBS_VERT);
  // A notification brings only the native handle, so the way back from it to the pane must hold.
  EXPECT_EQ(LScrollBar::FromNativeWindow(h->GetNativeWindow()), h);
  EXPECT_EQ(h->GetControlImp()->GetControlPane(), h);
  // The scrolled view: inside the border, less the bars' thickness but one.
  LView* view = scroller->GetScrollingView();
  EXPECT_EQ(Where(*view).h, 1);
  // 200 less 2 for the border and 15 for the bar is 183; in height 100 - 2 - 15 = 83.
  EXPECT_EQ(SizeOf(*view).width, 183);
  EXPECT_EQ(SizeOf(*view).height, 83);
  // A bar as high as wide is a vertical native bar.
  spec.left = 220;
  spec.width = 40;
  // 40 - 0 - 24 = 16, the same as the thickness, which makes the bar square.
  spec.hRight = 24;
  spec.vTop = -1;
  LScrollerView* square = Build(w.top, spec, ScrolledRecord(-1, -1, 400, 300, 1));
  LScrollBar* sq = square->GetHorizontalBar();
  EXPECT_EQ(SizeOf(*sq).width, 16);
  EXPECT_EQ(GetWindowLongA(sq->GetNativeWindow(), GWL_STYLE) & SBS_VERT, SBS_VERT);
  // The bars and their native windows go with the scrollers.
  delete square;
  delete scroller;
  EXPECT_EQ(CountNativeBars(w.window.Handle()), 0);
}

TEST_F(Scrollers, TheBarsRangeIsTheImageInScrollUnits) {
  MouseWindow w(300, 250);
  LScrollerView* scroller = BuildTall(w.top);
  LScrollBar* bar = scroller->GetVerticalBar();
  ASSERT_NE(bar, nullptr);
  HWND native = bar->GetNativeWindow();
  // 1000 / 90 = 11 units, the frame 180 / 90 = 2.
  SCROLLINFO info = NativeInfo(native);
  EXPECT_EQ(info.nMin, 0);
  // The last of 11 units. A native thumb stops at nMax - nPage + 1 = 10 - 2 + 1 = 9, which is the
  // pane's maximum below.
  EXPECT_EQ(info.nMax, 10);
  EXPECT_EQ(info.nPage, 2u);
  EXPECT_EQ(info.nPos, 0);
  EXPECT_EQ(bar->GetMinValue(), 0);
  EXPECT_EQ(bar->GetMaxValue(), 9);
  EXPECT_EQ(bar->GetValue(), 0);
  EXPECT_TRUE(IsWindowEnabled(native));
  // 150 fits in the frame: one unit, not more than the page.
  scroller->GetScrollingView()->ResizeImageTo(100, 150, false);
  EXPECT_FALSE(IsWindowEnabled(native));
  EXPECT_EQ(bar->GetMinValue(), 0);
  EXPECT_EQ(bar->GetMaxValue(), 0);
  EXPECT_EQ(bar->GetValue(), 0);
  EXPECT_EQ(NativeInfo(native).nMax, 10);  // left as it was
}

TEST_F(Scrollers, NativeNotificationsMoveTheValueAndScrollTheViewPinned) {
  MouseWindow w(300, 250);
  LScrollerView* scroller = BuildTall(w.top);
  LScrollBar* bar = scroller->GetVerticalBar();
  LView* view = scroller->GetScrollingView();
  HWND window = w.window.Handle();
  ScrollNotes notes;
  bar->AddListener(&notes);

  Send(window, bar, SB_PAGEDOWN);  // the native page: 2
  EXPECT_EQ(bar->GetValue(), 2);
  EXPECT_EQ(ScrollOf(*view).v, 180);
  EXPECT_EQ(NativeInfo(bar->GetNativeWindow()).nPos, 2);
  ASSERT_EQ(notes.actions.size(), 1u);
  EXPECT_EQ(notes.actions[0].scrollBar, bar);
  EXPECT_EQ(notes.actions[0].part, 129);
  EXPECT_EQ(notes.actions[0].value, 2);
  // The end of the scroll moves nothing and sets the bars again.
  SetScrollPos(bar->GetNativeWindow(), SB_CTL, 7, FALSE);
  w.top.Forget();
  Send(window, bar, SB_ENDSCROLL);
  EXPECT_EQ(notes.messages.back(), kMsgScrollThumbDone);
  EXPECT_EQ(ScrollOf(*view).v, 180);
  EXPECT_EQ(w.top.InvalCalls(), 0);
  EXPECT_EQ(NativeInfo(bar->GetNativeWindow()).nPos, 2);

  struct Step {
    int code;
    int16_t position;
    int32_t value, scroll;
  } steps[] = {
      {SB_LINEDOWN, 0, 3, 270}, {SB_PAGEUP, 0, 1, 90},     {SB_THUMBTRACK, 5, 5, 450},
      {SB_THUMBPOSITION, 4, 4, 360}, {SB_BOTTOM, 0, 9, 810}, {SB_LINEDOWN, 0, 9, 810},
      {SB_TOP, 0, 0, 0},         {SB_LINEUP, 0, 0, 0},      {SB_THUMBTRACK, 40, 9, 810},
      {9, 0, 9, 810},
  };
  // Each step starts from the value the last one left, 2 at first: SB_PAGEUP takes 3 to 1, a thumb
  // at 40 is pinned to 9, and code 9, which lies past SB_ENDSCROLL, keeps the value but still
  // broadcasts.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.code);
    size_t before = notes.actions.size();
    Send(window, bar, s.code, s.position);
    EXPECT_EQ(bar->GetValue(), s.value);
    EXPECT_EQ(ScrollOf(*view).v, s.scroll);
    // Every code but the end of a scroll reports a thumb move to the value.
    ASSERT_EQ(notes.actions.size(), before + 1);
    EXPECT_EQ(notes.actions.back().part, 129);
    EXPECT_EQ(notes.actions.back().value, s.value);
    EXPECT_EQ(NativeInfo(bar->GetNativeWindow()).nPos, s.value);
  }
}

TEST_F(Scrollers, APartPressScrollsAPageLessOneUnitAndTheThumbWaitsForItsEnd) {
  MouseWindow w(300, 250);
  LScrollerView* scroller = BuildTall(w.top);
  LScrollBar* bar = scroller->GetVerticalBar();
  LView* view = scroller->GetScrollingView();
  ScrollNotes notes;
  bar->AddListener(&notes);
  struct Step {
    int16_t part;
    int32_t scroll;
  } steps[] = {{23, 90}, {21, 180}, {23, 270}, {22, 180}, {20, 90}, {24, 90}, {19, 90}};
  // Parts 21 and 23 go forward, 20 and 22 back, and 19 and 24 move nothing. The frame holds 2
  // units, so a step is 2 - 1 = 1 unit, or 90, where SB_PAGEDOWN moves by 2.
  for (const Step& s : steps) {
    bar->DoTrackAction(s.part, 0);
    EXPECT_EQ(ScrollOf(*view).v, s.scroll) << s.part;
    EXPECT_EQ(bar->GetValue(), s.scroll / 90) << s.part;
  }
  // A frame of one unit still pages by one.
  view->ResizeFrameBy(0, -90, false);
  bar->DoTrackAction(23, 0);
  EXPECT_EQ(ScrollOf(*view).v, 180);
  bar->DoneTracking(23, true);
  EXPECT_EQ(notes.messages.back(), kMsgScrollPartDone);
  EXPECT_EQ(NativeInfo(bar->GetNativeWindow()).nPos, 2);
  // While the scroller scrolls the view itself the bars are left alone;
  // the end of the thumb's tracking sets them. (Only part 129 is the
  // thumb to the scroller.)
  bar->DoTrackAction(130, 7);
  // The value follows the call for part 130 too, but the view does not.
  EXPECT_EQ(bar->GetValue(), 7);
  EXPECT_EQ(ScrollOf(*view).v, 180);
  bar->DoTrackAction(129, 4);
  EXPECT_EQ(ScrollOf(*view).v, 360);
  EXPECT_EQ(bar->GetValue(), 4);
  // Still the position that the end of the part press set, although the value is already 4.
  EXPECT_EQ(NativeInfo(bar->GetNativeWindow()).nPos, 2);
  // Ending with 130 counts as the end of the thumb as well, although the last move came as 129.
  bar->DoneTracking(130, true);
  EXPECT_EQ(notes.messages.back(), kMsgScrollThumbDone);
  EXPECT_EQ(NativeInfo(bar->GetNativeWindow()).nPos, 4);
}

TEST_F(Scrollers, ClicksOnTheNativeArrowsScrollTheView) {
  MouseWindow w(300, 250);
  LScrollerView* scroller = BuildTall(w.top);
  LScrollBar* bar = scroller->GetVerticalBar();
  LView* view = scroller->GetScrollingView();
  RECT r = ClientRectOf(bar->GetNativeWindow());
  // The height of an arrow button on a vertical bar; half of it in from either end of the bar is
  // the middle of that arrow.
  int arrow = GetSystemMetrics(SM_CYVSCROLL);
  int x = (r.left + r.right) / 2;
  ASSERT_TRUE(w.dispatch.ClickNative(x, r.bottom - arrow / 2));
  EXPECT_EQ(bar->GetValue(), 1);
  EXPECT_EQ(ScrollOf(*view).v, 90);
  ASSERT_TRUE(w.dispatch.ClickNative(x, r.bottom - arrow / 2));
  EXPECT_EQ(ScrollOf(*view).v, 180);
  ASSERT_TRUE(w.dispatch.ClickNative(x, r.top + arrow / 2));
  EXPECT_EQ(bar->GetValue(), 1);
  EXPECT_EQ(ScrollOf(*view).v, 90);
  EXPECT_EQ(NativeInfo(bar->GetNativeWindow()).nPos, 1);
}

TEST_F(Scrollers, TheLookKeepsNoValueSoTheNativeThumbMovesOnlyWithTheRange) {
  MouseWindow w(300, 250);
  LScrollerView* scroller = BuildTall(w.top);
  LScrollBar* bar = scroller->GetVerticalBar();
  bar->SetValue(5);
  EXPECT_EQ(bar->GetValue(), 5);
  // Setting the value leaves the native thumb behind: the pane says 5, the native bar 0.
  EXPECT_EQ(NativeInfo(bar->GetNativeWindow()).nPos, 0);
  EXPECT_FALSE(bar->GetControlImp()->TrackHotSpot(1, Point{5, 5}, 0));
  // A bar read from a resource record reads its look's record too.
  Record record;
  record.Pane(FourCC("bar1"), 16, 100, true, true, {0, 0, 0, 0}, 250, 0, 0, -1).Control(0, 12, 0, 10);
  record.Look(kLiveScrollBarKind, 0, "");
  LDataStream stream(record.Bytes().data(), record.Size());
  LPane::sDefaultView = &w.top;
  auto* own = static_cast<LScrollBar*>(URegistrar::CreateObject(FourCC("sbar"), &stream));
  ASSERT_NE(own, nullptr);
  // The marker at the record's end shows that the look's part, which follows the control's, was
  // read in full.
  EXPECT_EQ(stream.GetMarker(), record.Size());
  EXPECT_EQ(own->GetValue(), 12);  // kept as read
  EXPECT_EQ(ClientRectOf(own->GetNativeWindow()).left, 250);
  // A window that is no bar of ours carries none.
  HWND plain = CreateWindowExA(0, "SCROLLBAR", nullptr, WS_CHILD, 0, 0, 10, 10, w.window.Handle(), nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  EXPECT_EQ(LScrollBar::FromNativeWindow(plain), nullptr);
  EXPECT_EQ(LScrollBar::FromNativeWindow(w.window.Handle()), nullptr);
  // The step counts from the pane's value of 5, not from the native position of 0, and so gives 6.
  Send(w.window.Handle(), bar, SB_LINEDOWN);  // still ours
  // The handle leads to no bar pane, so the message must change nothing and the value stays 6.
  SendMessageA(w.window.Handle(), WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(plain));
  EXPECT_EQ(bar->GetValue(), 6);
  DestroyWindow(plain);
}

TEST_F(Scrollers, DeactivatedBarsAreDisabledAndActivatedOnlyWithARange) {
  MouseWindow w(300, 250);
  LScrollerView* tall = BuildTall(w.top);
  ScrollerSpec spec;
  spec.left = 210;
  spec.width = 80;
  spec.height = 200;
  spec.vTop = 0;
  // The image is 150 / 90 = 1 unit in a frame of 2, so this bar has no range and is disabled from
  // the start.
  LScrollerView* flat = Build(w.top, spec, ScrolledRecord(60, 180, 60, 150, 90));
  HWND tallBar = tall->GetVerticalBar()->GetNativeWindow();
  HWND flatBar = flat->GetVerticalBar()->GetNativeWindow();
  EXPECT_TRUE(IsWindowEnabled(tallBar));
  EXPECT_FALSE(IsWindowEnabled(flatBar));
  w.top.Deactivate();
  EXPECT_FALSE(IsWindowEnabled(tallBar));
  // Activating the top view is not enough for the flat scroller's bar, which still has nothing to
  // scroll.
  w.top.Activate();
  EXPECT_TRUE(IsWindowEnabled(tallBar));
  EXPECT_FALSE(IsWindowEnabled(flatBar));
}

TEST_F(Scrollers, ResizingCarriesTheBarsAndSetsTheirRange) {
  MouseWindow w(300, 250);
  ScrollerSpec spec = BothBarsAtTheOrigin();
  // The scrolled view grows with the scroller.
  Record scrolled;
  // Bound on all four sides, the view takes on each change of the scroller's size. Its size, 183 x
  // 83, is already that of the inside.
  scrolled.Pane(kScrolledID, 183, 83, true, true, {1, 1, 1, 1}, 1, 1, 0, -1).View(366, 830, 0, 0, 1, 1, 0);
  LScrollerView* scroller = Build(w.top, spec, scrolled);
  LScrollBar* h = scroller->GetHorizontalBar();
  LScrollBar* v = scroller->GetVerticalBar();
  // With a scroll unit of 1 the range is in pixels: 366 - 183 = 183 across and 830 - 83 = 747
  // down.
  EXPECT_EQ(h->GetMaxValue(), 366 - 183);
  EXPECT_EQ(v->GetMaxValue(), 830 - 83);
  scroller->ResizeFrameBy(20, 10, false);
  EXPECT_EQ(SizeOf(*h).width, 205);
  EXPECT_EQ(Where(*h).v, 94);
  EXPECT_EQ(SizeOf(*v).height, 95);
  EXPECT_EQ(Where(*v).h, 204);
  RECT hr = ClientRectOf(h->GetNativeWindow()), vr = ClientRectOf(v->GetNativeWindow());
  EXPECT_TRUE(hr.left == 0 && hr.top == 94 && hr.right == 205 && hr.bottom == 110);
  EXPECT_TRUE(vr.left == 204 && vr.top == 0 && vr.right == 220 && vr.bottom == 95);
  EXPECT_EQ(h->GetMaxValue(), 366 - 203);
  EXPECT_EQ(v->GetMaxValue(), 830 - 93);
  SDimension32 image;
  scroller->GetImageSize(image);
  // The scroller's own image grows with its frame: 1 + 20 = 21 and 40 + 10 = 50.
  EXPECT_EQ(image.width, 21);
  EXPECT_EQ(image.height, 50);
}

TEST_F(Scrollers, AnIDThatNamesNoViewLeavesTheBarsAtZero) {
  MouseWindow w(300, 250);
  ScrollerSpec spec;
  spec.vTop = 0;
  spec.height = 200;
  Record pane;
  // The pane carries the ID the scroller looks for, but it is no view and so cannot be scrolled.
  pane.Pane(kScrolledID, 50, 50, true, true, {0, 0, 0, 0}, 1, 1, 0, -1);
  Record items;
  items.I16(2).Object(FourCC("sclv"), ScrollerRecord(spec)).Tag(FourCC("begs"));
  items.Object(FourCC("pane"), pane).Tag(FourCC("ends")).Tag(FourCC("end."));
  LDataStream stream(items.Bytes().data(), items.Size());
  stream.ReadBigEndian16();
  LPane::sDefaultView = &w.top;
  auto* scroller = static_cast<LScrollerView*>(UReanimator::ObjectsFromStream(&stream));
  LScrollBar* bar = scroller->GetVerticalBar();
  // Set between reading and finishing, these values show that FinishCreate leaves the bars alone
  // when it has no view for them.
  bar->SetMaxValue(5);
  bar->SetValue(3);
  scroller->FinishCreate();
  EXPECT_EQ(scroller->GetScrollingView(), nullptr);
  EXPECT_EQ(bar->GetMaxValue(), 5);
  // From then on the bars are set to 0..0.
  scroller->ResizeFrameBy(5, 0, false);
  EXPECT_EQ(bar->GetMaxValue(), 0);
  EXPECT_EQ(bar->GetValue(), 0);
  // The scrolled view deleted by its owner is forgotten.
  LScrollerView* tall = BuildTall(w.top);
  // The scroller must drop its pointer here, or the track action and the resize below would reach
  // a deleted view.
  delete tall->GetScrollingView();
  EXPECT_EQ(tall->GetScrollingView(), nullptr);
  tall->GetVerticalBar()->DoTrackAction(23, 0);
  tall->ResizeFrameBy(0, 10, false);
  EXPECT_EQ(tall->GetVerticalBar()->GetMaxValue(), 0);
}

TEST_F(Scrollers, AFailedScrollerLeavesNothingBehind) {
  MouseWindow w(300, 250);
  ScrollerSpec spec;
  spec.hLeft = 0;
  spec.vTop = 0;
  Record record = ScrollerRecord(spec);
  // Every cut of the scroller's own 13 bytes.
  for (int32_t length = 56; length < record.Size(); ++length) {
    LDataStream stream(record.Bytes().data(), length);
    LPane::sDefaultView = &w.top;
    // The constructor itself throws, so the scroller's destructor does not run, and whatever was
    // made before the failed read has to be undone on the way out.
    EXPECT_EQ(ThrownCode([&] { LScrollerView scroller(&stream); }), readErr) << length;
  }
  // Without the bars' look the first bar cannot be made.
  URegistrar::RegisterClassA(FourCC("isba"), [](LStream*) -> void* { return nullptr; });
  LDataStream stream(record.Bytes().data(), record.Size());
  EXPECT_EQ(ThrownCode([&] { LScrollerView scroller(&stream); }), err_NilPointer);
  // Only the second.
  int made = 0;
  static int* sMade = &made;
  URegistrar::RegisterClassA(FourCC("isba"), [](LStream* s) -> void* {
    // The first bar gets its look and the second gets none, so the constructor fails with one bar
    // already made. The count of 2 below confirms that both were asked for.
    return ++*sMade == 1 ? static_cast<void*>(new CScrollBarImp(s)) : nullptr;
  });
  LDataStream again(record.Bytes().data(), record.Size());
  EXPECT_EQ(ThrownCode([&] { LScrollerView scroller(&again); }), err_NilPointer);
  EXPECT_EQ(made, 2);
  // Neither a half-built scroller nor the finished first bar may stay behind, as a pane or as a
  // native window.
  EXPECT_EQ(w.top.GetSubPanes().GetCount(), 0u);
  EXPECT_EQ(CountNativeBars(w.window.Handle()), 0);
}

namespace {
// Every sub-pane of every view names that view as its super view; counts
// the scroll bars met.
bool TreeIsWhole(const LView& view, int& bars) {
  // Goes down the tree by recursion. The count is added to and not reset, so callers start it at
  // 0; it is incomplete when the answer is false, as the walk stops at the first wrong super view.
  TArrayIterator<LPane*> it(view.GetSubPanes());
  LPane* sub = nullptr;
  while (it.Next(sub)) {
    if (sub->GetSuperView() != &view) return false;
    if (dynamic_cast<LScrollBar*>(sub) != nullptr) ++bars;
    auto* subView = dynamic_cast<LView*>(sub);
    if (subView != nullptr && !TreeIsWhole(*subView, bars)) return false;
  }
  return true;
}
}  // namespace

TEST_F(Scrollers, AllocationFailuresLeaveWholeTreesAndNoStrayNativeBars) {
  MouseWindow w(300, 250);
  ScrollerSpec spec = BothBarsAtTheOrigin();
  int failures = 0;
  // Each pass lets one more allocation succeed before the failure, so the failure moves through
  // the whole build. The loop ends with the first pass that finishes before its fault is reached;
  // the limit of 600 stops a loop that never gets there.
  for (int32_t skip = 0;; ++skip) {
    ASSERT_LT(skip, 600);
    SCOPED_TRACE(skip);
    bool injected = false;
    // A scroller that cannot be built leaves its scrolled view in no view,
    // and that view is then the stream's first object.
    Record items;
    items.I16(2).Object(FourCC("sclv"), ScrollerRecord(spec)).Tag(FourCC("begs"));
    items.Object(FourCC("view"), ScrolledRecord(-1, -1, 400, 300, 1)).Tag(FourCC("ends")).Tag(FourCC("end."));
    LDataStream stream(items.Bytes().data(), items.Size());
    stream.ReadBigEndian16();
    {
      // Set after the records and the stream are built, so that the fault falls on reading and
      // finishing and not on the test's own preparation.
      StMemoryFaults fail(skip, 1);
      LPane::sDefaultView = &w.top;
      void* first = nullptr;
      // A failed allocation must not escape from the reader: 0 means that nothing was thrown.
      EXPECT_EQ(ThrownCode([&] { first = UReanimator::ObjectsFromStream(&stream); }), 0);
      auto* pane = static_cast<LPane*>(first);
      // An object in no view has no owner to delete it, so the test does. One inside the top view
      // is left to DeleteAllSubPanes below.
      if (pane != nullptr && pane->GetSuperView() == nullptr) delete pane;
      // Finishing needs a region, which may not be had either.
      if (LPane* scroller = w.top.FindPaneByID(kScrollerID)) {
        int32_t code = ThrownCode([&] { scroller->FinishCreate(); });
        EXPECT_TRUE(code == 0 || code == err_NilPointer) << code;
      }
      // Nothing pending means that the fault was used up in this pass. It has to be read while the
      // guard is still in place.
      injected = UMemoryFaults::Pending() == 0;
    }
    int bars = 0;
    EXPECT_TRUE(TreeIsWhole(w.top, bars));
    // Bar panes and native windows must match in number: more windows would be strays, fewer would
    // leave a pane without its bar.
    EXPECT_EQ(CountNativeBars(w.window.Handle()), bars);
    auto* scroller = dynamic_cast<LScrollerView*>(w.top.FindPaneByID(kScrollerID));
    if (!injected) {
      ASSERT_NE(scroller, nullptr);
      EXPECT_EQ(bars, 2);
      EXPECT_NE(scroller->GetScrollingView(), nullptr);
      break;
    }
    ++failures;
    // A scroller that was built has both bars.
    EXPECT_EQ(bars, scroller != nullptr ? 2 : 0);
    // Clears the scroller, if there was one, so that the next pass starts from an empty top view.
    w.top.DeleteAllSubPanes();
  }
  // Guards against a run in which no fault takes effect, which would otherwise pass without
  // testing any failure.
  EXPECT_GE(failures, 5);
}

TEST_F(Scrollers, TheBorderIsBlackWhenActiveGreyWhenNotAndTheBrowsersHasNone) {
  TestTopView top(300, 200);
  ScrollerSpec spec;
  spec.left = 10;
  spec.top = 10;
  LScrollerView* plain = Build(top, spec, ScrolledRecord(-1, -1, 400, 300, 1));
  spec.top = 120;
  spec.height = 60;
  LScrollerView* borderless = Build(top, spec, ScrolledRecord(-1, -1, 400, 300, 1), FourCC("Fscl"));
  ASSERT_NE(dynamic_cast<CTravineScrollerView*>(borderless), nullptr);
  top.Paint();
  EXPECT_EQ(top.Pixel(10, 10), 0x000000u);
  // The last pixel of the frame: 10 + 200 - 1 = 209 across and 10 + 100 - 1 = 109 down.
  EXPECT_EQ(top.Pixel(209, 109), 0x000000u);
  EXPECT_EQ(top.Pixel(100, 10), 0x000000u);
  EXPECT_EQ(top.Pixel(11, 11), 0xFFFFFFu);
  // The area is the whole second scroller, 200 x 60 at 10, 120, so a single black pixel of a
  // border would be counted.
  EXPECT_EQ(top.Bitmap()->Count(0x000000, 10, 120, 210, 180), 0);
  // Deactivated: the ring is invalidated, then drawn grey.
  top.Forget();
  plain->Deactivate();
  // Rect takes top, left, bottom, right. The frame less its inside, one pixel smaller on each
  // side, leaves the border ring.
  StRegion ring(Rect{10, 10, 110, 210});
  StRegion inside(Rect{11, 11, 109, 209});
  DiffRgn(ring, inside, ring);
  EXPECT_TRUE(EqualRgn(top.Invalid(), ring));
  top.Forget();
  borderless->Deactivate();
  // Deactivating the borderless scroller still invalidates once, although the paint below draws no
  // grey there.
  EXPECT_EQ(top.InvalCalls(), 1);
  top.Paint();
  EXPECT_EQ(top.Pixel(10, 10), 0x525252u);
  EXPECT_EQ(top.Pixel(209, 50), 0x525252u);
  EXPECT_EQ(top.Bitmap()->Count(0x525252, 10, 120, 210, 180), 0);
}
