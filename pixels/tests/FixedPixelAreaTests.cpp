#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FixedPixelArea.h"
#include "PixelAreaTestSupport.h"
#include "UMemoryFaults.h"

using namespace PixelAreaTest;

namespace {

const Pix32 kSentinel(1, 2, 3, 4);

// The one pixel whose footprint has the four corners given.
Pix32 Resample(FixedPixelArea& area, Fixed24Point ul, Fixed24Point ur, Fixed24Point ll,
               Fixed24Point lr) {
  Fixed24Point upper[2] = {ul, ur}, lower[2] = {ll, lr};
  Pix32 out = kSentinel;
  area.ResampleFirstLine(upper, lower, &out, 0, 0, 1);
  return out;
}

Fixed24Point P(int32_t v, int32_t h) { return Fixed24Point{v, h}; }

struct Source {
  std::unique_ptr<PixWorld> world;
  std::unique_ptr<FixedPixelArea> area;
  Source(PixWorld* w, int32_t columns = 4)
      : world(w), area(new FixedPixelArea(*w, 0, 0, w->Width(), w->Height(), columns, *w)) {}
  Pix32 At(int32_t r, int32_t c) const { return world->RowAddress(r)[c]; }
};

}  // namespace

TEST(ScalePixel, WholePixelsComeBackAndFullWhiteClamps) {
  UPix128 sum;
  sum.c[0] = 254 * 256;  // one whole pixel: 256 x 256 weight, shifted once by 8
  sum.c[1] = 255 * 256;
  sum.c[2] = 0;
  sum.c[3] = 1 * 256;
  const Pix32 p = ScalePixel(sum, 65536);
  EXPECT_EQ(p.blue, 254);
  EXPECT_EQ(p.green, 255);  // 256 held at 255
  EXPECT_EQ(p.red, 0);
  EXPECT_EQ(p.alpha, 1);
  // Areas below 2 divide as 2; areas from 2^24 on take the shifted form.
  UPix128 small;
  small.c[0] = 1;
  EXPECT_EQ(ScalePixel(small, 0).blue, 255);  // (1 << 8) / ((2 x 255) >> 8)
  UPix128 big;
  big.c[2] = uint64_t(100) * 256 * 256;  // 256 whole pixels of 100
  EXPECT_EQ(ScalePixel(big, uint64_t(256) * 65536).red, 100);
}

TEST(FixedPixelArea, WholePixelFootprints) {
  Source s(MakeSource(6, 5, 7));
  // One whole pixel answers that pixel.
  for (int32_t r = 0; r < 5; ++r) {
    for (int32_t c = 0; c < 6; ++c) {
      const Pix32 got = Resample(*s.area, P(r * 256, c * 256), P(r * 256, c * 256 + 256),
                                 P(r * 256 + 256, c * 256), P(r * 256 + 256, c * 256 + 256));
      // Corners on the far limits lie outside; such pixels are partial.
      if (r == 4 || c == 5) continue;
      ASSERT_EQ(got.Value(), s.At(r, c).Value()) << r << "," << c;
    }
  }
  // Two whole pixels 0 and 255 give 128.
  Source two(MakeUniform(3, 2, Pix32(0, 0, 0, 0)));
  two.world->RowAddress(0)[1] = Pix32(255, 255, 255, 255);
  Pix32 out;
  two.area->GetPixelArea(0, 512, 0, 256, out);
  EXPECT_EQ(out.Value(), Pix32(128, 128, 128, 128).Value());
}

TEST(FixedPixelArea, FootprintHalfBeyondTheRightLimit) {
  const Pix32 colour(255, 40, 150, 220);
  Source s(MakeUniform(10, 6, colour));
  const int32_t r24 = 10 * 256;
  const Pix32 got = Resample(*s.area, P(512, r24 - 128), P(512, r24 + 128), P(768, r24 - 128),
                             P(768, r24 + 128));
  EXPECT_EQ(got.red, 40);
  EXPECT_EQ(got.green, 150);
  EXPECT_EQ(got.blue, 220);
  EXPECT_EQ(got.alpha, 128);
  // Wholly outside: transparent.
  EXPECT_EQ(Resample(*s.area, P(512, r24), P(512, r24 + 256), P(768, r24), P(768, r24 + 256)).Value(),
            Pix32::Transparent.Value());
  EXPECT_EQ(Resample(*s.area, P(-300, 5), P(-300, 300), P(-1, 5), P(-1, 300)).Value(),
            Pix32::Transparent.Value());
}

