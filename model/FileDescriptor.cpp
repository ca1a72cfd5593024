#include "FileDescriptor.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "FileData.h"
#include "LString.h"
#include "MemoryMgr.h"
#include "SettingsStream.h"
#include "SystemInfo.h"

const char* const FileDescriptor::kSettingsPathKey = "Velko.FX\\DefaultSettingsPath";
const char* const FileDescriptor::kMediaPathKey = "Velko.FX\\DefaultMediaPath";
const char* const FileDescriptor::kPreparedEffectsKey = "Velko.Travine\\DefaultMediaPath";

namespace {
// The record's kinds: 2 a path; 1 the old form (volume, folder id and name).
constexpr int16_t kPathKind = 2;
constexpr int16_t kOldFormKind = 1;
constexpr int32_t kOldNameBytes = 64;

// Where the file name begins and where its extension begins (at the last dot
// after the name's start, else the end), as _splitpath splits a path.
void SplitName(ConstStringPtr path, uint8_t* nameStart, uint8_t* extStart) {
  const uint8_t length = path[0];
  uint8_t start = 0;
  for (uint8_t i = 0; i < length; ++i) {
    char c = char(path[1 + i]);
    if (c == '\\' || c == '/' || c == ':') start = uint8_t(i + 1);
  }
  uint8_t ext = length;
  for (uint8_t i = start; i < length; ++i) {
    if (path[1 + i] == '.') ext = i;
  }
  *nameStart = start;
  *extStart = ext;
}

// The folder caches, kept for the life of the process.
std::string sSettingsFolder;
std::string sMediaFolder;
std::map<std::string, std::string> sKeyFolders;

// The default value (REG_SZ) of a key under HKEY_CLASSES_ROOT into the cache;
// the cache is emptied when the value cannot be read.
void LookUpFolder(const char* key, std::string& cache, unsigned char* out) {
  out[0] = 0;
  if (cache.empty()) {
    HKEY hk = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &hk) != ERROR_SUCCESS) return;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(hk, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
      std::string value(size_t(size) + 1, '\0');
      DWORD got = size;
      if (RegQueryValueExA(hk, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(&value[0]), &got) ==
              ERROR_SUCCESS &&
          type == REG_SZ && got <= size) {
        value.resize(std::strlen(value.c_str()));
        cache = value;
      } else {
        cache.clear();
      }
    }
    RegCloseKey(hk);
  }
  c2pstrcpy(out, cache.c_str());
}
}  // namespace

FileDescriptor::FileDescriptor(const char* path) : mPath(nullptr) {
  Str255 p;
  c2pstrcpy(p, path);
  SetPath(p);
}

FileDescriptor::FileDescriptor(ConstStringPtr path) : mPath(nullptr) { SetPath(path); }

FileDescriptor::FileDescriptor(const FileDescriptor& other) : mPath(nullptr) { *this = other; }

FileDescriptor::~FileDescriptor() { Clear(); }

FileDescriptor& FileDescriptor::operator=(const FileDescriptor& other) {
  if (this == &other) return *this;
  Clear();
  if (other.mPath != nullptr) {
    Handle copy = other.mPath;
    if (HandToHand(&copy) == noErr && copy != other.mPath) mPath = copy;
  }
  return *this;
}

void FileDescriptor::Clear() {
  DisposeHandle(mPath);
  mPath = nullptr;
}

void FileDescriptor::SetPath(ConstStringPtr path) {
  Clear();
  Handle h = NewHandle(int32_t(path[0]) + 1);
  if (h == nullptr || *h == nullptr) {
    DisposeHandle(h);
    return;
  }
  std::memcpy(*h, path, size_t(path[0]) + 1);
  mPath = h;
}

bool operator==(const FileDescriptor& a, const FileDescriptor& b) {
  if (a.mPath == b.mPath) return true;
  if (a.mPath == nullptr || b.mPath == nullptr) return false;
  return ComparePStr(reinterpret_cast<ConstStringPtr>(*a.mPath), reinterpret_cast<ConstStringPtr>(*b.mPath));
}

void FileDescriptor::GetFullPathNameA(unsigned char* out) const {
  out[0] = 0;
  if (mPath != nullptr) PStringCopy(reinterpret_cast<ConstStringPtr>(*mPath), out);
}

void FileDescriptor::GetFullPathNameA(std::string& out) const {
  Str255 p;
  GetFullPathNameA(p);
  P2CString(p, out);
}

