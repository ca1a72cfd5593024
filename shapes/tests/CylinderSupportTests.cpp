#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "CylinderSupport.h"
#include "LineLighter.h"
#include "TestHost.h"
#include "Thrown.h"
#include "UMemoryFaults.h"

namespace {

// The settings of one face pass; the defaults are an upright, unlit
// cylinder of a 720 x 480 face on a 720 x 480 destination.
struct Settings {
  int16_t destWidth = 720, destHeight = 480;
  int16_t sourceWidth = 720, sourceHeight = 480;
  ShapeWrapping wrapping = kWrapNone;
  float tumble = 0.0f, spin = 0.0f, scaleX = 1.0f, scaleY = 1.0f;
  float perspective = 0.0f, curvature = 1.0f;
  RenderFace face = kRenderFront;
  float axisOffset = 0.0f;
  float ambient = 100.0f, diffuse = 0.0f, specular = 0.0f;
  Pix32 colour = Pix32::White;
  float lightX = 300.0f, lightY = 200.0f, lightZ = 400.0f, shininess = 8.0f;
  SpecularApplyMode mode = kSpecularAdd;
  float offsetX = 0.0f, offsetY = 0.0f;
  float cropLeft = 0.0f, cropTop = 0.0f, cropRight = -1.0f, cropBottom = -1.0f;  // -1: the source's
  uint8_t composite = 1;
  float zAngle = 0.0f;
  uint8_t best = 1;
  uint8_t fields = 0;
};

// The worlds, the sampler and the support of one pass.
struct Rig {
  // make false leaves the support to Make (for fault injection).
  explicit Rig(const Settings& inSettings, TestHost* inHost = nullptr, bool make = true)
      : settings(inSettings),
        source(ShortRect{0, 0, settings.sourceHeight, settings.sourceWidth}),
        destination(ShortRect{0, 0, settings.destHeight, settings.destWidth}),
        sampler(source, settings.sourceHeight, settings.sourceWidth, settings.fields, kFilterArea),
        host(inHost != nullptr ? inHost : &ownHost) {
    if (make) Make();
  }
  void Make() {
    const Settings& s = settings;
    ShortPoint centre;
    centre.v = int16_t(s.destHeight / 2);
    centre.h = int16_t(s.destWidth / 2);
    support.reset(new CylinderSupport(
        host, &sampler, centre, s.best, source, destination, s.wrapping, s.tumble, s.spin,
        s.scaleX, s.scaleY, s.perspective, s.curvature, 0, s.face, s.axisOffset, s.ambient,
        s.diffuse, s.specular, s.colour, s.lightX, s.lightY, s.lightZ, s.shininess, s.mode, 1,
        s.offsetX, s.offsetY, kFilterArea, s.cropLeft, s.cropTop,
        s.cropRight < 0 ? float(s.sourceWidth) : s.cropRight,
        s.cropBottom < 0 ? float(s.sourceHeight) : s.cropBottom, s.composite, 255, s.zAngle));
  }
  // The renderer's set-up steps up to the filled map; false when a step
  // left the support invalid or the process not ready.
  bool Prepare() {
    CylinderSupport& c = *support;
    if (!c.valid) return false;
    c.MakeFixedCylinderGeometry(false);
    c.MakeCylinderLight();
    if (!c.valid) return false;
    if (c.tumbleAngle != 0.0f) c.MakeTumbleCylinderMapEdges();
    CylinderGeometryProcess process(host, support.get());
    process.Process();
    return process.IsReady();
  }
  CylinderSupport& operator*() { return *support; }
  CylinderSupport* operator->() { return support.get(); }

  Settings settings;
  TestHost ownHost;
  PixWorld source;
  PixWorld destination;
  FilterUtil sampler;
  TestHost* host;
  std::unique_ptr<CylinderSupport> support;
};

template <typename T>
std::vector<T> Copy(const T* p, int32_t n) {
  return p == nullptr ? std::vector<T>() : std::vector<T>(p, p + n);
}

// Everything a map build writes, for comparing two builds entry by entry.
struct MapImage {
  explicit MapImage(const CylinderSupport& s) {
    const FixedDistortionMap& m = *s.map;
    const int32_t n = m.lines;
    for (int32_t i = 0; i < m.lines * m.width; ++i) {
      points.push_back(m.points[i].v);
      points.push_back(m.points[i].h);
    }
    for (const int32_t* a : {m.firstColumn, m.lastColumn, m.fillFrom, m.fillTo, m.leftPin,
                             m.rightPin, m.leftCoverage, m.rightCoverage, m.leftEdge24,
                             m.rightEdge24}) {
      const std::vector<int32_t> v = Copy(a, n);
      rows.insert(rows.end(), v.begin(), v.end());
    }
    edgeX = Copy(m.edgeX, n);
    flags = Copy(m.lineValid, n);
    const std::vector<uint8_t> active = Copy(m.rowActive, n);
    flags.insert(flags.end(), active.begin(), active.end());
    if (s.lightLevels != nullptr) {
      for (int32_t i = 0; i < m.lines * m.width; ++i) {
        levels.push_back(s.lightLevels[i].diffuse);
        levels.push_back(s.lightLevels[i].specular);
      }
    }
  }
  std::vector<int32_t> points, rows, levels;
  std::vector<float> edgeX;
  std::vector<uint8_t> flags;
};

bool operator==(const MapImage& a, const MapImage& b) {
  return a.points == b.points && a.rows == b.rows && a.levels == b.levels &&
         std::memcmp(a.edgeX.data(), b.edgeX.data(), a.edgeX.size() * sizeof(float)) == 0 &&
         a.edgeX.size() == b.edgeX.size() && a.flags == b.flags;
}

}  // namespace

// ---- Fixed-point helpers

TEST(CylinderFixedPoint, Fixed24TimesFixed20) {
  EXPECT_EQ(Fixed24TimesFixed20(0, 123456), 0);
  EXPECT_EQ(Fixed24TimesFixed20(0, -7), 0);
  // The integer form: ((a >> 4) x b) >> 8.
  EXPECT_EQ(Fixed24TimesFixed20(4096, 4096), 4096);      // 16 px x 1.0
  EXPECT_EQ(Fixed24TimesFixed20(-4096, 2048), -2048);    // x 0.5
  EXPECT_EQ(Fixed24TimesFixed20(262143, 4096), 262128);  // the low 4 bits go
  EXPECT_EQ(Fixed24TimesFixed20(-17, 4096), -32);        // arithmetic shifts
  // From 2^18 on, single precision: the low bits stay.
  EXPECT_EQ(Fixed24TimesFixed20(262144, 4096), 262144);
  EXPECT_EQ(Fixed24TimesFixed20(262145, 4096), 262145);
  EXPECT_EQ(Fixed24TimesFixed20(-262145, 4096), -262145);
  // Products of 8388608 and more are held at 8388607.
  EXPECT_EQ(Fixed24TimesFixed20(8388608, 4096), 8388607);
  EXPECT_EQ(Fixed24TimesFixed20(8388607, 4096), 8388607);
  EXPECT_EQ(Fixed24TimesFixed20(1 << 30, 409600), 8388607);
  EXPECT_EQ(Fixed24TimesFixed20(-8388608, 4096), -8388607);
  EXPECT_EQ(Fixed24TimesFixed20(INT32_MIN, 409600), -8388607);
}

