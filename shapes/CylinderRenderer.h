// The cylinder renderer: the face images of a cylinder track wrapped around
// a vertical axis by the curl, tipped toward or away from the viewer by the
// tumble, spun about the axis and rolled in the picture plane, lit and drawn
// in perspective. The outside shows the front face, the inside the back one.
//
// CylinderRenderer reads the frame's parameters and the shape's matrix and
// draws each face into a transparent scratch image of the destination's
// size through CylinderFixed, the inside first, the outside laid over it;
// then the scratch image's drop shadow and the image itself go into the
// destination.
//
// CylinderFixed draws one face: it holds the angles and the crop in range,
// builds the sampler and the CylinderSupport, fills the distortion map,
// resamples the face through it and places the result: straight into the
// target, shifted by the centre's fraction of a pixel (best quality only),
// or turned by the roll through the support's intermediate image.
//
// Threads: everything runs on the rendering thread; the map and the
// resamplers hand rows to the host's workers and wait for them.
#pragma once

#include <cstdint>

#include "BaseShapeRenderer.h"
#include "ObjectLight.h"
#include "PixWorld.h"
#include "RenderServices.h"

// The settings of one face pass. Angles in degrees, lengths in pixels.
struct CylinderParams {
  RenderServices* host = nullptr;
  const PixWorld* face = nullptr;    // the face image
  const PixWorld* target = nullptr;  // where the face is drawn
  ShapeWrapping wrapping = kWrapNone;
  float tumble = 0.0f;  // about the horizontal axis (tips the axis)
  float spin = 0.0f;    // about the cylinder's axis
  float roll = 0.0f;    // in the picture plane
  // The used source area in face pixels; right and bottom are edges.
  float cropLeft = 0.0f, cropTop = 0.0f, cropRight = 0.0f, cropBottom = 0.0f;
  float scaleX = 1.0f, scaleY = 1.0f;  // 1 = 100 %
  float viewControl = 4.0f;            // 0.05 .. 5: larger is flatter
  float curl = 1.0f;                   // 0 .. 1
  float heightOffset = 0.0f;           // along the axis, in target heights
  float ambient = 100.0f, diffuse = 0.0f, specular = 0.0f;  // percent
  Pix32 lightColour = Pix32::White;
  float lightX = 0.0f, lightY = 0.0f, lightZ = 0.0f;
  float specularSize = 17.0f / 3.0f;
  SpecularApplyMode specularMode = kSpecularAdd;
  RenderFace renderFace = kRenderFront;  // outside or inside
  uint8_t fields = 0;
  RenderQuality quality = kQualityFull;
  float offsetX = 0.0f, offsetY = 0.0f;  // the centre from the target's centre
  uint8_t overlay = 0;  // lay the face over the target instead of replacing it
  float opacity = 100.0f;  // percent
  FieldRenderMode fieldMode = 0;
};

// An angle brought into about -180 .. 180: a = v + 180 wrapped into
// 0 .. 360 (a negative a with the 0.01 degree shift), minus 180.
float CylinderWrapAngle(float degrees);

// Draws one face of the cylinder into params.target. A crop without area,
// or a zero scale without overlay, leaves the target transparent. When
// memory runs short the target is left as it was and the memory alert is
// posted.
void CylinderFixed(const CylinderParams& params);

class CylinderRenderer : public BaseShapeRenderer {
 public:
  // Which faces are drawn.
  enum : int32_t { kOutsideOnly = 0, kInsideOnly = 1, kBothFaces = 2 };

  // The destination is viewed and the matrix copied; the face mode starts
  // at kOutsideOnly.
  CylinderRenderer(RenderServices* host, KeyFrame& keyFrame, EffectOptions& options, const PixWorld& dest,
                   const Matrix4& matrix)
      : BaseShapeRenderer(host, keyFrame, options, dest, matrix) {}
  ~CylinderRenderer() override;

  void SetFaceMode(int32_t mode) { faceMode = mode; }
  int32_t GetFaceMode() const { return faceMode; }

  // Draws this frame's cylinder into the destination through the matte
  // (null for none). An inside image of another size than the outside one
  // is scaled to it first when both faces are drawn.
  void DrawCylinder(const PixWorld& front, UseAlpha frontAlpha, FaceFlip frontFlip, const PixWorld& back,
                    UseAlpha backAlpha, FaceFlip backFlip, const PixWorld* matte);
  // Draws the faces the mode asks for into target: the inside replacing
  // what it holds, the outside laid over it.
  void Init(const PixWorld& target);

 private:
  PixWorld frontFace;
  PixWorld backFace;
  UseAlpha frontUseAlpha = 0;
  UseAlpha backUseAlpha = 0;
  FaceFlip frontFaceFlip = 0;
  FaceFlip backFaceFlip = 0;
  int32_t faceMode = kOutsideOnly;
};