TEST(FixedPixelArea, CoincidentCornersTakeTheOnePixelBox) {
  Source s(MakeSource(8, 8, 11));
  struct Case {
    int32_t v, h;                 // the point
    int32_t bv, bh, bHeight, bWidth;  // the box it becomes
  } cases[] = {
      {700, 900, 700 - 128, 900 - 128, 256, 256},
      {60, 900, 60, 900 - 128, 128, 256},  // near the top: [p, p + 128)
      {700, 100, 700 - 128, 100, 256, 128},
      {2000, 1990, 2000 - 128, 1990 - 128, 128, 128},  // near the far edges: no growth there
  };
  for (const Case& c : cases) {
    Pix32 expected;
    s.area->GetPixelArea(c.bh, c.bWidth, c.bv, c.bHeight, expected);
    const Fixed24Point p = P(c.v, c.h);
    EXPECT_EQ(Resample(*s.area, p, p, p, p).Value(), expected.Value()) << c.v << "," << c.h;
    int32_t h = c.h, w = 0, v = c.v, height = 0;
    s.area->AdjustSpan(h, w, v, height);
    EXPECT_EQ(h, c.bh);
    EXPECT_EQ(w, c.bWidth);
    EXPECT_EQ(v, c.bv);
    EXPECT_EQ(height, c.bHeight);
  }
}

TEST(FixedPixelArea, CornerOrderDoesNotMatter) {
  Source s(MakeSource(12, 12, 5));
  const Fixed24Point a = P(300, 500), b = P(420, 1400), c = P(1300, 380), d = P(1500, 1610);
  const Pix32 usual = Resample(*s.area, a, b, c, d);
  EXPECT_EQ(Resample(*s.area, b, a, d, c).Value(), usual.Value());  // mirrored
  EXPECT_EQ(Resample(*s.area, c, a, d, b).Value(), usual.Value());  // rotated
  EXPECT_EQ(Resample(*s.area, d, c, b, a).Value(), usual.Value());  // half turn
  // Partial footprints too.
  const Fixed24Point e = P(-200, 500), f = P(-100, 1400);
  const Pix32 partial = Resample(*s.area, e, f, c, d);
  EXPECT_EQ(Resample(*s.area, f, e, d, c).Value(), partial.Value());
}

TEST(FixedPixelArea, ResampleLineMatchesResampleFirstLine) {
  struct Case {
    float scale, angle;
    int32_t v0, h0, jitter;
    bool moveRange;
  } cases[] = {
      {0.25f, 0.0f, 300, 200, 0, false},    // magnification
      {1.0f, 0.3f, -1200, 400, 40, true},   // rotated, partly outside
      {3.7f, -0.8f, 2000, -3000, 300, true},  // minification, partly outside
      {1.3f, 2.5f, 9000, 9000, 200, true},  // mirrored, partly outside
      {0.6f, 0.1f, 100, 100, 500, false},   // footprints thinner than a pixel, folded
  };
  std::unique_ptr<PixWorld> src(MakeSource(40, 32, 3));
  int32_t seed = 1;
  for (const Case& k : cases) {
    const int32_t rows = 30, columns = 48;
    Grid g = MakeGrid(rows, columns, k.scale, k.angle, k.v0, k.h0, k.jitter, uint32_t(seed++));
    FixedPixelArea banded(*src, 0, 0, 40, 32, columns, *src);
    FixedPixelArea single(*src, 0, 0, 40, 32, columns, *src);
    ASSERT_TRUE(banded.valid);
    Lcg lcg{uint32_t(seed)};
    int32_t transparent = 0, partial = 0;  // footprints of each kind met
    for (int32_t r = 0; r < rows; ++r) {
      int32_t first = 0, last = columns;
      if (k.moveRange) {
        first = lcg.Range(0, 20);
        last = lcg.Range(first, columns);
      }
      std::vector<Pix32> a(size_t(columns), kSentinel), b(size_t(columns), kSentinel);
      if (r == 0) {
        banded.ResampleFirstLine(g.Row(r) + first, g.Row(r + 1) + first, a.data(), r, first, last);
      } else {
        banded.ResampleLine(g.Row(r) + first, g.Row(r + 1) + first, a.data(), r, first, last);
      }
      single.ResampleFirstLine(g.Row(r) + first, g.Row(r + 1) + first, b.data(), r, first, last);
      for (int32_t i = 0; i < columns; ++i) {
        ASSERT_EQ(a[size_t(i)].Value(), b[size_t(i)].Value())
            << "case " << seed << " row " << r << " column " << first + i;
        if (i >= last - first) {
          ASSERT_EQ(a[size_t(i)].Value(), kSentinel.Value());
        }
        if (i < last - first && a[size_t(i)].Value() == 0) ++transparent;
        if (i < last - first && a[size_t(i)].alpha > 0 && a[size_t(i)].alpha < 128) ++partial;
      }
    }
    if (k.v0 < 0 || k.v0 > 8000) {
      EXPECT_GT(transparent, 0) << "the grid reaches outside";
      EXPECT_GT(partial, 0) << "the grid crosses the limits";
    }
  }
}

