// The loaded program's set-up (command 21) runs the browser's loop for as
// long as the user keeps it open. The engine serves one call at a time, but
// the browser holds nothing while it waits: the calls a host makes from its
// other threads meanwhile are answered between the browser's messages, a
// host thread that waits for its turn still answers the messages the
// set-up sends it (the browser disables and enables the host's window), and
// a window procedure of the host that the browser's loop reaches may wait
// for a render thread of its own. Real windows on several threads; every
// wait for an answer is bounded and fails the test when it runs out, so a
// deadlock is a failure, not a hang.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DisplayKeys.h"
#include "PortFixtures.h"
#include "PreparedEffects.h"
#include "RealKeys.h"
#include "ProgramFiles.h"
#include "RenderCalls.h"
#include "RexEditHost.h"
#include "TempTree.h"

namespace {

// How long a call is given to be answered before the test counts it as
// stuck: far longer than any of these calls takes on a loaded machine.
constexpr DWORD kAnswerBound = 30000;

struct Found {
  HWND window = nullptr;
  const char* title = nullptr;
  const char* className = nullptr;
};

BOOL CALLBACK FindShown(HWND window, LPARAM data) {
  Found& found = *reinterpret_cast<Found*>(data);
  char text[64] = {0};
  if (found.title != nullptr) GetWindowTextA(window, text, sizeof text);
  else GetClassNameA(window, text, sizeof text);
  if (IsWindowVisible(window) && std::string(text) == (found.title != nullptr ? found.title : found.className)) {
    found.window = window;
    return FALSE;
  }
  return TRUE;
}

// Whether the condition holds within the bound, asked every 20 ms.
bool WaitUntil(const std::function<bool()>& condition) {
  const ULONGLONG until = GetTickCount64() + kAnswerBound;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= until) return false;
    Sleep(20);
  }
}

// A visible top-level window of the thread with this title (or, for a null
// title, of this class), once there is one; null when none comes in time.
HWND WaitForWindow(DWORD thread, const char* title, const char* className = nullptr) {
  Found found;
  found.title = title;
  found.className = className;
  WaitUntil([&] {
    EnumThreadWindows(thread, &FindShown, reinterpret_cast<LPARAM>(&found));
    return found.window != nullptr;
  });
  return found.window;
}

// The state of a thread of the test's that may be left stuck in the program
// when it deadlocks: shared with the thread, which outlives the test then.
struct ThreadState {
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> id{0};
  ~ThreadState() {
    CloseHandle(ready);
    CloseHandle(done);
  }
};

// Runs `body` on a thread of its own; the thread is joined when it ended in
// time, else left to itself (a deadlock the test has reported).
class TestThread {
 public:
  explicit TestThread(std::function<void(ThreadState&)> body) : mState(std::make_shared<ThreadState>()) {
    const std::shared_ptr<ThreadState> state = mState;
    mThread = std::thread([state, body] {
      state->id = GetCurrentThreadId();
      body(*state);
      SetEvent(state->done);
    });
  }
  ~TestThread() {
    if (WaitForSingleObject(mState->done, mAbandoned ? 0 : kAnswerBound) == WAIT_OBJECT_0) mThread.join();
    else mThread.detach();
  }
  TestThread(const TestThread&) = delete;
  TestThread& operator=(const TestThread&) = delete;

  DWORD Id() const { return mState->id.load(); }
  bool WaitReady() const { return WaitForSingleObject(mState->ready, kAnswerBound) == WAIT_OBJECT_0; }
  bool WaitDone() const { return WaitForSingleObject(mState->done, kAnswerBound) == WAIT_OBJECT_0; }
  bool Done() const { return WaitForSingleObject(mState->done, 0) == WAIT_OBJECT_0; }
  // A thread known to be stuck is not waited for again.
  void Abandon() { mAbandoned = true; }

 private:
  std::shared_ptr<ThreadState> mState;
  std::thread mThread;
  bool mAbandoned = false;
};

// A window class of the test's host: WM_APP runs the work its creator put
// in the window's user data, as a host's window runs a menu command.
constexpr UINT kRunWork = WM_APP + 1;
const char kHostClass[] = "VKX:TestHostWindow";

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == kRunWork) {
    auto* work = reinterpret_cast<std::function<void()>*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (work != nullptr && *work) (*work)();
    return 0;
  }
  return DefWindowProcA(window, message, w, l);
}

