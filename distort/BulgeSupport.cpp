#include "BulgeSupport.h"

#include <cmath>
#include <new>
#include <type_traits>

#include "MemoryMgr.h"
#include "PixelChooser.h"
#include "ProcessMap.h"
#include "SafeConvert.h"
#include "Wavetables.h"

namespace {

// A float truncated toward zero into 64 bits, held within +-2^62 (NaN 0).
int64_t TruncToInt64(float x) {
  if (!(x == x)) return 0;
  if (x >= 4.6116860e18f) return int64_t(1) << 62;
  if (x <= -4.6116860e18f) return -(int64_t(1) << 62);
  return int64_t(x);
}

inline int32_t Held32(int64_t v) { return SaturateCorner(v); }

// The arc tangent of a 16.16 ratio of 0..1 in 24.8 degrees.
inline int32_t ArcTan24(int64_t a, int64_t b) {
  int32_t x = Fix24Ratio(Held32(a), Held32(b));
  if (x < 0) x = 0;
  if (x > 65536) x = 65536;
  return gFix24ArcTanDegrees.Lerp(x);
}

// floor(sqrt(x)) x 16: SquareRoot, inline for the corner loop.
[[gnu::always_inline]] inline uint64_t RootTimes16(uint64_t x) {
  // floor(sqrt(x)), as the bit-pair method finds it: the root in double
  // precision. Below 2^50 its truncation is the integer root (a root just
  // under a whole k lies more than two units of the last place below k);
  // above, it is corrected.
  if (x < (uint64_t(1) << 50)) return uint64_t(int64_t(std::sqrt(double(int64_t(x))))) * 16;
  uint64_t r = uint64_t(std::sqrt(double(x)));
  if (r > 0xFFFFFFFFu) r = 0xFFFFFFFFu;
  while (r * r > x) --r;
  while (r < 0xFFFFFFFFu && (r + 1) * (r + 1) <= x) ++r;
  return r * 16;
}

// trunc(num / d) for 0 < d < 2^31 and |num| < 2^52, from rinv = 1 / d: the
// double product is within one of the quotient, and one step of the
// remainder makes it exact.
inline int32_t Quotient(int64_t num, int32_t d, double rinv) {
  const int64_t a = num < 0 ? -num : num;
  int64_t q = int64_t(double(a) * rinv);
  const int64_t r = a - q * d;
  if (r < 0) {
    --q;
  } else if (r >= d) {
    ++q;
  }
  return Held32(num < 0 ? -q : q);
}

// The ratios of MakeRatios and the point of OffsettoCart, inline for the
// corner loop.
// 1 / the divisor Ratios takes for a distance d > 0 (0 for the others).
[[gnu::always_inline]] inline double RatioInverse(int32_t d) {
  if (d <= 0) return 0.0;
  return 1.0 / double((d & ~int32_t(0x7FFF)) != 0 ? d >> 4 : d);
}

// kGiven: inverse is RatioInverse(p.d), made beforehand.
template <bool kGiven = false>
[[gnu::always_inline]] inline void Ratios(Fixed24OffsetPoint& p, double inverse = 0.0) {
  // The divisions share one reciprocal of the divisor (a corner's distance
  // is never negative: that case only keeps the arithmetic defined).
  int64_t h, v;
  int32_t q;
  if ((p.d & ~int32_t(0x7FFF)) != 0) {
    q = p.d >> 4;  // not 0: d is 32768 or more, or negative
    h = int64_t(p.dh) * 4096;
    v = int64_t(p.dv) * 4096;
  } else if (p.d != 0) {
    q = p.d;
    h = int64_t(p.dh) * 65536;
    v = int64_t(p.dv) * 65536;
  } else {
    p.ratioH = p.ratioV = 0;
    return;
  }
  if (q < 0) {
    p.ratioH = Held32(h / q);
    p.ratioV = Held32(v / q);
    return;
  }
  const double rinv = kGiven ? inverse : 1.0 / double(q);
  p.ratioH = Quotient(h, q, rinv);
  p.ratioV = Quotient(v, q, rinv);
}

[[gnu::always_inline]] inline void ToCart(const Fixed24Point& centre, const Fixed24OffsetPoint& p,
                                         Fixed24Point* out, int32_t newR) {
  if (newR >= 0 && newR < 131072) {
    const int64_t n = newR >> 2;
    out->h = Held32(centre.h + ((n * p.ratioH) >> 14));
    out->v = Held32(centre.v + ((n * p.ratioV) >> 14));
  } else {
    const float f = float(newR) / 65536.0f;
    out->h = Held32(int64_t(centre.h) + TruncToInt32(float(p.ratioH) * f));
    out->v = Held32(int64_t(centre.v) + TruncToInt32(float(p.ratioV) * f));
  }
}

// The offsets from the centre that ToCart adds to it, in 64 bits.
[[gnu::always_inline]] inline void CartOffsets(int64_t ratioH, int64_t ratioV, int32_t newR,
                                              int64_t& h, int64_t& v) {
  if (newR >= 0 && newR < 131072) {
    const int64_t n = newR >> 2;
    h = (n * ratioH) >> 14;
    v = (n * ratioV) >> 14;
  } else {
    const float f = float(newR) / 65536.0f;
    h = TruncToInt32(float(ratioH) * f);
    v = TruncToInt32(float(ratioV) * f);
  }
}

}  // namespace

