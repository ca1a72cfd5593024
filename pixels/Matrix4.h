// Places a flat image in 3-D space and projects it back onto the frame: a
// 4 x 4 single-precision matrix in row-vector convention with a pinhole camera,
// the host's pixel aspect, the field factors and the effective placement values
// of a track and the containers above it.
#pragma once

#include <cstdint>

#include "HostDependent.h"
#include "ParamDescription.h"
#include "Pixel.h"
#include "Vectors.h"

class RenderServices;
class KeyFrame;

class Matrix4 : public HostDependent, public ParamDescriptionOwner {
 public:
  explicit Matrix4(RenderServices* host);
  Matrix4(RenderServices* host, float rx, float ry, float rz, ShortRect r);
  Matrix4(RenderServices* host, float rx, float ry, float rz, ShortRect r, float x, float y, float z);
  Matrix4(const Matrix4&) = default;
  Matrix4& operator=(const Matrix4&) = default;
  ~Matrix4() override = default;

  void Identity();
  void PostGeometry(KeyFrame& k, uint8_t centreOnDepth);

  Vector3 TransformPoint3(Vector3 p) const;
  Vector3 TransformPoint3XT(Vector3 p) const;
  Vector2 TransformDPoint(Vector2 q) const;
  // Transforms and projects four points in place; answers false when any of
  // them lies at or behind the eye plane (the face must not be drawn).
  bool TransformPoly(Vector2* quad) const;
  Vector2 ProjectPoint(Vector3 p) const;
  bool ProjectQuad(const Vector3* points, Vector2* out) const;
  // Whether a transformed point lies in front of the eye.
  bool InFrontOfEye(Vector3 p) const { return p.z + mCameraDistance > 0.0f; }

  // Projected coordinates are kept within this many pixels of the origin.
  static constexpr float kMaxProjected = 4194304.0f;

  float m[4][4];
  float mPixelAspect;
  float mInvPixelAspect;
  float mFieldScale;
  float mInvFieldScale;
  uint8_t mFields;
  float mCameraX;
  float mCameraY;
  float mCameraDistance;
  float mScaleX;
  float mScaleY;
  float mPositionX;
  float mPositionY;
  float mPositionZ;
  float mRotationX;
  float mRotationY;
  float mRotationZ;
  float mPivotX;
  float mPivotY;
  float mPivotZ;

  void RotateX(float degrees);
  void RotateY(float degrees);
  void RotateZ(float degrees);
  void Scale(float sx, float sy, float sz);
  void Translate(float tx, float ty, float tz);
  void AjustForAspect();

 private:
  void SetFieldsFromHost();
  void InitOverRect(ShortRect r, float extraDepth);
  void RotateColumns(int a, int b, float degrees);
  static void SinCos(float degrees, float* s, float* c);
};
