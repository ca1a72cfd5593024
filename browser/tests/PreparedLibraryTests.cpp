// The library of prepared effects: what the library tool writes reads back
// as prepared effects whose thumbnails are the engine's renders of the effect
// the file holds and whose settings load as the effect; the test prefix's library key names the
// library the tool wrote for the run.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "CCannedEffect.h"
#include "CDirectoryIterator.h"
#include "EffectContext.h"
#include "FileDescriptor.h"
#include "LString.h"
#include "PixWorld.h"
#include "PreparedEffects.h"
#include "TempTree.h"
#include "TestHost.h"

namespace {

std::string Text(ConstStringPtr p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

bool SamePixels(const PixWorld& a, const PixWorld& b) {
  const ShortRect ba = a.Box(), bb = b.Box();
  if (ba.bottom - ba.top != bb.bottom - bb.top || ba.right - ba.left != bb.right - bb.left) return false;
  for (int v = 0; v < ba.bottom - ba.top; ++v) {
    for (int h = 0; h < ba.right - ba.left; ++h) {
      if (a.RowAddress(v)[h].Value() != b.RowAddress(v)[h].Value()) return false;
    }
  }
  return true;
}

TEST(PreparedLibrary, EveryEffectReadsBackWithTheEnginesThumbnailsAndLoadsAsTheEffect) {
  // The library's shapes, not this program's test doubles.
  StRealShapes real;
  TempTree tree("library");
  const std::vector<EffectScript::Effect> recipes = PreparedEffects::StandardLibrary();
  ASSERT_TRUE(PreparedEffects::WriteLibrary(tree / "Library", recipes));
  std::set<std::string> categories;
  for (const auto& r : recipes) categories.insert(r.category);
  EXPECT_GE(categories.size(), 3u);

  TestHost host;
  host.SetFrameSize(PreparedEffects::kThumbWidth, PreparedEffects::kThumbHeight);
  host.SetQuality(kQualityFull);
  EffectContext context(&host, false);
  for (const auto& r : recipes) {
    SCOPED_TRACE(r.name);
    FileDescriptor file((tree / ("Library\\" + r.category + "\\" + r.name + ".vkx")).c_str());
    CCannedEffect effect(&file, &context);
    EXPECT_EQ(Text(effect.GetEffectName()), r.name);
    EXPECT_EQ(Text(effect.GetEffectDescription()), r.description);
    EXPECT_EQ(effect.GetDuration(), r.duration);
    ASSERT_EQ(effect.GetThumbnailCount(), r.thumbnails);
    // The thumbnails are renders of the file's own effect, in order, and
    // they move.
    PreparedEffects::Bytes stored;
    ASSERT_TRUE(PreparedEffects::ReadFileBytes(tree / ("Library\\" + r.category + "\\" + r.name + ".vkx"), stored));
    auto renders = PreparedEffects::RenderThumbnails(stored, r.thumbnails);
    ASSERT_EQ(renders.size(), size_t(r.thumbnails));
    for (int32_t i = 0; i < r.thumbnails; ++i) {
      PixWorld* shown = i == 0 ? effect.GetCurEffectSmallFrame() : effect.GetNextEffectSmallFrame();
      ASSERT_NE(shown, nullptr);
      EXPECT_TRUE(SamePixels(*shown, *renders[size_t(i)])) << i;
    }
    EXPECT_FALSE(SamePixels(*renders.front(), *renders[renders.size() / 2]));
    // The settings after the header are the effect, named as the file.
    host.ClearAlerts();
    EXPECT_TRUE(context.LoadFile(file));
    EXPECT_EQ(Text(context.GetEffectName()), r.name);
    EXPECT_TRUE(host.GetAlerts().empty());
  }
}

TEST(PreparedLibrary, TheHeaderIsTheFormatsBytes) {
  PixWorld thumb(ShortRect{0, 0, 1, 2});
  thumb.RowAddress(0)[0] = Pix32::FromValue(0x80102030);
  thumb.RowAddress(0)[1] = Pix32::FromValue(0xFFA0B0C0);
  const PreparedEffects::Bytes settings = {9, 8};
  const PreparedEffects::Bytes b = PreparedEffects::FileBytes("Hi", 45, {&thumb}, settings);
  const PreparedEffects::Bytes expected = {0x00, 0x10, 'V', 'T', 'r', 'v', 2, 'H', 'i', 0, 0, 0, 45, 0, 0, 0, 1,
                                           0, 2, 0, 1, 0x80, 0x10, 0x20, 0x30, 0xFF, 0xA0, 0xB0, 0xC0, 9, 8};
  EXPECT_EQ(b, expected);
}

// scripts/test.sh runs the library tool before the tests and points the
// prefix's key at what it wrote.
TEST(PreparedLibrary, ThePrefixsLibraryKeyNamesTheToolsLibrary) {
  FileDescriptor::ResetFolderCaches();
  const std::string key = FileDescriptor::kPreparedEffectsKey;
  Str255 path;
  FileDescriptor::GetMediaPath(&key, path);
  ASSERT_GT(path[0], 0) << "no library key: run the tests through scripts/test.sh";
  FileDescriptor library(path);
  ASSERT_TRUE(library.Exists());
  std::set<std::string> found;
  CDirectoryIterator walker(library, CDirectoryIterator::kFiles, CDirectoryIterator::kCannedEffectExtension,
                            CCannedEffect::kFileType, 1, CDirectoryIterator::kNoBlockChar);
  FileDescriptor file;
  while (walker.Next(file)) {
    Str255 name;
    file.GetName(name);
    found.insert(Text(name));
  }
  std::set<std::string> expected;
  for (const auto& r : PreparedEffects::StandardLibrary()) expected.insert(r.name);
  EXPECT_EQ(found, expected);
}

}  // namespace
