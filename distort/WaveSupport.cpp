#include "WaveSupport.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <new>

#include "MemoryMgr.h"
#include "PixelChooser.h"
#include "ProcessMap.h"
#include "RenderServices.h"
#include "SafeConvert.h"
#include "WaveGeometry.h"

namespace {

const float kRadiansToDegrees = 57.2957763671875f;

inline int32_t Held(int64_t v, int32_t limit) {
  return v > limit ? limit : v < -limit ? -limit : int32_t(v);
}

inline int32_t Saturate32(int64_t v) { return SaturateCorner(v); }

// A table read at entry i and the fraction f / 256 towards the next.
inline int32_t Lerp(const int32_t* t, int32_t i, int32_t f) {
  return t[i] + (((t[i + 1] - t[i]) * f) >> 8);
}

}  // namespace

FixedWaveSupport::FixedWaveSupport(RenderServices* host, uint8_t, const WaveBackEndDataBlock& block,
                                   const WaveTable* wave, float, int32_t inWidth,
                                   int32_t inHeight, PixelChooser** inChoosers,
                                   int32_t inChooserCount, ProcessMap* inProcessMap)
    : pin(nullptr),
      height(inHeight > 0 ? inHeight : 0),
      corners(0),
      width(inWidth > 0 ? inWidth : 0),
      fields(host != nullptr && host->GetFieldRendering() ? 1 : 0),
      pinMode(block.pinMode),
      columnDistance(nullptr),
      columnDecay(nullptr),
      directionSin(0.0f),
      directionCos(0.0f),
      decaySin(0.0f),
      decayCos(0.0f),
      tableSize(0),
      rowShiftAlong(nullptr),
      rowShiftAcross(nullptr),
      columnShiftAlong(nullptr),
      columnShiftAcross(nullptr),
      lightByDistance(nullptr),
      decayOn(block.decayEndLevel != 1.0f ? 1 : 0),
      valid(0),
      decay(nullptr),
      lit(block.lightIntensity > 0 || block.amount < 256 ? 1 : 0),
      distorts(block.amplitude != 0.0f || block.crossAmplitude != 0.0f ? 1 : 0),
      lightColour(block.lightColour),
      lightApplyMode(PixelApplyMode(block.lightApplyMode)),
      light(nullptr),
      shaded(block.lightIntensity > 0 && block.lightHeight != 0.0f ? 1 : 0),
      shadeReference(),
      amount(block.amount),
      processMap(inProcessMap),
      chooserMaps(0),
      choosers(),
      chooserWeights(),
      chooserCount(0) {
  corners = width + 1;
  if (inChoosers != nullptr) {
    for (int32_t i = 0; i < inChooserCount && chooserCount < kMaxChoosers; ++i)
      choosers[chooserCount++] = inChoosers[i];
  }

  // The tables cover the image's diagonal (rows doubled for a field) and two
  // entries more, so a corner never reads past them.
  const double rows = fields ? 2.0 * height : double(height);
  tableSize = TruncToInt32(std::hypot(rows, double(width)) + 2.0);
  rowShiftAlong = NewTable();
  rowShiftAcross = NewTable();
  columnShiftAlong = NewTable();
  columnShiftAcross = NewTable();
  lightByDistance = NewTable();

  pin = new (std::nothrow) DistortionEdgePin(pinMode, height, width, block.pinAmount);
  // The distances, then the columns' displacements and levels.
  columnDistance = NewPtrArray<int32_t>(int64_t(corners) * 8);
  columnDecay = NewPtrArray<int32_t>(corners);

  const float direction = WaveformAngle(block.direction);
  directionSin = Waveform(direction, &gSineWaveTable);
  directionCos = Waveform(direction + 90.0f, &gSineWaveTable);

  const float dx = block.decayEndX - block.decayStartX;
  const float dy = block.decayEndY - block.decayStartY;
  float decayAngle;
  if (dx != 0.0f && dy != 0.0f) {
    decayAngle = std::atan2(dy, dx) * kRadiansToDegrees;
  } else if (dx == 0.0f) {
    decayAngle = dy > 0.0f ? 90.0f : 270.0f;
  } else {
    decayAngle = dx > 0.0f ? 0.0f : 180.0f;
  }
  decaySin = Waveform(decayAngle, &gSineWaveTable);
  decayCos = Waveform(decayAngle + 90.0f, &gSineWaveTable);
  decay = new (std::nothrow)
      ClippedSawtooth(block.decayEndX * decayCos + block.decayEndY * decaySin,
                      block.decayEndLevel,
                      block.decayStartX * decayCos + block.decayStartY * decaySin, 1.0f);

  light = new (std::nothrow) WaveLight(
      block.lightIntensity, block.lightPhaseOffset + block.phase + 180.0f, block.lightPlateau,
      block.lightFall, block.lightRise, block.lightAngle, block.lightHeight, block.lightCurve,
      block.lightBackSharpness, block.lightBackDarkening, wave, block.phase, 1.5f);

  // The pin is invalid only without its arrays (the sizes are never
  // negative here), the light only without its headers or its smoothing.
  bool ok = rowShiftAlong != nullptr && rowShiftAcross != nullptr && columnShiftAlong != nullptr &&
            columnShiftAcross != nullptr && lightByDistance != nullptr && pin != nullptr &&
            pin->valid && columnDistance != nullptr && columnDecay != nullptr &&
            decay != nullptr && light != nullptr && light->valid;
  if (!ok) outOfMemory = 1;
  if (ok) ok = MakeTables(block, wave);

  if (ok) {
    for (int32_t j = 0; j <= width; ++j) {
      columnDistance[j] = directionCos < 0.0f
                              ? TruncToInt32(float(width - j) * -directionCos * 256.0f)
                              : TruncToInt32(float(j) * directionCos * 256.0f);
      columnDecay[j] = TruncToInt32(float(j) * decayCos * 256.0f);
    }
    // A row's distance is trunc(256 x row x directionSin) and its place along
    // the ramp trunc(256 x row x decaySin): both 0 on every row here.
    sameRows = directionSin == 0.0f && (!decayOn || decaySin == 0.0f) ? 1 : 0;
    columnShiftV = columnDistance + corners;
    columnShiftH = columnShiftV + corners;
    columnLevel = columnShiftH + corners;
    placedV = columnLevel + corners;
    placedH = placedV + corners;
    looseV = placedH + corners;
    looseH = looseV + corners;
  }

  if (ok) {
    // The farthest corner must read within the tables.
    int64_t farthest = int64_t(TruncToInt32(256.0f * float(height) * std::fabs(directionSin)));
    if (fields) farthest *= 2;
    farthest += columnDistance[0] > columnDistance[width] ? columnDistance[0] : columnDistance[width];
    if ((farthest >> 8) + 1 > int64_t(tableSize) + 1) ok = false;
  }

  if (ok && sameRows) {
    for (int32_t j = 0; j <= width; ++j) {
      if (decayOn) {
        Shift<true, true>(columnDistance[j], columnDecay[j], columnShiftV[j], columnShiftH[j],
                          columnLevel[j]);
      } else {
        Shift<true, false>(columnDistance[j], columnDecay[j], columnShiftV[j], columnShiftH[j],
                           columnLevel[j]);
      }
    }
  }
  if (ok && sameRows && !decayOn) {
    // Without the ramp no sum leaves 32 bits: a row's corner is
    // (row x 256, j x 256) plus the placed offsets, as CornerRow finds it.
    const bool pinning = pinMode != kPinNone && distorts;
    placedRowPin = uint32_t(pin->rowWeights[height / 2]);
    pinnedLanes = pinning ? 1 : 0;
    for (int32_t i = 0; i <= height; ++i) {
      if (pin->rowWeights[i] < 0 || pin->rowWeights[i] > 65535) pinnedLanes = 0;
    }
    for (int32_t j = 0; j <= width; ++j) {
      if (pin->columnWeights[j] < 0 || pin->columnWeights[j] > 65535) pinnedLanes = 0;
      int32_t v = fields ? columnShiftV[j] >> 1 : columnShiftV[j];
      int32_t h = columnShiftH[j];
      looseV[j] = v >> 4;
      looseH[j] = h >> 4;
      if (pinning) {
        const int32_t w = int32_t((uint32_t(pin->columnWeights[j]) * placedRowPin) >> 20);
        v = ((v >> 4) * w) >> 8;
        h = ((h >> 4) * w) >> 8;
      }
      placedV[j] = v;
      placedH[j] = h;
    }
    placedRows = 1;
  }

  if (ok && shaded) {
    int32_t cv = (height / 2) * 256;
    if (fields) cv *= 2;
    const int32_t ch = (width / 2) * 256;
    // The reference point lies on the light's side, nearer for a higher
    // light; held within 2^29 so the direction to it stays in 32 bits.
    const int32_t r = Held(TruncToInt32(256.0f * float(width) /
                                        (block.lightHeight * 0.01f + 0.01f)),
                           1 << 29);
    const float radians = block.lightAngle * 0.017453292f;
    const Fixed24Point b = {TruncToInt32(std::sin(radians) * float(r) + float(cv)),
                            TruncToInt32(std::cos(radians) * float(r) + float(ch))};
    // Only the angle's place in one turn counts; very many turns are
    // brought into it first so that the 16.16 angle fits.
    float offset = block.lightAngle;
    if (!(std::fabs(offset) <= 30000.0f)) offset = std::isfinite(offset) ? std::fmod(offset, 360.0f) : 0.0f;
    shadeReference.Initialize(Fixed24Point{cv, ch}, b, offset);
    if (light->shade != nullptr) {
      smallShades = 1;
      const int32_t* shade = light->shade->values;
      for (int32_t i = 0; i <= 360; ++i) {
        if (shade[i] < 0 || shade[i] > (1 << 17)) smallShades = 0;
      }
      for (int32_t i = 0; i < kShadePairs; ++i) {
        const int32_t r = i % 360;
        shadePairs[2 * i] = shade[r];
        shadePairs[2 * i + 1] = shade[r + 1] - shade[r];
      }
    }
  }

  if (ok) ok = MakeChooserWeights();
  valid = ok ? 1 : 0;
}

