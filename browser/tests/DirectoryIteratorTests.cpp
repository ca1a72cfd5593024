// The folder walker over real folders of the temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "AllocationHooks.h"
#include "CDirectoryIterator.h"
#include "FileDescriptor.h"
#include "TempTree.h"
#include "Thrown.h"
#include "UMemoryFaults.h"

namespace {

typedef std::vector<std::string> Names;

// Everything the walker yields, as full paths.
// The test's own records (the folder it names, the paths it keeps) are never
// refused: only the walk's own allocations are.
Names Walk(const std::string& folder, CDirectoryIterator::IteratorType kind, int32_t depth,
           const char* extension = nullptr, char block = CDirectoryIterator::kNoBlockChar) {
  Names out;
  std::optional<FileDescriptor> start;
  {
    StTestAllocations mine;
    start.emplace(folder.c_str());
  }
  CDirectoryIterator walker(*start, kind, extension, FourCC("VTrv"), depth, block);
  FileDescriptor entry;
  while (walker.Next(entry)) {
    StTestAllocations mine;
    std::string path;
    entry.GetFullPathNameA(path);
    out.push_back(path);
    if (out.size() > 1000) break;
  }
  // Asking again after the end still answers false.
  EXPECT_FALSE(walker.Next(entry));
  return out;
}

// The entries of a folder in search order, as full paths, without "." and
// "..", keeping those the predicate accepts.
template <class Keep>
Names Searched(const std::string& folder, Keep keep) {
  Names out;
  for (const std::string& name : TempTree::SearchOrder(folder)) {
    if (name == "." || name == "..") continue;
    std::string path = folder + (folder.back() == '\\' ? "" : "\\") + name;
    if (keep(path)) out.push_back(path);
  }
  return out;
}

bool IsFolder(const std::string& path) { return (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0; }

class DirectoryIteratorTest : public ::testing::Test {
 protected:
  DirectoryIteratorTest() : tree("walk") {
    char now[MAX_PATH];
    GetCurrentDirectoryA(sizeof now, now);
    saved = now;
  }
  ~DirectoryIteratorTest() override { SetCurrentDirectoryA(saved.c_str()); }

  TempTree tree;
  std::string saved;
};

// ".", "..", A, B: A, then B, then nothing.
TEST_F(DirectoryIteratorTest, OrdinaryFolderYieldsItsEntries) {
  tree.AddFile("A");
  tree.AddFolder("B");
  Names order = TempTree::SearchOrder(tree.Path());
  ASSERT_EQ(order.size(), 4u);
  Names expected = Searched(tree.Path(), [](const std::string&) { return true; });
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(Walk(tree.Path(), CDirectoryIterator::kFilesAndFolders, 0), expected);
  // A trailing backslash on the folder changes nothing.
  EXPECT_EQ(Walk(tree.Path() + "\\", CDirectoryIterator::kFilesAndFolders, 0), expected);
}

// A drive's root folder has no "." and ".." entries: its first entries are
// yielded all the same.
TEST_F(DirectoryIteratorTest, RootFolderYieldsItsFirstEntries) {
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  const std::string root = std::string(windows, 3);  // "C:\"
  auto visible = [](const std::string& p) {
    DWORD a = GetFileAttributesA(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_HIDDEN);
  };
  Names expected = Searched(root, visible);
  ASSERT_FALSE(expected.empty());
  Names walked = Walk(root, CDirectoryIterator::kFilesAndFolders, 0);
  EXPECT_EQ(walked, expected);
  Names order = TempTree::SearchOrder(root);
  if (order.size() >= 2 && order[0] != "." && visible(root + order[0])) {
    EXPECT_EQ(walked.front(), root + order[0]);
  }
}

TEST_F(DirectoryIteratorTest, HiddenAndBlockedEntriesAreNeitherYieldedNorWalked) {
  tree.AddFile("shown.vkx");
  tree.AddFile("hidden.vkx");
  tree.Hide("hidden.vkx");
  tree.AddFolder("Secret");
  tree.AddFile("Secret\\inside.vkx");
  tree.Hide("Secret");
  tree.AddFile("_blocked.vkx");
  tree.AddFolder("_Blocked");
  tree.AddFile("_Blocked\\inside.vkx");
  EXPECT_EQ(Walk(tree.Path(), CDirectoryIterator::kFiles, 1, nullptr, '_'), Names{tree / "shown.vkx"});
  EXPECT_EQ(Walk(tree.Path(), CDirectoryIterator::kFilesAndFolders, 1, nullptr, '_'), Names{tree / "shown.vkx"});
  // Without a blocking character only the hidden ones stay out.
  Names all = Walk(tree.Path(), CDirectoryIterator::kFiles, 1);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (Names{tree / "_Blocked\\inside.vkx", tree / "_blocked.vkx", tree / "shown.vkx"}));
}

// Folders one level down: each sub-folder followed by its own sub-folders.
TEST_F(DirectoryIteratorTest, FoldersWithDepthComeBeforeTheirContent) {
  for (const char* f : {"Blurs", "Blurs\\Soft", "Blurs\\Hard", "Blurs\\Hard\\Deeper", "Wipes", "Wipes\\Left"}) {
    tree.AddFolder(f);
  }
  tree.AddFile("loose.vkx");
  tree.AddFile("Blurs\\one.vkx");
  Names expected;
  for (const std::string& top : Searched(tree.Path(), IsFolder)) {
    expected.push_back(top);
    for (const std::string& sub : Searched(top, IsFolder)) expected.push_back(sub);
  }
  ASSERT_EQ(expected.size(), 5u);
  EXPECT_EQ(Walk(tree.Path(), CDirectoryIterator::kFolders, 1), expected);
  // Depth 0: the sub-folders alone, whatever their names.
  tree.AddFolder("Named.vkx");
  EXPECT_EQ(Walk(tree.Path(), CDirectoryIterator::kFolders, 0, CDirectoryIterator::kCannedEffectExtension),
            Searched(tree.Path(), IsFolder));
}

// Files one level down: a sub-folder's files come where the sub-folder
// comes in the search; an empty sub-folder yields nothing.
TEST_F(DirectoryIteratorTest, FilesWithDepthComeInTheSubFoldersPlace) {
  tree.AddFile("a.vkx");
  tree.AddFolder("Sub");
  tree.AddFile("Sub\\b.vkx");
  tree.AddFile("Sub\\c.vkx");
  tree.AddFolder("Sub\\Deeper");
  tree.AddFile("Sub\\Deeper\\d.vkx");
  tree.AddFolder("Empty");
  tree.AddFile("z.vkx");
  Names expected;
  for (const std::string& entry : Searched(tree.Path(), [](const std::string&) { return true; })) {
    if (!IsFolder(entry)) {
      expected.push_back(entry);
      continue;
    }
    for (const std::string& inner : Searched(entry, [](const std::string& p) { return !IsFolder(p); })) {
      expected.push_back(inner);
    }
  }
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(Walk(tree.Path(), CDirectoryIterator::kFiles, 1), expected);
  EXPECT_EQ(Walk(tree.Path(), CDirectoryIterator::kFiles, 0),
            Searched(tree.Path(), [](const std::string& p) { return !IsFolder(p); }));
}

// Files must end in the extension, whatever its case; folders need not.
TEST_F(DirectoryIteratorTest, TheExtensionChoosesTheFiles) {
  tree.AddFile("Wipe.vkx");
  tree.AddFile("LOUD.VKX");
  tree.AddFile("notes.txt");
  tree.AddFile("vkx");
  tree.AddFolder("Folder");
  Names files = Walk(tree.Path(), CDirectoryIterator::kFiles, 0, CDirectoryIterator::kCannedEffectExtension);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (Names{tree / "LOUD.VKX", tree / "Wipe.vkx"}));
  Names both =
      Walk(tree.Path(), CDirectoryIterator::kFilesAndFolders, 0, CDirectoryIterator::kCannedEffectExtension);
  EXPECT_EQ(both.size(), 3u);
  EXPECT_NE(std::find(both.begin(), both.end(), tree / "Folder"), both.end());
}

