/*
 * Tests LWindow against real Win32 windows, comparing what the framework object says with what the
 * system reports for its handle. Windows come from resources through CreateLWindow or from records
 * through Make, and are then driven by posted or sent messages, real clicks or direct calls.
 * Posted messages need a Pump before their effect can be checked, while sent ones are handled
 * before the call returns. Windows a test does not delete are deleted by the fixture afterwards,
 * when the test's locals are already gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "AllocationHooks.h"
#include "LApplication.h"
#include "LAttachable.h"
#include "Regions.h"
#include "StRegion.h"
#include "Thrown.h"
#include "UTextDrawing.h"
#include "UDesktop.h"
#include "UWindowManager.h"
#include "SystemInfo.h"
#include "WindowFixtures.h"

namespace {
using Windows = WindowTest;

// Writes down command messages and may keep them from the commander.
class CommandWatch : public LAttachment {
 public:
  CommandWatch(int32_t message, bool letThrough) : LAttachment(message, letThrough) {}
  void ExecuteSelf(int32_t message, void* parameter) override {
    ++runs;
    lastParameter = parameter;
  }
  int runs = 0;
  // Starts at a value that is not null, so a null seen later proves that a command came with a
  // null parameter.
  void* lastParameter = reinterpret_cast<void*>(1);
};

RECT OuterRect(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  return r;
}

// Searches by class with no title, so null means that no top-level window of the class is left,
// whatever its name.
HWND AnyFrameworkWindow() { return FindWindowA(kLWindowClassName, nullptr); }
}  // namespace

TEST_F(Windows, CreateLWindowBuildsAWholeWindowFromItsResources) {
  LCommander root(nullptr);
  LWindow* window = LWindow::CreateLWindow(2300, &root);
  ASSERT_NE(window, nullptr);
  HWND hwnd = window->GetWindowPtr();
  ASSERT_TRUE(IsWindow(hwnd));

  // The 'wind' record and its WIND.
  EXPECT_EQ(window->GetPaneID(), 2300);
  EXPECT_EQ(window->GetAttributes(), 0x90E20000u);
  EXPECT_EQ(window->GetSuperCommander(), &root);
  EXPECT_EQ(window->GetMinMaxSize().top, 80);
  EXPECT_EQ(window->GetMinMaxSize().left, 100);
  char title[64];
  GetWindowTextA(hwnd, title, sizeof title);
  EXPECT_STREQ(title, "Probe Window");
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 200);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  // The WIND's position is that of the client area; the title bar and borders lie outside it.
  EXPECT_EQ(origin.x, 100);
  EXPECT_EQ(origin.y, 100);
  EXPECT_EQ(window->GetMenu(), nullptr);  // no menu "Probe_Window"

  // The frame and image have the outer size; the user bounds are the frame
  // placed at the client area's origin.
  RECT outer = OuterRect(hwnd);
  SDimension16 frame;
  window->GetFrameSize(frame);
  EXPECT_EQ(frame.width, outer.right - outer.left);
  EXPECT_EQ(frame.height, outer.bottom - outer.top);
  SDimension32 image;
  window->GetImageSize(image);
  EXPECT_EQ(image.width, frame.width);
  EXPECT_EQ(image.height, frame.height);
  const Rect& user = window->GetUserBounds();
  EXPECT_EQ(user.left, 100);
  EXPECT_EQ(user.top, 100);
  EXPECT_EQ(RectWidth(user), frame.width);

  // Shown at once, active and enabled; the panes went into it.
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_TRUE(window->IsVisible());
  EXPECT_TRUE(window->IsActive());
  EXPECT_TRUE(window->IsEnabled());
  EXPECT_EQ(GetActiveWindow(), hwnd);
  LPane* one = window->FindPaneByID(FourCC("pn01"));
  LPane* two = window->FindPaneByID(FourCC("pn02"));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(one->GetSuperView(), window);
  EXPECT_TRUE(one->IsVisible());
  EXPECT_TRUE(one->IsEnabled());
  EXPECT_TRUE(one->IsActive());
  // Its colours come from wctb 2300.
  RGBColor fore, back;
  window->GetForeAndBackColors(&fore, &back);
  // Channels have 16 bits, with the 8-bit value repeated in both bytes: 0x20 is 0x2020. The
  // painting test below reads the same colour as 0x204080.
  EXPECT_EQ(back.red, 0x2020);
  EXPECT_EQ(back.green, 0x4040);
  EXPECT_EQ(back.blue, 0x8080);
  EXPECT_EQ(fore.red, 0xC0C0);
  EXPECT_EQ(fore.blue, 0x2020);
  delete window;
}

TEST_F(Windows, PaintingDrawsThePanesOverTheErasedBackground) {
  LWindow* window = LWindow::CreateLWindow(2300, nullptr);
  HWND hwnd = window->GetWindowPtr();
  auto* one = dynamic_cast<ProbePane*>(window->FindPaneByID(FourCC("pn01")));
  auto* two = dynamic_cast<ProbePane*>(window->FindPaneByID(FourCC("pn02")));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  one->colour = 0xFF0000;
  two->colour = 0x00FF00;
  two->throwOnDraw = false;
  InvalidateRect(hwnd, nullptr, FALSE);
  // Sends the paint directly instead of waiting for the queue, so the pixels can be read on the
  // next line.
  UpdateWindow(hwnd);
  EXPECT_EQ(ClientPixel(hwnd, 5, 5), 0x204080u);  // the background of wctb 2300
  EXPECT_EQ(ClientPixel(hwnd, 20, 20), 0xFF0000u);
  // The last pixel inside the pane; the right and bottom edges are exclusive, so (60, 50) is
  // background again.
  EXPECT_EQ(ClientPixel(hwnd, 59, 49), 0xFF0000u);
  EXPECT_EQ(ClientPixel(hwnd, 60, 50), 0x204080u);
  EXPECT_EQ(ClientPixel(hwnd, 100, 60), 0x00FF00u);
  EXPECT_EQ(ClientPixel(hwnd, 159, 99), 0x00FF00u);
  EXPECT_EQ(ClientPixel(hwnd, 299, 199), 0x204080u);

  // A pane that throws while drawing stops nothing else; the paint ends.
  one->throwOnDraw = true;
  two->colour = 0x0000FF;
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  EXPECT_EQ(ClientPixel(hwnd, 100, 60), 0x0000FFu);
  RECT stillInvalid;
  // An area left invalid would bring the paint message back again and again, so the update region
  // has to be empty even after a pane threw.
  EXPECT_FALSE(GetUpdateRect(hwnd, &stillInvalid, FALSE));
  // The throw must not leave a view in focus either, or later drawing would start from a stale
  // port.
  EXPECT_EQ(LView::GetInFocusView(), nullptr);
  delete window;
}

TEST_F(Windows, AWindowResourceThatDoesNotBuildAWindowLeavesNoWindow) {
  EXPECT_EQ(ThrownCode([] { LWindow::CreateLWindow(2301, nullptr); }), err_NilPointer);
  // The reader leaves out a window that cannot be made (its WIND is
  // missing) and so builds nothing.
  EXPECT_EQ(ThrownCode([] { LWindow::CreateLWindow(2302, nullptr); }), err_NilPointer);
  // With no such resource at all the Win32 error comes through, not err_NilPointer.
  EXPECT_EQ(ThrownCode([] { LWindow::CreateLWindow(2399, nullptr); }), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(LWindow::sWindowList.GetCount(), 0u);
  EXPECT_EQ(AnyFrameworkWindow(), nullptr);
  // The panes of a window that cannot be made are built all the same, and
  // go with it: nothing is left behind.
  const int64_t live = LiveBlocks();
  EXPECT_EQ(ThrownCode([] { LWindow::CreateLWindow(2303, nullptr); }), err_NilPointer);
  EXPECT_EQ(LiveBlocks() - live, 0);
  EXPECT_EQ(LPane::sDefaultView, nullptr);
}

TEST_F(Windows, AMissingColourTableOrAShortWINDAbandonsTheWin32Window) {
  // Make throws before it returns a pointer, so the test has nothing to delete. Leftovers are
  // looked for in the window list and in Win32 instead.
  EXPECT_EQ(ThrownCode([] { Make(kNoColoursWIND, 2, 0); }), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindWindowA(kLWindowClassName, "No Colours"), nullptr);
  EXPECT_EQ(ThrownCode([] { Make(kShortWIND, 2, 0); }), readErr);
  EXPECT_EQ(LWindow::sWindowList.GetCount(), 0u);
  EXPECT_EQ(AnyFrameworkWindow(), nullptr);
  EXPECT_EQ(LCommander::GetDefaultCommander(), nullptr);
  // A short 'wind' record.
  Record shortRecord;
  // Holds 8 of the 24 bytes: the record ends after the attributes, where the minimum width should
  // follow.
  shortRecord.I16(kPlainWIND).I16(0).I32(0);
  EXPECT_EQ(ThrownCode([&] { Make(shortRecord); }), readErr);
}

TEST_F(Windows, TheLayerGivesTheLayerBitWhateverTheAttributes) {
  struct Case {
    int16_t layer;
    uint32_t attributes;
    uint32_t expected;
  } cases[] = {
      {0, 0, 0x80000000},
      {0, 0x40000000 | 0x20000000 | 0x00400000, 0x80400000},
      {1, 0, 0x40000000},
      {1, 0x80000000, 0x40000000},
      {2, 0, 0x20000000},
      {-1, 0xC0000000, 0x20000000},
      {7, 0x0C620000, 0x2C620000},
  };
  for (const Case& c : cases) {
    ProbeWindow* window = Make(kPlainWIND, c.layer, c.attributes);
    EXPECT_EQ(window->GetAttributes(), c.expected) << c.layer << " " << std::hex << c.attributes;
    delete window;
  }
}

TEST_F(Windows, NegativeSizesMeanNoLimitAndLargest) {
  ProbeWindow* window = Make(WindowRecord(kPlainWIND, 2, 0, 10, 20, -1, -1, -1, -1, 42));
  // The record has width before height, while the Rect keeps the minimum height in top and the
  // minimum width in left, with the maxima in bottom and right.
  EXPECT_EQ(window->GetMinMaxSize().top, 20);
  EXPECT_EQ(window->GetMinMaxSize().left, 10);
  EXPECT_EQ(window->GetMinMaxSize().bottom, 16000);
  EXPECT_EQ(window->GetMinMaxSize().right, 16000);
  EXPECT_EQ(window->GetStandardSize().width, 0x7FFF);
  EXPECT_EQ(window->GetStandardSize().height, 0x7FFF);
  EXPECT_EQ(window->GetUserCon(), 42);
  delete window;

  window = Make(WindowRecord(kPlainWIND, 2, 0, 10, 20, 500, 400, 320, 240));
  EXPECT_EQ(window->GetMinMaxSize().bottom, 400);
  EXPECT_EQ(window->GetMinMaxSize().right, 500);
  EXPECT_EQ(window->GetStandardSize().width, 320);
  EXPECT_EQ(window->GetStandardSize().height, 240);
  delete window;

  // Each value is judged alone, and by its sign rather than by being -1: -5 lifts the width limit
  // while the height limit stays 300, and -2 gives the largest standard height beside a width of
  // 100.
  window = Make(WindowRecord(kPlainWIND, 2, 0, 0, 0, -5, 300, 100, -2));
  EXPECT_EQ(window->GetMinMaxSize().bottom, 300);
  EXPECT_EQ(window->GetMinMaxSize().right, 16000);
  EXPECT_EQ(window->GetStandardSize().width, 100);
  EXPECT_EQ(window->GetStandardSize().height, 0x7FFF);
  delete window;
}

TEST_F(Windows, ATitleWithSpacesLoadsTheMenuNamedWithUnderscores) {
  ProbeWindow* window = Make(kMenuWIND, 2, 0);
  HMENU menu = window->GetMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(::GetMenu(window->GetWindowPtr()), menu);
  char text[32];
  GetMenuStringA(menu, 0, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "Edit");
  // The client area keeps the WIND's size below the menu bar.
  RECT client;
  GetClientRect(window->GetWindowPtr(), &client);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 200);
  // Read while the object still exists; after the delete the handle is all there is to check.
  HWND hwnd = window->GetWindowPtr();
  delete window;
  // Win32 destroys a menu attached to a window together with that window.
  EXPECT_FALSE(IsMenu(menu));
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(Windows, ANewWindowIsHiddenInactiveAndDisabledUnlessEnabled) {
  ProbeWindow* window = Make(kProbeWIND, 2, 0);
  EXPECT_FALSE(IsWindowVisible(window->GetWindowPtr()));
  EXPECT_EQ(window->GetVisibleState(), triState_Off);
  EXPECT_EQ(window->GetActiveState(), triState_Off);
  EXPECT_EQ(window->GetEnabledState(), triState_Off);
  EXPECT_EQ(LPane::sDefaultView, window);
  EXPECT_EQ(LWindow::sWindowList.GetCount(), 1u);
  delete window;

  window = Make(kProbeWIND, 2, windAttr_Enabled);
  EXPECT_EQ(window->GetEnabledState(), triState_On);
  delete window;
  EXPECT_EQ(LWindow::sWindowList.GetCount(), 0u);
}

TEST_F(Windows, AClickInTheSelectedWindowReachesThePanesOnlyWhenEnabled) {
  // The same click is tried on a disabled window and an enabled one, so the missing clicks in the
  // first round come from the attribute and not from the setup.
  for (uint32_t attributes : {uint32_t(0), uint32_t(windAttr_Enabled)}) {
    ProbeWindow* window = Make(kProbeWIND, 2, attributes, true);
    ProbePane* pane = AddPane(window, 20, 20, 40, 30);
    ASSERT_TRUE(UDesktop::WindowIsSelected(window));
    PostMessageA(window->GetWindowPtr(), WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(30, 30));
    PostMessageA(window->GetWindowPtr(), WM_LBUTTONUP, 0, ClientPoint(30, 30));
    Pump();
    int expected = attributes != 0 ? 1 : 0;
    // In a disabled window not even the window's own Click is reached.
    EXPECT_EQ(window->clicks, expected) << attributes;
    EXPECT_EQ(pane->clicks, expected) << attributes;
    if (expected == 1) {
      // The port position of the click.
      EXPECT_EQ(pane->lastClick.wherePort.h, 30);
      EXPECT_EQ(pane->lastClick.wherePort.v, 30);
      // Still 30 and not 10, though the pane starts at 20: local coordinates here are those of the
      // window, not counted from the pane's corner.
      EXPECT_EQ(pane->lastClick.whereLocal.h, 30);
      EXPECT_EQ(pane->lastClick.macEvent.message, UINT(WM_LBUTTONDOWN));
    }
    delete window;
  }
}

TEST_F(Windows, APostedClickInAnUnselectedWindowSelectsItAndReachesThePane) {
  ProbeWindow* back = Make(kProbeWIND, 2, windAttr_Enabled, true);
  ProbePane* pane = AddPane(back, 20, 20, 40, 30);
  ProbeWindow* front = Make(kPlainWIND, 2, windAttr_Enabled, true);
  ASSERT_TRUE(UDesktop::WindowIsSelected(front));
  ASSERT_FALSE(UDesktop::WindowIsSelected(back));

  // A posted press skips the activation Windows does for a real click, so here the framework
  // itself has to select the window.
  PostMessageA(back->GetWindowPtr(), WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(25, 25));
  Pump();
  EXPECT_TRUE(UDesktop::WindowIsSelected(back));
  EXPECT_EQ(UDesktop::FetchTopRegular(), back);
  EXPECT_EQ(GetActiveWindow(), back->GetWindowPtr());
  EXPECT_EQ(pane->clicks, 1);
  EXPECT_TRUE(back->IsActive());
  EXPECT_FALSE(front->IsActive());
  // Completes the click, so the window is not left with a press that has no release.
  PostMessageA(back->GetWindowPtr(), WM_LBUTTONUP, 0, ClientPoint(25, 25));
  Pump();
}

TEST_F(Windows, ARealClickActivatesAndRaisesTheWindowBeforeItsPressArrives) {
  ProbeWindow* back = Make(kProbeWIND, 2, windAttr_Enabled, true);  // client at (100, 100), 300 x 200
  ProbePane* pane = AddPane(back, 250, 20, 40, 30);                  // beside the front window
  ProbeWindow* front = Make(kPlainWIND, 2, windAttr_Enabled, true);  // client at (40, 40), 200 x 120
  ASSERT_TRUE(UDesktop::WindowIsSelected(front));
  // Drops the messages from when the window was made and shown; an activation from then would
  // satisfy the order check below by itself.
  back->messages.clear();

  // On the screen this is (360, 130). The front client area ends at x = 240, so the back window is
  // the one under the pointer.
  RealClick(back->GetWindowPtr(), 260, 30);
  EXPECT_TRUE(UDesktop::WindowIsSelected(back));
  EXPECT_EQ(GetActiveWindow(), back->GetWindowPtr());
  EXPECT_EQ(UDesktop::FetchTopRegular(), back);
  EXPECT_EQ(back->clicks, 1);
  EXPECT_EQ(pane->clicks, 1);
  // Windows activated it before the press arrived.
  auto activated = std::find(back->messages.begin(), back->messages.end(), UINT(WM_ACTIVATE));
  auto pressed = std::find(back->messages.begin(), back->messages.end(), UINT(WM_LBUTTONDOWN));
  ASSERT_NE(pressed, back->messages.end());
  // A missing WM_ACTIVATE fails here as well, since its iterator would be the end, which lies
  // after the press.
  EXPECT_LT(activated, pressed);
  EXPECT_FALSE(front->IsActive());
}

TEST_F(Windows, ADelayedSelectionSelectsOnTheRelease) {
  ProbeWindow* back = Make(kProbeWIND, 2, windAttr_Enabled | windAttr_DelaySelect | windAttr_GetSelectClick, true);
  ProbePane* pane = AddPane(back, 20, 20, 40, 30);
  ProbeWindow* front = Make(kPlainWIND, 2, windAttr_Enabled, true);
  ASSERT_FALSE(UDesktop::WindowIsSelected(back));
  // This point lies under the front window, but a posted message goes to the window it names,
  // whatever covers it.
  PostMessageA(back->GetWindowPtr(), WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(30, 30));
  Pump();
  EXPECT_EQ(back->clicks, 1);
  EXPECT_EQ(pane->clicks, 0);  // the panes see a delayed selection and do nothing
  EXPECT_TRUE(back->IsPendingSelect());
  // While the selection is pending, the window itself stands as the last pane clicked.
  EXPECT_EQ(LPane::sLastPaneClicked, back);
  EXPECT_FALSE(UDesktop::WindowIsSelected(back));

  // Released over a point of the back window that the front one does not
  // cover.
  PostMessageA(back->GetWindowPtr(), WM_LBUTTONUP, 0, ClientPoint(250, 150));
  Pump();
  EXPECT_FALSE(back->IsPendingSelect());
  EXPECT_TRUE(UDesktop::WindowIsSelected(back));
  EXPECT_EQ(LPane::sLastPaneClicked, nullptr);  // windAttr_GetSelectClick
  (void)front;
}

TEST_F(Windows, CloseGoesThroughProcessCommandEvenWhenDisabled) {
  // Without a close box, Close is disabled, yet the Win32 close sends it.
  ProbeWindow* window = Make(kPlainWIND, 2, windAttr_Enabled, true);
  // Starts as the opposite of the expected answer, so an answer that was never written would fail
  // the check.
  bool enabled = true, usesMark = false;
  uint16_t mark = 0;
  Str255 name = {0};
  window->ProcessCommandStatus(kCmdClose, enabled, usesMark, mark, name);
  EXPECT_FALSE(enabled);
  // Not letting the command through means the window sees nothing of it and stays open.
  CommandWatch keep(kCmdClose, false);
  window->AddAttachment(&keep, nullptr, false);
  SendMessageA(window->GetWindowPtr(), WM_CLOSE, 0, 0);
  EXPECT_EQ(keep.runs, 1);
  EXPECT_EQ(keep.lastParameter, nullptr);
  EXPECT_TRUE(IsWindow(window->GetWindowPtr()));
  // Taken off before the second half, where it would go on holding the command back.
  window->RemoveAttachment(&keep);

  // Let through, it closes the window.
  bool deleted = false;
  window->deleted = &deleted;
  // The window deletes itself while it handles the message, so its handle is read first and the
  // object is not touched afterwards.
  HWND hwnd = window->GetWindowPtr();
  CommandWatch watch(kCmdClose, true);
  // The watch is a local and its count is read after the window has gone, so the window must not
  // own it.
  window->AddAttachment(&watch, nullptr, false);
  SendMessageA(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(watch.runs, 1);
  EXPECT_FALSE(IsWindow(hwnd));
  // The lookup from handle to object must not return the deleted window.
  EXPECT_EQ(LWindow::FetchWindowObject(hwnd), nullptr);

  // With a close box it is enabled.
  window = Make(kProbeWIND, 2, windAttr_CloseBox);
  enabled = false;
  window->ProcessCommandStatus(kCmdClose, enabled, usesMark, mark, name);
  EXPECT_TRUE(enabled);
}

TEST_F(Windows, ASuperCommanderMayRefuseToLetTheWindowGo) {
  class Keeper : public LCommander {
   public:
    Keeper() : LCommander(nullptr) {}
    bool AllowSubRemoval(LCommander* sub) override {
      ++asked;
      return allow;
    }
    int asked = 0;
    bool allow = false;
  } keeper;
  ProbeWindow* window = Make(kPlainWIND, 2, windAttr_CloseBox, true, &keeper);
  bool deleted = false;
  window->deleted = &deleted;
  // The super commander is asked before anything is torn down, so a refusal leaves the window
  // whole and it can be closed later.
  window->AttemptClose();
  EXPECT_EQ(keeper.asked, 1);
  EXPECT_FALSE(deleted);
  keeper.allow = true;
  // The close command leads to the same question. Once allowed, the window is deleted inside this
  // call and the pointer is dead.
  window->ObeyCommand(kCmdClose, nullptr);
  EXPECT_TRUE(deleted);
}

TEST_F(Windows, SetBoundsMovesTheWin32WindowAndTheFrameFollows) {
  ProbeWindow* window = Make(kProbeWIND, 2, windAttr_Enabled, true);
  // Bound on all four sides, so the pane grows by as much as the window: 50 + 30 gives 80 across
  // and 50 + 20 gives 70 down.
  ProbePane* grows = AddPane(window, 10, 10, 50, 50, SBooleanRect{1, 1, 1, 1});
  HWND hwnd = window->GetWindowPtr();
  RECT before = OuterRect(hwnd);
  // A Rect runs top, left, bottom, right, so the window goes to x = 150, y = 200. The size is that
  // of the outer window, borders included, plus 30 across and 20 down.
  Rect bounds{200, 150, int16_t(200 + (before.bottom - before.top) + 20), int16_t(150 + (before.right - before.left) + 30)};
  window->DoSetBounds(bounds);
  Pump();
  RECT after = OuterRect(hwnd);
  EXPECT_EQ(after.left, 150);
  EXPECT_EQ(after.top, 200);
  EXPECT_EQ(after.right - after.left, before.right - before.left + 30);
  SDimension16 frame;
  window->GetFrameSize(frame);
  EXPECT_EQ(frame.width, after.right - after.left);
  EXPECT_EQ(frame.height, after.bottom - after.top);
  SDimension32 image;
  window->GetImageSize(image);
  EXPECT_EQ(image.width, frame.width);
  EXPECT_EQ(SizeOf(*grows).width, 80);
  EXPECT_EQ(SizeOf(*grows).height, 70);
  Point client{0, 0};
  window->PortToGlobalPoint(client);
  // The user bounds follow the client area's origin on the screen, not the outer corner.
  EXPECT_EQ(window->GetUserBounds().left, client.h);
  EXPECT_EQ(window->GetUserBounds().top, client.v);

  // Sized by Windows (WM_SIZE): the frame follows as well.
  SetWindowPos(hwnd, nullptr, 0, 0, after.right - after.left - 40, after.bottom - after.top, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  window->GetFrameSize(frame);
  EXPECT_EQ(frame.width, after.right - after.left - 40);
  // The pane was 80 wide, and the window lost 40.
  EXPECT_EQ(SizeOf(*grows).width, 40);

  // A Point has v first: this is top 300, left 260.
  window->DoSetPosition(Point{300, 260});
  RECT moved = OuterRect(hwnd);
  EXPECT_EQ(moved.left, 260);
  EXPECT_EQ(moved.top, 300);
}

TEST_F(Windows, AResizedFrameInvalidatesWhatItGainedAndTheGrowBoxSquares) {
  for (uint32_t attributes : {uint32_t(0), uint32_t(windAttr_SizeBox)}) {
    ProbeWindow* window = Make(kPlainWIND, 2, attributes, true);
    Rect frame;
    window->CalcPortFrameRect(frame);
    // Creating and showing the window may already have invalidated areas; from here the region
    // holds what the resize alone gives.
    SetEmptyRgn(window->invalidated);
    window->ResizeFrameBy(10, 6, true);
    // The new frame less the old one...
    StRegion expected(Rect{frame.top, frame.left, int16_t(frame.bottom + 6), int16_t(frame.right + 10)});
    // Leaves an L: a strip 10 wide at the right and one 6 high at the bottom.
    DiffRgn(expected, StRegion(frame), expected);
    // ... and with a grow box the 15 x 15 corners of both.
    if (attributes != 0) {
      // The old corner has to be redrawn because the grow box drawn there is now inside the
      // window.
      MacUnionRgn(expected, StRegion(Rect{int16_t(frame.bottom - 15), int16_t(frame.right - 15), frame.bottom, frame.right}),
                  expected);
      // The new corner in terms of the old frame: bottom + 6 - 15 is bottom - 9, and right + 10 -
      // 15 is right - 5.
      MacUnionRgn(expected,
                  StRegion(Rect{int16_t(frame.bottom - 9), int16_t(frame.right - 5), int16_t(frame.bottom + 6),
                                int16_t(frame.right + 10)}),
                  expected);
    }
    EXPECT_TRUE(EqualRgn(window->invalidated, expected)) << attributes;
    delete window;
  }
}

TEST_F(Windows, StandardBoundsKeepTheWindowOnTheScreen) {
  ProbeWindow* window = Make(WindowRecord(kProbeWIND, 2, 0, 0, 0, -1, -1, 200, 100));
  HWND hwnd = window->GetWindowPtr();
  Rect outer = UWindows::GetWindowStructureRect(hwnd);
  Rect content = UWindows::GetWindowContentRect(hwnd);
  // Border widths depend on the system's look, so they are measured and the expected values built
  // from them.
  int16_t l = int16_t(content.left - outer.left), t = int16_t(content.top - outer.top);
  int16_t r = int16_t(outer.right - content.right), b = int16_t(outer.bottom - content.bottom);
  ASSERT_EQ(content.left, 100);
  ASSERT_EQ(content.top, 100);

  Rect out;
  // Room enough: the standard size where the content is.
  window->CalcStandardBoundsForScreen(Rect{0, 0, 1024, 1280}, out);
  // Top 100, left 100, then the standard 100 high and 200 wide.
  EXPECT_TRUE(SameRect(out, 100, 100, 200, 300));
  // A screen to the right: moved in, 2 pixels past the frame.
  window->CalcStandardBoundsForScreen(Rect{0, 500, 1024, 1780}, out);
  EXPECT_EQ(out.left, 500 + l + 2);
  // A narrow screen: the width shrinks to fit and the window moves left.
  window->CalcStandardBoundsForScreen(Rect{0, 0, 1024, 150}, out);
  // Two pixels stay free on each side, hence the 4. With borders of 8, for example, the width is
  // 150 - 4 - 16 = 130 and the left edge 150 - 130 - 8 - 2 = 10, which is also the left border
  // plus 2.
  int16_t width = int16_t(150 - 4 - (l + r));
  ASSERT_LT(width, 200);
  EXPECT_EQ(RectWidth(out), width);
  EXPECT_EQ(out.left, 150 - width - r - 2);
  // A low screen: the height shrinks and the window moves up.
  window->CalcStandardBoundsForScreen(Rect{0, 0, 100, 1280}, out);
  // The same rule downwards: with a top of 30 and a bottom border of 8 the height is 100 - 4 - 38
  // = 58, and the top edge 100 - 58 - 8 - 2 = 32.
  int16_t height = int16_t(100 - 4 - (t + b));
  ASSERT_LT(height, 100);
  EXPECT_EQ(RectHeight(out), height);
  EXPECT_EQ(out.top, 100 - height - b - 2);
  // Standard bounds equal to the content: the window is at them.
  EXPECT_FALSE(window->CalcStandardBounds(out));
  // DoSetBounds takes outer bounds, so the borders are added around a content of 200 x 100 that
  // keeps its place.
  window->DoSetBounds(Rect{outer.top, outer.left, int16_t(outer.top + t + 100 + b), int16_t(outer.left + l + 200 + r)});
  EXPECT_TRUE(window->CalcStandardBounds(out));
}

TEST_F(Windows, ExpandSubPaneSpansTheWindowPastEachSide) {
  ProbeWindow* window = Make(kPlainWIND, 2, 0);
  ProbePane* pane = AddPane(window, 10, 10, 20, 20);
  window->ExpandSubPane(pane, true, false);
  SDimension16 frame;
  window->GetFrameSize(frame);
  // One pixel past each side: the pane runs from -1 to the frame's width + 1, hence the width + 2.
  // The other direction keeps its place and size.
  EXPECT_EQ(Where(*pane).h, -1);
  EXPECT_EQ(Where(*pane).v, 10);
  EXPECT_EQ(SizeOf(*pane).width, frame.width + 2);
  EXPECT_EQ(SizeOf(*pane).height, 20);
  window->ExpandSubPane(pane, false, true);
  // The second call works on the vertical alone; the width from the first call stays.
  EXPECT_EQ(Where(*pane).v, -1);
  EXPECT_EQ(SizeOf(*pane).height, frame.height + 2);
}

TEST_F(Windows, TheTitleIsTheDescriptor) {
  ProbeWindow* window = Make(kPlainWIND, 2, 0);
  Str255 text;
  window->GetDescriptor(text);
  // A Str255 holds up to 255 characters after its length byte, so the C string needs 256 with its
  // terminator.
  char title[256];
  p2cstrcpy(title, text);
  EXPECT_STREQ(title, "Plain");
  Str255 renamed;
  c2pstrcpy(renamed, "Renamed");
  window->SetDescriptor(renamed);
  GetWindowTextA(window->GetWindowPtr(), title, sizeof title);
  EXPECT_STREQ(title, "Renamed");
}

TEST_F(Windows, ActivatingATargetableWindowRestoresItsLatentTarget) {
  LCommander root(nullptr);
  ProbeWindow* window = Make(kPlainWIND, 2, windAttr_Targetable, false, &root);
  LCommander* field = new LCommander(window);
  // The field is under the window in the command chain, so making it the target puts the window on
  // duty too.
  LCommander::SwitchTarget(field);
  EXPECT_TRUE(window->IsOnDuty());
  window->Deactivate();
  // Deactivating hands the target to the window's super commander and marks the field as latent,
  // which is how Activate finds it again.
  EXPECT_EQ(LCommander::GetTarget(), &root);
  EXPECT_EQ(field->GetOnDutyState(), triState_Latent);
  window->Activate();
  EXPECT_EQ(LCommander::GetTarget(), field);

  // Without the attribute the target stays where it is.
  ProbeWindow* other = Make(kPlainWIND, 2, 0, false, &root);
  LCommander::SwitchTarget(&root);
  other->Activate();
  EXPECT_EQ(LCommander::GetTarget(), &root);
  // Both windows are deleted here because root is a local and would be gone by the time TearDown
  // deletes what is left.
  delete other;
  delete window;
}

TEST_F(Windows, EmbeddedTextFollowsThemeDataWhenThereIsSome) {
  ProbeWindow* window = Make(kPlainWIND, 2, 0);
  RGBColor colour{0x8000, 0x8000, 0x8000};
  // Inactive and without theme data, so the colour passed in is dimmed in place.
  window->GetEmbeddedTextColor(32, true, false, colour);
  RGBColor dimmed{0x8000, 0x8000, 0x8000};
  UTextDrawing::DimTextColor(dimmed);
  EXPECT_EQ(colour.red, dimmed.red);  // the pane's rule
  window->SetThemeData(0, 0, 5, 6);
  // A colour that is not black, so the 0 below shows that the theme's colour replaced it.
  colour = RGBColor{0x1234, 0x1234, 0x1234};
  window->GetEmbeddedTextColor(32, true, true, colour);
  EXPECT_EQ(colour.red, 0);  // the appearance's active text: black
  int16_t data[4];
  window->GetThemeData(data);
  EXPECT_EQ(data[2], 5);
  EXPECT_EQ(data[3], 6);
}

TEST_F(Windows, AWindowWhoseOwnerGoesIsLeftWithoutItsWin32Window) {
  TestWindow owner(50, 50);
  // The window takes its owner from this static while it is made, so it is set for that one call
  // and cleared before the local owner goes.
  LApplication::sWindow = owner.Handle();
  ProbeWindow* window = Make(kPlainWIND, 2, 0, true);
  LApplication::sWindow = nullptr;
  HWND hwnd = window->GetWindowPtr();
  EXPECT_EQ(GetWindow(hwnd, GW_OWNER), owner.Handle());
  EXPECT_EQ(window->GetParentHWND(), owner.Handle());
  // Win32 destroys the windows a window owns along with it, so the framework window loses its
  // handle without being asked.
  DestroyWindow(owner.Handle());
  Pump();
  EXPECT_FALSE(IsWindow(hwnd));
  // The object outlives its handle and has to drop it, since a stale one could later name another
  // window.
  EXPECT_EQ(window->GetWindowPtr(), nullptr);
  EXPECT_FALSE(window->EstablishPort());
  window->Refresh();  // nothing to invalidate, nothing thrown
  // Deleting must also work with no Win32 window left to destroy.
  delete window;
}
