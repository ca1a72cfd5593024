#include <gtest/gtest.h>

#include <cmath>

#include "FixedMatrix3.h"
#include "LineLighter.h"
#include "SphereRig.h"
#include "SphereSupport.h"
#include "TestHost.h"
#include "Thrown.h"
#include "UMemoryFaults.h"

namespace {

SphereSettings LitSettings() {
  SphereSettings s;
  s.Lit();
  return s;
}

}  // namespace

// ---- Light set-up

TEST(SphereSupport, AmbientAloneAt100IsNotLit) {
  SphereRig rig{SphereSettings()};
  SphereSupport& s = *rig;
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.lit, 0);
  EXPECT_EQ(s.shaded, 0);
  EXPECT_EQ(s.lightMap, nullptr);
  EXPECT_EQ(s.lighter, nullptr);
  EXPECT_EQ(s.specularCurve, nullptr);
  // No light map to write into: a LightPoint call would fault here.
  EXPECT_EQ(s.MakeFixedSphereMap(), 1);
}

TEST(SphereSupport, FrontFaceLevelsAndLighter) {
  SphereRig rig{LitSettings()};
  SphereSupport& s = *rig;
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.lit, 1);
  EXPECT_EQ(s.shaded, 1);
  ASSERT_NE(s.lighter, nullptr);
  ASSERT_NE(s.lightMap, nullptr);
  // trunc(percent x 2.565): 60 -> 153, 80 -> 205, 50 -> 128.
  EXPECT_EQ(s.lighter->ambient, 153);
  EXPECT_EQ(s.diffuseLevel, 205);
  EXPECT_EQ(s.specularLevel, 128);
  EXPECT_EQ(s.lighter->lightModel, 5);  // white diffuse and specular
  // The specular curve for exponent 3: trunc(65536 x min(1, (0.01 i)^3)).
  ASSERT_NE(s.specularCurve, nullptr);
  EXPECT_EQ(s.specularCurve[0], 0);
  EXPECT_EQ(s.specularCurve[10], 65);
  EXPECT_EQ(s.specularCurve[50], 8192);
  EXPECT_EQ(s.specularCurve[100], 65536);
  EXPECT_EQ(s.specularCurve[109], 65536);
}

TEST(SphereSupport, LighterModels) {
  struct Case {
    float diffuse, specular;
    Pix32 colour;
    SpecularApplyMode mode;
    uint8_t model;
  } cases[] = {
      {80, 0, Pix32::White, kSpecularAdd, 1},
      {80, 0, Pix32(255, 200, 255, 255), kSpecularAdd, 3},
      {0, 50, Pix32(255, 200, 255, 255), kSpecularAdd, 4},
      {80, 50, Pix32(255, 200, 255, 255), kSpecularAdd, 6},
      {80, 50, Pix32::White, kSpecularSubtract, 6},
  };
  for (const Case& c : cases) {
    SphereSettings settings;
    settings.ambient = 60.0f;
    settings.diffuse = c.diffuse;
    settings.specular = c.specular;
    settings.colour = c.colour;
    settings.mode = c.mode;
    SphereRig rig(settings);
    ASSERT_NE(rig->lighter, nullptr);
    EXPECT_EQ(rig->lighter->lightModel, c.model) << c.diffuse << " " << c.specular;
  }
}

TEST(SphereSupport, BackFaceIsLitByAmbientOnly) {
  SphereSettings settings = LitSettings();
  settings.face = kRenderBack;
  SphereRig rig(settings);
  SphereSupport& s = *rig;
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.lit, 1);
  EXPECT_EQ(s.shaded, 0);
  EXPECT_EQ(s.diffuseLevel, 0);
  EXPECT_EQ(s.specularLevel, 0);
  EXPECT_EQ(s.specularCurve, nullptr);
  ASSERT_NE(s.lighter, nullptr);
  EXPECT_EQ(s.lighter->lightModel, 0);
  EXPECT_EQ(s.lighter->ambient, 153);
  ASSERT_EQ(s.MakeFixedSphereMap(), 1);
  // No level was computed: the cleared light map stays cleared.
  const int64_t n = int64_t(s.destinationHeightPlus1) * s.destinationWidthPlus1;
  for (int64_t i = 0; i < n; ++i) {
    ASSERT_EQ(s.lightMap[i].diffuse, 0);
    ASSERT_EQ(s.lightMap[i].specular, 0);
  }
}

