/*
 * Averages source pixels over the footprint of each destination pixel, given by two rows of 24.8
 * corner points. With all four corners inside, a pixel takes the mean of their bounding box; with
 * none inside it is transparent; a mixed one is clipped and its alpha falls with the uncovered
 * share. The line methods hand runs of pixels to a plain loop or to lane loops, which share
 * GetPixelArea and GetPixelEdge. Vertical extents are carried from pixel to pixel, and spans and
 * inside flags from row to row, so both orders matter.
 */
#include "FixedPixelArea.h"

#include <climits>
#include <cstring>

#include "MemoryMgr.h"
#include "Lanes128.h"
#include "PixelAreaLanes.h"

using PixelAreaSums::AddFullColumns;
using PixelAreaSums::AddRow;
using PixelAreaSums::AddWeighted;
using PixelAreaSums::ChannelDivider;

namespace {

inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t Min4(int32_t a, int32_t b, int32_t c, int32_t d) { return Min(Min(a, b), Min(c, d)); }
inline int32_t Max4(int32_t a, int32_t b, int32_t c, int32_t d) { return Max(Max(a, b), Max(c, d)); }

}  // namespace

const FormTable<bool> kAreaRows{"area resampler's rows", true, true, true};
const FormTable<bool> kAreaBoxes{"area resampler's boxes", true, true, false};

// A source pixel covered whole adds its value x 256 to the sum, and its area is 256 x 256 = 65536;
// the divider is built from that area and brings the sum back to the value. ScaleArea does the
// same with a kept divider.
Pix32 ScalePixel(const UPix128& sum, uint64_t area) {
  Pix32 out;
  const ChannelDivider divide(area);
  out.blue = divide(sum.c[0]);
  out.green = divide(sum.c[1]);
  out.red = divide(sum.c[2]);
  out.alpha = divide(sum.c[3]);
  return out;
}

// The object keeps scratch state between rows, so its four arrays have columns + 1 entries, one
// for each corner of a row. Callers have to test valid, which stays 0 when the column count is
// refused or an array could not be had.
FixedPixelArea::FixedPixelArea(const PixWorld& inSource, int32_t inLeft, int32_t inTop,
                               int32_t inRight, int32_t inBottom, int32_t inColumns,
                               const PixWorld& inDestination)
    : left(inLeft),
      top(inTop),
      right(inRight),
      bottom(inBottom),
      left24(inLeft * 256),
      top24(inTop * 256),
      right24(inRight * 256),
      bottom24(inBottom * 256),
      height24(bottom24 - top24),
      width24(right24 - left24),
      sourceWidth24(int32_t(int16_t(inSource.Box().right - inSource.Box().left)) * 256),
      farEdge24(0),
      source(inSource),
      destination(inDestination),
      width(inRight - inLeft),
      lastColumn(inRight - 1),
      halfWidth24((width * 256) / 2),
      hCentre24(((inLeft + inRight) * 256) / 2),
      height(inBottom - inTop),
      halfHeight24((height * 256) / 2),
      vCentre24(((inTop + inBottom) * 256) / 2),
      columns(inColumns),
      valid(0),
      insideFlags(nullptr),
      nextInsideFlags(nullptr),
      prevFirst(0),
      prevLast(0),
      leftEdgeVMax(0),
      leftEdgeVMin(0),
      spanMin(nullptr),
      spanMax(nullptr),
      sourceRow0(inSource.HasPixels() ? inSource.Row0() : nullptr),
      sourceRowStep(inSource.RowStep()) {
  // This threshold is read by the GetPixelEdge overload without spans, to find corners that lie a
  // whole turn to the right.
  farEdge24 = hCentre24 + sourceWidth24;
  if (columns < 0 || columns > 0x1FFFFFF) return;
  insideFlags = NewPtrArray<uint8_t>(columns + 1);
  nextInsideFlags = NewPtrArray<uint8_t>(columns + 1);
  spanMin = NewPtrArray<int32_t>(columns + 1);
  spanMax = NewPtrArray<int32_t>(columns + 1);
  // Arrays that were had stay in their members even when another failed; the destructor tests and
  // releases each one by itself.
  valid = insideFlags != nullptr && nextInsideFlags != nullptr && spanMin != nullptr &&
                  spanMax != nullptr
              ? 1
              : 0;
}

FixedPixelArea::~FixedPixelArea() {
  if (insideFlags != nullptr) DisposePtr(reinterpret_cast<Ptr>(insideFlags));
  if (nextInsideFlags != nullptr) DisposePtr(reinterpret_cast<Ptr>(nextInsideFlags));
  if (spanMin != nullptr) DisposePtr(reinterpret_cast<Ptr>(spanMin));
  if (spanMax != nullptr) DisposePtr(reinterpret_cast<Ptr>(spanMax));
}

// ---------------------------------------------------------------------------
// Rows

