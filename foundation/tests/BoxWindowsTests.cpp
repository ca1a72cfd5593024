// Boxes shown for real beside the program's windows, answered as a user
// answers them, through the display (xdotool): Return, or a click on the
// box's button. A box leaves the windows as it found them: the window in
// front as it came up has the front after it, and the window of the box's
// thread that had the keyboard has it again, so that the next key pressed
// reaches it. Every wait is bounded and fails the test when it runs out.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "DisplayKeys.h"
#include "UMessageBox.h"

namespace {

constexpr DWORD kBound = 30000;

// Whether `done` holds within the bound, asked every 20 ms.
bool WaitUntil(const std::function<bool()>& done) {
  const ULONGLONG until = GetTickCount64() + kBound;
  while (!done()) {
    if (GetTickCount64() >= until) return false;
    Sleep(20);
  }
  return true;
}

// The window of the test's class that the key Down reached last.
std::atomic<HWND> gDownReached{nullptr};

LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_KEYDOWN && w == VK_DOWN) gDownReached = window;
  return DefWindowProcA(window, message, w, l);
}

// A window of the test's class: a child of `parent` (WS_CHILD), else a
// top-level window that `parent` owns (none for null).
HWND MakeWindow(const char* title, DWORD style, RECT place, HWND parent) {
  static const ATOM atom = [] {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &TestWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    wc.lpszClassName = "VKX:BoxWindowsTest";
    return RegisterClassA(&wc);
  }();
  if (atom == 0) return nullptr;
  return CreateWindowA("VKX:BoxWindowsTest", title, style, place.left, place.top, place.right - place.left,
                       place.bottom - place.top, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// A thread with windows and a message loop; work runs on it as its loop
// takes a message posted to the thread.
class WindowThread {
 public:
  static constexpr UINT kRun = WM_APP + 1;

  WindowThread() : mStarted(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    mThread = CreateThread(nullptr, 0, &Loop, this, 0, &mId);
    WaitForSingleObject(mStarted, kBound);
  }
  ~WindowThread() {
    PostThreadMessageA(mId, WM_QUIT, 0, 0);
    if (WaitForSingleObject(mThread, kBound) != WAIT_OBJECT_0) ADD_FAILURE() << "a window thread did not end";
    CloseHandle(mThread);
    CloseHandle(mStarted);
  }
  DWORD Id() const { return mId; }
  // Runs `work` on the thread (as its loop takes the message; never while a
  // box is up, whose loop would drop it).
  void Post(std::function<void()> work) {
    PostThreadMessageA(mId, kRun, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
  }
  // The same, waited for (bounded): whether it ran.
  bool Do(std::function<void()> work) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    Post([work, done] {
      work();
      *done = true;
    });
    return WaitUntil([&] { return done->load(); });
  }

 private:
  static DWORD WINAPI Loop(void* self) {
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    SetEvent(static_cast<WindowThread*>(self)->mStarted);
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      if (msg.hwnd == nullptr && msg.message == kRun) {
        std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(msg.lParam));
        (*work)();
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    return 0;
  }
  HANDLE mStarted;
  HANDLE mThread = nullptr;
  DWORD mId = 0;
};

// Real boxes for a scope (the test main captures them).
struct StRealBoxes {
  MessageBoxHook before = SetMessageBoxHook(nullptr);
  ~StRealBoxes() { SetMessageBoxHook(before); }
};

// A window's handle, title and class, for a failure's message.
std::string Named(HWND window) {
  char name[64] = {0}, className[64] = {0};
  if (window != nullptr) {
    GetWindowTextA(window, name, sizeof name);
    GetClassNameA(window, className, sizeof className);
  }
  std::ostringstream text;
  text << window << " \"" << name << "\" (" << className << ")";
  return text.str();
}

// Where the front and the keyboard are, for a failure's message.
std::string WhereTheyAre() {
  return "the front is with " + Named(GetForegroundWindow()) + ", the keyboard with " + Named(KeyboardWindow());
}

// The box the thread shows, once it is up and filled in (null when none
// comes in time).
HWND WaitForBox(DWORD thread) {
  HWND box = nullptr;
  WaitUntil([&] {
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM data) -> BOOL {
          char name[16] = {0};
          GetClassNameA(window, name, sizeof name);
          if (std::string(name) != "#32770" || !IsWindowVisible(window) || GetDlgItem(window, IDOK) == nullptr)
            return TRUE;
          *reinterpret_cast<HWND*>(data) = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&box));
    return box != nullptr;
  });
  return box;
}

// How the user answers a box: Return, or a click on its button.
enum class Answer { kReturn, kClick };

