/*
 * Shrinks or enlarges an image by averaging, for each destination pixel, the box of source pixels
 * it covers. The constructor clips the destination rectangle, shifts the source rectangle to match
 * and lays out the box starts; after that the drawing code only reads members, so rows can run on
 * several threads. ResampleInside passes rows to ResampleInsideLine, which clips each box to the
 * source, sums it through PixelSegment or in SSE2 lanes, and divides by the area of the unclipped
 * box.
 */
#include "ScaledResample.h"

#include "MemoryMgr.h"
#include "PixelAreaLanes.h"
#include "ResampleRows.h"
#include "SafeConvert.h"

namespace {

// The part of the window [start, start + span) inside [0, limit).
struct Clipped {
  int64_t from, to;
  // The end is added in 64 bits so that it cannot overflow. For limit 2560, start -128 and span
  // 256 give 0 to 128; start -300 gives an end of -44, below from, which Empty reports.
  Clipped(int32_t start, int32_t span, int64_t limit) {
    from = start > 0 ? start : 0;
    const int64_t end = int64_t(start) + span;
    to = end < limit ? end : limit;
  }
  bool Empty() const { return to <= from; }
};

}  // namespace

const FormTable<bool> kScaledWindows{"scaled resampler's windows", true, true, false};

ScaledResample::ScaledResample(RenderServices* host, const PixWorld& inSource, const PixWorld& inDestination,
                               int32_t left, int32_t top, int32_t right, int32_t bottom,
                               float inSrcLeft, float inSrcTop, float inSrcRight, float inSrcBottom)
    : HostDependent(host),
      source(inSource),
      destination(inDestination),
      firstColumn(left > 0 ? left : 0),
      firstRow(top > 0 ? top : 0),
      lastColumn(0),
      lastRow(0),
      rows(0),
      cols(0),
      srcLeft(inSrcLeft),
      srcTop(inSrcTop),
      srcRight(inSrcRight),
      srcBottom(inSrcBottom),
      colStart(nullptr),
      spanX(0),
      rowStart(nullptr),
      spanY(0),
      area(0),
      rowFirst(nullptr),
      rowLast(nullptr),
      colFirst(nullptr),
      colLast(nullptr),
      valid(true),
      hasArea(false) {
  const int32_t destWidth = destination.HasPixels() ? destination.Width() : 0;
  const int32_t destHeight = destination.HasPixels() ? destination.Height() : 0;
  lastColumn = right < destWidth - 1 ? right : destWidth - 1;
  lastRow = bottom < destHeight - 1 ? bottom : destHeight - 1;
  const double w = double(srcRight) - double(srcLeft);
  const double h = double(srcBottom) - double(srcTop);
  // A zero width or height passes this test: its span becomes 0, each window is Empty, and the
  // rectangle is filled with Pix32::Transparent.
  if (!(w >= 0.0) || !(h >= 0.0)) return;  // negative, or not a number
  rows = lastRow + 1 - firstRow;
  cols = lastColumn + 1 - firstColumn;
  if (rows <= 0 || cols <= 0) {
    rows = cols = 0;
    return;
  }
  hasArea = true;
  // Each clipped-off edge of the destination rectangle takes its share of
  // the source rectangle with it.
  const double across = double(right) - double(left);
  const double down = double(bottom) - double(top);
  // With left -50, right 150, destWidth 100 and source 0 to 400, each side loses 50 * 400 / 200 =
  // 100, leaving 100 to 300. Both sides use the w taken before any correction. across is not 0
  // here: an edge outside the destination with columns still left to draw means right > left.
  if (left < 0) srcLeft = float(double(srcLeft) + double(-int64_t(left)) * w / across);
  if (top < 0) srcTop = float(double(srcTop) + double(-int64_t(top)) * h / down);
  if (right > destWidth)
    srcRight = float(double(srcRight) - double(int64_t(right) - destWidth) * w / across);
  if (bottom > destHeight)
    srcBottom = float(double(srcBottom) - double(int64_t(bottom) - destHeight) * h / down);

  colStart = NewPtrArray<int32_t>(int64_t(cols) + 1);
  rowStart = NewPtrArray<int32_t>(int64_t(rows) + 1);
  rowFirst = NewPtrArray<int32_t>(rows);
  rowLast = NewPtrArray<int32_t>(rows);
  colFirst = NewPtrArray<int32_t>(cols);
  colLast = NewPtrArray<int32_t>(cols);
  if (colStart == nullptr || rowStart == nullptr || rowFirst == nullptr || rowLast == nullptr ||
      colFirst == nullptr || colLast == nullptr) {
    valid = false;
    return;
  }
  // A source without pixels gets size 0, so each window clips to nothing and no source row is
  // read.
  const int32_t sourceWidth = source.HasPixels() ? source.Width() : 0;
  const int32_t sourceHeight = source.HasPixels() ? source.Height() : 0;
  mSourceWidth24 = int64_t(sourceWidth) * 256;
  mSourceHeight24 = int64_t(sourceHeight) * 256;
  LayOut(srcLeft, srcRight, cols, sourceWidth, colStart, colFirst, colLast, &spanX);
  LayOut(srcTop, srcBottom, rows, sourceHeight, rowStart, rowFirst, rowLast, &spanY);
  area = int64_t(spanX) * spanY;
  mDivider = PixelAreaSums::ChannelDivider(uint64_t(area < 0 ? 0 : area));
}