void FixedPixelArea::ResampleRun(const Fixed24Point* upper, const Fixed24Point* lower, Pix32* out,
                                 int32_t first, int32_t from, int32_t to, uint8_t* flags,
                                 const uint8_t* previousFlags, bool reuseSpans) {
  // The plain form of the row loop. The first pixel reads leftEdgeVMin and leftEdgeVMax as they
  // stand on entry, so they must already describe the left edge of column from.
  bool ulIn = false, llIn = false;
  for (int32_t c = from; c < to; ++c) {
    // The points and the output are indexed from first, while the flags and spans are indexed by
    // the column itself.
    const int32_t i = c - first;
    Fixed24Point ul = upper[i], ur = upper[i + 1], ll = lower[i], lr = lower[i + 1];
    if (c == from) {  // the first pixel of a run tests its left corners
      ulIn = Inside(ul);
      llIn = Inside(ll);
    }
    // The upper corners were the lower corners of the row before, so their flags can stand in for
    // a new test.
    const bool urIn = previousFlags != nullptr ? previousFlags[c + 1] != 0 : Inside(ur);
    const bool lrIn = Inside(lr);
    // The flag kept is that of the lower left corner, so the loop leaves the corner at index to
    // unwritten.
    flags[c] = llIn ? 1 : 0;
    const int32_t n = int32_t(ulIn) + int32_t(urIn) + int32_t(llIn) + int32_t(lrIn);
    if (n == 4) {
      int32_t v, h, boxHeight, boxWidth;
      // GetVSpan replaces the carried extent, so it must run exactly once for each pixel taken
      // here, in column order.
      GetVSpan(ur.v, lr.v, v, boxHeight);
      const int32_t lowMin = Min(ll.h, lr.h), lowMax = Max(ll.h, lr.h);
      // With reuseSpans, the entry still holds the lower edge of the pixel above, which is this
      // pixel's upper edge. It has to be read before the two stores below replace it.
      const int32_t upMin = reuseSpans ? spanMin[c] : Min(ul.h, ur.h);
      const int32_t upMax = reuseSpans ? spanMax[c] : Max(ul.h, ur.h);
      spanMin[c] = lowMin;
      spanMax[c] = lowMax;
      h = Min(lowMin, upMin);
      boxWidth = Max(lowMax, upMax) - h;
      AdjustSpan(h, boxWidth, v, boxHeight);
      GetPixelArea(h, boxWidth, v, boxHeight, out[i]);
    } else if (n == 0) {
      // The carried extent and the spans go stale here, which does no harm: the neighbours on the
      // right and below share two outside corners with this pixel, so they cannot take the
      // four-corner path, and the edge path works out its own extents.
      out[i] = Pix32::Transparent;
    } else {
      out[i] = GetPixelEdge(ul, ur, ll, lr, &spanMin[c], &spanMax[c]);
    }
    ulIn = urIn;  // carried to the pixel on the right
    llIn = lrIn;
  }
}

void FixedPixelArea::ResampleRowRun(const Fixed24Point* upper, const Fixed24Point* lower,
                                    Pix32* out, int32_t first, int32_t from, int32_t to,
                                    uint8_t* flags, const uint8_t* previousFlags,
                                    bool reuseSpans) {
  // A run of one pixel is not worth the level test. In a level run all upper corners share one v
  // and all lower corners another, so one vertical set-up serves the whole run.
  if (to - from >= 2 && LevelRun(upper, lower, first, from, to, previousFlags)) {
    const int32_t v0 = upper[from - first].v, v1 = lower[from - first].v;
    const int32_t vMin = Min(v0, v1), vMax = Max(v0, v1);
    int32_t v = vMin, height = vMax - vMin;
    AdjustAxis(v, height, bottom24);
    // The level loop handles boxes that touch at most two source rows. A box from 100 to 612
    // touches rows 0 to 2 and goes to the general loop instead.
    if (((v + height) >> 8) - (v >> 8) <= 1) {
      int32_t c = from;
      if (leftEdgeVMin != vMin || leftEdgeVMax != vMax) {
        // The first footprint's left edge is another's: its own extent.
        RowRunPixels(upper, lower, out, first, from, from + 1, flags, previousFlags, reuseSpans);
        c = from + 1;
      }
      LevelRunPixels(upper, lower, out, first, c, to, reuseSpans, vMin, vMax);
      // The level test has found each lower corner inside, so the flags for the next row are known
      // without testing them again.
      std::memset(flags + from, 1, size_t(to - from));
      // The last pixel's right edge spans the same two v values, so this leaves the state as the
      // general loop would.
      leftEdgeVMax = vMax;
      leftEdgeVMin = vMin;
      return;
    }
  }
  RowRunPixels(upper, lower, out, first, from, to, flags, previousFlags, reuseSpans);
}

namespace {
// The two source pixels of each of four boxes in a row (AreaColumnsBody.h):
// the pairs of columns from each first column, in pixel order.
inline void RowColumns(const Pix32* row, __m128i c0, int32_t, __m128i& first, __m128i& second) {
  alignas(16) int32_t c[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(c), c0);
  PixelAreaLanes::FourColumnPairs(row, c, first, second);
}
}  // namespace

#include "AreaColumnsBody.h"

// Tells whether the corners from column from to column to lie at one v in each row, and whether
// the row above agrees that they are inside. A false answer is harmless: it only sends the run to
// the general loop.
bool FixedPixelArea::LevelRun(const Fixed24Point* upper, const Fixed24Point* lower, int32_t first,
                              int32_t from, int32_t to, const uint8_t* previousFlags) const {
  // The limits are compared as unsigned below, where a negative one would turn into a huge value
  // and let every corner pass.
  if (right24 <= 0 || bottom24 <= 0) return false;
  const int32_t v0 = upper[from - first].v, v1 = lower[from - first].v;
  const uint32_t limitV = uint32_t(bottom24);
  // The unsigned comparison rejects negative v and v at or past the limit in one test.
  if (uint32_t(v0) >= limitV || uint32_t(v1) >= limitV) return false;
  const int32_t n = to - from + 1;
  const Fixed24Point* const u = upper + (from - first);
  const Fixed24Point* const d = lower + (from - first);
  bool level = form == LaneForm::kAVX2
                   ? PixelAreaLanes::LevelCornersAVX2(u, n, v0, right24) && PixelAreaLanes::LevelCornersAVX2(d, n, v1, right24)
                   : LevelCorners<Lanes128>(u, n, v0, right24) && LevelCorners<Lanes128>(d, n, v1, right24);
  // The general loop believes the flags rather than the upper points, so the level path is allowed
  // only where both say the same. Index from is left out because the loop tests that corner
  // itself.
  if (previousFlags != nullptr && level) {
    // Sixteen flags a vector: any zero fails.
    int32_t c = from + 1;
    const __m128i zero = _mm_setzero_si128();
    __m128i none = zero;
    // The vectors stop at index to, the last flag. For from = 0 and to = 20 one vector takes flags
    // 1..16 and the loop below takes 17..20.
    for (; c + 16 <= to + 1; c += 16)
      none = _mm_or_si128(none, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(previousFlags + c)), zero));
    level = _mm_movemask_epi8(none) == 0;
    for (; c <= to; ++c) level &= previousFlags[c] != 0;
  }
  return level;
}


