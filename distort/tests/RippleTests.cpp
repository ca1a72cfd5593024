#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <algorithm>

#include "DistortionProcess.h"
#include "FilterUtil.h"
#include "LaneFormChecks.h"
#include "MemoryMgr.h"
#include "NoiseImages.h"
#include "PixelApplyModes.h"
#include "RefusalSweep.h"
#include "Ripple.h"
#include "RippleBlocks.h"
#include "RippleSupport.h"
#include "TestHost.h"
#include "Wave.h"
#include "Wavetables.h"

namespace {

struct Call {
  RenderQuality quality = kQualityFull;
  int32_t workers = 0;
  bool fields = false;
  int32_t stopAfter = -1;
};

PixWorld Render(const PixWorld& source, RippleBackEndDataBlock block, const Call& c,
                TestHost* seen = nullptr) {
  TestHost own;
  TestHost& host = seen != nullptr ? *seen : own;
  host.SetWorkers(c.workers);
  host.SetFieldRendering(c.fields);
  host.SetStopAfter(c.stopAfter);
  PixWorld out = Untouched(source.Box());
  FixedRipple(&host, source, out, block, c.quality, c.fields, nullptr, 0, nullptr);
  return out;
}

// A ripple of the parameters' defaults, with a twist and (lit) a shaded light.
RippleSettings Busy(bool lit) {
  RippleSettings s;
  s.Set(72, 0.02f).Set(74, 0.3f).Set(198, 0.1f).Set(199, 20.0f).Set(78, 33.0f);
  s.Set(236, lit ? 60.0f : 0.0f).Set(238, 30.0f).Set(240, 40.0f).Set(241, 50.0f);
  s.colour = Pix32(255, 240, 220, 120);
  s.twistScaling = 1;
  return s;
}

RippleSettings Shaped(float aspectParameter, float angle, bool lit) {
  RippleSettings s = Busy(lit);
  s.Set(76, aspectParameter).Set(77, angle);
  return s;
}

// The support as FixedRipple builds it, for tests of its tables and maps.
struct Built {
  TestHost host;
  std::unique_ptr<FilterUtil> sampler;
  WaveTable table;
  RippleBackEndDataBlock block;
  std::unique_ptr<FixedRippleSupport> support;

  Built(const PixWorld& source, const RippleBackEndDataBlock& b, bool fields = false,
        bool fill = true) : block(b) {
    const int32_t W = source.Width(), H = source.Height();
    Vector2 centre;
    const float step = ScaleRippleBlock(block, W, H, centre);
    MakeWaveTable(table, block.waveForm, block.chaos, block.chaosVariant, block.waveDistortion);
    sampler.reset(new FilterUtil(source, H, W, fields ? 1 : 0, kFilterArea));
    support.reset(new FixedRippleSupport(&host, *sampler, centre, 1, source, block, &table, step));
    if (fill && support->ok && !support->stopped) {
      RippleProcess process(&host, support.get());
      process.Process();
    } else if (support->ok && !support->stopped) {
      // The cells as the map jobs make them, for the tests that read them.
      support->MakeCellRows(0, support->quadrantRows - 1);
    }
  }
};

int32_t Near(int32_t a, int32_t b) { return std::abs(a - b); }

// A busy ripple (Busy) with the centre, the lengths, the shape, the units
// and the twist law replaced.
struct Placed {
  float cx, cy, radius, amplitude, twist, aspect, angle;
  uint8_t units, scaling;

  RippleBackEndDataBlock Block(bool lit) const {
    RippleBackEndDataBlock b = MakeRippleBlock(Busy(lit));
    b.centreX = cx;
    b.centreY = cy;
    b.radius = radius;
    b.amplitude = amplitude;
    b.twistAmplitude = twist;
    b.aspect = aspect;
    b.angle = angle;
    b.units = units;
    b.twistScaling = scaling;
    return b;
  }
};

}  // namespace

TEST(Ripple, PolartoCartTurnsRadiusAndAngleIntoRowAndColumn) {
  struct Case {
    int32_t r, a, v, h;
  } cases[] = {
      {256, 0, 0, 256},
      {256, 90 * 256, 256, 0},
      {256, -90 * 256, -256, 0},
      {256, 180 * 256, 0, -256},
      {256, 450 * 256, 256, 0},
      {65536, 0, 0, 65536},         // the float path
      {-512, 0, 0, -512},           // a negative radius lands opposite
      {-512, 90 * 256, -512, 0},
  };
  for (const Case& c : cases) {
    Fixed24Point p{-7, -7};
    PolartoCart(Fixed24PPoint{c.r, c.a}, &p);
    EXPECT_EQ(p.v, c.v) << c.r << " " << c.a;
    EXPECT_EQ(p.h, c.h) << c.r << " " << c.a;
  }
  // 45 degrees at 100 pixels: both 70.71 pixels, within the table's rounding.
  Fixed24Point p;
  PolartoCart(Fixed24PPoint{25600, 45 * 256}, &p);
  EXPECT_LE(Near(p.v, 18101), 2);
  EXPECT_LE(Near(p.h, 18101), 2);
}

TEST(Ripple, RadiusZeroAndNoDisplacementWithoutLightCopyTheSource) {
  const PixWorld source = Noise(41, 29);
  RippleBackEndDataBlock b = MakeRippleBlock(Busy(true));
  b.radius = 0.0f;
  EXPECT_TRUE(SameRows(Render(source, b, Call()), source));
  b = MakeRippleBlock(Busy(false));
  b.amplitude = 0.0f;
  b.twistAmplitude = 0.0f;
  for (RenderQuality q : {kQualityDraft, kQualityFull}) {
    Call c;
    c.quality = q;
    EXPECT_TRUE(SameRows(Render(source, b, c), source)) << q;
  }
  // The ripple itself moves pixels.
  EXPECT_FALSE(SameRows(Render(source, MakeRippleBlock(Busy(false)), Call()), source));
}