TEST_F(DirectoryIteratorTest, AFolderThatCannotBeSearchedYieldsNothing) {
  EXPECT_TRUE(Walk(tree / "missing", CDirectoryIterator::kFilesAndFolders, 3).empty());
  // No path names no folder (not the root of the current drive).
  CDirectoryIterator none(FileDescriptor(), CDirectoryIterator::kFilesAndFolders, nullptr, 0, 0, 0);
  FileDescriptor entry;
  EXPECT_FALSE(none.Next(entry));
  std::string file = tree.AddFile("plain.vkx");
  EXPECT_TRUE(Walk(file, CDirectoryIterator::kFiles, 0).empty());
}

// The walker works in the folder it reads, and full paths do not depend on
// the current directory.
TEST_F(DirectoryIteratorTest, TheFolderBecomesTheCurrentDirectory) {
  tree.AddFolder("Sub");
  tree.AddFile("Sub\\x.vkx");
  CDirectoryIterator walker(FileDescriptor(tree.Path().c_str()), CDirectoryIterator::kFiles, nullptr, 0, 1, 0);
  char now[MAX_PATH];
  GetCurrentDirectoryA(sizeof now, now);
  EXPECT_EQ(std::string(now), tree.Path());
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  SetCurrentDirectoryA(temp);
  FileDescriptor entry;
  ASSERT_TRUE(walker.Next(entry));
  std::string path;
  entry.GetFullPathNameA(path);
  EXPECT_EQ(path, tree / "Sub\\x.vkx");
}

}  // namespace

namespace {

// Allocation failures anywhere in a walk never make it yield an entry from
// outside the folder walked (a folder path that could not be copied is an
// empty path, which names no folder).
TEST_F(DirectoryIteratorTest, AllocationFailuresNeverLeaveTheFolder) {
  tree.AddFolder("Sub");
  tree.AddFile("Sub\\a.vkx");
  tree.AddFile("Sub\\b.vkx");
  tree.AddFolder("Other");
  tree.AddFile("Other\\c.vkx");
  tree.AddFile("d.vkx");
  const Names whole = Walk(tree.Path(), CDirectoryIterator::kFiles, 1);
  ASSERT_EQ(whole.size(), 4u);
  for (int32_t skip = 0;; ++skip) {
    ASSERT_LT(skip, 100) << "the sweep never ended";
    Names walked;
    bool done = false;
    int32_t thrown;
    {
      StMemoryFaults faults(skip, 1);
      thrown = ThrownCode([&] { walked = Walk(tree.Path(), CDirectoryIterator::kFiles, 1); });
      done = UMemoryFaults::Pending() == 1;
    }
    // A walker that cannot keep its folder's path is not made.
    EXPECT_TRUE(thrown == 0 || thrown == memFullErr) << skip;
    for (const std::string& path : walked) {
      EXPECT_TRUE(path.empty() || path.compare(0, tree.Path().size() + 1, tree.Path() + "\\") == 0)
          << skip << ": " << path;
    }
    if (done) {
      EXPECT_EQ(walked, whole);
      break;
    }
  }
}

}  // namespace
