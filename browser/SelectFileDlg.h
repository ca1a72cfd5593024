// The file dialogs: SelectFileDlg asks the user for a file with the Win32
// common open or save dialog, starting in the folder used last for that kind
// of file, and remembers the folder chosen: for the rest of the process, and
// for later runs as the default value of the kind's key under
// HKEY_CLASSES_ROOT (FileDescriptor::kMediaPathKey or kSettingsPathKey).
// CPreviewFileDialog wraps the dialog call itself.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

#include <commdlg.h>

#include "FileDescriptor.h"
#include "MacTypes.h"

class SelectFileDlg {
 public:
  enum SelectType : uint8_t { kOpenDialog = 0, kSaveDialog = 1 };

  // The filter is the string `filterId` of the executable's string table
  // (items separated by '|'); its default extension the string after it.
  SelectFileDlg(HWND owner, SelectType type, int16_t filterId, DlgFileType kind);

  // Runs the dialog. The path (a handle holding a length-prefixed path, or
  // null) proposes the name, and its folder, when it has one, becomes the
  // kind's folder (kept even when the user cancels); a '/' in the name that
  // is not its first character becomes '-'. Answers true when the user
  // chose a file: the handle is then a new one holding the chosen path, and
  // the kind's folder, in the process and in the registry, is the chosen
  // file's folder. Answers false, the handle as it was, when the user
  // cancelled, or the user is told why: the dialog failed
  // (CPreviewFileDialog), the chosen path is longer than 255 characters (the
  // system's text for ERROR_FILENAME_EXCED_RANGE, "VKX API Error") or no
  // memory could be had for the new handle (the memory alert).
  bool Query(Handle& path);

  // The save dialog of settings files (filter FileExtensions::Settings) on
  // the path, as FileDescriptor::QuerySaveName runs it.
  static bool AskSaveName(HWND owner, Handle& path, DlgFileType kind);
  // Makes AskSaveName the dialog of FileDescriptor::QuerySaveName.
  static void InstallSaveDialog() { FileDescriptor::sSaveDialog = &AskSaveName; }

  // Forgets the folders remembered in this process (for tests): the next
  // dialog of each kind starts from the registry again.
  static void ResetRememberedFolders();

  // How the file dialogs' library is loaded: LoadLibraryA unless a test sets
  // a loader of its own (null: LoadLibraryA again). Setting one forgets the
  // library loaded so far, so the next dialog loads it through the loader.
  // Answers the loader it replaces.
  typedef HMODULE (*LibraryLoader)(const char* name);
  static LibraryLoader SetLibraryLoader(LibraryLoader loader);

 private:
  SelectType mSelectType;
  int16_t mFilterId;
  HWND mOwner;
  DlgFileType mFileKind;
};

class CPreviewFileDialog {
 public:
  enum : int32_t { kFileNameSize = 260 };

  // Turns every '|' of the filter into a NUL, in the caller's text, so the
  // text must end in "||" to end the list with two NULs. The text, the
  // default extension and the initial folder (SetInitialFolder) must outlive
  // DoModal.
  CPreviewFileDialog(SelectFileDlg::SelectType type, const char* fileName, const char* defaultExtension,
                     char* filter, HWND owner);
  virtual ~CPreviewFileDialog();
  CPreviewFileDialog(const CPreviewFileDialog&) = delete;
  CPreviewFileDialog& operator=(const CPreviewFileDialog&) = delete;

  // Runs the dialog, modal to the owner, which is disabled meanwhile; the
  // window that had the focus gets it back. Answers IDOK (1) when the user
  // chose a file, else IDCANCEL (2), also when the file dialogs' library
  // (loaded by the first dialog that has it) or its functions cannot be had,
  // and when the dialog fails for another reason than the user's cancel
  // (the library's account of it, CommDlgExtendedError, is not 0): the user
  // is shown why ("VKX API Error": the system's text when the library or its
  // functions cannot be had, the dialogs' own figure as "Error N" when a
  // dialog fails); a library that did not load is loaded again by the next
  // dialog.
  virtual int DoModal();
  // Hooks of the dialog, which installs none: never called.
  virtual void OnInitDone() {}
  virtual void OnFileNameChange() {}
  virtual void OnFolderChange() {}
  virtual void OnTypeChange() {}

  // After IDOK, the chosen file's full path.
  const char* GetFileName() const { return mFileName; }
  // Where the file name starts in GetFileName (its folder ends before).
  int32_t GetFileNameOffset() const { return mRecord.nFileOffset; }
  // The folder the dialog starts in (null: the system's choice).
  void SetInitialFolder(const char* folder) { mRecord.lpstrInitialDir = folder; }
  const OPENFILENAMEA& GetRecord() const { return mRecord; }

 private:
  OPENFILENAMEA mRecord;
  uint32_t mOpenFile;
  char mFileName[kFileNameSize];
};
