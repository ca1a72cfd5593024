#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "AlphaValues.h"
#include "PixWorld.h"
#include "SeededNumbers.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace {

// One row of the given pixels, in memory owned by the test.
struct RowWorld {
  explicit RowWorld(std::vector<Pix32> p)
      : pixels(std::move(p)), world(int16_t(pixels.size()), 1, int16_t(pixels.size() * 4), pixels.data()) {}
  std::vector<Pix32> pixels;
  PixWorld world;
};

uint32_t Colours(const Pix32& p) { return p.Value() & 0x00FFFFFFu; }

// A key applied to one pixel and the alpha it must give.
struct KeyCase {
  float tolerance;
  Pix32 pixel;
  uint8_t invert;
  int alpha;
};

}  // namespace

TEST(PixWorldKeys, RGBDifferenceUsesSixStepsPerWholeUnitOfTolerance) {
  const Pix32 key(0, 100, 100, 100);
  const KeyCase cases[] = {
      {10.9f, Pix32(9, 120, 120, 120), 0, 0},    // d = 60, t = 60
      {10.9f, Pix32(9, 120, 120, 121), 0, 255},  // d = 61
      {10.9f, Pix32(9, 80, 80, 80), 1, 255},     // inverted
      {0.0f, Pix32(9, 100, 100, 100), 0, 0},     // equal to the key
      {0.0f, Pix32(9, 100, 101, 100), 0, 255},   // any difference
      {std::numeric_limits<float>::quiet_NaN(), Pix32(9, 100, 100, 101), 0, 255},
  };
  for (const KeyCase& c : cases) {
    RowWorld r({c.pixel});
    r.world.RGBDifference(key, c.tolerance, c.invert);
    EXPECT_EQ(r.pixels[0].alpha, c.alpha) << c.tolerance;
    EXPECT_EQ(Colours(r.pixels[0]), Colours(c.pixel));
  }
}

TEST(PixWorldKeys, LuminanceKeyComparesColourLengths) {
  // Key black: |length| / sqrt 2 against tolerance x 2.55.
  const Pix32 red100(3, 100, 0, 0);  // 100 / sqrt 2 = 70.71
  const KeyCase cases[] = {
      {27.7f, red100, 0, 255},  // t = 70.6
      {27.8f, red100, 0, 0},    // t = 70.9
      {27.8f, red100, 1, 255},
      {1.0f, Pix32(3, 0, 0, 0), 0, 0},
      {0.0f, Pix32(3, 0, 0, 0), 0, 255},  // nothing is below 0
      {100.0f, Pix32::White, 0, 255},     // 312.3 > 255
  };
  for (const KeyCase& c : cases) {
    RowWorld r({c.pixel});
    r.world.LuminanceKey(Pix32::Black, c.tolerance, c.invert);
    EXPECT_EQ(r.pixels[0].alpha, c.alpha) << c.tolerance;
    EXPECT_EQ(Colours(r.pixels[0]), Colours(c.pixel));
  }
}

