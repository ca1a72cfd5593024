/*
 * Draws one image on the outside of a cylinder and one on its inside, then lays the result with
 * its shadow over the destination. DrawCylinder keeps the face images, brings them to one size
 * when both show, and opens a clear scratch image. Init turns key frame and matrix values into
 * CylinderParams and calls CylinderFixed for the inside first and the outside second, so that the
 * outside covers the inside. CylinderFixed has CylinderSupport build a map from target pixels to
 * source points, then resamples straight into the target, through a sub-pixel shift, or through a
 * rotation.
 */
#include "CylinderRenderer.h"

#include <cmath>
#include <memory>
#include <new>

#include "CylinderSupport.h"
#include "EffectOptions.h"
#include "FilterMath.h"
#include "FilterUtil.h"
#include "KeyFrame.h"
#include "LException.h"
#include "PixWorldMP.h"
#include "RotateResample.h"
#include "SafeConvert.h"
#include "ScaledResample.h"

namespace {

const uint32_t kWrappingOption = 10000;
const uint32_t kSpecularModeOption = 3;

// A world of the rectangle's size, transparent; no pixels when the memory
// cannot be had.
std::unique_ptr<PixWorld> NewClearWorld(const ShortRect& r) {
  std::unique_ptr<PixWorld> world;
  // Both kinds of failed allocation become a null result, so callers have one case to handle, and
  // they answer it with a memory alert.
  try {
    world.reset(new PixWorld(r));
  } catch (const LException&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!world->HasPixels()) return nullptr;
  world->Fill(world->Box(), Pix32::Transparent);
  return world;
}

// A tumble within half a degree of upright on its side is held just off it,
// where the silhouette stays solvable.
float HoldTumble(float a) {
  // Exactly 90 goes to 89.5 and 90.2 to 90.5, so the tilt keeps its side. The angle must already
  // be wrapped: 270 would slip through, though it is the same position as -90.
  if (a >= 89.5f && a <= 90.5f) return a <= 90.0f ? 89.5f : 90.5f;
  if (a >= -90.5f && a <= -89.5f) return a < -90.0f ? -90.5f : -89.5f;
  return a;
}

// Rounded half away from zero.
float RoundEdge(float v) { return float(TruncToInt32(std::round(v))); }

// Rounded up: truncated, plus one for a positive value with a fraction.
float CeilEdge(float v) {
  // Values at or below zero are only truncated: 10.2 gives 11, 10 stays 10 and -0.5 gives 0.
  const int32_t whole = TruncToInt32(v);
  return float(v > 0.0f && float(whole) != v ? whole + 1 : whole);
}

}  // namespace

// Brings an angle into the range from -180 up to, but not reaching, 180: 190 becomes -170 and 180
// becomes -180. For inputs below -180 the small subtraction keeps whole turns under the upper end:
// -540 gives about 179.99, and -190 about 169.99.
float CylinderWrapAngle(float degrees) {
  const double a = double(degrees) + 180.0;
  const double wrapped = a >= 0.0 ? std::fmod(a, 360.0) : 360.0 - std::fmod(-a, 360.0) - 0.00999999977648258;
  return float(wrapped - 180.0);
}

