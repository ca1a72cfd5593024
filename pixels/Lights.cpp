/*
 * Turns a key frame's light settings into integer levels and tables once, then relights pixels
 * from them. An ambient-only light needs no position and scales each channel by its level.
 * Otherwise a pixel's position becomes a 3-D point, LightAt derives diffuse and specular amounts
 * from it, and one of the three Apply methods mixes these with the ambient level. CubeLight
 * changes only how a face position becomes a point. The drawing methods are const, so the
 * constructors must settle every level, table and offset first.
 */
#include "Lights.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "KeyFrame.h"
#include "Matrix4.h"
#include "RenderServices.h"
#include "SafeConvert.h"

// The factor lies slightly above 2.56 so that truncation still reaches the full level: 100 gives
// 256.5 and so 256, 50 gives 128.
int16_t LightLevel(float percent) { return int16_t(TruncToInt32(percent * 2.565f)); }

namespace {
inline uint32_t Cap255(uint32_t v) { return v > 255 ? 255 : v; }
}  // namespace

BaseLight::BaseLight(RenderServices* host, KeyFrame& k) : HostDependent(host) {
  float ambient = k.GetParam(53);
  float diffuse = k.GetParam(54);
  float specular = k.GetParam(55);
  float shininess = k.GetParam(57);
  mLightColour = k.GetParamPix32(56);

  mAmbientLevel = LightLevel(ambient);
  mDiffuseLevel = LightLevel(diffuse);
  mSpecularLevel = LightLevel(specular);
  mSpecularExponent = int16_t(TruncToInt32(shininess * 2.0f * 2.565f));
  mAmbient256 = mAmbientLevel * 256;
  mAmbientChangesColour = mAmbientLevel != 256;
  mHasDiffuse = mDiffuseLevel != 0;
  mHasSpecular = mSpecularLevel != 0;
  // A pure white light takes the shorter formulas of the Apply methods, which leave its colour
  // out.
  mColouredLight = mLightColour.red < 255 || mLightColour.green < 255 || mLightColour.blue < 255;
  mAmbientOnly = mAmbientChangesColour && !mHasDiffuse && !mHasSpecular;
  for (uint32_t c = 0; c < 256; ++c) mAmbientTable[c] = uint8_t(Cap255((c * uint32_t(mAmbientLevel)) >> 8));

  if (mHasSpecular) {
    mSpecularTable.reset(new (std::nothrow) int32_t[kSpecularEntries]);
    if (mSpecularTable) {
      // Entry i holds (i / 100) to the power of the exponent, with 65536 for 1. The cap also
      // covers a negative exponent, whose powers exceed 1 and are infinite at entry 0.
      for (int i = 0; i < kSpecularEntries; ++i) {
        float pw = float(std::pow(double(float(i) * 0.01f), double(mSpecularExponent)));
        if (pw > 1.0f) pw = 1.0f;
        mSpecularTable[i] = TruncToInt32(65536.0 * double(pw));
      }
    } else {
      // Without its table the light drops the specular term.
      mHasSpecular = 0;
    }
  }
}

BaseLight::~BaseLight() = default;

// Interpolates between table entries in 16.16 fixed point: x = 0.625 gives 62.5, so entry 62 plus
// 128/256 of the step to entry 63. The table must exist, which mHasSpecular tells.
uint32_t BaseLight::SpecularAt(float x) const {
  // Written as a negated test so that a NaN also becomes 0.
  if (!(x > 0.0f)) x = 0.0f;
  if (x > 1.0f) x = 1.0f;
  int32_t q = TruncToInt32(x * 100.0f * 65536.0f);
  int32_t i = q >> 16;
  int32_t f = (q >> 8) & 255;
  int32_t t;
  // At x = 1 the index is 100, the last entry, which has no successor to interpolate towards.
  if (i >= kSpecularEntries - 1) {
    t = mSpecularTable[kSpecularEntries - 1];
  } else {
    t = mSpecularTable[i] + (((mSpecularTable[i + 1] - mSpecularTable[i]) * f) >> 8);
  }
  return uint32_t((int64_t(t) * mSpecularLevel) >> 16);
}

// Multiplies the pixel by ambient plus diffuse, so black stays black. The light's colour tints
// only the diffuse part: with a = 128, kd = 128 and a light red of 128, the factor is 49152 /
// 65536, and red 200 becomes 150.
void BaseLight::ApplyDiffuse(Pix32& p, uint32_t kd) const {
  const uint32_t a = uint32_t(mAmbientLevel);
  if (!mColouredLight) {
    p.red = uint8_t(Cap255((p.red * (a + kd)) >> 8));
    p.green = uint8_t(Cap255((p.green * (a + kd)) >> 8));
    p.blue = uint8_t(Cap255((p.blue * (a + kd)) >> 8));
  } else {
    p.red = uint8_t(Cap255(((mLightColour.red * kd + a * 256) * p.red) >> 16));
    p.green = uint8_t(Cap255(((mLightColour.green * kd + a * 256) * p.green) >> 16));
    p.blue = uint8_t(Cap255(((mLightColour.blue * kd + a * 256) * p.blue) >> 16));
  }
}

