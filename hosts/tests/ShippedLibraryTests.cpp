// The library of prepared effects that ships, rendered as a video editor
// renders it: Travine.exe loaded as a library, each effect's settings
// imported as the editor's user-data block (command 12) and frames rendered
// through command 31, 720 x 480 YUY2, in fields of either order. Every effect
// is a transition: its first frame is the first source, its last frame the
// second, and no frame in between is one colour.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CCannedEffect.h"
#include "CDirectoryIterator.h"
#include "DamagedBytes.h"
#include "EffectContext.h"
#include "FileDescriptor.h"
#include "MemoryMgr.h"
#include "PixWorld.h"
#include "PreparedEffectFile.h"
#include "PreparedEffects.h"
#include "ProgramFiles.h"
#include "RenderCalls.h"
#include "RexEditHost.h"
#include "SamplePictures.h"
#include "StreamBytes.h"
#include "YUV.h"

namespace {

constexpr int32_t kWidth = 720, kHeight = 480, kDuration = 30;

struct ShippedEffect {
  std::string category;
  std::string name;
  std::vector<uint8_t> settings;  // the stream after the file's header
};

std::string Text(ConstStringPtr p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// The settings stream of a prepared-effect file: what follows its header
// and thumbnails. Empty when the file is cut short.
std::vector<uint8_t> SettingsOf(const std::vector<uint8_t>& file) {
  size_t at = 6;
  if (file.size() < at + 1) return {};
  at += 1 + file[at] + 4;
  if (file.size() < at + 4) return {};
  const uint32_t count = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
  at += 4;
  for (uint32_t i = 0; i < count; ++i) {
    if (file.size() < at + 4) return {};
    const size_t w = size_t(file[at]) << 8 | file[at + 1], h = size_t(file[at + 2]) << 8 | file[at + 3];
    at += 4 + w * h * 4;
  }
  if (file.size() <= at) return {};
  return std::vector<uint8_t>(file.begin() + ptrdiff_t(at), file.end());
}

// The library the prefix's key names (scripts/test.sh writes it with the
// library tool): every category folder and its effects.
std::vector<ShippedEffect> ShippedEffects() {
  FileDescriptor::ResetFolderCaches();
  const std::string key = FileDescriptor::kPreparedEffectsKey;
  Str255 path;
  FileDescriptor::GetMediaPath(&key, path);
  std::vector<ShippedEffect> effects;
  if (path[0] == 0) return effects;
  FileDescriptor library(path);
  CDirectoryIterator folders(library, CDirectoryIterator::kFolders, nullptr, 0, 1, CDirectoryIterator::kNoBlockChar);
  FileDescriptor folder;
  while (folders.Next(folder)) {
    Str255 category;
    folder.GetName(category);
    CDirectoryIterator files(folder, CDirectoryIterator::kFiles, CDirectoryIterator::kCannedEffectExtension,
                             CCannedEffect::kFileType, 1, CDirectoryIterator::kNoBlockChar);
    FileDescriptor file;
    while (files.Next(file)) {
      Str255 name;
      file.GetName(name);
      std::string full;
      file.GetFullPathNameA(full);
      ShippedEffect e{Text(category), Text(name), {}};
      std::vector<uint8_t> bytes;
      if (PreparedEffectFile::ReadFileBytes(full, bytes)) e.settings = SettingsOf(bytes);
      effects.push_back(e);
    }
  }
  return effects;
}

// What a picture comes back as when the engine hands it through unchanged:
// YUY2 to 32-bit and back.
std::vector<uint8_t> RoundTrip(const std::vector<uint8_t>& yuy2) {
  PixWorld world(ShortRect{0, 0, kHeight, kWidth});
  YUY2toRGBQ(world, kWidth, kHeight, yuy2.data(), kWidth * 2);
  std::vector<uint8_t> back(yuy2.size());
  RGBQtoYUY2(world, kWidth, kHeight, back.data(), kWidth * 2);
  return back;
}

// The largest difference of two frames' bytes.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int most = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
  return most;
}

// True when every pixel pair (Y0 U Y1 V) of the frame is the same.
bool OneColour(const std::vector<uint8_t>& f) {
  for (size_t i = 4; i + 3 < f.size(); i += 4) {
    if (f[i] != f[0] || f[i + 1] != f[1] || f[i + 2] != f[2] || f[i + 3] != f[3]) return false;
  }
  return true;
}

class ShippedLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sControl = LoadProgram(sModule);
  }
  static void TearDownTestSuite() {
    // The program's settings go back to none, for the next tests.
    if (sControl != nullptr) sControl(0, 12, nullptr);
  }
  void SetUp() override {
    ASSERT_NE(sModule, nullptr) << ProgramPath();
    ASSERT_NE(sControl, nullptr);
  }
  static HMODULE sModule;
  static FunctionControlFn sControl;
};
HMODULE ShippedLibrary::sModule = nullptr;
FunctionControlFn ShippedLibrary::sControl = nullptr;

