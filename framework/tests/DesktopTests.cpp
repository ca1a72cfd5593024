#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "LApplication.h"
#include "LException.h"
#include "Thrown.h"
#include "UDesktop.h"
#include "WindowsImp.h"
#include "RealKeys.h"
#include "WindowFixtures.h"

namespace {
using Desktop = WindowTest;

// The style the framework chose: Windows adds WS_CLIPSIBLINGS to every
// top-level window, and the visible and disabled states come and go.
DWORD StyleOf(const LWindow* window) {
  return DWORD(GetWindowLongA(window->GetWindowPtr(), GWL_STYLE)) & ~DWORD(WS_CLIPSIBLINGS | WS_DISABLED | WS_VISIBLE);
}
DWORD ExStyleOf(const LWindow* window) { return DWORD(GetWindowLongA(window->GetWindowPtr(), GWL_EXSTYLE)); }

// The framework windows in z-order from the top.
std::vector<LWindow*> ZOrder() {
  std::vector<LWindow*> order;
  for (HWND h = GetWindowListTop(); h != nullptr; h = GetWindowListNext(h)) order.push_back(LWindow::FetchWindowObject(h));
  return order;
}

// Counts the enable changes a window is told of.
int EnableNotices(const ProbeWindow* window) {
  return int(std::count(window->messages.begin(), window->messages.end(), UINT(WM_ENABLE)));
}
}  // namespace

TEST_F(Desktop, AModalWindowShownBehindAVisibleModalOneChangesNothingElse) {
  ProbeWindow* a = Make(kProbeWIND, 0, windAttr_Enabled, true);
  ASSERT_EQ(GetActiveWindow(), a->GetWindowPtr());
  ProbeWindow* b = Make(kPlainWIND, 0, windAttr_Enabled);
  SendBehind(b->GetWindowPtr(), a->GetWindowPtr());
  ASSERT_EQ(ZOrder(), (std::vector<LWindow*>{a, b}));
  a->messages.clear();
  b->messages.clear();
  int aDeactivates = a->directDeactivates, bActivates = b->directActivates, bDeactivates = b->directDeactivates;

  UDesktop::ShowDeskWindow(b);
  Pump();
  EXPECT_TRUE(IsWindowVisible(b->GetWindowPtr()));
  // ShowDeskWindow itself deactivated nothing, disabled nothing and
  // activated nothing (Windows' own WM_ACTIVATE is not counted).
  EXPECT_EQ(a->directDeactivates, aDeactivates);
  EXPECT_EQ(b->directDeactivates, bDeactivates);
  EXPECT_EQ(b->directActivates, bActivates);
  EXPECT_EQ(EnableNotices(a), 0);
  EXPECT_EQ(EnableNotices(b), 0);
  EXPECT_TRUE(IsWindowEnabled(a->GetWindowPtr()));
  EXPECT_TRUE(IsWindowEnabled(b->GetWindowPtr()));
}