TEST(FixedPixelArea, EmptyRunWritesNothing) {
  Source s(MakeSource(8, 8, 2), 6);
  Grid g = MakeGrid(2, 6, 1.0f, 0.0f, 0, 0, 0, 1);
  std::vector<Pix32> out(6, kSentinel);
  s.area->ResampleFirstLine(g.Row(0) + 3, g.Row(1) + 3, out.data(), 0, 3, 3);
  s.area->ResampleLine(g.Row(1) + 3, g.Row(2) + 3, out.data(), 1, 3, 3);
  for (const Pix32& p : out) EXPECT_EQ(p.Value(), kSentinel.Value());
}

TEST(FixedPixelArea, LargeFootprintsDoNotOverflow) {
  // One destination pixel over a whole 320 x 300 source: more than 256 full
  // columns per row and an area beyond 32 bits.
  const Pix32 colour(255, 200, 100, 50);
  Source s(MakeUniform(320, 300, colour));
  const int32_t r24 = 320 * 256 - 1, b24 = 300 * 256 - 1;
  const Pix32 whole = Resample(*s.area, P(0, 0), P(0, r24), P(b24, 0), P(b24, r24));
  EXPECT_EQ(whole.Value(), colour.Value());
  // The same footprint shifted a third of its width out to the left: partial.
  const int32_t shift = 320 * 256 / 3;
  const Pix32 part =
      Resample(*s.area, P(0, -shift), P(0, r24 - shift), P(b24, -shift), P(b24, r24 - shift));
  EXPECT_EQ(part.red, 200);
  EXPECT_EQ(part.green, 100);
  EXPECT_EQ(part.blue, 50);
  EXPECT_NEAR(part.alpha, 170, 1);
}

TEST(FixedPixelArea, AllocationFailureLeavesItInvalid) {
  std::unique_ptr<PixWorld> src(MakeSource(4, 4, 1));
  for (int32_t skip = 0; skip < 4; ++skip) {
    StMemoryFaults faults(skip, 1);
    FixedPixelArea area(*src, 0, 0, 4, 4, 720, *src);
    EXPECT_EQ(area.valid, 0) << skip;
  }
  FixedPixelArea area(*src, 0, 0, 4, 4, 720, *src);
  EXPECT_EQ(area.valid, 1);
  EXPECT_EQ(area.halfWidth24, 512);
  EXPECT_EQ(area.hCentre24, 512);
  EXPECT_EQ(area.sourceWidth24, 1024);
  EXPECT_EQ(area.farEdge24, 1536);
}

TEST(ScalePixel, MatchesPlainDivisionEverywhere) {
  // The quotient is formed without a division per channel; compare it with
  // the plain rule over sums and areas of every size.
  Lcg g(99);
  for (int32_t i = 0; i < 20000; ++i) {
    const uint64_t area = i < 10000 ? uint64_t(g.Range(0, 1 << 20)) * uint32_t(g.Range(1, 64))
                                    : uint64_t(g.Next()) * uint32_t(g.Range(1, 4096));
    UPix128 sum;
    for (int k = 0; k < 4; ++k) {
      // Around the average of each value, the exact edges included.
      const uint64_t unit = area / 256 + 1;
      sum.c[k] = unit * uint32_t(g.Range(0, 257)) + uint32_t(g.Range(0, 3)) - 1;
    }
    const Pix32 got = ScalePixel(sum, area);
    const uint8_t channels[4] = {got.blue, got.green, got.red, got.alpha};
    for (int k = 0; k < 4; ++k) {
      const uint64_t a = area < 2 ? 2 : area;
      const uint64_t c = a < (uint64_t(1) << 24) ? (sum.c[k] << 8) / ((a * 255) >> 8)
                                                 : sum.c[k] / (((a >> 8) * 255) >> 8);
      ASSERT_EQ(channels[k], c > 255 ? 255 : c) << area << " " << sum.c[k];
    }
  }
}

