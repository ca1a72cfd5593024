// What a render another host thread asks for while a set-up's browser is
// open costs it. The program is loaded as a host loads it; a library of one
// prepared effect of 300 frames is the browser's, so its preview keeps
// rendering frames (240 x 180, draft) for the first seconds it is open and
// replays them from memory after. One host thread renders frame after frame
// (command 31, 64 x 40 and 720 x 480 in fields, the default effect) with no
// set-up open, then for a few seconds from the moment the browser is up:
// each call's time, and how much longer than the same call with no set-up
// the calls took, the longest of them above all (a call that came while a
// preview frame was rendering waits for that frame). The browser is closed
// at the end, and the set-up is answered. The program is this build's, or
// the one at the path given as the argument.
//
// Then the other way round: how soon the browser answers a real click while
// 0 to 3 host threads render 720 x 480 in fields back to back. A click
// (press and release through the system's input queue, on the effect's
// description in the browser, a text that starts nothing) is followed by a
// key the browser does not use (F24); a hook on the browser's thread notes
// when its loop takes that key, which it does once it has handled the
// click. Each figure is over 20 clicks, a click every 50 ms.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "../tests/ProgramFiles.h"
#include "../tests/RenderCalls.h"
#include "BenchSupport.h"
#include "PreparedEffects.h"
#include "TempTree.h"

namespace {

struct Found {
  HWND window = nullptr;
};

BOOL CALLBACK FindBrowser(HWND window, LPARAM data) {
  char title[64] = {0};
  GetWindowTextA(window, title, sizeof title);
  if (IsWindowVisible(window) && std::string(title) == "Velko Travine") {
    reinterpret_cast<Found*>(data)->window = window;
    return FALSE;
  }
  return TRUE;
}

// How long the set-up may take to show its browser before the run ends.
constexpr ULONGLONG kBrowserBoundMs = 30000;

// Times of back-to-back renders for `seconds` (at least `least` calls), in
// milliseconds, each with when it started (seconds from `origin`).
struct Timed {
  std::vector<double> ms, at;
};
Timed RenderFor(FunctionControlFn control, int32_t width, int32_t height, double seconds, int least,
                double origin) {
  YUY2RenderCall call(width, height, 1, 12, YUY2Ramp(width, height, 7, 0), YUY2Ramp(width, height, 13, 5));
  Timed timed;
  const double start = BenchSupport::Now();
  while (int(timed.ms.size()) < least || BenchSupport::Now() - start < seconds) {
    const double t0 = BenchSupport::Now();
    call.RenderThrough(control);
    const double t1 = BenchSupport::Now();
    timed.ms.push_back((t1 - t0) * 1e3);
    timed.at.push_back(t0 - origin);
  }
  return timed;
}

// The processor time the thread has used, in milliseconds.
double ThreadMs(HANDLE thread) {
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(thread, &created, &ended, &kernel, &user)) return 0;
  auto ms = [](const FILETIME& f) { return double(uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 1e4; };
  return ms(kernel) + ms(user);
}

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

void Report(const char* what, const Timed& t, double alone) {
  std::printf("  %-34s %5zu calls  median %7.2f ms  90%% %7.2f  99%% %7.2f  longest %7.2f  (+%.2f ms)\n", what,
              t.ms.size(), Quantile(t.ms, 0.5), Quantile(t.ms, 0.9), Quantile(t.ms, 0.99), Quantile(t.ms, 1.0),
              Quantile(t.ms, 1.0) - alone);
}

// When the browser's loop took the marker key (BenchSupport::Now), 0 until
// then.
std::atomic<double> gMarkerTaken{0};

LRESULT CALLBACK WatchLoop(int code, WPARAM removed, LPARAM data) {
  const MSG* message = reinterpret_cast<const MSG*>(data);
  if (code == HC_ACTION && removed == PM_REMOVE && message->message == WM_KEYDOWN && message->wParam == VK_F24)
    gMarkerTaken = BenchSupport::Now();
  return CallNextHookEx(nullptr, code, removed, data);
}

void SendKey(WORD key, bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = key;
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &in, sizeof in);
}

