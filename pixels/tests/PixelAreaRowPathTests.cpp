// The area resampler's row path against its per-pixel path: the same bytes,
// and the same flags, spans and left edge left behind for the next row.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "FixedPixelArea.h"
#include "GuardedMemory.h"
#include "LaneFormChecks.h"
#include "PixelAreaLanes.h"
#include "PixelAreaTestSupport.h"

using namespace PixelAreaTest;

namespace {

const Pix32 kSentinel(1, 2, 3, 4);

// A grid whose rows are level: corner (r, c) at (v0 + r x stepV, h0 + c x
// stepH), 24.8.
Grid LevelGrid(int32_t rows, int32_t columns, int32_t stepV, int32_t stepH, int32_t v0,
               int32_t h0) {
  Grid g{rows, columns, {}};
  for (int32_t r = 0; r <= rows; ++r) {
    for (int32_t c = 0; c <= columns; ++c) g.points.push_back(Fixed24Point{v0 + r * stepV, h0 + c * stepH});
  }
  return g;
}

// Both paths over every row of a grid, band by band (a band starts with a
// first line), with the row's range of columns moved when asked. Counts the
// pixels of each kind met.
struct Tally {
  int32_t copied = 0, partial = 0, transparent = 0;
};

void ExpectSamePaths(LaneForm form, const PixWorld& src, Grid& g, uint32_t seed, bool moveRange, int32_t band,
                     Tally* tally, const char* what) {
  const int32_t columns = g.columns;
  bool opaque = true;  // a source of alpha 255 only tells partial footprints
  for (int32_t r = 0; r < src.Height(); ++r) {
    for (int32_t c = 0; c < src.Width(); ++c) opaque = opaque && src.RowAddress(r)[c].alpha == 255;
  }
  const std::unique_ptr<FixedPixelArea> fast =
      MadeUnder<FixedPixelArea>(form, src, 0, 0, src.Width(), src.Height(), columns, src);
  FixedPixelArea& rowPath = *fast;
  const std::unique_ptr<FixedPixelArea> plain =
      MadeUnder<FixedPixelArea>(LaneForm::kPlain, src, 0, 0, src.Width(), src.Height(), columns, src);
  FixedPixelArea& perPixel = *plain;
  ASSERT_TRUE(rowPath.valid && perPixel.valid);
  ASSERT_EQ(rowPath.form, form);
  ASSERT_EQ(perPixel.form, LaneForm::kPlain);
  for (FixedPixelArea* a : {&rowPath, &perPixel}) {
    std::memset(a->insideFlags, 0, size_t(columns) + 1);
    std::memset(a->nextInsideFlags, 0, size_t(columns) + 1);
    std::memset(a->spanMin, 0, (size_t(columns) + 1) * sizeof(int32_t));
    std::memset(a->spanMax, 0, (size_t(columns) + 1) * sizeof(int32_t));
  }
  Lcg lcg(seed);
  for (int32_t r = 0; r < g.rows; ++r) {
    int32_t first = 0, last = columns;
    if (moveRange) {
      first = lcg.Range(0, columns / 2);
      last = lcg.Range(first, columns);
    }
    std::vector<Pix32> a(size_t(columns) + 1, kSentinel), b(size_t(columns) + 1, kSentinel);
    const bool firstLine = r % band == 0;
    for (FixedPixelArea* area : {&rowPath, &perPixel}) {
      Pix32* out = area == &rowPath ? a.data() : b.data();
      if (firstLine) {
        area->ResampleFirstLine(g.Row(r) + first, g.Row(r + 1) + first, out, r, first, last);
      } else {
        area->ResampleLine(g.Row(r) + first, g.Row(r + 1) + first, out, r, first, last);
      }
    }
    for (int32_t i = 0; i <= columns; ++i) {
      ASSERT_EQ(a[size_t(i)].Value(), b[size_t(i)].Value())
          << what << " row " << r << " column " << first + i << " of " << first << ".." << last;
      if (i >= last - first) {
        ASSERT_EQ(a[size_t(i)].Value(), kSentinel.Value());
      } else if (a[size_t(i)].Value() == 0) {
        ++tally->transparent;
      } else if (opaque && a[size_t(i)].alpha < 255) {
        ++tally->partial;  // a footprint across the limits
      }
    }
    ASSERT_EQ(0, std::memcmp(rowPath.insideFlags, perPixel.insideFlags, size_t(columns) + 1))
        << what << " row " << r;
    ASSERT_EQ(0, std::memcmp(rowPath.spanMin, perPixel.spanMin, (size_t(columns) + 1) * 4))
        << what << " row " << r;
    ASSERT_EQ(0, std::memcmp(rowPath.spanMax, perPixel.spanMax, (size_t(columns) + 1) * 4))
        << what << " row " << r;
    ASSERT_EQ(rowPath.leftEdgeVMin, perPixel.leftEdgeVMin) << what << " row " << r;
    ASSERT_EQ(rowPath.leftEdgeVMax, perPixel.leftEdgeVMax) << what << " row " << r;
    ASSERT_EQ(rowPath.prevFirst, perPixel.prevFirst);
    ASSERT_EQ(rowPath.prevLast, perPixel.prevLast);
  }
}

// The row path's suites run once under each faster form.
class PixelAreaRowForms : public LaneFormTest {};
VKX_FASTER_FORMS_OF(kAreaRows, PixelAreaRowForms);

}  // namespace

