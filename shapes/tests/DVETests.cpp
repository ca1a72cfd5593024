/*
 * Checks the flat shape renderer DVE pixel by pixel: its small helpers, the choice between
 * copying, compositing and distorting a face, and the borders and shadows drawn with it. A test
 * sets numbered parameters in the fixture's KeyFrame, builds a renderer over the host's
 * destination frame, calls one stage or the whole of DrawDVE, and compares that frame with an
 * expected world put together by hand from lower-level PixWorld calls. gtest gives each test a
 * fresh fixture, but within a test parameters and destination pixels carry over, so loops refill
 * the frame and reset parameters before the next case. Corner and pixel coordinates are given row
 * first, then column.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "BaseShapeRenderer.h"
#include "Captured.h"
#include "DVE.h"
#include "Distort.h"
#include "EffectOptions.h"
#include "KeyFrame.h"
#include "Lights.h"
#include "Matrix4.h"
#include "PixWorld.h"
#include "ShapeTestSupport.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace {

using TestPixels::At;
using TestPixels::FillWith;
using TestPixels::Pixels;

// Every parameter the flat renderer and its helpers read.
const std::initializer_list<uint32_t> kRendererParams = {1,  2,  3,  11, 12, 13, 14, 15, 16, 17, 22, 23, 24, 25, 26,
                                                        27, 28, 29, 30, 31, 40, 41, 42, 50, 51, 52, 53, 54, 55, 56, 57};

// An opaque picture whose pixels name their position, with a band of
// half-transparent pixels across the middle rows.
void Picture(const PixWorld& w) {
  // In a 48-row picture the band is rows 22 to 25. Colours stay within a byte for the sizes used
  // here: column 79 gives 237 and row 47 gives 235, so nothing wraps and a misplaced pixel shows
  // up. The band matters because alpha 128 comes out differently when copied and when composited,
  // which lets tests tell the two apart.
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x)
      w.RowAddress(y)[x] = Pix32(uint8_t(y >= w.Height() / 2 - 2 && y < w.Height() / 2 + 2 ? 128 : 255),
                                 uint8_t(x * 3), uint8_t(y * 5), uint8_t(x ^ y));
}

// A renderer over a 64 x 48 frame of a 64-wide project (frame scale 1),
// unplaced, every parameter at its default.
class DVETest : public ::testing::Test {
 protected:
  DVETest() : keys(&host) {
    host.SetFrameSize(kW, kH);
    host.SetQuality(kQualityFull);
    SetDefaults(keys, kRendererParams);
    // The crop and the edge blends each move together by default; the tests
    // set their sides apart.
    for (uint32_t id = 24; id <= 31; ++id) SetLock(keys, id, false);
    // The blue background makes each effect readable on its own: a black shadow shows as low blue,
    // a border set to green as high green, and an untouched pixel as exactly this value.
    FillWith(host.GetDestFrame(), Pix32(255, 0, 0, 200));
  }

  PixWorld& Dest() { return host.GetDestFrame(); }
  // The matrix is new and has no geometry applied, so the face stays unplaced whatever the keys
  // hold. Tests that need a placed face build their own matrix and call PostGeometry on it.
  // Parameter 1 still has an effect here, because softness is scaled by it directly.
  DVE Renderer() {
    Matrix4 m(&host);
    return DVE(&host, keys, m, options, Dest());
  }
  // The destination as it was before drawing.
  std::vector<Pix32> Blank() { return TestPixels::Filled(Dest().Box(), Pix32(255, 0, 0, 200)); }

  static const int16_t kW = 64;
  static const int16_t kH = 48;
  // Must stay declared before keys, whose constructor takes its address. Members are built in
  // declaration order and destroyed in reverse, so the host exists first and outlives the keys.
  TestHost host;
  KeyFrame keys;
  EffectOptions options;
};

// ---- Helpers ----

TEST(OpacityTest, PercentagesBecomeBytesByTheTruncatedConstants) {
  // A product of two full percentages ends at 254, while a single full percentage reaches 255.
  // Later tests rely on this: borders and shadows are expected at byte 254, the face at 255.
  EXPECT_EQ(OpacityOfProduct(100.0f * 100.0f), 254);
  EXPECT_EQ(OpacityOfProduct(60.0f * 100.0f), 153);
  EXPECT_EQ(OpacityOfProduct(0.0f), 0);
  EXPECT_EQ(OpacityOfPercent(100.0f), 255);
  EXPECT_EQ(OpacityOfPercent(50.0f), 127);
  // A percentage a little below 100 already gives byte 255, so the byte alone cannot tell whether
  // a face is fully opaque.
  EXPECT_EQ(OpacityOfPercent(99.9f), 255);
  EXPECT_EQ(OpacityOfPercent(1.0f), 2);
  // Converting a float that is NaN or out of range to an integer is undefined in C++, so these
  // inputs have to be dealt with before the conversion: NaN and negatives end at 0, huge values at
  // 255.
  EXPECT_EQ(OpacityOfPercent(std::nanf("")), 0);
  EXPECT_EQ(OpacityOfPercent(1e30f), 255);
  EXPECT_EQ(OpacityOfPercent(-5.0f), 0);
}

TEST_F(DVETest, AShadowNeedsOpacityAndDistance) {
  struct Case {
    float p14, p15;
    // The last case would round to opacity byte 0, yet it still counts as a shadow: the decision
    // rests on the parameters being above zero, not on the byte derived from them.
    bool shadow;
  } cases[] = {{0, 5, false}, {60, 0, false}, {60, 5, true}, {0.001f, 0.001f, true}};
  for (const Case& c : cases) {
    SetParams(keys, {{14, c.p14}, {15, c.p15}});
    EXPECT_EQ(Renderer().HasShadow(), c.shadow) << c.p14 << " " << c.p15;
  }
}

TEST_F(DVETest, OnlyTheNeutralLevelsMeanNoLight) {
  struct Case {
    float ambient, diffuse, specular;
    // Ambient 100 with no diffuse and no specular is the one combination treated as unlit. Ambient
    // 0 counts as a light too, since it darkens the face instead of leaving it alone.
    bool light;
  } cases[] = {{100, 0, 0, false}, {99, 0, 0, true}, {100, 1, 0, true}, {100, 0, 1, true}, {0, 0, 0, true}};
  for (const Case& c : cases) {
    SetParams(keys, {{53, c.ambient}, {54, c.diffuse}, {55, c.specular}});
    EXPECT_EQ(Renderer().HasLight(), c.light) << c.ambient << " " << c.diffuse << " " << c.specular;
  }
}

TEST_F(DVETest, CropsAreNotClamped) {
  // Parameters 24 to 27 crop left, top, right and bottom as fractions of the size. On 720 columns,
  // 0.6 from the left gives 432 and 0.6 from the right gives 720 - 432 = 288, so the sides cross.
  // On 480 rows, 0.25 gives top 120 and 0.1 gives bottom 432.
  SetParams(keys, {{24, 0.6f}, {26, 0.6f}, {25, 0.25f}, {27, 0.1f}});
  DVE dve = Renderer();
  const ShortRect r = dve.CalcCropRect(ShortRect{0, 0, 480, 720});
  EXPECT_EQ(r.top, 120);
  EXPECT_EQ(r.left, 432);
  EXPECT_EQ(r.bottom, 432);
  EXPECT_EQ(r.right, 288);
  Vector2 quad[4];
  dve.SetPolyToFrame(quad, ShortRect{0, 0, 480, 720}, ShortRect{0, 0, 480, 720});
  // Corners run top left, top right, bottom right, bottom left. The crossed crop reaches the
  // quadrilateral unchanged, so its left corner lies to the right of its right one.
  EXPECT_GT(quad[0].h, quad[1].h);
  EXPECT_FLOAT_EQ(quad[0].h, 432.0f);
  EXPECT_FLOAT_EQ(quad[1].h, 288.0f);
  EXPECT_FLOAT_EQ(quad[0].v, 120.0f);
  EXPECT_FLOAT_EQ(quad[2].v, 432.0f);
}

TEST_F(DVETest, TheFaceOfAFrameIsCentredInFrameRows) {
  DVE dve = Renderer();
  Vector2 quad[4];
  // The first rectangle is the frame, the second the source. The margins are halved: (480 - 240) /
  // 2 = 120 rows and (640 - 320) / 2 = 160 columns, which puts the face at rows 120 to 360 and
  // columns 160 to 480.
  dve.SetPolyToFrame(quad, ShortRect{0, 0, 480, 640}, ShortRect{0, 0, 240, 320});
  const float centred[4][2] = {{120, 160}, {120, 480}, {360, 480}, {360, 160}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(quad[i].v, centred[i][0]) << i;
    EXPECT_EQ(quad[i].h, centred[i][1]) << i;
  }
  // With fields the worlds hold one field: heights count double.
  host.SetFieldRendering(true);
  DVE fields = Renderer();
  fields.SetPolyToFrame(quad, ShortRect{0, 0, 243, 720}, ShortRect{0, 0, 243, 720});
  // The 243 field rows become 486 frame rows, while the 720 columns are not doubled.
  const float field[4][2] = {{0, 0}, {0, 720}, {486, 720}, {486, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(quad[i].v, field[i][0]) << i;
    EXPECT_EQ(quad[i].h, field[i][1]) << i;
  }
}

TEST_F(DVETest, FaceFlipsReorderTheCroppedSourceCorners) {
  SetParams(keys, {{24, 0.25f}});
  DVE dve = Renderer();
  // Corners of the cropped source {0, 0, 100, 200}: left 50.
  const Vector2 tl(0, 50), tr(0, 200), br(100, 200), bl(100, 50);
  // Entry i is the source corner shown at corner i of the face. Flip 1 swaps left and right, 2
  // swaps top and bottom, 3 does both, 4 is a quarter turn clockwise and 5 a quarter turn the
  // other way. Values beyond that, here 6 and 255, fall back to the unflipped order.
  struct Case {
    FaceFlip flip;
    Vector2 order[4];
  } cases[] = {{0, {tl, tr, br, bl}}, {1, {tr, tl, bl, br}}, {2, {bl, br, tr, tl}}, {3, {br, bl, tl, tr}},
               {4, {bl, tl, tr, br}}, {5, {tr, br, bl, tl}}, {6, {tl, tr, br, bl}}, {255, {tl, tr, br, bl}}};
  for (const Case& c : cases) {
    Vector2 quad[4];
    dve.CropSource(ShortRect{0, 0, 100, 200}, quad, c.flip);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(quad[i].v, c.order[i].v) << int(c.flip) << " corner " << i;
      EXPECT_EQ(quad[i].h, c.order[i].h) << int(c.flip) << " corner " << i;
    }
  }
}

TEST_F(DVETest, TheShadowOffsetFollowsAngleDistanceFrameScaleAndFields) {
  SetParams(keys, {{15, 10.0f}, {16, 0.0f}});
  Vector2 p[2] = {Vector2(1, 2), Vector2(3, 4)};
  // Angle 0 points right, so the distance of 10 is added to the column alone: 2 + 10 = 12, with
  // the row still 1.
  Renderer().ShiftShadow(p, 1);
  EXPECT_FLOAT_EQ(p[0].h, 12.0f);
  EXPECT_FLOAT_EQ(p[0].v, 1.0f);
  EXPECT_EQ(p[1].h, 4.0f);  // beyond the count

  // A frame rendered at half the project width moves half as far.
  host.SetVideoSpecs(128, 96, 29.97f);
  p[0] = Vector2(0, 0);
  // The project is now 128 wide and the frame 64, a frame scale of 0.5, so the distance of 10
  // becomes 5.
  Renderer().ShiftShadow(p, 1);
  EXPECT_FLOAT_EQ(p[0].h, 5.0f);

  // 90 degrees with fields: down by half the distance in field rows, and but
  // for rounding not sideways.
  host.SetVideoSpecs(0, 0, 0.0f);
  host.SetFieldRendering(true);
  SetParams(keys, {{16, 90.0f}});
  p[0] = Vector2(0, 0);
  Renderer().ShiftShadow(p, 1);
  // Zero video specs put the frame scale back to 1. Angle 90 points down, and 10 frame rows are 5
  // field rows; with the scale still at 0.5 the result would have been 2.5.
  EXPECT_FLOAT_EQ(p[0].v, 5.0f);
  EXPECT_NEAR(p[0].h, 0.0f, 1e-5f);
}

TEST_F(DVETest, SoftnessScalesWithTheShapeAndTheFrame) {
  // Softness is the parameter times parameter 1 as a percentage times the frame scale. For
  // parameter 23 that is 10 x 100% x 1 = 10, then 10 x 200% = 20, and with a 256-wide project over
  // the 64-wide frame 20 x 0.25 = 5.
  SetParams(keys, {{23, 10.0f}, {22, 4.0f}});
  EXPECT_FLOAT_EQ(Renderer().GetSoftness(23), 10.0f);
  EXPECT_FLOAT_EQ(Renderer().GetSoftness(22), 4.0f);
  SetParams(keys, {{1, 200.0f}});
  EXPECT_FLOAT_EQ(Renderer().GetSoftness(23), 20.0f);
  host.SetVideoSpecs(256, 192, 29.97f);
  EXPECT_FLOAT_EQ(Renderer().GetSoftness(23), 5.0f);
}

TEST_F(DVETest, OnlyAWholePixelMoveOfTheSameSizeIsUndistorted) {
  DVE dve = Renderer();
  const Vector2 src[4] = {Vector2(0, 0), Vector2(0, 20), Vector2(10, 20), Vector2(10, 0)};
  auto moved = [](const Vector2* q, float dv, float dh, Vector2* out) {
    for (int i = 0; i < 4; ++i) out[i] = Vector2(q[i].v + dv, q[i].h + dh);
  };
  Vector2 dst[4];
  moved(src, 3, -7, dst);
  EXPECT_FALSE(dve.IsDistorted(dst, src));
  moved(src, 0, 0.5f, dst);
  EXPECT_TRUE(dve.IsDistorted(dst, src));
  Vector2 fractional[4];
  moved(src, 0.25f, 0, fractional);
  // The destination lies on whole rows here, but the source starts at row 0.25, so the move is a
  // quarter pixel and the rows do not line up.
  moved(fractional, -0.25f, 5, dst);
  EXPECT_TRUE(dve.IsDistorted(dst, fractional));
  moved(src, 0, 0, dst);
  // One column wider than the source, 21 against 20, which needs scaling even though the top left
  // corner has not moved.
  dst[1].h = dst[2].h = 21;
  EXPECT_TRUE(dve.IsDistorted(dst, src));
  moved(src, 0, 0, dst);
  dst[1].v = 1;
  EXPECT_TRUE(dve.IsDistorted(dst, src));
  // A flip always resamples.
  moved(src, 0, 0, dst);
  DVE flipped = Renderer();
  // DrawDVE is what stores the flip in the renderer, so it is called with an empty source just to
  // set it. IsDistorted then takes the flip into account without being passed it.
  flipped.DrawDVE(PixWorld(), 0, 1, nullptr);
  EXPECT_EQ(flipped.GetFaceFlip(), 1);
  EXPECT_TRUE(flipped.IsDistorted(dst, src));
  // Through a base reference the same object gives the other answer, so the call is bound to the
  // static type: the base version compares the quadrilaterals and knows nothing of the flip. Code
  // holding a BaseShapeRenderer reference has to allow for that.
  EXPECT_FALSE(static_cast<BaseShapeRenderer&>(flipped).IsDistorted(dst, src));
}

TEST_F(DVETest, AFullFrameIsExactlyTheBoxAtTheOrigin) {
  DVE dve = Renderer();
  const Vector2 full[4] = {Vector2(0, 0), Vector2(0, 64), Vector2(48, 64), Vector2(48, 0)};
  EXPECT_FALSE(dve.IsNotFullFrame(ShortRect{0, 0, 48, 64}, full));
  // The source's position does not matter, only its size: rows 10 to 58 and columns 10 to 74 are
  // again 48 by 64. The quadrilateral, in contrast, must match the frame's corners exactly.
  EXPECT_FALSE(dve.IsNotFullFrame(ShortRect{10, 10, 58, 74}, full));
  EXPECT_TRUE(dve.IsNotFullFrame(ShortRect{0, 0, 48, 65}, full));
  Vector2 off[4] = {full[0], full[1], full[2], full[3]};
  off[3].h = 0.5f;
  EXPECT_TRUE(dve.IsNotFullFrame(ShortRect{0, 0, 48, 64}, off));
  EXPECT_FALSE(dve.IsBlended());
  // Any one blended edge is enough. Each parameter is put back to 0 before the next, so that every
  // side is tested alone.
  for (uint32_t id = 28; id <= 31; ++id) {
    SetParams(keys, {{id, 0.1f}});
    EXPECT_TRUE(Renderer().IsBlended()) << id;
    SetParams(keys, {{id, 0.0f}});
  }
  EXPECT_FALSE(dve.HasSoftBorder());  // 11 is 0 by default
  // A soft border needs both a width in 11 and a softness in 22. Setting the width is enough here
  // because the default softness is not 0.
  SetParams(keys, {{11, 2.0f}});
  EXPECT_TRUE(Renderer().HasSoftBorder());
  SetParams(keys, {{22, 0.0f}});
  EXPECT_FALSE(Renderer().HasSoftBorder());
}

TEST_F(DVETest, CompositeFrameLaysAnOverlappingImageAtFullOpacity) {
  PixWorld image(Dest().Box());
  Picture(image);
  std::vector<Pix32> expected = Blank();
  const std::vector<Pix32> source = Pixels(image);
  for (size_t i = 0; i < expected.size(); ++i) CompositePixels(expected[i], source[i]);
  Renderer().CompositeFrame(image, nullptr);
  EXPECT_EQ(Pixels(Dest()), expected);

  FillWith(Dest(), Pix32(255, 0, 0, 200));
  // An image is laid down where its own box says. This one starts at row 100 and column 100,
  // outside the 48 by 64 frame, so no pixel may change.
  PixWorld apart(ShortRect{100, 100, 148, 164});
  Picture(apart);
  Renderer().CompositeFrame(apart, nullptr);
  EXPECT_EQ(Pixels(Dest()), Blank());
}

TEST_F(DVETest, AnAlphaShadowTintsUnderTheImagesAlphaMovedByTheOffset) {
  PixWorld image(Dest().Box());
  FillWith(image, Pix32::Transparent);
  image.Fill(ShortRect{10, 10, 20, 20}, Pix32::White);
  // The square covers columns 10 to 19, so its shadow covers 20 to 29. Column 25 is therefore
  // tinted, while column 15, under the square itself, keeps the background because this call draws
  // the shadow without the image.
  SetParams(keys, {{14, 100.0f}, {15, 10.0f}, {16, 0.0f}, {23, 0.0f}});
  // The colour's own alpha of 7 must not weaken the shadow; its strength comes from parameter 14.
  // Full opacity ends at byte 254, which leaves a trace of blue, hence the bound of 5 below rather
  // than 0.
  SetColour(keys, 17, Pix32(7, 0, 0, 0));
  Renderer().DrawAlphaShadow(image, nullptr);
  EXPECT_LT(At(Dest(), 15, 25).blue, 5);  // moved 10 to the right
  EXPECT_EQ(At(Dest(), 15, 25).alpha, 255);
  EXPECT_EQ(At(Dest(), 15, 15), Pix32(255, 0, 0, 200));
  EXPECT_EQ(At(Dest(), 25, 25), Pix32(255, 0, 0, 200));

  FillWith(Dest(), Pix32(255, 0, 0, 200));
  SetParams(keys, {{14, 0.0f}});
  Renderer().DrawAlphaShadow(image, nullptr);
  EXPECT_EQ(Pixels(Dest()), Blank());
}

// ---- Choosing the cheapest way to draw the face ----

TEST_F(DVETest, AnUnplacedOpaqueFullFrameIsCopied) {
  PixWorld src(Dest().Box());
  Picture(src);
  // Everything that allows a plain copy holds here: same size as the frame, no flip, full opacity,
  // no matte, no light, no edge blend, and a face not shaped by its alpha. The tests that follow
  // break these conditions in turn.
  Renderer().DrawDVE(src, 0, 0, nullptr);
  EXPECT_EQ(Pixels(Dest()), Pixels(src));  // half-transparent pixels copied as they are
}

TEST_F(DVETest, AnOpacityJustBelowFullIsCompositedAtByte255) {
  PixWorld src(Dest().Box());
  Picture(src);
  // This gives opacity byte 255, the same as 100 would, but the copy requires the percentage
  // itself to be full. The difference shows in the half-transparent band, which now mixes with the
  // background.
  SetParams(keys, {{3, 99.9f}});
  Renderer().DrawDVE(src, 0, 0, nullptr);
  std::vector<Pix32> expected = Blank();
  const std::vector<Pix32> source = Pixels(src);
  for (size_t i = 0; i < expected.size(); ++i) CompositePixels(expected[i], source[i]);
  EXPECT_EQ(Pixels(Dest()), expected);
}

TEST_F(DVETest, WhatForbidsTheCopyComposites) {
  PixWorld src(Dest().Box()), matte(Dest().Box());
  Picture(src);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) matte.RowAddress(y)[x] = Pix32(uint8_t(x * 4), 0, 0, 0);
  struct Case {
    const char* name;
    const PixWorld* matte;
    UseAlpha useAlpha;
    float p28;
    float p53;
  } cases[] = {{"matte", &matte, 0, 0, 100}, {"alpha-shaped face", nullptr, 1, 0, 100},
               {"edge blend", nullptr, 0, 0.1f, 100}, {"light", nullptr, 0, 0, 50}};
  // Each row breaks one condition for the copy and leaves the others intact. The edge blend row
  // expects a plain composite: parameter 28 rules out the copy but does not soften the edge in
  // this result.
  for (const Case& c : cases) {
    SetParams(keys, {{28, c.p28}, {53, c.p53}});
    FillWith(Dest(), Pix32(255, 0, 0, 200));
    Renderer().DrawDVE(src, c.useAlpha, 0, c.matte);
    PixWorld expected(Dest().Box());
    FillWith(expected, Pix32(255, 0, 0, 200));
    TestLight light(&host, Dest().Box(), c.p53);
    src.Composite(expected, c.matte, src.Box(), src.Box(), 255, c.p53 != 100 ? &light.light : nullptr);
    EXPECT_EQ(Pixels(Dest()), Pixels(expected)) << c.name;
    // Guards against a case that proves nothing: if composite and copy gave equal pixels, the
    // comparison above could not show which path was taken.
    EXPECT_NE(Pixels(Dest()), Pixels(src)) << c.name;
  }
}

TEST_F(DVETest, ASmallerFrameIsCompositedAtItsPlace) {
  PixWorld src(ShortRect{0, 0, 24, 32});
  Picture(src);
  Renderer().DrawDVE(src, 0, 0, nullptr);
  PixWorld expected(Dest().Box());
  FillWith(expected, Pix32(255, 0, 0, 200));
  // The 24 by 32 source is centred in the 48 by 64 frame: 12 rows above and below, 16 columns on
  // either side.
  src.Composite(expected, nullptr, src.Box(), ShortRect{12, 16, 36, 48}, 255, nullptr);
  EXPECT_EQ(Pixels(Dest()), Pixels(expected));
  EXPECT_EQ(At(Dest(), 12, 16), At(src, 0, 0));
}

TEST_F(DVETest, ALargerSourceCroppedToTheFrameShowsTheCroppedPart) {
  // 80 columns cropped by 8 on either side: exactly the frame's 64, but
  // taken from column 8 on.
  PixWorld src(ShortRect{0, 0, 48, 80});
  Picture(src);
  SetParams(keys, {{24, 0.1f}, {26, 0.1f}});
  Renderer().DrawDVE(src, 0, 0, nullptr);
  // The sampled rows avoid the half-transparent rows 22 to 25, so the source pixels must appear
  // unchanged whether they are copied or composited.
  for (int32_t y : {0, 30, 47})
    for (int32_t x : {0, 1, 63}) EXPECT_EQ(At(Dest(), y, x), At(src, y, x + 8)) << y << "," << x;
}

TEST_F(DVETest, AFlippedFaceIsResampledEvenUnplaced) {
  PixWorld src(Dest().Box());
  Picture(src);
  // Removes the half-transparent band; otherwise row values would mix with the background and
  // could not be compared with the mirrored source pixels directly.
  src.SetAlpha(255);
  Renderer().DrawDVE(src, 0, 1, nullptr);
  for (int32_t y : {0, 17, 47})
    for (int32_t x : {0, 5, 63}) EXPECT_EQ(At(Dest(), y, x), At(src, y, kW - 1 - x)) << y << "," << x;
}

TEST_F(DVETest, APlacedFaceGoesThroughTheDistorterOnAnyPool) {
  PixWorld src(Dest().Box());
  Picture(src);
  SetParams(keys, {{6, 20.0f}, {1, 70.0f}, {54, 60.0f}, {55, 30.0f}});
  std::vector<std::vector<Pix32>> results;
  for (int32_t workers : {0, 2}) {
    host.SetWorkers(workers);
    FillWith(Dest(), Pix32(255, 0, 0, 200));
    Matrix4 m(&host);
    // The geometry has to be applied before the matrix is handed to the renderer, and the same
    // matrix is then used to build the expected picture.
    m.PostGeometry(keys, 0);
    DVE(&host, keys, m, options, Dest()).DrawDVE(src, 0, 0, nullptr);
    results.push_back(Pixels(Dest()));

    // The same face drawn by hand: the frame's quadrilateral turned by the
    // matrix, lit by the light of its plane.
    PixWorld expected(Dest().Box());
    FillWith(expected, Pix32(255, 0, 0, 200));
    Vector2 quad[4] = {Vector2(0, 0), Vector2(0, kW), Vector2(kH, kW), Vector2(kH, 0)};
    Vector3 p1 = m.TransformPoint3(Vector3(kW, 0, 0)), p2 = m.TransformPoint3(Vector3(kW, kH, 0)),
            p3 = m.TransformPoint3(Vector3(0, kH, 0));
    Vector3 a(p2.x - p1.x, p2.y - p1.y, p2.z - p1.z), b(p3.x - p1.x, p3.y - p1.y, p3.z - p1.z);
    // The cross product of two edges leaving the top right corner gives the plane's normal. For
    // the untransformed points, a = (0, 48, 0) and b = (-64, 48, 0), so n = (0, 0, 3072), which
    // normalizes to (0, 0, 1). Swapping the edges would turn the normal round and change the
    // lighting.
    Vector3 n(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    n.Normalize();
    Plane plane{n.x, n.y, n.z};
    FlatLight light(&host, &m, &plane, src.Box(), Dest().Box(), keys);
    // Copied before TransformPoly, which changes quad in place; the distorter needs both the flat
    // source corners and the transformed ones.
    const Vector2 srcQuad[4] = {quad[0], quad[1], quad[2], quad[3]};
    ASSERT_TRUE(m.TransformPoly(quad));
    expected.DistortFrame(&host, src, srcQuad, quad, 255, 1, 0, 0, Pix32::Black, nullptr, &light, kQualityFull);
    EXPECT_EQ(Pixels(Dest()), Pixels(expected)) << workers;
  }
  // Splitting the work over two workers must not change a single pixel compared with none.
  EXPECT_EQ(results[0], results[1]);
  EXPECT_NE(results[0], Blank());
}

TEST_F(DVETest, AFaceAtOrBehindTheEyeIsNotDrawnNorItsShadowNorItsBorder) {
  PixWorld src(Dest().Box());
  Picture(src);
  SetParams(keys, {{14, 100.0f}, {15, 5.0f}, {11, 3.0f}, {22, 0.0f}});
  for (RenderQuality q : {kQualityOutline, kQualityFull}) {
    host.SetQuality(q);
    for (float push : {2.0f, 1.0f}) {
      Matrix4 m(&host);
      // A push of 1 puts the face exactly at the eye, where a perspective division has nothing to
      // divide by, and 2 puts it behind. Both must leave the destination untouched.
      m.Translate(0.0f, 0.0f, -push * m.mCameraDistance);
      DVE(&host, keys, m, options, Dest()).DrawDVE(src, 0, 0, nullptr);
      EXPECT_EQ(Pixels(Dest()), Blank()) << q << " " << push;
    }
    // Turned about its vertical axis until one edge passes behind the eye.
    SetParams(keys, {{8, 89.0f}, {1, 600.0f}});
    Matrix4 m(&host);
    m.PostGeometry(keys, 0);
    Vector2 quad[4] = {Vector2(0, 0), Vector2(0, kW), Vector2(kH, kW), Vector2(kH, 0)};
    // Confirms that the pose really crosses the eye. Without it, a change to the matrix could make
    // the face visible and the test would no longer check what it claims.
    ASSERT_FALSE(m.TransformPoly(quad));
    DVE(&host, keys, m, options, Dest()).DrawDVE(src, 1, 0, nullptr);
    EXPECT_EQ(Pixels(Dest()), Blank()) << q;
    // Puts the turn and size back so that the second quality starts from the same parameters as
    // the first.
    SetParams(keys, {{8, 0.0f}, {1, 100.0f}});
  }
}

// ---- Quality 0 ----

TEST_F(DVETest, AtOutlineQualityTheFaceIsAWhiteOutlineAndAHardBorderIsStillFilled) {
  host.SetQuality(kQualityOutline);
  PixWorld src(ShortRect{0, 0, 24, 32});
  FillWith(src, Pix32(255, 10, 20, 30));
  SetParams(keys, {{14, 100.0f}, {15, 5.0f}, {11, 4.0f}, {22, 0.0f}});
  SetColour(keys, 13, Pix32(0, 0, 255, 0));
  Renderer().DrawDVE(src, 0, 0, nullptr);
  // The face (rows 12..36, columns 16..48) is only outlined...
  EXPECT_EQ(At(Dest(), 12, 30), Pix32::White);
  EXPECT_EQ(At(Dest(), 20, 16), Pix32::White);
  // ...over the border's fill, which also covers the middle.
  const Pix32 green = At(Dest(), 24, 30);
  EXPECT_GT(green.green, 250);
  // Row 10 lies between the grown border's top at 8 and the face's top at 12. Matching the pixel
  // in the middle shows that the border is filled as one solid shape and not as a ring.
  EXPECT_EQ(At(Dest(), 10, 30), green);
  // No shadow below and right of the border.
  EXPECT_EQ(At(Dest(), 42, 50), Pix32(255, 0, 0, 200));

  // A soft border is outlined by the distorter, the face too.
  FillWith(Dest(), Pix32(255, 0, 0, 200));
  SetParams(keys, {{22, 5.0f}});
  Renderer().DrawDVE(src, 0, 0, nullptr);
  // With a soft border the middle keeps the background, so neither the border nor the face is
  // filled.
  EXPECT_EQ(At(Dest(), 24, 30), Pix32(255, 0, 0, 200));
  EXPECT_EQ(At(Dest(), 12, 30), Pix32::White);
  EXPECT_EQ(At(Dest(), 8, 30), Pix32::White);  // the grown border quadrilateral's top
}

// ---- Borders and shadows ----

TEST_F(DVETest, AHardBorderAtFullOpacityIsPaintedAtByte254) {
  PixWorld src(ShortRect{0, 0, 24, 32});
  FillWith(src, Pix32(255, 10, 20, 30));
  SetParams(keys, {{11, 4.0f}, {22, 0.0f}});
  SetColour(keys, 13, Pix32(0, 0, 255, 0));
  Renderer().DrawBorder(src, nullptr);
  PixWorld expected(Dest().Box());
  FillWith(expected, Pix32(255, 0, 0, 200));
  // The face sits at rows 12 to 36 and columns 16 to 48; the border width of 4 is added on every
  // side.
  const Vector2 grown[4] = {Vector2(8, 12), Vector2(8, 52), Vector2(40, 52), Vector2(40, 12)};
  expected.PaintPolygon(&host, grown, 4, Pix32(255, 0, 255, 0), 254, nullptr, 1);
  EXPECT_EQ(Pixels(Dest()), Pixels(expected));

  // Width or opacity 0: no border at all.
  for (auto p : {std::make_pair(11u, 0.0f), std::make_pair(12u, 0.0f)}) {
    // Both values are restored before one is set to 0. Otherwise the second round would still have
    // width 0 from the first and would say nothing about opacity.
    SetParams(keys, {{11, 4.0f}, {12, 100.0f}});
    SetParams(keys, {{p.first, p.second}});
    FillWith(Dest(), Pix32(255, 0, 0, 200));
    Renderer().DrawBorder(src, nullptr);
    EXPECT_EQ(Pixels(Dest()), Blank()) << p.first;
  }
}

TEST_F(DVETest, TheShadowCoversTheBorderGrownFaceEvenWithoutABorder) {
  PixWorld src(ShortRect{0, 0, 24, 32});
  FillWith(src, Pix32(255, 10, 20, 30));
  SetParams(keys, {{11, 4.0f}, {12, 0.0f}, {14, 100.0f}, {15, 2.0f}, {16, 0.0f}, {23, 0.0f}});
  Renderer().DrawShadow(src, nullptr);
  PixWorld expected(Dest().Box());
  FillWith(expected, Pix32(255, 0, 0, 200));
  // Growing by the border width of 4 gives columns 12 to 52, and the offset of 2 at angle 0 moves
  // them to 14 to 54. Border opacity 0 hides the border but does not shrink the shadow.
  const Vector2 grown[4] = {Vector2(8, 14), Vector2(8, 54), Vector2(40, 54), Vector2(40, 14)};
  expected.DrawPolyBlob(&host, grown, 4, Pix32::Black, 254, 0.0f, nullptr);
  EXPECT_EQ(Pixels(Dest()), Pixels(expected));
  // Rules out both worlds being equal merely because nothing was drawn in either.
  EXPECT_NE(Pixels(Dest()), Blank());
}

TEST_F(DVETest, TheShadowOfAnAlphaShapedFaceFollowsItsAlpha) {
  PixWorld src(Dest().Box());
  Picture(src);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW / 2; ++x) src.RowAddress(y)[x].alpha = 0;
  // The opaque half starts at column 32, so a shadow moved 4 to the left starts at 28: column 29
  // is dark and column 26 is still background.
  SetParams(keys, {{14, 100.0f}, {15, 4.0f}, {16, 180.0f}, {23, 0.0f}});
  Renderer().DrawDVE(src, 1, 0, nullptr);
  // The shadow, moved 4 to the left, shows where the face is clear.
  EXPECT_LT(At(Dest(), 5, 29).blue, 5);
  EXPECT_EQ(At(Dest(), 5, 26), Pix32(255, 0, 0, 200));

  // By hand: the image's alpha moved by the offset tints the frame, then the
  // face is laid over it (never copied: it is shaped by its alpha).
  PixWorld expected(Dest().Box());
  FillWith(expected, Pix32(255, 0, 0, 200));
  const Vector2 frame[4] = {Vector2(0, 0), Vector2(0, kW), Vector2(kH, kW), Vector2(kH, 0)};
  Vector2 shifted[4] = {frame[0], frame[1], frame[2], frame[3]};
  for (Vector2& p : shifted) p.h -= 4.0f;
  expected.DrawAlphaBlob(&host, src, frame, shifted, Pix32::Black, 254, 0.0f, nullptr, kQualityFull);
  src.Composite(expected, nullptr, src.Box(), src.Box(), 255, nullptr);
  EXPECT_EQ(Pixels(Dest()), Pixels(expected));
}

TEST_F(DVETest, ASoftBorderFeathersACopyAndDrawsTheFaceFromIt) {
  PixWorld src(Dest().Box());
  Picture(src);
  src.SetAlpha(255);
  const std::vector<Pix32> original = Pixels(src);
  SetParams(keys, {{11, 3.0f}, {22, 5.0f}, {24, 0.05f}});
  SetColour(keys, 13, Pix32(0, 0, 255, 0));
  // Any value other than 0 selects the second corner style. 65536 has its low 16 bits clear, so it
  // would be taken for 0 if the option were narrowed to 16 bits.
  for (uint32_t corners : {0u, 1u, 65536u}) {
    options.SetOption(10000, corners);
    FillWith(Dest(), Pix32(255, 0, 0, 200));
    Renderer().DrawDVE(src, 0, 0, nullptr);
    // The feathering rewrites alpha, so it has to work on a copy; the caller's picture must come
    // back unchanged.
    EXPECT_EQ(Pixels(src), original) << corners;

    // By hand: the feathered copy stretched over the grown quadrilateral in
    // the border colour, then the face laid over it from the same copy.
    PixWorld feathered(src.Box()), expected(Dest().Box());
    feathered.Duplicate(src);
    // Feather width p22 x p1 x frame scale / (25 x source width), of the
    // source height; the crop of 0.05 x 64 = 3.2 starts the mask at column 3.
    const float f = 5.0f * 100.0f * 1.0f / float(25 * kW);
    feathered.BlendAlpha(&host, ShortRect{0, 3, 48, 64}, corners != 0 ? 1 : 0, 0, 0, f, f, f, f);
    FillWith(expected, Pix32(255, 0, 0, 200));
    const float left = 64 * 0.05f;
    // The corners keep the exact crop of 3.2, while the mask above uses whole column 3. Rounding
    // both the same way would shift the picture.
    const Vector2 srcQuad[4] = {Vector2(0, left), Vector2(0, 64), Vector2(48, 64), Vector2(48, left)};
    // Both quadrilaterals go through the (unplaced) matrix, which snaps them
    // to 1/256 pixel.
    Matrix4 m(&host);
    Vector2 grown[4] = {Vector2(-3, left - 3), Vector2(-3, 67), Vector2(51, 67), Vector2(51, left - 3)};
    Vector2 face[4] = {srcQuad[0], srcQuad[1], srcQuad[2], srcQuad[3]};
    ASSERT_TRUE(m.TransformPoly(grown));
    ASSERT_TRUE(m.TransformPoly(face));
    expected.DistortFrame(&host, feathered, srcQuad, grown, 254, 1, 0, 1, Pix32(255, 0, 255, 0), nullptr, nullptr,
                          kQualityFull);
    expected.DistortFrame(&host, feathered, srcQuad, face, 255, 1, 0, 0, Pix32::Black, nullptr, nullptr,
                          kQualityFull);
    EXPECT_EQ(Pixels(Dest()), Pixels(expected)) << corners;
  }
  // Rounded and square corners differ.
  options.SetOption(10000, 0);
  FillWith(Dest(), Pix32(255, 0, 0, 200));
  Renderer().DrawDVE(src, 0, 0, nullptr);
  const std::vector<Pix32> rounded = Pixels(Dest());
  options.SetOption(10000, 1);
  FillWith(Dest(), Pix32(255, 0, 0, 200));
  Renderer().DrawDVE(src, 0, 0, nullptr);
  // Needed besides the loop above, where both sides call BlendAlpha and would still agree if it
  // ignored the corner style.
  EXPECT_NE(Pixels(Dest()), rounded);
}

TEST_F(DVETest, TheBorderOfAnAlphaShapedFaceSpreadsAndBlursACopyOfItsAlpha) {
  PixWorld src(Dest().Box());
  FillWith(src, Pix32::Transparent);
  src.Fill(ShortRect{16, 20, 32, 44}, Pix32(255, 90, 90, 90));
  const std::vector<Pix32> original = Pixels(src);
  SetParams(keys, {{11, 2.5f}, {22, 1.5f}});
  SetColour(keys, 13, Pix32(0, 0, 255, 0));
  Renderer().DrawDVE(src, 1, 0, nullptr);
  EXPECT_EQ(Pixels(src), original);

  PixWorld shape(src.Box()), expected(Dest().Box());
  shape.Duplicate(src);
  // Spread by 2.5 x 100 x 1 x 0.002 = half a pixel (0x8000 in 16.16), blurred
  // by 1.5 pixels (384 in 24.8).
  shape.ChokeAlphaRect(&host, 0x8000, shape.Box());
  BlurAlpha(shape, 384, 384, 0);
  FillWith(expected, Pix32(255, 0, 0, 200));
  const Vector2 quad[4] = {Vector2(0, 0), Vector2(0, kW), Vector2(kH, kW), Vector2(kH, 0)};
  // Source and destination corners are the same: an alpha-shaped face gets its border by spreading
  // the alpha, not by growing the quadrilateral as an opaque face does.
  expected.DistortFrame(&host, shape, quad, quad, 254, 1, 0, 1, Pix32(255, 0, 255, 0), nullptr, nullptr, kQualityFull);
  src.Composite(expected, nullptr, src.Box(), src.Box(), 255, nullptr);
  EXPECT_EQ(Pixels(Dest()), Pixels(expected));
  // The spread and blur reach beyond the face, but not far.
  EXPECT_GT(At(Dest(), 24, 18).green, 0);
  // The square starts at column 20, so column 18 is two outside it and must be tinted, while
  // column 14 is six outside and must not be.
  EXPECT_EQ(At(Dest(), 24, 14), Pix32(255, 0, 0, 200));
}

TEST_F(DVETest, FailedAllocationsLeaveTheCallersImageAndNeverThrow) {
  PixWorld src(Dest().Box());
  Picture(src);
  const std::vector<Pix32> original = Pixels(src);
  SetParams(keys, {{11, 3.0f}, {22, 5.0f}, {14, 80.0f}, {15, 4.0f}, {6, 10.0f}, {54, 50.0f}});
  for (UseAlpha alpha : {UseAlpha(0), UseAlpha(1)}) {
    // Each round lets skip allocations succeed and makes the next one fail, so the failure moves
    // through every allocation of the draw in turn. The loop ends with the first round in which
    // the fault is never used.
    for (int32_t skip = 0;; ++skip) {
      host.ClearAlerts();
      Captured::Clear();
      FillWith(Dest(), Pix32(255, 0, 0, 200));
      Matrix4 m(&host);
      m.PostGeometry(keys, 0);
      bool reached;
      {
        StMemoryFaults faults(skip, 1);
        EXPECT_NO_THROW(DVE(&host, keys, m, options, Dest()).DrawDVE(src, alpha, 0, nullptr));
        // Read while the fault guard is still in scope. Nothing pending means the failure was used
        // up during the draw, so there may be further allocations to try.
        reached = UMemoryFaults::Pending() == 0;
      }
      EXPECT_EQ(Pixels(src), original) << skip;
      for (int16_t alert : host.GetAlerts()) EXPECT_EQ(alert, 3) << skip;
      if (!reached) break;  // every allocation succeeded
      // A bound on the loop, so that a draw that never runs out of allocations fails the test
      // instead of hanging it.
      ASSERT_LT(skip, 300);
    }
  }
}

TEST_F(DVETest, ASourceWithoutPixelsDrawsNoFace) {
  SetParams(keys, {{11, 3.0f}, {14, 80.0f}, {15, 4.0f}, {54, 50.0f}});
  for (float softness : {0.0f, 5.0f}) {
    SetParams(keys, {{22, softness}, {23, softness}});
    for (UseAlpha alpha : {UseAlpha(0), UseAlpha(1)}) {
      FillWith(Dest(), Pix32(255, 0, 0, 200));
      EXPECT_TRUE(Renderer().DrawDVE(PixWorld(), alpha, 0, nullptr));
      if (alpha != 0) {
        // Shaped by an alpha that does not exist: nothing at all.
        EXPECT_EQ(Pixels(Dest()), Blank()) << softness;
      } else {
        // An opaque face of no size still has its border and shadow, a few
        // pixels around the centre, and nothing else.
        EXPECT_EQ(At(Dest(), 0, 0), Pix32(255, 0, 0, 200)) << softness;
        // A face of no size sits at the frame's centre, row 24 and column 32. With a border of 3
        // it covers about rows 21 to 27 and columns 29 to 35, so this point stays clear of border,
        // shadow and softness.
        EXPECT_EQ(At(Dest(), 12, 16), Pix32(255, 0, 0, 200)) << softness;
        EXPECT_NE(At(Dest(), 24, 32), Pix32(255, 0, 0, 200)) << softness;
      }
    }
  }
}

}  // namespace