// A visible top-level window of one of the test's classes (registered the
// first time), its user data `data`; null when it cannot be made.
HWND MakeTestWindow(const char* className, WNDPROC procedure, const char* title, int width, int height, void* data) {
  WNDCLASSA known = {};
  if (GetClassInfoA(GetModuleHandleA(nullptr), className, &known) == 0) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = className;
    if (RegisterClassA(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  }
  HWND window = CreateWindowA(className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, width, height, nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
  if (window != nullptr) SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
  return window;
}

HWND MakeHostWindow(std::function<void()>* work) {
  return MakeTestWindow(kHostClass, &HostWindowProc, "host", 200, 150, work);
}

// The text of a message box: its static control that holds text.
std::string BoxTextNow(HWND box) {
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    char className[32] = {0}, text[512] = {0};
    GetClassNameA(child, className, sizeof className);
    GetWindowTextA(child, text, sizeof text);
    if (std::string(className) == "Static" && text[0] != 0) return text;
  }
  return std::string();
}
// The box is shown as its dialog starts, its text set just after: the text
// once there is one (empty when none comes in time).
std::string BoxText(HWND box) {
  std::string text;
  WaitUntil([&] { return !(text = BoxTextNow(box)).empty() || !IsWindow(box); });
  return text;
}

// The host's user-interface thread: a window of its own (titled "host")
// and its message loop; the window's procedure runs `work` when it is sent
// kRunWork. The loop ends as the object does.
class HostUiThread {
 public:
  explicit HostUiThread(std::function<void()> work)
      : mWork(std::make_shared<std::function<void()>>(std::move(work))),
        mThread([work = mWork](ThreadState& state) {
          HWND window = MakeHostWindow(work.get());
          SetEvent(state.ready);
          if (window == nullptr) return;
          MSG msg;
          while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
        }) {
    if (mThread.WaitReady()) mWindow = WaitForWindow(mThread.Id(), "host");
  }
  ~HostUiThread() { PostThreadMessageA(mThread.Id(), WM_QUIT, 0, 0); }
  HWND Window() const { return mWindow; }
  DWORD Id() const { return mThread.Id(); }

 private:
  std::shared_ptr<std::function<void()>> mWork;
  TestThread mThread;
  HWND mWindow = nullptr;
};

// The program loaded, with a library of one prepared effect for its
// browser; the settings it holds are dropped after each test.
class SetUpCall : public ::testing::Test {
 protected:
  SetUpCall() : mLibrary("setup_call_library") {}
  void SetUp() override {
    ASSERT_TRUE(PreparedEffects::WriteLibrary(
        mLibrary.Path(), {{"Wipes", "Barn Doors", "Doors open.", BaseShape::kFlatShape, 1, 10}}));
    mKey.reset(new StLibraryKey(mLibrary.Path().c_str()));
    mControl = LoadProgram(mModule);
    ASSERT_NE(mControl, nullptr) << ProgramPath();
  }
  // The settings are dropped on a thread of their own: a call left stuck
  // in the program by a failed test fails this one too, never hangs it.
  void TearDown() override {
    if (mControl == nullptr || mStuck) return;
    const FunctionControlFn control = mControl;
    TestThread drop([control](ThreadState&) { control(0, 12, nullptr); });
    EXPECT_TRUE(drop.WaitDone()) << "the program's lock was never let go";
  }
  FunctionControlFn Control() const { return mControl; }
  // A thread of the test is stuck in the program: nothing more is asked of it.
  void Stuck() { mStuck = true; }
  // A set-up owned by `owner` (none for null) on a thread of its own, ended
  // with its browser open once `ready` holds (at once for none): a failure
  // when the browser never comes up or the thread cannot be ended there.
  ::testing::AssertionResult EndASetUpWithItsBrowserOpen(HWND owner, const std::function<bool()>& ready = nullptr);

 private:
  bool mStuck = false;
  FunctionControlFn mControl = nullptr;
  TempTree mLibrary;
  std::unique_ptr<StLibraryKey> mKey;
  HMODULE mModule = nullptr;
};

// A set-up call on a thread of its own, with the host's window `owner` in
// its record: its browser once it is up, its answer once done.
struct SetUpOnThread {
  SetUpOnThread(FunctionControlFn control, HWND owner)
      : answer(std::make_shared<std::atomic<int32_t>>(-1)),
        thread([control, owner, result = answer](ThreadState&) {
          RexTransition record = SetUpRecord(owner);
          *result = control(0, 21, &record);
        }) {}
  HWND Browser() const { return WaitForWindow(thread.Id(), "Velko Travine"); }
  // Closes the browser (the window's close box: cancelled) and waits for
  // the answer.
  bool Close(HWND browser) const {
    PostMessageA(browser, WM_CLOSE, 0, 0);
    return thread.WaitDone();
  }
  std::shared_ptr<std::atomic<int32_t>> answer;
  TestThread thread;
};

// A set-up on a thread of its own for a window that thread makes first, whose
// procedure runs `work` when it is sent or posted kRunWork (a host's window
// on the set-up's own thread): the window once made, the set-up's answer
// once done.
struct SetUpForItsOwnWindow {
  SetUpForItsOwnWindow(FunctionControlFn control, std::function<void()> work)
      : work(std::make_shared<std::function<void()>>(std::move(work))),
        window(std::make_shared<std::atomic<HWND>>(nullptr)),
        answer(std::make_shared<std::atomic<int32_t>>(-1)),
        thread([control, w = this->work, made = window, result = answer](ThreadState& state) {
          HWND own = MakeHostWindow(w.get());
          *made = own;
          SetEvent(state.ready);
          RexTransition record = SetUpRecord(own);
          *result = control(0, 21, &record);
          if (own != nullptr) DestroyWindow(own);
        }) {}
  std::shared_ptr<std::function<void()>> work;
  std::shared_ptr<std::atomic<HWND>> window;
  std::shared_ptr<std::atomic<int32_t>> answer;
  TestThread thread;
};

// What a thread of the host asks while the browser is open: the program's
// name (1), the size of its settings block (10) and a frame (31); `answered`
// is set once all three came back.
struct ThreeCalls {
  explicit ThreeCalls(int32_t frame) : render(frame) {}
  ~ThreeCalls() { CloseHandle(answered); }
  char name[32] = {0};
  int32_t nameAnswer = -1, sizeAnswer = -1, renderAnswer = -1;
  SmallRenderCall render;
  HANDLE answered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  void Make(FunctionControlFn control) {
    nameAnswer = control(0, 1, name);
    sizeAnswer = control(0, 10, nullptr);
    renderAnswer = render.RenderThrough(control);
    SetEvent(answered);
  }
  bool WaitAnswered() const { return WaitForSingleObject(answered, kAnswerBound) == WAIT_OBJECT_0; }
  void ExpectAnswers(const SmallRenderCall& alone) const {
    EXPECT_EQ(nameAnswer, 1);
    EXPECT_STREQ(name, "Velko Travine(tm)");
    EXPECT_EQ(sizeAnswer, 65536);
    EXPECT_EQ(renderAnswer, 1);
    EXPECT_EQ(render.out, alone.out) << "a frame rendered while the browser was open differs";
  }
};

// The issue's own case: the host's user-interface thread owns the window a
// set-up on another host thread is given; while the browser is open it asks
// for the name, the block size and a frame from its window's procedure.
// Each is answered while the browser is still open, and the set-up, which
// disabled the host's window and enables it again as it closes, is answered
// when the browser closes.
TEST_F(SetUpCall, TheOwnerWindowsThreadIsAnsweredWhileTheBrowserIsOpen) {
  const FunctionControlFn control = Control();
  // The frame the same call gets with no set-up open.
  SmallRenderCall alone(12);
  ASSERT_EQ(alone.RenderThrough(control), 1);

  // The host's user-interface thread: its window, its message loop.
  auto calls = std::make_shared<ThreeCalls>(12);
  HostUiThread ui([calls, control] { calls->Make(control); });
  const HWND owner = ui.Window();
  ASSERT_NE(owner, nullptr);

  SetUpOnThread setUp(control, owner);
  const HWND browser = setUp.Browser();
  ASSERT_NE(browser, nullptr) << "the browser never came up";
  EXPECT_FALSE(IsWindowEnabled(owner)) << "the set-up disables its owner";

  // The owner's thread calls from its window procedure; its answers come
  // while the browser is open.
  PostMessageA(owner, kRunWork, 0, 0);
  const bool inTime = calls->WaitAnswered();
  EXPECT_TRUE(inTime) << "the owner's thread was not answered while the browser was open";
  EXPECT_TRUE(IsWindow(browser));
  EXPECT_FALSE(setUp.thread.Done()) << "the set-up ended before the browser was closed";
  if (inTime) calls->ExpectAnswers(alone);

  // Closed, not confirmed: nothing written back, the owner enabled again.
  ASSERT_TRUE(setUp.Close(browser)) << "the set-up was not answered after the browser closed";
  EXPECT_EQ(setUp.answer->load(), 0);
  EXPECT_TRUE(IsWindowEnabled(owner));
}

// The frame a small render call gets with nothing else going on.
std::vector<uint8_t> FrameAlone(FunctionControlFn control, int32_t frame) {
  SmallRenderCall alone(frame);
  EXPECT_EQ(alone.RenderThrough(control), 1);
  return alone.out;
}

// An event that is set once.
struct StEvent {
  HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ~StEvent() { CloseHandle(handle); }
};

// A set-up on a thread of its own, for the window, asked for once Go() is
// called: the thread has its message queue before, so that the test can
// first share its input state with another thread's.
struct SetUpWhenTold {
  SetUpWhenTold(FunctionControlFn control, HWND owner)
      : go(std::make_shared<StEvent>()),
        answer(std::make_shared<std::atomic<int32_t>>(-1)),
        thread([control, owner, told = go, result = answer](ThreadState& state) {
          MSG none;
          PeekMessageA(&none, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
          SetEvent(state.ready);
          if (WaitForSingleObject(told->handle, kAnswerBound) != WAIT_OBJECT_0) return;
          RexTransition record = SetUpRecord(owner);
          *result = control(0, 21, &record);
        }) {}
  void Go() const { SetEvent(go->handle); }
  std::shared_ptr<StEvent> go;
  std::shared_ptr<std::atomic<int32_t>> answer;
  TestThread thread;
};

// A host whose window procedure calls the program on the messages another
// thread's windows make the system send it as they are made, shown,
// activated, focused, moved, disabled and destroyed: a frame (31) and an
// import of its settings (12) on each. `calls` counts the calls begun,
// `answered` those that came back, `sent` those made on a message sent from
// another thread, `wrong` the frames that differ from `expected`.
struct CallingHost {
  FunctionControlFn control = nullptr;
  std::vector<uint8_t> settings;  // the block command 12 imports
  std::vector<uint8_t> expected;  // the frame as rendered alone
  std::atomic<bool> calling{false};
  std::atomic<int32_t> calls{0}, answered{0}, sent{0}, wrong{0};
  std::atomic<uint32_t> messages{0};  // which of kCallingMessages were sent
};
constexpr UINT kCallingMessages[] = {WM_ACTIVATE, WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ENABLE,
                                     WM_SETFOCUS, WM_KILLFOCUS,   WM_WINDOWPOSCHANGED};
const char kCallingHostClass[] = "VKX:TestCallingHostWindow";

LRESULT CALLBACK CallingHostWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* host = reinterpret_cast<CallingHost*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  for (size_t i = 0; host != nullptr && i < sizeof kCallingMessages / sizeof kCallingMessages[0]; ++i) {
    if (message != kCallingMessages[i] || !host->calling.load()) continue;
    if (InSendMessage()) {
      ++host->sent;
      host->messages |= 1u << i;
    }
    host->calls += 2;
    SmallRenderCall render(12);
    render.record.window = window;
    if (render.RenderThrough(host->control) != 1 || render.out != host->expected) ++host->wrong;
    ++host->answered;
    if (host->control(0, 12, host->settings.data()) != 1) ++host->wrong;
    ++host->answered;
  }
  return DefWindowProcA(window, message, w, l);
}

// A visible top-level window of the thread other than `except`, once there
// is one; null when none comes in time.
HWND WaitForAnotherWindow(DWORD thread, HWND except) {
  struct Search {
    HWND except, found;
  } search{except, nullptr};
  WaitUntil([&] {
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM data) -> BOOL {
          auto& s = *reinterpret_cast<Search*>(data);
          if (window == s.except || !IsWindowVisible(window)) return TRUE;
          s.found = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr;
  });
  return search.found;
}

// Whether the window is gone within the bound.
bool WaitGone(HWND window) {
  return WaitUntil([&] { return !IsWindow(window); });
}

// The thread's visible windows, their classes and titles (a box's text
// too), for a failure's message.
std::string ShownWindows(DWORD thread) {
  std::string shown;
  EnumThreadWindows(
      thread,
      [](HWND window, LPARAM data) -> BOOL {
        if (!IsWindowVisible(window)) return TRUE;
        char className[64] = {0}, title[128] = {0};
        GetClassNameA(window, className, sizeof className);
        GetWindowTextA(window, title, sizeof title);
        std::string& text = *reinterpret_cast<std::string*>(data);
        text += std::string(text.empty() ? "" : ", ") + className + " \"" + title + "\"";
        if (std::string(className) == "#32770") text += " saying \"" + BoxTextNow(window) + "\"";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&shown));
  return shown.empty() ? "no window shown" : shown;
}

// Closes the browser (its close box: cancelled) and waits for the set-up's
// thread: whether it ended in time, the set-up then answering 0.
bool CloseBrowserCancelled(HWND browser, const TestThread& setUp, const std::atomic<int32_t>& answer) {
  PostMessageA(browser, WM_CLOSE, 0, 0);
  if (!setUp.WaitDone()) {
    ADD_FAILURE() << "the set-up was not answered after the browser closed; the browser "
                  << (IsWindow(browser) ? "is still there" : "has gone") << "; its thread shows "
                  << ShownWindows(setUp.Id());
    return false;
  }
  EXPECT_EQ(answer.load(), 0);
  return true;
}

// The host's user-interface thread owns the window a set-up on another
// thread is given, and calls the program from that window's procedure on
// each activation, focus, enabling and placement message it gets. The
// browser's windows and its dialog, owned by the host's window, are made,
// shown, activated and destroyed on the set-up's thread, which makes the
// system send those messages to the host's thread; every call the host
// makes meanwhile is answered, and so is the set-up.
TEST_F(SetUpCall, TheOwnersWindowProcedureMayCallOnEveryMessageTheBrowserMakesItGet) {
  const FunctionControlFn control = Control();
  auto host = std::make_shared<CallingHost>();
  host->control = control;
  host->expected = FrameAlone(control, 12);
  host->settings.assign(65536, 0);
  ASSERT_EQ(control(0, 11, host->settings.data()), 1);

  // The host's user-interface thread, its window active and focused.
  auto owner = std::make_shared<std::atomic<HWND>>(nullptr);
  TestThread ui([host, owner](ThreadState& state) {
    HWND window = MakeTestWindow(kCallingHostClass, &CallingHostWindowProc, "calling host", 300, 200, host.get());
    if (window != nullptr) {
      SetForegroundWindow(window);
      SetActiveWindow(window);
      SetFocus(window);
    }
    *owner = window;
    SetEvent(state.ready);
    if (window == nullptr) return;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  });
  ASSERT_TRUE(ui.WaitReady());
  const HWND window = owner->load();
  ASSERT_NE(window, nullptr);
  host->calling = true;

  // The set-up's thread shares the host's thread's input state (active
  // window, focus), as Windows has it for a window owned by another
  // thread's (Wine leaves them apart: the test attaches them itself), so
  // that the set-up's activations and focus changes are sent to the host's
  // window and answered before they return.
  SetUpWhenTold told(control, window);
  TestThread& setUp = told.thread;
  const std::shared_ptr<std::atomic<int32_t>>& answer = told.answer;
  ASSERT_TRUE(setUp.WaitReady());
  const bool attached = AttachThreadInput(setUp.Id(), ui.Id(), TRUE) != FALSE;
  told.Go();
  EXPECT_TRUE(attached);
  // Each step in turn, until one is not answered in time.
  const HWND browser = WaitForWindow(setUp.Id(), "Velko Travine");
  bool answered = browser != nullptr;
  EXPECT_TRUE(answered) << "the browser never came up";
  if (answered) {
    // The about box: a dialog of the browser's thread, owned by the host's
    // window, closed by its close box (whichever of the thread's loops
    // takes the message: a preview's may, and hands a click on the box to
    // no dialog).
    PostMessageA(browser, WM_SYSCOMMAND, 1, 0);
    const HWND about = WaitForAnotherWindow(setUp.Id(), browser);
    answered = about != nullptr;
    EXPECT_TRUE(answered) << "the about box never came up";
    if (answered) {
      PostMessageA(about, WM_CLOSE, 0, 0);
      answered = WaitGone(about);
      EXPECT_TRUE(answered) << "the about box never closed";
    }
  }
  if (answered) answered = CloseBrowserCancelled(browser, setUp, *answer);
  host->calling = false;
  if (answered) {
    DWORD_PTR result = 0;
    answered = SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerBound, &result) != 0;
    EXPECT_TRUE(answered) << "the host's thread is stuck";
  }
  if (answered) {
    PostThreadMessageA(ui.Id(), WM_QUIT, 0, 0);
    EXPECT_TRUE(ui.WaitDone());
  } else {
    ui.Abandon();
    setUp.Abandon();
    Stuck();
  }

  EXPECT_GT(host->sent.load(), 0) << "the set-up sent the host's window none of the messages";
  EXPECT_EQ(host->answered.load(), host->calls.load())
      << host->calls.load() - host->answered.load() << " calls of the host's never came back; messages sent: "
      << host->messages.load();
  EXPECT_EQ(host->wrong.load(), 0);
}

// The host's frame hook of a set-up: it hands a frame to the host's render
// thread and waits for it (taking no messages) before it fills the frame
// the browser asked for, on its first call.
constexpr int32_t kHookWaits = 1;
struct FrameHook {
  FunctionControlFn control = nullptr;
  std::vector<uint8_t> expected;  // the render thread's frame as rendered alone
  HANDLE go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE rendered = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int32_t> calls{0}, answered{0}, stuck{0}, wrong{0};
  ~FrameHook() {
    CloseHandle(go);
    CloseHandle(rendered);
  }
};
FrameHook* gFrameHook = nullptr;

