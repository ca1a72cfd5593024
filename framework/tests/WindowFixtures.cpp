/*
 * Gives the window tests a window that logs what it is asked, builders that turn a record into a
 * live window, and helpers that push messages and real input through it. The logs are the window's
 * own fields, so a test acts, pumps, then reads them. The input helpers poll the same fields to
 * learn that an event has arrived. A static nesting depth tells calls made during message handling
 * from direct ones. SetUp has to register the classes before Make builds a window.
 */
#include "WindowFixtures.h"

#include <algorithm>

#include "CScrollBarImp.h"
#include "LPeriodical.h"
#include "LScrollBar.h"
#include "LScrollerView.h"
#include "SystemInfo.h"
#include "Regions.h"
#include "TestDispatch.h"
#include "UCallbackExceptions.h"
#include "URegistrar.h"
#include "UWindowManager.h"
#include "XTrackable.h"

namespace {
// Counts a call that came through the window's messages or not.
void Count(int depth, int& all, int& direct) {
  ++all;
  if (depth == 0) ++direct;
}
}  // namespace

int ProbeWindow::sDispatchDepth = 0;

ProbeWindow::~ProbeWindow() {
  if (deleted != nullptr) *deleted = true;
}

LRESULT ProbeWindow::DispatchEvent(const XEventRecord& event) {
  messages.push_back(event.message);
  if (event.message == WM_MOUSEMOVE) lastMove = event.lParam;
  // The message is already logged when this throws, and the depth guard does not exist yet, so the
  // nesting count stays as it was.
  if (throwOnMessage != 0 && event.message == throwOnMessage) {
    // Code 0 throws an LException object; another code is thrown as a bare int32_t.
    if (throwCode == 0) throw LException(err_AssertFailed);
    throw throwCode;
  }
  // The guard touches the static count and no member, because the window may be gone when the base
  // call returns. Its destructor also restores the depth when that call throws.
  struct Depth {
    Depth() { ++sDispatchDepth; }
    ~Depth() { --sDispatchDepth; }
  } depth;
  return LWindow::DispatchEvent(event);
}

void ProbeWindow::Activate() {
  Count(sDispatchDepth, activates, directActivates);
  LWindow::Activate();
}

void ProbeWindow::Deactivate() {
  Count(sDispatchDepth, deactivates, directDeactivates);
  LWindow::Deactivate();
}

void ProbeWindow::Click(SMouseDownEvent& event) {
  ++clicks;
  LWindow::Click(event);
}

bool ProbeWindow::ObeyCommand(CommandT command, void* parameter) {
  // Logged before the enabled list is looked at, so a command the window passes up the chain is in
  // the log too.
  if (parameter == nullptr) obeyed.push_back(command);
  for (CommandT c : enabledCommands) {
    if (c == command) return true;
  }
  return LWindow::ObeyCommand(command, parameter);
}

void ProbeWindow::FindCommandStatus(CommandT command, bool& enabled, bool& usesMark, uint16_t& mark,
                                    unsigned char* name) {
  statusAsked.push_back(command);
  if (command == renamedCommand && newName != nullptr) {
    c2pstrcpy(name, newName);
    enabled = true;
    usesMark = markRenamed;
    mark = markRenamed ? 0x12 : 0;
    return;
  }
  for (CommandT c : enabledCommands) {
    if (c == command) {
      enabled = true;
      return;
    }
  }
  LWindow::FindCommandStatus(command, enabled, usesMark, mark, name);
}

bool ProbeWindow::HandleKeyPress(const XEventRecord& event) {
  keysPressed.push_back(event.wParam);
  // While takeKeys is set the base class does not see the key at all.
  return takeKeys || LWindow::HandleKeyPress(event);
}

void ProbeWindow::EventKeyUp(const XEventRecord& event) { keysReleased.push_back(event.wParam); }

void ProbeWindow::InvalPortRgn(HRGN region) {
  // Adds up over the calls; a test that wants one step's area empties the region first.
  MacUnionRgn(invalidated, region, invalidated);
  LWindow::InvalPortRgn(region);
}

// ---------------------------------------------------------------------------

void WindowTest::SetUp() {
  UWindowManager::RegisterWindow(kLWindowClassName, nullptr);
  // Emptied before it is filled, so a class registered by an earlier test cannot build objects in
  // this one.
  URegistrar::DisposeClassTable();
  TRegistrar<ProbeWindow>::Register(FourCC("wind"));
  TRegistrar<LView>::Register(FourCC("view"));
  TRegistrar<ProbePane>::Register(FourCC("pane"));
  LCommander::SetDefaultCommander(nullptr);
  LPane::sDefaultView = nullptr;
}

