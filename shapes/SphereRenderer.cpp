/*
 * Draws a picture wrapped around a sphere, seen in perspective, and composites it into the frame.
 * Draw brings the two faces to a common size, renders them into a cleared target, then adds the
 * shadow and composites. For each face FaceDraw turns the key frame parameters into plain numbers,
 * and DrawSphere derives the geometry from them, builds the corner map and resamples the picture
 * through it. The back face has to be drawn before the front, because both share one target and
 * the front is laid over what is there.
 */
#include "SphereRenderer.h"

#include <cmath>

#include "EffectOptions.h"
#include "KeyFrame.h"
#include "SafeConvert.h"
#include "ScaledResample.h"
#include "SphereSupport.h"
#include "Wavetables.h"

namespace {

const float kPi = 3.14159274f;

// Truncated, plus one for a positive value with a fraction.
int32_t RoundUp(float x) {
  // 10.2 gives 11, while 10.0 stays 10 and -0.5 gives 0. The INT32_MAX test keeps the increment
  // from overflowing.
  const int32_t v = TruncToInt32(x);
  return x > 0.0f && float(v) != x && v < INT32_MAX ? v + 1 : v;
}

void FillTransparent(const PixWorld& world) {
  if (!world.HasPixels()) return;
  world.Fill(ShortRect{0, 0, int16_t(world.Height()), int16_t(world.Width())}, Pix32::Transparent);
}

}  // namespace

// a runs from about 0.0099 at t = 0 to 1 at t = 1, so the divisions by it hold at both ends. At a
// = 1, with height 480 and scale 1, the radius is about 152.8, which makes half the circumference
// equal to the picture's height. At t = 0 it is about 15000, so the visible part is nearly flat.
SphereGeometry::SphereGeometry(int32_t sourceHeight, int32_t sourceWidth, float t, float scale,
                               float distance, ShapeWrapping wrapping, bool fields) {
  const float Hs = float(sourceHeight), Ws = float(sourceWidth);
  a = (t + 0.01f) * 0.990099f;
  float h = Hs * 0.5f;
  if (fields) h *= 2.0f;
  radius = (0.975f * (1.0f - a) + a) * (2.0f * h * scale) / (kPi * a);
  const float e1 = std::exp(0.9f * 1.014f * distance);
  const float e2 = std::exp(1.25f * e1 * 0.03125f);
  // e2 is at least 1, so for a positive scale the camera stays outside the sphere. That keeps the
  // arcsine below in range. At distance 0 and scale 1 the camera stands about 1.29 radii from the
  // centre.
  cameraDistance = ((e2 + 0.25f) * radius - radius) / scale + radius;
  projectedRadius = std::tan(std::asin(radius / cameraDistance)) * cameraDistance;
  verticalPixelsPerRadian = Hs * 0.31830987f / a;
  const float k = wrapping == kWrapNone ? 1.0025f : 0.996f;
  float q = k * Hs / (kPi * a);
  if (fields) q *= 2.0f;
  // At a = 1 an unwrapped picture spans the full circle and a repeating one spans half of it, both
  // starting at longitude 0. For smaller a the scale leans towards q, which follows the height, so
  // the picture keeps roughly even proportions while the sphere is nearly flat.
  if (wrapping == kWrapNone) {
    horizontalPixelsPerRadian = q * (1.0f - a) + Ws / (2.0f * kPi * a) * a;
    longitudeStart = kPi - (Ws / horizontalPixelsPerRadian) * 0.5f;
  } else {
    horizontalPixelsPerRadian = q * (1.0f - a) + Ws / (kPi * a) * a;
    longitudeStart = kPi / 2.0f - (Ws / horizontalPixelsPerRadian) * 0.5f;
  }
  latitudeStart = kPi * (1.0f - a) * 0.5f;
}