TEST(SphereSupport, LightPointFacingLightAndEye) {
  SphereRig rig{LitSettings()};
  SphereSupport& s = *rig;
  // The light 200 px and the eye 400 px out along the normal of the point
  // (0, 0, R): the diffuse cosine is 1 and the reflection meets the eye
  // (c = 1), so both levels are full.
  s.radius = 100.0f;
  s.lightVector = Vector3(0.0f, 0.0f, 300.0f);
  s.eyeVector = Vector3(0.0f, 0.0f, 500.0f);
  PointLightLevels l{-1, -1};
  s.LightPoint(Vector3(0.0f, 0.0f, 100.0f), &l);
  EXPECT_EQ(l.diffuse, 205);
  EXPECT_EQ(l.specular, 128);
  // The 24.8 form converts by 1/256 first.
  PointLightLevels f{-1, -1};
  s.LightPoint(Fixed24Point3{0, 0, 25600}, &f);
  EXPECT_EQ(f.diffuse, 205);
  EXPECT_EQ(f.specular, 128);
  // A point facing away from the light gets nothing.
  s.LightPoint(Vector3(0.0f, 0.0f, -100.0f), &l);
  EXPECT_EQ(l.diffuse, 0);
  EXPECT_EQ(l.specular, 0);
  // Light at 60 degrees from the normal, far away: half the diffuse level.
  s.lightVector = Vector3(1.0e6f * 0.8660254f, 0.0f, 100.0f + 1.0e6f * 0.5f);
  s.LightPoint(Vector3(0.0f, 0.0f, 100.0f), &l);
  EXPECT_EQ(l.diffuse, 102);  // trunc(205 x 0.5)
}

TEST(SphereSupport, SpecularStep) {
  int32_t curve[kSpecularCurveEntries];
  MakeSpecularCurve(curve, 3.0f);
  // c = 1.0: i = 100, f = 0, the full level.
  EXPECT_EQ(SpecularFromCurve(curve, 128, 1.0f), 128);
  EXPECT_EQ(SpecularFromCurve(curve, 513, 1.0f), 513);
  // c = 0.5: T[50] = 8192, an eighth.
  EXPECT_EQ(SpecularFromCurve(curve, 128, 0.5f), 16);
  // c = 0.505: halfway between T[50] and T[51] = 8693: (8693 + 8192) / 2 = 8442.
  EXPECT_EQ(SpecularFromCurve(curve, 256, 0.505f), 32);
  EXPECT_EQ(SpecularFromCurve(curve, 65536, 0.505f), 8442);
  // Far above 1 the curve is held at its last pair.
  EXPECT_EQ(SpecularFromCurve(curve, 128, 5.0f), 128);
  EXPECT_EQ(SpecularFromCurve(curve, 128, 1.0e9f), 128);
  EXPECT_EQ(SpecularFromCurve(curve, 128, 0.0f), 0);
}

// ---- Symmetry and the centre

TEST(SphereSupport, SymmetryModes) {
  struct Case {
    float tilt, roll, spin;
    uint8_t mode;
  } cases[] = {{0, 0, 0, 0},   {0, 0, 30, 1},   {20, 0, 0, 2},   {0, 15, 0, 3},
               {20, 15, 30, 4}, {20, 0, 30, 4}, {0, 15, 30, 4}, {20, 15, 0, 4}};
  for (const Case& c : cases) {
    SphereSettings settings;
    settings.tilt = c.tilt;
    settings.roll = c.roll;
    settings.spin = c.spin;
    SphereRig rig(settings);
    EXPECT_EQ(rig->symmetryMode, c.mode) << c.tilt << " " << c.roll << " " << c.spin;
    EXPECT_EQ(rig->symmetric, 1);
  }
  // A crop keeps the tilt's row maker but not the mirrored quarters.
  SphereSettings cropped;
  cropped.cropLeft = 10.0f;
  EXPECT_EQ(SphereRig(cropped)->symmetryMode, 4);
  cropped.tilt = 20.0f;
  EXPECT_EQ(SphereRig(cropped)->symmetryMode, 2);
  // An off-centre sphere takes the general row maker.
  SphereSettings off;
  off.offsetX = 3.0f;
  EXPECT_EQ(SphereRig(off)->symmetryMode, 4);
}

