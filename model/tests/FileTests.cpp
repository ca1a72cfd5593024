#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FileData.h"
#include "FileDescriptor.h"
#include "ImageFile.h"
#include "LString.h"
#include "MemoryMgr.h"
#include "PreparedEffects.h"
#include "SettingsStream.h"
#include "SystemInfo.h"
#include "UMemoryFaults.h"

namespace {
typedef std::vector<uint8_t> Bytes;

std::string Text(ConstStringPtr s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

std::vector<std::string> FilesIn(const std::string& folder);

// A fresh folder of this process under the system's temporary folder,
// removed with its files at the end of the scope.
class TempFolder {
 public:
  explicit TempFolder(const char* name) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    mPath = std::string(temp) + "vkx_" + std::to_string(GetCurrentProcessId()) + "_" + name;
    CreateDirectoryA(mPath.c_str(), nullptr);
  }
  ~TempFolder() {
    for (const std::string& f : FilesIn(mPath)) DeleteFileA((mPath + "\\" + f).c_str());
    RemoveDirectoryA(mPath.c_str());
  }
  operator const std::string&() const { return mPath; }
  const std::string& Path() const { return mPath; }
  // Writes a file into the folder and answers its path.
  std::string Add(const char* name, const std::string& bytes) const;

 private:
  std::string mPath;
};

void WriteFile(const std::string& path, const std::string& bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ::WriteFile(f, bytes.data(), DWORD(bytes.size()), &done, nullptr);
  CloseHandle(f);
}

std::string ReadFile(const std::string& path) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes(GetFileSize(f, nullptr), '\0');
  DWORD done = 0;
  if (!bytes.empty()) ::ReadFile(f, &bytes[0], DWORD(bytes.size()), &done, nullptr);
  CloseHandle(f);
  return bytes;
}

std::string TempFolder::Add(const char* name, const std::string& bytes) const {
  std::string path = mPath + "\\" + name;
  WriteFile(path, bytes);
  return path;
}

// Names of the files in a folder.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (std::strcmp(fd.cFileName, ".") != 0 && std::strcmp(fd.cFileName, "..") != 0) names.push_back(fd.cFileName);
  } while (FindNextFileA(find, &fd));
  FindClose(find);
  return names;
}

Bytes Written(const FileDescriptor& file) {
  Handle h = nullptr;
  {
    StreamOutHandle<BigEndian> out(h, 512);
    out << file;
    EXPECT_EQ(out.GetError(), noErr);
  }
  Bytes b(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
  DisposeHandle(h);
  return b;
}

// Reads a descriptor record from `record` as the field of an owner whose
// record has the given version; answers the stream's error. The first
// `refused` allocations of the read fail.
OSErr ReadUnder(int16_t version, const Bytes& record, FileDescriptor& file, int32_t refused = 0) {
  Bytes data = {uint8_t(version >> 8), uint8_t(version)};
  data.insert(data.end(), record.begin(), record.end());
  StreamInPointer<BigEndian> in(data.data(), int32_t(data.size()));
  VersionSetter owner(in, 100);
  StMemoryFaults faults(0, refused);
  in >> file;
  return in.GetError();
}

Bytes OldForm(const std::string& name) {
  Bytes b = {0xFF, 0xFE, 0x00, 0x00, 0x01, 0x02};  // volume, folder id: dropped
  Bytes n(64, 0xCC);
  n[0] = uint8_t(name.size());
  std::memcpy(&n[1], name.data(), name.size());
  b.insert(b.end(), n.begin(), n.end());
  return b;
}

std::string PathOf(const FileDescriptor& file) {
  std::string s;
  file.GetFullPathNameA(s);
  return s;
}

void SetDefault(const char* key, const std::string& value) {
  HKEY hk = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_WRITE, nullptr, &hk, nullptr), ERROR_SUCCESS);
  RegSetValueExA(hk, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
  RegCloseKey(hk);
}

void DeleteKey(const char* key) {
  RegDeleteKeyA(HKEY_CLASSES_ROOT, key);
  std::string parent(key);
  RegDeleteKeyA(HKEY_CLASSES_ROOT, parent.substr(0, parent.find('\\')).c_str());
}
}  // namespace