TEST(CylinderFixedPoint, WrappedSignRange) {
  // 3 pi, pi, -pi and 2 pi of the module's constants (3 pi as 3 x 205887).
  EXPECT_EQ(WrappedSignRange(617661, 205887, -205887, 411774), 205887);
  EXPECT_EQ(WrappedSignRange(3 * kFixedPi, kFixedPi, -kFixedPi, kFixedTwoPi), kFixedPi);
  EXPECT_EQ(WrappedSignRange(205888, 205887, -205887, 411774), 205888 - 411774);
  EXPECT_EQ(WrappedSignRange(-205888, 205887, -205887, 411774), -205888 + 411774);
  EXPECT_EQ(WrappedSignRange(-205887, 205887, -205887, 411774), -205887);
  EXPECT_EQ(WrappedSignRange(100, 205887, -205887, 411774), 100);
  // Many steps at once, as one step at a time would give.
  EXPECT_EQ(WrappedSignRange(100 + 1000 * 411774, 205887, -205887, 411774), 100);
  EXPECT_EQ(WrappedSignRange(INT32_MIN, 205887, -205887, 411774),
            int32_t((int64_t(INT32_MIN) % 411774 + 411774 + 205887) % 411774 - 205887));
  EXPECT_EQ(WrappedSignRange(5, 1, -1, 0), 5);  // no step leaves v
}

TEST(CylinderFixedPoint, ScaleBy16AndArcSine) {
  EXPECT_EQ(ScaleBy16(256, 65536), 256);
  EXPECT_EQ(ScaleBy16(256, 32768), 128);
  EXPECT_EQ(ScaleBy16(-1000, 65536 / 4), -250);
  EXPECT_EQ(ScaleBy16(524287, 65536), 524287);
  // From 2^19 on: trunc(t x (a / 65536)).
  EXPECT_EQ(ScaleBy16(524288, 49152), 393216);
  EXPECT_EQ(ScaleBy16(-1048576, 49152), -786432);
  // At and beyond the radius: +-pi/2.
  EXPECT_EQ(FixedArcSinOfRatio(1000, 1000), 102943);
  EXPECT_EQ(FixedArcSinOfRatio(1500, 1000), 102943);
  EXPECT_EQ(FixedArcSinOfRatio(-1000, 1000), -102943);
  EXPECT_EQ(FixedArcSinOfRatio(5, 0), 102943);
  EXPECT_EQ(FixedArcSinOfRatio(0, 1000), 0);
  // asin(0.5) = 0.5236 rad.
  EXPECT_NEAR(FixedArcSinOfRatio(500, 1000) / 65536.0, std::asin(0.5), 0.002);
  EXPECT_NEAR(FixedArcSinOfRatio(-300, 1000) / 65536.0, std::asin(-0.3), 0.002);
}

// ---- Construction

TEST(CylinderSupport, SmallCentreOffsetsAreCentred) {
  for (float off : {0.004f, -0.01f, 0.0f}) {
    Settings s;
    s.destWidth = 721;  // odd: the given centre is 360, the rounded one 361
    s.offsetX = off;
    s.offsetY = -off;
    Rig rig(s);
    SCOPED_TRACE(off);
    EXPECT_EQ(rig->valid, 1);
    EXPECT_EQ(rig->centred, 1);
    EXPECT_EQ(rig->centreColumn, 360);
    EXPECT_EQ(rig->centreRow, 240);
    EXPECT_EQ(rig->nudge, 0);
    EXPECT_EQ(rig->composite, 1);
  }
  Settings s;
  s.offsetX = 0.02f;
  Rig rig(s);
  EXPECT_EQ(rig->centred, 0);
  EXPECT_EQ(rig->centreColumn, 360);
}

TEST(CylinderSupport, ACentreOffTheGridNudgesOnlyAtBestQuality) {
  for (uint8_t best : {1, 0}) {
    Settings s;
    s.best = best;
    s.offsetX = 10.3f;
    s.offsetY = -20.5f;  // 219.5 rounds away from zero to 220
    Rig rig(s);
    SCOPED_TRACE(int(best));
    EXPECT_EQ(rig->centreColumn, 370);
    EXPECT_EQ(rig->centreRow, 220);
    EXPECT_EQ(rig->nudge, best);
    EXPECT_EQ(rig->composite, best ? 0 : 1);
    if (best) {
      EXPECT_NEAR(rig->subPixelColumnOffset, 0.3f, 1e-4);
      EXPECT_NEAR(rig->subPixelRowOffset, -0.5f, 1e-4);
      EXPECT_NEAR(rig->exactCentreColumn, 370.3f, 1e-3);
    } else {
      EXPECT_EQ(rig->subPixelColumnOffset, 0.0f);
      EXPECT_EQ(rig->exactCentreColumn, 370.0f);
      EXPECT_EQ(rig->exactCentreRow, 220.0f);
    }
  }
  // A whole-pixel offset needs no nudge.
  Settings s;
  s.offsetX = 12.0f;
  Rig rig(s);
  EXPECT_EQ(rig->nudge, 0);
  EXPECT_EQ(rig->composite, 1);
  EXPECT_EQ(rig->centreColumn, 372);
}

TEST(CylinderSupport, AZAngleMapsTheTurnedDestinationsBox) {
  Settings s;
  s.zAngle = 90.0f;
  s.lightX = 460.0f;  // 100 right of the centre
  s.lightY = 240.0f;
  Rig rig(s);
  ASSERT_EQ(rig->valid, 1);
  // The turned box is 720 high and 480 wide, 3 more on each side, plus one.
  EXPECT_NEAR(rig->mapRows, 727, 1);
  EXPECT_NEAR(rig->mapRowLength, 487, 1);
  ASSERT_NE(rig->rotationWorld, nullptr);
  EXPECT_EQ(rig->rotationWorld->Height() + 1, rig->mapRows);
  EXPECT_EQ(rig->rotationWorld->Width() + 1, rig->mapRowLength);
  EXPECT_EQ(rig->savedCentreColumn, 360);
  EXPECT_EQ(rig->savedCentreRow, 240);
  EXPECT_EQ(rig->centreColumn, 360 - rig->boxLeft);
  EXPECT_EQ(rig->centreRow, 240 - rig->boxTop);
  EXPECT_NEAR(rig->boxLeft, 360 - 240 - 3, 1);
  EXPECT_NEAR(rig->boxTop, 240 - 360 - 3, 1);
  EXPECT_EQ(rig->composite, 0);
  // The light turns with it: 100 right becomes 100 down.
  EXPECT_NEAR(rig->lightX, float(rig->centreColumn), 1e-3);
  EXPECT_NEAR(rig->lightY, float(rig->centreRow) + 100.0f, 1e-3);
  // Without a Z angle the map is the destination's, one larger each way.
  Rig flat{Settings()};
  EXPECT_EQ(flat->mapRows, 481);
  EXPECT_EQ(flat->mapRowLength, 721);
  EXPECT_EQ(flat->lastMapColumn, 720);
  EXPECT_EQ(flat->rotationWorld, nullptr);
}

