// The cylinder's map rows: for each corner of a row, where the view ray
// meets the cylinder, and the source point and light levels there.
#include <cmath>

#include "CylinderSupport.h"
#include "RenderServices.h"
#include "SafeConvert.h"
#include "Wavetables.h"

namespace {

// Converts pixels to 24.8 fixed point, dropping what is left below 1/256: 1.5 becomes 384, and a
// value such as 0.003 becomes 0. Tests like Trunc256(X) > 0 therefore let a tiny positive X pass
// as zero.
int32_t Trunc256(float v) { return TruncToInt32(256.0f * v); }

// The root of a*X^2 + b*X + c on the face's side; the tangent point when
// the ray misses.
float SolveForX(float a, float b, float disc, bool outside) {
  // The constant term is already inside disc, so it is not passed. A slightly negative disc at the
  // silhouette gives the double root instead of a NaN. For 2X² + 8X + 6, disc is 16: outside gives
  // (-8 + 4) / 4 = -1, inside gives (-8 - 4) / 4 = -3. The caller must keep a away from zero.
  if (disc < 0.0f) return -b / (2.0f * a);
  const float root = std::sqrt(disc);
  return (outside ? -b + root : -b - root) / (2.0f * a);
}

}  // namespace

// ---------------------------------------------------------------------------
// Angles and source columns

int32_t CylinderSupport::ArcLength(int32_t angle) const {
  // The result is 24.8 source pixels, and both branches compute angle * p / 4096. For angle 65536
  // and p 1600, (4096 * 1600) >> 8 is 25600, or 100 pixels. With p below 32768 the product fits
  // easily in 64 bits; other values, negative ones included, go through float.
  const int32_t p = pixelsPerRadian;
  if (p >= 0 && p < 32768) return SaturateToInt32((int64_t(angle >> 4) * p) >> 8);
  return TruncToInt32(float(angle) * (float(p) / 4096.0f));
}

// Turns a surface angle into a 24.8 source column. The spin is added here and nowhere else in the
// map rows, so callers pass the angle as seen before spinning.
int32_t CylinderSupport::ColumnFromAngle(int32_t angle) const {
  int32_t g = SaturateToInt32(int64_t(angle) + spin16);
  // Without wrapping the image is laid out once from its centre. The angle is first brought back
  // within half a turn either way, so a large spin does not push the column whole turns away.
  if (!wrapsAcross) {
    g = WrappedSignRange(g, kFixedPi, -kFixedPi, kFixedTwoPi);
    return SaturateToInt32(int64_t(sourceCentreX24) + ArcLength(g));
  }
  if (partialCurl) g = WrappedSignRange(g, kFixedPi, -kFixedPi, kFixedTwoPi);
  const int32_t u = SaturateToInt32(int64_t(cropOffset24) + ArcLength(g));
  const int32_t w = cropWidth24;
  // The upper limit keeps 2 * w in the mirror case within 32 bits, and a width of zero must not
  // reach the modulo.
  if (w <= 0 || w > INT32_MAX / 2) return cropLeft24;  // no crop to wrap in
  int32_t v;
  if (wrapping == kWrapMirror) {
    v = WrappedMod(u, 2 * w);
    // The second half of a double-width period runs backwards. With w 1000, u 1200 gives 2000 -
    // 1200 - 1 = 799; the extra 1 makes v = w land on the last unit, w - 1, and not outside the
    // crop. Plain repetition would give 200.
    if (v >= w) v = 2 * w - v - 1;
  } else {
    v = WrappedMod(u, w);
  }
  return SaturateToInt32(int64_t(cropLeft24) + v);
}

void CylinderSupport::XYfromAngleTumbleFixed(int32_t& column, int32_t angle,
                                             const Fixed24Point3& p) const {
  // Behind the axis the ray meets the far side: the angle is mirrored.
  const int64_t depth = int64_t(ScaleBy16(p.p2, cosTumble16)) - ScaleBy16(p.p1, sinTumble16);
  // The arcsine behind the angle covers only half a turn, so X alone cannot tell near from far.
  // The sign of the depth, taken in the cylinder's own untumbled frame, decides: a negative one
  // turns angle g into pi - g, and the centre column's 0 into pi.
  if (depth < 0) angle = SaturateToInt32(int64_t(kFixedPi) - angle);
  column = ColumnFromAngle(angle);
}

