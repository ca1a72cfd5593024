#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "EffectOptions.h"
#include "KeyFrame.h"
#include "Matrix4.h"
#include "PixWorld.h"
#include "ScaledResample.h"
#include "ShapeTestSupport.h"
#include "SphereRenderer.h"
#include "TestHost.h"

namespace {

using TestPixels::FillWith;

// Every parameter the sphere, its shadow and its composite read.
const std::initializer_list<uint32_t> kSphereParams = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 14,
                                                       15, 16, 17, 18, 20, 22, 23, 24, 25, 26, 27,
                                                       40, 41, 42, 45, 50, 51, 52, 53, 54, 55, 56,
                                                       57, 101, 103};

const Pix32 kUnder(255, 90, 60, 30);

class SphereProbe : public SphereRenderer {
 public:
  SphereProbe(Host* host, KeyFrame& keyFrame, EffectOptions& options, const PixWorld& dest,
              const Matrix4& matrix, int32_t mode)
      : SphereRenderer(host, keyFrame, options, dest, matrix) {
    faceMode = mode;
  }
  using SphereRenderer::FaceDraw;
  using SphereRenderer::RenderSphere;
};

// A sphere over a frame of the host's size, every parameter at its default
// (a full sphere, no light, no shadow, no crop), the destination filled
// with kUnder.
class SphereTest : public ::testing::Test {
 protected:
  explicit SphereTest(int16_t w = 720, int16_t h = 480)
      : keys(&host), matrix(&host), front(ShortRect{0, 0, h, w}), back(ShortRect{0, 0, h, w}) {
    host.SetFrameSize(w, h);
    host.SetQuality(kQualityFull);
    SetDefaults(keys, kSphereParams);
    for (uint32_t id = 24; id <= 27; ++id) SetLock(keys, id, false);
    FillWith(Dest(), kUnder);
    BenchSupport::PaintPicture(front);
    // The back face: another picture, opaque.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        back.RowAddress(y)[x] = Pix32(255, uint8_t(255 - x), uint8_t(y * 3), 200);
  }

  PixWorld& Dest() { return host.GetDestFrame(); }
  SphereProbe Renderer(int32_t faceMode) {
    return SphereProbe(&host, keys, options, Dest(), matrix, faceMode);
  }
  void Draw(int32_t faceMode, const PixWorld& frontFace, const PixWorld& backFace) {
    SphereProbe r = Renderer(faceMode);
    r.Draw(frontFace, 0, 0, backFace, 0, 0, nullptr);
  }
  void Draw(int32_t faceMode) { Draw(faceMode, front, back); }
  // Defaults turned 30 degrees and lit.
  void TurnAndLight() {
    matrix.mRotationY = 30.0f;
    matrix.mRotationX = 10.0f;
    SetParams(keys, {{53, 60.0f}, {54, 80.0f}, {55, 50.0f}});
  }
  // Back to facing the viewer, unlit.
  void FaceAndUnlight() {
    matrix.mRotationY = 0.0f;
    matrix.mRotationX = 0.0f;
    SetParams(keys, {{53, 100.0f}, {54, 0.0f}, {55, 0.0f}});
  }

  TestHost host;
  KeyFrame keys;
  EffectOptions options;
  Matrix4 matrix;
  PixWorld front, back;
};

}  // namespace

// ---- The settings of each face

TEST_F(SphereTest, NoSphereAmountTakesTheDefaultDistanceAndRotations) {
  SetParams(keys, {{103, 0.0f}, {101, 60.0f}});
  matrix.mRotationX = 30.0f;
  matrix.mRotationY = 40.0f;
  matrix.mRotationZ = 50.0f;
  SphereProbe r = Renderer(SphereRenderer::kFrontOnly);
  const SphereFaceDraw d = r.FaceDraw(front, kRenderFront, Dest());
  EXPECT_EQ(d.t, 0.0f);
  EXPECT_EQ(d.distance, 5.0f);  // the default 100, / 20
  EXPECT_EQ(d.rotationX, 0.0f);
  EXPECT_EQ(d.rotationY, 0.0f);
  EXPECT_EQ(d.rotationZ, 0.0f);
  // The sphere amount a = (t + 0.01) x 0.990099.
  const SphereGeometry g(480, 720, d.t, 1.0f, d.distance, kWrapNone, false);
  EXPECT_FLOAT_EQ(g.a, 0.01f * 0.990099f);
  EXPECT_NEAR(g.a, 0.0099f, 1e-5f);
}

