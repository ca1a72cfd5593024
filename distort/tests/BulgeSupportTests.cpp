#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "BulgeSupport.h"
#include "FilterMath.h"
#include "FilterUtil.h"
#include "PixWorld.h"
#include "UMemoryFaults.h"
#include "Wavetables.h"

namespace {

// floor(sqrt(x)) by a plain search, for the reference.
uint64_t FloorRoot(uint64_t x) {
  uint64_t r = uint64_t(std::sqrt(double(x)));
  while (r > 0 && r * r > x) --r;
  while ((r + 1) * (r + 1) <= x) ++r;
  return r;
}

struct Bulge {
  Vector2 centre{40.0f, 50.0f};  // {row, column}
  float strength = 0.0f;
  float radius = 10.0f;
  float spread = 0.01f;
  float angle = 0.0f;
  float aspect = 1.0f;
  float rim = 0.0f;
  int32_t height = 80;
  int32_t width = 100;
  uint8_t fields = 0;
  PinMode pin = kPinNone;
  uint8_t fullQuality = 1;
  float pinAmount = 0.5f;
};

class SupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFix24ArcTanDegrees.Initialize();
    MakeWavetable(&gSineWaveTable, kWaveSine, 0);
  }
  std::unique_ptr<FixedBulgeSupport> Make(const Bulge& b) {
    world.reset(new PixWorld(ShortRect{0, 0, int16_t(b.height), int16_t(b.width)}));
    sampler.reset(new FilterUtil(*world, b.height, b.width, b.fields, kFilterArea));
    return Build(b);
  }
  // The support alone, over the sampler made last.
  std::unique_ptr<FixedBulgeSupport> Build(const Bulge& b) {
    const float maxAspect = b.aspect > 1.0f ? b.aspect : 1.0f;
    return std::unique_ptr<FixedBulgeSupport>(new FixedBulgeSupport(
        b.centre, b.strength, b.radius, b.spread, b.angle, b.aspect, maxAspect, b.rim, b.height,
        b.width, b.fields, b.pin, *sampler, b.fullQuality, nullptr, nullptr, 0, b.pinAmount));
  }
  std::unique_ptr<PixWorld> world;
  std::unique_ptr<FilterUtil> sampler;
};

}  // namespace

TEST(BulgeSquareRoot, IsTheFloorOfTheRootTimesSixteen) {
  EXPECT_EQ(SquareRoot(65536), 4096u);
  EXPECT_EQ(SquareRoot(1), 16u);
  EXPECT_EQ(SquareRoot(0), 0u);
  EXPECT_EQ(SquareRoot(2), 16u);
  EXPECT_EQ(SquareRoot(3), 16u);
  EXPECT_EQ(SquareRoot(4), 32u);
  EXPECT_EQ(SquareRoot(99), 144u);
  EXPECT_EQ(SquareRoot(100), 160u);
  // Past 32 bits: a corner 5000 pixels from the centre.
  EXPECT_EQ(SquareRoot(uint64_t(80000) * 80000), 80000u * 16u);
  EXPECT_EQ(SquareRoot(UINT64_MAX), uint64_t(4294967295u) * 16u);
  // Just under and at each square, on both sides of 2^50.
  for (uint64_t k : {2ull, 3ull, 4095ull, 65536ull, 1ull << 20, (1ull << 25) - 1, 1ull << 25,
                     (1ull << 25) + 1, 50000000ull, 3037000499ull}) {
    ASSERT_EQ(SquareRoot(k * k - 1), (k - 1) * 16) << k;
    ASSERT_EQ(SquareRoot(k * k), k * 16) << k;
    ASSERT_EQ(SquareRoot(k * k + 2 * k), k * 16) << k;
  }
  uint64_t x = 1;
  for (int32_t k = 0; k < 3000; ++k) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    const uint64_t y = x >> (k % 64);
    ASSERT_EQ(SquareRoot(y), FloorRoot(y) * 16) << y;
    ASSERT_EQ(SquareRoot(y & 0xFFFF), FloorRoot(y & 0xFFFF) * 16) << y;
  }
}

