// The file dialogs, run for real: a thread timer, which the dialog's own
// modal loop dispatches, finds the dialog window, reads what it shows and
// answers it by posting to it as the user's clicks would.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include <windows.h>

#include <cderr.h>
#include <commdlg.h>
#include <dlgs.h>

#include "Captured.h"
#include "FileDescriptor.h"
#include "MemoryMgr.h"
#include "ResourceImp.h"
#include "SelectFileDlg.h"
#include "TempTree.h"
#include "UMemoryFaults.h"

namespace {

// What a driven dialog showed.
struct Shown {
  std::string folder;
  std::string name;
  std::string firstFilter;
  bool ownerEnabled = true;
};

class DialogDriver {
 public:
  // The answer: a name typed into the file name box and OK, or cancel.
  DialogDriver(HWND owner, const char* typed) : mOwner(owner), mTyped(typed ? typed : ""), mOk(typed != nullptr) {
    sDriver = this;
    mTimer = SetTimer(nullptr, 0, 20, &Tick);
  }
  ~DialogDriver() {
    KillTimer(nullptr, mTimer);
    sDriver = nullptr;
  }
  DialogDriver(const DialogDriver&) = delete;
  DialogDriver& operator=(const DialogDriver&) = delete;

  bool Ran() const { return mDialog != nullptr; }
  bool Stuck() const { return mStuck; }
  const Shown& What() const { return mShown; }

 private:
  static HWND FindDialog(HWND except) {
    struct Search {
      HWND except, found;
    } search{except, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<Search*>(p);
          char name[32];
          GetClassNameA(w, name, sizeof name);
          if (w != s->except && std::strcmp(name, "#32770") == 0 && IsWindowVisible(w)) {
            s->found = w;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  static std::string Ask(HWND dialog, UINT message) {
    char text[MAX_PATH] = {};
    SendMessageA(dialog, message, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
  }

  static void Click(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  }

  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    DialogDriver* d = sDriver;
    if (d == nullptr) return;
    ++d->mTicks;
    if (d->mDialog == nullptr) {
      HWND dialog = FindDialog(nullptr);
      if (dialog == nullptr) return;
      d->mDialog = dialog;
      d->Answer();
      return;
    }
    // The dialog should have ended on the answer. A box of its own over it
    // is closed first (the dialog must not end under its box), then the
    // dialog is cancelled; so is a dialog still up after five seconds.
    if (!IsWindow(d->mDialog)) return;
    HWND box = FindDialog(d->mDialog);
    if (box != nullptr) {
      d->mStuck = true;
      PostMessageA(box, WM_CLOSE, 0, 0);
    } else if ((d->mStuck || d->mTicks > 250) && !d->mCancelled) {
      d->mStuck = true;
      d->mCancelled = true;
      Click(d->mDialog, IDCANCEL);
    }
  }

  void Answer() {
    mShown.folder = Ask(mDialog, CDM_GETFOLDERPATH);
    mShown.name = Ask(mDialog, CDM_GETSPEC);
    char filter[256] = {};
    SendMessageA(GetDlgItem(mDialog, cmb1), CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(filter));
    mShown.firstFilter = filter;
    mShown.ownerEnabled = mOwner == nullptr || IsWindowEnabled(mOwner);
    if (!mOk) {
      Click(mDialog, IDCANCEL);
      return;
    }
    const int box = GetDlgItem(mDialog, cmb13) != nullptr ? cmb13 : edt1;
    SendMessageA(mDialog, CDM_SETCONTROLTEXT, box, reinterpret_cast<LPARAM>(mTyped.c_str()));
    Click(mDialog, IDOK);
  }

  static DialogDriver* sDriver;
  HWND mOwner;
  std::string mTyped;
  bool mOk;
  UINT_PTR mTimer = 0;
  HWND mDialog = nullptr;
  int mTicks = 0;
  bool mStuck = false;
  bool mCancelled = false;
  Shown mShown;
};
DialogDriver* DialogDriver::sDriver = nullptr;

Handle PathHandle(const std::string& path) {
  Handle h = NewHandle(int32_t(path.size()) + 1);
  **h = char(path.size());
  std::memcpy(*h + 1, path.data(), path.size());
  return h;
}

std::string PathIn(Handle h) {
  if (h == nullptr || *h == nullptr) return "<none>";
  return std::string(*h + 1, size_t(static_cast<uint8_t>(**h)));
}

// The default value of a key under HKEY_CLASSES_ROOT; "<none>" when missing.
std::string RegistryFolder(const char* key) {
  char value[MAX_PATH] = {};
  LONG size = sizeof value;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, key, value, &size) != ERROR_SUCCESS) return "<none>";
  return value;
}

void SetRegistryFolder(const char* key, const std::string& value) {
  if (value == "<none>") {
    RegDeleteKeyA(HKEY_CLASSES_ROOT, key);
    return;
  }
  RegSetValueA(HKEY_CLASSES_ROOT, key, REG_SZ, value.c_str(), DWORD(value.size()));
}

bool SameFolder(const std::string& a, const std::string& b) {
  std::string x = a, y = b;
  if (!x.empty() && x.back() == '\\') x.pop_back();
  if (!y.empty() && y.back() == '\\') y.pop_back();
  return lstrcmpiA(x.c_str(), y.c_str()) == 0;
}

// The key under HKEY_CLASSES_ROOT that the dialogs remember their folders
// under: when the test's dialogs made it, it goes at the end with what is
// under it (the fixture puts back only the values it found).
class StMadeClassesKey {
 public:
  explicit StMadeClassesKey(const std::string& key) : mKey(key) {
    HKEY k = nullptr;
    mExisted = RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS;
    if (k != nullptr) RegCloseKey(k);
  }
  ~StMadeClassesKey() {
    if (!mExisted) RegDeleteTreeA(HKEY_CLASSES_ROOT, mKey.c_str());
  }
  StMadeClassesKey(const StMadeClassesKey&) = delete;
  StMadeClassesKey& operator=(const StMadeClassesKey&) = delete;

