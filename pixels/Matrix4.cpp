/*
 * Builds a transform by appending steps to a matrix in call order, then projects the transformed
 * points through a pinhole camera to frame pixels. Construction loads the pixel aspect, the field
 * factors and the camera before it resets the matrix, because the reset already scales by the
 * aspect. PostGeometry then appends the scale, move and turn of one key frame, so calling it again
 * nests one placement inside the next. Projection ends by dividing the aspect and field factors
 * out again.
 */
#include "Matrix4.h"

#include <cmath>

#include "KeyFrame.h"
#include "PixWorld.h"
#include "RenderServices.h"
#include "SafeConvert.h"

namespace {
// Rounds half away from zero to 1/256 pixel.
float Snap256(float t) {
  float s = t * 256.0f;
  // Truncation drops the fraction toward zero, so the half is added with the sign of s: 1.003
  // gives 256.768, then 257.268, then 257, which is 1.00390625.
  int32_t q = s > 0.0f ? TruncToInt32(s + 0.5f) : TruncToInt32(s - 0.5f);
  return float(q) * 0.00390625f;
}

float ClampProjected(float v) {
  // Only a NaN differs from itself; it becomes 0 here because it would pass both range tests
  // below. The bound of 4194304 times 256 is 2^30, so Snap256 stays within 32 bits.
  if (!(v == v)) return 0.0f;
  if (v > Matrix4::kMaxProjected) return Matrix4::kMaxProjected;
  if (v < -Matrix4::kMaxProjected) return -Matrix4::kMaxProjected;
  return v;
}
}  // namespace

void Matrix4::SetFieldsFromHost() {
  bool fields = GetHost()->GetFieldRendering();
  mFields = fields ? 1 : 0;
  mFieldScale = fields ? 2.0f : 1.0f;
  mInvFieldScale = fields ? 0.5f : 1.0f;
}

Matrix4::Matrix4(RenderServices* host) : HostDependent(host) {
  mPixelAspect = host->GetPixelAspect();
  mInvPixelAspect = 1.0f / mPixelAspect;
  SetFieldsFromHost();
  const ShortRect b = host->GetDestFrame().GetBounds();
  float w = float(b.right - b.left), h = float(b.bottom - b.top);
  mCameraX = GetDefFloat(40) * w;
  mCameraY = mFieldScale * (GetDefFloat(41) * h);
  mCameraDistance = GetDefFloat(42) * w;
  Identity();
}

// Square pixels, the camera over the rectangle, pushed back by an extra depth.
void Matrix4::InitOverRect(ShortRect r, float extraDepth) {
  mPixelAspect = 1.0f;
  mInvPixelAspect = 1.0f;
  SetFieldsFromHost();
  double w = double(r.right - r.left), h = double(r.bottom - r.top);
  mCameraX = float(w * 0.5);
  mCameraY = float(h * 0.5);
  // The eye stands two widths back plus the extra depth: a rectangle 100 wide with a depth of 50
  // gives 250.
  mCameraDistance = float(w * 2.0 + double(extraDepth));
  Identity();
}

Matrix4::Matrix4(RenderServices* host, float rx, float ry, float rz, ShortRect r) : HostDependent(host) {
  InitOverRect(r, 0.0f);
  RotateX(rx);
  RotateY(ry);
  RotateZ(rz);
}

Matrix4::Matrix4(RenderServices* host, float rx, float ry, float rz, ShortRect r, float x, float y, float z)
    : HostDependent(host) {
  InitOverRect(r, z);
  // The first three moves add up to (-x, -y, 0), which puts the pivot at the origin for the turns.
  // The last move returns it to (x, y) at depth z, the same depth that was added to the camera
  // distance.
  Translate(-x, -y, 0.0f);
  Translate(x, y, z);
  Translate(-x, -y, -z);
  RotateX(rx);
  RotateY(ry);
  RotateZ(rz);
  Translate(x, y, z);
}

