// The sphere's map: the ray table, the geometry jobs with their row
// dispatchers and row makers, and the corners just outside the outline.
#include <algorithm>
#include <cmath>
#include <memory>

#include "FilterMath.h"
#include "FixedMatrix3.h"
#include "Matrix4.h"
#include "MemoryMgr.h"
#include "RenderServices.h"
#include "SafeConvert.h"
#include "SphereSupport.h"
#include "Wavetables.h"

namespace {

inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t Abs(int32_t a) { return a < 0 ? -a : a; }

}  // namespace

// ---------------------------------------------------------------------------
// The map

uint8_t SphereSupport::MakeFixedSphereMap() {
  if (!valid) return 0;
  // The table must reach the farthest destination edge from the centre, but no farther than the
  // outline. For a 720 by 480 destination centred at (360, 240), reach is 360. With a
  // projectedRadius of 150.5 it drops to 150.5 and rayTableSize becomes 152. The two extra entries
  // keep the truncated radius and the next index inside the table. With fields on, one row step
  // counts as two, so the vertical distance doubles.
  const int32_t ch = sphereCentre.h, cv = sphereCentre.v;
  // 1. The table's size and the rows.
  const int64_t across = Max(ch, destinationWidth - ch);
  int64_t down = Max(cv, destinationHeight - cv);
  if (fields) down *= 2;
  float reach = float(across > down ? across : down);
  if (projectedRadius < reach) reach = projectedRadius;
  rayTableSize = TruncToInt32(reach) + 2;
  rayTableEntries = int64_t(rayTableSize) * rayTableSize;
  projectedRadiusSquared = projectedRadius * projectedRadius;
  MakeLineborders();

  // 2. Nothing to draw.
  if (emptyCrop || firstSphereRow >= destinationHeight || lastSphereRow < 0 ||
      !(projectedRadius > 0.0f))
    return 1;

  // 3. The ray table; its size in 64 bits, so a huge one is refused rather
  // than wrapped to a small block.
  rayTable = NewPtrArray<Fixed24Point3>(rayTableEntries);
  if (rayTable == nullptr) {
    if (GetHost() != nullptr) GetHost()->PostMemoryAlert();
    return 0;
  }

  // 4.
  if (!FillRayTable()) {
    // The fill fails only when the host asks to stop. The table is released here and 0 tells the
    // caller that no map exists.
    FreeRayTable();
    return 0;
  }

  // 5. The rows.
  SphereGeometryProcess process(GetHost(), this);
  process.Process();
  // Process clears ready before it starts, so a null or invalid support or a failed job allocation
  // shows up here as not ready.
  if (!process.IsReady()) {
    FreeRayTable();
    return 0;
  }

  // 6.
  FreeRayTable();
  // The outside corners are computed in floating point without reading the ray table, so the table
  // can already be gone.
  MakeFixedSphereMapOutsidePoints();
  return 1;
}