TEST(CylinderSupport, SpinWrapsIntoOneTurn) {
  const struct {
    float spin, degrees;
  } cases[] = {{-90.0f, 269.99f}, {360.0f, 0.0f}, {450.0f, 90.0f}, {-360.0f, 359.99f},
               {30.0f, 30.0f}};
  for (const auto& c : cases) {
    Settings s;
    s.spin = c.spin;
    Rig rig(s);
    SCOPED_TRACE(c.spin);
    EXPECT_NEAR(rig->spinDegrees, c.degrees, 1e-3);
    EXPECT_NEAR(rig->spinRadians, c.degrees * 3.14159265f / 180.0f, 1e-5);
    EXPECT_EQ(rig->spin16, int32_t(rig->spinRadians * 65536.0f));
  }
}

TEST(CylinderSupport, CropCurvatureAndWrapModes) {
  // Curvature 0.5 without wrapping widens the used crop halfway toward the
  // whole source.
  Settings s;
  s.curvature = 0.5f;
  s.cropLeft = 100.0f;
  s.cropRight = 500.0f;
  s.cropTop = 40.0f;
  s.cropBottom = 440.0f;
  Rig rig(s);
  EXPECT_FLOAT_EQ(rig->effectiveLeft, 50.0f);
  EXPECT_FLOAT_EQ(rig->effectiveRight, 250.0f + 360.0f);
  EXPECT_FLOAT_EQ(rig->effectiveTop, 20.0f);
  EXPECT_FLOAT_EQ(rig->effectiveBottom, 220.0f + 240.0f);
  EXPECT_EQ(rig->cropped, 1);
  EXPECT_FLOAT_EQ(rig->sourceCentreColumn, 330.0f);
  EXPECT_EQ(rig->cropLeft24, 50 * 256);
  EXPECT_EQ(rig->cropWidth24, 400 * 256);
  EXPECT_EQ(rig->cropOffset24, 280 * 256);
  EXPECT_FLOAT_EQ(rig->usedFraction, 560.0f / 720.0f);
  // With wrapping the crop stands.
  s.wrapping = kWrapRepeat;
  Rig wrapped(s);
  EXPECT_FLOAT_EQ(wrapped->effectiveLeft, 100.0f);
  EXPECT_FLOAT_EQ(wrapped->sourceCentreColumn, 300.0f);
  // The whole source is not cropped: its centre is the source's.
  Rig whole{Settings()};
  EXPECT_EQ(whole->cropped, 0);
  EXPECT_EQ(whole->sourceCentreX24, 360 * 256);
  EXPECT_EQ(whole->sourceCentreY24, 240 * 256);
  EXPECT_EQ(whole->inverseScaleY, 4096);
  EXPECT_EQ(whole->sourceRowUpperLimit, int32_t(480 * 3.5 * 256));
  EXPECT_EQ(whole->sourceRowLowerLimit, int32_t(480 * -2.5 * 256));

  const struct {
    float curvature;
    ShapeWrapping wrapping;
    uint8_t horizontal, vertical;
  } modes[] = {{1.0f, kWrapNone, 1, 2},      {1.0f, kWrapNoneEdged, 0, 3},
               {1.0f, kWrapRepeat, 1, 2},    {1.0f, kWrapMirror, 0, 2},
               {1.0f, kWrapRepeatBoth, 3, 2}, {0.5f, kWrapNone, 0, 3},
               {0.5f, kWrapRepeat, 1, 2},    {0.5f, kWrapMirror, 1, 2},
               {0.5f, kWrapRepeatBoth, 0, 3}};
  for (const auto& m : modes) {
    Settings w;
    w.curvature = m.curvature;
    w.wrapping = m.wrapping;
    Rig r(w);
    SCOPED_TRACE(testing::Message() << m.curvature << " " << int(m.wrapping));
    EXPECT_EQ(r->horizontalWrapMode, m.horizontal);
    EXPECT_EQ(r->verticalTestMode, m.vertical);
  }
}

TEST(CylinderSupport, FieldsDoubleTheRowQuantities) {
  Settings s;
  s.fields = 1;
  s.destHeight = 240;
  s.axisOffset = 10.0f;
  s.scaleY = 1.25f;
  Rig rig(s);
  EXPECT_EQ(rig->fieldRendering, 1);
  EXPECT_EQ(rig->centreRow, 120);
  EXPECT_FLOAT_EQ(rig->centre.v, 240.0f);
  EXPECT_FLOAT_EQ(rig->centreRowFloat, 240.0f);
  EXPECT_FLOAT_EQ(rig->axisOffsetRows, 20.0f);
  EXPECT_EQ(rig->axisOffset24, 20 * 256);
  EXPECT_FLOAT_EQ(rig->scaleYRows, 2.5f);
  EXPECT_EQ(rig->inverseScaleY, int32_t(65536.0f / 2.5f) >> 4);
  EXPECT_EQ(rig->sourceRowUpperLimit, 2 * int32_t(480 * 3.5 * 256));
}

// ---- Geometry

TEST(CylinderSupport, GeometryFromTheRadiusAndThePerspective) {
  Settings s;
  s.sourceWidth = 400;
  s.scaleX = 1.5f;
  s.curvature = 0.8f;
  s.perspective = 0.5f;
  s.tumble = 20.0f;
  s.spin = 45.0f;
  Rig rig(s);
  rig->MakeFixedCylinderGeometry(true);
  const float R = 400.0f * 1.5f * 0.31830987f / 0.8f;
  EXPECT_FLOAT_EQ(rig->cylinderRadius, R);
  EXPECT_EQ(rig->cylinderRadius24, int32_t(R * 256.0f));
  EXPECT_FLOAT_EQ(rig->sourceRadius, R / 1.5f * 0.6f);  // no wrapping: x (1 - c / 2)
  EXPECT_FLOAT_EQ(rig->arcFactor, 0.2f * 0.9672f + 0.8f);
  const float p = std::exp(0.9f * 0.5f) * 0.03125f;
  EXPECT_FLOAT_EQ(rig->perspective, p);
  const float E = (std::exp(1.25f * p) + 0.25f) * R / 1.5f;
  EXPECT_FLOAT_EQ(rig->viewDistance, E);
  const float c = std::cos(20.0f * 3.14159265f / 180.0f);
  const float sn = std::sin(20.0f * 3.14159265f / 180.0f);
  EXPECT_NEAR(rig->axisTerm, E * E * c * c, 1e-3f * E * E);
  EXPECT_NEAR(rig->constantTerm, E * E * c * c - R * R, 1e-3f * E * E);
  EXPECT_NEAR(rig->sinSquared, sn * sn, 1e-6);
  EXPECT_EQ(rig->cosTumble16, int32_t(c * 65536.0f));
  EXPECT_EQ(rig->partialCurl, 1);
  const float used = R / 1.5f * 0.6f;  // the whole source: used fraction 1
  EXPECT_EQ(rig->pixelsPerRadian, int32_t(used / rig->arcFactor * 256.0f) >> 4);
  EXPECT_EQ(rig->angleLimit, int32_t(400.0f * rig->arcFactor / used * 65536.0f));
  EXPECT_EQ(rig->lowerAngleLimit, -rig->angleLimit);
  EXPECT_EQ(rig->angleSpan, 2 * rig->angleLimit);
  EXPECT_NEAR(rig->spinOffset, used * (3.14159265f / 4) / rig->arcFactor * 256.0f, 2);
  // Constants only: no tables filled.
  EXPECT_EQ(rig->distanceTableLength, 0);
}

