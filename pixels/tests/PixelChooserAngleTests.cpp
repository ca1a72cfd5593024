// The angular wedge of the pixel chooser (mode 13).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ChooserSupport.h"
#include "PixelChooser.h"
#include "SeededNumbers.h"

namespace {

std::vector<int> Weights(PixelChooser& c, int32_t row) {
  c.ComputeLineBlends(row);
  return std::vector<int>(c.lineBlends, c.lineBlends + c.width);
}

// The seeded generator with evenly spread floats for the sweep.
struct Lcg {
  uint32_t s;
  uint32_t Next() { return NextLcg(s); }
  float Uniform(float a, float b) { return a + (b - a) * float(Next() >> 8) / 16777216.0f; }
};

}  // namespace

TEST(PixelChooserWedge, QuadrantRightAndBelow) {
  // 0 to 90 degrees, softness 0, centred on pixel (20, 20): the quadrant to
  // the right of and below the centre. The two rays run through the middle
  // of row 20 and column 20, whose pixels are half inside.
  PixWorld w(Box(41, 41));
  PixelChooser c(0, Region(13, 0, 90, 0, 20.5f, 20.5f), w);
  ASSERT_EQ(c.mode, 13);
  ASSERT_EQ(c.buffersReady, 1);
  for (int32_t row = 0; row < 41; ++row) {
    std::vector<int> wt = Weights(c, row);
    for (int32_t col = 0; col < 41; ++col) {
      int expected;
      if (row < 20 || col < 20) {
        expected = 0;
      } else if (row == 20 || col == 20) {
        expected = 128;
      } else {
        expected = 256;
      }
      EXPECT_EQ(wt[col], expected) << row << "," << col;
    }
  }
}

TEST(PixelChooserWedge, ReversedIsTheRestOfTheCircle) {
  PixWorld w(Box(31, 25));
  PixelChooser reversed(0, Region(13, 0, 90, 0, 12.3f, 15.7f, 1), w);
  PixelChooser rest(0, Region(13, 90, 360, 0, 12.3f, 15.7f), w);
  ASSERT_EQ(reversed.mode, 13);
  ASSERT_EQ(rest.mode, 13);
  for (int32_t row = 0; row < 25; ++row) EXPECT_EQ(Weights(reversed, row), Weights(rest, row));
  // And together with the wedge they cover every pixel away from the rays.
  PixelChooser wedge(0, Region(13, 0, 90, 0, 12.3f, 15.7f), w);
  std::vector<int> a = Weights(wedge, 3);
  std::vector<int> b = Weights(rest, 3);
  for (int32_t col = 0; col < 31; ++col) EXPECT_EQ(a[col] + b[col], 256) << col;
}

TEST(PixelChooserWedge, SoftBands) {
  // 0 to 180 (the lower half), softness 45: full weight only between 45 and
  // 135 degrees, ramping to 0 at the edges.
  PixWorld w(Box(201, 101));
  PixelChooser c(0, Region(13, 0, 180, 45, 0.5f, 100.5f), w);
  ASSERT_EQ(c.mode, 13);
  auto at = [&](double degrees, double r) {
    const double a = degrees * 3.14159265358979 / 180.0;
    const int32_t row = int32_t(std::lround(r * std::sin(a)));
    const int32_t col = 100 + int32_t(std::lround(r * std::cos(a)));
    return Weights(c, row)[col];
  };
  EXPECT_EQ(at(90, 80), 256);
  EXPECT_EQ(at(60, 80), 256);
  EXPECT_EQ(at(120, 80), 256);
  EXPECT_NEAR(at(22.5, 90), 128, 4);
  EXPECT_NEAR(at(157.5, 90), 128, 4);
  EXPECT_NEAR(at(11.25, 95), 64, 4);
  // Weights grow from the low edge to the middle and fall to the high edge.
  std::vector<int> row50 = Weights(c, 50);
  for (int32_t col = 101; col < 150; ++col) EXPECT_LE(row50[col + 1], row50[col]) << col;
  for (int32_t col = 51; col < 99; ++col) EXPECT_GE(row50[col + 1], row50[col]) << col;
}