TEST_F(ShippedLibrary, EveryEffectRendersFromTheFirstPictureToTheSecondThroughTheLoadedProgram) {
  const std::vector<ShippedEffect> effects = ShippedEffects();
  ASSERT_FALSE(effects.empty()) << "no library key: run the tests through scripts/test.sh";
  // The folders hold every category and effect of the shipped descriptions:
  // twelve categories (one a family of the engine, ripples and waves
  // together; as many as the browser's list shows), three to eight effects
  // each.
  std::map<std::string, std::set<std::string>> categories, described;
  for (const ShippedEffect& e : effects) categories[e.category].insert(e.name);
  for (const EffectScript::Effect& e : PreparedEffects::StandardLibrary()) described[e.category].insert(e.name);
  EXPECT_EQ(categories, described);
  EXPECT_EQ(categories.size(), 12u);
  for (const auto& c : categories) {
    EXPECT_GE(c.second.size(), 3u) << c.first;
    EXPECT_LE(c.second.size(), 8u) << c.first;
  }

  const std::vector<uint8_t> a = YUY2Picture(SamplePictures::PaintFirst, kWidth, kHeight),
                             b = YUY2Picture(SamplePictures::PaintSecond, kWidth, kHeight);
  const std::vector<uint8_t> wholeA = RoundTrip(a), wholeB = RoundTrip(b);
  struct Timing {
    double worst = 0, total = 0;
    std::string name;
  };
  std::vector<Timing> timings;
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  for (const ShippedEffect& e : effects) {
    SCOPED_TRACE(e.category + "/" + e.name);
    ASSERT_FALSE(e.settings.empty());
    std::vector<uint8_t> block = UserDataBlock(e.settings);
    ASSERT_EQ(sControl(0, 12, block.data()), 1);
    Timing t;
    t.name = e.category + "/" + e.name;
    for (int32_t fieldType : {1, 2}) {
      for (int32_t frame : {0, kDuration / 2, kDuration - 1}) {
        YUY2RenderCall call(kWidth, kHeight, fieldType, frame, a, b);
        call.record.duration = kDuration;
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        const int32_t answer = call.RenderThrough(sControl);
        QueryPerformanceCounter(&end);
        const double ms = double(end.QuadPart - start.QuadPart) * 1e3 / double(frequency.QuadPart);
        t.worst = std::max(t.worst, ms);
        t.total += ms;
        EXPECT_EQ(answer, 1) << "field order " << fieldType << ", frame " << frame;
        EXPECT_FALSE(OneColour(call.out)) << "field order " << fieldType << ", frame " << frame;
        if (frame == 0) {
          EXPECT_LE(MaxDifference(call.out, wholeA), 1) << "field order " << fieldType << ": not A";
        }
        if (frame == kDuration - 1) {
          EXPECT_LE(MaxDifference(call.out, wholeB), 1) << "field order " << fieldType << ": not B";
        }
        if (frame == kDuration / 2) {
          EXPECT_NE(call.out, wholeA) << "field order " << fieldType << ": the middle is still A";
          EXPECT_NE(call.out, wholeB) << "field order " << fieldType << ": the middle is B already";
        }
      }
    }
    timings.push_back(t);
  }
  std::sort(timings.begin(), timings.end(), [](const Timing& x, const Timing& y) { return x.worst > y.worst; });
  std::printf("The library through the loaded program, 720 x 480 YUY2 in fields, frames 0, 15 and 29 of 30 in both\n"
              "field orders (6 calls an effect), slowest effect first:\n");
  for (const Timing& t : timings)
    std::printf("  %-40s slowest call %7.2f ms, mean %7.2f ms\n", t.name.c_str(), t.worst, t.total / 6.0);
}