bool AnswerBox(HWND box, Answer answer) {
  if (answer == Answer::kReturn) return SendDisplayKeys("key Return");
  RECT r{};
  GetWindowRect(GetDlgItem(box, IDOK), &r);
  return DisplayClick(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

// A box shown on the window thread, answered through the display once it is
// in front; false (the failure added) when it did not come or go.
bool ShowAndAnswer(WindowThread& thread, HWND owner, Answer answer, HWND* shownOwner) {
  auto shown = std::make_shared<std::atomic<int>>(0);
  thread.Post([owner, shown] { *shown = ShowMessageBox(owner, "A box to answer.", "Boxes", MB_OK); });
  const HWND box = WaitForBox(thread.Id());
  if (box == nullptr) {
    ADD_FAILURE() << "no box came up";
    return false;
  }
  *shownOwner = GetWindow(box, GW_OWNER);
  if (!ComesToTheFront(box)) {
    ADD_FAILURE() << "the box never came to the front: " << WhereTheyAre();
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  } else if (!AnswerBox(box, answer)) {
    ADD_FAILURE() << "xdotool did not start (scripts/setup.sh installs it)";
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  }
  if (!WaitUntil([&] { return shown->load() != 0; })) {
    ADD_FAILURE() << "the box did not end on the answer: " << WhereTheyAre();
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    WaitUntil([&] { return shown->load() != 0; });
    return false;
  }
  EXPECT_EQ(shown->load(), IDOK);
  return true;
}

// Whether a key pressed through the display reaches `window`, which has the
// keyboard of the thread's windows: pressed again every 2 s until it does
// (bounded), the thread asking for the keyboard again in between at the
// time of a message just taken. The display refuses a request for its
// keyboard dated before its last change of it, and a program that has just
// started may date its first ones too early.
bool KeysReach(WindowThread& thread, HWND window) {
  const ULONGLONG until = GetTickCount64() + kBound;
  while (GetTickCount64() < until) {
    gDownReached = nullptr;
    if (!SendDisplayKeys("key Down")) return false;
    const ULONGLONG next = GetTickCount64() + 2000;
    while (gDownReached.load() == nullptr && GetTickCount64() < next) Sleep(20);
    if (gDownReached.load() == window) return true;
    thread.Do([window] {
      SetFocus(nullptr);
      SetFocus(window);
    });
  }
  return false;
}

// A box of no owner: asked for on the thread of a window that another
// thread's browser, owned by it, disabled as it opened. No window of the
// box's thread is owned by the disabled one, so the box is modal to none,
// and its end leaves the front to whichever window the system finds: here
// the browser's palette, which the browser owns and which stands above it.
// The browser, in front as the box came up, has it back. (The box is
// answered with a click, which the display gives to the window under the
// pointer, wherever its keyboard is.)
TEST(Boxes, ABoxOfNoOwnerGivesTheFrontBackToTheWindowInFrontBeforeIt) {
  ASSERT_FALSE(DisplayKeysTool().empty()) << "xdotool is not installed (scripts/setup.sh installs it)";
  StRealBoxes real;
  WindowThread hostThread, browserThread;
  HWND host = nullptr, browser = nullptr, palette = nullptr;
  ASSERT_TRUE(hostThread.Do([&] { host = MakeWindow("host", WS_POPUP | WS_VISIBLE, {20, 100, 340, 340}, nullptr); }));
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(browserThread.Do([&] {
    browser = MakeWindow("browser", WS_POPUP | WS_VISIBLE, {400, 100, 720, 340}, host);
    EnableWindow(host, FALSE);
    SetForegroundWindow(browser);
  }));
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(ComesToTheFront(browser)) << WhereTheyAre();
  ASSERT_TRUE(browserThread.Do([&] {
    palette = MakeWindow("palette", WS_POPUP, {740, 100, 860, 340}, browser);
    ShowWindow(palette, SW_SHOWNOACTIVATE);
  }));
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(GetForegroundWindow(), browser) << WhereTheyAre();
  HWND boxOwner = host;
  if (ShowAndAnswer(hostThread, host, Answer::kClick, &boxOwner)) {
    EXPECT_EQ(boxOwner, nullptr) << "the box has an owner";
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == browser; }))
        << "the browser is not in front after the box: " << WhereTheyAre();
  }
  browserThread.Do([&] {
    EnableWindow(host, TRUE);
    DestroyWindow(browser);
  });
  hostThread.Do([&] { DestroyWindow(host); });
}

const struct AnswerCase {
  const char* name;
  Answer answer;
} kAnswers[] = {{"Return", Answer::kReturn}, {"Click", Answer::kClick}};

class BoxAnswered : public ::testing::TestWithParam<int> {};

// A box of the browser's own, while a child window of the browser has the
// keyboard (a key pressed through the display reaches it): the box's end
// gives the keyboard to the browser, which it activates. Once the box is
// answered, a key pressed through the display reaches the child again.
TEST_P(BoxAnswered, AKeyPressedAfterItReachesTheWindowThatHadTheKeyboard) {
  ASSERT_FALSE(DisplayKeysTool().empty()) << "xdotool is not installed (scripts/setup.sh installs it)";
  StRealBoxes real;
  WindowThread browserThread;
  HWND browser = nullptr, field = nullptr;
  ASSERT_TRUE(browserThread.Do([&] {
    browser = MakeWindow("browser", WS_POPUP | WS_VISIBLE, {400, 100, 720, 340}, nullptr);
    field = MakeWindow("field", WS_CHILD | WS_VISIBLE, {10, 10, 110, 70}, browser);
    SetForegroundWindow(browser);
    SetFocus(field);
  }));
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(ComesToTheFront(browser)) << WhereTheyAre();
  ASSERT_TRUE(KeysReach(browserThread, field)) << "a key pressed before the box did not reach the field: "
                                               << WhereTheyAre();
  HWND boxOwner = nullptr;
  if (ShowAndAnswer(browserThread, browser, kAnswers[GetParam()].answer, &boxOwner)) {
    EXPECT_EQ(boxOwner, browser);
    gDownReached = nullptr;
    EXPECT_TRUE(SendDisplayKeys("key Down")) << "xdotool did not start";
    EXPECT_TRUE(WaitUntil([&] { return gDownReached.load() != nullptr; }))
        << "the key reached no window: " << WhereTheyAre();
    EXPECT_EQ(gDownReached.load(), field) << "the key reached " << Named(gDownReached.load()) << "; "
                                          << WhereTheyAre();
  }
  browserThread.Do([&] { DestroyWindow(browser); });
}

INSTANTIATE_TEST_SUITE_P(Boxes, BoxAnswered, ::testing::Range(0, int(std::size(kAnswers))),
                         [](const ::testing::TestParamInfo<int>& info) { return kAnswers[info.param].name; });

}  // namespace