 private:
  std::string mKey;
  bool mExisted;
};

class FileDialogTest : public ::testing::Test {
 protected:
  FileDialogTest() : tree("dialogs") {
    savedSettings = RegistryFolder(FileDescriptor::kSettingsPathKey);
    savedMedia = RegistryFolder(FileDescriptor::kMediaPathKey);
    // Kept for the end whatever a test puts in its place (putting it back
    // forgets the library loaded: each test loads its own).
    savedLoader = SelectFileDlg::SetLibraryLoader(nullptr);
    SelectFileDlg::SetLibraryLoader(savedLoader);
    SelectFileDlg::ResetRememberedFolders();
    FileDescriptor::ResetFolderCaches();
    owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP | WS_VISIBLE, 10, 10, 100, 60, nullptr, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
    SetFocus(owner);
  }
  ~FileDialogTest() override {
    DestroyWindow(owner);
    SelectFileDlg::SetLibraryLoader(savedLoader);
    SetRegistryFolder(FileDescriptor::kSettingsPathKey, savedSettings);
    SetRegistryFolder(FileDescriptor::kMediaPathKey, savedMedia);
    SelectFileDlg::ResetRememberedFolders();
    FileDescriptor::ResetFolderCaches();
  }

  // Runs a query with the answer given; answers its result.
  bool Run(SelectFileDlg& dialog, Handle& path, const char* typed, Shown* shown = nullptr) {
    DialogDriver driver(owner, typed);
    bool chosen = dialog.Query(path);
    EXPECT_TRUE(driver.Ran()) << "the dialog never came up";
    EXPECT_FALSE(driver.Stuck()) << "the dialog did not take the answer";
    if (shown != nullptr) *shown = driver.What();
    return chosen;
  }

