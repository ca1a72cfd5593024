// The two walks shared by the polygon distorter and the polygon painter.
//
// ScanPolygon cuts a polygon into horizontal strips at most one pixel high,
// each inside one destination row: the first strip ends on the first whole
// row boundary, the others are whole rows, the last ends on the polygon's
// bottom. The polygon's outline is followed by two chains from its top point,
// the left one to decreasing point indices and the right one to increasing
// indices. Optional source points, one per polygon point, are carried along
// the chains. A strip with a corner of the outline inside it (not on its top
// or bottom line) comes in pieces split at its corners, each with straight
// edges, so that its coverage follows the outline; in a strip without one
// each chain moves on by at most one point.
//
// WalkStrip turns one strip into per-column coverage: partial columns under
// the left edge, full columns, partial columns under the right edge, each as
// a share of the pixel (at most the strip's height).
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#include "SafeConvert.h"
#include "Vectors.h"

namespace PolygonScan {

// Floor and ceiling of a position as an integer column or row, saturated.
inline int32_t FloorToInt(float x) { return TruncToInt32(std::floor(x)); }
inline int32_t CeilToInt(float x) { return TruncToInt32(std::ceil(x)); }

// Smaller and larger of two positions with plain comparisons (fmin and fmax
// are library calls here).
inline float Min(float a, float b) { return b < a ? b : a; }
inline float Max(float a, float b) { return b > a ? b : a; }

inline bool IsFinite(const Vector2& p) { return std::isfinite(p.v) && std::isfinite(p.h); }

// A band of a row between two lines with straight edges: its height and, at
// its top and bottom line, where the left and the right chain cross it (and
// the source points under those crossings when the scan carries sources).
struct StripPiece {
  float height;
  float leftTop, leftBottom;
  float rightTop, rightBottom;
  Vector2 sourceLeftTop, sourceLeftBottom;
  Vector2 sourceRightTop, sourceRightBottom;
};

// The most pieces of one strip: a strip with more corners than that is cut
// at its first ones, the last piece taking the rest straight.
constexpr int32_t kMaxPieces = 4;

// One strip as the scan hands it over: its row, and its height and
// crossings at its top and bottom line (the StripPiece part). A strip with
// corners inside it also holds its pieces, top to bottom; pieceCount is 0
// for a strip that is its own one piece.
struct Strip : StripPiece {
  int32_t row;
  int32_t pieceCount;
  StripPiece pieces[kMaxPieces];
};

// One chain of the outline: the edge from point a to point b.
class Chain {
 public:
  Chain(const Vector2* points, const Vector2* sources, int32_t count, int32_t start, int32_t dir)
      : mPoints(points), mSources(sources), mCount(count), mDir(dir), mA(start),
        mB(Wrap(start + dir)) {}

  int32_t End() const { return mB; }
  const Vector2& EndPoint() const { return mPoints[mB]; }
  float Extent() const { return mPoints[mB].v - mPoints[mA].v; }
  void MoveOn() {
    mA = mB;
    mB = Wrap(mB + mDir);
  }

  // Position on the edge at height y (the end point beyond it; an edge of no
  // vertical extent gives its end point), with the source point under it.
  void At(float y, float& h, Vector2* source) const {
    const Vector2& a = mPoints[mA];
    const Vector2& b = mPoints[mB];
    const float dv = b.v - a.v;
    const float dy = y - a.v;
    if (!(dv != 0.0f) || dy >= dv) {
      h = b.h;
      if (source != nullptr) *source = mSources[mB];
      return;
    }
    // Slope form: an edge that maps one pixel onto one pixel (or onto any
    // power-of-two scale) lands on whole source positions exactly.
    h = a.h + dy * ((b.h - a.h) / dv);
    if (source != nullptr) {
      const Vector2& sa = mSources[mA];
      const Vector2& sb = mSources[mB];
      source->v = sa.v + dy * ((sb.v - sa.v) / dv);
      source->h = sa.h + dy * ((sb.h - sa.h) / dv);
    }
  }