void Matrix4::Identity() {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
  // This must follow the loading of mPixelAspect. It turns columns into square units as the first
  // step of the transform, so that later turns do not skew the image.
  AjustForAspect();
  mScaleX = GetDefFloat(1);
  mScaleY = GetDefFloat(2);
  mPositionX = GetDefFloat(4);
  mPositionY = GetDefFloat(5);
  mPositionZ = GetDefFloat(20);
  mRotationX = GetDefFloat(7);
  mRotationY = GetDefFloat(8);
  mRotationZ = GetDefFloat(6);
  mPivotX = GetDefFloat(9);
  mPivotY = GetDefFloat(10);
  mPivotZ = GetDefFloat(18);
}

void Matrix4::Scale(float sx, float sy, float sz) {
  for (int i = 0; i < 4; ++i) {
    m[i][0] *= sx;
    m[i][1] *= sy;
    m[i][2] *= sz;
  }
}

void Matrix4::Translate(float tx, float ty, float tz) {
  for (int i = 0; i < 4; ++i) {
    // Column 3 is 0 in rows 0 to 2 and 1 in row 3 after Identity, and no step here changes it, so
    // a move lands in row 3 alone.
    m[i][0] += m[i][3] * tx;
    m[i][1] += m[i][3] * ty;
    m[i][2] += m[i][3] * tz;
  }
}

void Matrix4::SinCos(float degrees, float* s, float* c) {
  // Pi has its single-precision value here, so the cosine of 90 degrees comes out near -4.4e-8 and
  // not as zero.
  double rad = double(degrees) * 3.1415927410125732 * 0.005555555555555556;
  *c = float(std::cos(rad));
  *s = float(std::sin(rad));
}

// Turns every row's (a, b) columns: (ma, mb) becomes (ma c - mb s, ma s + mb c).
void Matrix4::RotateColumns(int a, int b, float degrees) {
  float s, c;
  SinCos(degrees, &s, &c);
  for (int i = 0; i < 4; ++i) {
    // Both old values are read before either is written, since each result needs the two of them.
    float ma = m[i][a], mb = m[i][b];
    m[i][a] = ma * c - mb * s;
    m[i][b] = ma * s + mb * c;
  }
}

void Matrix4::RotateX(float degrees) { RotateColumns(1, 2, degrees); }
// The column order 2, 0 keeps the cycle of the other two turns: X takes y toward z, Y takes z
// toward x and Z takes x toward y.
void Matrix4::RotateY(float degrees) { RotateColumns(2, 0, degrees); }
void Matrix4::RotateZ(float degrees) { RotateColumns(0, 1, degrees); }

void Matrix4::AjustForAspect() { Scale(mPixelAspect, 1.0f, mPixelAspect); }

void Matrix4::PostGeometry(KeyFrame& k, uint8_t centreOnDepth) {
  const ShortRect b = GetHost()->GetDestFrame().GetBounds();
  const float W = float(b.right - b.left) * mPixelAspect;
  const float H = float(b.bottom - b.top) * mFieldScale;

  const float p1 = k.GetParam(1), p2 = k.GetParam(2), p4 = k.GetParam(4), p5 = k.GetParam(5);
  const float p20 = k.GetParam(20), p6 = k.GetParam(6), p8 = k.GetParam(8), p7 = k.GetParam(7);
  const float p9 = k.GetParam(9), p10 = k.GetParam(10);

  float pz;
  // With parameter 9 locked the pivot depth follows the position depth, plus an optional half of
  // parameter 19 as a percentage of W: 10 with W 720 adds 36. Unlocked, parameter 18 sets it.
  if (k.GetParamLock(9)) {
    pz = p20 * W + (centreOnDepth ? k.GetParam(19) * W * 0.005f : 0.0f);
  } else {
    pz = k.GetParam(18) * W;
  }

  // The camera is replaced and not accumulated, so the last key frame posted decides it.
  mCameraX = k.GetParam(40) * W;
  mCameraY = k.GetParam(41) * H;
  mCameraDistance = k.GetParam(42) * W;

  // The frame's centre goes to the origin first, so the percentage scale works about the centre.
  // Positions and pivots are fractions of W and H: 0.5 with W 720 is 360.
  Translate(-W * 0.5f, -H * 0.5f, 0.0f);
  Scale(p1 * 0.01f, p2 * 0.01f, 1.0f);
  Translate(p4 * W, p5 * H, p20 * W);
  Translate(-(p9 * W), -(p10 * H), -pz);
  RotateX(p7);
  RotateY(p8);
  RotateZ(p6);
  Translate(p9 * W, p10 * H, pz);

  // Scales combine by multiplying, so a p1 of 50 halves mScaleX. The values below combine by
  // adding their distance from the default, so a key frame at its defaults leaves them unchanged.
  mScaleX = p1 * 0.01f * mScaleX;
  mScaleY = p2 * 0.01f * mScaleY;
  mPositionX = mPositionX - (GetDefFloat(4) - p4);
  mPositionY = mPositionY - (GetDefFloat(5) - p5);
  mPositionZ = mPositionZ - (GetDefFloat(20) - p20);
  mRotationX = mRotationX - (GetDefFloat(7) - p7);
  mRotationY = mRotationY - (GetDefFloat(8) - p8);
  mRotationZ = mRotationZ - (GetDefFloat(6) - p6);
  mPivotX = mPivotX - (GetDefFloat(9) - p9);
  mPivotY = mPivotY - (GetDefFloat(10) - p10);
  mPivotZ = mPivotZ - (GetDefFloat(18) - k.GetParam(18));
}

