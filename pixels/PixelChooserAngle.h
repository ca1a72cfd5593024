// The records of the pixel chooser's angular wedge (mode 13): one line range
// per horizontal pixel boundary line, telling where the wedge's rays cross
// it, and the runs of equal state that a row is cut into.
#pragma once

#include <cstdint>

// The state of a pixel or a run of pixels of the wedge.
typedef uint8_t PixelChooserPointState;
enum : PixelChooserPointState {
  kPointSelected = 0,    // weight 256
  kPointUnselected = 1,  // weight 0
  kPointSoft = 2,        // weight from the pixel's angle
  kPointEdge = 3,        // angle weight combined with the anti-aliasing factor
};

// A run of pixels of one state, ending before column `end`.
struct PixelChooserRegion {
  PixelChooserPointState type = kPointSelected;
  int32_t end = 0;
};

// An edge crossing inside a pixel: type 0 none, 1 the edge at x0 of a kind 1,
// 3 or 7 entry (outside to its left), 2 the edge at x1 of a kind 2, 5 or 7
// entry (inside to its left).
struct PixelChooserLineCrossing {
  unsigned char type = 0;
  float x = 0.0f;
};

// Entry kinds: what the line is before x0, between x0 and x1 (always soft)
// and after x1.
//   1 outside | edge .. soft boundary | inside
//   2 inside  | soft boundary .. edge | outside
//   3 outside | edge ..               | soft
//   4 inside  | soft boundary ..      | soft
//   5 (x0 at minus infinity) .. edge  | outside
//   6 (x0 at minus infinity) .. soft boundary | inside
//   7 outside | edge .. edge          | outside
//   8 inside  | soft boundary .. soft boundary | inside
struct PixelChooserLineEntry {
  unsigned char kind = 0;
  float x0 = 0.0f;  // crossings along the line, in pixels; x0 <= x1
  float x1 = 0.0f;
};

// One horizontal pixel boundary line (line y is the top edge of row y).
struct PixelChooserLineRange {
  unsigned char allInside = 1;
  unsigned char allOutside = 0;
  unsigned char allSoft = 0;
  int32_t entryCount = 0;
  PixelChooserLineEntry entries[2];

  // The state of the line at column x and the column where it ends (at most
  // maxX).
  void GetRegion(PixelChooserRegion& out, int32_t x, int32_t maxX) const;
  // The edge crossing of the line inside column x (x < crossing <= x + 1).
  void GetCrossing(PixelChooserLineCrossing& out, int32_t x) const;
};

// The state of a pixel from the states at its four corners.
PixelChooserPointState AreaRegionType(const PixelChooserRegion& a, const PixelChooserRegion& b,
                                      const PixelChooserRegion& c, const PixelChooserRegion& d);