TEST(BulgeProfile, IsSquareOverRadiusInsideTheRimAndTheIdentityBeyond) {
  // Strength 10 with spread 0 before the strength is added: e = A x R.
  const float R = 100.0f, A = 10.0f;
  for (float rim : {0.0f, 20.0f}) {
    BulgeLookupTable t(100);
    ASSERT_EQ(t.valid, 1);
    t.Initialize(123.0f, R, rim, A, A * R);
    EXPECT_EQ(t.made.load(), 1);
    EXPECT_EQ(t.values[0], 0);
    EXPECT_EQ(t.values[100], 25600);  // f(R) = R
    EXPECT_EQ(t.values[101], 25856);  // the identity from R on
    EXPECT_EQ(t.values[10], 256);     // 10^2 / 100 = 1 pixel
    EXPECT_EQ(t.values[50], 6400);    // 25 pixels
    for (int32_t i = 1; i < 100; ++i) {
      const double x = i;
      double f = x * x / 100.0;
      if (x > R - rim) {
        const double u = (100.0 - x) / rim;
        f = (1.0 - u) * x + u * f;
      }
      EXPECT_NEAR(t.values[i], 256.0 * f, 1.0) << i << " rim " << rim;
      EXPECT_LT(t.values[i], 256 * i);  // magnified: f(x) < x
    }
  }
  // Inside the rim zone, literal: R = 100, rim 20, x = 90: u = 0.5,
  // 0.5 x 90 + 0.5 x 81 = 85.5 pixels.
  BulgeLookupTable t(100);
  t.Initialize(0.0f, R, 20.0f, A, A * R);
  EXPECT_EQ(t.values[80], 16384);  // 64 pixels, the inner edge: still x^2 / R
  EXPECT_EQ(t.values[90], 21888);
  // A pinch: f(x) > x.
  BulgeLookupTable p(100);
  p.Initialize(0.0f, R, 0.0f, -10.0f, 2000.0f);
  for (int32_t i = 1; i < 100; ++i) EXPECT_GT(p.values[i], 256 * i) << i;
  // A value too large for 24.8 saturates.
  BulgeLookupTable s(100);
  s.Initialize(0.0f, R, 0.0f, -1e9f, 1.0f);
  EXPECT_EQ(s.values[50], INT32_MAX);
  s.Initialize(0.0f, R, 0.0f, 1e9f, 1.0f);
  EXPECT_EQ(s.values[50], INT32_MIN);
}

TEST(BulgeOffsetPoint, RatiosAndAngles) {
  gFix24ArcTanDegrees.Initialize();
  Fixed24OffsetPoint p{16, 0, 0, 99, 99, 99};  // a corner on the centre
  p.MakeRatiosandTheta();
  EXPECT_EQ(p.ratioH, 0);
  EXPECT_EQ(p.ratioV, 0);
  EXPECT_EQ(p.theta, 0);
  p = Fixed24OffsetPoint{4000, -500, 1000, 0, 0, 0};
  p.MakeRatios();
  EXPECT_EQ(p.ratioH, 16384);
  EXPECT_EQ(p.ratioV, -8192);
  // From 32768 on: (dh << 12) / (d >> 4).
  p = Fixed24OffsetPoint{40000, -20000, 30000, 0, 0, 0};
  p.MakeRatios();
  EXPECT_EQ(p.ratioH, 30000 * 4096 / 2500);
  EXPECT_EQ(p.ratioV, -20000 * 4096 / 2500);
  // A far corner: dh << 12 leaves 32 bits.
  p = Fixed24OffsetPoint{1300000, 500000, -1200000, 0, 0, 0};
  p.MakeRatios();
  EXPECT_EQ(p.ratioH, int32_t(-1200000LL * 4096 / 81250));
  EXPECT_EQ(p.ratioV, int32_t(500000LL * 4096 / 81250));
  // The axes.
  struct {
    int32_t dv, dh, theta;
  } axes[] = {{0, 256, 0}, {256, 0, 23040}, {0, -256, 46080}, {-256, 0, -23040}};
  for (const auto& a : axes) {
    p = Fixed24OffsetPoint{256, a.dv, a.dh, 0, 0, 0};
    p.MakeRatiosandTheta();
    EXPECT_EQ(p.theta, a.theta) << a.dv << " " << a.dh;
  }
  // Every octant against atan2, within a tenth of a degree.
  for (int32_t k = 0; k < 360; k += 7) {
    const double rad = (k + 0.3) * 3.14159265358979 / 180.0;
    const int32_t dv = int32_t(std::lround(std::sin(rad) * 30000.0));
    const int32_t dh = int32_t(std::lround(std::cos(rad) * 30000.0));
    p = Fixed24OffsetPoint{30000, dv, dh, 0, 0, 0};
    p.MakeRatiosandTheta();
    double expected = std::atan2(double(dv), double(dh)) * 180.0 / 3.14159265358979 * 256.0;
    EXPECT_NEAR(p.theta, expected, 26.0) << k;
    EXPECT_GT(p.theta, -46080);
    EXPECT_LE(p.theta, 46080);
  }
}

