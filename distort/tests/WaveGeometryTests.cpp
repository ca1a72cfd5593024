#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "PixWorld.h"
#include "UMemoryFaults.h"
#include "WaveGeometry.h"
#include "Wavetables.h"

namespace {

// The interpolation the table read promises, by hand.
float ByHand(const WaveTable& t, int32_t i, int32_t w) {
  return float((t.value[i] * (256 - w) + t.value[i + 1] * w) >> 8) / 65536.0f;
}

}  // namespace

TEST(Waveform, SineAtTheQuarters) {
  EXPECT_EQ(Waveform(0.0f, &gSineWaveTable), 0.0f);
  EXPECT_EQ(Waveform(90.0f, &gSineWaveTable), 1.0f);
  EXPECT_EQ(Waveform(-90.0f, &gSineWaveTable), -1.0f);
  EXPECT_EQ(Waveform(450.0f, &gSineWaveTable), Waveform(90.0f, &gSineWaveTable));
  EXPECT_EQ(Waveform(180.0f + 90.0f, &gSineWaveTable), -1.0f);
  // At angle + 90 the cosine.
  EXPECT_NEAR(Waveform(60.0f + 90.0f, &gSineWaveTable), 0.5, 1e-4);
  EXPECT_NEAR(Waveform(30.0f, &gSineWaveTable), 0.5, 1e-4);
}

TEST(Waveform, LargeAnglesAreBroughtIntoOneTurn) {
  EXPECT_EQ(Waveform(40000.0f, &gSineWaveTable), Waveform(40.0f, &gSineWaveTable));
  EXPECT_EQ(Waveform(40000.0f, &gSineWaveTable), float(gSineWaveTable.value[40]) / 65536.0f);
  // -40000 becomes 360 - 40 - 0.01 = 319.99: degree 319 with weight 253.
  EXPECT_EQ(Waveform(-40000.0f, &gSineWaveTable), ByHand(gSineWaveTable, 319, 253));
  EXPECT_EQ(Waveform(32001.0f, &gSineWaveTable), Waveform(321.0f, &gSineWaveTable));
  // Up to 32000 the angle is wrapped whole, in 16.16.
  EXPECT_EQ(Waveform(32000.0f, &gSineWaveTable), Waveform(320.0f, &gSineWaveTable));
  EXPECT_EQ(Waveform(-32000.0f, &gSineWaveTable), Waveform(40.0f, &gSineWaveTable));
  // Nothing that is not a number reads outside the table.
  EXPECT_EQ(Waveform(NAN, &gSineWaveTable), 0.0f);
  EXPECT_EQ(Waveform(INFINITY, &gSineWaveTable), 0.0f);
  EXPECT_EQ(Waveform(-INFINITY, &gSineWaveTable), 0.0f);
}

TEST(Waveform, InterpolatesBetweenDegreesByAnEightBitWeight) {
  WaveTable ramp;
  for (int32_t i = 0; i < 362; ++i) ramp.value[i] = i * 256;
  ramp.made = 1;
  EXPECT_EQ(Waveform(10.25f, &ramp), float(2624) / 65536.0f);  // (2560 x 192 + 2816 x 64) >> 8
  EXPECT_EQ(Waveform(10.5f, &ramp), ByHand(ramp, 10, 128));
  EXPECT_EQ(Waveform(-0.5f, &ramp), ByHand(ramp, 359, 128));
  // A weight below 1/256 degree is dropped.
  EXPECT_EQ(Waveform(10.003f, &ramp), Waveform(10.0f, &ramp));
  // Half-way between two degrees of the sine: the average by weight 128.
  EXPECT_EQ(Waveform(20.5f, &gSineWaveTable), ByHand(gSineWaveTable, 20, 128));
  EXPECT_EQ(Waveform(359.5f, &gSineWaveTable), ByHand(gSineWaveTable, 359, 128));
}

TEST(EllipseSupport, ACircleCoversPixelsSymmetricAboutTheCentreColumn) {
  PixWorld image(ShortRect{0, 0, 64, 64});
  const int32_t W = 64;
  EllipseSupport e(ShortPoint{32, 32}, 0, image, 10.0f, 1.0f, 0.0f);
  ASSERT_EQ(e.valid, 1);
  EXPECT_EQ(e.lines, 33);  // max(32, 64 - 1 - 32) + 1
  EXPECT_EQ(e.height, 64);
  EXPECT_EQ(e.width, 64);
  e.MakeLineBounds();
  // Row distance 0: -trunc(9.987) and trunc(9.987 + 0.999), stored with W added.
  EXPECT_EQ(e.rowUsed[0], 1);
  EXPECT_EQ(e.left[0], W - 9);
  EXPECT_EQ(e.right[0], W + 10);
  for (int32_t i = 0; i < e.lines; ++i) {
    const double y = i + 0.5;
    if (y < 10.0) {
      ASSERT_EQ(e.rowUsed[i], 1) << i;
      const double x2 = std::sqrt(100.0 - y * y);
      EXPECT_EQ(e.left[i], W - int32_t(x2)) << i;
      EXPECT_EQ(e.right[i], W + int32_t(x2) + 1) << i;
      // Corner offsets left..right cover the pixels -trunc(x2)..trunc(x2).
      EXPECT_EQ(e.left[i] - W, -(e.right[i] - W - 1)) << i;
    } else {
      EXPECT_EQ(e.rowUsed[i], 0) << i;
    }
  }
}

