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

// v x aspect / 65536, aspect in 16.16 (the region-aspect multiply).
inline int32_t AspectTimes(int32_t v, int32_t aspect) {
  if (Abs(v) < 524288) return static_cast<int32_t>((static_cast<int64_t>(v) * (aspect >> 4)) >> 12);
  return TruncToInt32(static_cast<double>(aspect) * (v / 65536.0));
}

// The chooser's ramps of a distance in 24.8, with its thresholds read once:
// a row's loop takes its weights from these locals and reads nothing of the
// chooser between its stores into the row (a member read after each store
// waits for it wherever the chooser and the row share their low address
// bits, which the stack and the heap decide from one build to the next).
struct RegionRamps {
  explicit RegionRamps(const PixelChooser& c)
      : state(c.selectState),
        low(c.lowFixed),
        lowInner(c.lowInnerFixed),
        lowOuter(c.lowOuterFixed),
        mid(c.midFixed),
        high(c.highFixed),
        highInner(c.highInnerFixed),
        highOuter(c.highOuterFixed),
        edge(c.edgeFixed) {}

  int32_t Greater(int32_t v) const {
    if (v <= high) return 0;
    if (v <= highOuter) return Ramp(v - high, edge);
    return 256;
  }
  int32_t Lessthan(int32_t v) const {
    if (v <= highInner) return 256;
    if (v <= high) return Ramp(high - v, edge);
    return 0;
  }
  int32_t InRange(int32_t v) const {
    if (v < low || v > high) return 0;
    if (lowOuter <= v && v <= highInner) return 256;
    if (v >= mid) return Ramp(high - v, edge);
    return Ramp(v - low, edge);
  }
  int32_t OutOfRange(int32_t v) const {
    if (low <= v && v <= high) return 0;
    if (v <= lowInner || v >= highOuter) return 256;
    if (v >= mid) return Ramp(v - high, edge);
    return Ramp(low - v, edge);
  }
  // The ramp of a region distance by the selection state.
  int32_t Distance(int32_t d) const {
    switch (state) {
      case 0:
        return Greater(d);
      case 1:
        return Lessthan(d);
      case 2:
        return InRange(d);
      default:
        return OutOfRange(d);
    }
  }
  // Two distances a, b >= 0 from the centre of a rectangle, outside the
  // frame between low and high.
  int32_t OutsideRect(int32_t a, int32_t b) const {
    const int32_t m = a > b ? a : b;
    if (m >= highOuter) return 256;
    if (m > high) return Ramp(m - high, edge);
    if (m >= low) return 0;
    // Inside the inner rectangle the two edge ramps multiply, which rounds
    // the inner corners.
    return (InnerEdge(a) * InnerEdge(b)) >> 8;
  }

  int32_t state;
  int32_t low, lowInner, lowOuter, mid, high, highInner, highOuter, edge;

