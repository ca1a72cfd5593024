#include <gtest/gtest.h>

#include <vector>

#include "Cube.h"
#include "Distort.h"
#include "EffectOptions.h"
#include "KeyFrame.h"
#include "Matrix4.h"
#include "PixWorld.h"
#include "ShapeTestSupport.h"
#include "TestHost.h"

namespace {

using TestPixels::At;
using TestPixels::FillWith;
using TestPixels::Pixels;

// Every parameter the cube and the flat-plane drawing under it read.
const std::initializer_list<uint32_t> kCubeParams = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                                     17, 18, 19, 20, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 40, 41,
                                                     42, 45, 49, 50, 51, 52, 53, 54, 55, 56, 57};

// An opaque picture whose pixels name their position.
void Picture(const PixWorld& w) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x)
      w.RowAddress(y)[x] = Pix32(255, uint8_t(x * 3), uint8_t(y * 5), uint8_t(x ^ y));
}

// Colours the distorter's area averages may leave one unit off.
::testing::AssertionResult Near(Pix32 a, Pix32 b) {
  auto off = [](uint8_t x, uint8_t y) { return x > y + 1 || y > x + 1; };
  if (off(a.red, b.red) || off(a.green, b.green) || off(a.blue, b.blue) || off(a.alpha, b.alpha))
    return ::testing::AssertionFailure() << std::hex << a.Value() << " is not near " << b.Value();
  return ::testing::AssertionSuccess();
}

// d laid under s at the opacity byte, as the rectangle composite lays an
// opaque source over an opaque destination.
Pix32 Over(Pix32 d, Pix32 s, uint16_t opacity) {
  s.alpha = uint8_t((s.alpha * opacity) >> 8);
  CompositePixels(d, s);
  return d;
}

// The cube with its geometry made as DrawMultiChannelCube makes it, and the
// flat-plane drawing of one face as the cube draws it, for references.
class CubeProbe : public Cube {
 public:
  using Cube::Cube;
  void Prepare(const PixWorld& front) {
    Vector2 frame[4];
    SetPolyToFrame(frame, dest.Box(), front.Box());
    InitFaces(frame, dest.Box());
  }
  void UseAlphaOf(UseAlpha alpha) { useAlpha = alpha; }
  void DrawFaceAlone(int16_t face, const PixWorld& src, float opacity) {
    Vector2 projected[4];
    Vector3 corners[4];
    IsVisible(face, projected, corners);
    DrawFrame(projected, dest, src, nullptr, opacity, 0, nullptr);
  }
};

// A cube over a 64 x 48 frame of a 64-wide project (frame scale 1), every
// parameter at its default: depth 100 % of the width, camera centred two
// widths away, no light, no shadow.
class CubeTest : public ::testing::Test {
 protected:
  CubeTest() : keys(&host) {
    host.SetFrameSize(kW, kH);
    host.SetQuality(kQualityFull);
    SetDefaults(keys, kCubeParams);
    for (uint32_t id = 24; id <= 31; ++id) SetLock(keys, id, false);
    SetLock(keys, 19, false);  // the depth apart from the scale
    FillWith(Dest(), kUnder);
    faces.reserve(6);  // views of the worlds must not move
    for (int i = 0; i < 6; ++i) {
      faces.emplace_back(Dest().Box());
      FillWith(faces.back(), kColours[i]);
    }
  }

  PixWorld& Dest() { return host.GetDestFrame(); }
  // The matrix of the track's placement parameters.
  Matrix4 Placed() {
    Matrix4 m(&host);
    m.PostGeometry(keys, 1);
    return m;
  }
  void DrawOne(const PixWorld& src, UseAlpha alpha = 0) {
    Matrix4 m = Placed();
    Cube(&host, keys, m, options, Dest()).DrawOneChannelCube(src, alpha, 0, nullptr);
  }
  // The six images in the order of the triples: front, back, left, right,
  // top, bottom.
  void DrawSix() {
    Matrix4 m = Placed();
    Cube(&host, keys, m, options, Dest())
        .DrawMultiChannelCube(faces[0], 0, 0, faces[1], 0, 0, faces[2], 0, 0, faces[3], 0, 0, faces[4], 0, 0,
                              faces[5], 0, 0, nullptr);
  }
  std::vector<Pix32> Blank() { return TestPixels::Filled(Dest().Box(), kUnder); }

