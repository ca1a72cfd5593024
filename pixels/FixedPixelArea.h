// Area resampling in integers: a destination pixel is the coverage-weighted
// average of the source pixels under the axis-aligned box of its footprint,
// the quadrilateral between four neighbouring corners of a grid of 24.8
// source positions. A destination row is given by the corners on its upper
// and its lower edge. Footprints partly outside the source average the part
// inside and lose alpha by the outside fraction; wholly outside ones are
// transparent.
//
// One resampler serves one band of rows from top to bottom on one thread:
// ResampleFirstLine for the first row, ResampleLine for each next row, which
// reuses the inside flags and lower-edge spans the row above left behind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "AreaRowSums.h"
#include "LaneForms.h"
#include "PixWorld.h"
#include "PixelAreaLanes.h"
#include "Vectors.h"

// Channel sums in the order blue, green, red, alpha. 64-bit, so that no
// footprint, however large, overflows them.
struct UPix128 {
  uint64_t c[4] = {0, 0, 0, 0};
};

namespace PixelAreaSums {
inline void AddWeighted(UPix128& sum, const Pix32& p, uint32_t w) {
  sum.c[0] += uint64_t(p.blue) * w;
  sum.c[1] += uint64_t(p.green) * w;
  sum.c[2] += uint64_t(p.red) * w;
  sum.c[3] += uint64_t(p.alpha) * w;
}

// sum += (row x weight) >> 8, per channel.
inline void AddRow(UPix128& sum, const UPix128& row, uint32_t w) {
  for (int k = 0; k < 4; ++k) sum.c[k] += (row.c[k] * w) >> 8;
}

// Full-weight columns [from, to] of a row, weighted by 256 once. The pixels
// are summed two channels at a time in 16-bit lanes of one 32-bit word
// (blue and red, green and alpha), emptied into the channel sums every 256
// pixels before a lane can overflow.
inline void AddFullColumns(UPix128& sum, const Pix32* row, int32_t from, int32_t to) {
  const uint32_t* p = reinterpret_cast<const uint32_t*>(row);
  uint64_t b = 0, g = 0, r = 0, a = 0;
  int32_t c = from;
  while (c <= to) {
    const int32_t end = to - c < 255 ? to : c + 255;
    uint32_t blueRed = 0, greenAlpha = 0;
    for (; c <= end; ++c) {
      const uint32_t v = p[c];
      blueRed += v & 0x00FF00FFu;
      greenAlpha += (v >> 8) & 0x00FF00FFu;
    }
    b += blueRed & 0xFFFFu;
    r += blueRed >> 16;
    g += greenAlpha & 0xFFFFu;
    a += greenAlpha >> 16;
  }
  sum.c[0] += b << 8;
  sum.c[1] += g << 8;
  sum.c[2] += r << 8;
  sum.c[3] += a << 8;
}

// Divides channel sums by an area with ScalePixel's rule: below 2^24 the sum
// shifted up by 8 over (area x 255) >> 8, from 2^24 on the sum over
// ((area >> 8) x 255) >> 8, held at 255. The quotient comes from one
// reciprocal per area, corrected to the exact integer quotient, instead of a
// 64-bit division per channel.
class ChannelDivider {
 public:
  explicit ChannelDivider(uint64_t area) {
    const uint64_t a = area < 2 ? 2 : area;
    if (a < (uint64_t(1) << 24)) {
      mDivisor = (a * 255) >> 8;
      mShift = 8;
    } else {
      mDivisor = ((a >> 8) * 255) >> 8;
      mShift = 0;
    }
    mLimit = mDivisor * 255;
    mInverse = 1.0 / double(mDivisor);
    // Below 2^24 the shifted sum under the limit is below 2^32, and so is
    // the divisor: the high half of its product with floor(2^64 / divisor)
    // + 1 is the exact quotient (the error stays under 2^-32 < 1 / divisor).
    mMagic = mShift == 8 && mDivisor >= 2 ? ~uint64_t(0) / mDivisor + 1 : 0;
  }
  uint8_t operator()(uint64_t sum) const {
    const uint64_t n = sum << mShift;
    if (n >= mLimit) return 255;  // the quotient is 255 or more
    if (mMagic != 0) {
      // The high half of n x magic from two 32 x 32-bit products (n < 2^32;
      // no 128-bit type on 32-bit builds).
      const uint64_t high = n * (mMagic >> 32) + ((n * (mMagic & 0xFFFFFFFFu)) >> 32);
      return uint8_t(high >> 32);
    }
    // n < 255 x divisor < 2^53: exact in a double, and the estimate is
    // within one of the quotient.
    // (Signed conversions: one instruction each way.)
    uint64_t q = uint64_t(int64_t(double(int64_t(n)) * mInverse));
    if (q * mDivisor > n) {
      --q;
    } else if ((q + 1) * mDivisor <= n) {
      ++q;
    }
    return uint8_t(q);
  }