TEST(CylinderSupport, DistanceTablesFromAnOutsideCentre) {
  // 100 map columns, the centre at column -10: distances 10 to 109.
  Settings s;
  s.destWidth = 99;
  s.sourceWidth = 99;
  s.offsetX = -59.5f;
  s.tumble = 10.0f;
  Rig rig(s);
  ASSERT_EQ(rig->centreColumn, -10);
  ASSERT_EQ(rig->mapRowLength, 100);
  rig->MakeFixedCylinderGeometry(false);
  ASSERT_EQ(rig->valid, 1);
  EXPECT_EQ(rig->distanceTableLength, 100);
  const float D2c2 = rig->viewDistance * rig->viewDistance * rig->cosTumble * rig->cosTumble;
  for (int32_t i = 0; i < 100; ++i) {
    const float d = float(10 + i);
    EXPECT_NEAR(rig->linearCoeff[i], 2.0f * D2c2 / d, 1e-4f * D2c2 / d) << i;
    EXPECT_NEAR(rig->rowCoeff[i], rig->sinTumble * rig->sinTumble / (d * d), 1e-9) << i;
    EXPECT_NEAR(rig->axisCoeff[i], D2c2 / (d * d), 1e-4f * D2c2 / (d * d)) << i;
  }
  // A centre inside: distance 0 holds the sentinel and nothing else.
  Rig inside{Settings()};
  inside->MakeFixedCylinderGeometry(false);
  EXPECT_EQ(inside->distanceTableLength, 361);  // max(721 - 360, 361)
  EXPECT_EQ(inside->rowCoeff[0], 12345679.0f);
  EXPECT_EQ(inside->linearCoeff[0], 0.0f);
  EXPECT_EQ(inside->axisCoeff[0], 0.0f);
  EXPECT_GT(inside->linearCoeff[1], 0.0f);
  // A centre past the right edge: column 99 at distance 11.
  Settings r;
  r.destWidth = 99;
  r.sourceWidth = 99;
  r.offsetX = 60.5f;  // 49.5 + 60.5 = 110
  r.tumble = 10.0f;
  Rig right(r);
  ASSERT_EQ(right->centreColumn, 110);
  right->MakeFixedCylinderGeometry(false);
  EXPECT_EQ(right->distanceTableLength, 100);
  const float rD2c2 = right->axisTerm;
  EXPECT_NEAR(right->axisCoeff[0], rD2c2 / 121.0f, 1e-4f * rD2c2 / 121.0f);
  EXPECT_NEAR(right->axisCoeff[99], rD2c2 / (110.0f * 110.0f), 1e-4f * rD2c2 / 12100.0f);
}

// ---- Light set-up

TEST(CylinderSupport, LightSetUpChoosesTheLighter) {
  {
    Rig rig{Settings()};  // ambient 100, diffuse 0, specular 0
    rig->MakeFixedCylinderGeometry(false);
    rig->MakeCylinderLight();
    EXPECT_EQ(rig->valid, 1);
    EXPECT_EQ(rig->hasLight, 0);
    EXPECT_EQ(rig->pointLighting, 0);
    EXPECT_EQ(rig->light, nullptr);
    EXPECT_EQ(rig->lightLevels, nullptr);
    EXPECT_EQ(rig->lineLighter, nullptr);
  }
  {
    Settings s;
    s.ambient = 60.0f;
    Rig rig(s);
    rig->MakeFixedCylinderGeometry(false);
    rig->MakeCylinderLight();
    EXPECT_EQ(rig->hasLight, 1);
    EXPECT_EQ(rig->pointLighting, 0);
    EXPECT_EQ(rig->lightLevels, nullptr);
    ASSERT_NE(rig->lineLighter, nullptr);
    EXPECT_EQ(rig->lineLighter->lightModel, 0);
    EXPECT_EQ(rig->lineLighter->ambient, 153);  // trunc(60 x 2.565)
  }
  const struct {
    Pix32 colour;
    float diffuse, specular;
    SpecularApplyMode mode;
    RenderFace face;
    uint8_t model;
  } cases[] = {
      {Pix32::White, 50.0f, 40.0f, kSpecularAdd, kRenderFront, 5},
      {Pix32(255, 255, 200, 255), 50.0f, 40.0f, kSpecularAdd, kRenderFront, 6},
      {Pix32::White, 50.0f, 40.0f, kSpecularSubtract, kRenderFront, 6},
      {Pix32::White, 50.0f, 40.0f, SpecularApplyMode(2), kRenderFront, 5},  // 2 adds
      {Pix32::White, 50.0f, 0.0f, kSpecularAdd, kRenderFront, 1},
      {Pix32(255, 0, 255, 255), 0.0f, 40.0f, kSpecularAdd, kRenderFront, 4},
      {Pix32(255, 0, 255, 255), 50.0f, 40.0f, kSpecularAdd, kRenderBack, 0},  // no levels inside
  };
  for (const auto& c : cases) {
    Settings s;
    s.ambient = 80.0f;
    s.diffuse = c.diffuse;
    s.specular = c.specular;
    s.colour = c.colour;
    s.mode = c.mode;
    s.face = c.face;
    Rig rig(s);
    rig->MakeFixedCylinderGeometry(false);
    rig->MakeCylinderLight();
    SCOPED_TRACE(int(c.model));
    ASSERT_EQ(rig->valid, 1);
    EXPECT_EQ(rig->pointLighting, 1);
    ASSERT_NE(rig->lightLevels, nullptr);
    ASSERT_NE(rig->light, nullptr);
    ASSERT_NE(rig->lineLighter, nullptr);
    EXPECT_EQ(rig->lineLighter->lightModel, c.model);
    EXPECT_EQ(rig->lineLighter->subtractSpecular, c.mode == kSpecularSubtract ? 1 : 0);
    EXPECT_EQ(rig->light->mRadius, rig->cylinderRadius);
  }
}

// ---- Tumbled rows

TEST(CylinderSupport, ASilhouetteTermOfZeroOrLessShowsOnlyTheInside) {
  for (RenderFace face : {kRenderFront, kRenderBack}) {
    Settings s;
    s.tumble = 89.0f;  // the eye looks almost along the axis
    s.face = face;
    Rig rig(s);
    rig->MakeFixedCylinderGeometry(false);
    ASSERT_LE(rig->constantTerm, 0.0f);
    rig->MakeTumbleCylinderMapEdges();
    const FixedDistortionMap& m = *rig->map;
    int32_t lo = 0, hi = rig->mapRows;
    if (face == kRenderBack) rig->MakeTumbleCylinderLimits(lo, hi);
    int32_t inRange = 0;
    for (int32_t r = 0; r < m.lines; ++r) {
      SCOPED_TRACE(testing::Message() << "face " << int(face) << " row " << r);
      const bool in = r >= lo && r <= hi;
      inRange += in;
      // A valid row loses its flag in the joining pass only when the next
      // row is out of range.
      const bool lastInRange = r == hi && hi < m.lines - 1;
      EXPECT_EQ(m.lineValid[r], in && face == kRenderBack && !lastInRange ? 1 : 0);
      EXPECT_EQ(m.rowActive[r], in && face == kRenderBack ? 1 : 0);
      if (!in) continue;
      EXPECT_EQ(m.firstColumn[r], 0);
      EXPECT_EQ(m.lastColumn[r], 720);
      EXPECT_EQ(m.leftPin[r], -1);
      EXPECT_EQ(m.rightPin[r], -1);
      EXPECT_EQ(m.leftEdge24[r], -9999999);
      EXPECT_EQ(m.rightEdge24[r], 9999999);
    }
    EXPECT_GT(inRange, 100);
  }
}

