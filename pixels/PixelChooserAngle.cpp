// The angular wedge of the pixel chooser (mode 13).
//
// Angles are degrees from the direction of increasing column, growing
// toward increasing row (so 90 points down the image). Once per image the
// chooser works out where the wedge's four rays (the two edges and the two
// inner ends of the soft bands) cross every horizontal pixel boundary line;
// each row is then cut into runs of pixels that are wholly selected, wholly
// unselected, in a soft band or on an edge, and only the last two need the
// pixel's angle.
#include <cmath>

#include "PixelChooser.h"
#include "SafeConvert.h"
#include "Wavetables.h"

namespace {

const float kDegreesToRadians = 0.017453292f;

// An angle brought into -180..180.
float ReduceAngle(float a) {
  if (a < -180.0f) {
    while (a < -180.0f) a += 360.0f;
  } else {
    while (a > 180.0f) a -= 360.0f;
  }
  return a;
}

// v brought into 0..92159 (a full turn in 1/256 degree).
inline int32_t WrapTurn(int64_t v) {
  int64_t r = v % kAngle256FullTurn;
  if (r < 0) r += kAngle256FullTurn;
  return static_cast<int32_t>(r);
}

// v brought into -46080..46080 by whole turns: raised while below -46080,
// lowered while above 46080.
inline int32_t CentreTurn(int64_t v) {
  const int64_t half = kAngle256FullTurn / 2;
  if (v < -half) {
    v += ((-half - v + kAngle256FullTurn - 1) / kAngle256FullTurn) * kAngle256FullTurn;
  } else if (v > half) {
    v -= ((v - half + kAngle256FullTurn - 1) / kAngle256FullTurn) * kAngle256FullTurn;
  }
  return static_cast<int32_t>(v);
}

// (a x 256) / soft (0 <= a <= soft), in 32 bits unless soft is too wide.
inline int32_t Ramp(int64_t a, int32_t soft) {
  if (a < 8388608) return static_cast<int32_t>(a) * 256 / soft;
  return static_cast<int32_t>(a * 256 / soft);
}

inline int32_t Abs(int64_t v) {
  return static_cast<int32_t>(v < 0 ? -v : v);
}

// Cuts one row into runs of one state, from the line ranges of its top and
// bottom edges. Consecutive runs may share a state.
class RegionCutter {
 public:
  RegionCutter(const PixelChooserLineRange& top, const PixelChooserLineRange& bottom, int32_t width)
      : mTop(top), mBottom(bottom), mWidth(width), mX(0), mWhole(false) {
    if (top.allInside && bottom.allInside) {
      mWhole = true;
      mWholeType = kPointSelected;
    } else if (top.allOutside && bottom.allOutside) {
      mWhole = true;
      mWholeType = kPointUnselected;
    } else if (top.allSoft && bottom.allSoft) {
      mWhole = true;
      mWholeType = kPointSoft;
    }
  }

  // The next run starting at column Start(); false at the end of the row.
  bool Next(PixelChooserRegion& out) {
    if (mX >= mWidth) return false;
    if (mWhole) {
      out.type = mWholeType;
      out.end = mWidth;
      mX = mWidth;
      return true;
    }
    // The pixel's four corners: left and right on the top and bottom edges.
    PixelChooserRegion a, b, c, d;
    mTop.GetRegion(a, mX, mWidth);
    mBottom.GetRegion(b, mX, mWidth);
    mTop.GetRegion(c, mX + 1, mWidth);
    mBottom.GetRegion(d, mX + 1, mWidth);
    int32_t end = a.end;
    if (b.end < end) end = b.end;
    if (c.end < end) end = c.end;
    if (d.end < end) end = d.end;
    if (end > mWidth) end = mWidth;
    if (end <= mX) end = mX + 1;
    out.type = AreaRegionType(a, b, c, d);
    out.end = end;
    mX = end;
    return true;
  }

 private:
  const PixelChooserLineRange& mTop;
  const PixelChooserLineRange& mBottom;
  int32_t mWidth;
  int32_t mX;
  bool mWhole;
  PixelChooserPointState mWholeType = kPointSelected;
};

}  // namespace

// ---------------------------------------------------------------------------
// Line ranges

