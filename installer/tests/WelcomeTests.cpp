// The welcome screen, driven through the export with real clicks and keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "Driver.h"
#include "Fixtures.h"

namespace {
const char kCaption[] = "Welcome To Velko FX";
const char kProblem[] = "Velko FX Installer Problem";

// One WelcomeMe call on a thread of its own, with its dialog found.
struct WelcomeRun {
  explicit WelcomeRun(uint32_t first, uint32_t second, uint32_t third,
                      const Setuplet& lib = Setuplet::Get())
      : call([&lib, first, second, third] { return lib.welcomeMe(first, second, third); }) {
    dialog = WaitWindow(call.Id(), "#32770", kCaption);
    if (dialog) {
      // Up and painted: the last control of the table exists and shows.
      WaitFor([this] { return Button(577) && IsWindowVisible(Button(577)); });
    }
  }
  HWND Button(UINT id) const { return GetDlgItem(dialog, int(id)); }
  HWND Focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(call.Id(), &info);
    return info.hwndFocus;
  }
  bool StillOpen(int ms = 300) const {
    Sleep(ms);
    return IsWindow(dialog) && !call.Finished();
  }
  int32_t Close() {
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    return call.Result();
  }

  CallThread call;
  HWND dialog = nullptr;
};

// A picture of the library's resources, deleted with this object.
struct Picture {
  explicit Picture(UINT id) : bitmap(LoadBitmapA(Setuplet::Get().module, MAKEINTRESOURCEA(id))) {}
  ~Picture() { DeleteObject(bitmap); }
  operator HBITMAP() const { return bitmap; }
  HBITMAP bitmap;
};

std::string LibraryString(UINT id) {
  char text[512] = "";
  LoadStringA(Setuplet::Get().module, id, text, sizeof text);
  return text;
}

// Waits for the message box of `run`'s thread, checks what it says and
// dismisses it.
void ExpectBox(const WelcomeRun& run, const std::string& caption, const std::string& text,
               bool stopIcon) {
  MessageBoxSeen box = DismissMessageBox(run.call.Id());
  ASSERT_TRUE(box.found) << text;
  EXPECT_EQ(box.caption, caption);
  EXPECT_EQ(box.text, text);
  EXPECT_EQ(box.stopIcon, stopIcon);
  EXPECT_EQ(box.owner, run.dialog);
}

RECT ClientRectOf(HWND child, HWND dialog) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Points the ".pdf" file type at a file class of the test's own for the
// test's time: one that runs `command`, or (nullptr) one with no viewer.
class PdfViewer {
 public:
  explicit PdfViewer(const char* command) {
    char old[256] = "";
    LONG size = sizeof old;
    m_had = RegQueryValueA(HKEY_CLASSES_ROOT, ".pdf", old, &size) == ERROR_SUCCESS;
    m_old = old;
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kClass);
    RegSetValueA(HKEY_CLASSES_ROOT, kClass, REG_SZ, "Velko test documents", 0);
    if (command) {
      std::string key = std::string(kClass) + "\\shell\\open\\command";
      RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, command, 0);
    }
    RegSetValueA(HKEY_CLASSES_ROOT, ".pdf", REG_SZ, kClass, 0);
  }
  ~PdfViewer() {
    if (m_had) {
      RegSetValueA(HKEY_CLASSES_ROOT, ".pdf", REG_SZ, m_old.c_str(), 0);
    } else {
      RegDeleteTreeA(HKEY_CLASSES_ROOT, ".pdf");
    }
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kClass);
  }

 private:
  static constexpr const char* kClass = "VelkoTest.pdf";
  bool m_had = false;
  std::string m_old;
};

class WelcomeScreen : public ::testing::Test {
 protected:
  // A skipped search of another test must not hide the installation disk.
  void SetUp() override { ClearCancelFlag(); }
};
}  // namespace