// Resamples a run whose boxes share one vertical extent, so the row weights, row pointers and row
// tests are worked out once. It leaves the flags and the carried extent to ResampleRowRun.
bool FixedPixelArea::LevelRunPixels(const Fixed24Point* upper, const Fixed24Point* lower,
                                    Pix32* out, int32_t first, int32_t from, int32_t to,
                                    bool reuseSpans, int32_t vMin, int32_t vMax) {
  using namespace PixelAreaLanes;
  int32_t boxV = vMin, boxHeight = vMax - vMin;
  AdjustAxis(boxV, boxHeight, bottom24);
  const int32_t ev = boxV + boxHeight;
  const int32_t r0 = boxV >> 8, r1 = ev >> 8;
  if (r1 - r0 > 1) return false;
  // Row weights are in 1/256 of a source row. A box from 320 to 576 starts a quarter into row 1,
  // which gives 192 for row 1 and 64 for row 2. A box that ends on a boundary gives its second row
  // weight 0.
  const uint32_t wy0 = r0 == r1 ? uint32_t((ev & 255) - (boxV & 255)) : uint32_t(256 - (boxV & 255));
  const uint32_t wy1 = r0 == r1 ? 0 : uint32_t(ev & 255);
  const Pix32* const rowA = SourceRow(r0);
  const Pix32* const rowB = wy1 != 0 ? SourceRow(r1) : rowA;  // a row of weight 0 is not read
  // Boxes at most 256 high: a row of weight 256 is the only one; other
  // weights are below 256.
  const bool narrowRows = boxHeight <= 256;
  // A weight of 256 means the box starts on a row boundary and covers that row whole. It may still
  // reach into the next row, which is why the shortcuts also ask for narrowRows.
  const bool oneWholeRow = wy0 == 256;
  const bool wholeHeight = boxHeight == 256;
  // Boxes one source pixel high over two rows (neither weight 0 nor 256).
  const bool twoRowsWhole = wholeHeight && !oneWholeRow && wy1 != 0;
  const __m128i narrowA = NarrowRowWeight(wy0 & 255), narrowB = NarrowRowWeight(wy1 & 255);
  const __m128i weightA = RowWeight(wy0), weightB = RowWeight(wy1);
  const int32_t limitH = right24;
  int32_t* const lows = spanMin;
  int32_t* const highs = spanMax;
  // The height is fixed for the run, so the width alone identifies the area. No width is -1, so
  // the first pixel that needs the divider builds it.
  int32_t dividerWidth = -1;
  Divider divide;
  ColumnPlan plan;
  // Columns a group: eight in the AVX2 form (then four), four in the SSE2
  // form. Boxes of one source pixel's area over one row or two are summed
  // and divided a group at a time where every box of the group is one.
  const bool wide = form == LaneForm::kAVX2;
  const PixelAreaLanes::GroupRows rows{rowA,  rowB, source.Width(), wy0, wy1, twoRowsWhole,
                                       twoRowsWhole || (oneWholeRow && narrowRows), oneWholeRow && narrowRows};
  for (int32_t c = from; c < to;) {
    const int32_t group = wide && to - c >= 8 ? 8 : 4;
    const int32_t count = to - c < group ? to - c : group;
    if (count == group) {
      const Fixed24Point* const u = upper + (c - first);
      const Fixed24Point* const d = lower + (c - first);
      Pix32* const pixels = out + (c - first);
      // A group that returns true has written its pixels. Otherwise they are finished one at a
      // time below from the entries in plan, as the leftover columns of the run are.
      if (group == 8 ? LevelGroupAVX2(u, d, lows + c, highs + c, reuseSpans, limitH, rows, plan, pixels)
                     : LevelGroup<Lanes128>(u, d, lows + c, highs + c, reuseSpans, limitH, rows, plan, pixels)) {
        c += group;
        continue;
      }
    } else {
      for (int32_t k = 0; k < count; ++k) {
        const int32_t i = c + k - first;
        const int32_t lowMin = Min(lower[i].h, lower[i + 1].h);
        const int32_t lowMax = Max(lower[i].h, lower[i + 1].h);
        // As in ResampleRun, the old span is read before the new one is stored in its place.
        const int32_t upMin = reuseSpans ? lows[c + k] : Min(upper[i].h, upper[i + 1].h);
        const int32_t upMax = reuseSpans ? highs[c + k] : Max(upper[i].h, upper[i + 1].h);
        lows[c + k] = lowMin;
        highs[c + k] = lowMax;
        int32_t h = Min(lowMin, upMin);
        int32_t width = Max(lowMax, upMax) - h;
        AdjustAxis(h, width, limitH);
        const int32_t eh = h + width;
        plan.h[k] = h;
        plan.width[k] = width;
        plan.c0[k] = h >> 8;
        plan.c1[k] = eh >> 8;
        const bool same = plan.c0[k] == plan.c1[k];
        const int32_t w0 = same ? (eh & 255) - (h & 255) : 256 - (h & 255);
        const int32_t w1 = same ? 0 : eh & 255;
        // A second column of weight 0 may lie past the row's end, so the first column is read
        // twice instead.
        plan.cb[k] = w1 != 0 ? plan.c1[k] : plan.c0[k];
        // Both weights share one word, the first in the low half. A box from 320 to 576 packs 192
        // and 64; a box of exactly one column packs 256 and 0, which is why 256 alone can serve as
        // the test below.
        plan.weights[k] = uint32_t(w0) | (uint32_t(w1) << 16);
      }
    }
    for (int32_t k = 0; k < count; ++k) {
      Pix32& pixel = out[c + k - first];
      const int32_t width = plan.width[k], c0 = plan.c0[k];
      if (plan.c1[k] - c0 > 1) {
        // More than two columns do not fit one pair of pixels. The vertical extent passed on is
        // already widened, and GetPixelArea does not widen it again.
        GetPixelArea(plan.h[k], width, boxV, boxHeight, pixel);
        continue;
      }
      if (oneWholeRow && narrowRows && plan.weights[k] == 256) {
        pixel = rowA[c0];  // exactly one source pixel: its average is itself
        continue;
      }
      const int32_t cb = plan.cb[k];
      const __m128i w = PackedPairWeights(plan.weights[k]);
      const __m128i termsA = _mm_madd_epi16(PairLanes(rowA + c0, rowA + cb), w);
      __m128i sums;
      if (narrowRows && width <= 256) {
        if (oneWholeRow) {
          sums = termsA;  // (terms x 256) >> 8
        } else {
          sums = ScaleNarrowRow(termsA, narrowA);
          if (wy1 != 0) {
            const __m128i termsB = _mm_madd_epi16(PairLanes(rowB + c0, rowB + cb), w);
            sums = _mm_add_epi32(sums, ScaleNarrowRow(termsB, narrowB));
          }
        }
        // A box of 256 x 256 has the area of one source pixel whatever rows and columns it
        // straddles, so it is divided without a divider of its own.
        if (width == 256 && wholeHeight) {
          pixel = Pix32::FromValue(DivideWhole(sums));
          continue;
        }
      } else {
        sums = ScaleRow(termsA, weightA);
        if (wy1 != 0) {
          sums = _mm_add_epi32(sums, ScaleRow(_mm_madd_epi16(PairLanes(rowB + c0, rowB + cb), w), weightB));
        }
      }
      if (width != dividerWidth) {
        divide = Divider(uint32_t(width) * uint32_t(boxHeight));
        dividerWidth = width;
      }
      pixel = Pix32::FromValue(divide(sums));
    }
    c += count;
  }
  return true;
}

