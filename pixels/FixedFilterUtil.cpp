/*
 * Builds per-axis edge weights, holds a distortion's grid of 24.8 corner points and draws those
 * points back toward their identity. Once a builder has filled the points and flagged its rows in
 * lineValid, Pin, CorrectFields, ApplyPixelChooser and ApplyPinMap change flagged rows in place
 * and skip the others. They measure a displacement from the corner's identity, scale it, add the
 * identity back and saturate. Pin and CorrectFields share the fieldRendering flag, so v is halved
 * by whichever runs first and not again.
 */
#include "FixedFilterUtil.h"

#include <cmath>
#include <cstring>

#include "MemoryMgr.h"
#include "ProcessMap.h"
#include "RowBands.h"
#include "SafeConvert.h"
#include "Wavetables.h"

namespace {

inline int32_t Saturate32(int64_t v) { return SaturateCorner(v); }

inline int32_t PinAxis(int32_t coordinate, int64_t identity, uint32_t w) {
  return PinnedAxis(coordinate, identity, w);
}

// The identity is widened to 64 bits before the multiplication, because a line or column times 256
// leaves 32 bits from 8388608 on.
inline void PinPoint(Fixed24Point& p, int32_t v, int32_t h, uint32_t w) {
  p.v = PinAxis(p.v, int64_t(v) * 256, w);
  p.h = PinAxis(p.h, int64_t(h) * 256, w);
}

// One axis faded by a 0..256 weight.
inline int32_t FadeAxis(int32_t coordinate, int64_t identity, int64_t w) {
  // The shift rounds down, so opposite displacements do not fade alike: at w = 128 a displacement
  // of 1 becomes 0, while -1 stays -1.
  return Saturate32(identity + (((int64_t(coordinate) - identity) * w) >> 8));
}

// One axis whose displacement is scaled by s / 4096 (0..4096), on its
// magnitude, with the sign restored.
inline int32_t ScaleAxis(int32_t coordinate, int64_t identity, int32_t s) {
  const int64_t d = int64_t(coordinate) - identity;
  const int64_t magnitude = d < 0 ? -d : d;
  // The difference can exceed 32 bits, so it is cut before the 32-bit scaling. Scaling the
  // magnitude makes d and -d shrink by the same amount, unlike the shift in FadeAxis.
  int32_t scaled = magnitude > INT32_MAX ? INT32_MAX : int32_t(magnitude);
  Scale12BitPostive(scaled, s);
  return Saturate32(identity + (d < 0 ? -int64_t(scaled) : int64_t(scaled)));
}

}  // namespace

// ---- PinRatioCalc

PinRatioCalc::PinRatioCalc(float inDistance, float ratio)
    : distance(0.0f), knee(0.0f), slope(0.0f), curve(0.0f) {
  // The negated comparison also catches a NaN ratio, which becomes 0.01.
  if (!(ratio >= 0.01f)) ratio = 0.01f;
  if (ratio > 0.99f) ratio = 0.99f;
  // No ramp without a distance: the curve and the slope would divide by 0.
  if (!(inDistance > 0.0f) || !std::isfinite(inDistance)) return;
  distance = inDistance;
  knee = ratio * distance;
  const float rest = distance - knee;
  // Both factors come from making the line and the quadratic meet at the knee. With distance 10
  // and ratio 0.8 the knee is 8 and rest is 2, so curve is 1/36 and slope 1/9; at k = 8 the line
  // gives 8/9 and the quadratic 1 - 4/36, the same value.
  curve = 1.0f / (rest * rest + 2.0f * rest * knee);
  slope = 2.0f / (2.0f * knee + rest);
}

int32_t PinRatioCalc::Weight(float k) const {
  if (!(k > 0.0f)) return 0;
  float f;
  if (k < knee) {
    f = k * slope;
  } else {
    const float gap = distance - k;
    // Without a usable distance, knee and curve are 0, so every k above 0 comes here and yields 1:
    // that makes the step.
    f = 1.0f - curve * (gap * gap);
  }
  const int32_t w = TruncToInt32(f * 65536.0f);
  // A ramp value of 1 gives 65536, which is cut to 65535 so that the product of two weights still
  // fits in 32 unsigned bits.
  return w < 0 ? 0 : w > 65535 ? 65535 : w;
}

