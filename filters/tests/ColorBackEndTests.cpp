// The back ends of the lookup-table colour filters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "Captured.h"
#include "ColorCorrection.h"
#include "FilterTestSupport.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace {

// Runs whole colour filter calls and compares the pixels they write with results worked out here
// from the source pixel. For random 32 x 100 images the expected pixel comes from a literal table,
// a step or a gradient formula, and is then blended where an amount or a soft selection applies.
// Short hand-set rows pin down clamping and rounding with literal numbers. Source and destination
// are separate images except in the alpha test, which filters in place. The last test checks
// refused allocations instead of colours.
const int16_t kW = 32;
const int16_t kH = 100;

// A table of 256 entries: `low` entries of one value, the values between,
// then `high` entries of another.
std::vector<uint8_t> Table(int low, uint8_t lowValue, const std::vector<uint8_t>& between, int high,
                           uint8_t highValue) {
  // The order of the three inserts is the input order, so `low` is also the first input of the
  // middle part. The size check catches a miscounted literal: callers index with a full uint8_t,
  // and a shorter vector would be read past its end.
  std::vector<uint8_t> t(size_t(low), lowValue);
  t.insert(t.end(), between.begin(), between.end());
  t.insert(t.end(), size_t(high), highValue);
  EXPECT_EQ(t.size(), 256u);
  return t;
}

// The tables as the builders must make them, worked out from their formulas
// in single precision apart from the builders: brightness 50 and contrast 20
// (gain 151 / 51, slope 1.25 about 128) ...
const std::vector<uint8_t>& Brightness50Contrast20() {
  // Contrast comes first, then the gain, then rounding and clamping. Input 26 gives (26 - 128) x
  // 1.25 + 128 = 0.5, times 151 / 51 = 1.48, so 1. Input 25 is already negative and gives 0, while
  // input 95 reaches 256.8 and starts the run of 255.
  static const std::vector<uint8_t> t = Table(
      26, 0,
      {
          1, 5, 9, 13, 16, 20, 24, 27, 31, 35, 38, 42, 46, 50, 53, 57,
          61, 64, 68, 72, 76, 79, 83, 87, 90, 94, 98, 101, 105, 109, 113, 116,
          120, 124, 127, 131, 135, 138, 142, 146, 150, 153, 157, 161, 164, 168, 172, 175,
          179, 183, 187, 190, 194, 198, 201, 205, 209, 212, 216, 220, 224, 227, 231, 235,
          238, 242, 246, 249, 253,
      },
      161, 255);
  return t;
}

// ... brightness -20 and contrast 40 (gain 81 / 121, slope 100 / 60) ...
const std::vector<uint8_t>& BrightnessMinus20Contrast40() {
  // Nothing is clamped between the two steps. Input 255 becomes 339.7 after the contrast slope and
  // 227.4 after the gain, hence the single 227 at the end; clamping to 255 in between would have
  // flattened the top of the table at 171.
  static const std::vector<uint8_t> t = Table(
      52, 0,
      {
          1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18,
          19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 31, 32, 33, 34, 35,
          37, 38, 39, 40, 41, 42, 43, 44, 46, 47, 48, 49, 50, 51, 52, 53,
          54, 56, 57, 58, 59, 60, 61, 62, 63, 64, 66, 67, 68, 69, 70, 71,
          72, 73, 75, 76, 77, 78, 79, 80, 81, 82, 83, 85, 86, 87, 88, 89,
          90, 91, 92, 93, 95, 96, 97, 98, 99, 100, 101, 102, 104, 105, 106, 107,
          108, 109, 110, 111, 112, 114, 115, 116, 117, 118, 119, 120, 121, 123, 124, 125,
          126, 127, 128, 129, 130, 131, 133, 134, 135, 136, 137, 138, 139, 140, 141, 143,
          144, 145, 146, 147, 148, 149, 150, 152, 153, 154, 155, 156, 157, 158, 159, 160,
          162, 163, 164, 165, 166, 167, 168, 169, 170, 172, 173, 174, 175, 176, 177, 178,
          179, 181, 182, 183, 184, 185, 186, 187, 188, 189, 191, 192, 193, 194, 195, 196,
          197, 198, 199, 201, 202, 203, 204, 205, 206, 207, 208, 210, 211, 212, 213, 214,
          215, 216, 217, 218, 220, 221, 222, 223, 224, 225, 226,
      },
      1, 227);
  return t;
}