// Finds where the walk over the left half ends (limit) and the column where the distance tables
// start (base), so that table index j is base - col. With a row of 100 columns, centre 50 gives
// base 50 and limit 49. Centre -10 gives -20 for both, whose mirror is column 0. Centre 120 gives
// 99 for both. The walk thus stops before the centre and its mirrors never fall below column 0.
void CylinderSupport::LeftHalf(int32_t& limit, int32_t& base) const {
  const int32_t cx = centreColumn;
  const int32_t off = cx < 0 ? cx : cx < mapRowLength ? 0 : lastMapColumn - cx;
  base = cx + off;
  limit = off == 0 ? cx - 1 : cx + off;
}

// ---------------------------------------------------------------------------
// The upright cylinder

void CylinderSupport::MakeUntumbledLineArray() {
  // On an upright cylinder X, Z and the angle depend on the column alone, so they are solved once
  // here into columnRecords, and MakeUntumbleCylinderMapLine adds only the height for its row.
  // This must therefore run before any upright row is made.
  const int32_t cx = centreColumn;
  const int32_t L = lastMapColumn;
  const float D = viewDistance;
  const float K = constantTerm;
  const bool outside = renderFace == kRenderFront;
  int32_t first = 0;
  int32_t last = L;
  float xl = 0.0f;
  float xr = 0.0f;
  if (K <= 0.0f) {
    // The eye is inside the silhouette cone: only the inside shows, over
    // the whole width.
    faceVisible = outside ? 0 : 1;
    hasEdgeColumn = 0;
  } else {
    // Half the silhouette's width on the picture, from the ray that touches the circle. Radius
    // squared 3600, distance squared 10000 and K 6400 give 75, so a centre at 100 puts the edges
    // at 25 and 175.
    const float w = std::sqrt(cylinderRadiusSquared * viewDistanceSquared / K);
    xl = float(cx) - w;
    xr = float(cx) + w;
    first = TruncToInt32(std::floor(xl));
    // A left column covered by less than a hundredth of a pixel is dropped.
    if (xl - float(first) > 0.99f && first < INT32_MAX) ++first;
    last = xr <= 0.0f ? -1 : TruncToInt32(std::ceil(xr));
    hasEdgeColumn = (first < 0 || first >= L) && last > L ? 0 : 1;
    faceVisible = first > L || last < 0 ? 0 : 1;
  }
  if (!faceVisible) return;
  firstVisibleColumn = first > 0 ? first : 0;
  lastVisibleColumn = last < L ? last : L;
  // The walk handles a column together with its mirror, so it starts at whichever visible end lies
  // farther from the centre. With centre 20 and columns 0 to 99 visible it starts at -59, and
  // columns below 0 then serve only their mirrors.
  const int32_t start = firstVisibleColumn < 2 * cx - lastVisibleColumn
                            ? firstVisibleColumn
                            : 2 * cx - lastVisibleColumn;
  // Without an edge column the offsets lie some 39000 pixels out, so for pictures of ordinary
  // width both pin tests in MakeUntumbleCylinderMapLine fail and the pins become -1.
  leftEdgeOffset24 = hasEdgeColumn ? Trunc256(xl - float(cx)) : -9999999;
  rightEdgeOffset24 = hasEdgeColumn ? Trunc256(xr - float(cx)) : 9999999;

  int32_t limit, base;
  LeftHalf(limit, base);
  int32_t col = start;
  for (; col <= limit; ++col) {
    const int32_t j = base - col;
    if (j < 0 || j >= distanceTableLength) continue;
    const int32_t m = 2 * cx - col;
    float X, Z;
    if (col == start && hasEdgeColumn) {
      // The part of the column right of the silhouette, in 1/256: an edge at 25.25 gives column 25
      // a coverage of 192. A whole pixel would give 256, hence the clamp to 255.
      const int32_t cover = Trunc256(float(col) + 1.0f - xl);
      edgeCoverage = uint8_t(cover < 0 ? 0 : cover > 255 ? 255 : cover);
      edgeOffset = xl - float(cx);
      // At the silhouette the two roots meet, so no square root is needed. The ray is taken at the
      // true edge, not at the whole column, and edgeOffset is kept so that the rows divide by the
      // same x.
      X = -linearCoeff[j] / (2.0f * (1.0f + axisCoeff[j]));  // the tangent point
      Z = (1.0f - X / edgeOffset) * D;
    } else {
      const float x = float(col - cx);
      const float a = 1.0f + axisCoeff[j];
      const float b = linearCoeff[j];
      X = SolveForX(a, b, b * b - 4.0f * a * K, outside);
      // The left half can only hold points with X at or below zero; a root on the other side does
      // not belong to this column.
      if (Trunc256(X) > 0) continue;
      // The ray in parameter form: X = 0 is the eye at Z = D, and X = x is the picture plane at Z
      // = 0.
      Z = (1.0f - X / x) * D;
    }
    const int32_t X24 = Trunc256(X);
    const int32_t Z24 = Trunc256(Z);
    const int32_t g = FixedArcSinOfRatio(X24, cylinderRadius24);
    const bool behind = renderFace == kRenderBack && Z24 < 0;
    if (col >= 0) {
      columnRecords[col] = {X24, X, Z24, Z, g,
                            ColumnFromAngle(behind ? kFixedPi - g : g)};
    }
    // The mirror has the same depth with X and the angle negated, so the far-side angle pi - (-g)
    // becomes pi + g.
    if (m <= L) {
      columnRecords[m] = {SaturateToInt32(-int64_t(X24)), -X, Z24, Z, -g,
                          ColumnFromAngle(behind ? kFixedPi + g : -g)};
    }
  }
  // Here x is zero and X / x has no value, so the centre column is solved apart from the pairs.
  // The range test matters because the walk can also end on cx when the centre lies just outside
  // the row.
  if (col == cx && cx >= 0 && cx <= L) {
    // The centre column's ray runs straight along Z: +R outside, -R inside.
    const float D2 = viewDistanceSquared;
    const float root = std::sqrt(4.0f * D2 * D2 * cylinderRadiusSquared) / (2.0f * D2);
    const float Z = outside ? root : -root;
    const int32_t Z24 = Trunc256(Z);
    const bool behind = renderFace == kRenderBack && Z24 < 0;
    columnRecords[cx] = {0, 0.0f, Z24, Z, 0, ColumnFromAngle(behind ? kFixedPi : 0)};
  }
}

