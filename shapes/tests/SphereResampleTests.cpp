#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "ShapePixelArea.h"
#include "SphereRig.h"
#include "SphereSupport.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace {

const Pix32 kFill(255, 10, 200, 30);

Pix32 Texel(int32_t r, int32_t c) { return Pix32(255, uint8_t(16 * c), uint8_t(32 * r), 7); }

// A 16 x 8 face whose map, line borders and sampler the test writes by
// hand: a 16 x 8 texture of Texel colours, the whole of it as the crop, no
// light, and a projected radius so large that the silhouette alpha is 255
// everywhere. Nothing is on the sphere until a row is given a run.
struct HandMap {
  explicit HandMap(FilterQuality quality, ShapeWrapping wrapping = kWrapNone,
                   uint8_t composite = 0)
      : rig(Settings(wrapping), &host), sampler(rig.source, 8, 16, 0, quality) {
    for (int32_t r = 0; r < 8; ++r)
      for (int32_t c = 0; c < 16; ++c) rig.source.RowAddress(r)[c] = Texel(r, c);
    SphereSupport& s = *rig;
    s.sampler = &sampler;
    s.fullQuality = 0;
    s.lit = 0;
    s.composite = composite;
    s.opacityLevel = 255;
    s.sphereCentre = LongPoint{4, 8};
    s.projectedRadius = 1000.0f;
    std::memset(s.lineBorders, 0, sizeof(SphereLineBorder) * 9);
    std::memset(s.sphereMap->points, 0, sizeof(Fixed24Point) * 9 * 17);
    Fill(kFill);
  }
  static SphereSettings Settings(ShapeWrapping wrapping) {
    SphereSettings settings;
    settings.destWidth = settings.sourceWidth = 16;
    settings.destHeight = settings.sourceHeight = 8;
    settings.wrapping = wrapping;
    return settings;
  }
  // Point sampling reads columns from .. to - 1 of the row.
  void Run(int32_t row, int32_t from, int32_t to) {
    SphereLineBorder& b = rig->lineBorders[row];
    b.onSphere = 1;
    b.outerFirstMinus1 = from;
    b.outerLastPlus1 = to - 2;
  }
  Fixed24Point& Point(int32_t row, int32_t col) { return rig->sphereMap->Row(row)[col]; }
  Pix32 At(int32_t row, int32_t col) { return rig.destination.RowAddress(row)[col]; }
  void Fill(Pix32 p) {
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 16; ++x) rig.destination.RowAddress(y)[x] = p;
  }
  void Resample() { rig->ResampleFixed(&host, rig.destination); }

  TestHost host;
  SphereRig rig;
  FilterUtil sampler;
};

// A 720 x 480 face of a painted texture, its map built, its destination
// filled with kFill.
struct FaceRig {
  FaceRig(TestHost* host, const SphereSettings& settings) : rig(settings, host, false) {
    BenchSupport::PaintPicture(rig.source);
    Fill(kFill);
    rig.Make();
    ready = rig->valid && rig->MakeFixedSphereMap() == 1;
  }
  void Fill(Pix32 p) {
    for (int32_t y = 0; y < rig.destination.Height(); ++y)
      for (int32_t x = 0; x < rig.destination.Width(); ++x) rig.destination.RowAddress(y)[x] = p;
  }
  bool RowIs(int32_t y, Pix32 p) {
    for (int32_t x = 0; x < rig.destination.Width(); ++x)
      if (rig.destination.RowAddress(y)[x].Value() != p.Value()) return false;
    return true;
  }
  SphereRig rig;
  bool ready = false;
};

SphereSettings Turned(uint8_t fullQuality, bool lit, uint8_t composite) {
  SphereSettings s;
  s.fullQuality = fullQuality;
  if (lit) s.Lit();
  s.tilt = 20.0f;
  s.roll = 15.0f;
  s.spin = 30.0f;
  s.composite = composite;
  return s;
}

}  // namespace

