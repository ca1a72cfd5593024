// The geometric regions of the pixel chooser: ellipse, rectangle and border
// strip.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ChooserSupport.h"
#include "PixelChooser.h"

namespace {

std::vector<int> Weights(PixelChooser& c, int32_t row) {
  c.ComputeLineBlends(row);
  return std::vector<int>(c.lineBlends, c.lineBlends + c.width);
}

}  // namespace

TEST(PixelChooserRegions, EllipseInsideAgainstTrueDistances) {
  // Radius 10, softness 3 (edge 4.66 px), centred between pixels: every
  // weight against the pixel's true distance from the centre.
  PixWorld w(Box(48, 40));
  PixelChooser c(0, Region(10, -5, 10, 3, 20.0f, 24.0f), w);
  ASSERT_EQ(c.selectState, 1);
  const double edge = c.edgeFixed / 256.0;
  for (int32_t row = 0; row < 40; ++row) {
    std::vector<int> wt = Weights(c, row);
    for (int32_t col = 0; col < 48; ++col) {
      const double d = std::hypot(row + 0.5 - 20.0, col + 0.5 - 24.0);
      const int v = wt[col];
      if (d <= 10.0 - edge - 0.1) {
        EXPECT_EQ(v, 256) << row << "," << col;
      } else if (d >= 10.0) {
        EXPECT_EQ(v, 0) << row << "," << col;
      } else {
        // The ramp (H - d) x 256 / e, computed in 1/16 pixel.
        const double expected = (10.0 - d) * 256.0 / edge;
        EXPECT_NEAR(v, expected, 5.0) << row << "," << col;
      }
      // Symmetric about the centre.
      EXPECT_EQ(v, Weights(c, 39 - row)[47 - col]) << row << "," << col;
    }
  }
}

TEST(PixelChooserRegions, EllipseEdgeWithoutSoftness) {
  // Softness 0 gives an edge of 1.66 pixels: a pixel centre exactly at the
  // radius weighs 0, one 0.83 pixels inside about 128.
  PixWorld w(Box(41, 41));
  PixelChooser c(0, Region(10, 0, 10, 0, 20.5f, 20.5f), w);
  EXPECT_EQ(c.edgeFixed, 424);
  std::vector<int> mid = Weights(c, 20);
  EXPECT_EQ(mid[30], 0);    // 10 pixels right of the centre
  EXPECT_EQ(mid[20], 256);  // the centre
  PixelChooser shifted(0, Region(10, 0, 10, 0, 20.5f, 21.33f), w);
  EXPECT_NEAR(Weights(shifted, 20)[30], 128, 8);
}

TEST(PixelChooserRegions, EllipseStatesAndShortcuts) {
  PixWorld w(Box(41, 41));
  // Outside radius 10 selected (state 0): beyond the outer edge 256.
  PixelChooser outside(0, Region(10, -5, 10, 0, 20.5f, 20.5f, 1), w);
  ASSERT_EQ(outside.selectState, 0);
  EXPECT_EQ(Weights(outside, 0), std::vector<int>(41, 256));  // whole row beyond
  std::vector<int> mid = Weights(outside, 20);
  EXPECT_EQ(mid[20], 0);
  EXPECT_EQ(mid[0], 256);
  EXPECT_EQ(mid[30], 0);  // exactly at the radius
  // A ring from 4 to 10 (state 2) and its complement (state 3).
  PixelChooser ring(0, Region(10, 4, 10, 0, 20.5f, 20.5f), w);
  PixelChooser notRing(0, Region(10, 4, 10, 0, 20.5f, 20.5f, 1), w);
  ASSERT_EQ(ring.selectState, 2);
  ASSERT_EQ(notRing.selectState, 3);
  std::vector<int> r = Weights(ring, 20);
  std::vector<int> n = Weights(notRing, 20);
  EXPECT_EQ(r[20], 0);    // the middle is not in the ring
  EXPECT_EQ(r[27], 256);  // 7 pixels out
  EXPECT_EQ(n[20], 256);
  EXPECT_EQ(n[27], 0);
  EXPECT_EQ(n[40], 256);
  EXPECT_EQ(Weights(ring, 0), std::vector<int>(41, 0));
  EXPECT_EQ(Weights(notRing, 0), std::vector<int>(41, 256));
}