// Adds the highlight instead of multiplying by it, so it shows on black pixels too. Red 100 with a
// = 128 and ks = 60 under a white light becomes 50 + 60 = 110.
void BaseLight::ApplySpecular(Pix32& p, uint32_t ks) const {
  const uint32_t a = uint32_t(mAmbientLevel);
  if (!mColouredLight) {
    // A shortcut: at level 256 the general formula below gives the same sum.
    if (a == 256) {
      p.red = uint8_t(Cap255(p.red + ks));
      p.green = uint8_t(Cap255(p.green + ks));
      p.blue = uint8_t(Cap255(p.blue + ks));
    } else {
      p.red = uint8_t(Cap255((p.red * a + ks * 256) >> 8));
      p.green = uint8_t(Cap255((p.green * a + ks * 256) >> 8));
      p.blue = uint8_t(Cap255((p.blue * a + ks * 256) >> 8));
    }
  } else {
    p.red = uint8_t(Cap255((mLightColour.red * ks + p.red * a) >> 8));
    p.green = uint8_t(Cap255((mLightColour.green * ks + p.green * a) >> 8));
    p.blue = uint8_t(Cap255((mLightColour.blue * ks + p.blue * a) >> 8));
  }
}

void BaseLight::ApplyComponents(Pix32& p, uint32_t kd, uint32_t ks) const {
  const uint32_t a = uint32_t(mAmbientLevel);
  if (!mColouredLight) {
    // The white light counts here as a colour of 255, so kd weighs 255/256 of what it does in
    // ApplyDiffuse, while ks is added in full.
    const uint32_t base = 255 * kd + a * 256;
    p.red = uint8_t(Cap255((base * p.red + ks * 65536) >> 16));
    p.green = uint8_t(Cap255((base * p.green + ks * 65536) >> 16));
    p.blue = uint8_t(Cap255((base * p.blue + ks * 65536) >> 16));
  } else {
    p.red = uint8_t(
        Cap255(((mLightColour.red * kd + a * 256) * p.red + mLightColour.red * ks * 256) >> 16));
    p.green = uint8_t(Cap255(
        ((mLightColour.green * kd + a * 256) * p.green + mLightColour.green * ks * 256) >> 16));
    p.blue = uint8_t(
        Cap255(((mLightColour.blue * kd + a * 256) * p.blue + mLightColour.blue * ks * 256) >> 16));
  }
}

// The matrix and plane are kept as pointers, not copied, so both must outlive the light. A null
// plane is allowed and makes NeedsPoint false.
FlatLight::FlatLight(RenderServices* host, Matrix4* matrix, Plane* plane, ShortRect face, ShortRect frame,
                     KeyFrame& k)
    : BaseLight(host, k), mMatrix(matrix), mPlane(plane), mFields(host->GetFieldRendering()) {
  float p52 = k.GetParam(52), p51 = k.GetParam(51), p50 = k.GetParam(50);
  float p42 = k.GetParam(42), p41 = k.GetParam(41), p40 = k.GetParam(40);
  int16_t W = int16_t(face.right - face.left);
  int16_t H = int16_t(face.bottom - face.top);
  float w = float(W), h = float(H);
  // Positions are multiples of the face's size; depth is measured in face widths, and a positive
  // setting lands at negative z.
  mLightPosition = Vector3(w * p50, h * p51, -w * p52);
  mEyePosition = Vector3(w * p40, h * p41, -w * p42);
  int16_t frameW = int16_t(frame.right - frame.left);
  int16_t frameH = int16_t(frame.bottom - frame.top);
  // Centres the face in the frame: a face 60 wide in a frame from 0 to 100 starts at 20.
  mLeftOffset = float(int16_t(frame.left + int16_t(frameW - W) / 2));
  mTopOffset = float(int16_t(frame.top + int16_t(frameH - H) / 2));
}

Vector3 FlatLight::Convert3D(float v, float h) const {
  return mMatrix->TransformPoint3(Vector3(h, v, 0.0f));
}

void FlatLight::ProcessCompositeRow(Pix32* pixels, int32_t count, int32_t v, int32_t h) const {
  if (NeedsPoint()) {
    const float row = float(v);
    // Composite points are used as they are, at z = 0, without Convert3D or the matrix.
    for (int32_t i = 0; i < count; ++i) LightAt(pixels[i], Vector3(float(h + i), row, 0.0f));
  } else {
    ProcessAmbientRow(pixels, count);
  }
}