FixedWaveSupport::~FixedWaveSupport() { CleanUp(); }

Fixed24VariableLengthLookupTable* FixedWaveSupport::NewTable() const {
  Fixed24VariableLengthLookupTable* t =
      new (std::nothrow) Fixed24VariableLengthLookupTable(uint32_t(tableSize));
  if (t != nullptr && t->valid == 0) {
    delete t;
    t = nullptr;
  }
  return t;
}

bool FixedWaveSupport::MakeTables(const WaveBackEndDataBlock& block, const WaveTable* wave) {
  const float step = 180.0f / block.wavelength;
  int32_t* ra = rowShiftAlong->values;
  int32_t* rc = rowShiftAcross->values;
  int32_t* ca = columnShiftAlong->values;
  int32_t* cc = columnShiftAcross->values;
  int32_t* lv = lightByDistance->values;
  const int32_t* front = light->frontLevels->values;
  for (int32_t i = 0; i <= tableSize + 1; ++i) {
    float a = float(i) * step + block.phase;
    const float w = Waveform(a, wave);
    const float t1 = block.amplitude * w;
    const float t2 = block.crossAmplitude * w;
    ra[i] = Held(TruncToInt32(256.0f * t1 * directionSin), kLimit);
    ca[i] = Held(TruncToInt32(256.0f * t1 * directionCos), kLimit);
    rc[i] = Held(-int64_t(TruncToInt32(256.0f * t2 * directionCos)), kLimit);
    cc[i] = Held(TruncToInt32(256.0f * t2 * directionSin), kLimit);
    if (lit) {
      a = a >= 0.0f ? std::fmod(a, 360.0f) : 360.0f - std::fmod(-a, 360.0f) - 0.01f;
      int32_t k = TruncToInt32(256.0f * a);
      if (k < 0 || k >= 360 * 256) k = 0;  // not a number
      const int64_t f0 = front[k >> 8];
      const int64_t f1 = front[(k >> 8) + 1];
      lv[i] = Held(f0 + (((f1 - f0) * (k & 255)) >> 8), kLimit);
    } else {
      lv[i] = 0;
    }
  }
  rowShiftAlong->made.store(1);
  rowShiftAcross->made.store(1);
  columnShiftAlong->made.store(1);
  columnShiftAcross->made.store(1);
  lightByDistance->made.store(1);
  return true;
}