TEST(BulgeOffsetPoint, RatiosAreTheIntegerQuotients) {
  // Against plain 64-bit divisions, over distances on both sides of 32768
  // and offsets up to the distance and far beyond it.
  uint64_t x = 99;
  auto next = [&x]() {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return x >> 33;
  };
  for (int32_t k = 0; k < 4000; ++k) {
    const int32_t shift = int32_t(next() % 31);
    const int32_t d = int32_t(next() >> shift) + (k % 3 == 0 ? 16 : 1);
    const int64_t reach = k % 5 == 0 ? 1LL << 30 : int64_t(d) + 16;
    const int32_t dh = int32_t(int64_t(next()) % (2 * reach + 1) - reach);
    const int32_t dv = int32_t(int64_t(next()) % (2 * reach + 1) - reach);
    Fixed24OffsetPoint p{d, dv, dh, 0, 0, 0};
    p.MakeRatios();
    const bool wide = d >= 32768;
    const int64_t q = wide ? d >> 4 : d;
    const int64_t s = wide ? 4096 : 65536;
    ASSERT_EQ(p.ratioH, int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, dh * s / q)))) << d << " " << dh;
    ASSERT_EQ(p.ratioV, int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, dv * s / q)))) << d << " " << dv;
  }
  // Exact quotients, where a rounded product could fall one short.
  for (int32_t d : {3, 7, 255, 32767, 32768, 65535, 1000003}) {
    const int32_t q = d >= 32768 ? d >> 4 : d;
    const int32_t s = d >= 32768 ? 4096 : 65536;
    for (int32_t m = 1; m < 2000; m += 37) {
      Fixed24OffsetPoint p{d, -q * m, q * m, 0, 0, 0};
      p.MakeRatios();
      EXPECT_EQ(p.ratioH, m * s) << d;
      EXPECT_EQ(p.ratioV, -m * s) << d;
    }
  }
}

TEST(BulgeOffsetPoint, OffsettoCartScalesTheRatios) {
  const Fixed24Point centre{1000, 2000};
  Fixed24OffsetPoint p{0, 0, 0, 65536, -32768, 0};
  Fixed24Point out{0, 0};
  OffsettoCart(centre, p, &out, 2560);  // 10 pixels
  EXPECT_EQ(out.h, 2000 + 2560);
  EXPECT_EQ(out.v, 1000 - 1280);
  OffsettoCart(centre, p, &out, 0);
  EXPECT_EQ(out.h, 2000);
  EXPECT_EQ(out.v, 1000);
  // From 131072 on, and below 0, in floating point.
  OffsettoCart(centre, p, &out, 200000);
  EXPECT_EQ(out.h, 2000 + 200000);
  EXPECT_EQ(out.v, 1000 - 100000);
  OffsettoCart(centre, p, &out, -2560);
  EXPECT_EQ(out.h, 2000 - 2560);
  EXPECT_EQ(out.v, 1000 + 1280);
  // Extreme distances stay within 32 bits.
  OffsettoCart(centre, p, &out, INT32_MAX);
  EXPECT_EQ(out.h, INT32_MAX);
  EXPECT_EQ(out.v, 1000 - 1073741824);
}