TEST(PixelChooserWedge, WholeHalvesAreSingleRuns) {
  // A wedge wholly in the lower half: rows above the centre are one run of
  // unselected pixels.
  PixWorld w(Box(40, 40));
  PixelChooser c(0, Region(13, 60, 120, 5, 20, 20), w);
  ASSERT_EQ(c.wedgeCaseFlags[2], 1);
  PixelChooserRegion runs[16];
  int32_t count = 0;
  c.MakePixelChooserRegions(10, runs, count, 16);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(runs[0].type, kPointUnselected);
  EXPECT_EQ(runs[0].end, 40);
  EXPECT_EQ(Weights(c, 10), std::vector<int>(40, 0));
  // The line through the centre belongs to the lower half.
  EXPECT_EQ(c.lineRanges[19].allOutside, 1);
  EXPECT_EQ(c.lineRanges[20].allOutside, 0);
  EXPECT_EQ(c.lineRanges[20].entryCount, 2);
  // Below the centre the row is cut into outside, edge, soft, inside, soft,
  // edge, outside.
  c.MakePixelChooserRegions(35, runs, count, 16);
  ASSERT_EQ(count, 7);
  const PixelChooserPointState types[] = {kPointUnselected, kPointEdge, kPointSoft,
                                          kPointSelected,   kPointSoft, kPointEdge,
                                          kPointUnselected};
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(runs[i].type, types[i]) << i;
  EXPECT_EQ(runs[6].end, 40);
}

TEST(PixelChooserWedge, LineCrossings) {
  // Crossings along each boundary line: dy / tan(angle) + centreH, doubled
  // offsets with fields; near-horizontal rays never cross.
  PixWorld w(Box(60, 40));
  for (unsigned char fields = 0; fields < 2; ++fields) {
    PixelChooser c(fields, Region(13, 30, 60, 0, 10, 20), w);
    const PixelChooserLineRange& r = c.lineRanges[30];
    ASSERT_EQ(r.entryCount, 2);
    const float dy = fields ? 40.0f : 20.0f;
    // Lower-half angles from the largest down: 60, 60 - 1/256, 30 + 1/256, 30.
    EXPECT_EQ(r.entries[0].kind, 1);
    EXPECT_NEAR(r.entries[0].x0, dy / std::tan(60.0 * 3.14159265358979 / 180.0) + 20.0, 1e-3);
    EXPECT_EQ(r.entries[1].kind, 2);
    EXPECT_NEAR(r.entries[1].x1, dy / std::tan(30.0 * 3.14159265358979 / 180.0) + 20.0, 1e-3);
  }
  PixelChooser flat(0, Region(13, 0, 20, 0, 10, 20), w);
  EXPECT_EQ(flat.lineRanges[30].entries[1].x1, 1e20f);  // the ray at 0 degrees
}

TEST(PixelChooserWedge, AntiAliasingOfASlantedEdge) {
  // The edge at 45 degrees through the corner point (10, 10) crosses pixel
  // (12, 12) from corner to corner: half of it lies on each side.
  PixWorld w(Box(30, 30));
  PixelChooser c(0, Region(13, 45, 135, 0, 10, 10), w);
  EXPECT_EQ(c.AngleAntiAliasFactor(12, 12, true), 128);
  EXPECT_EQ(c.AngleAntiAliasFactor(12, 13, true), 0);      // to the right: below 45
  EXPECT_EQ(c.AngleAntiAliasFactor(12, 11, true), 256);
  // A steep low edge (80 degrees) through both the top and bottom sides of
  // a pixel: the wedge lies to its left, the part v left of the crossings.
  PixelChooser steep(0, Region(13, 80, 100, 0, 10.0f, 10.3f), w);
  const double x0 = 10.3 + 5.0 / std::tan(80.0 * 3.14159265358979 / 180.0);
  const double x1 = 10.3 + 6.0 / std::tan(80.0 * 3.14159265358979 / 180.0);
  const int32_t col = int32_t(x0);
  ASSERT_EQ(col, int32_t(x1));
  const int v = int(((x0 + x1) - 2 * col) * 128);
  EXPECT_NEAR(steep.AngleAntiAliasFactor(15, col, true), v, 1);
  EXPECT_GT(v, 20);
  EXPECT_LT(v, 236);
}

TEST(PixelChooserWedge, ClosedCircleMeasuredFromTheMiddle) {
  // 0 to 360 with softness 1: the edges close the circle, the soft runs are
  // measured from the middle (180) and a small softness leaves them all at
  // 256: every pixel is selected.
  PixWorld w(Box(41, 41));
  PixelChooser c(0, Region(13, 0, 360, 1, 20.5f, 20.5f), w);
  ASSERT_EQ(c.mode, 13);
  ASSERT_EQ(c.wedgeCaseFlags[0], 1);
  for (int32_t row = 0; row < 41; ++row) EXPECT_EQ(Weights(c, row), std::vector<int>(41, 256));
  // A wide softness leaves a soft seam opposite the middle.
  PixelChooser seam(0, Region(13, 0, 360, 100, 20.5f, 20.5f), w);
  ASSERT_EQ(seam.mode, 13);
  EXPECT_EQ(Weights(seam, 20)[2], 256);
  EXPECT_LT(Weights(seam, 15)[38], 256);
  EXPECT_GT(Weights(seam, 15)[38], 200);
}

