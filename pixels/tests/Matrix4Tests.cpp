#include <gtest/gtest.h>

#include <cmath>

#include "KeyFrame.h"
#include "Matrix4.h"
#include "ShapeTestSupport.h"
#include "TestHost.h"

namespace {
const std::initializer_list<uint32_t> kPlacement = {1, 2, 4, 5, 6, 7, 8, 9, 10, 18, 19, 20, 40, 41, 42};

struct Matrix4Test : ::testing::Test {
  TestHost host;
  void SetUp() override { host.SetFrameSize(720, 480); }
};
}  // namespace

TEST_F(Matrix4Test, IdentityAppliesAspectAndDefaults) {
  Matrix4 m(&host);
  m.mPixelAspect = 0.9f;
  m.Identity();
  EXPECT_FLOAT_EQ(m.m[0][0], 0.9f);
  EXPECT_FLOAT_EQ(m.m[1][1], 1.0f);
  EXPECT_FLOAT_EQ(m.m[2][2], 0.9f);
  EXPECT_FLOAT_EQ(m.m[3][3], 1.0f);
  EXPECT_FLOAT_EQ(m.m[0][1], 0.0f);
  EXPECT_FLOAT_EQ(m.mScaleX, 100.0f);
  EXPECT_FLOAT_EQ(m.mPositionX, 0.5f);
  EXPECT_FLOAT_EQ(m.mPivotY, 0.5f);
  EXPECT_FLOAT_EQ(m.mPositionZ, 0.0f);
}

TEST_F(Matrix4Test, ProjectionSnapsToQuarterPixels256) {
  host.SetFrameSize(640, 480);  // square pixels
  Matrix4 m(&host);
  ASSERT_FLOAT_EQ(m.mPixelAspect, 1.0f);
  const struct { float in, out; } cases[] = {
      {10.001f, 10.0f}, {10.002f, 10.00390625f}, {-0.001f, 0.0f}, {-0.0025f, -0.00390625f},
      {1.5f / 256, 2.0f / 256}, {-1.5f / 256, -2.0f / 256}};
  for (const auto& c : cases) {
    Vector2 p = m.ProjectPoint(Vector3(c.in, c.in, 0.0f));
    EXPECT_FLOAT_EQ(p.h, c.out) << c.in;
    EXPECT_FLOAT_EQ(p.v, c.out) << c.in;
  }
  // The identity leaves frame points where they are.
  Vector2 q = m.TransformDPoint(Vector2(123.25f, 456.5f));
  EXPECT_FLOAT_EQ(q.v, 123.25f);
  EXPECT_FLOAT_EQ(q.h, 456.5f);
}

TEST_F(Matrix4Test, FieldsHalveTheVerticalProjection) {
  host.SetFieldRendering(true);
  Matrix4 m(&host);
  EXPECT_FLOAT_EQ(m.mFieldScale, 2.0f);
  Vector2 p = m.ProjectPoint(Vector3(10.0f, 100.0f, 0.0f));
  EXPECT_FLOAT_EQ(p.v, 50.0f);
}

TEST_F(Matrix4Test, DefaultGeometryIsTheIdentity) {
  Matrix4 m(&host);
  KeyFrame k(&host);
  SetDefaults(k, kPlacement);
  Matrix4 before = m;
  m.PostGeometry(k, 1);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], before.m[r][c], 1e-3f) << r << c;
  Vector2 q = m.TransformDPoint(Vector2(100.0f, 200.0f));
  EXPECT_NEAR(q.v, 100.0f, 0.01f);
  EXPECT_NEAR(q.h, 200.0f, 0.01f);
  EXPECT_FLOAT_EQ(m.mScaleX, 100.0f);
  EXPECT_FLOAT_EQ(m.mPositionY, 0.5f);
}

