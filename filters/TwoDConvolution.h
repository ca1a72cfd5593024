// The two-dimensional convolution: a kernel profile laid along a line at an
// angle through a small grid of taps, which blurs an image along one
// direction (the directional blur's engine).
//
// The grid is kw columns by kh rows (both odd, at most (W - 1) / 2 and
// (H - 1) / 2); only its non-zero cells are kept, in a tap list, and each
// destination row is the sum of the source rows the taps reach, each shifted
// by its tap's column and weighed by its value. The tap (i, j) of the
// destination pixel (y, x) reads the source pixel (y + i + rowOrigin,
// x + j + columnOrigin). The cell that maps a pixel onto itself is at least
// 1, so every pixel contributes to itself.
//
// Pixels near the image's border are normalised by the cells whose source
// lies inside the image: from tables along the four sides, and made on the
// spot at the corners. Faster alpha sums the four channels alike; better
// alpha weighs each colour by its pixel's alpha (a tap v of a pixel of alpha
// a gives its colour the weight trunc(a x v / 255)), so fully transparent
// pixels add no colour and a transparent neighbourhood stays transparent.
// Sums are kept in 64 bits where they could pass 32.
//
// Threads and stops: with the host's worker pool the rows of the render
// rectangle are cut into at most 16 runs of consecutive rows (fewer where
// the pass holds too little work for each to be worth handing over: see
// leastRunWork), one job each, with its own accumulator line. Before any
// job starts the host is asked for a stop once for each row that is a
// multiple of 16, run by run; a stop leaves that run and every later one
// unwritten. The jobs take the rows of the runs handed over a run's length
// at a time as they come (LineClaims). Without a pool (or with the work of
// fewer than two runs) the rows go one by one here, with a poll before and
// after each row that is a multiple of 16. The bytes do not depend on the
// pool.
#pragma once

#include <cstdint>
#include <memory>

#include "Convolution.h"

class TwoDConvolution;

// One job of a two-dimensional pass on a pool: the rows it claims, with an
// accumulator line of its own (in the render's block of lines). The
// one-dimensional engine field and the column flag of the base are not
// used.
class TwoDConvolutionLine : public ConvolutionLine {
 public:
  TwoDConvolutionLine() = default;
  ~TwoDConvolutionLine() override = default;
  void Process() override;

  TwoDConvolution* twoD = nullptr;
  Pix128* accumulators = nullptr;  // one per pixel of the source's width
};

class TwoDConvolution : public HostDependent, public Convolution, public TwoDPass {
 public:
  // Builds the grid from the profile (which need not outlive the engine)
  // along `angle` (radians), the tap list and the edge tables, for images
  // of the source's size. fields: vertical distances count double and the
  // grid is half as high. oneSided: the kernel lies behind the pixel,
  // against the direction. Without useRectangle the rectangle is the whole
  // image. valid is 0 when the tables could not be had.
  TwoDConvolution(RenderServices* host, const ConvolutionKernel& profile, float angle, bool fields,
                  const PixWorld& source, bool oneSided, bool useRectangle, ShortRect rectangle,
                  ConvolutionAlphaQuality quality);
  ~TwoDConvolution() override;
  TwoDConvolution(const TwoDConvolution&) = delete;
  TwoDConvolution& operator=(const TwoDConvolution&) = delete;

  // The rectangle's rows of the source into the destination (images of the
  // engine's size). No accumulator line for this thread: the memory alert,
  // nothing written.
  void Render(const PixWorld& source, const PixWorld& destination) override;
  // Row y of the source into the destination row, with the accumulators
  // (one per pixel of the width).
  void RenderLine(const PixWorld& source, Pix32* destinationRow, int32_t y, Pix128* accumulators) const;
  // The same tap by tap in 64-bit sums: the reference of the fast form.
  void RenderLinePlain(const PixWorld& source, Pix32* destinationRow, int32_t y,
                       Pix128* accumulators) const;
  // Frees the tables.
  void CleanUp();

