// The table builders of the colour engine.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "FilterTestSupport.h"
#include "PixelFilters.h"

namespace {

// A filter over a small image, only for its tables.
struct Tables {
  PixWorld image{Box(4, 4)};
  PixelChooser chooser{0, Settings(0, 0, 0), image};
  PixelFilter filter{image, image, image, 0, 10, chooser, 0};
  const uint8_t* operator[](int32_t c) const { return filter.tables[c]; }
};

bool IsIdentity(const uint8_t* t) {
  for (int32_t v = 0; v < 256; ++v)
    if (t[v] != v) return false;
  return true;
}

}  // namespace

TEST(ColorLookups, BrightnessAndContrast) {
  Tables t;
  t.filter.MakeBCLookup(0, 0);
  EXPECT_TRUE(IsIdentity(t[0]));
  // Contrast 100: a step at 128 whatever the brightness.
  t.filter.MakeBCLookup(-30, 100);
  for (int32_t v = 0; v < 256; ++v) ASSERT_EQ(t[0][v], v < 128 ? 0 : 255) << v;
  // Contrast -100: flat at 128 x F + 0.5; F = 51/151 for brightness -50.
  t.filter.MakeBCLookup(-50, -100);
  for (int32_t v = 0; v < 256; ++v) ASSERT_EQ(t[0][v], 43) << v;
  t.filter.MakeBCLookup(50, -100);
  for (int32_t v = 0; v < 256; ++v) ASSERT_EQ(t[0][v], 255) << v;
  // Brightness 50 is a gain of 151/51; contrast 50 a slope of 2 around 128,
  // -50 a slope of 1/2.
  t.filter.MakeBCLookup(50, 0);
  EXPECT_EQ(t[0][10], 30);
  EXPECT_EQ(t[0][0], 0);
  EXPECT_EQ(t[0][200], 255);
  t.filter.MakeBCLookup(0, 50);
  EXPECT_EQ(t[0][100], 72);
  EXPECT_EQ(t[0][200], 255);
  EXPECT_EQ(t[0][30], 0);
  t.filter.MakeBCLookup(0, -50);
  EXPECT_EQ(t[0][100], 114);
  t.filter.MakeBCLookup(-50, 0);
  EXPECT_EQ(t[0][255], 86);
  // Only table 0 is written.
  EXPECT_TRUE(IsIdentity(t[1]));
  EXPECT_TRUE(IsIdentity(t[2]));
}

TEST(ColorLookups, BrightnessAndContrastIntoAnOutputRange) {
  Tables t;
  t.filter.MakeMultiLookup(0, 0, 0, 255);
  EXPECT_TRUE(IsIdentity(t[0]));
  t.filter.MakeMultiLookup(0, 0, 16, 235);
  EXPECT_EQ(t[0][0], 16);
  EXPECT_EQ(t[0][255], 235);
  for (int32_t v = 0; v < 256; ++v)
    ASSERT_EQ(t[0][v], int32_t(16.0 + 219.0 * v / 255.0 + 0.5)) << v;
  // Contrast 100: the truncated ends, low 8 bits kept.
  t.filter.MakeMultiLookup(0, 100, 16.7f, 300.2f);
  for (int32_t v = 0; v < 256; ++v) ASSERT_EQ(t[0][v], v < 128 ? 16 : 44) << v;
  // The brightness result is mapped into the range before anything is
  // clamped: brightness 50 takes 100 to 296.1 and 200 to 592.2, which the
  // range 0..100 makes 116.6 and 232.7.
  t.filter.MakeMultiLookup(50, 0, 0, 100);
  EXPECT_EQ(t[0][100], 116);
  EXPECT_EQ(t[0][200], 232);
}