TEST_P(PixelAreaRowForms, LevelGridsMatchThePerPixelPath) {
  // Magnifications 4, 2, 1, 0.75, 0.5 and below, whole and fractional
  // offsets, grids inside, across every edge and wholly outside; odd widths.
  struct Case {
    int32_t stepV, stepH, v0, h0, columns, rows;
  } cases[] = {
      {64, 64, 0, 0, 45, 40},        // magnification 4 from the corner
      {64, 64, 37, 201, 47, 33},     // fractional offsets
      {256, 256, 0, 0, 31, 20},      // magnification 1: one source pixel each
      {256, 256, 512, 768, 17, 15},  // whole offsets, running off the far edges
      {256, 256, 100, 50, 19, 19},   // magnification 1 off the pixel grid
      {128, 128, -300, -700, 61, 50},  // across the top and left edges
      {341, 300, 11, 3, 13, 11},     // a little under 1
      {512, 512, 0, 0, 9, 7},        // 0.5: boxes of two by two pixels
      {700, 1000, 5, 9, 5, 5},       // larger boxes: the general sums
      {64, 256, 20, 20, 23, 30},     // different steps down and across
      {0, 64, 300, 0, 29, 3},        // rows of no height
      {64, 0, 300, 300, 3, 21},      // columns of no width
      {-64, 64, 5000, 100, 33, 40},  // upside down
      {64, -64, 100, 6000, 33, 40},  // mirrored
      {64, 64, 9000, 9000, 7, 4},    // wholly outside
      {85, 85, 40, 40, 50, 45},      // 3: boxes widened to 255, not one pixel's area
      {171, 200, 3, 250, 30, 25},    // boxes of 255 down and 256 across
      {64, 300, 128, 0, 17, 40},     // narrow rows, wide columns
      {300, 64, 0, 128, 40, 17},     // wide rows, narrow columns
      {256, 64, 256, 5, 20, 30},     // one whole row each, fractional columns
      {256, 512, 0, 0, 13, 9},       // one whole row, two whole columns
      {256, 768, 512, 256, 11, 9},   // one whole row, three whole columns
      {64, 64, 5, 23 * 256 - 64 * 40 - 1, 40, 30},  // magnification 4 up to the last column
      {64, 64, 21 * 256 - 64 * 30 - 1, 3, 50, 30},  // and the last row
      {64, 64, 256, 256, 77, 70},    // long runs: groups of eight and their tails
  };
  std::unique_ptr<PixWorld> src(MakeSource(23, 21, 9));
  std::unique_ptr<PixWorld> opaque(MakeUniform(23, 21, Pix32(255, 90, 160, 20)));
  uint32_t seed = 1;
  Tally tally;
  for (const Case& k : cases) {
    for (const PixWorld* w : {src.get(), opaque.get()}) {
      for (int32_t band : {1, 4, 1000}) {
        for (bool move : {false, true}) {
          Grid g = LevelGrid(k.rows, k.columns, k.stepV, k.stepH, k.v0, k.h0);
          ExpectSamePaths(GetParam(), *w, g, seed++, move, band, &tally, "level grid");
          if (HasFatalFailure()) return;
        }
      }
    }
  }
  EXPECT_GT(tally.transparent, 0);
  EXPECT_GT(tally.partial, 0);
}