TEST(PixelChooserRegions, FieldsHalveTheVerticalSize) {
  PixWorld w(Box(41, 41));
  auto rowsTouched = [&](unsigned char fields) {
    PixelChooser c(fields, Region(10, 0, 10, 0, 20.5f, 20.5f), w);
    int rows = 0;
    for (int32_t row = 0; row < 41; ++row) {
      std::vector<int> wt = Weights(c, row);
      for (int v : wt) {
        if (v != 0) {
          ++rows;
          break;
        }
      }
    }
    return rows;
  };
  EXPECT_EQ(rowsTouched(0), 19);  // rows 11..29
  EXPECT_EQ(rowsTouched(1), 9);   // rows 16..24
}

TEST(PixelChooserRegions, RegionAspectStretchesOneAxis) {
  PixWorld w(Box(81, 41));
  PcParms p = Region(10, 0, 10, 0, 20.5f, 40.5f);
  p.regionAspect = 100.0f;  // factor 1 / 4.3 on the horizontal
  PixelChooser c(0, p, w);
  std::vector<int> mid = Weights(c, 20);
  EXPECT_EQ(mid[40 + 30], 256);  // 30 pixels out is 7 scaled: inside
  EXPECT_GT(mid[40 + 40], 0);    // 40 pixels out is 9.3: in the soft edge
  EXPECT_LT(mid[40 + 40], 256);
  EXPECT_EQ(mid[40], 256);
  std::vector<int> col;
  for (int32_t row = 0; row < 41; ++row) col.push_back(Weights(c, row)[40]);
  EXPECT_EQ(col[10], 0);  // vertically unchanged
  EXPECT_EQ(col[12], 256);
  // Aspect 0 changes nothing.
  p.regionAspect = 0.0f;
  PixelChooser plain(0, p, w);
  PcParms q = p;
  q.flag = 0;
  q.regionAspect = 1.0f;
  PixelChooser one(0, q, w);
  for (int32_t row = 0; row < 41; ++row) EXPECT_EQ(Weights(plain, row), Weights(one, row));
}

TEST(PixelChooserRegions, RectangleStates) {
  PixWorld w(Box(41, 41));
  // Inside half-size 10, softness 0: an edge of one pixel.
  PixelChooser in(0, Region(11, 0, 10, 0, 20.5f, 20.5f), w);
  EXPECT_EQ(in.edgeFixed, 256);
  std::vector<int> mid = Weights(in, 20);
  EXPECT_EQ(mid[29], 256);  // 9 pixels out: the inner edge
  EXPECT_EQ(mid[30], 0);
  EXPECT_EQ(Weights(in, 29)[29], 256);  // corners are square
  EXPECT_EQ(Weights(in, 30)[20], 0);
  EXPECT_EQ(Weights(in, 31), std::vector<int>(41, 0));
  // Outside the frame 5..10 (state 3): the two ramps multiply inside.
  PixelChooser frame(0, Region(11, 5, 10, 0, 20.5f, 20.5f, 1), w);
  ASSERT_EQ(frame.selectState, 3);
  EXPECT_EQ(frame.ScaleOutsideRect(1024, 0), 256);   // both at most L - e
  EXPECT_EQ(frame.ScaleOutsideRect(1152, 0), 128);   // a = L - e / 2
  EXPECT_EQ(frame.ScaleOutsideRect(1152, 1152), 64);  // both: the product
  EXPECT_EQ(frame.ScaleOutsideRect(1280, 0), 0);
  EXPECT_EQ(frame.ScaleOutsideRect(2688, 0), 128);   // H + e / 2
  EXPECT_EQ(frame.ScaleOutsideRect(2816, 3000), 256);
  std::vector<int> f = Weights(frame, 20);
  EXPECT_EQ(f[20], 256);
  EXPECT_EQ(f[27], 0);
  EXPECT_EQ(f[40], 256);
  // The frame itself (state 2).
  PixelChooser band(0, Region(11, 5, 10, 0, 20.5f, 20.5f), w);
  std::vector<int> b = Weights(band, 20);
  EXPECT_EQ(b[20], 0);
  EXPECT_EQ(b[28], 256);
  EXPECT_EQ(b[40], 0);
  EXPECT_EQ(band.ScaleInsideRect(1280 + 128, 0), 128);
}

