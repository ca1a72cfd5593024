/*
 * Moves a file's bytes between disk and memory with Win32 calls, reading in place but writing by
 * way of a temporary file. The constructor hands the object to the descriptor, and Open prepares
 * the handle and, for writing, both names. Write keeps the first failure in mWriteError, which
 * Close consults to choose between moving the temporary file into place and deleting it. Until
 * Close has run, the named file still holds its old content.
 */
#include "FileData.h"

#include <cstring>

#include "FileDescriptor.h"
#include "MemoryMgr.h"
#include "SystemInfo.h"

const HANDLE FileOpen::kInvalidRefNum = INVALID_HANDLE_VALUE;

namespace {
constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;

// The folder of a path, for the file written beside it, into a buffer of at
// least 256 bytes.
void FolderOf(const char* path, char* folder) {
  // The last separator of either kind ends the folder: "a\b/c.txt" gives "a\b", "\c.txt" keeps its
  // "\", "D:c.txt" gives "D:", and a bare "c.txt" gives ".".
  const char* slash = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') slash = p;
  }
  size_t length;
  if (slash == nullptr) {
    if (path[0] != '\0' && path[1] == ':') {
      length = 2;
    } else {
      std::strcpy(folder, ".");
      return;
    }
  } else {
    length = slash == path ? 1 : size_t(slash - path);
  }
  std::memcpy(folder, path, length);
  folder[length] = '\0';
}
}  // namespace

FileData::FileData(FileDescriptor& file, OpenType type)
    : FileOpen(type), mTarget(nullptr), mTempPath(nullptr), mWriteError(noErr) {
  file.Open(*this);
}

// The result of Close is lost here, so a writer that must know whether the file was replaced calls
// Close itself first; the second call then finds no open file and does nothing.
FileData::~FileData() { Close(); }

void FileData::DropNames() {
  if (mTarget != nullptr) DisposePtr(mTarget);
  if (mTempPath != nullptr) DisposePtr(mTempPath);
  mTarget = nullptr;
  mTempPath = nullptr;
}

bool FileData::Open(ConstStringPtr path) {
  char name[256];
  p2cstrcpy(name, path);
  if (mOpenType == kReadType) {
    mFile = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, kFlags, nullptr);
    return mFile != kInvalidRefNum;
  }
  DropNames();
  // Both names first: once the new file exists, nothing more can fail.
  mTarget = NewPtr(int32_t(sizeof name));
  mTempPath = NewPtr(MAX_PATH);
  if (mTarget == nullptr || mTempPath == nullptr) {
    DropNames();
    return false;
  }
  std::strcpy(mTarget, name);
  char folder[sizeof name];
  FolderOf(name, folder);
  // With 0 as its number, the call also creates the empty file, so a failed open below has to
  // delete it.
  if (GetTempFileNameA(folder, "vkx", 0, mTempPath) == 0) {
    DropNames();
    return false;
  }
  mFile = CreateFileA(mTempPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, kFlags, nullptr);
  if (mFile == kInvalidRefNum) {
    DeleteFileA(mTempPath);
    DropNames();
    return false;
  }
  mWriteError = noErr;
  return true;
}

OSErr FileData::Close() {
  if (mFile == kInvalidRefNum) return noErr;
  OSErr result = noErr;
  if (mOpenType != kReadType && !FlushFileBuffers(mFile) && mWriteError == noErr) mWriteError = ioErr;
  // The handle goes before the move, since the file was opened without sharing and could not be
  // renamed while open.
  CloseHandle(mFile);
  mFile = kInvalidRefNum;
  if (mTempPath != nullptr) {
    result = mWriteError;
    if (result == noErr &&
        !MoveFileExA(mTempPath, mTarget, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      result = ioErr;
    }
    if (result != noErr) DeleteFileA(mTempPath);
    DropNames();
  }
  return result;
}

int32_t FileData::Measure() const {
  if (mFile == kInvalidRefNum) return 0;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(mFile, &size) || size.QuadPart > INT32_MAX) return 0;
  return int32_t(size.QuadPart);
}

OSErr FileData::Read(void* buffer, int32_t count) {
  if (mFile == kInvalidRefNum) return notOpenErr;
  if (count < 0) return ioErr;
  DWORD done = 0;
  // ReadFile succeeds at the end of a file with fewer bytes, so the count is compared too.
  if (!ReadFile(mFile, buffer, DWORD(count), &done, nullptr) || done != DWORD(count)) return ioErr;
  return noErr;
}

OSErr FileData::Write(const void* buffer, int32_t count) {
  if (mFile == kInvalidRefNum) return notOpenErr;
  DWORD done = 0;
  OSErr err = noErr;
  if (count < 0 || !WriteFile(mFile, buffer, DWORD(count), &done, nullptr) || done != DWORD(count)) err = ioErr;
  if (err != noErr && mWriteError == noErr) mWriteError = err;
  return err;
}

// Reading starts at the current position, so after an earlier Read the full size is no longer
// available and the answer is ioErr.
Handle FileData::GetContent(OSErr* error) {
  if (error != nullptr) *error = noErr;
  const int32_t size = Measure();
  if (size <= 0) return nullptr;
  Handle h = NewHandle(size);
  if (h == nullptr || *h == nullptr) {
    DisposeHandle(h);
    if (error != nullptr) *error = memFullErr;
    return nullptr;
  }
  // A file that does not read whole is not data.
  OSErr err = Read(*h, size);
  if (err != noErr) {
    DisposeHandle(h);
    if (error != nullptr) *error = err;
    return nullptr;
  }
  return h;
}

OSErr FileData::SetContent(Handle h) {
  if (h == nullptr) return noErr;
  return Write(*h, GetHandleSize(h));
}