bool FixedWaveSupport::MakeChooserWeights() {
  const int64_t count = int64_t(height + 1) * corners;
  for (int32_t i = 0; i < chooserCount; ++i) {
    PixelChooser* chooser = choosers[i];
    if (chooser == nullptr || chooser->allSelected) continue;
    // The weights are read one per corner of this image.
    if (chooser->width != width || chooser->height != height) return false;
    chooserMaps = 1;
    chooserWeights[i] = NewPtrArray<int32_t>(count);
    // The chooser writes nothing when it cannot get its work rows.
    if (chooserWeights[i] != nullptr) {
      chooserWeights[i][0] = -1;
      chooser->MakeUnDistortionMap(chooserWeights[i], 0, height + 1);
    }
    if (chooserWeights[i] == nullptr || chooserWeights[i][0] < 0) {
      outOfMemory = 1;
      return false;
    }
  }
  return true;
}

void FixedWaveSupport::CleanUp() {
  delete rowShiftAlong;
  delete rowShiftAcross;
  delete columnShiftAlong;
  delete columnShiftAcross;
  delete lightByDistance;
  rowShiftAlong = rowShiftAcross = columnShiftAlong = columnShiftAcross = lightByDistance = nullptr;
  if (columnDistance != nullptr) DisposePtr(reinterpret_cast<Ptr>(columnDistance));
  if (columnDecay != nullptr) DisposePtr(reinterpret_cast<Ptr>(columnDecay));
  columnDistance = columnDecay = nullptr;
  columnShiftV = columnShiftH = columnLevel = placedV = placedH = looseV = looseH = nullptr;
  sameRows = placedRows = pinnedLanes = 0;
  delete decay;
  decay = nullptr;
  delete light;
  light = nullptr;
  for (int32_t i = 0; i < kMaxChoosers; ++i) {
    if (chooserWeights[i] != nullptr) DisposePtr(reinterpret_cast<Ptr>(chooserWeights[i]));
    chooserWeights[i] = nullptr;
  }
  delete[] sharedRows;
  sharedRows = nullptr;
  if (sharedAngles != nullptr) DisposePtr(reinterpret_cast<Ptr>(sharedAngles));
  sharedAngles = nullptr;
  lastPair = -1;
  delete pin;
  pin = nullptr;
  valid = 0;
}

