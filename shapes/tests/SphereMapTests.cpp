#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "FilterMath.h"
#include "MemoryMgr.h"
#include "SphereRig.h"
#include "SphereSupport.h"
#include "TestHost.h"
#include "UMemoryFaults.h"
#include "Wavetables.h"

namespace {

// The whole map build of a sphere made with these settings on this host.
SphereMapImage Build(const SphereSettings& settings, TestHost& host, uint8_t forcedMode = 255) {
  SphereRig rig(settings, &host);
  EXPECT_TRUE(rig->valid);
  if (forcedMode != 255) rig->symmetryMode = forcedMode;
  EXPECT_EQ(rig->MakeFixedSphereMap(), 1);
  return SphereMapImage(*rig);
}

// The ray table of a support, made as the map builder makes it.
struct Table {
  explicit Table(SphereSupport& s, int32_t n) : support(s) {
    s.rayTableSize = n;
    s.rayTable = NewPtrArray<Fixed24Point3>(int64_t(n) * n);
    filled = s.rayTable != nullptr && s.FillRayTable();
  }
  ~Table() { support.FreeRayTable(); }
  SphereSupport& support;
  bool filled;
};

}  // namespace

// ---- Ray table

TEST(SphereRayTable, SizeFollowsTheReachAndTheOutline) {
  SphereRig rig{SphereSettings()};
  rig->projectedRadius = 200.0f;
  ASSERT_EQ(rig->MakeFixedSphereMap(), 1);
  EXPECT_EQ(rig->rayTableSize, 202);  // min(max(360, 240), 200) + 2
  EXPECT_EQ(rig->rayTableEntries, 202 * 202);
  EXPECT_EQ(rig->rayTable, nullptr);  // freed
  // A large outline is held to the frame's reach from the centre.
  SphereRig large{SphereSettings()};
  large->projectedRadius = 1000.0f;
  ASSERT_EQ(large->MakeFixedSphereMap(), 1);
  EXPECT_EQ(large->rayTableSize, 362);
  // Off centre the reach is the farther edge; fields double the rows'.
  SphereSettings off;
  off.offsetX = -100.0f;
  off.offsetY = 0.0f;
  TestHost fieldHost;
  fieldHost.SetFieldRendering(true);
  SphereRig shifted(off, &fieldHost);
  shifted->projectedRadius = 1000.0f;
  ASSERT_EQ(shifted->MakeFixedSphereMap(), 1);
  EXPECT_EQ(shifted->rayTableSize, 482);  // max(720 - 260, 2 x 240) + 2
}

TEST(SphereRayTable, EntriesLieOnTheSphereAlongTheirRays) {
  for (RenderFace face : {kRenderFront, kRenderBack}) {
    SphereSettings settings;
    settings.face = face;
    settings.forcedRadius = 150.0f;
    SphereRig rig(settings);
    SphereSupport& s = *rig;
    const int32_t n = 155;
    Table table(s, n);
    ASSERT_TRUE(table.filled);
    const int32_t r256 = TruncToInt32(150.0f * 256.0f);
    // The centre: 1/256 px off the axis, on the front or the back.
    EXPECT_EQ(s.RayEntry(0, 0).p0, 1);
    EXPECT_EQ(s.RayEntry(0, 0).p1, 1);
    EXPECT_EQ(s.RayEntry(0, 0).p2, face == kRenderFront ? r256 : -r256);
    // Rays beyond the outline miss the sphere (their point is the ray's
    // nearest); those inside it meet it.
    const double inside = 0.99 * s.projectedRadius;
    for (int32_t u = 1; u < n; ++u) {
      for (int32_t i = 0; i <= u; ++i) {
        if (double(i) * i + double(u) * u > inside * inside) continue;
        const Fixed24Point3& e = s.RayEntry(u, i);
        // On the sphere, to a few 1/256 px.
        const double len = std::sqrt(double(e.p0) * e.p0 + double(e.p1) * e.p1 + double(e.p2) * e.p2);
        ASSERT_NEAR(len, 150.0 * 256.0, 4.0) << u << " " << i;
        // On the ray from the camera through the screen point (i, u): its
        // first two components stand as i to u.
        ASSERT_NEAR(double(e.p0), double(i) * e.p1 / u, 2.0) << u << " " << i;
      }
    }
    // Near the centre the front face lies before the screen plane and the
    // back face behind it.
    EXPECT_EQ(s.RayEntry(50, 20).p2 > 0, face == kRenderFront);
  }
}