TEST_F(Matrix4Test, ScalesOfNestedLevelsMultiply) {
  Matrix4 m(&host);
  KeyFrame inner(&host), outer(&host);
  SetDefaults(inner, kPlacement);
  SetDefaults(outer, kPlacement);
  SetParams(inner, {{1, 50.0f}, {4, 0.6f}});
  SetParams(outer, {{1, 200.0f}, {4, 0.7f}});
  m.PostGeometry(inner, 0);
  m.PostGeometry(outer, 0);
  EXPECT_FLOAT_EQ(m.mScaleX, 100.0f);
  EXPECT_NEAR(m.mPositionX, 0.8f, 1e-6f);  // 0.5 + 0.1 + 0.2
}

TEST_F(Matrix4Test, PivotDepthFollowsTheLock) {
  // Rotating 90 degrees about Y swings the image's depth offset into x, so the
  // pivot depth shows in where the centre point lands.
  const float W = 720.0f * Matrix4(&host).mPixelAspect;
  auto centreX = [&](bool locked, uint8_t flag) {
    Matrix4 m(&host);
    KeyFrame k(&host);
    SetDefaults(k, kPlacement);
    // Depth and pivot depth are tied by default; set them apart.
    SetLock(k, 18, false);
    SetLock(k, 20, false);
    SetParams(k, {{8, 90.0f}, {20, 0.25f}, {18, 0.1f}, {19, 100.0f}});
    SetLock(k, 9, locked);
    m.PostGeometry(k, flag);
    return m.TransformPoint3(Vector3(W * 0.5f, 240.0f, 0.0f)).x;
  };
  // The centre lands at W/2 + p20 W - pz, with pz = p20 W + p19 W 0.005
  // (locked, flag set), p20 W (locked) or p18 W (unlocked).
  const float base = W * 0.5f;
  EXPECT_NEAR(centreX(true, 1), base - 100.0f * W * 0.005f, 0.05f);
  EXPECT_NEAR(centreX(true, 0), base, 0.05f);
  EXPECT_NEAR(centreX(false, 0), base + 0.25f * W - 0.1f * W, 0.05f);
}

TEST_F(Matrix4Test, PointsBehindTheEyeAreNotDrawable) {
  host.SetFrameSize(640, 480);
  Matrix4 m(&host);
  Vector2 quad[4] = {{0, 0}, {0, 640}, {480, 640}, {480, 0}};
  EXPECT_TRUE(m.TransformPoly(quad));
  // Swing the image so that part of it passes behind the eye.
  KeyFrame k(&host);
  SetDefaults(k, kPlacement);
  SetParams(k, {{8, 80.0f}, {1, 600.0f}});
  m.PostGeometry(k, 0);
  Vector2 q2[4] = {{0, 0}, {0, 640}, {480, 640}, {480, 0}};
  EXPECT_FALSE(m.TransformPoly(q2));
  for (const Vector2& p : q2) {
    EXPECT_LE(std::fabs(p.h), Matrix4::kMaxProjected);
    EXPECT_LE(std::fabs(p.v), Matrix4::kMaxProjected);
  }
  // A point exactly on the eye plane projects to the origin.
  Vector2 z = m.ProjectPoint(Vector3(5.0f, 5.0f, -m.mCameraDistance));
  EXPECT_EQ(z.h, 0.0f);
  EXPECT_EQ(z.v, 0.0f);
}