TEST(PixWorldKeys, LumaDarkerKeysOutWhatIsDarkerThanTheKey) {
  RowWorld r({Pix32(1, 0, 0, 0), Pix32(1, 100, 100, 99), Pix32(1, 100, 100, 100), Pix32(1, 99, 99, 200)});
  r.world.LumaDarker(Pix32(0, 100, 100, 100), 0);
  EXPECT_EQ(Alphas(r.world), (std::vector<int>{0, 0, 255, 255}));
  r.world.LumaDarker(Pix32::Black, 0);
  EXPECT_EQ(Alphas(r.world), (std::vector<int>{255, 255, 255, 255}));
  r.world.LumaDarker(Pix32::Black, 1);
  EXPECT_EQ(Alphas(r.world), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(Colours(r.pixels[3]), Colours(Pix32(0, 99, 99, 200)));
}

TEST(PixWorldKeys, PremultipliedAlphaUnmixesTheBackground) {
  // Over black a channel is divided by alpha / 255 and clamped at 255.
  RowWorld black({Pix32(128, 64, 200, 0), Pix32(0, 64, 64, 64), Pix32(255, 64, 64, 64)});
  black.world.PremultipliedAlpha(Pix32::Black);
  EXPECT_EQ(black.pixels[0], Pix32(128, 127, 255, 0));
  EXPECT_EQ(black.pixels[1], Pix32(0, 64, 64, 64));  // transparent: left alone
  EXPECT_EQ(black.pixels[2], Pix32(255, 64, 64, 64));  // opaque: left alone
  // Over grey 100 at alpha 102 (0.4): (c - 60) / 0.4, below 0 gives 0.
  RowWorld grey({Pix32(102, 71, 50, 161)});
  grey.world.PremultipliedAlpha(Pix32(0, 100, 100, 100));
  EXPECT_EQ(grey.pixels[0], Pix32(102, 27, 0, 252));
}

namespace {

// A world of w x h pixels with the given alphas, colours naming the position.
PixWorld Alpha(int16_t w, int16_t h, const std::vector<int>& a) {
  PixWorld world(ShortRect{0, 0, h, w});
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) world.RowAddress(y)[x] = Pix32(0, uint8_t(y), uint8_t(x), 9);
  SetAlphas(world, a);
  return world;
}

// The choke or spread of the alphas a (rows of `width`) by r, pass by pass
// and pixel by pixel: `whole` passes at full weight and one at weight f
// (when f is not 0) across, then the same down. A pass across sweeps each
// row of r rightward within r against the right neighbour, then leftward
// from r's last column down to the image's column 1 against the left
// neighbour; a pass down sweeps each column of r downward within r, then
// upward from r's last row up to the image's row 1.
std::vector<int> Reference(std::vector<int> a, int32_t width, ShortRect r, int whole, int f, bool spread) {
  auto step = [spread](int p, int q, int w) {
    if (spread) return p < q ? p + (((q - p) * w) >> 8) : p;
    return q < p ? p - (((p - q) * w) >> 8) : p;
  };
  auto at = [&](int y, int x) -> int& { return a[size_t(y) * size_t(width) + size_t(x)]; };
  auto across = [&](int w) {
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x + 1 < r.right; ++x) at(y, x) = step(at(y, x), at(y, x + 1), w);
      for (int x = r.right - 1; x >= 1; --x) at(y, x) = step(at(y, x), at(y, x - 1), w);
    }
  };
  auto down = [&](int w) {
    for (int x = r.left; x < r.right; ++x) {
      for (int y = r.top; y + 1 < r.bottom; ++y) at(y, x) = step(at(y, x), at(y + 1, x), w);
      for (int y = r.bottom - 1; y >= 1; --y) at(y, x) = step(at(y, x), at(y - 1, x), w);
    }
  };
  for (int pass = 0; pass < whole; ++pass) across(256);
  if (f != 0) across(f);
  for (int pass = 0; pass < whole; ++pass) down(256);
  if (f != 0) down(f);
  return a;
}

std::vector<int> Noise(size_t n, uint32_t seed) {
  std::vector<int> v(n);
  for (int& x : v) x = int(NextLcg(seed) >> 24);
  return v;
}

}  // namespace

TEST(PixWorldKeys, OnePixelSpreadsToABlockAndChokesAway) {
  std::vector<int> dot(49, 0);
  dot[3 * 7 + 3] = 255;
  TestHost host;
  PixWorld spread = Alpha(7, 7, dot);
  spread.ChokeAlphaRect(&host, 0x10000, spread.Box());
  std::vector<int> block(49, 0);
  for (int y = 2; y <= 4; ++y)
    for (int x = 2; x <= 4; ++x) block[y * 7 + x] = 255;
  EXPECT_EQ(Alphas(spread), block);

  PixWorld choke = Alpha(7, 7, dot);
  choke.ChokeAlphaRect(&host, -0x10000, choke.Box());
  EXPECT_EQ(Alphas(choke), std::vector<int>(49, 0));
}