uint8_t DrawSphere(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                   ShapeWrapping wrapping, float scale, float t, float distance,
                   float rotationX, float rotationZ, float rotationY, float cropLeft,
                   float cropTop, float cropRight, float cropBottom, FilterQuality,
                   RenderFace face, uint8_t fields, float ambient, float diffuse, float specular,
                   Pix32 lightColour, float lightX, float lightY, float lightZ,
                   float specularExponent, SpecularApplyMode specularMode, float centreOffsetX,
                   float centreOffsetY, uint8_t composite, float opacity,
                   RenderQuality renderQuality) {
  const uint16_t opacityLevel = OpacityOfPercent(opacity);
  const int32_t Hs = source.HasPixels() ? source.Height() : 0;
  const int32_t Ws = source.HasPixels() ? source.Width() : 0;
  // The negated comparisons also catch NaN, which becomes the uncropped edge.
  if (!(cropLeft >= 0.0f)) cropLeft = 0.0f;
  if (!(cropTop >= 0.0f)) cropTop = 0.0f;
  if (!(cropRight <= float(Ws))) cropRight = float(Ws);
  if (!(cropBottom <= float(Hs))) cropBottom = float(Hs);
  const int32_t left = RoundHalfAwayToInt32(cropLeft), top = RoundHalfAwayToInt32(cropTop);
  const int32_t right = RoundUp(cropRight), bottom = RoundUp(cropBottom);
  if (right <= left || bottom <= top) {
    FillTransparent(destination);
    return 1;
  }

  MakeWavetable(&gSineWaveTable, kWaveSine, 0);
  const FilterQuality quality = renderQuality == kQualityFull ? kFilterArea : kFilterNearest;

  // A sphere of no size leaves a composited target as it was, so a back face already drawn there
  // survives.
  if (scale == 0.0f) {
    if (!composite) FillTransparent(destination);
    return 1;
  }
  // The geometry divides by the scale. Negative, tiny and NaN values are all raised to 0.01.
  if (!(scale >= 0.01f)) scale = 0.01f;

  const SphereGeometry g(Hs, Ws, t, scale, distance, wrapping, fields != 0);
  const int32_t Hd = destination.Height(), Wd = destination.Width();
  ShortPoint centre;
  centre.v = int16_t(TruncToInt32(float(Hd) * 0.5f));
  centre.h = int16_t(TruncToInt32(float(Wd) * 0.5f));

  FilterUtil sampler(source, Hs, Ws, fields, quality);
  if (!sampler.valid) {
    host->PostMemoryAlert();
    return 1;
  }
  SphereSupport support(host, sampler, g.radius, g.cameraDistance, Hd, Wd, Hs, Ws,
                        g.projectedRadius, face, centre, renderQuality == kQualityFull, g.a,
                        g.latitudeStart, g.longitudeStart, g.verticalPixelsPerRadian,
                        g.horizontalPixelsPerRadian, wrapping, source, -rotationX, rotationZ,
                        -rotationY, ambient, diffuse, specular, lightColour, lightX, lightY,
                        lightZ, specularExponent, specularMode, centreOffsetX, centreOffsetY,
                        float(left), float(top), float(right), float(bottom), destination,
                        composite, opacityLevel);
  if (!support.valid) return 1;
  if (support.MakeFixedSphereMap() == 0) return 1;
  // A fractional offset is handled in two steps: the sphere is resampled into the scratch world,
  // and nudge.Process then shifts it by the fraction into the destination. Without a fraction, or
  // after a stop, it goes straight to the destination.
  if (!support.subPixel || support.cancelled) {
    support.ResampleFixed(host, destination);
  } else {
    NudgePixWorld nudge(host, destination, support.fractionalOffsetX, support.fractionalOffsetY,
                        composite, opacityLevel);
    if (!nudge.valid) {
      host->PostMemoryAlert();
      return 0;
    }
    support.ResampleFixed(host, *nudge.scratch);
    nudge.Process();
  }
  return support.cancelled;
}

SphereRenderer::~SphereRenderer() = default;

void SphereRenderer::Draw(const PixWorld& front, UseAlpha, FaceFlip, const PixWorld& back,
                          UseAlpha, FaceFlip, const PixWorld* matte) {
  frontFace = front;
  backFace = back;
  PixWorld resized;
  // DrawSphere takes the radius from the picture's height, so faces of different sizes would lie
  // on different spheres. resized is declared outside this block so that it lasts until the
  // rendering is done.
  if (faceMode == kBothFaces &&
      (back.Width() != front.Width() || back.Height() != front.Height())) {
    if (!resized.Size(front.Box())) {
      GetHost()->PostMemoryAlert();
      return;
    }
    ScaledResample scaler(GetHost(), back, resized, 0, 0, front.Width(), front.Height(), 0.0f,
                          0.0f, float(back.Width()), float(back.Height()));
    if (!scaler.valid) {
      GetHost()->PostMemoryAlert();
      return;
    }
    scaler.ResampleInside();
    backFace = resized;
  }
  PixWorld target;
  if (!target.Size(dest.Box())) {
    GetHost()->PostMemoryAlert();
    return;
  }
  // A face that ends early (an invalid support, a failed map, a stop)
  // leaves its rows as they are: they must not be left uninitialised.
  FillTransparent(target);
  RenderSphere(target);
  DrawAlphaShadow(target, matte);
  CompositeFrame(target, matte);
}

