// Sources and corner grids for the area resampler tests.
#pragma once

#include <cstdint>
#include <vector>

#include "FixedPixelArea.h"
#include "SeededNumbers.h"

namespace PixelAreaTest {

// The seeded generator's high 24 bits, so the grids do not depend on any
// library.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : mState(seed) {}
  uint32_t Next() { return NextLcg(mState) >> 8; }
  int32_t Range(int32_t lo, int32_t hi) { return lo + int32_t(Next() % uint32_t(hi - lo + 1)); }

 private:
  uint32_t mState;
};

// A world of width x height pixels whose every pixel differs.
inline PixWorld* MakeSource(int16_t width, int16_t height, uint32_t seed) {
  PixWorld* w = new PixWorld(ShortRect{0, 0, height, width});
  Lcg g(seed);
  for (int32_t r = 0; r < height; ++r) {
    Pix32* row = w->RowAddress(r);
    for (int32_t c = 0; c < width; ++c) {
      row[c] = Pix32(uint8_t(g.Range(1, 255)), uint8_t(g.Range(0, 255)), uint8_t(g.Range(0, 255)),
                     uint8_t(g.Range(0, 255)));
    }
  }
  return w;
}

inline PixWorld* MakeUniform(int16_t width, int16_t height, Pix32 colour) {
  PixWorld* w = new PixWorld(ShortRect{0, 0, height, width});
  w->Fill(w->Box(), colour);
  return w;
}

// A corner grid of (rows + 1) x (columns + 1) points: an affine map of the
// destination grid (scale, rotation, offset in 24.8) with a random jitter.
struct Grid {
  int32_t rows, columns;
  std::vector<Fixed24Point> points;
  Fixed24Point* Row(int32_t r) { return &points[size_t(r) * size_t(columns + 1)]; }
};

inline Grid MakeGrid(int32_t rows, int32_t columns, float scale, float angle, int32_t v0, int32_t h0,
                     int32_t jitter, uint32_t seed) {
  Grid g{rows, columns, {}};
  Lcg lcg(seed);
  const float c = __builtin_cosf(angle) * scale, s = __builtin_sinf(angle) * scale;
  for (int32_t r = 0; r <= rows; ++r) {
    for (int32_t k = 0; k <= columns; ++k) {
      const int32_t jv = jitter > 0 ? lcg.Range(-jitter, jitter) : 0;
      const int32_t jh = jitter > 0 ? lcg.Range(-jitter, jitter) : 0;
      const float v = 256.0f * (r * c + k * s);
      const float h = 256.0f * (k * c - r * s);
      g.points.push_back(Fixed24Point{v0 + int32_t(v) + jv, h0 + int32_t(h) + jh});
    }
  }
  return g;
}

}  // namespace PixelAreaTest