void FlatLight::ProcessAmbientRow(Pix32* pixels, int32_t count) const {
  if (!mAmbientOnly || NeedsPoint()) return;
  int32_t i = 0;
  // Levels of 0..32767 (every level a percentage makes that is not
  // negative): c x level < 2^23, so (c x level) >> 8 fits a signed 16-bit
  // lane and the saturating pack limits it to 255. The alpha lanes are
  // put back from the input.
  if (mAmbientLevel >= 0 && mAmbientLevel <= 32767) {
    const __m128i level = _mm_set1_epi16(int16_t(mAmbientLevel));
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    // Joins bits 8 to 23 of the 32-bit product from its two 16-bit halves. For c = 200 and level
    // 384 the product is 76800: 44 from the low half and 256 from the high make 300, which the
    // pack limits to 255.
    auto scale = [&](__m128i c16) {
      const __m128i low = _mm_srli_epi16(_mm_mullo_epi16(c16, level), 8);
      const __m128i high = _mm_slli_epi16(_mm_mulhi_epu16(c16, level), 8);
      return _mm_or_si128(low, high);
    };
    for (; i + 4 <= count; i += 4) {
      __m128i* at = reinterpret_cast<__m128i*>(pixels + i);
      const __m128i p = _mm_loadu_si128(at);
      const __m128i lit = _mm_packus_epi16(scale(_mm_unpacklo_epi8(p, zero)),
                                           scale(_mm_unpackhi_epi8(p, zero)));
      _mm_storeu_si128(at, _mm_or_si128(_mm_andnot_si128(alpha, lit), _mm_and_si128(alpha, p)));
    }
  }
  // Takes the last pixels of the row, or the whole row when the level is outside the lanes' range.
  for (; i < count; ++i) LightAmbient(pixels[i]);
}

// Callers test NeedsPoint first, which ensures a plane and at least one of the two terms.
void FlatLight::LightAt(Pix32& pixel, const Vector3& p) const {
  const Plane& n = *mPlane;
  const bool fields = mFields;

  Vector3 L(p.x - mLightPosition.x, p.y - mLightPosition.y, p.z - mLightPosition.z);
  if (fields) L.y *= 2.0f;

  uint32_t kd = 0, ks = 0;
  if (mHasDiffuse) {
    float len = std::sqrt(L.x * L.x + L.y * L.y + L.z * L.z);
    // A point on the light itself gets no diffuse term.
    if (len > 0.0f) {
      // The absolute cosine between normal and ray lights both sides of the face alike. With n =
      // (0, 0, 1), L = (0, 3, 4) and level 256 it is 0.8, so kd is 204.
      float d = std::fabs(n.x * L.x + n.y * L.y + n.z * L.z) / len * float(mDiffuseLevel);
      kd = uint32_t(std::max(0, TruncToInt32(d)));
    }
  }
  if (mHasSpecular) {
    Vector3 V(p.x - mEyePosition.x, p.y - mEyePosition.y, p.z - mEyePosition.z);
    if (fields) V.y *= 2.0f;
    Vector3 Ln = L;
    Ln.Normalize();
    V.Normalize();
    Vector3 Hv(Ln.x + V.x, Ln.y + V.y, Ln.z + V.z);
    // Two unit vectors add up to a length of at most 2, so half the product stays within 1. The
    // sum is not normalized again: rays at right angles reach about 0.71 at most, which dims the
    // highlight.
    float x = std::fabs(n.x * Hv.x + n.y * Hv.y + n.z * Hv.z) * 0.5f;
    if (x > 1.0f) x = 1.0f;
    ks = SpecularAt(x);
  }
  if (mHasDiffuse && mHasSpecular) ApplyComponents(pixel, kd, ks);
  else if (mHasDiffuse) ApplyDiffuse(pixel, kd);
  else ApplySpecular(pixel, ks);
}

CubeLight::CubeLight(RenderServices* host, Matrix4* matrix, Plane* plane, ShortRect face, ShortRect frame,
                     KeyFrame& k, float depth, int16_t faceNumber)
    : FlatLight(host, matrix, plane, face, frame, k),
      mFace(faceNumber),
      mDepth(depth),
      mFrameWidth(float(frame.right - frame.left)),
      mFrameHeight(float(frame.bottom - frame.top)) {}

// Places a face position on the box and then transforms it; Process and ProcessDraft reach this
// through the virtual call. Faces share edges: face 3 at h = W gives (0, v, 0), the same point as
// face 1 at h = 0. An unknown face number puts every pixel at the origin.
Vector3 CubeLight::Convert3D(float v, float h) const {
  const float W = mFrameWidth, H = mFrameHeight, D = mDepth;
  Vector3 p;
  switch (mFace) {
    case 1: p = Vector3(h, v, 0.0f); break;
    case 2: p = Vector3(W - h, v, D); break;
    case 3: p = Vector3(0.0f, v, W - h); break;
    case 4: p = Vector3(h, 0.0f, v); break;
    case 5: p = Vector3(W, v, h); break;
    case 6: p = Vector3(h, H, v); break;
    default: p = Vector3(0.0f, 0.0f, 0.0f); break;
  }
  return mMatrix->TransformPoint3(p);
}