TEST(SphereSupport, NearlyCentredOnAnEvenFrameIsSymmetric) {
  SphereSettings settings;
  settings.offsetX = 0.005f;
  settings.offsetY = -0.005f;
  SphereRig rig(settings);
  EXPECT_EQ(rig->symmetric, 1);
  EXPECT_EQ(rig->subPixel, 0);
  EXPECT_EQ(rig->sphereCentre.v, 240);
  EXPECT_EQ(rig->sphereCentre.h, 360);
  // Not symmetric: an odd frame, a source of another size, an offset above
  // 0.01 pixel.
  SphereSettings odd = settings;
  odd.destWidth = 721;
  odd.sourceWidth = 721;
  EXPECT_EQ(SphereRig(odd)->symmetric, 0);
  SphereSettings other = settings;
  other.sourceHeight = 400;
  EXPECT_EQ(SphereRig(other)->symmetric, 0);
  SphereSettings farther = settings;
  farther.offsetY = 0.02f;
  EXPECT_EQ(SphereRig(farther)->symmetric, 0);
}

TEST(SphereSupport, OffCentreAtFullQualityIsNudged) {
  SphereSettings settings;
  settings.offsetX = 10.4f;
  settings.composite = 1;
  SphereRig rig(settings);
  SphereSupport& s = *rig;
  EXPECT_EQ(s.symmetric, 0);
  EXPECT_EQ(s.sphereCentre.h, 370);
  EXPECT_EQ(s.sphereCentre.v, 240);
  EXPECT_EQ(s.subPixel, 1);
  EXPECT_NEAR(s.fractionalOffsetX, 0.4f, 1e-4f);
  EXPECT_EQ(s.fractionalOffsetY, 0.0f);
  EXPECT_EQ(s.composite, 0);
  EXPECT_EQ(s.symmetryMode, 4);

  // Draft quality: the rounded centre, no nudge, composite kept.
  settings.fullQuality = 0;
  SphereRig draft(settings);
  EXPECT_EQ(draft->sphereCentre.h, 370);
  EXPECT_EQ(draft->subPixel, 0);
  EXPECT_EQ(draft->composite, 1);
  EXPECT_EQ(draft->fractionalOffsetX, 0.0f);

  // Halves round away from zero, on both sides of the frame's edge.
  SphereSettings half;
  half.offsetX = -10.5f;   // 349.5 -> 350
  half.offsetY = -260.5f;  // -20.5 -> -21
  SphereRig h(half);
  EXPECT_EQ(h->sphereCentre.h, 350);
  EXPECT_EQ(h->sphereCentre.v, -21);
  EXPECT_NEAR(h->fractionalOffsetX, -0.5f, 1e-6f);
  EXPECT_NEAR(h->fractionalOffsetY, 0.5f, 1e-6f);
  // A whole-pixel offset needs no nudge.
  SphereSettings whole;
  whole.offsetX = 7.0f;
  EXPECT_EQ(SphereRig(whole)->subPixel, 0);
}

// ---- Fixed-point forms

TEST(SphereSupport, FixedPointForms) {
  SphereSettings settings;
  settings.forcedRadius = 200.0f;
  settings.cropLeft = 10.7f;
  settings.cropTop = 4.25f;
  settings.cropRight = 700.5f;
  SphereRig rig(settings);
  SphereSupport& s = *rig;
  // trunc(1.001 x 200 x 256) = trunc(51251.2).
  EXPECT_EQ(s.sphereRadius24, 51251);
  EXPECT_EQ(s.sourceWidth24, 184320);
  EXPECT_EQ(s.halfSourceWidth24, 92160);
  EXPECT_EQ(s.sourceWidth24Minus1, 184319);
  EXPECT_EQ(s.sourceHeight24, 122880);
  EXPECT_EQ(s.sourceHeight24Minus1, 122879);
  EXPECT_EQ(s.cropRectLeft, 10);
  EXPECT_EQ(s.cropRectTop, 4);
  EXPECT_EQ(s.cropRectRight, 700);
  EXPECT_EQ(s.cropRectBottom, 480);
  EXPECT_EQ(s.cropLeft24, 2739);  // 10.7 x 256 = 2739.2
  EXPECT_EQ(s.cropTop24, 1088);
  EXPECT_EQ(s.cropRight24, 179328);
  EXPECT_EQ(s.cropWidth24, 176588);  // 689.79999 x 256
  EXPECT_EQ(s.cropHeight24, 121792);
  EXPECT_EQ(s.cropped, 1);
  // Unwrapped, a = 1: the texture starts at the crop, and the pixels per
  // radian scale by the crop's share: x (fx a + 1 - a) = x fx.
  EXPECT_EQ(s.textureLeft24, 2739);
  EXPECT_EQ(s.textureTop24, 1088);
  const SphereGeometry g(settings.sourceHeight, settings.sourceWidth, settings.amount,
                         settings.scale, settings.distance, settings.wrapping, false);
  const float fx = 689.8f / 720.0f;
  EXPECT_EQ(s.horizontalPixelsPerDegree,
            TruncToInt32(g.horizontalPixelsPerRadian * (fx * g.a + 1.0f - g.a) * 0.017453292f *
                         65536.0f));
  // Latitude start 0 at a = 1; the longitude start in 16.16 degrees.
  EXPECT_EQ(s.latitudeStart, 0);
  EXPECT_EQ(s.longitudeStart, TruncToInt32(g.longitudeStart * 57.29578f * 65536.0f));
  // The longitude facing the viewer, doubled: 2 x 180 degrees unwrapped.
  EXPECT_NEAR(double(s.mirrorLongitude), 360.0 * 65536.0, 64.0);
  EXPECT_EQ(s.wrapAtOutline, 1);
  EXPECT_EQ(s.partialWrapping, 0);
  EXPECT_EQ(s.plainWrap, 1);
}