TEST(FileDescriptor, RecordOfAnEmptyDescriptor) {
  FileDescriptor empty;
  EXPECT_FALSE(empty.IsValid());
  Bytes b = Written(empty);
  EXPECT_EQ(b, Bytes({0x00, 0x02, 0x00, 0x00, 0x00, 0x00}));
  FileDescriptor back("X:\\stale");
  EXPECT_EQ(ReadUnder(4, b, back), noErr);
  EXPECT_FALSE(back.IsValid());
}

TEST(FileDescriptor, RecordOfAPath) {
  FileDescriptor file("D:\\a.set");
  Bytes b = Written(file);
  EXPECT_EQ(b, Bytes({0x00, 0x02, 0x00, 0x00, 0x00, 0x09, 0x08, 'D', ':', '\\', 'a', '.', 's', 'e', 't'}));
  FileDescriptor back;
  EXPECT_EQ(ReadUnder(12, b, back), noErr);
  EXPECT_EQ(PathOf(back), "D:\\a.set");
  EXPECT_TRUE(back == file);
}

TEST(FileDescriptor, OlderRecords) {
  // Version 3: the size and path, then the old form, whose name wins.
  Bytes v3 = {0x00, 0x00, 0x00, 0x03, 0x02, 'A', 'B'};
  Bytes old = OldForm("Clip.pict");
  v3.insert(v3.end(), old.begin(), old.end());
  FileDescriptor file;
  EXPECT_EQ(ReadUnder(3, v3, file), noErr);
  EXPECT_EQ(PathOf(file), "Clip.pict");
  // Version 2 and below: the old form alone.
  EXPECT_EQ(ReadUnder(2, old, file), noErr);
  EXPECT_EQ(PathOf(file), "Clip.pict");
  // Version 4 with kind 1: kind, size, path, then the old form.
  Bytes v4 = {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 'Z'};
  v4.insert(v4.end(), old.begin(), old.end());
  EXPECT_EQ(ReadUnder(4, v4, file), noErr);
  EXPECT_EQ(PathOf(file), "Clip.pict");
  // A kind other than 1 or 2 reads like 2.
  EXPECT_EQ(ReadUnder(4, Bytes({0x00, 0x07, 0x00, 0x00, 0x00, 0x02, 0x01, 'Z'}), file), noErr);
  EXPECT_EQ(PathOf(file), "Z");
  // A record written with its kind does not read back under version 3.
  EXPECT_NE(ReadUnder(3, Written(FileDescriptor("D:\\a.set")), file), noErr);
  EXPECT_FALSE(file.IsValid());
}

TEST(FileDescriptor, DamagedRecordsAreStreamErrors) {
  struct Case {
    const char* what;
    int16_t version;
    Bytes record;
    OSErr error;
  } cases[] = {
      {"path of 300 bytes", 4, {0x00, 0x02, 0x00, 0x00, 0x01, 0x2C, 0x05}, kRecordRefusedErr},
      {"huge size", 4, {0x00, 0x02, 0x7F, 0xFF, 0xFF, 0xFF}, kRecordRefusedErr},
      {"length byte beyond the size", 4, {0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x09, 'a', 'b'}, kRecordRefusedErr},
      {"truncated path", 4, {0x00, 0x02, 0x00, 0x00, 0x00, 0x09, 0x08, 'D', ':'}, eofErr},
      {"truncated size", 4, {0x00, 0x02, 0x00, 0x00}, eofErr},
      {"old name longer than its 63 characters", 2, {}, kRecordRefusedErr},
      {"truncated old form", 2, {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x05, 'a'}, eofErr},
  };
  cases[5].record = OldForm("x");
  cases[5].record[6] = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileDescriptor file("X:\\before");
    EXPECT_EQ(ReadUnder(c.version, c.record, file), c.error);
    EXPECT_FALSE(file.IsValid());
  }
  // A size of 0 or below is an empty descriptor.
  FileDescriptor file("X:\\before");
  EXPECT_EQ(ReadUnder(4, Bytes({0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}), file), noErr);
  EXPECT_FALSE(file.IsValid());
}