void CylinderFixed(const CylinderParams& p) {
  RenderServices* host = p.host;
  const PixWorld& face = *p.face;
  const PixWorld& target = *p.target;
  if (!target.HasPixels()) return;
  gFixedArcSinRadians.Initialize();
  const uint16_t alpha = OpacityOfPercent(p.opacity);

  // The crop, in whole source pixels.
  const float faceWidth = float(face.Width());
  const float faceHeight = float(face.Height());
  const float cropLeft = RoundEdge(p.cropLeft < 0.0f ? 0.0f : p.cropLeft);
  const float cropTop = RoundEdge(p.cropTop < 0.0f ? 0.0f : p.cropTop);
  const float cropRight = CeilEdge(p.cropRight > faceWidth ? faceWidth : p.cropRight);
  const float cropBottom = CeilEdge(p.cropBottom > faceHeight ? faceHeight : p.cropBottom);
  if (!(cropRight > cropLeft) || !(cropBottom > cropTop)) {
    target.Fill(target.Box(), Pix32::Transparent);
    return;
  }

  // Wrapping comes before holding, because HoldTumble only knows angles within half a turn.
  const float tumble = HoldTumble(CylinderWrapAngle(-p.tumble));
  const float spin = CylinderWrapAngle(p.spin);
  const float roll = CylinderWrapAngle(p.roll);

  // A flat face is 2.9 % shorter than a fully curled one.
  const float k = (p.curl + 0.01f) * 0.990099f;
  float scaleX = p.scaleX;
  float scaleY = ((1.0f - k) * 0.971f + k) * p.scaleY;
  ShortPoint centre;
  centre.v = int16_t(target.Height() / 2);
  centre.h = int16_t(target.Width() / 2);
  if (scaleX == 0.0f || scaleY == 0.0f) {
    // An overlay pass leaves the target alone, since it already holds the inside of the cylinder.
    if (!p.overlay) target.Fill(target.Box(), Pix32::Transparent);
    return;
  }
  // Only an exact zero draws nothing. Other values at or below 0.01, negative ones included, are
  // held at 0.01.
  if (!(scaleX > 0.01f)) scaleX = 0.01f;
  if (!(scaleY > 0.01f)) scaleY = 0.01f;

  const float heightOffset = p.heightOffset * float(target.Height());
  const uint8_t full = p.quality == kQualityFull ? 1 : 0;
  const FilterQuality samplerQuality = full ? kFilterArea : kFilterNearest;
  FilterUtil sampler(face, face.Height(), face.Width(), p.fields, samplerQuality);
  if (!sampler.valid) {
    host->PostMemoryAlert();
    return;
  }
  // The inside gets ambient light only; its diffuse and specular parts are passed as zero.
  const bool inside = p.renderFace == kRenderBack;
  CylinderSupport support(host, &sampler, centre, full, face, target, p.wrapping, tumble, spin, scaleX, scaleY,
                          p.viewControl, k, 0, p.renderFace, heightOffset, p.ambient, inside ? 0.0f : p.diffuse,
                          inside ? 0.0f : p.specular, p.lightColour, p.lightX, p.lightY, p.lightZ,
                          p.specularSize, p.specularMode, 1, p.offsetX, p.offsetY, samplerQuality, cropLeft,
                          cropTop, cropRight, cropBottom, p.overlay, alpha, roll);
  if (!support.valid) return;
  support.MakeFixedCylinderGeometry(false);
  support.MakeCylinderLight();
  if (!support.valid) return;
  // Tumbled map rows read their column spans, pins and edge positions from the map, so these must
  // exist before the rows are made. Upright rows write their own spans and need no such step.
  if (tumble != 0.0f) {
    support.MakeTumbleCylinderMapEdges();
    if (!support.valid) return;
  }
  {
    // Without its jobs the map posts the memory alert and the target stays
    // as it was.
    CylinderGeometryProcess geometry(host, &support);
    geometry.Process();
    if (!geometry.IsReady()) return;
  }

  // With no roll, the map already fits the target. The image is either resampled straight into it
  // or, when a fraction of a pixel remains in the position, drawn into a scratch image and shifted
  // from there.
  if (support.rollAngle == 0.0f) {
    if (!support.nudge) {
      support.ResampleFixed(target);
      return;
    }
    NudgePixWorld nudge(host, target, support.subPixelColumnOffset, support.subPixelRowOffset, p.overlay, alpha);
    if (!nudge.valid) {
      host->PostMemoryAlert();
      return;
    }
    // Rows a stop leaves unwritten shift in as transparent; a pass that
    // draws nothing leaves the target.
    nudge.scratch->Fill(nudge.scratch->Box(), Pix32::Transparent);
    if (support.ResampleFixed(*nudge.scratch)) nudge.Process();
    return;
  }

  // Turned: the map covers the turned target's box; the intermediate image
  // is turned into the target (or into a world laid over it).
  const PixWorld& box = *support.rotationWorld;
  box.Fill(box.Box(), Pix32::Transparent);
  if (!support.ResampleFixed(box)) return;
  std::unique_ptr<PixWorld> over;
  // The turned image cannot go straight into the target here, as that would write over the inside.
  // It goes into a clear world of its own, which is then composited with the pass's opacity.
  if (p.overlay) {
    over = NewClearWorld(target.Box());
    if (!over) {
      host->PostMemoryAlert();
      return;
    }
  }
  const PixWorld& out = over ? *over : target;
  RotateResample rotate(host, box, out, support.rollAngle, -support.subPixelColumnOffset - float(support.boxLeft),
                        -support.subPixelRowOffset - float(support.boxTop), p.fields ? 2.0f : 1.0f,
                        float(support.centreColumn), float(support.centreRow), false, full != 0, p.fieldMode);
  if (!rotate.valid) {
    host->PostMemoryAlert();
    return;
  }
  rotate.Resample();
  if (over) PixWorldCompositor(host).Composite(*over, target, nullptr, target.Box(), target.Box(), alpha, nullptr);
}

// ---- CylinderRenderer ----

CylinderRenderer::~CylinderRenderer() = default;