// The browser's answers to clicks at `at` (screen), in milliseconds, while
// `renderers` host threads render 720 x 480 in fields back to back; the
// calls they made meanwhile in *calls. Empty when a click was not answered
// within the bound.
std::vector<double> ClickAnswers(FunctionControlFn control, DWORD browserThread, POINT at, int32_t renderers,
                                 int64_t* calls) {
  std::atomic<bool> stop{false};
  std::atomic<int64_t> made{0};
  std::vector<std::thread> threads;
  for (int32_t r = 0; r < renderers; ++r) {
    threads.emplace_back([&, r] {
      YUY2RenderCall call(720, 480, 1, 12, YUY2Ramp(720, 480, 7, r), YUY2Ramp(720, 480, 13, 5));
      while (!stop.load()) {
        call.RenderThrough(control);
        ++made;
      }
    });
  }
  HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, &WatchLoop, nullptr, browserThread);
  std::vector<double> answers;
  SetCursorPos(at.x, at.y);
  Sleep(200);
  for (int i = 0; i < 20 && hook != nullptr; ++i) {
    gMarkerTaken = 0;
    INPUT in[2]{};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    const double sent = BenchSupport::Now();
    SendInput(2, in, sizeof in[0]);
    SendKey(VK_F24, true);
    SendKey(VK_F24, false);
    while (gMarkerTaken.load() == 0 && BenchSupport::Now() - sent < 30.0) Sleep(1);
    if (gMarkerTaken.load() == 0) {
      answers.clear();
      break;
    }
    answers.push_back((gMarkerTaken.load() - sent) * 1e3);
    Sleep(50);
  }
  if (hook != nullptr) UnhookWindowsHookEx(hook);
  stop = true;
  for (std::thread& t : threads) t.join();
  *calls = made.load();
  return answers;
}

}  // namespace

