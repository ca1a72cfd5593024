// Area resampling of a source rectangle onto a destination rectangle: each
// destination pixel averages the source window it covers, a box of
// span X by span Y (24.8) with 1/256-pixel coverage weights. The sphere and
// cylinder scale a whole face onto a whole destination with it.
//
// The windows are laid out once in the constructor: destination column i
// starts at colStart[i] (24.8 in the source), the starts advancing by the
// source width over the column count; rows alike. A window that would end
// exactly on the source's far edge keeps its width and is moved to end
// there. Source pixels outside the source count as Pix32::Transparent: a
// window reaching past an edge reads nothing there and fades toward
// transparent black.
//
// A window is summed a row at a time: each source row's coverage-weighted
// run, then the run scaled by the row's coverage (>> 8), and the sum divided
// by the window's area with ScalePixel's rule. Sums are 64-bit (UPix128), so
// no window overflows them.
//
// Rows go to the host's worker pool in bands, or are drawn on the calling
// thread with progress polls (ResampleRows.h); the bytes are the same.
#pragma once

#include <cstdint>

#include "FixedPixelArea.h"
#include "HostDependent.h"
#include "LaneForms.h"
#include "PixWorld.h"

// The forms of the scaled resampler's windows: plain, every window summed
// column by column with 64-bit sums (the reference); SSE2, the windows of at
// most two rows and two columns summed and divided in lanes.
extern const FormTable<bool> kScaledWindows;

class ScaledResample : public HostDependent {
 public:
  // The destination rectangle left, top .. right, bottom is clipped to the
  // destination (last column min(right, width - 1), last row likewise);
  // callers pass 0, 0, the destination's width and height. The source
  // rectangle srcLeft, srcTop .. srcRight, srcBottom is in fractional pixels
  // and loses the share of a destination edge clipped off on any side. A
  // negative source width or height (or one that is not a number) draws
  // nothing (hasArea false), as does an empty destination rectangle. valid
  // is false when a table could not be allocated.
  ScaledResample(RenderServices* host, const PixWorld& source, const PixWorld& destination, int32_t left,
                 int32_t top, int32_t right, int32_t bottom, float srcLeft, float srcTop,
                 float srcRight, float srcBottom);
  ~ScaledResample() override;
  ScaledResample(const ScaledResample&) = delete;
  ScaledResample& operator=(const ScaledResample&) = delete;

  // Every rectangle row, on the pool in bands or here row by row; a stop
  // from the host leaves the rows not yet drawn as they were. Nothing when
  // not valid or without area.
  void ResampleInside();
  // Rectangle row `row` (0 .. rows - 1) into `out`, the destination row's
  // pixel at the first column.
  void ResampleInsideLine(int32_t row, Pix32* out);

  PixWorld source;  // views: they own nothing
  PixWorld destination;
  int32_t firstColumn, firstRow, lastColumn, lastRow;  // inclusive, in the destination
  int32_t rows, cols;
  float srcLeft, srcTop, srcRight, srcBottom;  // after the clipping corrections
  int32_t* colStart;  // cols + 1 entries: each column's window start (24.8)
  int32_t spanX;      // the window's width (24.8)
  int32_t* rowStart;  // rows + 1 entries
  int32_t spanY;
  int64_t area;       // spanX x spanY, 65536 = one source pixel
  int32_t* rowFirst;  // the first and last source row of each row's window
  int32_t* rowLast;
  int32_t* colFirst;  // the first and last source column of each column's window
  int32_t* colLast;
  bool valid;
  bool hasArea;
  // The form of its windows (kScaledWindows), picked when it is made.
  LaneForm form = kScaledWindows.Picked();

 private:
  // The channel sums of one source row's run: each column times its
  // coverage of [x24, end24) (1/256 pixel), blue, green, red, alpha.
  struct Run {
    uint32_t blue, green, red, alpha;
  };
  // The coverage-weighted run [x24, end24) of one source row; it lies
  // inside the row and is not empty. Fits 32 bits per channel.
  static Run PixelSegment(const Pix32* sourceRow, int64_t x24, int64_t end24);
  // Lays out the windows of one axis: count windows from start to end over
  // a source of sourceSize pixels (starts has count + 1 entries).
  static void LayOut(float start, float end, int32_t count, int32_t sourceSize, int32_t* starts,
                     int32_t* firsts, int32_t* lasts, int32_t* span);

  PixelAreaSums::ChannelDivider mDivider{65536};  // by the area
  int64_t mSourceWidth24 = 0;                     // the source's size in 24.8
  int64_t mSourceHeight24 = 0;
};
