// The library's exports with their allocations refused, through the library's
// test copy (setuplet_faults.dll): nothing thrown leaves an export; each
// answers its failure and leaves no window behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Driver.h"
#include "Fixtures.h"

namespace {

using FailAfterProc = void(WINAPI*)(int32_t, int32_t);
using PendingProc = int32_t(WINAPI*)();

struct FaultyCopy {
  Setuplet library;
  FailAfterProc failAfter = nullptr;
  PendingProc pending = nullptr;

  static FaultyCopy& Get() {
    static FaultyCopy copy = [] {
      FaultyCopy c;
      c.library = Setuplet::Load("setuplet_faults.dll");
      if (c.library.module) {
        c.failAfter = reinterpret_cast<FailAfterProc>(
            reinterpret_cast<void*>(GetProcAddress(c.library.module, "SetupletFailAfter")));
        c.pending = reinterpret_cast<PendingProc>(
            reinterpret_cast<void*>(GetProcAddress(c.library.module, "SetupletPendingFailures")));
      }
      return c;
    }();
    return copy;
  }
};

// The windows of a thread that are shown.
int VisibleWindows(DWORD thread) {
  const std::vector<HWND> windows = ThreadWindows(thread);
  return int(std::count_if(windows.begin(), windows.end(), [](HWND w) { return IsWindowVisible(w) != FALSE; }));
}

// Presses OK on every message box the thread shows, and closes the welcome
// screen too when `closeScreen` is set. Answers whether a screen was seen.
bool AnswerWindows(DWORD thread, bool closeScreen) {
  bool screen = false;
  for (HWND w : ThreadWindows(thread)) {
    if (!IsWindowVisible(w)) continue;
    if (GetDlgItem(w, IDOK)) {
      PostMessageA(w, WM_COMMAND, IDOK, 0);
    } else {
      screen = true;
      if (closeScreen) PostMessageA(w, WM_CLOSE, 0, 0);
    }
  }
  return screen;
}

}  // namespace

TEST(SetupletFaults, ASearchWhoseAllocationIsRefusedAnswersNothingFound) {
  FaultyCopy& copy = FaultyCopy::Get();
  ASSERT_NE(copy.failAfter, nullptr);
  ASSERT_NE(copy.pending, nullptr);
  ScratchFolder start("vkx-faults-search");
  start.File("one\\two\\host.exe");
  int refused = 0;
  for (int32_t skip = 0;; ++skip) {
    ASSERT_LT(skip, 500);
    char found[300];
    std::memset(found, 'x', sizeof found);
    copy.failAfter(skip, 1);
    const int32_t answer = copy.library.findApplication(nullptr, found, "host.exe", start.Path().c_str());
    const bool met = copy.pending() == 0;
    copy.failAfter(0, 0);
    EXPECT_EQ(VisibleWindows(GetCurrentThreadId()), 0) << skip;
    if (!met) {
      EXPECT_EQ(answer, 1);
      EXPECT_EQ(std::string(found), start.Path() + "one\\two\\");
      break;
    }
    ++refused;
    EXPECT_EQ(answer, 0) << skip;
    EXPECT_STREQ(found, "") << skip;
  }
  EXPECT_GT(refused, 3);
}

// The allocations of the welcome screen refused in turn: each refusal ends
// the screen by itself (nobody closes it), the call answers 0 (nothing
// chosen) and leaves no window. The first run whose refusal is never reached
// shows the screen until it is closed, and answers 0 as well.
TEST(SetupletFaults, AWelcomeScreenWhoseAllocationIsRefusedAnswersNothingChosen) {
  FaultyCopy& copy = FaultyCopy::Get();
  ASSERT_NE(copy.failAfter, nullptr);
  int refused = 0;
  for (int32_t skip = 0;; ++skip) {
    ASSERT_LT(skip, 200);
    copy.failAfter(skip, 1);
    CallThread call([&copy] { return copy.library.welcomeMe(0, 1, 0); });
    // Left alone (only boxes answered), a screen that could not be set up
    // ends; a whole one stays.
    const bool endedAlone = WaitFor([&] {
      if (call.Finished()) return true;
      AnswerWindows(call.Id(), false);
      return false;
    }, 4000);
    const bool met = copy.pending() == 0;
    copy.failAfter(0, 0);
    bool screen = false;
    const bool ended = endedAlone || WaitFor([&] {
      if (call.Finished()) return true;
      screen = AnswerWindows(call.Id(), true) || screen;
      return false;
    }, 20000);
    ASSERT_TRUE(ended) << skip;
    EXPECT_EQ(call.Result(), 0) << skip;
    EXPECT_EQ(VisibleWindows(call.Id()), 0) << skip;
    if (!met) {
      EXPECT_FALSE(endedAlone) << "the whole screen waits for the user";
      EXPECT_TRUE(screen);
      break;
    }
    ++refused;
    EXPECT_TRUE(endedAlone) << "a screen whose allocation " << skip << " was refused was left open";
  }
  EXPECT_GT(refused, 0);
}
