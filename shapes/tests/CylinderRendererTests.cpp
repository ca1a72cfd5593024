// The cylinder's face pass (CylinderFixed) and its renderer: the angles and
// the tumble held off its side, the curl's fading and shortening, the
// inside's ambient-only light, the placement off the pixel grid at each
// quality, the roll, memory refused at every allocation, the renderer's face
// modes and the scaled inside image.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BenchSupport.h"
#include "CylinderRenderer.h"
#include "EffectOptions.h"
#include "FixedPixelArea.h"
#include "FilterUtil.h"
#include "KeyFrame.h"
#include "LaneFormChecks.h"
#include "Matrix4.h"
#include "ScaledResample.h"
#include "ShapeTestSupport.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace {

using TestPixels::Pixels;

constexpr int16_t kW = 160;
constexpr int16_t kH = 120;
const Pix32 kMarker(255, 1, 2, 3);

struct CylinderRig {
  explicit CylinderRig(int32_t workers = 0) {
    host.SetWorkers(workers);
    host.SetFrameSize(kW, kH);
    host.SetQuality(kQualityDraft);
    face.Size(ShortRect{0, 0, 64, 96});
    TestPixels::OpaquePicture(face);
    target.Size(ShortRect{0, 0, kH, kW});
    p.host = &host;
    p.face = &face;
    p.target = &target;
    p.cropRight = 96.0f;
    p.cropBottom = 64.0f;
    p.scaleX = 0.8f;
    p.scaleY = 0.8f;
    p.lightX = 80.0f;
    p.lightY = 60.0f;
    p.lightZ = 80.0f;
    p.quality = kQualityDraft;
  }
  std::vector<Pix32> Render() { return Render(p); }
  std::vector<Pix32> Render(const CylinderParams& q) {
    target.Fill(target.Box(), kMarker);
    CylinderFixed(q);
    return Pixels(target);
  }
  // The rows the face covers in a column, counting partly covered ones by
  // their alpha.
  double CoveredRows(int32_t column) const {
    double n = 0;
    for (int32_t y = 0; y < kH; ++y) n += target.RowAddress(y)[column].alpha / 255.0;
    return n;
  }

  TestHost host;
  PixWorld face, target;
  CylinderParams p;
};

// The angles, quality and overlay of a case.
struct Pose {
  float tumble, spin, roll;
  RenderQuality quality;
  uint8_t overlay;
  void Apply(CylinderParams& p) const {
    p.tumble = tumble;
    p.spin = spin;
    p.roll = roll;
    p.quality = quality;
    p.overlay = overlay;
  }
};

int32_t CountShown(const std::vector<Pix32>& pixels) {
  int32_t n = 0;
  for (const Pix32& q : pixels) n += q.alpha != 0 ? 1 : 0;
  return n;
}

bool AllAre(const std::vector<Pix32>& pixels, Pix32 c) {
  for (const Pix32& q : pixels)
    if (q.Value() != c.Value()) return false;
  return true;
}

