#include <gtest/gtest.h>

#include <vector>

#include "Captured.h"
#include "PortFixtures.h"
#include "UFrameworkLinks.h"
#include "UMessageBox.h"
#include "XTrackable.h"

namespace {
// Stands for a pane of the framework: the tests never look inside one.
int gPaneA, gPaneB;
LPane* const kPaneA = reinterpret_cast<LPane*>(&gPaneA);
LPane* const kPaneB = reinterpret_cast<LPane*>(&gPaneB);
HWND gWindowA = nullptr, gWindowB = nullptr;

// A pane other than the two, null included, has no window.
HWND TestPaneWindow(LPane* pane) {
  if (pane == kPaneA) return gWindowA;
  if (pane == kPaneB) return gWindowB;
  return nullptr;
}

// Appends one literal per handler call. Literals live as long as the program, so bare pointers are
// enough, but they must be compared with EXPECT_STREQ because equal text need not share an
// address.
struct Recorder : XTrackable {
  std::vector<const char*> calls;
  bool DoMouseDown(const XEventRecord&) override { return calls.push_back("down"), true; }
  void DoMouseUp(const XEventRecord&) override { calls.push_back("up"); }
  void DoTracking(const XEventRecord&) override { calls.push_back("track"); }
  bool DoSetCursor(const XEventRecord&) override { return calls.push_back("cursor"), true; }
  void DoCancelTracking() override { calls.push_back("cancel"); }
  bool Capturing() const { return mCapturing; }
};

class Tracking : public ::testing::Test {
 protected:
  // The members a and b are built before this body runs, so their handles already exist here.
  Tracking() : a(80, 60), b(80, 60) {
    gWindowA = a.Handle();
    gWindowB = b.Handle();
    UFrameworkLinks::sPaneWindow = TestPaneWindow;
  }
  // Runs after the test's own trackers are gone and before a and b are destroyed. The current
  // trackable is cleared ahead of ReleaseCapture, so a capture change caused by the release finds
  // no tracker to call.
  ~Tracking() override {
    XTrackable::sCurrentTrackable = nullptr;
    ReleaseCapture();
    UFrameworkLinks::sPaneWindow = nullptr;
  }
  // The vertical coordinate comes first: At(10, 20) is y 10, x 20.
  static XEventRecord At(int16_t v, int16_t h) { return XEventRecord(Point{v, h}); }

  TestWindow a, b;
};

// The right Control and Alt keys share their scan codes with the left ones; the extended flag is
// what tells them apart.
void SendKey(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = WORD(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) |
                  ((vk == VK_RCONTROL || vk == VK_RMENU) ? KEYEVENTF_EXTENDEDKEY : 0);
  SendInput(1, &in, sizeof in);
}
}  // namespace

// Results round down, and exact multiples come out one lower still: 100 ms is exactly 6 ticks at
// 60 a second, yet 5 is expected, and 101 ms gives 6. At the largest input the result is 6 below
// the exact 257698037, so replacing the conversion with a plain ms * 60 / 1000 would fail here.
TEST(Events, TickCountFromMilliseconds) {
  struct Case {
    uint32_t ms, ticks;
  } cases[] = {{0, 0},      {16, 0},     {17, 1},          {100, 5},           {101, 6},
               {1000, 59},  {1001, 60},  {60000, 3599},    {0xFFFFFFFFu, 257698031u}};
  for (const Case& c : cases) EXPECT_EQ(TicksFromMilliseconds(c.ms), c.ticks) << c.ms;
  uint32_t before = TicksFromMilliseconds(GetTickCount());
  uint32_t now = TickCount();
  EXPECT_GE(now, before);
  // Two ticks, about 33 ms, allow for the time that passes between the two clock readings.
  EXPECT_LE(now - before, 2u);
}