TEST(Ripple, ACircleReachingEveryEdgeIsLimitedToTheImage) {
  const PixWorld source = Noise(40, 30);
  RippleSettings s = Busy(false);
  s.Set(79, 0.3f).Set(80, 0.6f).Set(74, 1.0f).Set(199, 0.0f);  // reach 80 pixels
  Built b(source, MakeRippleBlock(s));
  ASSERT_TRUE(b.support->ok);
  EXPECT_EQ(b.support->cx, 12);
  EXPECT_EQ(b.support->cv, 18);
  EXPECT_EQ(b.support->quadrantColumns, 28);  // max(12, 27) + 1
  EXPECT_EQ(b.support->quadrantRows, 19);     // max(18, 11) + 1
  EXPECT_FLOAT_EQ(b.support->reach, 80.0f);
}

TEST(Ripple, ShapeFlagsFollowTheAspectAndAngle) {
  const PixWorld source = Noise(40, 30);
  struct Case {
    float aspect, angle;
    uint8_t stretched, symmetric;
  } cases[] = {
      {1.0f, 0.0f, 0, 1},   {1.005f, 45.0f, 0, 1}, {1.02f, 0.0f, 1, 1},
      {1.02f, 45.0f, 1, 0}, {1.02f, 90.0f, 1, 1},  {2.0f, 30.0f, 1, 0},
  };
  for (const Case& c : cases) {
    RippleBackEndDataBlock block = MakeRippleBlock(Busy(false));
    block.aspect = c.aspect;
    block.angle = c.angle;
    Built b(source, block, false, false);
    ASSERT_TRUE(b.support->ok);
    EXPECT_EQ(b.support->stretched, c.stretched) << c.aspect << " " << c.angle;
    EXPECT_EQ(b.support->symmetric, c.symmetric) << c.aspect << " " << c.angle;
  }
  // Aspect 2 at angle 90 (negated and wrapped to 270) stretches the rows.
  RippleBackEndDataBlock block = MakeRippleBlock(Busy(false));
  block.aspect = 2.0f;
  block.angle = 90.0f;
  block.radius = 0.05f;  // 2 pixels on 40 wide: reach 4 at softness 0
  block.softness = 0.0f;
  Built b(source, block, false, false);
  EXPECT_EQ(b.support->angle, 270);
  EXPECT_EQ(b.support->quadrantRows, 8);
  EXPECT_EQ(b.support->quadrantColumns, 4);
  // An aspect below 0.1 is raised to it.
  block = MakeRippleBlock(Busy(false));
  block.aspect = 0.05f;
  Built low(source, block, false, false);
  EXPECT_FLOAT_EQ(low.support->aspect, 0.1f);
}

TEST(Ripple, FadesWithSoftnessZeroRunFromRadiusToTwiceItAndFromHalfTheInnerRadius) {
  const PixWorld source = Noise(100, 60);
  RippleSettings s;
  s.Set(199, 0.0f).Set(74, 0.2f).Set(198, 0.1f).Set(71, 0.1f).Set(72, 0.0f).Set(78, 17.0f);
  Built b(source, MakeRippleBlock(s), false, false);
  FixedRippleSupport& r = *b.support;
  ASSERT_TRUE(r.ok);
  ASSERT_FLOAT_EQ(r.radius, 20.0f);
  ASSERT_FLOAT_EQ(r.innerRadius, 10.0f);
  ASSERT_FLOAT_EQ(r.reach, 40.0f);
  ASSERT_FLOAT_EQ(r.amplitude, 5.0f);  // 0.1 of half the width
  struct Case {
    int32_t i;
    float fade;
  } cases[] = {{3, 0.0f}, {5, 0.0f}, {6, 0.2f}, {8, 0.6f}, {10, 1.0f}, {20, 1.0f},
               {25, 0.75f}, {30, 0.5f}, {35, 0.25f}, {40, 0.0f}, {44, 0.0f}};
  for (const Case& c : cases) {
    const float w = Waveform(r.waveStep * float(c.i) + r.phase, &b.table);
    const float expected = 256.0f * 5.0f * w * c.fade;
    EXPECT_LE(std::fabs(float(r.radialLookup->values[c.i]) - expected), 1.5f) << c.i;
  }
  EXPECT_EQ(r.lookupLength, 45);  // trunc(reach) + 5
}

TEST(Ripple, TwistLawsAndTheTwistAtTheCentre) {
  const PixWorld source = Noise(100, 60);
  RippleSettings s = Busy(false);
  s.Set(198, 0.0f).Set(71, 0.0f).Set(72, 0.05f).Set(78, 60.0f);
  s.twistScaling = 0;
  Built b(source, MakeRippleBlock(s), false, false);
  const FixedRippleSupport& r = *b.support;
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.twistLookup->values[0], 0);  // no division by radius 0
  const float T1 = -(r.twistAmplitude * Waveform(r.waveStep + r.phase, &b.table));
  EXPECT_LE(std::fabs(float(r.twistLookup->values[1]) - 256.0f * T1 * 57.2957763671875f), 2.0f);
  // Constant angle: the twist in degrees is T x 180 / (W / 2).
  s.twistScaling = 1;
  Built one(source, MakeRippleBlock(s), false, false);
  EXPECT_LE(std::fabs(float(one.support->twistLookup->values[1]) - 256.0f * T1 * 3.6f), 2.0f);
  EXPECT_NE(one.support->twistLookup->values[0], 0);
}

TEST(Ripple, OneTwistTurnsCircularAndStretchedRipplesOppositeWays) {
  const PixWorld source = Noise(80, 60);
  RippleSettings s = Busy(false);
  s.Set(71, 0.0f).Set(72, 0.05f).Set(198, 0.0f).Set(78, 60.0f);
  s.twistScaling = 1;
  RippleBackEndDataBlock circle = MakeRippleBlock(s);
  RippleBackEndDataBlock stretched = circle;
  stretched.aspect = 1.02f;
  Built a(source, circle, false, false);
  Built b(source, stretched, false, false);
  ASSERT_TRUE(a.support->ok && b.support->ok);
  int32_t compared = 0;
  for (int32_t j = 0; j < 6; ++j) {
    const int32_t ta = a.support->displacementTable[2 * a.support->quadrantColumns + j].twist;
    const int32_t tb = b.support->displacementTable[2 * b.support->quadrantColumns + j].twist;
    if (ta == 0) continue;
    EXPECT_LT(int64_t(ta) * tb, 0) << j;
    ++compared;
  }
  EXPECT_GT(compared, 3);
}