// ---- The silhouette alpha and the bilinear footprint

TEST(SphereResample, SphereAlphaAroundTheProjectedRadius) {
  HandMap m(kFilterNearest);
  SphereSupport& s = *m.rig;
  s.sphereCentre = LongPoint{20, 30};
  // Pixel (row 23, column 34): its centre lies 3.5 down and 4.5 across.
  const float d = std::sqrt(4.5f * 4.5f + 3.5f * 3.5f);
  const struct {
    float radius;
    uint8_t alpha;
  } cases[] = {
      {d, 127},           // on the radius: trunc(0.7 x 182)
      {d + 0.71f, 255},   // 0.71 inside
      {d + 0.5f, 218},    // trunc(1.2 x 182)
      {d - 0.7f, 0},      // 0.7 outside
      {d - 5.0f, 0},
      {d + 50.0f, 255},
  };
  for (const auto& c : cases) {
    s.projectedRadius = c.radius;
    EXPECT_EQ(s.SphereAlpha(23, 34), c.alpha) << c.radius - d;
  }
  // Rendering fields: the vertical distance counts twice (7 down).
  s.fields = 1;
  s.projectedRadius = std::sqrt(4.5f * 4.5f + 7.0f * 7.0f);
  EXPECT_EQ(s.SphereAlpha(23, 34), 127);
}

TEST(SphereResample, InterpMatrixWeightsAndColumnWrapping) {
  HandMap m(kFilterBilinear);
  SphereSupport* s = m.rig.support.get();
  // fh = 64, fv = 128: c = 32; 96, 32, 96, 32.
  const SphereInterpMatrix w(Fixed24Point{2 * 256 + 128, 3 * 256 + 64}, s);
  EXPECT_EQ(w.upperLeft, 96);
  EXPECT_EQ(w.upperRight, 32);
  EXPECT_EQ(w.lowerLeft, 96);
  EXPECT_EQ(w.lowerRight, 32);
  EXPECT_EQ(w.h0, 3);
  EXPECT_EQ(w.h1, 4);
  EXPECT_EQ(w.r0, 2);
  EXPECT_EQ(w.r1, 3);
  // Columns -1 and 16 of a 16-wide source; rows are left as they are.
  const struct {
    ShapeWrapping wrapping;
    int32_t left0, left1, right0, right1;
  } cases[] = {{kWrapNone, -1, 0, 15, 16},       {kWrapNoneEdged, -1, 0, 15, 16},
               {kWrapMirror, 0, 0, 15, 15},      {kWrapRepeat, 15, 0, 15, 0},
               {kWrapRepeatBoth, 15, 0, 15, 0}};
  for (const auto& c : cases) {
    s->wrapping = c.wrapping;
    const SphereInterpMatrix left(Fixed24Point{-256, -128}, s);
    const SphereInterpMatrix right(Fixed24Point{8 * 256, 15 * 256 + 128}, s);
    EXPECT_EQ(left.h0, c.left0) << int(c.wrapping);
    EXPECT_EQ(left.h1, c.left1) << int(c.wrapping);
    EXPECT_EQ(right.h0, c.right0) << int(c.wrapping);
    EXPECT_EQ(right.h1, c.right1) << int(c.wrapping);
    EXPECT_EQ(left.r0, -1);
    EXPECT_EQ(right.r1, 9);
  }
  // Mirroring further out: column -3 reads 2, column 18 reads 13.
  s->wrapping = kWrapMirror;
  EXPECT_EQ(SphereInterpMatrix(Fixed24Point{0, -3 * 256}, s).h0, 2);
  EXPECT_EQ(SphereInterpMatrix(Fixed24Point{0, 18 * 256}, s).h0, 13);
}

// ---- The point samplers through the line jobs

