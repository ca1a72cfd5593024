/*
 * Turns three angles in degrees into a rotation of row vectors, first about x, then y, then z, and
 * applies it to 24.8 points. The constructor composes the float elements and then derives the
 * 16.16 copies. The transforms read just those copies, so a change to mElements has no effect on
 * them until MakeFixedElements runs again.
 */
#include "FixedMatrix3.h"

#include <cmath>

#include "SafeConvert.h"

namespace {
constexpr float kPi = 3.14159274f;
}  // namespace

FixedMatrix3::FixedMatrix3(float x, float y, float z) {
  Identity();
  RotateX(x);
  RotateY(y);
  RotateZ(z);
  MakeFixedElements();
}

void FixedMatrix3::Identity() {
  for (int i = 0; i < 9; ++i) mElements[i] = (i % 4 == 0) ? 1.0f : 0.0f;
  for (int i = 0; i < 9; ++i) mFixed[i] = 0;
}

// Turns every row's (a, b) columns: (ma, mb) becomes (ma c - mb s, ma s + mb c).
void FixedMatrix3::RotateColumns(int a, int b, float degrees) {
  float rad = degrees * kPi / 180.0f;
  float c = std::cos(rad), s = std::sin(rad);
  for (int i = 0; i < 3; ++i) {
    float ma = mElements[i * 3 + a], mb = mElements[i * 3 + b];
    mElements[i * 3 + a] = ma * c - mb * s;
    mElements[i * 3 + b] = ma * s + mb * c;
  }
}

void FixedMatrix3::RotateX(float degrees) { RotateColumns(1, 2, degrees); }
void FixedMatrix3::RotateY(float degrees) { RotateColumns(2, 0, degrees); }
void FixedMatrix3::RotateZ(float degrees) { RotateColumns(0, 1, degrees); }

void FixedMatrix3::MakeFixedElements() {
  for (int i = 0; i < 9; ++i) mFixed[i] = TruncToInt32(double(mElements[i]) * 65536.0);
}

int32_t FixedMatrix3::FixedMul(int32_t q, int32_t m) {
  // |q| < 2^19 keeps (q x (m >> 4)) inside 32 bits for a rotation's elements.
  int64_t mag = q < 0 ? -int64_t(q) : int64_t(q);
  if (mag < (int64_t(1) << 19)) {
    // Dropping four bits of m leaves 12 fraction bits, which the shift by 12 removes again, so the
    // result stays 24.8: 1.0 x 0.5 is 256 x 2048 >> 12 = 128.
    int64_t prod = int64_t(q) * int64_t(m >> 4);
    return int32_t(prod >> 12);  // arithmetic: toward minus infinity
  }
  return TruncToInt32(double(m) * (double(q) / 65536.0));
}

Fixed24Point3 FixedMatrix3::TransformPoint3XT(Fixed24Point3 p) const {
  Fixed24Point3 o;
  o.p0 = FixedMul(p.p0, F(0, 0)) + FixedMul(p.p1, F(1, 0)) + FixedMul(p.p2, F(2, 0));
  o.p1 = FixedMul(p.p0, F(0, 1)) + FixedMul(p.p1, F(1, 1)) + FixedMul(p.p2, F(2, 1));
  o.p2 = FixedMul(p.p0, F(0, 2)) + FixedMul(p.p1, F(1, 2)) + FixedMul(p.p2, F(2, 2));
  return o;
}

// Matches the full product when row 0 is (0, 1, 0) and the rest of column 1 is 0, as for the
// angles (x, 0, 90).
Fixed24Point3 FixedMatrix3::TransformPoint3X(Fixed24Point3 p) const {
  return Fixed24Point3{FixedMul(p.p1, F(1, 0)) + FixedMul(p.p2, F(2, 0)), p.p0,
                       FixedMul(p.p1, F(1, 2)) + FixedMul(p.p2, F(2, 2))};
}

// Needs row 0 to be (-1, 0, 0) and the rest of column 0 to be 0, as for (x, 0, 180).
Fixed24Point3 FixedMatrix3::TransformPoint3X2(Fixed24Point3 p) const {
  return Fixed24Point3{-p.p0, FixedMul(p.p1, F(1, 1)) + FixedMul(p.p2, F(2, 1)),
                       FixedMul(p.p1, F(1, 2)) + FixedMul(p.p2, F(2, 2))};
}

// Needs row 1 to be (0, 0, 1) and the rest of column 2 to be 0, as for (90, 0, z).
Fixed24Point3 FixedMatrix3::TransformPoint3Z(Fixed24Point3 p) const {
  return Fixed24Point3{FixedMul(p.p0, F(0, 0)) + FixedMul(p.p2, F(2, 0)),
                       FixedMul(p.p0, F(0, 1)) + FixedMul(p.p2, F(2, 1)), p.p1};
}