TEST_F(SphereTest, AFullSphereAmountTakesTheTracksDistanceAndRotations) {
  SetParams(keys, {{103, 100.0f}, {101, 60.0f}});
  matrix.mRotationX = 30.0f;
  matrix.mRotationY = 40.0f;
  matrix.mRotationZ = 50.0f;
  SphereProbe r = Renderer(SphereRenderer::kFrontOnly);
  const SphereFaceDraw d = r.FaceDraw(front, kRenderFront, Dest());
  EXPECT_EQ(d.t, 1.0f);
  EXPECT_EQ(d.distance, 3.0f);  // 60 / 20
  EXPECT_EQ(d.rotationX, 30.0f);
  EXPECT_EQ(d.rotationY, 40.0f);
  EXPECT_EQ(d.rotationZ, 50.0f);
  // a is exactly 1 in single precision.
  const SphereGeometry g(480, 720, d.t, 1.0f, d.distance, kWrapNone, false);
  EXPECT_EQ(g.a, 1.0f);
}

TEST_F(SphereTest, RenderQualityPicksTheFilterQuality) {
  const struct {
    RenderQuality quality;
    FilterQuality filter;
  } cases[] = {{kQualityOutline, 2}, {kQualityDraft, 2}, {kQualityFull, 0}};
  for (const auto& c : cases) {
    host.SetQuality(c.quality);
    SphereProbe r = Renderer(SphereRenderer::kFrontOnly);
    const SphereFaceDraw d = r.FaceDraw(front, kRenderFront, Dest());
    EXPECT_EQ(d.quality, c.filter) << c.quality;
    EXPECT_EQ(d.renderQuality, c.quality);
  }
}

TEST_F(SphereTest, FaceSettingsFromTheParametersAndOptions) {
  SetParams(keys, {{24, 0.1f}, {25, 0.2f}, {26, 0.3f}, {27, 0.4f}, {3, 80.0f}, {45, 50.0f},
                   {50, 0.25f}, {51, 0.75f}, {52, 2.0f}, {53, 60.0f}, {54, 70.0f},
                   {55, 40.0f}, {57, 26.0f}});
  SetColour(keys, 56, Pix32(255, 250, 200, 100));
  options.SetOption(10000, 2);
  options.SetOption(10003, 1);
  matrix.mScaleX = 150.0f;
  matrix.mPositionX = 0.625f;
  matrix.mPositionY = 0.25f;
  host.SetFieldRendering(true);
  PixWorld small(ShortRect{0, 0, 50, 100});
  SphereProbe r = Renderer(SphereRenderer::kBothFaces);
  const SphereFaceDraw b = r.FaceDraw(small, kRenderBack, Dest());
  const SphereFaceDraw f = r.FaceDraw(front, kRenderFront, Dest());
  // The crop of each face's own size.
  EXPECT_FLOAT_EQ(b.cropLeft, 10.0f);
  EXPECT_FLOAT_EQ(b.cropTop, 10.0f);
  EXPECT_FLOAT_EQ(b.cropRight, 70.0f);
  EXPECT_FLOAT_EQ(b.cropBottom, 30.0f);
  EXPECT_FLOAT_EQ(f.cropLeft, 72.0f);
  EXPECT_FLOAT_EQ(f.cropRight, 504.0f);
  EXPECT_FLOAT_EQ(f.cropBottom, 288.0f);
  for (const SphereFaceDraw* d : {&b, &f}) {
    EXPECT_EQ(d->wrapping, kWrapMirror);
    EXPECT_FLOAT_EQ(d->scale, 1.5f);
    EXPECT_FLOAT_EQ(d->centreOffsetX, 90.0f);    // 0.125 x 720
    EXPECT_FLOAT_EQ(d->centreOffsetY, -120.0f);  // -0.25 x 480
    EXPECT_EQ(d->ambient, 60.0f);
    EXPECT_EQ(d->diffuse, 70.0f);
    EXPECT_EQ(d->specular, 40.0f);
    EXPECT_EQ(d->lightColour.Value(), Pix32(255, 250, 200, 100).Value());
    EXPECT_FLOAT_EQ(d->lightX, 180.0f);
    EXPECT_FLOAT_EQ(d->lightY, 360.0f);
    EXPECT_FLOAT_EQ(d->lightZ, 1440.0f);
    EXPECT_FLOAT_EQ(d->specularExponent, 9.0f);
    EXPECT_EQ(d->fields, 1);
  }
  EXPECT_EQ(b.face, kRenderBack);
  EXPECT_EQ(b.specularMode, kSpecularAdd);
  EXPECT_EQ(b.composite, 0);
  EXPECT_FLOAT_EQ(b.opacity, 80.0f);
  EXPECT_EQ(f.face, kRenderFront);
  EXPECT_EQ(f.specularMode, kSpecularSubtract);
  EXPECT_EQ(f.composite, 1);
  EXPECT_FLOAT_EQ(f.opacity, 40.0f);  // 80 x 50 %
  // The front face alone is not laid over anything; an unknown wrapping
  // draws unwrapped.
  options.SetOption(10000, 7);
  SphereProbe alone = Renderer(SphereRenderer::kFrontOnly);
  const SphereFaceDraw a = alone.FaceDraw(front, kRenderFront, Dest());
  EXPECT_EQ(a.composite, 0);
  EXPECT_EQ(a.wrapping, kWrapNone);
}