void PixelChooserLineRange::GetRegion(PixelChooserRegion& out, int32_t x, int32_t maxX) const {
  if (entryCount <= 0) {
    out.end = maxX;
    out.type = allInside ? kPointSelected : (allOutside ? kPointUnselected : kPointSoft);
    return;
  }
  const float fx = static_cast<float>(x);
  for (int32_t k = 0; k < entryCount && k < 2; ++k) {
    const PixelChooserLineEntry& e = entries[k];
    if (fx < e.x0) {
      const float limit = e.x0 < static_cast<float>(maxX) ? e.x0 : static_cast<float>(maxX);
      out.end = TruncToInt32(limit);
      if (e.kind == 1 || e.kind == 3 || e.kind == 7) out.type = kPointUnselected;
      else if (e.kind == 2 || e.kind == 4 || e.kind == 8) out.type = kPointSelected;
      return;
    }
    if (fx < e.x1) {
      const float limit = e.x1 < static_cast<float>(maxX) ? e.x1 : static_cast<float>(maxX);
      out.end = TruncToInt32(limit);
      out.type = kPointSoft;
      return;
    }
  }
  out.end = maxX;
  switch (entries[(entryCount < 2 ? entryCount : 2) - 1].kind) {
    case 1:
    case 6:
    case 8:
      out.type = kPointSelected;
      break;
    case 2:
    case 5:
    case 7:
      out.type = kPointUnselected;
      break;
    default:
      out.type = kPointSoft;
      break;
  }
}

void PixelChooserLineRange::GetCrossing(PixelChooserLineCrossing& out, int32_t x) const {
  const float fx = static_cast<float>(x);
  const float fx1 = static_cast<float>(x + 1);
  for (int32_t k = 0; k < entryCount && k < 2; ++k) {
    const PixelChooserLineEntry& e = entries[k];
    if ((e.kind == 1 || e.kind == 3 || e.kind == 7) && fx < e.x0 && e.x0 <= fx1) {
      out.type = 1;
      out.x = e.x0;
      return;
    }
    if ((e.kind == 2 || e.kind == 5 || e.kind == 7) && fx < e.x1 && e.x1 <= fx1) {
      out.type = 2;
      out.x = e.x1;
      return;
    }
  }
  out.type = 0;
}

PixelChooserPointState AreaRegionType(const PixelChooserRegion& a, const PixelChooserRegion& b,
                                      const PixelChooserRegion& c, const PixelChooserRegion& d) {
  if (a.type == b.type && a.type == c.type && a.type == d.type) return a.type;
  if (a.type != kPointUnselected && b.type != kPointUnselected && c.type != kPointUnselected &&
      d.type != kPointUnselected) {
    return kPointSoft;
  }
  return kPointEdge;
}

// ---------------------------------------------------------------------------
// Set-up

void PixelChooser::SortTransitionAngles() {
  const bool f0 = wedgeCaseFlags[0] != 0;
  const bool f1 = wedgeCaseFlags[1] != 0;
  transitionCount = 0;
  if (!f0) {
    transitionAngles[transitionCount++] = rayAngles[0];
    transitionAngles[transitionCount++] = rayAngles[1];
  }
  if (!f1) {
    transitionAngles[transitionCount++] = rayAngles[2];
    transitionAngles[transitionCount++] = rayAngles[3];
  }
  for (int32_t i = 1; i < transitionCount; ++i) {
    const float v = transitionAngles[i];
    int32_t j = i;
    for (; j > 0 && transitionAngles[j - 1] > v; --j) transitionAngles[j] = transitionAngles[j - 1];
    transitionAngles[j] = v;
  }
}