TEST(FileDescriptor, NoMemoryForThePath) {
  Bytes record = Written(FileDescriptor("D:\\a.set"));
  FileDescriptor file;
  EXPECT_EQ(ReadUnder(4, record, file, 1), memFullErr);
  EXPECT_FALSE(file.IsValid());
  FileDescriptor source("D:\\a.set");
  {
    StMemoryFaults fail(0, 2);
    FileDescriptor made("D:\\b.set");
    EXPECT_FALSE(made.IsValid());
    FileDescriptor copy(source);
    EXPECT_FALSE(copy.IsValid());
  }
  FileDescriptor copy(source);
  EXPECT_EQ(PathOf(copy), "D:\\a.set");
}

TEST(FileDescriptor, PathsAndNames) {
  std::string longPath(300, 'p');
  FileDescriptor cut(longPath.c_str());
  EXPECT_EQ(PathOf(cut), longPath.substr(0, 255));

  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{"D:\\Effects\\Wipe.set", "Wipe"}, {"C:name.txt", "name"}, {"a/b.c.d", "b.c"},
               {"noext", "noext"},            {"D:\\dir.x\\file", "file"}, {"D:\\dir\\.hidden", ""},
               {"D:\\dir\\", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Str255 name;
    FileDescriptor(c.path).GetName(name);
    EXPECT_EQ(Text(name), c.name);
  }
  Str255 name;
  FileDescriptor().GetName(name);
  EXPECT_EQ(name[0], 0);
  FileDescriptor().GetFullPathNameA(name);
  EXPECT_EQ(name[0], 0);
}

TEST(FileDescriptor, Equality) {
  EXPECT_FALSE(FileDescriptor("D:\\A.set") == FileDescriptor("d:\\a.set"));
  EXPECT_TRUE(FileDescriptor() == FileDescriptor());
  EXPECT_FALSE(FileDescriptor() == FileDescriptor("D:\\A.set"));
  EXPECT_FALSE(FileDescriptor("D:\\A.set") == FileDescriptor());
  FileDescriptor a("D:\\A.set");
  FileDescriptor b(a);
  EXPECT_TRUE(a == b);
  b = b;
  EXPECT_EQ(PathOf(b), "D:\\A.set");
  b = FileDescriptor();
  EXPECT_FALSE(b.IsValid());
  Str255 p;
  c2pstrcpy(p, "E:\\x");
  EXPECT_TRUE(FileDescriptor(p) == FileDescriptor("E:\\x"));
}

TEST(FileDescriptor, ExistsAndCurrentDirectory) {
  TempFolder folderScope("exists");
  const std::string& folder = folderScope;
  WriteFile(folder + "\\here.set", "x");
  EXPECT_TRUE(FileDescriptor((folder + "\\here.set").c_str()).Exists());
  EXPECT_FALSE(FileDescriptor((folder + "\\gone.set").c_str()).Exists());
  EXPECT_FALSE(FileDescriptor().Exists());

  char saved[MAX_PATH];
  GetCurrentDirectoryA(sizeof saved, saved);
  FileDescriptor(folder.c_str()).SetCurrentDirectoryA();
  char now[MAX_PATH];
  GetCurrentDirectoryA(sizeof now, now);
  EXPECT_EQ(std::string(now), folder);
  SetCurrentDirectoryA(saved);
}

// An opener that opens nothing and keeps the paths it was asked to open.
class RecordingOpener : public FileOpen {
 public:
  RecordingOpener() : FileOpen(kReadType) {}
  bool Open(ConstStringPtr path) override {
    paths.push_back(Text(path));
    return false;
  }
  std::vector<std::string> paths;
};