TEST(Ripple, AnUndisplacedMapIsTheIdentityInEveryShape) {
  const PixWorld source = Noise(64, 48);
  struct Case {
    float aspect, angle, cx, cy;
  } cases[] = {{1.0f, 0.0f, 0.5f, 0.5f},  {1.0f, 0.0f, 0.1f, 0.8f},  {1.5f, 0.0f, 0.4f, 0.3f},
               {1.5f, 90.0f, 0.6f, 0.5f}, {2.0f, 30.0f, 0.5f, 0.5f}, {2.0f, 45.0f, 0.8f, 0.2f},
               {1.0f, 0.0f, -0.2f, 0.5f}};
  for (const Case& c : cases) {
    RippleBackEndDataBlock block = MakeRippleBlock(Busy(false));
    block.amplitude = 0.00001f;  // under 1/256 of a pixel: displacements 0
    block.twistAmplitude = 0.0f;
    block.aspect = c.aspect;
    block.angle = c.angle;
    block.centreX = c.cx;
    block.centreY = c.cy;
    Built b(source, block);
    ASSERT_TRUE(b.support->ok);
    ASSERT_TRUE(b.support->distorts);
    const FixedDistortionMap& map = *b.support->distortionMap;
    int32_t corners = 0, worst = 0;
    for (int32_t row = 0; row < map.lines; ++row) {
      if (!map.lineValid[row]) continue;
      for (int32_t col = map.firstColumn[row]; col <= map.lastColumn[row]; ++col) {
        const Fixed24Point p = map.Row(row)[col];
        const int32_t off = std::max(Near(p.v, row * 256), Near(p.h, col * 256));
        worst = std::max(worst, off);
        ++corners;
      }
    }
    EXPECT_LE(worst, 3) << c.aspect << " " << c.angle << " " << c.cx;
    EXPECT_GT(corners, 200) << c.aspect << " " << c.angle << " " << c.cx;
  }
}

TEST(Ripple, AnUndisplacedAsymmetricRippleRendersTheSource) {
  const PixWorld source = Noise(64, 48);
  RippleBackEndDataBlock block = MakeRippleBlock(Busy(false));
  block.amplitude = 0.00001f;
  block.twistAmplitude = 0.0f;
  block.aspect = 2.0f;
  block.angle = 30.0f;
  block.pinMode = 0;
  Call c;
  c.quality = kQualityDraft;
  EXPECT_TRUE(SameRows(Render(source, block, c), source));
}

TEST(Ripple, LightWithoutDisplacementGivesSpansButNoCornersAndALitImage) {
  const PixWorld source = Noise(50, 40);
  RippleSettings s = Busy(true);
  s.Set(71, 0.0f).Set(72, 0.0f).Set(241, 0.0f);
  const RippleBackEndDataBlock block = MakeRippleBlock(s);
  Built b(source, block);
  const FixedRippleSupport& r = *b.support;
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(r.distorts);
  ASSERT_TRUE(r.lit);
  ASSERT_NE(r.lightMap, nullptr);
  const FixedDistortionMap& map = *r.distortionMap;
  int32_t rows = 0;
  for (int32_t row = 0; row < map.lines; ++row) {
    if (!map.lineValid[row]) continue;
    ++rows;
    EXPECT_LE(map.firstColumn[row], map.lastColumn[row]);
    for (int32_t col = 0; col < map.width; ++col) {
      EXPECT_EQ(map.Row(row)[col].v, 0);
      EXPECT_EQ(map.Row(row)[col].h, 0);
    }
  }
  EXPECT_GT(rows, 10);
  // Without a height every corner takes the front level: the four corners
  // mirrored about the centre agree.
  const int32_t cv = r.cv, cx = r.cx;
  int32_t lit = 0;
  for (int32_t k = 0; k < 8; ++k) {
    for (int32_t j = 0; j < 8; ++j) {
      const int32_t ur = r.lightMap->Row(cv - k)[cx + 1 + j];
      EXPECT_EQ(r.lightMap->Row(cv - k)[cx - j], ur);
      EXPECT_EQ(r.lightMap->Row(cv + k + 1)[cx - j], ur);
      EXPECT_EQ(r.lightMap->Row(cv + k + 1)[cx + 1 + j], ur);
      if (ur != 0) ++lit;
    }
  }
  EXPECT_GT(lit, 20);
  // The render is the source, lit by the light map at each pixel's corners.
  const PixWorld out = Render(source, block, Call());
  EXPECT_FALSE(SameRows(out, source));
  for (int32_t row = 0; row < source.Height(); ++row) {
    Pix32 expected[50];
    for (int32_t x = 0; x < 50; ++x) expected[x] = source.RowAddress(row)[x];
    int32_t levels[51];
    const int32_t from = std::max(map.firstColumn[row], map.firstColumn[row + 1]);
    const int32_t to = std::min(map.lastColumn[row], map.lastColumn[row + 1]);
    if (map.lineValid[row] && map.lineValid[row + 1] && from < to) {
      for (int32_t x = from; x < to; ++x) levels[x] = r.lightMap->Row(row)[x];
      ApplyPixelLineAmbient(expected + from, block.lightColour, to - from, levels + from,
                            PixelApplyMode(block.lightApplyMode), 256);
    }
    for (int32_t x = 0; x < 50; ++x) ASSERT_EQ(out.RowAddress(row)[x], expected[x]) << row << " " << x;
  }
}

TEST(Ripple, NoLightMakesNoWaveLightNorLightMap) {
  const PixWorld source = Noise(50, 40);
  Built b(source, MakeRippleBlock(Busy(false)));
  ASSERT_TRUE(b.support->ok);
  EXPECT_FALSE(b.support->lit);
  EXPECT_EQ(b.support->waveLight, nullptr);
  EXPECT_EQ(b.support->lightMap, nullptr);
  EXPECT_EQ(b.support->cellFront, nullptr);
  // An amount below 256 lights even without intensity.
  RippleBackEndDataBlock block = MakeRippleBlock(Busy(false));
  block.amount = 200;
  Built dim(source, block);
  EXPECT_TRUE(dim.support->lit);
  EXPECT_NE(dim.support->lightMap, nullptr);
}