TEST_F(WelcomeScreen, ShowsTheBackgroundAndTheButtonsOfTheTable) {
  WelcomeRun run(0, 1, 0);
  ASSERT_NE(run.dialog, nullptr);
  RECT client;
  GetClientRect(run.dialog, &client);
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);

  // Centred on the screen's work area.
  RECT area, window;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  GetWindowRect(run.dialog, &window);
  EXPECT_NEAR((window.left + window.right) / 2, (area.left + area.right) / 2, 1);
  EXPECT_NEAR((window.top + window.bottom) / 2, (area.top + area.bottom) / 2, 1);

  struct Place {
    UINT id;
    LONG x, y, width, height;
  } places[] = {{595, 260, 22, 165, 38}, {602, 35, 153, 147, 37}, {585, 17, 190, 174, 30},
                {589, 17, 220, 174, 30}, {582, 17, 280, 174, 30}, {577, 560, 451, 75, 27}};
  for (const Place& p : places) {
    HWND button = run.Button(p.id);
    ASSERT_NE(button, nullptr) << p.id;
    char cls[64] = "";
    GetClassNameA(button, cls, sizeof cls);
    EXPECT_STREQ(cls, "VelkoFX:WelcomeCtrl");
    EXPECT_EQ(DWORD(GetWindowLongA(button, GWL_STYLE)), 0x50010000u) << p.id;
    RECT r = ClientRectOf(button, run.dialog);
    EXPECT_EQ(r.left, p.x) << p.id;
    EXPECT_EQ(r.top, p.y) << p.id;
    EXPECT_EQ(r.right - r.left, p.width) << p.id;
    EXPECT_EQ(r.bottom - r.top, p.height) << p.id;
    EXPECT_TRUE(IsWindowEnabled(button)) << p.id;
  }

  // The first control has the focus and shows its focused picture; the
  // others their normal one.
  EXPECT_EQ(run.Focus(), run.Button(595));
  EXPECT_TRUE(Shows(run.Button(595), Picture(594)));
  EXPECT_TRUE(Shows(run.Button(602), Picture(602)));
  EXPECT_TRUE(Shows(run.Button(577), Picture(577)));

  // Around the buttons the client area shows the background.
  std::vector<uint32_t> want = BitmapPixels(Picture(560));
  POINT origin{0, 0};
  ClientToScreen(run.dialog, &origin);
  RECT screen{origin.x, origin.y, origin.x + 640, origin.y + 480};
  auto outside = [&](int x, int y) {
    for (const Place& p : places) {
      if (x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height) return false;
    }
    return true;
  };
  size_t differing = 0;
  WaitFor([&] {
    std::vector<uint32_t> shown = ScreenPixels(screen);
    differing = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        if (outside(x, y) && shown[size_t(y) * 640 + x] != want[size_t(y) * 640 + x]) ++differing;
      }
    }
    return differing == 0;
  });
  EXPECT_EQ(differing, 0u);

  // Icon 253 is the dialog's large and small icon and its drag icon.
  HICON icon = LoadIconA(Setuplet::Get().module, MAKEINTRESOURCEA(253));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(SendMessageA(run.dialog, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(icon));
  EXPECT_EQ(SendMessageA(run.dialog, WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(icon));
  EXPECT_EQ(SendMessageA(run.dialog, WM_QUERYDRAGICON, 0, 0), reinterpret_cast<LRESULT>(icon));

  EXPECT_EQ(run.Close(), 0);
  EXPECT_FALSE(run.call.QuitSeen());
}

TEST_F(WelcomeScreen, InstallButtonAnswers63) {
  WelcomeRun run(0, 1, 0);
  ASSERT_NE(run.dialog, nullptr);
  ClickAt(CentreOf(run.Button(595)));
  EXPECT_EQ(run.call.Result(), 63);
  EXPECT_FALSE(run.call.QuitSeen());
}

TEST_F(WelcomeScreen, SecondFlagShowsTheInstallButtonThirdHidesManualAndDiskFolder) {
  {
    // Only the low byte of a flag counts.
    WelcomeRun run(1, 0x100, 0x200);
    ASSERT_NE(run.dialog, nullptr);
    EXPECT_FALSE(IsWindowVisible(run.Button(595)));
    EXPECT_TRUE(IsWindowVisible(run.Button(585)));
    EXPECT_TRUE(IsWindowVisible(run.Button(582)));
    // The hidden install button has not the focus and cannot be clicked.
    EXPECT_NE(run.Focus(), run.Button(595));
    ClickAt(CentreOf(run.Button(595)));
    SetForegroundWindow(run.dialog);
    PressKey(VK_RETURN);
    EXPECT_TRUE(run.StillOpen());
    EXPECT_EQ(run.Close(), 0);
  }
  {
    WelcomeRun run(0, 1, 1);
    ASSERT_NE(run.dialog, nullptr);
    EXPECT_TRUE(IsWindowVisible(run.Button(595)));
    EXPECT_FALSE(IsWindowVisible(run.Button(585)));
    EXPECT_FALSE(IsWindowVisible(run.Button(582)));
    EXPECT_TRUE(IsWindowVisible(run.Button(602)));
    EXPECT_TRUE(IsWindowVisible(run.Button(589)));
    EXPECT_EQ(run.Close(), 0);
  }
}

TEST_F(WelcomeScreen, ClosingFromTheSystemMenuAnswers0) {
  WelcomeRun run(0, 1, 0);
  ASSERT_NE(run.dialog, nullptr);
  SetForegroundWindow(run.dialog);
  Key(VK_MENU, false);
  PressKey(VK_SPACE);
  Key(VK_MENU, true);
  HMENU menu = GetSystemMenu(run.dialog, FALSE);
  ASSERT_NE(menu, nullptr);
  // Open, and set up: Size and Maximize greyed, Restore too while not
  // minimised, Minimize not.
  HWND popup = nullptr;
  EXPECT_TRUE(WaitFor([&] { return (popup = FindWindowA("#32768", nullptr)) && IsWindowVisible(popup); }));
  EXPECT_TRUE(GetMenuState(menu, SC_SIZE, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(GetMenuState(menu, SC_MAXIMIZE, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(GetMenuState(menu, SC_RESTORE, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_FALSE(GetMenuState(menu, SC_MINIMIZE, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_FALSE(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
  PressKey('C');
  EXPECT_EQ(run.call.Result(), 0);
  EXPECT_FALSE(run.call.QuitSeen());
}

TEST_F(WelcomeScreen, EnterOnTheFocusedButtonShowsItPressedAndClicksOnRelease) {
  WelcomeRun run(0, 1, 0);
  ASSERT_NE(run.dialog, nullptr);
  ASSERT_EQ(run.Focus(), run.Button(595));
  SetForegroundWindow(run.dialog);
  Key(VK_RETURN, false);
  EXPECT_TRUE(Shows(run.Button(595), Picture(593)));
  EXPECT_TRUE(run.StillOpen());
  Key(VK_RETURN, true);
  EXPECT_EQ(run.call.Result(), 63);
}

TEST_F(WelcomeScreen, SpaceOnTheLeaveButtonAnswers0AndPassesTheQuitRequestOn) {
  WelcomeRun run(0, 1, 0);
  ASSERT_NE(run.dialog, nullptr);
  SetForegroundWindow(run.dialog);
  // The focus follows the mouse.
  MoveMouse(CentreOf(run.Button(577)));
  EXPECT_TRUE(WaitFor([&] { return run.Focus() == run.Button(577); }));
  EXPECT_TRUE(Shows(run.Button(577), Picture(576)));
  EXPECT_TRUE(Shows(run.Button(595), Picture(595)));
  Key(VK_SPACE, false);
  EXPECT_TRUE(Shows(run.Button(577), Picture(575)));
  Key(VK_SPACE, true);
  EXPECT_EQ(run.call.Result(), 0);
  EXPECT_TRUE(run.call.QuitSeen());
  EXPECT_EQ(run.call.QuitCode(), 0u);
}

TEST_F(WelcomeScreen, EscapeDoesNothing) {
  WelcomeRun run(0, 1, 0);
  ASSERT_NE(run.dialog, nullptr);
  SetForegroundWindow(run.dialog);
  PressKey(VK_ESCAPE);
  EXPECT_TRUE(run.StillOpen());
  EXPECT_EQ(run.Close(), 0);
}

TEST_F(WelcomeScreen, ReleasingOutsideDoesNotClickComingBackInDoes) {
  WelcomeRun run(0, 1, 0);
  ASSERT_NE(run.dialog, nullptr);
  HWND install = run.Button(595);
  POINT in = CentreOf(install);
  RECT r;
  GetWindowRect(install, &r);
  POINT out{r.right + 30, in.y};  // still over the dialog
  MoveMouse(in);
  LeftButton(true);
  EXPECT_TRUE(Shows(install, Picture(593)));
  MoveMouse(out);
  EXPECT_TRUE(Shows(install, Picture(594)));
  LeftButton(false);
  EXPECT_TRUE(run.StillOpen());

  MoveMouse(in);
  LeftButton(true);
  MoveMouse(out);
  EXPECT_TRUE(Shows(install, Picture(594)));
  MoveMouse(in);
  EXPECT_TRUE(Shows(install, Picture(593)));
  LeftButton(false);
  EXPECT_EQ(run.call.Result(), 63);
}

TEST_F(WelcomeScreen, GuideButtonOpensTheGuideOnTheInstallationDisk) {
  // E: is a CD labelled TRAVINE; the viewer writes down what it was given.
  ScratchFolder scratch("vkx-viewer");
  std::string record = scratch.Path() + "opened.txt";
  std::string command = "C:\\windows\\system32\\cmd.exe /c echo %1> \"" + record + "\"";
  PdfViewer viewer(command.c_str());
  WelcomeRun run(0, 1, 0);
  ASSERT_NE(run.dialog, nullptr);
  ClickAt(CentreOf(run.Button(602)));
  std::string opened;
  EXPECT_TRUE(WaitFor([&] {
    HANDLE file = CreateFileA(record.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char text[512] = "";
    DWORD got = 0;
    ReadFile(file, text, sizeof text - 1, &got, nullptr);
    CloseHandle(file);
    opened.assign(text, got);
    return opened.find('\n') != std::string::npos;
  }, 15000));
  while (!opened.empty() && (opened.back() == '\n' || opened.back() == '\r' || opened.back() == ' ')) {
    opened.pop_back();
  }
  // The shell gives the viewer E:\..\Installation Guide.pdf as the file it
  // names.
  EXPECT_EQ(opened, "E:\\Installation Guide.pdf");
  EXPECT_TRUE(run.StillOpen());
  EXPECT_EQ(run.Close(), 0);
}

TEST_F(WelcomeScreen, GuideOnTheInstallationDiskWithoutAViewerShowsTheTargetAndText15) {
  PdfViewer none(nullptr);  // the shell answers 31: no application for .pdf
  WelcomeRun run(0, 1, 0);
  ASSERT_NE(run.dialog, nullptr);
  for (int click = 0; click < 2; ++click) {
    ClickAt(CentreOf(run.Button(602)));
    ExpectBox(run, kProblem, "E:\\..\\Installation Guide.pdf\n" + LibraryString(15), true);
    EXPECT_TRUE(run.StillOpen(50));
  }
  EXPECT_EQ(run.Close(), 0);
}

TEST_F(WelcomeScreen, AfterASkippedSearchTheDiskLookupUsesTheCurrentDirectory) {
  ScratchFolder start("vkx-welcome-skip");
  start.File("below\\host.exe");
  {
    HeldSearch search("host.exe", start.Path());
    ASSERT_NE(search.Dialog(), nullptr);
    ClickAt(CentreOf(GetDlgItem(search.Dialog(), IDCANCEL)));
    search.Release();
    ASSERT_EQ(search.Result(), 0);
  }
  char current[512];
  GetCurrentDirectoryA(sizeof current, current);
  std::string folder = current;
  if (folder.back() == '\\') folder.pop_back();
  WelcomeRun run(0, 1, 0);
  ASSERT_NE(run.dialog, nullptr);
  ClickAt(CentreOf(run.Button(602)));
  // No such file next to the current directory: shell answer 2, text 7.
  ExpectBox(run, kProblem, folder + "\\..\\Installation Guide.pdf\n" + LibraryString(7), true);
  EXPECT_EQ(run.Close(), 0);
}

// The screen waits for its user as long as the user likes, holding
// nothing: a search another thread asks for meanwhile is answered while the
// screen is open.
TEST_F(WelcomeScreen, ASearchIsAnsweredWhileTheScreenWaitsForItsUser) {
  WelcomeRun run(0, 1, 0);
  ASSERT_NE(run.dialog, nullptr);
  ScratchFolder start("vkx-welcome-search");
  start.File("below\\host.exe");
  char found[300] = "";
  CallThread search([&] { return Setuplet::Get().findApplication(nullptr, found, "host.exe", start.Path().c_str()); });
  EXPECT_TRUE(WaitFor([&] { return search.Finished(); }, 20000)) << "the search waited for the screen";
  EXPECT_TRUE(IsWindow(run.dialog));
  EXPECT_FALSE(run.call.Finished());
  EXPECT_EQ(search.Result(), 1);
  EXPECT_EQ(std::string(found), start.Path() + "below\\");
  EXPECT_EQ(run.Close(), 0);
}

TEST_F(WelcomeScreen, MasksTheFloatingPointExceptions) {
  uint16_t before = 0, after = 0;
  WelcomeRun* run = nullptr;
  CallThread call([&] {
    uint16_t control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    control = uint16_t((control & ~0x1F) | 0x05);  // invalid and divide by zero masked only
    __asm__ volatile("fldcw %0" : : "m"(control));
    __asm__ volatile("fnstcw %0" : "=m"(before));
    int32_t answer = Setuplet::Get().welcomeMe(0, 1, 0);
    __asm__ volatile("fnstcw %0" : "=m"(after));
    return answer;
  });
  (void)run;
  HWND dialog = WaitWindow(call.Id(), "#32770", kCaption);
  ASSERT_NE(dialog, nullptr);
  PostMessageA(dialog, WM_CLOSE, 0, 0);
  EXPECT_EQ(call.Result(), 0);
  EXPECT_EQ(before & 0x1F, 0x05);
  EXPECT_EQ(after & 0x1F, 0x1F);
  EXPECT_EQ(after & ~0x1F, before & ~0x1F);
}

TEST_F(WelcomeScreen, WithoutTheBackgroundKeepsTheTemplateSizeAndPaintsNoPicture) {
  LibraryCopy copy("setuplet-nobackground");
  copy.BreakBitmap(560);
  const Setuplet& lib = copy.Load();
  ASSERT_NE(lib.welcomeMe, nullptr);
  WelcomeRun run(0, 1, 0, lib);
  ASSERT_NE(run.dialog, nullptr);
  RECT units{0, 0, 427, 295};
  MapDialogRect(run.dialog, &units);
  RECT client;
  GetClientRect(run.dialog, &client);
  EXPECT_EQ(client.right, units.right);
  EXPECT_EQ(client.bottom, units.bottom);
  // The top band, above the install button, is the dialog's plain face.
  POINT origin{0, 0};
  ClientToScreen(run.dialog, &origin);
  RECT band{origin.x, origin.y, origin.x + 200, origin.y + 20};
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  uint32_t rgb = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
  EXPECT_TRUE(WaitFor([&] {
    for (uint32_t p : ScreenPixels(band)) {
      if (p != rgb) return false;
    }
    return true;
  }));
  EXPECT_NE(run.Button(595), nullptr);
  EXPECT_EQ(run.Close(), 0);
}

TEST_F(WelcomeScreen, ButtonWithoutItsPictureIsNotCreated) {
  LibraryCopy copy("setuplet-noguide");
  copy.BreakBitmap(602);
  const Setuplet& lib = copy.Load();
  WelcomeRun run(0, 1, 0, lib);
  ASSERT_NE(run.dialog, nullptr);
  EXPECT_EQ(run.Button(602), nullptr);
  for (UINT id : {595u, 585u, 589u, 582u, 577u}) EXPECT_NE(run.Button(id), nullptr) << id;
  ClickAt(CentreOf(run.Button(595)));
  EXPECT_EQ(run.call.Result(), 63);
}

TEST_F(WelcomeScreen, UnknownTargets) {
  LibraryCopy copy("setuplet-unknown");
  copy.SetString(595, "upgrade");
  copy.SetString(577, "later");
  const Setuplet& lib = copy.Load();
  {
    // An install button with another target still answers 63, after a box.
    WelcomeRun run(0, 1, 0, lib);
    ASSERT_NE(run.dialog, nullptr);
    ClickAt(CentreOf(run.Button(595)));
    ExpectBox(run, kProblem, "Unknown button", true);
    EXPECT_EQ(run.call.Result(), 63);
  }
  {
    // A leave button with another action leaves after its box, the answer
    // unchanged.
    WelcomeRun run(0, 1, 0, lib);
    ASSERT_NE(run.dialog, nullptr);
    ClickAt(CentreOf(run.Button(577)));
    ExpectBox(run, "Velko FX Setup Error", "Error: Unknown Action Button", false);
    EXPECT_EQ(run.call.Result(), 0);
    EXPECT_TRUE(run.call.QuitSeen());
  }
}

TEST_F(WelcomeScreen, UnresolvableTargets) {
  LibraryCopy copy("setuplet-unresolved");
  copy.SetString(595, "");
  copy.SetString(577, "");
  copy.SetString(589, "");
  const Setuplet& lib = copy.Load();
  WelcomeRun run(0, 1, 0, lib);
  ASSERT_NE(run.dialog, nullptr);
  ClickAt(CentreOf(run.Button(595)));
  ExpectBox(run, kProblem, "Unable to resolve button", true);
  EXPECT_TRUE(run.StillOpen());

  ClickAt(CentreOf(run.Button(589)));  // web site: no target, text 3
  ExpectBox(run, kProblem, "\n" + LibraryString(3), true);
  EXPECT_TRUE(run.StillOpen());

  ClickAt(CentreOf(run.Button(577)));  // leave: nothing happens
  EXPECT_TRUE(run.StillOpen(500));
  EXPECT_EQ(run.Close(), 0);
}

namespace {

// The dialog's own window procedure, under the test's while it watches.
WNDPROC gDialogProc = nullptr;
std::atomic<int> gIconErases{0};

// A minimised window has no client area here (only its title shows), so it
// is never painted; this gives the minimised dialog its whole window as
// client area, as iconic windows had, so that what it paints can be read.
// The icon erase it answers by painting the client white.
LRESULT CALLBACK WatchIconic(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCALCSIZE && IsIconic(hwnd)) return 0;
  if (message == WM_ICONERASEBKGND) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    if (dc != nullptr) {
      RECT client;
      GetClientRect(hwnd, &client);
      FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      ++gIconErases;
    }
    return 1;
  }
  return CallWindowProcA(gDialogProc, hwnd, message, wParam, lParam);
}

// The pixels of a window's client area, 0xRRGGBB, row by row.
std::vector<uint32_t> ClientPixels(HWND window, LONG width, LONG height) {
  return DrawnPixels(width, height, [&](HDC memory) {
    HDC dc = GetDC(window);
    BitBlt(memory, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    ReleaseDC(window, dc);
  });
}

// White with the icon drawn at (x, y), as a client area of the size.
std::vector<uint32_t> IconOnWhite(HICON icon, LONG width, LONG height, int x, int y) {
  return DrawnPixels(width, height, [&](HDC memory) {
    RECT all{0, 0, width, height};
    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawIcon(memory, x, y, icon);
  });
}

}  // namespace

// Minimised, the dialog erases through WM_ICONERASEBKGND with its painting
// context and draws icon 253 centred in the client area, at
// ((width - icon width + 1) / 2, (height - icon height + 1) / 2); the
// background picture is not drawn.
TEST_F(WelcomeScreen, MinimisedItPaintsItsIconCentredAfterTheIconErase) {
  WelcomeRun run(0, 1, 0);
  ASSERT_NE(run.dialog, nullptr);
  gIconErases = 0;
  gDialogProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(run.dialog, GWLP_WNDPROC));
  SetWindowLongPtrA(run.dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchIconic));
  ShowWindow(run.dialog, SW_MINIMIZE);
  ASSERT_TRUE(WaitFor([&] { return IsIconic(run.dialog) != FALSE; }));
  SetWindowPos(run.dialog, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  RECT client;
  GetClientRect(run.dialog, &client);
  ASSERT_GT(client.right, 0);
  ASSERT_GT(client.bottom, 0);
  RedrawWindow(run.dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_TRUE(WaitFor([] { return gIconErases > 0; }));

  HICON icon = LoadIconA(Setuplet::Get().module, MAKEINTRESOURCEA(253));
  ASSERT_NE(icon, nullptr);
  const int x = (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2;
  const std::vector<uint32_t> want = IconOnWhite(icon, client.right, client.bottom, x, y);
  const uint32_t white = 0xFFFFFF;
  ASSERT_NE(std::count(want.begin(), want.end(), white), std::ptrdiff_t(want.size())) << "the icon shows";
  std::vector<uint32_t> shown;
  EXPECT_TRUE(WaitFor([&] {
    shown = ClientPixels(run.dialog, client.right, client.bottom);
    return shown == want;
  }));
  EXPECT_EQ(shown, want);

  SetWindowLongPtrA(run.dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gDialogProc));
  ShowWindow(run.dialog, SW_RESTORE);
  EXPECT_EQ(run.Close(), 0);
}

namespace {

// The per-application version setting of this system for one program name,
// taken away again with this object.
class AppVersion {
 public:
  AppVersion(const std::string& program, const char* version)
      : m_key("Software\\Wine\\AppDefaults\\" + program) {
    RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, m_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
      m_set = RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                             DWORD(std::strlen(version) + 1)) == ERROR_SUCCESS;
      RegCloseKey(key);
    }
  }
  ~AppVersion() { RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str()); }
  bool IsSet() const { return m_set; }

 private:
  std::string m_key;
  bool m_set = false;
};

const char kNT3Run[] = "VELKO_WELCOME_ON_NT3";
const char kNT3Test[] = "WelcomeScreen.OnWindowsNT3TheDiskFolderButtonIsNotMade";

}  // namespace

// On Windows NT 3.x there is no explorer to show a folder with: the disk
// folder's button (582) is not made, the other buttons are. This system
// answers Windows NT 3.51 to a program that its per-application settings
// name so: the test runs itself again as a copy under a name of its own
// that has that setting (taken away afterwards), and the copy looks at the
// screen.
TEST_F(WelcomeScreen, OnWindowsNT3TheDiskFolderButtonIsNotMade) {
  char flag[8] = "";
  if (GetEnvironmentVariableA(kNT3Run, flag, sizeof flag) > 0) {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(&version));
    ASSERT_EQ(version.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
    ASSERT_EQ(version.dwMajorVersion, 3u);
    WelcomeRun run(0, 1, 0);
    ASSERT_NE(run.dialog, nullptr);
    EXPECT_EQ(run.Button(582), nullptr);
    for (UINT id : {595u, 602u, 585u, 589u, 577u}) {
      EXPECT_NE(run.Button(id), nullptr) << id;
      EXPECT_TRUE(IsWindowVisible(run.Button(id))) << id;
    }
    EXPECT_EQ(run.Close(), 0);
    return;
  }

  // Here the disk folder's button is made.
  {
    WelcomeRun run(0, 1, 0);
    ASSERT_NE(run.dialog, nullptr);
    EXPECT_NE(run.Button(582), nullptr);
    EXPECT_EQ(run.Close(), 0);
  }

  char self[MAX_PATH] = "";
  ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
  const std::string path(self);
  const std::string name = "installer_tests_nt351.exe";
  const std::string folder = path.substr(0, path.find_last_of('\\') + 1);
  const std::string copy = folder + name, log = folder + "installer_tests_nt351.log";
  ASSERT_TRUE(CopyFileA(self, copy.c_str(), FALSE));
  DWORD exitCode = 1;
  {
    AppVersion nt351(name, "nt351");
    ASSERT_TRUE(nt351.IsSet());
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = out;
    start.hStdError = out;
    PROCESS_INFORMATION process{};
    std::string command = "\"" + copy + "\" --gtest_color=no --gtest_filter=" + kNT3Test;
    SetEnvironmentVariableA(kNT3Run, "1");
    const BOOL started = CreateProcessA(copy.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &start, &process);
    SetEnvironmentVariableA(kNT3Run, nullptr);
    CloseHandle(out);
    ASSERT_TRUE(started);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  std::string output;
  if (HANDLE in = CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      in != INVALID_HANDLE_VALUE) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
    CloseHandle(in);
  }
  DeleteFileA(log.c_str());
  DeleteFileA(copy.c_str());
  HKEY left = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, ("Software\\Wine\\AppDefaults\\" + name).c_str(), 0, KEY_READ,
                          &left),
            ERROR_SUCCESS)
      << "the setting is taken away";
  if (left != nullptr) RegCloseKey(left);
  EXPECT_EQ(exitCode, 0u) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}