// The folder look-ups read the registry once a folder is set and keep it
// (until the caches are reset); an absent key is asked again on every call;
// each key has its own cache.
TEST(FileDescriptor, DefaultFoldersAndTheMediaFallback) {
  // The test prefix's library key comes back afterwards.
  StLibraryKey keepLibraryKey(nullptr);
  FileDescriptor::ResetFolderCaches();
  struct Lookup {
    const char* key;
    void (*get)(unsigned char*);
  } lookups[] = {{FileDescriptor::kSettingsPathKey, &FileDescriptor::GetSettingsPath},
                 {FileDescriptor::kMediaPathKey, &FileDescriptor::GetMediaPath}};
  TempFolder mediaScope("media");
  const std::string& media = mediaScope;
  for (const Lookup& l : lookups) {
    SCOPED_TRACE(l.key);
    DeleteKey(l.key);
    Str255 out;
    l.get(out);
    EXPECT_EQ(out[0], 0);
    SetDefault(l.key, "");
    l.get(out);
    EXPECT_EQ(out[0], 0);
    SetDefault(l.key, media);
    l.get(out);
    EXPECT_EQ(Text(out), media);
    SetDefault(l.key, "Q:\\elsewhere");
    l.get(out);
    EXPECT_EQ(Text(out), media);
    DeleteKey(l.key);
  }

  // The folder of the prepared effects, under the key the browser gives.
  const std::string effectsKey = FileDescriptor::kPreparedEffectsKey;
  DeleteKey(effectsKey.c_str());
  Str255 effects;
  FileDescriptor::GetMediaPath(&effectsKey, effects);
  EXPECT_EQ(effects[0], 0);
  SetDefault(effectsKey.c_str(), "C:\\Effects");
  FileDescriptor::GetMediaPath(&effectsKey, effects);
  EXPECT_EQ(Text(effects), "C:\\Effects");
  DeleteKey(effectsKey.c_str());

  const std::string keyA = "VelkoTest.A\\Folder", keyB = "VelkoTest.B\\Folder", keyC = "VelkoTest.C\\Folder";
  SetDefault(keyA.c_str(), "A:\\one");
  SetDefault(keyB.c_str(), "B:\\two");
  Str255 out;
  FileDescriptor::GetMediaPath(&keyA, out);
  EXPECT_EQ(Text(out), "A:\\one");
  FileDescriptor::GetMediaPath(&keyB, out);
  EXPECT_EQ(Text(out), "B:\\two");
  FileDescriptor::GetMediaPath(&keyC, out);
  EXPECT_EQ(out[0], 0);
  DeleteKey(keyA.c_str());
  DeleteKey(keyB.c_str());

  // A file to read that is not where its path says is found by name in the
  // media folder, and the descriptor names it from then on.
  WriteFile(media + "\\clip.bmp", "BM");
  FileDescriptor moved("Z:\\old\\clip.bmp");
  {
    FileData data(moved, FileOpen::kReadType);
    EXPECT_NE(data.GetFile(), FileOpen::kInvalidRefNum);
    EXPECT_EQ(data.Measure(), 2);
  }
  EXPECT_EQ(PathOf(moved), media + "\\clip.bmp");
  // A file to write never moves.
  FileDescriptor target("Z:\\old\\clip.bmp");
  FileData writer(target, FileOpen::kWriteType);
  EXPECT_EQ(writer.GetFile(), FileOpen::kInvalidRefNum);
  EXPECT_EQ(PathOf(target), "Z:\\old\\clip.bmp");
  // Neither in the media folder: nothing opens and the path stays.
  FileDescriptor missing("Z:\\old\\none.bmp");
  FileData none(missing, FileOpen::kReadType);
  EXPECT_EQ(none.GetFile(), FileOpen::kInvalidRefNum);
  EXPECT_EQ(PathOf(missing), "Z:\\old\\none.bmp");

  // A name of 255 characters without a separator, as a settings stream may
  // hold: the fallback path is "\" and the name after the folder, cut at 255
  // characters.
  Str255 longName;
  longName[0] = 255;
  for (int i = 1; i <= 255; ++i) longName[i] = uint8_t('a' + i % 26);
  FileDescriptor longFile(longName);
  RecordingOpener opener;
  EXPECT_FALSE(longFile.Open(opener));
  ASSERT_EQ(opener.paths.size(), 2u);
  EXPECT_EQ(opener.paths[0], Text(longName));
  const std::string expected = (media + "\\" + Text(longName)).substr(0, 255);
  EXPECT_EQ(opener.paths[1], expected);
  FileDescriptor::ResetFolderCaches();  // the folder goes with the test
}

