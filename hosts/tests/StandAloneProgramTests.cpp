// Travine.exe started on its own, as a process: the browser is its own host
// over the library of prepared effects, and the exit code is the set-up's
// answer: 1 when the user closes the browser, and 1 too when the browser
// does not open for want of the library (after its box). What tells the two
// apart is the line the program writes on its standard output when the user
// closed the browser, and only then.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "PreparedEffects.h"
#include "ProgramFiles.h"
#include "TempTree.h"

namespace {

// A visible window of the process: a box (a dialog window), or the browser
// (titled "Velko Travine", and no box).
struct FoundWindow {
  DWORD process;
  bool box;
  HWND window;
};

BOOL CALLBACK FindWindowOf(HWND window, LPARAM data) {
  auto* found = reinterpret_cast<FoundWindow*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char title[64] = {0}, className[64] = {0};
  GetWindowTextA(window, title, sizeof title);
  GetClassNameA(window, className, sizeof className);
  const bool box = std::string(className) == "#32770";
  if (process == found->process && IsWindowVisible(window) && box == found->box &&
      (box || std::string(title) == "Velko Travine")) {
    found->window = window;
    return FALSE;
  }
  return TRUE;
}

// The texts of a window's children, one after another.
BOOL CALLBACK AddChildText(HWND child, LPARAM data) {
  char text[512] = {0};
  GetWindowTextA(child, text, sizeof text);
  *reinterpret_cast<std::string*>(data) += std::string(text) + "\n";
  return TRUE;
}

// How a started program ended: its exit code (-999 when something never
// came), what it wrote on its standard output, the browser window seen (or
// null) and the text of the box it showed first, if it showed one.
struct Ending {
  DWORD code = DWORD(-999);
  std::string output;
  HWND browser = nullptr;
  std::string box;
};

// Starts the program with a file of the temporary folder as its standard
// output, waits for its browser window or a box, then ends the browser the
// given way or answers the box with OK; how it ended.
Ending RunAndEnd(UINT message, WPARAM wParam) {
  Ending ending;
  const TempTree tree("standalone_output");
  const std::string path = tree / "output.txt";
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ending;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = file;
  startup.hStdError = file;
  std::string command = "\"" + ProgramPath() + "\"";
  PROCESS_INFORMATION info{};
  // Under Wine on a loaded machine a start now and then fails before the
  // process runs any of its code: it is tried again.
  bool started = false;
  for (int t = 0; t < 5 && !started; ++t) {
    started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info) != 0;
    if (!started) Sleep(200);
  }
  CloseHandle(file);
  if (!started) return ending;
  FoundWindow browser{info.dwProcessId, false, nullptr};
  FoundWindow box{info.dwProcessId, true, nullptr};
  for (int i = 0; i < 600 && browser.window == nullptr && box.window == nullptr; ++i) {
    if (WaitForSingleObject(info.hProcess, 50) == WAIT_OBJECT_0) break;
    EnumWindows(&FindWindowOf, reinterpret_cast<LPARAM>(&browser));
    EnumWindows(&FindWindowOf, reinterpret_cast<LPARAM>(&box));
  }
  ending.browser = browser.window;
  if (box.window != nullptr) {
    EnumChildWindows(box.window, &AddChildText, reinterpret_cast<LPARAM>(&ending.box));
    PostMessageA(box.window, WM_COMMAND, IDOK, 0);
  } else if (browser.window != nullptr) {
    // A key is pressed in the browser before it is released there.
    if (message == WM_KEYUP) PostMessageA(browser.window, WM_KEYDOWN, wParam, 1);
    PostMessageA(browser.window, message, wParam, message == WM_KEYUP ? 0xC0000001 : 0);
  }
  if (WaitForSingleObject(info.hProcess, 30000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(info.hProcess, &ending.code);
  } else {
    TerminateProcess(info.hProcess, 99);
    WaitForSingleObject(info.hProcess, 5000);
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  PreparedEffects::Bytes bytes;
  if (PreparedEffects::ReadFileBytes(path, bytes)) ending.output.assign(bytes.begin(), bytes.end());
  return ending;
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

// The line the program writes when the user closed its browser.
const char kClosedLine[] = "Velko Travine: the browser was closed\n";

TEST_F(StandAloneProgram, ClosingTheBrowserExitsWith1AndSaysTheBrowserWasClosed) {
  const Ending ending = RunAndEnd(WM_CLOSE, 0);
  EXPECT_NE(ending.browser, nullptr) << "the browser window came up";
  EXPECT_EQ(ending.box, "") << "no box";
  EXPECT_EQ(ending.code, 1u);
  EXPECT_EQ(ending.output, kClosedLine);
}

TEST_F(StandAloneProgram, ConfirmingWithReturnExitsWith1WithoutWritingAnything) {
  const Ending ending = RunAndEnd(WM_KEYUP, VK_RETURN);
  EXPECT_EQ(ending.code, 1u);
  EXPECT_EQ(ending.output, kClosedLine);
}

// The library folder missing: the browser does not open; the program says
// so in a box and, once it is answered, ends with 1 as well, the set-up's
// answer, but without the line of a close.
TEST_F(StandAloneProgram, AMissingLibraryEndsWith1AfterItsBoxWithoutSayingTheBrowserWasClosed) {
  const TempTree gone("standalone_no_library");
  const StLibraryKey missing((gone / "Library").c_str());
  const Ending ending = RunAndEnd(WM_CLOSE, 0);
  EXPECT_NE(ending.box.find("settings files could not be found"), std::string::npos) << ending.box;
  EXPECT_EQ(ending.browser, nullptr) << "no browser window";
  EXPECT_EQ(ending.code, 1u);
  EXPECT_EQ(ending.output, "");
}