TEST(EllipseSupport, TheStretchedAxisFollowsTheAngle) {
  PixWorld image(ShortRect{0, 0, 100, 100});
  const int32_t W = 100;
  // Angle 0: the axis of aspect x radius lies across the rows.
  EllipseSupport wide(ShortPoint{50, 50}, 0, image, 5.0f, 2.0f, 0.0f);
  wide.MakeLineBounds();
  EXPECT_EQ(wide.left[0], W - 9);  // 2 sqrt(25 - 0.25) = 9.95
  EXPECT_EQ(wide.right[0], W + 10);
  EXPECT_EQ(wide.rowUsed[4], 1);
  EXPECT_EQ(wide.rowUsed[5], 0);
  // Angle 90: along the columns; rows up to 2 x radius, half the width.
  EllipseSupport tall(ShortPoint{50, 50}, 0, image, 5.0f, 2.0f, 90.0f);
  tall.MakeLineBounds();
  EXPECT_EQ(tall.left[0], W - 4);  // sqrt(25 - 0.0625) = 4.99
  EXPECT_EQ(tall.right[0], W + 5);
  EXPECT_EQ(tall.rowUsed[9], 1);
  EXPECT_EQ(tall.rowUsed[10], 0);
}

TEST(EllipseSupport, ATurnedEllipseHoldsItsInsideBetweenTheBounds) {
  PixWorld image(ShortRect{0, 0, 100, 100});
  const int32_t W = 100;
  const double a = 2.0, r = 12.0, angle = 30.0 * 3.14159265358979 / 180.0;
  EllipseSupport e(ShortPoint{50, 50}, 0, image, float(r), float(a), 30.0f);
  e.MakeLineBounds();
  const double s = std::sin(angle), c = std::cos(angle);
  auto inside = [&](double x, double y) {
    const double u = c * x - s * y, w = s * x + c * y;
    return w * w + (u / a) * (u / a) <= r * r;
  };
  int32_t used = 0;
  bool asymmetric = false;
  for (int32_t i = 0; i < e.lines; ++i) {
    const double y = i + 0.5;
    if (e.rowUsed[i] == 0) {
      for (double x = -60.0; x <= 60.0; x += 0.25) EXPECT_FALSE(inside(x, y)) << i << " " << x;
      continue;
    }
    ++used;
    const int32_t l = e.left[i] - W, rt = e.right[i] - W;
    if (l + rt != 1) asymmetric = true;
    EXPECT_FALSE(inside(l - 1, y)) << i;
    EXPECT_FALSE(inside(rt + 1, y)) << i;
    for (int32_t x = l + 1; x < rt - 1; ++x) EXPECT_TRUE(inside(x, y)) << i << " " << x;
  }
  EXPECT_GT(used, 12);
  EXPECT_TRUE(asymmetric);  // a turned ellipse leans
}

TEST(EllipseSupport, RowsThatOnlyOneSideHasAreClippedToItsColumns) {
  // Centre in the top row: every row distance from 1 on has no upper row.
  PixWorld image(ShortRect{0, 0, 40, 64});
  const int32_t W = 64, h = 20;
  EllipseSupport top(ShortPoint{0, int16_t(h)}, 0, image, 100.0f, 1.0f, 0.0f);
  EXPECT_EQ(top.lines, 40);
  top.MakeLineBounds();
  EXPECT_EQ(top.left[0], h);           // both rows: min(W - h, h)
  EXPECT_EQ(top.right[0], 2 * W - h);  // max(2W - h, W + h)
  for (int32_t i = 1; i < top.lines; ++i) {
    ASSERT_EQ(top.rowUsed[i], 1);
    EXPECT_EQ(top.left[i], h) << i;
    EXPECT_EQ(top.right[i], W + h) << i;
  }
  // Centre in the bottom row: only the upper rows from distance 1 on.
  EllipseSupport bottom(ShortPoint{39, int16_t(h)}, 0, image, 100.0f, 1.0f, 0.0f);
  EXPECT_EQ(bottom.lines, 40);
  bottom.MakeLineBounds();
  for (int32_t i = 1; i < bottom.lines; ++i) {
    EXPECT_EQ(bottom.left[i], W - h) << i;
    EXPECT_EQ(bottom.right[i], 2 * W - h) << i;
  }
  // An offset never leaves -W..W.
  EllipseSupport wide(ShortPoint{20, 32}, 0, image, 1000.0f, 1.0f, 0.0f);
  wide.MakeLineBounds();
  for (int32_t i = 0; i < wide.lines; ++i) {
    EXPECT_GE(wide.left[i], 0);
    EXPECT_LE(wide.right[i], 2 * W);
  }
}

TEST(EllipseSupport, AFieldReachesHalfTheRowDistances) {
  PixWorld image(ShortRect{0, 0, 64, 64});
  EllipseSupport e(ShortPoint{32, 32}, 1, image, 10.0f, 1.0f, 0.0f);
  e.MakeLineBounds();
  EXPECT_EQ(e.rowUsed[4], 1);  // 2 x 4.5 < 10
  EXPECT_EQ(e.rowUsed[5], 0);  // 2 x 5.5 > 10
  EXPECT_EQ(e.right[0], 64 + 10);  // sqrt(100 - 1) = 9.95
}

TEST(EllipseSupport, WithoutMemoryItOwnsNothingAndBoundsNothing) {
  PixWorld image(ShortRect{0, 0, 20, 20});
  for (int32_t k = 0; k < 3; ++k) {
    StMemoryFaults faults(k, 1);
    EllipseSupport e(ShortPoint{10, 10}, 0, image, 5.0f, 1.0f, 0.0f);
    EXPECT_EQ(e.valid, 0) << k;
    EXPECT_EQ(e.left, nullptr);
    EXPECT_EQ(e.right, nullptr);
    EXPECT_EQ(e.rowUsed, nullptr);
    e.MakeLineBounds();  // does nothing
  }
  EllipseSupport e(ShortPoint{10, 10}, 0, image, 5.0f, 1.0f, 0.0f);
  EXPECT_EQ(e.valid, 1);
}
