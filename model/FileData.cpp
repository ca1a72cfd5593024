#include "FileData.h"

#include "FileDescriptor.h"
#include "MemoryMgr.h"
#include "SystemInfo.h"

const HANDLE FileOpen::kInvalidRefNum = INVALID_HANDLE_VALUE;

namespace {
constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;

// The folder of a path, for the file written beside it.
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) {
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return ".";
  }
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}
}  // namespace

FileData::FileData(FileDescriptor& file, OpenType type) : FileOpen(type), mWriteError(noErr) { file.Open(*this); }

FileData::~FileData() { Close(); }

bool FileData::Open(ConstStringPtr path) {
  char name[256];
  p2cstrcpy(name, path);
  if (mOpenType == kReadType) {
    mFile = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, kFlags, nullptr);
    return mFile != kInvalidRefNum;
  }
  char temp[MAX_PATH];
  if (GetTempFileNameA(FolderOf(name).c_str(), "vkx", 0, temp) == 0) return false;
  mFile = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, kFlags, nullptr);
  if (mFile == kInvalidRefNum) {
    DeleteFileA(temp);
    return false;
  }
  mTarget = name;
  mTempPath = temp;
  mWriteError = noErr;
  return true;
}

OSErr FileData::Close() {
  if (mFile == kInvalidRefNum) return noErr;
  OSErr result = noErr;
  if (mOpenType != kReadType && !FlushFileBuffers(mFile) && mWriteError == noErr) mWriteError = ioErr;
  CloseHandle(mFile);
  mFile = kInvalidRefNum;
  if (!mTempPath.empty()) {
    result = mWriteError;
    if (result == noErr &&
        !MoveFileExA(mTempPath.c_str(), mTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      result = ioErr;
    }
    if (result != noErr) DeleteFileA(mTempPath.c_str());
    mTempPath.clear();
    mTarget.clear();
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