// Fills only the entries with i <= u, because swapping i and u just swaps the first two
// components. Readers must therefore put the larger distance first. Each entry holds the hit point
// in 1/256 units: across, down, and depth towards the camera from the sphere's centre. With radius
// 100, D = 200, u = 60 and i = 0 on the front face, S is 43600, t is about 0.5255, and the point
// is about (0, 31.5, 94.9), which has length 100.
bool SphereSupport::FillRayTable() {
  const int32_t n = rayTableSize;
  const double D = cameraDistance;
  const double D2 = D * D;
  const double R2 = double(radius) * double(radius);
  const bool front = face == kRenderFront;
  const int32_t r256 = TruncToInt32(double(radius) * 256.0);
  // The centre entry is set by hand because the loop divides by du, which would be 0 here. Depth
  // is plus the radius for the front face and minus it for the back.
  rayTable[0] = Fixed24Point3{1, 1, front ? r256 : -r256};
  for (int32_t u = 1; u < n; ++u) {
    if (u % 64 == 0 && GetHost() != nullptr && GetHost()->ProgressReport(0, 0) != 0) {
      cancelled = 1;
      return false;
    }
    // The ray through the screen point (i, u) from the camera meets the
    // sphere at t = (D^2 -+ sqrt(D^4 - S (D^2 - R^2))) / S, S = i^2 + u^2 +
    // D^2, of the way to the screen; f = u t.
    const double du = u;
    const double uD2 = du * D2;
    const double uSquared = du * du;
    Fixed24Point3* row = rayTable + intptr_t(u) * n;
    for (int32_t i = 0; i <= u; ++i) {
      const double di = i;
      const double S = di * di + uSquared + D2;
      // This is the discriminant of the formula above multiplied by u squared, so its root already
      // carries the factor u that f needs. A ray that misses the sphere gives a negative value.
      // Holding that at 0 yields the ray's closest approach instead of a NaN. With radius 100 and
      // D = 200 the change of sign lies about 115.47 from the centre.
      double disc = uD2 * uD2 - uSquared * S * (D2 - R2);
      if (disc < 0.0) disc = 0.0;
      const double root = std::sqrt(disc);
      const double f = (front ? uD2 - root : uD2 + root) / S;
      row[i].p0 = TruncToInt32(di * f / du * 256.0);
      row[i].p1 = TruncToInt32(f * 256.0);
      row[i].p2 = TruncToInt32((1.0 - f / du) * D * 256.0);
    }
  }
  return true;
}

void SphereSupport::FreeRayTable() {
  DisposePtr(reinterpret_cast<Ptr>(rayTable));
  rayTable = nullptr;
}

// ---------------------------------------------------------------------------
// The geometry jobs

SphereGeometryProcess::SphereGeometryProcess(RenderServices* host, SphereSupport* inSupport)
    : LineGroup(host), support(inSupport) {}

SphereGeometryProcess::~SphereGeometryProcess() = default;

// Splits the rows into bands and runs them. In the symmetric case a job row is a destination row
// down to the centre, and its partner comes from mirroring. Otherwise a job row is a distance from
// the sphere's centre, so the count covers the longer side. With height 480 and a centre at 100
// that is 381 rows, distances 0 to 380, and the last one reaches corner row 480.
void SphereGeometryProcess::Process() {
  ready = 0;
  if (support == nullptr || !support->valid) return;
  const SphereSupport& s = *support;
  int32_t rows;
  if (s.symmetric) {
    rows = s.destinationCentre.v + 1;
  } else {
    rows = Max(s.destinationHeight + 1 - s.sphereCentre.v, s.sphereCentre.v + 1);
  }
  const bool pooled = GetHost() != nullptr && GetHost()->GetBankQueue() != nullptr;
  LineGroupSetup(rows, pooled ? kMaxBands : 1);
  std::unique_ptr<SphereGeometryLineSequence[]> jobs = MakeLineJobs<SphereGeometryLineSequence>();
  if (!jobs) {
    // ready stays 0, so MakeFixedSphereMap frees the table and reports failure.
    PostMemoryAlert();
    ready = 0;
    return;
  }
  // The jobs share one support and write their corners into it. The queued flag is set when the
  // host has a queue, and it decides whether a job may ask the host about progress.
  for (int32_t i = 0; i < bands; ++i) jobs[i].Initialize(GetHost(), support, pooled ? 1 : 0);
  RunBands(jobs.get(), pooled);
}

SphereGeometryLineSequence::SphereGeometryLineSequence()
    : support(nullptr), queued(0), host(nullptr) {}

SphereGeometryLineSequence::~SphereGeometryLineSequence() = default;

void SphereGeometryLineSequence::Initialize(RenderServices* inHost, SphereSupport* inSupport,
                                            uint8_t inQueued) {
  host = inHost;
  support = inSupport;
  queued = inQueued;
}

