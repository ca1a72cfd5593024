/*
 * Fills a destination image by finding, for its pixels, the source position that a rotation brings
 * there. The constructor splits that position into per-column and per-row 24.8 terms kept in four
 * tables, so drawing is left with additions and the division by the vertical scale. Resample hands
 * rows to ResampleRows::Run, which may call ResampleLine from several threads at once; the line
 * methods assign no member and write only through out.
 */
#include "RotateResample.h"

#include <cmath>

#include "MemoryMgr.h"
#include "ResampleRows.h"
#include "SafeConvert.h"

// centreY24 is computed from inVerticalScale because the member verticalScale is declared after it
// and is not yet set at that point.
RotateResample::RotateResample(RenderServices* host, const PixWorld& inSource, const PixWorld& inDestination,
                               float angle, float offsetX, float offsetY, float inVerticalScale,
                               float centreX, float centreY, bool inBordered, bool inInterpolate,
                               FieldRenderMode inFieldMode)
    : HostDependent(host),
      source(inSource),
      destination(inDestination),
      destWidth(inDestination.HasPixels() ? inDestination.Width() : 0),
      destHeight(inDestination.HasPixels() ? inDestination.Height() : 0),
      sourceWidth(inSource.HasPixels() ? inSource.Width() : 0),
      sourceHeight(inSource.HasPixels() ? inSource.Height() : 0),
      limitH24((sourceWidth - 1) * 256),
      limitV24((sourceHeight - 1) * 256),
      colCos(nullptr),
      colSin(nullptr),
      rowCos(nullptr),
      rowSin(nullptr),
      valid(true),
      sampler(inSource, sourceHeight, sourceWidth, 0, kFilterBilinear),
      centreX24(TruncToInt32(256.0 * double(centreX))),
      centreY24(
          TruncToInt32(double(TruncToInt32(256.0 * double(centreY))) * double(inVerticalScale))),
      bordered(inBordered),
      interpolate(inInterpolate),
      verticalScale(inVerticalScale),
      fieldMode(inFieldMode) {
  const float a = angle * 0.017453292f;
  const float c = float(std::cos(double(a)));
  const float s = float(std::sin(double(a)));
  const float cK = c * verticalScale;
  const float sK = s * verticalScale;
  colCos = NewPtrArray<int32_t>(destWidth);
  colSin = NewPtrArray<int32_t>(destWidth);
  rowCos = NewPtrArray<int32_t>(destHeight);
  rowSin = NewPtrArray<int32_t>(destHeight);
  if (colCos == nullptr || colSin == nullptr || rowCos == nullptr || rowSin == nullptr ||
      sampler.valid == 0) {
    // Leaves before the loops, which could write through null tables; with valid false no row is
    // drawn.
    valid = false;
    return;
  }
  for (int32_t x = 0; x < destWidth; ++x) {
    const double t = double(x) - double(centreX) + double(offsetX);
    colCos[x] = TruncToInt32(double(c) * t * 256.0);
    colSin[x] = TruncToInt32(double(s) * t * 256.0);
  }
  // The row terms carry the vertical scale, which vAt divides out of v again. At angle 0 with
  // scale 2 and centreY 0, dy = 10 gives rowCos = 5120, and v = 5120 / 2 = 2560, source row 10.
  for (int32_t y = 0; y < destHeight; ++y) {
    const double t = double(y) - double(centreY) + double(offsetY);
    rowCos[y] = TruncToInt32(t * double(cK) * 256.0);
    rowSin[y] = TruncToInt32(t * double(sK) * 256.0);
  }
}

RotateResample::~RotateResample() {
  DisposePtr(reinterpret_cast<Ptr>(colCos));
  DisposePtr(reinterpret_cast<Ptr>(colSin));
  DisposePtr(reinterpret_cast<Ptr>(rowCos));
  DisposePtr(reinterpret_cast<Ptr>(rowSin));
}

void RotateResample::ResampleLine(int32_t row, Pix32* out) {
  if (bordered) return;
  ResampleLineNoBorders(row, out);
}

void RotateResample::ResampleLineNoBorders(int32_t row, Pix32* out) {
  if (!valid || row < 0 || row >= destHeight) return;
  // In 64 bits: the terms are saturated 32-bit values.
  const int64_t a = int64_t(centreY24) + rowCos[row];
  // a and b are the row's constant share of v and h; only the column terms change along the row.
  const int64_t b = int64_t(centreX24) + rowSin[row];
  // v = trunc((a - colSin[x]) / verticalScale): exact integer forms for the
  // two scales callers pass, the division otherwise.
  const int mode = verticalScale == 1.0f ? 1 : verticalScale == 2.0f ? 2 : 0;
  const double k = double(verticalScale);
  auto vAt = [&](int32_t x) -> int32_t {
    const int64_t n = a - colSin[x];
    if (mode == 1) return SaturateToInt32(n);
    // Integer division drops the fraction toward zero as the general form does: n = -3 gives -1,
    // where a shift would give -2.
    if (mode == 2) return SaturateToInt32(n / 2);
    return TruncToInt32(double(n) / k);
  };
  if (interpolate) {
    // Positions whose 2 x 2 block lies inside are mixed here; the sampler
    // answers the rest (edge band, or transparent).
    const uint32_t innerRows = uint32_t(sampler.height - 1);
    const uint32_t innerColumns = uint32_t(sampler.width - 1);
    const bool table = sampler.rowTable != nullptr;
    for (int32_t x = 0; x < destWidth; ++x) {
      const Fixed24Point p{vAt(x), SaturateToInt32(b + colCos[x])};
      // The unsigned comparisons also reject negative positions: h = -1 shifts to column -1, which
      // becomes 4294967295. In a source 10 wide, columns 0 to 8 pass, so the block's second column
      // still exists.
      if (table && uint32_t(p.v >> 8) < innerRows && uint32_t(p.h >> 8) < innerColumns) {
        sampler.LinearInterpInsidePixel(p.h, p.v, &out[x]);
      } else {
        sampler.LinearInterp(p, &out[x]);
      }
    }
    return;
  }
  Pix32* const* rows = sampler.rowTable;
  const int32_t width = sampler.width, height = sampler.height;
  for (int32_t x = 0; x < destWidth; ++x) {
    const int32_t r = vAt(x) / 256;  // toward zero
    const int32_t col = SaturateToInt32(b + colCos[x]) / 256;
    out[x] = rows != nullptr && r >= 0 && r < height && col >= 0 && col < width
                 ? rows[r][col]
                 : Pix32::Transparent;
  }
}

void RotateResample::Resample() {
  if (!valid) return;
  ResampleRows::Run(GetHost(), destHeight,
                    [this](int32_t y) { ResampleLine(y, destination.RowAddress(y)); });
}