Vector3 Matrix4::TransformPoint3(Vector3 p) const {
  return Vector3(m[2][0] * p.z + m[0][0] * p.x + m[1][0] * p.y + m[3][0],
                 m[2][1] * p.z + m[0][1] * p.x + m[1][1] * p.y + m[3][1],
                 m[2][2] * p.z + m[0][2] * p.x + m[1][2] * p.y + m[3][2]);
}

// Leaves out row 3, the translation, so it suits directions and differences between points.
Vector3 Matrix4::TransformPoint3XT(Vector3 p) const {
  return Vector3(m[2][0] * p.z + m[0][0] * p.x + m[1][0] * p.y,
                 m[2][1] * p.z + m[0][1] * p.x + m[1][1] * p.y,
                 m[2][2] * p.z + m[0][2] * p.x + m[1][2] * p.y);
}

Vector2 Matrix4::TransformDPoint(Vector2 q) const {
  Vector3 t(m[1][0] * q.v + m[0][0] * q.h + m[3][0], m[1][1] * q.v + m[0][1] * q.h + m[3][1],
            m[1][2] * q.v + m[0][2] * q.h + m[3][2]);
  return ProjectPoint(t);
}

bool Matrix4::TransformPoly(Vector2* quad) const {
  bool drawable = true;
  for (int i = 0; i < 4; ++i) {
    Vector2 q = quad[i];
    Vector3 t(m[1][0] * q.v + m[0][0] * q.h + m[3][0], m[1][1] * q.v + m[0][1] * q.h + m[3][1],
              m[1][2] * q.v + m[0][2] * q.h + m[3][2]);
    // The test needs the unprojected point, because ProjectPoint hides a negative depth. The loop
    // goes on after a failure, so all four corners are overwritten even when the answer is false.
    if (!InFrontOfEye(t)) drawable = false;
    quad[i] = ProjectPoint(t);
  }
  return drawable;
}

Vector2 Matrix4::ProjectPoint(Vector3 p) const {
  float e = p.z + mCameraDistance;
  float X, Y;
  if (e == 0.0f) {
    X = 0.0f;
    Y = 0.0f;
  } else {
    // A point behind the eye is not projected through: it is pushed just in
    // front of the eye plane (and the face reported as not drawable by the
    // callers that check).
    if (e < 0.0f) e = 1e-3f;
    // At z 0 the ratio is 1 and the point stays put. At z equal to the camera distance its offset
    // from the camera axis is halved.
    X = (p.x - mCameraX) * mCameraDistance / e + mCameraX;
    Y = (p.y - mCameraY) * mCameraDistance / e + mCameraY;
  }
  Vector2 out;
  out.h = Snap256(ClampProjected(X * mInvPixelAspect));
  out.v = Snap256(ClampProjected(Y * mInvFieldScale));
  return out;
}

bool Matrix4::ProjectQuad(const Vector3* points, Vector2* out) const {
  bool drawable = true;
  for (int i = 0; i < 4; ++i) {
    if (!InFrontOfEye(points[i])) drawable = false;
    out[i] = ProjectPoint(points[i]);
  }
  return drawable;
}