  // The rows between two polls.
  static constexpr int32_t kPollInterval = 16;
  // The most runs a pass is cut into.
  static constexpr int32_t kMaxRuns = 16;
  // The work a run of the directional blur takes at least, in taps times
  // pixels (some tens of microseconds): handing a run over costs a few
  // microseconds with the workers looking for work, tens to wake one.
  static constexpr int64_t kLeastRunWork = 65536;

  uint8_t valid = 0;
  // The work a run takes at least (0: none, each row may be a run): a pass
  // with less work for each of its runs is cut into fewer, and one with the
  // work of fewer than two goes row by row here, as without a pool.
  int64_t leastRunWork = 0;
  TwoDConvolutionLine* jobs = nullptr;  // the runs of a render under way
  int32_t width = 0, height = 0;
  float angle = 0.0f;
  uint8_t fields = 0;
  int32_t gridWidth = 0, gridHeight = 0, gridCells = 0;
  int32_t centreRow = 0, centreColumn = 0;
  std::unique_ptr<int32_t[]> grid;        // gridHeight rows of gridWidth cells
  std::unique_ptr<int32_t*[]> gridRows;   // row pointers into grid
  int32_t trailV = 0, trailH = 0;
  int32_t rowOrigin = 0, columnOrigin = 0;
  int32_t topCount = 0, bottomCount = 0, leftCount = 0, rightCount = 0;
  // count + 1 entries each: entry i of the left (right) edge normalises the
  // pixel i from the first (last) column, of the top (bottom) edge the row i
  // from the first (last) row.
  std::unique_ptr<int32_t[]> leftBiases, leftFactors, rightBiases, rightFactors;
  std::unique_ptr<int32_t[]> topBiases, topFactors, bottomBiases, bottomFactors;
  std::unique_ptr<int32_t[]> tapRows, tapColumns, tapValues;
  int32_t tapCount = 0;
  uint8_t useRectangle = 0;
  ShortRect rectangle{0, 0, 0, 0};
  int32_t rectangleWidth = 0;

 private:
  // Distance along the direction from the grid's centre to cell (row, col).
  float DistanceToKernelCenter(int32_t row, int32_t column) const;
  bool ComputeMixFactors();
  // The sum of the grid cells in rows r0 .. r1 - 1 and columns c0 .. c1 - 1.
  int64_t GridSum(int32_t r0, int32_t r1, int32_t c0, int32_t c1) const;
  // The rows and columns of the render rectangle inside the image.
  void RenderSpan(int32_t& top, int32_t& bottom, int32_t& left, int32_t& right) const;
  // Accumulators l .. r - 1 of row y into the destination row.
  void MixLine(const Pix128* sums, Pix32* out, int32_t y, int32_t l, int32_t r) const;
  void MixLineLanes(const uint32_t* sums, Pix32* out, int32_t y, int32_t l, int32_t r) const;
  template <class Store>
  void MixRow(int32_t y, int32_t l, int32_t r, Store store) const;

  // The summed cells: (gridHeight + 1) x (gridWidth + 1), entry (r, c) the
  // sum of rows < r and columns < c.
  std::unique_ptr<int64_t[]> mSummed;
  // Whether the 32-bit lane form gives this grid's bytes: no negative cell,
  // every cell at most 255 and 255 x 255 x the cells' sum below 2^31.
  bool mLanes = false;
  // The pixels of a row whose every tap reads a pixel of its source row.
  int32_t mAllInsideFrom = 0, mAllInsideTo = 0;
  // During a render in lanes: the source's rows as planes of 16-bit
  // channels (blue, green, red, alpha, mPlaneStep values each; a row's four
  // planes one after the other), with transparent black pixels on both
  // sides as far as the taps reach (mPad) and sixteen more on the right, so
  // that every pixel of a row goes through the blocks (a tap beyond the
  // image adds nothing). Null: the rows go through the blocks of pixels and
  // the pixels near the sides tap by tap.
  const uint16_t* mPlanes = nullptr;
  ptrdiff_t mPlaneStep = 0;
  int32_t mPad = 0;
  // Makes the planes (false when their memory cannot be had). The block (a
  // pointer block, kept by the memory manager for the next frame's) goes
  // to the caller.
  bool MakePlanes(const PixWorld& source, uint16_t*& block, BankQueue* pool);
};
