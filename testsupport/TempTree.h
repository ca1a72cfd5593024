// A folder tree of the tests under the temporary folder, removed with
// everything in it (hidden entries included) when the test ends.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

class TempTree {
 public:
  explicit TempTree(const char* name) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    char full[MAX_PATH];
    GetFullPathNameA((std::string(temp) + "vkx_" + std::to_string(GetCurrentProcessId()) + "_" + name).c_str(),
                     sizeof full, full, nullptr);
    mPath = full;
    Remove(mPath);
    CreateDirectoryA(mPath.c_str(), nullptr);
  }
  ~TempTree() {
    // The walker may have left the current directory inside the tree.
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    SetCurrentDirectoryA(temp);
    Remove(mPath);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& Path() const { return mPath; }
  std::string operator/(const std::string& relative) const { return mPath + "\\" + relative; }

  // A folder, or a file holding the bytes, at the path relative to the tree
  // (its folders must exist); answers its full path.
  std::string AddFolder(const std::string& relative) const {
    std::string path = *this / relative;
    CreateDirectoryA(path.c_str(), nullptr);
    return path;
  }
  std::string AddFile(const std::string& relative, const std::string& bytes = "") const {
    return AddFile(relative, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  std::string AddFile(const std::string& relative, const std::vector<uint8_t>& bytes) const {
    std::string path = *this / relative;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    if (!bytes.empty()) WriteFile(f, bytes.data(), DWORD(bytes.size()), &done, nullptr);
    CloseHandle(f);
    return path;
  }
  void Hide(const std::string& relative) const {
    std::string path = *this / relative;
    SetFileAttributesA(path.c_str(), GetFileAttributesA(path.c_str()) | FILE_ATTRIBUTE_HIDDEN);
  }

  // The names in a folder in the order the system's search gives them.
  static std::vector<std::string> SearchOrder(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((folder + (folder.back() == '\\' ? "*" : "\\*")).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.push_back(data.cFileName);
    while (FindNextFileA(search, &data));
    FindClose(search);
    return names;
  }

 private:
  static void Remove(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL | (attributes & FILE_ATTRIBUTE_DIRECTORY));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      DeleteFileA(path.c_str());
      return;
    }
    for (const std::string& name : SearchOrder(path)) {
      if (name != "." && name != "..") Remove(path + "\\" + name);
    }
    RemoveDirectoryA(path.c_str());
  }

  std::string mPath;
};