  // The dialogs' folders' key (both under one): first made, last gone.
  StMadeClassesKey madeKey{std::string(FileDescriptor::kSettingsPathKey)
                               .substr(0, std::string(FileDescriptor::kSettingsPathKey).find('\\'))};
  TempTree tree;
  HWND owner = nullptr;
  std::string savedSettings, savedMedia;
  SelectFileDlg::LibraryLoader savedLoader = nullptr;
};

TEST(PreviewFileDialog, TheDialogRecord) {
  char filter[] = "Velko Travine Files (*.vkx)|*.vkx|All Files (*.*)|*.*||";
  CPreviewFileDialog save(SelectFileDlg::kSaveDialog, "Blue-Red.vkx", "vkx", filter, nullptr);
  const OPENFILENAMEA& r = save.GetRecord();
  // The record of this platform: 152 bytes on x64, not the 32-bit 76.
  EXPECT_EQ(r.lStructSize, sizeof(OPENFILENAMEA));
  if (sizeof(void*) == 8) {
    EXPECT_EQ(r.lStructSize, 152u);
  }
  EXPECT_EQ(r.Flags, 0x80806u);
  EXPECT_EQ(r.nMaxFile, 260u);
  EXPECT_STREQ(r.lpstrFile, "Blue-Red.vkx");
  EXPECT_STREQ(r.lpstrDefExt, "vkx");
  EXPECT_EQ(r.hInstance, GetResourceInstance());
  EXPECT_EQ(r.lpstrFilter, filter);
  EXPECT_EQ(r.lpstrInitialDir, nullptr);
  EXPECT_EQ(r.lpfnHook, nullptr);
  // The items, each ended by a NUL, and the list by a second one.
  EXPECT_EQ(std::string(filter, sizeof filter), std::string("Velko Travine Files (*.vkx)\0*.vkx\0All Files (*.*)\0*.*\0\0\0", sizeof filter));

  char other[] = "x||";
  CPreviewFileDialog open(SelectFileDlg::kOpenDialog, nullptr, "bmp", other, nullptr);
  EXPECT_EQ(open.GetRecord().Flags, 0x81806u);
  EXPECT_STREQ(open.GetRecord().lpstrFile, "");
}

// The name proposed loses its folder, which the dialog starts in and keeps
// for the next dialog even when the user cancels; a '/' becomes '-'.
TEST_F(FileDialogTest, SaveProposesTheNameInItsFolderAndCancelChangesNothing) {
  std::string elsewhere = tree.AddFolder("Elsewhere");
  SetRegistryFolder(FileDescriptor::kSettingsPathKey, elsewhere + "\\");
  std::string folder = tree.AddFolder("Settings");
  Handle path = PathHandle(folder + "\\Blue/Red.vkx");
  Handle before = path;
  SelectFileDlg dialog(owner, SelectFileDlg::kSaveDialog, FileExtensions::Settings, kSettingsFileType);
  Shown shown;
  EXPECT_FALSE(Run(dialog, path, nullptr, &shown));
  EXPECT_TRUE(SameFolder(shown.folder, folder)) << shown.folder;
  EXPECT_EQ(shown.name, "Blue-Red.vkx");
  EXPECT_EQ(shown.firstFilter, "Velko Travine Files (*.vkx)");
  EXPECT_FALSE(shown.ownerEnabled);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetFocus(), owner);
  EXPECT_EQ(path, before);
  EXPECT_EQ(PathIn(path), folder + "\\Blue/Red.vkx");
  EXPECT_EQ(RegistryFolder(FileDescriptor::kSettingsPathKey), elsewhere + "\\");