 private:
  int32_t InnerEdge(int32_t x) const { return x <= lowInner ? 256 : Ramp(low - x, edge); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Ramps in 24.8

int32_t PixelChooser::ScaleGreaterFixed24(int32_t v) const { return RegionRamps(*this).Greater(v); }

int32_t PixelChooser::ScaleLessthanFixed24(int32_t v) const { return RegionRamps(*this).Lessthan(v); }

int32_t PixelChooser::ScaleinRangeFixed24(int32_t v) const { return RegionRamps(*this).InRange(v); }

int32_t PixelChooser::ScaleoutofRangeFixed24(int32_t v) const { return RegionRamps(*this).OutOfRange(v); }

int32_t PixelChooser::ScaleInsideRect(int32_t a, int32_t b) const {
  return ScaleinRangeFixed24(a > b ? a : b);
}

int32_t PixelChooser::ScaleOutsideRect(int32_t a, int32_t b) const {
  return RegionRamps(*this).OutsideRect(a, b);
}

// ---------------------------------------------------------------------------
// Offsets

int32_t PixelChooser::AspectMultiply(int32_t v) const { return AspectTimes(v, aspectFixed); }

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

bool PixelChooser::RowBeyondRegion(int32_t dy) {
  // Beyond the outer edge when the outside is selected, beyond `high` when
  // the inside is: the whole row has one weight.
  const bool outsideSelected = selectState == 0 || selectState == 3;
  if (outsideSelected ? dy <= highOuterFixed : dy <= highFixed) return false;
  const int32_t w = outsideSelected ? 256 : 0;
  int32_t* const out = lineBlends;
  const int32_t n = width;
  for (int32_t c = 0; c < n; ++c) out[c] = w;
  return true;
}

// The row loops below read the chooser's members before they start, never
// inside (RegionRamps).

void PixelChooser::EllipseLine(int32_t row) {
  int32_t* const out = lineBlends;
  const int32_t dy = RegionOffsetV(row);
  if (RowBeyondRegion(dy)) return;
  const RegionRamps ramps(*this);
  const bool outsideSelected = ramps.state == 0 || ramps.state == 3;
  const int64_t dy4 = dy >> 4;
  const int64_t dy2 = dy4 * dy4;
  // Half the width of the disc at this row.
  const int64_t w = ISqrt((outsideSelected ? highOuterSquared : highSquaredFixed) - dy2) * 16;
  int64_t hi = w;
  int64_t lo = -w;
  const bool stretched = aspectOnH != 0;
  const int32_t aspect = aspectFixed;
  if (stretched) {
    hi = TruncToInt32(static_cast<float>(w) / aspectFactor);
    lo = TruncToInt32(static_cast<float>(-w) / aspectFactor);
  }
  const int32_t outside = outsideSelected ? 256 : 0;
  const int32_t n = width;
  int32_t x = -centreHFixed;
  for (int32_t c = 0; c < n; ++c, x += 256) {
    if (x < lo || x > hi) {
      out[c] = outside;
      continue;
    }
    const int32_t xs = stretched ? AspectTimes(x, aspect) : x;
    const int64_t x4 = xs >> 4;
    out[c] = ramps.Distance(Clamp32(ISqrt(x4 * x4 + dy2) * 16));
  }
}

void PixelChooser::RectangleLine(int32_t row) {
  int32_t* const out = lineBlends;
  const int32_t dy = RegionOffsetV(row);
  if (RowBeyondRegion(dy)) return;
  const RegionRamps ramps(*this);
  const bool stretched = aspectOnH != 0;
  const int32_t aspect = aspectFixed;
  const int32_t n = width;
  int32_t x = -centreHFixed;
  // States 0 to 2 test the larger distance (ScaleInsideRect is the range
  // ramp of it); outside a frame (state 3) the inner corners are rounded.
  if (ramps.state == 3) {
    for (int32_t c = 0; c < n; ++c, x += 256) {
      const int32_t dx = stretched ? AspectTimes(Abs(x), aspect) : Abs(x);
      out[c] = ramps.OutsideRect(dy, dx);
    }
    return;
  }
  for (int32_t c = 0; c < n; ++c, x += 256) {
    const int32_t dx = stretched ? AspectTimes(Abs(x), aspect) : Abs(x);
    out[c] = ramps.Distance(dx > dy ? dx : dy);
  }
}

void PixelChooser::BorderLine(int32_t row) {
  int32_t* const out = lineBlends;
  const int32_t rowsFromEdge = row < height - row ? row : height - row;
  const int32_t dv =
      TruncToInt32(static_cast<float>(rowsFromEdge * (fieldRendering ? 512 : 256)) * pixelAspect);
  const RegionRamps ramps(*this);
  const int32_t n = width;
  for (int32_t c = 0; c < n; ++c) {
    const int32_t dh = (c < n - c ? c : n - c) * 256;
    out[c] = ramps.Distance(dh < dv ? dh : dv);
  }
}