TEST(PixelChooserRegions, BorderStrip) {
  // Within 10 pixels of the border (state 1), softness 0, pixel aspect 1:
  // the first column has distance 0, the last distance 1.
  PixWorld w(Box(40, 30));
  PixelChooser c(0, Region(12, 0, 10, 0, 0, 0), w);
  ASSERT_EQ(c.selectState, 1);
  std::vector<int> mid = Weights(c, 15);
  for (int32_t col = 0; col < 40; ++col) {
    const int expected = (col <= 9 || col >= 40 - 9) ? 256 : 0;
    EXPECT_EQ(mid[col], expected) << col;
  }
  EXPECT_EQ(Weights(c, 9)[20], 256);
  EXPECT_EQ(Weights(c, 10)[20], 0);
  EXPECT_EQ(Weights(c, 21)[20], 256);  // 30 - 21 = 9 rows from the end
  EXPECT_EQ(Weights(c, 20)[20], 0);
  // Between 9 and 10 pixels the weight is 2560 - d.
  EXPECT_EQ(c.ScaleLessthanFixed24(2400), 160);
  EXPECT_EQ(c.ScaleLessthanFixed24(2304), 256);
  EXPECT_EQ(c.ScaleLessthanFixed24(2560), 0);
  // The pixel aspect scales the row distances: row 10 of 0.95 lies at 9.5.
  PcParms p = Region(12, 0, 10, 0, 0, 0);
  p.pixelAspect = 0.95f;
  PixelChooser squeezed(0, p, w);
  EXPECT_EQ(squeezed.highFixed, 2432);
  EXPECT_EQ(Weights(squeezed, 10)[20], 0);    // 9.5 pixels
  EXPECT_EQ(Weights(squeezed, 9)[20], 244);   // 8.55 pixels: 2432 - 2188
  EXPECT_EQ(Weights(squeezed, 8)[20], 256);
}

TEST(PixelChooserRegions, CentreOutsideTheImage) {
  PixWorld w(Box(20, 20));
  PixelChooser c(0, Region(11, 0, 15, 0, -10.5f, -10.5f), w);
  EXPECT_EQ(Weights(c, 0)[0], 256);  // 10 pixels from the centre each way
  EXPECT_EQ(Weights(c, 0)[5], 0);
  EXPECT_EQ(Weights(c, 19), std::vector<int>(20, 0));
}

TEST(PixelChooserRegions, OtherModesLeaveTheBuffer) {
  PixWorld w(Box(3, 3));
  PixelChooser c(0, Settings(2, 10, 100), w);
  c.lineBlends[1] = 77;
  c.MakeLineBlends(int32_t(1));
  EXPECT_EQ(c.lineBlends[1], 77);
}

TEST(PixelChooserRegions, RampsIn24Point8) {
  PixWorld w(Box(3, 3));
  // L = 1024, H = 2560, e = 256 (softness 0, rectangle).
  PixelChooser c(0, Region(11, 4, 10, 0, 1, 1), w);
  EXPECT_EQ(c.ScaleGreaterFixed24(2560), 0);
  EXPECT_EQ(c.ScaleGreaterFixed24(2688), 128);
  EXPECT_EQ(c.ScaleGreaterFixed24(2817), 256);
  EXPECT_EQ(c.ScaleLessthanFixed24(2432), 128);
  EXPECT_EQ(c.ScaleinRangeFixed24(1023), 0);
  EXPECT_EQ(c.ScaleinRangeFixed24(1088), 64);
  EXPECT_EQ(c.ScaleinRangeFixed24(1280), 256);
  EXPECT_EQ(c.ScaleinRangeFixed24(2496), 64);
  EXPECT_EQ(c.ScaleoutofRangeFixed24(960), 64);
  EXPECT_EQ(c.ScaleoutofRangeFixed24(768), 256);
  EXPECT_EQ(c.ScaleoutofRangeFixed24(2000), 0);
  EXPECT_EQ(c.ScaleoutofRangeFixed24(2624), 64);
}