TEST(Ripple, AShadedLightReadsFourDirectionsAtTheMirroredCorners) {
  const PixWorld source = Noise(50, 40);
  for (float aspect : {1.0f, 1.5f}) {
    RippleBackEndDataBlock block = MakeRippleBlock(Busy(true));
    block.aspect = aspect;
    Built b(source, block, false, false);
    FixedRippleSupport& r = *b.support;
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(r.waveLight->hasShade);
    // The polar cells and levels, kept: the process releases the tables.
    struct Cell {
      int32_t k, j, a, front, back;
    };
    std::vector<Cell> cells;
    for (int32_t k = 0; k < 6; ++k) {
      for (int32_t j = 0; j < 9; ++j) {
        const int32_t index = k * r.quadrantColumns + j;
        const Fixed24PPoint p = r.polarTable[index];
        Cell c{k, j, p.a, 0, 0};
        if (aspect == 1.0f) {
          const int32_t* f = r.frontLightLookup->values;
          const int32_t* bk = r.backLightLookup->values;
          const int32_t i = p.r >> 8;
          c.front = f[i] + int32_t((int64_t(f[i + 1]) - f[i]) * (p.r & 255) >> 8);
          c.back = bk[i] + int32_t((int64_t(bk[i + 1]) - bk[i]) * (p.r & 255) >> 8);
        } else {
          c.front = r.cellFront[index];
          c.back = r.cellBack[index];
        }
        cells.push_back(c);
      }
    }
    RippleProcess process(&b.host, &r);
    process.Process();
    ASSERT_NE(r.lightMap, nullptr);
    const int32_t cv = r.cv, cx = r.cx;
    int32_t differ = 0;
    for (const Cell& c : cells) {
      const int32_t ur = r.lightMap->Row(cv - c.k)[cx + 1 + c.j];
      const int32_t ul = r.lightMap->Row(cv - c.k)[cx - c.j];
      const int32_t lr = r.lightMap->Row(cv + c.k + 1)[cx + 1 + c.j];
      const int32_t ll = r.lightMap->Row(cv + c.k + 1)[cx - c.j];
      EXPECT_EQ(ur, r.LevelAt(c.a, c.front, c.back));
      EXPECT_EQ(ul, r.LevelAt(180 * 256 - c.a, c.front, c.back));
      EXPECT_EQ(lr, r.LevelAt(360 * 256 - c.a, c.front, c.back));
      EXPECT_EQ(ll, r.LevelAt(c.a + 180 * 256, c.front, c.back));
      if (!(ur == ul && ul == lr && lr == ll)) ++differ;
    }
    EXPECT_GT(differ, 10) << aspect;
  }
}

TEST(Ripple, AStopWhileTheTablesAreBuiltLeavesTheDestination) {
  const PixWorld source = Noise(60, 200);
  for (int32_t after : {0, 1}) {
    TestHost host;
    Call c;
    c.stopAfter = after;
    RippleSettings s = Busy(true);
    s.Set(74, 1.0f);
    EXPECT_TRUE(AllUntouched(Render(source, MakeRippleBlock(s), c, &host))) << after;
    EXPECT_EQ(host.CountAlerts(3), 0);
    EXPECT_EQ(host.GetProgressPolls(), after + 1);
  }
}

TEST(Ripple, ThePoolAndTheCallingThreadDrawTheSameBytes) {
  const int16_t W = 97, H = 61;
  const PixWorld source = Noise(W, H);
  struct Shape {
    float aspect, angle;
  } shapes[] = {{0.0f, 0.0f}, {10.0f, 0.0f}, {10.0f, 30.0f}, {-5.0f, 90.0f}};
  for (const Shape& shape : shapes) {
    for (bool lit : {false, true}) {
      for (RenderQuality q : {kQualityDraft, kQualityFull}) {
        for (bool fields : {false, true}) {
          Call c;
          c.quality = q;
          c.fields = fields;
          const RippleBackEndDataBlock block = MakeRippleBlock(Shaped(shape.aspect, shape.angle, lit));
          const PixWorld alone = Render(source, block, c);
          EXPECT_FALSE(SameRows(alone, source));
          EXPECT_EQ(CountPixels(alone, kUntouched), 0);
          for (int32_t workers : {1, 3}) {
            c.workers = workers;
            EXPECT_TRUE(SameRows(Render(source, block, c), alone))
                << shape.aspect << " " << shape.angle << " " << lit << " " << q << " " << fields
                << " " << workers;
          }
        }
      }
    }
  }
}