  static const int16_t kW = 64;
  static const int16_t kH = 48;
  static constexpr Pix32 kUnder = Pix32(255, 90, 90, 90);
  // Colours of the six triples.
  static constexpr Pix32 kColours[6] = {Pix32(255, 200, 0, 0),  Pix32(255, 0, 200, 0),   Pix32(255, 0, 0, 200),
                                        Pix32(255, 200, 200, 0), Pix32(255, 0, 200, 200), Pix32(255, 200, 0, 200)};
  TestHost host;
  KeyFrame keys;
  EffectOptions options;
  std::vector<PixWorld> faces;
};

// ---- Geometry ----

TEST_F(CubeTest, FacesTakeTheirCornersFromTheFrontAndTheBackAndMoveOutwardWhenExploded) {
  SetParams(keys, {{49, 0.125f}});  // 8 pixels
  Matrix4 m(&host);
  CubeProbe cube(&host, keys, m, options, Dest());
  cube.Prepare(Dest());
  Vector2 p[4];
  Vector3 c[4];
  struct Corner {
    float x, y, z;
  };
  // F0..F3 are (0,0), (64,0), (64,48), (0,48) at depth 0, B0..B3 the same at
  // depth 64; each face moved 8 along its own axis.
  const Corner expected[6][4] = {
      {{0, 0, -8}, {64, 0, -8}, {64, 48, -8}, {0, 48, -8}},     // front
      {{0, 0, 72}, {64, 0, 72}, {64, 48, 72}, {0, 48, 72}},     // back
      {{-8, 0, 64}, {-8, 0, 0}, {-8, 48, 0}, {-8, 48, 64}},     // left: B0 F0 F3 B3
      {{0, -8, 0}, {64, -8, 0}, {64, -8, 64}, {0, -8, 64}},     // top: F0 F1 B1 B0
      {{72, 0, 0}, {72, 0, 64}, {72, 48, 64}, {72, 48, 0}},     // right: F1 B1 B2 F2
      {{0, 56, 0}, {64, 56, 0}, {64, 56, 64}, {0, 56, 64}}};    // bottom: F3 F2 B2 B3
  for (int16_t face = 1; face <= 6; ++face) {
    cube.IsVisible(face, p, c);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(c[i].x, expected[face - 1][i].x) << face << " " << i;
      EXPECT_FLOAT_EQ(c[i].y, expected[face - 1][i].y) << face << " " << i;
      EXPECT_FLOAT_EQ(c[i].z, expected[face - 1][i].z) << face << " " << i;
    }
  }
  // The camera: half the width and height across, two widths in front.
  EXPECT_FLOAT_EQ(cube.GetCamera().x, 32.0f);
  EXPECT_FLOAT_EQ(cube.GetCamera().y, 24.0f);
  EXPECT_FLOAT_EQ(cube.GetCamera().z, -128.0f);
  EXPECT_FLOAT_EQ(cube.GetCentre().z, 32.0f);
  EXPECT_DOUBLE_EQ(cube.GetCentreDistance(), 160.0 * 160.0);
  EXPECT_FALSE(cube.IsFlat());
}

TEST_F(CubeTest, TheBackAndTopFacesAreProjectedInTheOrderOneZeroThreeTwo) {
  Matrix4 m(&host);
  CubeProbe cube(&host, keys, m, options, Dest());
  cube.Prepare(Dest());
  for (int16_t face = 1; face <= 6; ++face) {
    Vector2 p[4], straight[4];
    Vector3 c[4];
    cube.IsVisible(face, p, c);
    m.ProjectQuad(c, straight);
    const int order[4] = {0, 1, 2, 3}, swapped[4] = {1, 0, 3, 2};
    const int* o = face == 2 || face == 4 ? swapped : order;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(p[i].v, straight[o[i]].v) << face << " " << i;
      EXPECT_EQ(p[i].h, straight[o[i]].h) << face << " " << i;
    }
  }
}