TEST(SphereSupport, WrappingFlags) {
  struct Case {
    float amount;
    ShapeWrapping wrapping;
    uint8_t partial, outline;
  } cases[] = {{1.0f, kWrapNone, 0, 1},       {1.0f, kWrapNoneEdged, 0, 0},
               {0.5f, kWrapNone, 0, 0},       {0.5f, kWrapRepeat, 1, 0},
               {0.5f, kWrapMirror, 1, 0},     {0.5f, kWrapRepeatBoth, 1, 1},
               {0.5f, kWrapNoneEdged, 0, 0},  {1.0f, kWrapRepeat, 0, 1}};
  for (const Case& c : cases) {
    SphereSettings settings;
    settings.amount = c.amount;
    settings.wrapping = c.wrapping;
    SphereRig rig(settings);
    EXPECT_EQ(rig->partialWrapping, c.partial) << c.amount << " " << int(c.wrapping);
    EXPECT_EQ(rig->wrapAtOutline, c.outline) << c.amount << " " << int(c.wrapping);
  }
  // The mirror longitude of a wrapped texture: 2 x (90 - spin).
  SphereSettings spun;
  spun.wrapping = kWrapRepeat;
  spun.spin = 30.0f;
  EXPECT_NEAR(double(SphereRig(spun)->mirrorLongitude), 120.0 * 65536.0, 64.0);
}

// ---- Line borders

namespace {

// A small centred sphere of projected radius 5.5 on 40 x 30.
struct SmallSphere {
  explicit SmallSphere(uint8_t fullQuality, float radius = 5.5f) {
    settings.destWidth = settings.sourceWidth = 40;
    settings.destHeight = settings.sourceHeight = 30;
    settings.fullQuality = fullQuality;
    rig.reset(new SphereRig(settings));
    SphereSupport& s = **rig;
    s.projectedRadius = radius;
    s.projectedRadiusSquared = radius * radius;
    s.MakeLineborders();
  }
  const SphereLineBorder& operator[](int32_t row) const { return (*rig)->lineBorders[row]; }
  SphereSettings settings;
  std::unique_ptr<SphereRig> rig;
};

}  // namespace

