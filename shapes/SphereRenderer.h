// The sphere renderer: the front face image (and, for a two-sided sphere,
// the back face image) wrapped around a sphere in perspective, lit, and laid
// with the track's shadow into the shape's destination.
//
// Draw prepares the faces (a back face of another size is scaled to the
// front face's size first) and renders into a scratch image of the
// destination's size; RenderSphere reads the keyframed parameters and draws
// each face with DrawSphere, the back face first, the front face laid over
// it; then the shadow of the scratch image and the image itself go into the
// destination. DrawSphere turns a face's settings into the sphere's geometry
// and runs the back end (SphereSupport, its map and its resampling).
//
// Threads: all of it runs on the calling thread; the map and the
// resampling fan out to the host's worker pool inside the back end.
#pragma once

#include <cstdint>

#include "BaseShapeRenderer.h"
#include "FilterUtil.h"
#include "MediaTypes.h"
#include "ObjectLight.h"
#include "PixWorld.h"
#include "RenderServices.h"

// A face draw's geometry in single precision: the sphere amount a
// (0 < a <= 1), the sphere's radius and the camera distance (pixels), the
// radius of the outline on the screen, source pixels per radian down and
// across and where the source starts (radians). With a = 1 and no wrapping
// the source's width covers the whole circumference, with wrapping half of
// it (repeated or mirrored over the other half); its height covers the
// latitudes 90 (1 - a) to 90 (1 + a) degrees, and the radius grows as a
// shrinks so that the image keeps its size on the screen.
struct SphereGeometry {
  // t the sphere amount parameter (0..1); scale at least 0.01; fields: the
  // host renders fields (the source's rows count twice).
  SphereGeometry(int32_t sourceHeight, int32_t sourceWidth, float t, float scale,
                 float distance, ShapeWrapping wrapping, bool fields);

  float a, radius, cameraDistance, projectedRadius;
  float verticalPixelsPerRadian, horizontalPixelsPerRadian, longitudeStart, latitudeStart;
};

// One face of a sphere into destination. The crop is in source pixels
// (left and top rounded half away from zero, right and bottom rounded up);
// an empty crop fills the destination with transparent pixels, as does a
// scale of 0 unless composite is set. The filter quality argument is not
// read: full render quality resamples by area, any other the nearest
// texel. opacity is in percent. Answers 1 after those early exits and when
// the support or the map cannot be made, 0 when the sub-pixel nudge cannot
// be had, else whether a stop was asked.
uint8_t DrawSphere(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                   ShapeWrapping wrapping, float scale, float t, float distance,
                   float rotationX, float rotationZ, float rotationY, float cropLeft,
                   float cropTop, float cropRight, float cropBottom, FilterQuality quality,
                   RenderFace face, uint8_t fields, float ambient, float diffuse, float specular,
                   Pix32 lightColour, float lightX, float lightY, float lightZ,
                   float specularExponent, SpecularApplyMode specularMode, float centreOffsetX,
                   float centreOffsetY, uint8_t composite, float opacity,
                   RenderQuality renderQuality);

// What RenderSphere hands DrawSphere for one face, in DrawSphere's order.
struct SphereFaceDraw {
  ShapeWrapping wrapping;
  float scale, t, distance, rotationX, rotationZ, rotationY;
  float cropLeft, cropTop, cropRight, cropBottom;
  FilterQuality quality;
  RenderFace face;
  uint8_t fields;
  float ambient, diffuse, specular;
  Pix32 lightColour;
  float lightX, lightY, lightZ, specularExponent;
  SpecularApplyMode specularMode;
  float centreOffsetX, centreOffsetY;
  uint8_t composite;
  float opacity;
  RenderQuality renderQuality;
};

class SphereRenderer : public BaseShapeRenderer {
 public:
  // Face modes: the front face only, the back face only, both.
  enum : int32_t { kFrontOnly = 0, kBackOnly = 1, kBothFaces = 2 };

  SphereRenderer(RenderServices* host, KeyFrame& keyFrame, EffectOptions& options, const PixWorld& dest,
                 const Matrix4& matrix)
      : BaseShapeRenderer(host, keyFrame, options, dest, matrix) {}
  ~SphereRenderer() override;

  // Draws the faces (already flipped by the caller) with the shadow into
  // the destination through the matte (or none). The alpha uses and flips
  // are not read here. With both faces, a back face of another size is
  // scaled to the front face's size first (the memory alert when that
  // cannot be set up).
  void Draw(const PixWorld& front, UseAlpha frontAlpha, FaceFlip frontFlip,
            const PixWorld& back, UseAlpha backAlpha, FaceFlip backFlip, const PixWorld* matte);

  int32_t faceMode = kFrontOnly;

 protected:
  // The faces of the face mode into target (transparent before, the
  // destination's size): the back face, then the front face over it.
  void RenderSphere(const PixWorld& target);
  // The settings of one face's draw of image into target.
  SphereFaceDraw FaceDraw(const PixWorld& image, RenderFace face, const PixWorld& target);

  PixWorld frontFace;
  PixWorld backFace;
};
