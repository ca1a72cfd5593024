// A file of the Windows file system, named by its full path (a length-prefixed
// string in a handle), and the folders the user last worked in.
#pragma once

#include <cstdint>
#include <string>

#include "MacTypes.h"

class FileOpen;
class Stream;

// The kinds of file whose folder the file dialogs remember, each under its
// own key: a media file (kMediaPathKey) or a settings file (kSettingsPathKey;
// any kind but 0 counts as one).
enum DlgFileType : uint8_t { kMediaFileType = 0, kSettingsFileType = 1 };

// String ids of the file dialogs' filters in the executable's string table;
// the string after each is its default extension.
struct FileExtensions {
  static constexpr int16_t Settings = 140;
  static constexpr int16_t Images = 142;
  static constexpr int16_t Movies = 144;
  static constexpr int16_t Vectors = 146;
};

class FileDescriptor {
 public:
  FileDescriptor() : mPath(nullptr) {}
  // The first 255 characters of the path.
  explicit FileDescriptor(const char* path);
  explicit FileDescriptor(ConstStringPtr path);
  FileDescriptor(const FileDescriptor& other);
  ~FileDescriptor();
  FileDescriptor& operator=(const FileDescriptor& other);
  // Exchanges the two paths; nothing is copied, so nothing can fail.
  void Swap(FileDescriptor& other) noexcept {
    Handle path = mPath;
    mPath = other.mPath;
    other.mPath = path;
  }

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
  // Lets the user choose where to save a settings file, with the save dialog
  // proposing this descriptor's name in its folder (or in the folder of
  // settings used last when the path has none). Answers true when the user
  // chose a file, which the descriptor then names; false, the descriptor
  // unchanged, when the user cancels or no save dialog is installed. The
  // number and the name are not used.
  bool QuerySaveName(HWND owner, int16_t, ConstStringPtr, DlgFileType type);
  // The save dialog that QuerySaveName runs on the path: the browser's, in a
  // layer above the model, which installs it (SelectFileDlg::InstallSaveDialog).
  static bool (*sSaveDialog)(HWND owner, Handle& path, DlgFileType type);

  // The default folders, cached for the life of the process once found: the
  // default values of keys under HKEY_CLASSES_ROOT. Empty when not set.
  static void GetSettingsPath(unsigned char* out);
  static void GetMediaPath(unsigned char* out);
  // The folder under the given key (the browser asks kPreparedEffectsKey).
  static void GetMediaPath(const std::string* key, unsigned char* out);
  // Forgets the folders found (for tests: the next look-up asks the
  // registry again). A folder that the file dialogs record in the registry
  // reaches these look-ups only in the next process, or after this.
  static void ResetFolderCaches();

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
