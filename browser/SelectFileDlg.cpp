#include "SelectFileDlg.h"

#include <atomic>
#include <cstring>

#include "Alerts.h"
#include "LException.h"
#include "LString.h"
#include "MemoryMgr.h"
#include "ResourceImp.h"
#include "SystemInfo.h"
#include "WindowsImp.h"
#include "XCallLock.h"

namespace {

// The folder used last for one kind of file, for the life of the process;
// until it has been read, the registry's value for the kind stands.
struct RememberedFolder {
  std::string folder;  // with its trailing backslash
  bool notYetRead = true;
};
RememberedFolder sRemembered[2];  // media files, settings files

RememberedFolder& RememberedFor(DlgFileType kind) { return sRemembered[kind == kMediaFileType ? 0 : 1]; }

const char* RegistryKeyFor(DlgFileType kind) {
  return kind == kMediaFileType ? FileDescriptor::kMediaPathKey : FileDescriptor::kSettingsPathKey;
}

enum : int32_t { kStringBufferSize = 1024 };

// A string of the string table into a buffer of kStringBufferSize
// characters whose last two always stay NUL, so a filter list cut short
// still ends in two NULs.
void LoadTableString(int16_t id, char* buffer) {
  std::memset(buffer, 0, kStringBufferSize);
  LoadStringA(GetResourceInstance(), UINT(uint16_t(id)), buffer, kStringBufferSize - 1);
}

// Records the folder as the kind's default value in the registry; a failure
// is not reported.
void RecordFolder(DlgFileType kind, const std::string& folder) {
  HKEY key = nullptr;
  char noClass[] = "";
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, RegistryKeyFor(kind), 0, noClass, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()), DWORD(folder.size() + 1));
  RegCloseKey(key);
}

// The file dialogs' library is loaded when a dialog first opens, not with
// the program: it brings the common controls and the shell with it, which
// took most of a loaded program's first call (a render needs none of them).
// Their attach code needs the window system, so it is brought up on this
// thread first: under the loader's lock it would wait for a host thread that
// is bringing up its own first window and needs that lock next. The library
// is kept once it loads; a load that fails is shown to the user and tried
// again by the next dialog.
SelectFileDlg::LibraryLoader sLoadLibrary = nullptr;
std::atomic<HMODULE> sDialogLibrary{nullptr};

// Where a failure of the dialogs is shown from (PostAPIErrorMessage): the
// library, one of its functions, a dialog that failed, or a chosen path
// too long to be kept.
enum : int { kLoadSite = 1, kFunctionSite = 2, kDialogSite = 3, kLongPathSite = 4 };

typedef BOOL(WINAPI* FileDialogFn)(LPOPENFILENAMEA);
typedef DWORD(WINAPI* DialogFailureFn)();

// The dialog's function and the library's account of why a dialog answered
// FALSE; false, the failure shown, when the library or either function
// cannot be had.
bool FileDialogFunctions(bool open, FileDialogFn& dialog, DialogFailureFn& failure) {
  HMODULE library = sDialogLibrary.load();
  if (library == nullptr) {
    GetDesktopWindow();
    library = sLoadLibrary != nullptr ? sLoadLibrary("comdlg32.dll") : LoadLibraryA("comdlg32.dll");
    if (library == nullptr) {
      PostAPIErrorMessage(GetLastError(), "SelectFileDlg", kLoadSite);
      return false;
    }
    // Another thread's load of the same library is the same module.
    sDialogLibrary.store(library);
  }
  dialog = reinterpret_cast<FileDialogFn>(
      reinterpret_cast<void*>(GetProcAddress(library, open ? "GetOpenFileNameA" : "GetSaveFileNameA")));
  failure = dialog == nullptr ? nullptr
                              : reinterpret_cast<DialogFailureFn>(
                                    reinterpret_cast<void*>(GetProcAddress(library, "CommDlgExtendedError")));
  if (failure == nullptr) {
    PostAPIErrorMessage(GetLastError(), "SelectFileDlg", kFunctionSite);
    return false;
  }
  return true;
}

}  // namespace

SelectFileDlg::SelectFileDlg(HWND owner, SelectType type, int16_t filterId, DlgFileType kind)
    : mSelectType(type), mFilterId(filterId), mOwner(owner), mFileKind(kind) {}

bool SelectFileDlg::AskSaveName(HWND owner, Handle& path, DlgFileType kind) {
  SelectFileDlg dialog(owner, kSaveDialog, FileExtensions::Settings, kind);
  return dialog.Query(path);
}

void SelectFileDlg::ResetRememberedFolders() {
  for (RememberedFolder& r : sRemembered) r = RememberedFolder();
}

SelectFileDlg::LibraryLoader SelectFileDlg::SetLibraryLoader(LibraryLoader loader) {
  const LibraryLoader previous = sLoadLibrary;
  sLoadLibrary = loader;
  sDialogLibrary.store(nullptr);
  return previous;
}