TEST(PixWorldKeys, FractionalChokeAndFields) {
  // 1.5 pixels: one full pass and one at weight 128 each way; with fields
  // the vertical is one pass at 192 (0.75 pixel).
  std::vector<int> dot(81, 0);
  dot[4 * 9 + 4] = 255;
  const std::vector<int> across = {0, 0, 127, 255, 255, 255, 127, 0, 0};
  for (bool fields : {false, true}) {
    TestHost host;
    host.SetFieldRendering(fields);
    PixWorld w = Alpha(9, 9, dot);
    w.ChokeAlphaRect(&host, 0x18000, w.Box());
    std::vector<int> a = Alphas(w);
    for (int y = 0; y < 9; ++y) {
      int scale = 0;  // of the row, in 1/256
      if (!fields) scale = (y >= 3 && y <= 5) ? 256 : (y == 2 || y == 6) ? 128 : 0;
      if (fields) scale = y == 4 ? 256 : (y == 3 || y == 5) ? 192 : 0;
      for (int x = 0; x < 9; ++x)
        EXPECT_EQ(a[y * 9 + x], (across[x] * scale) >> 8) << fields << " " << y << " " << x;
    }
    // A poll per row: 2 passes of 9 rows across, 2 (or 1) passes of two
    // 8-row sweeps down.
    EXPECT_EQ(host.GetProgressPolls(), fields ? 18 + 16 : 18 + 32);
  }
}

TEST(PixWorldKeys, ARectangleAwayFromTheCornerSweepsOnLeftAndUp) {
  // A 7 x 5 world, the rectangle rows 2..3, columns 2..5. Alpha 200 left of
  // it in its row 3, 120 above it in its column 3, 90 inside, 60 above and
  // left of it (which no sweep reaches). The leftward sweeps carry the 200
  // one column on, and the upward sweeps take row 1 and the rectangle's top
  // row against the row above: the rectangle's top row gets the 120, and a
  // choke takes the 120 away against the 0 above it.
  const std::vector<int> before = {
      0,   60, 0, 0,   0, 0,  0,  //
      0,   0,  0, 120, 0, 0,  0,  //
      0,   0,  0, 0,   0, 90, 0,  //
      200, 0,  0, 0,   0, 0,  0,  //
      0,   0,  0, 0,   0, 0,  0,  //
  };
  const ShortRect r{2, 2, 4, 6};
  struct Case {
    int32_t amount;
    std::vector<int> after;
    int32_t polls;  // a row of r across, a row of each sweep down, per pass
  } cases[] = {
      {0x10000,
       {
           0,   60,  0, 0,   0,  0,  0,  //
           0,   0,   0, 120, 0,  0,  0,  //
           0,   0,   0, 120, 90, 90, 0,  //
           200, 200, 0, 0,   90, 90, 0,  //
           0,   0,   0, 0,   0,  0,  0,  //
       },
       2 + 4},
      {0x18000,
       {
           0,   60,  0,   0,   0,  0,  0,  //
           0,   0,   0,   120, 0,  0,  0,  //
           0,   0,   100, 120, 90, 90, 0,  //
           200, 200, 100, 82,  90, 90, 0,  //
           0,   0,   0,   0,   0,  0,  0,  //
       },
       2 * (2 + 4)},
      {-0x10000,
       {
           0,   60, 0, 0, 0, 0, 0,  //
           0,   0,  0, 0, 0, 0, 0,  //
           0,   0,  0, 0, 0, 0, 0,  //
           200, 0,  0, 0, 0, 0, 0,  //
           0,   0,  0, 0, 0, 0, 0,  //
       },
       2 + 4},
  };
  for (const Case& c : cases) {
    PixWorld w = Alpha(7, 5, before);
    TestHost host;
    w.ChokeAlphaRect(&host, c.amount, r);
    EXPECT_EQ(Alphas(w), c.after) << c.amount;
    EXPECT_EQ(host.GetProgressPolls(), c.polls) << c.amount;
    EXPECT_EQ(Reference(before, 7, r, std::abs(c.amount) >> 16, (std::abs(c.amount) >> 8) & 0xFF, c.amount > 0),
              c.after);
  }
}

