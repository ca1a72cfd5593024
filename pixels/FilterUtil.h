// The small pieces that the fixed-point renderers share:
//
// - FilterUtil reads a source image at a 24.8 position (256 = one pixel):
//   bilinear with 8-bit weights, or the nearest pixel.
// - NudgePixWorld shifts an image by a fraction of a pixel: the caller
//   renders into its scratch image at whole-pixel positions, then Process
//   writes the scratch image into the target moved by the fraction,
//   replacing the target's pixels or laid over them.
// - MixParameterDefault blends a parameter value toward its default.
//
// Threads: a FilterUtil is only read after construction, so line jobs on
// several workers sample one instance at once. A nudge runs its bands one
// after another on the calling thread.
#pragma once

#include <cstdint>

#include "LaneForms.h"
#include "LineGroup.h"
#include "PixWorld.h"
#include "PixelLanes.h"
#include "Pixel.h"
#include "Vectors.h"

class RenderServices;

// How a back end samples its source: through the area resampler (no row
// table needed), bilinear, or the nearest pixel. Any value but 0 makes the
// sampler build its row table.
typedef uint8_t FilterQuality;
enum : FilterQuality { kFilterArea = 0, kFilterBilinear = 1, kFilterNearest = 2 };

// The forms of FilterUtil::NearestNeighborRow.
extern const FormTable<bool> kNearestRows;

class FilterUtil {
 public:
  // A sampler that may read `height` rows and `width` columns of source (at
  // most the source's own; negative sizes read nothing). Builds the row
  // table when the quality is not 0 and the source has pixels; valid is 0
  // when the table could not be had.
  FilterUtil(const PixWorld& source, int32_t height, int32_t width, uint8_t creatorFlag,
             FilterQuality quality);
  // An empty sampler: no pixels, no row table, nothing to read; the owner
  // sets the other fields.
  FilterUtil();
  ~FilterUtil();
  FilterUtil(const FilterUtil&) = delete;
  FilterUtil& operator=(const FilterUtil&) = delete;

  // Bilinear sample at p. Within one pixel outside the image the outside
  // neighbours take the colour of an inside neighbour (the one in their own
  // row, else in their own column, else the one inside) with alpha 0, so the
  // colour holds at the edge and only the alpha falls off; farther out the
  // answer is Pix32::Transparent.
  void LinearInterp(const Fixed24Point& p, Pix32* out) const;
  // LinearInterp where the 2 x 2 pixels do not all lie inside.
  void LinearInterpEdge(const Fixed24Point& p, Pix32* out) const;
  // Bilinear sample at (v, h) (horizontal first) without edge tests: rows
  // v >> 8 and (v >> 8) + 1 and columns h >> 8 and (h >> 8) + 1 must lie in
  // the image.
  void LinearInterpInsidePixel(int32_t h, int32_t v, Pix32* out) const;
  // The pixel whose centre is nearest p: index (p + 128) / 256 truncated
  // toward zero, so -383..127 reads pixel 0; outside the image
  // Pix32::Transparent.
  void NearestNeighbor(Fixed24Point p, Pix32* out) const;
  // NearestNeighbor for count points into out[0..count) in the form
  // kNearestRows picks: one point at a time, four at a time (SSE2) or eight
  // (AVX2, where the rows are evenly spaced); the same pixels as one call
  // per point.
  void NearestNeighborRow(const Fixed24Point* points, Pix32* out, int32_t count) const;

  PixWorld world;        // view of the source; owns nothing
  int32_t width;         // columns that may be read
  int32_t height;        // rows that may be read
  uint8_t creatorFlag;   // kept for the creator; the sampler does not read it
  FilterQuality quality;
  int32_t limitV;        // height x 256
  int32_t limitH;        // width x 256
  uint8_t valid;         // 0: the row table could not be had
  Pix32** rowTable;      // image row i's first pixel, one per source row; or null
  // Row i of the table starts rowStep x i pixels after row 0, and every
  // pixel's index from row 0 fits 32 bits (the wide nearest rows' gathers).
  uint8_t evenRows;
  int32_t rowStep;
};

inline void FilterUtil::LinearInterpInsidePixel(int32_t h, int32_t v, Pix32* out) const {
  using namespace PixelLanes;
  const BilinearWeights w(h & 255, v & 255);
  const Pix32* upper = rowTable[v >> 8] + (h >> 8);
  const Pix32* lower = rowTable[(v >> 8) + 1] + (h >> 8);
  *out = FromBits(Mix4(Bits(upper[0]), Bits(upper[1]), Bits(lower[0]), Bits(lower[1]), w.w00,
                       w.w01, w.w10, w.w11));
}

