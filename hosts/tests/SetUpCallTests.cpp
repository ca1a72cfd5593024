// The loaded program's set-up (command 21) runs the browser's loop for as
// long as the user keeps it open; the program answers one call at a time,
// so a call another host thread makes meanwhile waits until the set-up
// returns, then is answered.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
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

  RexTransition record = {};
  record.aspectA = 11;
  record.aspectB = 10;
  record.duration = 30;
  std::atomic<DWORD> setUpThread{0};
  std::atomic<bool> setUpDone{false};
  int32_t setUpAnswer = -1;
  std::thread setUp([&] {
    setUpThread = GetCurrentThreadId();
    setUpAnswer = control(0, 21, &record);
    setUpDone = true;
  });
  Found browser;
  for (int i = 0; i < 600 && browser.window == nullptr && !setUpDone.load(); ++i) {
    Sleep(50);
    if (setUpThread.load() != 0) EnumThreadWindows(setUpThread.load(), &FindBrowser, reinterpret_cast<LPARAM>(&browser));
  }
  if (browser.window == nullptr) {
    ADD_FAILURE() << "the browser never came up";
    if (setUpDone.load()) setUp.join();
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
  EXPECT_FALSE(setUpDone.load());

  PostMessageA(browser.window, WM_CLOSE, 0, 0);
  setUp.join();
  other.join();
  EXPECT_EQ(setUpAnswer, 0);  // closed, not confirmed: nothing written back
  EXPECT_EQ(nameAnswer, 1);
  EXPECT_STREQ(name, "Velko Travine(tm)");
  control(0, 12, nullptr);
}

}  // namespace