SphereFaceDraw SphereRenderer::FaceDraw(const PixWorld& image, RenderFace face,
                                        const PixWorld& target) {
  RenderServices* host = GetHost();
  SphereFaceDraw d;
  d.t = keyFrame.GetParam(103) * 0.01f;
  // m is t to the power 1.25, which agrees with t at 0 and 1 and lags between them: t = 0.5 gives
  // about 0.42.
  const float m = std::sqrt(std::sqrt(d.t)) * d.t;
  d.distance = MixParameterDefault(keyFrame.GetParam(101), m, 101, 100.0f) / 20.0f;
  d.rotationX = MixParameterDefault(matrix.mRotationX, m, 7);
  d.rotationY = MixParameterDefault(matrix.mRotationY, m, 8);
  d.rotationZ = MixParameterDefault(matrix.mRotationZ, m, 6);
  const RenderQuality renderQuality = host->GetQuality();
  d.quality = renderQuality == kQualityOutline || renderQuality == kQualityDraft ? kFilterNearest
                                                                                   : kFilterArea;
  d.renderQuality = renderQuality;
  const float Wt = float(target.Width()), Ht = float(target.Height());
  // A position of 0.5 means centred. On a target 720 wide, 0.75 moves the sphere 180 pixels to the
  // right.
  d.centreOffsetX = (matrix.mPositionX - 0.5f) * Wt;
  d.centreOffsetY = (matrix.mPositionY - 0.5f) * Ht;
  d.ambient = keyFrame.GetParam(53);
  d.diffuse = keyFrame.GetParam(54);
  d.specular = keyFrame.GetParam(55);
  d.lightColour = keyFrame.GetParamPix32(56);
  d.lightX = Wt * keyFrame.GetParam(50);
  d.lightY = Ht * keyFrame.GetParam(51);
  d.lightZ = Wt * keyFrame.GetParam(52);
  d.specularExponent = (1.0f + keyFrame.GetParam(57)) / 3.0f;
  d.fields = host->GetFieldRendering() ? 1 : 0;
  // A wrapping this version does not know draws unwrapped.
  const uint32_t wrapping = options.GetOption(10000) & 0xFF;
  d.wrapping = wrapping <= kWrapRepeatBoth ? ShapeWrapping(wrapping) : kWrapNone;
  d.scale = matrix.mScaleX * 0.01f;
  const float w = float(image.Width()), h = float(image.Height());
  d.cropLeft = w * keyFrame.GetParam(24);
  d.cropTop = h * keyFrame.GetParam(25);
  // The right and bottom crops are measured inwards from the far edge: 0.1 on a width of 720 puts
  // the edge at 648.
  d.cropRight = (1.0f - keyFrame.GetParam(26)) * w;
  d.cropBottom = (1.0f - keyFrame.GetParam(27)) * h;
  d.face = face;
  // The back face is drawn without compositing and takes its opacity from one parameter. The front
  // is composited only when a back face lies under it, and its opacity is scaled by a second
  // percentage, so 80 and 50 give 40.
  if (face == kRenderBack) {
    d.specularMode = kSpecularAdd;
    d.composite = 0;
    d.opacity = keyFrame.GetParam(3);
  } else {
    d.specularMode = (options.GetOption(10003) & 0xFF) == kSpecularSubtract ? kSpecularSubtract
                                                                            : kSpecularAdd;
    d.composite = faceMode == kBothFaces ? 1 : 0;
    d.opacity = keyFrame.GetParam(3) * keyFrame.GetParam(45) * 0.01f;
  }
  return d;
}

void SphereRenderer::RenderSphere(const PixWorld& target) {
  auto draw = [&](const PixWorld& image, RenderFace face) {
    const SphereFaceDraw d = FaceDraw(image, face, target);
    DrawSphere(GetHost(), image, target, d.wrapping, d.scale, d.t, d.distance, d.rotationX,
               d.rotationZ, d.rotationY, d.cropLeft, d.cropTop, d.cropRight, d.cropBottom,
               d.quality, d.face, d.fields, d.ambient, d.diffuse, d.specular, d.lightColour,
               d.lightX, d.lightY, d.lightZ, d.specularExponent, d.specularMode,
               d.centreOffsetX, d.centreOffsetY, d.composite, d.opacity, d.renderQuality);
  };
  if (faceMode != kFrontOnly) draw(backFace, kRenderBack);
  if (faceMode != kBackOnly) draw(frontFace, kRenderFront);
}