// ... and levels 20 to 230 with gamma 1.8 into 5 to 250: 5 up to input 20,
// ((v - 20) / 210)^(1 / 1.8) x 245 + 5 between, 250 from input 230 on.
const std::vector<uint8_t>& Levels20To230Gamma18Into5To250() {
  // Results are rounded to nearest: input 21 gives (1 / 210)^(1 / 1.8) x 245 + 5 = 17.6, so 18.
  // The steep start of the curve explains the jump from 5 to 18 between neighbouring inputs.
  static const std::vector<uint8_t> t = Table(
      21, 5,
      {
          18, 23, 28, 32, 36, 39, 42, 45, 48, 50, 53, 55, 57, 59, 62, 64,
          66, 68, 69, 71, 73, 75, 77, 78, 80, 82, 83, 85, 87, 88, 90, 91,
          93, 94, 96, 97, 98, 100, 101, 103, 104, 105, 107, 108, 109, 110, 112, 113,
          114, 115, 117, 118, 119, 120, 121, 123, 124, 125, 126, 127, 128, 129, 131, 132,
          133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148,
          149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164,
          165, 165, 166, 167, 168, 169, 170, 171, 172, 173, 173, 174, 175, 176, 177, 178,
          179, 179, 180, 181, 182, 183, 184, 185, 185, 186, 187, 188, 189, 189, 190, 191,
          192, 193, 193, 194, 195, 196, 197, 197, 198, 199, 200, 201, 201, 202, 203, 204,
          204, 205, 206, 207, 207, 208, 209, 210, 210, 211, 212, 213, 213, 214, 215, 216,
          216, 217, 218, 219, 219, 220, 221, 221, 222, 223, 224, 224, 225, 226, 226, 227,
          228, 229, 229, 230, 231, 231, 232, 233, 233, 234, 235, 235, 236, 237, 237, 238,
          239, 239, 240, 241, 241, 242, 243, 243, 244, 245, 245, 246, 247, 247, 248, 249,
          249,
      },
      26, 250);
  return t;
}

// One table serves all three colours, and alpha passes through unfiltered.
Pix32 Through(const std::vector<uint8_t>& t, Pix32 s) {
  return Pix32(s.alpha, t[s.red], t[s.green], t[s.blue]);
}

}  // namespace

TEST(ColorBackEnds, BrightnessContrastOnAlphaOnlyChangesAlpha) {
  const std::vector<uint8_t>& table = Brightness50Contrast20();
  for (float amount : {0.0f, 30.0f}) {
    PixWorld image(Box(kW, kH));
    FillRandom(image, 1);
    // The image is both source and destination below, so its pixels must be copied before the call
    // or there would be nothing left to compare with.
    const std::vector<Pix32> before = Pixels(image);
    TestHost host;
    BrightnessContrast(&host, image, image, image, Settings(0, 0, 0), amount, 50, 20,
                       kOutputAlpha, 0);
    const std::vector<Pix32> after = Pixels(image);
    // The amount is the share of the original that is kept, in 256ths. Amount 30 is 76.8,
    // truncated to 76, which leaves a filter weight of 180; amount 0 leaves the full 256.
    const int32_t w = amount == 0 ? 256 : (256 * (256 - 76)) >> 8;
    for (size_t i = 0; i < after.size(); ++i) {
      Pix32 expected = before[i];
      // The shift rounds negative differences downward, not toward zero. Alpha 5 maps to 0, so at
      // weight 180 the change is -900 >> 8 = -4 and the result is 1. At weight 256 the formula
      // gives the table value exactly.
      expected.alpha = uint8_t(before[i].alpha + (((table[before[i].alpha] - before[i].alpha) * w) >> 8));
      ASSERT_EQ(after[i], expected) << amount << " " << i;
    }
    EXPECT_EQ(host.GetProgressPolls(), 2);
  }
  // Brightness 50 takes an alpha of 10 to 30.
  PixWorld one(Box(1, 1));
  SetRow(one, 0, {Pix32(10, 1, 2, 3)});
  // Contrast is 0 here, unlike in the loop: 10 x 151 / 51 = 29.6 rounds to 30, where the table
  // with contrast 20 would give 0. This call also runs without a host.
  BrightnessContrast(nullptr, one, one, one, Settings(0, 0, 0), 0, 50, 0, kOutputAlpha, 0);
  EXPECT_EQ(At(one, 0, 0), Pix32(30, 1, 2, 3));
}