// ---- DistortionEdgePin

OneDPinMode DistortionEdgePin::RowMode(PinMode mode) {
  // The left and right modes fall to the default here: rows then carry full weight, and the
  // columns alone decide the product of the two weights.
  switch (mode) {
    case kPinAllEdges:
    case kPinTopBottom:
      return kPinAxisBothEnds;
    case kPinCentre:
      return kPinAxisCentre;
    case kPinTop:
      return kPinAxisStart;
    case kPinBottom:
      return kPinAxisEnd;
    default:
      return kPinAxisNone;
  }
}

OneDPinMode DistortionEdgePin::ColumnMode(PinMode mode) {
  switch (mode) {
    case kPinAllEdges:
    case kPinLeftRight:
      return kPinAxisBothEnds;
    case kPinCentre:
      return kPinAxisCentre;
    case kPinLeft:
      return kPinAxisStart;
    case kPinRight:
      return kPinAxisEnd;
    default:
      return kPinAxisNone;
  }
}

void DistortionEdgePin::MakeFixedPinArray(OneDPinMode mode, int32_t n, int32_t* weights,
                                          float extent) {
  if (n < 0 || weights == nullptr) return;
  if (!(extent > 0.0f) || !std::isfinite(extent)) extent = 0.0f;
  const int32_t half = n / 2;
  const float d = float(n) * extent * 0.5f;
  const PinRatioCalc ramp(d, 0.8f);
  // A reach of at least 1 sends index 0 through the ramp even when extent is 0, so the pinned
  // index itself still gets weight 0.
  const float reach = d > 1.0f ? d : 1.0f;
  const float farEnd = float(n) - reach;
  int32_t i = 0;
  // The loops of a case share i, so each one resumes where the last stopped and no index is
  // written twice; the i <= n tests keep a reach longer than the axis inside the array. With n =
  // 80 and extent 0.25, reach is 10: pinning both ends ramps 0..9, opens 10..69 and ramps 70..80
  // down to 0.
  switch (mode) {
    case kPinAxisNone:
      for (; i <= n; ++i) weights[i] = 65535;
      break;
    case kPinAxisBothEnds:
      for (; i <= n && float(i) < reach; ++i) weights[i] = ramp.Weight(float(i));
      for (; i <= n && float(i) < farEnd; ++i) weights[i] = 65535;
      for (; i <= n; ++i) weights[i] = ramp.Weight(float(n - i));
      break;
    case kPinAxisCentre:
      // The ramp runs down to the centre index and up again. With n = 80 and reach 10, half is 40:
      // 0..29 are open, 30..39 fall, 40 is 0, 41..49 rise and the rest are open.
      for (; i <= n && float(i) < float(half) - reach; ++i) weights[i] = 65535;
      for (; i <= n && i < half; ++i) weights[i] = ramp.Weight(float(half - i));
      for (; i <= n && float(i) < float(half) + reach; ++i) weights[i] = ramp.Weight(float(i - half));
      for (; i <= n; ++i) weights[i] = 65535;
      break;
    case kPinAxisStart:
      for (; i <= n && float(i) < reach; ++i) weights[i] = ramp.Weight(float(i));
      for (; i <= n; ++i) weights[i] = 65535;
      break;
    case kPinAxisEnd:
      for (; i <= n && float(i) < farEnd; ++i) weights[i] = 65535;
      for (; i <= n; ++i) weights[i] = ramp.Weight(float(n - i));
      break;
    default:
      break;
  }
}

