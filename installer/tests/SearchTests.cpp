// The search for a host application, through the export as the installer
// calls it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstring>

#include "Driver.h"
#include "Fixtures.h"

namespace {
struct Answer {
  int32_t result;
  std::string found;
};

Answer Find(const std::string& fileName, const std::string& startFolder) {
  char found[300];
  std::memset(found, 'x', sizeof found);
  int32_t result = Setuplet::Get().findApplication(nullptr, found, fileName.c_str(),
                                                   startFolder.c_str());
  return Answer{result, found};
}
}  // namespace

TEST(FindApplication, FileInTheStartFolder) {
  ScratchFolder start("vkx-search-direct");
  start.Folder("sub");
  start.File("sub\\host.exe");
  start.File("host.exe");
  Answer a = Find("host.exe", start.Path());
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(a.found, start.Path());
}

TEST(FindApplication, TwoLevelsDown) {
  ScratchFolder start("vkx-search-deep");
  start.Folder("aaa\\empty");
  start.Folder("zzz");
  start.File("Adobe\\After Effects\\host.exe");
  Answer a = Find("host.exe", start.Path());
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(a.found, start.Path() + "Adobe\\After Effects\\");
}

TEST(FindApplication, WildcardsMatchTheFirstFileThatFits) {
  ScratchFolder start("vkx-search-wild");
  start.File("one\\readme.txt");
  start.File("two\\plugin-42.aex");
  Answer a = Find("plugin-*.aex", start.Path());
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(a.found, start.Path() + "two\\");
  a = Find("read??.txt", start.Path());
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(a.found, start.Path() + "one\\");
}

TEST(FindApplication, MissingStartFolderSearchesTheFixedDrives) {
  // C: is the prefix's one fixed drive; its root is searched first.
  const std::string marker = "vkx-setuplet-marker.txt";
  WriteTextFile("C:\\" + marker, "marker\n");
  Answer a = Find(marker, "C:\\no such folder\\");
  DeleteFileA(("C:\\" + marker).c_str());
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(a.found, "C:\\");
}

TEST(FindApplication, CdAndNetworkDrivesAreNotSearched) {
  // The guide lies on the installation disk (E:, a CD) and, through Z: (a
  // network drive), in the fixture folder of the build: neither is searched.
  ASSERT_NE(GetFileAttributesA("E:\\Installation Guide.pdf"), INVALID_FILE_ATTRIBUTES);
  auto t0 = std::chrono::steady_clock::now();
  Answer a = Find("Installation Guide.pdf", "C:\\no such folder\\");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.found, "");
  EXPECT_LT(seconds, 30.0) << "the walk left the prefix";
  // Under the start folder it is found on any drive.
  a = Find("Installation Guide.pdf", "E:\\");
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(a.found, "E:\\");
}

// The drives fixture's folder on C: whose links loop back above themselves:
// links are not followed, so the search walks each real folder once, ends,
// and finds a file that lies elsewhere on the drive.
TEST(FindApplication, LinksThatLoopEndTheSearchOfNothing) {
  const DWORD up = GetFileAttributesA("C:\\vkx-loop\\inner\\up");
  ASSERT_NE(up, INVALID_FILE_ATTRIBUTES) << "the drives fixture's looping links";
  ASSERT_TRUE(up & FILE_ATTRIBUTE_REPARSE_POINT);
  const std::string folder = "C:\\vkx-beyond-the-loop\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  CreateDirectoryA((folder + "deep").c_str(), nullptr);
  const std::string target = "vkx-beyond-the-loop.txt";
  WriteTextFile(folder + "deep\\" + target, "found\n");
  char found[300];
  std::memset(found, 'x', sizeof found);
  CallThread call([&] { return Setuplet::Get().findApplication(nullptr, found, target.c_str(), "C:\\vkx-loop\\"); });
  const bool ended = WaitFor([&] { return call.Finished(); }, 60000);
  if (!ended) {
    // Still walking the loop: skip the search so that it ends.
    for (HWND w : ThreadWindows(call.Id())) PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
  }
  const int32_t answer = call.Result(ended ? 10000 : 60000);
  DeleteFileA((folder + "deep\\" + target).c_str());
  RemoveDirectoryA((folder + "deep").c_str());
  RemoveDirectoryA(folder.c_str());
  EXPECT_TRUE(ended) << "the search did not end in 60 s";
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(std::string(found), folder + "deep\\");
}