void FixedWaveSupport::WaveLineSource(int32_t row, Fixed24Point* out, int32_t* levels) const {
  RowParts part;
  part.row = row;
  part.baseV = fields ? row * 512 : row * 256;
  part.distance = directionSin < 0.0f ? TruncToInt32(256.0f * float(height - row) * -directionSin)
                                      : TruncToInt32(256.0f * float(row) * directionSin);
  part.decay = TruncToInt32(256.0f * float(row) * decaySin);
  if (fields) {
    part.distance *= 2;
    part.decay *= 2;
  }
  const bool lighting = lit != 0 && levels != nullptr;
  const bool shading = lighting && shaded && light->shade != nullptr;
  const bool pinning = pinMode != kPinNone && distorts;
  typedef void (FixedWaveSupport::*Loop)(const RowParts&, Fixed24Point*, int32_t*) const;
#define VKX_WAVE_LOOPS(C)                                              \
  &FixedWaveSupport::CornerRow<false, false, false, false, C>,         \
      &FixedWaveSupport::CornerRow<false, false, false, true, C>,      \
      &FixedWaveSupport::CornerRow<false, false, true, false, C>,      \
      &FixedWaveSupport::CornerRow<false, false, true, true, C>,       \
      &FixedWaveSupport::CornerRow<false, true, false, false, C>,      \
      &FixedWaveSupport::CornerRow<false, true, false, true, C>,       \
      &FixedWaveSupport::CornerRow<false, true, true, false, C>,       \
      &FixedWaveSupport::CornerRow<false, true, true, true, C>,        \
      &FixedWaveSupport::CornerRow<true, false, false, false, C>,      \
      &FixedWaveSupport::CornerRow<true, false, false, true, C>,       \
      &FixedWaveSupport::CornerRow<true, false, true, false, C>,       \
      &FixedWaveSupport::CornerRow<true, false, true, true, C>,        \
      &FixedWaveSupport::CornerRow<true, true, false, false, C>,       \
      &FixedWaveSupport::CornerRow<true, true, false, true, C>,        \
      &FixedWaveSupport::CornerRow<true, true, true, false, C>,        \
      &FixedWaveSupport::CornerRow<true, true, true, true, C>
  // One loop for each combination, so the corner loop holds no test that
  // does not change along the row; the second half reads the columns'
  // displacements and levels made once.
  static const Loop loops[32] = {VKX_WAVE_LOOPS(false), VKX_WAVE_LOOPS(true)};
#undef VKX_WAVE_LOOPS
  const int32_t which = (sameRows && columnsOnce ? 16 : 0) + (lighting ? 8 : 0) +
                        (decayOn ? 4 : 0) + (shading ? 2 : 0) + (pinning ? 1 : 0);
  (this->*loops[which])(part, out, levels);

  if (processMap != nullptr && distorts) ApplyProcessMapToCorners(processMap, row, out, 0, width);
  if (chooserMaps) ApplyChoosers(row, out, lighting ? levels : nullptr);
}

template <bool kLight, bool kDecay>
[[gnu::always_inline]] inline void FixedWaveSupport::Shift(int32_t d, int32_t at, int32_t& dv, int32_t& dh,
                                    int32_t& level) const {
  const int32_t i = d >> 8, f = d & 255;
  // Without the ramp every sum stays well inside 32 bits (kLimit).
  dv = Lerp(rowShiftAcross->values, i, f) + Lerp(rowShiftAlong->values, i, f);
  dh = Lerp(columnShiftAcross->values, i, f) + Lerp(columnShiftAlong->values, i, f);
  level = kLight ? Lerp(lightByDistance->values, i, f) : 0;
  if (kDecay) {
    const int32_t m = decay->At(at);
    if (m == 0) {
      dv = dh = 0;
      level = 0;
    } else if (m != 256) {
      dv = Saturate32((int64_t(dv) * m) >> 8);
      dh = Saturate32((int64_t(dh) * m) >> 8);
      level = Saturate32((int64_t(level) * (m < 0 ? -int64_t(m) : int64_t(m))) >> 8);
    }
  }
}

