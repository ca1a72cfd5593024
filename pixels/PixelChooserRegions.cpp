// The geometric regions of the pixel chooser: the ellipse (mode 10), the
// rectangle (mode 11) and the border strip (mode 12). Distances are 24.8
// pixels measured from the middle of a pixel.
#include <cmath>

#include "PixelChooser.h"
#include "SafeConvert.h"

namespace {

// The largest r with r x r <= n.
inline int64_t ISqrt(int64_t n) {
  if (n <= 0) return 0;
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
  while (r * r > n) --r;
  while ((r + 1) * (r + 1) <= n) ++r;
  return r;
}

inline int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// (a x 256) / e for the soft edges (0 <= a <= e), in 32 bits unless the
// edge is too wide for that.
inline int32_t Ramp(int32_t a, int32_t e) {
  if (a < 8388608) return a * 256 / e;
  return static_cast<int32_t>(static_cast<int64_t>(a) * 256 / e);
}

inline int32_t Clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

// ---------------------------------------------------------------------------
// Ramps in 24.8

int32_t PixelChooser::ScaleGreaterFixed24(int32_t v) const {
  if (v <= highFixed) return 0;
  if (v <= highOuterFixed) return Ramp(v - highFixed, edgeFixed);
  return 256;
}

int32_t PixelChooser::ScaleLessthanFixed24(int32_t v) const {
  if (v <= highInnerFixed) return 256;
  if (v <= highFixed) return Ramp(highFixed - v, edgeFixed);
  return 0;
}

int32_t PixelChooser::ScaleinRangeFixed24(int32_t v) const {
  if (v < lowFixed || v > highFixed) return 0;
  if (lowOuterFixed <= v && v <= highInnerFixed) return 256;
  if (v >= midFixed) return Ramp(highFixed - v, edgeFixed);
  return Ramp(v - lowFixed, edgeFixed);
}

int32_t PixelChooser::ScaleoutofRangeFixed24(int32_t v) const {
  if (lowFixed <= v && v <= highFixed) return 0;
  if (v <= lowInnerFixed || v >= highOuterFixed) return 256;
  if (v >= midFixed) return Ramp(v - highFixed, edgeFixed);
  return Ramp(lowFixed - v, edgeFixed);
}

int32_t PixelChooser::ScaleInsideRect(int32_t a, int32_t b) const {
  return ScaleinRangeFixed24(a > b ? a : b);
}

int32_t PixelChooser::ScaleOutsideRect(int32_t a, int32_t b) const {
  const int32_t m = a > b ? a : b;
  if (m >= highOuterFixed) return 256;
  if (m > highFixed) return Ramp(m - highFixed, edgeFixed);
  if (m >= lowFixed) return 0;
  // Inside the inner rectangle the two edge ramps multiply, which rounds the
  // inner corners.
  auto r = [this](int32_t x) { return x <= lowInnerFixed ? 256 : Ramp(lowFixed - x, edgeFixed); };
  return (r(a) * r(b)) >> 8;
}

// ---------------------------------------------------------------------------
// Offsets

int32_t PixelChooser::AspectMultiply(int32_t v) const {
  if (Abs(v) < 524288) {
    return static_cast<int32_t>((static_cast<int64_t>(v) * (aspectFixed >> 4)) >> 12);
  }
  return TruncToInt32(static_cast<double>(aspectFixed) * (v / 65536.0));
}

int32_t PixelChooser::RegionOffsetV(int32_t row) const {
  int64_t dy = static_cast<int64_t>(row) * 256 - centreVFixed;
  if (dy < 0) dy = -dy;
  if (fieldRendering) dy *= 2;
  int32_t v = TruncToInt32(static_cast<float>(dy) * pixelAspect);
  if (aspectOnV) v = AspectMultiply(v);
  return v;
}

// ---------------------------------------------------------------------------
// Rows

void PixelChooser::MakeLineBlends(int32_t row) {
  if (useMap) {
    CopyMapRow(row, lineBlends);
    return;
  }
  switch (mode) {
    case 10:
      EllipseLine(row);
      break;
    case 11:
      RectangleLine(row);
      break;
    case 12:
      BorderLine(row);
      break;
    case 13:
      WedgeLine(row);
      break;
    default:
      break;  // no region: the weights stay as they are
  }
}

int32_t PixelChooser::DistanceRamp(int32_t d) const {
  switch (selectState) {
    case 0:
      return ScaleGreaterFixed24(d);
    case 1:
      return ScaleLessthanFixed24(d);
    case 2:
      return ScaleinRangeFixed24(d);
    default:
      return ScaleoutofRangeFixed24(d);
  }
}

bool PixelChooser::RowBeyondRegion(int32_t dy) {
  // Beyond the outer edge when the outside is selected, beyond `high` when
  // the inside is: the whole row has one weight.
  const bool outsideSelected = selectState == 0 || selectState == 3;
  if (outsideSelected ? dy <= highOuterFixed : dy <= highFixed) return false;
  const int32_t w = outsideSelected ? 256 : 0;
  for (int32_t c = 0; c < width; ++c) lineBlends[c] = w;
  return true;
}

void PixelChooser::EllipseLine(int32_t row) {
  int32_t* out = lineBlends;
  const int32_t dy = RegionOffsetV(row);
  if (RowBeyondRegion(dy)) return;
  const bool outsideSelected = selectState == 0 || selectState == 3;
  const int64_t dy4 = dy >> 4;
  const int64_t dy2 = dy4 * dy4;
  // Half the width of the disc at this row.
  const int64_t w = ISqrt((outsideSelected ? highOuterSquared : highSquaredFixed) - dy2) * 16;
  int64_t hi = w;
  int64_t lo = -w;
  if (aspectOnH) {
    hi = TruncToInt32(static_cast<float>(w) / aspectFactor);
    lo = TruncToInt32(static_cast<float>(-w) / aspectFactor);
  }
  const int32_t outside = outsideSelected ? 256 : 0;
  int32_t x = -centreHFixed;
  for (int32_t c = 0; c < width; ++c, x += 256) {
    if (x < lo || x > hi) {
      out[c] = outside;
      continue;
    }
    const int32_t xs = aspectOnH ? AspectMultiply(x) : x;
    const int64_t x4 = xs >> 4;
    out[c] = DistanceRamp(Clamp32(ISqrt(x4 * x4 + dy2) * 16));
  }
}

void PixelChooser::RectangleLine(int32_t row) {
  int32_t* out = lineBlends;
  const int32_t dy = RegionOffsetV(row);
  if (RowBeyondRegion(dy)) return;
  int32_t x = -centreHFixed;
  for (int32_t c = 0; c < width; ++c, x += 256) {
    int32_t dx = Abs(x);
    if (aspectOnH) dx = AspectMultiply(dx);
    // States 0 to 2 test the larger distance (ScaleInsideRect is the range
    // ramp of it); outside a frame the inner corners are rounded.
    out[c] = selectState == 3 ? ScaleOutsideRect(dy, dx) : DistanceRamp(dx > dy ? dx : dy);
  }
}

void PixelChooser::BorderLine(int32_t row) {
  int32_t* out = lineBlends;
  const int32_t rowsFromEdge = row < height - row ? row : height - row;
  const int32_t dv =
      TruncToInt32(static_cast<float>(rowsFromEdge * (fieldRendering ? 512 : 256)) * pixelAspect);
  for (int32_t c = 0; c < width; ++c) {
    const int32_t dh = (c < width - c ? c : width - c) * 256;
    out[c] = DistanceRamp(dh < dv ? dh : dv);
  }
}