// The general lane loop: it gives ResampleRun's treatment of inside, outside and mixed pixels, but
// keeps the vertical set-up and the divider while neighbouring boxes repeat them.
void FixedPixelArea::RowRunPixels(const Fixed24Point* upper, const Fixed24Point* lower,
                                  Pix32* out, int32_t first, int32_t from, int32_t to,
                                  uint8_t* flags, const uint8_t* previousFlags, bool reuseSpans) {
  using PixelAreaLanes::PairLanes;
  using PixelAreaLanes::PairWeights;
  using PixelAreaLanes::RowSum;
  using PixelAreaLanes::RowWeight;
  if (from >= to) return;
  // Members the loop reads, in locals: the stores to the output, the flags
  // and the spans could otherwise alias them.
  const int32_t limitH = right24, limitV = bottom24;
  const char* const rows = sourceRow0;
  const ptrdiff_t rowStep = sourceRowStep;
  int32_t* const lows = spanMin;
  int32_t* const highs = spanMax;
  const auto inside = [limitH, limitV](const Fixed24Point& p) {
    return p.v >= 0 && p.v < limitV && p.h >= 0 && p.h < limitH;
  };
  // The carried extent lives in these locals during the loop. It has to be written back at the
  // end, and read again after each call that changes the members.
  int32_t edgeMin = leftEdgeVMin, edgeMax = leftEdgeVMax;
  // The vertical extent last set up: as the corners give it (key) and as
  // widened (box); for at most two rows, their pointers and weights.
  int32_t keyV = 0, keyHeight = -1;
  // A height from corners is never negative, so the starting key of -1 forces a set-up for the
  // first box.
  int32_t boxV = 0, boxHeight = 0;
  bool twoByTwoRows = false, secondRow = false, wholeRow = false;
  const Pix32* rowA = nullptr;
  const Pix32* rowB = nullptr;
  __m128i weightA = _mm_setzero_si128(), weightB = _mm_setzero_si128();
  uint32_t dividerArea = 65536;
  PixelAreaLanes::Divider divide(dividerArea);

  Fixed24Point ul = upper[from - first], ll = lower[from - first];
  bool ulIn = inside(ul), llIn = inside(ll);
  for (int32_t c = from; c < to; ++c) {
    const int32_t i = c - first;
    const Fixed24Point ur = upper[i + 1], lr = lower[i + 1];
    const bool urIn = previousFlags != nullptr ? previousFlags[c + 1] != 0 : inside(ur);
    const bool lrIn = inside(lr);
    flags[c] = llIn ? 1 : 0;
    if (ulIn && urIn && llIn && lrIn) {
      const int32_t rightMax = Max(ur.v, lr.v), rightMin = Min(ur.v, lr.v);
      const int32_t v = Min(edgeMin, rightMin);
      // The same steps as GetVSpan: the left extent is used first, then replaced by this pixel's
      // right edge.
      const int32_t height = Max(edgeMax, rightMax) - v;
      edgeMax = rightMax;
      edgeMin = rightMin;
      const int32_t lowMin = Min(ll.h, lr.h), lowMax = Max(ll.h, lr.h);
      const int32_t upMin = reuseSpans ? lows[c] : Min(ul.h, ur.h);
      const int32_t upMax = reuseSpans ? highs[c] : Max(ul.h, ur.h);
      lows[c] = lowMin;
      highs[c] = lowMax;
      int32_t h = Min(lowMin, upMin);
      int32_t width = Max(lowMax, upMax) - h;
      AdjustAxis(h, width, limitH);
      // The key is the extent before widening. Comparing against boxV and boxHeight would miss
      // repeats, because AdjustAxis changes them.
      if (v != keyV || height != keyHeight) {
        keyV = v;
        keyHeight = height;
        boxV = v;
        boxHeight = height;
        AdjustAxis(boxV, boxHeight, limitV);
        const int32_t ev = boxV + boxHeight;
        const int32_t r0 = boxV >> 8, r1 = ev >> 8;
        twoByTwoRows = r1 - r0 <= 1;
        if (twoByTwoRows) {
          const uint32_t wy0 =
              r0 == r1 ? uint32_t((ev & 255) - (boxV & 255)) : uint32_t(256 - (boxV & 255));
          const uint32_t wy1 = r0 == r1 ? 0 : uint32_t(ev & 255);
          rowA = reinterpret_cast<const Pix32*>(rows + rowStep * r0);
          rowB = reinterpret_cast<const Pix32*>(rows + rowStep * r1);
          weightA = RowWeight(wy0);
          weightB = RowWeight(wy1);
          secondRow = wy1 != 0;  // a row of weight 0 is not read
          wholeRow = wy0 == 256 && wy1 == 0;
        }
      }
      const int32_t eh = h + width;
      const int32_t c0 = h >> 8, c1 = eh >> 8;
      // Boxes over more than two rows or columns go to the general sum; rowA, rowB and their
      // weights are not set for too many rows.
      if (!twoByTwoRows || c1 - c0 > 1) {
        GetPixelArea(h, width, boxV, boxHeight, out[i]);
      } else if (wholeRow && (h & 255) == 0 && width == 256) {
        out[i] = rowA[c0];  // exactly one source pixel: its average is itself
      } else {
        const uint32_t wx0 =
            c0 == c1 ? uint32_t((eh & 255) - (h & 255)) : uint32_t(256 - (h & 255));
        const uint32_t wx1 = c0 == c1 ? 0 : uint32_t(eh & 255);
        const int32_t cb = wx1 != 0 ? c1 : c0;  // a column of weight 0 is not read
        const __m128i w = PairWeights(wx0, wx1);
        __m128i sums = RowSum(PairLanes(rowA + c0, rowA + cb), w, weightA);
        if (secondRow) sums = _mm_add_epi32(sums, RowSum(PairLanes(rowB + c0, rowB + cb), w, weightB));
        const uint32_t area = uint32_t(width) * uint32_t(boxHeight);
        // Neighbouring boxes often share an area, and the divider is rebuilt only when it changes.
        if (area != dividerArea) {
          divide = PixelAreaLanes::Divider(area);
          dividerArea = area;
        }
        out[i] = Pix32::FromValue(divide(sums));
      }
    } else if (!ulIn && !urIn && !llIn && !lrIn) {
      out[i] = Pix32::Transparent;
    } else {
      // The overload that fills in the spans takes its corners by non-const reference, so copies
      // are passed and the points carried to the next pixel stay as they are.
      Fixed24Point a = ul, b = ur, d = ll, e = lr;
      out[i] = GetPixelEdge(a, b, d, e, &lows[c], &highs[c]);
      // GetPixelEdge stores the right edge in the members, so the locals have to follow or the
      // next inside pixel would use an older extent.
      edgeMax = leftEdgeVMax;
      edgeMin = leftEdgeVMin;
    }
    ul = ur;  // carried to the pixel on the right
    ll = lr;
    ulIn = urIn;
    llIn = lrIn;
  }
  // ResampleRowRun compares these members with the next level run's extent, so they must describe
  // the last edge handled here.
  leftEdgeVMax = edgeMax;
  leftEdgeVMin = edgeMin;
}

