#include <gtest/gtest.h>

#include <vector>

#include <xmmintrin.h>

#include "AlphaValues.h"
#include "PixWorld.h"
#include "SeededNumbers.h"
#include "UMemoryFaults.h"

namespace {

std::vector<uint32_t> Colours(const PixWorld& w) {
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) out.push_back(w.RowAddress(y)[x].Value() & 0xFFFFFF);
  return out;
}

// A world with random pixels (or the given alphas over random colours).
PixWorld Noise(int16_t width, int16_t height, uint32_t seed, const std::vector<int>& alphas = {}) {
  PixWorld w(ShortRect{0, 0, height, width});
  size_t i = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x, ++i) {
      Pix32 p = Pix32::FromValue(NextLcg(seed));
      if (!alphas.empty()) p.alpha = uint8_t(alphas[i]);
      w.RowAddress(y)[x] = p;
    }
  return w;
}

}  // namespace

TEST(AlphaBlur, OnePixelBecomesABlockOfTwentyEight) {
  std::vector<int> dot(81, 0);
  dot[4 * 9 + 4] = 255;
  PixWorld across = Noise(9, 9, 1, dot);
  const std::vector<uint32_t> colours = Colours(across);
  BlurAlpha(across, 256, 0, 0);
  std::vector<int> a = Alphas(across);
  for (int i = 0; i < 81; ++i) EXPECT_EQ(a[i], (i / 9 == 4 && std::abs(i % 9 - 4) <= 1) ? 85 : 0) << i;

  PixWorld both = Noise(9, 9, 1, dot);
  BlurAlpha(both, 256, 256, 1);
  a = Alphas(both);
  for (int i = 0; i < 81; ++i)
    EXPECT_EQ(a[i], (std::abs(i / 9 - 4) <= 1 && std::abs(i % 9 - 4) <= 1) ? 28 : 0) << i;
  EXPECT_EQ(Colours(both), colours);
}

TEST(AlphaBlur, FractionalRadiusWeighsTheOuterTapsByTheFraction) {
  // 1.5 pixels: the box of radius 2 whose outer taps weigh 128 / 256.
  std::vector<int> dot(9, 0);
  dot[4] = 255;
  PixWorld w = Noise(9, 1, 2, dot);
  BlurAlpha(w, 384, 0, 0);
  EXPECT_EQ(Alphas(w), (std::vector<int>{0, 0, 31, 63, 63, 63, 31, 0, 0}));
  PixWorld direct = Noise(9, 1, 2, dot);
  PixWorld out(direct.Box());
  out.HorizontalConvolutionAlpha(direct, 2, 128);
  EXPECT_EQ(Alphas(out), Alphas(w));
}

TEST(AlphaBlur, OpaqueStaysOpaqueAndRadiusZeroChangesNothing) {
  for (int32_t radius : {0, 100, 256, 384, 1000, 5 * 256, 40 * 256 + 3}) {
    PixWorld w = Noise(37, 23, 3, std::vector<int>(37 * 23, 255));
    const std::vector<uint32_t> colours = Colours(w);
    BlurAlpha(w, radius, radius + 77, 0);
    EXPECT_EQ(Alphas(w), std::vector<int>(37 * 23, 255)) << radius;
    EXPECT_EQ(Colours(w), colours);
  }
  PixWorld noise = Noise(31, 17, 4);
  const std::vector<int> a = Alphas(noise);
  BlurAlpha(noise, 0, 0, 0);
  EXPECT_EQ(Alphas(noise), a);
  BlurAlpha(noise, -300, -1, 0);
  EXPECT_EQ(Alphas(noise), a);
}

TEST(AlphaBlur, MatchesTheAlphaOfTheFourChannelBoxBlur) {
  // Same arithmetic as the box blur of all four channels, one line at a
  // time, across and down, whole and fractional, narrow and wide, and
  // sixteen columns at a time down as one column at a time.
  const PixWorld src = Noise(53, 41, 5);
  for (int32_t n : {1, 2, 7, 20}) {
    for (int32_t f : {0, 1, 100, 255}) {
      const bool frac = f != 0;
      PixWorld all(src.Box()), alpha(src.Box()), column(src.Box());
      if (frac) {
        all.HorizontalConvolution(src, n, f);
        alpha.HorizontalConvolutionAlpha(src, n, f);
      } else {
        all.HorizontalConvolution(src, n);
        alpha.HorizontalConvolutionAlpha(src, n);
      }
      ASSERT_EQ(Alphas(alpha), Alphas(all)) << n << " " << f;
      if (frac) {
        src.VerticalConvolution(all, n, f);
        src.VerticalConvolutionAlpha(alpha, n, f);
        for (int32_t x = 0; x < 53; ++x) src.ColumnConvolutionAlpha(column, n, f, x);
      } else {
        src.VerticalConvolution(all, n);
        src.VerticalConvolutionAlpha(alpha, n);
        for (int32_t x = 0; x < 53; ++x) src.ColumnConvolutionAlpha(column, n, x);
      }
      ASSERT_EQ(Alphas(alpha), Alphas(all)) << n << " " << f;
      ASSERT_EQ(Alphas(column), Alphas(all)) << n << " " << f;
    }
  }
}