  // The next dialog without a path starts there, with no name.
  Handle none = nullptr;
  EXPECT_FALSE(Run(dialog, none, nullptr, &shown));
  EXPECT_TRUE(SameFolder(shown.folder, folder)) << shown.folder;
  EXPECT_EQ(shown.name, "");
  EXPECT_EQ(none, nullptr);
  DisposeHandle(path);
}

// The first dialog of a kind without a path starts in the kind's registry
// folder; each kind has its own.
TEST_F(FileDialogTest, FirstUseStartsInTheRegistryFolder) {
  std::string settings = tree.AddFolder("FromRegistry");
  std::string media = tree.AddFolder("Media");
  SetRegistryFolder(FileDescriptor::kSettingsPathKey, settings + "\\");
  SetRegistryFolder(FileDescriptor::kMediaPathKey, media + "\\");
  Handle none = nullptr;
  Shown shown;
  SelectFileDlg save(owner, SelectFileDlg::kSaveDialog, FileExtensions::Settings, kSettingsFileType);
  EXPECT_FALSE(Run(save, none, nullptr, &shown));
  EXPECT_TRUE(SameFolder(shown.folder, settings)) << shown.folder;
  EXPECT_EQ(shown.name, "");
  SelectFileDlg open(owner, SelectFileDlg::kOpenDialog, FileExtensions::Images, kMediaFileType);
  EXPECT_FALSE(Run(open, none, nullptr, &shown));
  EXPECT_TRUE(SameFolder(shown.folder, media)) << shown.folder;
  EXPECT_EQ(shown.firstFilter, "Picture Files (*.bmp)");
  EXPECT_EQ(none, nullptr);
}

// A name typed without an extension is saved as a settings file (".vkx");
// the chosen folder goes to the registry and starts the next dialog.
TEST_F(FileDialogTest, SavingChoosesTheFileAndRemembersItsFolder) {
  std::string start = tree.AddFolder("Start");
  std::string target = tree.AddFolder("Target");
  SetRegistryFolder(FileDescriptor::kSettingsPathKey, start + "\\");
  Str255 cached;
  FileDescriptor::GetSettingsPath(cached);
  Handle path = PathHandle("Untitled");
  SelectFileDlg dialog(owner, SelectFileDlg::kSaveDialog, FileExtensions::Settings, kSettingsFileType);
  Shown shown;
  ASSERT_TRUE(Run(dialog, path, (target + "\\Saved").c_str(), &shown));
  EXPECT_TRUE(SameFolder(shown.folder, start)) << shown.folder;
  EXPECT_EQ(shown.name, "Untitled");
  EXPECT_EQ(PathIn(path), target + "\\Saved.vkx");
  EXPECT_EQ(RegistryFolder(FileDescriptor::kSettingsPathKey), target + "\\");
  Handle none = nullptr;
  EXPECT_FALSE(Run(dialog, none, nullptr, &shown));
  EXPECT_TRUE(SameFolder(shown.folder, target)) << shown.folder;
  // The settings folder found before keeps this process; the next process
  // (or a reset) finds the new one.
  Str255 now;
  FileDescriptor::GetSettingsPath(now);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(now + 1), now[0]), start + "\\");
  FileDescriptor::ResetFolderCaches();
  FileDescriptor::GetSettingsPath(now);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(now + 1), now[0]), target + "\\");
  DisposeHandle(path);
}

TEST_F(FileDialogTest, OpeningChoosesAnExistingFile) {
  std::string pictures = tree.AddFolder("Pictures");
  std::string picture = tree.AddFile("Pictures\\frame.bmp", "BM");
  Handle path = nullptr;
  SelectFileDlg dialog(owner, SelectFileDlg::kOpenDialog, FileExtensions::Images, kMediaFileType);
  ASSERT_TRUE(Run(dialog, path, picture.c_str()));
  EXPECT_EQ(PathIn(path), picture);
  EXPECT_EQ(RegistryFolder(FileDescriptor::kMediaPathKey), pictures + "\\");
  DisposeHandle(path);
}