void PixelChooser::MakeAngleLineRanges() {
  const float t0 = ReduceAngle(angleLow);
  const float t1 = ReduceAngle(angleHigh);
  const float t2 = ReduceAngle(angleLow + angleSoft);
  const float t3 = ReduceAngle(angleHigh - angleSoft);
  const float m = ReduceAngle(angleMid);
  rayAngles[0] = t0;
  rayAngles[1] = t1;
  rayAngles[2] = t2;
  rayAngles[3] = t3;
  edgeAnglesFixed[0] = TruncToInt32(t1 * 256.0f);
  edgeAnglesFixed[1] = TruncToInt32(t0 * 256.0f);

  const float span = angleSpan;
  const bool f0 = span >= 360.0f;                 // the wedge closes the circle
  const bool f1 = span - 2.0f * angleSoft < 0.0f;  // the soft bands overlap
  wedgeCaseFlags[0] = f0;
  wedgeCaseFlags[1] = f1;
  SortTransitionAngles();

  // Halves wholly outside (f2 upper, f3 lower) or wholly inside (f4, f5).
  const bool wide = (angleHigh - angleLow) > 180.0f + angleSoft;
  const bool f2 = t0 >= 0.0f && t0 + span < 180.0f;
  const bool f3 = t1 <= 0.0f && t1 - span > -180.0f;
  const bool f4 = t0 > 0.0f && t2 > 0.0f && t3 > 0.0f && t3 < t2 && t1 > 0.0f && wide;
  const bool f5 = t0 < 0.0f && t2 < 0.0f && t1 < 0.0f && t3 < 0.0f && t3 < t2 && wide;
  // Halves wholly soft.
  bool f6 = false;
  bool f7 = false;
  if (f0 && f1) {
    f6 = f7 = true;
  } else {
    if (!f2 && !f4) {
      if (!f0 && !f1) {
        f6 = m > 0.0f && t2 > 0.0f && t3 > 0.0f && t0 >= 0.0f && t1 > 0.0f;
      } else if (f0) {
        f6 = t2 >= 0.0f && t3 > 0.0f;
      } else {
        f6 = t0 >= 0.0f && t0 + span > 360.0f;
      }
    }
    if (!f3 && !f5) {
      if (f1) {
        f7 = t0 <= 0.0f && t0 + span > 180.0f;
      } else if (!f0) {
        f7 = m <= 0.0f && t2 < 0.0f && t3 < 0.0f && t0 < 0.0f && t1 < 0.0f;
      } else {
        f7 = t2 <= 0.0f && t3 < 0.0f;
      }
    }
  }
  wedgeCaseFlags[2] = f2;
  wedgeCaseFlags[3] = f3;
  wedgeCaseFlags[4] = f4;
  wedgeCaseFlags[5] = f5;
  wedgeCaseFlags[6] = f6;
  wedgeCaseFlags[7] = f7;

  // The edge case and the soft case.
  int32_t e;
  if (t0 < t1 && !f0) {
    e = 1;
  } else if (t2 < t3 || f1) {
    e = 2;
  } else {
    e = 0;
  }
  int32_t s;
  if (!f0 && ((t0 < t1 && t1 <= 0.0f) || (0.0f <= t0 && t0 < t1) || (t1 <= 0.0f && 0.0f <= t0))) {
    s = 1;
  } else if ((t3 < 0.0f && (t2 < t3 || t2 > 0.0f)) || (t3 > 0.0f && 0.0f < t2 && t2 < t3)) {
    s = 2;
  } else {
    s = 0;
  }

  // The crossing entries of each half that is not wholly classified.
  for (int32_t u = 0; u < 2; ++u) {
    sideEntryCounts[u] = 0;
    const bool classified = u == 0 ? (f2 || f4 || f6) : (f3 || f5 || f7);
    if (classified) continue;
    auto inHalf = [u](float a, float b) { return (a > 0.0f) == (u == 1) && (b > 0.0f) == (u == 1); };
    auto set = [this, u](unsigned char k0, unsigned char k1) {
      sideEntryKinds[u][0] = k0;
      sideEntryKinds[u][1] = k1;
      sideEntryCounts[u] = k1 != 0 ? 2 : 1;
    };
    if (e == 0 && s == 0) {
      if (!f0) set(2, 1); else set(8, 0);
    } else if (e == 0 && s == 1) {
      set(2, 0);
    } else if (e == 0 && s == 2) {
      if (!f0 && inHalf(t0, t1)) set(2, 3); else set(4, 0);
    } else if (e == 1 && s == 0) {
      set(1, 0);
    } else if (e == 1 && s == 1) {
      if (!f1) set(1, 2); else set(7, 0);
    } else if (e == 1 && s == 2) {
      if (!f1 && inHalf(t2, t3)) set(1, 4); else set(3, 0);
    } else if (e == 2 && s == 0) {
      if (!f0 && inHalf(t0, t1)) set(5, 1); else set(6, 0);
    } else if (e == 2 && s == 1) {
      if (!f1 && inHalf(t2, t3)) set(6, 2); else set(5, 0);
    } else {
      if (!f1 && (t0 > 0.0f) != (u == 1)) set(6, 4); else set(5, 3);
    }
  }

  // The ray angles of each half, in the order their crossings run from left
  // to right; only as many as the entries can use are kept.
  sideAngleCounts[0] = sideAngleCounts[1] = 0;
  if (transitionCount != 0) {
    auto push = [this](int32_t u, float a) {
      if (sideAngleCounts[u] < 4) sideAngles[u][sideAngleCounts[u]++] = a;
    };
    if (e == 2) push(0, -180.0f);
    for (int32_t i = 0; i < transitionCount && transitionAngles[i] <= 0.0f; ++i) {
      push(0, transitionAngles[i]);
    }
    if (s == 2) push(0, 0.0f);
    if (e == 2) push(1, 180.0f);
    for (int32_t i = transitionCount - 1; i >= 0 && transitionAngles[i] >= 0.0f; --i) {
      push(1, transitionAngles[i]);
    }
    if (s == 2) push(1, 0.0f);
  }

  for (int32_t y = 0; y <= height; ++y) MakeLineRange(y);
}