void CylinderRenderer::DrawCylinder(const PixWorld& front, UseAlpha frontAlpha, FaceFlip frontFlip,
                                    const PixWorld& back, UseAlpha backAlpha, FaceFlip backFlip,
                                    const PixWorld* matte) {
  frontFace = front;
  frontUseAlpha = frontAlpha;
  frontFaceFlip = frontFlip;
  std::unique_ptr<PixWorld> scaled;
  // Only when both sides show must the images agree in size; a single side keeps its own.
  if (faceMode == kBothFaces && (front.Width() != back.Width() || front.Height() != back.Height())) {
    scaled = NewClearWorld(ShortRect{0, 0, front.Height(), front.Width()});
    if (!scaled) {
      GetHost()->PostMemoryAlert();
      return;
    }
    ScaledResample resample(GetHost(), back, *scaled, 0, 0, front.Width(), front.Height(), 0.0f, 0.0f,
                            float(back.Width()), float(back.Height()));
    if (!resample.valid) {
      GetHost()->PostMemoryAlert();
      return;
    }
    resample.ResampleInside();
    // The scaled world is declared at function level, so it lives until Init has drawn from
    // backFace.
    backFace = *scaled;
  } else {
    backFace = back;
  }
  backUseAlpha = backAlpha;
  backFaceFlip = backFlip;

  // The scratch image starts transparent: a pass that stops early lays
  // nothing over the destination.
  std::unique_ptr<PixWorld> scratch = NewClearWorld(dest.Box());
  if (!scratch) {
    GetHost()->PostMemoryAlert();
    return;
  }
  // The order matters: Init draws the cylinder into the scratch image, which the shadow and the
  // final composite then take as input.
  Init(*scratch);
  DrawAlphaShadow(*scratch, matte);
  CompositeFrame(*scratch, matte);
}

void CylinderRenderer::Init(const PixWorld& target) {
  const float t = keyFrame.GetParam(98) * 0.01f;
  // This is t to the power 1.25, so the weight lags behind the curl in between: half curl gives
  // about 0.42, while 0 and 1 stay as they are. It weighs the view control, height offset, tumble
  // and spin; the roll is passed unmixed.
  const float amount = t * std::sqrt(std::sqrt(t));
  RenderServices* host = GetHost();

  CylinderParams p;
  p.host = host;
  p.target = &target;
  p.wrapping = ShapeWrapping(options.GetOption(kWrappingOption));
  p.viewControl = MixParameterDefault(keyFrame.GetParam(95), amount, 99, 100.0f) / 20.0f;
  p.heightOffset = MixParameterDefault(keyFrame.GetParam(99), amount, 99);
  p.tumble = MixParameterDefault(matrix.mRotationX, amount, 7);
  p.spin = MixParameterDefault(matrix.mRotationY, amount, 8);
  p.roll = matrix.mRotationZ;
  p.scaleX = matrix.mScaleX * 0.01f;
  p.scaleY = matrix.mScaleY * 0.01f;
  const float targetWidth = float(target.Width());
  const float targetHeight = float(target.Height());
  // Positions are fractions of the target, with 0.5 at the centre: 0.75 of a width of 720 is an
  // offset of 180 pixels.
  p.offsetX = (matrix.mPositionX - 0.5f) * targetWidth;
  p.offsetY = (matrix.mPositionY - 0.5f) * targetHeight;
  p.lightX = targetWidth * keyFrame.GetParam(50);
  p.lightY = targetHeight * keyFrame.GetParam(51);
  p.lightZ = targetWidth * keyFrame.GetParam(52);
  p.ambient = keyFrame.GetParam(53);
  p.diffuse = keyFrame.GetParam(54);
  p.specular = keyFrame.GetParam(55);
  p.lightColour = keyFrame.GetParamPix32(56);
  // The added 1 keeps the size above zero when the parameter is 0; a value of 50 gives 17.
  p.specularSize = (1.0f + keyFrame.GetParam(57)) / 3.0f;
  p.curl = t;
  p.fields = host->GetFieldRendering() ? 1 : 0;
  p.quality = host->GetQuality();
  p.fieldMode = host->GetFieldRenderMode();

  const float cropLeft = keyFrame.GetParam(24), cropTop = keyFrame.GetParam(25);
  const float cropRight = keyFrame.GetParam(26), cropBottom = keyFrame.GetParam(27);
  // Sets the face together with its crop, because the crop is in that image's own pixels. Right
  // and bottom are measured from the far edges: on a width of 720, a left and right crop of 0.1
  // keep columns 72 to 648.
  auto cropOf = [&](const PixWorld& face) {
    const float fw = float(face.Width()), fh = float(face.Height());
    p.face = &face;
    p.cropLeft = fw * cropLeft;
    p.cropTop = fh * cropTop;
    p.cropRight = (1.0f - cropRight) * fw;
    p.cropBottom = (1.0f - cropBottom) * fh;
  };

  const float opacity = keyFrame.GetParam(3);
  // The inside replaces the target's content, so it has to be drawn before the outside. Both
  // passes share p, and each sets again the fields that differ.
  if (faceMode != kOutsideOnly) {
    cropOf(backFace);
    p.renderFace = kRenderBack;
    p.specularMode = kSpecularAdd;
    p.overlay = 0;
    p.opacity = opacity;
    CylinderFixed(p);
  }
  if (faceMode != kInsideOnly) {
    cropOf(frontFace);
    p.renderFace = kRenderFront;
    p.specularMode = SpecularApplyMode(options.GetOption(kSpecularModeOption));
    // Only when the inside was drawn first is the outside laid over it; alone, it replaces the
    // target.
    p.overlay = faceMode == kBothFaces ? 1 : 0;
    // The outside has a percentage of its own on top of the shared opacity: 80 with 50 gives 40.
    // The inside uses the shared value alone.
    p.opacity = opacity * keyFrame.GetParam(45) * 0.01f;
    CylinderFixed(p);
  }
}
