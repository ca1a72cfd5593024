#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Captured.h"
#include "DragImp.h"
#include "MenusImp.h"
#include "PortFixtures.h"
#include "UMessageBox.h"
#include "UFrameworkLinks.h"
#include "WindowsImp.h"
#include "XTrackable.h"

namespace {
const char kFrameworkClass[] = "VKX:LWindow";
const char kOtherClass[] = "VKX:OtherTestWindow";

ATOM RegisterOnce(const char* name) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = name;
  ATOM atom = RegisterClassA(&wc);
  if (atom == 0) atom = ATOM(GetClassInfoA(wc.hInstance, name, &wc));
  return atom;
}

ATOM gFrameworkAtom = 0;
uint16_t TestClassAtom(const char* name) {
  return std::strcmp(name, kFrameworkClass) == 0 ? gFrameworkAtom : 0;
}

// A shown, not activated top-level window of the class.
HWND MakeWindow(const char* cls, int x, int y) {
  RegisterOnce(cls);
  HWND w = CreateWindowExA(0, cls, "", WS_POPUP, x, y, 60, 40, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  return w;
}

void Drain() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

std::string PStr(const unsigned char* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

void ToPStr(unsigned char* out, const std::string& s) {
  out[0] = uint8_t(s.size());
  std::memcpy(out + 1, s.data(), s.size());
}

// A menu whose first sub-menu is empty.
HMENU EmptyMenu() {
  HMENU bar = CreateMenu();
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), "Items");
  return bar;
}

void Append(HMENU menu, const std::string& text) {
  unsigned char p[256];
  ToPStr(p, text);
  MacAppendMenu(menu, p);
}

// Chooses by keys that the pop-up menu's loop finds queued: `downs` times
// down, then Enter (or Escape when downs is 0).
int32_t ChooseByKeys(HMENU menu, HWND owner, int downs) {
  Drain();
  for (int i = 0; i < downs; ++i) PostMessageA(owner, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageA(owner, WM_KEYDOWN, downs > 0 ? VK_RETURN : VK_ESCAPE, 0);
  return WinPopUpMenuSelect(menu, 10, 10, 0, owner);
}
}  // namespace

TEST(Windows, TitlesAndPlacement) {
  TestWindow w(100, 50);
  unsigned char title[256];
  ToPStr(title, "Browser");
  SetWTitle(w.Handle(), title);
  char text[64];
  GetWindowTextA(w.Handle(), text, sizeof text);
  EXPECT_STREQ(text, "Browser");
  SetWindowTextA(w.Handle(), std::string(300, 'x').c_str());
  GetWTitle(w.Handle(), title);
  EXPECT_EQ(title[0], 255);

  MacMoveWindow(w.Handle(), 30, 40, false);
  RECT r;
  GetWindowRect(w.Handle(), &r);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.top, 40);
  EXPECT_EQ(r.right - r.left, 100);
  SizeWindow(w.Handle(), 120, 70, true);
  GetWindowRect(w.Handle(), &r);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.right - r.left, 120);
  EXPECT_EQ(r.bottom - r.top, 70);

  HWND found = nullptr;
  EXPECT_EQ(MacFindWindow(Point{50, 50}, &found), 3);
  EXPECT_EQ(found, w.Handle());
  found = reinterpret_cast<HWND>(1);
  EXPECT_EQ(MacFindWindow(Point{-30000, -30000}, &found), 0);
  EXPECT_EQ(found, nullptr);
  HiliteWindow(w.Handle(), true);
}

TEST(Windows, MovingToFrontShowsAHiddenWindow) {
  HWND w = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  EXPECT_FALSE(IsWindowVisible(w));
  MacMoveWindow(w, 5, 6, true);
  EXPECT_TRUE(IsWindowVisible(w));
  ShowHide(w, false);
  EXPECT_FALSE(IsWindowVisible(w));
  DestroyWindow(w);
}

TEST(Windows, ShowingActivates) {
  HWND w = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  ShowHide(w, true);
  Drain();
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(FrontWindow(), w);
  ShowHide(w, false);
  DestroyWindow(w);
}