TEST(SphereLineBorders, RowsAndSpans) {
  SmallSphere b(0);
  const SphereSupport& s = **b.rig;
  // Centre (15, 20): rows 15 - 5 .. trunc(15 + 5.5).
  EXPECT_EQ(s.firstSphereRow, 10);
  EXPECT_EQ(s.lastSphereRow, 20);
  struct Row {
    int32_t row, first, last, outerFirstMinus1, outerLastPlus1;
  } rows[] = {
      {15, 15, 25, 14, 26},  // w = 5.5; the centre row keeps its own span
      {14, 15, 25, 14, 26},  // d = 1, w = 5.41; outer from row 15
      {12, 16, 24, 14, 26},  // d = 3, w = 4.61; outer from row 13 (w = 5.12)
      {11, 17, 23, 15, 25},  // d = 4, w = 3.77; outer from row 12
      {10, 18, 22, 16, 24},  // d = 5, w = 2.29; outer from row 11
      {20, 18, 22, 16, 24},  // mirrored below
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.row);
    EXPECT_EQ(b[r.row].onSphere, 1);
    EXPECT_EQ(b[r.row].crosses, 1);
    EXPECT_EQ(b[r.row].edgeRow, 0);
    EXPECT_EQ(b[r.row].first, r.first);
    EXPECT_EQ(b[r.row].last, r.last);
    EXPECT_EQ(b[r.row].firstMinus1, r.first - 1);
    EXPECT_EQ(b[r.row].lastPlus1, r.last + 1);
    EXPECT_EQ(b[r.row].outerFirstMinus1, r.outerFirstMinus1);
    EXPECT_EQ(b[r.row].outerLastPlus1, r.outerLastPlus1);
  }
  // The rows just outside take their neighbour's span and have none of
  // their own.
  for (int32_t row : {9, 21}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(b[row].onSphere, 1);
    EXPECT_EQ(b[row].crosses, 0);
    EXPECT_EQ(b[row].edgeRow, 0);
    EXPECT_EQ(b[row].outerFirstMinus1, 17);
    EXPECT_EQ(b[row].firstMinus1, 23);
    EXPECT_EQ(b[row].outerLastPlus1, 24);
  }
  for (int32_t row : {0, 8, 22, 30}) EXPECT_EQ(b[row].onSphere, 0) << row;
}

TEST(SphereLineBorders, FullQualityEdges) {
  SmallSphere b(1);
  // Every row on the sphere is an edge row; the row below the last is an
  // edge row that is not on the sphere.
  for (int32_t row = 9; row <= 20; ++row) EXPECT_EQ(b[row].edgeRow, 1) << row;
  EXPECT_EQ(b[21].edgeRow, 1);
  EXPECT_EQ(b[21].onSphere, 0);
  EXPECT_EQ(b[9].onSphere, 1);
  // Row 10 over row 11: two runs around the outline.
  EXPECT_EQ(b[10].twoSpans, 1);
  EXPECT_EQ(b[10].spanStart, 16);
  EXPECT_EQ(b[10].innerStart, 18);
  EXPECT_EQ(b[10].innerEnd, 22);
  EXPECT_EQ(b[10].spanEnd, 24);
  // Row 9 (only its lower neighbour crosses): one run over row 10's span.
  EXPECT_EQ(b[9].twoSpans, 0);
  EXPECT_EQ(b[9].spanStart, 17);
  EXPECT_EQ(b[9].spanEnd, 23);
  EXPECT_EQ(b[9].innerStart, 23);
  // Row 20 over row 21 (which does not cross): one run over row 20's span.
  EXPECT_EQ(b[20].twoSpans, 0);
  EXPECT_EQ(b[20].spanStart, 17);
  EXPECT_EQ(b[20].spanEnd, 23);
  EXPECT_EQ(b[20].onSphere, 1);
}

TEST(SphereLineBorders, SingleColumnRowsMakeOneRun) {
  // Radius 2: row 13 (d = 2) spans the single column 20.
  SmallSphere b(1, 2.0f);
  EXPECT_EQ(b[13].first, 20);
  EXPECT_EQ(b[13].last, 20);
  EXPECT_EQ(b[13].twoSpans, 0);
  EXPECT_EQ(b[12].twoSpans, 0);
  // Row 13 over row 14 (19..21, w = 1.73): one run over both spans.
  EXPECT_EQ(b[14].first, 19);
  EXPECT_EQ(b[14].last, 21);
  EXPECT_EQ(b[13].spanStart, 18);
  EXPECT_EQ(b[13].spanEnd, 22);
}

TEST(SphereLineBorders, FieldsHalveTheRowsAndDoubleTheDistances) {
  TestHost host;
  host.SetFieldRendering(true);
  SphereSettings settings;
  settings.destWidth = settings.sourceWidth = 40;
  settings.destHeight = settings.sourceHeight = 30;
  settings.fullQuality = 0;
  SphereRig rig(settings, &host);
  SphereSupport& s = *rig;
  s.projectedRadius = 8.0f;
  s.projectedRadiusSquared = 64.0f;
  s.MakeLineborders();
  EXPECT_EQ(s.firstSphereRow, 11);  // 15 - trunc(4)
  EXPECT_EQ(s.lastSphereRow, 19);
  // Row 13: d = 4, w = sqrt(64 - 16) = 6.93.
  EXPECT_EQ(s.lineBorders[13].first, 14);
  EXPECT_EQ(s.lineBorders[13].last, 26);
  // Row 11: d = 8, w = 0.
  EXPECT_EQ(s.lineBorders[11].first, 20);
  EXPECT_EQ(s.lineBorders[11].last, 20);
}