DistortionEdgePin::DistortionEdgePin(PinMode mode, int32_t inRows, int32_t inColumns,
                                     float extent)
    : rowWeights(nullptr), columnWeights(nullptr), rows(inRows), columns(inColumns), valid(0) {
  if (inRows < 0 || inColumns < 0) return;
  // The count is formed in 64 bits, since INT32_MAX + 1 would overflow.
  rowWeights = NewPtrArray<int32_t>(int64_t(inRows) + 1);
  columnWeights = NewPtrArray<int32_t>(int64_t(inColumns) + 1);
  if (rowWeights == nullptr || columnWeights == nullptr) {
    // One array without the other is of no use. Both are released and set to null, so that the
    // destructor does not release them a second time.
    DisposePtr(reinterpret_cast<Ptr>(rowWeights));
    DisposePtr(reinterpret_cast<Ptr>(columnWeights));
    rowWeights = nullptr;
    columnWeights = nullptr;
    return;
  }
  // Modes without a rule pin nothing (both arrays at 65535).
  MakeFixedPinArray(ColumnMode(mode), inColumns, columnWeights, extent);
  MakeFixedPinArray(RowMode(mode), inRows, rowWeights, extent);
  valid = 1;
}

DistortionEdgePin::~DistortionEdgePin() {
  DisposePtr(reinterpret_cast<Ptr>(rowWeights));
  DisposePtr(reinterpret_cast<Ptr>(columnWeights));
}

void DistortionEdgePin::FixedPin(int32_t v, int32_t h, Fixed24Point& point) const {
  if (valid == 0 || v < 0 || v > rows || h < 0 || h > columns) return;
  // Two full weights give 65535 x 65535 >> 20 = 4095, so an unpinned displacement is still scaled
  // by 4095/4096: 256 comes out as 255. A zero on either axis gives w = 0 and the identity.
  const uint32_t w = (uint32_t(rowWeights[v]) * uint32_t(columnWeights[h])) >> 20;
  PinPoint(point, v, h, w);
}

// ---- FixedDistortionMap

FixedDistortionMap::FixedDistortionMap()
    : points(nullptr),
      lines(0),
      width(0),
      firstValidLine(-1),
      lastValidLine(-1),
      firstColumn(nullptr),
      lastColumn(nullptr),
      fillFrom(nullptr),
      fillTo(nullptr),
      leftPin(nullptr),
      rightPin(nullptr),
      leftCoverage(nullptr),
      rightCoverage(nullptr),
      leftEdge24(nullptr),
      rightEdge24(nullptr),
      edgeX(nullptr),
      rowActive(nullptr),
      lineValid(nullptr),
      ok(0),
      cancelled(0),
      fieldRendering(0),
      fieldRenderingAtBuild(0),
      quality(kFilterArea) {}

FixedDistortionMap::FixedDistortionMap(int32_t rows, int32_t columns, uint8_t fields,
                                       FilterQuality inQuality, BankQueue* pool)
    : FixedDistortionMap(rows, columns, fields, inQuality, UnsetPoints{}) {
  if (points == nullptr) return;
  if (pool == nullptr) {
    ClearRows(0, lines - 1);
  } else {
    const size_t rowBytes = size_t(width) * sizeof(Fixed24Point);
    // Bands arrive with an exclusive end, while ClearRows takes an inclusive last row.
    RunLineBands(pool, lines, [this](int32_t first, int32_t end) { ClearRows(first, end - 1); },
                 RowsPerBand(rowBytes));
  }
}

FixedDistortionMap::FixedDistortionMap(int32_t rows, int32_t columns, uint8_t fields,
                                       FilterQuality inQuality, UnsetPoints)
    : FixedDistortionMap() {
  fieldRendering = fields;
  fieldRenderingAtBuild = fields;
  quality = inQuality;
  // INT32_MAX is refused because adding the extra corner would overflow. A refused map keeps lines
  // and width at 0 and ok at 0.
  if (rows < 0 || columns < 0 || rows == INT32_MAX || columns == INT32_MAX) return;
  lines = rows + 1;
  width = columns + 1;
  points = NewPtrArray<Fixed24Point>(int64_t(lines) * width);
  AllocateRowArrays();
}

