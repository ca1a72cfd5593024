#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "KeyFrame.h"
#include "Lights.h"
#include "Matrix4.h"
#include "ObjectLight.h"
#include "ShapeTestSupport.h"
#include "TestHost.h"

namespace {
struct LightTest : ::testing::Test {
  TestHost host;
  ShortRect frame{0, 0, 480, 640};
  Plane facing{0.0f, 0.0f, -1.0f};
  void SetUp() override { host.SetFrameSize(640, 480); }

  KeyFrame Lit(std::initializer_list<std::pair<uint32_t, float>> values) {
    KeyFrame k(&host);
    SetDefaults(k, kFlatLightParams);
    SetParams(k, values);
    return k;
  }
};

Pix32 Lighted(const FlatLight& light, Pix32 p, float v = 240.0f, float h = 320.0f) {
  light.ProcessDraft(p, v, h);
  return p;
}
}  // namespace

TEST_F(LightTest, DefaultsLeaveEveryPixelUnchanged) {
  KeyFrame k = Lit({});
  Matrix4 m(&host);
  FlatLight light(&host, &m, &facing, frame, frame, k);
  for (uint32_t v : {0x00000000u, 0xFF102030u, 0x80FFFFFFu, 0x7F010203u}) {
    Pix32 p = Pix32::FromValue(v);
    EXPECT_EQ(Lighted(light, p).Value(), v);
    Pix32 q = p;
    light.Process(q, 10.0f, 1.0f, 20.0f, 1.0f);
    EXPECT_EQ(q.Value(), v);
    light.ProcessComposite(q, 10.0f, 20.0f);
    EXPECT_EQ(q.Value(), v);
  }
}

TEST_F(LightTest, AmbientOnlyScalesChannels) {
  const struct { float ambient; uint32_t level; } cases[] = {{50.0f, 128}, {200.0f, 513}};
  for (const auto& c : cases) {
    KeyFrame k = Lit({{53, c.ambient}});
    Matrix4 m(&host);
    FlatLight light(&host, &m, nullptr, frame, frame, k);  // no plane needed
    EXPECT_EQ(uint32_t(light.AmbientLevel()), c.level);
    Pix32 p(77, 200, 100, 10);
    Pix32 out = Lighted(light, p);
    EXPECT_EQ(out.alpha, 77);
    EXPECT_EQ(out.red, std::min(255u, (200u * c.level) >> 8));
    EXPECT_EQ(out.green, std::min(255u, (100u * c.level) >> 8));
    EXPECT_EQ(out.blue, std::min(255u, (10u * c.level) >> 8));
  }
}

TEST_F(LightTest, ShininessZeroGivesAFlatTable) {
  KeyFrame k = Lit({{55, 100.0f}, {57, 0.0f}});
  Matrix4 m(&host);
  FlatLight light(&host, &m, &facing, frame, frame, k);
  ASSERT_NE(light.SpecularTable(), nullptr);
  for (int i = 0; i < BaseLight::kSpecularEntries; ++i) EXPECT_EQ(light.SpecularTable()[i], 65536);
  // The full specular level wherever the light is evaluated: c + 256 capped.
  Pix32 out = Lighted(light, Pix32(255, 10, 0, 200));
  EXPECT_EQ(out.red, 255);
  EXPECT_EQ(out.blue, 255);
}

TEST_F(LightTest, SpecularTableFollowsThePower) {
  KeyFrame k = Lit({{55, 100.0f}, {57, 16.0f}});
  Matrix4 m(&host);
  FlatLight light(&host, &m, &facing, frame, frame, k);
  EXPECT_EQ(light.SpecularExponent(), int32_t(16.0f * 2.0f * 2.565f));
  EXPECT_EQ(light.SpecularTable()[100], 65536);
  EXPECT_EQ(light.SpecularTable()[0], 0);
  float e = float(light.SpecularExponent());
  EXPECT_EQ(light.SpecularTable()[90], int32_t(65536.0 * double(float(std::pow(0.9, e)))));
}

