/*
 * Makes and removes temporary folders and files, holds a search at a known point, and builds
 * altered copies of the library. For a held search, a hook on the search thread subclasses the
 * dialog and posts it a message, whose handler waits on an event until Release(). Hook and window
 * procedure get no object of ours, so they share file-level variables: only one HeldSearch may
 * exist at a time. A LibraryCopy gathers its changes first, and Load() writes them before loading
 * the file.
 */
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
// `folder` must end in a backslash, since the pattern and the entry names are appended directly. A
// folder that does not exist is simply passed over.
void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = entry.cFileName;
      // Following these two entries would recurse into the same folder or climb to its parent and
      // delete there.
      if (name == "." || name == "..") continue;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(folder + name + "\\");
      } else {
        DeleteFileA((folder + name).c_str());
      }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
  }
  // Works only on an empty folder, hence after the loop and after the search handle is closed.
  RemoveDirectoryA(folder.c_str());
}

// The search thread's hold: set up by a hook when the search dialog is
// created, taken at the first message the search pumps.
const UINT kHoldMessage = WM_APP + 73;
HANDLE sHeld = nullptr;
HANDLE sRelease = nullptr;
WNDPROC sDialogProc = nullptr;
HWND sDialog = nullptr;
HHOOK sHook = nullptr;

// Blocks the search thread inside its own message dispatch, so clicks and keys made meanwhile wait
// in the queue until the release. The time limit lets the thread go on if no release comes.
LRESULT CALLBACK HoldingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kHoldMessage) {
    SetEvent(sHeld);
    WaitForSingleObject(sRelease, 20000);
    return 0;
  }
  return CallWindowProcA(sDialogProc, window, message, wParam, lParam);
}

LRESULT CALLBACK WatchCreation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND && !sDialog) {
    auto* create = reinterpret_cast<CBT_CREATEWNDA*>(lParam);
    // Takes only the first window that is not a child; the dialog's controls and later windows
    // keep their own procedures.
    if (!(create->lpcs->style & WS_CHILD)) {
      sDialog = reinterpret_cast<HWND>(wParam);
      sDialogProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
          sDialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HoldingProc)));
      // Posted, not sent: sending would block the thread here, before the dialog is fully created.
      PostMessageA(sDialog, kHoldMessage, 0, 0);
    }
  }
  return CallNextHookEx(sHook, code, wParam, lParam);
}
}  // namespace

ScratchFolder::ScratchFolder(const std::string& name) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  m_path = std::string(temp) + name + "\\";
  // Clears what an interrupted earlier run may have left under the same name.
  RemoveTree(m_path);
  CreateDirectoryA(m_path.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() { RemoveTree(m_path); }

// Creates one level per pass: "one\two" makes "one\" and then "one\two\" below the scratch folder.
// Levels that already exist are kept, and an empty `relative` answers the scratch folder itself.
std::string ScratchFolder::Folder(const std::string& relative) const {
  std::string path = m_path;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find('\\', start);
    if (end == std::string::npos) end = relative.size();
    path += relative.substr(start, end - start) + "\\";
    CreateDirectoryA(path.c_str(), nullptr);
    start = end + 1;
  }
  return path;
}

void ScratchFolder::File(const std::string& relative) const {
  size_t slash = relative.rfind('\\');
  if (slash != std::string::npos) Folder(relative.substr(0, slash));
  WriteTextFile(m_path + relative, "setuplet test file\n");
}