void FixedDistortionMap::AllocateRowArrays() {
  firstColumn = NewPtrArrayClear<int32_t>(lines);
  lastColumn = NewPtrArrayClear<int32_t>(lines);
  lineValid = NewPtrArray<uint8_t>(lines);
  // No row counts as a distortion until a builder sets its flag, so pinning and fading pass over
  // rows that were never built.
  if (lineValid != nullptr) std::memset(lineValid, 0, size_t(lines));
  ok = points != nullptr && firstColumn != nullptr && lastColumn != nullptr &&
       lineValid != nullptr;
}

void FixedDistortionMap::ClearRows(int32_t first, int32_t last) {
  if (points == nullptr) return;
  if (first < 0) first = 0;
  if (last > lines - 1) last = lines - 1;
  if (first > last) return;
  std::memset(static_cast<void*>(Row(first)), 0,
              size_t(last - first + 1) * size_t(width) * sizeof(Fixed24Point));
}

FixedDistortionMap::~FixedDistortionMap() {
  // Each array the map owns has to be listed here, including the edge arrays that only some
  // builders ask for.
  void* arrays[] = {points,       firstColumn,   lastColumn, fillFrom,   fillTo,
                    leftPin,      rightPin,      leftCoverage, rightCoverage, leftEdge24,
                    rightEdge24,  edgeX,         rowActive,  lineValid};
  for (void* a : arrays) DisposePtr(static_cast<Ptr>(a));
}

bool FixedDistortionMap::AllocateEdgeArrays() {
  if (ok == 0) return false;
  int32_t** longs[] = {&fillFrom,     &fillTo,        &leftPin,    &rightPin,
                       &leftCoverage, &rightCoverage, &leftEdge24, &rightEdge24};
  for (int32_t** a : longs) {
    // Arrays from an earlier call are kept and only reset below. After a failure, those already
    // had stay in their members for the destructor.
    if (*a == nullptr) *a = NewPtrArray<int32_t>(lines);
  }
  if (edgeX == nullptr) edgeX = NewPtrArray<float>(lines);
  if (rowActive == nullptr) rowActive = NewPtrArray<uint8_t>(lines);
  for (int32_t** a : longs) {
    if (*a == nullptr) ok = 0;
  }
  if (edgeX == nullptr || rowActive == nullptr) ok = 0;
  if (ok == 0) return false;
  for (int32_t r = 0; r < lines; ++r) {
    fillFrom[r] = 0;
    fillTo[r] = 0;
    leftPin[r] = -1;
    rightPin[r] = -1;
    leftCoverage[r] = 0;
    rightCoverage[r] = 0;
    leftEdge24[r] = 0;
    rightEdge24[r] = 0;
    edgeX[r] = 0.0f;
    rowActive[r] = 0;
  }
  return true;
}

void FixedDistortionMap::HalveRow(int32_t line) {
  Fixed24Point* row = Row(line);
  for (int32_t c = firstColumn[line]; c <= lastColumn[line]; ++c) row[c].v >>= 1;
}

bool FixedDistortionMap::Pin(PinMode, const DistortionEdgePin& pin) {
  // The pin may be larger than the map but not smaller, since its weights are indexed by the map's
  // lines and columns without further tests.
  if (ok == 0 || pin.valid == 0 || int64_t(pin.rows) + 1 < lines ||
      int64_t(pin.columns) + 1 < width)
    return false;
  if (cancelled) return true;
  const bool halve = fieldRendering != 0;
  bool pinning = true;
  for (int32_t line = 0; line < lines; ++line) {
    if (cancelled) return true;  // the map is not used any more
    if (lineValid[line] == 0) continue;
    if (!SoundSpan(line)) {
      // A row out of bounds ends the pinning; the later rows are still
      // halved, so that no row is ever halved twice or not at all.
      pinning = false;
      if (!halve) break;
      continue;
    }
    if (!pinning) {
      HalveRow(line);
      continue;
    }
    Fixed24Point* row = Row(line);
    const uint32_t rowWeight = uint32_t(pin.rowWeights[line]);
    for (int32_t c = firstColumn[line]; c <= lastColumn[line]; ++c) {
      if (halve) row[c].v >>= 1;
      PinPoint(row[c], line, c, (rowWeight * uint32_t(pin.columnWeights[c])) >> 20);
    }
  }
  fieldRendering = 0;
  return true;
}

