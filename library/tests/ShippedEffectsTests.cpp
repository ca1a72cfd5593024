// The library that ships, as the library tool builds it: a category for each
// family of the engine, a few effects in each, and every effect a
// transition: rendered at every one of its frames, its first frame is the
// first picture, its frames from 29 of 30 on the second, and no frame in
// between is one colour or goes dark; at the frame sizes of both video
// standards too, its first and last frames are the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PixWorld.h"
#include "PreparedEffectFile.h"
#include "PreparedEffects.h"
#include "SamplePictures.h"

namespace {

constexpr int16_t kWidth = 96, kHeight = 64;

bool Same(const PixWorld& a, const PixWorld& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int v = 0; v < a.Height(); ++v) {
    for (int h = 0; h < a.Width(); ++h) {
      if (a.RowAddress(v)[h].Value() != b.RowAddress(v)[h].Value()) return false;
    }
  }
  return true;
}

bool OneColour(const PixWorld& w) {
  const uint32_t first = w.RowAddress(0)[0].Value();
  for (int v = 0; v < kHeight; ++v) {
    for (int h = 0; h < kWidth; ++h) {
      if (w.RowAddress(v)[h].Value() != first) return false;
    }
  }
  return true;
}

// The share of the frame's pixels that are all but black.
double DarkShare(const PixWorld& w) {
  int dark = 0;
  for (int v = 0; v < kHeight; ++v) {
    for (int h = 0; h < kWidth; ++h) dark += w.RowAddress(v)[h].Luminance() < 16;
  }
  return double(dark) / (double(kWidth) * kHeight);
}

TEST(ShippedEffects, EveryFamilyOfTheEngineHasACategoryOfSeveralEffects) {
  const std::vector<EffectScript::Effect> effects = PreparedEffects::StandardLibrary();
  ASSERT_FALSE(effects.empty());
  std::map<std::string, std::set<std::string>> categories;
  std::set<uint8_t> shapes, filters;
  for (const EffectScript::Effect& e : effects) {
    EXPECT_TRUE(categories[e.category].insert(e.name).second) << e.name << " twice";
    // Names a browser's cell shows whole, and descriptions of a sentence.
    EXPECT_LE(e.name.size(), 24u) << e.name;
    EXPECT_GE(e.description.size(), 20u) << e.name;
    EXPECT_EQ(e.description.back(), '.') << e.name;
    EXPECT_EQ(e.duration, 30) << e.name;
    EXPECT_GE(e.thumbnails, 4) << e.name;
    for (const EffectScript::Track& t : e.tracks) {
      if (t.kind == EffectScript::Track::kShape) shapes.insert(t.shape);
      else filters.insert(t.slot.filter);
      for (const EffectScript::Slot& s : t.filters) filters.insert(s.filter);
    }
  }
  // Each family of the engine and the category that shows it: ripples and
  // waves share one, so that every category has a row in the browser's list
  // (12 rows of 16 pixels, no scroll bar).
  const std::pair<const char*, const char*> families[] = {
      {"flat moves and wipes", "Moves and Wipes"}, {"page turns", "Page Turns"},
      {"cubes", "Cubes"},                          {"spheres", "Spheres"},
      {"cylinders", "Cylinders"},                  {"ripples", "Ripples and Waves"},
      {"waves", "Ripples and Waves"},              {"bulges", "Bulges"},
      {"particles and scatters", "Particles"},     {"blurs", "Blurs"},
      {"colour and tone", "Color and Tone"},       {"keys and mattes", "Keys and Mattes"},
      {"noise and texture", "Noise and Texture"}};
  std::map<std::string, size_t> familiesShown;
  for (const auto& f : families) ++familiesShown[f.second];
  for (const auto& c : familiesShown) {
    SCOPED_TRACE(c.first);
    ASSERT_EQ(categories.count(c.first), 1u);
    // Three to five effects for each family the category shows.
    EXPECT_GE(categories[c.first].size(), 3 * c.second);
    EXPECT_LE(categories[c.first].size(), 5 * c.second);
  }
  EXPECT_EQ(categories.size(), familiesShown.size());
  EXPECT_LE(categories.size(), 12u);
  // Every shape but the text and the container, and the slots of every
  // family: the distortions, particles and scatters, blurs, colour and tone,
  // keys and noise.
  EXPECT_EQ(shapes, (std::set<uint8_t>{0, 1, 2, 3, 4}));
  for (uint8_t id : {4, 5, 6, 36, 37, 38, 39, 12, 15, 35, 34, 31}) EXPECT_EQ(filters.count(id), 1u) << int(id);
}