TEST(SphereResample, NearestReadsTheRoundedTexel) {
  HandMap m(kFilterNearest);
  const struct {
    int32_t v, h;
    Pix32 want;
  } cases[] = {{-383, 0, Texel(0, 0)},       {127, 0, Texel(0, 0)},
               {-384, 0, Pix32::Transparent}, {128, 0, Texel(1, 0)},
               {0, 15 * 256 + 127, Texel(0, 15)}, {0, 15 * 256 + 128, Pix32::Transparent},
               {7 * 256 + 127, 3 * 256, Texel(7, 3)}, {7 * 256 + 128, 0, Pix32::Transparent}};
  const int32_t n = int32_t(sizeof cases / sizeof cases[0]);
  for (int32_t i = 0; i < n; ++i) m.Point(2, i) = Fixed24Point{cases[i].v, cases[i].h};
  m.Run(2, 0, n);
  m.Resample();
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(m.At(2, i).Value(), cases[i].want.Value()) << i;
  // The rest of the row and the rows off the sphere are transparent.
  for (int32_t x = n; x < 16; ++x) EXPECT_EQ(m.At(2, x).Value(), Pix32::Transparent.Value()) << x;
  for (int32_t y : {0, 1, 3, 7})
    for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(m.At(y, x).Value(), Pix32::Transparent.Value());
}

TEST(SphereResample, BilinearAtTheColumnsOutsideTheTexture) {
  // Half a texel left of column 0 and half a texel right of column 15,
  // on row 0 (the row below weighs nothing).
  const Pix32 t0 = Texel(0, 0), t15 = Texel(0, 15);
  auto half = [](Pix32 a, Pix32 b) {
    return Pix32(uint8_t((a.alpha + b.alpha) * 128 >> 8), uint8_t((a.red + b.red) * 128 >> 8),
                 uint8_t((a.green + b.green) * 128 >> 8), uint8_t((a.blue + b.blue) * 128 >> 8));
  };
  const struct {
    ShapeWrapping wrapping;
    Pix32 left, right;
  } cases[] = {
      // Mirrored: column -1 reads column 0 and column 16 reads column 15.
      {kWrapMirror, t0, t15},
      // Repeated: the two edge columns mix.
      {kWrapRepeat, half(t15, t0), half(t15, t0)},
      // Unwrapped: the missing column copies its neighbour's colour with
      // alpha 0.
      {kWrapNone, Pix32(127, t0.red, t0.green, t0.blue), Pix32(127, t15.red, t15.green, t15.blue)},
  };
  for (const auto& c : cases) {
    HandMap m(kFilterBilinear, c.wrapping);
    m.Point(1, 4) = Fixed24Point{0, -128};
    m.Point(1, 5) = Fixed24Point{0, 15 * 256 + 128};
    m.Point(1, 6) = Fixed24Point{3 * 256 + 64, 2 * 256 + 128};
    m.Run(1, 4, 7);
    m.Resample();
    EXPECT_EQ(m.At(1, 4).Value(), c.left.Value()) << int(c.wrapping);
    EXPECT_EQ(m.At(1, 5).Value(), c.right.Value()) << int(c.wrapping);
    // Inside: fh = 128, fv = 64, weights 96, 96, 32, 32 over rows 3, 4 and
    // columns 2, 3.
    const Pix32 ul = Texel(3, 2), ur = Texel(3, 3), ll = Texel(4, 2), lr = Texel(4, 3);
    auto mix = [](int32_t a, int32_t b, int32_t cc, int32_t d) {
      return uint8_t((a * 96 + b * 96 + cc * 32 + d * 32) >> 8);
    };
    const Pix32 inside(255, mix(ul.red, ur.red, ll.red, lr.red),
                       mix(ul.green, ur.green, ll.green, lr.green), 7);
    EXPECT_EQ(m.At(1, 6).Value(), inside.Value());
  }
}