int32_t __stdcall WaitingFrameHook(int32_t, int32_t, RexBitmap* bitmap) {
  FrameHook& hook = *gFrameHook;
  if (hook.calls++ < kHookWaits) {
    SetEvent(hook.go);
    if (WaitForSingleObject(hook.rendered, kAnswerBound) == WAIT_OBJECT_0) ++hook.answered;
    else ++hook.stuck;
  }
  for (int32_t row = 0; row < bitmap->height; ++row)
    std::memset(static_cast<uint8_t*>(bitmap->pixels) + int64_t(row) * bitmap->rowBytes, 0x80,
                size_t(bitmap->width) * 4);
  return 1;
}

// While the browser's preview asks the host for a frame, the host's hook
// waits for its render thread, which calls the program: the render is
// answered, the hook returns, and the browser goes on.
TEST_F(SetUpCall, AFrameHookThatWaitsForTheHostsRenderThreadIsAnswered) {
  const FunctionControlFn control = Control();
  auto hook = std::make_shared<FrameHook>();
  hook->control = control;
  hook->expected = FrameAlone(control, 5);
  gFrameHook = hook.get();
  TestThread renderThread([hook](ThreadState&) {
    for (;;) {
      WaitForSingleObject(hook->go, INFINITE);
      if (hook->stop.load()) return;
      SmallRenderCall call(5);
      if (call.RenderThrough(hook->control) != 1 || call.out != hook->expected) ++hook->wrong;
      SetEvent(hook->rendered);
    }
  });
  auto answer = std::make_shared<std::atomic<int32_t>>(-1);
  TestThread setUp([control, answer](ThreadState&) {
    RexTransition record = SetUpRecord(nullptr);
    record.loadImage = &WaitingFrameHook;
    *answer = control(0, 21, &record);
  });
  const HWND browser = WaitForWindow(setUp.Id(), "Velko Travine");
  bool answered = browser != nullptr;
  EXPECT_TRUE(answered) << "the browser never came up";
  // The preview asks for its frames as it starts.
  if (answered) WaitUntil([&] { return hook->answered.load() + hook->stuck.load() >= kHookWaits; });
  EXPECT_EQ(hook->answered.load(), kHookWaits) << "the host's render thread was not answered while its hook waited";
  EXPECT_EQ(hook->wrong.load(), 0);
  answered = answered && hook->stuck.load() == 0;
  if (answered) answered = CloseBrowserCancelled(browser, setUp, *answer);
  hook->stop = true;
  SetEvent(hook->go);
  if (!answered) {
    setUp.Abandon();
    renderThread.Abandon();
    Stuck();
  }
}

// Another thread's calls (no window of its own) are answered while the
// browser is open: each comes back before the test closes the browser.
TEST_F(SetUpCall, AnotherThreadsCallsAreAnsweredWhileTheBrowserIsOpen) {
  const FunctionControlFn control = Control();
  SmallRenderCall alone(20);
  ASSERT_EQ(alone.RenderThrough(control), 1);

  SetUpOnThread setUp(control, nullptr);
  const HWND browser = setUp.Browser();
  ASSERT_NE(browser, nullptr) << "the browser never came up";

  auto calls = std::make_shared<ThreeCalls>(20);
  TestThread other([calls, control](ThreadState&) { calls->Make(control); });
  const bool inTime = calls->WaitAnswered();
  EXPECT_TRUE(inTime) << "another thread's calls waited for the browser";
  EXPECT_TRUE(IsWindow(browser));
  EXPECT_FALSE(setUp.thread.Done());
  if (inTime) calls->ExpectAnswers(alone);
  ASSERT_TRUE(setUp.Close(browser));
  EXPECT_EQ(setUp.answer->load(), 0);
}

bool AnswerTheMessage(DWORD thread);
bool ShowsABox(DWORD thread);

// The set-up's own thread has a window whose procedure, reached by the
// browser's loop, hands a frame to the host's render thread and waits for
// it (without taking messages). The render is answered, the procedure
// returns, and the browser goes on. A set-up asked for from that procedure,
// while the thread's browser is open, cannot wait for it: it tells the user
// why nothing opens, in one box, and answers 0 once the box is answered.
TEST_F(SetUpCall, AHostWindowProcedureThatWaitsForItsRenderThreadIsAnswered) {
  const FunctionControlFn control = Control();
  SmallRenderCall alone(7);
  ASSERT_EQ(alone.RenderThrough(control), 1);

  // The host's render thread: a frame each time it is told to.
  struct Renderer {
    HANDLE go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE rendered = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> stop{false};
    SmallRenderCall call{7};
    int32_t answer = -1;
    ~Renderer() {
      CloseHandle(go);
      CloseHandle(rendered);
    }
  };
  auto renderer = std::make_shared<Renderer>();
  TestThread renderThread([renderer, control](ThreadState&) {
    for (;;) {
      WaitForSingleObject(renderer->go, INFINITE);
      if (renderer->stop.load()) return;
      renderer->answer = renderer->call.RenderThrough(control);
      SetEvent(renderer->rendered);
    }
  });

  // What the host's window procedure saw; `handled` is set as it returns.
  struct Seen {
    HANDLE handled = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> rendered{false};
    std::atomic<int32_t> nested{-1};
    ~Seen() { CloseHandle(handled); }
  };
  auto seen = std::make_shared<Seen>();
  SetUpForItsOwnWindow own(control, [=] {
    RexTransition again = SetUpRecord(nullptr);
    seen->nested = control(0, 21, &again);
    SetEvent(renderer->go);
    // The host waits for its render thread, taking no messages.
    seen->rendered = WaitForSingleObject(renderer->rendered, kAnswerBound) == WAIT_OBJECT_0;
    SetEvent(seen->handled);
  });
  const TestThread& setUp = own.thread;
  ASSERT_TRUE(setUp.WaitReady());
  ASSERT_NE(own.window->load(), nullptr);
  const HWND browser = WaitForWindow(setUp.Id(), "Velko Travine");
  ASSERT_NE(browser, nullptr) << "the browser never came up";

  PostMessageA(own.window->load(), kRunWork, 0, 0);
  EXPECT_TRUE(AnswerTheMessage(setUp.Id())) << "the user was not told why a second set-up did not open";
  ASSERT_EQ(WaitForSingleObject(seen->handled, 2 * kAnswerBound), WAIT_OBJECT_0)
      << "the host's window procedure never returned";
  EXPECT_EQ(seen->nested.load(), 0) << "a second set-up on the browser's own thread";
  EXPECT_FALSE(ShowsABox(setUp.Id())) << "a second box";
  EXPECT_TRUE(seen->rendered.load()) << "the host's render thread was not answered while its window waited";
  EXPECT_TRUE(IsWindow(browser));
  EXPECT_FALSE(setUp.Done());
  if (seen->rendered.load()) {
    EXPECT_EQ(renderer->answer, 1);
    EXPECT_EQ(renderer->call.out, alone.out);
  }

  if (!CloseBrowserCancelled(browser, setUp, *own.answer)) return;
  renderer->stop = true;
  SetEvent(renderer->go);
}

// A second set-up from another thread waits for the browser that is open
// (handling the messages sent to it, and holding nothing that another
// thread's call needs), then runs its own: the second thread makes its first
// window only once the first browser is gone. The first is closed only once
// the second thread has answered a message sent to it from inside its call.
HWND gFirstBrowser = nullptr;
std::atomic<int> gWindowsWhileFirstOpen{0}, gWindowsMade{0};
LRESULT CALLBACK WatchCreation(int code, WPARAM w, LPARAM l) {
  if (code == HCBT_CREATEWND) {
    ++gWindowsMade;
    if (IsWindow(gFirstBrowser)) ++gWindowsWhileFirstOpen;
  }
  return CallNextHookEx(nullptr, code, w, l);
}

// A message-only window of the second thread's: kInCall answers 1 while
// the thread is inside its set-up call. The thread takes the messages sent
// to it nowhere else, so an answer comes from inside the call.
constexpr UINT kInCall = WM_APP + 2;
std::atomic<bool> gSecondInCall{false};
LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == kInCall) return gSecondInCall.load() ? 1 : 0;
  return DefWindowProcA(window, message, w, l);
}

TEST_F(SetUpCall, ASecondThreadsSetUpRunsOnceTheFirstBrowserHasClosed) {
  const FunctionControlFn control = Control();

  SetUpOnThread first(control, nullptr);
  gFirstBrowser = first.Browser();
  ASSERT_NE(gFirstBrowser, nullptr) << "the browser never came up";
  gWindowsWhileFirstOpen = 0;
  gWindowsMade = 0;
  gSecondInCall = false;
  auto secondAnswer = std::make_shared<std::atomic<int32_t>>(-1);
  auto probe = std::make_shared<std::atomic<HWND>>(nullptr);
  TestThread second([control, secondAnswer, probe](ThreadState& state) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &ProbeProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VKX:SetUpProbe";
    RegisterClassA(&wc);
    const HWND window =
        CreateWindowA(wc.lpszClassName, "probe", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    *probe = window;
    HHOOK hook = SetWindowsHookExA(WH_CBT, &WatchCreation, nullptr, GetCurrentThreadId());
    SetEvent(state.ready);
    RexTransition record = SetUpRecord(nullptr);
    gSecondInCall = true;
    *secondAnswer = control(0, 21, &record);
    gSecondInCall = false;
    if (hook != nullptr) UnhookWindowsHookEx(hook);
    if (window != nullptr) DestroyWindow(window);
  });
  ASSERT_TRUE(second.WaitReady());
  ASSERT_NE(probe->load(), nullptr);
  // The second thread is in its call, waiting for its turn: it answers.
  DWORD_PTR inCall = 0;
  const bool answered = SendMessageTimeoutA(probe->load(), kInCall, 0, 0, SMTO_NORMAL, kAnswerBound, &inCall) != 0;
  if (!answered) Stuck();
  ASSERT_TRUE(answered) << "the waiting set-up did not answer a message sent to its thread";
  EXPECT_EQ(inCall, 1u);
  // Another thread's call is answered while it waits.
  auto name = std::make_shared<std::array<char, 32>>();
  TestThread other([control, name](ThreadState&) { control(0, 1, name->data()); });
  const bool otherAnswered = other.WaitDone();
  if (!otherAnswered) Stuck();
  ASSERT_TRUE(otherAnswered) << "a call waited for the set-up that waits for its turn";
  EXPECT_STREQ(name->data(), "Velko Travine(tm)");
  EXPECT_FALSE(second.Done());

  PostMessageA(gFirstBrowser, WM_CLOSE, 0, 0);
  ASSERT_TRUE(first.thread.WaitDone());
  EXPECT_EQ(first.answer->load(), 0);

  const HWND secondBrowser = WaitForWindow(second.Id(), "Velko Travine");
  ASSERT_NE(secondBrowser, nullptr) << "the second set-up's browser never came up";
  EXPECT_GT(gWindowsMade.load(), 0);
  EXPECT_EQ(gWindowsWhileFirstOpen.load(), 0) << "a second browser was made while the first was open";
  PostMessageA(secondBrowser, WM_CLOSE, 0, 0);
  ASSERT_TRUE(second.WaitDone());
  EXPECT_EQ(secondAnswer->load(), 0);
}