TEST_F(CubeTest, TheFacingTestIsStrictAndInDoublePrecision) {
  // The camera in the plane of the left face (x = 0) sees it edge-on: the two
  // sides of the test are equal, and the face is not facing.
  SetParams(keys, {{40, 0.0f}});
  Matrix4 m(&host);
  Vector2 p[4];
  Vector3 c[4];
  {
    CubeProbe cube(&host, keys, m, options, Dest());
    cube.Prepare(Dest());
    EXPECT_FALSE(cube.IsVisible(3, p, c));
  }
  // 6.4e-6 pixels outside that plane: the difference (4e-4) is below the
  // spacing of floats near 26624 but not of doubles.
  SetParams(keys, {{40, -1e-7f}});
  {
    CubeProbe cube(&host, keys, m, options, Dest());
    cube.Prepare(Dest());
    EXPECT_TRUE(cube.IsVisible(3, p, c));
    EXPECT_FALSE(cube.IsVisible(5, p, c));
    EXPECT_FALSE(cube.IsVisible(2, p, c));
  }
}

TEST_F(CubeTest, AFlatCubeShowsOnlyItsFrontFace) {
  SetParams(keys, {{19, 0.0f}});
  Matrix4 m(&host);
  CubeProbe cube(&host, keys, m, options, Dest());
  cube.Prepare(Dest());
  EXPECT_TRUE(cube.IsFlat());
  Vector2 p[4];
  Vector3 c[4];
  SetParams(keys, {{40, -5.0f}});  // a camera far to the left would see the left face
  cube.Prepare(Dest());
  EXPECT_TRUE(cube.IsVisible(1, p, c));
  for (int16_t face = 2; face <= 6; ++face) EXPECT_FALSE(cube.IsVisible(face, p, c)) << face;
}

TEST_F(CubeTest, TheSilhouetteFollowsTheFacesThatFaceTheCamera) {
  struct Case {
    float turnY, turnX;
    uint8_t faces;  // bits of faces 1..6 expected to face the camera
    int corners[6];  // 0..3 F0..F3, 4..7 B0..B3
  } cases[] = {
      {0.0f, 0.0f, 1, {0, 1, 2, 3, 3, 3}},
      {180.0f, 0.0f, 2, {4, 5, 6, 7, 7, 7}},
  };
  for (const Case& k : cases) {
    SetParams(keys, {{8, k.turnY}, {7, k.turnX}});
    Matrix4 m = Placed();
    CubeProbe cube(&host, keys, m, options, Dest());
    cube.Prepare(Dest());
    Vector2 p[4];
    Vector3 front[4], back[4];
    uint8_t faces = 0;
    for (int16_t face = 1; face <= 6; ++face)
      if (cube.IsVisible(face, p, face == 2 ? back : front)) faces |= uint8_t(1 << (face - 1));
    cube.IsVisible(1, p, front);
    cube.IsVisible(2, p, back);
    EXPECT_EQ(faces, k.faces) << k.turnY;
    Vector2 poly[6];
    ASSERT_TRUE(cube.GetShadowPoly(poly));
    for (int i = 0; i < 6; ++i) {
      const int n = k.corners[i];
      const Vector2 q = m.ProjectPoint(n < 4 ? front[n] : back[n - 4]);
      EXPECT_EQ(poly[i].v, q.v) << k.turnY << " " << i;
      EXPECT_EQ(poly[i].h, q.h) << k.turnY << " " << i;
    }
  }
}