TEST(Windows, LayeringAndTheFrameworkWindowList) {
  gFrameworkAtom = RegisterOnce(kFrameworkClass);
  UFrameworkLinks::sClassAtom = TestClassAtom;
  HWND first = MakeWindow(kFrameworkClass, 0, 0);
  HWND other = MakeWindow(kOtherClass, 0, 0);
  HWND second = MakeWindow(kFrameworkClass, 0, 0);
  BringToFront(second);
  SendBehind(other, second);
  SendBehind(first, other);
  EXPECT_EQ(GetWindow(second, GW_HWNDNEXT), other);
  EXPECT_EQ(GetWindow(other, GW_HWNDNEXT), first);

  EXPECT_EQ(GetWindowListTop(), second);
  EXPECT_EQ(GetWindowListNext(second), first);  // the other class is skipped
  EXPECT_EQ(GetWindowListPrev(first), second);
  EXPECT_EQ(GetWindowListNext(first), nullptr);
  EXPECT_EQ(GetWindowListBottom(), first);

  BringToFront(first);
  EXPECT_EQ(GetWindowListTop(), first);
  EXPECT_EQ(GetWindowListBottom(), second);
  // Moving keeps the place in the z-order.
  MacMoveWindow(second, 10, 10, true);
  EXPECT_EQ(GetWindowListTop(), first);

  UFrameworkLinks::sClassAtom = nullptr;  // no class is the framework's
  EXPECT_EQ(GetWindowListNext(first), nullptr);
  DestroyWindow(first);
  DestroyWindow(other);
  DestroyWindow(second);
  EXPECT_EQ(GetWindowListTop(), nullptr);
  EXPECT_EQ(GetWindowListBottom(), nullptr);
}

// Another process running the framework (a second host, the stand-alone
// program) has windows of the framework's class names on the same desktop,
// in front of this process's: the list of windows is this process's own.
TEST(Windows, TheFrameworkWindowListKeepsToThisProcess) {
  gFrameworkAtom = RegisterOnce(kFrameworkClass);
  UFrameworkLinks::sClassAtom = TestClassAtom;
  HWND mine = MakeWindow(kFrameworkClass, 0, 0);
  ASSERT_NE(mine, nullptr);

  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE made = CreateEventA(&inherited, TRUE, FALSE, nullptr);
  const HANDLE end = CreateEventA(&inherited, TRUE, FALSE, nullptr);
  char path[MAX_PATH] = {0};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string program(path);
  program = program.substr(0, program.find_last_of('\\') + 1) + "OtherProcessWindow.exe";
  std::string line = "\"" + program + "\" " + kFrameworkClass + " " +
                     std::to_string(reinterpret_cast<uintptr_t>(made)) + " " +
                     std::to_string(reinterpret_cast<uintptr_t>(end));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
      << program;
  const HANDLE waits[] = {made, child.hProcess};
  EXPECT_EQ(WaitForMultipleObjects(2, waits, FALSE, 30000), WAIT_OBJECT_0) << "the other process made no window";
  // The other process's window is the first of the class in the order.
  const HWND theirs = FindWindowA(kFrameworkClass, nullptr);
  DWORD owner = 0;
  GetWindowThreadProcessId(theirs, &owner);
  EXPECT_EQ(owner, child.dwProcessId);

  EXPECT_EQ(GetWindowListTop(), mine);
  EXPECT_EQ(GetWindowListPrev(mine), nullptr);
  EXPECT_EQ(GetWindowListNext(mine), nullptr);
  EXPECT_EQ(GetWindowListBottom(), mine);
  if (theirs != nullptr) {
    EXPECT_EQ(GetWindowListNext(theirs), mine) << "the walk from their window finds this process's next";
  }

  SetEvent(end);
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 30000), WAIT_OBJECT_0);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  CloseHandle(made);
  CloseHandle(end);
  UFrameworkLinks::sClassAtom = nullptr;
  DestroyWindow(mine);
}

