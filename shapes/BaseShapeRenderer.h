// The bases of every shape renderer and the helpers that turn a track's
// keyframed placement parameters into geometry and pixels: the face
// quadrilateral of a frame, cropping, face flipping, the drop-shadow offset
// and softness, the tests whether a shadow or a light is needed, the
// alpha-shaped shadow of a rendered image and the final composite.
//
// A renderer is built on the stack for one frame of one shape and dropped at
// its end. Quadrilaterals are four Vector2 corners (vertical first) in the
// order top-left, top-right, bottom-right, bottom-left; mapping a source
// quadrilateral onto a destination one takes corner i to corner i.
#pragma once

#include <cstdint>

#include "HostDependent.h"
#include "MediaTypes.h"
#include "Matrix4.h"
#include "PixWorld.h"
#include "Vectors.h"

class EffectOptions;
class RenderServices;
class KeyFrame;

// Percentages as 0..255 bytes: a product of two percentages times 0.0255, or
// one percentage times 2.555, in double precision, truncated (the constants
// lie just below their decimal values: 100 x 100 gives 254, 100 x 2.555 255).
uint16_t OpacityOfProduct(float product);
uint16_t OpacityOfPercent(float percent);

// Ties a renderer to its host, to the evaluated keyframe of the frame being
// drawn and to the shape's options. It owns nothing.
class BaseRenderer : public HostDependent {
 public:
  ~BaseRenderer() override;

 protected:
  BaseRenderer(RenderServices* host, KeyFrame& keyFrame, EffectOptions& options)
      : HostDependent(host), keyFrame(keyFrame), options(options) {}

  KeyFrame& keyFrame;
  EffectOptions& options;
};

class BaseShapeRenderer : public BaseRenderer {
 public:
  ~BaseShapeRenderer() override;

  // Softness in destination pixels of the softness parameter id (22 border,
  // 23 shadow): it scales with the shape's horizontal scale and the frame
  // scale.
  float GetSoftness(uint32_t id);
  // A shadow needs a shadow opacity and a shadow distance.
  bool HasShadow();
  // No light only at ambient 100, diffuse 0 and specular 0.
  bool HasLight();
  // The crop applied to a rectangle, unclamped: crops that add up to more
  // than the whole give an inverted rectangle.
  ShortRect CalcCropRect(ShortRect r);
  // The cropped face of a frame of inner's size centred in a destination of
  // outer's size (whose top-left is the origin), in frame rows.
  void SetPolyToFrame(Vector2* quad, ShortRect outer, ShortRect inner);
  // The cropped source corners of the source rectangle, reordered by flip.
  void CropSource(ShortRect source, Vector2* quad, FaceFlip flip);
  // Moves the first count points by the shadow offset (the vertical offset
  // halved when fields are rendered: the points are in field rows).
  void ShiftShadow(Vector2* points, int16_t count);
  // Whether mapping src onto dst needs resampling; false only for a whole-
  // pixel translation of the same size.
  bool IsDistorted(const Vector2* dst, const Vector2* src);
  // The drop shadow of an image of the destination's size, shaped by its
  // alpha.
  void DrawAlphaShadow(const PixWorld& image, const PixWorld* matte);
  // Lays such an image over the destination at full opacity.
  void CompositeFrame(const PixWorld& image, const PixWorld* matte);

 protected:
  // The destination is viewed (its pixels are drawn into, never owned) and
  // the matrix copied.
  BaseShapeRenderer(RenderServices* host, KeyFrame& keyFrame, EffectOptions& options, const PixWorld& dest,
                    const Matrix4& matrix)
      : BaseRenderer(host, keyFrame, options), dest(dest), matrix(matrix) {}

  // Width of the host's destination frame over the project frame width.
  float FrameScale();
  // The host renders fields: 1, else 0.
  int32_t FieldFactor();

  PixWorld dest;
  Matrix4 matrix;
};