// The old path goes only once the new one has its memory; without it the
// user is shown the memory alert.
TEST_F(FileDialogTest, NoMemoryForTheNewPathKeepsTheOldOne) {
  std::string folder = tree.AddFolder("Kept");
  Handle path = PathHandle(folder + "\\Old.vkx");
  Handle before = path;
  SelectFileDlg dialog(owner, SelectFileDlg::kSaveDialog, FileExtensions::Settings, kSettingsFileType);
  Captured::Clear();
  {
    StMemoryFaults faults(0, 1, UMemoryFaults::kBlocks);  // the new path's
    EXPECT_FALSE(Run(dialog, path, (folder + "\\New.vkx").c_str()));
    EXPECT_EQ(UMemoryFaults::Pending(), 0);
  }
  const std::vector<CapturedBox> boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Memory Allocation Failed!!!");
  EXPECT_EQ(path, before);
  EXPECT_EQ(PathIn(path), folder + "\\Old.vkx");
  // The folder was chosen all the same.
  EXPECT_EQ(RegistryFolder(FileDescriptor::kSettingsPathKey), folder + "\\");
  DisposeHandle(path);
}

// The descriptor's own save: its name proposed in its folder, the chosen
// file named by the descriptor afterwards. Without the browser's dialog
// installed there is nothing to ask.
TEST_F(FileDialogTest, QuerySaveNameNamesTheChosenFile) {
  std::string folder = tree.AddFolder("Effects");
  FileDescriptor file((folder + "\\Slow Wipe").c_str());
  Str255 name = {0};
  FileDescriptor::sSaveDialog = nullptr;
  EXPECT_FALSE(file.QuerySaveName(owner, 4, name, kSettingsFileType));
  SelectFileDlg::InstallSaveDialog();
  {
    DialogDriver driver(owner, (folder + "\\Fast Wipe").c_str());
    EXPECT_TRUE(file.QuerySaveName(owner, 4, name, kSettingsFileType));
    EXPECT_TRUE(driver.Ran());
    EXPECT_FALSE(driver.Stuck());
    EXPECT_EQ(driver.What().name, "Slow Wipe");
    EXPECT_EQ(driver.What().firstFilter, "Velko Travine Files (*.vkx)");
  }
  std::string chosen;
  file.GetFullPathNameA(chosen);
  EXPECT_EQ(chosen, folder + "\\Fast Wipe.vkx");
  {
    DialogDriver driver(owner, nullptr);
    EXPECT_FALSE(file.QuerySaveName(owner, 4, name, kSettingsFileType));
  }
  file.GetFullPathNameA(chosen);
  EXPECT_EQ(chosen, folder + "\\Fast Wipe.vkx");
}

}  // namespace

namespace {

// Loads the file dialogs' library, failing the first time as when it cannot
// be found.
int32_t sLoads = 0;
HMODULE FailingOnce(const char* name) {
  if (sLoads++ == 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return LoadLibraryA(name);
}

// A library without the dialogs' functions.
HMODULE WrongLibrary(const char*) { return GetModuleHandleA("kernel32.dll"); }

std::string SystemText(DWORD error) {
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error, 0x0400,
                 reinterpret_cast<char*>(&text), 0, nullptr);
  const std::string s = text != nullptr ? text : "";
  LocalFree(text);
  return s;
}

}  // namespace

