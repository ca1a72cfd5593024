/*
 * Checks image sampling at fixed-point positions, the four-weight interpolation matrix, sub-pixel
 * shifting of a whole image and the mixing of a parameter with its default. Sampler and shift
 * results are compared pixel by pixel with slow reference versions written out below, over noise
 * images in which a wrong neighbour is likely to show. Positions and weights count in 256ths. A
 * shift test follows a fixed order: construct the nudge over a target, paint the scratch image it
 * created, then call Process, which writes the shifted scratch into the target. Simulated
 * allocation failures cover the invalid states.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Captured.h"
#include "Distort.h"
#include "FilterUtil.h"
#include "GuardedMemory.h"
#include "NoiseImages.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace {

// Coordinates go row first, and nothing is range-checked, so callers must stay inside the image.
Pix32 Get(const PixWorld& w, int32_t row, int32_t col) { return w.RowAddress(row)[col]; }

// The order is blue, green, red, alpha, while the Pix32 constructor takes alpha first; this is why
// the helpers pass out[3] down to out[0].
uint8_t Channel(const Pix32& p, int k) {
  return k == 0 ? p.blue : k == 1 ? p.green : k == 2 ? p.red : p.alpha;
}

// The bilinear sample as its rule reads, one channel at a time: weights
// from the fractions, neighbours inside the image read, outside ones (within
// the edge band) take an inside neighbour's colour, in their own row first,
// then their own column, then the diagonal one, with alpha 0.
Pix32 ReferenceLinear(const PixWorld& w, int32_t v, int32_t h) {
  const int32_t height = w.Height(), width = w.Width();
  // The shift floors and the mask keeps a positive fraction, also for negative positions: v = -128
  // gives row -1 with fraction 128.
  const int32_t row = v >> 8, col = h >> 8, fv = v & 255, fh = h & 255;
  // Past this check at least one of the two rows and one of the two columns lies inside a
  // non-empty image, which the diagonal fallback below relies on.
  if (col + 1 < 0 || col >= width || row + 1 < 0 || row >= height) return Pix32::Transparent;
  // Only this product is truncated; the other weights are derived from it, so the four add up to
  // exactly 256. Fractions of 128 and 128 give 64 each.
  const int32_t w11 = (fh * fv) >> 8;
  const int32_t weight[2][2] = {{256 - fh - fv + w11, fh - w11}, {fv - w11, w11}};
  auto inside = [&](int32_t r, int32_t c) { return r >= 0 && r < height && c >= 0 && c < width; };
  Pix32 n[2][2];
  for (int dr = 0; dr < 2; ++dr)
    for (int dc = 0; dc < 2; ++dc) {
      const int32_t r = row + dr, c = col + dc;
      if (inside(r, c)) {
        n[dr][dc] = Get(w, r, c);
        continue;
      }
      // The other row and column of the 2 x 2 block: for dr = 0 this is row + 1, for dr = 1 it is
      // row.
      const int32_t otherR = row + 1 - dr, otherC = col + 1 - dc;
      Pix32 from;
      if (inside(r, otherC)) {
        from = Get(w, r, otherC);
      } else if (inside(otherR, c)) {
        from = Get(w, otherR, c);
      } else {
        from = Get(w, otherR, otherC);
      }
      from.alpha = 0;
      n[dr][dc] = from;
    }
  uint8_t out[4];
  for (int k = 0; k < 4; ++k) {
    int32_t sum = 0;
    for (int dr = 0; dr < 2; ++dr)
      for (int dc = 0; dc < 2; ++dc) sum += Channel(n[dr][dc], k) * weight[dr][dc];
    // The weights total 256, so the sum is at most 255 x 256 and the shifted value fits a byte.
    out[k] = uint8_t(sum >> 8);
  }
  return Pix32(out[3], out[2], out[1], out[0]);
}

// The output starts as White so that a Transparent result proves the sampler wrote it; a call that
// returned without writing would fail the comparison. Nearest does the same.
Pix32 Linear(const FilterUtil& f, int32_t v, int32_t h) {
  Pix32 out = Pix32::White;
  f.LinearInterp(Fixed24Point{v, h}, &out);
  return out;
}

Pix32 Nearest(const FilterUtil& f, int32_t v, int32_t h) {
  Pix32 out = Pix32::White;
  f.NearestNeighbor(Fixed24Point{v, h}, &out);
  return out;
}

}  // namespace

// ---- The sampler

TEST(FilterUtil, ConstructionKeepsTheFieldsAndBuildsTheRowTable) {
  PixWorld src(ShortRect{0, 0, 20, 30});
  PaintNoise(src);
  FilterUtil f(src, 20, 30, 7, kFilterBilinear);
  EXPECT_EQ(f.height, 20);
  EXPECT_EQ(f.width, 30);
  EXPECT_EQ(f.creatorFlag, 7);
  EXPECT_EQ(f.quality, 1);
  // The limits are the image size in 256ths of a pixel.
  EXPECT_EQ(f.limitV, 20 * 256);
  EXPECT_EQ(f.limitH, 30 * 256);
  EXPECT_EQ(f.valid, 1);
  ASSERT_NE(f.rowTable, nullptr);
  // Image row i, whatever the storage order (an allocated world is bottom-up).
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(f.rowTable[i], src.RowAddress(i));
  // The sampler's world refers to the same pixels without owning them, so the source has to
  // outlive the sampler.
  EXPECT_EQ(f.world.GetBaseAddr(), src.GetBaseAddr());
  EXPECT_FALSE(f.world.OwnsPixels());
}

TEST(FilterUtil, AreaQualityAndWorldsWithoutPixelsBuildNoTable) {
  PixWorld src(ShortRect{0, 0, 8, 8});
  FilterUtil area(src, 8, 8, 0, kFilterArea);
  EXPECT_EQ(area.rowTable, nullptr);
  EXPECT_EQ(area.valid, 1);
  EXPECT_EQ(area.limitV, 8 * 256);
  // A world without pixels still gives a valid sampler that returns Transparent. This differs from
  // a failed table allocation, which clears valid.
  PixWorld none;
  FilterUtil empty(none, 8, 8, 0, kFilterNearest);
  EXPECT_EQ(empty.rowTable, nullptr);
  EXPECT_EQ(empty.valid, 1);
  // Nothing to read: every sample is transparent.
  EXPECT_EQ(Linear(empty, 256, 256), Pix32::Transparent);
  EXPECT_EQ(Nearest(empty, 0, 0), Pix32::Transparent);
  FilterUtil blank;
  EXPECT_EQ(blank.rowTable, nullptr);
  EXPECT_FALSE(blank.world.HasPixels());
  EXPECT_EQ(Linear(blank, 0, 0), Pix32::Transparent);
}

TEST(FilterUtil, RowTableThatCannotBeHadMakesTheSamplerInvalid) {
  PixWorld src(ShortRect{0, 0, 8, 8});
  PaintNoise(src);
  // Declared after the source has been allocated and painted, so that the failure falls on the row
  // table and not on the image.
  StMemoryFaults faults(0, 1);
  FilterUtil f(src, 8, 8, 0, kFilterBilinear);
  EXPECT_EQ(f.valid, 0);
  EXPECT_EQ(f.rowTable, nullptr);
  EXPECT_EQ(Linear(f, 256, 256), Pix32::Transparent);
  EXPECT_EQ(Nearest(f, 256, 256), Pix32::Transparent);
}

TEST(FilterUtil, SizesBeyondTheSourceReadOnlyTheSource) {
  PixWorld src(ShortRect{0, 0, 6, 5});
  PaintNoise(src);
  FilterUtil f(src, 100, 100, 0, kFilterBilinear);
  // The requested size is cut to the source, and a negative one becomes 0. Without this the row
  // table would point past the pixels.
  EXPECT_EQ(f.height, 6);
  EXPECT_EQ(f.width, 5);
  EXPECT_EQ(Nearest(f, 6 * 256, 0), Pix32::Transparent);
  FilterUtil negative(src, -3, -3, 0, kFilterNearest);
  EXPECT_EQ(negative.height, 0);
  EXPECT_EQ(Nearest(negative, 0, 0), Pix32::Transparent);
  // A smaller size reads only that part.
  FilterUtil part(src, 3, 2, 0, kFilterNearest);
  EXPECT_EQ(Nearest(part, 2 * 256, 256), Get(src, 2, 1));
  EXPECT_EQ(Nearest(part, 3 * 256, 256), Pix32::Transparent);
  EXPECT_EQ(Nearest(part, 0, 2 * 256), Pix32::Transparent);
}

TEST(FilterUtil, LinearInterpAtAWholePixelIsThatPixel) {
  PixWorld src(ShortRect{0, 0, 5, 7});
  PaintNoise(src);
  FilterUtil f(src, 5, 7, 0, kFilterBilinear);
  // With both fractions 0 the upper left weight is 256, so the shift by 8 returns the pixel
  // unchanged.
  EXPECT_EQ(Linear(f, 0, 0), Get(src, 0, 0));
  EXPECT_EQ(Linear(f, 3 * 256, 4 * 256), Get(src, 3, 4));
  EXPECT_EQ(Linear(f, 4 * 256, 6 * 256), Get(src, 4, 6));  // last pixel: edge band, weight 256
}

TEST(FilterUtil, LinearInterpEdgeBand) {
  PixWorld src(ShortRect{0, 0, 4, 4});
  PaintNoise(src);
  FilterUtil f(src, 4, 4, 0, kFilterBilinear);
  const Pix32 p00 = Get(src, 0, 0), p10 = Get(src, 1, 0);
  // Half a pixel above: the colour of (0, 0), half its alpha.
  Pix32 above = Linear(f, -128, 0);
  EXPECT_EQ(above.red, p00.red);
  EXPECT_EQ(above.green, p00.green);
  EXPECT_EQ(above.blue, p00.blue);
  // At v = -128 the upper row lies outside and borrows the colour of row 0 with alpha 0. Colour
  // therefore keeps its full weight while alpha gets 128 of 256.
  EXPECT_EQ(above.alpha, (p00.alpha * 128) >> 8);
  // A whole pixel above: still the edge band, alpha 0.
  Pix32 oneAbove = Linear(f, -256, 0);
  Pix32 colourOnly = p00;
  colourOnly.alpha = 0;
  EXPECT_EQ(oneAbove, colourOnly);
  // -257 floors to row -2, whose lower neighbour is row -1, so neither row is inside any more.
  EXPECT_EQ(Linear(f, -257, 0), Pix32::Transparent);
  // Left of the first column, half-way between rows 0 and 1.
  Pix32 left = Linear(f, 128, -128);
  // The four weights are 64 each. In either row the outside pixel repeats the colour of the inside
  // one, which doubles its colour weight to 128, but adds no alpha.
  EXPECT_EQ(left.alpha, (p00.alpha * 64 + p10.alpha * 64) >> 8);
  EXPECT_EQ(left.red, (p00.red * 128 + p10.red * 128) >> 8);
  // Outside the top-left corner only (0, 0) is inside.
  Pix32 corner = Linear(f, -128, -128);
  EXPECT_EQ(corner.red, p00.red);
  EXPECT_EQ(corner.blue, p00.blue);
  // All four neighbours show the colour of (0, 0), but just the lower right one, with weight 64,
  // brings its alpha.
  EXPECT_EQ(corner.alpha, (p00.alpha * 64) >> 8);
  // Below the last row and right of the last column.
  const Pix32 last = Get(src, 3, 3);
  Pix32 below = Linear(f, 3 * 256 + 128, 3 * 256);
  EXPECT_EQ(below.green, last.green);
  EXPECT_EQ(below.alpha, (last.alpha * 128) >> 8);
  Pix32 right = Linear(f, 3 * 256, 3 * 256 + 255);
  EXPECT_EQ(right.blue, last.blue);
  // The inside column has weight 1 of 256, and an alpha of at most 255 then shifts down to 0 while
  // the colour stays whole.
  EXPECT_EQ(right.alpha, (last.alpha * 1) >> 8);
  // The band is not symmetric: -256 still belongs to it, but 4 x 256 is row 4, equal to the
  // height, and is outside.
  EXPECT_EQ(Linear(f, 4 * 256, 0), Pix32::Transparent);
  EXPECT_EQ(Linear(f, 0, 4 * 256), Pix32::Transparent);
  EXPECT_EQ(Linear(f, 0, -257), Pix32::Transparent);
}

TEST(FilterUtil, LinearInterpMatchesItsRuleEverywhereAndReadsOnlyTheImage) {
  // Top-down pixels between inaccessible pages, flush against each end in
  // turn, and an allocated (bottom-up) world.
  const int32_t width = 9, height = 7;
  for (GuardedBlock::Flush flush : {GuardedBlock::kFlushEnd, GuardedBlock::kFlushStart}) {
    // The block has exactly the size of the image, so placing it against one end makes a read past
    // that end fault instead of passing unnoticed.
    GuardedBlock memory(size_t(width) * height * 4, flush);
    PixWorld wrapped(int16_t(width), int16_t(height), int16_t(width * 4), memory.Data());
    PixWorld allocated(ShortRect{0, 0, int16_t(height), int16_t(width)});
    for (const PixWorld* w : {&wrapped, &allocated}) {
      PaintNoise(*w, flush == GuardedBlock::kFlushEnd ? 99u : 7u);
      FilterUtil f(*w, height, width, 0, kFilterBilinear);
      // The range starts more than two pixels outside the image and ends as far beyond it. The odd
      // steps 23 and 29 share no factor with 256, so the fractions vary from pixel to pixel.
      for (int32_t v = -600; v < height * 256 + 600; v += 23)
        for (int32_t h = -600; h < width * 256 + 600; h += 29) {
          ASSERT_EQ(Linear(f, v, h), ReferenceLinear(*w, v, h)) << "v " << v << " h " << h;
        }
    }
  }
}

TEST(FilterUtil, LinearInterpInsidePixelTakesTheHorizontalFirst) {
  PixWorld src(ShortRect{0, 0, 10, 10});
  PaintNoise(src);
  FilterUtil f(src, 10, 10, 0, kFilterBilinear);
  const int32_t v = 2 * 256 + 77, h = 6 * 256 + 200;
  Pix32 out;
  f.LinearInterpInsidePixel(h, v, &out);
  EXPECT_EQ(out, ReferenceLinear(src, v, h));
  // Makes sure that the two argument orders differ at this point; otherwise the check above would
  // pass with v and h swapped.
  EXPECT_NE(out, ReferenceLinear(src, h, v));
}

TEST(FilterUtil, LinearInterpExtremePointsAreTransparent) {
  PixWorld src(ShortRect{0, 0, 4, 4});
  PaintNoise(src);
  FilterUtil f(src, 4, 4, 0, kFilterBilinear);
  // Rounding or stepping to the next pixel must not wrap such positions back into the image. Both
  // coordinates run through the list, so mixed signs are covered as well.
  const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -65536, 65536 * 256, INT32_MAX};
  for (int32_t v : extremes)
    for (int32_t h : extremes) EXPECT_EQ(Linear(f, v, h), Pix32::Transparent);
}

TEST(FilterUtil, NearestNeighborRoundsTowardZero) {
  PixWorld src(ShortRect{0, 0, 5, 5});
  PaintNoise(src);
  FilterUtil f(src, 5, 5, 0, kFilterNearest);
  // The index is (v + 128) / 256 truncated toward zero, so row 0 covers -383 to 127: -383 + 128 =
  // -255 gives 0, while -384 + 128 = -256 gives -1. The largest value must not overflow when the
  // half is added.
  struct Case {
    int32_t v;
    int32_t row;  // -1: transparent
  } cases[] = {{383, 1}, {384, 2}, {-383, 0}, {-300, 0}, {0, 0}, {127, 0}, {128, 1},
               {-384, -1}, {4 * 256 + 127, 4}, {4 * 256 + 128, -1}, {INT32_MAX, -1},
               {INT32_MIN, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(Nearest(f, c.v, 256), c.row < 0 ? Pix32::Transparent : Get(src, c.row, 1));
    EXPECT_EQ(Nearest(f, 256, c.v), c.row < 0 ? Pix32::Transparent : Get(src, 1, c.row));
  }
}

// ---- The interpolation matrix

namespace {
ByteInterpMatrix Matrix(float fx, float fy) {
  ByteInterpMatrix m;
  m.ComputeMatrix(fx, fy);
  return m;
}

// The row and column sums are derived fields and have to agree with the corners after any rounding
// correction, so they are checked along with them.
void ExpectCorners(const ByteInterpMatrix& m, int32_t ul, int32_t ur, int32_t ll, int32_t lr) {
  EXPECT_EQ(m.upperLeft, ul);
  EXPECT_EQ(m.upperRight, ur);
  EXPECT_EQ(m.lowerLeft, ll);
  EXPECT_EQ(m.lowerRight, lr);
  EXPECT_EQ(m.leftColumn, ul + ll);
  EXPECT_EQ(m.rightColumn, ur + lr);
  EXPECT_EQ(m.upperRow, ul + ur);
  EXPECT_EQ(m.lowerRow, ll + lr);
}
}  // namespace

TEST(ByteInterpMatrix, Values) {
  ExpectCorners(Matrix(0.0f, 0.0f), 256, 0, 0, 0);
  ExpectCorners(Matrix(0.5f, 0.5f), 64, 64, 64, 64);
  // The first fraction moves weight to the right column and the second to the lower row: 0.75
  // across gives 64 left and 192 right.
  ExpectCorners(Matrix(0.75f, 0.0f), 64, 192, 0, 0);
  ExpectCorners(Matrix(0.25f, 0.0f), 192, 64, 0, 0);
  ExpectCorners(Matrix(0.0f, 0.25f), 192, 0, 64, 0);
  ExpectCorners(Matrix(0.75f, 0.75f), 16, 48, 48, 144);
  // Rounding gives 251 + 3 + 3: one comes off the upper right.
  ExpectCorners(Matrix(0.01f, 0.01f), 251, 2, 3, 0);
}

TEST(ByteInterpMatrix, WeightsAreNeverNegativeAndSumTo256) {
  for (int i = 0; i <= 64; ++i)
    for (int j = 0; j <= 64; ++j) {
      const float fx = float(i) / 64.0f, fy = float(j) / 64.0f;
      const ByteInterpMatrix m = Matrix(fx, fy);
      // The exact total matters: less than 256 would darken a flat image, and more could push a
      // channel past 255.
      ASSERT_EQ(m.upperLeft + m.upperRight + m.lowerLeft + m.lowerRight, 256);
      ASSERT_GE(m.lowerRight, 0);
      // A full unit of tolerance leaves room for the correction: at (0.01, 0.01) the upper right
      // is 2.53, rounds to 3 and is lowered to 2.
      ASSERT_NEAR(m.upperRight, 256.0 * fx * (1 - fy), 1.0);
      ASSERT_NEAR(m.lowerLeft, 256.0 * fy * (1 - fx), 1.0);
    }
}

TEST(ByteInterpMatrix, FractionsOutsideOneAreHeldThere) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // An undefined fraction counts as 0, values above 1 as 1 and negative ones as 0, so (2, -1) puts
  // the whole weight on the upper right.
  ExpectCorners(Matrix(nan, nan), 256, 0, 0, 0);
  ExpectCorners(Matrix(2.0f, -1.0f), 0, 256, 0, 0);
  ExpectCorners(Matrix(1e30f, 1e30f), 0, 0, 0, 256);
}

// ---- The nudge

namespace {

// Each channel of (a x wa + b x wb + c x wc + d x wd) >> 8.
Pix32 Mix(const Pix32& a, const Pix32& b, const Pix32& c, const Pix32& d, int32_t wa, int32_t wb,
          int32_t wc, int32_t wd) {
  uint8_t out[4];
  // The products are added before the single shift; shifting each one would lose up to one level
  // per term.
  for (int k = 0; k < 4; ++k)
    out[k] = uint8_t((Channel(a, k) * wa + Channel(b, k) * wb + Channel(c, k) * wc +
                      Channel(d, k) * wd) >> 8);
  return Pix32(out[3], out[2], out[1], out[0]);
}

// The scratch image sampled at (x - dx, y - dy) with the outermost row and
// column repeated, for fractions that give whole weights: the part of the
// pixel to the left (wLeft) and above (wUp), in 256ths.
Pix32 Shifted(const PixWorld& s, int32_t y, int32_t x, bool right, bool down, int32_t wLeft,
              int32_t wUp) {
  const int32_t h = s.Height(), w = s.Width();
  auto clampRow = [h](int32_t r) { return r < 0 ? 0 : r >= h ? h - 1 : r; };
  auto clampCol = [w](int32_t c) { return c < 0 ? 0 : c >= w ? w - 1 : c; };
  // A shift to the right or down draws on the pixel before and the pixel itself, the other
  // direction on the pixel itself and the one after. Clamping the index repeats the border.
  const int32_t r0 = clampRow(down ? y - 1 : y), r1 = clampRow(down ? y : y + 1);
  const int32_t c0 = clampCol(right ? x - 1 : x), c1 = clampCol(right ? x : x + 1);
  const int32_t wRight = 256 - wLeft, wDown = 256 - wUp;
  return Mix(Get(s, r0, c0), Get(s, r0, c1), Get(s, r1, c0), Get(s, r1, c1),
             (wLeft * wUp) >> 8, (wRight * wUp) >> 8, (wLeft * wDown) >> 8,
             (wRight * wDown) >> 8);
}

}  // namespace

TEST(NudgePixWorld, NoOffsetCopiesTheScratchImage) {
  TestHost host;
  PixWorld target(ShortRect{0, 0, 37, 23});
  NudgePixWorld nudge(&host, target, 0.0f, 0.0f, 0, 255);
  ASSERT_EQ(nudge.valid, 1);
  // The constructor makes the scratch in the target's size. The caller has to fill it before
  // Process, because the target receives its contents.
  ASSERT_NE(nudge.scratch, nullptr);
  EXPECT_EQ(nudge.scratch->Width(), 23);
  EXPECT_EQ(nudge.scratch->Height(), 37);
  EXPECT_EQ(nudge.GetBands(), 10);
  PaintNoise(*nudge.scratch);
  nudge.Process();
  for (int32_t y = 0; y < 37; ++y)
    for (int32_t x = 0; x < 23; ++x) ASSERT_EQ(Get(target, y, x), Get(*nudge.scratch, y, x));
}

TEST(NudgePixWorld, ShiftsByTheFraction) {
  struct Case {
    float dx, dy;
    bool right, down;
    int32_t wLeft, wUp;  // share of the left column and the upper row, 256ths
  } cases[] = {
      {0.25f, 0.0f, true, false, 64, 256},    // columns x - 1 and x by 64 and 192
      {-0.25f, 0.0f, false, false, 192, 256}, // columns x and x + 1 by 192 and 64
      {0.0f, 0.75f, false, true, 256, 192},
      {0.0f, -0.5f, false, false, 256, 128},
      {0.5f, 0.5f, true, true, 128, 128},     // 64 each
      {-0.75f, 0.25f, false, true, 64, 64},
  };
  // For a shift right or down the share of the earlier pixel is the fraction itself, 0.25 giving
  // 64; for a shift left or up it is the remainder, -0.25 giving 192. An offset of 0 counts as
  // left or up, with the full 256 on the pixel itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
    TestHost host;
    // A top-down target over the caller's memory and the bottom-up scratch.
    std::vector<Pix32> pixels(size_t(29) * 41, Pix32::Black);
    // This constructor takes width, height and bytes per row, whereas ShortRect gives top, left,
    // bottom and right.
    PixWorld target(41, 29, 41 * 4, pixels.data());
    NudgePixWorld nudge(&host, target, c.dx, c.dy, 0, 255);
    ASSERT_EQ(nudge.valid, 1);
    EXPECT_EQ(nudge.shiftRight, c.right);
    EXPECT_EQ(nudge.shiftDown, c.down);
    PaintNoise(*nudge.scratch, 31u);
    nudge.Process();
    for (int32_t y = 0; y < 29; ++y)
      for (int32_t x = 0; x < 41; ++x)
        ASSERT_EQ(Get(target, y, x), Shifted(*nudge.scratch, y, x, c.right, c.down, c.wLeft, c.wUp))
            << "x " << x << " y " << y;
  }
}

TEST(NudgePixWorld, QuarterPixelRightMixesColumnsBy64And192) {
  TestHost host;
  PixWorld target(ShortRect{0, 0, 2, 3});
  NudgePixWorld nudge(&host, target, 0.25f, 0.0f, 0, 255);
  const Pix32 a(255, 0, 0, 0), b(255, 255, 255, 255), c(255, 100, 100, 100);
  // Both rows are filled alike, so a mistake in choosing the row cannot disturb the column check.
  for (int32_t y = 0; y < 2; ++y) {
    nudge.scratch->RowAddress(y)[0] = a;
    nudge.scratch->RowAddress(y)[1] = b;
    nudge.scratch->RowAddress(y)[2] = c;
  }
  nudge.Process();
  EXPECT_EQ(Get(target, 0, 0), a);                     // column 0 repeated
  EXPECT_EQ(Get(target, 0, 1), Pix32(255, 191, 191, 191));  // 0 x 64 + 255 x 192
  EXPECT_EQ(Get(target, 1, 2), Pix32(255, 138, 138, 138));  // 255 x 64 + 100 x 192
}

TEST(NudgePixWorld, CompositeLaysTheShiftedPixelsOverTheTarget) {
  for (uint16_t opacity : {uint16_t(255), uint16_t(128), uint16_t(0)}) {
    SCOPED_TRACE(opacity);
    TestHost host;
    PixWorld target(ShortRect{0, 0, 19, 17});
    PaintNoise(target, 5u);
    PixWorld before(ShortRect{0, 0, 19, 17});
    // Process overwrites the target, so the expected result needs a copy of the pixels that were
    // underneath.
    before.Duplicate(target);
    NudgePixWorld nudge(&host, target, 0.5f, -0.5f, 1, opacity);
    PaintNoise(*nudge.scratch, 77u);
    nudge.Process();
    for (int32_t y = 0; y < 19; ++y)
      for (int32_t x = 0; x < 17; ++x) {
        Pix32 s = Shifted(*nudge.scratch, y, x, true, false, 128, 128);
        // Full opacity skips the scaling, because 255 x 255 >> 8 would give 254 and make an opaque
        // pixel slightly transparent.
        if (opacity != 255) s.alpha = uint8_t((s.alpha * opacity) >> 8);
        Pix32 expected = Get(before, y, x);
        CompositePixels(expected, s);
        ASSERT_EQ(Get(target, y, x), expected) << "x " << x << " y " << y;
      }
  }
}

TEST(NudgePixWorld, OpacityAbove255IsFull) {
  TestHost host;
  PixWorld target(ShortRect{0, 0, 4, 4});
  NudgePixWorld nudge(&host, target, 0.0f, 0.0f, 1, 1000);
  // Opacity is held to 255, so the half alpha painted below reaches the blend unscaled.
  EXPECT_EQ(nudge.opacity, 255);
  target.Fill(target.Box(), Pix32::Black);
  nudge.scratch->Fill(nudge.scratch->Box(), Pix32(128, 255, 255, 255));
  nudge.Process();
  EXPECT_EQ(Get(target, 1, 1), Pix32(255, 127, 127, 127));  // 0 + 255 x 128 >> 8
}

TEST(NudgePixWorld, OffsetsOfAPixelOrMoreApplyTheirFraction) {
  TestHost host;
  PixWorld a(ShortRect{0, 0, 9, 11}), b(ShortRect{0, 0, 9, 11});
  // Whole pixels are dropped and the sign is kept: 2.25 acts as 0.25 and -1.5 as -0.5. Both
  // scratch images get the same default noise, so the targets must match.
  NudgePixWorld whole(&host, a, 2.25f, -1.5f, 0, 255);
  NudgePixWorld fraction(&host, b, 0.25f, -0.5f, 0, 255);
  PaintNoise(*whole.scratch);
  PaintNoise(*fraction.scratch);
  whole.Process();
  fraction.Process();
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 11; ++x) ASSERT_EQ(Get(a, y, x), Get(b, y, x));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Offsets that are not finite have no usable fraction and act as no shift, leaving the full
  // weight on the upper left.
  NudgePixWorld odd(&host, a, nan, inf, 0, 255);
  EXPECT_EQ(odd.shiftRight, 0);
  EXPECT_EQ(odd.shiftDown, 0);
  EXPECT_EQ(odd.matrix.upperLeft, 256);
}

TEST(NudgePixWorld, ScratchThatCannotBeHadLeavesTheTarget) {
  TestHost host;
  PixWorld target(ShortRect{0, 0, 8, 8});
  target.Fill(target.Box(), Pix32::Red);
  {
    // The faults start after the target exists, so the scratch is what cannot be allocated.
    // Process must then return without touching the target, and the inner block ends the faults
    // before the comparison.
    StMemoryFaults faults(0, 1);
    NudgePixWorld nudge(&host, target, 0.5f, 0.5f, 0, 255);
    EXPECT_EQ(nudge.valid, 0);
    EXPECT_EQ(nudge.scratch, nullptr);
    nudge.Process();
  }
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(Get(target, y, x), Pix32::Red);
  PixWorld none;
  NudgePixWorld empty(&host, none, 0.5f, 0.5f, 0, 255);
  EXPECT_EQ(empty.valid, 0);
  empty.Process();
}

TEST(NudgePixWorld, OneRowAndOneColumn) {
  TestHost host;
  PixWorld target(ShortRect{0, 0, 1, 5});
  NudgePixWorld nudge(&host, target, -0.5f, 0.5f, 0, 255);
  PaintNoise(*nudge.scratch);
  nudge.Process();
  // With a single row, both vertical neighbours clamp to row 0, so the vertical half changes
  // nothing and the mix is purely horizontal.
  for (int32_t x = 0; x < 5; ++x)
    EXPECT_EQ(Get(target, 0, x), Shifted(*nudge.scratch, 0, x, false, true, 128, 128));
  PixWorld column(ShortRect{0, 0, 6, 1});
  NudgePixWorld tall(&host, column, 0.5f, 0.0f, 0, 255);
  PaintNoise(*tall.scratch);
  tall.Process();
  // Both column neighbours clamp to column 0, and two shares of 128 of the same pixel give it back
  // exactly.
  for (int32_t y = 0; y < 6; ++y) EXPECT_EQ(Get(column, y, 0), Get(*tall.scratch, y, 0));
}

// ---- Mixing a parameter with its default

TEST(MixParameterDefault, WeakensSmallAmounts) {
  // The result is default + (value - default) x amount, so 0.5 between 10 and 40 gives 25.
  EXPECT_FLOAT_EQ(MixParameterDefault(40.0f, 1.0f, 0, 10.0f), 40.0f);
  EXPECT_FLOAT_EQ(MixParameterDefault(40.0f, 0.0f, 0, 10.0f), 10.0f);
  EXPECT_FLOAT_EQ(MixParameterDefault(40.0f, 0.5f, 0, 10.0f), 25.0f);
  // 0.3 is not weakened; 0.15 becomes 0.15 x sqrt(0.5).
  EXPECT_FLOAT_EQ(MixParameterDefault(1.0f, 0.3f, 0, 0.0f), 0.3f);
  // Below 0.3 the amount is multiplied by sqrt(amount / 0.3). The factor reaches 1 at 0.3, so
  // there is no jump at that point.
  EXPECT_NEAR(MixParameterDefault(1.0f, 0.15f, 0, 0.0f), 0.10606602, 1e-6);
  // With value and default exchanged the result is the complement, which shows that the weakening
  // acts on the amount and not on the value.
  EXPECT_NEAR(MixParameterDefault(0.0f, 0.15f, 0, 1.0f), 1.0 - 0.10606602, 1e-6);
  // Continuous at 0.3.
  EXPECT_NEAR(MixParameterDefault(1.0f, 0.2999999f, 0, 0.0f), 0.3, 1e-6);
  // A negative or undefined amount gives the default.
  EXPECT_FLOAT_EQ(MixParameterDefault(40.0f, -0.5f, 0, 10.0f), 10.0f);
  EXPECT_FLOAT_EQ(MixParameterDefault(40.0f, std::numeric_limits<float>::quiet_NaN(), 0, 10.0f),
                  10.0f);
}

TEST(MixParameterDefault, ThreeArgumentsTakeTheParametersDefault) {
  // Parameter 105 defaults to 256, 111 to 90.
  EXPECT_FLOAT_EQ(MixParameterDefault(100.0f, 0.0f, 105), 256.0f);
  EXPECT_FLOAT_EQ(MixParameterDefault(100.0f, 1.0f, 105), 100.0f);
  EXPECT_FLOAT_EQ(MixParameterDefault(0.0f, 0.5f, 111), 45.0f);
  // The weakened amount applies here as well: 90 x (1 - 0.106) is about 80.45.
  EXPECT_NEAR(MixParameterDefault(0.0f, 0.15f, 111), 90.0 * (1.0 - 0.10606602), 1e-4);
}