// With no default media folder (no key, or an empty value) a file to read
// that is not where its path says is not looked for anywhere else: not in
// the root folder of the current drive either.
TEST(FileDescriptor, NoMediaFolderMeansNoFallback) {
  for (bool emptyValue : {false, true}) {
    SCOPED_TRACE(emptyValue ? "empty value" : "no key");
    FileDescriptor::ResetFolderCaches();
    DeleteKey(FileDescriptor::kMediaPathKey);
    if (emptyValue) SetDefault(FileDescriptor::kMediaPathKey, "");
    FileDescriptor file("Z:\\old\\clip.bmp");
    RecordingOpener opener;
    EXPECT_FALSE(file.Open(opener));
    EXPECT_EQ(opener.paths, std::vector<std::string>{"Z:\\old\\clip.bmp"});
    EXPECT_EQ(PathOf(file), "Z:\\old\\clip.bmp");
    DeleteKey(FileDescriptor::kMediaPathKey);
  }
  FileDescriptor::ResetFolderCaches();
}

TEST(FileData, MissingFile) {
  FileDescriptor file("Z:\\nowhere\\missing.set");
  FileData data(file, FileOpen::kReadType);
  EXPECT_EQ(data.GetFile(), FileOpen::kInvalidRefNum);
  EXPECT_EQ(data.Measure(), 0);
  EXPECT_EQ(data.GetContent(), nullptr);
  char buffer[4];
  EXPECT_EQ(data.Read(buffer, 4), -23);
  EXPECT_EQ(data.Write(buffer, 4), -23);
  FileDescriptor empty;
  FileData none(empty, FileOpen::kReadType);
  EXPECT_EQ(none.GetFile(), FileOpen::kInvalidRefNum);
}

TEST(FileData, WritingReplacesTheWholeFile) {
  TempFolder folder("write");
  std::string path = folder.Add("big.set", std::string(1000, 'o'));
  FileDescriptor file(path.c_str());
  Handle h = NewHandle(10);
  std::memcpy(*h, "0123456789", 10);
  {
    FileData data(file, FileOpen::kWriteType);
    ASSERT_NE(data.GetFile(), FileOpen::kInvalidRefNum);
    EXPECT_EQ(data.SetContent(h), noErr);
    EXPECT_EQ(data.SetContent(nullptr), noErr);
    EXPECT_EQ(data.Close(), noErr);
  }
  EXPECT_EQ(ReadFile(path), "0123456789");
  // A new file is made; the destructor finishes the write.
  std::string fresh = folder.Path() + "\\new.set";
  {
    FileDescriptor newFile(fresh.c_str());
    FileData data(newFile, FileOpen::kWriteType);
    data.SetContent(h);
  }
  EXPECT_EQ(ReadFile(fresh), "0123456789");
  DisposeHandle(h);
  EXPECT_EQ(FilesIn(folder).size(), 2u);
}

TEST(FileData, FailedWriteKeepsTheOldFile) {
  TempFolder folder("failed");
  std::string path = folder.Add("keep.set", "old settings");
  FileDescriptor file(path.c_str());
  {
    FileData data(file, FileOpen::kWriteType);
    EXPECT_EQ(data.Write("new", 3), noErr);
    EXPECT_EQ(data.Write("x", -1), ioErr);
    EXPECT_EQ(data.Close(), ioErr);
  }
  EXPECT_EQ(ReadFile(path), "old settings");
  // The file cannot be replaced while another holds it open.
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  {
    FileData data(file, FileOpen::kWriteType);
    EXPECT_EQ(data.Write("new", 3), noErr);
    EXPECT_EQ(data.Close(), ioErr);
  }
  CloseHandle(held);
  EXPECT_EQ(ReadFile(path), "old settings");
  // No file of the failed writes is left behind.
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>({"keep.set"}));
}