TEST(Menus, ResourceMenuItemsAndTexts) {
  EXPECT_EQ(MacGetMenu(899), nullptr);
  HMENU menu = MacGetMenu(810);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(CountMItems(menu), 3);
  unsigned char text[256];
  GetMenuItemText(menu, 1, text);
  EXPECT_EQ(PStr(text), "Undo");
  GetMenuItemText(menu, 2, text);
  EXPECT_EQ(PStr(text), "Copy & &Paste");  // only the first '&' goes
  ToPStr(text, "Redo");
  SetMenuItemText(menu, 1, text);
  GetMenuItemText(menu, 1, text);
  EXPECT_EQ(PStr(text), "Redo");
  HMENU items = GetSubMenu(menu, 0);
  EXPECT_EQ(GetMenuItemID(items, 0), 101u);  // the id stays

  int16_t mark = -1;
  GetItemMark(menu, 3, &mark);
  EXPECT_EQ(mark, 0);
  SetItemMark(menu, 3, 'x');
  GetItemMark(menu, 3, &mark);
  EXPECT_EQ(mark, 0x12);
  SetItemMark(menu, 3, 0);
  GetItemMark(menu, 3, &mark);
  EXPECT_EQ(mark, 0);
  EXPECT_TRUE(Captured::Boxes().empty());

  CalcMenuSize(menu);
  MacInsertMenu(menu, 0);
  DeleteMenuItem(menu, 1);
  InsertResMenu(menu, 'FONT', 0);
  AppendResMenu(menu, 'FONT');
  EXPECT_EQ(CountMItems(menu), 3);
  DisposeMenu(menu);
}

TEST(Menus, MissingSubMenuIsShownAndIgnored) {
  HMENU menu = MacGetMenu(811);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(CountMItems(menu), 0);
  auto boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "VKX API Error");
  EXPECT_NE(boxes[0].text.find("MenusImp\n41"), std::string::npos) << boxes[0].text;
  DisposeMenu(menu);
}

TEST(Menus, AppendedAndInsertedItemsCanBeChosen) {
  HMENU menu = EmptyMenu();
  Append(menu, "First");
  Append(menu, "Second");
  Append(menu, "Third");
  HMENU items = GetSubMenu(menu, 0);
  EXPECT_EQ(GetMenuItemID(items, 0), 1u);  // never 0
  EXPECT_EQ(GetMenuItemID(items, 2), 3u);
  unsigned char text[256];
  GetMenuItemText(menu, 3, text);
  EXPECT_EQ(PStr(text), "Third");

  TestWindow owner(50, 50);
  EXPECT_EQ(ChooseByKeys(menu, owner.Handle(), 3), 3);
  EXPECT_EQ(ChooseByKeys(menu, owner.Handle(), 1), 1);
  EXPECT_EQ(ChooseByKeys(menu, owner.Handle(), 0), 0);

  // Inserted after the first: it answers its own position, and so does the
  // item it pushed down.
  ToPStr(text, "Between");
  MacInsertMenuItem(menu, text, 1);
  EXPECT_EQ(CountMItems(menu), 4);
  GetMenuItemText(menu, 2, text);
  EXPECT_EQ(PStr(text), "Between");
  EXPECT_EQ(ChooseByKeys(menu, owner.Handle(), 2), 2);
  EXPECT_EQ(ChooseByKeys(menu, owner.Handle(), 3), 3);
  ToPStr(text, "Top");
  MacInsertMenuItem(menu, text, 0);
  EXPECT_EQ(ChooseByKeys(menu, owner.Handle(), 1), 1);
  EXPECT_NE(GetMenuItemID(items, 0), 0u);
  DisposeMenu(menu);
}