// Only a job that is not queued polls the host, on every 128th row. The result goes into the
// shared cancelled flag, which each job tests before every row, so a stop also ends the bands that
// never poll.
void SphereGeometryLineSequence::Process() {
  SphereSupport& s = *support;
  for (int32_t r = first; r <= last; ++r) {
    if (!queued && r % 128 == 0 && host != nullptr && host->ProgressReport(0, 0) != 0)
      s.cancelled = 1;
    if (s.cancelled) return;
    if (s.symmetric) {
      if (s.lineBorders[r].crosses) s.MakeFixedSphereMapLines(r, s.destinationHeight - r);
    } else {
      s.MakeFixedOffsetSphereMapLines(s.sphereCentre.v - r, s.sphereCentre.v + r);
    }
  }
}

// ---------------------------------------------------------------------------
// Row dispatchers

void SphereSupport::MakeFixedSphereMapLines(int32_t y, int32_t y2) {
  // d is the row's vertical distance in table units, doubled for fields to match the doubled reach
  // of the table. At columns x0 and x1 the horizontal distance equals d, which is where the order
  // of the table indices changes.
  int32_t d = Abs(y - destinationCentre.v);
  if (fields) d *= 2;
  const int32_t x0 = destinationCentre.h - d;
  const int32_t x1 = destinationCentre.h + d;
  const SphereLineBorder& b = lineBorders[y];
  // The less the rotation disturbs the symmetry, the more corners one lookup serves. Mode 0
  // derives four corners from one source point, mode 1 derives them from two, mode 2 pairs left
  // with right inside a single row, and the default transforms each corner by itself. The y2 tests
  // keep a middle row from being made twice.
  switch (symmetryMode) {
    case 0:
      MakeFixedSphereMapLinesFront(y, y2, d, b.first, x0);
      break;
    case 1:
      MakeFixedSphereMapLinesZ(y, y2, d, b.first, x0);
      break;
    case 2:
      MakeFixedSphereMapLineX(y, d, b.first, x0);
      if (y2 != y) MakeFixedSphereMapLineX(y2, d, b.first, x0);
      break;
    default:
      MakeFixedSphereMapLineAboveCenter(y, d, b.first, x0, x1, b.last);
      if (y2 != y) MakeFixedSphereMapLineBelowCenter(y2, d, b.first, x0, x1, b.last);
      break;
  }
}

void SphereSupport::MakeFixedOffsetSphereMapLines(int32_t ya, int32_t yb) {
  const int32_t H = destinationHeight, W = destinationWidth;
  // Corner rows run from 0 to H inclusive, one more than the pixel rows. Since ya <= yb, these two
  // tests drop pairs that lie wholly below or wholly above the destination.
  if (ya > H || yb < 0) return;
  const bool haveAbove = ya >= 0;
  const bool haveBelow = yb <= H;
  if (!haveAbove && !haveBelow) return;
  // The rows of a pair are equally far from the centre, so the borders of one that lies inside
  // serve both. At distance 0 the two rows coincide and are made once, by the first branch of the
  // row test below.
  const int32_t row = haveAbove ? ya : yb;
  const SphereLineBorder& b = lineBorders[row];
  if (!b.crosses) return;
  const int32_t cv = sphereCentre.v, ch = sphereCentre.h;
  int32_t d = Abs(row - cv);
  if (fields) d *= 2;
  const int32_t first = Max(0, b.first);
  const int32_t last = Min(W, b.last);
  const int32_t x0 = Min(ch - d, W + 1);
  const int32_t x1 = ch + d;
  if (haveAbove && haveBelow && ya != yb) {
    MakeFixedSphereMapLineAboveCenter(ya, d, first, x0, x1, last);
    MakeFixedSphereMapLineBelowCenter(yb, d, first, x0, x1, last);
  } else if (row <= cv) {
    MakeFixedSphereMapLineAboveCenter(row, d, first, x0, x1, last);
  } else {
    MakeFixedSphereMapLineBelowCenter(row, d, first, x0, x1, last);
  }
}

// ---------------------------------------------------------------------------
// The corner's angles and source point