// A box the program shows for a call is owned by the calling host's window
// or by none, never by the window of a set-up that has ended, and the
// program's lock is not held while it is up: another thread's call is
// answered meanwhile. An import of a block of a newer version shows alert 5
// (command 12 has no window of the host's) and answers 0.
TEST_F(SetUpCall, AnAlertIsOwnedByNoStaleWindowAndHoldsNoCallBack) {
  const FunctionControlFn control = Control();

  // A set-up owned by a host window, opened and closed.
  HostUiThread ui([] {});
  const HWND owner = ui.Window();
  ASSERT_NE(owner, nullptr);
  {
    SetUpOnThread setUp(control, owner);
    const HWND browser = setUp.Browser();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(setUp.Close(browser));
  }

  // A block of version 2, imported on a thread of its own.
  auto block = std::make_shared<std::vector<uint8_t>>(UserDataBlock({1, 2, 3}));
  (*block)[7] = 2;
  auto imported = std::make_shared<std::atomic<int32_t>>(-1);
  TestThread import([block, imported, control](ThreadState&) { *imported = control(0, 12, block->data()); });
  const HWND box = WaitForWindow(import.Id(), nullptr, "#32770");
  ASSERT_NE(box, nullptr) << "no alert for a newer block";
  EXPECT_EQ(BoxText(box), "These settings are not compatible with this version of Velko Travine.");
  EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr) << "the alert is owned by the window of a set-up that ended";

  // While the box is up another thread is answered.
  auto calls = std::make_shared<ThreeCalls>(3);
  TestThread other([calls, control](ThreadState&) { calls->Make(control); });
  EXPECT_TRUE(calls->WaitAnswered()) << "a call waited for the alert of another";
  EXPECT_TRUE(IsWindow(box));
  EXPECT_STREQ(calls->name, "Velko Travine(tm)");

  PostMessageA(box, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(import.WaitDone());
  // The block was refused, and the host is told so too.
  EXPECT_EQ(imported->load(), 0);
}

// A host's window whose procedure asks for a set-up of its own while it
// handles the enabling that a set-up on another thread sends it: as the
// browser opens (disabled) or as it closes (enabled again).
struct EnablingHost {
  FunctionControlFn control = nullptr;
  WPARAM askOn = FALSE;  // the WM_ENABLE it asks on
  HWND relay = nullptr;  // when set, the window of another thread it has ask instead
  // The enablings it asked on, and the answer.
  std::atomic<int32_t> asked{0}, nested{-1};
  std::atomic<bool> sentByAnother{false}, asking{false};
};
const char kEnablingHostClass[] = "VKX:TestEnablingHostWindow";

LRESULT CALLBACK EnablingHostWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* host = reinterpret_cast<EnablingHost*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == WM_ENABLE && host != nullptr && w == host->askOn && !host->asking && host->asked++ == 0) {
    host->asking = true;
    host->sentByAnother = InSendMessage() != FALSE;
    if (host->relay != nullptr) {
      // The other thread asks inside this thread's message.
      DWORD_PTR done = 0;
      SendMessageTimeoutA(host->relay, kRunWork, 0, 0, SMTO_NORMAL, kAnswerBound, &done);
    } else {
      RexTransition record = SetUpRecord(window);
      host->nested = host->control(0, 21, &record);
    }
    host->asking = false;
  }
  return DefWindowProcA(window, message, w, l);
}

// Whether the thread has a visible message box up now.
bool ShowsABox(DWORD thread) {
  Found found;
  found.className = "#32770";
  EnumThreadWindows(thread, &FindShown, reinterpret_cast<LPARAM>(&found));
  return found.window != nullptr;
}

// The text of the box that tells why a set-up asked for does not open.
constexpr char kAnotherSetUpOpen[] = "Velko Travine is open for another transition. Close its window, then ask again.";

// The one box the thread shows: its text is the message a set-up that
// cannot wait shows; it is answered (OK). False when none came in time.
bool AnswerTheMessage(DWORD thread) {
  const HWND box = WaitForWindow(thread, nullptr, "#32770");
  if (box == nullptr) return false;
  EXPECT_EQ(BoxText(box), kAnotherSetUpOpen);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  return true;
}

// The host's user-interface thread owns the window of a set-up on another
// thread, and its window procedure asks for a set-up while it handles the
// WM_ENABLE the set-up's thread sends it as the browser opens, or as it
// closes; or it has a third thread ask, inside a message it sends that
// thread. The set-up's thread waits for that answer holding the set-up's
// turn: the nested set-up tells the user why nothing opens (the message, in
// one box) and answers 0 once the box is answered, the browser opens (its
// owner, disabled as it opened, still disabled after the box) and closes,
// and the threads go on.
const struct EnablingCase {
  const char* name;
  WPARAM askOn;
  bool relayed;
} kEnablingCases[] = {{"AsTheBrowserOpens", FALSE, false},
                      {"AsTheBrowserCloses", TRUE, false},
                      {"ByAThirdThreadAsTheBrowserOpens", FALSE, true},
                      {"ByAThirdThreadAsTheBrowserCloses", TRUE, true}};
class SetUpCallInsideTheEnabling : public SetUpCall, public ::testing::WithParamInterface<int> {};

TEST_P(SetUpCallInsideTheEnabling, ASetUpAskedForInsideTheEnablingTheBrowserSendsItsOwnerTellsTheUserAndAnswers0) {
  const FunctionControlFn control = Control();
  const EnablingCase& c = kEnablingCases[GetParam()];
  auto host = std::make_shared<EnablingHost>();
  host->control = control;
  host->askOn = c.askOn;
  std::unique_ptr<HostUiThread> relay;
  if (c.relayed) {
    relay = std::make_unique<HostUiThread>([host] {
      RexTransition record = SetUpRecord(nullptr);
      host->nested = host->control(0, 21, &record);
    });
    ASSERT_NE(relay->Window(), nullptr);
    host->relay = relay->Window();
  }
  auto owner = std::make_shared<std::atomic<HWND>>(nullptr);
  TestThread ui([host, owner](ThreadState& state) {
    HWND window = MakeTestWindow(kEnablingHostClass, &EnablingHostWindowProc, "enabling host", 300, 200, host.get());
    *owner = window;
    SetEvent(state.ready);
    if (window == nullptr) return;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    DestroyWindow(window);
  });
  ASSERT_TRUE(ui.WaitReady());
  const HWND window = owner->load();
  ASSERT_NE(window, nullptr);

  const DWORD asking = c.relayed ? relay->Id() : ui.Id();
  SetUpOnThread setUp(control, window);
  bool told = true;
  if (c.askOn == FALSE) told = AnswerTheMessage(asking);
  const HWND browser = told ? setUp.Browser() : nullptr;
  bool answered = browser != nullptr;
  EXPECT_TRUE(answered) << "the browser never came up";
  if (answered && c.askOn == FALSE) {
    EXPECT_FALSE(IsWindowEnabled(window)) << "the box enabled the window the browser disabled as it opened";
  }
  if (answered) {
    PostMessageA(browser, WM_CLOSE, 0, 0);
    if (c.askOn == TRUE) told = AnswerTheMessage(asking);
    answered = told && setUp.thread.WaitDone();
  }
  EXPECT_TRUE(told) << "the user was not told why the set-up asked for did not open";
  EXPECT_TRUE(answered) << "the set-up was not answered after the browser closed";
  if (answered) {
    DWORD_PTR result = 0;
    answered = SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerBound, &result) != 0;
    EXPECT_TRUE(answered) << "the host's thread is stuck";
  }
  EXPECT_EQ(host->asked.load(), 1);
  EXPECT_TRUE(host->sentByAnother.load()) << "the enabling was not sent by the set-up's thread";
  EXPECT_EQ(host->nested.load(), 0);
  EXPECT_FALSE(ShowsABox(asking)) << "a second box";
  if (!answered) {
    ui.Abandon();
    setUp.thread.Abandon();
    Stuck();
    return;
  }
  EXPECT_EQ(setUp.answer->load(), 0);
  EXPECT_TRUE(IsWindowEnabled(window));
  PostThreadMessageA(ui.Id(), WM_QUIT, 0, 0);
  EXPECT_TRUE(ui.WaitDone());
}
INSTANTIATE_TEST_SUITE_P(Owner, SetUpCallInsideTheEnabling, testing::Range(0, 4),
                         [](const testing::TestParamInfo<int>& info) { return kEnablingCases[info.param].name; });

// What a host thread's set-up asked for inside a message another thread
// sent it: whether it is in the call, and its answer (-1 until it came).
struct AskedInside {
  std::atomic<bool> inCall{false};
  std::atomic<int32_t> answer{-1};
  std::atomic<HWND> window{nullptr};  // the asking thread's, in its record
  void Ask(FunctionControlFn control) {
    RexTransition record = SetUpRecord(window.load());
    inCall = true;
    answer = control(0, 21, &record);
    inCall = false;
  }
};

// A thread of the test's that sends the window kRunWork (as a host's thread
// sends another's window a command): its answer once it came (0: none).
struct Sender {
  explicit Sender(HWND window)
      : sent(std::make_shared<std::atomic<LRESULT>>(-1)),
        thread([window, result = sent](ThreadState&) {
          DWORD_PTR done = 0;
          *result = SendMessageTimeoutA(window, kRunWork, 0, 0, SMTO_NORMAL, 3 * kAnswerBound, &done);
        }) {}
  std::shared_ptr<std::atomic<LRESULT>> sent;
  TestThread thread;
};

// A host thread asks for a set-up inside a message a third thread sent it
// while a set-up is open on another thread, whose browser sits waiting for
// the user: it waits for that browser to close (answering the messages
// sent to it meanwhile), then opens its own; the third thread is answered
// once that one closes. The open browser is owned by the asking thread's
// window: as it closes it enables that window, a message the asking thread
// answers from inside its wait, so that the first set-up ends.
TEST_F(SetUpCall, ASetUpAskedForInsideAnotherThreadsMessageWaitsForTheOpenBrowser) {
  const FunctionControlFn control = Control();
  auto asked = std::make_shared<AskedInside>();
  HostUiThread ui([asked, control] { asked->Ask(control); });
  const HWND owner = ui.Window();
  ASSERT_NE(owner, nullptr);
  asked->window = owner;

  SetUpOnThread first(control, owner);
  const HWND firstBrowser = first.Browser();
  ASSERT_NE(firstBrowser, nullptr) << "the browser never came up";

  Sender sender(owner);
  ASSERT_TRUE(WaitUntil([&] { return asked->inCall.load() || asked->answer.load() != -1; }))
      << "the third thread's message was never handled";
  // Inside its call, the asking thread answers a message sent to it, and
  // has neither answered nor told the user anything.
  DWORD_PTR none = 0;
  const bool answers = SendMessageTimeoutA(owner, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerBound, &none) != 0;
  EXPECT_TRUE(answers) << "the asking thread does not answer while it waits";
  EXPECT_EQ(asked->answer.load(), -1) << "the set-up asked for inside the message did not wait";
  EXPECT_FALSE(ShowsABox(ui.Id()));
  EXPECT_TRUE(IsWindow(firstBrowser));

  bool answered = first.Close(firstBrowser);
  EXPECT_TRUE(answered) << "the first set-up was not answered after its browser closed";
  EXPECT_EQ(first.answer->load(), 0);
  const HWND secondBrowser = answered ? WaitForWindow(ui.Id(), "Velko Travine") : nullptr;
  EXPECT_NE(secondBrowser, nullptr) << "the set-up that waited never opened";
  if (secondBrowser != nullptr) {
    PostMessageA(secondBrowser, WM_CLOSE, 0, 0);
    answered = sender.thread.WaitDone();
    EXPECT_TRUE(answered) << "the third thread was not answered";
  }
  if (!answered || secondBrowser == nullptr) {
    first.thread.Abandon();
    sender.thread.Abandon();
    Stuck();
    return;
  }
  EXPECT_NE(sender.sent->load(), 0);
  EXPECT_EQ(asked->answer.load(), 0);
  EXPECT_TRUE(IsWindowEnabled(owner));
}