TEST(CylinderSupport, TumbledEdgesFollowTheSilhouette) {
  Settings s;
  s.tumble = 30.0f;
  s.scaleX = 0.5f;
  s.scaleY = 0.5f;
  Rig rig(s);
  rig->MakeFixedCylinderGeometry(false);
  rig->MakeTumbleCylinderMapEdges();
  const FixedDistortionMap& m = *rig->map;
  const CylinderSupport& c = *rig;
  int32_t valid = 0;
  for (int32_t r = 0; r < m.lines; ++r) {
    if (!m.rowActive[r]) continue;
    SCOPED_TRACE(r);
    // The row's half width from the quadratic's discriminant, in double.
    const double y = r - c.centreRow;
    const double E = c.viewDistance, sn = c.sinTumble, cs = c.cosTumble;
    const double K = c.constantTerm, R2 = c.cylinderRadiusSquared, P = c.axisTerm;
    const double u = y * E * sn * cs;
    const double D = (u * u + 2 * P * u) - ((2 * u + y * y * sn * sn) * K - R2 * P);
    const double half = D > 0 ? std::sqrt(D / K) : 0.0;
    const double left = c.centreColumn - half, right = c.centreColumn + half;
    EXPECT_NEAR(m.edgeX[r], left, 0.01);
    const int32_t leftColumn = int32_t(std::floor(left)) + (left - std::floor(left) > 0.99 ? 1 : 0);
    EXPECT_EQ(m.firstColumn[r], std::max(leftColumn, 0));
    EXPECT_EQ(m.lastColumn[r], std::min(int32_t(std::ceil(right)), 720));
    if (leftColumn >= 0 && leftColumn <= 720) {
      EXPECT_EQ(m.leftPin[r], leftColumn);
      EXPECT_NEAR(m.leftCoverage[r], std::min(255.0, (leftColumn + 1 - left) * 256), 1.0);
    } else {
      EXPECT_EQ(m.leftPin[r], -1);
    }
    EXPECT_EQ(m.fillFrom[r] <= m.firstColumn[r], true);
    valid += m.lineValid[r];
  }
  EXPECT_GT(valid, 100);
  // Rows above the top end and below the bottom one are left out.
  EXPECT_EQ(m.rowActive[0] + m.rowActive[m.lines - 1], 0);
}

TEST(CylinderSupport, TheJoiningPassDropsARowWhoseNextRowShowsNothing) {
  Settings s;
  s.tumble = 30.0f;
  s.scaleX = 0.5f;
  s.scaleY = 0.5f;
  Rig rig(s);
  rig->MakeFixedCylinderGeometry(false);
  rig->MakeTumbleCylinderMapEdges();
  const FixedDistortionMap& m = *rig->map;
  // The last active row is the last row its own edges allow; it is dropped
  // because the row below is out of range, and the fill spans reach the row
  // above's columns.
  int32_t last = -1;
  for (int32_t r = 0; r < m.lines; ++r)
    if (m.rowActive[r]) last = r;
  ASSERT_GT(last, 0);
  EXPECT_EQ(m.rowActive[last], 1);
  EXPECT_EQ(m.lineValid[last], 0);
  for (int32_t r = 1; r < last; ++r) {
    if (!m.lineValid[r - 1] || !m.rowActive[r]) continue;
    EXPECT_LE(m.fillFrom[r], std::min(m.firstColumn[r], m.firstColumn[r - 1])) << r;
    EXPECT_GE(m.fillTo[r], std::max(m.lastColumn[r], m.lastColumn[r - 1])) << r;
  }
}

TEST(CylinderSupport, TumbledRowsFillTheirSpanFromTheOutermostPoints) {
  // Tipped one way the silhouette widens downward, the other way upward;
  // a row whose row above is wider fills out to its columns.
  int32_t filled = 0;
  for (float tumble : {35.0f, -35.0f}) {
    Settings s;
    s.tumble = tumble;
    s.scaleX = 0.5f;
    s.scaleY = 0.5f;
    s.diffuse = 70.0f;
    s.specular = 30.0f;
    Rig rig(s);
    ASSERT_TRUE(rig.Prepare());
    const CylinderSupport& c = *rig;
    const FixedDistortionMap& m = *c.map;
    auto same = [&](int32_t r, int32_t a, int32_t b) {
      const PointLightLevels* l = c.lightLevels + r * c.mapRowLength;
      return m.Row(r)[a].v == m.Row(r)[b].v && m.Row(r)[a].h == m.Row(r)[b].h &&
             l[a].diffuse == l[b].diffuse && l[a].specular == l[b].specular;
    };
    for (int32_t r = 0; r < m.lines; ++r) {
      if (!m.rowActive[r]) continue;
      SCOPED_TRACE(testing::Message() << "tumble " << tumble << ", row " << r);
      for (int32_t k = m.fillFrom[r]; k < m.firstColumn[r]; ++k, ++filled)
        ASSERT_TRUE(same(r, k, m.firstColumn[r])) << k;
      for (int32_t k = m.lastColumn[r] + 1; k <= m.fillTo[r]; ++k, ++filled)
        ASSERT_TRUE(same(r, k, m.lastColumn[r])) << k;
      // Two columns beyond the span nothing is written (the walk itself may
      // start one column left of the first column, at the edge's floor).
      if (m.fillFrom[r] > 1) {
        ASSERT_EQ(m.Row(r)[m.fillFrom[r] - 2].h, 0);
      }
      if (m.fillTo[r] < c.lastMapColumn - 1) {
        ASSERT_EQ(m.Row(r)[m.fillTo[r] + 2].h, 0);
      }
    }
  }
  EXPECT_GT(filled, 20);
}

TEST(CylinderSupport, RowLimitsOfAnUprightAxis) {
  // s = 0, c = 1, no offset, no roll: the ends' nearer rim points bound the
  // rows: trunc(cy + 0.99 - hD/(D - R)) - 2 and trunc(cy + hD/(D - R)) + 2.
  for (uint8_t fields : {0, 1}) {
    for (float roll : {0.0f, 15.0f}) {
      Settings s;
      s.fields = fields;
      s.destHeight = fields ? 240 : 480;
      s.zAngle = roll;
      s.scaleY = 0.5f;
      s.cropTop = 40.0f;
      s.cropBottom = 400.0f;
      Rig rig(s);
      rig->MakeFixedCylinderGeometry(true);
      ASSERT_EQ(rig->sinTumble, 0.0f);
      ASSERT_EQ(rig->cosTumble, 1.0f);
      ASSERT_GT(rig->constantTerm, 0.0f);
      const float D = rig->viewDistance, R = rig->cylinderRadius;
      const float h = 360.0f * 0.5f * (fields ? 1.0f : 0.5f);  // scale 0.5, doubled for fields
      const float cy = rig->centreRowFloat;
      const float reach = h * D / (D - R);
      const int32_t margin = roll == 0.0f ? 2 : 5;
      float top = cy + 0.99f - reach, bottom = cy + reach;
      if (fields) {
        top *= 0.5f;
        bottom *= 0.5f;
      }
      int32_t lo = -1000, hi = 100000;
      rig->MakeTumbleCylinderLimits(lo, hi);
      SCOPED_TRACE(testing::Message() << "fields " << int(fields) << " roll " << roll);
      EXPECT_EQ(lo, int32_t(top) - margin);
      EXPECT_EQ(hi, int32_t(bottom) + margin);
      // A narrower range is never widened.
      int32_t narrowLo = lo + 10, narrowHi = hi - 10;
      rig->MakeTumbleCylinderLimits(narrowLo, narrowHi);
      EXPECT_EQ(narrowLo, lo + 10);
      EXPECT_EQ(narrowHi, hi - 10);
    }
  }
}