TEST(SphereResample, BilinearAboveAndBelowTheTexture) {
  HandMap m(kFilterBilinear);
  // Half a texel above row 0: the upper texels copy the lower ones with
  // alpha 0; half a texel below row 7 the same the other way.
  m.Point(3, 0) = Fixed24Point{-128, 5 * 256};
  m.Point(3, 1) = Fixed24Point{7 * 256 + 128, 5 * 256};
  // Farther out: transparent.
  m.Point(3, 2) = Fixed24Point{-256 - 1, 5 * 256};
  m.Run(3, 0, 3);
  m.Resample();
  const Pix32 top = Texel(0, 5), bottom = Texel(7, 5);
  EXPECT_EQ(m.At(3, 0).Value(), Pix32(127, top.red, top.green, top.blue).Value());
  EXPECT_EQ(m.At(3, 1).Value(), Pix32(127, bottom.red, bottom.green, bottom.blue).Value());
  EXPECT_EQ(m.At(3, 2).Value(), Pix32::Transparent.Value());
}

TEST(SphereResample, SilhouetteAlphaSoftensAllButNearestSampling) {
  for (FilterQuality quality : {kFilterNearest, kFilterBilinear}) {
    HandMap m(quality);
    SphereSupport& s = *m.rig;
    // Row 4 (centre 4.5 down, 0.5 below the centre row 4): columns 8..13
    // at 0.5 .. 5.5 across; the radius puts column 12 on it.
    s.projectedRadius = std::sqrt(4.5f * 4.5f + 0.5f * 0.5f);
    for (int32_t x = 8; x < 14; ++x) m.Point(4, x) = Fixed24Point{0, 0};
    m.Run(4, 8, 14);
    m.Resample();
    // Alpha 127 scales an opaque pixel to (255 x 127) >> 8.
    const uint8_t want[6] = {255, 255, 255, 255, 126, 0};
    for (int32_t i = 0; i < 6; ++i) {
      const uint8_t alpha = quality == kFilterNearest ? 255 : want[i];
      EXPECT_EQ(m.At(4, 8 + i).alpha, alpha) << int(quality) << " column " << 8 + i;
    }
  }
}

TEST(SphereResample, CrossingRowsSoftenOnlyTheirEdgeRuns) {
  HandMap m(kFilterBilinear);
  SphereSupport& s = *m.rig;
  s.projectedRadius = 2.0f;  // every column but the centre ones is outside
  for (int32_t x = 0; x < 16; ++x) m.Point(4, x) = Fixed24Point{0, 0};
  SphereLineBorder& b = s.lineBorders[4];
  b.onSphere = 1;
  b.crosses = 1;
  b.outerFirstMinus1 = 2;   // run 2 .. 13
  b.outerLastPlus1 = 12;
  b.firstMinus1 = 3;        // left run 2 .. 3
  b.last = 12;              // right run 12 .. 13
  m.Resample();
  // The edge runs are far outside the radius; the inside keeps its alpha.
  for (int32_t x = 2; x < 14; ++x)
    EXPECT_EQ(m.At(4, x).alpha, x < 4 || x >= 12 ? 0 : 255) << x;
}

TEST(SphereResample, CompositingOverTheFaceDrawnBefore) {
  HandMap m(kFilterNearest, kWrapNone, 1);
  const Pix32 under(255, 100, 100, 100);
  m.Fill(under);
  // Texel (0, 1) half transparent.
  m.rig.source.RowAddress(0)[1] = Pix32(128, 200, 0, 101);
  m.Point(5, 3) = Fixed24Point{0, 0};
  m.Point(5, 4) = Fixed24Point{0, 256};
  m.Point(5, 5) = Fixed24Point{-1000, 0};  // outside: transparent, leaves the pixel
  m.Run(5, 3, 6);
  m.Resample();
  // An opaque pixel replaces the one below it.
  EXPECT_EQ(m.At(5, 3).Value(), Texel(0, 0).Value());
  // Half transparent over opaque: d + floor((s - d) x 128 / 256), alpha 255.
  EXPECT_EQ(m.At(5, 4).Value(), Pix32(255, 150, 50, 100).Value());
  EXPECT_EQ(m.At(5, 5).Value(), under.Value());
  // Every other pixel is left, the rows off the sphere too.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x)
      if (y != 5 || x < 3 || x > 4) {
        EXPECT_EQ(m.At(y, x).Value(), under.Value()) << y << " " << x;
      }
}