// The file dialogs' library that does not load: the dialog answers Cancel
// and the user is shown why, with the system's text for the failure; the
// next dialog loads it and runs, and the dialog after it does not load it
// again.
TEST_F(FileDialogTest, ALibraryThatDoesNotLoadIsToldAndLoadedByTheNextDialog) {
  const std::string expected = SystemText(ERROR_MOD_NOT_FOUND) + "\nSelectFileDlg\n1";
  ASSERT_GT(expected.size(), std::string("\nSelectFileDlg\n1").size());

  sLoads = 0;
  SelectFileDlg::SetLibraryLoader(&FailingOnce);
  std::string folder = tree.AddFolder("Settings");
  Handle path = PathHandle(folder + "\\Blue.vkx");
  Handle before = path;
  SelectFileDlg dialog(owner, SelectFileDlg::kSaveDialog, FileExtensions::Settings, kSettingsFileType);
  Captured::Clear();
  EXPECT_FALSE(dialog.Query(path));
  EXPECT_EQ(path, before);
  std::vector<CapturedBox> boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, expected);
  EXPECT_EQ(boxes[0].caption, "VKX API Error");
  EXPECT_EQ(sLoads, 1);

  Captured::Clear();
  EXPECT_TRUE(Run(dialog, path, "Chosen.vkx"));
  EXPECT_EQ(PathIn(path), folder + "\\Chosen.vkx");
  EXPECT_TRUE(Captured::Boxes().empty());
  EXPECT_EQ(sLoads, 2);
  EXPECT_FALSE(Run(dialog, path, nullptr));
  EXPECT_EQ(sLoads, 2);
  DisposeHandle(path);
}

// A library that loads without the dialog's function: the dialog answers
// Cancel and tells why, each time.
TEST_F(FileDialogTest, ALibraryWithoutTheDialogsFunctionIsToldEachTime) {
  SelectFileDlg::SetLibraryLoader(&WrongLibrary);
  Handle none = nullptr;
  SelectFileDlg dialog(owner, SelectFileDlg::kOpenDialog, FileExtensions::Images, kMediaFileType);
  for (int i = 0; i < 2; ++i) {
    Captured::Clear();
    EXPECT_FALSE(dialog.Query(none));
    EXPECT_EQ(none, nullptr);
    const std::vector<CapturedBox> boxes = Captured::Boxes();
    ASSERT_EQ(boxes.size(), 1u) << i;
    EXPECT_EQ(boxes[0].text, SystemText(ERROR_PROC_NOT_FOUND) + "\nSelectFileDlg\n2");
    EXPECT_EQ(boxes[0].caption, "VKX API Error");
  }
}

namespace {

// The tests' own dialogs' library (tests/dialogs/StandInDialogs.cpp), next
// to this program.
HMODULE StandInDialogs(const char*) {
  char path[MAX_PATH] = {0};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path);
  return LoadLibraryA((s.substr(0, s.find_last_of("\\/") + 1) + "StandInDialogs.dll").c_str());
}

// The stand-in dialogs' next answer, and how many they ran.
struct StandIn {
  StandIn() {
    HMODULE library = StandInDialogs(nullptr);
    answer = reinterpret_cast<void (*)(BOOL, DWORD, const char*)>(
        reinterpret_cast<void*>(GetProcAddress(library, "SetStandInAnswer")));
    run = reinterpret_cast<LONG (*)()>(reinterpret_cast<void*>(GetProcAddress(library, "StandInDialogsRun")));
  }
  void (*answer)(BOOL chosen, DWORD failure, const char* path);
  LONG (*run)();
};

}  // namespace