// ---- The map

TEST(SphereMap, CentreCornerUsesEntryZero) {
  SphereRig rig{SphereSettings()};
  SphereSupport& s = *rig;
  ASSERT_EQ(s.symmetryMode, 0);
  ASSERT_EQ(s.MakeFixedSphereMap(), 1);
  const int32_t r256 = TruncToInt32(s.radius * 256.0f);
  // Unwrapped, the texture frame of (px, py, pz) = (1, 1, R) is (pz, px, py).
  FixedSPoint angles;
  angles.longitude = kFixed180Degrees - FixedArcTan2Degrees(1, r256);
  angles.latitude = gFixedArcCosDegrees.Lerp(Fix24Ratio(1, s.sphereRadius24));
  Fixed24Point want;
  s.SphereSource(&angles, &want);
  const Fixed24Point got = s.sphereMap->points[240 * 721 + 360];
  EXPECT_EQ(got.v, want.v);
  EXPECT_EQ(got.h, want.h);
  // The middle of the source, to a pixel.
  EXPECT_NEAR(got.v, 240 * 256, 256);
  EXPECT_NEAR(got.h, 360 * 256, 256);
}

TEST(SphereMap, OneLookupServesFourCorners) {
  SphereSettings settings;
  settings.destWidth = settings.sourceWidth = 640;
  SphereRig rig(settings);
  SphereSupport& s = *rig;
  ASSERT_EQ(s.symmetryMode, 0);
  ASSERT_EQ(s.MakeFixedSphereMap(), 1);
  const int32_t w1 = 640 * 256 - 1, h1 = 480 * 256 - 1;
  int32_t checked = 0;
  for (int32_t y = s.firstSphereRow; y < 240; ++y) {
    const SphereLineBorder& b = s.lineBorders[y];
    if (!b.crosses) continue;
    for (int32_t c = b.first; c < 320; ++c) {
      const Fixed24Point p = s.sphereMap->points[y * 641 + c];
      const Fixed24Point right = s.sphereMap->points[y * 641 + 640 - c];
      const Fixed24Point below = s.sphereMap->points[(480 - y) * 641 + c];
      const Fixed24Point both = s.sphereMap->points[(480 - y) * 641 + 640 - c];
      ASSERT_EQ(right.v, p.v);
      ASSERT_EQ(right.h, w1 - p.h);
      ASSERT_EQ(below.v, h1 - p.v);
      ASSERT_EQ(below.h, p.h);
      ASSERT_EQ(both.v, h1 - p.v);
      ASSERT_EQ(both.h, w1 - p.h);
      ++checked;
    }
  }
  EXPECT_GT(checked, 10000);
}