TEST_F(CubeTest, FrontRightAndTopMakeASixCornerSilhouetteAroundTheSharedCorner) {
  // Turned so that the front, the right and the top face the camera.
  for (float turnY : {-25.0f, 25.0f}) {
    for (float turnX : {-20.0f, 20.0f}) {
      SetParams(keys, {{8, turnY}, {7, turnX}});
      Matrix4 m = Placed();
      CubeProbe cube(&host, keys, m, options, Dest());
      cube.Prepare(Dest());
      Vector2 p[4];
      Vector3 c[4];
      if (!(cube.IsVisible(1, p, c) && cube.IsVisible(5, p, c) && cube.IsVisible(4, p, c))) continue;
      EXPECT_FALSE(cube.IsVisible(2, p, c));
      EXPECT_FALSE(cube.IsVisible(3, p, c));
      EXPECT_FALSE(cube.IsVisible(6, p, c));
      Vector3 front[4], back[4];
      cube.IsVisible(1, p, front);
      cube.IsVisible(2, p, back);
      Vector2 poly[6];
      ASSERT_TRUE(cube.GetShadowPoly(poly));
      // F0, B0, B1, B2, F2, F3.
      const Vector3 chosen[6] = {front[0], back[0], back[1], back[2], front[2], front[3]};
      for (int i = 0; i < 6; ++i) {
        const Vector2 q = m.ProjectPoint(chosen[i]);
        EXPECT_EQ(poly[i].v, q.v) << i;
        EXPECT_EQ(poly[i].h, q.h) << i;
      }
      return;
    }
  }
  FAIL() << "no turn showed the front, the right and the top";
}

TEST_F(CubeTest, NoFacingFaceLeavesTheSilhouetteAsItWas) {
  // The camera of the facing test (32, 24, -128) inside the cube, which
  // spans depths -150 to -86.
  Matrix4 m(&host);
  m.Translate(0.0f, 0.0f, -150.0f);
  CubeProbe cube(&host, keys, m, options, Dest());
  cube.Prepare(Dest());
  Vector2 p[4];
  Vector3 c[4];
  for (int16_t face = 1; face <= 6; ++face) EXPECT_FALSE(cube.IsVisible(face, p, c)) << face;
  Vector2 poly[6];
  EXPECT_FALSE(cube.GetShadowPoly(poly));
  for (const Vector2& q : poly) EXPECT_TRUE(q.v == 0.0f && q.h == 0.0f);
}

// ---- Drawing ----

TEST_F(CubeTest, AFlatOpaqueCubeDrawsOnlyItsFrontFaceFromAnyAngle) {
  SetParams(keys, {{19, 0.0f}});
  PixWorld src(Dest().Box());
  Picture(src);
  for (float turnY : {0.0f, 30.0f, 150.0f, 180.0f, 250.0f}) {
    SetParams(keys, {{8, turnY}, {7, 20.0f}, {14, 0.0f}});
    FillWith(Dest(), kUnder);
    DrawOne(src);
    const std::vector<Pix32> drawn = Pixels(Dest());

    FillWith(Dest(), kUnder);
    Matrix4 m = Placed();
    CubeProbe probe(&host, keys, m, options, Dest());
    probe.Prepare(src);
    probe.DrawFaceAlone(1, src, 100.0f);
    EXPECT_EQ(drawn, Pixels(Dest())) << turnY;
    EXPECT_NE(drawn, Blank()) << turnY;

    // Its outline is the silhouette shadow.
    Vector2 front[4], poly[6];
    Vector3 c[4];
    probe.IsVisible(1, front, c);
    ASSERT_TRUE(probe.GetShadowPoly(poly));
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(poly[i].v, front[i < 4 ? i : 3].v) << turnY;
      EXPECT_EQ(poly[i].h, front[i < 4 ? i : 3].h) << turnY;
    }
  }
}

TEST_F(CubeTest, AFlatCubeBelowFullOpacityDrawsTheOtherFacesUnderTheFront) {
  SetParams(keys, {{19, 0.0f}, {3, 80.0f}});
  DrawSix();
  const Pix32 drawn = At(Dest(), 24, 32);
  // The back face over the same rectangle, the front over it, both at 80 %
  // (opacity byte 204).
  FillWith(Dest(), kUnder);
  Matrix4 m = Placed();
  CubeProbe probe(&host, keys, m, options, Dest());
  probe.Prepare(faces[0]);
  probe.DrawFaceAlone(2, faces[1], 80.0f);
  const Pix32 back = At(Dest(), 24, 32);
  EXPECT_TRUE(Near(back, Over(kUnder, kColours[1], 204)));
  EXPECT_EQ(drawn, Over(back, kColours[0], 204));
}