TEST(CylinderAngles, AnglesWrapIntoAHalfTurnEitherSide) {
  EXPECT_FLOAT_EQ(CylinderWrapAngle(-200.0f), 159.99f);
  EXPECT_FLOAT_EQ(CylinderWrapAngle(-10.0f), -10.0f);
  EXPECT_FLOAT_EQ(CylinderWrapAngle(190.0f), -170.0f);
  EXPECT_FLOAT_EQ(CylinderWrapAngle(200.0f), -160.0f);
  EXPECT_FLOAT_EQ(CylinderWrapAngle(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(CylinderWrapAngle(540.0f), -180.0f);
}

// The face pass negates the tumble before it wraps it: a tumble of -200
// draws as one of 160.
TEST(CylinderFixed, ATumbleIsNegatedThenWrapped) {
  CylinderRig rig;
  rig.p.tumble = -200.0f;
  const std::vector<Pix32> wrapped = rig.Render();
  rig.p.tumble = 160.0f;
  EXPECT_EQ(wrapped, rig.Render());
  rig.p.tumble = -160.0f;
  EXPECT_NE(wrapped, rig.Render());
  rig.p.tumble = 20.0f;
  EXPECT_NE(wrapped, rig.Render());
}

// A tumble within half a degree of 90 (either way) is held at the nearer
// of the two edges of that band. Seen along its axis the cylinder shows its
// inside.
TEST(CylinderFixed, ATumbleOnItsSideIsHeldHalfADegreeOff) {
  CylinderRig rig;
  rig.p.renderFace = kRenderBack;
  struct Case {
    float given, drawnAs;
  } const cases[] = {{90.0f, 89.5f}, {89.7f, 89.5f}, {90.2f, 90.5f}, {-90.0f, -89.5f}, {-90.3f, -90.5f}};
  for (const Case& c : cases) {
    rig.p.tumble = c.given;
    const std::vector<Pix32> given = rig.Render();
    EXPECT_GT(CountShown(given), 1000) << c.given;
    rig.p.tumble = c.drawnAs;
    EXPECT_EQ(given, rig.Render()) << c.given;
  }
  rig.p.tumble = 89.5f;
  const std::vector<Pix32> below = rig.Render();
  rig.p.tumble = 90.5f;
  EXPECT_NE(below, rig.Render());
  rig.p.tumble = 89.4f;
  EXPECT_NE(below, rig.Render());
}

// A flat face (curl 0) is 2.9 % shorter than a fully curled one: its
// scale is taken times 0.99 x 0.971 + 0.0099 before it is drawn.
TEST(CylinderFixed, AFlatFaceIsShorter) {
  CylinderRig rig;
  rig.p.quality = kQualityFull;
  rig.p.curl = 0.0f;
  rig.p.scaleY = 1.2f;
  rig.Render();
  const double flat = rig.CoveredRows(kW / 2);
  rig.p.scaleY = 1.2f / 0.97129f;
  rig.Render();
  const double unshortened = rig.CoveredRows(kW / 2);
  EXPECT_GT(flat, 80.0);
  EXPECT_NEAR(flat / unshortened, 0.971, 0.004);
}

// The inside face is lit by the ambient level alone; the outside by all
// three.
TEST(CylinderFixed, TheInsideIsLitByTheAmbientLevelOnly) {
  CylinderRig rig;
  rig.p.curl = 0.5f;
  rig.p.ambient = 60.0f;
  for (RenderFace face : {kRenderBack, kRenderFront}) {
    rig.p.renderFace = face;
    rig.p.diffuse = 0.0f;
    rig.p.specular = 0.0f;
    const std::vector<Pix32> ambient = rig.Render();
    rig.p.diffuse = 80.0f;
    rig.p.specular = 60.0f;
    if (face == kRenderBack) {
      EXPECT_EQ(rig.Render(), ambient);
    } else {
      EXPECT_NE(rig.Render(), ambient);
    }
  }
}

// At draft an off-grid centre is rounded half away from zero and drawn
// there; at full quality the face is drawn at the rounded centre and then
// shifted by the fraction.
TEST(CylinderFixed, AnOffGridCentreIsRoundedAtDraftAndShiftedAtFull) {
  CylinderRig rig;
  rig.p.offsetX = 1.0f;  // centre 81
  const std::vector<Pix32> at81 = rig.Render();
  rig.p.offsetX = 0.7f;
  EXPECT_EQ(rig.Render(), at81);
  rig.p.offsetX = 0.5f;
  EXPECT_EQ(rig.Render(), at81);
  rig.p.offsetX = 0.4f;
  EXPECT_NE(rig.Render(), at81);

  rig.p.quality = kQualityFull;
  rig.host.SetQuality(kQualityFull);
  rig.p.offsetX = 1.0f;
  const std::vector<Pix32> full81 = rig.Render();
  rig.p.offsetX = 0.7f;
  const std::vector<Pix32> shifted = rig.Render();
  EXPECT_NE(shifted, full81);
  // The face drawn at 81 and moved left by 0.3 of a pixel.
  NudgePixWorld nudge(&rig.host, rig.target, -0.3f, 0.0f, 0, 255);
  ASSERT_TRUE(nudge.valid);
  rig.p.offsetX = 1.0f;
  rig.p.target = nudge.scratch;
  CylinderFixed(rig.p);
  nudge.Process();
  EXPECT_EQ(Pixels(rig.target), shifted);
}

// A crop without area and a zero scale leave the target transparent; with
// overlay a zero scale leaves it as it was.
TEST(CylinderFixed, NothingToDrawClearsTheTarget) {
  CylinderRig rig;
  const std::vector<Pix32> clear(size_t(kW) * kH, Pix32::Transparent);
  CylinderParams q = rig.p;
  q.cropLeft = 60.0f;
  q.cropRight = 60.0f;
  EXPECT_EQ(rig.Render(q), clear);
  q = rig.p;
  q.cropTop = 70.0f;
  EXPECT_EQ(rig.Render(q), clear);
  q = rig.p;
  q.scaleX = 0.0f;
  EXPECT_EQ(rig.Render(q), clear);
  q.overlay = 1;
  EXPECT_TRUE(AllAre(rig.Render(q), kMarker));
  q = rig.p;
  q.scaleY = 0.0f;
  EXPECT_EQ(rig.Render(q), clear);
}

// The same bytes on the pool as without, upright, tumbled and rolled, at
// both qualities.
TEST(CylinderFixed, PoolAndInlineDrawTheSame) {
  const Pose cases[] = {{0, 0, 0, kQualityDraft, 0},  {0, 30, 0, kQualityFull, 1},   {35, 0, 0, kQualityDraft, 0},
                     {-40, 20, 0, kQualityFull, 0}, {0, 0, 25, kQualityDraft, 0},  {20, 0, -30, kQualityFull, 1}};
  for (const Pose& c : cases) {
    std::vector<Pix32> pictures[3];
    const int32_t workers[3] = {0, 1, 4};
    for (int k = 0; k < 3; ++k) {
      CylinderRig rig(workers[k]);
      c.Apply(rig.p);
      rig.p.offsetX = 0.3f;
      rig.p.opacity = 60.0f;
      pictures[k] = rig.Render();
    }
    EXPECT_EQ(pictures[0], pictures[1]) << c.tumble << " " << c.roll;
    EXPECT_EQ(pictures[0], pictures[2]) << c.tumble << " " << c.roll;
    EXPECT_FALSE(AllAre(pictures[0], kMarker));
  }
}

// The boxes' fast form (kAreaBoxes, the face's running row sums shared by
// the pass's jobs) draws the plain form's bytes, on the pool and without:
// a large face squeezed into a small target, seen edge on (turned or
// tumbled near a quarter turn, as the prepared effects show it), at both
// qualities.
TEST(CylinderFixed, TheBoxesFastFormDrawsAsThePlainForm) {
  const Pose cases[] = {{-60, 0, 0, kQualityFull, 0}, {-80, 0, 0, kQualityFull, 1}, {0, 90, 0, kQualityFull, 0},
                     {0, -88, 0, kQualityFull, 0}, {-70, 45, 20, kQualityFull, 0}, {-60, 0, 0, kQualityDraft, 0}};
  for (const Pose& c : cases) {
    std::vector<Pix32> reference;
    for (LaneForm form : {LaneForm::kPlain, LaneForm::kAVX2}) {
      const StLaneForm limit(kAreaBoxes, form);
      for (int32_t workers : {0, 4}) {
        CylinderRig rig(workers);
        rig.face.Size(ShortRect{0, 0, 300, 400});
        TestPixels::OpaquePicture(rig.face);
        rig.p.cropRight = 400.0f;
        rig.p.cropBottom = 300.0f;
        rig.p.curl = 1.0f;
        rig.p.scaleX = 0.6f;
        rig.p.scaleY = 0.6f;
        c.Apply(rig.p);
        rig.p.opacity = 100.0f;
        const std::vector<Pix32> drawn = rig.Render();
        if (reference.empty()) {
          reference = drawn;
          EXPECT_FALSE(AllAre(drawn, kMarker));
        } else {
          EXPECT_EQ(drawn, reference) << c.tumble << " " << c.spin << " form " << int(limit.taken) << " workers "
                                      << workers;
        }
      }
    }
  }
}

// A roll turns the upright picture about the cylinder's centre: a half
// turn of a centred cylinder draws the upright one upside down and
// mirrored (within a pixel's worth of the rotation's sampling).
TEST(CylinderFixed, ARollTurnsThePicture) {
  CylinderRig rig;
  rig.p.opacity = 100.0f;
  const std::vector<Pix32> upright = rig.Render();
  rig.p.roll = 180.0f;
  const std::vector<Pix32> turned = rig.Render();
  EXPECT_NE(turned, upright);
  int32_t close = 0, opaque = 0;
  for (int32_t y = 10; y < kH - 10; ++y)
    for (int32_t x = 10; x < kW - 10; ++x) {
      const Pix32 a = upright[size_t(y) * kW + x];
      const Pix32 b = turned[size_t(kH - y) * kW + (kW - x)];
      if (a.alpha != 255) continue;
      ++opaque;
      close += std::abs(int(a.green) - int(b.green)) <= 16 ? 1 : 0;
    }
  ASSERT_GT(opaque, 1000);
  EXPECT_GT(close, opaque * 9 / 10);
}

// Each refused allocation leaves the target as it was (never black or
// white) or draws the whole face; the memory alert comes at most once.
TEST(CylinderFixed, ARefusedAllocationLeavesTheTarget) {
  struct Case {
    float tumble, roll;
    RenderQuality quality;
    float offsetX;
    uint8_t overlay;
  } const cases[] = {{0, 0, kQualityDraft, 0, 0}, {30, 0, kQualityFull, 0.4f, 0}, {0, 20, kQualityFull, 0, 1}};
  for (const Case& c : cases) {
    CylinderRig rig;
    rig.p.tumble = c.tumble;
    rig.p.roll = c.roll;
    rig.p.quality = c.quality;
    rig.p.offsetX = c.offsetX;
    rig.p.overlay = c.overlay;
    rig.p.ambient = 70.0f;
    rig.p.diffuse = 40.0f;
    const std::vector<Pix32> whole = rig.Render();
    int32_t failures = 0;
    for (int32_t skip = 0; skip < 80; ++skip) {
      rig.host.ClearAlerts();
      std::vector<Pix32> drawn;
      {
        StMemoryFaults faults(skip, 1);
        drawn = rig.Render();
        if (UMemoryFaults::Pending() > 0) break;
      }
      ++failures;
      SCOPED_TRACE(testing::Message() << "tumble " << c.tumble << " roll " << c.roll << " allocation " << skip);
      EXPECT_LE(rig.host.CountAlerts(3), 1);
      EXPECT_TRUE(AllAre(drawn, kMarker) || drawn == whole);
    }
    EXPECT_GE(failures, 5);
    EXPECT_EQ(rig.Render(), whole);
  }
}

// ---- The renderer ----

struct RendererRig {
  explicit RendererRig(int32_t workers = 0) : keys(&host), options(), matrix(&host) {
    host.SetWorkers(workers);
    host.SetFrameSize(kW, kH);
    host.SetQuality(kQualityDraft);
    SetDefaults(keys, {3, 14, 15, 16, 17, 23, 24, 25, 26, 27, 45, 50, 51, 52, 53, 54, 55, 56, 57, 95, 98, 99});
    matrix.Identity();
    matrix.mScaleX = 80.0f;
    matrix.mScaleY = 80.0f;
    matrix.mPositionX = 0.5f;
    matrix.mPositionY = 0.5f;
    front.Size(ShortRect{0, 0, 64, 96});
    TestPixels::OpaquePicture(front);
    back.Size(ShortRect{0, 0, 64, 96});
    back.Fill(back.Box(), Pix32(255, 0, 200, 40));
    dest.Size(ShortRect{0, 0, kH, kW});
  }
  std::vector<Pix32> Draw(int32_t mode, const PixWorld* inside = nullptr) {
    dest.Fill(dest.Box(), Pix32::Transparent);
    CylinderRenderer renderer(&host, keys, options, dest, matrix);
    renderer.SetFaceMode(mode);
    renderer.DrawCylinder(front, 1, 0, inside != nullptr ? *inside : back, 1, 0, nullptr);
    return Pixels(dest);
  }

  TestHost host;
  KeyFrame keys;
  EffectOptions options;
  Matrix4 matrix;
  PixWorld front, back, dest;
};

// Curl 0 fades the tumble and the spin to nothing.
TEST(CylinderRenderer, CurlZeroFadesTheTumbleAndSpin) {
  RendererRig rig;
  SetParams(rig.keys, {{98, 0.0f}});
  const std::vector<Pix32> plain = rig.Draw(CylinderRenderer::kOutsideOnly);
  rig.matrix.mRotationX = 30.0f;
  rig.matrix.mRotationY = 50.0f;
  EXPECT_EQ(rig.Draw(CylinderRenderer::kOutsideOnly), plain);
  SetParams(rig.keys, {{98, 100.0f}});
  EXPECT_NE(rig.Draw(CylinderRenderer::kOutsideOnly), plain);
}

// Mode 0 draws the outside only, mode 1 the inside only; mode 2 lays the
// outside over the inside, which shows where the outside does not cover.
TEST(CylinderRenderer, TheFaceModeChoosesTheFaces) {
  RendererRig rig;
  rig.matrix.mRotationX = 40.0f;
  const std::vector<Pix32> outside = rig.Draw(CylinderRenderer::kOutsideOnly);
  const std::vector<Pix32> inside = rig.Draw(CylinderRenderer::kInsideOnly);
  const std::vector<Pix32> both = rig.Draw(CylinderRenderer::kBothFaces);
  EXPECT_NE(outside, inside);
  int32_t insideShows = 0, outsideShows = 0;
  for (size_t i = 0; i < both.size(); ++i) {
    if (outside[i].alpha == 255) outsideShows += both[i] == outside[i] ? 1 : 0;
    if (outside[i].alpha == 0 && inside[i].alpha == 255) insideShows += both[i] == inside[i] ? 1 : 0;
  }
  EXPECT_GT(outsideShows, 500);
  EXPECT_GT(insideShows, 50);
}

// Both faces shown with an inside image of another size: it is first
// scaled to the outside image's size.
TEST(CylinderRenderer, AnInsideOfAnotherSizeIsScaledToTheOutside) {
  RendererRig rig;
  rig.matrix.mRotationX = 40.0f;
  PixWorld small(ShortRect{0, 0, 32, 40});
  BenchSupport::PaintPicture(small);
  PixWorld scaled(rig.front.Box());
  ScaledResample resample(&rig.host, small, scaled, 0, 0, 96, 64, 0.0f, 0.0f, 40.0f, 32.0f);
  resample.ResampleInside();
  const std::vector<Pix32> fromSmall = rig.Draw(CylinderRenderer::kBothFaces, &small);
  EXPECT_EQ(fromSmall, rig.Draw(CylinderRenderer::kBothFaces, &scaled));
  EXPECT_NE(fromSmall, rig.Draw(CylinderRenderer::kBothFaces));
}

// The scratch image starts transparent: a map stopped at its first poll
// lays nothing over the destination.
TEST(CylinderRenderer, AStoppedPassDrawsNothing) {
  RendererRig rig;
  rig.matrix.mRotationX = 30.0f;  // a tumbled map polls
  rig.host.SetStopAfter(0);
  rig.dest.Fill(rig.dest.Box(), kMarker);
  CylinderRenderer renderer(&rig.host, rig.keys, rig.options, rig.dest, rig.matrix);
  renderer.DrawCylinder(rig.front, 1, 0, rig.back, 1, 0, nullptr);
  EXPECT_GT(rig.host.GetProgressPolls(), 0);
  EXPECT_TRUE(AllAre(Pixels(rig.dest), kMarker));
}

}  // namespace