FixedSPoint SphereSupport::SphereAngles(const Fixed24Point3& q) const {
  // Turns a point in the texture frame into 16.16 degrees. Equal positive p0 and p1 give an
  // arctangent of 45 and so a longitude of 135. A p2 of 0 gives latitude 90.
  FixedSPoint s;
  s.longitude = kFixed180Degrees - FixedArcTan2Degrees(q.p1, q.p0);
  int32_t ratio = Fix24Ratio(q.p2, sphereRadius24);
  // The radius is 1.001 times the sphere's, so only a wild point reaches
  // past the table.
  if (ratio > 65536) ratio = 65536;
  if (ratio < -65536) ratio = -65536;
  s.latitude = gFixedArcCosDegrees.Lerp(ratio);
  return s;
}

// Reflects a longitude and brings it back to at least 0 and below 360 degrees. The remainder keeps
// the sign of its dividend, hence the correction. With mirrorLongitude at 90 degrees, a longitude
// of 120 gives -30 and then 330.
int32_t SphereSupport::MirroredLongitude(int32_t longitude) const {
  int64_t m = (int64_t(mirrorLongitude) - longitude) % kFixed360Degrees;
  if (m < 0) m += kFixed360Degrees;
  return int32_t(m);
}

// Both distances must be non-negative and below rayTableSize, which the callers check first. The
// point returned belongs to the upper left quarter, where the first two components count as
// positive. Callers negate them for the other quarters.
Fixed24Point3 SphereSupport::LeftAbovePoint(int32_t dx, int32_t d) const {
  // |dx| > d reads entry (dx, d) with its first two components swapped.
  if (dx > d) {
    const Fixed24Point3& e = RayEntry(dx, d);
    return Fixed24Point3{e.p1, e.p0, e.p2};
  }
  return RayEntry(d, dx);
}

void SphereSupport::PutCorner(int32_t y, int32_t c, const Fixed24Point3& p,
                              const Fixed24Point3& rotated) {
  // Light uses the point before rotation while the texture uses the rotated one, so the lighting
  // stays put on screen when the sphere turns.
  if (shaded) LightPoint(p, &LightAt(y, c));
  const FixedSPoint s = SphereAngles(rotated);
  SphereSource(&s, &MapPoint(y, c));
}

// ---------------------------------------------------------------------------
// Row makers

void SphereSupport::MakeGeneralLine(int32_t y, int32_t d, int32_t first, int32_t x0, int32_t x1,
                                    int32_t last, int32_t sign) {
  const int32_t ch = sphereCentre.h;
  const int32_t n = rayTableSize;
  if (d >= n) return;
  const FixedMatrix3& m = *fixedMatrix;
  // c runs on through all four loops, so no column is made twice. With ch = 100, d = 30, first =
  // 20 and last = 180 they cover 20 to 69, 70 to 100, 101 to 130 and 131 to 180. A row that starts
  // right of the centre falls straight through the first two.
  int32_t c = first;
  // Left of the centre, |dx| > d: entry (dx, d).
  for (const int32_t end = Min(x0, last + 1); c < end; ++c) {
    const int32_t dx = ch - c;
    if (dx >= n) continue;
    const Fixed24Point3& e = RayEntry(dx, d);
    // The entry is read with its indices swapped, so p1 is the horizontal part here and p0 the
    // vertical. sign is 1 above the centre and -1 below it.
    const Fixed24Point3 p{e.p1, sign * e.p0, e.p2};
    PutCorner(y, c, p, m.TransformPoint3XT(p));
  }
  // Left, |dx| <= d: entry (d, dx).
  for (const int32_t end = Min(ch, last); c <= end; ++c) {
    const int32_t dx = ch - c;
    if (dx > d) continue;
    const Fixed24Point3& e = RayEntry(d, dx);
    const Fixed24Point3 p{e.p0, sign * e.p1, e.p2};
    PutCorner(y, c, p, m.TransformPoint3XT(p));
  }
  // Right, |dx| <= d.
  for (const int32_t end = Min(x1, last); c <= end; ++c) {
    const int32_t dx = c - ch;
    if (dx < 0 || dx > d) continue;
    const Fixed24Point3& e = RayEntry(d, dx);
    const Fixed24Point3 p{-e.p0, sign * e.p1, e.p2};
    PutCorner(y, c, p, m.TransformPoint3XT(p));
  }
  // Right, |dx| > d: entry (-dx, d).
  for (; c <= last; ++c) {
    const int32_t dx = c - ch;
    if (dx <= d || dx >= n) continue;
    const Fixed24Point3& e = RayEntry(dx, d);
    const Fixed24Point3 p{-e.p1, sign * e.p0, e.p2};
    PutCorner(y, c, p, m.TransformPoint3XT(p));
  }
}