TEST(ShippedEffects, EveryFrameOfEveryEffectLeadsFromTheFirstPictureToTheSecond) {
  const std::vector<EffectScript::Effect> effects = PreparedEffects::StandardLibrary();
  ASSERT_FALSE(effects.empty());
  PixWorld a(ShortRect{0, 0, kHeight, kWidth}), b(ShortRect{0, 0, kHeight, kWidth});
  SamplePictures::PaintFirst(a);
  SamplePictures::PaintSecond(b);
  double darkest = 0;
  std::string darkestName;
  for (const EffectScript::Effect& e : effects) {
    SCOPED_TRACE(e.category + "/" + e.name);
    StRealShapes real;
    std::string error;
    const PreparedEffectFile::Bytes file = PreparedEffectFile::EffectFile(e, error);
    ASSERT_FALSE(file.empty()) << error;
    // Frame n of the 31 rendered is part n of the effect's 30.
    const auto frames = PreparedEffectFile::RenderFrames(file, e.duration + 1, kWidth, kHeight, error);
    ASSERT_EQ(frames.size(), size_t(e.duration + 1)) << error;
    EXPECT_TRUE(Same(*frames[0], a)) << "frame 0 is not the first picture";
    int underWay = 0;
    for (int32_t n = 0; n <= e.duration; ++n) {
      const PixWorld& f = *frames[size_t(n)];
      if (n >= e.duration - 1) {
        EXPECT_TRUE(Same(f, b)) << "frame " << n << " is not the second picture";
      }
      if (n > 0 && n < e.duration - 1) {
        if (!Same(f, a) && !Same(f, b)) ++underWay;
        EXPECT_FALSE(OneColour(f)) << "frame " << n;
        const double dark = DarkShare(f);
        EXPECT_LT(dark, 0.2) << "frame " << n << " goes dark";
        if (dark > darkest) {
          darkest = dark;
          darkestName = e.name + " frame " + std::to_string(n);
        }
      }
    }
    // Between the first picture and the second the effect is under way:
    // at least half of the 28 frames between show neither picture whole.
    EXPECT_GE(underWay, 14) << "frames under way";
    // The effect moves: its middle is neither picture.
    EXPECT_FALSE(Same(*frames[size_t(e.duration / 2)], a));
    EXPECT_FALSE(Same(*frames[size_t(e.duration / 2)], b));
  }
  std::printf("darkest frame: %s, %.1f %% of its pixels all but black\n", darkestName.c_str(), darkest * 100.0);
}

// At the frame size of each video standard (a pixel of 720 x 480 is narrower
// than it is tall on the 4:3 display, one of 720 x 576 wider), frame 0 of
// every effect is the first picture and frame 29 of 30 the second, byte for
// byte, as the library tool renders them. The library in four shards (every
// fourth effect), each a test of its own: a loaded machine takes minutes
// over the whole.
constexpr int32_t kSizeShards = 4;
class ShippedEffectsAtBothStandardsSizes : public testing::TestWithParam<int32_t> {};

TEST_P(ShippedEffectsAtBothStandardsSizes, FirstAndLastFramesAreThePictures) {
  const std::vector<EffectScript::Effect> effects = PreparedEffects::StandardLibraryShard(GetParam(), kSizeShards);
  ASSERT_FALSE(effects.empty());
  const int16_t heights[2] = {480, 576};
  std::vector<std::unique_ptr<PixWorld>> pictures;
  for (const int16_t height : heights) {
    for (auto paint : {SamplePictures::PaintFirst, SamplePictures::PaintSecond}) {
      pictures.push_back(std::make_unique<PixWorld>(ShortRect{0, 0, height, 720}));
      paint(*pictures.back());
    }
  }
  for (const EffectScript::Effect& e : effects) {
    SCOPED_TRACE(e.category + "/" + e.name);
    StRealShapes real;
    const PreparedEffects::Bytes settings = PreparedEffects::EffectSettings(e);
    ASSERT_FALSE(settings.empty());
    const PreparedEffects::Bytes file = PreparedEffects::FileBytes(e.description, e.duration, {}, settings);
    std::string error;
    for (size_t s = 0; s < 2; ++s) {
      SCOPED_TRACE("at 720 x " + std::to_string(heights[s]));
      const auto frames = PreparedEffectFile::RenderParts(file, {0, e.duration - 1}, 720, heights[s], error);
      ASSERT_EQ(frames.size(), 2u) << error;
      EXPECT_TRUE(Same(*frames[0], *pictures[2 * s])) << "frame 0 is not the first picture";
      EXPECT_TRUE(Same(*frames[1], *pictures[2 * s + 1]))
          << "frame " << e.duration - 1 << " is not the second picture";
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Library, ShippedEffectsAtBothStandardsSizes, testing::Range(0, kSizeShards),
                         [](const testing::TestParamInfo<int32_t>& info) { return "Shard" + std::to_string(info.param); });

}  // namespace
