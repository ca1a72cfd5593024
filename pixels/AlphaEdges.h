// Internal helpers of the alpha-edge operations of PixWorld: rectangles of
// image rows and columns in 32 bits, and the corner arcs of rounded feathers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "PixWorld.h"

// Image rows top .. bottom - 1 and columns left .. right - 1, or, for a
// feather ring, the rows and columns of its four sides (all inclusive).
struct EdgeRect {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;

  bool IsEmpty() const { return top >= bottom || left >= right; }
};

// r (image rows and columns from the top-left) clipped to the world.
inline EdgeRect ClipToImage(const ShortRect& r, const PixWorld& w) {
  const int32_t width = w.HasPixels() ? w.Width() : 0;
  const int32_t height = w.HasPixels() ? w.Height() : 0;
  EdgeRect e;
  e.top = std::clamp<int32_t>(r.top, 0, height);
  e.bottom = std::clamp<int32_t>(r.bottom, e.top, height);
  e.left = std::clamp<int32_t>(r.left, 0, width);
  e.right = std::clamp<int32_t>(r.right, e.left, width);
  return e;
}

// A pixel position {row, column}.
struct ArcPoint {
  int32_t v;
  int32_t h;
};

// The points of a circle of `radius` around four corner centres (top-left,
// top-right, bottom-right, bottom-left), each corner getting the quarter
// that points away from the middle: 8 x (points of one octant) in all. The
// centres are first moved one pixel towards the middle; with fields the row
// offsets are halved.
std::vector<ArcPoint> MakeCornerArcs(int32_t radius, const ArcPoint* corners, bool fields);