TEST_F(Desktop, AModalWindowDisablesTheOthersWhileShownAndEnablesThemWhenHidden) {
  ProbeWindow* regular = Make(kProbeWIND, 2, windAttr_Enabled, true);
  ProbeWindow* floater = Make(kToolWIND, 1, windAttr_Enabled, true);
  ProbeWindow* modal = Make(kPlainWIND, 0, windAttr_Enabled);
  modal->directActivates = 0;
  regular->directDeactivates = 0;
  floater->directDeactivates = 0;
  UDesktop::ShowDeskWindow(modal);
  Pump();
  EXPECT_FALSE(IsWindowEnabled(regular->GetWindowPtr()));
  EXPECT_FALSE(IsWindowEnabled(floater->GetWindowPtr()));
  EXPECT_TRUE(IsWindowEnabled(modal->GetWindowPtr()));
  EXPECT_EQ(modal->directActivates, 1);
  EXPECT_GE(regular->directDeactivates, 1);
  EXPECT_GE(floater->directDeactivates, 1);
  EXPECT_EQ(UDesktop::FetchTopModal(), modal);
  EXPECT_TRUE(UDesktop::FrontWindowIsModal());
  EXPECT_TRUE(UDesktop::WindowIsSelected(modal));

  UDesktop::HideDeskWindow(modal);
  Pump();
  EXPECT_TRUE(IsWindowEnabled(regular->GetWindowPtr()));
  EXPECT_TRUE(IsWindowEnabled(floater->GetWindowPtr()));
  EXPECT_FALSE(IsWindowVisible(modal->GetWindowPtr()));
  EXPECT_EQ(UDesktop::FetchTopModal(), nullptr);
  // The floater stands in front of the regular window again.
  std::vector<LWindow*> order = ZOrder();
  auto at = [&](LWindow* w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
  EXPECT_LT(at(floater), at(regular));
}

TEST_F(Desktop, LayersQueriesWalkTheZOrder) {
  ProbeWindow* r1 = Make(kProbeWIND, 2, windAttr_Enabled, true);
  ProbeWindow* r2 = Make(kPlainWIND, 2, windAttr_Enabled, true);
  ProbeWindow* f1 = Make(kToolWIND, 1, windAttr_Enabled, true);
  ProbeWindow* hiddenFloater = Make(kToolWIND, 1, windAttr_Enabled);
  UDesktop::NormalizeWindowOrder();
  EXPECT_EQ(UDesktop::FetchTopRegular(), r2);
  EXPECT_EQ(UDesktop::FetchTopFloater(), f1);   // the hidden one is passed over
  EXPECT_EQ(UDesktop::FetchBottomModal(), nullptr);
  LWindow* bottomFloater = UDesktop::FetchBottomFloater();
  EXPECT_TRUE(bottomFloater == f1 || bottomFloater == hiddenFloater);
  EXPECT_TRUE(UDesktop::WindowIsSelected(r2));
  EXPECT_FALSE(UDesktop::WindowIsSelected(r1));
  EXPECT_TRUE(UDesktop::WindowIsSelected(f1));

  // Selecting the lower regular window activates it (Windows raises the
  // window it activates, so its place is looked at below, with a modal
  // window in front); the other regular window is deactivated.
  r2->directDeactivates = 0;
  UDesktop::SelectDeskWindow(r1);
  Pump();
  EXPECT_EQ(UDesktop::FetchTopRegular(), r1);
  EXPECT_EQ(GetActiveWindow(), r1->GetWindowPtr());
  EXPECT_EQ(r2->directDeactivates, 1);
  std::vector<LWindow*> order = ZOrder();
  auto at = [&](LWindow* w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
  EXPECT_LT(at(r1), at(r2));

  // With a modal window in front nothing is activated: the regular window
  // selected goes behind the bottom floater.
  delete hiddenFloater;
  ProbeWindow* modal = Make(kPlainWIND, 0, windAttr_Enabled, true);
  ASSERT_TRUE(UDesktop::FrontWindowIsModal());
  UDesktop::NormalizeWindowOrder();
  ASSERT_EQ(ZOrder(), (std::vector<LWindow*>{modal, f1, r1, r2}));
  r1->directDeactivates = 0;
  UDesktop::SelectDeskWindow(r2);
  Pump();
  EXPECT_EQ(GetActiveWindow(), modal->GetWindowPtr());
  EXPECT_EQ(r1->directDeactivates, 1);
  EXPECT_EQ(ZOrder(), (std::vector<LWindow*>{modal, f1, r2, r1}));
}

TEST_F(Desktop, NormalizingPutsModalsThenFloatersInFrontKeepingEachLayersOrder) {
  ProbeWindow* regular = Make(kProbeWIND, 2, windAttr_Enabled, true);
  ProbeWindow* m1 = Make(kPlainWIND, 0, windAttr_Enabled);
  ProbeWindow* f1 = Make(kToolWIND, 1, windAttr_Enabled);
  ProbeWindow* m2 = Make(kPlainWIND, 0, windAttr_Enabled);
  ProbeWindow* f2 = Make(kToolWIND, 1, windAttr_Enabled);
  // A mixed order: f2, regular, m2, f1, m1 from the top.
  HWND order[] = {f2->GetWindowPtr(), regular->GetWindowPtr(), m2->GetWindowPtr(), f1->GetWindowPtr(),
                  m1->GetWindowPtr()};
  BringToFront(order[0]);
  for (int i = 1; i < 5; ++i) SendBehind(order[i], order[i - 1]);
  ASSERT_EQ(ZOrder(), (std::vector<LWindow*>{f2, regular, m2, f1, m1}));
  UDesktop::NormalizeWindowOrder();
  EXPECT_EQ(ZOrder(), (std::vector<LWindow*>{m2, m1, f2, f1, regular}));
  // Activate is the same normalising.
  SendBehind(m2->GetWindowPtr(), regular->GetWindowPtr());
  UDesktop::Activate();
  EXPECT_EQ(ZOrder(), (std::vector<LWindow*>{m1, m2, f2, f1, regular}));
}

TEST_F(Desktop, DeactivateGoesDownTheWholeList) {
  ProbeWindow* a = Make(kProbeWIND, 2, windAttr_Enabled, true);
  ProbeWindow* b = Make(kPlainWIND, 2, windAttr_Enabled, true);
  a->directDeactivates = 0;
  b->directDeactivates = 0;
  UDesktop::Deactivate();
  EXPECT_EQ(a->directDeactivates, 1);
  EXPECT_EQ(b->directDeactivates, 1);
  EXPECT_EQ(b->GetActiveState(), triState_Off);
}

TEST_F(Desktop, HidingTheTopRegularWindowActivatesTheNext) {
  ProbeWindow* lower = Make(kProbeWIND, 2, windAttr_Enabled, true);
  ProbeWindow* upper = Make(kPlainWIND, 2, windAttr_Enabled, true);
  lower->directActivates = 0;
  ASSERT_EQ(UDesktop::FetchTopRegular(), upper);
  upper->Hide();
  Pump();
  EXPECT_EQ(UDesktop::FetchTopRegular(), lower);
  EXPECT_EQ(lower->directActivates, 1);
  EXPECT_EQ(upper->GetActiveState(), triState_Off);
  std::vector<LWindow*> order = ZOrder();
  EXPECT_EQ(order.front(), lower);
}

TEST_F(Desktop, TheKindDecidesTheStyle) {
  constexpr DWORD kBase = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
  constexpr DWORD kSizing = WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX;
  // Kind 4 without an owner: a minimise box too; with a close box.
  ProbeWindow* document = Make(kProbeWIND, 2, 0);
  EXPECT_EQ(StyleOf(document), kBase | kSizing | WS_MINIMIZEBOX);
  EXPECT_EQ(ExStyleOf(document) & WS_EX_CLIENTEDGE, DWORD(WS_EX_CLIENTEDGE));
  delete document;

  // Kind 4 with an owner: no minimise box.
  ProbeWindow* owner = Make(kPlainWIND, 2, 0);
  LApplication::sWindow = owner->GetWindowPtr();
  ProbeWindow* owned = Make(kMenuWIND, 2, 0);
  LApplication::sWindow = nullptr;
  EXPECT_EQ(StyleOf(owned), kBase | kSizing);
  EXPECT_EQ(GetWindow(owned->GetWindowPtr(), GW_OWNER), owner->GetWindowPtr());
  delete owned;

  // Kind 8 sizes as 4 does; kind 1 is the base style; 1985 a tool window.
  ProbeWindow* eight = Make(kEightWIND, 2, 0);
  EXPECT_EQ(StyleOf(eight), kBase | kSizing | WS_MINIMIZEBOX);
  EXPECT_EQ(StyleOf(owner), kBase);
  EXPECT_EQ(ExStyleOf(owner) & (WS_EX_CLIENTEDGE | WS_EX_TOOLWINDOW), 0u);
  ProbeWindow* tool = Make(kToolWIND, 1, 0);
  EXPECT_EQ(StyleOf(tool), kBase);
  EXPECT_EQ(ExStyleOf(tool) & WS_EX_TOOLWINDOW, DWORD(WS_EX_TOOLWINDOW));

  // The content rectangle is the client area.
  POINT origin{0, 0};
  ClientToScreen(eight->GetWindowPtr(), &origin);
  RECT client;
  GetClientRect(eight->GetWindowPtr(), &client);
  EXPECT_EQ(origin.x, 100);
  EXPECT_EQ(origin.y, 100);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 100);
}

// A window of kind 4 held at one size (its least and greatest sizes alike)
// offers no maximise: no box, and a real double-click on its caption leaves
// it where it is at its size. One that may grow is maximised by the same
// double-click.
TEST_F(Desktop, AWindowHeldAtOneSizeOffersNoMaximise) {
  constexpr DWORD kBase = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
  struct Case {
    const char* what;
    int16_t maxWidth, maxHeight;
    DWORD style;
    bool maximised;
  };
  const Case cases[] = {
      {"held at one size", 300, 200, kBase | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, false},
      {"held at one width", 300, -1, kBase | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX, true},
      {"free to grow", -1, -1, kBase | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProbeWindow* window =
        Make(WindowRecord(kProbeWIND, 2, kShownEnabled, 300, 200, c.maxWidth, c.maxHeight), true);
    HWND w = window->GetWindowPtr();
    EXPECT_EQ(StyleOf(window), c.style);
    SetForegroundWindow(w);
    Pump(50);
    RECT before{}, after{};
    GetWindowRect(w, &before);
    // The middle of the caption, above the client area; each press comes
    // with its release (a press alone on the caption starts a move, whose
    // loop would wait for the release).
    POINT caption{100, -GetSystemMetrics(SM_CYCAPTION) / 2};
    ClientToScreen(w, &caption);
    StDoubleClickTime slow(2000);
    ::RealClick(caption);
    ::RealClick(caption);
    Pump(300);
    GetWindowRect(w, &after);
    EXPECT_EQ(IsZoomed(w) != FALSE, c.maximised);
    if (!c.maximised) {
      EXPECT_EQ(after.left, before.left);
      EXPECT_EQ(after.top, before.top);
      EXPECT_EQ(after.right - after.left, before.right - before.left);
      EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    }
    delete window;
  }
}

TEST_F(Desktop, CentringOnTheOwnerTruncatesAnOddDifferenceTowardZero) {
  // WIND 2303: content 151 x 101 at (10, 10), kind 1; its outer rectangle
  // before centring:
  RECT r{10, 10, 161, 111};
  AdjustWindowRectEx(&r, WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN, FALSE, 0);
  // Owners whose width and height make the differences odd, above and below
  // zero, and one even.
  int oddWidth = ((r.left + r.right) & 1) != 0 ? 400 : 401;
  int oddHeight = ((r.top + r.bottom) & 1) != 0 ? 300 : 301;
  struct Case {
    int left, top, width, height;
  } owners[] = {{300, 200, oddWidth, oddHeight}, {-400, -300, oddWidth - 390, oddHeight - 290},
                {300, 200, oddWidth + 1, oddHeight + 1}};
  int oddBelowZero = 0;
  for (const Case& c : owners) {
    TestWindow owner(10, 10);
    SetWindowPos(owner.Handle(), nullptr, c.left, c.top, c.width, c.height, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT o;
    GetWindowRect(owner.Handle(), &o);
    LONG sumX = o.left + o.right - r.left - r.right;
    LONG sumY = o.top + o.bottom - r.top - r.bottom;
    if (sumX < 0 && (sumX & 1) != 0 && sumY < 0 && (sumY & 1) != 0) ++oddBelowZero;
    // Truncated toward zero: -7 / 2 is -3.
    LONG dx = sumX / 2, dy = sumY / 2;

    LApplication::sWindow = owner.Handle();
    ProbeWindow* window = Make(kCentredWIND, 2, 0);
    LApplication::sWindow = nullptr;
    RECT placed;
    GetWindowRect(window->GetWindowPtr(), &placed);
    EXPECT_EQ(placed.left, r.left + dx) << c.left;
    EXPECT_EQ(placed.top, r.top + dy) << c.left;
    EXPECT_EQ(placed.right - placed.left, r.right - r.left);
    delete window;
  }
  EXPECT_EQ(oddBelowZero, 1);

  // Without an owner the rectangle stays.
  ProbeWindow* alone = Make(kCentredWIND, 2, 0);
  POINT origin{0, 0};
  ClientToScreen(alone->GetWindowPtr(), &origin);
  EXPECT_EQ(origin.x, 10);
  EXPECT_EQ(origin.y, 10);
}

TEST_F(Desktop, WindowRectanglesAndScreens) {
  ProbeWindow* window = Make(kProbeWIND, 2, 0);
  Rect content = UWindows::GetWindowContentRect(window->GetWindowPtr());
  EXPECT_TRUE(SameRect(content, 100, 100, 300, 400));
  Rect outer = UWindows::GetWindowStructureRect(window->GetWindowPtr());
  EXPECT_LT(outer.left, 100);
  EXPECT_GT(outer.bottom, 300);

  const GDevice* screen = UWindows::FindDominantDevice(Rect{100, 100, 200, 200});
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->gdRect.left, 0);
  EXPECT_EQ(screen->gdRect.top, 0);
  EXPECT_EQ(screen->gdRect.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(screen->gdRect.bottom, GetSystemMetrics(SM_CYSCREEN));
  // Partly on it still counts; on no screen at all answers none.
  EXPECT_NE(UWindows::FindDominantDevice(Rect{-50, -50, 50, 50}), nullptr);
  EXPECT_EQ(UWindows::FindDominantDevice(Rect{-500, -500, -400, -400}), nullptr);
  EXPECT_EQ(UWindows::FindDominantDevice(Rect{0, 5000, 100, 5100}), nullptr);
}

TEST_F(Desktop, ResumeIsNotAvailable) { EXPECT_EQ(ThrownCode([] { UDesktop::Resume(); }), unimpErr); }
