// Small geometric value types shared by the pixel pipeline, the filters and
// the shapes.
#pragma once

#include <cstdint>

#include "MacTypes.h"

// A rectangle of four 16-bit edges: top, left, bottom, right.
typedef Rect ShortRect;

// A point or offset in the frame: two floats, vertical first.
struct Vector2 {
  float v;
  float h;
  Vector2() : v(0.0f), h(0.0f) {}
  Vector2(float inV, float inH) : v(inV), h(inH) {}
};

// A point in 24.8 fixed point (256 = one pixel), vertical first.
struct Fixed24Point {
  int32_t v;
  int32_t h;
};