void FixedPixelArea::ResampleFirstLine(Fixed24Point* upper, Fixed24Point* lower, Pix32* out,
                                       int32_t, int32_t first, int32_t last) {
  // Differs from ResampleLine only in the false given to DriveRow. The inside state of the lower
  // corner at last goes along because the loops store flags for lower left corners, which leaves
  // that one out.
  DriveRow(upper, lower, first, last, false, Inside(lower[last - first]),
           [&](int32_t from, int32_t to, uint8_t* flags, const uint8_t* previous, bool shared) {
             if (form == LaneForm::kPlain) {
               ResampleRun(upper, lower, out, first, from, to, flags, previous, shared);
             } else {
               ResampleRowRun(upper, lower, out, first, from, to, flags, previous, shared);
             }
           });
}

void FixedPixelArea::ResampleLine(Fixed24Point* upper, Fixed24Point* lower, Pix32* out, int32_t,
                                  int32_t first, int32_t last) {
  // The true tells DriveRow that a row came before. The flags and spans from that row are
  // meaningful only if its lower corners are this row's upper corners.
  DriveRow(upper, lower, first, last, true, Inside(lower[last - first]),
           [&](int32_t from, int32_t to, uint8_t* flags, const uint8_t* previous, bool shared) {
             if (form == LaneForm::kPlain) {
               ResampleRun(upper, lower, out, first, from, to, flags, previous, shared);
             } else {
               ResampleRowRun(upper, lower, out, first, from, to, flags, previous, shared);
             }
           });
}

// ---------------------------------------------------------------------------
// Boxes

void FixedPixelArea::AdjustSpan(int32_t& h, int32_t& boxWidth, int32_t& v,
                                int32_t& boxHeight) const {
  AdjustAxis(h, boxWidth, right24);
  AdjustAxis(v, boxHeight, bottom24);
}

// Widens a span shorter than one source pixel to about 256, half on each side, as far as it stays
// within 0 and limit. A start of 100 and a size of 56 give half = 100 and become 0 and 256.
void FixedPixelArea::AdjustAxis(int32_t& start, int32_t& size, int32_t limit) {
  if (size >= 256) return;
  // An odd shortfall loses its last unit: a size of 101 gives half = 77 and ends at 255.
  const int32_t half = (256 - size) >> 1;
  if (start >= half) {
    start -= half;
    size += half;
  }
  // The end must stay strictly below limit, so that its column or row exists. With limit 1024, a
  // start of 924 and a size of 56 grow only backward, to 824 and 156; such a box stays narrower
  // than a pixel.
  if (start + size + half < limit) size += half;
}

// Joins the carried left edge with this right edge, then makes the right edge the next pixel's
// left. With 100..300 carried and a right edge of 200..400, the box is 100 with a height of 300,
// and 200..400 is carried on.
void FixedPixelArea::GetVSpan(int32_t upperV, int32_t lowerV, int32_t& v, int32_t& boxHeight) {
  const int32_t rightMax = Max(upperV, lowerV), rightMin = Min(upperV, lowerV);
  v = Min(leftEdgeVMin, rightMin);
  boxHeight = Max(leftEdgeVMax, rightMax) - v;
  leftEdgeVMax = rightMax;
  leftEdgeVMin = rightMin;
}

namespace {
// The coverage-weighted run [h, h + width) of a row: its part-covered end
// columns weighed, the whole columns between added by full(from, to).
template <typename Full>
inline void Segment(const Pix32* row, int32_t h, int32_t runWidth, UPix128& sum, Full full) {
  // A run from 320 to 960 weighs column 1 by 192, column 2 by 256 and column 3 by 192, together
  // its width of 640.
  const int32_t eh = h + runWidth;
  const int32_t c0 = h >> 8, c1 = eh >> 8;
  if (c0 == c1) {
    const int32_t w = (eh & 255) - (h & 255);
    // A run of no width has weight 0 here and adds nothing.
    if (w > 0) AddWeighted(sum, row[c0], uint32_t(w));
    return;
  }
  AddWeighted(sum, row[c0], uint32_t(256 - (h & 255)));
  if (c1 - c0 > 1) full(c0 + 1, c1 - 1);
  // A run ending on a column boundary has nothing of column c1, which may be past the row's end,
  // so it is not read.
  if ((eh & 255) != 0) AddWeighted(sum, row[c1], uint32_t(eh & 255));
}
}  // namespace