TEST(SphereResample, AreaModesFollowTheWrapping) {
  const struct {
    uint8_t outline;
    ShapeWrapping wrapping;
    AreaWrapMode wrapMode;
    AreaInsideTest insideTest;
  } cases[] = {{0, kWrapNone, 0, 3},       {0, kWrapRepeat, 1, 2}, {0, kWrapMirror, 0, 2},
               {0, kWrapNoneEdged, 0, 3},  {0, kWrapRepeatBoth, 0, 3},
               {1, kWrapNone, 1, 0},       {1, kWrapRepeat, 1, 0}, {1, kWrapMirror, 0, 0},
               {1, kWrapNoneEdged, 0, 0},  {1, kWrapRepeatBoth, 3, 0}};
  for (const auto& c : cases) {
    HandMap m(kFilterArea);
    SphereSupport& s = *m.rig;
    s.wrapAtOutline = c.outline;
    s.wrapping = c.wrapping;
    SphereResampleProcess process(&m.host, m.rig.destination, m.rig.source, s.sphereMap,
                                  &m.sampler, 1, &s);
    SphereResampleLineSequence job;
    job.Initialize(&process);
    ASSERT_TRUE(job.ok);
    EXPECT_EQ(job.resampler->wrapMode, c.wrapMode) << int(c.outline) << " " << int(c.wrapping);
    EXPECT_EQ(job.resampler->insideTest, c.insideTest) << int(c.outline) << " " << int(c.wrapping);
  }
}

// ---- Whole faces

TEST(SphereResample, UncoveredRowsAreTransparentOrUntouchedWhenCompositing) {
  for (uint8_t fullQuality : {0, 1}) {
    for (uint8_t composite : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "full " << int(fullQuality) << " composite "
                                      << int(composite));
      TestHost host;
      SphereSettings settings;
      settings.fullQuality = fullQuality;
      settings.composite = composite;
      FaceRig face(&host, settings);
      ASSERT_TRUE(face.ready);
      face.rig->ResampleFixed(&host, face.rig.destination);
      const SphereSupport& s = *face.rig;
      int32_t covered = 0, uncovered = 0;
      for (int32_t y = 0; y < 480; ++y) {
        if (s.lineBorders[y].onSphere) {
          covered += face.RowIs(y, composite ? kFill : Pix32::Transparent) ? 0 : 1;
        } else {
          ++uncovered;
          EXPECT_TRUE(face.RowIs(y, composite ? kFill : Pix32::Transparent)) << y;
        }
      }
      EXPECT_GT(covered, 250);  // a projected radius of about 153 px
      EXPECT_GT(uncovered, 100);
      // The centre pixel is drawn (the texture's alpha is 160 and more).
      EXPECT_GE(face.rig.destination.RowAddress(240)[360].alpha, 150);
    }
  }
}

TEST(SphereResample, AStopOnRow64KeepsRowsAboveAndAStopAlreadySetDoesNothing) {
  TestHost host;
  FaceRig face(&host, SphereSettings());
  ASSERT_TRUE(face.ready);
  host.SetStopAfter(1);
  face.rig->ResampleFixed(&host, face.rig.destination);
  EXPECT_EQ(host.GetProgressPolls(), 2);
  EXPECT_EQ(face.rig->cancelled, 1);
  for (int32_t y = 0; y < 64; ++y) EXPECT_FALSE(face.RowIs(y, kFill)) << y;
  for (int32_t y = 64; y < 480; ++y) ASSERT_TRUE(face.RowIs(y, kFill)) << y;

  // Set once, the flag keeps every later pass from drawing or polling.
  host.SetStopAfter(-1);
  face.Fill(kFill);
  face.rig->ResampleFixed(&host, face.rig.destination);
  EXPECT_EQ(host.GetProgressPolls(), 0);
  for (int32_t y = 0; y < 480; ++y) ASSERT_TRUE(face.RowIs(y, kFill)) << y;
}

