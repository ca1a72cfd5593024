#include "DVE.h"

#include <new>
#include <optional>

#include "EffectOptions.h"
#include "KeyFrame.h"
#include "LException.h"
#include "Lights.h"
#include "PixWorldMP.h"
#include "RenderServices.h"
#include "SafeConvert.h"

namespace {
// Option of the shape: the corner form of a soft border around an opaque
// face (0 rounded, anything else square).
const uint32_t kBorderCornerOption = 10000;

// The rectangle spanned by corners 0 and 2, truncated.
ShortRect RectOf(const Vector2* quad) {
  return ShortRect{TruncToInt16(quad[0].v), TruncToInt16(quad[0].h), TruncToInt16(quad[2].v),
                   TruncToInt16(quad[2].h)};
}
}  // namespace

DVE::DVE(RenderServices* host, KeyFrame& keyFrame, Matrix4& matrix, EffectOptions& options, const PixWorld& dest)
    : BaseShapeRenderer(host, keyFrame, options, dest, matrix),
      useAlpha(kMakeOpaque),
      faceFlip(kFlipNone),
      featheredFrom(nullptr) {}

DVE::~DVE() = default;

bool DVE::DrawDVE(const PixWorld& src, UseAlpha alpha, FaceFlip flip, const PixWorld* matte) {
  useAlpha = alpha;
  faceFlip = flip;
  // A step that runs out of memory (a pixel operation passes the allocator's
  // exception on) shows the memory alert and is left out; the other steps
  // go on, and the drawing never throws.
  auto step = [&](void (DVE::*draw)(const PixWorld&, const PixWorld*)) {
    try {
      (this->*draw)(src, matte);
      return true;
    } catch (const std::bad_alloc&) {
    } catch (const LException& e) {
      if (e.GetErrorCode() != memFullErr) throw;
    }
    GetHost()->PostMemoryAlert();
    return false;
  };
  step(&DVE::DrawShadow);
  // A border left half made leaves no feathered copy for the face.
  if (!step(&DVE::DrawBorder)) featheredFrom = nullptr;
  step(&DVE::DrawFrame);
  return true;
}

void DVE::SetPolyToBorder(Vector2* quad) {
  const float s = FrameScale();
  const float bh = s * keyFrame.GetParam(11);
  const float bv = s * keyFrame.GetParam(11) / float(1 + FieldFactor());
  const float left = quad[0].h - bh, right = quad[1].h + bh;
  const float top = quad[0].v - bv, bottom = quad[2].v + bv;
  quad[0] = Vector2(top, left);
  quad[1] = Vector2(top, right);
  quad[2] = Vector2(bottom, right);
  quad[3] = Vector2(bottom, left);
}

void DVE::DrawShadow(const PixWorld& src, const PixWorld* matte) {
  if (!HasShadow() || GetHost()->GetQuality() == kQualityOutline) return;
  Vector2 quad[4];
  SetPolyToFrame(quad, dest.Box(), src.Box());
  SetPolyToBorder(quad);
  if (!matrix.TransformPoly(quad)) return;
  DrawFaceShadow(quad, src, keyFrame.GetParam(3), matte);
}

void DVE::DrawFaceShadow(Vector2* quad, const PixWorld& src, float opacity, const PixWorld* matte) {
  ShiftShadow(quad, 4);
  Pix32 colour = keyFrame.GetParamPix32(17);
  colour.alpha = 255;
  const uint16_t op = OpacityOfProduct(opacity * keyFrame.GetParam(14));
  Vector2 sourceQuad[4];
  CropSource(src.Box(), sourceQuad, faceFlip);
  const float softness = GetSoftness(23);
  if (useAlpha == kMakeOpaque) {
    dest.DrawPolyBlob(GetHost(), quad, 4, colour, op, softness, matte);
  } else {
    dest.DrawAlphaBlob(GetHost(), src, sourceQuad, quad, colour, op, softness, matte, GetHost()->GetQuality());
  }
}