template <bool kLight, bool kDecay, bool kShade, bool kPin, bool kColumns>
void FixedWaveSupport::CornerRow(const RowParts& part, Fixed24Point* out, int32_t* levels) const {
  const int32_t* shade = kShade ? light->shade->values : nullptr;
  // A shade reference on a whole or half column: the levels are shaded
  // after the loop, a mirrored pair of corners from one arc tangent.
  const bool mirrored = kShade && mirrorShade && (shadeReference.vertex.h & 127) == 0;
  const int32_t* columnPin = pin->columnWeights;
  const uint32_t rowPin = uint32_t(pin->rowWeights[part.row]);
  const int64_t identityV = int64_t(part.row) * 256;
  const int32_t baseV = part.baseV;
  const bool halve = fields != 0;
  if (kColumns && !kDecay && placedRows && (!kShade || mirrored) &&
      (!kPin || rowPin == placedRowPin)) {
    // Every corner of the row is its place plus its column's offsets.
    PlacedRow(int32_t(identityV), out);
    if (kLight) std::memcpy(levels, columnLevel, sizeof(int32_t) * size_t(corners));
    if (mirrored) ShadeMirrored(part.row, baseV, levels, shade);
    return;
  }
  if (kColumns && !kDecay && kPin && pinnedLanes && (!kShade || mirrored)) {
    // A row of another pin weight, near a pinned edge.
    PinnedRow(part.row, rowPin, out);
    if (kLight) std::memcpy(levels, columnLevel, sizeof(int32_t) * size_t(corners));
    if (mirrored) ShadeMirrored(part.row, baseV, levels, shade);
    return;
  }
  for (int32_t j = 0; j < corners; ++j) {
    const int32_t baseH = j * 256;
    int32_t dv, dh, level;
    if (kColumns) {
      dv = columnShiftV[j];
      dh = columnShiftH[j];
      level = kLight ? columnLevel[j] : 0;
    } else {
      Shift<kLight, kDecay>(part.distance + columnDistance[j], part.decay + columnDecay[j], dv, dh,
                            level);
    }
    if (kShade && level != 0 && !mirrored) level = Shaded(level, baseV, baseH, shade);
    Fixed24Point p;
    if (kDecay) {
      p.v = Saturate32(int64_t(baseV) + dv);
      p.h = Saturate32(int64_t(baseH) + dh);
    } else {
      p.v = baseV + dv;
      p.h = baseH + dh;
    }
    if (halve) p.v >>= 1;
    if (kPin) {
      const uint32_t u = (uint32_t(columnPin[j]) * rowPin) >> 20;
      if (kDecay) {
        p.v = PinnedAxis(p.v, identityV, u);
        p.h = PinnedAxis(p.h, baseH, u);
      } else {
        // The same in 32 bits: a displacement within 2^23, less its low 4
        // bits, times at most 4095.
        const int32_t w = int32_t(u);
        p.v = ((((p.v - int32_t(identityV)) >> 4) * w) >> 8) + int32_t(identityV);
        p.h = ((((p.h - baseH) >> 4) * w) >> 8) + baseH;
      }
    }
    out[j] = p;
    if (kLight) levels[j] = level;
  }
  if (mirrored) ShadeMirrored(part.row, baseV, levels, shade);
}

namespace {

// WrappedMod(v, one turn), without its division for v within a turn of it.
inline int32_t WrapTurn(int32_t v) {
  const int32_t turn = 360 * 256;
  if (v >= 0 && v < turn) return v;
  if (v < 0 && v >= -turn) return v + turn;
  return WrappedMod(v, turn);
}

// Fix24Ratio(a, b) for 0 <= a <= b, 0 < b: the same quotients, each integer
// one by a correctly rounded double division, whose truncation is the
// integer quotient while the numerator stays below 2^52.
[[gnu::always_inline]] inline int32_t RatioOfMagnitudes(int32_t a, int32_t b) {
  if (b < 16384) return int32_t(double(int64_t(a) * 65536) / double(b));
  if (b < 65536) return int32_t(double(int64_t(a) * 16384) / double((b + 3) >> 2));
  if (b < 262144) return int32_t(double(int64_t(a) * 4096) / double((b + 15) >> 4));
  return TruncToInt32(a * 65536.0 / b);
}

// FixedArcTan2Degrees(y, x) for y, x >= 0 by its own branches. At the other
// quadrants it is the same angle mirrored: f(-y, x) = -f(y, x) for y > 0,
// and f(y, -x) = 180 degrees - f(y, x) (y >= 0) or -180 degrees - f(y, x)
// (y < 0) for x > 0, branch by branch.
[[gnu::always_inline]] inline int32_t QuarterArcTan(int32_t ay, int32_t ax) {
  const FixedArcTanLookupDegrees& t = gFixedArcTanDegrees;
  if (ay <= ax) return t.Lerp(RatioOfMagnitudes(ay, ax + 1));
  return kFixed90Degrees - t.Lerp(RatioOfMagnitudes(ax, ay));
}

}  // namespace

