// The shipped library's prepared effects, damaged, loaded into a running
// effect in set-up as the browser loads the effect the user picks
// (EffectContext::LoadFile), the host showing its alerts as the program
// does: every form either loads, with at most one message, or is refused
// with exactly one, never with none. Each file is the effect's settings as
// the library tool builds them behind its header (description, duration and
// one small thumbnail in place of its renders); its forms are every cut and
// seeded mutations, half of them inside the settings. A sample of the forms
// is written as files and loaded from them; the others are handed to the
// loader as the bytes it reads from a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AlertNumbers.h"
#include "Captured.h"
#include "DamagedBytes.h"
#include "EditorHost.h"
#include "EffectContext.h"
#include "EffectTrackList.h"
#include "FileDescriptor.h"
#include "PixWorld.h"
#include "PreparedEffects.h"
#include "StreamBytes.h"
#include "TempTree.h"
#include "TestHost.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// The text of alert 16.
const char kDamagedFileText[] = "Can\x92t read settings file. The file is either corrupted or empty.";

struct Outcomes {
  int32_t forms = 0;
  int32_t loaded = 0;
  int32_t loadedWithOne = 0;  // of the loaded, those that showed a message
  int32_t refusedWithOne = 0;
  int32_t silent = 0;      // refused with no message
  int32_t severalShown = 0;  // more than one message, loaded or refused
};

// The effect's file: its header with one 2 x 2 thumbnail, then the settings.
Bytes FileOf(const EffectScript::Effect& effect, const Bytes& settings) {
  PixWorld thumbnail(ShortRect{0, 0, 2, 2});
  thumbnail.Fill(thumbnail.Box(), Pix32(255, 40, 80, 120));
  return PreparedEffects::FileBytes(effect.description, effect.duration, {&thumbnail}, settings);
}

// Loads files into an effect of one flat track in set-up and tells what
// each load showed.
class Loader {
 public:
  Loader() : mTree("damaged_library"), mPath(mTree / "Effect.vkx") {
    mHost.SetRequest(TestHost::kSetUp);
    mHost.ShowAlerts(true);
    mContext.reset(new EffectContext(&mHost, false));
    mContext->GetTrackList()->AddTrack(kShapeTrackFlavor, 0, 1);
  }
  ~Loader() { EditorHost::sHostNeedsUpdate = false; }

  // Loads the file of these bytes, written as a file or handed over as the
  // bytes LoadFile reads from it: whether it loaded, and the boxes shown.
  bool Load(const Bytes& bytes, std::vector<CapturedBox>& shown, bool asFile) {
    EditorHost::sHostNeedsUpdate = false;
    Captured::Clear();
    bool loaded;
    if (asFile) {
      mTree.AddFile("Effect.vkx", bytes);
      loaded = mContext->LoadFile(FileDescriptor(mPath.c_str()));
    } else {
      const StreamBytes::Held content(bytes);
      loaded = mContext->LoadFileContent(content.Get(), FileDescriptor(mPath.c_str()));
    }
    shown = Captured::Boxes();
    Captured::Clear();
    EXPECT_EQ(EditorHost::sHostNeedsUpdate, loaded);
    return loaded;
  }

 private:
  StRealShapes mReal;
  TempTree mTree;
  std::string mPath;
  TestHost mHost;
  std::unique_ptr<EffectContext> mContext;
};

// Loads every cut of the file at the stride (1: every cut) and `rounds`
// seeded mutations, the even ones inside the settings, and counts what they
// showed; every `fileStride`-th form is written as a file and loaded from
// it, the others are handed over as the file's bytes. The first forms that
// load with more than one message or are refused with none or more than
// one fail the test with what they were.
Outcomes LoadDamaged(const EffectScript::Effect& effect, size_t cutStride, int32_t rounds, uint32_t seed,
                     int32_t fileStride) {
  Outcomes o;
  const Bytes settings = PreparedEffects::EffectSettings(effect);
  EXPECT_FALSE(settings.empty()) << effect.name;
  if (settings.empty()) return o;
  const Bytes file = FileOf(effect, settings);
  Loader loader;
  std::vector<CapturedBox> shown;
  EXPECT_TRUE(loader.Load(file, shown, true)) << effect.name << " does not load whole";
  EXPECT_TRUE(shown.empty()) << effect.name;
  int32_t reported = 0;
  auto count = [&](const Bytes& bytes, const std::string& what, bool cut) {
    const bool loaded = loader.Load(bytes, shown, o.forms % fileStride == 0);
    ++o.forms;
    if (loaded) ++o.loaded;
    if (loaded && shown.size() == 1) ++o.loadedWithOne;
    if (!loaded && shown.size() == 1) ++o.refusedWithOne;
    if (!loaded && shown.empty()) ++o.silent;
    if (shown.size() > 1) ++o.severalShown;
    const bool wrong = (cut && loaded) || (!loaded && shown.size() != 1) || shown.size() > 1;
    if (wrong && reported++ < 5) {
      ADD_FAILURE() << effect.name << ", " << what << ": " << (loaded ? "loaded" : "refused") << " with "
                    << shown.size() << " messages";
    }
  };
  for (size_t n = 0; n < file.size(); n += cutStride)
    count(Bytes(file.begin(), file.begin() + ptrdiff_t(n)), "cut at " + std::to_string(n), true);
  const size_t header = file.size() - settings.size();
  DamagedBytes::Mutator mutator(seed);
  for (int32_t round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      count(FileOf(effect, mutator.Mutate(settings)), "settings mutation " + std::to_string(round), false);
    } else {
      count(mutator.Mutate(file), "file mutation " + std::to_string(round) + " (settings from " +
                                      std::to_string(header) + ")",
            false);
    }
  }
  std::printf("%s: %d forms: %d loaded (%d with one message), %d refused with one message, %d refused "
              "silently, %d with more than one message\n",
              effect.name.c_str(), o.forms, o.loaded, o.loadedWithOne, o.refusedWithOne, o.silent, o.severalShown);
  return o;
}

