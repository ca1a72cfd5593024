// Turns an image about a centre point: destination pixel (x, y) is read from
// the source at
//   h = centreX + c dx + s k dy,   v = centreY + c dy - (s / k) dx
// with dx = x - centreX + offsetX, dy = y - centreY + offsetY, c and s the
// cosine and sine of the angle and k the vertical scale (2 when the caller
// renders fields, else 1). Both positions are 24.8; every per-column and
// per-row term is computed once, so a pixel costs two additions and the
// division by k.
//
// Interpolating, a pixel is the bilinear mix of the 2 x 2 source pixels at
// the position (FilterUtil::LinearInterp): inside the source exactly the 8-bit
// weighted mix; within one pixel of its edge the outside neighbours keep the
// colour and lose the alpha, so the edge is smooth; farther out the pixel is
// Pix32::Transparent. Nothing outside the source is read. Nearest, the
// source pixel (h / 256, v / 256) truncated toward zero (so positions
// between -1 and 0 pixel fall on row or column 0) is copied, and positions
// outside give Pix32::Transparent.
//
// Rows go to the host's worker pool in bands, or are drawn on the calling
// thread with progress polls (ResampleRows.h); the bytes are the same.
#pragma once

#include <cstdint>

#include "FilterUtil.h"
#include "HostDependent.h"
#include "PixWorld.h"
#include "RenderServices.h"

class RotateResample : public HostDependent {
 public:
  // angle in degrees; verticalScale 2.0 with fields, else 1.0. Callers pass
  // bordered = false: a bordered resample writes nothing. valid is false when
  // a table or the sampler's row table could not be allocated.
  RotateResample(RenderServices* host, const PixWorld& source, const PixWorld& destination, float angle,
                 float offsetX, float offsetY, float verticalScale, float centreX, float centreY,
                 bool bordered, bool interpolate, FieldRenderMode fieldMode);
  ~RotateResample() override;
  RotateResample(const RotateResample&) = delete;
  RotateResample& operator=(const RotateResample&) = delete;

  // Every destination row, on the pool in bands or here row by row; a stop
  // from the host leaves the rows not yet drawn as they were (see
  // ResampleRows.h). Nothing when not valid.
  void Resample();
  // Destination row `row`, whose pixels start at `out`: nothing when
  // bordered, else ResampleLineNoBorders.
  void ResampleLine(int32_t row, Pix32* out);
  void ResampleLineNoBorders(int32_t row, Pix32* out);

  PixWorld source;  // views: they own nothing
  PixWorld destination;
  int32_t destWidth, destHeight;
  int32_t sourceWidth, sourceHeight;
  int32_t limitH24;  // (source width - 1) x 256
  int32_t limitV24;  // (source height - 1) x 256
  // 24.8 terms: trunc(c x dx x 256) and trunc(s x dx x 256) per column,
  // trunc(dy x c k x 256) and trunc(dy x s k x 256) per row.
  int32_t* colCos;
  int32_t* colSin;
  int32_t* rowCos;
  int32_t* rowSin;
  bool valid;
  FilterUtil sampler;  // bilinear, with its row table
  int32_t centreX24;   // trunc(256 centreX)
  int32_t centreY24;   // trunc(trunc(256 centreY) x verticalScale)
  bool bordered;
  bool interpolate;
  float verticalScale;
  FieldRenderMode fieldMode;  // kept for the caller; nothing here reads it
};
