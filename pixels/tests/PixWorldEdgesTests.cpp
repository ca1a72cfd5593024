#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "AlphaEdges.h"
#include "PixWorld.h"
#include "TestHost.h"

namespace {

int A(const PixWorld& w, int32_t y, int32_t x) { return w.RowAddress(y)[x].alpha; }

PixWorld Filled(int16_t width, int16_t height, Pix32 c) {
  PixWorld w(ShortRect{0, 0, height, width});
  w.Fill(w.Box(), c);
  return w;
}

// The alpha is the same after a left-right flip and after an upside-down
// flip of r (inside the world).
void ExpectSymmetric(const PixWorld& w, ShortRect r) {
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      ASSERT_EQ(A(w, y, x), A(w, y, r.right - 1 - (x - r.left))) << y << " " << x;
      ASSERT_EQ(A(w, y, x), A(w, r.bottom - 1 - (y - r.top), x)) << y << " " << x;
    }
}

// 255 x k / n for the k-th pixel in from an edge, 255 from the n-th on.
int Ramp(int32_t k, int32_t n) { return k >= n ? 255 : 255 * k / n; }

}  // namespace

TEST(PixWorldEdges, SquareFeatherReachesZeroOnEveryEdge) {
  // 12-pixel edges: 13 rings, 255 on the outline of the inner rectangle,
  // 0 on all four outer edges.
  TestHost host;
  PixWorld w = Filled(720, 480, Pix32::Black);
  w.BlendAlpha(&host, w.Box(), 1, 0, 0, 0.025f, 0.025f, 0.025f, 0.025f);
  for (int32_t x = 0; x < 720; ++x) {
    ASSERT_EQ(A(w, 0, x), 0) << x;
    ASSERT_EQ(A(w, 479, x), 0) << x;
    ASSERT_EQ(A(w, 240, x), Ramp(std::min(x, 719 - x), 12)) << x;
  }
  for (int32_t y = 0; y < 480; ++y) {
    ASSERT_EQ(A(w, y, 0), 0) << y;
    ASSERT_EQ(A(w, y, 719), 0) << y;
    ASSERT_EQ(A(w, y, 360), Ramp(std::min(y, 479 - y), 12)) << y;
  }
  std::set<int> values;
  for (int32_t x = 0; x < 720; ++x) values.insert(A(w, 240, x));
  EXPECT_EQ(values.size(), 13u);
  EXPECT_EQ(A(w, 12, 400), 255);
  EXPECT_EQ(A(w, 3, 5), Ramp(3, 12));  // square corners: the nearer edge
  ExpectSymmetric(w, w.Box());
  EXPECT_EQ(w.RowAddress(100)[100].Value() & 0xFFFFFF, 0u);  // colours stay
}

TEST(PixWorldEdges, RoundCornersStaySymmetricInsideTheRectangle) {
  TestHost host;
  const ShortRect r = {5, 8, 45, 58};
  PixWorld round = Filled(70, 50, Pix32::White);
  round.BlendAlpha(&host, r, 0, 0, 0, 0.2f, 0.2f, 0.2f, 0.2f);  // 10 pixels
  PixWorld square = Filled(70, 50, Pix32::White);
  square.BlendAlpha(&host, r, 1, 0, 0, 0.2f, 0.2f, 0.2f, 0.2f);
  ExpectSymmetric(round, r);
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 70; ++x) {
      const bool inside = y >= r.top && y < r.bottom && x >= r.left && x < r.right;
      if (!inside) {
        ASSERT_EQ(A(round, y, x), 0) << y << " " << x;
      }
    }
  // The straight parts are those of the square rings; the corners are cut
  // away along the diagonal.
  EXPECT_EQ(A(round, r.top + 3, 33), A(square, r.top + 3, 33));
  EXPECT_EQ(A(round, 25, r.left + 4), Ramp(4, 10));
  EXPECT_EQ(A(round, r.top, r.left), 0);
  EXPECT_LT(A(round, r.top + 3, r.left + 3), A(square, r.top + 3, r.left + 3));
  EXPECT_EQ(A(round, 25, 33), 255);
}