void FixedPixelArea::PixelSegment(const Pix32* row, int32_t h, int32_t runWidth,
                                  UPix128& sum) const {
  Segment(row, h, runWidth, sum, [&](int32_t from, int32_t to) { AddFullColumns(sum, row, from, to); });
}

UPix128 FixedPixelArea::PixelSegmentEdge(const Pix32* row, int32_t h, int32_t runWidth) const {
  UPix128 sum;
  const int32_t eh = h + runWidth;
  const int32_t ch = h >> 8, ce = eh >> 8;
  // Columns outside left..lastColumn are dropped without changing the weights of the others. The
  // missing share is made up in ScaleEdge, which divides colour by the inside area.
  const int32_t from = Max(left, ch), to = Min(lastColumn, ce);
  for (int32_t c = from; c <= to; ++c) {
    int32_t w = 256;
    if (c == ch) w -= h & 255;
    // In a run within one column both cuts apply. From 320 to 400 the weight is 256 - 64 - 112 =
    // 80, the run's width.
    if (c == ce) w -= 256 - (eh & 255);
    if (w > 0) AddWeighted(sum, row[c], uint32_t(w));
  }
  return sum;
}

bool FixedPixelArea::AddRunSums(UPix128& sum, int32_t r, int32_t from, int32_t to) const {
  uint32_t run[4];
  // False means that nothing was added to sum, so the caller is free to add the columns another
  // way.
  if (!rowSums->RunSums(r, from, to, run)) return false;
  // Whole columns weigh 256 each, hence the shift by 8, done in 64 bits so that long runs do not
  // overflow.
  for (int k = 0; k < 4; ++k) sum.c[k] += uint64_t(run[k]) << 8;
  return true;
}

Pix32 FixedPixelArea::LaneBox(int32_t h, int32_t boxWidth, int32_t v, int32_t boxHeight) const {
  // GetPixelArea's sums: each row's columns weighed (the first and the last
  // less their uncovered parts; one of weight 0 is not read), the row's sum
  // times its weight >> 8 (the weight of a whole row is 256, which leaves
  // it as it is), the rows added; then ScalePixel's division. A row's sum is
  // at most 255 x 256 x 256 columns and the box's at most 255 x 256 x 256
  // cells, below 2^24: exact in 32-bit lanes, and within the lanes'
  // division.
  using namespace PixelAreaLanes;
  const int32_t eh = h + boxWidth, ev = v + boxHeight;
  const int32_t c0 = h >> 8, c1 = eh >> 8, r0 = v >> 8, r1 = ev >> 8;
  const auto weight = [](int32_t i, int32_t first, int32_t last, int32_t start, int32_t end) {
    int32_t w = 256;
    if (i == first) w -= start & 255;
    if (i == last) w -= 256 - (end & 255);
    return w;
  };
  // The last column read: one of weight 0 is not; a box of no width reads
  // none.
  const int32_t cLast = c1 == c0 ? (weight(c0, c0, c1, h, eh) > 0 ? c0 : c0 - 1) : (eh & 255) != 0 ? c1 : c1 - 1;
  // The columns' weights, the same in every row: two neighbours a vector,
  // an odd last column with the weight 0 of no neighbour.
  const int32_t columns = cLast - c0 + 1, pairs = columns >> 1;
  // Two columns share a vector, and the extra place covers an odd last column.
  __m128i weights[kLaneBoxCells / 2 + 1];
  for (int32_t k = 0; k < (columns + 1) >> 1; ++k) {
    const int32_t c = c0 + 2 * k;
    weights[k] = PairWeights(uint32_t(weight(c, c0, c1, h, eh)), c + 1 <= cLast ? uint32_t(weight(c + 1, c0, c1, h, eh)) : 0);
  }
  const __m128i zero = _mm_setzero_si128();
  __m128i total = zero;
  // With no columns to read, the rows are skipped and the total stays 0.
  for (int32_t r = r0; r <= r1 && columns > 0; ++r) {
    const int32_t wy = weight(r, r0, r1, v, ev);
    if (wy <= 0) continue;
    const Pix32* const row = SourceRow(r) + c0;
    __m128i terms = zero;
    for (int32_t k = 0; k < pairs; ++k) {
      // Two neighbouring pixels, their channels interleaved as PairLanes
      // lays them out.
      const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 2 * k));
      const __m128i lanes = _mm_unpacklo_epi8(_mm_unpacklo_epi8(two, _mm_srli_si128(two, 4)), zero);
      terms = _mm_add_epi32(terms, _mm_madd_epi16(lanes, weights[k]));
    }
    // The odd last pixel is paired with itself, its copy at weight 0, so that no pixel beyond the
    // box is read.
    if (columns & 1) terms = _mm_add_epi32(terms, _mm_madd_epi16(PairLanes(row + columns - 1, row + columns - 1), weights[pairs]));
    total = _mm_add_epi32(total, ScaleRow(terms, RowWeight(uint32_t(wy))));
  }
  return Pix32::FromValue(LaneDivider(uint32_t(boxWidth) * uint32_t(boxHeight))(total));
}

// The reference is to a member that the next call with another area overwrites, so it has to be
// used at once. As this const method writes members, one object must not be used by two threads at
// a time.
const PixelAreaLanes::Divider& FixedPixelArea::LaneDivider(uint32_t area) const {
  if (area != mLaneArea) {
    mLaneDivider = PixelAreaLanes::Divider(area);
    mLaneArea = area;
  }
  return mLaneDivider;
}

void FixedPixelArea::PixelSegmentRuns(int32_t r, int32_t h, int32_t runWidth, UPix128& sum) const {
  // The row number is passed along with the pixels because AddFullRun looks up whole columns by
  // row.
  Segment(SourceRow(r), h, runWidth, sum, [&](int32_t from, int32_t to) { AddFullRun(sum, r, from, to); });
}

