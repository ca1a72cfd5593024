// The flat-plane renderer: draws one image as a flat rectangle placed in
// perspective by a shape's matrix: first its drop shadow, then its border,
// then the image itself, cropped, flipped, optionally lit, and copied,
// composited or resampled into the destination, whichever is the cheapest way
// that gives the same picture:
//  - an unplaced, unlit, fully opaque frame that fills the destination
//    exactly is copied row by row;
//  - a frame only moved by whole pixels is composited rectangle to rectangle;
//  - only a frame that is scaled, rotated, moved by a fraction of a pixel,
//    flipped or placed in perspective goes through the polygon distorter.
// A face with a corner at or behind the eye is not drawn, and neither are its
// shadow and border.
#pragma once

#include <cstdint>

#include "BaseShapeRenderer.h"

class FlatLight;

class DVE : public BaseShapeRenderer {
 public:
  // The destination is viewed and the matrix copied; UseAlpha and FaceFlip
  // start at 0.
  DVE(RenderServices* host, KeyFrame& keyFrame, Matrix4& matrix, EffectOptions& options, const PixWorld& dest);
  ~DVE() override;

  // Stores the two bytes, then draws the shadow, the border and the face.
  // Always answers true.
  bool DrawDVE(const PixWorld& src, UseAlpha useAlpha, FaceFlip faceFlip, const PixWorld* matte);
  // The drop shadow of the face (border included), unless the quality is 0.
  void DrawShadow(const PixWorld& src, const PixWorld* matte);
  // The shadow of a transformed face quadrilateral, moved by the shadow
  // offset in place, for a face of the given opacity (percent).
  void DrawFaceShadow(Vector2* quad, const PixWorld& src, float opacity, const PixWorld* matte);
  // The border around the face. A soft border around an opaque face feathers
  // a copy of the face image, and the face is then drawn from that copy; the
  // caller's image is never changed.
  void DrawBorder(const PixWorld& src, const PixWorld* matte);
  // The face itself.
  void DrawFrame(const PixWorld& src, const PixWorld* matte);

  virtual bool IsDistorted(const Vector2* dst, const Vector2* src);
  // Whether the quadrilateral is anything but exactly the box's size at the
  // origin.
  virtual bool IsNotFullFrame(ShortRect box, const Vector2* quad);
  // Whether an edge blend of the face's image is set.
  virtual bool IsBlended();
  // Whether the border is soft (width, opacity and softness all set).
  virtual bool HasSoftBorder();

  UseAlpha GetUseAlpha() const { return useAlpha; }
  // Whether the shadow and border follow the source's alpha (a masked track
  // draws them around its mask's shape).
  void SetUseAlpha(UseAlpha value) { useAlpha = value; }
  FaceFlip GetFaceFlip() const { return faceFlip; }

 protected:
  // Draws src on the transformed quadrilateral of target (the world drawn
  // into) at the opacity (percent), lit when a light is given. forceComposite
  // forbids the straight copy (a face drawn into a face world).
  void DrawFrame(const Vector2* quad, const PixWorld& target, const PixWorld& src, FlatLight* light,
                 float opacity, uint8_t forceComposite, const PixWorld* matte);

  UseAlpha useAlpha;
  FaceFlip faceFlip;

 private:
  // Grows an untransformed face quadrilateral by the border width.
  void SetPolyToBorder(Vector2* quad);
  // The face image to draw for src: the feathered copy when the soft border
  // made one from src, else src.
  const PixWorld& FaceImage(const PixWorld& src) const;

  // The feathered copy of the face image made by a soft border, and the
  // pixels it was copied from.
  PixWorld feathered;
  const void* featheredFrom;
};
