// Folders and files the tests make, and the search held at its first pause.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "Driver.h"

// A fresh folder below the temporary folder, ending in a backslash, removed
// with all it holds at the end of the test.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name);
  ~ScratchFolder();
  const std::string& Path() const { return m_path; }
  // Makes a sub-folder (and the folders above it) and answers its path with
  // a trailing backslash.
  std::string Folder(const std::string& relative) const;
  void File(const std::string& relative) const;

 private:
  std::string m_path;
};

void WriteTextFile(const std::string& path, const std::string& bytes);

// Runs FindApplication on a thread of its own and stops the search at its
// first pause (the first pump of the thread's messages), with the search
// dialog up, until Release().
class HeldSearch {
 public:
  // `parent` owns the search dialog.
  HeldSearch(const std::string& fileName, const std::string& startFolder, HWND parent = nullptr);
  ~HeldSearch();
  // The search dialog while the search is held; nullptr if it never held.
  HWND Dialog() const { return m_dialog; }
  void Release();
  int32_t Result() { return m_call->Result(); }
  const char* Found() const { return m_found; }
  CallThread& Call() { return *m_call; }

 private:
  std::string m_fileName, m_startFolder;
  char m_found[300];
  HWND m_dialog = nullptr;
  CallThread* m_call = nullptr;
};

// Clears the library's cancel flag: a search that finds its file at once.
void ClearCancelFlag();

// A copy of the library with some of its resources taken out or changed,
// loaded beside the original (its own module, its own state).
class LibraryCopy {
 public:
  explicit LibraryCopy(const std::string& name);
  ~LibraryCopy();
  // Puts a picture in place of the bitmap that cannot be loaded.
  void BreakBitmap(UINT id);
  // Puts `size` bytes in place of a resource.
  void ReplaceResource(LPCSTR type, UINT id, const void* data, DWORD size);
  // An empty text takes the string out.
  void SetString(UINT id, const std::string& text) { m_strings[id] = text; }
  // Writes the changes and loads the copy.
  const Setuplet& Load();

 private:
  std::string m_path;
  HANDLE m_update = nullptr;
  std::map<UINT, std::string> m_strings;
  Setuplet m_library;
};