// Completes one upright row from the shared column records. It writes only the map entries, points
// and light levels of its own row.
void CylinderSupport::MakeUntumbleCylinderMapLine(int32_t row, uint8_t onWorker) {
  (void)onWorker;
  FixedDistortionMap& mp = *map;
  const int32_t cx = centreColumn;
  const int32_t L = lastMapColumn;
  // With field rendering a map row stands for two picture rows, so the distance from the centre
  // doubles.
  const float dy = float(row - centreRow) * (fieldRendering ? 2.0f : 1.0f);
  const int32_t start = firstVisibleColumn < 2 * cx - lastVisibleColumn
                            ? firstVisibleColumn
                            : 2 * cx - lastVisibleColumn;
  const int32_t mirrorStart = 2 * cx - start;
  mp.firstColumn[row] = start > 0 ? start : 0;
  mp.lastColumn[row] = mirrorStart < L ? mirrorStart : L;
  mp.fillFrom[row] = mp.firstColumn[row];
  mp.fillTo[row] = mp.lastColumn[row];
  mp.leftCoverage[row] = edgeCoverage;
  mp.rightCoverage[row] = edgeCoverage;
  mp.leftEdge24[row] = leftEdgeOffset24;
  mp.rightEdge24[row] = rightEdgeOffset24;
  // A pin names the column holding the silhouette edge when that edge falls inside the picture,
  // and is -1 otherwise.
  mp.leftPin[row] = int64_t(cx) * 256 + leftEdgeOffset24 >= 1 ? mp.firstColumn[row] : -1;
  mp.rightPin[row] =
      int64_t(cx) * 256 + rightEdgeOffset24 < int64_t(mapRowLength) * 256 ? mp.lastColumn[row] : -1;
  mp.lineValid[row] = faceVisible;

  Fixed24Point* points = mp.Row(row);
  PointLightLevels* levels =
      pointLighting ? lightLevels + intptr_t(row) * mapRowLength : nullptr;
  const float R = cylinderRadius;
  int32_t limit, base;
  LeftHalf(limit, base);
  int32_t col = start;
  for (; col <= limit; ++col) {
    const int32_t m = 2 * cx - col;
    const float x = col == start && hasEdgeColumn ? edgeOffset : float(col - cx);
    float Y = 0.0f;
    if (col >= 0) {
      const CylinderColumnRecord& r = columnRecords[col];
      // Height grows with X along the ray: X -30 at x -60 is halfway, so a dy of 20 gives Y 10.
      Y = r.x * dy / x;
      points[col] = {SourceRow(Trunc256(Y)), r.column};
      if (levels != nullptr)
        light->LightPoint(Vector3(r.x, Y, r.z), &levels[col], Vector3(r.x, 0.0f, r.z), R);
    }
    if (m <= L) {
      const CylinderColumnRecord& r = columnRecords[m];
      // Column col has no record when it lies left of the picture. The mirror's X has the opposite
      // sign, so negating it gives the same height; otherwise the Y found above is reused.
      if (col < 0) Y = -r.x * dy / x;
      points[m] = {SourceRow(Trunc256(Y)), r.column};
      if (levels != nullptr)
        light->LightPoint(Vector3(r.x, Y, r.z), &levels[m], Vector3(r.x, 0.0f, r.z), R);
    }
  }
  if (col == cx && cx >= 0 && cx <= L) {
    const CylinderColumnRecord& r = columnRecords[cx];
    // The ray equation gives X / x = 1 - Z / D, which replaces the ratio that cannot be formed at
    // x = 0.
    const float Y = (1.0f - r.z / viewDistance) * dy;
    points[cx] = {SourceRow(Trunc256(Y)), r.column};
    if (levels != nullptr)
      light->LightPoint(Vector3(r.x, Y, r.z), &levels[cx], Vector3(r.x, 0.0f, r.z), R);
  }
}

