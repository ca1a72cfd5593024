/*
 * Checks what the alert functions and LoadFile show the user, by reading back recorded message
 * boxes and beeps instead of answering real ones. The tests call a function, then compare the
 * texts, captions, styles and sounds held in Captured, which is shared state: exact counts hold
 * only if it starts empty. LoadFile is run on real temporary files, and its failures are told
 * apart by where they are reported, in a box or in the host's list of alerts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Alerts.h"
#include "Captured.h"
#include "FileDescriptor.h"
#include "MemoryMgr.h"
#include "SystemInfo.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

TEST(Alerts, MemoryAlert) {
  DoPostMemoryAlert();
  auto boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Memory Allocation Failed!!!");
  EXPECT_EQ(boxes[0].caption, "Velko Travine Error");
  EXPECT_EQ(Captured::Beeps(), std::vector<UINT>{MB_ICONEXCLAMATION});
}

TEST(Alerts, FileAlertIsTitledWithTheFileName) {
  Str255 name;
  // The alert takes a Pascal string, with its length in the first byte, so the C literal is
  // converted first.
  c2pstrcpy(name, "Wipe.set");
  DoPostFileAlert(10, name);
  DoPostFileAlert(99, name);  // no fallback text
  auto boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Bad or missing File.");
  EXPECT_EQ(boxes[0].caption, "Wipe.set");
  EXPECT_EQ(boxes[0].style, UINT(MB_OK | MB_ICONHAND));
  // A code without a text still brings up a box and a beep, only with nothing in it.
  EXPECT_EQ(boxes[1].text, "");
  EXPECT_EQ(Captured::Beeps().size(), 2u);
}

// The shipped caption list's caption is empty: the alert has the program's
// title, as every other.
TEST(Alerts, StringAlertIsTitledAsEveryAlert) {
  PostStringAlert("The plug-in says hello.");
  auto boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "The plug-in says hello.");
  EXPECT_EQ(boxes[0].caption, "Velko Travine Error");
  EXPECT_EQ(Captured::Beeps(), std::vector<UINT>{MB_ICONEXCLAMATION});
}

// No and Cancel both return 0, so a caller can tell them apart only by the cancelled flag.
TEST(Alerts, YesNoOrCancel) {
  struct Case {
    int answer;
    unsigned char result;
    unsigned char cancelled;
  } cases[] = {{IDYES, 1, 0}, {IDNO, 0, 0}, {IDCANCEL, 0, 1}};
  HWND owner = reinterpret_cast<HWND>(0x1234);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Each case expects exactly one box, so the previous case's record has to go first.
    Captured::Clear();
    Captured::SetBoxAnswer(c.answer);
    // The 7 is neither valid result, which shows that the flag is written for each answer, not
    // just on Cancel.
    unsigned char cancelled = 7;
    EXPECT_EQ(YesNoOrCancel(owner, 1, cancelled), c.result);
    EXPECT_EQ(cancelled, c.cancelled);
    auto boxes = Captured::Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, owner);
    EXPECT_EQ(boxes[0].text, "Would you like to save effect settings?");
    EXPECT_EQ(boxes[0].caption, "Velko Travine");
    EXPECT_EQ(boxes[0].style, UINT(MB_YESNOCANCEL | MB_ICONQUESTION));
    EXPECT_EQ(Captured::Beeps(), std::vector<UINT>{MB_ICONQUESTION});
  }
}

namespace {
// A file of the given bytes in the temporary folder, removed at the end.
class TempFile {
 public:
  // GetTempPathA ends its path with a backslash, so the name can be appended directly. The process
  // id keeps test programs running at the same time off each other's files.
  TempFile(const char* name, const std::string& bytes) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    mPath = std::string(temp) + "vkx_" + std::to_string(GetCurrentProcessId()) + "_" + name;
    HANDLE f = CreateFileA(mPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &done, nullptr);
    // The file was opened without sharing, so it must be closed before the code under test can
    // open it.
    CloseHandle(f);
  }
  ~TempFile() { DeleteFileA(mPath.c_str()); }
  const char* Path() const { return mPath.c_str(); }

 private:
  std::string mPath;
};

std::vector<std::string> BoxTexts() {
  std::vector<std::string> texts;
  for (const CapturedBox& b : Captured::Boxes()) texts.push_back(b.text);
  return texts;
}
}  // namespace

TEST(LoadFile, ReadsTheWholeFile) {
  TestHost host;
  TempFile file("load.set", "settings bytes");
  FileDescriptor descriptor(file.Path());
  Handle h = nullptr;
  EXPECT_EQ(LoadFile(&host, descriptor, h), 1);
  ASSERT_NE(h, nullptr);
  // The handle's bytes have no terminating zero to rely on, so the length comes from the handle's
  // size.
  EXPECT_EQ(std::string(*h, size_t(GetHandleSize(h))), "settings bytes");
  // On success the loaded handle belongs to the caller, who disposes of it.
  DisposeHandle(h);
  EXPECT_TRUE(Captured::Boxes().empty());
  EXPECT_TRUE(host.GetAlerts().empty());
}

TEST(LoadFile, FailuresShowTheirAlerts) {
  TestHost host;
  Handle kept = reinterpret_cast<Handle>(0x10);  // never touched on failure

  FileDescriptor missing("Z:\\nowhere\\gone.set");
  EXPECT_EQ(LoadFile(&host, missing, kept), 0);
  TempFile empty("empty.set", "");
  FileDescriptor emptyFile(empty.Path());
  EXPECT_EQ(LoadFile(&host, emptyFile, kept), 0);
  // Both failures are checked at once, in the order they happened. The \x92 is the curly
  // apostrophe of the Windows Western code page; the escape ends there because t is no hex digit.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>({"Can't Open the Settings File!",
                                                  "Can\x92t read settings file. The file is either corrupted or empty."}));
  EXPECT_TRUE(host.GetAlerts().empty());

  TempFile full("full.set", "0123456789");
  FileDescriptor fullFile(full.Path());
  {
    // Refuses the first allocation, once; the block ends the fault before the results are
    // compared.
    StMemoryFaults fail(0, 1);
    EXPECT_EQ(LoadFile(&host, fullFile, kept), 0);
  }
  // Refused memory is reported through the host, unlike the two file failures above.
  EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{3});
  EXPECT_EQ(kept, reinterpret_cast<Handle>(0x10));
}