void DVE::DrawBorder(const PixWorld& src, const PixWorld* matte) {
  const float width = keyFrame.GetParam(11), borderOpacity = keyFrame.GetParam(12);
  if (width == 0.0f || borderOpacity == 0.0f) return;
  const bool soft = keyFrame.GetParam(22) != 0.0f;
  Pix32 colour = keyFrame.GetParamPix32(13);
  colour.alpha = 255;
  const uint16_t op = OpacityOfProduct(keyFrame.GetParam(3) * borderOpacity);
  Vector2 sourceQuad[4];
  CropSource(src.Box(), sourceQuad, faceFlip);
  RenderServices* host = GetHost();
  const RenderQuality quality = host->GetQuality();

  Vector2 quad[4];
  SetPolyToFrame(quad, dest.Box(), src.Box());
  if (useAlpha == kMakeOpaque) {
    SetPolyToBorder(quad);
    const bool drawable = matrix.TransformPoly(quad);
    if (!soft) {
      // The face drawn afterwards covers the middle, leaving a frame of the
      // border colour; filled at every quality, outline included.
      if (drawable) dest.PaintPolygon(host, quad, 4, colour, op, matte, 1);
      return;
    }
    // The feathered mask of the cropped face, stretched over the grown
    // quadrilateral and filled with the border colour. The face is drawn
    // from the same feathered copy, so its edges blend into the border.
    const float s = FrameScale();
    const int16_t srcWidth = int16_t(src.Box().right - src.Box().left);
    const float f = keyFrame.GetParam(22) * keyFrame.GetParam(1) * s / float(25 * int32_t(srcWidth));
    const ShortRect r = CalcCropRect(src.Box());
    featheredFrom = nullptr;
    if (!feathered.Size(src.Box())) {
      host->PostMemoryAlert();
      return;
    }
    feathered.Duplicate(src);
    featheredFrom = src.GetBaseAddr();
    const int16_t corners = options.GetOption(kBorderCornerOption) != 0 ? 1 : 0;
    feathered.BlendAlpha(host, r, corners, 0, 0, f, f, f, f);
    if (drawable)
      dest.DistortFrame(host, feathered, sourceQuad, quad, op, 1, 0, 1, colour, matte, nullptr, quality);
    return;
  }

  // An alpha-shaped face: its alpha spread by the border width, blurred by
  // the border softness, mapped like the face and filled with the colour.
  if (!matrix.TransformPoly(quad)) return;
  PixWorld shape;
  if (!shape.Size(src.Box())) {
    host->PostMemoryAlert();
    return;
  }
  shape.Duplicate(src);
  const float s = FrameScale();
  const int32_t amount = TruncToInt32(width * keyFrame.GetParam(1) * s * 0.002f * 65536.0f);
  if (amount != 0) shape.ChokeAlphaRect(host, amount, shape.Box());
  const float softness = GetSoftness(22);
  if (softness != 0.0f) {
    const int32_t radius = TruncToInt32(65536.0f * softness) >> 8;
    if (!BlurAlpha(shape, radius, radius, uint8_t(FieldFactor()))) {
      host->PostMemoryAlert();
      return;
    }
  }
  dest.DistortFrame(host, shape, sourceQuad, quad, op, 1, 0, 1, colour, matte, nullptr, quality);
}

const PixWorld& DVE::FaceImage(const PixWorld& src) const {
  return featheredFrom != nullptr && featheredFrom == src.GetBaseAddr() && feathered.HasPixels() ? feathered : src;
}