// ---------------------------------------------------------------------------
// The tumbled cylinder

void CylinderSupport::MakeTumbleCylinderMapLine(int32_t row, uint8_t onWorker) {
  // Rows 0, 64, 128 and so on report progress, but not from a worker. A nonzero answer leaves this
  // row unmade.
  if (!onWorker && row % 64 == 0 && GetHost() != nullptr &&
      GetHost()->ProgressReport(0, 0) != 0) {
    aborted = 1;  // never cleared: resampling skips
    return;
  }
  FixedDistortionMap& mp = *map;
  const int32_t cx = centreColumn;
  const float D = viewDistance;
  const float K = constantTerm;
  const float s = sinTumble;
  const float c = cosTumble;
  const bool outside = renderFace == kRenderFront;
  const float dy = float(row - centreRow) * (fieldRendering ? 2.0f : 1.0f);
  const float dy2 = dy * dy;
  // The part of the ray equation that couples height and depth through the tumble. It is zero on
  // the centre row.
  const float k1 = 2.0f * s * c * D * dy;
  Fixed24Point* points = mp.Row(row);
  PointLightLevels* levels =
      pointLighting ? lightLevels + intptr_t(row) * mapRowLength : nullptr;

  // One column and its mirror about the centre column.
  auto writePair = [&](int32_t col, float X, float x, bool dark) {
    const int32_t m = 2 * cx - col;
    const int32_t X24 = Trunc256(X);
    const int32_t Z24 = TruncToInt32((1.0f - X / x) * D * 256.0f);
    const int32_t Y24 = TruncToInt32((X * dy / x) * 256.0f);
    const int32_t g = FixedArcSinOfRatio(X24, cylinderRadius24);
    // The height along the tilted axis, which selects the source row. A column and its mirror
    // share Y and Z, and so share this row too.
    const int32_t A24 = SaturateToInt32(int64_t(ScaleBy16(Z24, sinTumble16)) + ScaleBy16(Y24, cosTumble16));
    const int32_t v = SourceRow(A24);
    const Fixed24Point3 p = {X24, Y24, Z24};
    const bool left = col >= 0;
    const bool right = m < mapRowLength;
    if (left) {
      points[col].v = v;
      XYfromAngleTumbleFixed(points[col].h, g, p);
    }
    if (right) {
      points[m].v = v;
      XYfromAngleTumbleFixed(points[m].h, SaturateToInt32(-int64_t(g)), p);
    }
    if (levels == nullptr) return;
    const float Xf = float(X24) / 256.0f;
    const float Yf = float(Y24) / 256.0f;
    const float Zf = float(Z24) / 256.0f;
    const float Af = float(A24) / 256.0f;
    // Taking away the point's part along the axis leaves the normal. With c 0.8, s 0.6, Y 10 and Z
    // 20, A is 20 and the normal (-6, 8) is at right angles to the axis (0.8, 0.6).
    const float ny = Yf - Af * c;
    const float nz = Zf - Af * s;
    for (int side = 0; side < 2; ++side) {
      if (!(side == 0 ? left : right)) continue;
      PointLightLevels& out = levels[side == 0 ? col : m];
      const float px = side == 0 ? Xf : -Xf;
      if (dark) {
        out = {0, 0};
      } else {
        light->LightPoint(Vector3(px, 2.0f * Yf, Zf), &out, Vector3(px, ny, nz), cylinderRadius);
      }
    }
  };

  int32_t limit, base;
  LeftHalf(limit, base);
  const int32_t mirrorEnd = 2 * cx - mp.lastColumn[row];
  int32_t col = mp.firstColumn[row] < mirrorEnd ? mp.firstColumn[row] : mirrorEnd;
  // Never a column the distance tables do not reach.
  if (col < base - (distanceTableLength - 1)) col = base - (distanceTableLength - 1);
  if ((mp.leftPin[row] != -1 || mp.rightPin[row] != -1) && col <= limit) {
    // The silhouette edge: the tangent point of the ray through it.
    const int32_t j = base - col;
    // The row's own edge position is used, since a tumbled silhouette moves from row to row.
    // MakeTumbleCylinderMapEdges must have run before.
    const float x = mp.edgeX[row] - float(cx);
    float a = dy2 * rowCoeff[j] + 1.0f + axisCoeff[j] + k1 / (x * x);
    // Keeps the division finite: 0.004 becomes 0.01 and stays lit, while -0.5 is kept and marks
    // the point dark.
    if (a > -0.01f && a < 0.01f) a = 0.01f;
    const float b = linearCoeff[j] - k1 / x;
    writePair(col, -b / (2.0f * a), x, a <= -0.01f);
    ++col;
  }
  for (; col <= limit; ++col) {
    const int32_t j = base - col;
    const float x = float(col - cx);
    const float a = dy2 * rowCoeff[j] + 1.0f + axisCoeff[j] + (k1 / x) / x;
    const float b = linearCoeff[j] - k1 / x;
    const float X = SolveForX(a, b, b * b - 4.0f * a * K, outside);
    if (Trunc256(X) > 0) continue;
    writePair(col, X, x, false);
  }
  if (col == cx && cx >= 0 && cx < mapRowLength) {
    // The ray lies in the vertical plane through the axis: solve for Z.
    const float qa = axisTerm + dy2 * sinSquared + 2.0f * dy * D * sinCos;
    const float qb = -2.0f * D * dy2 * sinSquared - 2.0f * viewDistanceSquared * dy * sinCos;
    const float qc = (dy2 * sinSquared - cylinderRadiusSquared) * viewDistanceSquared;
    float Z;
    // With almost no squared term the equation is linear, and the root formula would divide by
    // nearly zero.
    if (std::fabs(qa) <= 0.01f) {
      Z = -qc / qb;
    } else {
      Z = SolveForX(qa, qb, qb * qb - 4.0f * qa * qc, outside);
    }
    const int32_t Y24 = TruncToInt32((1.0f - Z / D) * dy * 256.0f);
    int32_t Z24, A24;
    // 8388608 times 256 is 2^31, the first value that no longer fits. Beyond it Z24 keeps only the
    // sign that XYfromAngleTumbleFixed needs, and the axis height is taken as if Z were -65536
    // pixels.
    if (std::fabs(Z) < 8388608.0f) {
      Z24 = Trunc256(Z);
      A24 = SaturateToInt32(int64_t(ScaleBy16(Z24, sinTumble16)) + ScaleBy16(Y24, cosTumble16));
    } else {
      Z24 = -1;  // far away
      A24 = SaturateToInt32(int64_t(ScaleBy16(Y24, cosTumble16)) - int64_t(sinTumble16) * 256);
    }
    points[cx].v = SourceRow(A24);
    XYfromAngleTumbleFixed(points[cx].h, 0, Fixed24Point3{0, Y24, Z24});
    if (levels != nullptr) {
      const float Yf = float(Y24) / 256.0f;
      const float Zf = float(Z24) / 256.0f;
      const float Af = float(A24) / 256.0f;
      light->LightPoint(Vector3(0.0f, 2.0f * Yf, Zf), &levels[cx],
                        Vector3(0.0f, Yf - Af * c, Zf - Af * s), cylinderRadius);
    }
  }

  // The fill: columns between the fill span and the computed ones repeat
  // the outermost computed point.
  const int32_t L = lastMapColumn;
  const int32_t firstColumn = mp.firstColumn[row];
  const int32_t lastColumn = mp.lastColumn[row];
  if (firstColumn >= 0 && firstColumn <= L) {
    // With fillFrom 20 and firstColumn 23, columns 20 to 22 become copies of 23. This must follow
    // the solving, as it copies finished points.
    for (int32_t k = mp.fillFrom[row] > 0 ? mp.fillFrom[row] : 0; k < firstColumn; ++k) {
      points[k] = points[firstColumn];
      if (levels != nullptr) levels[k] = levels[firstColumn];
    }
  }
  if (lastColumn >= 0 && lastColumn <= L) {
    const int32_t to = mp.fillTo[row] < L ? mp.fillTo[row] : L;
    for (int32_t k = lastColumn + 1; k <= to; ++k) {
      points[k] = points[lastColumn];
      if (levels != nullptr) levels[k] = levels[lastColumn];
    }
  }
}