TEST(CylinderSupport, AnEndBehindTheEyeSetsNoBound) {
  Settings s;
  s.tumble = 60.0f;
  s.perspective = 4.0f;  // the eye far enough to see the cylinder from outside
  s.scaleY = 20.0f;  // ends far along the axis: the lower end passes behind the eye
  Rig rig(s);
  rig->MakeFixedCylinderGeometry(true);
  ASSERT_GT(rig->constantTerm, 0.0f);
  const float D = rig->viewDistance, R = rig->cylinderRadius;
  const float sn = rig->sinTumble, c = rig->cosTumble;
  const float e2 = 480.0f * 0.5f * 20.0f;
  ASSERT_LE(D - e2 * sn - R * c, 0.0f);
  ASSERT_GT(D + e2 * sn - R * c, 0.0f);  // the upper end (e1 = e2 here) is in front
  int32_t lo = -100000, hi = 99999;
  rig->MakeTumbleCylinderLimits(lo, hi);
  EXPECT_EQ(hi, 99999);
  EXPECT_GT(lo, -100000);  // the upper end still bounds the top
}

// ---- Upright map lines

TEST(CylinderSupport, UprightEdgesAndPins) {
  // A centred cylinder that fits the frame: both pins, the same coverage.
  Settings s;
  s.scaleX = 0.5f;
  Rig rig(s);
  ASSERT_TRUE(rig.Prepare());
  const CylinderSupport& c = *rig;
  const FixedDistortionMap& m = *c.map;
  ASSERT_EQ(c.faceVisible, 1);
  ASSERT_EQ(c.hasEdgeColumn, 1);
  const double w = std::sqrt(double(c.cylinderRadiusSquared) * c.viewDistanceSquared / c.constantTerm);
  EXPECT_NEAR(c.leftEdgeOffset24, -w * 256, 2);
  EXPECT_NEAR(c.rightEdgeOffset24, w * 256, 2);
  for (int32_t r : {0, 100, 240, 480}) {
    SCOPED_TRACE(r);
    EXPECT_EQ(m.lineValid[r], 1);
    EXPECT_EQ(m.leftPin[r], m.firstColumn[r]);
    EXPECT_EQ(m.rightPin[r], m.lastColumn[r]);
    EXPECT_EQ(m.leftCoverage[r], m.rightCoverage[r]);
    EXPECT_EQ(m.firstColumn[r] + m.lastColumn[r], 720);  // symmetric about 360
    EXPECT_NEAR(m.firstColumn[r], 360 - w, 1.0);
  }
  // Wider than the frame: no edge column, neither pin.
  Settings wide;
  wide.scaleX = 1.2f;
  Rig big(wide);
  ASSERT_TRUE(big.Prepare());
  ASSERT_GT(big->constantTerm, 0.0f);
  EXPECT_EQ(big->hasEdgeColumn, 0);
  EXPECT_EQ(big->map->leftPin[10], -1);
  EXPECT_EQ(big->map->rightPin[10], -1);
  EXPECT_EQ(big->map->firstColumn[10], 0);
  EXPECT_EQ(big->map->lastColumn[10], 720);
  // Far to the right: the right edge lies past the frame, the left inside.
  Settings shifted;
  shifted.scaleX = 0.5f;
  shifted.offsetX = 300.0f;
  Rig off(shifted);
  ASSERT_TRUE(off.Prepare());
  EXPECT_EQ(off->hasEdgeColumn, 1);
  EXPECT_NE(off->map->leftPin[10], -1);
  EXPECT_EQ(off->map->rightPin[10], -1);
  EXPECT_EQ(off->map->lastColumn[10], 720);
}

TEST(CylinderSupport, AnUprightEdgePastNinetyNineHundredthsStartsAtTheNextColumn) {
  // Scales whose left edge falls at a fraction above 0.99 and at one below.
  int32_t checked = 0, above = 0;
  for (int32_t k = 0; k < 4000 && (above < 2 || checked < 20); ++k) {
    Settings s;
    // Radii of about 130 to 155 pixels with the eye at about 164: half
    // widths of 210 to 500.
    s.scaleX = 1.02f + 0.00005f * float(k);
    s.offsetX = 150.0f;  // the right edge lies past the frame: the left one starts the walk
    s.sourceWidth = 400;
    s.destHeight = 4;  // rows do not matter here
    Rig rig(s);
    rig->MakeFixedCylinderGeometry(false);
    const CylinderSupport& c = *rig;
    if (c.constantTerm <= 0.0f || !c.faceVisible) continue;
    const float w = std::sqrt(c.cylinderRadiusSquared * c.viewDistanceSquared / c.constantTerm);
    const float xl = float(c.centreColumn) - w;
    const float xr = float(c.centreColumn) + w;
    if (xl < 1.0f || xr < 721.0f) continue;
    const float frac = xl - std::floor(xl);
    const int32_t want = int32_t(std::floor(xl)) + (frac > 0.99f ? 1 : 0);
    EXPECT_EQ(c.firstVisibleColumn, want) << "scale " << s.scaleX << ", xl " << xl;
    ++checked;
    above += frac > 0.99f;
  }
  EXPECT_GE(above, 1);
  EXPECT_GE(checked, 20);
}

TEST(CylinderSupport, UprightColumnsMirrorAboutTheCentre) {
  for (RenderFace face : {kRenderFront, kRenderBack}) {
    Settings s;
    s.scaleX = 0.5f;
    s.face = face;
    Rig rig(s);
    ASSERT_TRUE(rig.Prepare());
    const CylinderSupport& c = *rig;
    SCOPED_TRACE(int(face));
    // The centre column's ray: Z = +R outside, -R inside.
    const CylinderColumnRecord& mid = c.columnRecords[360];
    EXPECT_NEAR(mid.z, face == kRenderFront ? c.cylinderRadius : -c.cylinderRadius, 1e-3);
    EXPECT_EQ(mid.x24, 0);
    const FixedDistortionMap& m = *c.map;
    // The centre corner of the centre row is the source's centre (front)
    // or the point half a turn round (back).
    const Fixed24Point centre = m.Row(240)[360];
    EXPECT_EQ(centre.v, c.sourceCentreY24);
    EXPECT_EQ(centre.h, face == kRenderFront ? c.sourceCentreX24
                                               : c.ColumnFromAngle(kFixedPi));
    for (int32_t r : {0, 57, 240, 400}) {
      const Fixed24Point* row = m.Row(r);
      for (int32_t k = 1; 360 - k >= m.firstColumn[r] + 1; ++k) {
        // Mirrored columns: the same row, columns on either side of the
        // source centre (the angle's sign turns).
        ASSERT_EQ(row[360 - k].v, row[360 + k].v) << r << " " << k;
        if (face == kRenderFront) {
          // (the arc length shifts the angle down first: the two sides
          // differ by a few 1/256 pixels)
          ASSERT_NEAR(row[360 - k].h + row[360 + k].h, 2 * c.sourceCentreX24, 32) << r << " " << k;
          ASSERT_LT(row[360 - k].h, row[360 - k + 1].h) << r << " " << k;
        }
      }
    }
    // Rows above the centre read rows above the source's centre.
    EXPECT_LT(m.Row(100)[360].v, c.sourceCentreY24);
    EXPECT_GT(m.Row(400)[360].v, c.sourceCentreY24);
  }
}