TEST(Ripple, OnAPoolTheMapJobsDrawTheRowsTheirCornerRowsMake) {
  // Unlit at draft on a pool: the map jobs draw each row whose two corner
  // rows they made, before the renderer runs, and the renderer draws only
  // the others. Rows drawn by the map jobs already hold the bytes of the
  // ripple drawn on this thread alone, the rest are untouched until the
  // renderer runs, and then the whole picture is that ripple's. Circles
  // about the middle, small (most rows unreached), with the centre above
  // and below the picture, a stretched and a turned ripple, with and
  // without fields and pins, on pools of 1 and 3 workers.
  const Placed cases[] = {
      {0.5f, 0.5f, 0.25f, 0.03125f, 0.0f, 1.0f, 0.0f, 1, 0},
      {0.4f, 0.45f, 0.04f, 0.03f, 0.01f, 1.0f, 0.0f, 1, 1},
      {0.6f, -0.3f, 0.5f, 0.05f, 0.02f, 1.0f, 0.0f, 1, 1},
      {0.3f, 1.2f, 0.5f, 0.05f, 0.02f, 1.0f, 0.0f, 1, 1},
      {0.4f, 0.6f, 0.5f, 0.05f, 0.02f, 2.0f, 0.0f, 1, 1},
      {0.5f, 0.5f, 0.5f, 0.05f, 0.02f, 2.0f, 30.0f, 1, 1},
  };
  const PixWorld source = Noise(203, 150);
  const int16_t W = source.Width(), H = source.Height();
  for (const Placed& k : cases) {
    for (bool fields : {false, true}) {
      for (uint8_t pin : {uint8_t(kPinNone), uint8_t(kPinAllEdges)}) {
        RippleBackEndDataBlock b = k.Block(false);
        b.pinMode = pin;
        Call c;
        c.quality = kQualityDraft;
        c.fields = fields;
        const PixWorld alone = Render(source, b, c);
        for (int32_t workers : {1, 3}) {
          SCOPED_TRACE(testing::Message() << "centre " << k.cx << ", " << k.cy << ", radius " << k.radius
                                          << ", aspect " << k.aspect << " at " << k.angle << ", fields "
                                          << fields << ", pin " << int(pin) << ", " << workers << " workers");
          TestHost host;
          host.SetWorkers(workers);
          host.SetFieldRendering(fields);
          RippleBackEndDataBlock used = b;
          Vector2 centre;
          const float step = ScaleRippleBlock(used, W, H, centre);
          WaveTable table;
          MakeWaveTable(table, used.waveForm, used.chaos, used.chaosVariant, used.waveDistortion);
          FilterUtil sampler(source, H, W, fields ? 1 : 0, kFilterNearest);
          FixedRippleSupport support(&host, sampler, centre, 0, source, used, &table, step);
          ASSERT_TRUE(support.ok);
          RippleProcess process(&host, &support);
          ASSERT_TRUE(process.PinInMapJobs(PinMode(used.pinMode), used.pinAmount));
          ASSERT_TRUE(process.PinsMap());
          PixWorld out = Untouched(source.Box());
          DistortionProcess render(&host, out, source, support.distortionMap, &sampler, 0, kPinNone, nullptr,
                                   0, used.pinAmount, nullptr);
          ASSERT_TRUE(render.DrawsWhileMapIsBuilt());
          process.drawing = &render;
          process.Process();
          ASSERT_EQ(support.stopped, 0);
          const uint8_t* drawn = process.Drawn();
          ASSERT_NE(drawn, nullptr);
          int32_t drawnRows = 0;
          for (int32_t row = 0; row < H; ++row) {
            const bool same = std::memcmp(out.RowAddress(row), alone.RowAddress(row), size_t(W) * 4) == 0;
            if (drawn[row] != 0) {
              EXPECT_TRUE(same) << "row " << row;
              ++drawnRows;
            } else {
              EXPECT_EQ(out.RowAddress(row)[W / 2], kUntouched) << "row " << row;
            }
          }
          EXPECT_GT(drawnRows, 0);
          // A circle about the middle reaches every row of a frame: the
          // renderer draws only the two rows at the first quadrant row of
          // each band but the first, and the first row.
          if (&k == &cases[0] && !fields) {
            EXPECT_GE(drawnRows, H - 2 * 15 - 1);
          }
          render.drawn = drawn;
          render.Process();
          EXPECT_TRUE(SameRows(out, alone));
          EXPECT_TRUE(host.GetAlerts().empty());
        }
      }
    }
  }
}

TEST(Ripple, TheMapPinnedByTheMapJobsIsTheMapTheRendererPins) {
  // The map jobs' pinning on the pool against the map's own pinning of the
  // whole map on this thread (the renderer's), with and without fields,
  // for circles, stretched and turned ripples.
  const PixWorld source = Noise(90, 70);
  int32_t moved = 0;
  for (float aspect : {0.0f, 10.0f}) {
    for (float angle : {0.0f, 30.0f}) {
      for (uint8_t fields : {0, 1}) {
        for (PinMode mode : {kPinNone, kPinAllEdges, kPinLeft, kPinTopBottom}) {
          SCOPED_TRACE(testing::Message() << aspect << " at " << angle << ", fields "
                                          << int(fields) << ", pin " << int(mode));
          RippleSettings s = Shaped(aspect, angle, false);
          s.Set(74, 0.6f);
          Built plain(source, MakeRippleBlock(s), fields != 0);
          FixedDistortionMap& expected = *plain.support->distortionMap;
          ASSERT_EQ(expected.fieldRendering, fields);
          const size_t count = size_t(expected.lines) * expected.width;
          const std::vector<Fixed24Point> unpinned(expected.points, expected.points + count);
          if (mode != kPinNone) {
            DistortionEdgePin pin(mode, expected.lines - 1, expected.width - 1, 0.5f);
            ASSERT_TRUE(expected.Pin(mode, pin));
          } else {
            expected.CorrectFields();
          }

          Built pinned(source, MakeRippleBlock(s), fields != 0, false);
          pinned.host.SetWorkers(3);
          RippleProcess process(&pinned.host, pinned.support.get());
          ASSERT_TRUE(process.PinInMapJobs(mode, 0.5f));
          process.Process();
          EXPECT_TRUE(process.PinsMap());
          const FixedDistortionMap& map = *pinned.support->distortionMap;
          EXPECT_EQ(map.fieldRendering, 0);
          EXPECT_EQ(std::memcmp(map.points, expected.points, count * sizeof(Fixed24Point)), 0);
          for (size_t k = 0; k < count; ++k)
            moved += unpinned[k].v != map.points[k].v || unpinned[k].h != map.points[k].h;
        }
      }
    }
  }
  EXPECT_GT(moved, 1000);  // the pinning and the halving change many corners
}

TEST(Ripple, RefusedMemoryDrawsAllOrNothing) {
  const int16_t W = 36, H = 27;
  const PixWorld source = Noise(W, H);
  // Lit at full quality, and unlit at draft, whose map jobs draw rows on a
  // pool.
  const struct {
    bool lit;
    RenderQuality quality;
  } kinds[] = {{true, kQualityFull}, {false, kQualityDraft}};
  for (const auto& kind : kinds) {
    for (float aspect : {0.0f, 10.0f}) {
      for (int32_t workers : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "lit " << kind.lit << ", aspect " << aspect << ", " << workers
                                        << " workers");
        const RippleBackEndDataBlock block = MakeRippleBlock(Shaped(aspect, 30.0f, kind.lit));
        Call c;
        c.workers = workers;
        c.quality = kind.quality;
        const PixWorld reference = Render(source, block, c);
        const RefusalTally tally = SweepRefusals(reference, workers, [&](TestHost& host, const PixWorld& out) {
          RippleBackEndDataBlock used = block;
          FixedRipple(&host, source, out, used, kind.quality, false, nullptr, 0, nullptr);
        });
        EXPECT_GT(tally.runs, 10);
        EXPECT_GT(tally.nothing, 10);
        EXPECT_GT(tally.alerts, 8);
        EXPECT_EQ(tally.alerts, tally.nothing);
      }
    }
  }
}