// The open set-up's thread runs the host's own code, reached through the
// browser's loop (a window procedure of the host's waiting for something of
// its own), when another host thread asks for a set-up inside a message a
// third thread sent it: the program cannot tell whether the set-up's thread
// waits for the asking one, and it stays there. The asking one does not wait
// for it for ever: it tells the user why nothing opens, in a box owned by
// its window, and answers 0 once the box is answered; the third thread is
// answered then.
TEST_F(SetUpCall, ASetUpThatCannotWaitInsideAnotherThreadsMessageTellsTheUser) {
  const FunctionControlFn control = Control();
  // The set-up's thread: its window's procedure waits for `release`.
  auto entered = std::make_shared<StEvent>(), release = std::make_shared<StEvent>();
  SetUpForItsOwnWindow own(control, [entered, release] {
    SetEvent(entered->handle);
    WaitForSingleObject(release->handle, kAnswerBound);
  });
  TestThread& first = own.thread;
  ASSERT_TRUE(first.WaitReady());
  ASSERT_NE(own.window->load(), nullptr);
  const HWND firstBrowser = WaitForWindow(first.Id(), "Velko Travine");
  ASSERT_NE(firstBrowser, nullptr) << "the browser never came up";
  PostMessageA(own.window->load(), kRunWork, 0, 0);
  ASSERT_EQ(WaitForSingleObject(entered->handle, kAnswerBound), WAIT_OBJECT_0);

  auto asked = std::make_shared<AskedInside>();
  HostUiThread ui([asked, control] { asked->Ask(control); });
  ASSERT_NE(ui.Window(), nullptr);
  asked->window = ui.Window();
  Sender sender(ui.Window());
  const HWND box = WaitForWindow(ui.Id(), nullptr, "#32770");
  EXPECT_NE(box, nullptr) << "the user was not told";
  if (box != nullptr) {
    EXPECT_EQ(BoxText(box), kAnotherSetUpOpen);
    EXPECT_EQ(GetWindow(box, GW_OWNER), ui.Window());
    EXPECT_EQ(asked->answer.load(), -1) << "answered before the box was";
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  }
  const bool senderAnswered = sender.thread.WaitDone();
  EXPECT_TRUE(senderAnswered) << "the third thread was not answered";
  EXPECT_EQ(asked->answer.load(), 0);
  EXPECT_NE(sender.sent->load(), 0);

  SetEvent(release->handle);
  if (!senderAnswered || !CloseBrowserCancelled(firstBrowser, first, *own.answer)) {
    sender.thread.Abandon();
    first.Abandon();
    Stuck();
  }
}

// Which window has the keyboard, for a failure's message.
std::string WhereTheKeyboardIs() {
  const HWND window = KeyboardWindow();
  char name[64] = {0};
  if (window != nullptr) GetWindowTextA(window, name, sizeof name);
  std::ostringstream text;
  text << "the keyboard is with " << window << " \"" << name << "\""
       << (window != nullptr && !IsWindowEnabled(window) ? ", disabled" : "");
  return text.str();
}

// Whether the keyboard comes to the window within the bound.
::testing::AssertionResult KeyboardComesTo(HWND window) {
  if (WaitUntil([&] { return KeyboardWindow() == window; })) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << WhereTheKeyboardIs();
}

// The editor's thread, sent kRunWork, takes the keyboard: asked again every
// quarter of a second until it has it, since under Wine with no window
// manager a focus change the display reports late to another thread can
// hand the foreground to the desktop just after. Whether it has it in time.
::testing::AssertionResult EditorTakesTheKeyboard(HWND editor) {
  ULONGLONG asked = 0;
  if (WaitUntil([&] {
        if (KeyboardWindow() == editor) return true;
        if (GetTickCount64() - asked >= 250) {
          asked = GetTickCount64();
          DWORD_PTR done = 0;
          SendMessageTimeoutA(editor, kRunWork, 0, 0, SMTO_NORMAL, kAnswerBound, &done);
        }
        return false;
      }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << WhereTheKeyboardIs();
}

// The set-up runs on a thread of its own, the browser owned by the window of
// the editor's user-interface thread, which is active and has the keyboard
// when the set-up is asked for; the two threads share their input state,
// as Windows has it for a window owned by another thread's (Wine leaves
// them apart: the test attaches them), or not. The browser takes the
// keyboard as it opens. The editor's thread takes it back (its window,
// disabled, active and focused again); a real click on the browser gives
// the browser the keyboard again, once its thread has taken the click, and
// a real F1 then reaches it (the help box comes up: the help file is not
// there), the click and the key sent through the system's input or through
// the display. (A key sent before the browser's thread has taken the click
// goes to the thread that has the keyboard when it is sent: the editor's.)
TEST_F(SetUpCall, AClickOnTheBrowserOfAnotherThreadGivesItTheKeyboard) {
  const FunctionControlFn control = Control();
  struct Case {
    const char* what;
    bool attached;
    bool display;  // the click and the key through the display
  };
  const Case cases[] = {{"input shared", true, false},
                        {"input apart", false, false},
                        {"input shared, through the display", true, true},
                        {"input apart, through the display", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestKeys keys{c.display};
    // The editor's thread: sent kRunWork, its window takes the keyboard.
    auto own = std::make_shared<std::atomic<HWND>>(nullptr);
    HostUiThread ui([own] {
      SetForegroundWindow(own->load());
      SetActiveWindow(own->load());
      SetFocus(own->load());
    });
    const HWND editor = ui.Window();
    ASSERT_NE(editor, nullptr);
    *own = editor;
    DWORD_PTR done = 0;
    ASSERT_NE(SendMessageTimeoutA(editor, kRunWork, 0, 0, SMTO_NORMAL, kAnswerBound, &done), 0);
    SetUpWhenTold told(control, editor);
    TestThread& setUp = told.thread;
    ASSERT_TRUE(setUp.WaitReady());
    if (c.attached) {
      EXPECT_TRUE(AttachThreadInput(setUp.Id(), ui.Id(), TRUE));
    }
    told.Go();
    const HWND browser = WaitForWindow(setUp.Id(), "Velko Travine");
    bool answered = browser != nullptr;
    EXPECT_TRUE(answered) << "the browser never came up";
    if (answered) {
      EXPECT_TRUE(KeyboardComesTo(browser)) << "the browser did not take the keyboard as it opened";
      answered = SendMessageTimeoutA(editor, kRunWork, 0, 0, SMTO_NORMAL, kAnswerBound, &done) != 0;
      EXPECT_TRUE(answered) << "the editor's thread is stuck";
    }
    if (answered) {
      EXPECT_TRUE(EditorTakesTheKeyboard(editor));
      // A click on the browser's background, above the preview.
      POINT point{300, 20};
      ClientToScreen(browser, &point);
      if (c.display) {
        keys.started = DisplayClick(point) && keys.started;
      } else {
        RealClick(point);
      }
      EXPECT_TRUE(KeyboardComesTo(browser)) << "the click left the keyboard elsewhere";
      keys.Tap(VK_F1);
      const HWND box = WaitForWindow(setUp.Id(), "Velko Travine Help");
      EXPECT_NE(box, nullptr) << "F1 did not reach the browser; " << WhereTheKeyboardIs();
      if (box != nullptr) {
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        answered = WaitGone(box);
      }
    }
    if (answered) answered = CloseBrowserCancelled(browser, setUp, *told.answer);
    if (c.attached) AttachThreadInput(setUp.Id(), ui.Id(), FALSE);
    if (!answered) {
      setUp.Abandon();
      Stuck();
      return;
    }
  }
}

// As an editor has it: the editor's window, active with the keyboard, and a
// timer on the editor's own thread; the set-up asked for on a second thread
// of the editor's that had taken no message before; the browser owned by the
// editor's window. The keys a person presses, sent through the display, reach
// the browser as it opens: F1 brings up the help box (the help file is not
// there), and, the box answered, Return pressed and released applies (the
// set-up answers 1, where a cancel answers 0).
TEST_F(SetUpCall, TheDisplaysKeysReachTheBrowserOfAnotherThreadAsItOpens) {
  ASSERT_FALSE(DisplayKeysTool().empty()) << "xdotool is not installed (scripts/setup.sh installs it)";
  const FunctionControlFn control = Control();
  auto own = std::make_shared<std::atomic<HWND>>(nullptr);
  HostUiThread editor([own] {
    SetTimer(own->load(), 1, 15, nullptr);
    SetForegroundWindow(own->load());
    SetActiveWindow(own->load());
    SetFocus(own->load());
  });
  ASSERT_NE(editor.Window(), nullptr);
  *own = editor.Window();
  DWORD_PTR done = 0;
  ASSERT_NE(SendMessageTimeoutA(editor.Window(), kRunWork, 0, 0, SMTO_NORMAL, kAnswerBound, &done), 0);
  ASSERT_TRUE(EditorTakesTheKeyboard(editor.Window()));
  SetUpWhenTold told(control, editor.Window());
  TestThread& setUp = told.thread;
  ASSERT_TRUE(setUp.WaitReady());
  told.Go();
  const HWND browser = WaitForWindow(setUp.Id(), "Velko Travine");
  ASSERT_NE(browser, nullptr) << "the browser never came up";
  EXPECT_TRUE(KeyboardComesTo(browser)) << "the browser did not take the keyboard as it opened";

  TestKeys keys{true};
  keys.Tap(VK_F1);
  const HWND box = WaitForWindow(setUp.Id(), "Velko Travine Help");
  EXPECT_NE(box, nullptr) << "F1 through the display did not reach the browser";
  bool answered = true;
  if (box != nullptr) {
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    answered = WaitGone(box);
    EXPECT_TRUE(answered) << "the help box stayed up";
  }
  if (answered) {
    // The key is pressed once the browser has the keyboard again, as a
    // person presses it once the browser is back in front.
    EXPECT_TRUE(KeyboardComesTo(browser)) << "the help box's end left the keyboard elsewhere";
    keys.Tap(VK_RETURN);
    answered = setUp.WaitDone();
    EXPECT_TRUE(answered) << "Return through the display did not reach the browser";
  }
  EXPECT_TRUE(keys.started) << "xdotool did not start";
  if (!answered) {
    PostMessageA(browser, WM_CLOSE, 0, 0);
    if (!setUp.WaitDone()) {
      setUp.Abandon();
      Stuck();
      return;
    }
  }
  EXPECT_EQ(told.answer->load(), 1) << "not applied by Return";
  EXPECT_TRUE(IsWindowEnabled(editor.Window()));
}

// The first WM_QUIT the thread's queue hands over within 5 s (a quit posted
// again is there at once), dispatching what comes before it: its exit code,
// or -1 when none came.
int64_t QuitSeen() {
  const ULONGLONG until = GetTickCount64() + 5000;
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return int64_t(msg.wParam);
      DispatchMessageA(&msg);
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= until) return -1;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(until - now), QS_ALLINPUT);
  }
}

