// A point or offset in the frame: two floats, vertical first.
#pragma once

struct Vector2 {
  Vector2() : v(0.0f), h(0.0f) {}
  Vector2(float v, float h) : v(v), h(h) {}

  float v;
  float h;
};