ScaledResample::~ScaledResample() {
  DisposePtr(reinterpret_cast<Ptr>(colStart));
  DisposePtr(reinterpret_cast<Ptr>(rowStart));
  DisposePtr(reinterpret_cast<Ptr>(rowFirst));
  DisposePtr(reinterpret_cast<Ptr>(rowLast));
  DisposePtr(reinterpret_cast<Ptr>(colFirst));
  DisposePtr(reinterpret_cast<Ptr>(colLast));
}

void ScaledResample::LayOut(float start, float end, int32_t count, int32_t sourceSize,
                            int32_t* starts, int32_t* firsts, int32_t* lasts, int32_t* span) {
  const double step = (double(end) - double(start)) / count;
  *span = TruncToInt32(256.0 * step);
  // x advances by the unrounded step, so truncation does not build up. For 10 pixels over 3
  // columns the span is 853, yet the starts run 0, 853, 1706 and end at 2560, not 2559.
  double x = start;
  for (int32_t i = 0; i < count; ++i, x += step) {
    starts[i] = TruncToInt32(256.0 * x);
    firsts[i] = starts[i] / 256;
    lasts[i] = SaturateToInt32((int64_t(*span) + starts[i]) / 256);
    // The quotient is truncated, so this holds for an end 0 to 255 units past the edge. With
    // sourceSize 10 and span 853, start 1800 ends at 2653 and is moved to 2560 - 853 = 1707.
    if (lasts[i] == sourceSize) {
      // Ends exactly on the far edge: moved left to end there.
      starts[i] = SaturateToInt32(int64_t(sourceSize) * 256 - *span);
      firsts[i] = starts[i] / 256;
    }
  }
  starts[count] = TruncToInt32(256.0 * x);
}

inline ScaledResample::Run ScaledResample::PixelSegment(const Pix32* sourceRow, int64_t x24,
                                                        int64_t end24) {
  // One row's run fits 32 bits per channel: at most 255 x 256 x 32767.
  const uint32_t* p = reinterpret_cast<const uint32_t*>(sourceRow);
  // For x24 = 384 and end24 = 1088, c0 = 1 and c1 = 4: column 1 weighs 128, columns 2 and 3 weigh
  // 256 each, column 4 weighs 64, together 704, the length of the run.
  const int32_t c0 = int32_t(x24 >> 8), c1 = int32_t(end24 >> 8);
  uint32_t w0, w1;
  if (c0 == c1) {
    w0 = uint32_t(end24 - x24);
    w1 = 0;
  } else {
    w0 = uint32_t(256 - (x24 & 255));
    w1 = uint32_t(end24 & 255);  // 0: column c1 is not read
  }
  uint32_t v = p[c0];
  uint32_t b = (v & 255) * w0, g = ((v >> 8) & 255) * w0, r = ((v >> 16) & 255) * w0,
           a = (v >> 24) * w0;
  // Whole columns between, two channels to a word, emptied every 256
  // columns before a 16-bit lane can carry.
  for (int32_t c = c0 + 1; c < c1;) {
    // 256 columns of 255 add up to 65280, which still fits a 16-bit lane.
    const int32_t end = c1 - c > 256 ? c + 256 : c1;
    uint32_t blueRed = 0, greenAlpha = 0;
    for (; c < end; ++c) {
      blueRed += p[c] & 0x00FF00FFu;
      greenAlpha += (p[c] >> 8) & 0x00FF00FFu;
    }
    // The shift by 8 is the weight 256 of a whole column.
    b += (blueRed & 0xFFFFu) << 8;
    r += (blueRed >> 16) << 8;
    g += (greenAlpha & 0xFFFFu) << 8;
    a += (greenAlpha >> 16) << 8;
  }
  if (w1 != 0) {
    v = p[c1];
    b += (v & 255) * w1;
    g += ((v >> 8) & 255) * w1;
    r += ((v >> 16) & 255) * w1;
    a += (v >> 24) * w1;
  }
  return Run{b, g, r, a};
}