TEST_F(CubeTest, FacesBelowFullOpacityAreDrawnOverTheHiddenFacesAtFullOpacity) {
  SetParams(keys, {{45, 50.0f}});
  DrawSix();
  const std::vector<Pix32> drawn = Pixels(Dest());
  // Straight on, the back face lies inside the front face in perspective and
  // the sides around it; all are hidden and drawn at 100 %, then the front at
  // 50 % (opacity byte 127).
  FillWith(Dest(), kUnder);
  Matrix4 m = Placed();
  CubeProbe probe(&host, keys, m, options, Dest());
  probe.Prepare(faces[0]);
  const int images[6] = {0, 1, 2, 4, 3, 5};  // by face number
  for (int16_t face = 2; face <= 6; ++face) probe.DrawFaceAlone(face, faces[images[face - 1]], 100.0f);
  struct Spot {
    int32_t row, col, image;
  } spots[] = {{24, 32, 1}, {24, 2, 2}, {24, 61, 3}, {2, 32, 4}, {45, 32, 5}};
  for (const Spot& s : spots) {
    const Pix32 hidden = At(Dest(), s.row, s.col);
    EXPECT_EQ(hidden.red, kColours[s.image].red) << s.row << "," << s.col;  // the face of this image
    EXPECT_EQ(drawn[size_t(s.row) * kW + s.col], Over(hidden, kColours[0], 127)) << s.row << "," << s.col;
  }

  // At 100 % only the front shows.
  SetParams(keys, {{45, 100.0f}});
  DrawSix();
  EXPECT_EQ(At(Dest(), 24, 32), kColours[0]);
}

TEST_F(CubeTest, TheFourthTripleIsTheRightFaceAndTheFifthTheTop) {
  for (float turnY : {-25.0f, 25.0f}) {
    for (float turnX : {-20.0f, 20.0f}) {
      SetParams(keys, {{8, turnY}, {7, turnX}, {1, 50.0f}});
      Matrix4 m = Placed();
      CubeProbe cube(&host, keys, m, options, Dest());
      cube.Prepare(Dest());
      Vector2 right[4], top[4], front[4];
      Vector3 c[4];
      if (!(cube.IsVisible(1, front, c) && cube.IsVisible(5, right, c) && cube.IsVisible(4, top, c))) continue;
      FillWith(Dest(), kUnder);
      DrawSix();
      auto centre = [](const Vector2* q) {
        return Vector2((q[0].v + q[1].v + q[2].v + q[3].v) * 0.25f, (q[0].h + q[1].h + q[2].h + q[3].h) * 0.25f);
      };
      const Vector2 r = centre(right), t = centre(top), f = centre(front);
      EXPECT_TRUE(Near(At(Dest(), int32_t(r.v), int32_t(r.h)), kColours[3]));
      EXPECT_TRUE(Near(At(Dest(), int32_t(t.v), int32_t(t.h)), kColours[4]));
      EXPECT_TRUE(Near(At(Dest(), int32_t(f.v), int32_t(f.h)), kColours[0]));
      return;
    }
  }
  FAIL() << "no turn showed the front, the right and the top";
}

TEST_F(CubeTest, TheBackFaceIsNotMirroredAfterAHalfTurn) {
  SetParams(keys, {{8, 180.0f}});
  PixWorld src(Dest().Box());
  Picture(src);
  // The back face of the image, turned to the camera: drawn on the corners
  // B1, B0, B3, B2 its columns run left to right as on the front.
  Matrix4 m = Placed();
  Cube(&host, keys, m, options, Dest())
      .DrawMultiChannelCube(faces[0], 0, 0, src, 0, 0, faces[2], 0, 0, faces[3], 0, 0, faces[4], 0, 0, faces[5], 0, 0,
                            nullptr);
  CubeProbe probe(&host, keys, m, options, Dest());
  probe.Prepare(faces[0]);
  Vector2 p[4];
  Vector3 c[4];
  ASSERT_TRUE(probe.IsVisible(2, p, c));
  EXPECT_LT(p[0].h, p[1].h);  // top-left of the image left of its top-right
  const int32_t top = int32_t(p[0].v) + 2, left = int32_t(p[0].h) + 2, right = int32_t(p[1].h) - 3;
  EXPECT_LT(At(Dest(), top, left).red, At(Dest(), top, right).red);  // red grows with the column
}