uint64_t SquareRoot(uint64_t x) { return RootTimes16(x); }

void Fixed24OffsetPoint::MakeRatios() { Ratios(*this); }

void Fixed24OffsetPoint::MakeRatiosandTheta() {
  MakeRatios();
  const int64_t v = dv;
  const int64_t h = dh;
  if (v >= 0) {
    if (h >= 0) {
      theta = v > h ? 23040 - ArcTan24(h, v) : ArcTan24(v, h + 1);
    } else {
      theta = v > -h ? 23040 + ArcTan24(-h, v) : 46080 - ArcTan24(v, -h + 1);
    }
  } else if (h >= 0) {
    theta = -v > h ? ArcTan24(h, -v) - 23040 : -ArcTan24(-v, h + 1);
  } else {
    theta = -v > -h ? -23040 - ArcTan24(-h, -v) : ArcTan24(-v, -h + 1) - 46080;
  }
}

void OffsettoCart(const Fixed24Point& centre, const Fixed24OffsetPoint& p, Fixed24Point* out,
                  int32_t newR) {
  ToCart(centre, p, out, newR);
}

void BulgeLookupTable::Initialize(float, float R, float c, float A, float e) {
  if (values == nullptr) return;
  for (int32_t i = 0; i <= count + 1; ++i) {
    const float x = float(i);
    if (!(x < R)) {  // a radius that is not a number too
      values[i] = Held32(int64_t(i) * 256);
      continue;
    }
    float val = x * (e - A * (R - x)) / e;
    if (x > R - c) {
      const float u = (R - x) / c;
      val = (1.0f - u) * x + u * val;
    }
    if (std::fabs(val) >= 8388608.0f) {
      values[i] = val > 0.0f ? INT32_MAX : INT32_MIN;
    } else {
      values[i] = TruncToInt32(256.0f * val);  // NaN 0
    }
  }
  made.store(1);
}

// ---------------------------------------------------------------------------
// The support