TEST_F(LightTest, FacingAwayIsLitLikeFacing) {
  KeyFrame k = Lit({{54, 100.0f}, {53, 50.0f}});
  Matrix4 m(&host);
  Plane away{0.0f, 0.0f, 1.0f};
  FlatLight front(&host, &m, &facing, frame, frame, k);
  FlatLight back(&host, &m, &away, frame, frame, k);
  for (float v : {0.0f, 100.0f, 479.0f}) {
    Pix32 p(255, 120, 60, 30);
    EXPECT_EQ(Lighted(front, p, v, 50.0f).Value(), Lighted(back, p, v, 50.0f).Value());
  }
  // Straight below the light the diffuse term is the whole level.
  Pix32 centre = Lighted(front, Pix32(255, 100, 100, 100), 240.0f - 0.0f, 320.0f);
  EXPECT_EQ(centre.red, (100u * (128u + 256u)) >> 8);
}

TEST_F(LightTest, DiffuseOnTheLightItselfIsFinite) {
  // Light distance 0 puts the light on the plane at the centre.
  KeyFrame k = Lit({{54, 100.0f}, {52, 0.0f}});
  Matrix4 m(&host);
  FlatLight light(&host, &m, &facing, frame, frame, k);
  Pix32 out = Lighted(light, Pix32(255, 100, 100, 100), 240.0f, 320.0f);
  EXPECT_EQ(out.red, 100);  // no diffuse term, ambient 100 %
}

TEST_F(LightTest, ColouredLightUsesTheColouredFormulas) {
  KeyFrame k(&host);
  SetDefaults(k, kFlatLightParams);
  SetParams(k, {{54, 100.0f}, {55, 50.0f}});
  if (!k.GetParameterUsed(56)) k.ActivateParam(56, 5);
  k.SetParamValue(56, ParameterValue(Pix32(255, 255, 128, 255)));
  Matrix4 m(&host);
  FlatLight light(&host, &m, &facing, frame, frame, k);
  EXPECT_TRUE(light.IsColoured());
  Pix32 p(255, 100, 100, 100);
  Pix32 a = p, b = p;
  light.ApplyComponents(a, 256, 64);
  // ((cl kd + a 256) c + cl ks 256) >> 16, per channel.
  EXPECT_EQ(a.red, 255);  // 263 before the limit
  EXPECT_EQ(a.green, ((128u * 256 + 256 * 256) * 100 + 128u * 64 * 256) >> 16);
  light.ApplyDiffuse(b, 256);
  EXPECT_EQ(b.green, ((128u * 256 + 256 * 256) * 100) >> 16);
  Pix32 s = p;
  light.ApplySpecular(s, 64);
  EXPECT_EQ(s.green, (128u * 64 + 100 * 256) >> 8);
}

TEST_F(LightTest, WhiteLightChannelArithmetic) {
  KeyFrame k = Lit({{54, 100.0f}, {55, 100.0f}, {53, 50.0f}});
  Matrix4 m(&host);
  FlatLight light(&host, &m, &facing, frame, frame, k);
  ASSERT_FALSE(light.IsColoured());
  Pix32 p(9, 200, 100, 50);
  Pix32 d = p, s = p, c = p;
  light.ApplyDiffuse(d, 100);
  EXPECT_EQ(d.red, std::min(255u, (200u * (128 + 100)) >> 8));
  light.ApplySpecular(s, 40);
  EXPECT_EQ(s.green, (100u * 128 + 40 * 256) >> 8);
  light.ApplyComponents(c, 100, 40);
  EXPECT_EQ(c.blue, ((255u * 100 + 128 * 256) * 50 + 40 * 65536) >> 16);
  EXPECT_EQ(c.alpha, 9);
}

TEST_F(LightTest, FieldsDoubleTheVerticalLightDistance) {
  KeyFrame k = Lit({{54, 100.0f}, {52, 0.1f}});
  Matrix4 m(&host);
  FlatLight light(&host, &m, &facing, frame, frame, k);
  Pix32 frames = Lighted(light, Pix32(255, 100, 100, 100), 100.0f, 320.0f);
  host.SetFieldRendering(true);
  FlatLight fieldLight(&host, &m, &facing, frame, frame, k);
  Pix32 fields = Lighted(fieldLight, Pix32(255, 100, 100, 100), 100.0f, 320.0f);
  // Away from the light's row, doubling the vertical distance dims the point.
  EXPECT_LT(fields.red, frames.red);
}