void ScaledResample::ResampleInsideLine(int32_t row, Pix32* out) {
  if (!valid || !hasArea || row < 0 || row >= rows) return;
  const Clipped down(rowStart[row], spanY, mSourceHeight24);
  if (down.Empty()) {
    for (int32_t i = 0; i < cols; ++i) out[i] = Pix32::Transparent;
    return;
  }
  // The window's source rows: the first weighted by what it covers, whole
  // rows by 256, the last by its fraction (a row of weight 0 is not read).
  const int32_t r0 = int32_t(down.from >> 8), r1 = int32_t(down.to >> 8);
  uint32_t firstWeight, lastWeight;
  int32_t count;
  if (r0 == r1) {
    firstWeight = lastWeight = uint32_t(down.to - down.from);
    count = 1;
  } else {
    firstWeight = uint32_t(256 - (down.from & 255));
    lastWeight = uint32_t(down.to & 255);
    count = r1 - r0 + (lastWeight != 0 ? 1 : 0);
  }
  // When lastWeight is 0, lastIndex equals count and the loop below does not reach it, so the rows
  // after the first weigh 256. Rows 9.0 to 10.0 give r0 = 9, r1 = 10 and count = 1, and row 10 is
  // not touched.
  const int32_t lastIndex = r1 - r0;
  const char* const firstRow = reinterpret_cast<const char*>(source.RowAddress(r0));
  const ptrdiff_t step = source.RowStep();
  const PixelAreaSums::ChannelDivider divide = mDivider;  // a local copy stays in registers
  // Sums one window of any size. The product is 64-bit because w is, and each row is shifted
  // before it is added; shifting the total instead would keep fractions and could change the
  // result.
  auto windowPixel = [&](const Clipped& across) {
    UPix128 sum;
    const char* line = firstRow;
    for (int32_t k = 0; k < count; ++k, line += step) {
      const Run run = PixelSegment(reinterpret_cast<const Pix32*>(line), across.from, across.to);
      const uint64_t w = k == 0 ? firstWeight : k == lastIndex ? lastWeight : 256;
      sum.c[0] += (run.blue * w) >> 8;
      sum.c[1] += (run.green * w) >> 8;
      sum.c[2] += (run.red * w) >> 8;
      sum.c[3] += (run.alpha * w) >> 8;
    }
    Pix32 p;
    p.blue = divide(sum.c[0]);
    p.green = divide(sum.c[1]);
    p.red = divide(sum.c[2]);
    p.alpha = divide(sum.c[3]);
    return p;
  };
  // A window of one or two rows can still be large: 256 columns by one row is already 1 << 24.
  // Such areas take the 64-bit path.
  if (form == LaneForm::kPlain || count > 2 || area >= (int64_t(1) << 24)) {
    for (int32_t i = 0; i < cols; ++i) {
      const Clipped across(colStart[i], spanX, mSourceWidth24);
      out[i] = across.Empty() ? Pix32::Transparent : windowPixel(across);
    }
    return;
  }
  // Windows of one or two source rows: those of one or two columns are
  // summed and divided in lanes, and a window that is exactly one source
  // pixel is that pixel.
  using namespace PixelAreaLanes;
  const Pix32* const rowA = reinterpret_cast<const Pix32*>(firstRow);
  const Pix32* const rowB = count == 2 ? reinterpret_cast<const Pix32*>(firstRow + step) : rowA;
  const __m128i weightA = RowWeight(firstWeight);
  // Two rows with lastIndex 2 mean the window ends on a row boundary, so the second row is whole
  // and weighs 256.
  const __m128i weightB = RowWeight(lastIndex == 1 ? lastWeight : 256);
  // The area test matters for clipped windows: one with spanX 512 hanging half outside covers one
  // whole pixel but must still be divided by its full area. Together with w0 == 256 below, it
  // leaves only windows of 256 by 256.
  const bool wholeRows = count == 1 && firstWeight == 256 && area == 65536;
  const Divider lanes{uint32_t(area)};
  for (int32_t i = 0; i < cols; ++i) {
    const Clipped across(colStart[i], spanX, mSourceWidth24);
    if (across.Empty()) {
      out[i] = Pix32::Transparent;
      continue;
    }
    const int32_t c0 = int32_t(across.from >> 8), c1 = int32_t(across.to >> 8);
    // PairLanes gets only two columns, so a window with a whole column between c0 and c1 is summed
    // by windowPixel.
    if (c1 - c0 > 1) {
      out[i] = windowPixel(across);
      continue;
    }
    uint32_t w0, w1;
    if (c0 == c1) {
      w0 = uint32_t(across.to - across.from);
      w1 = 0;
    } else {
      w0 = uint32_t(256 - (across.from & 255));
      w1 = uint32_t(across.to & 255);
    }
    if (wholeRows && w0 == 256 && w1 == 0) {
      out[i] = rowA[c0];
      continue;
    }
    // c1 can equal the source width when the window ends on the far edge; repeating c0 at weight 0
    // keeps the read inside the row.
    const int32_t cb = w1 != 0 ? c1 : c0;  // column c1 is not read at weight 0
    const __m128i w = PairWeights(w0, w1);
    __m128i sums = RowSum(PairLanes(rowA + c0, rowA + cb), w, weightA);
    if (count == 2) sums = _mm_add_epi32(sums, RowSum(PairLanes(rowB + c0, rowB + cb), w, weightB));
    out[i] = Pix32::FromValue(lanes(sums));
  }
}

void ScaledResample::ResampleInside() {
  if (!valid || !hasArea) return;
  // j counts from the clipped rectangle's first row, so firstRow and firstColumn are added to the
  // destination address but not to the window index.
  ResampleRows::Run(GetHost(), rows, [this](int32_t j) {
    ResampleInsideLine(j, destination.RowAddress(firstRow + j) + firstColumn);
  });
}