TEST(ColorBackEnds, OutputChoicesKeepTheExcludedChannels) {
  // Contrast 100 is a step at 128; each choice filters its channels and
  // restores the rest from the source.
  PixWorld source(Box(kW, kH));
  FillRandom(source, 2);
  struct Case {
    OutputChannelChoice choice;
    bool r, g, b;
  } cases[] = {{kOutputRGB, true, true, true},       {kOutputRed, true, false, false},
               {kOutputGreen, false, true, false},   {kOutputBlue, false, false, true},
               {kOutputRedGreen, true, true, false}, {kOutputRedBlue, true, false, true},
               {kOutputGreenBlue, false, true, true}};
  for (const Case& c : cases) {
    for (int32_t levels = 0; levels < 2; ++levels) {
      TopDown dest(kW, kH);
      if (levels) {
        // The input limits truncate to 127 and 128, so inputs up to 127 give 0 and those from 128
        // give 255. No input lies between them, so the gamma curve is not reached and the result
        // equals the contrast step of the other branch.
        LevelsGamma(nullptr, source, dest.world, source, Settings(0, 0, 0), 0, 127.5f, 128.5f, 1,
                    0, 255, c.choice, 0);
      } else {
        BrightnessContrast(nullptr, source, dest.world, source, Settings(0, 0, 0), 0, 0, 100,
                           c.choice, 0);
      }
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
          const Pix32 s = At(source, x, y);
          auto step = [](uint8_t v) { return uint8_t(v < 128 ? 0 : 255); };
          // Alpha comes from the source in each of these cases, since none of the choices includes
          // it.
          const Pix32 expected(s.alpha, c.r ? step(s.red) : s.red, c.g ? step(s.green) : s.green,
                               c.b ? step(s.blue) : s.blue);
          ASSERT_EQ(At(dest.world, x, y), expected) << int(c.choice) << " " << levels;
        }
    }
  }
}

TEST(ColorBackEnds, DifferenceChoiceFiltersEveryPixelThenKeepsTheSelection) {
  PixWorld source(Box(kW, kH));
  FillRandom(source, 3);
  const std::vector<uint8_t>& table = BrightnessMinus20Contrast40();
  TopDown dest(kW, kH);
  // Settings select by red from 0 to 150, as the check below spells out, and the selection is
  // hard, so a pixel is either the full difference or the untouched source.
  BrightnessContrast(nullptr, source, dest.world, source, Settings(2, 0, 150), 0, -20, 40,
                     kOutputDifference, 0);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const Pix32 s = At(source, x, y);
      // The subtraction is done in int so that it cannot wrap before the absolute value is taken.
      // Input 100 maps to 54, for a difference of 46.
      auto d = [&](uint8_t v) { return uint8_t(std::abs(int(v) - int(table[v]))); };
      const Pix32 diff(s.alpha, d(s.red), d(s.green), d(s.blue));
      ASSERT_EQ(At(dest.world, x, y), s.red <= 150 ? diff : s) << x << "," << y;
    }
}