TEST_F(SupportTest, RowsSpansAndOffsets) {
  Bulge b;
  auto s = Make(b);
  ASSERT_EQ(s->valid, 1);
  EXPECT_EQ(s->elliptical, 0);
  ASSERT_NE(s->table, nullptr);
  EXPECT_EQ(s->table->count, 11);  // trunc(radius + 1)
  EXPECT_EQ(s->centre.v, 40 * 256);
  EXPECT_EQ(s->centre.h, 50 * 256);
  EXPECT_EQ(s->radius24, 2560);
  EXPECT_EQ(s->firstUsedRow, 31);
  EXPECT_EQ(s->endUsedRow, 50);
  EXPECT_EQ(s->rowUsed[30], 0);
  EXPECT_EQ(s->rowUsed[50], 0);
  for (int32_t i = 31; i < 50; ++i) EXPECT_EQ(s->rowUsed[i], 1) << i;
  EXPECT_EQ(s->left[40], 39);
  EXPECT_EQ(s->right[40], 60);
  EXPECT_EQ(s->left[31], 45);  // dy = -9: s = trunc(sqrt(19)) = 4
  EXPECT_EQ(s->right[31], 54);
  EXPECT_EQ(s->rowDv[31], -2304);
  EXPECT_EQ(s->rowDv2[31], 20737);
  EXPECT_EQ(s->rowDv2[40], 1);
}

TEST_F(SupportTest, ACornerOnTheCentreLandsOnIt) {
  for (uint8_t fields : {0, 1}) {
    Bulge b;
    b.strength = 30.0f;
    b.spread = 30.01f;
    b.fields = fields;
    b.height = 40;
    b.centre = Vector2(20.0f, 50.0f);
    auto s = Make(b);
    ASSERT_EQ(s->valid, 1);
    std::vector<Fixed24Point> corners(101, Fixed24Point{-7, -7});
    s->BulgeLineSource(20, corners.data());
    EXPECT_EQ(corners[50].v, 20 * 256);
    EXPECT_EQ(corners[50].h, 50 * 256);
    // Columns outside the row's span are left alone.
    EXPECT_EQ(corners[0].v, -7);
    EXPECT_EQ(corners[100].h, -7);
  }
}

TEST_F(SupportTest, FieldsMeasureFrameRowsAndHalveTheResult) {
  Bulge b;
  b.fields = 1;
  b.height = 40;
  b.centre = Vector2(20.0f, 50.0f);
  auto s = Make(b);
  ASSERT_EQ(s->valid, 1);
  EXPECT_EQ(s->centre.v, 2 * 20 * 256);
  EXPECT_EQ(s->rowDv[21], 512);
  EXPECT_EQ(s->rowDv2[21], 256 * 4 + 1);
  // dy doubled: |2 (i - 20)| < 10 for rows 16..24.
  EXPECT_EQ(s->firstUsedRow, 16);
  EXPECT_EQ(s->endUsedRow, 25);
  // The identity profile keeps each corner, in field rows.
  std::vector<Fixed24Point> corners(101);
  for (int32_t row = 16; row < 25; ++row) {
    s->BulgeLineSource(row, corners.data());
    for (int32_t j = s->left[row]; j <= s->right[row]; ++j) {
      EXPECT_NEAR(corners[j].v, row * 256, 4) << row << " " << j;
      EXPECT_NEAR(corners[j].h, j * 256, 4) << row << " " << j;
    }
  }
}

TEST_F(SupportTest, DiscAndEllipseByTheAspect) {
  Bulge b;
  b.aspect = 1.0f;
  EXPECT_NE(Make(b)->table, nullptr);
  b.aspect = 1.001f;
  auto s = Make(b);
  EXPECT_EQ(s->valid, 1);
  EXPECT_EQ(s->elliptical, 1);
  EXPECT_EQ(s->table, nullptr);
  EXPECT_EQ(s->aspectSquared, float(int32_t(1.001f * 1.001f * 256.0f)) / 256.0f);
  // The disc and the ellipse of aspect 1.001 agree but for rounding.
  b.strength = 20.0f;
  b.spread = 20.5f;
  b.aspect = 1.0f;
  auto disc = Make(b);
  b.aspect = 1.001f;
  auto ellipse = Make(b);
  std::vector<Fixed24Point> a(101), e(101);
  for (int32_t row = 31; row < 50; ++row) {
    disc->BulgeLineSource(row, a.data());
    ellipse->BulgeLineSource(row, e.data());
    for (int32_t j = disc->left[row]; j <= disc->right[row]; ++j) {
      EXPECT_NEAR(a[j].v, e[j].v, 8) << row << " " << j;
      EXPECT_NEAR(a[j].h, e[j].h, 8) << row << " " << j;
    }
  }
}