TEST(PixWorldKeys, ChokeOfRectanglesAwayFromTheCornerFollowsTheSweeps) {
  // Narrow and wide rectangles (sixteen columns and more), whole and
  // fractional amounts, and amounts far beyond the rectangle's size.
  for (const ShortRect& r : {ShortRect{2, 3, 7, 9}, ShortRect{1, 2, 11, 37}}) {
    for (int32_t amount : {0x10000, -0x10000, 0x20000, -0x30000, 0x38000, -0x54000, 0x7FFF0000,
                           -0x7FFFFF00}) {
      const std::vector<int> a = Noise(40 * 12, uint32_t(amount));
      PixWorld w = Alpha(40, 12, a);
      TestHost host;
      w.ChokeAlphaRect(&host, amount, r);
      const int whole = std::min(std::abs(amount) >> 16, 40);
      const int f = (std::abs(amount) >> 8) & 0xFF;
      ASSERT_EQ(Alphas(w), Reference(a, 40, r, whole, f, amount > 0)) << amount << " " << r.right;
    }
  }
}

TEST(PixWorldKeys, ChokeOfEveryFractionMatchesTheSweepsOnOddWidths) {
  // Every weight of the fractional pass, both ways, on rows long enough for
  // whole runs of eight pixels and odd tails; colours stay.
  for (int f = 1; f < 256; ++f) {
    for (int sign : {1, -1}) {
      const int16_t width = int16_t(17 + (f % 7) * 9), height = int16_t(3 + f % 5);
      const ShortRect r{int16_t(f % 2), int16_t(f % 3), height, int16_t(width - f % 4)};
      const std::vector<int> a = Noise(size_t(width) * size_t(height), uint32_t(f * 7 + sign));
      PixWorld w = Alpha(width, height, a);
      TestHost host;
      const int32_t amount = sign * ((f % 3) * 0x10000 + f * 0x100);
      w.ChokeAlphaRect(&host, amount, r);
      ASSERT_EQ(Alphas(w), Reference(a, width, r, f % 3, f, sign > 0)) << f << " " << sign;
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
          ASSERT_EQ(w.RowAddress(y)[x].Value() & 0x00FFFFFFu, (Pix32(0, uint8_t(y), uint8_t(x), 9).Value()));
    }
  }
}

TEST(PixWorldKeys, WholePixelWindowsOverBlocksOfRowsAndColumns) {
  // Tall and wide rectangles, so that the windows run on blocks of sixteen
  // rows across and sixteen columns down with lines left over.
  for (const ShortRect& r : {ShortRect{0, 0, 37, 45}, ShortRect{3, 2, 36, 41}, ShortRect{1, 5, 17, 22}}) {
    for (int32_t amount : {0x20000, -0x20000, 0x50000, -0x38000, 0x2A0000, -0x7FFF0000}) {
      const std::vector<int> a = Noise(45 * 37, uint32_t(amount) ^ uint32_t(r.bottom));
      PixWorld w = Alpha(45, 37, a);
      TestHost host;
      w.ChokeAlphaRect(&host, amount, r);
      const int whole = std::min(std::abs(amount) >> 16, 45);
      const int f = (std::abs(amount) >> 8) & 0xFF;
      ASSERT_EQ(Alphas(w), Reference(a, 45, r, whole, f, amount > 0)) << amount << " " << r.bottom;
    }
  }
}

TEST(PixWorldKeys, ChokeOfATopDownWorldFollowsImageRows) {
  std::vector<int> dot(30, 0);
  dot[1 * 6 + 1] = 200;  // row 1, column 1
  std::vector<Pix32> mem(30, Pix32::Transparent);
  PixWorld topDown(6, 5, 24, mem.data());
  SetAlphas(topDown, dot);
  TestHost host;
  topDown.ChokeAlphaRect(&host, 0x10000, ShortRect{0, 0, 3, 3});
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(mem[y * 6 + x].alpha, (y < 3 && x < 3) ? 200 : 0);
}

