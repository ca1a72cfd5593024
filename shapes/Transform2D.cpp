/*
 * Builds a plane transform by appending steps on the right of the running matrix, so with row
 * vectors each new step acts after the earlier ones: Translate(10, 0) then Scale(2, 2) takes (1,
 * 0) to (22, 0). Invert replaces the matrix by its inverse through Gauss-Jordan elimination,
 * choosing a pivot row per column and putting the rows in order only at the end.
 */
#include "Transform2D.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {
// The bound is absolute, so a uniform scale of 1e-11 counts as not invertible.
bool TooSmall(float v) { return v > -1e-10f && v < 1e-10f; }
}  // namespace

void Transform2D::Reset(float (*a)[3]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a[r][c] = r == c ? 1.0f : 0.0f;
}

void Transform2D::Multiply(float (*a)[3], float (*b)[3]) {
  // The product is built aside because a or b may be m itself.
  float t[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
  std::memcpy(m, t, sizeof m);
}

void Transform2D::Translate(float tx, float ty) {
  float t[3][3];
  Reset(t);
  t[2][0] = tx;
  t[2][1] = ty;
  Multiply(m, t);
}

void Transform2D::Scale(float sx, float sy) {
  float t[3][3];
  Reset(t);
  t[0][0] = sx;
  t[1][1] = sy;
  Multiply(m, t);
}

void Transform2D::Rotate(float radians) {
  float c = float(std::cos(double(radians)));
  float s = float(std::sin(double(radians)));
  float t[3][3];
  Reset(t);
  t[0][0] = c;
  // With row vectors a quarter turn takes (1, 0) to (0, -1).
  t[0][1] = -s;
  t[1][0] = s;
  t[1][1] = c;
  Multiply(m, t);
}

void Transform2D::MultiplyPoint(float out[2], const float in[3]) const {
  // in[2] weights the translation: 1 for a point, 0 for a direction. out must not overlap in,
  // since out[0] is written before in[0] is read again.
  out[0] = in[0] * m[0][0] + in[1] * m[1][0] + in[2] * m[2][0];
  out[1] = in[0] * m[0][1] + in[1] * m[1][1] + in[2] * m[2][1];
}

int Transform2D::InverseSecondColumn(float (*b)[3], int p0, int* p1Out, int* p2Out) {
  int a = p0 == 0 ? 1 : 0;
  int other = 3 - p0 - a;  // the remaining row, higher-numbered than a
  int p1 = std::fabs(m[a][1]) > std::fabs(m[other][1]) ? a : other;
  int p2 = p1 == a ? other : a;
  if (TooSmall(m[p1][1])) return 0;
  float r = 1.0f / m[p1][1];
  m[p1][1] = 1.0f;
  m[p1][2] *= r;
  // Row p1 of b still has its identity 1 here, so the scaled entry is simply r.
  b[p1][p1] = r;
  b[p1][p0] *= r;
  for (int i = 0; i < 3; ++i) {
    if (i == p1) continue;
    float f = -m[i][1];
    m[i][1] = 0.0f;
    m[i][2] += f * m[p1][2];
    b[i][p1] = f * b[p1][p1];
    b[i][p0] += f * b[p1][p0];
  }
  *p1Out = p1;
  *p2Out = p2;
  return 1;
}

// Row pk of b holds row k of the inverse. For p0 = 2, p1 = 0, p2 = 1, rows 2 and 0 swap, p1
// becomes 2, then rows 2 and 1 swap.
void Transform2D::InverseSwap(float (*b)[3], int p0, int p1, int p2) {
  auto swapRows = [b](int x, int y) {
    for (int c = 0; c < 3; ++c) std::swap(b[x][c], b[y][c]);
  };
  if (p0 != 0) {
    if (p1 == 0) {
      swapRows(p0, 0);
      p1 = p0;
    } else {
      swapRows(p0, p2);
      p2 = p0;
    }
  }
  if (p1 != 1) swapRows(p1, p2);
}

int Transform2D::Invert() {
  float b[3][3];
  Reset(b);

  // Column 0: the largest magnitude, ties going to the later row.
  float a0 = std::fabs(m[0][0]), a1 = std::fabs(m[1][0]), a2 = std::fabs(m[2][0]);
  int p0;
  if (a0 > a1 && a0 > a2) p0 = 0;
  else if (a1 > a2) p0 = 1;
  else p0 = 2;
  if (TooSmall(m[p0][0])) return 0;
  float r = 1.0f / m[p0][0];
  m[p0][0] = 1.0f;
  m[p0][1] *= r;
  m[p0][2] *= r;
  b[p0][p0] = r;
  for (int i = 0; i < 3; ++i) {
    if (i == p0) continue;
    float f = -m[i][0];
    m[i][0] = 0.0f;
    m[i][1] += f * m[p0][1];
    m[i][2] += f * m[p0][2];
    // Column p0 of b was zero outside the pivot row, so plain assignment is enough.
    b[i][p0] = f * b[p0][p0];
  }

  int p1 = 0, p2 = 0;
  if (!InverseSecondColumn(b, p0, &p1, &p2)) return 0;

  if (TooSmall(m[p2][2])) return 0;
  r = 1.0f / m[p2][2];
  m[p2][2] = 1.0f;
  b[p2][p2] = r;
  b[p2][p0] *= r;
  b[p2][p1] *= r;
  for (int i = 0; i < 3; ++i) {
    if (i == p2) continue;
    float f = -m[i][2];
    m[i][2] = 0.0f;
    b[i][p0] += f * b[p2][p0];
    b[i][p1] += f * b[p2][p1];
    b[i][p2] += f * b[p2][p2];
  }

  InverseSwap(b, p0, p1, p2);
  std::memcpy(m, b, sizeof m);
  return 1;
}
