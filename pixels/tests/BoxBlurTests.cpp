/*
 * Checks the box blur of pixel worlds against hand-computed rows and a slow reference that sums
 * each window afresh. Seeded or flat images go through the row pass, the column pass or both, and
 * the output is compared byte by byte in all four channels. The two passes name their images in
 * opposite order: HorizontalConvolution writes the world it is called on, VerticalConvolution and
 * ColumnConvolution write their argument. Later tests take the serial two-pass result as the
 * expected image for the worker pool and for BoxBlurInto, which needs only a small work buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "BankQueue.h"
#include "BoxBlurReference.h"
#include "PixWorld.h"
#include "SeededNumbers.h"
#include "SystemInfo.h"

namespace {

// A one-row world with blue = the values, green = 255 - the values, red 7
// and alpha = the values.
PixWorld Row(std::vector<Pix32>& mem, const std::vector<int>& values) {
  // The world is built on mem's own storage, so mem has to outlive it, and a second Row on the
  // same vector overwrites the pixels of the first world.
  mem.clear();
  for (int v : values) mem.push_back(Pix32(uint8_t(v), 7, uint8_t(255 - v), uint8_t(v)));
  return PixWorld(int16_t(values.size()), 1, int16_t(values.size() * 4), mem.data());
}

std::vector<int> Blues(const PixWorld& w) {
  std::vector<int> out;
  for (int32_t x = 0; x < w.Width(); ++x) out.push_back(w.RowAddress(0)[x].blue);
  return out;
}

// The blur of one channel of one line, each pixel summed from scratch.
std::vector<uint8_t> Reference(const std::vector<uint8_t>& line, int32_t radius, int32_t fraction,
                               bool fractional) {
  const int32_t L = int32_t(line.size());
  // The radius is cut so that 2r + 1 taps fit in the line: five pixels allow at most r = 2, four
  // only r = 1. One or two pixels give r = 0, and the line comes back as it was.
  const int32_t r = std::min(radius, (L - 1) / 2);
  if (r <= 0) return line;
  // Total weight of a full window. In the fractional form the 2r - 1 inner taps weigh 256 and the
  // two outermost weigh fraction: r = 2 with fraction 128 gives 3 * 256 + 256 = 1024.
  const uint32_t n = fractional ? uint32_t(2 * r - 1) * 256 + 2 * fraction : uint32_t(2 * r + 1);
  const int shift = fractional ? 23 : 16;
  const uint32_t factor = (1u << shift) / n;
  // The reciprocal is rounded down, and the bias makes up the loss for a full window of 255s: 255
  // * n * factor + bias is exactly 255 << shift, so white stays 255. For n = 3 the factor is 21845
  // and the bias 255. Even with shift 23 the largest total, 255 << 23, fits in 32 bits.
  const uint32_t bias = ((1u << shift) - factor * n) * 255;
  std::vector<uint8_t> out(line.size());
  for (int32_t x = 0; x < L; ++x) {
    uint32_t sum = 0, weight = 0;
    // The window is clipped to the line, and weight counts only the taps inside it. As r is at
    // least 1, the centre tap is never an outermost one and has full weight, so weight cannot be
    // zero.
    for (int32_t t = std::max(0, x - r); t <= std::min(L - 1, x + r); ++t) {
      uint32_t w = !fractional ? 1 : (t == x - r || t == x + r) ? uint32_t(fraction) : 256;
      sum += w * line[t];
      weight += w;
    }
    // Only positions past r are scaled by the reciprocal; x = r divides exactly although its
    // window is complete. With L = 5 and r = 1, positions 2 and 3 are scaled and 0, 1 and 4 are
    // divided. The two roundings can differ, so the boundary has to stay where it is for a
    // byte-exact match.
    if (x > r && x < L - r)
      out[x] = uint8_t((sum * factor + bias) >> shift);
    else
      out[x] = uint8_t(std::min<uint32_t>(sum / weight, 255));
  }
  return out;
}

// Smooth areas, edges and noise, so that sums of all sizes occur.
void Randomise(const PixWorld& w, uint32_t seed) {
  SeededLcg lcg{seed};
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) {
      uint32_t v = lcg.Next();
      // In patches of 7 by 5 pixels the high half of each byte is set, which gives bytes of 240
      // and up beside plain noise.
      if ((x / 7 + y / 5) % 3 == 0) v |= 0xF0F0F0F0u;
      w.RowAddress(y)[x] = Pix32::FromValue(v);
    }
}

// Picks a byte by its place in memory, not by colour name. That is enough here because both images
// are read with the same index and all four bytes are blurred alike.
uint8_t Channel(Pix32 p, int c) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&p);
  return b[c];
}

// Counts the bytes of `target` that differ from the reference blur of
// `source` along rows or along columns.
int32_t Mismatches(const PixWorld& source, const PixWorld& target, bool columns, int32_t radius,
                   int32_t fraction) {
  const int32_t lines = columns ? source.Width() : source.Height();
  const int32_t length = columns ? source.Height() : source.Width();
  // Hides the direction from the loops below: line k is a column or a row, and i runs along it.
  auto at = [columns](const PixWorld& w, int32_t line, int32_t i) {
    return columns ? w.RowAddress(i)[line] : w.RowAddress(line)[i];
  };
  int32_t mismatches = 0;
  for (int32_t k = 0; k < lines; ++k)
    for (int ch = 0; ch < 4; ++ch) {
      std::vector<uint8_t> line(length);
      for (int32_t i = 0; i < length; ++i) line[i] = Channel(at(source, k, i), ch);
      // Fraction 0 stands for the whole-number window, whose outermost taps have full weight, not
      // for a fractional window with empty ends.
      std::vector<uint8_t> want = Reference(line, radius, fraction, fraction != 0);
      for (int32_t i = 0; i < length; ++i) mismatches += Channel(at(target, k, i), ch) != want[i];
    }
  return mismatches;
}

}  // namespace

TEST(BoxBlur, RowOfFiveWithRadiusOne) {
  std::vector<Pix32> src, dst;
  PixWorld source = Row(src, {0, 30, 60, 90, 120});
  PixWorld target = Row(dst, {0, 0, 0, 0, 0});
  target.HorizontalConvolution(source, 1);
  // The ends average the two pixels they have, (0 + 30) / 2 = 15 and (90 + 120) / 2 = 105. Inside,
  // (30 + 60 + 90) * 21845 + 255, shifted right by 16, is 60.
  EXPECT_EQ(Blues(target), (std::vector<int>{15, 30, 60, 90, 105}));
  for (int32_t x = 0; x < 5; ++x) {
    Pix32 p = target.RowAddress(0)[x];
    EXPECT_EQ(p.alpha, p.blue) << "alpha is blurred like the colours";
    EXPECT_EQ(p.red, 7);
  }
  EXPECT_EQ(target.RowAddress(0)[0].green, 240);  // (255 + 225) / 2
}

TEST(BoxBlur, RadiusIsLimitedByTheLine) {
  struct Case {
    std::vector<int> row;
    int32_t radius;
    std::vector<int> result;
  } cases[] = {
      // r = 2: the middle pixel averages all five, the outer ones three.
      {{0, 30, 60, 90, 120}, 10, {30, 45, 60, 75, 90}},
      // Four pixels, radius 2: r = 1.
      {{0, 40, 80, 120}, 2, {20, 40, 80, 100}},
      {{10, 20}, 5, {10, 20}},
      {{200}, 3, {200}},
      {{1, 2, 3}, 0, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    std::vector<Pix32> src, dst;
    PixWorld source = Row(src, c.row);
    PixWorld target = Row(dst, std::vector<int>(c.row.size(), 0));
    target.HorizontalConvolution(source, c.radius);
    EXPECT_EQ(Blues(target), c.result) << c.radius;
  }
}

TEST(BoxBlur, FractionalWindowsAreNormalised) {
  std::vector<Pix32> src, dst;
  PixWorld source = Row(src, std::vector<int>(9, 77));
  PixWorld target = Row(dst, std::vector<int>(9, 0));
  // The full window weighs 1024 and the clipped ones less; each must be divided by its own weight
  // for a flat row to keep its 77.
  target.HorizontalConvolution(source, 2, 128);
  EXPECT_EQ(Blues(target), std::vector<int>(9, 77));
  // Lines of one and two pixels are copied: the window needs r >= 1.
  PixWorld pair = Row(src, {10, 250});
  PixWorld out = Row(dst, {0, 0});
  out.HorizontalConvolution(pair, 3, 200);
  EXPECT_EQ(Blues(out), (std::vector<int>{10, 250}));
}

TEST(BoxBlur, WhiteStaysWhite) {
  PixWorld source(ShortRect{0, 0, 37, 41});
  PixWorld work(ShortRect{0, 0, 37, 41});
  PixWorld result(ShortRect{0, 0, 37, 41});
  source.Fill(source.Box(), Pix32::White);
  // Radius 40 is more than either side allows and is cut to 20 along the rows of 41 and to 18 down
  // the columns of 37.
  for (int32_t radius : {1, 2, 5, 17, 40}) {
    for (int32_t fraction : {0, 1, 128, 255}) {
      // Both images are cleared each round, so white left by the previous radius cannot pass for a
      // result.
      work.Fill(work.Box(), Pix32::Transparent);
      result.Fill(result.Box(), Pix32::Transparent);
      if (fraction == 0) {
        work.HorizontalConvolution(source, radius);
        work.VerticalConvolution(result, radius);
      } else {
        work.HorizontalConvolution(source, radius, fraction);
        work.VerticalConvolution(result, radius, fraction);
      }
      for (int32_t y = 0; y < 37; ++y)
        for (int32_t x = 0; x < 41; ++x)
          ASSERT_EQ(result.RowAddress(y)[x], Pix32::White) << radius << "/" << fraction;
    }
  }
}

TEST(BoxBlur, MatchesTheWindowSummedFromScratch) {
  // Widths that are not a multiple of the column blocks; both storage orders.
  struct Case {
    int32_t radius, fraction;  // fraction 0: the integer members
  } cases[] = {{1, 0}, {3, 0}, {10, 0}, {30, 0}, {1, 128}, {2, 1}, {4, 255}, {11, 77}, {25, 200}};
  // 53 columns are three blocks of 16 and five over. The radius of 30 is cut in both directions,
  // to 26 along rows and 23 down columns.
  const int32_t width = 53, height = 47;
  std::vector<Pix32> topDown(width * height);
  for (bool bottomUp : {true, false}) {
    PixWorld source(ShortRect{0, 0, height, width});
    Randomise(source, 99);
    PixWorld target = bottomUp ? PixWorld(ShortRect{0, 0, height, width})
                               : PixWorld(width, height, width * 4, topDown.data());
    for (const Case& c : cases) {
      const bool fractional = c.fraction != 0;
      fractional ? target.HorizontalConvolution(source, c.radius, c.fraction)
                 : target.HorizontalConvolution(source, c.radius);
      EXPECT_EQ(Mismatches(source, target, false, c.radius, c.fraction), 0)
          << "rows, radius " << c.radius << " fraction " << c.fraction;
      // The column pass reads source again, not the row result, so each direction is checked by
      // itself and source stays unchanged for the next case.
      fractional ? source.VerticalConvolution(target, c.radius, c.fraction)
                 : source.VerticalConvolution(target, c.radius);
      EXPECT_EQ(Mismatches(source, target, true, c.radius, c.fraction), 0)
          << "columns, radius " << c.radius << " fraction " << c.fraction;
    }
  }
}

TEST(BoxBlur, WideWindowsAtTheEdges) {
  // Windows of up to 4001 taps: edge weights up to about a million.
  const int32_t width = 4001;
  PixWorld source(ShortRect{0, 0, 1, width});
  PixWorld target(ShortRect{0, 0, 1, width});
  Randomise(source, 11);
  struct Case {
    int32_t radius, fraction;
  } cases[] = {{2000, 0}, {1999, 255}, {1500, 3}, {700, 0}};
  for (const Case& c : cases) {
    c.fraction ? target.HorizontalConvolution(source, c.radius, c.fraction)
               : target.HorizontalConvolution(source, c.radius);
    EXPECT_EQ(Mismatches(source, target, false, c.radius, c.fraction), 0) << c.radius;
  }
}

TEST(BoxBlur, ColumnConvolutionWritesOnlyItsColumn) {
  PixWorld source(ShortRect{0, 0, 9, 4});
  PixWorld target(ShortRect{0, 0, 9, 4});
  Randomise(source, 5);
  for (bool fractional : {false, true}) {
    target.Fill(target.Box(), Pix32::Transparent);
    // The fractional overload takes radius, fraction, column and the other radius, column; both
    // calls write column 2.
    fractional ? source.ColumnConvolution(target, 2, 64, 2)
               : source.ColumnConvolution(target, 2, 2);
    std::vector<uint8_t> line(9);
    for (int32_t y = 0; y < 9; ++y) line[y] = source.RowAddress(y)[2].red;
    std::vector<uint8_t> want = Reference(line, 2, 64, fractional);
    for (int32_t y = 0; y < 9; ++y) {
      EXPECT_EQ(target.RowAddress(y)[2].red, want[y]);
      for (int32_t x : {0, 1, 3}) EXPECT_EQ(target.RowAddress(y)[x], Pix32::Transparent);
    }
  }
  // Columns outside the world and worlds that do not match write nothing.
  target.Fill(target.Box(), Pix32::Transparent);
  // The world is four columns wide, so 4 is the first column past the end.
  source.ColumnConvolution(target, 1, 4);
  source.ColumnConvolution(target, 1, -1);
  PixWorld other(ShortRect{0, 0, 9, 5});
  other.VerticalConvolution(target, 1);
  target.HorizontalConvolution(other, 1);
  PixWorld empty;
  empty.VerticalConvolution(target, 1);
  target.HorizontalConvolution(empty, 1, 5);
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(target.RowAddress(y)[x], Pix32::Transparent);
}

TEST(BoxBlur, WorkerPoolGivesTheSameImage) {
  const int32_t width = 83, height = 61;
  PixWorld source(ShortRect{0, 0, height, width});
  Randomise(source, 42);
  PixWorld work(ShortRect{0, 0, height, width}), alone(ShortRect{0, 0, height, width});
  PixWorld pooled(ShortRect{0, 0, height, width});
  auto same = [&] {
    for (int32_t y = 0; y < height; ++y)
      if (std::memcmp(alone.RowAddress(y), pooled.RowAddress(y), width * 4) != 0) return false;
    return true;
  };
  for (uint32_t workers : {2u, 4u}) {
    // The count is overridden before the pool is constructed, so that it is already in force when
    // the pool starts.
    USystemInfo::OverrideProcessorCount(workers);
    BankQueue pool;
    work.HorizontalConvolution(source, 6);
    work.VerticalConvolution(alone, 6);
    pooled.Fill(pooled.Box(), Pix32::Transparent);
    pooled.HorizontalConvolution(source, 6, &pool);
    // Only the row pass has reached pooled, so it must still differ from the finished image. This
    // shows that the comparison can fail.
    EXPECT_FALSE(same());
    work.HorizontalConvolution(source, 6, &pool);
    work.VerticalConvolution(pooled, 6, &pool);
    EXPECT_TRUE(same()) << workers;

    work.HorizontalConvolution(source, 3, 100);
    work.VerticalConvolution(alone, 3, 100);
    // Cleared because it still holds the radius 6 image.
    pooled.Fill(pooled.Box(), Pix32::Transparent);
    work.HorizontalConvolution(source, 3, 100, &pool);
    work.VerticalConvolution(pooled, 3, 100, &pool);
    EXPECT_TRUE(same()) << workers;
  }
}

namespace {

// Collects pixels by row number, so worlds with different storage orders or strides can be
// compared directly.
std::vector<uint32_t> Values(const PixWorld& w) {
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) out.push_back(w.RowAddress(y)[x].Value());
  return out;
}

void Random(const PixWorld& w, uint32_t seed) {
  SeededLcg g{seed};
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) w.RowAddress(y)[x] = Pix32::FromValue(g.Next());
}

}  // namespace

TEST(BoxBlur, WithoutAWorkImageTheSameBytesAsTheTwoPasses) {
  // Sizes around the 16-column blocks; whole, fractional, zero and negative
  // radii; into another image (top-down) and in place.
  const int16_t sizes[][2] = {{37, 23}, {16, 9}, {5, 1}, {1, 40}, {50, 2}};
  // Radii are in 1/256 pixel, rows first and columns second: 256 is a whole radius of 1, while 384
  // is one and a half, a window of radius 2 whose outermost taps weigh 128.
  const int32_t radii[][2] = {{256, 256}, {384, 640}, {0, 512}, {700, 0},
                              {2304, 2304}, {100, 1}, {-300, 5000}, {0, 0}};
  for (const auto& size : sizes) {
    const int16_t w = size[0], h = size[1];
    PixWorld source(ShortRect{0, 0, h, w});
    Random(source, uint32_t(w * 100 + h));
    for (const auto& r : radii) {
      PixWorld expected(source.Box());
      BoxBlurTwoPasses(source, expected, r[0], r[1]);
      std::vector<Pix32> work(size_t(BoxBlurWorkPixels(w, h)));
      std::vector<Pix32> memory(size_t(w) * h);
      PixWorld other(w, h, int16_t(w * 4), memory.data());
      ASSERT_TRUE(BoxBlurInto(source, other, r[0], r[1], work.data()));
      EXPECT_EQ(Values(other), Values(expected)) << w << "x" << h << " " << r[0] << " " << r[1];
      PixWorld image(source.Box());
      image.Duplicate(source);
      // The work buffer still holds what the first call left there, so the result must not depend
      // on its initial contents.
      ASSERT_TRUE(BoxBlurInto(image, image, r[0], r[1], work.data()));
      EXPECT_EQ(Values(image), Values(expected)) << w << "x" << h << " " << r[0] << " " << r[1];
    }
  }
}

TEST(BoxBlur, WithoutAWorkImageRefusesWhatItCannotDo) {
  std::vector<Pix32> memory(12 * 10);
  // The multiplier is odd, so all 120 pixels differ and a row written to the wrong place would
  // show in the final comparison with before.
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = Pix32::FromValue(uint32_t(i * 2654435761u));
  const std::vector<Pix32> before = memory;
  std::vector<Pix32> work(size_t(BoxBlurWorkPixels(12, 10)));
  // The same memory seen top-down and bottom-up: rows would be written over
  // rows not yet read.
  PixWorld down(12, 10, 48, memory.data());
  PixWorld up(12, -10, 48, memory.data());
  EXPECT_FALSE(BoxBlurInto(down, up, 512, 512, work.data()));
  // Two views that share some rows.
  PixWorld upper(12, 6, 48, memory.data());
  // Starts at row 4, so it shares rows 4 and 5 with upper, which covers rows 0 to 5.
  PixWorld lower(12, 6, 48, memory.data() + 4 * 12);
  EXPECT_FALSE(BoxBlurInto(upper, lower, 512, 512, work.data()));
  // Sizes that differ, no pixels, no work memory.
  PixWorld small(ShortRect{0, 0, 9, 12});
  PixWorld none;
  EXPECT_FALSE(BoxBlurInto(down, small, 512, 512, work.data()));
  EXPECT_FALSE(BoxBlurInto(none, none, 512, 512, work.data()));
  EXPECT_FALSE(BoxBlurInto(down, down, 512, 512, nullptr));
  EXPECT_EQ(memory, before);
  // These sizes agree with the larger of one row and sixteen columns, and at least one pixel: 16 *
  // 480 exceeds 720, but 16 * 2 does not.
  EXPECT_EQ(BoxBlurWorkPixels(720, 480), 16 * 480);
  EXPECT_EQ(BoxBlurWorkPixels(720, 2), 720);
  EXPECT_EQ(BoxBlurWorkPixels(0, 0), 1);
}