TEST(FindApplication, DialogSaysWhatItSearchesForAndSkipEndsTheSearch) {
  ScratchFolder start("vkx-search-skip");
  start.Folder("first");
  start.File("second\\third\\host.exe");
  HeldSearch search("host.exe", start.Path());
  HWND dialog = search.Dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_EQ(TextOf(GetDlgItem(dialog, 1000)), "Searching for host.exe\nPlease wait...");
  // No caption, centred on the screen.
  EXPECT_FALSE(GetWindowLongA(dialog, GWL_STYLE) & WS_CAPTION);
  RECT area, window;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  GetWindowRect(dialog, &window);
  EXPECT_NEAR((window.left + window.right) / 2, (area.left + area.right) / 2, 2);
  EXPECT_NEAR((window.top + window.bottom) / 2, (area.top + area.bottom) / 2, 2);
  HWND skip = GetDlgItem(dialog, IDCANCEL);
  ASSERT_NE(skip, nullptr);
  EXPECT_EQ(TextOf(skip), "&Skip");
  ClickAt(CentreOf(skip));
  search.Release();
  EXPECT_EQ(search.Result(), 0);
  EXPECT_STREQ(search.Found(), "");
  EXPECT_FALSE(IsWindow(dialog));
  // Without the skip the file is found.
  HeldSearch again("host.exe", start.Path());
  again.Release();
  EXPECT_EQ(again.Result(), 1);
  EXPECT_EQ(again.Found(), start.Path() + "second\\third\\");
}

// Calls from several threads run at once, each with a state of its own: a
// search called from another thread while one is held at its first pause
// is answered meanwhile, each with its own dialog and its own answer.
TEST(FindApplication, ASecondThreadsSearchIsAnsweredWhileTheFirstIsUnderWay) {
  ScratchFolder first("vkx-search-first");
  first.File("below\\host.exe");
  ScratchFolder second("vkx-search-second");
  second.File("other.exe");
  HeldSearch search("host.exe", first.Path());
  HWND dialog = search.Dialog();
  ASSERT_NE(dialog, nullptr);
  char found[300];
  std::memset(found, 'x', sizeof found);
  CallThread other([&] { return Setuplet::Get().findApplication(nullptr, found, "other.exe", second.Path().c_str()); });
  EXPECT_TRUE(WaitFor([&] { return other.Finished(); }, 20000)) << "a search waited for another thread's";
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_EQ(other.Result(), 1);
  EXPECT_EQ(std::string(found), second.Path());
  search.Release();
  EXPECT_EQ(search.Result(), 1);
  EXPECT_EQ(search.Found(), first.Path() + "below\\");
}

namespace {
// A host's thread with a window of its own and a message loop: the window's
// procedure runs the work the test gives it (WM_APP), as a host runs a menu
// command, and the loop runs until the thread is told to quit.
std::function<void()>* gOwnerWork = nullptr;
LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_APP && gOwnerWork != nullptr) {
    (*gOwnerWork)();
    return 0;
  }
  return DefWindowProcA(window, message, w, l);
}
}  // namespace