void ExpectOneMessageEach(const Outcomes& o) {
  EXPECT_EQ(o.silent, 0);
  EXPECT_EQ(o.severalShown, 0);
  EXPECT_EQ(o.loaded + o.refusedWithOne, o.forms);
  // Both kinds of outcome are met.
  EXPECT_GT(o.loaded, 0);
  EXPECT_GT(o.refusedWithOne, 0);
}

// Every cut and 5,000 mutations of each of three effects, one form in 25
// through a file.
void FuzzShipped(const std::string& name, uint32_t seed) {
  const std::vector<EffectScript::Effect> library = PreparedEffects::StandardLibrary();
  const EffectScript::Effect* effect = PreparedEffects::EffectNamed(library, name);
  ASSERT_NE(effect, nullptr) << name;
  ExpectOneMessageEach(LoadDamaged(*effect, 1, 5000, seed, 25));
}

}  // namespace

TEST(DamagedPageTurnFile, EveryFormLoadsOrIsRefusedWithOneMessage) { FuzzShipped("Page Turn", 0x0C0FFEE1u); }

// The first two characters of Page Turn's second track's type (bytes 153
// and 154 of its settings) set to ff ff: a track of no type the reader
// knows, which its list refuses without an alert of its own. The user is
// told once that the file is damaged, and the effect stays as it was.
TEST(DamagedPageTurnFile, ATrackOfAnUnknownTypeIsRefusedWithOneMessage) {
  const std::vector<EffectScript::Effect> library = PreparedEffects::StandardLibrary();
  const EffectScript::Effect* effect = PreparedEffects::EffectNamed(library, "Page Turn");
  ASSERT_NE(effect, nullptr);
  const Bytes settings = PreparedEffects::WithSecondTrackUnknown(PreparedEffects::EffectSettings(*effect));
  ASSERT_FALSE(settings.empty());
  Loader loader;
  std::vector<CapturedBox> shown;
  EXPECT_FALSE(loader.Load(FileOf(*effect, settings), shown, true));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, kDamagedFileText);
  // The file whole loads, with nothing shown.
  EXPECT_TRUE(loader.Load(FileOf(*effect, PreparedEffects::EffectSettings(*effect)), shown, true));
  EXPECT_TRUE(shown.empty());
}

TEST(DamagedDrumTurnFile, EveryFormLoadsOrIsRefusedWithOneMessage) { FuzzShipped("Drum Turn", 0x0D0D0E02u); }

TEST(DamagedScatterDissolveFile, EveryFormLoadsOrIsRefusedWithOneMessage) {
  FuzzShipped("Scatter Dissolve", 0x5CA77E03u);
}

// Every effect of the library: every third cut and 200 mutations each, one
// form in 50 through a file.
TEST(DamagedLibraryFiles, EveryShippedEffectLoadsOrIsRefusedWithOneMessage) {
  const std::vector<EffectScript::Effect> library = PreparedEffects::StandardLibrary();
  ASSERT_GT(library.size(), 40u);
  Outcomes all;
  uint32_t seed = 0x11B2A2E5u;
  for (const EffectScript::Effect& effect : library) {
    const Outcomes o = LoadDamaged(effect, 3, 200, seed++, 50);
    EXPECT_EQ(o.silent, 0) << effect.name;
    EXPECT_EQ(o.severalShown, 0) << effect.name;
    all.forms += o.forms;
    all.loaded += o.loaded;
    all.loadedWithOne += o.loadedWithOne;
    all.refusedWithOne += o.refusedWithOne;
    all.silent += o.silent;
    all.severalShown += o.severalShown;
  }
  std::printf("The library, %d effects: %d forms: %d loaded (%d with one message), %d refused with one message, "
              "%d refused silently, %d with more than one message\n",
              int(library.size()), all.forms, all.loaded, all.loadedWithOne, all.refusedWithOne, all.silent,
              all.severalShown);
  ExpectOneMessageEach(all);
}