TEST_F(LightTest, CubeFacesAndUnknownFace) {
  KeyFrame k = Lit({{54, 100.0f}});
  Matrix4 m(&host);
  ShortRect f{0, 0, 100, 200};
  CubeLight face2(&host, &m, &facing, f, f, k, 50.0f, 2);
  Vector3 p = face2.Convert3D(10.0f, 20.0f);
  Vector3 e = m.TransformPoint3(Vector3(180.0f, 10.0f, 50.0f));
  EXPECT_FLOAT_EQ(p.x, e.x);
  EXPECT_FLOAT_EQ(p.z, e.z);
  CubeLight bad(&host, &m, &facing, f, f, k, 50.0f, 9);
  Vector3 o = bad.Convert3D(10.0f, 20.0f);
  Vector3 origin = m.TransformPoint3(Vector3());
  EXPECT_FLOAT_EQ(o.x, origin.x);
  EXPECT_FLOAT_EQ(o.y, origin.y);
}

namespace {
// A flat light whose table look-up the test drives directly.
class OpenFlatLight : public FlatLight {
 public:
  using FlatLight::FlatLight;
  using BaseLight::SpecularAt;
};
}  // namespace

// The highlight factor indexes the 101-entry table only within 0..1: beyond
// either end (or NaN) it reads the end entry. Specular 100 % is level 256;
// shininess 0.5 gives the exponent trunc(0.5 x 2 x 2.565) = 2, so entry 50 is
// trunc(65536 x 0.25) = 16384, a level of 64.
TEST_F(LightTest, FlatSpecularIndexStaysInTheTable) {
  KeyFrame k = Lit({{55, 100.0f}, {57, 0.5f}});
  Matrix4 m(&host);
  OpenFlatLight light(&host, &m, &facing, frame, frame, k);
  ASSERT_EQ(light.SpecularLevel(), 256);
  ASSERT_EQ(light.SpecularExponent(), 2);
  const float inf = std::numeric_limits<float>::infinity();
  const struct { float x; uint32_t level; } cases[] = {
      {0.5f, 64},  {1.0f, 256},  {1.5f, 256}, {1e30f, 256}, {inf, 256},
      {0.0f, 0},   {-0.5f, 0},   {-1e30f, 0}, {-inf, 0},    {std::nanf(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(light.SpecularAt(c.x), c.level) << c.x;
}

// The mirror cosine r indexes the 110-entry table at most at 108: a normal
// length below the normal's own drives r to 7 and to about 2e10, both read
// the last entries (65536, the full level 256); a normal length above it
// drives r below 0, which gives no specular term.
TEST(CylinderLight, SpecularIndexStaysInTheTable) {
  CylinderLight light(100.0f, 100.0f, 100.0f, Pix32(), 320.0f, 240.0f, 400.0f, 8.0f, kSpecularAdd,
                      ShortPoint{240, 320}, 0, 1000.0f, kRenderFront, 100.0f, 0.0f, 0, 1.0f, 0.0f);
  ASSERT_EQ(light.SpecularLevel(), 256);
  ASSERT_EQ(light.SpecularTable()[108], 65536);
  ASSERT_EQ(light.SpecularTable()[109], 65536);
  const Vector3 point(0.0f, 0.0f, 100.0f), normal(0.0f, 0.0f, 100.0f);
  const struct { float normalLength; int32_t specular; } cases[] = {
      {100.0f, 256},  // r = 1: entry 100
      {50.0f, 256},   // r = 7: entry 700 held at 108
      {0.001f, 256},  // r about 2e10: the index saturates, held at 108
      {400.0f, 0},    // r = -0.875
  };
  for (const auto& c : cases) {
    PointLightLevels out{-1, -1};
    light.LightPoint(point, &out, normal, c.normalLength);
    EXPECT_EQ(out.specular, c.specular) << c.normalLength;
  }
}

TEST(CylinderLight, BackFaceWithAmbientFullIsInactive) {
  CylinderLight back(100.0f, 50.0f, 50.0f, Pix32(), 0, 0, 100, 16, kSpecularAdd, ShortPoint{240, 320},
                     0, 1000.0f, kRenderBack, 100.0f, 0.0f, 0, 1.0f, 0.0f);
  EXPECT_FALSE(back.IsActive());
  EXPECT_EQ(back.DiffuseLevel(), 0);
  EXPECT_EQ(back.SpecularLevel(), 0);
  CylinderLight front(100.0f, 50.0f, 50.0f, Pix32(), 0, 0, 100, 16, kSpecularAdd,
                      ShortPoint{240, 320}, 0, 1000.0f, kRenderFront, 100.0f, 0.0f, 0, 1.0f, 0.0f);
  EXPECT_TRUE(front.IsActive());
  EXPECT_EQ(front.DiffuseLevel(), 128);
}

TEST(CylinderLight, LightPointLevels) {
  // Light straight in front of the surface point, eye in front as well.
  CylinderLight light(100.0f, 100.0f, 100.0f, Pix32(), 320.0f, 240.0f, 400.0f, 0.0f, kSpecularAdd,
                      ShortPoint{240, 320}, 0, 1000.0f, kRenderFront, 100.0f, 0.0f, 0, 1.0f, 0.0f);
  const Vector3& L = light.LightPosition();
  EXPECT_FLOAT_EQ(L.x, 0.0f);
  EXPECT_FLOAT_EQ(L.z, 500.0f);
  Vector3 point(0.0f, 0.0f, 100.0f), normal(0.0f, 0.0f, 100.0f);
  PointLightLevels out{-1, -1};
  light.LightPoint(point, &out, normal, 100.0f);
  EXPECT_EQ(out.diffuse, 256);
  EXPECT_EQ(out.specular, 256);  // shininess 0: table of 65536, mirror toward the eye

  // Normal facing away: nothing, even with the eye in front.
  Vector3 away(0.0f, 0.0f, -100.0f);
  light.LightPoint(point, &out, away, 100.0f);
  EXPECT_EQ(out.diffuse, 0);
  EXPECT_EQ(out.specular, 0);
}

TEST(CylinderLight, EyeBehindKeepsDiffuseOnly) {
  CylinderLight light(100.0f, 100.0f, 100.0f, Pix32(), 320.0f, 240.0f, 400.0f, 8.0f, kSpecularAdd,
                      ShortPoint{240, 320}, 0, -1000.0f, kRenderFront, 100.0f, 0.0f, 0, 1.0f, 0.0f);
  PointLightLevels out{-1, -1};
  light.LightPoint(Vector3(0.0f, 0.0f, 100.0f), &out, Vector3(0.0f, 0.0f, 1.0f), 1.0f);
  EXPECT_EQ(out.diffuse, 256);
  EXPECT_EQ(out.specular, 0);
}

TEST(CylinderLight, FieldsDoubleTheVerticalLightOffset) {
  CylinderLight frames(100, 100, 0, Pix32(), 320, 300, 100, 8, kSpecularAdd, ShortPoint{240, 320}, 0,
                       1000, kRenderFront, 100, 0, 0, 1, 0);
  CylinderLight fields(100, 100, 0, Pix32(), 320, 300, 100, 8, kSpecularAdd, ShortPoint{240, 320}, 1,
                       1000, kRenderFront, 100, 0, 0, 1, 0);
  EXPECT_FLOAT_EQ(frames.LightPosition().y, 60.0f);
  EXPECT_FLOAT_EQ(fields.LightPosition().y, 120.0f);
}

// The ambient light by rows and pixel by pixel against the formula written
// out, min(255, (c x level) >> 8) in unsigned 32-bit arithmetic, for every
// channel value and alpha, at levels from 0 to the largest a 16-bit level
// holds and negative ones (a hostile keyframe), over row lengths with every
// tail and offsets that leave the rows unaligned.
TEST_F(LightTest, AmbientRowsMatchTheFormula) {
  Matrix4 m(&host);
  int32_t checked = 0;
  for (float ambient : {0.0f, 0.4f, 10.0f, 50.0f, 99.0f, 100.5f, 150.0f, 200.0f, 400.0f, 5000.0f,
                        12775.0f, -10.0f, -12775.0f}) {
    KeyFrame k = Lit({{53, ambient}});
    for (Plane* plane : {static_cast<Plane*>(nullptr), &facing}) {
      FlatLight light(&host, &m, plane, frame, frame, k);
      const uint32_t level = uint32_t(light.AmbientLevel());
      if (!light.IsAmbientOnly()) continue;
      ASSERT_FALSE(light.NeedsPoint());
      auto formula = [level](Pix32 p) {
        p.red = uint8_t(std::min(255u, (p.red * level) >> 8));
        p.green = uint8_t(std::min(255u, (p.green * level) >> 8));
        p.blue = uint8_t(std::min(255u, (p.blue * level) >> 8));
        return p;
      };
      // 256 pixels walking every value through each channel and alpha.
      std::vector<Pix32> source(263);
      for (size_t i = 0; i < source.size(); ++i)
        source[i] = Pix32(uint8_t(i * 7), uint8_t(i), uint8_t(255 - i), uint8_t(i * 3 + 1));
      for (int32_t offset : {0, 1, 3}) {
        for (int32_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 259}) {
          std::vector<Pix32> row(source), one(source);
          light.ProcessAmbientRow(row.data() + offset, count);
          for (int32_t i = 0; i < count; ++i) {
            Pix32& p = one[size_t(offset + i)];
            switch (i % 3) {
              case 0: light.Process(p, 1.0f, 2.0f, 3.0f, 4.0f); break;
              case 1: light.ProcessDraft(p, 5.0f, 6.0f); break;
              default: light.ProcessComposite(p, 7.0f, 8.0f); break;
            }
          }
          for (size_t i = 0; i < source.size(); ++i) {
            const bool inside = int32_t(i) >= offset && int32_t(i) < offset + count;
            const Pix32 want = inside ? formula(source[i]) : source[i];
            ASSERT_EQ(row[i].Value(), want.Value()) << "level " << int32_t(level) << " at " << i;
            ASSERT_EQ(one[i].Value(), want.Value()) << "level " << int32_t(level) << " at " << i;
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 20 * 10 * 263);
}

// Rows of a composite under a light that needs each pixel's point: pixel i
// of the row lies in column h + i, with the same bytes as the one-pixel
// call; the ambient row leaves such rows alone.
TEST_F(LightTest, CompositeRowsMatchTheOnePixelCalls) {
  Matrix4 m(&host);
  for (auto levels : {std::make_tuple(100.0f, 100.0f, 0.0f), std::make_tuple(60.0f, 0.0f, 150.0f),
                      std::make_tuple(150.0f, 80.0f, 90.0f), std::make_tuple(50.0f, 0.0f, 0.0f),
                      std::make_tuple(100.0f, 0.0f, 0.0f)}) {
    KeyFrame k = Lit({{53, std::get<0>(levels)}, {54, std::get<1>(levels)}, {55, std::get<2>(levels)}});
    FlatLight light(&host, &m, &facing, frame, frame, k);
    std::vector<Pix32> source(101);
    for (size_t i = 0; i < source.size(); ++i)
      source[i] = Pix32(uint8_t(i * 5), uint8_t(i * 2 + 9), uint8_t(200 - i), uint8_t(i * 11));
    for (int32_t v : {0, 17, 479}) {
      std::vector<Pix32> row(source), one(source);
      light.ProcessCompositeRow(row.data(), int32_t(row.size()), v, 270);
      int32_t changed = 0;
      for (size_t i = 0; i < one.size(); ++i) {
        light.ProcessComposite(one[i], float(v), float(270 + int32_t(i)));
        changed += one[i] != source[i];
      }
      EXPECT_EQ(row, one);
      EXPECT_EQ(changed > 0, light.IsOn());
      if (light.NeedsPoint()) {
        std::vector<Pix32> untouched(source);
        light.ProcessAmbientRow(untouched.data(), int32_t(untouched.size()));
        EXPECT_EQ(untouched, source);
      }
    }
  }
}