TEST(SphereLineBorders, WideAndOffCentreSpheres) {
  SmallSphere wide(0, 30.0f);
  const SphereSupport& s = **wide.rig;
  EXPECT_EQ(s.firstSphereRow, 0);
  EXPECT_EQ(s.lastSphereRow, 30);
  // Symmetric: the first column is held at 0, the last at the width.
  EXPECT_EQ(wide[15].first, 0);
  EXPECT_EQ(wide[15].last, 40);
  // Off centre the first column may lie left of the frame.
  SphereSettings settings;
  settings.destWidth = settings.sourceWidth = 40;
  settings.destHeight = settings.sourceHeight = 30;
  settings.offsetX = -15.0f;
  SphereRig rig(settings);
  rig->projectedRadius = 10.0f;
  rig->projectedRadiusSquared = 100.0f;
  rig->MakeLineborders();
  EXPECT_EQ(rig->lineBorders[15].first, -5);
  EXPECT_EQ(rig->lineBorders[15].last, 15);
  EXPECT_EQ(rig->lineBorders[15].onSphere, 1);
  // A row whose span lies wholly left of the frame is not on the sphere.
  rig->sphereCentre.h = -20;
  rig->MakeLineborders();
  EXPECT_EQ(rig->lineBorders[15].onSphere, 0);
  EXPECT_EQ(rig->lineBorders[15].crosses, 0);
}

TEST(SphereLineBorders, EmptyCropMarksNoRow) {
  SphereSettings settings;
  settings.cropLeft = 300.0f;
  settings.cropRight = 300.0f;
  SphereRig rig(settings);
  EXPECT_EQ(rig->emptyCrop, 1);
  UMemoryFaults::FailNext(1);  // nothing may be allocated
  EXPECT_EQ(rig->MakeFixedSphereMap(), 1);
  EXPECT_EQ(UMemoryFaults::Pending(), 1);
  UMemoryFaults::Reset();
  for (int32_t row = 0; row <= 480; ++row) ASSERT_EQ(rig->lineBorders[row].onSphere, 0);
}

// ---- Source points

namespace {

// A support whose SphereSource reads one source pixel (256) per degree at
// angle 0, without wrapping or crop, on a 720 x 480 source.
struct SourceRig {
  explicit SourceRig(ShapeWrapping wrapping) : rig(SphereSettings()) {
    SphereSupport& s = *rig;
    s.wrapping = wrapping;
    s.latitudeStart = 0;
    s.longitudeStart = 0;
    s.verticalPixelsPerDegree = 65536;
    s.horizontalPixelsPerDegree = 65536;
  }
  // The source point of a latitude and longitude given in 24.8 pixels.
  Fixed24Point At(int32_t v24, int32_t h24) {
    FixedSPoint p{v24 * 256, h24 * 256};
    Fixed24Point out{0, 0};
    rig->SphereSource(&p, &out);
    return out;
  }
  SphereRig rig;
};

}  // namespace

TEST(SphereSource, Wrapping) {
  const int32_t W = 720 * 256, H = 480 * 256;
  struct Case {
    ShapeWrapping wrapping;
    int32_t v, h, wantV, wantH;
  } cases[] = {
      {kWrapNone, 5, W + 10, 5, W + 10},
      {kWrapNoneEdged, -5, -10, -5, -10},
      {kWrapMirror, 5, W + 10, 5, W - 11},
      {kWrapMirror, 5, -1, 5, 0},
      {kWrapMirror, 5, W - 1, 5, W - 1},
      {kWrapMirror, 5, 2 * W + 5, 5, 5},
      {kWrapRepeat, 5, -1, 5, W - 1},
      {kWrapRepeat, 5, W + 10, 5, 10},
      {kWrapRepeat, -7, -3 * W - 1, -7, W - 1},
      {kWrapRepeatBoth, -1, W, H - 1, 0},
      {kWrapRepeatBoth, H + 3, 4, 3, 4},
  };
  for (const Case& c : cases) {
    SourceRig r(c.wrapping);
    const Fixed24Point p = r.At(c.v, c.h);
    EXPECT_EQ(p.v, c.wantV) << int(c.wrapping) << " " << c.v << " " << c.h;
    EXPECT_EQ(p.h, c.wantH) << int(c.wrapping) << " " << c.v << " " << c.h;
  }
}