TEST(CylinderSupport, AnEyeInsideTheRadiusShowsOnlyTheInsideFace) {
  for (RenderFace face : {kRenderFront, kRenderBack}) {
    Settings s;
    s.scaleX = 2.0f;  // D = 1.29 R / 2: the eye is inside the cylinder
    s.face = face;
    Rig rig(s);
    ASSERT_TRUE(rig.Prepare());
    ASSERT_LE(rig->constantTerm, 0.0f);
    EXPECT_EQ(rig->faceVisible, face == kRenderBack ? 1 : 0);
    const FixedDistortionMap& m = *rig->map;
    for (int32_t r = 0; r < m.lines; ++r) {
      ASSERT_EQ(m.lineValid[r], face == kRenderBack ? 1 : 0) << r;
      if (face == kRenderFront) {
        ASSERT_EQ(m.Row(r)[5].h, 0) << r;  // nothing computed
        continue;
      }
      ASSERT_EQ(m.firstColumn[r], 0);
      ASSERT_EQ(m.lastColumn[r], 720);
      ASSERT_EQ(m.leftPin[r], -1);
      ASSERT_EQ(m.rightPin[r], -1);
    }
  }
}

// ---- Angles to source columns

TEST(CylinderSupport, ColumnsFromAnglesWrapByTheMode) {
  Rig rig{Settings()};
  CylinderSupport& c = *rig;
  // One 24.8 pixel per 16.16 radian step: 256 pixels per radian.
  c.pixelsPerRadian = 4096;
  c.spin16 = 0;
  c.sourceCentreX24 = 360 * 256;
  c.cropLeft24 = 1000;
  c.cropWidth24 = 25600;
  c.cropOffset24 = 0;
  c.partialCurl = 0;
  EXPECT_EQ(c.ArcLength(65536), 65536);
  // No wrapping across: the angle comes into -pi..pi first.
  c.wrapsAcross = 0;
  EXPECT_EQ(c.ColumnFromAngle(100 * 16), 360 * 256 + 1600);
  EXPECT_EQ(c.ColumnFromAngle(3 * kFixedPi), 360 * 256 + c.ArcLength(kFixedPi));
  c.spin16 = 800;
  EXPECT_EQ(c.ColumnFromAngle(800), 360 * 256 + 1600);
  c.spin16 = 0;
  // Mirror: one crop width is the last 1/256 pixel before the crop's right
  // edge; two widths are back at its left edge.
  c.wrapsAcross = 1;
  c.wrapping = kWrapMirror;
  EXPECT_EQ(c.ColumnFromAngle(25600), 1000 + 25599);
  EXPECT_EQ(c.ColumnFromAngle(51200), 1000);
  EXPECT_EQ(c.ColumnFromAngle(-16), 1000 + 15);
  EXPECT_EQ(c.ColumnFromAngle(1600), 1000 + 1600);
  // Repeat.
  c.wrapping = kWrapRepeat;
  EXPECT_EQ(c.ColumnFromAngle(25600), 1000);
  EXPECT_EQ(c.ColumnFromAngle(-256), 1000 + 25600 - 256);
  EXPECT_EQ(c.ColumnFromAngle(25600 * 3 + 32), 1000 + 32);
  // Unwrapped angles past pi keep going without a partial curl ...
  EXPECT_EQ(c.ColumnFromAngle(kFixedPi + 1600), 1000 + 2672);  // 207472 mod 25600
  // ... and come into -pi..pi with one: -204287 gives -204288, 512 in.
  c.partialCurl = 1;
  EXPECT_EQ(c.ColumnFromAngle(kFixedPi + 1600), 1000 + 512);
  // A crop of no width has nothing to wrap in.
  c.cropWidth24 = 0;
  EXPECT_EQ(c.ColumnFromAngle(5000), 1000);
}

TEST(CylinderSupport, PointsBehindTheAxisTakeTheFarSide) {
  Rig rig{Settings()};
  CylinderSupport& c = *rig;
  c.pixelsPerRadian = 4096;
  c.spin16 = 1600;
  c.sourceCentreX24 = 0;
  c.wrapsAcross = 0;
  c.cosTumble16 = 65536;
  c.sinTumble16 = 0;
  int32_t column = 0;
  // In front of the axis: the angle plus the spin.
  c.XYfromAngleTumbleFixed(column, 3200, Fixed24Point3{0, 0, 256});
  EXPECT_EQ(column, 4800);
  // Behind it: pi - angle, then the spin.
  c.XYfromAngleTumbleFixed(column, 3200, Fixed24Point3{0, 0, -256});
  EXPECT_EQ(column, c.ArcLength(kFixedPi - 3200 + 1600));
  // Tipped: the depth across the axis counts Y as well.
  c.cosTumble16 = 0;
  c.sinTumble16 = 65536;
  c.XYfromAngleTumbleFixed(column, 3200, Fixed24Point3{0, 256, 0});
  EXPECT_EQ(column, c.ArcLength(kFixedPi - 3200 + 1600));
  c.XYfromAngleTumbleFixed(column, 3200, Fixed24Point3{0, -256, 0});
  EXPECT_EQ(column, 4800);
}

// ---- The geometry process

TEST(CylinderSupport, ATumbledRowTheStopFallsOnStaysUnwritten) {
  Settings s;
  s.tumble = 20.0f;
  s.scaleX = 0.5f;
  TestHost host;
  // Answers 0 to the first poll, then 1.
  host.SetStopAfter(1);
  Rig rig(s, &host);
  rig->MakeFixedCylinderGeometry(false);
  rig->MakeCylinderLight();
  rig->MakeTumbleCylinderMapEdges();
  const FixedDistortionMap& m = *rig->map;
  std::vector<int32_t> polled;
  for (int32_t r = 0; r < m.lines; r += 64)
    if (m.rowActive[r]) polled.push_back(r);
  ASSERT_GE(polled.size(), 3u);
  CylinderGeometryProcess process(&host, rig.support.get());
  process.Process();
  EXPECT_TRUE(process.IsReady());
  EXPECT_EQ(host.GetProgressPolls(), int32_t(polled.size()));
  EXPECT_EQ(rig->aborted, 1);
  auto written = [&](int32_t r) {
    for (int32_t i = 0; i < m.width; ++i)
      if (m.Row(r)[i].v != 0 || m.Row(r)[i].h != 0) return true;
    return false;
  };
  // The first polled row was answered 0 and is computed; the later ones
  // stay unwritten, the rows after them are computed.
  EXPECT_TRUE(written(polled[0]));
  for (size_t k = 1; k < polled.size(); ++k) {
    EXPECT_FALSE(written(polled[k])) << polled[k];
    if (m.rowActive[polled[k] + 1]) {
      EXPECT_TRUE(written(polled[k] + 1)) << polled[k] + 1;
    }
  }
  // On the workers nobody asks.
  TestHost pooled;
  pooled.SetWorkers(2);
  pooled.SetStopAfter(0);
  Rig onPool(s, &pooled);
  EXPECT_TRUE(onPool.Prepare());
  EXPECT_EQ(pooled.GetProgressPolls(), 0);
  EXPECT_EQ(onPool->aborted, 0);
}