TEST_P(PixelAreaRowForms, TurnedAndJitteredGridsMatchThePerPixelPath) {
  struct Case {
    float scale, angle;
    int32_t v0, h0, jitter;
  } cases[] = {
      {0.25f, 0.0f, 300, 200, 0},     {0.25f, 0.0f, 300, 200, 3},
      {1.0f, 0.3f, -1200, 400, 40},   {3.7f, -0.8f, 2000, -3000, 300},
      {1.3f, 2.5f, 9000, 9000, 200},  {0.6f, 0.1f, 100, 100, 500},
      {0.5f, 1.5707964f, 100, 6000, 0}, {1.0f, 0.0f, 0, 0, 1},
  };
  std::unique_ptr<PixWorld> src(MakeSource(40, 32, 3));
  uint32_t seed = 100;
  Tally tally;
  for (const Case& k : cases) {
    for (int32_t band : {1, 7, 1000}) {
      for (bool move : {false, true}) {
        Grid g = MakeGrid(30, 48, k.scale, k.angle, k.v0, k.h0, k.jitter, seed);
        ExpectSamePaths(GetParam(), *src, g, seed++, move, band, &tally, "turned grid");
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST_P(PixelAreaRowForms, SourcesEndingAtGuardedMemory) {
  // A source whose last row ends (or whose first row starts) at an
  // inaccessible page, top-down and bottom-up: magnification 4 up to its
  // last column and row reads nothing beyond it.
  const int16_t width = 23, height = 21;
  for (bool bottomUp : {false, true}) {
    for (GuardedBlock::Flush flush : {GuardedBlock::kFlushEnd, GuardedBlock::kFlushStart}) {
      GuardedBlock block(size_t(width) * height * 4, flush);
      PixWorld src(width, int16_t(bottomUp ? -height : height), int16_t(width * 4), block.Data());
      std::unique_ptr<PixWorld> seeded(MakeSource(width, height, 31));
      for (int32_t r = 0; r < height; ++r)
        std::memcpy(src.RowAddress(r), seeded->RowAddress(r), size_t(width) * 4);
      Tally tally;
      for (int32_t band : {1, 1000}) {
        Grid g = LevelGrid(height * 4 - 1, width * 4 - 1, 64, 64, 40, 40);
        ExpectSamePaths(GetParam(), src, g, 7, false, band, &tally, "guarded source");
        if (HasFatalFailure()) return;
        Grid h = LevelGrid(height * 4 - 2, width * 4 - 2, 64, 64, 100, 100);
        ExpectSamePaths(GetParam(), src, h, 8, true, band, &tally, "guarded source");
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(PixelAreaRowPath, WholePixelFootprintsCopyTheSource) {
  // Magnification 1 on the pixel grid: each output pixel is its source
  // pixel, every alpha and channel value included.
  std::unique_ptr<PixWorld> src(new PixWorld(ShortRect{0, 0, 9, 33}));
  Lcg lcg(4);
  for (int32_t r = 0; r < 9; ++r) {
    for (int32_t c = 0; c < 33; ++c) src->RowAddress(r)[c] = Pix32::FromValue(lcg.Next() * 2654435761u);
  }
  src->RowAddress(0)[0] = Pix32(255, 255, 255, 255);
  src->RowAddress(0)[1] = Pix32(0, 0, 0, 0);
  src->RowAddress(0)[2] = Pix32(254, 1, 255, 128);
  Grid g = LevelGrid(8, 32, 256, 256, 0, 0);
  FixedPixelArea area(*src, 0, 0, 33, 9, 32, *src);
  std::vector<Pix32> out(32);
  for (int32_t r = 0; r < 8; ++r) {
    if (r == 0) {
      area.ResampleFirstLine(g.Row(r), g.Row(r + 1), out.data(), r, 0, 32);
    } else {
      area.ResampleLine(g.Row(r), g.Row(r + 1), out.data(), r, 0, 32);
    }
    for (int32_t c = 0; c < 32; ++c) {
      ASSERT_EQ(out[size_t(c)].Value(), src->RowAddress(r)[c].Value()) << r << "," << c;
    }
  }
}

TEST(PixelAreaRowPath, LanesDivideAsScalePixel) {
  // The lanes' division against the scalar rule: every area below 4096,
  // then seeded areas up to 2^24 - 1, at the sums on both sides of every
  // quotient's edge and at random sums below 2^24.
  auto check = [](uint32_t area, uint32_t sum) {
    UPix128 s;
    s.c[0] = sum;
    s.c[1] = sum + 1;
    s.c[2] = sum >= 1 ? sum - 1 : 0;
    s.c[3] = sum >= 2 ? sum - 2 : 0;
    const Pix32 expected = ScalePixel(s, area);
    const __m128i lanes = _mm_setr_epi32(int32_t(s.c[0]), int32_t(s.c[1]), int32_t(s.c[2]),
                                         int32_t(s.c[3]));
    const uint32_t got = PixelAreaLanes::Divider(area)(lanes);
    ASSERT_EQ(got, expected.Value()) << "area " << area << " sum " << sum;
  };
  Lcg g(31);
  for (uint32_t area = 0; area < 4096 + 20000; ++area) {
    const uint32_t a = area < 4096 ? area : 4096 + g.Next() % ((1u << 24) - 4096);
    const uint64_t divisor = ((a < 2 ? 2 : a) * uint64_t(255)) >> 8;
    for (int32_t k = 0; k < 12; ++k) {
      const uint64_t q = k < 2 ? 254 + uint64_t(k) : g.Next() % 256;
      const uint64_t edge = (q * divisor + 255) >> 8;  // the first sum of quotient q
      for (uint64_t d = 0; d < 3; ++d) {
        if (edge + d < (1u << 24) - 1) check(a, uint32_t(edge + d));
        if (edge >= d + 1) check(a, uint32_t(edge - d - 1));
      }
    }
    check(a, g.Next() % ((1u << 24) - 1));
    check(a, 0);
    if (HasFatalFailure()) return;
  }
}

TEST(PixelAreaRowPath, RowSumsMatchTheScalarTerms) {
  // Seeded pixel pairs and column weights (up to 256 and 255: pair sums up
  // to 255 x 511), every row weight 0..256 and then seeded ones.
  Lcg g(8);
  for (int32_t i = 0; i < 200000; ++i) {
    const Pix32 a = Pix32::FromValue(g.Next() * 2654435761u), b = Pix32::FromValue(g.Next() * 40503u);
    const uint32_t w0 = uint32_t(g.Range(0, 256)), w1 = uint32_t(g.Range(0, 255));
    const uint32_t wy = i < 257 ? uint32_t(i) : uint32_t(g.Range(0, 256));
    const __m128i s = PixelAreaLanes::RowSum(PixelAreaLanes::PairLanes(&a, &b),
                                             PixelAreaLanes::PairWeights(w0, w1),
                                             PixelAreaLanes::RowWeight(wy));
    uint32_t lanes[4];
    std::memcpy(lanes, &s, sizeof lanes);
    const uint8_t ca[4] = {a.blue, a.green, a.red, a.alpha}, cb[4] = {b.blue, b.green, b.red, b.alpha};
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(lanes[k], ((ca[k] * w0 + cb[k] * w1) * wy) >> 8) << i << " " << k;
    }
  }
  // The largest terms: 255 at full weights.
  const Pix32 white(255, 255, 255, 255);
  const __m128i s = PixelAreaLanes::RowSum(PixelAreaLanes::PairLanes(&white, &white),
                                           PixelAreaLanes::PairWeights(256, 255),
                                           PixelAreaLanes::RowWeight(256));
  EXPECT_EQ(uint32_t(_mm_cvtsi128_si32(s)), 255u * 511u);
}

TEST(PixelAreaRowPath, RaisesNoFloatingPointFault) {
  // A host may unmask the floating-point faults. The lanes multiply and
  // convert only values held below 256, for every area from 0 (footprints
  // of no size) up.
  std::unique_ptr<PixWorld> white(MakeUniform(20, 20, Pix32(255, 255, 255, 255)));
  for (int32_t step : {0, 1, 64, 256, 300}) {
    Grid g = LevelGrid(6, 12, step, step, 700, 700);
    std::vector<Pix32> expected(12), got(12);
    const std::unique_ptr<FixedPixelArea> plainArea =
        MadeUnder<FixedPixelArea>(LaneForm::kPlain, *white, 0, 0, 20, 20, 12, *white);
    FixedPixelArea& plain = *plainArea;
    FixedPixelArea lanes(*white, 0, 0, 20, 20, 12, *white);
    const unsigned int saved = _mm_getcsr();
    for (int32_t r = 0; r < 6; ++r) {
      plain.ResampleFirstLine(g.Row(r), g.Row(r + 1), expected.data(), r, 0, 12);
      _mm_setcsr(saved & ~unsigned(_MM_MASK_DIV_ZERO | _MM_MASK_INVALID | _MM_MASK_OVERFLOW));
      lanes.ResampleFirstLine(g.Row(r), g.Row(r + 1), got.data(), r, 0, 12);
      _mm_setcsr(saved);
      for (int32_t c = 0; c < 12; ++c) {
        ASSERT_EQ(got[size_t(c)].Value(), expected[size_t(c)].Value()) << step << " " << r << "," << c;
      }
    }
  }
}

TEST(PixelAreaRowPath, WholePixelDivisionOfEverySixteenBitSum) {
  // A box of one source pixel's area divides its sums by 255 with a 16-bit
  // multiplication; every sum a narrow box can reach and beyond, against
  // ScalePixel.
  for (uint32_t sum = 0; sum < 65536; sum += 4) {
    UPix128 s;
    for (int k = 0; k < 4; ++k) s.c[k] = sum + uint32_t(k);
    const __m128i lanes = _mm_setr_epi32(int32_t(sum), int32_t(sum + 1), int32_t(sum + 2),
                                         int32_t(sum + 3));
    ASSERT_EQ(PixelAreaLanes::DivideWhole(lanes), ScalePixel(s, 65536).Value()) << sum;
  }
}

TEST(PixelAreaRowPath, NarrowRowTermsMatchTheScalarTerms) {
  // Two rows of seeded pixel pairs, column weights summing to at most 256
  // and row weights below 256, scaled in 16 bits.
  Lcg g(12);
  for (int32_t i = 0; i < 100000; ++i) {
    Pix32 p[4];
    for (Pix32& q : p) q = Pix32::FromValue(g.Next() * 2654435761u);
    if (i < 16) p[0] = p[1] = p[2] = p[3] = Pix32(255, 255, 255, 255);
    const uint32_t w0 = uint32_t(g.Range(0, 256)), w1 = uint32_t(g.Range(0, 256 - int32_t(w0)));
    const uint32_t wy0 = uint32_t(g.Range(0, 255)), wy1 = uint32_t(g.Range(0, 255 - int32_t(wy0)));
    const __m128i w = PixelAreaLanes::PackedPairWeights(w0 | (w1 << 16));
    const __m128i top = _mm_madd_epi16(PixelAreaLanes::PairLanes(&p[0], &p[1]), w);
    const __m128i bottom = _mm_madd_epi16(PixelAreaLanes::PairLanes(&p[2], &p[3]), w);
    const __m128i sums =
        _mm_add_epi32(PixelAreaLanes::ScaleNarrowRow(top, PixelAreaLanes::NarrowRowWeight(wy0)),
                      PixelAreaLanes::ScaleNarrowRow(bottom, PixelAreaLanes::NarrowRowWeight(wy1)));
    uint32_t a[4], t[4];
    std::memcpy(a, &sums, sizeof a);
    std::memcpy(t, &top, sizeof t);
    for (int k = 0; k < 4; ++k) {
      auto channel = [k](const Pix32& q) {
        const uint8_t c[4] = {q.blue, q.green, q.red, q.alpha};
        return uint32_t(c[k]);
      };
      const uint32_t up = channel(p[0]) * w0 + channel(p[1]) * w1;
      const uint32_t down = channel(p[2]) * w0 + channel(p[3]) * w1;
      ASSERT_EQ(t[k], up) << i << " " << k;
      ASSERT_EQ(a[k], ((up * wy0) >> 8) + ((down * wy1) >> 8)) << i << " " << k;
    }
  }
}
