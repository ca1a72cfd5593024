#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "LAttachable.h"
#include "LPeriodical.h"
#include "RealKeys.h"
#include "UDesktop.h"
#include "SystemInfo.h"
#include "WindowFixtures.h"

namespace {
class WindowDispatch : public WindowTest {
 protected:
  // A shown window of the resource that has the keyboard focus and is the
  // target, for keys pressed for real.
  ProbeWindow* FocusedTarget(ResIDT windID) {
    ProbeWindow* window = Make(windID, 2, windAttr_Enabled, true);
    HWND hwnd = window->GetWindowPtr();
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    Pump();
    EXPECT_EQ(GetFocus(), hwnd);
    LCommander::SwitchTarget(window);
    return window;
  }
};

bool Has(const std::vector<CommandT>& list, CommandT command) {
  return std::find(list.begin(), list.end(), command) != list.end();
}

std::string ItemText(HMENU menu, int position) {
  char text[256];
  GetMenuStringA(menu, UINT(position), text, sizeof text, MF_BYPOSITION);
  return text;
}

UINT ItemState(HMENU menu, int position) { return GetMenuState(menu, UINT(position), MF_BYPOSITION); }

// Counts what it is run with.
class Counter : public LAttachment {
 public:
  explicit Counter(int32_t message) : LAttachment(message, true) {}
  void ExecuteSelf(int32_t, void*) override {
    ++runs;
    if (onRun) onRun();
  }
  int runs = 0;
  std::function<void()> onRun;
};

LPARAM ScreenPoint(int x, int y) { return MAKELPARAM(uint16_t(int16_t(x)), uint16_t(int16_t(y))); }
}  // namespace

TEST_F(WindowDispatch, ADisabledCommandNeverReachesObeyCommand) {
  ProbeWindow* window = Make(kPlainWIND, 2, windAttr_Enabled, true);
  window->enabledCommands = {78};
  LCommander::SwitchTarget(window);

  EXPECT_EQ(SendMessageA(window->GetWindowPtr(), WM_COMMAND, 77, 0), 0);
  EXPECT_TRUE(Has(window->statusAsked, 77));
  EXPECT_FALSE(Has(window->obeyed, 77));

  // The command is the low word: an accelerator's high word 1 changes nothing.
  EXPECT_EQ(SendMessageA(window->GetWindowPtr(), WM_COMMAND, MAKEWPARAM(78, 1), 0), 0);
  EXPECT_TRUE(Has(window->obeyed, 78));

  // Without a target a command goes nowhere.
  window->statusAsked.clear();
  LCommander::ForceTargetSwitch(nullptr);
  SendMessageA(window->GetWindowPtr(), WM_COMMAND, 78, 0);
  EXPECT_TRUE(window->statusAsked.empty());
}