inline void FilterUtil::LinearInterp(const Fixed24Point& p, Pix32* out) const {
  const int32_t row = p.v >> 8;
  const int32_t col = p.h >> 8;
  if (rowTable != nullptr && row >= 0 && row + 1 < height && col >= 0 && col + 1 < width) {
    LinearInterpInsidePixel(p.h, p.v, out);
    return;
  }
  LinearInterpEdge(p, out);
}

inline void FilterUtil::NearestNeighbor(Fixed24Point p, Pix32* out) const {
  // In 64 bits: the + 128 never overflows.
  const int64_t row = (int64_t(p.v) + 128) / 256;
  const int64_t col = (int64_t(p.h) + 128) / 256;
  if (rowTable != nullptr && row >= 0 && row < height && col >= 0 && col < width) {
    *out = rowTable[row][col];
  } else {
    *out = Pix32::Transparent;
  }
}

// The weights of a fractional offset for mixing 2 x 2 pixels; the four
// corners sum to 256.
struct ByteInterpMatrix {
  int32_t upperLeft = 256;
  int32_t upperRight = 0;
  int32_t lowerLeft = 0;
  int32_t lowerRight = 0;
  int32_t leftColumn = 256;   // upperLeft + lowerLeft
  int32_t rightColumn = 0;    // upperRight + lowerRight
  int32_t upperRow = 256;     // upperLeft + upperRight
  int32_t lowerRow = 0;       // lowerLeft + lowerRight

  // The weights of the point fx across and fy down inside the 2 x 2 block;
  // both are taken within 0..1 (NaN as 0).
  void ComputeMatrix(float fx, float fy);
};

class NudgePixWorld;

// One band of a nudge.
class NudgeLineSequence : public LineSequence {
 public:
  NudgeLineSequence() = default;
  ~NudgeLineSequence() override;

  // Copies the owner's shifts, weights and width, then writes the target's
  // rows first to last.
  void Process() override;

  uint8_t shiftRight = 0;
  uint8_t shiftDown = 0;
  NudgePixWorld* owner = nullptr;
  ByteInterpMatrix weights;
  int32_t width = 0;

 private:
  // One target row from two scratch rows: replaced, or composited.
  void NudgeLine(PixLine upper, PixLine lower, PixLine out);
  void NudgeLine(PixLine upper, PixLine lower, PixLine out, uint16_t opacity);
};

class NudgePixWorld : public LineGroup {
 public:
  // Prepares a shift of the scratch image by (dx, dy) pixels into target.
  // Offsets are fractions of a pixel: of a larger offset only the fraction
  // is applied (the whole pixels are the caller's); a value that is not
  // finite counts as 0. composite 0 replaces the target's pixels, any other
  // value lays them over the target with opacity 0..255 (larger values are
  // taken as 255). valid is 0 when the scratch image could not be had or the
  // target has no pixels.
  NudgePixWorld(RenderServices* host, const PixWorld& target, float dx, float dy, uint8_t composite,
                uint16_t opacity);
  ~NudgePixWorld() override;
  NudgePixWorld(const NudgePixWorld&) = delete;
  NudgePixWorld& operator=(const NudgePixWorld&) = delete;

  // Writes every target pixel (x, y) from the scratch image sampled at
  // (x - dx, y - dy), the outermost scratch row and column repeated; a job
  // a band, on the host's pool when it has one. Nothing when not valid.
  void Process() override;

  uint8_t shiftRight;
  uint8_t shiftDown;
  ByteInterpMatrix matrix;
  const PixWorld* target;  // the view below
  PixWorld* scratch;       // owned, the target's bounds; the caller renders into it
  uint8_t valid;
  uint8_t composite;
  uint16_t opacity;

 private:
  PixWorld mTargetView;  // the target's pixels, whatever the caller's world does
};

// value x a + (1 - a) x default, where a is the amount made weaker below 0.3
// (a x sqrt(a / 0.3)). The three-argument form takes the default from the
// parameter table. A negative (or NaN) amount counts as 0.
float MixParameterDefault(float value, float amount, int16_t paramId);
float MixParameterDefault(float value, float amount, int16_t paramId, float defaultValue);
