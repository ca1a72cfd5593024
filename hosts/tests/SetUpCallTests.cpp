// The loaded program's set-up (command 21) runs the browser's loop for as
// long as the user keeps it open; the program answers one call at a time,
// so a call another host thread makes meanwhile waits until the set-up
// returns, then is answered.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "PreparedEffects.h"
#include "ProgramFiles.h"
#include "RexEditHost.h"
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

TEST(SetUpCall, AnotherThreadsCallWaitsWhileTheBrowserIsOpen) {
  TempTree library("setup_call_library");
  ASSERT_TRUE(PreparedEffects::WriteLibrary(library.Path(),
                                            {{"Wipes", "Barn Doors", "Doors open.", BaseShape::kFlatShape, 1, 10}}));
  StLibraryKey key(library.Path().c_str());
  HMODULE module = nullptr;
  const FunctionControlFn control = LoadProgram(module);
  ASSERT_NE(control, nullptr) << ProgramPath();

  // What the set-up thread writes is its own to the end: a thread left
  // running when the browser never comes up writes nothing of the test's.
  struct SetUp {
    RexTransition record = {};
    std::atomic<DWORD> thread{0};
    std::atomic<bool> done{false};
    std::atomic<int32_t> answer{-1};
  };
  const auto state = std::make_shared<SetUp>();
  state->record.aspectA = 11;
  state->record.aspectB = 10;
  state->record.duration = 30;
  std::thread setUp([state, control] {
    state->thread = GetCurrentThreadId();
    state->answer = control(0, 21, &state->record);
    state->done = true;
  });
  Found browser;
  for (int i = 0; i < 600 && browser.window == nullptr && !state->done.load(); ++i) {
    Sleep(50);
    const DWORD thread = state->thread.load();
    if (thread != 0) EnumThreadWindows(thread, &FindBrowser, reinterpret_cast<LPARAM>(&browser));
  }
  if (browser.window == nullptr) {
    ADD_FAILURE() << "the browser never came up";
    if (state->done.load()) setUp.join();
    else setUp.detach();
    return;
  }

  // Another host thread asks for the program's name while the browser is open.
  std::atomic<bool> nameDone{false};
  char name[32] = {0};
  int32_t nameAnswer = -1;
  std::thread other([&] {
    nameAnswer = control(0, 1, name);
    nameDone = true;
  });
  for (int i = 0; i < 20 && !nameDone.load(); ++i) Sleep(50);
  EXPECT_FALSE(nameDone.load()) << "answered while the set-up ran";
  EXPECT_FALSE(state->done.load());

  PostMessageA(browser.window, WM_CLOSE, 0, 0);
  setUp.join();
  other.join();
  EXPECT_EQ(state->answer.load(), 0);  // closed, not confirmed: nothing written back
  EXPECT_EQ(nameAnswer, 1);
  EXPECT_STREQ(name, "Velko Travine(tm)");
  control(0, 12, nullptr);
}

}  // namespace
