// The noise slots (ids 31 to 34): their defaults, the arguments they give the
// noise renderer, their noise grid, and what they do when memory is short.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "FilterTestSupport.h"
#include "SlotTestSupport.h"
#include "NoiseFilters.h"
#include "PixWorld.h"
#include "PixelChooser.h"
#include "PixelNoise.h"
#include "UMemoryFaults.h"

namespace {

using Render = std::function<void(const PixWorld& source, const PixWorld& destination, int32_t rows,
                                  int32_t columns, PixelChooser** choosers)>;

// The tests hold no stored pixels. They run PixelNoise directly through Expected, run the slot on
// the same image, and compare the two results exactly.
class NoiseFilterTest : public SlotTest {
 protected:
  NoiseFilterTest() { Size(40, 24); }
  // What the renderer makes of the image as it is now, with a chooser that
  // selects every pixel (mode 0) and the grid given; the image is not
  // touched.
  std::vector<Pix32> Expected(const Render& render, int32_t rows = 0, int32_t columns = 0) {
    // Zero or negative rows and columns fall back to the image's own height and width, here 24 and
    // 40.
    const int16_t w = Image().Width(), h = Image().Height();
    TopDown source(w, h), destination(w, h);
    CopyInto(source.world, Image());
    // The destination also starts as the image, so pixels the renderer leaves alone still compare
    // equal.
    CopyInto(destination.world, Image());
    PcParms all;
    all.pixelAspect = host.GetPixelAspect();
    // Built on the source copy and kept on the stack, so it outlives the render call that uses it
    // through the pointer array.
    PixelChooser chooser(0, all, source.world);
    PixelChooser* choosers[1] = {&chooser};
    render(source.world, destination.world, rows > 0 ? rows : h, columns > 0 ? columns : w, choosers);
    return Pixels(destination.world);
  }
};

TEST_F(NoiseFilterTest, NewSlotsTakeAndStoreTheirOptions) {
  const struct {
    uint8_t id;
    int16_t tabSet;
    std::vector<std::pair<uint32_t, uint32_t>> options;
  } cases[] = {{31, 3039, {{10002, 1}, {10004, 1}}},
               {32, 3040, {{10002, 1}, {10004, 1}}},
               {33, 3041, {{10002, 1}}},
               {34, 3042, {}}};
  for (const auto& c : cases) {
    BaseFilter* slot = Add(c.id);
    EXPECT_EQ(slot->GetTabSetID(), c.tabSet);
    // A stray option that none of the expected lists contains: ResetOptions has to remove it, not
    // just restore the defaults beside it. For id 34 the list must end up empty.
    slot->GetOptions().SetOption(10003, 7);
    slot->ResetOptions();
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const auto& o : slot->GetOptions().Options()) got.emplace_back(o.first, o.second.GetBits());
    EXPECT_EQ(got, c.options) << int(c.id);
  }
  EXPECT_NE(dynamic_cast<LumaPixelNoiseFilter*>(Add(31)), nullptr);
  EXPECT_NE(dynamic_cast<RGBPixelNoiseFilter*>(Add(32)), nullptr);
  EXPECT_NE(dynamic_cast<InkPixelNoiseFilter*>(Add(33)), nullptr);
  EXPECT_NE(dynamic_cast<AlphaPixelNoiseFilter*>(Add(34)), nullptr);
}