// The host's user-interface thread runs a set-up for its own window and is
// told to quit (WM_QUIT) while the browser is open, or while the browser's
// about box is up: the browser ends, the set-up answers 0 with the host's
// window enabled again, and the host's own loop sees the quit, with its code.
TEST_F(SetUpCall, AQuitPostedWhileTheBrowserIsOpenEndsItAndReachesTheHostsLoop) {
  const FunctionControlFn control = Control();
  struct Case {
    const char* what;
    bool aboutBox;
  };
  const Case cases[] = {{"the browser alone", false}, {"the about box up", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Seen {
      std::atomic<int32_t> answer{-1};
      std::atomic<int64_t> quit{-2};
      std::atomic<bool> enabled{false};
    };
    auto seen = std::make_shared<Seen>();
    TestThread ui([control, seen](ThreadState&) {
      HWND window = MakeHostWindow(nullptr);
      if (window == nullptr) return;
      RexTransition record = SetUpRecord(window);
      seen->answer = control(0, 21, &record);
      seen->enabled = IsWindowEnabled(window) != FALSE;
      seen->quit = QuitSeen();
      DestroyWindow(window);
    });
    const HWND browser = WaitForWindow(ui.Id(), "Velko Travine");
    ASSERT_NE(browser, nullptr) << "the browser never came up";
    if (c.aboutBox) {
      PostMessageA(browser, WM_SYSCOMMAND, 1, 0);
      ASSERT_NE(WaitForAnotherWindow(ui.Id(), browser), nullptr) << "the about box never came up";
    }
    PostThreadMessageA(ui.Id(), WM_QUIT, 23, 0);
    if (!ui.WaitDone()) {
      ADD_FAILURE() << "the set-up did not end on the quit";
      PostMessageA(browser, WM_CLOSE, 0, 0);
      if (!ui.WaitDone()) {
        ui.Abandon();
        Stuck();
        return;
      }
    }
    EXPECT_EQ(seen->answer.load(), 0);
    EXPECT_TRUE(seen->enabled.load()) << "the host's window stayed disabled";
    EXPECT_EQ(seen->quit.load(), 23) << "the host's loop never saw the quit";
  }
}

// A record whose window is no longer a window (destroyed, or a handle that
// never was one): the browser opens with no owner, and closes as usual.
TEST_F(SetUpCall, ARecordWhoseWindowIsNoLongerAWindowOpensTheBrowserWithNoOwner) {
  const FunctionControlFn control = Control();
  HWND destroyed = MakeHostWindow(nullptr);
  ASSERT_NE(destroyed, nullptr);
  ASSERT_TRUE(DestroyWindow(destroyed));
  const HWND never = reinterpret_cast<HWND>(uintptr_t(0x7FFF1234));
  struct Case {
    const char* what;
    HWND window;
  };
  const Case cases[] = {{"destroyed", destroyed}, {"never a window", never}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(IsWindow(c.window));
    SetUpOnThread setUp(control, c.window);
    HWND browser = nullptr;
    WaitUntil([&] {
      Found found;
      found.title = "Velko Travine";
      EnumThreadWindows(setUp.thread.Id(), &FindShown, reinterpret_cast<LPARAM>(&found));
      browser = found.window;
      return browser != nullptr || setUp.thread.Done();
    });
    ASSERT_NE(browser, nullptr) << "no browser: the set-up answered " << setUp.answer->load();
    EXPECT_EQ(GetWindow(browser, GW_OWNER), nullptr);
    ASSERT_TRUE(setUp.Close(browser));
    EXPECT_EQ(setUp.answer->load(), 0);
  }
}

// The processes this process started that are running: their ids.
std::set<DWORD> ChildProcesses() {
  std::set<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    if (entry.th32ParentProcessID == GetCurrentProcessId()) ids.insert(entry.th32ProcessID);
  CloseHandle(snapshot);
  return ids;
}

// Ends the processes of `now` that are not in `before`: their number.
size_t EndStartedProcesses(const std::set<DWORD>& before, const std::set<DWORD>& now) {
  size_t ended = 0;
  for (DWORD id : now) {
    if (before.count(id) != 0) continue;
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
      TerminateProcess(process, 1);
      WaitForSingleObject(process, kAnswerBound);
      CloseHandle(process);
    }
    ++ended;
  }
  return ended;
}

// The host's window of an editor whose timer ticks every 20 ms: the ticks
// its procedure has counted, in its user data.
LRESULT CALLBACK TickingHostWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_TIMER) {
    if (auto* ticks = reinterpret_cast<std::atomic<int32_t>*>(GetWindowLongPtrA(window, GWLP_USERDATA))) ++*ticks;
    return 0;
  }
  return DefWindowProcA(window, message, w, l);
}

// Help asked for (F1) where the help file is not: the set-up runs on the
// thread of the editor's window, whose timer goes on ticking. The program
// says so in a box of its own, owned by the browser, and starts no viewer;
// the editor's timer is served while the box is up; once the box is closed
// the browser has the keyboard again, and when the set-up ends no process
// of the call's is left.
TEST_F(SetUpCall, HelpWithoutItsFileIsToldInTheProgramsOwnBoxAndStartsNoViewer) {
  const FunctionControlFn control = Control();
  std::string help = ProgramPath();
  help = help.substr(0, help.find_last_of('\\') + 1) + "travine.hlp";
  ASSERT_EQ(GetFileAttributesA(help.c_str()), INVALID_FILE_ATTRIBUTES) << help;
  const std::set<DWORD> before = ChildProcesses();

  auto ticks = std::make_shared<std::atomic<int32_t>>(0);
  auto answer = std::make_shared<std::atomic<int32_t>>(-1);
  TestThread ui([control, ticks, answer](ThreadState&) {
    HWND window = MakeTestWindow("VKX:TestTickingHostWindow", &TickingHostWindowProc, "ticking host", 200, 150,
                                 ticks.get());
    if (window == nullptr) return;
    SetTimer(window, 1, 20, nullptr);
    RexTransition record = SetUpRecord(window);
    *answer = control(0, 21, &record);
    KillTimer(window, 1);
    DestroyWindow(window);
  });
  const HWND browser = WaitForWindow(ui.Id(), "Velko Travine");
  ASSERT_NE(browser, nullptr) << "the browser never came up";
  SetForegroundWindow(browser);
  // Whether the editor's timer ticks on.
  const auto served = [&] {
    const int32_t then = ticks->load();
    return WaitUntil([&] { return ticks->load() >= then + 3; });
  };
  PostMessageA(browser, WM_KEYDOWN, VK_F1, 1);
  PostMessageA(browser, WM_KEYUP, VK_F1, 1 | (3u << 30));
  EXPECT_TRUE(served()) << "the editor's timer was not served after F1";

  const HWND box = WaitForWindow(ui.Id(), "Velko Travine Help");
  EXPECT_NE(box, nullptr) << "no box of the program's";
  if (box != nullptr) {
    EXPECT_EQ(BoxText(box), "The help file could not be found:\n" + help);
    EXPECT_EQ(GetWindow(box, GW_OWNER), browser);
    EXPECT_TRUE(served()) << "the editor's timer was not served while the box was up";
    EXPECT_EQ(ChildProcesses(), before) << "a process was started";
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitGone(box));
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    EXPECT_TRUE(WaitUntil([&] { return GetGUIThreadInfo(ui.Id(), &info) && info.hwndFocus == browser; }))
        << "the browser did not get the keyboard back";
  }
  // A viewer started by the call is ended, so that the test does not leave it.
  EXPECT_EQ(EndStartedProcesses(before, ChildProcesses()), 0u) << "a help viewer was started";
  const bool answered = IsWindow(browser) && CloseBrowserCancelled(browser, ui, *answer);
  EXPECT_TRUE(answered);
  if (!answered) {
    ui.Abandon();
    Stuck();
    return;
  }
  EXPECT_EQ(ChildProcesses(), before) << "a process of the call's outlived it";
}

// A set-up on the thread of an editor's window (SetUpForItsOwnWindow) whose
// procedure, run (kRunWork), asks for a set-up again for that window, which
// the test puts in `editor` once the thread is ready: that set-up's answer in
// `second`.
struct SetUpAskedAgain {
  explicit SetUpAskedAgain(FunctionControlFn control)
      : editor(std::make_shared<std::atomic<HWND>>(nullptr)),
        second(std::make_shared<std::atomic<int32_t>>(-1)),
        own(control, [control, window = editor, answer = second] {
          RexTransition record = SetUpRecord(window->load());
          *answer = control(0, 21, &record);
        }) {}
  std::shared_ptr<std::atomic<HWND>> editor;
  std::shared_ptr<std::atomic<int32_t>> second;
  SetUpForItsOwnWindow own;
};

// An editor's window owns a set-up opened on the window's own thread, and,
// while the browser is open, the window's procedure asks for a set-up again:
// on a message the browser's loop hands it (posted, as a timer's is) or
// inside a message another thread of the editor's sends it. The user is told
// why nothing opens in one box, titled as the program's alerts are and modal
// to the browser, the editor's window staying disabled while it is up.
// Answered through the display (Return, or a click on its button), the box
// leaves every window as it found it: the editor's window disabled, the
// browser in front with the keyboard, so that a key pressed next reaches the
// browser (F1 brings up its help box: the help file is not there).
const struct RefusedBesideCase {
  const char* name;
  bool sent;   // asked inside another thread's message
  bool click;  // the box answered with a click, else with Return
} kRefusedBesideCases[] = {{"PostedAnsweredWithReturn", false, false},
                           {"PostedAnsweredWithAClick", false, true},
                           {"SentAnsweredWithReturn", true, false},
                           {"SentAnsweredWithAClick", true, true}};
class SetUpAskedBesideItsOwnBrowser : public SetUpCall, public ::testing::WithParamInterface<int> {};