void SphereSupport::MakeFixedSphereMapLineAboveCenter(int32_t y, int32_t d, int32_t first,
                                                      int32_t x0, int32_t x1, int32_t last) {
  MakeGeneralLine(y, d, first, x0, x1, last, 1);
}

void SphereSupport::MakeFixedSphereMapLineBelowCenter(int32_t y, int32_t d, int32_t first,
                                                      int32_t x0, int32_t x1, int32_t last) {
  MakeGeneralLine(y, d, first, x0, x1, last, -1);
}

// Walks only the columns up to the centre and writes up to four corners for each. It relies on the
// sphere being centred in the destination, so that the mirrored column and row also have a place
// in the map.
void SphereSupport::MakeFixedSphereMapLinesFront(int32_t y, int32_t y2, int32_t d, int32_t first,
                                                 int32_t x0) {
  const int32_t cx = sphereCentre.h;
  const int32_t n = rayTableSize;
  const int32_t end = Min(destinationWidth, cx);
  const int32_t w1 = sourceWidth24Minus1, h1 = sourceHeight24Minus1;
  const bool lower = y2 != y;
  if (d >= n) return;
  (void)x0;  // |dx| > d is x0 > c
  for (int32_t c = first; c <= end; ++c) {
    const int32_t dx = cx - c;
    if (dx >= n) continue;
    const Fixed24Point3 p = LeftAbovePoint(dx, d);
    // No rotation: the texture frame is a permutation.
    const Fixed24Point3 q =
        plainWrap ? Fixed24Point3{p.p2, p.p0, p.p1} : Fixed24Point3{-p.p0, p.p2, p.p1};
    const FixedSPoint s = SphereAngles(q);
    Fixed24Point a;
    SphereSource(&s, &a);
    // The mirror column lies as far right of the centre as c lies left: with cx = 360, column 300
    // pairs with 420. On the centre column both are the same and the second write is skipped.
    const int32_t mc = 2 * cx - c;
    const bool mirror = mc != c;
    MapPoint(y, c) = a;
    if (mirror) MapPoint(y, mc) = Fixed24Point{a.v, w1 - a.h};
    if (lower) {
      MapPoint(y2, c) = Fixed24Point{h1 - a.v, a.h};
      if (mirror) MapPoint(y2, mc) = Fixed24Point{h1 - a.v, w1 - a.h};
    }
    // The light has no such symmetry, so it is evaluated separately for each corner, with the
    // signs of the point flipped to suit the quarter.
    if (shaded) {
      LightPoint(p, &LightAt(y, c));
      if (mirror) LightPoint(Fixed24Point3{-p.p0, p.p1, p.p2}, &LightAt(y, mc));
      if (lower) {
        LightPoint(Fixed24Point3{p.p0, -p.p1, p.p2}, &LightAt(y2, c));
        if (mirror) LightPoint(Fixed24Point3{-p.p0, -p.p1, p.p2}, &LightAt(y2, mc));
      }
    }
  }
}