FixedBulgeSupport::FixedBulgeSupport(const Vector2& inCentre, float inStrength, float inRadius,
                                     float inSpread, float angle, float aspect, float maxAspect,
                                     float inRim, int32_t inHeight, int32_t inWidth,
                                     uint8_t inFields, PinMode inPinMode, const FilterUtil&,
                                     uint8_t inFullQuality, ProcessMap* inProcessMap,
                                     PixelChooser** inChoosers, int32_t inChooserCount,
                                     float pinAmount)
    : pin(nullptr),
      centre{0, 0},
      strength(inStrength),
      spread(inSpread),
      profileDivisor(0.0f),
      radius(inRadius),
      radius24(0),
      angle24(0),
      aspectSquared(0.0f),
      elliptical(0),
      rim(inRim),
      height(inHeight > 0 ? inHeight : 0),
      width(inWidth > 0 ? inWidth : 0),
      fields(inFields != 0 ? 1 : 0),
      pinMode(inPinMode),
      table(nullptr),
      valid(1),
      left(nullptr),
      right(nullptr),
      rowUsed(nullptr),
      rowDv(nullptr),
      rowDv2(nullptr),
      fullQuality(inFullQuality),
      processMap(inProcessMap),
      chooserMaps(0),
      choosers(),
      chooserWeights(),
      chooserCount(0),
      firstUsedRow(-1),
      endUsedRow(-1) {
  if (inChoosers != nullptr) {
    for (int32_t i = 0; i < inChooserCount && chooserCount < kMaxChoosers; ++i)
      choosers[chooserCount++] = inChoosers[i];
  }
  // In draft the nearest pixel is read at each upper-left corner: the
  // centre moves half a pixel up and left to keep the bulge in place.
  float centreRow = inCentre.v;
  float centreColumn = inCentre.h;
  if (!fullQuality) {
    centreRow -= 0.5f;
    centreColumn -= 0.5f;
  }
  this->centreRow = centreRow;
  centre.h = TruncToInt32(256.0f * centreColumn);
  centre.v = TruncToInt32(256.0f * centreRow);
  if (fields) centre.v = Held32(int64_t(centre.v) * 2);

  // A pinch whose spread lies within 0.01 of its strength is moved away,
  // so the divisor is not near 0.
  if (strength < 0.0f) {
    if (std::fabs(spread - strength) < 0.01f) {
      spread = spread - strength < 0.0f ? spread - 0.01f : spread + 0.01f;
    }
    profileDivisor = (spread - strength) * radius;
  } else {
    profileDivisor = spread * radius;
  }

  radius24 = TruncToInt32(256.0f * radius);
  angle24 = TruncToInt32(256.0f * angle);
  aspectSquared = float(TruncToInt32(aspect * aspect * 256.0f)) / 256.0f;
  elliptical = aspect != 1.0f ? 1 : 0;

  const int64_t lines = int64_t(height) + 1;
  left = NewPtrArray<int32_t>(lines);
  right = NewPtrArray<int32_t>(lines);
  rowUsed = NewPtrArray<uint8_t>(lines);
  rowDv = NewPtrArray<int32_t>(lines);
  rowDv2 = NewPtrArray<int64_t>(lines);
  pin = new (std::nothrow) DistortionEdgePin(pinMode, height, width, pinAmount);
  if (left == nullptr || right == nullptr || rowUsed == nullptr || rowDv == nullptr ||
      rowDv2 == nullptr || pin == nullptr || !pin->valid) {
    valid = 0;
    outOfMemory = 1;
    return;
  }

  const float reach = radius * maxAspect;  // R'
  if (!elliptical) {
    int32_t n = TruncToInt32(reach + 1.0f);
    if (n < 0) n = 0;  // no radius: every entry the identity
    table = new (std::nothrow) BulgeLookupTable(uint32_t(n));
    if (table == nullptr || !table->valid) {
      valid = 0;
      outOfMemory = 1;
      return;
    }
    table->Initialize(spread, reach, rim * maxAspect, strength, profileDivisor);
  }

  for (int32_t i = 0; i <= height; ++i) {
    float dy = float(i) - centreRow;
    if (fields) dy *= 2.0f;
    left[i] = right[i] = 0;
    rowDv[i] = 0;
    rowDv2[i] = 0;
    if (!(std::fabs(dy) < reach)) {
      rowUsed[i] = 0;
      continue;
    }
    rowUsed[i] = 1;
    if (firstUsedRow < 0) firstUsedRow = i;
    endUsedRow = i + 1;
    const float s = float(TruncToInt32(std::sqrt(reach * reach - dy * dy)));
    const float half = s * maxAspect;
    int32_t l = TruncToInt32(centreColumn - half - 0.5f);
    int32_t r = TruncToInt32(centreColumn + half + 0.5f);
    if (l < 0) l = 0;
    if (r > width) r = width;
    left[i] = l;
    right[i] = r;
    if (l >= width || r <= 0) rowUsed[i] = 0;
    rowDv[i] = TruncToInt32(256.0f * dy);
    rowDv2[i] = TruncToInt64(256.0f * dy * dy) + 1;
  }

  if (!MakeChooserWeights()) valid = 0;
}

FixedBulgeSupport::~FixedBulgeSupport() {
  delete[] sharedRows;
  if (sharedCorners != nullptr) DisposePtr(reinterpret_cast<Ptr>(sharedCorners));
  delete table;
  if (left != nullptr) DisposePtr(reinterpret_cast<Ptr>(left));
  if (right != nullptr) DisposePtr(reinterpret_cast<Ptr>(right));
  if (rowUsed != nullptr) DisposePtr(reinterpret_cast<Ptr>(rowUsed));
  if (rowDv != nullptr) DisposePtr(reinterpret_cast<Ptr>(rowDv));
  if (rowDv2 != nullptr) DisposePtr(reinterpret_cast<Ptr>(rowDv2));
  for (int32_t i = 0; i < kMaxChoosers; ++i) {
    if (chooserWeights[i] != nullptr) DisposePtr(reinterpret_cast<Ptr>(chooserWeights[i]));
  }
  delete pin;
}