TEST(ColorLookups, LevelsAndGamma) {
  Tables t;
  t.filter.MakeLGLookup(0, 255, 1, 0, 255);
  EXPECT_TRUE(IsIdentity(t[0]));
  t.filter.MakeLGLookup(30, 90, 2.2f, 77, 77);
  for (int32_t v = 0; v < 256; ++v) ASSERT_EQ(t[0][v], 77);
  // At or below the truncated inLow outLow, at or above the truncated inHigh
  // outHigh.
  t.filter.MakeLGLookup(20.7f, 200.2f, 1, 10, 250);
  for (int32_t v = 0; v <= 20; ++v) ASSERT_EQ(t[0][v], 10) << v;
  for (int32_t v = 200; v < 256; ++v) ASSERT_EQ(t[0][v], 250) << v;
  EXPECT_EQ(t[0][21], 10);
  EXPECT_EQ(t[0][110], 129);
  EXPECT_EQ(t[0][199], 248);
  // Gamma 2 is a square root, 0.5 a square.
  t.filter.MakeLGLookup(0, 255, 2, 0, 255);
  EXPECT_EQ(t[0][128], 181);
  EXPECT_EQ(t[0][64], 128);
  t.filter.MakeLGLookup(0, 255, 0.5f, 0, 255);
  EXPECT_EQ(t[0][128], 64);
  // A reversed output range runs downward.
  t.filter.MakeLGLookup(0, 255, 1, 255, 0);
  for (int32_t v = 0; v < 256; ++v) ASSERT_EQ(t[0][v], 255 - v) << v;
  // Gamma 0 and NaN settings give defined tables.
  t.filter.MakeLGLookup(0, 255, 0, 10, 250);
  EXPECT_EQ(t[0][100], 10);
  EXPECT_EQ(t[0][255], 250);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  t.filter.MakeLGLookup(nan, nan, nan, nan, 250);
  EXPECT_EQ(t[0][0], 0);
  EXPECT_EQ(t[0][100], 250);
}

TEST(ColorLookups, ChannelGain) {
  EXPECT_EQ(PixelFilter::ChannelGain(0), 1.0f);
  EXPECT_EQ(PixelFilter::ChannelGain(255), 8.0f);
  EXPECT_NEAR(PixelFilter::ChannelGain(-255), 0.125f, 1e-7f);
  EXPECT_NEAR(PixelFilter::ChannelGain(127.5f), 2.8284271f, 1e-6f);
}

TEST(ColorLookups, PerChannelCorrection) {
  Tables t;
  t.filter.MakeCCLookup(255, 0, 0, kCorrectGain);
  EXPECT_EQ(t[0][31], 248);
  EXPECT_EQ(t[0][32], 255);
  EXPECT_EQ(t[0][0], 0);
  EXPECT_TRUE(IsIdentity(t[1]));
  EXPECT_TRUE(IsIdentity(t[2]));
  t.filter.MakeCCLookup(255, 0, 0, kCorrectInverseGain);
  EXPECT_EQ(t[0][0], 223);
  EXPECT_EQ(t[0][255], 255);
  EXPECT_TRUE(IsIdentity(t[1]));
  // Each table from its own channel's gain: green -255 is about 1/8, blue
  // 100 is 2.26.
  t.filter.MakeCCLookup(0, -255, 100, kCorrectGain);
  EXPECT_TRUE(IsIdentity(t[0]));
  EXPECT_EQ(t[1][255], 32);
  EXPECT_EQ(t[2][100], 226);
  t.filter.MakeCCLookup(0, -255, 100, kCorrectInverseGain);
  EXPECT_EQ(t[2][100], 186);
  // Offsets and unknown modes build no table.
  uint8_t before[3][256];
  std::memcpy(before, t.filter.tables, sizeof(before));
  t.filter.MakeCCLookup(255, 255, 255, kCorrectOffset);
  t.filter.MakeCCLookup(255, 255, 255, static_cast<ColorCorrectionMode>(3));
  EXPECT_EQ(std::memcmp(before, t.filter.tables, sizeof(before)), 0);
}

TEST(ColorLookups, TintGradient) {
  Tables t;
  const Pix32 c1(255, 200, 10, 50);
  const Pix32 c2(255, 0, 255, 51);
  t.filter.MakeTintLookup(c1, c2, 1.0f, kLoopBackAndForth);
  // Entry 0 colour1, 128 half the way (arithmetic shift), 255 255/256 of it.
  EXPECT_EQ(t[0][0], 200);
  EXPECT_EQ(t[1][0], 10);
  EXPECT_EQ(t[2][0], 50);
  EXPECT_EQ(t[0][128], 100);
  EXPECT_EQ(t[1][128], 132);
  EXPECT_EQ(t[2][128], 50);
  EXPECT_EQ(t[0][255], 0);  // 200 + (-51000 >> 8) = 200 - 200
  EXPECT_EQ(t[1][255], 254);
  EXPECT_EQ(t[2][255], 50);
  // Repeat 2 back and forth: w = 0, 2, ..., 254, then 255, 253, ..., 1.
  t.filter.MakeTintLookup(Pix32(255, 0, 0, 0), Pix32(255, 255, 255, 255), 2.0f, kLoopBackAndForth);
  EXPECT_EQ(t[0][127], (255 * 254) >> 8);
  EXPECT_EQ(t[0][128], (255 * 255) >> 8);
  EXPECT_EQ(t[0][129], (255 * 253) >> 8);
  EXPECT_EQ(t[0][255], 0);
  // Wrapping: i = 128 is 256, which wraps to 0.
  t.filter.MakeTintLookup(c1, c2, 2.0f, kLoopWrap);
  EXPECT_EQ(t[1][128], 10);
  EXPECT_EQ(t[1][127], 10 + ((245 * 254) >> 8));
  // No wrapping: w runs past 255 and the low 8 bits are kept.
  t.filter.MakeTintLookup(c1, c2, 2.0f, static_cast<ColorLoopMode>(2));
  EXPECT_EQ(t[1][128], 255);                          // w = 256: colour2
  EXPECT_EQ(t[1][255], uint8_t(10 + ((245 * 510) >> 8)));  // 498 -> 242
  // A fraction of a repeat truncates i x repeat.
  t.filter.MakeTintLookup(Pix32(255, 0, 0, 0), Pix32(255, 255, 0, 0), 0.5f, kLoopBackAndForth);
  EXPECT_EQ(t[0][9], (255 * 4) >> 8);
  // Negative repeats take the low 16 bits of the index.
  t.filter.MakeTintLookup(Pix32(255, 0, 0, 0), Pix32(255, 255, 0, 0), -1.5f, kLoopWrap);
  EXPECT_EQ(t[0][2], (255 * 253) >> 8);  // -3 & 0xFFFF = 65533, mod 256 = 253
}