TEST(Ripple, UnitsScaleTheAmplitudesAndTheWavelength) {
  struct Case {
    uint8_t units;
    float amplitude, wavelength;  // in pixels, for 0.01 and 0.1 on 200 wide
  } cases[] = {{0, 0.1f, 20.0f}, {1, 1.0f, 20.0f}, {2, 10.0f, 100.0f}, {3, 100.0f, 2000.0f},
               {7, 1.0f, 20.0f}};
  for (const Case& c : cases) {
    RippleBackEndDataBlock b = MakeRippleBlock(Busy(false));
    b.units = c.units;
    b.amplitude = 0.01f;
    b.twistAmplitude = 0.01f;
    b.wavelength = 0.1f;
    b.angle = 25.0f;
    Vector2 centre;
    const float step = ScaleRippleBlock(b, 200, 100, centre);
    EXPECT_FLOAT_EQ(b.amplitude, c.amplitude) << int(c.units);  // x half the width
    EXPECT_FLOAT_EQ(b.twistAmplitude, c.amplitude) << int(c.units);
    EXPECT_FLOAT_EQ(b.wavelength, c.wavelength) << int(c.units);
    EXPECT_FLOAT_EQ(step, 180.0f / c.wavelength) << int(c.units);
    EXPECT_FLOAT_EQ(b.angle, -25.0f);
    EXPECT_FLOAT_EQ(centre.h, 100.0f);
    EXPECT_FLOAT_EQ(centre.v, 50.0f);
  }
  // Below a pixel the wavelength becomes one pixel: 180 degrees per pixel.
  RippleBackEndDataBlock b = MakeRippleBlock(Busy(false));
  b.wavelength = 0.001f;
  Vector2 centre;
  EXPECT_FLOAT_EQ(ScaleRippleBlock(b, 200, 100, centre), 180.0f);
}

TEST(Ripple, AFieldHasHalfTheQuadrantRows) {
  const PixWorld source = Noise(200, 150);
  RippleSettings s = Busy(false);
  s.Set(74, 0.1f).Set(199, 0.0f);  // reach 40 pixels
  Built frame(source, MakeRippleBlock(s));
  Built field(source, MakeRippleBlock(s), true);
  ASSERT_TRUE(frame.support->ok && field.support->ok);
  EXPECT_EQ(frame.support->quadrantRows, 40);
  EXPECT_EQ(field.support->quadrantRows, 20);
  EXPECT_EQ(field.support->quadrantColumns, 40);
  // The centre row's point stands in frame rows.
  EXPECT_EQ(field.support->centre24.v, 2 * frame.support->centre24.v);
}

TEST(Ripple, HostileBlocksRenderTheSameOnThePoolAndAlone) {
  const int16_t W = 40, H = 30;
  const PixWorld source = Noise(W, H);
  const Placed cases[] = {
      {-100.0f, 0.5f, 1.25f, 0.25f, 0.25f, 1.0f, 0.0f, 3, 0},
      {0.5f, -100.0f, 1.25f, 0.25f, 0.25f, 11.0f, 35999.0f, 3, 3},
      {100.0f, 100.0f, 1.25f, 0.25f, 0.0f, 0.05f, 45.0f, 2, 2},
      {-3.0f, 4.0f, 1.25f, 0.25f, 0.25f, 11.0f, 30.0f, 3, 1},
      {0.5f, 0.5f, 1.25f, -0.25f, -0.25f, 3.0f, -35999.0f, 3, 9},
      {0.0f, 0.0f, 0.001f, 0.25f, 0.25f, 2.0f, 10.0f, 1, 0},
  };
  for (const Placed& k : cases) {
    for (bool lit : {false, true}) {
      const RippleBackEndDataBlock b = k.Block(lit);
      for (RenderQuality q : {kQualityDraft, kQualityFull}) {
        Call c;
        c.quality = q;
        TestHost host;
        const PixWorld alone = Render(source, b, c, &host);
        EXPECT_EQ(CountPixels(alone, kUntouched), 0) << k.cx << " " << k.cy << " " << lit;
        EXPECT_EQ(host.CountAlerts(3), 0);
        c.workers = 3;
        EXPECT_TRUE(SameRows(Render(source, b, c), alone)) << k.cx << " " << k.cy << " " << lit;
      }
    }
  }
}

namespace {

// The distortion map (pinned by the map jobs as FixedRipple pins it) and the
// light map of a support made by the plain or the quick forms.
struct MadeMaps {
  std::vector<Fixed24Point> points;
  std::vector<int32_t> spans;  // first and last column and validity, row by row
  std::vector<int32_t> light;
  uint8_t pinned = 0;
  int32_t poisoned = 0;  // poisoned blocks no table took
  int32_t taken = 0;     // tables in poisoned blocks
};

// Kept blocks, each filled with one byte, that a support's cell tables of
// the sizes given take back in place of fresh memory.
struct Poisoned {
  std::vector<void*> blocks;

