// Walks the entries of one folder and hands them out one at a time as
// FileDescriptors holding their full paths: files, folders or both, going
// down into sub-folders to a given depth, passing over "." and "..", hidden
// entries and entries whose name starts with a blocking character. Entries
// come in the order the file system's search gives them.
//
// The walker makes the folder it reads the process's current directory; the
// set-up application restores the directory it found when set-up ends.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

#include "FileDescriptor.h"

class CDirectoryIterator {
 public:
  enum IteratorType : uint8_t { kFiles = 0, kFolders = 1, kFilesAndFolders = 2 };

  // The extension of prepared-effect files, and the blocking character that
  // blocks nothing.
  static const char* const kCannedEffectExtension;
  static constexpr char kNoBlockChar = 0;

  // Starts the search of the folder. The extension (not copied; may be null)
  // restricts the files yielded to names that end in it, whatever the case;
  // folders are yielded whatever their names. The file type is kept for the
  // walkers of sub-folders. Depth 0 walks this folder only; in file mode the
  // files of sub-folders come where each sub-folder comes in the search, in
  // the other modes a folder comes before its content. A folder that cannot
  // be searched, or a descriptor without a path, yields nothing.
  CDirectoryIterator(FileDescriptor folder, IteratorType kind, const char* extension, uint32_t fileType,
                     int32_t depth, char blockChar);
  virtual ~CDirectoryIterator();
  CDirectoryIterator(const CDirectoryIterator&) = delete;
  CDirectoryIterator& operator=(const CDirectoryIterator&) = delete;

  // True with the next entry in `entry`; false when there is none (`entry`
  // may then hold an entry that was passed over).
  bool Next(FileDescriptor& entry);

 private:
  // Reads the next entry of the search into the find data.
  bool ReadEntry();
  // Whether the entry in the find data is one to look at, and its full path.
  bool Acceptable(FileDescriptor& entry) const;
  // A walker of the sub-folder one level down.
  CDirectoryIterator* MakeSubWalker(const FileDescriptor& folder) const;
  void DeleteSubWalker();

  IteratorType mKind;
  FileDescriptor mFolder;
  const char* mExtension;
  char mBlockChar;
  uint32_t mFileType;
  int32_t mDepth;
  CDirectoryIterator* mSubWalker;  // owned; only while a sub-folder is walked
  WIN32_FIND_DATAA mFindData;
  HANDLE mSearch;          // 0 when the search could not start
  bool mEntryWaiting;      // the find data holds an entry not looked at yet
  std::string mPrefix;     // the folder's path with its trailing backslash
};