TEST(Drag, HandlersInstallOnce) {
  auto tracker = [](int16_t, HWND, void*, OpaqueDragReference*) -> int16_t { return 0; };
  auto receiver = [](HWND, void*, OpaqueDragReference*) -> int16_t { return 0; };
  EXPECT_EQ(OpaqueDragReference::SetTrackingHandler(tracker), noErr);
  EXPECT_EQ(OpaqueDragReference::SetTrackingHandler(tracker), -1855);
  EXPECT_EQ(OpaqueDragReference::SetReceiveHandler(receiver), noErr);
  EXPECT_EQ(OpaqueDragReference::SetReceiveHandler(receiver), -1855);
  EXPECT_EQ(RemoveTrackingHandler(nullptr, nullptr), noErr);
  EXPECT_EQ(OpaqueDragReference::sTrackingHandler, nullptr);
  EXPECT_EQ(OpaqueDragReference::SetTrackingHandler(tracker), noErr);
  EXPECT_EQ(OpaqueDragReference::SetTrackingHandler(nullptr), noErr);  // null removes
  EXPECT_EQ(OpaqueDragReference::sTrackingHandler, nullptr);
  EXPECT_EQ(RemoveReceiveHandler(receiver, nullptr), noErr);
  EXPECT_EQ(OpaqueDragReference::sReceiveHandler, nullptr);
}

class DragDetection : public ::testing::Test {
 protected:
  DragDetection() : w(100, 100) {
    Drain();
    POINT p{50, 50};
    ClientToScreen(w.Handle(), &p);
    start = Point{int16_t(p.y), int16_t(p.x)};
    cx = GetSystemMetrics(SM_CXDRAG);
  }
  void Move(int x, int y) { PostMessageA(w.Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y)); }
  // The first queued mouse message, left in the queue.
  MSG FirstMouse() {
    MSG msg{};
    PeekMessageA(&msg, nullptr, WM_MOUSEFIRST, WM_MBUTTONDBLCLK, PM_NOREMOVE);
    return msg;
  }
  int MouseMessages() {
    int n = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_MOUSEFIRST, WM_MBUTTONDBLCLK, PM_REMOVE)) ++n;
    return n;
  }

  TestWindow w;
  Point start;
  int cx;
};

TEST_F(DragDetection, MovesInsideAreConsumedAndTheFirstOutsideStays) {
  Move(51, 50);
  Move(50 + cx - 1, 51);
  Move(50 + cx, 50);  // the right edge is outside
  Move(20, 20);
  EXPECT_TRUE(WaitMouseMoved(start));
  MSG first = FirstMouse();
  EXPECT_EQ(first.message, UINT(WM_MOUSEMOVE));
  EXPECT_EQ(first.lParam, MAKELPARAM(50 + cx, 50));
  EXPECT_EQ(MouseMessages(), 2);
}

TEST_F(DragDetection, AButtonMessageFirstAnswersFalseAndStays) {
  Move(52, 49);
  PostMessageA(w.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(52, 49));
  Move(90, 90);
  EXPECT_FALSE(WaitMouseMoved(start));
  EXPECT_EQ(FirstMouse().message, UINT(WM_LBUTTONUP));
  EXPECT_EQ(MouseMessages(), 2);
}

TEST_F(DragDetection, ClientCoordinatesAreSigned) {
  // Left of the client area, as a negative 16-bit x, and inside the
  // rectangle of a start at the client's left edge.
  POINT edge{0, 50};
  ClientToScreen(w.Handle(), &edge);
  Point atEdge{int16_t(edge.y), int16_t(edge.x)};
  PostMessageA(w.Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-1, 50));
  PostMessageA(w.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(-1, 50));
  EXPECT_FALSE(WaitMouseMoved(atEdge));
  EXPECT_EQ(MouseMessages(), 1);
}

TEST_F(DragDetection, ReleasedButtonWithNothingQueuedAnswersFalse) {
  ASSERT_FALSE(StillDown());
  EXPECT_FALSE(WaitMouseMoved(start));
}

TEST_F(DragDetection, WaitsForMouseMessagesWhileTheButtonIsDown) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  SendInput(1, &in, sizeof in);
  Drain();
  if (!StillDown()) GTEST_SKIP() << "the simulated button is not seen as down";
  HWND window = w.Handle();
  int x = 50 + 3 * cx;
  std::thread later([window, x] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    PostMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 50));
  });
  auto t0 = std::chrono::steady_clock::now();
  bool moved = WaitMouseMoved(start);
  auto waited = std::chrono::steady_clock::now() - t0;
  later.join();
  in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &in, sizeof in);
  EXPECT_TRUE(moved);
  EXPECT_GE(waited, std::chrono::milliseconds(100));
  Drain();
  EXPECT_FALSE(StillDown());
}