[[gnu::always_inline]] inline int32_t FixedWaveSupport::ShadeAt(int32_t level, int32_t angle,
                                                                const int32_t* shade) const {
  const int32_t a = WrapTurn(int32_t((int64_t(angle) - shadeReference.angle) >> 8));
  const int64_t s0 = shade[a >> 8];
  const int64_t s1 = shade[(a >> 8) + 1];
  const int64_t s = s0 + (((s1 - s0) * (a & 255)) >> 8);
  return Saturate32((int64_t(level) * s) >> 16);
}

namespace {

// ShadeAt for an angle within +-270 degrees, the reference's angle brought
// into one turn (turnAngle): the wrap is at most two turns without a
// division (the same bytes).
[[gnu::always_inline]] inline int32_t ShadeNear(int32_t level, int32_t angle, int32_t turnAngle,
                                                const int32_t* shade) {
  const int32_t turn = 360 * 256;
  int32_t a = ((angle - turnAngle) >> 8) + 2 * turn;  // > 0
  a = a >= turn ? a - turn : a;
  a = a >= turn ? a - turn : a;
  const int64_t s0 = shade[a >> 8];
  const int64_t s1 = shade[(a >> 8) + 1];
  const int64_t s = s0 + (((s1 - s0) * (a & 255)) >> 8);
  return Saturate32((int64_t(level) * s) >> 16);
}

}  // namespace

namespace {

// (x * w) >> 8 of lanes whose products lie within 32 bits: the low halves
// of the unsigned products are the signed ones.
inline __m128i TimesShifted8(__m128i x, __m128i w) {
  const __m128i even = _mm_mul_epu32(x, w);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), _mm_srli_epi64(w, 32));
  return _mm_srai_epi32(_mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                           _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0))),
                        8);
}

}  // namespace

void FixedWaveSupport::PlacedRow(int32_t v, Fixed24Point* out) const {
  int32_t j = 0;
  const __m128i place = _mm_set1_epi32(v);
  __m128i columns = _mm_setr_epi32(0, 256, 512, 768);
  const __m128i four = _mm_set1_epi32(1024);
  for (; j + 4 <= corners; j += 4) {
    const __m128i pv =
        _mm_add_epi32(place, _mm_loadu_si128(reinterpret_cast<const __m128i*>(placedV + j)));
    const __m128i ph =
        _mm_add_epi32(columns, _mm_loadu_si128(reinterpret_cast<const __m128i*>(placedH + j)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_unpacklo_epi32(pv, ph));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j + 2), _mm_unpackhi_epi32(pv, ph));
    columns = _mm_add_epi32(columns, four);
  }
  for (; j < corners; ++j) out[j] = Fixed24Point{v + placedV[j], j * 256 + placedH[j]};
}

void FixedWaveSupport::PinnedRow(int32_t row, uint32_t rowPin, Fixed24Point* out) const {
  // As CornerRow pins: w = (column weight x row weight) >> 20 (both within
  // 0..65535, so the product is that of 32 bits), and each offset less its
  // low 4 bits (within 2^19) times w (at most 4095), >> 8.
  const int32_t* columnPin = pin->columnWeights;
  const int32_t v = row * 256;
  int32_t j = 0;
  const __m128i rowWeight = _mm_set1_epi32(int32_t(rowPin));
  const __m128i place = _mm_set1_epi32(v);
  __m128i columns = _mm_setr_epi32(0, 256, 512, 768);
  const __m128i four = _mm_set1_epi32(1024);
  for (; j + 4 <= corners; j += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columnPin + j));
    const __m128i we = _mm_srli_epi64(_mm_mul_epu32(c, rowWeight), 20);
    const __m128i wo = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(c, 32), rowWeight), 20);
    const __m128i w = _mm_unpacklo_epi32(_mm_shuffle_epi32(we, _MM_SHUFFLE(0, 0, 2, 0)),
                                         _mm_shuffle_epi32(wo, _MM_SHUFFLE(0, 0, 2, 0)));
    const __m128i pv = _mm_add_epi32(
        place,
        TimesShifted8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(looseV + j)), w));
    const __m128i ph = _mm_add_epi32(
        columns,
        TimesShifted8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(looseH + j)), w));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_unpacklo_epi32(pv, ph));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j + 2), _mm_unpackhi_epi32(pv, ph));
    columns = _mm_add_epi32(columns, four);
  }
  for (; j < corners; ++j) {
    const int32_t w = int32_t((uint32_t(columnPin[j]) * rowPin) >> 20);
    out[j] = Fixed24Point{v + ((looseV[j] * w) >> 8), j * 256 + ((looseH[j] * w) >> 8)};
  }
}

