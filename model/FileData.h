// Whole-file access: a file opened through a FileDescriptor is read into a
// handle or written from one in a single piece.
#pragma once

#include <cstdint>

#include "MacTypes.h"

class FileDescriptor;

// Opens a file for FileDescriptor::Open.
class FileOpen {
 public:
  enum OpenType : uint8_t { kReadType = 0, kWriteType = 1 };
  static const HANDLE kInvalidRefNum;

  virtual ~FileOpen() = default;
  // Opens the length-prefixed path; answers whether a file is open.
  virtual bool Open(ConstStringPtr path) = 0;

  HANDLE GetFile() const { return mFile; }
  OpenType GetOpenType() const { return mOpenType; }

 protected:
  explicit FileOpen(OpenType type) : mFile(kInvalidRefNum), mOpenType(type) {}
  FileOpen(const FileOpen&) = delete;
  FileOpen& operator=(const FileOpen&) = delete;

  HANDLE mFile;
  OpenType mOpenType;
};

// A file read or written whole. Opening for writing never touches the file
// named: the data goes into a new file beside it, which replaces the named
// file only when Close finds every write complete. A failed write leaves the
// old file as it was. The names of both files are kept in blocks of the
// memory manager: when they cannot be had, nothing is opened.
class FileData : public FileOpen {
 public:
  // Opens at once through the descriptor; whether a file is open shows in
  // GetFile() (kInvalidRefNum when not).
  FileData(FileDescriptor& file, OpenType type);
  ~FileData() override;

  bool Open(ConstStringPtr path) override;
  // Closes the file. A file being written then takes the place of the file
  // named; answers 0, or the error of a failed write or replacement (the
  // named file is then unchanged).
  OSErr Close();

  // The size of the file; 0 when no file is open, or its size cannot be had
  // or does not fit in 31 bits.
  int32_t Measure() const;
  // 0 when all `count` bytes were transferred, -36 (ioErr) when fewer were,
  // -23 (notOpenErr) when no file is open.
  OSErr Read(void* buffer, int32_t count);
  OSErr Write(const void* buffer, int32_t count);
  // The whole file in a new handle the caller owns; null when the file is
  // empty or not open, when no memory can be had (-108 in *error) or when it
  // could not be read whole (-36 in *error).
  Handle GetContent(OSErr* error = nullptr);
  // Writes the handle's bytes at the current position; answers as Write. A
  // null handle writes nothing.
  OSErr SetContent(Handle h);

 private:
  // Forgets the names of the files being written.
  void DropNames();

  Ptr mTarget;     // the file a written file replaces; null when reading
  Ptr mTempPath;   // the file being written; null when reading
  OSErr mWriteError;       // the first failed write
};