bool SelectFileDlg::Query(Handle& path) {
  char filter[kStringBufferSize];
  char extension[kStringBufferSize];
  LoadTableString(mFilterId, filter);
  LoadTableString(int16_t(mFilterId + 1), extension);
  RememberedFolder& remembered = RememberedFor(mFileKind);

  // The name proposed; its folder is the kind's folder from now on.
  std::string name;
  if (path != nullptr && *path != nullptr) {
    name.assign(*path + 1, size_t(static_cast<uint8_t>(**path)));
    const size_t slash = name.rfind('\\');
    if (slash != std::string::npos) {
      remembered.folder = name.substr(0, slash + 1);
      remembered.notYetRead = false;
      name.erase(0, slash + 1);
    }
    const size_t forward = name.find('/');
    if (forward != std::string::npos && forward > 0) name[forward] = '-';
  }

  CPreviewFileDialog dialog(mSelectType, name.c_str(), extension, filter, mOwner);
  if (remembered.notYetRead) {
    Str255 folder;
    if (mFileKind == kMediaFileType) FileDescriptor::GetMediaPath(folder);
    else FileDescriptor::GetSettingsPath(folder);
    P2CString(folder, remembered.folder);
    remembered.notYetRead = false;
  }
  dialog.SetInitialFolder(remembered.folder.empty() ? nullptr : remembered.folder.c_str());
  if (dialog.DoModal() != IDOK) return false;

  // A length-prefixed path holds 255 characters: a longer one would name
  // another file.
  const std::string chosen = dialog.GetFileName();
  if (chosen.size() > 255) {
    PostAPIErrorMessage(ERROR_FILENAME_EXCED_RANGE, "SelectFileDlg", kLongPathSite);
    return false;
  }
  const size_t offset = size_t(dialog.GetFileNameOffset());
  remembered.folder = chosen.substr(0, offset <= chosen.size() ? offset : chosen.size());
  RecordFolder(mFileKind, remembered.folder);

  // The old path goes only once the new one has its memory.
  Handle chosenPath = NewHandle(int32_t(chosen.size()) + 1);
  if (chosenPath == nullptr || *chosenPath == nullptr) {
    DisposeHandle(chosenPath);
    DoPostMemoryAlert();
    return false;
  }
  c2pstrcpy(reinterpret_cast<StringPtr>(*chosenPath), chosen.c_str());
  DisposeHandle(path);
  path = chosenPath;
  return true;
}

CPreviewFileDialog::CPreviewFileDialog(SelectFileDlg::SelectType type, const char* fileName,
                                       const char* defaultExtension, char* filter, HWND owner)
    : mOpenFile(type == SelectFileDlg::kOpenDialog ? 1 : 0) {
  std::memset(mFileName, 0, sizeof mFileName);
  if (fileName != nullptr) lstrcpynA(mFileName, fileName, kFileNameSize);
  for (char* c = filter; c != nullptr && *c != 0; ++c) {
    if (*c == '|') *c = 0;
  }
  std::memset(&mRecord, 0, sizeof mRecord);
  // The record of this platform (the 32-bit record is smaller).
  mRecord.lStructSize = sizeof(OPENFILENAMEA);
  mRecord.hwndOwner = owner;
  mRecord.hInstance = GetResourceInstance();
  mRecord.lpstrFilter = filter;
  mRecord.lpstrFile = mFileName;
  mRecord.nMaxFile = kFileNameSize;
  mRecord.lpstrDefExt = defaultExtension;
  mRecord.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  if (mOpenFile) mRecord.Flags |= OFN_FILEMUSTEXIST;
}

CPreviewFileDialog::~CPreviewFileDialog() = default;

int CPreviewFileDialog::DoModal() {
  HWND focus = GetFocus();
  HWND owner = mRecord.hwndOwner;
  const bool disabled = owner != nullptr && IsWindowEnabled(owner);
  BOOL chosen;
  {
    // The dialog is a loop of Windows' own that waits for the user, and the
    // owner may be a window of another thread: the program's lock is let go.
    StCallUnlocked unlocked;
    if (disabled) EnableWindow(owner, FALSE);
    FileDialogFn dialog = nullptr;
    DialogFailureFn failure = nullptr;
    DWORD failed = 0;
    chosen = FALSE;
    if (FileDialogFunctions(mOpenFile, dialog, failure)) {
      chosen = dialog(&mRecord);
      // A dialog that answers FALSE was cancelled by the user only when the
      // library has no failure to tell of.
      if (!chosen) failed = failure();
    }
    if (disabled) EnableWindow(owner, TRUE);
    // The dialogs' own figure, not a system error code.
    if (failed != 0) PostAPIErrorMessage(failed, "SelectFileDlg", kDialogSite, false);
  }
  if (focus != nullptr && IsWindow(focus)) FocusSystemWindow(focus);
  return chosen ? IDOK : IDCANCEL;
}