// Two faces that meet each cover a share of the pixels their common edge
// crosses. Laid one over the other, the first face's share let what lay
// under the cube show through the second: a dark line down the edge. Those
// pixels are now the two faces' shares and nothing else, and no other pixel
// changes. Faces red and green over black: every blend of the faces alone
// has red + green = 200; black showing through makes it less.
TEST_F(CubeTest, FacesThatMeetLeaveNoLineWhereTheyMeet) {
  const Pix32 red(255, 200, 0, 0), green(255, 0, 200, 0);
  struct Turn {
    uint32_t id;
    float degrees;
    int16_t other;  // the face that meets the front
  } turns[] = {{8, 25.0f, 5}, {8, -25.0f, 3}, {7, 20.0f, 4}, {7, -20.0f, 6}};
  for (const Turn& t : turns) {
    SCOPED_TRACE(t.id * 1000 + t.degrees);
    SetParams(keys, {{7, 0.0f}, {8, 0.0f}, {t.id, t.degrees}, {14, 0.0f}});
    FillWith(faces[0], red);
    for (int i = 1; i < 6; ++i) FillWith(faces[size_t(i)], green);
    Matrix4 m = Placed();
    CubeProbe probe(&host, keys, m, options, Dest());
    probe.Prepare(faces[0]);
    Vector2 p[4];
    Vector3 c[4];
    int32_t facing = 0;
    for (int16_t face = 1; face <= 6; ++face) facing += probe.IsVisible(face, p, c) ? 1 : 0;
    ASSERT_EQ(facing, 2);
    ASSERT_TRUE(probe.IsVisible(t.other, p, c));

    FillWith(Dest(), Pix32::Black);
    DrawSix();
    const std::vector<Pix32> drawn = Pixels(Dest());
    // The two faces alone, in the order the cube draws them.
    FillWith(Dest(), Pix32::Black);
    probe.DrawFaceAlone(1, faces[0], 100.0f);
    probe.DrawFaceAlone(t.other, faces[1], 100.0f);
    const std::vector<Pix32> alone = Pixels(Dest());

    auto sum = [&](int32_t row, int32_t col) {
      if (row < 0 || col < 0 || row >= kH || col >= kW) return 0;
      const Pix32 q = drawn[size_t(row) * kW + size_t(col)];
      return int32_t(q.red) + int32_t(q.green) + int32_t(q.blue);
    };
    int32_t seam = 0;
    for (int32_t row = 0; row < kH; ++row) {
      for (int32_t col = 0; col < kW; ++col) {
        const Pix32 q = drawn[size_t(row) * kW + size_t(col)];
        if (q.red == 0 || q.green == 0) {
          EXPECT_EQ(q, alone[size_t(row) * kW + size_t(col)]) << row << "," << col;
          continue;
        }
        // A pixel of the edge whose neighbours across it lie wholly inside
        // the cube (not where the edge meets the outline).
        const bool across = (sum(row, col - 1) >= 199 && sum(row, col + 1) >= 199) ||
                            (sum(row - 1, col) >= 199 && sum(row + 1, col) >= 199);
        if (!across) continue;
        ++seam;
        EXPECT_GE(sum(row, col), 198) << row << "," << col << " " << std::hex << q.Value();
      }
    }
    EXPECT_GT(seam, 20);
  }
}

TEST_F(CubeTest, TheSilhouetteShadowIsOneShadowAtTheProductOfTheOpacities) {
  // A face half the frame's size, the shadow 20 pixels to the right, hard.
  PixWorld src(ShortRect{0, 0, 24, 32});
  FillWith(src, kColours[0]);
  SetParams(keys, {{14, 60.0f}, {15, 20.0f}, {16, 0.0f}, {23, 0.0f}, {3, 100.0f}});
  SetColour(keys, 17, Pix32(0, 10, 20, 30));
  FillWith(Dest(), Pix32::Transparent);
  DrawOne(src);
  // 60 x 100 x 0.0255 = 153, laid over transparent black through a mask of
  // 153: alpha (255 x 153) >> 8.
  EXPECT_EQ(At(Dest(), 24, 58), Pix32(152, 10, 20, 30));
  EXPECT_EQ(At(Dest(), 24, 32), kColours[0]);
}