TEST(ColorBackEnds, LevelsGammaThroughItsTable) {
  PixWorld source(Box(kW, kH));
  FillRandom(source, 4);
  const std::vector<uint8_t>& table = Levels20To230Gamma18Into5To250();
  // Hard selection by luminance: direct driver; a soft one: the weights.
  TopDown hard(kW, kH);
  LevelsGamma(nullptr, source, hard.world, source, Settings(1, 60, 180), 0, 20, 230, 1.8f, 5,
              250, kOutputRGB, 0);
  const PcParms soft = Settings(1, 60, 180, 30);
  TopDown blended(kW, kH);
  LevelsGamma(nullptr, source, blended.world, source, soft, 0, 20, 230, 1.8f, 5, 250, kOutputRGB,
              0);
  // A second chooser with the same settings and source supplies the expected weights, so this test
  // checks how the filter applies them, not the weights themselves.
  PixelChooser weights(0, soft, source);
  for (int32_t y = 0; y < kH; ++y) {
    // Fills lineBlends for one row, so it must run before the pixels of that row are compared.
    weights.ComputeLineBlends(y);
    for (int32_t x = 0; x < kW; ++x) {
      const Pix32 s = At(source, x, y);
      // The flags compare the unshifted sum with 256 x the thresholds.
      const int32_t sum = 77 * s.red + 150 * s.green + 29 * s.blue;
      // Comparing the unshifted sum matters at the upper edge: a sum of 180 x 256 + 1 is outside
      // the selection, although shifting it down by 8 first would give 180 and let it in.
      ASSERT_EQ(At(hard.world, x, y), sum >= 60 * 256 && sum <= 180 * 256 ? Through(table, s) : s);
      ASSERT_EQ(At(blended.world, x, y), Mix(s, Through(table, s), weights.lineBlends[x]));
    }
  }
}

TEST(ColorBackEnds, ColourCorrectionGainsAndOffsets) {
  PixWorld source(Box(4, 1));
  SetRow(source, 0, {Pix32(9, 31, 250, 5), Pix32(200, 32, 5, 250), Pix32(7, 0, 128, 128),
                     Pix32(1, 255, 0, 255)});
  // Mode 0, red 255: a gain of 8 on red.
  TopDown gain(4, 1);
  // 31 x 8 = 248 still fits, while 32 x 8 = 256 clamps to 255. A setting of 0 is a gain of 1, so
  // green and blue must come back unchanged.
  ColorCorrect(nullptr, source, gain.world, source, Settings(0, 0, 0), 0, 255, 0, 0,
               kCorrectGain, 0);
  EXPECT_EQ(At(gain.world, 0, 0), Pix32(9, 248, 250, 5));
  EXPECT_EQ(At(gain.world, 1, 0), Pix32(200, 255, 5, 250));
  // Mode 1: red 0 becomes 223.
  TopDown inverse(4, 1);
  // The gain divides the distance from white: 255 - 255 / 8 = 223.1 for red 0, while 255 has no
  // distance and stays fixed.
  ColorCorrect(nullptr, source, inverse.world, source, Settings(0, 0, 0), 0, 255, 0, 0,
               kCorrectInverseGain, 0);
  EXPECT_EQ(At(inverse.world, 2, 0), Pix32(7, 223, 128, 128));
  EXPECT_EQ(At(inverse.world, 3, 0), Pix32(1, 255, 0, 255));
  // Mode 2: red 10.9 adds 10, green -10.5 takes 10, both clamped; the same
  // through the direct driver and the blend driver at full weight.
  for (float amount : {0.0f, 0.2f}) {
    TopDown offset(4, 1);
    // Amount 0.2 is 0.5 of 256 parts and truncates to 0, which is how the blend driver ends up at
    // full weight. The offsets truncate toward zero, so -10.5 takes 10 and not 11.
    ColorCorrect(nullptr, source, offset.world, source, Settings(0, 0, 0), amount, 10.9f, -10.5f,
                 1000.0f, kCorrectOffset, 0);
    EXPECT_EQ(At(offset.world, 0, 0), Pix32(9, 41, 240, 255)) << amount;
    EXPECT_EQ(At(offset.world, 1, 0), Pix32(200, 42, 0, 255)) << amount;
    EXPECT_EQ(At(offset.world, 3, 0), Pix32(1, 255, 0, 255)) << amount;
  }
  // Amount 50 mixes half of the offset result in.
  TopDown half(4, 1);
  // Amount 50 is a weight of 128. Red goes from 31 toward 41 and stops at 36, green from 250
  // toward 240 and stops at 245, and blue has no offset.
  ColorCorrect(nullptr, source, half.world, source, Settings(0, 0, 0), 50, 10.9f, -10.5f, 0,
               kCorrectOffset, 0);
  EXPECT_EQ(At(half.world, 0, 0), Pix32(9, 36, 245, 5));
  // A mode above 2 builds no table: the colours stay.
  for (float amount : {0.0f, 60.0f}) {
    TopDown other(4, 1);
    // Both amounts are needed because they take different drivers; blending a pixel with itself
    // must not change it either.
    ColorCorrect(nullptr, source, other.world, source, Settings(0, 0, 0), amount, 255, 255, 255,
                 static_cast<ColorCorrectionMode>(3), 0);
    EXPECT_EQ(Pixels(other.world), Pixels(source)) << amount;
  }
}