TEST(AlphaBlur, BothRowOrdersGiveTheSameImage) {
  const PixWorld bottomUp = Noise(40, 30, 6);
  std::vector<Pix32> mem(40 * 30);
  PixWorld topDown(40, 30, 160, mem.data());
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) topDown.RowAddress(y)[x] = bottomUp.RowAddress(y)[x];
  BlurAlpha(bottomUp, 600, 900, 0);
  BlurAlpha(topDown, 600, 900, 0);
  EXPECT_EQ(Alphas(topDown), Alphas(bottomUp));
  EXPECT_EQ(Colours(topDown), Colours(bottomUp));
}

TEST(AlphaBlur, WideRadiusStaysInsideTheLine) {
  // 5 x 3 pixels inside guard pixels: any radius becomes the widest box the
  // line holds (2 across, 1 down) and nothing outside the image is touched.
  const Pix32 guard = Pix32::FromValue(0x5A5A5A5A);
  for (int32_t radius : {3 * 256, 100 * 256, 100 * 256 + 128, 0x7FFFFFFF}) {
    std::vector<Pix32> mem(3 * 5 + 16, guard);
    PixWorld w(5, 3, 20, mem.data() + 8);
    const PixWorld src = Noise(5, 3, 7);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) w.RowAddress(y)[x] = src.RowAddress(y)[x];
    BlurAlpha(w, radius, radius, 0);
    PixWorld work(src.Box()), expected(src.Box());
    work.HorizontalConvolutionAlpha(src, 2);
    work.VerticalConvolutionAlpha(expected, 1);
    EXPECT_EQ(Alphas(w), Alphas(expected)) << radius;
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(mem[i], guard);
      EXPECT_EQ(mem[mem.size() - 1 - i], guard);
    }
  }
}

TEST(AlphaBlur, NoWorkMemoryLeavesTheImageAloneAndSaysSo) {
  // In lanes, and line by line (a fractional radius past the lanes' most).
  const struct {
    int16_t width, height;
    int32_t radius;
  } cases[] = {{30, 20, 512}, {300, 6, 129 * 256 + 77}};
  for (const auto& c : cases) {
    PixWorld w = Noise(c.width, c.height, 8);
    const std::vector<int> a = Alphas(w);
    {
      StMemoryFaults faults(0, 1);
      EXPECT_FALSE(BlurAlpha(w, c.radius, c.radius, 0)) << c.width;
    }
    EXPECT_EQ(Alphas(w), a) << c.width;
    EXPECT_TRUE(BlurAlpha(w, c.radius, c.radius, 0)) << c.width;
    EXPECT_NE(Alphas(w), a) << c.width;
  }
}

namespace {

// The plain alpha blur: the members' line-at-a-time passes, across from the
// image into a work image and down from it back into the image (or the
// alphas copied where a direction has no radius).
void PlainBlurAlpha(const PixWorld& image, int32_t h, int32_t v) {
  PixWorld work(image.Box());
  SetAlphas(work, Alphas(image));
  if (h > 0 && (h & 255) != 0) work.HorizontalConvolutionAlpha(image, (h >> 8) + 1, h & 255);
  if (h > 0 && (h & 255) == 0) work.HorizontalConvolutionAlpha(image, h >> 8);
  if (v > 0 && (v & 255) != 0) work.VerticalConvolutionAlpha(image, (v >> 8) + 1, v & 255);
  if (v > 0 && (v & 255) == 0) work.VerticalConvolutionAlpha(image, v >> 8);
  if (v <= 0) SetAlphas(image, Alphas(work));
}

// Alphas of three kinds over random colours: noise, all opaque (the
// largest sums), and blocks of 0 and 255 with noise between.
PixWorld Pattern(int16_t width, int16_t height, int kind, uint32_t seed) {
  PixWorld w = Noise(width, height, seed);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      Pix32& p = w.RowAddress(y)[x];
      if (kind == 1) p.alpha = 255;
      if (kind == 2 && (x / 7 + y / 5) % 3 != 2) p.alpha = (x / 7 + y / 5) % 3 == 0 ? 0 : 255;
    }
  return w;
}

}  // namespace