void PixelChooser::MakeLineRange(int32_t y) {
  PixelChooserLineRange& r = lineRanges[y];
  const int32_t u = static_cast<float>(y) >= centreV ? 1 : 0;
  r.allInside = wedgeCaseFlags[u == 0 ? 4 : 5];
  r.allOutside = wedgeCaseFlags[u == 0 ? 2 : 3];
  r.allSoft = wedgeCaseFlags[u == 0 ? 6 : 7];
  r.entryCount = sideEntryCounts[u];
  if (r.allInside || r.allOutside || r.allSoft) return;
  float dy = static_cast<float>(y) - centreV;
  if (fieldRendering) dy *= 2.0f;
  for (int32_t k = 0; k < r.entryCount; ++k) {
    PixelChooserLineEntry& entry = r.entries[k];
    entry.kind = sideEntryKinds[u][k];
    float x[2];
    for (int32_t j = 0; j < 2; ++j) {
      const float a = sideAngles[u][2 * k + j];
      if (std::fabs(a) < 0.001f) {
        x[j] = 1e20f;
      } else if (std::fabs(a) < 179.999f) {
        x[j] = dy / std::tan(a * kDegreesToRadians) + centreH;
      } else {
        x[j] = -1e20f;
      }
    }
    entry.x0 = x[0];
    entry.x1 = x[1];
  }
}

// ---------------------------------------------------------------------------
// Rows

void PixelChooser::MakePixelChooserRegions(int32_t row, PixelChooserRegion* regions,
                                           int32_t& count, int32_t capacity) const {
  count = 0;
  if (lineRanges == nullptr || row < 0 || row >= height) return;
  RegionCutter cutter(lineRanges[row], lineRanges[row + 1], width);
  PixelChooserRegion run;
  while (cutter.Next(run)) {
    if (count > 0 && regions[count - 1].type == run.type) {
      regions[count - 1].end = run.end;
    } else {
      if (count >= capacity) return;
      regions[count++] = run;
    }
  }
}

int32_t PixelChooser::AngleAntiAliasFactor(int32_t row, int32_t col, bool lowEdge) const {
  PixelChooserLineCrossing top, bottom;
  lineRanges[row].GetCrossing(top, col);
  lineRanges[row + 1].GetCrossing(bottom, col);
  if (top.type != 0 && top.type == bottom.type) {
    // The edge passes through the top and bottom sides: v is the part of
    // the pixel left of it.
    const int32_t v = TruncToInt32(((top.x + bottom.x) - 2.0f * static_cast<float>(col)) * 128.0f);
    return top.type == 1 ? 256 - v : v;
  }
  // The area of the pixel's unit square on the wedge's side of the edge's
  // straight line through the centre: the side of increasing angle for the
  // low edge, of decreasing angle for the high edge. g > 0 on that side.
  const double a = static_cast<double>(lowEdge ? angleLow : angleHigh) * kDegreesToRadians;
  const double sign = lowEdge ? 1.0 : -1.0;
  const double f = fieldRendering ? 2.0 : 1.0;
  const double gy = sign * std::cos(a) * f;
  const double gx = -sign * std::sin(a);
  auto g = [&](double x, double y) { return gy * (y - centreV) + gx * (x - centreH); };
  const double corners[4][2] = {{double(col), double(row)},
                                {double(col) + 1.0, double(row)},
                                {double(col) + 1.0, double(row) + 1.0},
                                {double(col), double(row) + 1.0}};
  // Clip the square to g >= 0 and take the clipped polygon's area.
  double poly[8][2];
  int32_t n = 0;
  for (int32_t i = 0; i < 4; ++i) {
    const double* p = corners[i];
    const double* q = corners[(i + 1) & 3];
    const double gp = g(p[0], p[1]);
    const double gq = g(q[0], q[1]);
    if (gp >= 0.0) {
      poly[n][0] = p[0];
      poly[n][1] = p[1];
      ++n;
    }
    if ((gp >= 0.0) != (gq >= 0.0)) {
      const double t = gp / (gp - gq);
      poly[n][0] = p[0] + t * (q[0] - p[0]);
      poly[n][1] = p[1] + t * (q[1] - p[1]);
      ++n;
    }
  }
  double area2 = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double* p = poly[i];
    const double* q = poly[(i + 1) % n];
    area2 += p[0] * q[1] - q[0] * p[1];
  }
  int32_t factor = TruncToInt32(std::fabs(area2) * 0.5 * 256.0);
  if (factor > 256) factor = 256;
  return factor;
}