 private:
  uint64_t mDivisor;
  uint64_t mLimit;
  double mInverse;
  uint64_t mMagic;  // 0: divide through the reciprocal
  int mShift;
};

}  // namespace PixelAreaSums

// Divides channel sums by an area in 1/65536 pixel (at least 2) as 255/256
// of it: a whole-pixel average of one colour comes back exactly, other
// averages round slightly up; each channel is held at 255.
Pix32 ScalePixel(const UPix128& sum, uint64_t area);

// The forms of the area resampler's rows: plain, each pixel through the
// per-pixel path with its box summed in scalars (the reference); SSE2, the
// row path (level runs, one vertical set-up) with the boxes of at most two
// columns and rows summed in lanes. Both give the same bytes and leave the
// same flags and spans.
extern const FormTable<bool> kAreaRows;

// The forms of the sums of boxes larger than two pixels across or down
// (GetPixelArea, GetPixelAreaEdge and the sphere's and cylinder's wrapped
// boxes): plain, every column of a row weighed in turn (PixelSegment,
// PixelSegmentEdge; the reference); SSE2, a box inside the source of at
// most 256 source pixels summed and divided in lanes (LaneBox), any other
// box row by row with a row's two part-covered end columns weighed and the
// whole columns between summed at once, long runs through the pass's
// running row sums (AreaRowSums) when it has them. Both give the same sums,
// so the same bytes.
extern const FormTable<bool> kAreaBoxes;

class FixedPixelArea {
 public:
  // The source limits [left, right) x [top, bottom) in whole pixels; rows of
  // `columns` destination pixels. `valid` is 0 when the work arrays could not
  // be allocated.
  FixedPixelArea(const PixWorld& source, int32_t left, int32_t top, int32_t right, int32_t bottom,
                 int32_t columns, const PixWorld& destination);
  ~FixedPixelArea();
  FixedPixelArea(const FixedPixelArea&) = delete;
  FixedPixelArea& operator=(const FixedPixelArea&) = delete;

  // Writes out[0 .. last - first - 1], the pixels of columns first .. last - 1,
  // from the corners upper[0 .. last - first] and lower[0 .. last - first].
  void ResampleFirstLine(Fixed24Point* upper, Fixed24Point* lower, Pix32* out, int32_t line,
                         int32_t first, int32_t last);
  // The same for the next row of the band: upper must be the previous call's
  // lower row.
  void ResampleLine(Fixed24Point* upper, Fixed24Point* lower, Pix32* out, int32_t line,
                    int32_t first, int32_t last);

  // Area average of a box that lies inside the source.
  void GetPixelArea(int32_t h, int32_t width, int32_t v, int32_t height, Pix32& out) const;
  // Area average of a box clipped to the limits; insideArea is the area of
  // the clipped box in 1/65536 pixel.
  Pix32 GetPixelAreaEdge(int32_t h, int32_t width, int32_t v, int32_t height,
                         uint64_t insideArea) const;
  // The pixel of a footprint with one to three corners inside; stores the
  // lower edge's horizontal extent.
  Pix32 GetPixelEdge(Fixed24Point& ul, Fixed24Point& ur, Fixed24Point& ll, Fixed24Point& lr,
                     int32_t* spanLow, int32_t* spanHigh);
  // The same without spans, moving far corners back when the box is wider
  // than the source.
  Pix32 GetPixelEdge(const Fixed24Point& ul, const Fixed24Point& ur, const Fixed24Point& ll,
                     const Fixed24Point& lr);
  // Adds the coverage-weighted run [h, h + width) of one row (no clipping).
  void PixelSegment(const Pix32* row, int32_t h, int32_t width, UPix128& sum) const;
  // The coverage-weighted run clipped to the columns left .. lastColumn.
  UPix128 PixelSegmentEdge(const Pix32* row, int32_t h, int32_t width) const;
  // The boxes' fast forms of both, for source row r: the same sums.
  void PixelSegmentRuns(int32_t r, int32_t h, int32_t width, UPix128& sum) const;
  UPix128 PixelSegmentEdgeRuns(int32_t r, int32_t h, int32_t width) const;
  // Adds the whole columns from .. to of source row r, weighted by 256:
  // a long run through the row sums when the pass has them and they hold
  // the row, else column by column.
  void AddFullRun(UPix128& sum, int32_t r, int32_t from, int32_t to) const {
    if (rowSums == nullptr || to - from + 1 < AreaRowSums::kLeastRun || !AddRunSums(sum, r, from, to))
      PixelAreaSums::AddFullColumns(sum, SourceRow(r), from, to);
  }
  // The boxes' fast form of a box of at most kLaneBoxCells source pixels
  // (GetPixelArea's sums and division, in lanes).
  static constexpr int32_t kLaneBoxCells = 256;
  Pix32 LaneBox(int32_t h, int32_t width, int32_t v, int32_t height) const;
  // The lanes' divider by the area, kept while the areas asked for repeat.
  const PixelAreaLanes::Divider& LaneDivider(uint32_t area) const;
  // Widens a box thinner than one pixel toward one pixel, centred on itself.
  void AdjustSpan(int32_t& h, int32_t& width, int32_t& v, int32_t& height) const;
  // One axis of AdjustSpan: the far end grows only while it stays below limit.
  static void AdjustAxis(int32_t& start, int32_t& size, int32_t limit);
  // The vertical extent from the right edge's corners and the remembered left
  // edge; remembers the right edge for the next pixel.
  void GetVSpan(int32_t upperV, int32_t lowerV, int32_t& v, int32_t& height);