// A dialog that fails for another reason than the user's cancel (the
// library's account of it, CommDlgExtendedError, not 0): the dialog answers
// Cancel and the user is shown the figure, through the system's text; a
// cancel (the account 0) shows nothing. The owner is enabled again either
// way, and a dialog that answers is taken.
TEST_F(FileDialogTest, ADialogThatFailsIsToldAndAnswersCancel) {
  SelectFileDlg::SetLibraryLoader(&StandInDialogs);
  StandIn standIn;
  ASSERT_NE(standIn.answer, nullptr);
  ASSERT_NE(standIn.run, nullptr);
  const std::string folder = tree.AddFolder("Failing");
  const struct {
    DWORD failure;
    const char* text;  // the dialogs' figure, never a system text of the same number
  } cases[] = {
      {0, nullptr},                    // the user cancelled
      {CDERR_DIALOGFAILURE, "Error 65535"},
      {CDERR_INITIALIZATION, "Error 2"},  // not the system's "file not found"
      {CDERR_STRUCTSIZE, "Error 1"},
      {FNERR_BUFFERTOOSMALL, "Error 12291"},
      {FNERR_INVALIDFILENAME, "Error 12290"},
  };
  for (const SelectFileDlg::SelectType type : {SelectFileDlg::kOpenDialog, SelectFileDlg::kSaveDialog}) {
    for (const auto& c : cases) {
      const std::string at = std::to_string(type) + " " + std::to_string(c.failure);
      Handle path = PathHandle(folder + "\\Kept.vkx");
      Handle before = path;
      SelectFileDlg dialog(owner, type, FileExtensions::Settings, kSettingsFileType);
      standIn.answer(FALSE, c.failure, nullptr);
      const LONG run = standIn.run();
      Captured::Clear();
      EXPECT_FALSE(dialog.Query(path)) << at;
      EXPECT_EQ(standIn.run(), run + 1) << at;
      EXPECT_EQ(path, before) << at;
      EXPECT_EQ(PathIn(path), folder + "\\Kept.vkx") << at;
      EXPECT_TRUE(IsWindowEnabled(owner)) << at;
      const std::vector<CapturedBox> boxes = Captured::Boxes();
      if (c.text == nullptr) {
        EXPECT_TRUE(boxes.empty()) << at;
      } else {
        ASSERT_EQ(boxes.size(), 1u) << at;
        EXPECT_EQ(boxes[0].text, std::string(c.text) + "\nSelectFileDlg\n3") << at;
        EXPECT_EQ(boxes[0].caption, "VKX API Error") << at;
      }
      DisposeHandle(path);
    }
  }
  // The same library's dialog that answers is taken, without a word.
  Handle none = nullptr;
  SelectFileDlg open(owner, SelectFileDlg::kOpenDialog, FileExtensions::Settings, kSettingsFileType);
  standIn.answer(TRUE, CDERR_DIALOGFAILURE, (folder + "\\Chosen.vkx").c_str());
  Captured::Clear();
  EXPECT_TRUE(open.Query(none));
  EXPECT_EQ(PathIn(none), folder + "\\Chosen.vkx");
  EXPECT_TRUE(Captured::Boxes().empty());
  DisposeHandle(none);
}

// A chosen path longer than a length-prefixed path holds: the dialog
// answers false, the path as it was, and the user is told why.
TEST_F(FileDialogTest, AChosenPathTooLongToKeepIsTold) {
  SelectFileDlg::SetLibraryLoader(&StandInDialogs);
  StandIn standIn;
  ASSERT_NE(standIn.answer, nullptr);
  const std::string folder = tree.AddFolder("Long");
  for (const size_t length : {size_t(255), size_t(256), size_t(259)}) {
    const std::string chosen = folder + "\\" + std::string(length - folder.size() - 5, 'n') + ".vkx";
    ASSERT_EQ(chosen.size(), length);
    Handle path = PathHandle(folder + "\\Kept.vkx");
    Handle before = path;
    SelectFileDlg dialog(owner, SelectFileDlg::kSaveDialog, FileExtensions::Settings, kSettingsFileType);
    standIn.answer(TRUE, 0, chosen.c_str());
    Captured::Clear();
    const bool taken = dialog.Query(path);
    const std::vector<CapturedBox> boxes = Captured::Boxes();
    if (length == 255) {
      EXPECT_TRUE(taken);
      EXPECT_EQ(PathIn(path), chosen);
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_FALSE(taken) << length;
      EXPECT_EQ(path, before) << length;
      ASSERT_EQ(boxes.size(), 1u) << length;
      EXPECT_EQ(boxes[0].text, SystemText(ERROR_FILENAME_EXCED_RANGE) + "\nSelectFileDlg\n4") << length;
      EXPECT_EQ(boxes[0].caption, "VKX API Error") << length;
    }
    DisposeHandle(path);
  }
}