TEST_F(NoiseFilterTest, EachSlotGivesTheRendererItsArguments) {
  // Values with fractions: the slots truncate them.
  BaseFilter* luma = Add(31);
  // 70 is a percentage and reaches the renderer as 70 * 0.01. The 37.9 becomes 37 for all three
  // channels, and the seed 12.7 becomes 12.
  Key(luma, 188, 70.0f);
  Key(luma, 189, 37.9f);
  Key(luma, 190, 12.7f);
  luma->GetOptions().SetOption(10004, 0);
  FillRandom(Image(), 31);
  // Expected has to run before Process, because Process overwrites the image that both start from.
  std::vector<Pix32> want = Expected([](const PixWorld& s, const PixWorld& d, int32_t r, int32_t c, PixelChooser** l) {
    PixelNoise n(s, d, 70.0f * 0.01f, 37, 37, 37, true, false, 12, r, c, l, 1, kNoiseChoosersLimitBoth, 0, 0);
    // ASSERT_TRUE returns from this lambda only; the test body carries on to the comparison below.
    ASSERT_TRUE(n.IsReady());
    n.RenderRGB();
  });
  luma->Process();
  EXPECT_EQ(Pixels(Image()), want);

  BaseFilter* rgb = Add(32);
  // Three different amounts, so channels passed in the wrong order would show. Parameter 188 is
  // left alone, which gives the 0.5 below.
  Key(rgb, 191, 100.0f);
  Key(rgb, 192, 20.5f);
  Key(rgb, 193, 0.0f);
  Key(rgb, 190, 3.0f);
  FillRandom(Image(), 32);
  want = Expected([](const PixWorld& s, const PixWorld& d, int32_t r, int32_t c, PixelChooser** l) {
    PixelNoise n(s, d, 0.5f, 100, 20, 0, false, true, 3, r, c, l, 1, kNoiseChoosersLimitBoth, 0, 0);
    n.RenderRGB();
  });
  rgb->Process();
  EXPECT_EQ(Pixels(Image()), want);

  BaseFilter* ink = Add(33);
  const Pix32 inkColour(0, 200, 10, 90);
  Key(ink, 194, ParameterValue(inkColour));
  Key(ink, 195, 33.0f);
  Key(ink, 196, 100.0f);
  // 0x102 is 258, yet the renderer is expected to get mode 2, the low byte alone.
  ink->GetOptions().SetOption(10003, 0x102);
  FillRandom(Image(), 33);
  want = Expected([&](const PixWorld& s, const PixWorld& d, int32_t r, int32_t c, PixelChooser** l) {
    // Percentages become parts of 256: 33 * 2.56 = 84.48, cut to 84, and 100 gives the full 256.
    PixelNoise n(s, d, 0.5f, inkColour, false, PixWorld(), 84, 256, PixelApplyMode(2), 0, r, c, l, 1,
                 kNoiseChoosersLimitBoth, 0, 0);
    n.RenderInk();
  });
  ink->Process();
  EXPECT_EQ(Pixels(Image()), want);

  BaseFilter* alpha = Add(34);
  Key(alpha, 189, 80.0f);
  // Truncation goes toward zero, so -20.6 becomes -20; rounding down would give -21.
  Key(alpha, 197, -20.6f);
  alpha->GetOptions().SetOption(10002, 2);
  FillRandom(Image(), 34);
  want = Expected([](const PixWorld& s, const PixWorld& d, int32_t r, int32_t c, PixelChooser** l) {
    PixelNoise n(s, d, 0.5f, 80, -20, kNoiseBothWays, 0, r, c, l, 1, kNoiseChoosersLimitBoth, 0, 0);
    n.RenderAlpha();
  });
  alpha->Process();
  EXPECT_EQ(Pixels(Image()), want);
}

TEST_F(NoiseFilterTest, NothingToAddLeavesTheImage) {
  const struct {
    uint8_t id;
    std::vector<std::pair<uint32_t, float>> params;
    // An option of 0 means that the case sets no option.
    uint32_t option, value;
  } cases[] = {
      {31, {{188, 0.0f}}, 0, 0},
      {32, {{188, 0.0f}}, 0, 0},
      {33, {{188, 0.0f}}, 0, 0},
      {34, {{188, 0.0f}}, 0, 0},
      {31, {{189, 0.0f}}, 0, 0},
      {32, {{191, 0.0f}, {192, 0.0f}, {193, 0.0f}}, 0, 0},
      {33, {{196, 0.0f}, {195, 0.0f}}, 0, 0},
      {34, {{189, 0.0f}, {197, 0.0f}}, 0, 0},
      {34, {}, 10002, 3},
      {31, {}, 10000, 99},  // a chooser that selects nothing
  };
  for (const auto& c : cases) {
    BaseFilter* slot = Add(c.id);
    for (const auto& p : c.params) Key(slot, p.first, p.second);
    if (c.option != 0) slot->GetOptions().SetOption(c.option, c.value);
    FillRandom(Image(), 8);
    const std::vector<Pix32> before = Pixels(Image());
    slot->Process();
    EXPECT_EQ(Pixels(Image()), before) << int(c.id) << " " << c.option;
  }
  // At the defaults the image changes.
  for (uint8_t id : {31, 32, 33, 34}) {
    // Refilled for each id, since the slot before it has changed the image.
    FillRandom(Image(), 8);
    const std::vector<Pix32> before = Pixels(Image());
    Add(id)->Process();
    EXPECT_NE(Pixels(Image()), before) << int(id);
  }
}