bool FixedBulgeSupport::MakeChooserWeights() {
  const int32_t rows = firstUsedRow < 0 ? 0 : endUsedRow - firstUsedRow;
  for (int32_t i = 0; i < chooserCount; ++i) {
    PixelChooser* chooser = choosers[i];
    if (chooser == nullptr || chooser->allSelected) continue;
    // The weights are read one per corner of this image.
    if (chooser->width != width || chooser->height != height) return false;
    chooserMaps = 1;
    if (rows == 0) continue;  // no row is displaced
    chooserWeights[i] = NewPtrArray<int32_t>(int64_t(rows) * (width + 1));
    // The chooser writes nothing when it cannot get its work rows.
    if (chooserWeights[i] != nullptr) {
      chooserWeights[i][0] = -1;
      chooser->MakeUnDistortionMap(chooserWeights[i], firstUsedRow, endUsedRow);
    }
    if (chooserWeights[i] == nullptr || chooserWeights[i][0] < 0) {
      outOfMemory = 1;
      return false;
    }
  }
  return true;
}

void FixedBulgeSupport::BulgeLineSource(int32_t row, Fixed24Point* corners) const {
  if (!valid || row < 0 || row > height) return;
  if (!rowUsed[row]) {
    // The lower corner row of the last used row.
    if (row == 0 || !rowUsed[row - 1]) return;
    const int32_t v = row * 256;
    for (int32_t j = left[row - 1]; j <= right[row - 1]; ++j) corners[j] = Fixed24Point{v, j * 256};
    return;
  }
  int32_t l = left[row];
  int32_t r = right[row];
  if (row > 0 && rowUsed[row - 1]) {
    if (left[row - 1] < l) l = left[row - 1];
    if (right[row - 1] > r) r = right[row - 1];
  }
  if (row < height && rowUsed[row + 1]) {
    if (left[row + 1] < l) l = left[row + 1];
    if (right[row + 1] > r) r = right[row + 1];
  }
  CornerSpan(row, l, r, corners);

  if (processMap != nullptr) ApplyProcessMapToCorners(processMap, row, corners, l, r);
  if (chooserMaps) {
    for (int32_t i = 0; i < chooserCount; ++i) {
      const int32_t* g = chooserWeights[i];
      if (g == nullptr) continue;
      g += int64_t(row - firstUsedRow) * (width + 1);
      for (int32_t j = l; j <= r; ++j) FadeCornerPoint(corners[j], row, j, g[j]);
    }
  }
}

void FixedBulgeSupport::ShareMirroredRows() {
  if (!valid || !mirrorRows || elliptical || sharedRows != nullptr || firstUsedRow < 0) return;
  // Rows u and sum - u lie at opposite offsets from a centre on a whole or
  // half row (dy is formed exactly in single precision there).
  const float twice = 2.0f * centreRow;
  if (!(std::fabs(twice) < 1048576.0f) || twice != std::floor(twice)) return;
  const int32_t sum = int32_t(twice);
  int32_t lo = firstUsedRow;
  if (sum - height > lo) lo = sum - height;
  const int32_t hi = sum >= 1 ? (sum - 1) / 2 : -1;
  if (hi < lo) return;
  const int32_t count = hi - lo + 1;
  SharedRow* rows = new (std::nothrow) SharedRow[size_t(count)];
  if (rows == nullptr) return;
  sharedCorners = NewPtrArray<SharedCorner>(int64_t(count) * (width + 1));
  if (sharedCorners == nullptr) {
    delete[] rows;
    return;
  }
  // A pair whose offsets are not exactly opposite (or not both used) is
  // never shared.
  for (int32_t u = lo; u <= hi; ++u) {
    const int32_t k = sum - u;
    if (!rowUsed[u] || !rowUsed[k] || rowDv[k] != -int64_t(rowDv[u]) || rowDv2[k] != rowDv2[u])
      rows[u - lo].pair.NeverShare();
  }
  rowMirrorSum = sum;
  firstPair = lo;
  lastPair = hi;
  sharedRows = rows;
}