TEST_F(CubeTest, AnExplodedCubeDrawsItsHiddenFacesAndOneShadowPerFace) {
  PixWorld src(ShortRect{0, 0, 24, 32});
  FillWith(src, kColours[0]);
  SetParams(keys, {{14, 60.0f}, {15, 20.0f}, {16, 0.0f}, {23, 0.0f}});
  SetColour(keys, 17, Pix32(0, 0, 0, 0));
  FillWith(Dest(), Pix32::White);
  DrawOne(src);
  const Pix32 once = Over(Pix32::White, Pix32::Black, 153);
  // Right of the cube the shadows of the front and of the back face overlap:
  // one silhouette shadow there.
  EXPECT_EQ(At(Dest(), 24, 58), once);

  SetParams(keys, {{49, 0.05f}});
  FillWith(Dest(), Pix32::White);
  DrawOne(src);
  EXPECT_EQ(At(Dest(), 24, 58), Over(once, Pix32::Black, 153));
  // The right face, hidden from a camera straight in front, shows in the gap
  // it leaves beside the front face.
  SetParams(keys, {{14, 0.0f}});
  FillWith(Dest(), Pix32::White);
  Matrix4 m = Placed();
  CubeProbe probe(&host, keys, m, options, Dest());
  probe.Prepare(src);
  Vector2 right[4], front[4];
  Vector3 c[4];
  EXPECT_FALSE(probe.IsVisible(5, right, c));
  probe.IsVisible(1, front, c);
  ASSERT_GT(right[0].h, front[1].h + 2.0f);
  Cube(&host, keys, m, options, Dest()).DrawOneChannelCube(src, 0, 0, nullptr);
  EXPECT_TRUE(Near(At(Dest(), 24, int32_t(right[0].h) - 1), kColours[0]));
}

TEST_F(CubeTest, AFaceWithAlphaMakesTheCubeSeeThrough) {
  // Half-transparent faces: the hidden back face shows through the front.
  PixWorld src(Dest().Box());
  FillWith(src, Pix32(128, 200, 0, 0));
  DrawOne(src, 1);
  const Pix32 seeThrough = At(Dest(), 24, 32);
  FillWith(Dest(), kUnder);
  Matrix4 m = Placed();
  CubeProbe probe(&host, keys, m, options, Dest());
  probe.Prepare(src);
  probe.UseAlphaOf(1);
  probe.DrawFaceAlone(2, src, 100.0f);
  probe.DrawFaceAlone(1, src, 100.0f);
  EXPECT_EQ(seeThrough, At(Dest(), 24, 32));
  // Taken as opaque, only the front is drawn: copied as it is, as the
  // flat-plane renderer copies an unplaced opaque face.
  FillWith(Dest(), kUnder);
  DrawOne(src, 0);
  EXPECT_EQ(At(Dest(), 24, 32), Pix32(128, 200, 0, 0));
  EXPECT_NE(seeThrough, Pix32(128, 200, 0, 0));
}

TEST_F(CubeTest, AFaceWithoutPixelsIsLeftOutAndMakesTheCubeSeeThrough) {
  PixWorld none;
  Matrix4 m = Placed();
  Cube(&host, keys, m, options, Dest())
      .DrawMultiChannelCube(none, 0, 0, faces[1], 0, 0, faces[2], 0, 0, faces[3], 0, 0, faces[4], 0, 0, faces[5], 0,
                            0, nullptr);
  // The front is missing: the hidden back face shows in the middle, the
  // frame taken from the destination.
  EXPECT_TRUE(Near(At(Dest(), 24, 32), kColours[1]));
  EXPECT_TRUE(Near(At(Dest(), 24, 1), kColours[2]));
}