void SphereSupport::MakeFixedSphereMapLinesZ(int32_t y, int32_t y2, int32_t d, int32_t first,
                                             int32_t x0) {
  const int32_t cx = sphereCentre.h;
  const int32_t n = rayTableSize;
  const int32_t end = Min(destinationWidth, cx);
  const int32_t h1 = sourceHeight24Minus1;
  const bool lower = y2 != y;
  const FixedMatrix3& m = *fixedMatrix;
  if (d >= n) return;
  (void)x0;
  for (int32_t c = first; c <= end; ++c) {
    const int32_t dx = cx - c;
    if (dx >= n) continue;
    const Fixed24Point3 p = LeftAbovePoint(dx, d);
    FixedSPoint s = SphereAngles(m.TransformPoint3Z(p));
    Fixed24Point a;
    SphereSource(&s, &a);
    const int32_t mc = 2 * cx - c;
    const bool mirror = mc != c;
    MapPoint(y, c) = a;
    Fixed24Point b = a;
    // Once rotated, the picture is no longer symmetric about the centre column, so subtracting
    // from the width would be wrong. The longitude is reflected instead and looked up again. The
    // latitude is unchanged, which is why the lower mirrored corner below can combine a.v with
    // b.h.
    if (mirror) {
      s.longitude = MirroredLongitude(s.longitude);
      SphereSource(&s, &b);
      MapPoint(y, mc) = b;
    }
    if (lower) {
      MapPoint(y2, c) = Fixed24Point{h1 - a.v, a.h};
      if (mirror) MapPoint(y2, mc) = Fixed24Point{h1 - a.v, b.h};
    }
    if (shaded) {
      LightPoint(p, &LightAt(y, c));
      if (mirror) LightPoint(Fixed24Point3{-p.p0, p.p1, p.p2}, &LightAt(y, mc));
      if (lower) {
        LightPoint(Fixed24Point3{p.p0, -p.p1, p.p2}, &LightAt(y2, c));
        if (mirror) LightPoint(Fixed24Point3{-p.p0, -p.p1, p.p2}, &LightAt(y2, mc));
      }
    }
  }
}

// Makes a single row, since this rotation breaks the symmetry between upper and lower rows. The
// dispatcher calls it once for each row of a pair.
void SphereSupport::MakeFixedSphereMapLineX(int32_t y, int32_t d, int32_t first, int32_t x0) {
  const int32_t cx = sphereCentre.h;
  const int32_t n = rayTableSize;
  const int32_t end = Min(destinationWidth, cx);
  const int32_t sign = y > sphereCentre.v ? -1 : 1;
  const FixedMatrix3& m = *fixedMatrix;
  if (d >= n) return;
  (void)x0;
  for (int32_t c = first; c <= end; ++c) {
    const int32_t dx = cx - c;
    if (dx >= n) continue;
    Fixed24Point3 p = LeftAbovePoint(dx, d);
    // Flipping the copied point before both rotation and lighting puts it below the centre for
    // each of them.
    p.p1 *= sign;
    FixedSPoint s = SphereAngles(plainWrap ? m.TransformPoint3X(p) : m.TransformPoint3X2(p));
    SphereSource(&s, &MapPoint(y, c));
    const int32_t mc = 2 * cx - c;
    const bool mirror = mc != c;
    if (mirror) {
      s.longitude = MirroredLongitude(s.longitude);
      SphereSource(&s, &MapPoint(y, mc));
    }
    if (shaded) {
      LightPoint(p, &LightAt(y, c));
      if (mirror) LightPoint(Fixed24Point3{-p.p0, p.p1, p.p2}, &LightAt(y, mc));
    }
  }
}

// ---------------------------------------------------------------------------
// The corners outside the outline

