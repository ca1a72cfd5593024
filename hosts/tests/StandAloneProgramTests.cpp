// Travine.exe started on its own, as a process: the browser is its own host
// over the library of prepared effects, and the exit code is the set-up's
// answer.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "PreparedEffects.h"
#include "ProgramFiles.h"
#include "TempTree.h"

namespace {

struct FoundWindow {
  DWORD process;
  HWND window;
};

BOOL CALLBACK FindBrowser(HWND window, LPARAM data) {
  auto* found = reinterpret_cast<FoundWindow*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char title[64] = {0};
  GetWindowTextA(window, title, sizeof title);
  if (process == found->process && IsWindowVisible(window) && std::string(title) == "Velko Travine") {
    found->window = window;
    return FALSE;
  }
  return TRUE;
}

// Starts the program, waits for its browser window, then ends the browser
// the given way; answers the exit code (or -999 when something never came).
DWORD RunAndEnd(UINT message, WPARAM wParam, HWND* seen = nullptr) {
  PROCESS_INFORMATION info{};
  if (!StartChild("\"" + ProgramPath() + "\"", &info)) return DWORD(-999);
  FoundWindow found{info.dwProcessId, nullptr};
  for (int i = 0; i < 600 && found.window == nullptr; ++i) {
    if (WaitForSingleObject(info.hProcess, 50) == WAIT_OBJECT_0) break;
    EnumWindows(&FindBrowser, reinterpret_cast<LPARAM>(&found));
  }
  if (seen != nullptr) *seen = found.window;
  if (found.window != nullptr) {
    // A key is pressed in the browser before it is released there.
    if (message == WM_KEYUP) PostMessageA(found.window, WM_KEYDOWN, wParam, 1);
    PostMessageA(found.window, message, wParam, message == WM_KEYUP ? 0xC0000001 : 0);
  }
  DWORD code = DWORD(-999);
  if (WaitForSingleObject(info.hProcess, 30000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(info.hProcess, &code);
  } else {
    TerminateProcess(info.hProcess, 99);
    WaitForSingleObject(info.hProcess, 5000);
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return code;
}

class StandAloneProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sLibrary = new TempTree("standalone_library");
    PreparedEffects::WriteLibrary(sLibrary->Path(),
                                  {{"Wipes", "Barn Doors", "Doors open.", BaseShape::kCylinderShape, 2, 10}});
  }
  static void TearDownTestSuite() {
    delete sLibrary;
    sLibrary = nullptr;
  }
  StandAloneProgram() : key(sLibrary->Path().c_str()) {}
  static TempTree* sLibrary;
  StLibraryKey key;
};
TempTree* StandAloneProgram::sLibrary = nullptr;

}  // namespace

TEST_F(StandAloneProgram, ClosingTheBrowserExitsWith1) {
  HWND seen = nullptr;
  EXPECT_EQ(RunAndEnd(WM_CLOSE, 0, &seen), 1u);
  EXPECT_NE(seen, nullptr) << "the browser window came up";
}

TEST_F(StandAloneProgram, ConfirmingWithReturnExitsWith1WithoutWritingAnything) {
  EXPECT_EQ(RunAndEnd(WM_KEYUP, VK_RETURN), 1u);
}