// ---- DrawSphere's early exits

namespace {

uint8_t DrawFace(TestHost& host, const PixWorld& source, const PixWorld& dest, float scale,
                 float cropLeft, float cropRight, uint8_t composite) {
  return DrawSphere(&host, source, dest, kWrapNone, scale, 1.0f, 5.0f, 0.0f, 0.0f, 0.0f,
                    cropLeft, 0.0f, cropRight, float(source.Height()), kFilterArea, kRenderFront,
                    0, 100.0f, 0.0f, 0.0f, Pix32::White, 0.0f, 0.0f, 0.0f, 3.0f, kSpecularAdd,
                    0.0f, 0.0f, composite, 100.0f, kQualityFull);
}

bool AllAre(const PixWorld& w, Pix32 p) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x)
      if (w.RowAddress(y)[x].Value() != p.Value()) return false;
  return true;
}

}  // namespace

TEST_F(SphereTest, ACropWithNothingLeftFillsTheFaceTransparent) {
  // Pairs of left and right crop fractions that leave nothing, formed as
  // the renderer forms them.
  const float pairs[][2] = {{0.6f, 0.5f}, {0.5f, 0.5f}, {0.25f, 0.75f}, {1.0f, 0.0f}, {0.9f, 0.9f}};
  for (const auto& p : pairs) {
    FillWith(Dest(), kUnder);
    const float w = float(front.Width());
    EXPECT_EQ(DrawFace(host, front, Dest(), 1.0f, w * p[0], (1.0f - p[1]) * w, 1), 1);
    EXPECT_TRUE(AllAre(Dest(), Pix32::Transparent)) << p[0] << " + " << p[1];
  }
  // A crop that leaves a little is drawn.
  FillWith(Dest(), kUnder);
  EXPECT_EQ(DrawFace(host, front, Dest(), 1.0f, 720.0f * 0.45f, 0.55f * 720.0f, 0), 0);
  EXPECT_FALSE(AllAre(Dest(), Pix32::Transparent));
}

TEST_F(SphereTest, ScaleZeroClearsTheFaceUnlessItIsLaidOverAnother) {
  EXPECT_EQ(DrawFace(host, front, Dest(), 0.0f, 0.0f, 720.0f, 1), 1);
  EXPECT_TRUE(AllAre(Dest(), kUnder));
  EXPECT_EQ(DrawFace(host, front, Dest(), 0.0f, 0.0f, 720.0f, 0), 1);
  EXPECT_TRUE(AllAre(Dest(), Pix32::Transparent));
}

// ---- Draw

