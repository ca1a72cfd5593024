// The area resampler of the sphere and the cylinder: FixedPixelArea with a
// texture that repeats across (its right edge continues at its left edge),
// or across and down. A footprint that straddles a seam would otherwise
// span almost the whole texture; it is told by its size (wider than half the
// texture, or taller) and averages the texels on both sides of the seam.
#pragma once

#include <cstdint>

#include "FixedPixelArea.h"

struct PointLightLevels;

// 0 none; 1 across; 3 across and down.
typedef uint8_t AreaWrapMode;
enum : AreaWrapMode { kAreaWrapNone = 0, kAreaWrapAcross = 1, kAreaWrapBoth = 3 };

// Which corners count as inside the texture: 0 all; 2 those between the top
// and bottom limits; 3 those inside the limits on both axes.
typedef uint8_t AreaInsideTest;
enum : AreaInsideTest { kInsideAll = 0, kInsideVertical = 2, kInsideBoth = 3 };

class ShapePixelArea : public FixedPixelArea {
 public:
  using FixedPixelArea::FixedPixelArea;

  // As FixedPixelArea's rows; `line` and `light` are not read (the line jobs
  // light the finished row themselves).
  void ResampleFirstLine(Fixed24Point* upper, Fixed24Point* lower, Pix32* out, int32_t line,
                         int32_t first, int32_t last, PointLightLevels* light);
  void ResampleLine(Fixed24Point* upper, Fixed24Point* lower, Pix32* out, int32_t line,
                    int32_t first, int32_t last, PointLightLevels* light);

  AreaWrapMode wrapMode = kAreaWrapNone;
  AreaInsideTest insideTest = kInsideAll;

 private:
  bool InsideTexture(const Fixed24Point& p) const {
    if (p.v < top24 || p.v >= bottom24) return false;
    return insideTest != kInsideBoth || (p.h >= left24 && p.h < right24);
  }
  // The inside flag of a row's last lower corner, -1 when no flags are kept.
  int LastInside(const Fixed24Point& p) const;
  // Rows of columns [from, to); previousFlags as in FixedPixelArea.
  void ResampleRun(const Fixed24Point* upper, const Fixed24Point* lower, Pix32* out,
                   int32_t first, int32_t from, int32_t to, uint8_t* flags,
                   const uint8_t* previousFlags, bool sharedRun);
  // The pixel of a footprint with all corners inside; sharedRun selects the
  // rules of the columns shared with the row above.
  Pix32 WholePixel(const Fixed24Point* corners, bool sharedRun);
  Pix32 GetPixelWrapH(const Fixed24Point* corners, bool adjustMoved);
  Pix32 GetPixelWrapBoth(const Fixed24Point* corners);
  Pix32 GetPixelWrapHEdgeV(const Fixed24Point& ul, const Fixed24Point& ur,
                           const Fixed24Point& ll, const Fixed24Point& lr);

  void GetPixelAreaWrapH(int32_t h, int32_t width, int32_t v, int32_t height, Pix32& out) const;
  void GetPixelAreaWrapDouble(int32_t h, int32_t width, int32_t v, int32_t height,
                              Pix32& out) const;
  Pix32 GetPixelAreaWrapHEdgeV(int32_t h, int32_t width, int32_t v, int32_t height,
                               uint64_t insideArea) const;
  // The run of source row r, its columns wrapped across.
  void PixelSegmentWrap(int32_t r, int32_t h, int32_t width, UPix128& sum) const;

  // A box that needs neither wrapping nor clamping reads the texture
  // directly, with the same result.
  bool WithinLimits(int32_t h, int32_t boxWidth, int32_t v, int32_t boxHeight) const {
    return h >= left24 && h + boxWidth < right24 && v >= top24 && v + boxHeight < bottom24;
  }
  // The texture column of a column index that ran past the right edge.
  int32_t WrapColumn(int32_t c) const {
    if (width <= 0) return left;
    if (c >= right) c -= width;
    if (c < left || c >= right) c = left + ((c - left) % width + width) % width;
    return c;
  }
  // The texture row of a row index that ran past the bottom, held inside.
  int32_t WrapRow(int32_t r) const {
    if (r >= bottom) r -= height;
    return r < top ? top : (r >= bottom ? bottom - 1 : r);
  }
};