// The search dialog of one thread's search is owned by a window of another
// thread, whose procedure searches too while the first search is under way:
// the owner's search is answered then, and the first one after it.
TEST(FindApplication, TheDialogOwnersThreadIsAnsweredWhileTheSearchIsUnderWay) {
  ScratchFolder first("vkx-search-owned");
  first.File("below\\host.exe");
  ScratchFolder second("vkx-search-owner");
  second.File("owner.exe");
  char found[300];
  std::memset(found, 'x', sizeof found);
  volatile int32_t ownerAnswer = -1;
  volatile bool answered = false;
  std::function<void()> work = [&] {
    ownerAnswer = Setuplet::Get().findApplication(nullptr, found, "owner.exe", second.Path().c_str());
    answered = true;
  };
  gOwnerWork = &work;
  volatile HWND window = nullptr;
  CallThread owner([&] {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &OwnerProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VKX:SearchOwner";
    RegisterClassA(&wc);
    window = CreateWindowA("VKX:SearchOwner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    if (window) DestroyWindow(window);
    return int32_t(0);
  });
  ASSERT_TRUE(WaitFor([&] { return window != nullptr; }));
  {
    HeldSearch search("host.exe", first.Path(), window);
    ASSERT_NE(search.Dialog(), nullptr);
    EXPECT_EQ(GetWindow(search.Dialog(), GW_OWNER), window);
    PostMessageA(window, WM_APP, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return answered; }, 20000)) << "the owner's thread waited for the search";
    EXPECT_EQ(ownerAnswer, 1);
    EXPECT_EQ(std::string(found), second.Path());
    search.Release();
    EXPECT_EQ(search.Result(), 1);
    EXPECT_EQ(search.Found(), first.Path() + "below\\");
  }
  PostThreadMessageA(owner.Id(), WM_QUIT, 0, 0);
  EXPECT_EQ(owner.Result(), 0);
  gOwnerWork = nullptr;
}

TEST(FindApplication, EscapeSkips) {
  ScratchFolder start("vkx-search-escape");
  start.File("below\\host.exe");
  HeldSearch search("host.exe", start.Path());
  ASSERT_NE(search.Dialog(), nullptr);
  SetForegroundWindow(search.Dialog());
  PressKey(VK_ESCAPE);
  search.Release();
  EXPECT_EQ(search.Result(), 0);
  EXPECT_STREQ(search.Found(), "");
}

TEST(FindApplication, QuitRequestEndsTheSearchAndIsPassedOn) {
  ScratchFolder start("vkx-search-quit");
  start.File("below\\host.exe");
  char found[300] = "junk";
  CallThread call([&] {
    PostQuitMessage(5);
    return Setuplet::Get().findApplication(nullptr, found, "host.exe", start.Path().c_str());
  });
  EXPECT_EQ(call.Result(), 0);
  EXPECT_STREQ(found, "");
  EXPECT_TRUE(call.QuitSeen());
  EXPECT_EQ(call.QuitCode(), 5u);
}

TEST(FindApplication, LongNameIsShortenedInTheDialog) {
  ScratchFolder start("vkx-search-long");
  start.Folder("below");
  std::string name(200, 'n');
  HeldSearch search(name, start.Path());
  ASSERT_NE(search.Dialog(), nullptr);
  std::string text = TextOf(GetDlgItem(search.Dialog(), 1000));
  EXPECT_EQ(text, ("Searching for " + name).substr(0, 127));
  ClickAt(CentreOf(GetDlgItem(search.Dialog(), IDCANCEL)));
  search.Release();
  EXPECT_EQ(search.Result(), 0);
}

TEST(FindApplication, WithoutItsDialogSaysSoAndStillSearches) {
  // A dialog template whose window class does not exist.
  const WORD broken[] = {LOWORD(WS_POPUP), HIWORD(WS_POPUP), 0, 0, 0, 0, 0, 10, 10,
                         0 /* no menu */, 0xFFFF, 0x7FFE /* no such class */, 0 /* no title */};
  LibraryCopy copy("setuplet-nosearchdialog");
  copy.ReplaceResource(MAKEINTRESOURCEA(5) /* RT_DIALOG */, 106, broken, sizeof broken);
  const Setuplet& lib = copy.Load();
  ASSERT_NE(lib.findApplication, nullptr);
  ScratchFolder start("vkx-search-nodialog");
  start.File("host.exe");
  char found[300] = "";
  CallThread call([&] { return lib.findApplication(nullptr, found, "host.exe", start.Path().c_str()); });
  MessageBoxSeen box = DismissMessageBox(call.Id());
  ASSERT_TRUE(box.found);
  EXPECT_EQ(box.caption, "Error");
  EXPECT_EQ(box.text, "Cannot create Dialog box 106");
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(call.Result(), 1);
  EXPECT_EQ(std::string(found), start.Path());
}