TEST_F(SupportTest, TheEllipseReachesRadiusTimesAspectAlongItsAxis) {
  Bulge b;
  b.strength = 20.0f;
  b.spread = 20.5f;
  b.aspect = 3.0f;
  b.angle = 90.0f;  // the long axis down the rows
  b.centre = Vector2(40.0f, 50.0f);
  auto s = Make(b);
  ASSERT_EQ(s->valid, 1);
  std::vector<Fixed24Point> corners(101);
  // 25 rows down the axis: inside (radius 30 there), moved toward the centre.
  s->BulgeLineSource(65, corners.data());
  EXPECT_EQ(corners[50].h, 50 * 256);
  EXPECT_GT(corners[50].v, 40 * 256);
  EXPECT_LT(corners[50].v, 65 * 256);
  // 25 columns across it: outside (radius 10 there), the identity.
  s->BulgeLineSource(40, corners.data());
  EXPECT_EQ(corners[75].v, 40 * 256);
  EXPECT_EQ(corners[75].h, 75 * 256);
  EXPECT_EQ(corners[25].h, 25 * 256);
  // 5 columns across: inside.
  EXPECT_GT(corners[55].h, 50 * 256);
  EXPECT_LT(corners[55].h, 55 * 256);
}

TEST_F(SupportTest, APinchNearItsSpreadMovesTheSpreadFurther) {
  Bulge b;
  b.radius = 10.0f;
  b.strength = -1.0f;
  b.spread = -0.995f;  // spread - strength = 0.005
  auto s = Make(b);
  EXPECT_FLOAT_EQ(s->spread, -0.985f);
  EXPECT_NEAR(s->profileDivisor, 0.15f, 1e-5f);
  b.spread = -1.005f;  // -0.005
  s = Make(b);
  EXPECT_FLOAT_EQ(s->spread, -1.015f);
  EXPECT_NEAR(s->profileDivisor, -0.15f, 1e-5f);
  b.spread = -0.5f;  // far enough
  s = Make(b);
  EXPECT_FLOAT_EQ(s->spread, -0.5f);
  EXPECT_NEAR(s->profileDivisor, 5.0f, 1e-5f);
  // A bulge: e = spread x radius.
  b.strength = 2.0f;
  b.spread = 2.5f;
  EXPECT_NEAR(Make(b)->profileDivisor, 25.0f, 1e-5f);
}

TEST_F(SupportTest, DraftMovesTheCentreHalfAPixelUpAndLeft) {
  Bulge b;
  b.fullQuality = 0;
  b.centre = Vector2(40.25f, 50.75f);
  auto s = Make(b);
  EXPECT_EQ(s->centre.v, int32_t(256 * 39.75f));
  EXPECT_EQ(s->centre.h, int32_t(256 * 50.25f));
  b.fullQuality = 1;
  s = Make(b);
  EXPECT_EQ(s->centre.v, int32_t(256 * 40.25f));
  EXPECT_EQ(s->centre.h, int32_t(256 * 50.75f));
}

TEST_F(SupportTest, ARowWhoseSpanLiesRightOfTheImageIsUnused) {
  Bulge b;
  b.radius = 30.0f;
  b.centre = Vector2(40.0f, 120.0f);
  auto s = Make(b);
  ASSERT_EQ(s->valid, 1);
  EXPECT_EQ(s->firstUsedRow, 11);  // passed the radius test
  EXPECT_EQ(s->endUsedRow, 70);
  // Left of the image's right edge only where trunc(sqrt(900 - dy^2)) > 19.
  for (int32_t i = 11; i < 70; ++i) {
    const int32_t dy = i - 40;
    const int32_t half = int32_t(std::sqrt(float(900 - dy * dy)));
    EXPECT_EQ(s->rowUsed[i], half >= 20 ? 1 : 0) << i;
    if (s->rowUsed[i]) {
      EXPECT_EQ(s->right[i], 100);
      EXPECT_EQ(s->left[i], int32_t(120.0f - float(half) - 0.5f));
    }
  }
  EXPECT_EQ(s->rowUsed[17], 0);  // dy = -23
  EXPECT_EQ(s->rowUsed[18], 1);  // dy = -22
}

