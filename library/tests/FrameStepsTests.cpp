// The pace of the effects: the steps between consecutive frames and how
// they are judged, and every shipped effect moving evenly from its first
// frame to its last, with no pop, snap or flash and no long stillness at
// either end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FrameSteps.h"
#include "PreparedEffects.h"

namespace {

// Each box is one row of two pixels, so the expected mean can be worked out by hand over six
// colour values. Blue falls from 30 to 24 and still adds 6, which shows that differences count by
// size and not by sign; the swapped call below checks the same.
TEST(FrameSteps, AStepIsTheMeanDifferenceOfTheColourChannelsOverEveryPixel) {
  PixWorld a(ShortRect{0, 0, 1, 2}), b(ShortRect{0, 0, 1, 2});
  a.RowAddress(0)[0] = Pix32(255, 10, 20, 30);
  b.RowAddress(0)[0] = Pix32(255, 13, 20, 24);
  a.RowAddress(0)[1] = Pix32(255, 0, 0, 0);
  b.RowAddress(0)[1] = Pix32(0, 255, 255, 255);  // alpha plays no part
  // (3 + 0 + 6 + 255 x 3) / 6.
  EXPECT_DOUBLE_EQ(FrameSteps::MeanDifference(a, b), 129.0);
  EXPECT_DOUBLE_EQ(FrameSteps::MeanDifference(b, a), 129.0);
  EXPECT_DOUBLE_EQ(FrameSteps::MeanDifference(a, a), 0.0);
  // Three frames give two steps, in frame order: 30 / 3 = 10 from the first to the second, then (0
  // + 60 + 90) / 3 = 50 from the second to the third.
  std::vector<std::unique_ptr<PixWorld>> frames;
  for (int i = 0; i < 3; ++i) frames.push_back(std::make_unique<PixWorld>(ShortRect{0, 0, 1, 2}));
  frames[0]->Fill(frames[0]->Box(), Pix32(255, 0, 0, 0));
  frames[1]->Fill(frames[1]->Box(), Pix32(255, 30, 0, 0));
  frames[2]->Fill(frames[2]->Box(), Pix32(255, 30, 60, 90));
  EXPECT_EQ(FrameSteps::Steps(frames), (std::vector<double>{10.0, 50.0}));
}

TEST(FrameSteps, JumpsAndStillEndsAreFound) {
  // `jumps` holds indexes into `steps`, where step i leads from frame i to frame i + 1. The idle
  // counts are runs of still steps measured inwards from either end.
  struct Case {
    const char* what;
    std::vector<double> steps;
    std::vector<size_t> jumps;
    int idleAtStart, idleAtEnd;
    bool even;
  };
  // The cases sit close to the limits on both sides. A step of 0.019 counts as still and one of
  // 0.05 does not; two still steps at an end pass and three fail. The blips of 0.7 and 0.8 lie on
  // either side of 0.75. When nothing moves, the whole run counts at the start and none of it at
  // the end.
  const Case cases[] = {
      {"an eased move", {0, 1, 2, 3, 4, 5, 5, 5, 4, 3, 2, 1, 0.5}, {}, 1, 0, true},
      {"a steep ease in", {0.05, 0.4, 1.6, 6.4, 12, 12, 12}, {}, 0, 0, true},
      {"a pop over a ramp", {1, 1.5, 2, 9, 3, 3.5, 4}, {3}, 0, 0, false},
      {"a last step that leaps out of an easing end", {8, 6, 4, 2, 7}, {4}, 0, 0, false},
      {"a snap over the last two frames", {4, 3, 2, 1, 0.4, 3.5, 3.5}, {5, 6}, 0, 0, false},
      {"a first step that leaps into an easing start", {9, 2, 4, 6}, {0}, 0, 0, false},
      {"a blip in stillness, under three times the floor", {0, 0, 0.7, 0, 0}, {}, 2, 2, true},
      {"a blip in stillness, over three times the floor", {0, 0, 0.8, 0, 0}, {2}, 2, 2, false},
      {"still at both ends", {0, 0.01, 0, 1, 2, 2, 2, 2, 1, 0, 0.019, 0}, {}, 3, 3, false},
      {"two still steps at either end", {0, 0.01, 0.3, 0.6, 0.9, 0.9, 0.6, 0.3, 0.019, 0}, {}, 2, 2, true},
      {"never moves", {0, 0, 0}, {}, 3, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FrameSteps::Judgement j = FrameSteps::Judge(c.steps);
    EXPECT_EQ(j.jumps, c.jumps);
    EXPECT_EQ(j.idleAtStart, c.idleAtStart);
    EXPECT_EQ(j.idleAtEnd, c.idleAtEnd);
    EXPECT_EQ(j.Even(), c.even);
  }
  // Step 3 is reported by its frames, 3>4. Its 9 is 3.6 times 2.5, the midpoint of the steps 2 and
  // 3 beside it.
  const std::vector<double> pop = {1, 1.5, 2, 9, 3, 3.5, 4};
  EXPECT_EQ(FrameSteps::Faults(pop, FrameSteps::Judge(pop)), "jump 3>4 x3.6");
  // The steps around the 1 are all 0, so a ratio to them would have no value; the expected x4.0 is
  // 1 over 0.25. The text names the jump first, then the start, then the end.
  const std::vector<double> still = {0, 0, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(FrameSteps::Faults(still, FrameSteps::Judge(still)), "jump 3>4 x4.0, 3 still at the start, 4 still at the end");
}

// A size at which the judgement is the one at 720 x 480 (the steps are
// means over the frame) and the library renders in seconds.
constexpr int16_t kWidth = 180, kHeight = 120;

TEST(ShippedEffectSteps, EveryEffectMovesEvenlyFromItsFirstFrameToItsLast) {
  const std::vector<EffectScript::Effect> effects = PreparedEffects::StandardLibrary();
  ASSERT_FALSE(effects.empty());
  for (const EffectScript::Effect& e : effects) {
    SCOPED_TRACE(e.category + "/" + e.name);
    StRealShapes real;
    std::string error;
    const auto frames = FrameSteps::EffectFrames(e, kWidth, kHeight, error);
    // A wrong frame count ends the whole test here, with the renderer's reason, whereas an uneven
    // effect further down is only recorded and the loop goes on to the next one.
    ASSERT_EQ(frames.size(), size_t(e.duration)) << error;
    const std::vector<double> steps = FrameSteps::Steps(frames);
    const FrameSteps::Judgement j = FrameSteps::Judge(steps);
    // All the steps are put into the failure message, since a jump can only be judged against its
    // neighbours. A step is a mean of differences between 8-bit channels, at most 255, so "
    // 255.00" fits the 16 characters.
    std::string figures;
    char text[16];
    for (double s : steps) {
      std::snprintf(text, sizeof text, " %.2f", s);
      figures += text;
    }
    EXPECT_TRUE(j.Even()) << FrameSteps::Faults(steps, j) << "; the steps:" << figures;
  }
}

}  // namespace