TEST_F(WindowDispatch, SystemCommandsOneAnd47GoStraightToObeyCommand) {
  ProbeWindow* window = Make(kPlainWIND, 2, windAttr_Enabled, true);
  LCommander::SwitchTarget(window);
  for (WPARAM command : {WPARAM(1), WPARAM(47)}) {
    EXPECT_EQ(SendMessageA(window->GetWindowPtr(), WM_SYSCOMMAND, command, 0), 0);
    EXPECT_TRUE(Has(window->obeyed, CommandT(command)));
  }
  EXPECT_TRUE(window->statusAsked.empty());
  // Others are the frame's.
  SendMessageA(window->GetWindowPtr(), WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_EQ(window->obeyed.size(), 2u);
}

TEST_F(WindowDispatch, TheGrowBoxCornerHitTestsAsBottomRightWhereverTheScreen) {
  ProbeWindow* window = Make(kPlainWIND, 2, windAttr_SizeBox, true);
  HWND hwnd = window->GetWindowPtr();
  struct Place {
    int left, top;
  };
  // The second place lies left of and above the main screen.
  for (Place place : {Place{300, 200}, Place{-600, -500}}) {
    SetWindowPos(hwnd, nullptr, place.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT outer;
    GetWindowRect(hwnd, &outer);
    ASSERT_EQ(outer.left, place.left);
    auto hit = [&](int x, int y) { return SendMessageA(hwnd, WM_NCHITTEST, 0, ScreenPoint(x, y)); };
    EXPECT_EQ(hit(outer.right - 1, outer.bottom - 1), HTBOTTOMRIGHT) << place.left;
    EXPECT_EQ(hit(outer.right - 20, outer.bottom - 20), HTBOTTOMRIGHT) << place.left;
    EXPECT_EQ(hit(outer.right - 20, outer.bottom - 1), HTBOTTOMRIGHT) << place.left;
    EXPECT_NE(hit(outer.right - 21, outer.bottom - 21), HTBOTTOMRIGHT) << place.left;
    EXPECT_NE(hit(outer.right - 1, outer.bottom - 21), HTBOTTOMRIGHT) << place.left;
  }
  // Without the attribute, the frame decides.
  ProbeWindow* plain = Make(kPlainWIND, 2, 0, true);
  RECT outer;
  GetWindowRect(plain->GetWindowPtr(), &outer);
  LPARAM corner = ScreenPoint(outer.right - 3, outer.bottom - 3);
  EXPECT_EQ(SendMessageA(plain->GetWindowPtr(), WM_NCHITTEST, 0, corner),
            DefWindowProcA(plain->GetWindowPtr(), WM_NCHITTEST, 0, corner));
}

TEST_F(WindowDispatch, AMenuItemWithATabKeepsItsShortcutAfterItsStatusQuery) {
  ProbeWindow* window = Make(kMenuWIND, 2, windAttr_Enabled, true);
  LCommander::SwitchTarget(window);
  HMENU edit = GetSubMenu(window->GetMenu(), 0);
  ASSERT_NE(edit, nullptr);
  CheckMenuItem(edit, 2, MF_BYPOSITION | MF_CHECKED);  // "Marked\tF5"
  window->renamedCommand = kCmdUndo;
  window->newName = "Redo It";
  window->markRenamed = true;

  EXPECT_EQ(SendMessageA(window->GetWindowPtr(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(edit), 0), 0);
  EXPECT_EQ(ItemText(edit, 0), "Redo It\tCtrl+Z");
  EXPECT_TRUE(ItemState(edit, 0) & MF_CHECKED);
  EXPECT_FALSE(ItemState(edit, 0) & MF_GRAYED);
  EXPECT_EQ(GetMenuItemID(edit, 0), UINT(kCmdUndo));
  // Nobody enables the others: grayed, unchecked, their texts as they were.
  EXPECT_EQ(ItemText(edit, 1), "Probe");
  EXPECT_TRUE(ItemState(edit, 1) & MF_GRAYED);
  EXPECT_EQ(ItemText(edit, 2), "Marked\tF5");
  EXPECT_FALSE(ItemState(edit, 2) & MF_CHECKED);
  EXPECT_TRUE(ItemState(edit, 2) & MF_GRAYED);
  // The separator and the sub-menu are passed over.
  EXPECT_EQ(window->statusAsked, (std::vector<CommandT>{kCmdUndo, 2310, 2311}));

  // The frame's window menu is Windows' own.
  window->statusAsked.clear();
  SendMessageA(window->GetWindowPtr(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(GetSystemMenu(window->GetWindowPtr(), FALSE)),
               MAKELPARAM(0, 1));
  EXPECT_TRUE(window->statusAsked.empty());
}

TEST_F(WindowDispatch, KeysGoToTheTarget) {
  ProbeWindow* window = Make(kPlainWIND, 2, windAttr_Enabled, true);
  HWND hwnd = window->GetWindowPtr();
  LCommander::SwitchTarget(window);
  EXPECT_EQ(SendMessageA(hwnd, WM_KEYDOWN, 'A', 0), 0);
  EXPECT_EQ(SendMessageA(hwnd, WM_KEYUP, 'A', 0), 0);
  EXPECT_EQ(window->keysPressed, std::vector<WPARAM>{'A'});
  EXPECT_EQ(window->keysReleased, std::vector<WPARAM>{'A'});

  // A system key nobody takes keeps its default handling.
  window->takeKeys = false;
  LPARAM altDown = LPARAM(1) << 29;
  EXPECT_EQ(SendMessageA(hwnd, WM_SYSKEYDOWN, 'Q', altDown), DefWindowProcA(hwnd, WM_SYSKEYDOWN, 'Q', altDown));
  window->takeKeys = true;
  EXPECT_EQ(SendMessageA(hwnd, WM_SYSKEYDOWN, 'Q', altDown), 0);
  EXPECT_EQ(window->keysPressed, (std::vector<WPARAM>{'A', 'Q', 'Q'}));
}

TEST_F(WindowDispatch, RealKeysReachTheTarget) {
  ProbeWindow* window = FocusedTarget(kPlainWIND);
  ASSERT_FALSE(HasFailure());
  SendKey('K', true);
  SendKey('K', false);
  ASSERT_TRUE(PumpFor([&] { return !window->keysReleased.empty(); }));
  EXPECT_EQ(window->keysPressed, std::vector<WPARAM>{'K'});
  EXPECT_EQ(window->keysReleased, std::vector<WPARAM>{'K'});
}

TEST_F(WindowDispatch, ASystemKeyTheTargetTakesLeavesNoWindowMenuBehind) {
  // A window with a window menu (a close box), its target taking every key:
  // Alt+Space pressed for real reaches it as the system key Space, and the
  // character Windows makes of it does not open the window menu.
  ProbeWindow* window = FocusedTarget(kProbeWIND);
  ASSERT_FALSE(HasFailure());
  HWND hwnd = window->GetWindowPtr();
  MenuWatch watch(hwnd);
  SendAltSpace();
  ASSERT_TRUE(PumpFor([&] { return std::count(window->keysPressed.begin(), window->keysPressed.end(), VK_SPACE) == 1; }));
  PumpFor([] { return false; }, 300);
  EXPECT_EQ(watch.MenusSeen(), 0);
  EXPECT_EQ(window->keysPressed, (std::vector<WPARAM>{VK_MENU, VK_SPACE}));
  // The character came, and no window-menu command was made of it.
  EXPECT_EQ(std::count(window->messages.begin(), window->messages.end(), UINT(WM_SYSCHAR)), 1);
  EXPECT_EQ(std::count(window->messages.begin(), window->messages.end(), UINT(WM_SYSCOMMAND)), 0);
  // Posted, the character of a taken key is answered 0 as well.
  EXPECT_EQ(SendMessageA(hwnd, WM_SYSCHAR, ' ', LPARAM(1) << 29), 0);
  EXPECT_EQ(watch.MenusSeen(), 0);
}

TEST_F(WindowDispatch, OnlyAWholeZeroWParamDeactivates) {
  ProbeWindow* window = Make(kPlainWIND, 2, windAttr_Enabled);
  HWND hwnd = window->GetWindowPtr();
  // Inactive, but minimised: it counts as an activation.
  SendMessageA(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
  EXPECT_EQ(window->GetActiveState(), triState_On);
  SendMessageA(hwnd, WM_ACTIVATE, 0, 0);
  EXPECT_EQ(window->GetActiveState(), triState_Off);
  SendMessageA(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(window->GetActiveState(), triState_On);
  // Each came through a message (the focus given with the first activation
  // may bring Windows' own WM_ACTIVATE as well).
  EXPECT_GE(window->activates, 2);
  EXPECT_EQ(window->directActivates, 0);
}

// An activated window takes the keyboard unless a window of its own (a
// control in it) has it: from no window, and from a window outside it (a
// host's window of another thread that shares the input state has it so,
// disabled, as the browser it owns is activated).
TEST_F(WindowDispatch, AnActivationTakesTheKeyboardUnlessAWindowOfItsOwnHasIt) {
  ProbeWindow* window = Make(kPlainWIND, 2, windAttr_Enabled, true);
  HWND hwnd = window->GetWindowPtr();
  HWND outside = CreateWindowExA(0, "STATIC", "outside", WS_POPUP | WS_VISIBLE, 400, 10, 50, 50, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
  HWND control = CreateWindowExA(0, "BUTTON", "inside", WS_CHILD | WS_VISIBLE, 5, 5, 40, 20, hwnd, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(outside, nullptr);
  ASSERT_NE(control, nullptr);
  struct Case {
    const char* what;
    HWND before, after;
  };
  const Case cases[] = {{"no window", nullptr, hwnd}, {"a window outside", outside, hwnd}, {"its control", control, control}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetFocus(c.before);
    Pump();
    ASSERT_EQ(GetFocus(), c.before);
    SendMessageA(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
    Pump();
    EXPECT_EQ(GetFocus(), c.after);
  }
  DestroyWindow(control);
  DestroyWindow(outside);
}

TEST_F(WindowDispatch, ADoubleClickIsLeftToTheDefaultProcedure) {
  ProbeWindow* window = Make(kProbeWIND, 2, windAttr_Enabled, true);
  ProbePane* pane = AddPane(window, 20, 20, 40, 30);
  SendMessageA(window->GetWindowPtr(), WM_LBUTTONDBLCLK, MK_LBUTTON, ClientPoint(30, 30));
  EXPECT_EQ(window->clicks, 0);
  EXPECT_EQ(pane->clicks, 0);
}

TEST_F(WindowDispatch, SimpleAnswers) {
  ProbeWindow* window = Make(kPlainWIND, 2, windAttr_Enabled, true);
  HWND hwnd = window->GetWindowPtr();
  EXPECT_EQ(SendMessageA(hwnd, WM_ERASEBKGND, 0, 0), 1);
  EXPECT_EQ(SendMessageA(hwnd, WM_CTLCOLOREDIT, 0, 0), reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH)));
  // A size of another kind moves nothing.
  SDimension16 before = SizeOf(*window);
  EXPECT_EQ(SendMessageA(hwnd, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(10, 10)), 0);
  EXPECT_EQ(SizeOf(*window).width, before.width);
}

TEST_F(WindowDispatch, MinMaxInfoTurnsContentLimitsIntoOuterOnes) {
  ProbeWindow* window = Make(WindowRecord(kProbeWIND, 2, 0, 100, 80, 500, 400), true);
  HWND hwnd = window->GetWindowPtr();
  RECT extra{0, 0, 0, 0};
  AdjustWindowRectEx(&extra, DWORD(GetWindowLongA(hwnd, GWL_STYLE)), FALSE, DWORD(GetWindowLongA(hwnd, GWL_EXSTYLE)));
  LONG dw = extra.right - extra.left, dh = extra.bottom - extra.top;
  ASSERT_GT(dw, 0);
  MINMAXINFO info{};
  EXPECT_EQ(SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
  EXPECT_EQ(info.ptMaxTrackSize.x, 500 + dw);
  EXPECT_EQ(info.ptMaxTrackSize.y, 400 + dh);
  EXPECT_EQ(info.ptMaxSize.x, 500 + dw);
  EXPECT_EQ(info.ptMinTrackSize.x, 100 + dw);
  EXPECT_EQ(info.ptMinTrackSize.y, 80 + dh);

  // No limit and no minimum: the default answers stay.
  ProbeWindow* free = Make(kProbeWIND, 2, 0, true);
  MINMAXINFO mine{}, theirs{};
  SendMessageA(free->GetWindowPtr(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mine));
  DefWindowProcA(free->GetWindowPtr(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&theirs));
  EXPECT_EQ(mine.ptMaxTrackSize.x, theirs.ptMaxTrackSize.x);
  EXPECT_EQ(mine.ptMinTrackSize.y, theirs.ptMinTrackSize.y);
}

TEST_F(WindowDispatch, TheCursorInTheClientAreaIsThePanes) {
  ProbeWindow* window = Make(kProbeWIND, 2, windAttr_Enabled, true);
  ProbePane* pane = AddPane(window, 20, 20, 40, 30);
  Counter cursor(kMsgAdjustCursor);
  pane->AddAttachment(&cursor, nullptr, false);
  PointerTo(window->GetWindowPtr(), 30, 30);
  HWND hwnd = window->GetWindowPtr();
  int before = cursor.runs;
  EXPECT_EQ(SendMessageA(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 0);
  EXPECT_EQ(cursor.runs, before + 1);
  SendMessageA(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCAPTION, WM_MOUSEMOVE));
  EXPECT_EQ(cursor.runs, before + 1);
  pane->RemoveAttachment(&cursor);
}

TEST_F(WindowDispatch, MovesWithoutATrackerGiveTheIdlersTime) {
  class Idler : public LPeriodical {
   public:
    void SpendTime(const MSG& message) override { seen.push_back(message.message); }
    std::vector<UINT> seen;
  } idler;
  ProbeWindow* window = Make(kProbeWIND, 2, windAttr_Enabled, true);
  // Showing the window under the pointer may have brought a move of its own.
  idler.StartIdling();
  SendMessageA(window->GetWindowPtr(), WM_MOUSEMOVE, 0, ClientPoint(5, 5));
  EXPECT_EQ(idler.seen, std::vector<UINT>{WM_MOUSEMOVE});
}

TEST_F(WindowDispatch, PaintingLeavesTheGrowBoxOutAndAMinimisedWindowIsNotPainted) {
  ProbeWindow* window = Make(kProbeWIND, 2, windAttr_Enabled | windAttr_SizeBox | windAttr_EraseOnUpdate, true);
  HWND hwnd = window->GetWindowPtr();
  ProbePane* pane = AddPane(window, 0, 0, 30, 30);
  RECT during{0, 0, 0, 0};
  int regions = 0;
  Counter before(kMsgBeforeDraw);
  before.onRun = [&] {
    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    if (GetWindowRgn(hwnd, shape) != ERROR) {
      ++regions;
      GetRgnBox(shape, &during);
    }
    DeleteObject(shape);
  };
  pane->AddAttachment(&before, nullptr, false);
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  EXPECT_EQ(regions, 1);
  RECT outer;
  GetWindowRect(hwnd, &outer);
  // The shape's box is still the whole window: only its corner is missing.
  EXPECT_EQ(during.right, outer.right - outer.left);
  HRGN after = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(hwnd, after), ERROR);  // removed again
  DeleteObject(after);

  int draws = pane->draws;
  ShowWindow(hwnd, SW_MINIMIZE);
  Pump();
  ASSERT_TRUE(IsIconic(hwnd));
  EXPECT_EQ(SendMessageA(hwnd, WM_PAINT, 0, 0), 0);
  EXPECT_EQ(pane->draws, draws);
  ShowWindow(hwnd, SW_RESTORE);
  pane->RemoveAttachment(&before);
}

// A paint draws what its update region meets and nothing else, into the
// back buffer (a framework window's port draws on its window from the
// window's creation on, and the paint sets that aside): the window shows the
// paint only once it is whole.
TEST_F(WindowDispatch, APaintDrawsOnlyWhatWasInvalidAndShowsNothingHalfDrawn) {
  ProbeWindow* window = Make(kProbeWIND, 2, windAttr_Enabled | windAttr_EraseOnUpdate, true);
  HWND hwnd = window->GetWindowPtr();
  ProbePane* left = AddPane(window, 20, 20, 40, 30);
  ProbePane* right = AddPane(window, 100, 60, 60, 40);
  left->colour = 0xFF0000;
  right->colour = 0x00FF00;
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  ASSERT_EQ(ClientPixel(hwnd, 30, 30), 0xFF0000u);
  ASSERT_EQ(ClientPixel(hwnd, 120, 80), 0x00FF00u);

  // Marks put straight on the window where no paint is asked for.
  constexpr COLORREF kMark = RGB(0x12, 0x34, 0x56);
  HDC dc = GetDC(hwnd);
  SetPixel(dc, 30, 30, kMark);  // on the left pane
  SetPixel(dc, 5, 5, kMark);    // on the background
  ReleaseDC(hwnd, dc);
  const int leftDraws = left->draws, rightDraws = right->draws;
  right->colour = 0x0000FF;
  RECT rightFrame{100, 60, 160, 100};
  InvalidateRect(hwnd, &rightFrame, FALSE);
  UpdateWindow(hwnd);
  EXPECT_EQ(left->draws, leftDraws) << "a pane outside the update region is not drawn";
  EXPECT_EQ(right->draws, rightDraws + 1);
  EXPECT_EQ(ClientPixel(hwnd, 120, 80), 0x0000FFu);
  EXPECT_EQ(ClientPixel(hwnd, 30, 30), 0x123456u) << "the left pane was drawn again";
  EXPECT_EQ(ClientPixel(hwnd, 5, 5), 0x123456u) << "the background was erased again";

  // The whole window: while the right pane draws, after the erase and the
  // left pane, the window still shows what it showed before the paint.
  left->colour = 0xFFFF00;
  uint32_t leftDuring = 0, backgroundDuring = 0;
  Counter before(kMsgBeforeDraw);
  before.onRun = [&] {
    leftDuring = ClientPixel(hwnd, 30, 30);
    backgroundDuring = ClientPixel(hwnd, 5, 5);
  };
  right->AddAttachment(&before, nullptr, false);
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  right->RemoveAttachment(&before);
  EXPECT_EQ(before.runs, 1);
  EXPECT_EQ(leftDuring, 0x123456u);
  EXPECT_EQ(backgroundDuring, 0x123456u);
  EXPECT_EQ(ClientPixel(hwnd, 30, 30), 0xFFFF00u);
  EXPECT_NE(ClientPixel(hwnd, 5, 5), 0x123456u);

  // Drawing outside paints still goes straight to the window.
  ASSERT_TRUE(left->FocusDraw());
  RGBColor cyan = Rgb8(0, 0xFF, 0xFF);
  RGBForeColor(&cyan);
  Rect spot{20, 20, 24, 24};  // a pane draws in its super view's coordinates
  PaintRect(&spot);
  LView::OutOfFocus(nullptr);
  EXPECT_EQ(ClientPixel(hwnd, 21, 21), 0x00FFFFu);
}

TEST_F(WindowDispatch, TheGrowBoxIsDrawnOnTheFrame) {
  ProbeWindow* window = Make(kProbeWIND, 2, windAttr_Enabled | windAttr_SizeBox, true);
  HWND hwnd = window->GetWindowPtr();
  window->DrawGrowBox();
  RECT outer;
  GetWindowRect(hwnd, &outer);
  int w = outer.right - outer.left, h = outer.bottom - outer.top;
  HDC dc = GetWindowDC(hwnd);
  COLORREF fill = GetPixel(dc, w - 3, h - 3);
  COLORREF top = GetPixel(dc, w - 12, h - 20);
  COLORREF left = GetPixel(dc, w - 20, h - 12);
  ReleaseDC(hwnd, dc);
  EXPECT_EQ(fill, GetSysColor(COLOR_ACTIVEBORDER));
  EXPECT_EQ(top, GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(left, GetSysColor(COLOR_BTNHIGHLIGHT));
}
