// Lights of curved surfaces: the light levels of one surface point, computed
// while a cylinder's source map is built and applied per row later.
#pragma once

#include <cstdint>
#include <memory>

#include "Pixel.h"
#include "Vectors.h"

// Light of one surface point on the light-level scale (256 = 100 %).
struct PointLightLevels {
  int32_t diffuse;
  int32_t specular;
};

// The specular curve of the curved shapes' lights: entry i is
// trunc(65536 x min(1, (0.01 i)^exponent)), i = 0..109.
const int32_t kSpecularCurveEntries = 110;
void MakeSpecularCurve(int32_t* curve, float exponent);
// The specular level of a reflection whose cosine with the eye direction is
// c (0..1 and up): the curve at 100 c, read with 8-bit interpolation and
// held at its last pair, times `level` / 65536, truncated.
int32_t SpecularFromCurve(const int32_t* curve, int32_t level, float c);

enum SpecularApplyMode : uint8_t { kSpecularAdd = 0, kSpecularSubtract = 1 };
enum RenderFace : uint8_t { kRenderFront = 0, kRenderBack = 1 };

// How a curved shape's texture wraps: 0 none, 1 repeat across, 2 mirror
// across, 3 none (with an edge rule of its own in the resamplers), 4 repeat
// across and down.
enum ShapeWrapping : uint8_t {
  kWrapNone = 0,
  kWrapRepeat = 1,
  kWrapMirror = 2,
  kWrapNoneEdged = 3,
  kWrapRepeatBoth = 4,
};

class ObjectLight {
 public:
  ObjectLight(float ambient, float diffuse, float specular, Pix32 colour, float lightX, float lightY,
              float lightZ, float shininess, SpecularApplyMode mode, ShortPoint centre,
              uint8_t fieldRendering, float eyeDistance);
  ~ObjectLight();
  ObjectLight(const ObjectLight&) = delete;
  ObjectLight& operator=(const ObjectLight&) = delete;

  void LightPoint(const Vector3& point, PointLightLevels* out, const Vector3& normal,
                  float normalLength) const;

  bool IsActive() const { return mActive != 0; }
  int32_t DiffuseLevel() const { return mDiffuseLevel; }
  int32_t SpecularLevel() const { return mSpecularLevel; }
  const int32_t* SpecularTable() const { return mSpecularTable.get(); }
  const Vector3& LightPosition() const { return mLightPosition; }
  const Vector3& EyePosition() const { return mEyePosition; }

  static constexpr int kSpecularEntries = kSpecularCurveEntries;

 protected:
  void BuildSpecularTable(float shininess);

  std::unique_ptr<int32_t[]> mSpecularTable;
  int32_t mDiffuseLevel;
  int32_t mSpecularLevel;
  Vector3 mLightPosition;
  Vector3 mEyePosition;
  uint8_t mActive;

  // Kept for the line lighter and for building the geometry.
  float mAmbient;
  float mDiffusePercent;
  float mSpecularPercent;
  Pix32 mColour;
  float mLightX;
  float mLightY;
  float mLightZ;
  float mShininess;
  SpecularApplyMode mApplyMode;
  ShortPoint mCentre;
  uint8_t mFieldRendering;
  float mEyeDistance;
};

class CylinderLight : public ObjectLight {
 public:
  CylinderLight(float ambient, float diffuse, float specular, Pix32 colour, float lightX,
                float lightY, float lightZ, float shininess, SpecularApplyMode mode,
                ShortPoint centre, uint8_t fieldRendering, float eyeDistance, RenderFace face,
                float radius, float axisOffset, uint8_t axisFlag, float cosine, float sine);

  float mRadius;
  float mCosine;
  float mSine;
};