TEST(Events, EventRecords) {
  XEventRecord empty;
  EXPECT_EQ(empty.hwnd, nullptr);
  EXPECT_EQ(empty.message, 0u);
  // Point takes v before h, so -3 must arrive in pt.y and 7 in pt.x.
  XEventRecord at(Point{-3, 7});
  EXPECT_EQ(at.pt.x, 7);
  EXPECT_EQ(at.pt.y, -3);
  EXPECT_EQ(at.time, 0u);
  MSG msg{};
  msg.hwnd = reinterpret_cast<HWND>(0x10);
  msg.message = WM_LBUTTONDOWN;
  msg.wParam = 1;
  msg.lParam = 0x00050006;
  msg.time = 1234;
  msg.pt = POINT{-20, 30};
  XEventRecord copy(msg);
  EXPECT_EQ(copy.hwnd, msg.hwnd);
  EXPECT_EQ(copy.lParam, 0x00050006);
  EXPECT_EQ(copy.time, 1234u);
  EXPECT_EQ(copy.pt.x, -20);
  // The current message's time and position, the position signed.
  TestWindow w(40, 40);
  // Retrieving a posted message gives GetMessageTime and GetMessagePos a fresh message to report
  // on, which the record built below is compared with.
  PostMessageA(w.Handle(), WM_USER, 0, 0);
  MSG got;
  ASSERT_TRUE(GetMessageA(&got, w.Handle(), WM_USER, WM_USER));
  XEventRecord now(w.Handle(), WM_MOUSEMOVE, 2, 3);
  EXPECT_EQ(now.time, DWORD(GetMessageTime()));
  DWORD pos = GetMessagePos();
  // The cast keeps the sign: on a monitor left of the primary one x is negative, and a bare LOWORD
  // would turn -20 into 65516.
  EXPECT_EQ(now.pt.x, int16_t(LOWORD(pos)));
  EXPECT_EQ(now.pt.y, int16_t(HIWORD(pos)));
  EXPECT_EQ(now.wParam, 2u);
}