int32_t PixelChooser::WedgeSoftWeight(int32_t angle) const {
  if (!wedgeCaseFlags[0]) {
    const int32_t a = WrapTurn(static_cast<int64_t>(angle) - wedgeLowFixed);
    if (a > wedgeHalfSpanFixed) {
      if (a > wedgeSpanFixed) return 0;
      if (a <= wedgeSpanMinusSoft) return 256;
      return Ramp(static_cast<int64_t>(wedgeSpanFixed) - a, wedgeSoftFixed);
    }
    return a < wedgeSoftFixed ? Ramp(a, wedgeSoftFixed) : 256;
  }
  // A closed circle: measured from the middle.
  const int32_t a = CentreTurn(static_cast<int64_t>(angle) - wedgeMidFixed);
  const int64_t s2 = wedgeSpanMinusTwoSoft;
  int64_t d;
  if (a > s2) {
    d = a - s2;
  } else if (a < -s2) {
    d = -s2 - a;
  } else {
    return 256;
  }
  return d > wedgeSoftFixed ? 0 : Ramp(wedgeSoftFixed - d, wedgeSoftFixed);
}

int32_t PixelChooser::WedgeEdgeWeight(int32_t angle, int32_t row, int32_t col) const {
  const int32_t a = WrapTurn(static_cast<int64_t>(angle) - wedgeLowFixed);
  const bool lowNearer = Abs(static_cast<int64_t>(angle) - edgeAnglesFixed[1]) <
                         Abs(static_cast<int64_t>(angle) - edgeAnglesFixed[0]);
  const int32_t g = AngleAntiAliasFactor(row, col, lowNearer);
  // Below one degree of softness the soft band is narrower than the edge:
  // the anti-aliasing factor alone decides.
  if (wedgeSoftFixed < 256) return g;
  int32_t w;
  if (a > wedgeSpanFixed) {
    w = 0;
  } else if (lowNearer) {
    w = a < wedgeSoftFixed ? Ramp(a, wedgeSoftFixed) : 256;
  } else {
    w = a > wedgeSpanMinusSoft ? Ramp(static_cast<int64_t>(wedgeSpanFixed) - a, wedgeSoftFixed)
                               : 256;
  }
  return w < g ? w : g;
}

void PixelChooser::WedgeLine(int32_t row) {
  int32_t* out = lineBlends;
  if (lineRanges == nullptr || row < 0 || row >= height) {
    for (int32_t c = 0; c < width; ++c) out[c] = 0;
    return;
  }
  int64_t dy64 = static_cast<int64_t>(row) * 256 - centreVFixed;
  if (fieldRendering) dy64 *= 2;
  const int32_t dy = static_cast<int32_t>(dy64);
  RegionCutter cutter(lineRanges[row], lineRanges[row + 1], width);
  PixelChooserRegion run;
  int32_t c = 0;
  while (cutter.Next(run)) {
    switch (run.type) {
      case kPointSelected:
        for (; c < run.end; ++c) out[c] = 256;
        break;
      case kPointUnselected:
        for (; c < run.end; ++c) out[c] = 0;
        break;
      case kPointSoft:
        for (; c < run.end; ++c) {
          const int32_t angle = FixedArcTan2Degrees(dy, c * 256 - centreHFixed) >> 8;
          out[c] = WedgeSoftWeight(angle);
        }
        break;
      default:
        for (; c < run.end; ++c) {
          const int32_t angle = FixedArcTan2Degrees(dy, c * 256 - centreHFixed) >> 8;
          out[c] = WedgeEdgeWeight(angle, row, c);
        }
        break;
    }
  }
}
