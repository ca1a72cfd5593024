#include "AppSearch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "CWinApp.h"
#include "LibraryState.h"

namespace {
const int kSearchDialogId = 106;
const int kSearchTextId = 1000;
// A path the search builds must fit in this many characters.
const size_t kMaxPath = 259;

INT_PTR CALLBACK SearchDialogProc(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {  // Skip, or Escape
    gLibrary.cancel = true;
    return TRUE;
  }
  return FALSE;
}

// A search of the system's, closed however the walk ends.
class StFindHandle {
 public:
  explicit StFindHandle(HANDLE search) : m_search(search) {}
  ~StFindHandle() {
    if (m_search != INVALID_HANDLE_VALUE) FindClose(m_search);
  }
  StFindHandle(const StFindHandle&) = delete;
  StFindHandle& operator=(const StFindHandle&) = delete;
  bool Found() const { return m_search != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return m_search; }

 private:
  HANDLE m_search;
};

// A folder to walk into: not "." or "..", and not a symbolic link or a
// junction (a reparse point), which names a folder that lies elsewhere. That
// folder is searched where it really lies, so each real folder is searched
// once, and links that loop back above themselves end nothing.
bool IsSubfolder(const WIN32_FIND_DATAA& entry) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         std::strcmp(entry.cFileName, ".") != 0 && std::strcmp(entry.cFileName, "..") != 0;
}

// Searches `folder` (ending in a backslash) and everything below it.
bool SearchFolder(const std::string& folder, const char* fileName, std::string& found) {
  if (folder.size() + std::max<size_t>(std::strlen(fileName), 1) > kMaxPath) return false;
  WIN32_FIND_DATAA entry;
  {
    StFindHandle match(FindFirstFileA((folder + fileName).c_str(), &entry));
    if (match.Found()) {
      found = folder;
      return true;
    }
  }
  if (PumpMessages()) return false;
  StFindHandle search(FindFirstFileA((folder + "*").c_str(), &entry));
  if (!search.Found()) return false;
  do {
    if (IsSubfolder(entry) && SearchFolder(folder + entry.cFileName + "\\", fileName, found)) return true;
    if (PumpMessages()) return false;
  } while (FindNextFileA(search.Get(), &entry));
  return false;
}

// The logical drive roots, one after another, each ended by a zero, the list
// by an empty one; nullptr when the system does not give them.
std::unique_ptr<char[]> DriveRoots() {
  DWORD size = GetLogicalDriveStringsA(0, nullptr);
  if (size == 0) return nullptr;
  std::unique_ptr<char[]> roots(new (std::nothrow) char[size + 2]);
  if (!roots) return nullptr;
  DWORD got = GetLogicalDriveStringsA(size + 1, roots.get());
  if (got == 0 || got > size) return nullptr;
  roots[got] = '\0';
  roots[got + 1] = '\0';
  return roots;
}

// Equal without regard to the case of ASCII letters.
bool SameLetters(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}

bool SearchFixedDrives(const char* fileName, std::string& found) {
  std::unique_ptr<char[]> roots = DriveRoots();
  if (!roots) return false;
  for (const char* root = roots.get(); *root; root += std::strlen(root) + 1) {
    if (PumpMessages()) return false;
    if (GetDriveTypeA(root) == DRIVE_FIXED && SearchFolder(root, fileName, found)) return true;
  }
  return false;
}
}  // namespace

bool PumpMessages() {
  if (gLibrary.cancel) return true;
  HWND dialog = gLibrary.searchDialog;
  MSG msg;
  while (PeekMessageA(&msg, dialog, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      gLibrary.cancel = true;
      break;
    }
    if (dialog && IsDialogMessageA(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return gLibrary.cancel;
}

namespace {
// The search dialog of one search, destroyed and forgotten however the
// search ends.
class StSearchDialog {
 public:
  StSearchDialog() = default;
  ~StSearchDialog() {
    if (gLibrary.searchDialog) DestroyWindow(gLibrary.searchDialog);
    gLibrary.searchDialog = nullptr;
  }
  StSearchDialog(const StSearchDialog&) = delete;
  StSearchDialog& operator=(const StSearchDialog&) = delete;
};
}  // namespace

int32_t FindApplicationIn(HWND parent, char* found, const char* fileName, const char* startFolder) {
  if (found) found[0] = '\0';
  StSearchDialog searchDialog;
  gLibrary.cancel = false;
  HINSTANCE module = CWinApp::ResourceHandle();
  HWND dialog = module ? CreateDialogParamA(module, MAKEINTRESOURCEA(kSearchDialogId), parent,
                                            &SearchDialogProc, 0)
                       : nullptr;
  if (dialog) {
    ShowWindow(dialog, SW_SHOWNORMAL);
    UpdateWindow(dialog);
  } else {
    char text[64];
    std::snprintf(text, sizeof text, "Cannot create Dialog box %d", kSearchDialogId);
    MessageBoxA(nullptr, text, "Error", MB_OK);
    if (!module) MessageBoxA(nullptr, "Cannot read resources", "Error", MB_OK);
  }
  gLibrary.searchDialog = dialog;
  if (dialog) {
    char text[128];
    std::snprintf(text, sizeof text, "Searching for %s\nPlease wait...", fileName ? fileName : "");
    SetDlgItemTextA(dialog, kSearchTextId, text);
  }

  std::string where;
  if (fileName) {
    bool hit = startFolder && SearchFolder(startFolder, fileName, where);
    if (!hit && !SearchFixedDrives(fileName, where)) where.clear();
  }
  if (found) {
    size_t length = std::min(where.size(), kMaxPath);
    std::memcpy(found, where.data(), length);
    found[length] = '\0';
  }
  return where.empty() ? 0 : 1;
}

std::string FindInstallationDisk() {
  std::unique_ptr<char[]> roots = DriveRoots();
  if (!roots) return std::string();
  for (const char* root = roots.get(); *root; root += std::strlen(root) + 1) {
    if (PumpMessages()) break;
    char label[MAX_PATH + 1] = "";
    if (!GetVolumeInformationA(root, label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0)) {
      continue;
    }
    if (SameLetters(label, "travine")) return root;
  }
  return std::string();
}