TEST(SphereSource, ProductsAndStarts) {
  SourceRig r(kWrapNone);
  SphereSupport& s = *r.rig;
  // Below a quarter pixel per degree the shifted product: 0.125 px per
  // degree over 10 degrees is 1.25 px.
  s.verticalPixelsPerDegree = 8192;
  s.horizontalPixelsPerDegree = 8192;
  FixedSPoint p{10 * 65536, -16};
  Fixed24Point out;
  s.SphereSource(&p, &out);
  EXPECT_EQ(out.v, 320);
  EXPECT_EQ(out.h, -1);  // (512 x -1) >> 16, toward minus infinity
  // From a quarter pixel per degree up, the whole product, truncated
  // toward zero: 0.25 px per degree over -1/65536 degree is 0.
  s.verticalPixelsPerDegree = 16384;
  p = FixedSPoint{-1, 0};
  s.SphereSource(&p, &out);
  EXPECT_EQ(out.v, 0);
  // The starts are taken off first.
  s.verticalPixelsPerDegree = 65536;
  s.horizontalPixelsPerDegree = 65536;
  s.latitudeStart = 30 * 65536;
  s.longitudeStart = 45 * 65536;
  p = FixedSPoint{40 * 65536, 50 * 65536};
  s.SphereSource(&p, &out);
  EXPECT_EQ(out.v, 10 * 256);
  EXPECT_EQ(out.h, 5 * 256);
}

TEST(SphereSource, PartialWrappingFoldsAroundNinety) {
  SourceRig r(kWrapRepeat);
  SphereSupport& s = *r.rig;
  s.partialWrapping = 1;
  s.longitudeStart = 12345;  // not read
  const int32_t half = 360 * 256;
  struct Case {
    int32_t degrees, h;
  } cases[] = {{90, half}, {100, half + 10 * 256}, {80, half - 10 * 256},
               {300, half - 150 * 256}, {-100, half + 170 * 256}};
  for (const Case& c : cases) {
    FixedSPoint p{0, c.degrees * 65536};
    Fixed24Point out;
    s.SphereSource(&p, &out);
    EXPECT_EQ(out.h, c.h) << c.degrees;
  }
}

TEST(SphereSource, CroppedAddsTheTextureOrigin) {
  SourceRig r(kWrapRepeat);
  SphereSupport& s = *r.rig;
  s.cropped = 1;
  s.cropWidth24 = 1000;
  s.cropHeight24 = 2000;
  s.textureLeft24 = 500;
  s.textureTop24 = 300;
  FixedSPoint p{7 * 256, 1005 * 256};
  Fixed24Point out;
  s.SphereSource(&p, &out);
  EXPECT_EQ(out.h, 505);  // 1005 brought into the crop width, from the crop's left
  EXPECT_EQ(out.v, 307);
  s.wrapping = kWrapRepeatBoth;
  p = FixedSPoint{2001 * 256, -1 * 256};
  s.SphereSource(&p, &out);
  EXPECT_EQ(out.v, 301);
  EXPECT_EQ(out.h, 1499);
}

// ---- Construction failures

TEST(SphereSupport, EachAllocationFailureLeavesItInvalid) {
  // In order: the support itself (its new throws), then the line borders,
  // the map and its four arrays, the light map, the two rotations, the
  // lighter, the specular curve: each of these with the memory alert.
  const int kAlerts[] = {-1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  int32_t k = 0;
  for (;; ++k) {
    TestHost host;
    SphereRig rig(LitSettings(), &host, false);
    UMemoryFaults::FailAfter(k, 1);
    const int32_t thrown = ThrownCode([&] { rig.Make(); });
    const bool failed = UMemoryFaults::Pending() == 0;
    UMemoryFaults::Reset();
    if (!failed) break;
    SCOPED_TRACE(k);
    ASSERT_LT(k, int32_t(sizeof(kAlerts) / sizeof(kAlerts[0])));
    if (kAlerts[k] < 0) {
      EXPECT_EQ(thrown, memFullErr);
      continue;
    }
    EXPECT_EQ(thrown, 0);
    EXPECT_EQ(rig->valid, 0);
    EXPECT_EQ(host.CountAlerts(3), kAlerts[k]);
  }
  EXPECT_EQ(k, 12);
}