int main(int argc, char** argv) {
  TempTree library("setup_beside_bench");
  if (!PreparedEffects::WriteLibrary(library.Path(),
                                     {{"Wipes", "Long Doors", "Doors open slowly.", BaseShape::kFlatShape, 1, 300}})) {
    std::printf("no library\n");
    return 1;
  }
  StLibraryKey key(library.Path().c_str());
  HMODULE module = nullptr;
  // This build's program, or the one at the path given (an earlier build).
  const std::string path = argc > 1 ? std::string(argv[1]) : ProgramPath();
  const FunctionControlFn control = LoadProgram(module, path);
  if (control == nullptr) {
    std::printf("no program at %s\n", path.c_str());
    return 1;
  }

  struct Size {
    int32_t width, height;
    const char* name;
  } sizes[] = {{64, 40, "64 x 40"}, {720, 480, "720 x 480"}, {240, 180, "240 x 180 (a preview's size)"}};
  double alone[3];
  std::printf("render calls (command 31, in fields), no set-up open:\n");
  for (int s = 0; s < 3; ++s) {
    const Timed t = RenderFor(control, sizes[s].width, sizes[s].height, 1.0, 20, BenchSupport::Now());
    alone[s] = Quantile(t.ms, 0.5);
    Report(sizes[s].name, t, alone[s]);
  }

  for (int s = 0; s < 2; ++s) {
    std::atomic<DWORD> setUpThread{0};
    std::atomic<int32_t> answer{-1};
    std::atomic<bool> answered{false};
    std::thread setUp([&] {
      setUpThread = GetCurrentThreadId();
      RexTransition record = SetUpRecord(nullptr);
      answer = control(0, 21, &record);
      answered = true;
    });
    // The browser, looked for until it shows, the set-up answers without it
    // or the bound passes.
    Found browser;
    const ULONGLONG until = GetTickCount64() + kBrowserBoundMs;
    while (browser.window == nullptr && !answered.load() && GetTickCount64() < until) {
      Sleep(5);
      if (setUpThread.load() != 0)
        EnumThreadWindows(setUpThread.load(), &FindBrowser, reinterpret_cast<LPARAM>(&browser));
    }
    if (browser.window == nullptr) {
      if (!answered.load()) {
        std::printf("%s: no browser within %llu s of the set-up call\n", sizes[s].name,
                    static_cast<unsigned long long>(kBrowserBoundMs / 1000));
        setUp.detach();  // it may never answer: it ends with the process
        return 1;
      }
      setUp.join();
      std::printf("%s: the set-up answered %d without showing its browser\n", sizes[s].name, answer.load());
      return 1;
    }
    HANDLE setUpHandle = OpenThread(THREAD_QUERY_INFORMATION, FALSE, setUpThread.load());
    const double origin = BenchSupport::Now();
    const double browserAtOpen = ThreadMs(setUpHandle);
    const Timed first = RenderFor(control, sizes[s].width, sizes[s].height, 1.0, 20, origin);
    const double browserAfterFirst = ThreadMs(setUpHandle);
    const Timed later = RenderFor(control, sizes[s].width, sizes[s].height, 3.0, 20, origin);
    const double browserAfterLater = ThreadMs(setUpHandle);
    if (setUpHandle != nullptr) CloseHandle(setUpHandle);
    PostMessageA(browser.window, WM_CLOSE, 0, 0);
    setUp.join();
    std::printf("%s while the browser is open (set-up answered %d):\n", sizes[s].name, answer.load());
    char what[96];
    std::snprintf(what, sizeof what, "first second (browser %4.0f ms busy)", browserAfterFirst - browserAtOpen);
    Report(what, first, alone[s]);
    std::snprintf(what, sizeof what, "next 3 s (browser %4.0f ms busy)", browserAfterLater - browserAfterFirst);
    Report(what, later, alone[s]);
  }

  // Clicks on the open browser while host threads render.
  std::atomic<DWORD> setUpThread{0};
  std::atomic<bool> answered{false};
  std::thread setUp([&] {
    setUpThread = GetCurrentThreadId();
    RexTransition record = SetUpRecord(nullptr);
    control(0, 21, &record);
    answered = true;
  });
  Found browser;
  const ULONGLONG until = GetTickCount64() + kBrowserBoundMs;
  while (browser.window == nullptr && !answered.load() && GetTickCount64() < until) {
    Sleep(5);
    if (setUpThread.load() != 0) EnumThreadWindows(setUpThread.load(), &FindBrowser, reinterpret_cast<LPARAM>(&browser));
  }
  if (browser.window == nullptr) {
    std::printf("clicks: no browser\n");
    setUp.detach();
    return 1;
  }
  // Past the preview's first frames, which the browser renders as it opens.
  Sleep(4000);
  SetForegroundWindow(browser.window);
  // The middle of the effect's description, a text that starts nothing.
  POINT at = {192 + 75, 107 + 33};
  ClientToScreen(browser.window, &at);
  std::printf("a real click's answer from the browser (720 x 480 in fields rendered back to back beside it):\n");
  int status = 0;
  for (int32_t renderers = 0; renderers <= 3; ++renderers) {
    int64_t calls = 0;
    const std::vector<double> ms = ClickAnswers(control, setUpThread.load(), at, renderers, &calls);
    if (ms.empty()) {
      std::printf("  %d render threads: a click was not answered within 30 s\n", renderers);
      status = 1;
      break;
    }
    std::printf("  %d render threads (%6lld calls meanwhile): median %7.1f ms  90%% %7.1f  longest %7.1f\n",
                renderers, static_cast<long long>(calls), Quantile(ms, 0.5), Quantile(ms, 0.9), Quantile(ms, 1.0));
  }
  PostMessageA(browser.window, WM_CLOSE, 0, 0);
  setUp.join();
  return status;
}