TEST_P(SetUpAskedBesideItsOwnBrowser, TheBoxLeavesTheBrowserInFrontWithTheKeyboardAndTheEditorDisabled) {
  ASSERT_FALSE(DisplayKeysTool().empty()) << "xdotool is not installed (scripts/setup.sh installs it)";
  const RefusedBesideCase& c = kRefusedBesideCases[GetParam()];
  SetUpAskedAgain asking(Control());
  SetUpForItsOwnWindow& own = asking.own;
  const std::shared_ptr<std::atomic<int32_t>> second = asking.second;
  TestThread& setUp = own.thread;
  ASSERT_TRUE(setUp.WaitReady());
  *asking.editor = own.window->load();
  const HWND window = asking.editor->load();
  ASSERT_NE(window, nullptr);
  const HWND browser = WaitForWindow(setUp.Id(), "Velko Travine");
  ASSERT_NE(browser, nullptr) << "the browser never came up";
  EXPECT_TRUE(KeyboardComesTo(browser)) << "the browser did not take the keyboard as it opened";
  EXPECT_FALSE(IsWindowEnabled(window)) << "the set-up disables its owner";

  std::unique_ptr<Sender> sender;
  if (c.sent) sender.reset(new Sender(window));
  else PostMessageA(window, kRunWork, 0, 0);
  TestKeys keys{true};
  const HWND box = WaitForWindow(setUp.Id(), nullptr, "#32770");
  bool answered = box != nullptr;
  EXPECT_TRUE(answered) << "the user was not told why nothing opened";
  if (answered) {
    char title[64] = {0};
    GetWindowTextA(box, title, sizeof title);
    EXPECT_STREQ(title, "Velko Travine Error");
    EXPECT_EQ(BoxText(box), kAnotherSetUpOpen);
    EXPECT_EQ(GetWindow(box, GW_OWNER), browser) << "the box is not modal to the browser";
    EXPECT_FALSE(IsWindowEnabled(window)) << "the editor's window takes input while the box is up";
    EXPECT_TRUE(ComesToTheFront(box)) << "the box never came to the front";
    if (c.click) {
      RECT r{};
      GetWindowRect(GetDlgItem(box, IDOK), &r);
      keys.started = DisplayClick(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}) && keys.started;
    } else {
      keys.Tap(VK_RETURN);
    }
    answered = WaitGone(box);
    EXPECT_TRUE(answered) << "the box did not close on the user's answer";
  }
  if (answered) {
    answered = WaitUntil([&] { return second->load() != -1; });
    EXPECT_TRUE(answered) << "the set-up asked for was not answered after the box";
    EXPECT_EQ(second->load(), 0);
  }
  if (answered) {
    EXPECT_FALSE(IsWindowEnabled(window)) << "the box enabled the window the open set-up disabled";
    // Not asked for: the window the box gives the front to.
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == browser; }))
        << "the browser is not in front after the box";
    EXPECT_TRUE(KeyboardComesTo(browser)) << "the browser did not get the keyboard back";
    EXPECT_TRUE(IsWindowEnabled(browser));
    keys.Tap(VK_F1);
    const HWND help = WaitForWindow(setUp.Id(), "Velko Travine Help");
    EXPECT_NE(help, nullptr) << "a key pressed after the box did not reach the browser";
    if (help != nullptr) {
      PostMessageA(help, WM_COMMAND, IDOK, 0);
      answered = WaitGone(help);
    }
  }
  EXPECT_TRUE(keys.started) << "xdotool did not start";
  if (answered) answered = CloseBrowserCancelled(browser, setUp, *own.answer);
  if (answered && sender) {
    answered = sender->thread.WaitDone();
    EXPECT_TRUE(answered) << "the other thread was not answered";
    EXPECT_NE(sender->sent->load(), 0);
  }
  if (!answered) {
    PostMessageA(browser, WM_CLOSE, 0, 0);
    setUp.Abandon();
    if (sender) sender->thread.Abandon();
    Stuck();
  }
}
INSTANTIATE_TEST_SUITE_P(Editor, SetUpAskedBesideItsOwnBrowser, testing::Range(0, int(std::size(kRefusedBesideCases))),
                         [](const testing::TestParamInfo<int>& info) { return kRefusedBesideCases[info.param].name; });

// The preview as the user sees it: a checksum of the browser's preview pane
// (240 x 180 at (357, 15) of its client area).
uint64_t PreviewPicture(HWND browser) { return ShotChecksum(ClientPixels(browser, 357, 15, 240, 180), 240, 180); }

// How soon after `since` (a tick count) the preview showed another picture
// than `from`, looked at every 10 ms, as far as the looks tell (the test's
// thread may be kept waiting on a loaded machine): the last look that saw
// `from` and the first that did not, in milliseconds from `since` (-1 for
// none within `bound` ms).
struct Moved {
  int32_t stillSeen = -1;
  int32_t movedSeen = -1;
};
Moved MovesAfter(HWND browser, uint64_t from, ULONGLONG since, ULONGLONG bound) {
  Moved moved;
  for (;;) {
    const ULONGLONG looked = GetTickCount64();
    if (PreviewPicture(browser) != from) {
      moved.movedSeen = int32_t(looked - since);
      return moved;
    }
    moved.stillSeen = int32_t(looked - since);
    if (looked - since >= bound) return moved;
    Sleep(10);
  }
}

// Whether the preview shows one picture for `still` ms within `bound`.
bool StandsStill(HWND browser, ULONGLONG still, ULONGLONG bound) {
  const ULONGLONG start = GetTickCount64();
  uint64_t shown = PreviewPicture(browser);
  ULONGLONG since = start;
  while (GetTickCount64() - start < bound) {
    Sleep(10);
    const uint64_t now = PreviewPicture(browser);
    if (now != shown) {
      shown = now;
      since = GetTickCount64();
    } else if (GetTickCount64() - since >= still) {
      return true;
    }
  }
  return false;
}

// A key pressed and let go through the display: the tick count at which
// the test saw that the desktop had taken it (down, or pressed since the
// last look), looked at every millisecond; the press's when it was not seen
// within 5 s.
ULONGLONG PressedThroughTheDisplay(TestKeys& keys, WORD key) {
  GetAsyncKeyState(key);
  const ULONGLONG asked = GetTickCount64();
  keys.Tap(key);
  while (GetTickCount64() - asked < 5000) {
    if (GetAsyncKeyState(key) != 0) return GetTickCount64();
    Sleep(1);
  }
  return asked;
}

// By hand, a stress run (--gtest_also_run_disabled_tests): VKX_PREVIEW_ROUNDS
// rounds (100 unless set), VKX_PREVIEW_ROUNDS_PER_BROWSER of them (1 unless
// set) in each browser of a set-up on an editor's second thread, opened with
// another set-up refused beside it, while another host thread renders 720 x
// 480 frames all along. In each round Space pauses the preview, Right steps
// it twice and Space resumes it, through the display; the preview is to move
// again within half a second of the desktop taking that Space.
TEST_F(SetUpCall, DISABLED_ThePreviewMovesAgainAfterEverySpaceThroughTheDisplay) {
  ASSERT_FALSE(DisplayKeysTool().empty()) << "xdotool is not installed (scripts/setup.sh installs it)";
  int32_t rounds = 100, perBrowser = 1;
  if (const char* asked = std::getenv("VKX_PREVIEW_ROUNDS")) rounds = std::atoi(asked);
  if (const char* asked = std::getenv("VKX_PREVIEW_ROUNDS_PER_BROWSER")) perBrowser = std::max(1, std::atoi(asked));
  struct RendersBeside {
    explicit RendersBeside(FunctionControlFn control)
        : thread([this, control] {
            YUY2RenderCall call(720, 480, 1, 12, YUY2Ramp(720, 480, 7, 0), YUY2Ramp(720, 480, 13, 5));
            while (on.load())
              if (call.RenderThrough(control) == 1) ++count;
          }) {}
    ~RendersBeside() {
      on = false;
      thread.join();
    }
    std::atomic<bool> on{true};
    std::atomic<int32_t> count{0};
    std::thread thread;
  } beside(Control());
  const FunctionControlFn control = Control();
  TestKeys keys{true};
  int32_t round = 0, done = 0, browsers = 0, keyboardElsewhere = 0, stillAtStart = 0, firstSpaceLost = 0;
  int32_t rightLost = 0, misses = 0, unsure = 0, slowest = 0;
  std::ostringstream missed;
  bool stuck = false;
  while (round < rounds && !stuck) {
    SetUpAskedAgain asking(control);
    SetUpForItsOwnWindow& own = asking.own;
    const std::shared_ptr<std::atomic<int32_t>> second = asking.second;
    TestThread& setUp = own.thread;
    ASSERT_TRUE(setUp.WaitReady());
    *asking.editor = own.window->load();
    const HWND browser = WaitForWindow(setUp.Id(), "Velko Travine");
    ASSERT_NE(browser, nullptr) << "the browser never came up";
    ++browsers;
    EXPECT_TRUE(KeyboardComesTo(browser));
    PostMessageA(asking.editor->load(), kRunWork, 0, 0);
    const HWND box = WaitForWindow(setUp.Id(), nullptr, "#32770");
    EXPECT_NE(box, nullptr) << "the set-up beside was not refused";
    if (box != nullptr) {
      EXPECT_TRUE(ComesToTheFront(box));
      keys.Tap(VK_RETURN);
      if (!WaitGone(box)) PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    EXPECT_TRUE(WaitUntil([&] { return second->load() != -1; }));
    EXPECT_TRUE(ComesToTheFront(browser));
    EXPECT_TRUE(KeyboardComesTo(browser));
    // The display's own focus may have gone back to its root with the box,
    // where the display's keys go to whatever lies under the pointer: a
    // click on the browser's background gives it the display's keys, as a
    // person's click would.
    POINT background{300, 4};
    ClientToScreen(browser, &background);
    keys.started = DisplayClick(background) && keys.started;
    for (int32_t inThis = 0; inThis < perBrowser && round < rounds; ++inThis, ++round) {
      if (KeyboardWindow() != browser) {
        std::printf("[ keyboard ] round %d: %s\n", round, WhereTheKeyboardIs().c_str());
        ++keyboardElsewhere;
        ComesToTheFront(browser);
        KeyboardComesTo(browser);
      }
      if (MovesAfter(browser, PreviewPicture(browser), GetTickCount64(), 3000).movedSeen < 0) {
        // Left paused by the round before: resumed first.
        ++stillAtStart;
        PressedThroughTheDisplay(keys, VK_SPACE);
        continue;
      }
      PressedThroughTheDisplay(keys, VK_SPACE);
      if (!StandsStill(browser, 400, 5000)) {
        std::printf("[ lost ] round %d: the first Space; %s\n", round, WhereTheKeyboardIs().c_str());
        ++firstSpaceLost;
        continue;
      }
      for (int step = 0; step < 2; ++step) {
        const uint64_t at = PreviewPicture(browser);
        if (MovesAfter(browser, at, PressedThroughTheDisplay(keys, VK_RIGHT), 5000).movedSeen < 0) ++rightLost;
      }
      Sleep(100);
      const uint64_t stood = PreviewPicture(browser);
      const Moved moved = MovesAfter(browser, stood, PressedThroughTheDisplay(keys, VK_SPACE), 3000);
      ++done;
      // A miss is a look past half a second that saw the picture stood.
      if (moved.stillSeen > 500) {
        ++misses;
        missed << " round " << round << ": still at " << moved.stillSeen << " ms, moved at " << moved.movedSeen << ";";
        std::printf("[ miss ] round %d: still at %d ms, moved at %d ms\n", round, moved.stillSeen, moved.movedSeen);
      } else if (moved.movedSeen > 500) {
        ++unsure;
        std::printf("[ unsure ] round %d: still at %d ms, moved at %d ms\n", round, moved.stillSeen, moved.movedSeen);
      }
      std::fflush(stdout);
      if (moved.movedSeen > slowest) slowest = moved.movedSeen;
    }
    if (!CloseBrowserCancelled(browser, setUp, *own.answer)) {
      setUp.Abandon();
      stuck = true;
    }
  }
  std::printf("[ preview ] %d rounds done of %d in %d browsers: %d misses (%s), %d unsure, slowest %d ms; still at a "
              "round's start %d, first Space lost %d, Right lost %d, keyboard elsewhere %d; %d renders beside\n",
              done, rounds, browsers, misses, missed.str().c_str(), unsure, slowest, stillAtStart, firstSpaceLost,
              rightLost, keyboardElsewhere, beside.count.load());
  EXPECT_TRUE(keys.started) << "xdotool did not start";
  EXPECT_EQ(misses, 0) << missed.str();
  if (stuck) Stuck();
}

// A set-up on a thread of the system's own making (CreateThread), which the
// test ends with TerminateThread while the browser is open: its answer is
// never given.
struct SetUpOnARawThread {
  SetUpOnARawThread(FunctionControlFn control, HWND owner) : control(control), record(SetUpRecord(owner)) {
    thread = CreateThread(nullptr, 0, &Run, this, 0, &id);
  }
  ~SetUpOnARawThread() {
    if (thread != nullptr) CloseHandle(thread);
    CloseHandle(resting);
    CloseHandle(never);
  }
  static DWORD WINAPI Run(void* data) {
    auto* self = static_cast<SetUpOnARawThread*>(data);
    self->control(0, 21, &self->record);
    return 0;
  }
  // Ends the thread in a message its browser's loop hands the browser's
  // window (subclassed here), where it waits for good: the program's lock
  // is free while the loop dispatches, and the system holds none of its own
  // while a window procedure runs, so that the thread ends holding nothing
  // (stopped at any other instruction, it may hold a lock of the system's
  // that the next window's making or painting waits for).
  bool EndInItsLoop(HWND browser) {
    static const UINT kEndHere = RegisterWindowMessageA("VKX test: the set-up's thread ends here");
    sEnding = this;
    sBrowserProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(browser, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EndingProc)));
    sEndHere = kEndHere;
    if (sBrowserProc == nullptr || !PostMessageA(browser, kEndHere, 0, 0) ||
        WaitForSingleObject(resting, kAnswerBound) != WAIT_OBJECT_0)
      return false;
    TerminateThread(thread, 0);
    return WaitForSingleObject(thread, kAnswerBound) == WAIT_OBJECT_0;
  }
  static LRESULT CALLBACK EndingProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == sEndHere) SignalObjectAndWait(sEnding->resting, sEnding->never, INFINITE, FALSE);
    return CallWindowProcA(sBrowserProc, window, message, w, l);
  }
  static SetUpOnARawThread* sEnding;
  static WNDPROC sBrowserProc;
  static UINT sEndHere;
  FunctionControlFn control;
  RexTransition record;
  HANDLE thread = nullptr;
  DWORD id = 0;
  HANDLE resting = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
};
SetUpOnARawThread* SetUpOnARawThread::sEnding = nullptr;
WNDPROC SetUpOnARawThread::sBrowserProc = nullptr;
UINT SetUpOnARawThread::sEndHere = 0;