TEST_F(SupportTest, APinnedEdgeKeepsItsCorners) {
  Bulge b;
  b.strength = 20.0f;
  b.spread = 20.5f;
  b.radius = 30.0f;
  b.centre = Vector2(5.0f, 10.0f);
  b.pin = kPinAllEdges;
  auto s = Make(b);
  ASSERT_EQ(s->valid, 1);
  std::vector<Fixed24Point> corners(101);
  s->BulgeLineSource(0, corners.data());
  for (int32_t j = s->left[0]; j <= s->right[0]; ++j) {
    EXPECT_EQ(corners[j].v, 0) << j;
    EXPECT_EQ(corners[j].h, j * 256) << j;
  }
  s->BulgeLineSource(6, corners.data());
  EXPECT_EQ(corners[0].v, 6 * 256);  // column 0 pinned
  EXPECT_EQ(corners[0].h, 0);
  EXPECT_NE(corners[20].h, 20 * 256);  // inside: moved
  b.pin = kPinNone;
  s = Make(b);
  s->BulgeLineSource(0, corners.data());
  EXPECT_NE(corners[12].h, 12 * 256);
}

TEST_F(SupportTest, MirroredCornerPairsAreTheCornersMadeOneByOne) {
  // Centres on whole and half columns make mirrored pairs once; the others
  // (and the ellipse) make every corner alone. Centres on whole and half
  // rows share the work of mirrored rows, whichever of the two is made
  // first. Either way the corners are those the support makes one by one.
  struct Case {
    float row, column, strength, spread, rim, aspect;
    uint8_t fields, fullQuality;
    PinMode pin;
  } cases[] = {
      {40.0f, 50.0f, 30.0f, 30.5f, 0.0f, 1.0f, 0, 1, kPinNone},
      {40.0f, 49.5f, 30.0f, 30.5f, 0.0f, 1.0f, 0, 1, kPinNone},
      {40.0f, 50.0f, 30.0f, 30.5f, 0.0f, 1.0f, 0, 0, kPinNone},    // draft: 49.5
      {40.3f, 50.5f, -8.0f, 4.0f, 6.0f, 1.0f, 0, 1, kPinNone},     // a pinch with a rim
      {40.5f, 50.5f, -8.0f, 4.0f, 6.0f, 1.0f, 0, 1, kPinNone},     // the same on a half row
      {40.0f, 50.0f, 30.0f, 30.5f, 5.0f, 1.0f, 1, 1, kPinNone},    // fields
      {5.0f, 10.0f, 20.0f, 20.5f, 0.0f, 1.0f, 0, 1, kPinAllEdges}, // pinned, mirror cut by the edge
      {70.5f, 10.0f, 20.0f, 20.5f, 0.0f, 1.0f, 1, 0, kPinAllEdges}, // rows cut by the bottom
      {40.0f, -12.0f, 30.0f, 30.5f, 0.0f, 1.0f, 0, 1, kPinNone},   // centre left of the image
      {-6.0f, 50.0f, 30.0f, 30.5f, 0.0f, 1.0f, 0, 1, kPinNone},    // centre above the image
      {40.0f, 99.5f, 30.0f, 30.5f, 0.0f, 1.0f, 0, 1, kPinAllEdges},
      {40.0f, 50.25f, 30.0f, 30.5f, 0.0f, 1.0f, 0, 1, kPinNone},   // not on a half column
      {40.25f, 50.0f, 30.0f, 30.5f, 0.0f, 1.0f, 0, 1, kPinNone},   // not on a half row
      {40.0f, 50.0f, 30.0f, 30.5f, 0.0f, 2.0f, 0, 1, kPinNone},    // ellipse
  };
  int32_t pairs = 0, sharedRows = 0;
  for (const Case& c : cases) {
    Bulge b;
    b.centre = Vector2(c.row, c.column);
    b.strength = c.strength;
    b.spread = c.spread;
    b.rim = c.rim;
    b.aspect = c.aspect;
    b.radius = 30.0f;
    b.fields = c.fields;
    b.fullQuality = c.fullQuality;
    b.pin = c.pin;
    auto s = Make(b);
    auto upwards = Build(b);
    auto plain = Build(b);
    ASSERT_EQ(s->valid, 1);
    ASSERT_EQ(s->mirrorColumns, 1);
    ASSERT_EQ(s->mirrorRows, 1);
    plain->mirrorColumns = 0;
    plain->mirrorRows = 0;
    plain->ShareMirroredRows();
    EXPECT_FALSE(plain->SharesRows());
    s->ShareMirroredRows();
    upwards->ShareMirroredRows();
    const bool mirrors = s->elliptical == 0 && (s->centre.h & 127) == 0;
    EXPECT_EQ(mirrors, c.column != 50.25f && c.aspect == 1.0f) << c.column;
    const float centreRow = c.fullQuality ? c.row : c.row - 0.5f;
    const bool sharesRows = c.aspect == 1.0f && centreRow > 0.0f &&
                            centreRow * 2.0f == std::floor(centreRow * 2.0f);
    EXPECT_EQ(s->SharesRows(), sharesRows) << c.row;
    // Made top to bottom, and (the other of each pair first) bottom to top.
    std::vector<std::vector<Fixed24Point>> fast(b.height + 1), up(b.height + 1);
    for (int32_t row = b.height; row >= 0; --row) {
      up[row].assign(101, Fixed24Point{-7, -7});
      upwards->BulgeLineSource(row, up[row].data());
    }
    for (int32_t row = 0; row <= b.height; ++row) {
      if (!s->rowUsed[row] && !(row > 0 && s->rowUsed[row - 1])) continue;
      fast[row].assign(101, Fixed24Point{-7, -7});
      std::vector<Fixed24Point> reference(101, Fixed24Point{-7, -7});
      s->BulgeLineSource(row, fast[row].data());
      plain->BulgeLineSource(row, reference.data());
      int32_t moved = 0;
      for (int32_t j = 0; j <= b.width; ++j) {
        ASSERT_EQ(fast[row][j].v, reference[j].v) << c.column << " " << row << " " << j;
        ASSERT_EQ(fast[row][j].h, reference[j].h) << c.column << " " << row << " " << j;
        ASSERT_EQ(up[row][j].v, reference[j].v) << c.row << " " << row << " " << j;
        ASSERT_EQ(up[row][j].h, reference[j].h) << c.row << " " << row << " " << j;
        moved += reference[j].h != -7 && reference[j].h != j * 256 ? 1 : 0;
      }
      if (mirrors) pairs += moved;
      if (sharesRows) sharedRows += moved;
    }
  }
  EXPECT_GT(pairs, 1000);       // the mirrored cases move many corners
  EXPECT_GT(sharedRows, 1000);
}