UPix128 FixedPixelArea::PixelSegmentEdgeRuns(int32_t r, int32_t h, int32_t runWidth) const {
  // PixelSegmentEdge's weights: 256 less the uncovered part of the first
  // column ch and of the last column ce, which only those two can have.
  UPix128 sum;
  const int32_t eh = h + runWidth;
  const int32_t ch = h >> 8, ce = eh >> 8;
  int32_t from = Max(left, ch), to = Min(lastColumn, ce);
  if (from > to) return sum;
  const Pix32* const row = SourceRow(r);
  // When clipping has moved from past ch, the first column left is covered whole and belongs to
  // the run below.
  if (from == ch) {
    int32_t w = 256 - (h & 255);
    if (ch == ce) w -= 256 - (eh & 255);
    if (w > 0) AddWeighted(sum, row[from], uint32_t(w));
    ++from;
  }
  // When one column is both first and last it has been counted above, and from is now past to, so
  // this test keeps it from being added twice.
  if (to == ce && to >= from) {
    if ((eh & 255) != 0) AddWeighted(sum, row[to], uint32_t(eh & 255));
    --to;
  }
  if (from <= to) AddFullRun(sum, r, from, to);
  return sum;
}

// Averages a box that lies wholly inside the source; the callers widen it first where it needs
// that. Small boxes take shorter ways to the same sums, chosen by how many rows and columns they
// touch.
void FixedPixelArea::GetPixelArea(int32_t h, int32_t boxWidth, int32_t v, int32_t boxHeight,
                                  Pix32& out) const {
  const int32_t eh = h + boxWidth, ev = v + boxHeight;
  const int32_t c0 = h >> 8, c1 = eh >> 8, r0 = v >> 8, r1 = ev >> 8;
  if (c1 - c0 <= 1 && r1 - r0 <= 1) {
    // At most two columns of at most two rows, the common case from
    // magnification 1 up: the same sums in 32 bits, without the loops.
    const uint32_t wx0 = c0 == c1 ? uint32_t((eh & 255) - (h & 255)) : uint32_t(256 - (h & 255));
    const uint32_t wx1 = c0 == c1 ? 0 : uint32_t(eh & 255);
    const uint32_t wy0 = r0 == r1 ? uint32_t((ev & 255) - (v & 255)) : uint32_t(256 - (v & 255));
    const uint32_t wy1 = r0 == r1 ? 0 : uint32_t(ev & 255);
    // A first weight of 0 means a box without width or height. The scalar sums below then read no
    // pixel for it, which the lanes would.
    if (form != LaneForm::kPlain && wx0 != 0 && wy0 != 0) {
      // The same sums and division in lanes (the pixels the scalar sums
      // read, no others); a box of exactly one source pixel is that pixel.
      using namespace PixelAreaLanes;
      const Pix32* const rowA = SourceRow(r0);
      if (wx0 == 256 && wy0 == 256 && wx1 == 0 && wy1 == 0) {
        out = rowA[c0];
        return;
      }
      const int32_t cb = wx1 != 0 ? c1 : c0;
      const __m128i w = PairWeights(wx0, wx1);
      __m128i sums = RowSum(PairLanes(rowA + c0, rowA + cb), w, RowWeight(wy0));
      if (wy1 != 0) {
        const Pix32* const rowB = SourceRow(r1);
        sums = _mm_add_epi32(sums, RowSum(PairLanes(rowB + c0, rowB + cb), w, RowWeight(wy1)));
      }
      out = Pix32::FromValue(LaneDivider(uint32_t(boxWidth) * uint32_t(boxHeight))(sums));
      return;
    }
    UPix128 sum;
    auto addRow = [&](int32_t r, uint32_t wy) {
      const Pix32* row = SourceRow(r);
      uint32_t b = 0, g = 0, red = 0, a = 0;
      if (wx0 != 0) {
        const Pix32 p = row[c0];
        b = p.blue * wx0;
        g = p.green * wx0;
        red = p.red * wx0;
        a = p.alpha * wx0;
      }
      if (wx1 != 0) {
        const Pix32 p = row[c1];
        b += p.blue * wx1;
        g += p.green * wx1;
        red += p.red * wx1;
        a += p.alpha * wx1;
      }
      // Each row is shifted before it is added, as the lane code does it too; shifting the total
      // instead could round differently. Two column weights total at most 511, so a product stays
      // within 255 x 511 x 256 and fits in 32 bits.
      sum.c[0] += (b * wy) >> 8;
      sum.c[1] += (g * wy) >> 8;
      sum.c[2] += (red * wy) >> 8;
      sum.c[3] += (a * wy) >> 8;
    };
    if (wy0 != 0) addRow(r0, wy0);
    if (wy1 != 0) addRow(r1, wy1);
    out = ScaleArea(sum, uint64_t(uint32_t(boxWidth)) * uint32_t(boxHeight));
    return;
  }
  // LaneBox keeps its sums in 32 bits and its weights in a fixed array, so the number of cells is
  // limited here.
  if (boxForm != LaneForm::kPlain && (c1 - c0 + 1) * (r1 - r0 + 1) <= kLaneBoxCells && c1 - c0 < kLaneBoxCells &&
      r1 - r0 < kLaneBoxCells) {
    out = LaneBox(h, boxWidth, v, boxHeight);
    return;
  }
  const UPix128 sum = SumRows(v, boxHeight, [&](int32_t r) {
    UPix128 row;
    if (boxForm == LaneForm::kPlain) {
      PixelSegment(SourceRow(r), h, boxWidth, row);
    } else {
      PixelSegmentRuns(r, h, boxWidth, row);
    }
    return row;
  });
  out = ScaleArea(sum, uint64_t(uint32_t(boxWidth)) * uint32_t(boxHeight));
}

Pix32 FixedPixelArea::ScaleArea(const UPix128& sum, uint64_t area) const {
  // Keeps the divider of the last area, since neighbouring boxes often repeat it; like
  // LaneDivider, this writes members from a const method.
  if (area != mDividerArea) {
    mDivider = ChannelDivider(area);
    mDividerArea = area;
  }
  Pix32 out;
  out.blue = mDivider(sum.c[0]);
  out.green = mDivider(sum.c[1]);
  out.red = mDivider(sum.c[2]);
  out.alpha = mDivider(sum.c[3]);
  return out;
}