  const Pix32* SourceRow(int32_t r) const {
    return reinterpret_cast<const Pix32*>(sourceRow0 + sourceRowStep * r);
  }

  int32_t left, top, right, bottom;
  int32_t left24, top24, right24, bottom24;
  int32_t height24, width24;
  int32_t sourceWidth24;
  int32_t farEdge24;
  PixWorld source;
  PixWorld destination;
  int32_t width, lastColumn, halfWidth24, hCentre24;
  int32_t height, halfHeight24, vCentre24;
  int32_t columns;
  uint8_t valid;
  uint8_t* insideFlags;
  uint8_t* nextInsideFlags;
  int32_t prevFirst, prevLast;
  int32_t leftEdgeVMax, leftEdgeVMin;
  int32_t* spanMin;
  int32_t* spanMax;
  // The form of its rows (kAreaRows) and of its boxes (kAreaBoxes), picked
  // when it is made.
  LaneForm form = kAreaRows.Picked();
  LaneForm boxForm = kAreaBoxes.Picked();
  // The running sums of the source's rows that the pass's line jobs share
  // (null: none); the owner of the jobs makes them before they start.
  AreaRowSums* rowSums = nullptr;

 protected:
  const char* sourceRow0;
  ptrdiff_t sourceRowStep;
  // The divider of the last area scaled: neighbouring footprints mostly
  // share their area.
  mutable PixelAreaSums::ChannelDivider mDivider{65536};
  mutable uint64_t mDividerArea = 65536;
  // The same for the lanes.
  mutable PixelAreaLanes::Divider mLaneDivider{65536};
  mutable uint32_t mLaneArea = 65536;

  // ScalePixel through the cached divider.
  Pix32 ScaleArea(const UPix128& sum, uint64_t area) const;
  // AddFullRun's run through the row sums: false when they do not hold it.
  bool AddRunSums(UPix128& sum, int32_t r, int32_t from, int32_t to) const;

