// 3 x 3 rotation composed in floating point and applied to 24.8 points in
// integer arithmetic on 16.16 copies of its elements.
#pragma once

#include <cstdint>

#include "Vectors.h"

class FixedMatrix3 {
 public:
  FixedMatrix3(float x, float y, float z);

  void MakeFixedElements();
  // The full product p x M.
  Fixed24Point3 TransformPoint3XT(Fixed24Point3 p) const;
  // Reduced forms for matrices that only tilt (X) or only turn (Z).
  Fixed24Point3 TransformPoint3X(Fixed24Point3 p) const;
  Fixed24Point3 TransformPoint3X2(Fixed24Point3 p) const;
  Fixed24Point3 TransformPoint3Z(Fixed24Point3 p) const;

  // A 24.8 coordinate times a 16.16 element, with the overflow guard.
  static int32_t FixedMul(int32_t q, int32_t m);

  float mElements[9];
  int32_t mFixed[9];

 private:
  void Identity();
  void RotateX(float degrees);
  void RotateY(float degrees);
  void RotateZ(float degrees);
  void RotateColumns(int a, int b, float degrees);
  int32_t F(int r, int c) const { return mFixed[r * 3 + c]; }
};