// ---------------------------------------------------------------------------
// The thread's own queue: what the program does to take the keyboard leaves
// the messages a host posted to its thread where they were.

namespace {
// The thread messages waiting in the calling thread's queue, taken in order.
std::vector<UINT> TakeThreadMessages() {
  std::vector<UINT> taken;
  MSG msg;
  while (PeekMessageA(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) taken.push_back(msg.message);
  return taken;
}

// The thread's box, answered as soon as it is up; the messages a host posts
// just before the box ends (as it is destroyed, its loop over) are posted
// then.
struct BoxHook {
  static HHOOK sHook;
  static std::vector<UINT> sPosted;
  static LRESULT CALLBACK Proc(int code, WPARAM wParam, LPARAM lParam) {
    char name[16] = {0};
    if (code == HCBT_ACTIVATE || code == HCBT_DESTROYWND) GetClassNameA(HWND(wParam), name, sizeof name);
    if (std::strcmp(name, "#32770") == 0) {
      if (code == HCBT_ACTIVATE) PostMessageA(HWND(wParam), WM_COMMAND, IDOK, 0);
      if (code == HCBT_DESTROYWND)
        for (UINT message : sPosted) PostThreadMessageA(GetCurrentThreadId(), message, 0, 0);
    }
    return CallNextHookEx(sHook, code, wParam, lParam);
  }
};
HHOOK BoxHook::sHook = nullptr;
std::vector<UINT> BoxHook::sPosted;
}  // namespace

// Two messages posted to the thread before it dates its last message (a
// worker's "done", a quit) are both there after it, in order, and nothing
// of the program's is left behind.
TEST(ThreadQueue, DatingTheLastMessageLeavesThePostedMessagesInOrder) {
  const std::vector<std::vector<UINT>> cases = {{WM_APP + 5, WM_APP + 6}, {WM_APP + 5, WM_QUIT}, {WM_QUIT, WM_APP + 5}};
  for (const std::vector<UINT>& posted : cases) {
    SCOPED_TRACE(posted[0]);
    TakeThreadMessages();
    for (UINT message : posted) ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), message, 0, 0));
    DateTheThreadsLastMessage();
    EXPECT_EQ(TakeThreadMessages(), posted);
  }
}

// A box shown for real while a window of the thread has the keyboard in
// front (so that the window asks for the keyboard again as the box ends):
// the messages posted to the thread just before the box ended are there
// after it, in order, and nothing of the program's.
TEST(ThreadQueue, ABoxLeavesTheMessagesPostedBeforeItEndedInOrder) {
  const HWND window = CreateWindowExA(0, "STATIC", "host", WS_POPUP | WS_VISIBLE, 0, 0, 120, 90, nullptr, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  SetForegroundWindow(window);
  SetFocus(window);
  for (int i = 0; i < 100 && (GetForegroundWindow() != window || GetFocus() != window); ++i) {
    Drain();
    Sleep(20);
  }
  ASSERT_EQ(GetForegroundWindow(), window);
  ASSERT_EQ(GetFocus(), window);
  Drain();
  const std::vector<std::vector<UINT>> cases = {{WM_APP + 5, WM_APP + 6}, {WM_APP + 5, WM_QUIT}};
  const MessageBoxHook capture = SetMessageBoxHook(nullptr);
  BoxHook::sHook = SetWindowsHookExA(WH_CBT, &BoxHook::Proc, nullptr, GetCurrentThreadId());
  ASSERT_NE(BoxHook::sHook, nullptr);
  for (const std::vector<UINT>& posted : cases) {
    SCOPED_TRACE(posted[1]);
    BoxHook::sPosted = posted;
    EXPECT_EQ(ShowMessageBox(window, "Done?", "Velko Travine", MB_OK), IDOK);
    EXPECT_EQ(GetFocus(), window) << "the box's end did not give the window the keyboard back";
    EXPECT_EQ(TakeThreadMessages(), posted);
  }
  UnhookWindowsHookEx(BoxHook::sHook);
  SetMessageBoxHook(capture);
  DestroyWindow(window);
}