TEST(SphereResample, APooledPassGivesTheSameBytes) {
  const struct {
    uint8_t fullQuality;
    bool lit;
    uint8_t composite;
    ShapeWrapping wrapping;
    float amount;
  } cases[] = {{1, false, 0, kWrapNone, 1.0f},     {1, true, 1, kWrapNone, 1.0f},
               {0, true, 0, kWrapNone, 1.0f},      {0, false, 1, kWrapRepeat, 0.6f},
               {1, false, 0, kWrapMirror, 0.6f},   {1, true, 0, kWrapRepeatBoth, 1.0f},
               {1, false, 0, kWrapRepeat, 0.5f},   {0, false, 0, kWrapRepeat, 0.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "full " << int(c.fullQuality) << " lit " << c.lit
                                    << " wrapping " << int(c.wrapping));
    SphereSettings settings = Turned(c.fullQuality, c.lit, c.composite);
    settings.wrapping = c.wrapping;
    settings.amount = c.amount;
    TestHost alone;
    FaceRig want(&alone, settings);
    ASSERT_TRUE(want.ready);
    want.rig->ResampleFixed(&alone, want.rig.destination);
    int32_t changed = 0;
    for (int32_t y = 0; y < 480; ++y) changed += want.RowIs(y, kFill) ? 0 : 1;
    EXPECT_GT(changed, 200);
    for (int32_t workers : {1, 2, 4}) {
      TestHost host;
      host.SetWorkers(workers);
      FaceRig face(&host, settings);
      ASSERT_TRUE(face.ready);
      const int32_t polls = host.GetProgressPolls();
      face.rig->ResampleFixed(&host, face.rig.destination);
      EXPECT_TRUE(BenchSupport::SameBytes(face.rig.destination, want.rig.destination)) << workers;
      EXPECT_EQ(host.GetProgressPolls(), polls);
    }
  }
}

TEST(SphereResample, ARefusedAllocationDrawsNothing) {
  SphereSettings settings;
  settings.destWidth = settings.sourceWidth = 160;
  settings.destHeight = settings.sourceHeight = 120;
  settings.composite = 1;
  TestHost alone;
  FaceRig want(&alone, settings);
  ASSERT_TRUE(want.ready);
  want.rig->ResampleFixed(&alone, want.rig.destination);
  int32_t failures = 0, drawnWhole = 0;
  bool swept = false;
  for (int32_t skip = 0; skip < 200 && !swept; ++skip) {
    TestHost host;
    FaceRig face(&host, settings);
    ASSERT_TRUE(face.ready);
    {
      StMemoryFaults faults(skip, 1);
      face.rig->ResampleFixed(&host, face.rig.destination);
      swept = UMemoryFaults::Pending() > 0;
    }
    if (swept) break;
    ++failures;
    SCOPED_TRACE(testing::Message() << "allocation " << skip);
    if (host.CountAlerts(3) == 0 && BenchSupport::SameBytes(face.rig.destination, want.rig.destination)) {
      // The face's running row sums, asked for by the first job that needs
      // them once every job has its buffers: without them the jobs sum
      // their runs column by column, to the same bytes.
      ++drawnWhole;
      EXPECT_GE(skip, 1 + 16 * 2);
      continue;
    }
    // The refused job array and a job's refused buffers each post the
    // memory alert once; nothing is drawn.
    EXPECT_EQ(host.CountAlerts(3), 1);
    for (int32_t y = 0; y < 120; ++y) ASSERT_TRUE(face.RowIs(y, kFill)) << y;
  }
  EXPECT_TRUE(swept);
  // The job array, then each of the 16 jobs' blend buffer and area
  // resampler with its arrays; the row sums at most once.
  EXPECT_GE(failures - drawnWhole, 1 + 16 * 2);
  EXPECT_LE(drawnWhole, 1);
}