// Colour is divided by the part inside and alpha by the whole box. With half of a 256 x 256 box
// inside an opaque white source, the colour stays white while alpha drops to about half.
Pix32 FixedPixelArea::ScaleEdge(const UPix128& sum, int32_t boxWidth, int32_t boxHeight,
                                uint64_t insideArea) {
  Pix32 out;
  if (boxWidth < 65536 && boxHeight < 65536) {
    const ChannelDivider colour(insideArea);
    out.blue = colour(sum.c[0]);
    out.green = colour(sum.c[1]);
    out.red = colour(sum.c[2]);
    out.alpha = ChannelDivider(uint64_t(uint32_t(boxWidth)) * uint32_t(boxHeight))(sum.c[3]);
    return out;
  }
  // Footprints of 256 pixels or more.
  uint64_t d = (((insideArea >> 8) * 255) >> 8);
  // An inside area below 512 makes d 0, which a very long, thin box can reach.
  if (d == 0) d = 1;
  uint8_t* colour[3] = {&out.blue, &out.green, &out.red};
  for (int k = 0; k < 3; ++k) {
    // Dividing by 255/256 of the scaled area gives value x 256 / 255, so a full 255 comes out as
    // 256 and has to be held.
    const uint64_t c = sum.c[k] / d;
    *colour[k] = c > 255 ? 255 : uint8_t(c);
  }
  double whole = double(boxHeight) * double(boxWidth) * 255.0 / 65536.0;
  if (!(whole > 0.0)) whole = 1.0;
  const double a = double(sum.c[3]) / whole;
  out.alpha = a >= 255.0 ? 255 : uint8_t(a);
  return out;
}

Pix32 FixedPixelArea::GetPixelAreaEdge(int32_t h, int32_t boxWidth, int32_t v, int32_t boxHeight,
                                       uint64_t insideArea) const {
  // Unlike inside boxes, this box is not widened: insideArea was taken from the same extents and
  // has to match the pixels summed.
  const UPix128 sum = SumRowsClipped(v, boxHeight, [&](int32_t r) {
    return boxForm == LaneForm::kPlain ? PixelSegmentEdge(SourceRow(r), h, boxWidth)
                                       : PixelSegmentEdgeRuns(r, h, boxWidth);
  });
  return ScaleEdge(sum, boxWidth, boxHeight, insideArea);
}

uint64_t FixedPixelArea::ClippedArea(int32_t hStart, int32_t hEnd, int32_t vStart,
                                     int32_t vEnd) const {
  const int32_t w = Min(hEnd, right24) - Max(hStart, left24);
  const int32_t h = Min(vEnd, bottom24) - Max(vStart, top24);
  if (w <= 0 || h <= 0) return 0;
  // The product is formed in 64 bits, since two sides of 256 pixels already give 65536 x 65536,
  // one more than 32 bits can hold.
  return uint64_t(uint32_t(w)) * uint32_t(h);
}

Pix32 FixedPixelArea::GetPixelEdge(Fixed24Point& ul, Fixed24Point& ur, Fixed24Point& ll,
                                   Fixed24Point& lr, int32_t* spanLow, int32_t* spanHigh) {
  // The right edge is stored before any return, because the next pixel may need it even if this
  // one turns out transparent. This pixel's own left edge comes from its corners, as the carried
  // one can be stale after a transparent pixel.
  leftEdgeVMax = Max(lr.v, ur.v);
  leftEdgeVMin = Min(lr.v, ur.v);
  const int32_t vStart = Min(Min(ll.v, ul.v), leftEdgeVMin);
  const int32_t vEnd = Max(Max(ll.v, ul.v), leftEdgeVMax);
  *spanLow = Min(ll.h, lr.h);
  *spanHigh = Max(ll.h, lr.h);
  const int32_t hStart = Min(Min(*spanLow, ul.h), ur.h);
  const int32_t hEnd = Max(Max(*spanHigh, ul.h), ur.h);
  // Corners can all miss the area's sides while the bounding box still overlaps it, or the
  // reverse, so the overlap itself decides whether there is anything to average.
  const uint64_t insideArea = ClippedArea(hStart, hEnd, vStart, vEnd);
  if (insideArea == 0) return Pix32::Transparent;
  return GetPixelAreaEdge(hStart, hEnd - hStart, vStart, vEnd - vStart, insideArea);
}

Pix32 FixedPixelArea::GetPixelEdge(const Fixed24Point& ul, const Fixed24Point& ur,
                                   const Fixed24Point& ll, const Fixed24Point& lr) {
  leftEdgeVMax = Max(lr.v, ur.v);
  leftEdgeVMin = Min(lr.v, ur.v);
  const int32_t vStart = Min(Min(ll.v, ul.v), leftEdgeVMin);
  const int32_t vEnd = Max(Max(ll.v, ul.v), leftEdgeVMax);
  // The corners are copied because the adjustment below must not reach the caller's points.
  int32_t hs[4] = {ul.h, ur.h, ll.h, lr.h};
  int32_t hStart = Min4(hs[0], hs[1], hs[2], hs[3]);
  int32_t hEnd = Max4(hs[0], hs[1], hs[2], hs[3]);
  // A footprint wider than the whole area is taken as split across a seam. With left 0, right 100
  // and a source 100 wide, width24 is 25600 and farEdge24 is 38400: corners at 51000 and 100 are
  // too far apart, so 51000 becomes -200 and the box shrinks to -200..100.
  if (hEnd - hStart > width24) {
    for (int32_t& h : hs) {
      if (h >= farEdge24) h -= 2 * width24;
    }
    hStart = Min4(hs[0], hs[1], hs[2], hs[3]);
    hEnd = Max4(hs[0], hs[1], hs[2], hs[3]);
  }
  const uint64_t insideArea = ClippedArea(hStart, hEnd, vStart, vEnd);
  if (insideArea == 0) return Pix32::Transparent;
  return GetPixelAreaEdge(hStart, hEnd - hStart, vStart, vEnd - vStart, insideArea);
}
