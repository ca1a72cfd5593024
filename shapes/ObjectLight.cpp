/*
 * Computes the diffuse and specular levels that a light gives to one point of a curved surface.
 * The CylinderLight constructor sets the levels, the light and eye positions and, if there is
 * specular light, the curve table; LightPoint then reads them without changing the light. A plain
 * ObjectLight keeps both levels at 0, so its LightPoint yields no light.
 */
#include "ObjectLight.h"

#include <cmath>
#include <new>

#include "Lights.h"
#include "SafeConvert.h"

void MakeSpecularCurve(int32_t* curve, float exponent) {
  for (int32_t i = 0; i < kSpecularCurveEntries; ++i) {
    float pw = float(std::pow(double(float(i) * 0.01f), double(exponent)));
    // Entries above 100 stand for cosines over 1, which rounding can produce; the cap holds them
    // at full strength for positive exponents.
    if (pw > 1.0f) pw = 1.0f;
    curve[i] = TruncToInt32(65536.0 * double(pw));
  }
}

int32_t SpecularFromCurve(const int32_t* curve, int32_t level, float c) {
  // q is the curve position in 16.16. For c = 0.625 it is 62.5, so i is 62 and f is 128, and
  // entries 62 and 63 are averaged.
  const int32_t q = TruncToInt32(c * 100.0f * 65536.0f);
  int32_t i = int16_t(q >> 16);
  // Reading entry i + 1 below requires i to stop one short of the last entry.
  if (i > kSpecularCurveEntries - 2) i = kSpecularCurveEntries - 2;
  if (i < 0) i = 0;
  const int32_t f = (q & 65535) >> 8;
  const int32_t t = (f * curve[i + 1] + (256 - f) * curve[i]) >> 8;
  return TruncToInt32(float(level) * float(t) / 65536.0f);
}

ObjectLight::ObjectLight(float ambient, float diffuse, float specular, Pix32 colour, float lightX,
                         float lightY, float lightZ, float shininess, SpecularApplyMode mode,
                         ShortPoint centre, uint8_t fieldRendering, float eyeDistance)
    : mDiffuseLevel(0),
      mSpecularLevel(0),
      mActive(!(diffuse == 0.0f && specular == 0.0f)),
      mAmbient(ambient),
      mDiffusePercent(diffuse),
      mSpecularPercent(specular),
      mColour(colour),
      mLightX(lightX),
      mLightY(lightY),
      mLightZ(lightZ),
      mShininess(shininess),
      mApplyMode(mode),
      mCentre(centre),
      mFieldRendering(fieldRendering),
      mEyeDistance(eyeDistance) {}

ObjectLight::~ObjectLight() = default;

void ObjectLight::BuildSpecularTable(float shininess) {
  mSpecularTable.reset(new (std::nothrow) int32_t[kSpecularEntries]);
  if (!mSpecularTable) {
    // Without its table the light gives no specular level anywhere.
    mSpecularLevel = 0;
    return;
  }
  MakeSpecularCurve(mSpecularTable.get(), shininess);
}

// n need not have unit length, but normalLength must be its length, since the dot products are
// divided by it to get cosines.
void ObjectLight::LightPoint(const Vector3& point, PointLightLevels* out, const Vector3& n,
                             float normalLength) const {
  out->diffuse = 0;
  out->specular = 0;
  Vector3 L(mLightPosition.x - point.x, mLightPosition.y - point.y, mLightPosition.z - point.z);
  float d = std::sqrt(L.x * L.x + L.y * L.y + L.z * L.z);
  float a = n.x * L.x + n.y * L.y + n.z * L.z;
  // A point facing away from the light, or edge-on to it, keeps both levels at 0. This also stops
  // a light lying exactly on the point, where d is 0, before the divisions.
  if (!(a > 0.0f)) return;

  if (mDiffuseLevel != 0) {
    // At 60 degrees from the normal the cosine is 0.5, so a level of 256 gives about 128.
    out->diffuse = TruncToInt32(float(mDiffuseLevel) * a / (normalLength * d));
  }
  if (mSpecularLevel != 0 && mSpecularTable) {
    Vector3 V(mEyePosition.x - point.x, mEyePosition.y - point.y, mEyePosition.z - point.z);
    float b = n.x * V.x + n.y * V.y + n.z * V.z;
    float e = std::sqrt(V.x * V.x + V.y * V.y + V.z * V.z);
    // This is the cosine between the eye direction and the light direction mirrored about the
    // normal, 2(N.L)(N.V) - V.L on unit vectors, found without normalising any of them.
    float r = 2.0f * a * b / (normalLength * normalLength * d * e) -
              (V.x * L.x + V.y * L.y + V.z * L.z) / (d * e);
    // With the eye behind the surface, r can still come out positive, so it must be cleared.
    if (b < 0.0f) r = 0.0f;
    // The negated test also catches the NaN that arises when the eye lies on the point and e is 0.
    if (!(r > 0.0f)) r = 0.0f;
    if (r > 0.0f) out->specular = SpecularFromCurve(mSpecularTable.get(), mSpecularLevel, r);
  }
}

CylinderLight::CylinderLight(float ambient, float diffuse, float specular, Pix32 colour,
                             float lightX, float lightY, float lightZ, float shininess,
                             SpecularApplyMode mode, ShortPoint centre, uint8_t fieldRendering,
                             float eyeDistance, RenderFace face, float radius, float axisOffset,
                             uint8_t axisFlag, float cosine, float sine)
    : ObjectLight(ambient, diffuse, specular, colour, lightX, lightY, lightZ, shininess, mode, centre,
                  fieldRendering, eyeDistance),
      mRadius(radius),
      mCosine(cosine),
      mSine(sine) {
  float c = float(centre.v);
  float ly = lightY;
  // Both vertical values are doubled for a field, so their difference doubles too: 100 and 60 give
  // 80 instead of 40.
  if (fieldRendering) {
    ly *= 2.0f;
    c *= 2.0f;
  }
  if (face == kRenderBack) {
    mDiffuseLevel = 0;
    mSpecularLevel = 0;
    // The back face gets ambient light alone, and at level 256 that changes nothing, so the light
    // is switched off.
    if (LightLevel(ambient) == 256) mActive = 0;
  } else {
    mDiffuseLevel = LightLevel(diffuse);
    mSpecularLevel = LightLevel(specular);
  }
  if (mActive) {
    (void)axisFlag;  // the cylinder passes 0; no other form exists
    mLightPosition = Vector3(lightX - float(centre.h), (ly - c) - axisOffset * cosine,
                             (lightZ + radius) - axisOffset * sine);
    mEyePosition = Vector3(0.0f, -axisOffset * cosine, eyeDistance);
    // Must follow the assignment of mSpecularLevel, because a failed allocation resets that level
    // to 0.
    if (mSpecularLevel != 0) BuildSpecularTable(shininess);
  }
}