void FixedBulgeSupport::CornerSpan(int32_t row, int32_t l, int32_t r,
                                   Fixed24Point* corners) const {
  const int32_t v = row * 256;
  Fixed24OffsetPoint p;
  p.dv = rowDv[row];
  p.ratioH = p.ratioV = 0;
  p.theta = 0;
  const int64_t dv2 = rowDv2[row];
  const int32_t* t = elliptical ? nullptr : table->values;
  const float e = profileDivisor;
  auto finish = [&](int32_t j, Fixed24Point& out) {
    if (fields) out.v >>= 1;
    if (pinMode != kPinNone) pin->FixedPin(row, j, out);
  };
  // A disc's corner j: its distance, and within the radius its ratios and
  // profile (false outside).
  auto rootAt = [&](int32_t j) __attribute__((always_inline)) {
    const int64_t q = (int64_t(j) * 256 - centre.h) >> 4;
    return Held32(int64_t(RootTimes16(uint64_t(q * q + dv2))));
  };
  // The same from the corner's distance d (rootAt).
  auto discAt = [&](int32_t j, int32_t d, int32_t& newR, auto given,
                    double inverse) __attribute__((always_inline)) {
    p.d = d;
    p.dh = Held32(int64_t(j) * 256 - centre.h);
    if (p.d >= radius24) return false;
    Ratios<decltype(given)::value>(p, inverse);
    const int32_t i = p.d >> 8;
    newR = Held32(t[i] + ((int64_t(t[i + 1] - int64_t(t[i])) * (p.d & 255)) >> 8));
    return true;
  };
  auto discCorner = [&](int32_t j, int32_t& newR) __attribute__((always_inline)) {
    return discAt(j, rootAt(j), newR, std::false_type(), 0.0);
  };

  // The row's mirrored pair, when the table is kept: read what the other
  // row left, or leave this row's corners for it.
  SharedRow* shared = nullptr;
  SharedCorner* kept = nullptr;
  bool reading = false;
  if (sharedRows != nullptr && 2 * int64_t(row) != rowMirrorSum) {
    const int32_t u = row < rowMirrorSum - row ? row : rowMirrorSum - row;
    if (u >= firstPair && u <= lastPair) {
      SharedRow& pair = sharedRows[u - firstPair];
      const MirroredRowPair::Use use = pair.pair.Claim();
      // A row made again (by the job above it and its own) after it left
      // its work has its mirror's offsets to read, not its own: alone.
      if (use == MirroredRowPair::kMake ||
          (use == MirroredRowPair::kRead && pair.maker != row)) {
        shared = &pair;
        reading = use == MirroredRowPair::kRead;
        kept = sharedCorners + intptr_t(u - firstPair) * (width + 1);
      }
    }
  }
  // Made alone: a corner beyond what the other row left.
  auto alone = [&](int32_t j) {
    Fixed24Point& out = corners[j];
    int32_t newR = 0;
    if (!discCorner(j, newR)) {
      out = Fixed24Point{v, j * 256};
      return;
    }
    ToCart(centre, p, &out, newR);
    finish(j, out);
  };
  if (reading) {
    // The other row left corners from..to: the identity outside the run
    // inFrom..inTo, which lies within the radius, and there the offsets
    // from the centre.
    const int32_t from = shared->from, to = shared->to;
    const int32_t inFrom = shared->inFrom, inTo = shared->inTo;
    const int64_t ch = centre.h, cv = centre.v;
    for (int32_t j = l; j <= r; ++j) {
      if (j < from || j > to) {
        alone(j);
      } else if (j < inFrom || j > inTo) {
        corners[j] = Fixed24Point{v, j * 256};
      } else {
        const SharedCorner c = kept[j];
        Fixed24Point& out = corners[j];
        out.h = Held32(ch + c.h);
        out.v = Held32(cv + c.v);
        finish(j, out);
      }
    }
    return;
  }
  // For the other row, whose ratioV is the opposite: the offsets of each
  // corner within the radius (which must be one run, and fit 32 bits).
  int32_t inFrom = INT32_MAX, inTo = -1, inside = 0;
  bool fits = true;
  auto keep = [&](int32_t j, int32_t ratioH, int32_t newR) {
    if (kept == nullptr) return;
    int64_t h, v;
    CartOffsets(ratioH, -int64_t(p.ratioV), newR, h, v);
    if (h != int32_t(h) || v != int32_t(v)) fits = false;
    kept[j] = SharedCorner{int32_t(h), int32_t(v)};
    if (j < inFrom) inFrom = j;
    if (j > inTo) inTo = j;
    ++inside;
  };

  // A disc centred on a whole or half pixel column is mirrored about it:
  // corner j and corner m - j have opposite offsets dh, whole in sixteenths
  // of a pixel, so the same distance and profile, the same ratioV and
  // opposite ratioH (the quotients are taken of magnitudes). The pair's
  // distance, ratios and profile are worked out once.
  const bool mirrored = mirrorColumns && !elliptical && (centre.h & 127) == 0;
  const int64_t m = centre.h / 128;
  // A disc's corners in runs of at most 64: their distances and the
  // reciprocals of their divisors first, so that these do not wait on one
  // another, then the rest.
  constexpr int32_t kRun = 64;
  int32_t runColumns[kRun];
  int32_t runDistances[kRun];
  double runInverses[kRun];
  const bool runs = !elliptical && mirrorColumns;
  for (int32_t next = l; runs && next <= r;) {
    int32_t n = 0;
    for (; next <= r && n < kRun; ++next) {
      const int64_t k = m - next;
      if (mirrored && k < next && k >= l) continue;  // made with its mirror
      runColumns[n++] = next;
    }
    for (int32_t u = 0; u < n; ++u) runDistances[u] = rootAt(runColumns[u]);
    for (int32_t u = 0; u < n; ++u) runInverses[u] = RatioInverse(runDistances[u]);
    for (int32_t u = 0; u < n; ++u) {
      const int32_t j = runColumns[u];
      Fixed24Point& out = corners[j];
      int32_t mirror = -1;
      if (mirrored) {
        const int64_t k = m - j;
        if (k > j && k <= r) mirror = int32_t(k);
      }
      int32_t newR = 0;
      if (!discAt(j, runDistances[u], newR, std::true_type(), runInverses[u])) {
        out = Fixed24Point{v, j * 256};
        if (mirror >= 0) corners[mirror] = Fixed24Point{v, mirror * 256};
        continue;
      }
      ToCart(centre, p, &out, newR);
      finish(j, out);
      keep(j, p.ratioH, newR);
      if (mirror >= 0) {
        Fixed24OffsetPoint o = p;
        o.dh = -p.dh;
        o.ratioH = -p.ratioH;
        ToCart(centre, o, &corners[mirror], newR);
        finish(mirror, corners[mirror]);
        keep(mirror, o.ratioH, newR);
      }
    }
  }
  // Otherwise each corner alone (the tests' reference for the disc); the
  // ellipse's radius by the corner's direction.
  for (int32_t j = l; !runs && j <= r; ++j) {
    Fixed24Point& out = corners[j];
    if (!elliptical) {
      int32_t newR = 0;
      if (!discCorner(j, newR)) {
        out = Fixed24Point{v, j * 256};
        continue;
      }
      ToCart(centre, p, &out, newR);
      finish(j, out);
      keep(j, p.ratioH, newR);
      continue;
    }
    const int64_t dh = int64_t(j) * 256 - centre.h;
    const int64_t q = dh >> 4;
    p.d = Held32(int64_t(RootTimes16(uint64_t(q * q + dv2))));
    p.dh = Held32(dh);
    p.MakeRatiosandTheta();
    const int32_t turn = 92160;
    const int32_t base = WrappedMod(int32_t((int64_t(p.theta) - angle24 % turn) % turn), turn);
    const float sine = float(gSineWaveTable.At(base)) / 65536.0f;
    const float cosine = float(gSineWaveTable.At(WrappedMod(base + 23040, turn))) / 65536.0f;
    const float factor = std::sqrt(aspectSquared / (sine * sine * aspectSquared + cosine * cosine));
    const float rf = float(p.d) / 256.0f;
    const float Rk = radius * factor;
    const float ck = rim * factor;
    const float D = Rk - rf;
    if (!(D > 0.0f)) {
      out = Fixed24Point{v, j * 256};
      continue;
    }
    float val = rf * (e - strength * D) / e;
    if (Rk - ck < rf) {
      const float u = D / ck;
      val = (1.0f - u) * rf + u * val;
    }
    OffsettoCart(centre, p, &out, TruncToInt32(256.0f * val));
    finish(j, out);
  }
  // Left unshared (the other row works alone) unless the corners within
  // the radius are one run.
  if (shared != nullptr && fits && (inside == 0 || inside == inTo - inFrom + 1)) {
    shared->from = l;
    shared->to = r;
    shared->inFrom = inside == 0 ? r + 1 : inFrom;
    shared->inTo = inside == 0 ? r : inTo;
    shared->maker = row;
    shared->pair.Leave();
  }
}