TEST(AlphaBlur, LanesMatchTheLineByLinePasses) {
  // Sixteen lines at a time in vector lanes, byte for byte as the members'
  // passes: odd and vector-sized widths and heights, whole and fractional
  // radii up to the largest fractional one the lanes take (128 pixels) and
  // past it, radii wider than the lines, one direction or both.
  struct Size {
    int16_t width, height;
  };
  const Size sizes[] = {{1, 1},   {2, 3},   {3, 2},    {15, 17}, {16, 16}, {17, 33},
                        {31, 5},  {33, 47}, {720, 21}, {721, 35}, {40, 300}, {300, 260}};
  const int32_t radii[] = {1,    128,  255,   256,   257,   384,   511,   512,         2560,
                           2688, 25600, 32767, 32768, 32769, 33000, 70000, 0x7FFFFFFF};
  uint32_t seed = 3;
  for (const Size& s : sizes)
    for (int32_t r : radii)
      for (int kind = 0; kind < 3; ++kind) {
        const int32_t pairs[][2] = {{r, r}, {r, 0}, {0, r}, {r, 300}, {-4, r}};
        for (const auto& hv : pairs) {
          if (s.width * s.height > 2000 && kind != 0 && hv[0] != hv[1]) continue;
          const PixWorld fast = Pattern(s.width, s.height, kind, ++seed);
          const PixWorld plain = Pattern(s.width, s.height, kind, seed);
          BlurAlpha(fast, hv[0], hv[1], 0);
          PlainBlurAlpha(plain, hv[0], hv[1]);
          for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x)
              ASSERT_EQ(fast.RowAddress(y)[x], plain.RowAddress(y)[x])
                  << s.width << "x" << s.height << " " << hv[0] << "/" << hv[1] << " kind " << kind
                  << " at " << x << "," << y;
        }
      }
}

TEST(AlphaBlur, LanesStayInsideTheImageAndRaiseNoFloatingPointFault) {
  // A top-down world of 37 x 29 pixels inside guard pixels, with the
  // floating-point faults a host may unmask unmasked: the ends divide in
  // float lanes, whose every divisor is a weight of at least 1.
  const Pix32 guard = Pix32::FromValue(0xA5A5A5A5);
  for (int32_t radius : {256, 700, 2688, 32767}) {
    std::vector<Pix32> mem(37 * 29 + 64, guard);
    PixWorld w(37, 29, 37 * 4, mem.data() + 32);
    const PixWorld src = Pattern(37, 29, 2, uint32_t(radius));
    for (int32_t y = 0; y < 29; ++y)
      for (int32_t x = 0; x < 37; ++x) w.RowAddress(y)[x] = src.RowAddress(y)[x];
    PlainBlurAlpha(src, radius, radius + 100);
    const unsigned int saved = _mm_getcsr();
    _mm_setcsr(saved & ~unsigned(_MM_MASK_DIV_ZERO | _MM_MASK_INVALID | _MM_MASK_OVERFLOW));
    BlurAlpha(w, radius, radius + 100, 0);
    _mm_setcsr(saved);
    for (int32_t y = 0; y < 29; ++y)
      for (int32_t x = 0; x < 37; ++x) ASSERT_EQ(w.RowAddress(y)[x], src.RowAddress(y)[x]) << radius;
    for (int i = 0; i < 32; ++i) {
      EXPECT_EQ(mem[size_t(i)], guard);
      EXPECT_EQ(mem[mem.size() - 1 - size_t(i)], guard);
    }
  }
}

TEST(AlphaBlur, EndsDivideExactlyInEveryRoundingMode) {
  // Radius 127 + 255/256: the fractional box of radius 128, full weight
  // T = 255 x 256 + 510 = 65790. At x = 128 the window holds taps 0..256
  // (outer taps weigh 255, the others 256); all 200 but an outer tap of 201
  // and an inner one of 199 give the sum 200 x T - 1, a quotient 1/T below
  // 200: less than the float step there (2^-16), so rounding up reaches
  // 200. The lanes must still give 199, as the integer division does.
  for (unsigned int mode : {_MM_ROUND_NEAREST, _MM_ROUND_DOWN, _MM_ROUND_UP, _MM_ROUND_TOWARD_ZERO}) {
    std::vector<int> a(300 * 2, 200);
    a[0] = 201;
    a[5] = 199;
    a[300] = 201;  // the second row the same
    a[305] = 199;
    const PixWorld fast = Noise(300, 2, 9, a);
    const PixWorld plain = Noise(300, 2, 9, a);
    PlainBlurAlpha(plain, 32767, 0);
    ASSERT_EQ(Alphas(plain)[128], 199);
    const unsigned int saved = _mm_getcsr();
    _mm_setcsr((saved & ~unsigned(_MM_ROUND_MASK)) | mode);
    BlurAlpha(fast, 32767, 0, 0);
    _mm_setcsr(saved);
    EXPECT_EQ(Alphas(fast), Alphas(plain)) << mode;
  }
}
