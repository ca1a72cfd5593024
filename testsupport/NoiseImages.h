// Images of noise for the pixel tests: every channel of every pixel differs,
// alpha too, so a pixel taken from the wrong place shows.
#pragma once

#include <cstdint>

#include "PixWorld.h"

inline Pix32 Noise(int32_t y, int32_t x, uint32_t seed) {
  uint32_t k = uint32_t(y) * 7919u + uint32_t(x) * 104729u + seed;
  k ^= k >> 13;
  k *= 0x5bd1e995u;
  k ^= k >> 15;
  return Pix32::FromValue(k);
}

inline void PaintNoise(const PixWorld& w, uint32_t seed = 12345u) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) w.RowAddress(y)[x] = Noise(y, x, seed);
}