// The mirrored row makers against the general one: the corners they compute
// are the general maker's exactly (the reduced rotations are the full
// product for their matrices), the corners they mirror agree within a
// small rounding, and the light levels agree everywhere.
TEST(SphereMap, MirroredMakersAgreeWithTheGeneralMaker) {
  struct Case {
    float tilt, spin;
    ShapeWrapping wrapping;
    uint8_t mode;
  } cases[] = {{0, 0, kWrapNone, 0},   {0, 0, kWrapRepeat, 0},   {0, 35, kWrapNone, 1},
               {0, -50, kWrapMirror, 1}, {25, 0, kWrapNone, 2}, {-40, 0, kWrapRepeat, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    SphereSettings settings;
    settings.Lit();
    settings.tilt = c.tilt;
    settings.spin = c.spin;
    settings.wrapping = c.wrapping;
    TestHost host;
    SphereRig mirrored(settings, &host);
    ASSERT_EQ(mirrored->symmetryMode, c.mode);
    ASSERT_EQ(mirrored->MakeFixedSphereMap(), 1);
    SphereRig general(settings, &host);
    general->symmetryMode = 4;
    ASSERT_EQ(general->MakeFixedSphereMap(), 1);
    const SphereSupport& m = *mirrored;
    const SphereSupport& g = *general;
    int32_t exact = 0, mirroredCount = 0, worst = 0;
    for (int32_t y = m.firstSphereRow; y <= m.lastSphereRow; ++y) {
      const SphereLineBorder& b = m.lineBorders[y];
      if (!b.crosses) continue;
      for (int32_t x = b.first; x <= b.last; ++x) {
        const int64_t i = int64_t(y) * 721 + x;
        const Fixed24Point a = m.sphereMap->points[i], e = g.sphereMap->points[i];
        ASSERT_EQ(m.lightMap[i].diffuse, g.lightMap[i].diffuse) << y << " " << x;
        ASSERT_EQ(m.lightMap[i].specular, g.lightMap[i].specular) << y << " " << x;
        const bool computed = x <= 360 && (c.mode == 2 || y <= 240);
        if (computed) {
          ASSERT_EQ(a.v, e.v) << y << " " << x;
          ASSERT_EQ(a.h, e.h) << y << " " << x;
          ++exact;
        } else {
          const int32_t dv = std::abs(a.v - e.v), dh = std::abs(a.h - e.h);
          worst = std::max(worst, std::max(dv, dh));
          ++mirroredCount;
        }
      }
    }
    EXPECT_GT(exact, 10000);
    EXPECT_GT(mirroredCount, 10000);
    EXPECT_LE(worst, 64) << "a quarter pixel";
  }
}

TEST(SphereMap, OutsidePointsContinueTheRowOutward) {
  SphereSettings settings;
  settings.fullQuality = 0;
  SphereRig rig(settings);
  SphereSupport& s = *rig;
  ASSERT_EQ(s.MakeFixedSphereMap(), 1);
  const Fixed24Point* m = s.sphereMap->points;
  const int32_t y = 240;
  const SphereLineBorder& b = s.lineBorders[y];
  // Left of the span and its mirror right of it: written, and further round
  // the sphere than the outline's corner.
  const Fixed24Point outL = m[y * 721 + b.first - 1], inL = m[y * 721 + b.first];
  const Fixed24Point outR = m[y * 721 + 720 - (b.first - 1)], inR = m[y * 721 + b.last];
  EXPECT_NE(outL.h, 0);
  EXPECT_LT(outL.h, inL.h);
  EXPECT_GT(outR.h, inR.h);
  // Beyond the outer span nothing is written.
  EXPECT_EQ(m[y * 721 + b.outerFirstMinus1 - 2].h, 0);
  // The edge rows above and below have their corners from the outer span
  // to the centre, and mirrored.
  const int32_t top = s.firstSphereRow - 1, bottom = s.lastSphereRow + 1;
  ASSERT_EQ(s.lineBorders[top].onSphere, 1);
  for (int32_t row : {top, bottom}) {
    for (int32_t x = s.lineBorders[top].outerFirstMinus1 - 1; x <= 720 - (s.lineBorders[top].outerFirstMinus1 - 1); ++x)
      EXPECT_TRUE(m[row * 721 + x].v != 0 || m[row * 721 + x].h != 0) << row << " " << x;
  }
  // Above the top the v of the edge row lies above the sphere's first row.
  EXPECT_LT(m[top * 721 + 360].v, m[(top + 1) * 721 + 360].v);
  EXPECT_GT(m[bottom * 721 + 360].v, m[(bottom - 1) * 721 + 360].v);
}

// ---- Nothing to draw, stops and failures

TEST(SphereMap, OutlineAboveTheFrameAllocatesNothing) {
  SphereSettings settings;
  settings.offsetY = -1000.0f;
  TestHost host;
  SphereRig rig(settings, &host);
  ASSERT_TRUE(rig->valid);
  UMemoryFaults::FailNext(1);
  EXPECT_EQ(rig->MakeFixedSphereMap(), 1);
  EXPECT_EQ(UMemoryFaults::Pending(), 1);
  UMemoryFaults::Reset();
  EXPECT_LT(rig->lastSphereRow, 0);
  EXPECT_EQ(host.GetAlerts().size(), 0u);
  EXPECT_EQ(host.GetProgressPolls(), 0);
}

TEST(SphereMap, StopWhileTheTableIsMade) {
  TestHost host;
  host.SetStopAfter(0);
  SphereRig rig(SphereSettings(), &host);
  rig->projectedRadius = 200.0f;
  EXPECT_EQ(rig->MakeFixedSphereMap(), 0);
  EXPECT_EQ(rig->cancelled, 1);
  EXPECT_EQ(rig->rayTable, nullptr);
  EXPECT_EQ(host.GetProgressPolls(), 1);  // at u = 64
  EXPECT_EQ(rig->sphereMap->points[240 * 721 + 360].v, 0);
}

TEST(SphereMap, StopInALineJobEndsTheJobs) {
  // N = 202: the table asks at u = 64, 128, 192; the job rows 0 .. 240 ask
  // at rows 0 and 128.
  for (int32_t stopAt : {3, 4}) {
    TestHost host;
    host.SetStopAfter(stopAt);
    SphereRig rig(SphereSettings(), &host);
    rig->projectedRadius = 200.0f;
    EXPECT_EQ(rig->MakeFixedSphereMap(), 1);
    EXPECT_EQ(rig->cancelled, 1);
    EXPECT_EQ(host.GetProgressPolls(), stopAt + 1);
    const Fixed24Point* m = rig->sphereMap->points;
    // The centre row (job row 240) was never made; row 100 only when the
    // stop came at row 128.
    EXPECT_EQ(m[240 * 721 + 360].v, 0);
    EXPECT_EQ(m[100 * 721 + 360].v == 0, stopAt == 3);
    EXPECT_EQ(m[380 * 721 + 360].v == 0, stopAt == 3);
  }
  // On the pool no job asks.
  TestHost pooled;
  pooled.SetWorkers(2);
  pooled.SetStopAfter(3);
  SphereRig rig(SphereSettings(), &pooled);
  rig->projectedRadius = 200.0f;
  EXPECT_EQ(rig->MakeFixedSphereMap(), 1);
  EXPECT_EQ(rig->cancelled, 0);
  EXPECT_EQ(pooled.GetProgressPolls(), 3);
}

TEST(SphereMap, JobRows) {
  TestHost host;
  SphereRig rig(SphereSettings(), &host);
  SphereGeometryProcess alone(&host, rig.support.get());
  alone.Process();
  EXPECT_TRUE(alone.IsReady());
  EXPECT_EQ(alone.GetLines(), 241);
  EXPECT_EQ(alone.GetBands(), 1);
  TestHost pooledHost;
  pooledHost.SetWorkers(2);
  SphereGeometryProcess pooled(&pooledHost, rig.support.get());
  pooled.Process();
  EXPECT_EQ(pooled.GetLines(), 241);
  EXPECT_EQ(pooled.GetBands(), 16);
  // Off centre: the distances from the centre row to the farther edge.
  SphereSettings off;
  off.offsetY = 10.0f;
  SphereRig offRig(off, &host);
  SphereGeometryProcess offProcess(&host, offRig.support.get());
  offProcess.Process();
  EXPECT_EQ(offProcess.GetLines(), 251);  // max(481 - 250, 250 + 1)
}

TEST(SphereMap, JobArrayThatCannotBeHad) {
  TestHost host;
  SphereRig rig(SphereSettings().Lit(), &host);
  SphereGeometryProcess process(&host, rig.support.get());
  UMemoryFaults::FailNext(1);
  process.Process();
  UMemoryFaults::Reset();
  EXPECT_FALSE(process.IsReady());
  EXPECT_EQ(host.CountAlerts(3), 1);
}

TEST(SphereMap, HugeRayTableIsRefused) {
  // A centre far outside a very large sphere: N x N x 12 bytes above 2^31,
  // above 2^32, and N x N itself beyond 32 bits.
  struct Case {
    float offset, radius;
    int32_t n;
  } cases[] = {{14000.0f, 20000.0f, 14362}, {20000.0f, 30000.0f, 20362},
               {50000.0f, 60000.0f, 50362}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    TestHost host;
    SphereSettings settings;
    settings.offsetX = c.offset;
    SphereRig rig(settings, &host);
    rig->projectedRadius = c.radius;
    EXPECT_EQ(rig->MakeFixedSphereMap(), 0);
    EXPECT_EQ(rig->rayTableSize, c.n);
    EXPECT_EQ(rig->rayTableEntries, int64_t(c.n) * c.n);
    EXPECT_EQ(rig->rayTable, nullptr);
    EXPECT_EQ(host.CountAlerts(3), 1);
  }
}

TEST(SphereMap, EachFailureOfTheBuildAnswersZero) {
  // The ray table, then the job array: the memory alert each.
  for (int32_t k = 0; k < 2; ++k) {
    TestHost host;
    SphereRig rig(SphereSettings().Lit(), &host);
    ASSERT_TRUE(rig->valid);
    UMemoryFaults::FailAfter(k, 1);
    EXPECT_EQ(rig->MakeFixedSphereMap(), 0);
    EXPECT_EQ(UMemoryFaults::Pending(), 0);
    UMemoryFaults::Reset();
    EXPECT_EQ(host.CountAlerts(3), 1);
    EXPECT_EQ(rig->rayTable, nullptr);
  }
  TestHost host;
  SphereRig rig(SphereSettings().Lit(), &host);
  UMemoryFaults::FailAfter(2, 1);
  EXPECT_EQ(rig->MakeFixedSphereMap(), 1);
  EXPECT_EQ(UMemoryFaults::Pending(), 1);  // nothing else is allocated
  UMemoryFaults::Reset();
}

// ---- Pool against inline

TEST(SphereMap, PoolMatchesInline) {
  struct Case {
    const char* name;
    float tilt, roll, spin, offsetX, offsetY;
    uint8_t fullQuality;
    bool fields;
  } cases[] = {
      {"still", 0, 0, 0, 0, 0, 1, false},       {"spin", 0, 0, 40, 0, 0, 1, false},
      {"tilt", 30, 0, 0, 0, 0, 0, false},       {"roll", 0, 25, 0, 0, 0, 1, false},
      {"all three", 30, 25, 40, 0, 0, 1, false}, {"off centre", 10, 0, 20, 37.4f, -21.3f, 1, false},
      {"fields", 0, 0, 0, 0, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SphereSettings settings;
    settings.Lit();
    settings.tilt = c.tilt;
    settings.roll = c.roll;
    settings.spin = c.spin;
    settings.offsetX = c.offsetX;
    settings.offsetY = c.offsetY;
    settings.fullQuality = c.fullQuality;
    TestHost alone;
    alone.SetFieldRendering(c.fields);
    const SphereMapImage reference = Build(settings, alone);
    for (int32_t workers : {1, 2, 4}) {
      TestHost host;
      host.SetWorkers(workers);
      host.SetFieldRendering(c.fields);
      EXPECT_TRUE(Build(settings, host) == reference) << workers << " workers";
    }
  }
}