TEST(ColorBackEnds, TintAndTritone) {
  PixWorld source(Box(kW, kH));
  FillRandom(source, 6);
  const Pix32 c1(255, 200, 10, 50);
  const Pix32 c2(255, 0, 255, 51);
  // Output choice 8 acts as 0.
  TopDown zero(kW, kH), eight(kW, kH);
  Tint(nullptr, source, zero.world, source, Settings(0, 0, 0), 0, c1, c2, 1, kLoopBackAndForth,
       kInputLuma, kOutputRGB, 0);
  Tint(nullptr, source, eight.world, source, Settings(0, 0, 0), 0, c1, c2, 1, kLoopBackAndForth,
       kInputLuma, kOutputAlpha, 0);
  EXPECT_EQ(Pixels(zero.world), Pixels(eight.world));
  // Indexed by luma: entry i = c1 + ((c2 - c1) i >> 8), alpha kept.
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const Pix32 s = At(source, x, y);
      // The weights add up to 256, so the luma of a grey is the grey itself and the index cannot
      // exceed 255.
      const int i = (77 * s.red + 150 * s.green + 29 * s.blue) >> 8;
      // The index stops at 255 while the divisor is 256, so the gradient may end just short of the
      // second colour: green at index 255 is 10 + (245 x 255 >> 8) = 254, not 255.
      auto e = [i](int a, int b) { return uint8_t(a + (((b - a) * i) >> 8)); };
      ASSERT_EQ(At(zero.world, x, y),
                Pix32(s.alpha, e(c1.red, c2.red), e(c1.green, c2.green), e(c1.blue, c2.blue)));
    }
  // Output choice 1 keeps green and blue; amount 50 mixes half.
  TopDown red(kW, kH), half(kW, kH);
  Tint(nullptr, source, red.world, source, Settings(0, 0, 0), 0, c1, c2, 1, kLoopBackAndForth,
       kInputBlue, kOutputRed, 0);
  Tint(nullptr, source, half.world, source, Settings(0, 0, 0), 50, c1, c2, 1, kLoopBackAndForth,
       kInputBlue, kOutputRGB, 0);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const Pix32 s = At(source, x, y);
      auto e = [&](int a, int b) { return uint8_t(a + (((b - a) * s.blue) >> 8)); };
      const Pix32 l(s.alpha, e(c1.red, c2.red), e(c1.green, c2.green), e(c1.blue, c2.blue));
      // Red takes the gradient entry picked by the blue input; the output choice only decides
      // which channels are written back.
      ASSERT_EQ(At(red.world, x, y), Pix32(s.alpha, l.red, s.green, s.blue));
      ASSERT_EQ(At(half.world, x, y), Mix(s, l, 128));
    }
  // Tritone on greys (luma = the grey): 0 is colour1, 128 colour2.
  PixWorld greys(Box(3, 1));
  SetRow(greys, 0, {Pix32(17, 0, 0, 0), Pix32(18, 128, 128, 128), Pix32(19, 64, 64, 64)});
  TopDown tri(3, 1);
  const Pix32 c3(255, 40, 250, 120);
  // The colours all carry alpha 255 and the greys 17, 18 and 19, so the checks also show that
  // alpha comes from the source. Grey 64 lies halfway to the middle at 128: red is (10 x 64 + 200
  // x 64) / 128 = 105.
  Tritone(nullptr, greys, tri.world, greys, Settings(0, 0, 0), 0, Pix32(255, 10, 20, 30),
          Pix32(255, 200, 100, 0), c3, 128, 1, kLoopBackAndForth, kInputLuma, kOutputRGB, 0);
  EXPECT_EQ(At(tri.world, 0, 0), Pix32(17, 10, 20, 30));
  EXPECT_EQ(At(tri.world, 1, 0), Pix32(18, 200, 100, 0));
  EXPECT_EQ(At(tri.world, 2, 0), Pix32(19, 105, 60, 15));
  // Inverse luma: grey 0 indexes 255.
  Tritone(nullptr, greys, tri.world, greys, Settings(0, 0, 0), 0, Pix32(255, 10, 20, 30),
          Pix32(255, 200, 100, 0), c3, 128, 1, kLoopBackAndForth, kInputInverseLuma, kOutputRGB,
          0);
  // At index 255 the second colour still has 1 part in 128 against 127 of the third, so the result
  // is 41, 248, 119 and not quite the third colour.
  EXPECT_EQ(At(tri.world, 0, 0), Pix32(17, (200 + 40 * 127) / 128, (100 + 250 * 127) / 128,
                                       (0 + 120 * 127) / 128));
}