// No message is retrieved between sending a key and asking, so the modifiers must not depend on
// the queue having been read. A right-hand key sets its common bit plus one of its own: right
// Control gives 0x0100 + 0x8000, right Alt 0x0800 + 0x4000.
TEST(Events, ModifiersAreReadWhenAsked) {
  EXPECT_EQ(XEventRecord::GetModifiers(), 0);
  struct Case {
    WORD key;
    uint16_t modifiers;
  } cases[] = {{VK_RCONTROL, 0x8100}, {VK_LCONTROL, 0x0100}, {VK_LSHIFT, 0x0200},
               {VK_LMENU, 0x0800},    {VK_RMENU, 0x4800}};
  // (Wine's simulated input does not tell the right Shift key from the left.)
  for (const Case& c : cases) {
    SendKey(c.key, false);
    EXPECT_EQ(XEventRecord::GetModifiers(), c.modifiers) << c.key;
    // Released before the next case, or its bit would show up in that case's value.
    SendKey(c.key, true);
    EXPECT_EQ(XEventRecord::GetModifiers(), 0) << c.key;
  }
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

TEST(Events, UserQueries) {
  EXPECT_FALSE(StillDown());
  EXPECT_EQ(GetDblTime(), GetDoubleClickTime());
  SetCursorPos(123, 45);
  Point where{};
  GetMouse(&where);
  EXPECT_EQ(where.h, 123);
  EXPECT_EQ(where.v, 45);

  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  XEventRecord ev;
  // The queue was emptied just above, so nothing may be reported. It is emptied again once the
  // window exists, so that the posted message is the one found.
  EXPECT_FALSE(OSEventAvail(0, &ev));
  TestWindow w(40, 40);
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  PostMessageA(w.Handle(), WM_USER + 5, 7, 8);
  EXPECT_TRUE(OSEventAvail(0, &ev));
  EXPECT_EQ(ev.message, UINT(WM_USER + 5));
  EXPECT_EQ(ev.wParam, 7u);
  // Looking does not remove the message, and the record pointer may be null. The message is then
  // taken out by hand so it does not linger for later tests.
  EXPECT_TRUE(OSEventAvail(-1, nullptr));  // still there
  ASSERT_TRUE(PeekMessageA(&msg, w.Handle(), WM_USER + 5, WM_USER + 5, PM_REMOVE));

  uint32_t final = 99;
  // Delay leaves its output argument untouched, hence the odd starting value of 99.
  Delay(60, &final);
  EXPECT_EQ(final, 99u);
  SysBeep(30);
  ASSERT_EQ(Captured::Beeps().size(), 1u);
  EXPECT_EQ(Captured::Beeps()[0], UINT(MB_ICONEXCLAMATION));

  // Alert takes its owner from this global. It is reset right after the call because w is
  // destroyed at the end of the test.
  UMainWindow::sWindow = w.Handle();
  Captured::SetBoxAnswer(IDOK);
  EXPECT_EQ(Alert(128, nullptr), IDOK);
  UMainWindow::sWindow = nullptr;
  auto boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, w.Handle());
  EXPECT_EQ(boxes[0].text, "Something");
  EXPECT_EQ(boxes[0].caption, "Alert Box");
  EXPECT_EQ(boxes[0].style & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
}

TEST_F(Tracking, NothingRoutesWithoutATracker) {
  XEventRecord ev = At(1, 1);
  EXPECT_FALSE(XTrackable::ProcessMouseDown(ev));
  EXPECT_FALSE(XTrackable::ProcessTracking(ev));
  EXPECT_FALSE(XTrackable::ProcessMouseUp(ev));
  EXPECT_FALSE(XTrackable::ProcessSetCursor(ev));
  EXPECT_FALSE(XTrackable::IsTracking());
  // Cancelling with no tracker must do nothing rather than call through a null pointer.
  XTrackable::CancelTracking();
  Recorder r;
  // A pane without a window gives no capture, and the tracker must not become current either.
  r.Capture(nullptr);
  EXPECT_EQ(XTrackable::sCurrentTrackable, nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Tracking, CaptureRoutesMouseMessagesToTheTracker) {
  Recorder r;
  r.Capture(kPaneA);
  EXPECT_EQ(XTrackable::sCurrentTrackable, &r);
  EXPECT_EQ(GetCapture(), a.Handle());
  EXPECT_TRUE(XTrackable::IsTracking());
  EXPECT_TRUE(XTrackable::ProcessMouseDown(At(10, 20)));
  EXPECT_EQ(XTrackable::fLastMousePos.v, 10);
  EXPECT_EQ(XTrackable::fLastMousePos.h, 20);
  EXPECT_TRUE(XTrackable::ProcessTracking(At(11, 20)));
  // The point has not changed since the last call, so the result is false, though both handlers
  // still run. The seven calls are: down; cursor and track for each ProcessTracking; cursor for
  // ProcessSetCursor; up.
  EXPECT_FALSE(XTrackable::ProcessTracking(At(11, 20)));
  EXPECT_TRUE(XTrackable::ProcessSetCursor(At(11, 20)));
  EXPECT_TRUE(XTrackable::ProcessMouseUp(At(11, 20)));
  EXPECT_EQ(XTrackable::sCurrentTrackable, &r);  // ending the capture is the tracker's job
  std::vector<const char*> expected = {"down",   "cursor", "track", "cursor",
                                       "track",  "cursor", "up"};
  ASSERT_EQ(r.calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_STREQ(r.calls[i], expected[i]);

  r.ClearCapture();
  EXPECT_EQ(XTrackable::sCurrentTrackable, nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_FALSE(r.Capturing());
}

TEST_F(Tracking, ASecondTrackerTakesOver) {
  Recorder first, second;
  first.Capture(kPaneA);
  second.Capture(kPaneA);
  EXPECT_EQ(XTrackable::sCurrentTrackable, &second);
  // Only the current tracker holds the capture, even though both asked for the same window.
  EXPECT_FALSE(first.CheckCapture());
  first.ClearCapture();  // releases nothing
  EXPECT_EQ(GetCapture(), a.Handle());
  EXPECT_EQ(XTrackable::sCurrentTrackable, &second);
  EXPECT_TRUE(second.CheckCapture());
  // Capture moving to another window.
  Recorder third;
  third.Capture(kPaneB);
  EXPECT_EQ(GetCapture(), b.Handle());
  EXPECT_FALSE(second.CheckCapture());
  XTrackable::CancelTracking();
  ASSERT_EQ(third.calls.size(), 1u);
  EXPECT_STREQ(third.calls[0], "cancel");
  EXPECT_EQ(XTrackable::sCurrentTrackable, nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
  // The tracker replaced by third was not told of it here; compare the routed windows below, where
  // the loser does get a cancel.
  EXPECT_TRUE(second.calls.empty());
}

TEST_F(Tracking, DestroyingTheCurrentTrackerClearsItAndReleasesTheCapture) {
  {
    Recorder r;
    r.Capture(kPaneB);
    EXPECT_EQ(GetCapture(), b.Handle());
  }
  EXPECT_EQ(XTrackable::sCurrentTrackable, nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
  // Had the destructor left the pointer behind, this would call into a dead object.
  EXPECT_FALSE(XTrackable::ProcessMouseUp(At(0, 0)));
  // A tracker that is not current leaves the current one alone.
  Recorder current;
  current.Capture(kPaneA);
  { Recorder other; }
  EXPECT_EQ(XTrackable::sCurrentTrackable, &current);
  EXPECT_EQ(GetCapture(), a.Handle());
}

namespace {
// The routing that the framework's window procedure does.
LRESULT CALLBACK RoutingProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  XEventRecord ev(hwnd, msg, w, l);
  switch (msg) {
    case WM_LBUTTONDOWN: XTrackable::ProcessMouseDown(ev); return 0;
    case WM_MOUSEMOVE: XTrackable::ProcessTracking(ev); return 0;
    case WM_LBUTTONUP: XTrackable::ProcessMouseUp(ev); return 0;
    // Windows sends this to the window losing the capture, from inside the call that moves or
    // releases it, so CancelTracking can run in the middle of Capture or ClearCapture.
    case WM_CAPTURECHANGED: XTrackable::CancelTracking(); return 0;
    default: return DefWindowProcA(hwnd, msg, w, l);
  }
}

HWND RoutedWindow(int x) {
  // A class name can be registered only once per process, so the atom is kept for later calls.
  static ATOM atom = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = RoutingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VKX:RoutedTestWindow";
    return RegisterClassA(&wc);
  }();
  HWND w = CreateWindowExA(0, MAKEINTATOM(atom), "", WS_POPUP, x, 0, 50, 50, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  return w;
}

// Ends its own capture when the button goes up, as controls do.
struct Releaser : Recorder {
  void DoMouseUp(const XEventRecord& ev) override {
    Recorder::DoMouseUp(ev);
    ClearCapture();
  }
};

void PumpAll() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}
}  // namespace

TEST(TrackingThroughWindows, MessagesReachTheTrackerAndCaptureChangesCancelIt) {
  gWindowA = RoutedWindow(0);
  gWindowB = RoutedWindow(60);
  UFrameworkLinks::sPaneWindow = TestPaneWindow;
  // Clears out messages left from creating and showing the windows, so they cannot reach the
  // recorders.
  PumpAll();
  {
    Recorder first;
    Releaser second;
    first.Capture(kPaneA);
    // The capture moving to another window breaks off the tracker that had it.
    second.Capture(kPaneB);
    // No pumping is needed, as the message is sent directly. It cancels whichever tracker is
    // current at that moment, so Capture must move the capture while first is still current;
    // otherwise second would get the cancel.
    ASSERT_EQ(first.calls.size(), 1u);
    EXPECT_STREQ(first.calls[0], "cancel");
    EXPECT_EQ(XTrackable::sCurrentTrackable, &second);
    EXPECT_EQ(GetCapture(), gWindowB);

    PostMessageA(gWindowB, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageA(gWindowB, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    PumpAll();
    // No "cancel" follows "up": ClearCapture must drop the current tracker before it releases the
    // capture.
    std::vector<const char*> expected = {"cursor", "track", "up"};
    ASSERT_EQ(second.calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_STREQ(second.calls[i], expected[i]);
    // Its own release found no tracker to cancel.
    EXPECT_EQ(XTrackable::sCurrentTrackable, nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(XTrackable::IsTracking());
  }
  // The trackers are already destroyed here, while their windows still existed.
  UFrameworkLinks::sPaneWindow = nullptr;
  DestroyWindow(gWindowA);
  DestroyWindow(gWindowB);
  PumpAll();
}
