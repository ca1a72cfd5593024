// Images of noise for the pixel tests: every channel of every pixel differs,
// alpha too, so a pixel taken from the wrong place shows. And the checks the
// renderers' tests make of whole images, with the mark of the pixels a
// render left alone.
#pragma once

#include <cstdint>
#include <cstring>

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

// A picture of width x height pixels of noise (the renderers' sources).
inline PixWorld Noise(int16_t width, int16_t height, uint32_t seed = 4711u) {
  PixWorld w(ShortRect{0, 0, height, width});
  PaintNoise(w, seed);
  return w;
}

// The two images have one size and hold the same pixels, row by row.
inline bool SameRows(const PixWorld& a, const PixWorld& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t r = 0; r < a.Height(); ++r)
    if (std::memcmp(a.RowAddress(r), b.RowAddress(r), size_t(a.Width()) * 4) != 0) return false;
  return true;
}

// How many pixels of the image are `colour` (a renderer's untouched mark).
inline int64_t CountPixels(const PixWorld& w, Pix32 colour) {
  int64_t n = 0;
  for (int32_t r = 0; r < w.Height(); ++r)
    for (int32_t x = 0; x < w.Width(); ++x) n += w.RowAddress(r)[x] == colour;
  return n;
}

// The mark a destination is filled with before a render, so that the pixels
// the render did not write show.
inline constexpr Pix32 kUntouched = Pix32::FromValue(0x5A6B7C8Du);

// A destination of `box` filled with the mark.
inline PixWorld Untouched(const ShortRect& box) {
  PixWorld w(box);
  w.Fill(w.Box(), kUntouched);
  return w;
}

// The render wrote no pixel of the image.
inline bool AllUntouched(const PixWorld& w) {
  return CountPixels(w, kUntouched) == int64_t(w.Width()) * w.Height();
}

// The render left some pixel of the image.
inline bool AnyUntouched(const PixWorld& w) { return CountPixels(w, kUntouched) > 0; }