void WindowTest::TearDown() {
  ReleaseButtonIfDown();
  // Fetches at the count, so windows go from the end of the list, and the loop stops when the
  // emptied list has nothing to fetch.
  LWindow* window = nullptr;
  while (LWindow::sWindowList.FetchItemAt(LWindow::sWindowList.GetCount(), window)) delete window;
  Pump();
  URegistrar::DisposeClassTable();
  UCallbackExceptions::Forget();
  XTrackable::CancelTracking();
  LCommander::ForceTargetSwitch(nullptr);
  LCommander::SetDefaultCommander(nullptr);
  LPane::sDefaultView = nullptr;
  LPane::sLastPaneClicked = nullptr;
  LPane::sLastPaneMoused = nullptr;
  LView::OutOfFocus(nullptr);
  MacSetPort(nullptr);
}

ProbeWindow* WindowTest::Make(ResIDT windID, int16_t layer, uint32_t attributes, bool show, LCommander* super) {
  return Make(WindowRecord(windID, layer, attributes), show, super);
}

ProbeWindow* WindowTest::Make(const Record& record, bool show, LCommander* super) {
  // The stream reads straight from these bytes, so the copy has to outlive the window's
  // construction.
  Record bytes = record;
  LDataStream stream(bytes.Bytes().data(), bytes.Size());
  // Set before the constructor runs, which takes no commander argument of its own.
  LCommander::SetDefaultCommander(super);
  auto* window = new ProbeWindow(&stream);
  window->FinishCreate();
  if (show) window->Show();
  Pump();
  return window;
}

// ---------------------------------------------------------------------------

void RegisterScrollerClasses() {
  TRegistrar<CScrollBarImp>::Register(FourCC("isba"));
  TRegistrar<LScrollerView>::Register(FourCC("sclv"));
  TRegistrar<LScrollBar>::Register(FourCC("sbar"));
}

void Pump(int milliseconds) {
  // The queue is drained at least once, even for 0 milliseconds. The unsigned difference survives
  // a wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32.
  DWORD start = GetTickCount();
  do {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (milliseconds > 0) MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  } while (GetTickCount() - start < DWORD(milliseconds));
}

bool PumpFor(const std::function<bool()>& done, int milliseconds) { return PumpUntil(done, milliseconds); }

uint32_t ClientPixel(HWND window, int x, int y) {
  HDC dc = GetDC(window);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  // A COLORREF has red in its low byte: 0x00804020 becomes 0x204080.
  return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

void PointerTo(HWND window, int x, int y) {
  POINT p{x, y};
  ClientToScreen(window, &p);
  SetCursorPos(p.x, p.y);
  Pump();
}

void RealClick(HWND window, int x, int y) {
  PointerTo(window, x, y);
  SendButton(true);
  // Input is injected asynchronously, so this waits until the system reports the button down
  // before the messages are handled.
  PumpFor([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; });
  Pump(20);
  SendButton(false);
  PumpFor([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0; });
  Pump(20);
}

LPARAM ClientPoint(int x, int y) { return MAKELPARAM(x, y); }

bool MoveOver(ProbeWindow* window, int x, int y) {
  POINT screen{x, y};
  ClientToScreen(window->GetWindowPtr(), &screen);
  POINT now{};
  GetCursorPos(&now);
  // A pointer that is there already brings no move: it steps aside first.
  if (now.x == screen.x && now.y == screen.y && !MoveOver(window, x + 1, y)) return false;
  SendPointerTo(screen);
  LPARAM wanted = MAKELPARAM(x, y);
  return PumpFor([&] { return window->lastMove == wanted; });
}

bool Button(ProbeWindow* window, bool down) {
  UINT message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
  // Counted before the input is sent, so an earlier press or release cannot satisfy the wait.
  size_t before = size_t(std::count(window->messages.begin(), window->messages.end(), message));
  // Where the window last saw the pointer (MoveOver), in the event itself.
  if (window->lastMove != -1) {
    // The casts to short keep the sign of points left of or above the client area: 0xFFFF is -1,
    // not 65535.
    POINT screen{short(LOWORD(window->lastMove)), short(HIWORD(window->lastMove))};
    ClientToScreen(window->GetWindowPtr(), &screen);
    SendButtonAt(screen, down);
  } else {
    SendButton(down);
  }
  return PumpFor(
      [&] { return size_t(std::count(window->messages.begin(), window->messages.end(), message)) > before; });
}