TEST_F(CubeTest, AFaceWithACornerBehindTheEyeIsNeitherDrawnNorShadowed) {
  SetParams(keys, {{14, 60.0f}, {15, 5.0f}, {23, 0.0f}, {45, 99.0f}, {40, -0.5f}});
  Matrix4 m(&host);
  // The front plane 10 pixels behind the eye, the back plane in front of it;
  // the camera of the facing test left of the cube sees only the left face,
  // whose front corners are behind the eye.
  m.Translate(0.0f, 0.0f, -(m.mCameraDistance + 10.0f));
  {
    CubeProbe probe(&host, keys, m, options, Dest());
    probe.Prepare(Dest());
    Vector2 p[4];
    Vector3 c[4];
    bool drawable = true;
    EXPECT_TRUE(probe.IsVisible(3, p, c, &drawable));
    EXPECT_FALSE(drawable);
    EXPECT_FALSE(probe.IsVisible(2, p, c, &drawable));
    EXPECT_TRUE(drawable);
    Vector2 poly[6];
    EXPECT_FALSE(probe.GetShadowPoly(poly));
  }
  PixWorld src(Dest().Box());
  Picture(src);
  Cube(&host, keys, m, options, Dest()).DrawOneChannelCube(src, 0, 0, nullptr);
  const std::vector<Pix32> drawn = Pixels(Dest());
  // Only the back face (hidden, drawn at 100 %), no shadow at all.
  FillWith(Dest(), kUnder);
  CubeProbe probe(&host, keys, m, options, Dest());
  probe.Prepare(src);
  probe.DrawFaceAlone(2, src, 100.0f);
  EXPECT_EQ(drawn, Pixels(Dest()));
  EXPECT_NE(drawn, Blank());
}

TEST_F(CubeTest, AFacingFaceWithACornerBehindTheEyeIsLeftOutAndCastsNoSilhouette) {
  // A thin box turned about its front plane and scaled up until the near
  // edge of the front face, which faces the camera, passes behind the eye.
  SetParams(keys, {{8, 60.0f}, {1, 600.0f}, {19, 10.0f}, {14, 60.0f}, {15, 5.0f}, {23, 0.0f}});
  PixWorld src(Dest().Box());
  Picture(src);
  Matrix4 m(&host);
  m.PostGeometry(keys, 0);
  CubeProbe probe(&host, keys, m, options, Dest());
  probe.Prepare(src);
  Vector2 p[4];
  Vector3 c[4];
  int16_t refused = 0;
  for (int16_t face = 1; face <= 6; ++face) {
    bool drawable = true;
    if (probe.IsVisible(face, p, c, &drawable) && !drawable) refused = face;
  }
  ASSERT_NE(refused, 0);
  Vector2 poly[6];
  EXPECT_FALSE(probe.GetShadowPoly(poly));

  Cube(&host, keys, m, options, Dest()).DrawOneChannelCube(src, 0, 0, nullptr);
  const std::vector<Pix32> drawn = Pixels(Dest());
  // The facing faces in front of the eye, and no shadow.
  FillWith(Dest(), kUnder);
  for (int16_t face = 1; face <= 6; ++face) {
    bool drawable = false;
    if (probe.IsVisible(face, p, c, &drawable) && drawable) probe.DrawFaceAlone(face, src, 100.0f);
  }
  EXPECT_EQ(drawn, Pixels(Dest()));
}

TEST_F(CubeTest, EachFaceIsLitByItsOwnPlane) {
  SetParams(keys, {{54, 80.0f}, {8, 30.0f}, {1, 60.0f}});
  PixWorld src(Dest().Box());
  FillWith(src, Pix32(255, 120, 120, 120));
  DrawOne(src);
  const std::vector<Pix32> lit = Pixels(Dest());
  SetParams(keys, {{54, 0.0f}});
  FillWith(Dest(), kUnder);
  DrawOne(src);
  EXPECT_NE(lit, Pixels(Dest()));
  // The same bytes on a pool.
  SetParams(keys, {{54, 80.0f}});
  host.SetWorkers(2);
  FillWith(Dest(), kUnder);
  DrawOne(src);
  EXPECT_EQ(lit, Pixels(Dest()));
}

}  // namespace
