// Points and directions of the renderer's geometry.
#pragma once

#include <cmath>
#include <cstdint>

// A point or offset in the frame: vertical first, then horizontal.
struct Vector2 {
  float v;
  float h;
  Vector2() : v(0.0f), h(0.0f) {}
  Vector2(float vv, float hh) : v(vv), h(hh) {}
};

struct Vector3 {
  float x;
  float y;
  float z;
  Vector3() : x(0.0f), y(0.0f), z(0.0f) {}
  Vector3(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}
  // Divides by the length when it is above 0; a zero vector stays as it is.
  void Normalize() {
    float len = std::sqrt(x * x + y * y + z * z);
    if (len > 0.0f) {
      x /= len;
      y /= len;
      z /= len;
    }
  }
};

inline Vector3 Minus(const Vector3& a, const Vector3& b) { return Vector3(a.x - b.x, a.y - b.y, a.z - b.z); }

inline Vector3 Cross(const Vector3& a, const Vector3& b) {
  return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// A point in 24.8 fixed point (256 = one pixel), vertical first.
struct Fixed24Point {
  int32_t v;
  int32_t h;
};

// A 3-D point in 24.8 fixed point (256 = one pixel).
struct Fixed24Point3 {
  int32_t p0;
  int32_t p1;
  int32_t p2;
};