TEST_F(NoiseFilterTest, TheSeedsIntegerSetsThePattern) {
  auto withSeed = [&](float seed) {
    BaseFilter* slot = Add(31);
    Key(slot, 190, seed);
    // The same flat grey goes in before every run, so only the seed can make two results differ.
    // Mid-grey also leaves room for noise in both directions.
    FillWith(Image(), Pix32(255, 128, 128, 128));
    slot->Process();
    return Pixels(Image());
  };
  const std::vector<Pix32> five = withSeed(5.0f);
  EXPECT_EQ(withSeed(5.0f), five);
  EXPECT_EQ(withSeed(5.2f), five);
  // With rounding instead of truncation, 5.9 would become 6 and give another pattern.
  EXPECT_EQ(withSeed(5.9f), five);
  EXPECT_NE(withSeed(6.0f), five);
}

TEST_F(NoiseFilterTest, LockedRGBMovesOnlyRedWhenTheOthersAreZero) {
  BaseFilter* slot = Add(32);
  slot->GetOptions().SetOption(10003, 1);
  Key(slot, 191, 100.0f);
  Key(slot, 192, 0.0f);
  Key(slot, 193, 0.0f);
  // Each channel has its own value, so noise written to the wrong one, or swapped channels, is
  // caught.
  FillWith(Image(), Pix32(255, 128, 64, 32));
  slot->Process();
  int32_t changed = 0;
  for (const Pix32& p : Pixels(Image())) {
    ASSERT_EQ(p.green, 64);
    ASSERT_EQ(p.blue, 32);
    ASSERT_EQ(p.alpha, 255);
    // Adds one for each pixel whose red moved. Only a total above zero is asked for, as noise may
    // leave single pixels as they were.
    changed += p.red != 128;
  }
  EXPECT_GT(changed, 0);
}

TEST_F(NoiseFilterTest, APreviewUsesTheGridOfTheFullSizeRender) {
  // Nominal 80 x 48, rendered 40 x 24: the full-size grid of 48 rows and 80
  // columns, sampled.
  host.SetVideoSpecs(80, 48, 30.0f);
  BaseFilter* slot = Add(32);
  FillRandom(Image(), 2);
  const std::vector<Pix32> want = Expected(
      [](const PixWorld& s, const PixWorld& d, int32_t r, int32_t c, PixelChooser** l) {
        PixelNoise n(s, d, 0.5f, 50, 50, 50, false, true, 0, r, c, l, 1, kNoiseChoosersLimitBoth, 0, 0);
        n.RenderRGB();
      },
      48, 80);
  // Expected worked on copies, so the image still holds the fill that the wanted pixels came from.
  slot->Process();
  EXPECT_EQ(Pixels(Image()), want);
  // Without video specs the nominal width is the frame's: the image's own
  // grid.
  host.SetVideoSpecs(0, 0, 30.0f);
  // The same fill as before, so the grid is the only difference between the two expected results.
  FillRandom(Image(), 2);
  const std::vector<Pix32> own = Expected([](const PixWorld& s, const PixWorld& d, int32_t r, int32_t c,
                                              PixelChooser** l) {
    PixelNoise n(s, d, 0.5f, 50, 50, 50, false, true, 0, r, c, l, 1, kNoiseChoosersLimitBoth, 0, 0);
    n.RenderRGB();
  });
  // Guards the test itself: if both grids gave the same pixels, the comparisons with the slot
  // could not tell which one it used.
  EXPECT_NE(own, want);
  slot->Process();
  EXPECT_EQ(Pixels(Image()), own);
}

TEST_F(NoiseFilterTest, RefusedMemoryLeavesTheImageAndShowsTheMemoryAlert) {
  for (uint8_t id : {31, 32, 33, 34}) {
    // The work copy, the chooser, the renderer's tables and its line
    // buffers: each refusal leaves the image and shows the memory alert.
    const Sweep sweep = SweepSlotFailures(Add(id), 6, 60);
    EXPECT_EQ(sweep.quiet, 0) << int(id);
    // Without this check, a sweep in which no refusal took effect could pass on the zero count
    // above.
    EXPECT_GT(sweep.alerts, 0) << int(id);
  }
}

}  // namespace