void FixedWaveSupport::ShadeRun(int32_t* levels, const int32_t* angles, int32_t n,
                                int32_t turnAngle, const int32_t* shade) const {
  int32_t t = 0;
  if (smallShades) {
    // Four at a time, while the levels lie within 0..2^22: with shades of
    // 0..2^17 every product is that of ShadeNear, in 32 or 64 bits.
    const int32_t turn = 360 * 256;
    const __m128i reference = _mm_set1_epi32(turnAngle);
    const __m128i twoTurns = _mm_set1_epi32(2 * turn);
    const __m128i low8 = _mm_set1_epi32(255);
    const __m128i most = _mm_set1_epi32(1 << 22);
    alignas(16) int32_t at[4];
    for (; t + 4 <= n; t += 4) {
      const __m128i level = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + t));
      const __m128i outside =
          _mm_or_si128(_mm_cmpgt_epi32(level, most), _mm_cmpgt_epi32(_mm_setzero_si128(), level));
      if (_mm_movemask_epi8(outside) != 0) {
        for (int32_t u = t; u < t + 4; ++u)
          levels[u] = ShadeNear(levels[u], angles[u], turnAngle, shade);
        continue;
      }
      // Within 0.25..2.75 turns: the pairs over three turns need no wrap
      // (a turn is 360 x 256, so the weight is the same).
      const __m128i angle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(angles + t));
      const __m128i a = _mm_add_epi32(_mm_srai_epi32(_mm_sub_epi32(angle, reference), 8), twoTurns);
      _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_slli_epi32(_mm_srai_epi32(a, 8), 1));
      const __m128i p01 = _mm_unpacklo_epi64(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(shadePairs + at[0])),
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(shadePairs + at[1])));
      const __m128i p23 = _mm_unpacklo_epi64(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(shadePairs + at[2])),
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(shadePairs + at[3])));
      const __m128i s0 = _mm_castps_si128(_mm_shuffle_ps(
          _mm_castsi128_ps(p01), _mm_castsi128_ps(p23), _MM_SHUFFLE(2, 0, 2, 0)));
      // (s1 - s0) x the weight lies within +-2^25: the low halves of the
      // unsigned products are the signed ones.
      const __m128i d = _mm_castps_si128(_mm_shuffle_ps(
          _mm_castsi128_ps(p01), _mm_castsi128_ps(p23), _MM_SHUFFLE(3, 1, 3, 1)));
      const __m128i f = _mm_and_si128(a, low8);
      const __m128i sh = _mm_add_epi32(s0, TimesShifted8(d, f));  // 0..2^17
      // level x shade within 2^39: unsigned 64-bit products, a quarter of
      // them is at most 2^23.
      const __m128i pe = _mm_srli_epi64(_mm_mul_epu32(level, sh), 16);
      const __m128i po =
          _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(level, 32), _mm_srli_epi64(sh, 32)), 16);
      const __m128i r = _mm_unpacklo_epi32(_mm_shuffle_epi32(pe, _MM_SHUFFLE(0, 0, 2, 0)),
                                           _mm_shuffle_epi32(po, _MM_SHUFFLE(0, 0, 2, 0)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + t), r);
    }
  }
  for (; t < n; ++t) levels[t] = ShadeNear(levels[t], angles[t], turnAngle, shade);
}

int32_t FixedWaveSupport::Shaded(int32_t level, int32_t baseV, int32_t baseH,
                                 const int32_t* shade) const {
  return ShadeAt(level,
                 FixedArcTan2Degrees(baseV - shadeReference.vertex.v, baseH - shadeReference.vertex.h),
                 shade);
}

void FixedWaveSupport::ShareMirroredRows() {
  if (!valid || !mirrorRows || !mirrorShade || !shaded || light->shade == nullptr ||
      sharedRows != nullptr || (shadeReference.vertex.h & 127) != 0)
    return;
  // The reference lies on row height / 2 (of the field when rendering
  // fields, as the corner rows are measured): rows u and 2 (height / 2) - u
  // lie at opposite offsets y from it.
  const int32_t unit = fields ? 512 : 256;
  if (shadeReference.vertex.v != (height / 2) * unit) return;
  const int32_t sum = 2 * (height / 2);
  const int32_t count = height / 2;  // upper rows 0..count - 1
  if (count <= 0) return;
  MirroredRowPair* rows = new (std::nothrow) MirroredRowPair[size_t(count)];
  if (rows == nullptr) return;
  sharedAngles = NewPtrArray<int32_t>(int64_t(count) * corners);
  if (sharedAngles == nullptr) {
    delete[] rows;
    return;
  }
  rowMirrorSum = sum;
  lastPair = count - 1;
  sharedRows = rows;
}