TEST(PixWorldEdges, StraightRampsCoverTheWholeHeight) {
  // Left and right only: two ramps over every row, no rings.
  TestHost host;
  PixWorld w = Filled(720, 480, Pix32::Black);
  w.BlendAlpha(&host, w.Box(), 1, 0, 0, 0.05f, 0.0f, 0.05f, 0.0f);
  for (int32_t y : {0, 240, 479})
    for (int32_t x = 0; x < 720; ++x) ASSERT_EQ(A(w, y, x), Ramp(std::min(x, 719 - x), 24)) << y << " " << x;
  // Top only: rows.
  PixWorld t = Filled(40, 30, Pix32::Black);
  t.BlendAlpha(&host, t.Box(), 1, 0, 1, 0.0f, 0.2f, 0.0f, 0.0f);  // 6 rows, inverted
  for (int32_t y = 0; y < 30; ++y) EXPECT_EQ(A(t, y, 39), 255 - Ramp(y, 6)) << y;
}

// Straight ramps on each side alone and in pairs, with fields off and on:
// the ramp runs from 0 on the side's outermost pixel inwards, the same on
// the right and bottom as on the left and top, over whole columns or rows of
// the world; the inner rectangle is opaque, the rest of the world clear. The
// world is 100 x 50 and r its part {10, 20, 40, 80}; widths are fractions of
// the height 50, doubled across with fields.
TEST(PixWorldEdges, StraightRampsOnEverySideWithAndWithoutFields) {
  struct Case {
    const char* name;
    bool fields;
    float left, top, right, bottom;
    // Alphas from the outermost pixel inwards.
    std::vector<int> leftRamp, topRamp, rightRamp, bottomRamp;
  };
  const std::vector<int> five = {0, 51, 102, 153, 204};
  const std::vector<int> ten = {0, 25, 51, 76, 102, 127, 153, 178, 204, 229};
  const std::vector<int> threeAndHalf = {0, 85, 170};         // 3.5 pixels
  const std::vector<int> seven = {0, 36, 72, 109, 145, 182, 218};
  const Case cases[] = {
      {"left and right", false, 0.1f, 0.0f, 0.1f, 0.0f, five, {}, five, {}},
      {"left and right, fields", true, 0.1f, 0.0f, 0.1f, 0.0f, ten, {}, ten, {}},
      {"top and bottom", false, 0.0f, 0.1f, 0.0f, 0.1f, {}, five, {}, five},
      {"top and bottom, fields", true, 0.0f, 0.1f, 0.0f, 0.1f, {}, five, {}, five},
      {"right alone", false, 0.0f, 0.0f, 0.07f, 0.0f, {}, {}, threeAndHalf, {}},
      {"right alone, fields", true, 0.0f, 0.0f, 0.07f, 0.0f, {}, {}, seven, {}},
      {"left alone, fields", true, 0.07f, 0.0f, 0.0f, 0.0f, seven, {}, {}, {}},
      {"bottom alone", false, 0.0f, 0.0f, 0.0f, 0.07f, {}, {}, {}, threeAndHalf},
      {"bottom alone, fields", true, 0.0f, 0.0f, 0.0f, 0.07f, {}, {}, {}, threeAndHalf},
      {"top alone", false, 0.0f, 0.07f, 0.0f, 0.0f, {}, threeAndHalf, {}, {}},
  };
  const ShortRect r = {10, 20, 40, 80};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    host.SetFieldRendering(c.fields);
    PixWorld w = Filled(100, 50, Pix32(77, 1, 2, 3));
    w.BlendAlpha(&host, r, 1, 0, 0, c.left, c.top, c.right, c.bottom);
    // Opaque inside the rectangle that the ramps leave, clear elsewhere;
    // each ramp then writes its whole column or row of the world.
    const int32_t innerTop = r.top + int32_t(c.topRamp.size());
    const int32_t innerLeft = r.left + int32_t(c.leftRamp.size());
    const int32_t innerBottom = r.bottom - int32_t(c.bottomRamp.size());
    const int32_t innerRight = r.right - int32_t(c.rightRamp.size());
    std::vector<int> want(100 * 50);
    for (int32_t y = 0; y < 50; ++y)
      for (int32_t x = 0; x < 100; ++x) {
        const bool inside = y >= innerTop && y < innerBottom && x >= innerLeft && x < innerRight;
        want[size_t(y * 100 + x)] = inside ? 255 : 0;
      }
    for (size_t i = 0; i < c.leftRamp.size(); ++i)
      for (int32_t y = 0; y < 50; ++y) want[size_t(y * 100 + r.left + int32_t(i))] = c.leftRamp[i];
    for (size_t i = 0; i < c.rightRamp.size(); ++i)
      for (int32_t y = 0; y < 50; ++y) want[size_t(y * 100 + r.right - 1 - int32_t(i))] = c.rightRamp[i];
    for (size_t i = 0; i < c.topRamp.size(); ++i)
      for (int32_t x = 0; x < 100; ++x) want[size_t((r.top + int32_t(i)) * 100 + x)] = c.topRamp[i];
    for (size_t i = 0; i < c.bottomRamp.size(); ++i)
      for (int32_t x = 0; x < 100; ++x) want[size_t((r.bottom - 1 - int32_t(i)) * 100 + x)] = c.bottomRamp[i];
    for (int32_t y = 0; y < 50; ++y)
      for (int32_t x = 0; x < 100; ++x) ASSERT_EQ(A(w, y, x), want[size_t(y * 100 + x)]) << y << " " << x;
    EXPECT_EQ(w.RowAddress(25)[50].Value() & 0xFFFFFF, 0x010203u);  // colours stay
  }
}