TEST(ScalePixel, MatchesPlainDivisionAtEveryQuotientEdge) {
  // Areas below 2^24, where the quotient comes from one multiplication:
  // every sum up to 70000, and for every quotient the sums whose shifted
  // value lies at the edges of its interval.
  const uint64_t areas[] = {2, 3, 255, 256, 257, 1000, 65535, 65536, 65537, 131072, 999999,
                            (uint64_t(1) << 24) - 1, uint64_t(1) << 24};
  for (uint64_t area : areas) {
    const uint64_t divisor = area < (uint64_t(1) << 24) ? (area * 255) >> 8 : ((area >> 8) * 255) >> 8;
    const int shift = area < (uint64_t(1) << 24) ? 8 : 0;
    auto plain = [&](uint64_t sum) {
      const uint64_t c = (sum << shift) / divisor;
      return c > 255 ? 255 : int(c);
    };
    auto check = [&](uint64_t sum) {
      UPix128 s;
      s.c[0] = s.c[1] = s.c[2] = s.c[3] = sum;
      const Pix32 got = ScalePixel(s, area);
      ASSERT_EQ(got.blue, plain(sum)) << area << " " << sum;
      ASSERT_EQ(got.alpha, plain(sum)) << area << " " << sum;
    };
    for (uint64_t sum = 0; sum < 70000; ++sum) check(sum);
    for (uint64_t q = 0; q <= 256; ++q) {
      const uint64_t edge = (q * divisor) >> shift;  // the first sum of quotient q, or near it
      for (uint64_t d = 0; d < 4; ++d) {
        check(edge + d);
        if (edge >= d) check(edge - d);
      }
    }
  }
}

TEST(FixedPixelArea, FullColumnSumsOfLongRuns) {
  // Runs longer than the 256 pixels one lane holds, of the brightest pixels
  // and of random ones.
  std::vector<Pix32> row(3000, Pix32(255, 255, 255, 255));
  Lcg g(5);
  for (size_t i = 1500; i < row.size(); ++i) row[i] = Pix32::FromValue(g.Next() * 2654435761u);
  struct Run {
    int32_t from, to;
  } runs[] = {{0, 0}, {0, 255}, {0, 256}, {3, 1499}, {1500, 2999}, {0, 2999}, {700, 700}};
  for (const Run& run : runs) {
    UPix128 sum;
    sum.c[1] = 7;  // added to, not replaced
    PixelAreaSums::AddFullColumns(sum, row.data(), run.from, run.to);
    uint64_t expected[4] = {0, 7, 0, 0};
    for (int32_t c = run.from; c <= run.to; ++c) {
      expected[0] += uint64_t(row[size_t(c)].blue) * 256;
      expected[1] += uint64_t(row[size_t(c)].green) * 256;
      expected[2] += uint64_t(row[size_t(c)].red) * 256;
      expected[3] += uint64_t(row[size_t(c)].alpha) * 256;
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(sum.c[k], expected[k]) << run.from << ".." << run.to << " " << k;
  }
}

namespace {
// The area average of a box inside the source, straight from the rule:
// column weights per row, row weights on the row sums, each row's term
// shifted by 8 before it is added.
Pix32 ReferenceArea(const PixWorld& w, int32_t h, int32_t width, int32_t v, int32_t height) {
  auto weight = [](int32_t i, int32_t start, int32_t end) -> int32_t {
    const int32_t s = start >> 8, e = end >> 8;
    if (s == e) return i == s ? (end & 255) - (start & 255) : 0;
    if (i == s) return 256 - (start & 255);
    if (i == e) return end & 255;
    return i > s && i < e ? 256 : 0;
  };
  UPix128 sum;
  for (int32_t r = v >> 8; r <= (v + height) >> 8; ++r) {
    const int32_t wy = weight(r, v, v + height);
    if (wy <= 0) continue;
    UPix128 row;
    for (int32_t c = h >> 8; c <= (h + width) >> 8; ++c) {
      const int32_t wx = weight(c, h, h + width);
      if (wx > 0) PixelAreaSums::AddWeighted(row, w.RowAddress(r)[c], uint32_t(wx));
    }
    if (r == v >> 8 || r == (v + height) >> 8) {
      PixelAreaSums::AddRow(sum, row, uint32_t(wy));
    } else {
      for (int k = 0; k < 4; ++k) sum.c[k] += row.c[k];
    }
  }
  return ScalePixel(sum, uint64_t(width) * uint64_t(height));
}
}  // namespace

TEST(FixedPixelArea, BoxAveragesFollowTheRuleForSmallAndLargeBoxes) {
  Source s(MakeSource(40, 30, 17));
  Lcg g(23);
  for (int32_t i = 0; i < 20000; ++i) {
    // Mostly boxes of one or two pixels (the short path), some larger.
    const int32_t width = i % 4 == 0 ? g.Range(0, 3000) : g.Range(0, 511);
    const int32_t height = i % 4 == 1 ? g.Range(0, 3000) : g.Range(0, 511);
    const int32_t h = g.Range(0, 40 * 256 - 1 - width), v = g.Range(0, 30 * 256 - 1 - height);
    Pix32 got;
    s.area->GetPixelArea(h, width, v, height, got);
    ASSERT_EQ(got.Value(), ReferenceArea(*s.world, h, width, v, height).Value())
        << h << "+" << width << ", " << v << "+" << height;
  }
}
