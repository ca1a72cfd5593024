#include "CDirectoryIterator.h"

#include <cstring>
#include <exception>

const char* const CDirectoryIterator::kCannedEffectExtension = ".vkx";

namespace {

bool EndsWith(const char* name, const char* extension) {
  const size_t n = std::strlen(name), e = std::strlen(extension);
  return n >= e && lstrcmpiA(name + n - e, extension) == 0;
}

}  // namespace

CDirectoryIterator::CDirectoryIterator(FileDescriptor folder, IteratorType kind, const char* extension,
                                       uint32_t fileType, int32_t depth, char blockChar)
    : mKind(kind),
      mFolder(folder),
      mExtension(extension),
      mBlockChar(blockChar),
      mFileType(fileType),
      mDepth(depth),
      mSubWalker(nullptr),
      mSearch(nullptr),
      mEntryWaiting(false) {
  std::memset(&mFindData, 0, sizeof mFindData);
  // A folder without a path (also a copy that found no memory) names no
  // folder: searching "\*" would walk the root of the current drive.
  if (!mFolder.IsValid()) return;
  mFolder.SetCurrentDirectoryA();
  mFolder.GetFullPathNameA(mPrefix);
  if (mPrefix.empty()) return;
  if (mPrefix.back() != '\\') mPrefix += '\\';
  HANDLE search = FindFirstFileA((mPrefix + "*").c_str(), &mFindData);
  if (search != INVALID_HANDLE_VALUE) {
    mSearch = search;
    mEntryWaiting = true;
  }
}

CDirectoryIterator::~CDirectoryIterator() {
  DeleteSubWalker();
  if (mSearch != nullptr) FindClose(mSearch);
}

void CDirectoryIterator::DeleteSubWalker() {
  delete mSubWalker;
  mSubWalker = nullptr;
}

bool CDirectoryIterator::ReadEntry() {
  if (mEntryWaiting) {
    mEntryWaiting = false;
    return true;
  }
  return FindNextFileA(mSearch, &mFindData) != FALSE;
}

bool CDirectoryIterator::Acceptable(FileDescriptor& entry) const {
  const char* name = mFindData.cFileName;
  // The folder itself and its parent, wherever the search gives them (a
  // drive's root folder has neither).
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  if (mBlockChar != kNoBlockChar && name[0] == mBlockChar) return false;
  if (mFindData.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) return false;
  const bool folder = (mFindData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!folder && mExtension != nullptr && mExtension[0] != 0 && !EndsWith(name, mExtension)) return false;
  char path[MAX_PATH];
  const DWORD n = GetFullPathNameA((mPrefix + name).c_str(), sizeof path, path, nullptr);
  // A descriptor holds 255 characters: a longer path would name another file.
  if (n == 0 || n > 255) return false;
  entry = FileDescriptor(path);
  return true;
}

CDirectoryIterator* CDirectoryIterator::MakeSubWalker(const FileDescriptor& folder) const {
  return new CDirectoryIterator(folder, mKind, mExtension, mFileType, mDepth - 1, mBlockChar);
}

bool CDirectoryIterator::Next(FileDescriptor& entry) {
  if (mSubWalker != nullptr) {
    if (mSubWalker->Next(entry)) return true;
    DeleteSubWalker();
  }
  if (mSearch == nullptr) return false;
  mFolder.SetCurrentDirectoryA();

  bool found = false;
  bool folder = false;
  while (!found && ReadEntry()) {
    if (!Acceptable(entry)) continue;
    folder = (mFindData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (mKind == kFilesAndFolders || (mKind == kFolders) == folder) {
      found = true;
    } else if (mKind == kFiles && folder && mDepth > 0) {
      // The files of a sub-folder come where the sub-folder comes.
      try {
        mSubWalker = MakeSubWalker(entry);
        found = mSubWalker->Next(entry);
      } catch (const std::exception&) {
        found = false;
      }
      if (!found) {
        DeleteSubWalker();
        mFolder.SetCurrentDirectoryA();
      }
      folder = false;
    }
  }
  // A folder comes before its content.
  if (found && folder && mDepth > 0) mSubWalker = MakeSubWalker(entry);
  return found;
}
