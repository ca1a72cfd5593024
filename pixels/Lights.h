// Lights of flat faces: one point light with ambient, diffuse and specular
// terms, evaluated once per destination pixel. A light is built per frame and
// shared read-only by every job that draws its face.
#pragma once

#include <cstdint>
#include <memory>

#include "HostDependent.h"
#include "Pixel.h"
#include "Vectors.h"

class RenderServices;
class KeyFrame;
class Matrix4;

// The unit normal of a lit flat face, in the space of the face's matrix.
struct Plane {
  float x;
  float y;
  float z;
};

// A percentage as a light level, where 256 means 100 %.
int16_t LightLevel(float percent);

class BaseLight : public HostDependent {
 public:
  BaseLight(RenderServices* host, KeyFrame& k);
  ~BaseLight() override;
  BaseLight(const BaseLight&) = delete;
  BaseLight& operator=(const BaseLight&) = delete;

  int32_t DiffuseLevel() const { return mDiffuseLevel; }
  int32_t SpecularLevel() const { return mSpecularLevel; }
  int32_t AmbientLevel() const { return mAmbientLevel; }
  int32_t SpecularExponent() const { return mSpecularExponent; }
  const int32_t* SpecularTable() const { return mSpecularTable.get(); }
  bool IsAmbientOnly() const { return mAmbientOnly != 0; }
  bool IsColoured() const { return mColouredLight != 0; }
  // Whether the light changes a pixel at all: one of its three components
  // (an ambient level other than 100 %, diffuse, specular) is switched on.
  bool IsOn() const { return mAmbientChangesColour || mHasDiffuse || mHasSpecular; }

  void ApplyDiffuse(Pix32& p, uint32_t kd) const;
  void ApplySpecular(Pix32& p, uint32_t ks) const;
  void ApplyComponents(Pix32& p, uint32_t kd, uint32_t ks) const;

  static constexpr int kSpecularEntries = 101;

 protected:
  // The specular level for a highlight factor x in [0, 1].
  uint32_t SpecularAt(float x) const;

  int32_t mDiffuseLevel;
  int32_t mSpecularLevel;
  std::unique_ptr<int32_t[]> mSpecularTable;
  uint8_t mAmbientChangesColour;
  uint8_t mHasDiffuse;
  uint8_t mHasSpecular;
  uint8_t mColouredLight;
  uint8_t mAmbientOnly;
  int32_t mAmbient256;
  int32_t mAmbientLevel;
  int32_t mSpecularExponent;
  Pix32 mLightColour;
  // min(255, (c x ambient level) >> 8) for every channel value c, in
  // unsigned 32-bit arithmetic.
  uint8_t mAmbientTable[256];
};

class FlatLight : public BaseLight {
 public:
  FlatLight(RenderServices* host, Matrix4* matrix, Plane* plane, ShortRect face, ShortRect frame, KeyFrame& k);

  virtual Vector3 Convert3D(float v, float h) const;

  // Lights one pixel whose source footprint starts at (top, left) and spans
  // (height, width); the lit point is the footprint's centre.
  void Process(Pix32& pixel, float top, float height, float left, float width) const {
    if (NeedsPoint())
      LightAt(pixel, Convert3D(mTopOffset + top + height * 0.5f, mLeftOffset + left + width * 0.5f));
    else if (mAmbientOnly)
      LightAmbient(pixel);
  }
  void ProcessDraft(Pix32& pixel, float v, float h) const {
    if (NeedsPoint()) LightAt(pixel, Convert3D(mTopOffset + v, mLeftOffset + h));
    else if (mAmbientOnly) LightAmbient(pixel);
  }
  void ProcessComposite(Pix32& pixel, float v, float h) const {
    if (NeedsPoint()) LightAt(pixel, Vector3(h, v, 0.0f));
    else if (mAmbientOnly) LightAmbient(pixel);
  }

  // Rows: the same bytes as the one-pixel calls on each pixel in turn.
  // ProcessCompositeRow lights count pixels of frame row v whose first lies
  // in column h: pixel i as ProcessComposite(pixels[i], v, h + i).
  void ProcessCompositeRow(Pix32* pixels, int32_t count, int32_t v, int32_t h) const;
  // For a light that needs no point (see NeedsPoint), the row as Process,
  // ProcessDraft or ProcessComposite would light it pixel by pixel,
  // wherever the pixels came from; nothing for a light that needs points.
  void ProcessAmbientRow(Pix32* pixels, int32_t count) const;

  // Whether lighting a pixel needs its 3-D point at all; when not, the
  // light is ambient only or leaves the pixel as it is.
  bool NeedsPoint() const { return !mAmbientOnly && mPlane != nullptr && (mHasDiffuse || mHasSpecular); }

  const Vector3& LightPosition() const { return mLightPosition; }
  const Vector3& EyePosition() const { return mEyePosition; }
  float TopOffset() const { return mTopOffset; }
  float LeftOffset() const { return mLeftOffset; }

 protected:
  void LightAt(Pix32& pixel, const Vector3& p) const;
  // Each colour channel c becomes min(255, (c x ambient level) >> 8), read
  // from the table made with the light.
  void LightAmbient(Pix32& pixel) const {
    pixel.red = mAmbientTable[pixel.red];
    pixel.green = mAmbientTable[pixel.green];
    pixel.blue = mAmbientTable[pixel.blue];
  }

  Vector3 mLightPosition;
  Vector3 mEyePosition;
  Matrix4* mMatrix;
  Plane* mPlane;
  bool mFields;  // the host renders fields: vertical distances count double
  float mTopOffset;
  float mLeftOffset;
};

class CubeLight : public FlatLight {
 public:
  CubeLight(RenderServices* host, Matrix4* matrix, Plane* plane, ShortRect face, ShortRect frame, KeyFrame& k,
            float depth, int16_t faceNumber);
  Vector3 Convert3D(float v, float h) const override;

 private:
  int16_t mFace;
  float mDepth;
  float mFrameWidth;
  float mFrameHeight;
};