void SphereSupport::OutsideCorner(int32_t r, int32_t r2, int32_t c) {
  // Gives a corner beyond the outline a point on the sphere, so that pixels straddling the edge
  // have usable corners. The depth starts at radius squared over cameraDistance, where the
  // camera's tangents touch, and the sideways parts grow with the distance from the centre. The
  // vector is then scaled to the radius. With radius 100, D = 200 and projectedRadius 115.47, a
  // corner 120 to the left starts as about (124.7, 0, 50) and ends as about (92.8, 0, 37.2).
  const int32_t ch = sphereCentre.h, cv = sphereCentre.v;
  const float dx = float(ch - c);
  float dv = float(cv - r);
  if (fields) dv = dv * 2.0f;
  const float d = std::fabs(dv);
  const float k = std::sqrt(dx * dx + d * d) / projectedRadius;
  Vector3 p(dx * k, dv * k, radius * radius / cameraDistance);
  const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  // Written as a negation so that a NaN length also leaves the corner alone.
  if (!(length > 0.0f)) return;
  const float scale = radius / length;
  p = Vector3(p.x * scale, p.y * scale, p.z * scale);

  const int32_t mc = 2 * ch - c;
  const bool mirror = mc != c;
  auto put = [&](int32_t y, int32_t x, const Vector3& q) {
    // The caller may pass a row or column outside the map when only its mirror lies inside, so
    // each of the four positions is tested separately.
    if (!InsideCorner(y, x)) return;
    if (shaded) LightPoint(q, &LightAt(y, x));
    const Vector3 t = floatMatrix->TransformPoint3XT(q);
    FixedSPoint s;
    s.longitude = TruncToInt32(65536.0f * (3.14159274f - ArcTan2(t.y, t.x)) * 57.2957764f);
    const float rad = float(gArcCos.LookupFixed(t.z / radius1001));
    s.latitude = TruncToInt32(rad * 57.2957764f);
    SphereSource(&s, &MapPoint(y, x));
  };
  put(r, c, p);
  if (mirror) put(r, mc, Vector3(-p.x, p.y, p.z));
  if (r2 != r) {
    put(r2, c, Vector3(p.x, -p.y, p.z));
    if (mirror) put(r2, mc, Vector3(-p.x, -p.y, p.z));
  }
}

void SphereSupport::MakeFixedSphereMapOutsidePoints() {
  const int32_t H = destinationHeight, W = destinationWidth;
  const int32_t cv = sphereCentre.v, ch = sphereCentre.h;
  // Rows r = cv - k and r2 = cv + k while either lies inside.
  int32_t k = 0;
  // With the centre outside the destination, the first rows of both directions miss it. For cv =
  // 500 and H = 480 the walk starts at k = 20, where r is 480.
  if (cv > H) k = cv - H;
  if (cv < 0) k = -cv;
  const int32_t kEnd = Max(cv, H - cv);
  for (; k <= kEnd; ++k) {
    const int32_t r = cv - k, r2 = cv + k;
    const bool rInside = r >= 0 && r <= H;
    const bool r2Inside = r2 >= 0 && r2 <= H;
    if (!rInside && !r2Inside) continue;
    const SphereLineBorder& b = lineBorders[rInside ? r : r2];
    if (!b.onSphere && !b.edgeRow) continue;
    const int32_t row = rInside ? r : r2;
    const int32_t start = b.outerFirstMinus1 - 1;
    const bool outsideRows = row < firstSphereRow || row > lastSphereRow;
    // Rows above or below the sphere are filled up to the centre column. Rows that cross it stop
    // just left of its first column, so corners made from the ray table are not overwritten.
    const int32_t end = outsideRows ? Min(W, ch) : Min(W, b.first - 1);
    // Only columns whose corner or mirror corner lies inside the
    // destination: 0..W, and 2 ch - W..2 ch.
    const int64_t lo1 = Max(start, 0), hi1 = end;
    // With an off-centre sphere a column left of the destination can still have its mirror inside.
    // For W = 720 and ch = 100, column -50 mirrors to 250. The second loop skips what the first
    // has done.
    const int64_t lo2 = std::max(int64_t(start), int64_t(2) * ch - W);
    const int64_t hi2 = std::min(int64_t(end), int64_t(2) * ch);
    // If r2 is outside, passing r twice makes OutsideCorner leave out the lower pair.
    const int32_t mirrorRow = r2Inside ? r2 : r;
    for (int64_t c = lo1; c <= hi1; ++c) OutsideCorner(r, mirrorRow, int32_t(c));
    for (int64_t c = lo2; c <= hi2; ++c)
      if (c < lo1 || c > hi1) OutsideCorner(r, mirrorRow, int32_t(c));
  }
}