TEST(PixWorldEdges, WidthsZeroMultiplyAndInvert) {
  TestHost host;
  const ShortRect r = {10, 20, 30, 60};
  PixWorld set = Filled(80, 40, Pix32(200, 1, 2, 3));
  set.BlendAlpha(&host, r, 1, 0, 0, 0, 0, 0, 0);
  PixWorld kept = Filled(80, 40, Pix32(200, 1, 2, 3));
  kept.BlendAlpha(&host, r, 0, 1, 0, 0, 0, 0, 0);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 80; ++x) {
      const bool inside = y >= r.top && y < r.bottom && x >= r.left && x < r.right;
      ASSERT_EQ(A(set, y, x), inside ? 255 : 0);
      ASSERT_EQ(A(kept, y, x), 200);
    }

  // Multiplying scales the existing alpha by each ring's value, down to 0
  // at every edge and corner.
  PixWorld scaled = Filled(720, 480, Pix32(200, 1, 2, 3));
  scaled.BlendAlpha(&host, scaled.Box(), 1, 1, 0, 0.025f, 0.025f, 0.025f, 0.025f);
  for (int32_t x = 0; x < 720; ++x) {
    const int32_t k = std::min(x, 719 - x);
    ASSERT_EQ(A(scaled, 240, x), k > 12 ? 200 : 200 * Ramp(k, 12) >> 8) << x;
  }
  const int32_t edges[][2] = {{0, 0}, {0, 719}, {479, 0}, {479, 719}, {0, 300}, {479, 300}, {200, 719}};
  for (const auto& e : edges) EXPECT_EQ(A(scaled, e[0], e[1]), 0) << e[0] << " " << e[1];

  // Invert writes 255 - each value.
  PixWorld inverted = Filled(720, 480, Pix32::Black);
  inverted.BlendAlpha(&host, inverted.Box(), 1, 0, 1, 0.025f, 0.025f, 0.025f, 0.025f);
  for (int32_t y = 0; y < 480; ++y) ASSERT_EQ(A(inverted, y, 360), 255 - Ramp(std::min(y, 479 - y), 12));
}

TEST(PixWorldEdges, FieldsDoubleTheWidthsAcrossAndStepRowsEveryOtherRing) {
  TestHost host;
  host.SetFieldRendering(true);
  PixWorld w = Filled(720, 480, Pix32::Black);
  w.BlendAlpha(&host, w.Box(), 1, 0, 0, 0.025f, 0.025f, 0.025f, 0.025f);
  for (int32_t x = 0; x < 720; ++x) ASSERT_EQ(A(w, 240, x), Ramp(std::min(x, 719 - x), 24)) << x;
  // 24 rings; the rows move out after the odd ones: row 12 - j keeps ring
  // 23 - 2j.
  for (int32_t j = 0; j <= 12; ++j) {
    const int expected = j == 12 ? 0 : 255 * (23 - 2 * j) / 24;
    EXPECT_EQ(A(w, 12 - j, 360), expected) << j;
    EXPECT_EQ(A(w, 467 + j, 360), expected) << j;
  }
  ExpectSymmetric(w, w.Box());
}