void FixedWaveSupport::ShadeMirrored(int32_t row, int32_t baseV, int32_t* levels,
                                     const int32_t* shade) const {
  // Corners j and m - j lie at opposite offsets x from the reference
  // column, in one row y, and rows at opposite offsets y see a column at
  // opposite angles: each angle is the arc tangent of the magnitudes,
  // mirrored into its quadrant (the same bytes as FixedArcTan2Degrees).
  const int32_t y = baseV - shadeReference.vertex.v;
  const int32_t ay = y < 0 ? -y : y;
  const int32_t sign = y >= 0 ? 1 : -1;
  const int32_t half = y >= 0 ? kFixed180Degrees : -kFixed180Degrees;
  const int64_t m = shadeReference.vertex.h / 128;
  const int32_t fullTurn = 360 * 65536;
  const int32_t turnAngle = int32_t((int64_t(shadeReference.angle) % fullTurn + fullTurn) % fullTurn);

  // Whichever row of a mirrored pair comes first leaves its arc tangents,
  // the other reads them.
  MirroredRowPair* pair = nullptr;
  int32_t* kept = nullptr;
  bool reading = false;
  if (sharedRows != nullptr && y != 0 && row >= 0 && row <= rowMirrorSum) {
    const int32_t u = row < rowMirrorSum - row ? row : rowMirrorSum - row;
    if (u <= lastPair) {
      const MirroredRowPair::Use use = sharedRows[u].Claim();
      if (use != MirroredRowPair::kAlone) {
        pair = &sharedRows[u];
        reading = use == MirroredRowPair::kRead;
        kept = sharedAngles + intptr_t(u) * corners;
      }
    }
  }
  // The pairs: corners j and k = m - j > j, both on the row, in runs of at
  // most 64: their angles first, then their levels shaded along each side.
  const int32_t h = shadeReference.vertex.h;
  int64_t lo = m - (corners - 1);
  if (lo < 0) lo = 0;
  const int64_t hi = m >= 1 ? (m - 1) / 2 : -1;  // 2 hi < m
  constexpr int32_t kRun = 64;
  alignas(16) int32_t leftAngles[kRun];
  alignas(16) int32_t rightAngles[kRun];  // from corner m - (first + n - 1) up
  auto pairs = [&](auto mode) {
    for (int64_t first = lo; first <= hi; first += kRun) {
      const int32_t n = int32_t(hi - first + 1 < kRun ? hi - first + 1 : kRun);
      for (int32_t t = 0; t < n; ++t) {
        const int32_t j = int32_t(first) + t;
        int32_t g;
        if (mode() == 1) {
          g = kept[j];
        } else {
          g = QuarterArcTan(ay, h - j * 256);  // the offset at the mirror, x > 0
          if (mode() == 2) kept[j] = g;
        }
        const int32_t angle = sign * g;
        rightAngles[n - 1 - t] = angle;
        leftAngles[t] = half - angle;
      }
      ShadeRun(levels + first, leftAngles, n, turnAngle, shade);
      ShadeRun(levels + (m - first - n + 1), rightAngles, n, turnAngle, shade);
    }
  };
  // 0 alone, 1 reading, 2 keeping.
  if (reading) {
    pairs([] { return 1; });
  } else if (kept != nullptr) {
    pairs([] { return 2; });
  } else {
    pairs([] { return 0; });
  }
  // The lone corners: beyond the pairs on either side, and on the
  // reference column.
  auto lone = [&](int32_t j) {
    const int32_t x = j * 256 - h;
    const int32_t g = reading ? kept[j] : QuarterArcTan(ay, x < 0 ? -x : x);
    if (kept != nullptr && !reading) kept[j] = g;
    levels[j] = ShadeNear(levels[j], x < 0 ? half - sign * g : sign * g, turnAngle, shade);
  };
  for (int32_t j = 0; j < lo && j < corners; ++j) lone(j);  // the mirror beyond the row
  if (m >= 0 && (m & 1) == 0 && m / 2 < corners) lone(int32_t(m / 2));
  for (int64_t j = m + 1 < 0 ? 0 : m + 1; j < corners; ++j) lone(int32_t(j));  // beyond the mirror column 0
  if (pair != nullptr && !reading) pair->Leave();
}

void FixedWaveSupport::ApplyChoosers(int32_t row, Fixed24Point* out, int32_t* levels) const {
  for (int32_t i = 0; i < chooserCount; ++i) {
    const int32_t* g = chooserWeights[i];
    if (g == nullptr) continue;
    g += int64_t(row) * corners;
    if (distorts) {
      for (int32_t j = 0; j < corners; ++j) FadeCornerPoint(out[j], row, j, g[j]);
    }
    if (levels != nullptr) ScaleArray(levels, g, width);
  }
}