TEST_F(SupportTest, TheStrengthZeroProfileKeepsEveryCorner) {
  for (float aspect : {1.0f, 2.5f}) {
    Bulge b;
    b.aspect = aspect;
    b.angle = 30.0f;
    b.radius = 25.0f;
    auto s = Make(b);
    std::vector<Fixed24Point> corners(101);
    for (int32_t row = 0; row <= 80; ++row) {
      if (!s->rowUsed[row]) continue;
      s->BulgeLineSource(row, corners.data());
      for (int32_t j = s->left[row]; j <= s->right[row]; ++j) {
        EXPECT_NEAR(corners[j].v, row * 256, 4) << row << " " << j;
        EXPECT_NEAR(corners[j].h, j * 256, 4) << row << " " << j;
      }
    }
  }
}

TEST_F(SupportTest, AFarCentreDoesNotOverflow) {
  // A centre 3000 rows above and 4000 columns left of a 720 x 480 image
  // with a radius that reaches it: offsets pass 2048 pixels (dh << 12),
  // 4096 pixels ((dh >> 4)^2) and 2896 rows (256 dy^2).
  Bulge b;
  b.width = 720;
  b.height = 480;
  b.centre = Vector2(-3000.0f, -4000.0f);
  b.radius = 6000.0f;
  auto identity = Make(b);
  ASSERT_EQ(identity->valid, 1);
  EXPECT_EQ(identity->firstUsedRow, 0);
  EXPECT_EQ(identity->rowDv2[0], 2304000001LL);
  std::vector<Fixed24Point> corners(721);
  for (int32_t row : {0, 200, 480}) {
    identity->BulgeLineSource(row, corners.data());
    for (int32_t j = 0; j <= 720; j += 40) {
      EXPECT_NEAR(corners[j].v, row * 256, 64) << row << " " << j;
      EXPECT_NEAR(corners[j].h, j * 256, 64) << row << " " << j;
    }
  }
  // A magnifying bulge pulls each corner toward the centre along its ray.
  b.strength = 2000.0f;
  b.spread = 2500.0f;
  auto bulge = Make(b);
  for (int32_t row : {0, 240, 480}) {
    bulge->BulgeLineSource(row, corners.data());
    for (int32_t j = 0; j <= 720; j += 60) {
      const double cv = -3000.0 * 256, ch = -4000.0 * 256;
      const double iv = row * 256.0 - cv, ih = j * 256.0 - ch;
      const double pv = corners[j].v - cv, ph = corners[j].h - ch;
      const double len = std::hypot(iv, ih);
      EXPECT_LT(std::hypot(pv, ph), len) << row << " " << j;
      EXPECT_GT(std::hypot(pv, ph), 0.5 * len) << row << " " << j;
      EXPECT_NEAR((pv * ih - ph * iv) / len, 0.0, 256.0) << row << " " << j;
    }
  }
}