void WriteTextFile(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // A failed ASSERT leaves only this function; the calling test runs on with the failure recorded.
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

HeldSearch::HeldSearch(const std::string& fileName, const std::string& startFolder, HWND parent)
    : m_fileName(fileName), m_startFolder(startFolder) {
  // The filler shows whether the search really wrote its answer, even an empty one.
  std::memset(m_found, 'x', sizeof m_found);
  // Both events are manual-reset and stay set, so releasing early or twice does no harm.
  sHeld = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  sRelease = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  sDialog = nullptr;
  m_call = new CallThread([this, parent] {
    // The hook covers just the calling thread, so it must be set on the thread that runs the
    // search.
    sHook = SetWindowsHookExA(WH_CBT, &WatchCreation, nullptr, GetCurrentThreadId());
    int32_t answer = Setuplet::Get().findApplication(parent, m_found, m_fileName.c_str(),
                                                     m_startFolder.c_str());
    UnhookWindowsHookEx(sHook);
    return answer;
  });
  // sDialog is read only after the event, by which time the search thread has written it; on a
  // timeout m_dialog stays null.
  if (WaitForSingleObject(sHeld, 10000) == WAIT_OBJECT_0) m_dialog = sDialog;
}

void HeldSearch::Release() { SetEvent(sRelease); }

HeldSearch::~HeldSearch() {
  // The release comes first so the search can end, and the events are closed last because the
  // search thread uses them.
  Release();
  delete m_call;
  CloseHandle(sHeld);
  CloseHandle(sRelease);
}

void ClearCancelFlag() {
  ScratchFolder folder("vkx-clear");
  folder.File("here.txt");
  char found[300];
  EXPECT_EQ(Setuplet::Get().findApplication(nullptr, found, "here.txt", folder.Path().c_str()), 1);
}

LibraryCopy::LibraryCopy(const std::string& name) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  m_path = std::string(temp) + name + ".dll";
  char original[MAX_PATH];
  GetModuleFileNameA(Setuplet::Get().module, original, sizeof original);
  EXPECT_TRUE(CopyFileA(original, m_path.c_str(), FALSE)) << m_path;
  m_update = BeginUpdateResourceA(m_path.c_str(), FALSE);
  EXPECT_NE(m_update, nullptr);
}

LibraryCopy::~LibraryCopy() {
  // The handle is still set only if Load() never ran; TRUE then discards the pending changes. The
  // module is freed next, since a loaded file cannot be deleted.
  if (m_update) EndUpdateResourceA(m_update, TRUE);
  if (m_library.module) FreeLibrary(m_library.module);
  DeleteFileA(m_path.c_str());
}

void LibraryCopy::BreakBitmap(UINT id) {
  // (Wine's resource update cannot take a resource out.)
  static const BYTE broken[40] = {};
  ReplaceResource(MAKEINTRESOURCEA(2) /* RT_BITMAP */, id, broken, sizeof broken);
}

void LibraryCopy::ReplaceResource(LPCSTR type, UINT id, const void* data, DWORD size) {
  EXPECT_TRUE(UpdateResourceA(m_update, type, MAKEINTRESOURCEA(id),
                              MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), const_cast<void*>(data),
                              size))
      << id;
}

const Setuplet& LibraryCopy::Load() {
  // A string-table block holds 16 strings, each a 16-bit length and its
  // UTF-16 characters; the block of string n is n / 16 + 1.
  HMODULE original = Setuplet::Get().module;
  // Strings can be replaced only by whole blocks, so each block with an edit is rebuilt once.
  // String 595 gives 595 / 16 = 37: strings 592 to 607 are written as block 38, with 595 at index
  // 3.
  std::map<UINT, bool> blocks;
  for (const auto& edit : m_strings) blocks[edit.first / 16] = true;
  for (const auto& block : blocks) {
    std::vector<WORD> data;
    for (UINT n = block.first * 16; n < block.first * 16 + 16; ++n) {
      std::wstring value;
      auto edit = m_strings.find(n);
      if (edit != m_strings.end()) {
        value.assign(edit->second.begin(), edit->second.end());
      } else {
        const wchar_t* resource = nullptr;
        // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself, which
        // need not end in a null; the length must be used.
        int length = LoadStringW(original, n, reinterpret_cast<LPWSTR>(&resource), 0);
        if (length > 0 && resource) value.assign(resource, size_t(length));
      }
      // An empty string still writes its zero length, which keeps the strings after it in their
      // places.
      data.push_back(WORD(value.size()));
      data.insert(data.end(), value.begin(), value.end());
    }
    EXPECT_TRUE(UpdateResourceA(m_update, MAKEINTRESOURCEA(6) /* RT_STRING */,
                                MAKEINTRESOURCEA(block.first + 1),
                                MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), data.data(),
                                DWORD(data.size() * sizeof(WORD))));
  }
  // FALSE writes the changes to the file, which must happen before it is loaded. Clearing the
  // handle keeps the destructor from ending the update again.
  EXPECT_TRUE(EndUpdateResourceA(m_update, FALSE));
  m_update = nullptr;
  m_library = Setuplet::Load(m_path);
  return m_library;
}