  Poisoned(const std::vector<int32_t>& sizes, uint8_t byte) {
    PurgeFreeBlocks();
    for (int32_t size : sizes) {
      if (size < kFreeBlockMinBytes) continue;  // never kept
      void* p = NewPtr(size);
      EXPECT_NE(p, nullptr);
      if (p == nullptr) continue;
      std::memset(p, byte, size_t(FreeBlockClass(size)));
      blocks.push_back(p);
    }
    for (void* p : blocks) DisposePtr(static_cast<Ptr>(p));
  }
  bool Holds(const void* p) const {
    return std::find(blocks.begin(), blocks.end(), p) != blocks.end();
  }
};

// The maps of a support made under the limit `form`.
MadeMaps MakeMaps(const PixWorld& source, RippleBackEndDataBlock b, bool fields, PinMode mode,
                  LaneForm form, int32_t workers, int32_t poison = -1) {
  const int32_t W = source.Width(), H = source.Height();
  TestHost host;
  host.SetWorkers(workers);
  Vector2 centre;
  const float step = ScaleRippleBlock(b, W, H, centre);
  WaveTable table;
  MakeWaveTable(table, b.waveForm, b.chaos, b.chaosVariant, b.waveDistortion);
  FilterUtil sampler(source, H, W, fields ? 1 : 0, kFilterArea);
  std::unique_ptr<Poisoned> poisoned;
  if (poison >= 0) {
    // The tables' sizes, from a support made and let go first.
    std::vector<int32_t> sizes;
    {
      FixedRippleSupport probe(&host, sampler, centre, 1, source, b, &table, step);
      EXPECT_TRUE(probe.ok);
      const int32_t cells = probe.quadrantRows * probe.quadrantColumns;
      sizes = {cells * int32_t(sizeof(FixedRippleSupport::Displacement)),
               cells * int32_t(sizeof(Fixed24PPoint))};
      if (probe.cellFront != nullptr) sizes.insert(sizes.end(), 2, cells * int32_t(sizeof(int32_t)));
      // The distortion map's points, which are not cleared either.
      const FixedDistortionMap& m = *probe.distortionMap;
      sizes.push_back(m.lines * m.width * int32_t(sizeof(Fixed24Point)));
    }
    poisoned.reset(new Poisoned(sizes, uint8_t(poison)));
  }
  const std::unique_ptr<FixedRippleSupport> owned =
      MadeUnder<FixedRippleSupport>(form, &host, sampler, centre, 1, source, b, &table, step);
  FixedRippleSupport& support = *owned;
  MadeMaps made;
  EXPECT_TRUE(support.ok);
  if (!support.ok) return made;
  if (poisoned) {
    // Every table large enough to be kept was given a poisoned block.
    for (const void* t : {static_cast<const void*>(support.displacementTable),
                          static_cast<const void*>(support.polarTable),
                          static_cast<const void*>(support.cellFront),
                          static_cast<const void*>(support.cellBack),
                          static_cast<const void*>(support.distortionMap->points)}) {
      made.taken += t != nullptr && poisoned->Holds(t) ? 1 : 0;
    }
    made.poisoned = int32_t(poisoned->blocks.size()) - made.taken;
  }
  RippleProcess process(&host, &support);
  EXPECT_TRUE(process.PinInMapJobs(mode, 0.5f));
  process.Process();
  made.pinned = process.PinsMap() ? 1 : 0;
  const FixedDistortionMap& map = *support.distortionMap;
  made.points.assign(map.points, map.points + size_t(map.lines) * map.width);
  for (int32_t row = 0; row < map.lines; ++row) {
    made.spans.push_back(map.firstColumn[row]);
    made.spans.push_back(map.lastColumn[row]);
    made.spans.push_back(map.lineValid[row]);
  }
  if (support.lightMap != nullptr) {
    const LightMap& light = *support.lightMap;
    made.light.assign(light.levels, light.levels + size_t(light.rows) * light.width);
  }
  return made;
}

bool SamePoints(const std::vector<Fixed24Point>& a, const std::vector<Fixed24Point>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Fixed24Point)) == 0;
}

// The quick forms' maps (eight cells a step in AVX2 where the processor
// has it, four in SSE2) against the plain forms' maps; answers the count of
// forms compared.
int32_t ExpectQuickFormsMake(const MadeMaps& plain, const PixWorld& source,
                             const RippleBackEndDataBlock& b, bool fields, PinMode mode) {
  int32_t compared = 0;
  for (LaneForm form : FormsOf(kRippleMap, false)) {
    if (!LaneForms::Runs(form)) continue;
    const MadeMaps quick = MakeMaps(source, b, fields, mode, form, 0);
    const char* name = LaneForms::Name(form);
    EXPECT_TRUE(SamePoints(quick.points, plain.points)) << name;
    EXPECT_EQ(quick.spans, plain.spans) << name;
    EXPECT_EQ(quick.light, plain.light) << name;
    EXPECT_EQ(quick.pinned, plain.pinned) << name;
    ++compared;
  }
  return compared;
}

}  // namespace

