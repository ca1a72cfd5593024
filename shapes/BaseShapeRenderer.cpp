/*
 * Turns the evaluated keyframe's placement values into corner points, opacity bytes and finished
 * layers for the shape renderers. A face begins as two matching quadrilaterals, one placed in the
 * frame by SetPolyToFrame and one cut from the picture by CropSource, both driven by the same crop
 * parameters so that they stay in step. ShiftShadow and GetSoftness scale project lengths to the
 * size actually rendered, and DrawAlphaShadow builds on both. Nothing is cached: each helper reads
 * the keyframe and the host again when it is called.
 */
#include "BaseShapeRenderer.h"

#include <cmath>

#include "EffectOptions.h"
#include "KeyFrame.h"
#include "PixWorldMP.h"
#include "RenderServices.h"
#include "SafeConvert.h"

namespace {
uint16_t OpacityByte(double x) {
  const int32_t v = TruncToInt32(x);
  return uint16_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

int16_t Width(const ShortRect& r) { return int16_t(r.right - r.left); }
int16_t Height(const ShortRect& r) { return int16_t(r.bottom - r.top); }

// Also false for an infinity or a NaN, whose difference is NaN, so IsDistorted sends such corners
// to resampling.
bool IsWhole(float x) { return x - std::floor(x) == 0.0f; }
}  // namespace

uint16_t OpacityOfProduct(float product) { return OpacityByte(double(product) * 0.0255); }
uint16_t OpacityOfPercent(float percent) { return OpacityByte(double(percent) * 2.555); }

BaseRenderer::~BaseRenderer() = default;

BaseShapeRenderer::~BaseShapeRenderer() = default;

float BaseShapeRenderer::FrameScale() {
  return float(Width(GetHost()->GetDestFrame().Box())) / GetHost()->GetAspectX();
}

int32_t BaseShapeRenderer::FieldFactor() { return GetHost()->GetFieldRendering() ? 1 : 0; }

float BaseShapeRenderer::GetSoftness(uint32_t id) {
  // Parameter 1 is a percentage, and the softness is in project pixels. With a destination 360
  // wide, GetAspectX 720, parameter 1 at 100 and a softness of 10, the result is 360 x (1 x 10 /
  // 720) = 5 pixels.
  const float wd = float(Width(dest.Box()));
  const float a = GetHost()->GetAspectX();
  return wd * ((keyFrame.GetParam(1) * 0.01f) * (keyFrame.GetParam(id) / a));
}

bool BaseShapeRenderer::HasShadow() { return keyFrame.GetParam(14) != 0.0f && keyFrame.GetParam(15) != 0.0f; }

bool BaseShapeRenderer::HasLight() {
  return !(keyFrame.GetParam(53) == 100.0f && keyFrame.GetParam(54) == 0.0f && keyFrame.GetParam(55) == 0.0f);
}

ShortRect BaseShapeRenderer::CalcCropRect(ShortRect r) {
  const int16_t w = Width(r), h = Height(r);
  ShortRect out;
  // The crops are fractions of the side, each truncated to whole pixels by itself. A left crop of
  // 0.25 on a width of 101 takes 25 pixels, not 25.25, so the result can differ by a fraction from
  // the uncut floats of SetPolyToFrame and CropSource.
  out.top = int16_t(r.top + TruncToInt32(keyFrame.GetParam(25) * float(h)));
  out.left = int16_t(r.left + TruncToInt32(keyFrame.GetParam(24) * float(w)));
  out.bottom = int16_t(r.bottom - TruncToInt32(keyFrame.GetParam(27) * float(h)));
  out.right = int16_t(r.right - TruncToInt32(keyFrame.GetParam(26) * float(w)));
  return out;
}

void BaseShapeRenderer::SetPolyToFrame(Vector2* quad, ShortRect outer, ShortRect inner) {
  const int32_t wo = Width(outer), wi = Width(inner);
  int32_t ho = Height(outer), hi = Height(inner);
  // Field boxes hold half the rows, so both heights are doubled to give corners in frame rows.
  if (GetHost()->GetFieldRendering()) {
    ho *= 2;
    hi *= 2;
  }
  // Only the sizes count, not the positions. An inner width of 360 in an outer of 720 spans 180 to
  // 540, and a left crop of 0.1 then moves the left edge to 216.
  const float x0 = float(wo - wi) * 0.5f, x1 = float(wo + wi) * 0.5f;
  const float y0 = float(ho - hi) * 0.5f, y1 = float(ho + hi) * 0.5f;
  const float dx = x1 - x0, dy = y1 - y0;
  const float left = x0 + dx * keyFrame.GetParam(24);
  const float right = x0 + dx * (1.0f - keyFrame.GetParam(26));
  const float top = y0 + dy * keyFrame.GetParam(25);
  const float bottom = y0 + dy * (1.0f - keyFrame.GetParam(27));
  quad[0] = Vector2(top, left);
  quad[1] = Vector2(top, right);
  quad[2] = Vector2(bottom, right);
  quad[3] = Vector2(bottom, left);
}

void BaseShapeRenderer::CropSource(ShortRect source, Vector2* quad, FaceFlip flip) {
  // The crop is applied before the flip, so parameter 24 cuts the picture's own left edge
  // whichever way the face is turned. The flip only changes which source corner goes with each
  // destination corner: with kFlipLeftRight, corner 0 takes the top right.
  const float w = float(Width(source)), h = float(Height(source));
  const float left = float(source.left) + w * keyFrame.GetParam(24);
  const float right = float(source.left) + w * (1.0f - keyFrame.GetParam(26));
  const float top = float(source.top) + h * keyFrame.GetParam(25);
  const float bottom = float(source.top) + h * (1.0f - keyFrame.GetParam(27));
  const Vector2 tl(top, left), tr(top, right), br(bottom, right), bl(bottom, left);
  switch (flip) {
    case kFlipLeftRight:
      quad[0] = tr, quad[1] = tl, quad[2] = bl, quad[3] = br;
      break;
    case kFlipTopBottom:
      quad[0] = bl, quad[1] = br, quad[2] = tr, quad[3] = tl;
      break;
    case kFlipHalfTurn:
      quad[0] = br, quad[1] = bl, quad[2] = tl, quad[3] = tr;
      break;
    case kFlipLeftEdgeUp:
      quad[0] = bl, quad[1] = tl, quad[2] = tr, quad[3] = br;
      break;
    case kFlipRightEdgeUp:
      quad[0] = tr, quad[1] = br, quad[2] = bl, quad[3] = tl;
      break;
    default:
      quad[0] = tl, quad[1] = tr, quad[2] = br, quad[3] = bl;
      break;
  }
}

void BaseShapeRenderer::ShiftShadow(Vector2* points, int16_t count) {
  // Degrees to radians. Angle 0 moves the shadow right and 90 moves it down, as v grows downward.
  // At 90 degrees, distance 10 and frame scale 0.5, the shift is 5 rows, or 2.5 when fields are
  // rendered.
  const float angle = keyFrame.GetParam(16) * 3.1415927f * 0.0055555557f;
  const float d = keyFrame.GetParam(15);
  const float s = FrameScale();
  const float dh = float(s * (d * std::cos(double(angle))));
  const float dv = float(s * (d * std::sin(double(angle))) / double(1 + FieldFactor()));
  for (int16_t i = 0; i < count; ++i) {
    points[i].h += dh;
    points[i].v += dv;
  }
}

bool BaseShapeRenderer::IsDistorted(const Vector2* dst, const Vector2* src) {
  // Exact comparisons on purpose: the slightest slant or fraction needs resampling. Testing
  // corners 0 and 2 for whole values covers all four of dst once it is known to be square.
  const bool square = dst[0].v == dst[1].v && dst[2].v == dst[3].v && dst[0].h == dst[3].h && dst[1].h == dst[2].h;
  const bool whole = IsWhole(dst[0].h) && IsWhole(dst[0].v) && IsWhole(dst[2].h) && IsWhole(dst[2].v) &&
                     IsWhole(src[0].h) && IsWhole(src[0].v) && IsWhole(src[2].h) && IsWhole(src[2].v);
  // The differences are signed, so a mirrored source, whose width comes out negative, counts as
  // distorted.
  const bool sameSize = dst[1].h - dst[0].h == src[1].h - src[0].h && dst[3].v - dst[0].v == src[3].v - src[0].v;
  return !(square && whole && sameSize);
}

void BaseShapeRenderer::DrawAlphaShadow(const PixWorld& image, const PixWorld* matte) {
  if (!HasShadow()) return;
  const float w = float(Width(dest.Box())), h = float(Height(dest.Box()));
  const Vector2 frame[4] = {Vector2(0.0f, 0.0f), Vector2(0.0f, w), Vector2(h, w), Vector2(h, 0.0f)};
  Vector2 shifted[4] = {frame[0], frame[1], frame[2], frame[3]};
  ShiftShadow(shifted, 4);
  Pix32 colour = keyFrame.GetParamPix32(17);
  // The strength of the shadow travels in opacity alone, so the colour itself is made solid.
  colour.alpha = 255;
  const uint16_t opacity = OpacityOfProduct(keyFrame.GetParam(3) * keyFrame.GetParam(14));
  const float softness = GetSoftness(23);
  dest.DrawAlphaBlob(GetHost(), image, frame, shifted, colour, opacity, softness, matte, GetHost()->GetQuality());
}

void BaseShapeRenderer::CompositeFrame(const PixWorld& image, const PixWorld* matte) {
  const ShortRect a = dest.Box(), b = image.Box();
  ShortRect r;
  r.top = a.top > b.top ? a.top : b.top;
  r.left = a.left > b.left ? a.left : b.left;
  r.bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
  r.right = a.right < b.right ? a.right : b.right;
  // Boxes that do not overlap would give an inverted rectangle, which becomes an empty one. The
  // same r serves as source and destination area, so each pixel lands on its own coordinates.
  if (r.top > r.bottom || r.left > r.right) r = ShortRect{0, 0, 0, 0};
  // In bands on the pool when the host has one.
  PixWorldCompositor(GetHost()).Composite(image, dest, matte, r, r, 255, nullptr);
}