// The perspective divide, worked by hand for 640 x 480 (square pixels, no
// fields): camera x 0.5 x 640 = 320, camera y 0.5 x 480 = 240, distance
// 2.0 x 640 = 1280. X = (x - 320) x 1280 / (z + 1280) + 320, Y likewise
// about 240, each then snapped to 1/256 pixel (half away from zero).
TEST_F(Matrix4Test, ProjectPointDividesByTheDepthInFrontOfTheEye) {
  host.SetFrameSize(640, 480);
  Matrix4 m(&host);
  ASSERT_EQ(m.mCameraX, 320.0f);
  ASSERT_EQ(m.mCameraY, 240.0f);
  ASSERT_EQ(m.mCameraDistance, 1280.0f);
  const struct {
    Vector3 p;
    float v, h;
  } cases[] = {
      // e = 2560: half the offset from the camera.
      {Vector3(420.0f, 340.0f, 1280.0f), 290.0f, 370.0f},
      // e = 640: twice the offset.
      {Vector3(330.5f, 250.25f, -640.0f), 260.5f, 341.0f},
      // e = 3840: 320 + 1/3 = 320.33334 snaps to 82005 / 256.
      {Vector3(321.0f, 241.0f, 2560.0f), 240.33203125f, 320.33203125f},
      // z = 0: the point stays where it is.
      {Vector3(17.0f, 29.0f, 0.0f), 29.0f, 17.0f},
  };
  for (const auto& c : cases) {
    Vector2 q = m.ProjectPoint(c.p);
    EXPECT_EQ(q.v, c.v) << c.p.z;
    EXPECT_EQ(q.h, c.h) << c.p.z;
  }
  // With fields the camera sits at 2 x 240 = 480 and rows are halved:
  // y = 580 at e = 2560 gives 480 + 50 = 530, row 265.
  host.SetFieldRendering(true);
  Matrix4 f(&host);
  ASSERT_EQ(f.mCameraY, 480.0f);
  Vector2 q = f.ProjectPoint(Vector3(420.0f, 580.0f, 1280.0f));
  EXPECT_EQ(q.v, 265.0f);
  EXPECT_EQ(q.h, 370.0f);
}

TEST_F(Matrix4Test, ProjectQuadProjectsEachCornerAndRefusesOneAtOrBehindTheEye) {
  host.SetFrameSize(640, 480);
  Matrix4 m(&host);
  Vector3 quad[4] = {Vector3(420.0f, 340.0f, 1280.0f), Vector3(330.5f, 250.25f, -640.0f),
                     Vector3(321.0f, 241.0f, 2560.0f), Vector3(0.0f, 0.0f, 0.0f)};
  const float wantV[4] = {290.0f, 260.5f, 240.33203125f, 0.0f};
  const float wantH[4] = {370.0f, 341.0f, 320.33203125f, 0.0f};
  Vector2 out[4];
  EXPECT_TRUE(m.ProjectQuad(quad, out));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i].v, wantV[i]) << i;
    EXPECT_EQ(out[i].h, wantH[i]) << i;
  }
  // A corner on the eye plane (z = -1280) projects to (0, 0); one behind it
  // is held at the projection limit; either way the face is not drawable,
  // and the other corners are projected as before.
  for (float z : {-1280.0f, -1500.0f}) {
    SCOPED_TRACE(z);
    Vector3 bad[4] = {quad[0], quad[1], Vector3(420.0f, 340.0f, z), quad[3]};
    Vector2 got[4];
    EXPECT_FALSE(m.ProjectQuad(bad, got));
    for (int i : {0, 1, 3}) {
      EXPECT_EQ(got[i].v, wantV[i]) << i;
      EXPECT_EQ(got[i].h, wantH[i]) << i;
    }
    const float limit = z == -1280.0f ? 0.0f : 4194304.0f;
    EXPECT_EQ(got[2].v, limit);
    EXPECT_EQ(got[2].h, limit);
  }
}

TEST_F(Matrix4Test, RotatedConstructors) {
  ShortRect r{0, 0, 100, 200};
  Matrix4 a(&host, 0.0f, 0.0f, 90.0f, r);
  EXPECT_FLOAT_EQ(a.mCameraDistance, 400.0f);
  Vector3 p = a.TransformPoint3(Vector3(1.0f, 0.0f, 0.0f));
  EXPECT_NEAR(p.x, 0.0f, 1e-6f);
  EXPECT_NEAR(p.y, 1.0f, 1e-6f);
  // Rotation about (x, y) plus a move in depth.
  Matrix4 b(&host, 0.0f, 0.0f, 180.0f, r, 50.0f, 20.0f, 10.0f);
  EXPECT_FLOAT_EQ(b.mCameraDistance, 410.0f);
  Vector3 c = b.TransformPoint3(Vector3(50.0f, 20.0f, 0.0f));
  EXPECT_NEAR(c.x, 50.0f, 1e-4f);
  EXPECT_NEAR(c.y, 20.0f, 1e-4f);
  Vector3 d = b.TransformPoint3XT(Vector3(1.0f, 0.0f, 0.0f));
  EXPECT_NEAR(d.x, -1.0f, 1e-6f);
}