// How the program linked into this test reads the settings for a render of
// the record: whether they read whole, and the effect read, written again.
struct ReadBack {
  bool whole;
  std::vector<uint8_t> written;
};
ReadBack ReadAsARender(const std::vector<uint8_t>& settings, const RexTransition& record) {
  Handle h = NewHandle(int32_t(settings.size()));
  if (h == nullptr) return ReadBack{false, {}};
  if (!settings.empty()) std::memcpy(*h, settings.data(), settings.size());
  RexEditHost::sSettings.DisposeSpecs();
  RexEditHost::sSettings.GetHandle() = h;
  ReadBack r{false, {}};
  {
    RexEditHost host(RexEditHost::kModeExecute, &record);
    EffectContext context(&host, true);
    r.whole = host.GetError() == noErr && !context.WasCutShort();
    r.written = StreamBytes::Written([&](Stream& s) { s << context; });
  }
  RexEditHost::sSettings.DisposeSpecs();
  return r;
}

// Every cut and 1,000 seeded mutations of the settings of two shipped
// effects (flat cards with a filter slot, and a page turn), imported
// through the loaded program and rendered in fields: settings that read
// whole are drawn as what they say (the effect's own frame for the whole
// settings or a cut that still reads whole, for a mutation the frame of the
// effect read from it, written again) and answered 1; settings that do not
// read are answered 0 (the frame holds the default effect). No render
// answers 1 with a frame that is not the settings' own. Cut to nothing, the
// block holds no settings: the default effect, answered 1.
TEST_F(ShippedLibrary, DamagedSettingsAreDrawnAsTheySayOrAnsweredZero) {
  const std::vector<EffectScript::Effect> library = PreparedEffects::StandardLibrary();
  SmallRenderCall call(14);
  int32_t answer = -1;
  auto render = [&](const std::vector<uint8_t>& given, int32_t* answered) {
    std::vector<uint8_t> block = UserDataBlock(given);
    EXPECT_EQ(sControl(0, 12, block.data()), 1) << "the block is whole";
    *answered = call.RenderThrough(sControl);
    return call.out;
  };
  ASSERT_EQ(sControl(0, 12, nullptr), 1);
  ASSERT_EQ(call.RenderThrough(sControl), 1);
  const std::vector<uint8_t> defaultEffect = call.out;
  const int32_t kMutations = 1000;
  for (const char* name : {"Soft Wipe", "Page Turn"}) {
    SCOPED_TRACE(name);
    const EffectScript::Effect* found = PreparedEffects::EffectNamed(library, name);
    ASSERT_NE(found, nullptr);
    const std::vector<uint8_t> settings = PreparedEffects::EffectSettings(*found);
    ASSERT_FALSE(settings.empty());
    const std::vector<uint8_t> whole = render(settings, &answer);
    ASSERT_EQ(answer, 1);
    ASSERT_TRUE(ReadAsARender(settings, call.record).whole);
    ASSERT_NE(whole, defaultEffect);

    int32_t drawn = 0, answeredZero = 0, failedForms = 0;
    DamagedBytes::ForEachDamaged(settings, kMutations, 103, [&](const std::vector<uint8_t>& damaged, bool truncated) {
      if (failedForms > 10) return;
      const int failedBefore = DamagedBytes::FailedChecks();
      const std::string at = (truncated ? "cut at " : "mutation of length ") + std::to_string(damaged.size());
      const std::vector<uint8_t> frame = render(damaged, &answer);
      if (damaged.empty()) {
        EXPECT_EQ(answer, 1) << at;
        EXPECT_EQ(frame, defaultEffect) << at;
        return;
      }
      const ReadBack read = ReadAsARender(damaged, call.record);
      EXPECT_EQ(answer, read.whole ? 1 : 0) << at;
      if (answer == 0) {
        ++answeredZero;
        EXPECT_EQ(frame, defaultEffect) << at;
      } else {
        ++drawn;
        // A cut that reads whole draws the settings it was cut from; a
        // mutation draws what it reads as, given again undamaged.
        std::vector<uint8_t> own = whole;
        if (!truncated) {
          int32_t again = -1;
          own = render(read.written, &again);
          EXPECT_EQ(again, 1) << at << ": what the mutation reads as, given again";
        }
        EXPECT_EQ(frame, own) << at << ": answered 1 with a frame that is not the settings' own";
      }
      if (DamagedBytes::FailedChecks() != failedBefore) ++failedForms;
    });
    std::printf("%s: every cut and %d mutations of its %d bytes of settings: %d drawn as they say, %d answered 0\n",
                name, int(kMutations), int(settings.size()), drawn, answeredZero);
    EXPECT_GT(drawn, 0);
    EXPECT_GT(answeredZero, 0);
  }
  sControl(0, 12, nullptr);
}

}  // namespace