TEST(PixWorldKeys, AdjustAlphaLevelFlattensNearlyUniformAlpha) {
  // Reach 1, tolerance 5, low 20, high 240. The row is changed in place (the
  // second pixel sees the first already at 0) and the last column is left.
  TestHost host;
  PixWorld w = Alpha(8, 2, {10, 12, 11, 200, 201, 250, 251, 252, 10, 12, 11, 200, 201, 250, 251, 252});
  w.AdjustAlphaLevel(&host, 1, 5, 20, 240, ShortRect{0, 0, 1, 8});
  EXPECT_EQ(Alphas(w), (std::vector<int>{0, 12, 11, 200, 201, 250, 255, 252, 10, 12, 11, 200, 201, 250,
                                         251, 252}));
  EXPECT_EQ(host.GetProgressPolls(), 1);

  // Tolerance 0 changes nothing; a negative reach compares each pixel with
  // itself, as reach 0 does.
  const std::vector<int> a = Noise(40, 5);
  PixWorld none = Alpha(8, 5, a);
  none.AdjustAlphaLevel(&host, 3, 0, 128, 128, none.Box());
  EXPECT_EQ(Alphas(none), a);
  PixWorld negative = Alpha(8, 5, a);
  PixWorld zero = Alpha(8, 5, a);
  negative.AdjustAlphaLevel(&host, -100, 1, 100, 150, negative.Box());
  zero.AdjustAlphaLevel(&host, 0, 1, 100, 150, zero.Box());
  EXPECT_EQ(Alphas(negative), Alphas(zero));
  EXPECT_NE(Alphas(zero), a);
}

TEST(PixWorldKeys, ChokeOnAlphaBytesMatchesThePixelPasses) {
  // The passes run on a plane of the rectangle's alpha bytes; when that
  // plane's memory is not to be had they run over the pixels. Both give the
  // same bytes: odd and vector-sized widths, rectangles inside the world,
  // whole passes, windows and fractions each way, with and without fields.
  struct Case {
    int16_t width, height;
    ShortRect r;
  };
  const Case cases[] = {
      {1, 1, {0, 0, 1, 1}},        {2, 3, {0, 0, 3, 2}},         {15, 4, {0, 0, 4, 15}},
      {16, 16, {0, 0, 16, 16}},    {17, 5, {1, 1, 4, 16}},       {33, 40, {3, 5, 37, 30}},
      {720, 24, {0, 0, 24, 720}},  {721, 19, {2, 3, 17, 719}},   {40, 97, {0, 7, 97, 40}},
  };
  const int32_t amounts[] = {0x100,   0x8000,  0xFF00,   0x10000,  0x10100, 0x18000,
                             0x20000, 0x2C000, 0x30000,  0x5FF00,  0xA0000, 0x110000,
                             0x640000, 0x7FFF0000, 0x1234567};
  uint32_t seed = 11;
  for (const Case& c : cases)
    for (int32_t magnitude : amounts)
      for (int32_t sign : {1, -1})
        for (bool fields : {false, true}) {
          const int32_t amount = sign * magnitude;
          // Blocks of 5 x 3 pixels of one alpha with some single pixels
          // apart, so that windows meet both edges and noise.
          PixWorld fast(ShortRect{0, 0, c.height, c.width}), plain(fast.Box());
          for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) {
              Pix32 p = Pix32::FromValue(NextLcg(seed));
              if ((seed >> 8) % 7 != 0) p.alpha = uint8_t((x / 5 * 37 + y / 3 * 91) * (x / 5 + 3));
              fast.RowAddress(y)[x] = p;
              plain.RowAddress(y)[x] = p;
            }
          TestHost fastHost, plainHost;
          fastHost.SetFieldRendering(fields);
          plainHost.SetFieldRendering(fields);
          fast.ChokeAlphaRect(&fastHost, amount, c.r);
          {
            StMemoryFaults faults(0, 1);
            plain.ChokeAlphaRect(&plainHost, amount, c.r);
            // The plane is asked for when the rectangle starts at the
            // corner; the passes of any other run over the pixels.
            const bool corner = c.r.left == 0 && c.r.top == 0;
            ASSERT_EQ(UMemoryFaults::Pending(), corner ? 0 : 1);
          }
          for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
              ASSERT_EQ(fast.RowAddress(y)[x], plain.RowAddress(y)[x])
                  << c.width << "x" << c.height << " " << amount << " " << fields << " at " << x
                  << "," << y;
          // Single passes poll as the pixel passes do: once per row across,
          // once per row of each sweep down.
          const int32_t down = fields ? magnitude >> 17 : magnitude >> 16;
          if ((magnitude >> 16) <= 1 && down <= 1) {
            EXPECT_EQ(fastHost.GetProgressPolls(), plainHost.GetProgressPolls()) << amount;
          }
        }
}