void FileDescriptor::GetName(unsigned char* out) const {
  Str255 path;
  GetFullPathNameA(path);
  uint8_t start = 0, ext = 0;
  SplitName(path, &start, &ext);
  out[0] = uint8_t(ext - start);
  std::memmove(out + 1, path + 1 + start, out[0]);
}

void FileDescriptor::SetCurrentDirectoryA() const {
  std::string path;
  GetFullPathNameA(path);
  ::SetCurrentDirectoryA(path.c_str());
}

bool FileDescriptor::Exists() const {
  if (mPath == nullptr) return false;
  std::string path;
  GetFullPathNameA(path);
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FileDescriptor::Open(FileOpen& opener) {
  Str255 path;
  GetFullPathNameA(path);
  if (path[0] == 0) return false;
  if (!opener.Open(path) && opener.GetOpenType() == FileOpen::kReadType) {
    // Not where the path says: the file of that name in the default media
    // folder, when there is one.
    Str255 fallback;
    GetMediaPath(fallback);
    if (fallback[0] != 0) {
      uint8_t start = 0, ext = 0;
      SplitName(path, &start, &ext);
      // "\" and the name, at most 255 characters: a name of 255 characters
      // without a separator (a path from a settings stream) is cut.
      const int32_t nameLength = std::min<int32_t>(int32_t(path[0]) - start, 254);
      Str255 name;
      name[0] = uint8_t(nameLength + 1);
      name[1] = '\\';
      std::memcpy(name + 2, path + 1 + start, size_t(nameLength));
      PStringConcat(fallback, name);
      if (opener.Open(fallback)) SetPath(fallback);
    }
  }
  return opener.GetFile() != FileOpen::kInvalidRefNum;
}

bool (*FileDescriptor::sSaveDialog)(HWND owner, Handle& path, DlgFileType type) = nullptr;

bool FileDescriptor::QuerySaveName(HWND owner, int16_t, ConstStringPtr, DlgFileType type) {
  return sSaveDialog != nullptr && sSaveDialog(owner, mPath, type);
}

void FileDescriptor::GetSettingsPath(unsigned char* out) { LookUpFolder(kSettingsPathKey, sSettingsFolder, out); }

void FileDescriptor::GetMediaPath(unsigned char* out) { LookUpFolder(kMediaPathKey, sMediaFolder, out); }

void FileDescriptor::GetMediaPath(const std::string* key, unsigned char* out) {
  out[0] = 0;
  if (key == nullptr) return;
  LookUpFolder(key->c_str(), sKeyFolders[*key], out);
}

void FileDescriptor::ResetFolderCaches() {
  sSettingsFolder.clear();
  sMediaFolder.clear();
  sKeyFolders.clear();
}

Stream& operator<<(Stream& stream, const FileDescriptor& file) {
  const int32_t size = GetHandleSize(file.mPath);
  stream << kPathKind << size;
  if (size > 0) stream.Write(*file.mPath, size);
  return stream;
}

Stream& operator>>(Stream& stream, FileDescriptor& file) {
  file.Clear();
  int16_t kind = kOldFormKind;
  const int16_t version = stream.GetCurrentVersion();
  if (version >= 4) stream >> kind;
  if (version >= 3) {
    int32_t size = 0;
    stream >> size;
    if (size > 0) {
      // A length-prefixed path: at most 256 bytes, its length byte within them.
      if (size > int32_t(sizeof(Str255))) {
        stream.SetError(kRecordRefusedErr);
        return stream;
      }
      Handle h = NewHandle(size);
      if (h == nullptr || *h == nullptr) {
        DisposeHandle(h);
        stream.SetError(memFullErr);
        return stream;
      }
      // The descriptor holds the block while it is read: a read that
      // throws (a stream that keeps what it reads may find no memory)
      // leaves it to the descriptor's owner to dispose of.
      file.mPath = h;
      if (stream.Read(*h, size) != noErr) {
        file.Clear();
        return stream;
      }
      if (int32_t(uint8_t(**h)) + 1 > size) {
        file.Clear();
        stream.SetError(kRecordRefusedErr);
        return stream;
      }
    }
  }
  if (kind == kOldFormKind) {
    int16_t volume = 0;
    int32_t folder = 0;
    unsigned char name[kOldNameBytes];
    stream >> volume >> folder;
    if (stream.Read(name, kOldNameBytes) != noErr) return stream;
    if (name[0] >= kOldNameBytes) {
      stream.SetError(kRecordRefusedErr);
      return stream;
    }
    file.SetPath(name);
    if (!file.IsValid()) stream.SetError(memFullErr);
  }
  return stream;
}