TEST(PixWorldEdges, CornerArcs) {
  const ArcPoint corners[4] = {{10, 10}, {10, 30}, {20, 30}, {20, 10}};
  // Centres one pixel in, in the order of the quarters: bottom-right,
  // top-right, top-left, bottom-left.
  const ArcPoint centres[4] = {{19, 29}, {11, 29}, {11, 11}, {19, 11}};
  const int sign[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (int32_t radius : {1, 7, 12}) {
    for (bool fields : {false, true}) {
      std::vector<ArcPoint> p = MakeCornerArcs(radius, corners, fields);
      ASSERT_EQ(p.size() % 8, 0u);
      if (radius == 1) {
        EXPECT_EQ(p.size(), 8u);
      }
      const size_t quarter = p.size() / 4;
      for (size_t i = 0; i < p.size(); ++i) {
        const int q = int(i / quarter);
        const int dv = p[i].v - centres[q].v, dh = p[i].h - centres[q].h;
        EXPECT_GE(dv * sign[q][0], 0);
        EXPECT_GE(dh * sign[q][1], 0);
        if (fields) {
          EXPECT_LE(std::abs(dv), (radius + 1) / 2);
        } else {
          const double d = std::sqrt(double(dv * dv + dh * dh));
          EXPECT_LE(std::fabs(d - radius), 0.6) << radius << " " << i;
        }
      }
    }
  }
}

namespace {

PixWorld Grey(int16_t width, int16_t height) { return Filled(width, height, Pix32(77, 100, 100, 100)); }

std::vector<uint32_t> Values(const PixWorld& w) {
  std::vector<uint32_t> v;
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) v.push_back(w.RowAddress(y)[x].Value());
  return v;
}

}  // namespace

TEST(PixWorldEdges, BevelLitFromTheRight) {
  // Angle 0, depth 1: left factor 0, right 2, top and bottom 1; two rings.
  TestHost host;
  PixWorld w = Grey(20, 10);
  w.BevelEdge(&host, w.Box(), 0.2f, 1.0f, 0.0f);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const Pix32 p = w.RowAddress(y)[x];
      const bool left = (x < 2 && y >= x && y < 10 - x);
      const bool right = (x >= 18 && y >= 19 - x && y < 10 - (19 - x));
      const int c = left ? 0 : right ? 200 : 100;
      ASSERT_EQ(p, Pix32(77, uint8_t(c), uint8_t(c), uint8_t(c))) << y << " " << x;
    }
  // From above (90 degrees) the top band goes black and the bottom one is
  // doubled, clamped at 255.
  PixWorld top = Filled(20, 10, Pix32(77, 100, 100, 150));
  top.BevelEdge(&host, top.Box(), 0.1f, 1.0f, 90.0f);
  EXPECT_EQ(top.RowAddress(0)[10], Pix32(77, 0, 0, 0));
  EXPECT_EQ(top.RowAddress(9)[10], Pix32(77, 200, 200, 255));
  EXPECT_EQ(top.RowAddress(5)[10], Pix32(77, 100, 100, 150));
}

TEST(PixWorldEdges, BevelStopsWhereTheBandsMeet) {
  TestHost host;
  // Width 0 does nothing; a band wider than half the rectangle shades each
  // ring once, as the band that just reaches the middle does.
  PixWorld none = Grey(40, 10);
  none.BevelEdge(&host, none.Box(), 0.0f, 1.0f, 30.0f);
  EXPECT_EQ(Values(none), Values(Grey(40, 10)));
  PixWorld half = Grey(40, 10);
  half.BevelEdge(&host, half.Box(), 0.5f, 0.5f, 30.0f);
  PixWorld wide = Grey(40, 10);
  wide.BevelEdge(&host, wide.Box(), 5.0f, 0.5f, 30.0f);
  EXPECT_EQ(Values(wide), Values(half));
  // A wide, low world: the rows run out long before the columns would.
  PixWorld low = Grey(200, 4);
  low.BevelEdge(&host, low.Box(), 40.0f, 0.5f, 30.0f);
  PixWorld lowHalf = Grey(200, 4);
  lowHalf.BevelEdge(&host, lowHalf.Box(), 0.5f, 0.5f, 30.0f);
  EXPECT_EQ(Values(low), Values(lowHalf));
  EXPECT_NE(Values(low), Values(Grey(200, 4)));
}
