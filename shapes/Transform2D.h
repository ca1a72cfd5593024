// 3 x 3 affine transform of the plane in row-vector convention: a point
// (x, y, 1) is multiplied on the left; the translation sits in the third row.
#pragma once

class Transform2D {
 public:
  Transform2D() { Reset(m); }

  static void Reset(float (*a)[3]);
  void Translate(float tx, float ty);
  void Scale(float sx, float sy);
  void Rotate(float radians);
  // The transform becomes a x b; a or b may be this transform's elements.
  void Multiply(float (*a)[3], float (*b)[3]);
  void MultiplyPoint(float out[2], const float in[3]) const;
  // Replaces the transform by its inverse and answers 1, or answers 0 when a
  // pivot is too small (the elements are then left partly reduced).
  int Invert();

  float m[3][3];

 private:
  int InverseSecondColumn(float (*b)[3], int firstPivotRow, int* p1, int* p2);
  static void InverseSwap(float (*b)[3], int p0, int p1, int p2);
};
