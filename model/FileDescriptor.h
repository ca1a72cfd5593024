// A file of the Windows file system, named by its full path (a length-prefixed
// string in a handle), and the folders the user last worked in.
#pragma once

#include <cstdint>
#include <string>

#include "MacTypes.h"

class FileOpen;
class Stream;

class FileDescriptor {
 public:
  FileDescriptor() : mPath(nullptr) {}
  // The first 255 characters of the path.
  explicit FileDescriptor(const char* path);
  explicit FileDescriptor(ConstStringPtr path);
  FileDescriptor(const FileDescriptor& other);
  ~FileDescriptor();
  FileDescriptor& operator=(const FileDescriptor& other);

  bool IsValid() const { return mPath != nullptr; }
  // The path whole, into a 256-byte buffer; empty when there is none.
  void GetFullPathNameA(unsigned char* out) const;
  void GetFullPathNameA(std::string& out) const;
  // The file name without folder and extension.
  void GetName(unsigned char* out) const;
  // Makes the path (a folder) the current directory.
  void SetCurrentDirectoryA() const;
  bool Exists() const;
  // Opens the file through the opener. A file to read that is not where the
  // path says is looked for, by name, in the default media folder; when found
  // there the descriptor names it from then on. Answers whether a file is open.
  bool Open(FileOpen& opener);

  // The default folders, cached for the life of the process once found: the
  // default values of keys under HKEY_CLASSES_ROOT. Empty when not set.
  static void GetSettingsPath(unsigned char* out);
  static void GetMediaPath(unsigned char* out);
  // The folder under the given key (the browser asks kPreparedEffectsKey).
  static void GetMediaPath(const std::string* key, unsigned char* out);

  static const char* const kSettingsPathKey;
  static const char* const kMediaPathKey;
  static const char* const kPreparedEffectsKey;

  friend bool operator==(const FileDescriptor& a, const FileDescriptor& b);
  friend Stream& operator<<(Stream& stream, const FileDescriptor& file);
  friend Stream& operator>>(Stream& stream, FileDescriptor& file);

 private:
  // Replaces the path; the descriptor is empty when no memory can be had.
  void SetPath(ConstStringPtr path);
  void Clear();

  Handle mPath;  // length-prefixed path; null for none
};

inline bool operator!=(const FileDescriptor& a, const FileDescriptor& b) { return !(a == b); }