TEST(Ripple, TheQuickFormsMakeThePlainFormsBytes) {
  // Maps made eight or four cells and pinned corners at a time against those
  // made one at a time: circles about the middle, near and beyond the edges,
  // stretched, squeezed and turned ripples, twists that carry the angles out
  // of the turn, radii within and beyond 128 pixels and amplitudes held at
  // their limit, with and without fields, pins and light.
  const Placed cases[] = {
      {0.5f, 0.5f, 0.25f, 0.03125f, 0.0f, 1.0f, 0.0f, 1, 0},     // the parameters' defaults
      {0.5f, 0.5f, 0.6f, 0.05f, 0.02f, 1.0f, 0.0f, 1, 1},
      {0.13f, 0.9f, 0.6f, 0.2f, 0.3f, 1.0f, 0.0f, 2, 2},
      {-0.4f, 0.3f, 1.25f, 0.1f, 0.1f, 1.0f, 0.0f, 1, 3},
      {0.7f, -0.2f, 1.0f, -0.1f, -0.05f, 1.0f, 0.0f, 1, 0},
      {0.5f, 0.5f, 0.6f, 0.25f, 0.25f, 1.0f, 0.0f, 3, 1},       // held displacements
      {0.5f, 0.5f, 0.6f, -0.25f, 0.0f, 1.0f, 0.0f, 3, 0},       // radii below 0
      {0.4f, 0.6f, 0.5f, 0.05f, 0.02f, 2.0f, 0.0f, 1, 1},       // stretched along the rows
      {0.4f, 0.6f, 0.5f, 0.05f, 0.02f, 2.0f, 90.0f, 1, 1},      // along the columns
      {0.6f, 0.4f, 0.5f, 0.05f, -0.02f, 0.67f, 90.0f, 1, 2},    // squeezed
      {0.5f, 0.5f, 0.5f, 0.05f, 0.02f, 2.0f, 30.0f, 1, 1},      // turned
      {0.2f, 0.7f, 0.8f, 0.25f, 0.25f, 11.0f, 35999.0f, 3, 3},  // turned, held
  };
  struct Size {
    int16_t width, height;
  } sizes[] = {{97, 61}, {203, 150}};
  int32_t compared = 0, moved = 0;
  for (const Size& size : sizes) {
    const PixWorld source = Noise(size.width, size.height);
    for (const Placed& k : cases) {
      for (bool lit : {false, true}) {
        const RippleBackEndDataBlock b = k.Block(lit);
        for (bool fields : {false, true}) {
          for (PinMode mode : {kPinNone, kPinAllEdges, kPinLeft}) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << ", centre "
                                            << k.cx << ", " << k.cy << ", aspect " << k.aspect
                                            << " at " << k.angle << ", lit " << lit << ", fields "
                                            << fields << ", pin " << int(mode));
            const MadeMaps plain = MakeMaps(source, b, fields, mode, LaneForm::kPlain, 0);
            compared += ExpectQuickFormsMake(plain, source, b, fields, mode);
            for (size_t i = 0; i < plain.points.size(); ++i) {
              const int32_t line = int32_t(i / size_t(size.width + 1));
              const int32_t column = int32_t(i % size_t(size.width + 1));
              moved += plain.points[i].v != line * 256 || plain.points[i].h != column * 256;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(compared, 2 * 12 * 2 * 2 * 3 * (LaneForms::Runs(LaneForm::kAVX2) ? 2 : 1));
  EXPECT_GT(moved, 100000);  // the maps are displaced, not the identity
}

TEST(Ripple, SteepTablesTakeTheOneAtATimeReads) {
  // Short waves of large amplitude: radial tables (and in one case twist
  // tables) whose steps from one radius to the next pass 16 bits, which the
  // quick forms must read one cell at a time; the maps must still be the
  // plain forms' bytes, eight and four cells a step.
  const Placed cases[] = {
      {0.5f, 0.5f, 0.6f, 5.0f, 0.0f, 1.0f, 0.0f, 2, 0},   // no twist
      {0.45f, 0.55f, 0.6f, 5.0f, 0.5f, 1.0f, 0.0f, 2, 1},  // twisted
      {0.5f, 0.5f, 0.6f, 8.0f, 0.0f, 1.0f, 0.0f, 1, 0},
  };
  const PixWorld source = Noise(97, 61);
  for (const Placed& k : cases) {
    const RippleBackEndDataBlock b = k.Block(false);
    int64_t steepest = 0;
    {
      const Built built(source, b, false, false);
      ASSERT_TRUE(built.support->ok);
      const int32_t* radial = built.support->radialLookup->values;
      for (int32_t i = 0; i + 1 < built.support->lookupLength; ++i)
        steepest = std::max<int64_t>(steepest, std::abs(int64_t(radial[i + 1]) - radial[i]));
    }
    EXPECT_GT(steepest, 32767) << "amplitude " << k.amplitude << ", units " << int(k.units);
    for (bool fields : {false, true}) {
      for (PinMode mode : {kPinNone, kPinAllEdges}) {
        SCOPED_TRACE(testing::Message() << "amplitude " << k.amplitude << ", twist " << k.twist
                                        << ", fields " << fields << ", pin " << int(mode));
        EXPECT_GE(ExpectQuickFormsMake(MakeMaps(source, b, fields, mode, LaneForm::kPlain, 0), source, b,
                                       fields, mode),
                  1);
      }
    }
  }
}

TEST(Ripple, TheCellTablesAreMadeBeforeTheyAreRead) {
  // The cell tables and the distortion map's points are not cleared when
  // they are had: each is given a kept block filled with a poison byte, and
  // the maps must still be the plain forms' on cleared memory, byte for
  // byte, inline and on a pool. Frame-sized, so that the tables are kept
  // blocks. The centres off the middle leave map rows that no quadrant row
  // reaches, above or below.
  const Placed cases[] = {
      {0.5f, 0.5f, 0.25f, 0.03125f, 0.0f, 1.0f, 0.0f, 1, 0},   // the parameters' defaults
      {0.13f, 0.9f, 0.6f, 0.2f, 0.3f, 1.0f, 0.0f, 2, 2},       // circle over the edges
      {0.4f, 0.6f, 0.5f, 0.05f, 0.02f, 2.0f, 0.0f, 1, 1},      // stretched along the rows
      {0.6f, 0.4f, 0.5f, 0.05f, -0.02f, 0.67f, 90.0f, 1, 2},   // squeezed
      {0.5f, 0.5f, 0.5f, 0.05f, 0.02f, 2.0f, 30.0f, 1, 1},     // turned
      {0.5f, 0.3f, 0.05f, 0.03f, 0.0f, 1.0f, 0.0f, 1, 0},      // small: most rows unreached
      {0.3f, -0.2f, 0.3f, 0.05f, 0.01f, 1.0f, 0.0f, 1, 1},     // centre above the picture
  };
  const PixWorld source = Noise(720, 480);
  int32_t taken = 0;
  for (const Placed& k : cases) {
    for (bool lit : {false, true}) {
      const RippleBackEndDataBlock b = k.Block(lit);
      for (bool fields : {false, true}) {
        SCOPED_TRACE(testing::Message() << "centre " << k.cx << ", " << k.cy << ", aspect "
                                        << k.aspect << " at " << k.angle << ", lit " << lit
                                        << ", fields " << fields);
        const MadeMaps reference = MakeMaps(source, b, fields, kPinAllEdges, LaneForm::kPlain, 0, 0x00);
        const struct {
          LaneForm form;
          int32_t poison;
          int32_t workers;
        } runs[] = {{LaneForm::kAVX2, 0xA5, 0}, {LaneForm::kPlain, 0x7F, 0}, {LaneForm::kAVX2, 0x5C, 3}};
        for (const auto& run : runs) {
          const MadeMaps made = MakeMaps(source, b, fields, kPinAllEdges, run.form, run.workers, run.poison);
          EXPECT_EQ(made.poisoned, 0) << run.poison;
          EXPECT_TRUE(SamePoints(made.points, reference.points)) << run.poison;
          EXPECT_EQ(made.spans, reference.spans);
          EXPECT_EQ(made.light, reference.light);
          taken += made.taken;
        }
      }
    }
  }
  PurgeFreeBlocks();
  // Both tables and the map's points of every map at least.
  EXPECT_GE(taken, 3 * int32_t(sizeof cases / sizeof cases[0]) * 2 * 2 * 3);
}