TEST_F(SupportTest, RefusedMemoryMakesItInvalid) {
  Bulge b;
  for (float aspect : {1.0f, 2.0f}) {
    b.aspect = aspect;
    int32_t k = 0;
    for (;; ++k) {
      Make(b);
      UMemoryFaults::FailAfter(k + 1, 1);  // after the support's own object
      auto s = Build(b);
      const bool failed = UMemoryFaults::Pending() == 0;
      UMemoryFaults::Reset();
      if (!failed) {
        EXPECT_EQ(s->valid, 1);
        EXPECT_EQ(s->outOfMemory, 0);
        break;
      }
      EXPECT_EQ(s->valid, 0) << k;
      EXPECT_EQ(s->outOfMemory, 1) << k;
    }
    EXPECT_EQ(k, aspect == 1.0f ? 10 : 8);  // 5 rows, the pin and its 2 arrays, the table
  }
}

TEST_F(SupportTest, SharedRowsFarFromTheCentreAreTheCornersMadeOneByOne) {
  // Corners more than 512 pixels from the centre are placed by the float
  // form; the row that reads its mirror's offsets places them alike. A
  // wide image, a bulge, a pinch with a rim and draft; made in both orders,
  // each row twice.
  struct Case {
    float strength, spread, rim;
    uint8_t fullQuality;
  } cases[] = {{40.0f, 40.5f, 0.0f, 1}, {-30.0f, 10.0f, 90.0f, 1}, {200.0f, 60.0f, 30.0f, 0}};
  int32_t beyond = 0;
  for (const Case& c : cases) {
    Bulge b;
    b.width = 1300;
    b.height = 30;
    b.centre = Vector2(15.0f, 650.0f);
    b.radius = 700.0f;
    b.strength = c.strength;
    b.spread = c.spread;
    b.rim = c.rim;
    b.fullQuality = c.fullQuality;
    auto plain = Make(b);
    plain->mirrorColumns = 0;
    plain->mirrorRows = 0;
    for (bool upwards : {false, true}) {
      auto s = Build(b);
      s->ShareMirroredRows();
      ASSERT_TRUE(s->SharesRows());
      std::vector<Fixed24Point> fast(size_t(b.width) + 1), reference(size_t(b.width) + 1);
      for (int32_t n = 0; n <= b.height; ++n) {
        const int32_t row = upwards ? b.height - n : n;
        // Twice, as at the edge of two jobs' bands: the row that left its
        // work for its mirror then reads nothing of it.
        s->BulgeLineSource(row, fast.data());
        s->BulgeLineSource(row, fast.data());
        plain->BulgeLineSource(row, reference.data());
        for (int32_t j = 0; j <= b.width; ++j) {
          ASSERT_EQ(fast[size_t(j)].v, reference[size_t(j)].v) << row << " " << j;
          ASSERT_EQ(fast[size_t(j)].h, reference[size_t(j)].h) << row << " " << j;
          const int32_t dh = reference[size_t(j)].h - s->centre.h;
          beyond += dh > 131072 || dh < -131072 ? 1 : 0;
        }
      }
    }
  }
  EXPECT_GT(beyond, 1000);
}