TEST_F(SphereTest, ABackFaceOfAnotherSizeIsScaledToTheFrontFacesSizeFirst) {
  // The front face lets the back face show through its left half.
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 360; ++x) front.RowAddress(y)[x].alpha = 0;
  TurnAndLight();
  PixWorld smallBack(ShortRect{0, 0, 240, 360});
  for (int32_t y = 0; y < 240; ++y)
    for (int32_t x = 0; x < 360; ++x)
      smallBack.RowAddress(y)[x] = Pix32(255, uint8_t(x * 3), uint8_t(255 - y), uint8_t(x ^ y));
  PixWorld scaled(front.Box());
  ScaledResample scaler(&host, smallBack, scaled, 0, 0, 720, 480, 0.0f, 0.0f, 360.0f, 240.0f);
  ASSERT_TRUE(scaler.valid);
  scaler.ResampleInside();

  Draw(SphereRenderer::kBothFaces, front, scaled);
  PixWorld want(Dest().Box());
  Dest().CopyTo(want);
  FillWith(Dest(), kUnder);
  Draw(SphereRenderer::kBothFaces, front, smallBack);
  EXPECT_TRUE(BenchSupport::SameBytes(Dest(), want));
  // The back face does show: drawing the front face alone differs.
  FillWith(Dest(), kUnder);
  Draw(SphereRenderer::kFrontOnly, front, smallBack);
  EXPECT_FALSE(BenchSupport::SameBytes(Dest(), want));
}

// A frame small enough for its scratch image to come from the heap, which
// hands a freed block out again with the pixels left in it.
class SmallSphereTest : public SphereTest {
 protected:
  SmallSphereTest() : SphereTest(96, 64) {}
};

TEST_F(SmallSphereTest, AFaceThatEndsEarlyLeavesTheDestinationAsItWas) {
  // A frame drawn first leaves its pixels in memory the next frame's
  // scratch image may be given.
  TurnAndLight();
  Draw(SphereRenderer::kBothFaces);
  EXPECT_FALSE(AllAre(Dest(), kUnder));
  // Stopped at the first poll, neither face is drawn: the scratch image
  // laid over the destination is transparent.
  for (int32_t frame = 0; frame < 3; ++frame) {
    FillWith(Dest(), kUnder);
    host.SetStopAfter(0);
    Draw(SphereRenderer::kBothFaces);
    EXPECT_GT(host.GetProgressPolls(), 0);
    EXPECT_TRUE(AllAre(Dest(), kUnder)) << frame;
    host.SetStopAfter(-1);
    Draw(SphereRenderer::kBothFaces);
  }
}

// The frames of the sphere: the same bytes with the pool and without it,
// and checksums kept. The renderer draws the faces and the shadow at the
// track's opacity and through the matte as they stand; when the shape's
// opacity decision takes over, the lit and turned frames change.
TEST_F(SphereTest, GoldenFrames) {
  SetParams(keys, {{14, 60.0f}, {15, 12.0f}});  // a shadow
  const struct {
    const char* name;
    RenderQuality quality;
    int32_t faceMode;
    bool turnedAndLit;
    float amount;
    uint32_t wrapping;
    uint64_t checksum;
  } frames[] = {
      {"front, draft", kQualityDraft, SphereRenderer::kFrontOnly, false, 100.0f, 0, 0xef99df8a2641b569ull},
      {"two faces, turned, lit, full", kQualityFull, SphereRenderer::kBothFaces, true, 100.0f, 0,
       0xed243b2a07a7889full},
      {"two faces, turned, lit, draft", kQualityDraft, SphereRenderer::kBothFaces, true, 100.0f, 0,
       0xbc96d5d7769f2944ull},
      {"front, half sphere, repeated, full", kQualityFull, SphereRenderer::kFrontOnly, false, 50.0f, 1,
       0x23288345f2e3c73bull},
  };
  for (const auto& f : frames) {
    SCOPED_TRACE(f.name);
    host.SetQuality(f.quality);
    SetParams(keys, {{103, f.amount}});
    options.SetOption(10000, f.wrapping);
    if (f.turnedAndLit) {
      TurnAndLight();
    } else {
      FaceAndUnlight();
    }
    std::vector<uint64_t> sums;
    for (int32_t workers : {0, 1, 2, 4}) {
      host.SetWorkers(workers);
      FillWith(Dest(), kUnder);
      Draw(f.faceMode);
      sums.push_back(TestPixels::Checksum(Dest()));
    }
    host.SetWorkers(0);
    for (size_t i = 1; i < sums.size(); ++i) EXPECT_EQ(sums[i], sums[0]) << "pool " << i;
    EXPECT_EQ(sums[0], f.checksum) << std::hex << "0x" << sums[0];
  }
}