void DVE::DrawFrame(const PixWorld& src, const PixWorld* matte) {
  const PixWorld& face = FaceImage(src);
  if (!face.HasPixels()) return;
  Vector2 quad[4];
  SetPolyToFrame(quad, dest.Box(), face.Box());

  Plane normal{0.0f, 0.0f, 0.0f};
  std::optional<FlatLight> light;
  if (HasLight()) {
    const Vector3 p1 = matrix.TransformPoint3(Vector3(quad[1].h, quad[1].v, 0.0f));
    const Vector3 p2 = matrix.TransformPoint3(Vector3(quad[2].h, quad[2].v, 0.0f));
    const Vector3 p3 = matrix.TransformPoint3(Vector3(quad[3].h, quad[3].v, 0.0f));
    Vector3 n = Cross(Minus(p2, p1), Minus(p3, p1));
    n.Normalize();
    normal = Plane{n.x, n.y, n.z};
    // Built in place: the light needs no memory of its own to exist.
    light.emplace(GetHost(), &matrix, &normal, face.Box(), dest.Box(), keyFrame);
  }
  if (!matrix.TransformPoly(quad)) return;
  DrawFrame(quad, dest, face, light ? &*light : nullptr, keyFrame.GetParam(3), 0, matte);
}

void DVE::DrawFrame(const Vector2* quad, const PixWorld& target, const PixWorld& src, FlatLight* light,
                    float opacity, uint8_t forceComposite, const PixWorld* matte) {
  RenderServices* host = GetHost();
  const RenderQuality quality = host->GetQuality();
  if (quality == kQualityOutline) {
    target.DrawQuad(quad, Pix32::White);
    return;
  }
  Vector2 sourceQuad[4];
  CropSource(src.Box(), sourceQuad, faceFlip);
  const bool distorted = IsDistorted(quad, sourceQuad);
  const bool notFull = IsNotFullFrame(target.Box(), quad);
  const bool blended = IsBlended();
  // The track's opacity, or a lower one asked of this face (a cube's faces
  // that face the camera), forbids the copy.
  const bool partial = keyFrame.GetParam(3) < 100.0f || opacity < 100.0f;
  const bool lit = HasLight();
  const bool needsAlpha = useAlpha != kMakeOpaque || blended || forceComposite != 0 || HasSoftBorder();
  // The copy takes the source from its first pixel: a source cropped to the
  // destination's size from further in is composited from where the crop
  // starts instead.
  const bool fromOrigin = sourceQuad[0].v == 0.0f && sourceQuad[0].h == 0.0f;
  if (!distorted && matte == nullptr && !blended && forceComposite == 0 && !notFull && !lit && !needsAlpha &&
      !partial && fromOrigin) {
    target.Duplicate(src);
    return;
  }
  const uint16_t op = OpacityOfPercent(opacity);
  if (distorted) {
    target.DistortFrame(host, src, sourceQuad, quad, op, 1, 0, 0, Pix32::Black, matte, light, quality);
  } else {
    PixWorldCompositor(host).Composite(src, target, matte, RectOf(sourceQuad), RectOf(quad), op, light);
  }
}

bool DVE::IsDistorted(const Vector2* dst, const Vector2* src) {
  return BaseShapeRenderer::IsDistorted(dst, src) || faceFlip != kFlipNone;
}

bool DVE::IsNotFullFrame(ShortRect box, const Vector2* quad) {
  const float w = float(box.right - box.left), h = float(box.bottom - box.top);
  return !(quad[0].v == 0.0f && quad[0].h == 0.0f && quad[1].v == 0.0f && quad[1].h == w && quad[2].v == h &&
           quad[2].h == w && quad[3].v == h && quad[3].h == 0.0f);
}

bool DVE::IsBlended() {
  return keyFrame.GetParam(28) != 0.0f || keyFrame.GetParam(29) != 0.0f || keyFrame.GetParam(30) != 0.0f ||
         keyFrame.GetParam(31) != 0.0f;
}

bool DVE::HasSoftBorder() {
  return keyFrame.GetParam(11) != 0.0f && keyFrame.GetParam(12) != 0.0f && keyFrame.GetParam(22) != 0.0f;
}