  bool Inside(const Fixed24Point& p) const {
    return p.v >= 0 && p.v < bottom24 && p.h >= 0 && p.h < right24;
  }
  // One run of columns [from, to) of a row starting at column `first`.
  // previousFlags: the inside flags of the row above for the upper corners
  // (null: test them); reuseSpans: the upper edge's extent is the stored span.
  void ResampleRun(const Fixed24Point* upper, const Fixed24Point* lower, Pix32* out,
                   int32_t first, int32_t from, int32_t to, uint8_t* flags,
                   const uint8_t* previousFlags, bool reuseSpans);
  // The same run with the row's state in registers: a box's vertical extent
  // is set up once for the neighbours that share it (all of an axis-aligned
  // row), boxes of at most two columns and two rows are summed and divided
  // in SSE lanes, and a box that is exactly one source pixel copies it.
  void ResampleRowRun(const Fixed24Point* upper, const Fixed24Point* lower, Pix32* out,
                      int32_t first, int32_t from, int32_t to, uint8_t* flags,
                      const uint8_t* previousFlags, bool reuseSpans);
  // ResampleRowRun's pixels one by one, for any corners.
  void RowRunPixels(const Fixed24Point* upper, const Fixed24Point* lower, Pix32* out,
                    int32_t first, int32_t from, int32_t to, uint8_t* flags,
                    const uint8_t* previousFlags, bool reuseSpans);
  // Whether the run's corners lie on one level above and one below, all
  // inside (the row above's flags too, when given): every footprint then
  // has all four corners inside and one vertical extent.
  bool LevelRun(const Fixed24Point* upper, const Fixed24Point* lower, int32_t first,
                int32_t from, int32_t to, const uint8_t* previousFlags) const;
  // The pixels of a level run whose left edge is the level's, the
  // vertical box set up once; false, with nothing done, when that box
  // covers more than two source rows.
  bool LevelRunPixels(const Fixed24Point* upper, const Fixed24Point* lower, Pix32* out,
                      int32_t first, int32_t from, int32_t to, bool reuseSpans, int32_t vMin,
                      int32_t vMax);
  // Drives one row of the band in runs of columns: run(from, to, flags,
  // previousFlags, shared). A first row is one run; a following row runs the
  // columns before the previous row's range, those it shared (with the row
  // above's inside flags) and those after. lastInside (-1: none) is the inside
  // flag of the row's last lower corner.
  template <typename Run>
  void DriveRow(const Fixed24Point* upper, const Fixed24Point* lower, int32_t first, int32_t last,
                bool following, int lastInside, Run run);
  // Sums of the rows of a box whose rows all lie inside, each row's run added
  // by segment(row, sum).
  template <typename Segment>
  UPix128 SumRows(int32_t v, int32_t height, Segment segment) const;
  // Sums of the rows of a box clipped to the rows top .. bottom - 1.
  template <typename Segment>
  UPix128 SumRowsClipped(int32_t v, int32_t height, Segment segment) const;
  // The area of the box [hStart, hEnd) x [vStart, vEnd) inside the limits.
  uint64_t ClippedArea(int32_t hStart, int32_t hEnd, int32_t vStart, int32_t vEnd) const;
  // The division of a clipped box: colour by the inside area, alpha by the
  // whole box.
  static Pix32 ScaleEdge(const UPix128& sum, int32_t width, int32_t height, uint64_t insideArea);
};

template <typename Segment>
inline UPix128 FixedPixelArea::SumRows(int32_t v, int32_t boxHeight, Segment segment) const {
  UPix128 total;
  const int32_t ev = v + boxHeight;
  const int32_t r0 = v >> 8, r1 = ev >> 8;
  if (r0 == r1) {
    const int32_t w = (ev & 255) - (v & 255);
    if (w > 0) PixelAreaSums::AddRow(total, segment(r0), uint32_t(w));
    return total;
  }
  PixelAreaSums::AddRow(total, segment(r0), uint32_t(256 - (v & 255)));
  for (int32_t r = r0 + 1; r < r1; ++r) {
    const UPix128 row = segment(r);
    for (int k = 0; k < 4; ++k) total.c[k] += row.c[k];
  }
  if ((ev & 255) != 0) PixelAreaSums::AddRow(total, segment(r1), uint32_t(ev & 255));
  return total;
}

template <typename Segment>
inline UPix128 FixedPixelArea::SumRowsClipped(int32_t v, int32_t boxHeight, Segment segment) const {
  UPix128 total;
  const int32_t ev = v + boxHeight;
  const int32_t rv = v >> 8, re = ev >> 8;
  const int32_t from = rv > top ? rv : top;
  const int32_t to = re < bottom - 1 ? re : bottom - 1;
  for (int32_t r = from; r <= to; ++r) {
    int32_t w = 256;
    if (r == rv) w -= v & 255;
    if (r == re) w -= 256 - (ev & 255);
    if (int16_t(w) > 0) PixelAreaSums::AddRow(total, segment(r), uint32_t(w));
  }
  return total;
}


template <typename Run>
inline void FixedPixelArea::DriveRow(const Fixed24Point* upper, const Fixed24Point* lower,
                                     int32_t first, int32_t last, bool following, int lastInside,
                                     Run run) {
  leftEdgeVMax = lower[0].v > upper[0].v ? lower[0].v : upper[0].v;
  leftEdgeVMin = lower[0].v < upper[0].v ? lower[0].v : upper[0].v;
  if (!following) {
    run(first, last, insideFlags, nullptr, false);
    if (lastInside >= 0) insideFlags[last] = uint8_t(lastInside);
  } else {
    int32_t sharedFrom = prevFirst < last ? prevFirst : last;
    if (sharedFrom < first) sharedFrom = first;
    int32_t sharedTo = prevLast < last ? prevLast : last;
    if (sharedTo < sharedFrom) sharedTo = sharedFrom;
    run(first, sharedFrom, nextInsideFlags, nullptr, false);
    run(sharedFrom, sharedTo, nextInsideFlags, insideFlags, true);
    run(sharedTo, last, nextInsideFlags, nullptr, false);
    if (lastInside >= 0) nextInsideFlags[last] = uint8_t(lastInside);
    uint8_t* swap = insideFlags;
    insideFlags = nextInsideFlags;
    nextInsideFlags = swap;
  }
  prevFirst = first;
  prevLast = last;
}