TEST(CylinderSupport, TheMapOnThePoolEqualsTheMapWithout) {
  const struct {
    float tumble, spin, offsetX, zAngle;
    RenderFace face;
    ShapeWrapping wrapping;
  } cases[] = {
      {0.0f, 0.0f, 0.0f, 0.0f, kRenderFront, kWrapNone},
      {0.0f, 40.0f, 37.5f, 0.0f, kRenderBack, kWrapMirror},
      {30.0f, 10.0f, 0.0f, 0.0f, kRenderFront, kWrapRepeat},
      {-30.0f, 200.0f, -80.0f, 25.0f, kRenderBack, kWrapNone},
      {150.0f, 0.0f, 0.0f, 0.0f, kRenderFront, kWrapNone},
  };
  for (const auto& c : cases) {
    Settings s;
    s.tumble = c.tumble;
    s.spin = c.spin;
    s.offsetX = c.offsetX;
    s.zAngle = c.zAngle;
    s.face = c.face;
    s.wrapping = c.wrapping;
    s.destWidth = s.sourceWidth = 360;
    s.destHeight = s.sourceHeight = 240;
    s.scaleX = 0.6f;
    s.ambient = 70.0f;
    s.diffuse = 80.0f;
    s.specular = 50.0f;
    s.colour = Pix32(255, 250, 200, 100);
    SCOPED_TRACE(testing::Message() << "tumble " << c.tumble << " spin " << c.spin);
    TestHost alone;
    Rig reference(s, &alone);
    ASSERT_TRUE(reference.Prepare());
    ASSERT_NE(reference->lightLevels, nullptr);
    const MapImage want(*reference);
    int32_t validRows = 0;
    for (int32_t r = 0; r < reference->mapRows; ++r) validRows += reference->map->lineValid[r];
    EXPECT_GT(validRows, 50);
    for (int32_t workers : {1, 2, 4}) {
      TestHost host;
      host.SetWorkers(workers);
      Rig rig(s, &host);
      ASSERT_TRUE(rig.Prepare());
      EXPECT_TRUE(MapImage(*rig) == want) << workers << " workers";
    }
  }
}

TEST(CylinderSupport, ANearlyUprightTumbleAgreesWithTheUprightMap) {
  // The tumbled solution with a tiny tumble comes to the upright one's.
  Settings s;
  s.scaleX = 0.5f;
  s.spin = 20.0f;
  Rig upright(s);
  ASSERT_TRUE(upright.Prepare());
  s.tumble = 0.001f;
  Rig tumbled(s);
  ASSERT_TRUE(tumbled.Prepare());
  const FixedDistortionMap& a = *upright->map;
  const FixedDistortionMap& b = *tumbled->map;
  int32_t compared = 0;
  for (int32_t r = 20; r < 460; r += 37) {
    ASSERT_EQ(b.rowActive[r], 1) << r;
    const int32_t from = std::max(a.firstColumn[r], b.firstColumn[r]) + 2;
    const int32_t to = std::min(a.lastColumn[r], b.lastColumn[r]) - 2;
    ASSERT_GT(to - from, 200) << r;
    for (int32_t col = from; col <= to; ++col) {
      ASSERT_NEAR(a.Row(r)[col].h, b.Row(r)[col].h, 128) << r << " " << col;
      ASSERT_NEAR(a.Row(r)[col].v, b.Row(r)[col].v, 128) << r << " " << col;
      ++compared;
    }
  }
  EXPECT_GT(compared, 2000);
}

TEST(CylinderSupport, LightLevelsFollowTheNormal) {
  Settings s;
  s.scaleX = 0.5f;
  s.ambient = 50.0f;
  s.diffuse = 100.0f;
  s.lightX = 360.0f;
  s.lightY = 240.0f;
  s.lightZ = 2000.0f;  // straight in front of the centre
  Rig rig(s);
  ASSERT_TRUE(rig.Prepare());
  const CylinderSupport& c = *rig;
  const PointLightLevels* row = c.lightLevels + 240 * c.mapRowLength;
  // Brightest at the centre column, falling off symmetrically toward the
  // edges.
  EXPECT_GT(row[360].diffuse, 200);
  EXPECT_GT(row[360].diffuse, row[360 - 100].diffuse);
  EXPECT_NEAR(row[360 - 100].diffuse, row[360 + 100].diffuse, 2);
  EXPECT_GT(row[360 - 100].diffuse, row[360 - 150].diffuse);
  // Each level is the light's own for the point and normal.
  const CylinderColumnRecord& r = c.columnRecords[300];
  const float Y = r.x * 0.0f;  // the centre row: dy = 0
  PointLightLevels want{};
  c.light->LightPoint(Vector3(r.x, Y, r.z), &want, Vector3(r.x, 0.0f, r.z), c.cylinderRadius);
  EXPECT_EQ(row[300].diffuse, want.diffuse);
  EXPECT_EQ(row[300].specular, want.specular);
  // Columns outside the face keep their cleared levels.
  EXPECT_EQ(row[0].diffuse, 0);
}

// ---- Refused memory

TEST(CylinderSupport, EachRefusedAllocationFailsThePassAsItShould) {
  Settings s;
  s.tumble = 0.0f;
  s.ambient = 70.0f;
  s.diffuse = 50.0f;
  s.specular = 30.0f;
  s.zAngle = 10.0f;
  for (float tumble : {0.0f, 25.0f}) {
    s.tumble = tumble;
    int32_t failures = 0;
    for (int32_t skip = 0; skip < 200; ++skip) {
      TestHost host;
      Rig rig(s, &host, false);
      bool ready = false;
      int32_t thrown;
      {
        StMemoryFaults faults(skip, 1);
        thrown = ThrownCode([&] {
          rig.Make();
          ready = rig.Prepare();
        });
        if (UMemoryFaults::Pending() > 0) {
          EXPECT_TRUE(ready);  // every allocation succeeded
          EXPECT_EQ(host.CountAlerts(3), 0);
          break;
        }
      }
      SCOPED_TRACE(testing::Message() << "tumble " << tumble << ", allocation " << skip);
      // The first is the support itself: its new throws.
      EXPECT_EQ(thrown, skip == 0 ? memFullErr : 0);
      if (thrown != 0) continue;
      if (ready) {
        // The light's specular curve: the light goes on without its
        // specular term.
        ASSERT_NE(rig->light, nullptr);
        EXPECT_EQ(rig->light->SpecularTable(), nullptr);
        EXPECT_EQ(rig->light->SpecularLevel(), 0);
        EXPECT_EQ(host.CountAlerts(3), 0);
        continue;
      }
      ++failures;
      const CylinderSupport& c = *rig;
      EXPECT_FALSE(ready);
      // Every refusal that leaves the support unready posts the memory
      // alert once: the map, the rotation world, the tables, the column
      // records, the levels, the light and the lighter. A refused job array
      // posts it and leaves the support valid.
      const bool jobs = c.valid != 0;
      EXPECT_EQ(host.CountAlerts(3), 1);
      if (jobs) {
        EXPECT_NE(c.lineLighter, nullptr);
      }
    }
    EXPECT_GE(failures, 18);  // 14 map arrays, 3 tables, levels, light, lighter ...
  }
}