TEST(PixelChooserWedge, EveryWeightOfEveryRowIsWritten) {
  // Random wedges, centres, softness, aspects and fields: every row is cut
  // to its end, and every weight is written and within 0..256.
  PixWorld w(Box(37, 29));
  Lcg rng{12345};
  for (int32_t k = 0; k < 300; ++k) {
    PcParms p = Region(13, rng.Uniform(-400, 400), 0, rng.Uniform(0, 60), rng.Uniform(-10, 40),
                       rng.Uniform(-10, 50), uint8_t(rng.Next() & 1));
    p.high = p.low + rng.Uniform(0, 420);
    if (k % 3 == 0) p.softness = rng.Uniform(0, 1);
    p.pixelAspect = k % 4 == 0 ? 0.9f : 1.0f;
    const unsigned char fields = (k % 5 == 0) ? 1 : 0;
    PixelChooser c(fields, p, w);
    if (c.mode != 13) continue;
    for (int32_t row = 0; row < 29; ++row) {
      for (int32_t i = 0; i < 37; ++i) c.lineBlends[i] = -1;
      c.MakeLineBlends(row);
      for (int32_t i = 0; i < 37; ++i) {
        ASSERT_GE(c.lineBlends[i], 0) << k << " row " << row << " col " << i;
        ASSERT_LE(c.lineBlends[i], 256) << k << " row " << row << " col " << i;
      }
      PixelChooserRegion runs[64];
      int32_t count = 0;
      c.MakePixelChooserRegions(row, runs, count, 64);
      ASSERT_GT(count, 0);
      EXPECT_EQ(runs[count - 1].end, 37);
      for (int32_t i = 1; i < count; ++i) {
        EXPECT_GT(runs[i].end, runs[i - 1].end);
        EXPECT_NE(runs[i].type, runs[i - 1].type);
      }
    }
  }
}

TEST(PixelChooserWedge, RegionRecords) {
  PixelChooserLineRange r;
  EXPECT_EQ(r.allInside, 1);
  EXPECT_EQ(r.entryCount, 0);
  PixelChooserRegion out;
  r.GetRegion(out, 3, 10);
  EXPECT_EQ(out.type, kPointSelected);
  EXPECT_EQ(out.end, 10);
  r.allInside = 0;
  r.entryCount = 2;
  r.entries[0] = {1, 2.5f, 4.5f};  // outside | edge .. soft | inside
  r.entries[1] = {2, 7.2f, 8.9f};  // inside | soft .. edge | outside
  const struct {
    int32_t x;
    PixelChooserPointState type;
    int32_t end;
  } cases[] = {{0, kPointUnselected, 2}, {2, kPointUnselected, 2}, {3, kPointSoft, 4},
               {5, kPointSelected, 7},   {7, kPointSelected, 7},   {8, kPointSoft, 8},
               {9, kPointUnselected, 10}};
  for (const auto& k : cases) {
    r.GetRegion(out, k.x, 10);
    EXPECT_EQ(out.type, k.type) << k.x;
    EXPECT_EQ(out.end, k.end) << k.x;
  }
  PixelChooserLineCrossing x;
  r.GetCrossing(x, 2);
  EXPECT_EQ(x.type, 1);
  EXPECT_FLOAT_EQ(x.x, 2.5f);
  r.GetCrossing(x, 8);
  EXPECT_EQ(x.type, 2);
  r.GetCrossing(x, 5);
  EXPECT_EQ(x.type, 0);

  PixelChooserRegion a, b, c, d;
  a.type = b.type = c.type = d.type = kPointSoft;
  EXPECT_EQ(AreaRegionType(a, b, c, d), kPointSoft);
  d.type = kPointSelected;
  EXPECT_EQ(AreaRegionType(a, b, c, d), kPointSoft);
  d.type = kPointUnselected;
  EXPECT_EQ(AreaRegionType(a, b, c, d), kPointEdge);
  a.type = b.type = c.type = kPointUnselected;
  EXPECT_EQ(AreaRegionType(a, b, c, d), kPointUnselected);
}