// The write's buffers come from the memory manager: refusing the first, the
// second, ... of them (once, and for ever) opens nothing and leaves the old
// file and no other file behind; once they are had the write goes through.
TEST(FileData, RefusedMemoryForTheWriteLeavesTheOldFile) {
  TempFolder folder("refused");
  const std::string path = folder.Add("keep.set", "old settings");
  FileDescriptor file(path.c_str());
  Handle h = NewHandle(12);
  std::memcpy(*h, "new settings", 12);
  int refused = 0;
  for (int32_t skip = 0; skip < 4; ++skip) {
    for (int32_t count : {1, 1000}) {
      WriteFile(path, "old settings");
      OSErr closed = -1;
      bool opened = false;
      {
        StMemoryFaults faults(skip, count);
        FileData data(file, FileOpen::kWriteType);
        opened = data.GetFile() != FileOpen::kInvalidRefNum;
        if (opened) {
          EXPECT_EQ(data.SetContent(h), noErr);
        }
        closed = data.Close();
      }
      EXPECT_EQ(closed, noErr) << skip << "/" << count;
      EXPECT_EQ(ReadFile(path), opened ? "new settings" : "old settings") << skip << "/" << count;
      EXPECT_EQ(FilesIn(folder), std::vector<std::string>({"keep.set"})) << skip << "/" << count;
      if (!opened) ++refused;
    }
  }
  // The two names: the first and the second allocation, once or for ever.
  EXPECT_EQ(refused, 4);
  DisposeHandle(h);
}

TEST(FileData, ShortReadsAreFailures) {
  TempFolder folder("read");
  std::string path = folder.Add("hundred.set", std::string(100, 'h'));
  FileDescriptor file(path.c_str());
  FileData data(file, FileOpen::kReadType);
  ASSERT_NE(data.GetFile(), FileOpen::kInvalidRefNum);
  EXPECT_EQ(data.Measure(), 100);
  char buffer[100];
  EXPECT_EQ(data.Read(buffer, 40), noErr);
  EXPECT_EQ(data.Read(buffer, 100), ioErr);  // 60 left
  // The whole file from where the reading stands is short: no content.
  FileData again(file, FileOpen::kReadType);
  EXPECT_EQ(again.Read(buffer, 50), noErr);
  OSErr err = noErr;
  EXPECT_EQ(again.GetContent(&err), nullptr);
  EXPECT_EQ(err, ioErr);
}

TEST(FileData, Content) {
  TempFolder folder("content");
  std::string path = folder.Add("data.set", "abcdef");
  FileDescriptor file(path.c_str());
  {
    FileData data(file, FileOpen::kReadType);
    OSErr err = -1;
    Handle h = data.GetContent(&err);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(err, noErr);
    EXPECT_EQ(std::string(*h, size_t(GetHandleSize(h))), "abcdef");
    DisposeHandle(h);
  }
  {
    FileData data(file, FileOpen::kReadType);
    StMemoryFaults fail(0, 1);
    OSErr err = noErr;
    EXPECT_EQ(data.GetContent(&err), nullptr);
    EXPECT_EQ(err, memFullErr);
  }
  WriteFile(path, "");
  FileData empty(file, FileOpen::kReadType);
  EXPECT_NE(empty.GetFile(), FileOpen::kInvalidRefNum);
  EXPECT_EQ(empty.GetContent(), nullptr);
}

TEST(ImageFile, FrontsWithoutAReader) {
  FileDescriptor file("D:\\clip.mov");
  MovieFile movie(file, 29.97f, true);
  EXPECT_EQ(movie.GetFPS(), 29.97f);
  EXPECT_TRUE(movie.GetFieldMode());
  EXPECT_EQ(movie.GetPart(), 0);
  movie.SetPart(12);
  EXPECT_EQ(movie.GetPart(), 12);
  EXPECT_EQ(movie.GetDuration(), 0);
  EXPECT_FALSE(movie.Loaded());
  EXPECT_EQ(movie.GetError(), ioErr);
  EXPECT_EQ(movie.DrawInto(nullptr), ioErr);

  PictureFile picture(file);
  EXPECT_FALSE(picture.Loaded());
  EXPECT_EQ(picture.GetError(), ioErr);
  EXPECT_EQ(picture.DrawInto(nullptr), ioErr);
}