void FixedDistortionMap::CorrectFields() {
  if (ok == 0 || cancelled || fieldRendering == 0) return;
  for (int32_t line = 0; line < lines; ++line) {
    if (lineValid[line] != 0 && SoundSpan(line)) HalveRow(line);
  }
  fieldRendering = 0;
}

void FixedDistortionMap::ApplyPixelChooser(int32_t line, const int32_t* upper,
                                           const int32_t* lower, PixelChooser*) {
  if (ok == 0 || cancelled || upper == nullptr || lower == nullptr || line < 0 || line >= lines ||
      lineValid[line] == 0 || !SoundSpan(line))
    return;
  const int32_t first = firstColumn[line];
  const int32_t last = lastColumn[line];
  if (last < first) return;
  const int32_t lastCorner = width - 1;
  // The last corner has no column to its right, and upper[c + 1] would run past the weights there,
  // so it is left to the two-weight average below.
  const int32_t end = last == lastCorner ? last - 1 : last;
  Fixed24Point* row = Row(line);
  auto fade = [&](int32_t c, int64_t w) { FadeCornerPoint(row[c], line, c, int32_t(w)); };
  for (int32_t c = first; c <= end; ++c) {
    // A corner takes the mean of four neighbouring weights: 256, 256, 0 and 0 give 128, which
    // keeps half the displacement.
    fade(c, (int64_t(upper[c]) + upper[c + 1] + lower[c] + lower[c + 1]) >> 2);
  }
  if (last == lastCorner) fade(last, (int64_t(upper[last]) + lower[last]) >> 1);
}

void FixedDistortionMap::ApplyPinMap(int32_t line, const ProcessMap* map) {
  if (ok == 0 || cancelled || line < 0 || line >= lines || lineValid[line] == 0 ||
      !SoundSpan(line))
    return;
  ApplyProcessMapToCorners(map, line, Row(line), firstColumn[line], lastColumn[line]);
}

// ---- Corner points

void FadeCornerPoint(Fixed24Point& p, int32_t line, int32_t column, int32_t w) {
  // The exits for 256 and 0 give what the general formula would, without the arithmetic.
  if (w == 256) return;
  const int64_t iv = int64_t(line) * 256;
  const int64_t ih = int64_t(column) * 256;
  if (w == 0) {
    p.v = Saturate32(iv);
    p.h = Saturate32(ih);
    return;
  }
  p.v = FadeAxis(p.v, iv, w);
  p.h = FadeAxis(p.h, ih, w);
}

void UnweightCornerPoint(Fixed24Point& p, int32_t line, int32_t column, int32_t m) {
  if (m <= 0) return;
  if (m > 4096) m = 4096;
  // The amount counts what is removed: m = 1024 leaves s = 3072, three quarters of the
  // displacement. Holding m at 4096 keeps s from going negative.
  const int32_t s = 4096 - m;
  p.v = ScaleAxis(p.v, int64_t(line) * 256, s);
  p.h = ScaleAxis(p.h, int64_t(column) * 256, s);
}

void ApplyProcessMapToCorners(const ProcessMap* map, int32_t line, Fixed24Point* points,
                              int32_t first, int32_t last) {
  if (map == nullptr || !map->valid || map->lines <= 0 || map->width <= 0 || line < 0) return;
  const int32_t mapRow = line < map->lines ? line : map->lines - 1;
  if (map->lineFlag[mapRow] == 0) return;
  const int32_t* values = map->Row(mapRow);
  const int32_t lastValue = map->width - 1;
  for (int32_t c = first < 0 ? 0 : first; c <= last; ++c)
    UnweightCornerPoint(points[c], line, c, values[c < lastValue ? c : lastValue]);
}