TEST(ColorLookups, TritoneGradient) {
  Tables t;
  const Pix32 c1(255, 10, 20, 30);
  const Pix32 c2(255, 200, 100, 0);
  const Pix32 c3(255, 40, 250, 120);
  t.filter.MakeTritoneLookup(c1, c2, c3, 128, 1.0f, kLoopBackAndForth);
  EXPECT_EQ(t[0][0], 10);
  EXPECT_EQ(t[1][0], 20);
  EXPECT_EQ(t[2][0], 30);
  EXPECT_EQ(t[0][128], 200);
  EXPECT_EQ(t[1][128], 100);
  EXPECT_EQ(t[2][128], 0);
  // Between: (c1 (M - x) + c2 x) / M and (c2 (256 - x) + c3 (x - M)) / (256 - M).
  EXPECT_EQ(t[0][64], 105);                  // (10 x 64 + 200 x 64) / 128
  EXPECT_EQ(t[1][255], (100 + 250 * 127) / 128);
  EXPECT_EQ(t[2][192], (0 * 64 + 120 * 64) / 128);
  // Middles beyond 0.1 and 255.9 act as those.
  uint8_t low[3][256], high[3][256];
  t.filter.MakeTritoneLookup(c1, c2, c3, 0.1f, 1.0f, kLoopBackAndForth);
  std::memcpy(low, t.filter.tables, sizeof(low));
  t.filter.MakeTritoneLookup(c1, c2, c3, 0.0f, 1.0f, kLoopBackAndForth);
  EXPECT_EQ(std::memcmp(low, t.filter.tables, sizeof(low)), 0);
  t.filter.MakeTritoneLookup(c1, c2, c3, 255.9f, 1.0f, kLoopBackAndForth);
  std::memcpy(high, t.filter.tables, sizeof(high));
  t.filter.MakeTritoneLookup(c1, c2, c3, 300.0f, 1.0f, kLoopBackAndForth);
  EXPECT_EQ(std::memcmp(high, t.filter.tables, sizeof(high)), 0);
  EXPECT_NE(std::memcmp(low, high, sizeof(low)), 0);
  // Repeat 2 back and forth: i = 128 reaches 256 and turns back there
  // (colour3), i = 255 comes back to 2.
  t.filter.MakeTritoneLookup(c1, c2, c3, 128, 2.0f, kLoopBackAndForth);
  EXPECT_EQ(t[1][128], 250);
  EXPECT_EQ(t[0][255], (10 * 126 + 200 * 2) / 128);
  // Wrapping at 256: i = 160 is 320 -> 64.
  t.filter.MakeTritoneLookup(c1, c2, c3, 128, 2.0f, kLoopWrap);
  EXPECT_EQ(t[0][160], 105);
  // Negative indices walk back from 512 less 0.01: -1 is 1.01.
  t.filter.MakeTritoneLookup(Pix32(255, 0, 0, 0), Pix32(255, 200, 0, 0), c3, 128, -1.0f,
                             kLoopBackAndForth);
  EXPECT_EQ(t[0][0], 0);
  EXPECT_EQ(t[0][1], 1);    // 200 x 1.01 / 128
  EXPECT_EQ(t[0][64], 100);  // 200 x 64.01 / 128
}