 private:
  int32_t Wrap(int32_t i) const { return ((i % mCount) + mCount) % mCount; }

  const Vector2* mPoints;
  const Vector2* mSources;
  int32_t mCount;
  int32_t mDir;
  int32_t mA;
  int32_t mB;
};

// The lowest end point above y1 that either chain reaches next, while the
// chains have not met; false when neither has one.
inline bool NextCorner(const Chain& left, const Chain& right, float y1, float& v) {
  if (left.End() == right.End()) return false;
  const bool l = left.EndPoint().v < y1;
  const bool r = right.EndPoint().v < y1;
  if (!l && !r) return false;
  v = l && r ? Min(left.EndPoint().v, right.EndPoint().v) : (l ? left.EndPoint().v : right.EndPoint().v);
  return true;
}

// Moves each chain whose end point lies at v or above on by one point, the
// left one first, while the chains have not met.
inline void PassCorner(Chain& left, Chain& right, float v) {
  if (left.End() != right.End() && left.EndPoint().v <= v) left.MoveOn();
  if (left.End() != right.End() && right.EndPoint().v <= v) right.MoveOn();
}

// Whether the strip from y to y1 holds a corner of the outline strictly
// inside it, the chains walked on copies as SplitAtCorners walks them.
inline bool CornerInside(Chain left, Chain right, float y, float y1, int32_t count) {
  float v;
  for (int32_t guard = 2 * count; guard > 0 && NextCorner(left, right, y1, v); --guard) {
    if (v > y) return true;
    PassCorner(left, right, v);
  }
  return false;
}

// Cuts the strip from y to y1 at the corners inside it into s.pieces and
// leaves its bottom crossings in s, the chains moved past every corner above
// y1. The strip's top crossings are in s already.
inline void SplitAtCorners(Chain& left, Chain& right, bool sources, float y, float y1, int32_t count,
                           Strip& s) {
  StripPiece top = s;  // the crossings at the current piece's top
  float at = y;
  int32_t n = 0;
  auto bottomAt = [&](float v, StripPiece& p) {
    left.At(v, p.leftBottom, sources ? &p.sourceLeftBottom : nullptr);
    right.At(v, p.rightBottom, sources ? &p.sourceRightBottom : nullptr);
  };
  float v;
  for (int32_t guard = 2 * count; guard > 0 && NextCorner(left, right, y1, v); --guard) {
    if (v > at && n < kMaxPieces - 1) {
      StripPiece& p = s.pieces[n++];
      p = top;
      p.height = v - at;
      bottomAt(v, p);
      top.leftTop = p.leftBottom;
      top.rightTop = p.rightBottom;
      top.sourceLeftTop = p.sourceLeftBottom;
      top.sourceRightTop = p.sourceRightBottom;
      at = v;
    }
    PassCorner(left, right, v);
  }
  StripPiece& last = s.pieces[n++];
  last = top;
  last.height = y1 - at;
  bottomAt(y1, last);
  s.pieceCount = n;
  s.leftBottom = last.leftBottom;
  s.rightBottom = last.rightBottom;
  s.sourceLeftBottom = last.sourceLeftBottom;
  s.sourceRightBottom = last.sourceRightBottom;
}

// The rows a scan may visit and the longest first edge it accepts.
struct ScanLimits {
  int32_t top;
  int32_t bottom;
  float maxFirstEdge;  // infinity for no limit
};

// Walks the strips of the polygon that fall into rows top..bottom - 1 and
// calls strip(const Strip&) for each. `sources` may be null. Polygons with a
// non-finite point, fewer than two points, or a first edge taller than the
// limit give no strips. Strips above the first row are not walked one by
// one: the scan starts on the first row, so a polygon reaching millions of
// pixels beyond the rows costs no more than one that fits.
template <typename StripFn>
void ScanPolygon(const Vector2* points, const Vector2* sources, int32_t count,
                 const ScanLimits& limits, StripFn&& strip) {
  if (points == nullptr || count < 2 || limits.top >= limits.bottom) return;
  int32_t topIndex = 0;
  float bottomV = points[0].v;
  for (int32_t i = 0; i < count; ++i) {
    if (!IsFinite(points[i]) || (sources != nullptr && !IsFinite(sources[i]))) return;
    if (points[i].v < points[topIndex].v) topIndex = i;
    if (points[i].v > bottomV) bottomV = points[i].v;
  }
  const float topV = points[topIndex].v;
  const int32_t before = (topIndex + count - 1) % count;
  const int32_t after = (topIndex + 1) % count;
  Chain left(points, sources, count, points[before].v == topV ? before : topIndex, -1);
  Chain right(points, sources, count, points[after].v == topV ? after : topIndex, +1);
  if (std::fabs(left.Extent()) > limits.maxFirstEdge ||
      std::fabs(right.Extent()) > limits.maxFirstEdge)
    return;

  const float firstRow = float(limits.top);
  const float endRow = float(limits.bottom);
  Vector2* const noSource = nullptr;
  Strip s{};
  float y = topV;
  float step;
  if (y < firstRow) {
    // Start on the first row: move each chain on to the edge that crosses it.
    if (bottomV <= firstRow) return;
    y = firstRow;
    for (int32_t i = 0; i < count && left.End() != right.End() && left.EndPoint().v < y; ++i)
      left.MoveOn();
    for (int32_t i = 0; i < count && left.End() != right.End() && right.EndPoint().v < y; ++i)
      right.MoveOn();
    step = 1.0f;
  } else {
    step = std::ceil(y) - y;
    if (step == 0.0f) step = 1.0f;
  }
  if (step > bottomV - y) step = bottomV - y;
  left.At(y, s.leftBottom, sources ? &s.sourceLeftBottom : noSource);
  right.At(y, s.rightBottom, sources ? &s.sourceRightBottom : noSource);

  // One strip per row at most, whatever the float steps do.
  for (int32_t guard = limits.bottom - limits.top + 2; guard > 0; --guard) {
    const float y1 = y + step;
    s.leftTop = s.leftBottom;
    s.rightTop = s.rightBottom;
    s.sourceLeftTop = s.sourceLeftBottom;
    s.sourceRightTop = s.sourceRightBottom;
    s.pieceCount = 0;
    if (CornerInside(left, right, y, y1, count)) {
      SplitAtCorners(left, right, sources != nullptr, y, y1, count, s);
    } else {
      if (left.End() != right.End() && left.EndPoint().v < y1) left.MoveOn();
      if (left.End() != right.End() && right.EndPoint().v < y1) right.MoveOn();
      left.At(y1, s.leftBottom, sources ? &s.sourceLeftBottom : noSource);
      right.At(y1, s.rightBottom, sources ? &s.sourceRightBottom : noSource);
    }
    if (firstRow <= y && y < endRow) {
      s.row = FloorToInt(y);
      s.height = step;
      strip(static_cast<const Strip&>(s));
    }
    y = y1;
    if (y >= bottomV || y >= endRow) break;
    step = Min(Max(step, 1.0f), bottomV - y);
  }
}

// The strip's left side is the edge further left at the bottom (at the top
// when the bottoms meet): true when the chains must swap to make it so.
inline bool NeedsSwap(const StripPiece& s) {
  return s.rightBottom < s.leftBottom ||
         (s.rightBottom == s.leftBottom && s.rightTop < s.leftTop);
}

// The edges of an oriented strip as the coverage walk sees them.
struct StripRuns {
  float height;
  float Lmin, Lmax, dL;  // the left edge's horizontal run
  float Rmin, Rmax, dR;  // the right edge's
};

inline StripRuns RunsOf(const StripPiece& s) {
  StripRuns r;
  r.height = s.height;
  r.Lmin = Min(s.leftTop, s.leftBottom);
  r.Lmax = Max(s.leftTop, s.leftBottom);
  r.dL = r.Lmax - r.Lmin;
  r.Rmin = Min(s.rightTop, s.rightBottom);
  r.Rmax = Max(s.rightTop, s.rightBottom);
  r.dR = r.Rmax - r.Rmin;
  return r;
}

// Coverage of a whole column x between the first and the last column, from
// the covered height hp carried to its left boundary; carry gets the height
// at its right boundary (which does not depend on hp).
inline float ColumnCoverage(const StripRuns& r, int32_t x, float hp, float& carry) {
  const float height = r.height;
  const float fx = float(x);
  const float fx1 = float(x + 1);
  if (r.dL > 0.0f && r.Lmin <= fx && fx <= r.Lmax) {
    if (fx1 <= r.Lmax) {
      const float hn = (fx1 - r.Lmin) * height / r.dL;
      carry = hn;
      return (hp + hn) / 2.0f;
    }
    carry = height;
    return height - (height - hp) * (r.Lmax - fx) / 2.0f;
  }
  if (r.dR > 0.0f && r.Rmin <= fx1 && fx1 <= r.Rmax) {
    if (r.Rmin <= fx) {
      const float hn = (r.Rmax - fx1) * height / r.dR;
      carry = hn;
      return (hp + hn) / 2.0f;
    }
    const float lost = height * (fx1 - r.Rmin) / r.dR;
    carry = height - lost;
    return height - lost * (fx1 - r.Rmin) / 2.0f;
  }
  carry = height;
  return height;
}

// The area of [a, b] x the strip that the right edge leaves uncovered: the
// edge covers the full height left of Rmin, nothing right of Rmax, and
// falls linearly in between.
inline float RightShortfall(const StripRuns& r, float a, float b) {
  float lost = 0.0f;
  const float t0 = Max(a, r.Rmin);
  const float t1 = Min(b, r.Rmax);
  if (t1 > t0 && r.dR > 0.0f) {
    const float u0 = t0 - r.Rmin;
    const float u1 = t1 - r.Rmin;
    lost += r.height * (u1 * u1 - u0 * u0) / (2.0f * r.dR);
  }
  const float beyond = Max(a, r.Rmax);
  if (b > beyond) lost += r.height * (b - beyond);
  return lost;
}

// The same for the left edge: nothing covered left of Lmin, the full height
// right of Lmax.
inline float LeftShortfall(const StripRuns& r, float a, float b) {
  float lost = 0.0f;
  const float before = Min(b, r.Lmin);
  if (before > a) lost += r.height * (before - a);
  const float t0 = Max(a, r.Lmin);
  const float t1 = Min(b, r.Lmax);
  if (t1 > t0 && r.dL > 0.0f) {
    const float u0 = r.Lmax - t0;
    const float u1 = r.Lmax - t1;
    lost += r.height * (u0 * u0 - u1 * u1) / (2.0f * r.dL);
  }
  return lost;
}

// The share of [a, b] x the strip between the two edges.
inline float BetweenEdges(const StripRuns& r, float a, float b) {
  return Max(r.height * (b - a) - LeftShortfall(r, a, b) - RightShortfall(r, a, b), 0.0f);
}

// Walks the columns of an oriented strip that lie in left..right - 1 and
// calls column(x, coverage, leftBoundary, rightBoundary) for each; the
// boundaries are where the column's share of the strip starts and ends.
//
// The coverage of a column is the strip's height less what the edge that
// crosses it leaves uncovered, taken column by column from the height the
// edge covers at the column's left boundary. From the first column that
// both edges cross (the tip of a polygon, a sliver, a polygon smaller than
// a pixel) on, each column's share is worked out from both edges at once,
// so that small and thin polygons are not drawn heavier than they are.
//
// WalkStripRuns is the same walk handing the runs of whole columns that
// neither edge crosses (coverage the strip's height, boundaries x and
// x + 1) to run(first, end, coverage) at once; WalkStrip gives them to
// column one by one.
template <typename ColumnFn, typename RunFn>
void WalkStripRuns(const StripPiece& s, int32_t left, int32_t right, ColumnFn&& column, RunFn&& run) {
  if (s.leftTop == s.rightTop && s.leftBottom == s.rightBottom) return;
  const StripRuns r = RunsOf(s);
  if (!(r.Lmin < r.Rmax) || left >= right) return;
  const float height = r.height;
  const float E = Min(r.Rmax, float(right));

  // The first, partial column under the left edge's top.
  float hp;
  bool bothEdges = false;
  const float w = std::ceil(r.Lmin) - r.Lmin;
  if (w > 0.0f) {
    float coverage;
    if (r.dL < w || r.dL == 0.0f) {
      coverage = (2.0f * w - r.dL) * height / 2.0f;
      hp = height;
    } else {
      const float hc = height * w / r.dL;
      coverage = hc * w / 2.0f;
      hp = hc;
    }
    const int32_t x0 = FloorToInt(r.Lmin);
    const float x1 = float(x0) + 1.0f;
    if (r.Rmin < x1) {
      coverage = BetweenEdges(r, float(x0), x1);
      bothEdges = true;
    }
    if (left <= x0 && x0 < right) column(x0, coverage, r.Lmin, Min(x1, E));
  } else {
    hp = r.dL > 0.0f ? 0.0f : height;
  }

  // Whole columns; those left of the destination are skipped, not walked.
  const int32_t xStart = CeilToInt(r.Lmin);
  const int32_t xEnd = FloorToInt(E);
  int32_t x = xStart;
  const int32_t firstVisible = left < xEnd ? left : xEnd;
  if (x < firstVisible) {
    ColumnCoverage(r, firstVisible - 1, 0.0f, hp);
    // Whether a skipped column was crossed by both edges.
    const float lastLeft = Min(float(firstVisible - 1), std::floor(r.Lmax));
    if (r.dL > 0.0f && lastLeft >= float(xStart) && r.Rmin < lastLeft + 1.0f) bothEdges = true;
    x = firstVisible;
  }
  for (; x < xEnd; ++x) {
    const float fx = float(x);
    const float fx1 = float(x + 1);
    if (!bothEdges && fx > r.Lmax && fx1 < r.Rmin && x >= left) {
      // Past the left edge and short of the right one: whole columns, and
      // ColumnCoverage gives each the height and carries the height on.
      int32_t end = x + 1;
      while (end < xEnd && float(end + 1) < r.Rmin) ++end;
      run(x, end, height);
      hp = height;
      x = end - 1;
      continue;
    }
    float carry;
    float coverage = ColumnCoverage(r, x, hp, carry);
    if (bothEdges || (r.dL > 0.0f && fx <= r.Lmax && r.Rmin < fx1)) {
      coverage = BetweenEdges(r, fx, fx1);
      bothEdges = true;
    }
    if (x >= left) column(x, coverage, fx, fx1);
    hp = carry;
  }

  // The last, partial column under the right edge.
  if (x < xStart) x = xStart;
  if (float(x) < E && left <= x && x < right) {
    const float f = E - float(x);
    float coverage = r.dR < f ? (2.0f * f - r.dR) * height / 2.0f : hp * f / 2.0f;
    if (bothEdges || r.Lmax > float(x)) coverage = BetweenEdges(r, float(x), E);
    column(x, coverage, float(x), E);
  }
}

template <typename ColumnFn>
void WalkStrip(const StripPiece& s, int32_t left, int32_t right, ColumnFn&& column) {
  WalkStripRuns(s, left, right, column, [&](int32_t first, int32_t end, float coverage) {
    for (int32_t x = first; x < end; ++x) column(x, coverage, float(x), float(x + 1));
  });
}

// Swaps a piece's chains (and their sources) where NeedsSwap says so.
inline void Orient(StripPiece& p) {
  if (!NeedsSwap(p)) return;
  std::swap(p.leftTop, p.rightTop);
  std::swap(p.leftBottom, p.rightBottom);
  std::swap(p.sourceLeftTop, p.sourceRightTop);
  std::swap(p.sourceLeftBottom, p.sourceRightBottom);
}

// Copies a strip's pieces (at most kMaxPieces of them) into `out`, each
// oriented; answers how many.
inline int32_t OrientedPieces(const StripPiece* pieces, int32_t count, StripPiece* out) {
  const int32_t n = count < kMaxPieces ? count : kMaxPieces;
  for (int32_t i = 0; i < n; ++i) {
    out[i] = pieces[i];
    Orient(out[i]);
  }
  return n;
}

// The columns a strip's pieces walk at once: a chunk of the row.
constexpr int32_t kPieceChunk = 256;

// Walks the columns of a strip in oriented pieces (`count` of them, of
// `height` together) that lie in left..right - 1. A column's coverage is
// the sum of the pieces' shares of it, or the strip's height where every
// piece covers it whole. piece(i, slot, x, coverage, leftBoundary,
// rightBoundary) sees each column of piece i as WalkStrip gives it; then
// column(x, slot, coverage) gets each column that a piece covers, left to
// right. slot is x's place in the chunk of kPieceChunk columns being
// walked: piece and column calls for one column share it, and every slot
// in which piece saw a coverage above 0 is handed to column before the next
// chunk.
template <typename PieceFn, typename ColumnFn>
void WalkPieces(const StripPiece* pieces, int32_t count, float height, int32_t left, int32_t right,
                PieceFn&& piece, ColumnFn&& column) {
  float lo = pieces[0].leftTop, hi = pieces[0].leftTop;
  for (int32_t i = 0; i < count; ++i) {
    const StripPiece& p = pieces[i];
    lo = Min(lo, Min(Min(p.leftTop, p.leftBottom), Min(p.rightTop, p.rightBottom)));
    hi = Max(hi, Max(Max(p.leftTop, p.leftBottom), Max(p.rightTop, p.rightBottom)));
  }
  const int32_t first = FloorToInt(lo) > left ? FloorToInt(lo) : left;
  const int32_t end = CeilToInt(hi) < right ? CeilToInt(hi) : right;
  float sum[kPieceChunk];
  int32_t whole[kPieceChunk];
  for (int32_t from = first; from < end;) {
    const int32_t to = end - from > kPieceChunk ? from + kPieceChunk : end;
    for (int32_t k = 0; k < to - from; ++k) {
      sum[k] = 0.0f;
      whole[k] = 0;
    }
    for (int32_t i = 0; i < count; ++i) {
      const float full = pieces[i].height;
      WalkStrip(pieces[i], from, to, [&](int32_t x, float coverage, float xl, float xr) {
        const int32_t slot = x - from;
        sum[slot] += coverage;
        if (coverage == full) ++whole[slot];
        piece(i, slot, x, coverage, xl, xr);
      });
    }
    for (int32_t k = 0; k < to - from; ++k) {
      if (!(sum[k] > 0.0f)) continue;
      column(from + k, k, whole[k] == count ? height : Min(sum[k], height));
    }
    from = to;
  }
}

// Opacity times coverage, truncated, as the 16-bit coverage of one write.
inline uint16_t CoverageWeight(uint16_t opacity, float coverage) {
  const int32_t c = TruncToInt32(float(opacity) * coverage);
  return uint16_t(c < 0 ? 0 : (c > 65535 ? 65535 : c));
}

}  // namespace PolygonScan