TEST(ColorBackEnds, BrightnessContrastIntoAnOutputRange) {
  PixWorld source(Box(3, 1));
  SetRow(source, 0, {Pix32(0, 0, 255, 128), Pix32(255, 255, 0, 0), Pix32(99, 128, 128, 128)});
  TopDown dest(3, 1);
  // Input 128 gives 16 + 219 x 128 / 255 = 125.9, rounded to 126. Alpha 0 stays 0 although a
  // colour of 0 is lifted to 16.
  BrightnessContrastLevels(nullptr, source, dest.world, source, Settings(0, 0, 0), 0, 0, 0, 16,
                           235, 0);
  EXPECT_EQ(At(dest.world, 0, 0), Pix32(0, 16, 235, 126));
  EXPECT_EQ(At(dest.world, 1, 0), Pix32(255, 235, 16, 16));
  EXPECT_EQ(At(dest.world, 2, 0), Pix32(99, 126, 126, 126));
}

TEST(ColorBackEnds, WriteNothingWithoutTheirMemory) {
  // Each refusal (the chooser's lines, the engine's line) leaves the
  // destination and shows the memory alert.
  PixWorld source(Box(kW, kH));
  FillRandom(source, 8);
  const PcParms soft = Settings(1, 50, 200, 25);
  const PcParms wedge = Region(13, 20, 100, 5, 50, 16);
  // The lambdas hold source, soft and wedge by reference, so those must outlive the loop at the
  // end. Between them the calls mix soft, hard and region settings with zero and nonzero amounts.
  const std::function<void(Host*, const PixWorld&)> backEnds[] = {
      [&](Host* h, const PixWorld& d) {
        BrightnessContrast(h, source, d, source, soft, 0, 30, 30, kOutputDifference, 0);
      },
      [&](Host* h, const PixWorld& d) {
        LevelsGamma(h, source, d, source, wedge, 10, 5, 200, 1.2f, 0, 255, kOutputGreen, 0);
      },
      [&](Host* h, const PixWorld& d) {
        ColorCorrect(h, source, d, source, soft, 0, 5, 6, 7, kCorrectOffset, 0);
      },
      [&](Host* h, const PixWorld& d) {
        Tint(h, source, d, source, Settings(2, 10, 90), 0, Pix32::Red, Pix32::Blue, 3,
             kLoopWrap, kInputGreen, kOutputBlue, 0);
      },
      [&](Host* h, const PixWorld& d) {
        Tritone(h, source, d, source, soft, 40, Pix32::Red, Pix32::Green, Pix32::Blue, 90, 1,
                kLoopBackAndForth, kInputRed, kOutputRGB, 0);
      },
      [&](Host* h, const PixWorld& d) {
        BrightnessContrastLevels(h, source, d, source, Settings(0, 0, 0), 0, 10, 20, 30, 200, 0);
      },
  };
  // The lower bound of 3 applies to each back end separately, so one that asked for less memory
  // than expected could not hide behind the others.
  for (const auto& run : backEnds)
    EXPECT_GE(SweepAllocationFailures(run, kW, kH, true), 3);
}