::testing::AssertionResult SetUpCall::EndASetUpWithItsBrowserOpen(HWND owner, const std::function<bool()>& ready) {
  SetUpOnARawThread ended(Control(), owner);
  if (ended.thread == nullptr) return ::testing::AssertionFailure() << "the set-up's thread could not be made";
  const HWND browser = WaitForWindow(ended.id, "Velko Travine");
  if (browser == nullptr) return ::testing::AssertionFailure() << "the first browser never came up";
  if (ready && !ready()) return ::testing::AssertionFailure() << "the first browser was never ready to end";
  if (!ended.EndInItsLoop(browser)) {
    Stuck();
    return ::testing::AssertionFailure() << "the first set-up's thread could not be ended where it waits";
  }
  return ::testing::AssertionSuccess();
}

// A set-up's thread is ended while its browser is open (the program's lock
// free: the browser waits for its next message), so that its set-up's turn
// is never given back. The next set-up, asked for on a thread of its own or
// inside a message another thread sends the asking one, opens its browser,
// which works as any other (it shows its preview, and closes cancelled),
// and the sender is answered.
TEST_F(SetUpCall, ASetUpWhoseThreadEndedWithItsBrowserOpenLeavesTheTurnToTheNext) {
  const FunctionControlFn control = Control();
  struct Case {
    const char* what;
    bool insideAMessage;
  };
  const Case cases[] = {{"asked for directly", false}, {"asked for inside another thread's message", true}};
  // The program's first call makes what every later one uses: not inside
  // the bound of a browser's coming up on a loaded machine.
  SmallRenderCall first(1);
  ASSERT_EQ(first.RenderThrough(control), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(EndASetUpWithItsBrowserOpen(nullptr));
    HWND next = nullptr;
    bool answered = false;
    if (!c.insideAMessage) {
      SetUpOnThread setUp(control, nullptr);
      next = setUp.Browser();
      EXPECT_NE(next, nullptr) << "the next set-up never opened its browser";
      answered = next != nullptr && CloseBrowserCancelled(next, setUp.thread, *setUp.answer);
      if (!answered) setUp.thread.Abandon();
    } else {
      auto asked = std::make_shared<AskedInside>();
      HostUiThread ui([asked, control] { asked->Ask(control); });
      ASSERT_NE(ui.Window(), nullptr);
      Sender sender(ui.Window());
      next = WaitForWindow(ui.Id(), "Velko Travine");
      EXPECT_NE(next, nullptr) << "the set-up asked for inside the message never opened its browser";
      if (next != nullptr) {
        PostMessageA(next, WM_CLOSE, 0, 0);
        answered = sender.thread.WaitDone();
        EXPECT_TRUE(answered) << "the sender was not answered";
        EXPECT_NE(sender.sent->load(), 0);
        EXPECT_EQ(asked->answer.load(), 0);
      }
      if (!answered) sender.thread.Abandon();
    }
    if (!answered) {
      Stuck();
      return;
    }
    EXPECT_FALSE(ShowsABox(GetCurrentThreadId()));
  }
}

// The busy blocks of `bytes` in the process's heap, where the program's
// pointer blocks are (GlobalAlloc's). The other heaps are not walked: a
// thread ended in the middle of a call of the system's may hold one.
int BusyHeapBlocksOf(SIZE_T bytes) {
  const HANDLE heap = GetProcessHeap();
  int count = 0;
  if (!HeapLock(heap)) return -1;
  PROCESS_HEAP_ENTRY entry{};
  while (HeapWalk(heap, &entry))
    if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0 && entry.cbData == bytes) ++count;
  HeapUnlock(heap);
  return count;
}

// A set-up whose thread was ended with its browser open leaves what its run
// held; its preview's frames, the most of it, are freed by the next set-up
// before its own browser opens. The preview of a transition of 30 frames
// keeps 31 frames (0 to 30) of 135 x 90 pixels (the 270 x 180 preview of
// 720 x 480 at half resolution), 48600 bytes each: after the next set-up,
// fewer than 31 blocks of that size are left than before the ended one.
TEST_F(SetUpCall, TheNextSetUpFreesThePreviewFramesAnEndedOneKept) {
  const FunctionControlFn control = Control();
  SmallRenderCall first(1);
  ASSERT_EQ(first.RenderThrough(control), 1);
  const SIZE_T frameBytes = 135 * 90 * 4;
  const int before = BusyHeapBlocksOf(frameBytes);
  // Ended once its preview is set aside.
  ASSERT_TRUE(EndASetUpWithItsBrowserOpen(nullptr, [&] {
    return WaitUntil([&] { return BusyHeapBlocksOf(frameBytes) - before >= 31; });
  })) << BusyHeapBlocksOf(frameBytes) - before << " frames of the preview's size";
  SetUpOnThread next(control, nullptr);
  const HWND browser = next.Browser();
  ASSERT_NE(browser, nullptr) << "the next set-up never opened its browser";
  if (!CloseBrowserCancelled(browser, next.thread, *next.answer)) {
    next.thread.Abandon();
    Stuck();
    return;
  }
  EXPECT_LT(BusyHeapBlocksOf(frameBytes) - before, 31) << "the ended set-up's preview frames were kept";
}

// The host's window's procedure, held in the message that tells the window
// it is disabled (the disabling thread waits for its answer) until the test
// lets it go.
struct HeldInTheDisabling {
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_ENABLE && w == FALSE) SignalObjectAndWait(sIn, sOut, kAnswerBound, FALSE);
    return CallWindowProcA(sBefore, window, message, w, l);
  }
  static HANDLE sIn, sOut;
  static WNDPROC sBefore;
};
HANDLE HeldInTheDisabling::sIn = CreateEventA(nullptr, FALSE, FALSE, nullptr);
HANDLE HeldInTheDisabling::sOut = CreateEventA(nullptr, FALSE, FALSE, nullptr);
WNDPROC HeldInTheDisabling::sBefore = nullptr;

// A set-up owned by the host's window on a thread of its own, ended while it
// waits for the window's thread to answer the disabling (the program's lock
// let go), before its browser is made.
::testing::AssertionResult EndASetUpInTheDisablingOf(FunctionControlFn control, HWND window) {
  HeldInTheDisabling::sBefore = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HeldInTheDisabling::Proc)));
  if (HeldInTheDisabling::sBefore == nullptr) return ::testing::AssertionFailure() << "the window was not held";
  SetUpOnARawThread ended(control, window);
  const bool disabling = ended.thread != nullptr &&
                         WaitForSingleObject(HeldInTheDisabling::sIn, kAnswerBound) == WAIT_OBJECT_0;
  const bool gone = disabling && TerminateThread(ended.thread, 0) &&
                    WaitForSingleObject(ended.thread, kAnswerBound) == WAIT_OBJECT_0;
  SetEvent(HeldInTheDisabling::sOut);
  SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HeldInTheDisabling::sBefore));
  if (!disabling) return ::testing::AssertionFailure() << "the set-up never disabled the window";
  if (!gone) return ::testing::AssertionFailure() << "the set-up's thread did not end";
  return ::testing::AssertionSuccess();
}

// A set-up owned by the host's window, its thread ended while its browser
// is open (the program's lock free), or while it waits for the window's
// thread to answer the disabling, leaves the window disabled: nothing of
// that set-up can give it back. The next set-up gives it back before it
// starts, whether it is owned by no window or by the same one: the window
// is enabled once that set-up's browser has closed, and, where the set-up
// is owned by no window, already while its browser is open.
TEST_F(SetUpCall, TheHostsWindowAnEndedSetUpDisabledIsEnabledByTheNext) {
  const FunctionControlFn control = Control();
  SmallRenderCall first(1);
  ASSERT_EQ(first.RenderThrough(control), 1);
  HostUiThread ui([] {});
  const HWND window = ui.Window();
  ASSERT_NE(window, nullptr);
  struct Case {
    const char* what;
    bool endedInTheDisabling;
    bool ownedByTheWindow;
  };
  const Case cases[] = {{"the next set-up owned by no window", false, false},
                        {"the next set-up owned by the same window", false, true},
                        {"ended in the disabling, the next set-up owned by no window", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(IsWindowEnabled(window));
    if (c.endedInTheDisabling) {
      ASSERT_TRUE(EndASetUpInTheDisablingOf(control, window));
    } else {
      ASSERT_TRUE(EndASetUpWithItsBrowserOpen(window));
    }
    ASSERT_FALSE(IsWindowEnabled(window)) << "the ended set-up did not disable the window";
    SetUpOnThread next(control, c.ownedByTheWindow ? window : nullptr);
    const HWND nextBrowser = next.Browser();
    EXPECT_NE(nextBrowser, nullptr) << "the next set-up never opened its browser; its thread shows "
                                    << ShownWindows(next.thread.Id());
    if (nextBrowser != nullptr)
      EXPECT_EQ(IsWindowEnabled(window) != FALSE, !c.ownedByTheWindow) << "while the next browser is open";
    if (nextBrowser == nullptr || !CloseBrowserCancelled(nextBrowser, next.thread, *next.answer)) {
      next.thread.Abandon();
      Stuck();
      return;
    }
    EXPECT_TRUE(IsWindowEnabled(window)) << "the window the ended set-up disabled was not given back";
    EnableWindow(window, TRUE);
  }
}

}  // namespace
