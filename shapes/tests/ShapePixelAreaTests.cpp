#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "GuardedMemory.h"
#include "LaneFormChecks.h"
#include "PixelAreaTestSupport.h"
#include "ShapePixelArea.h"
#include "ThreadTime.h"

using namespace PixelAreaTest;

namespace {

const Pix32 kSentinel(1, 2, 3, 4);

Fixed24Point P(int32_t v, int32_t h) { return Fixed24Point{v, h}; }

struct Texture {
  std::unique_ptr<PixWorld> world;
  std::unique_ptr<ShapePixelArea> area;
  Texture(int16_t width, int16_t height, AreaWrapMode wrap, AreaInsideTest test, int32_t columns = 4)
      : world(MakeSource(width, height, uint32_t(width * 31 + height))),
        area(new ShapePixelArea(*world, 0, 0, width, height, columns, *world)) {
    area->wrapMode = wrap;
    area->insideTest = test;
  }
  Pix32 At(int32_t r, int32_t c) const { return world->RowAddress(r)[c]; }
  Pix32 Resample(Fixed24Point ul, Fixed24Point ur, Fixed24Point ll, Fixed24Point lr) {
    Fixed24Point upper[2] = {ul, ur}, lower[2] = {ll, lr};
    Pix32 out = kSentinel;
    area->ResampleFirstLine(upper, lower, &out, 0, 0, 1, nullptr);
    return out;
  }
  // The average of whole-height row r over the given columns and weights.
  Pix32 Average(int32_t r, std::vector<std::pair<int32_t, uint32_t>> columns) const {
    UPix128 sum;
    uint32_t total = 0;
    for (const auto& c : columns) {
      PixelAreaSums::AddWeighted(sum, At(r, c.first), c.second);
      total += c.second;
    }
    return ScalePixel(sum, uint64_t(total) * 256);
  }
};

}  // namespace

TEST(ShapePixelArea, SeamMoveStartsJustAboveHalfTheWidth) {
  Texture t(8, 4, kAreaWrapAcross, kInsideAll);
  EXPECT_EQ(t.area->halfWidth24, 1024);
  // Exactly half the width: an ordinary box over columns 2 to 5.
  const Pix32 half = t.Resample(P(256, 512), P(256, 1536), P(512, 512), P(512, 1536));
  EXPECT_EQ(half.Value(), t.Average(1, {{2, 256}, {3, 256}, {4, 256}, {5, 256}}).Value());
  // 1/256 pixel more: the corner left of the centre moves across, and the box
  // runs from 1537 over the seam to 2560: columns 6, 7, 0 and 1.
  const Pix32 wider = t.Resample(P(256, 512), P(256, 1537), P(512, 512), P(512, 1537));
  EXPECT_EQ(wider.Value(), t.Average(1, {{6, 255}, {7, 256}, {0, 256}, {1, 256}}).Value());
}

TEST(ShapePixelArea, WrapAcrossAveragesBothSidesOfTheSeam) {
  Texture t(10, 4, kAreaWrapAcross, kInsideAll);
  const int32_t r24 = 10 * 256;
  const Pix32 p = t.Resample(P(512, r24 - 512), P(512, 512), P(768, r24 - 512), P(768, 512));
  EXPECT_EQ(p.Value(), t.Average(2, {{8, 256}, {9, 256}, {0, 256}, {1, 256}}).Value());
  // A narrow footprint whose corners continue past the right edge reads the
  // wrapped columns.
  const Pix32 q = t.Resample(P(512, r24 - 128), P(512, r24 + 128), P(768, r24 - 128), P(768, r24 + 128));
  EXPECT_EQ(q.Value(), t.Average(2, {{9, 128}, {0, 128}}).Value());
}

TEST(ShapePixelArea, WrapBothReadsTheTopRowsBelowTheBottom) {
  Texture t(6, 8, kAreaWrapBoth, kInsideAll);
  const int32_t b24 = 8 * 256;
  const Pix32 p = t.Resample(P(b24 - 256, 512), P(b24 - 256, 768), P(256, 512), P(256, 768));
  UPix128 sum;
  PixelAreaSums::AddWeighted(sum, t.At(7, 2), 256);
  PixelAreaSums::AddWeighted(sum, t.At(0, 2), 256);
  EXPECT_EQ(p.Value(), ScalePixel(sum, 2 * 65536).Value());
}

TEST(ShapePixelArea, InsideTests) {
  const int32_t r24 = 8 * 256;
  // Right of the limits: inside for the vertical test, outside for both axes.
  Texture vertical(8, 6, kAreaWrapAcross, kInsideVertical);
  Texture both(8, 6, kAreaWrapNone, kInsideBoth);
  const Fixed24Point ul = P(256, r24 + 100), ur = P(256, r24 + 400), ll = P(512, r24 + 100),
                     lr = P(512, r24 + 400);
  EXPECT_EQ(vertical.Resample(ul, ur, ll, lr).Value(), vertical.Average(1, {{0, 156}, {1, 144}}).Value());
  EXPECT_EQ(both.Resample(ul, ur, ll, lr).Value(), Pix32::Transparent.Value());
  // Above the limits: outside for both.
  EXPECT_EQ(vertical.Resample(P(-600, 300), P(-600, 600), P(-300, 300), P(-300, 600)).Value(),
            Pix32::Transparent.Value());
  // Across and down with the vertical test: all corners above is transparent;
  // some corners inside averages the part of the box inside the texture.
  Texture wrapBoth(8, 6, kAreaWrapBoth, kInsideVertical);
  EXPECT_EQ(wrapBoth.Resample(P(-600, 300), P(-600, 600), P(-300, 300), P(-300, 600)).Value(),
            Pix32::Transparent.Value());
  const Pix32 straddling = wrapBoth.Resample(P(-128, 512), P(-128, 768), P(128, 512), P(128, 768));
  const Pix32 texel = wrapBoth.At(0, 2);
  EXPECT_EQ(straddling.red, texel.red);
  EXPECT_EQ(straddling.green, texel.green);
  EXPECT_EQ(straddling.blue, texel.blue);
  EXPECT_EQ(straddling.alpha, uint8_t((texel.alpha * 128 * 256) / 65280));
}

namespace {
// A grid of footprints laid over the texture with the coordinates wrapped
// into one period (so footprints straddle the seams as a sphere's do).
Grid WrappedGrid(int32_t rows, int32_t columns, float scale, float angle, int32_t width24,
                 int32_t height24, bool wrapDown, int32_t vOffset, uint32_t seed) {
  Grid g = MakeGrid(rows, columns, scale, angle, 0, 0, 60, seed);
  for (Fixed24Point& p : g.points) {
    p.h = ((p.h % width24) + width24) % width24;
    if (wrapDown) {
      p.v = ((p.v % height24) + height24) % height24;
    } else {
      p.v = p.v + vOffset;
    }
  }
  return g;
}

// A wrapped grid's settings: the texture's wrap and inside test, the grid's
// scale, whether it wraps down too, else how far it is moved down.
struct WrapCase {
  AreaWrapMode wrap;
  AreaInsideTest test;
  float scale;
  bool wrapDown;
  int32_t vOffset;
};
}  // namespace

TEST(ShapePixelArea, ResampleLineMatchesResampleFirstLineAndFillsEveryPixel) {
  const WrapCase cases[] = {
      {kAreaWrapNone, kInsideBoth, 0.7f, false, -1500},
      {kAreaWrapNone, kInsideAll, 0.4f, true, 0},
      {kAreaWrapAcross, kInsideVertical, 1.6f, false, -2500},
      {kAreaWrapAcross, kInsideAll, 1.2f, true, 0},
      {kAreaWrapBoth, kInsideAll, 0.3f, true, 0},
      {kAreaWrapBoth, kInsideAll, 2.5f, true, 0},
      {kAreaWrapBoth, kInsideVertical, 1.1f, false, -2000},
  };
  const int16_t w = 24, h = 20;
  uint32_t seed = 40;
  for (const WrapCase& k : cases) {
    const int32_t rows = 28, columns = 36;
    Texture banded(w, h, k.wrap, k.test, columns), single(w, h, k.wrap, k.test, columns);
    Grid g = WrappedGrid(rows, columns, k.scale, 0.4f, w * 256, h * 256, k.wrapDown, k.vOffset, seed++);
    Lcg lcg(seed);
    int32_t transparent = 0;
    for (int32_t r = 0; r < rows; ++r) {
      const int32_t first = lcg.Range(0, 10), last = lcg.Range(first + 10, columns);
      std::vector<Pix32> a(size_t(columns), kSentinel), b(size_t(columns), kSentinel);
      Fixed24Point* upper = g.Row(r) + first;
      Fixed24Point* lower = g.Row(r + 1) + first;
      if (r == 0) {
        banded.area->ResampleFirstLine(upper, lower, a.data(), r, first, last, nullptr);
      } else {
        banded.area->ResampleLine(upper, lower, a.data(), r, first, last, nullptr);
      }
      single.area->ResampleFirstLine(upper, lower, b.data(), r, first, last, nullptr);
      for (int32_t i = 0; i < last - first; ++i) {
        ASSERT_EQ(a[size_t(i)].Value(), b[size_t(i)].Value())
            << int(k.wrap) << "/" << int(k.test) << " row " << r << " column " << first + i;
        ASSERT_NE(a[size_t(i)].Value(), kSentinel.Value());
        if (a[size_t(i)].alpha == 0) ++transparent;
      }
    }
    if (k.test == kInsideAll) {
      EXPECT_EQ(transparent, 0) << int(k.wrap);
    } else {
      EXPECT_GT(transparent, 0) << int(k.wrap);
    }
  }
}

TEST(ShapePixelArea, PartialFootprintWiderThanTheTextureMovesItsFarCorners) {
  Texture t(8, 4, kAreaWrapNone, kInsideBoth);
  EXPECT_EQ(t.area->farEdge24, 3072);
  // Corners at 3200 lie beyond the far edge: they move left by twice the
  // width (to -896), so the box is [-896, 100) and only column 0 is inside.
  const Pix32 p = t.Resample(P(256, 100), P(256, 3200), P(512, 100), P(512, 3200));
  const Pix32 texel = t.At(1, 0);
  EXPECT_EQ(p.red, texel.red);
  EXPECT_EQ(p.green, texel.green);
  EXPECT_EQ(p.blue, texel.blue);
  EXPECT_EQ(p.alpha, uint8_t((uint32_t(texel.alpha) * 100 * 256) / ((996 * 256 * 255) >> 8)));
}

TEST(ShapePixelArea, SharedColumnsGrowAThinWrappedBoxVertically) {
  // Across-only wrapping: in the columns shared with the row above, a box
  // moved across the seam first gets the vertical half of the widening; the
  // first row of a band takes the thin box as it is.
  Texture t(8, 6, kAreaWrapAcross, kInsideAll, 1);
  const int32_t r24 = 8 * 256;
  Fixed24Point rows[3][2] = {{P(512, r24 - 300), P(512, 300)},
                             {P(576, r24 - 300), P(576, 300)},
                             {P(640, r24 - 300), P(640, 300)}};
  Pix32 first, following, reference;
  t.area->ResampleFirstLine(rows[0], rows[1], &first, 0, 0, 1, nullptr);
  t.area->ResampleLine(rows[1], rows[2], &following, 1, 0, 1, nullptr);
  t.area->ResampleFirstLine(rows[1], rows[2], &reference, 1, 0, 1, nullptr);
  // The thin box [576, 640) spans a quarter of row 2; grown it is [480, 736)
  // over rows 1 and 2.
  UPix128 thin, grown;
  for (const auto& c : std::vector<std::pair<int32_t, uint32_t>>{{6, 44}, {7, 256}, {0, 256}, {1, 44}}) {
    UPix128 row2, row1;
    PixelAreaSums::AddWeighted(row2, t.At(2, c.first), c.second);
    PixelAreaSums::AddWeighted(row1, t.At(1, c.first), c.second);
    PixelAreaSums::AddRow(thin, row2, 64);
    PixelAreaSums::AddRow(grown, row1, 32);
    PixelAreaSums::AddRow(grown, row2, 224);
  }
  EXPECT_EQ(reference.Value(), ScalePixel(thin, 600 * 64).Value());
  EXPECT_EQ(following.Value(), ScalePixel(grown, 600 * 256).Value());
  EXPECT_NE(first.Value(), kSentinel.Value());
}

// ---------------------------------------------------------------------------
// Hostile footprints.

TEST(ShapePixelArea, AVerticalTestBoxPastTheSideLimitsIsClippedToThem) {
  // A 101 x 26 texture stored top-down and flush against an inaccessible
  // page: its last row is the last thing in memory.
  const int16_t w = 101, h = 26;
  GuardedBlock memory(size_t(w) * h * 4);
  PixWorld texture(w, h, int16_t(w * 4), memory.Data());
  Lcg lcg(7);
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c)
      texture.RowAddress(r)[c] = Pix32(uint8_t(lcg.Range(0, 255)), uint8_t(lcg.Range(0, 255)),
                                       uint8_t(lcg.Range(0, 255)), uint8_t(lcg.Range(0, 255)));
  ShapePixelArea area(texture, 0, 0, w, h, 1, texture);
  area.wrapMode = kAreaWrapNone;
  area.insideTest = kInsideVertical;
  // Corners at columns 99 and 104, rows 25 to 25.75: inside for the
  // vertical test, the box three columns past the right limit.
  Fixed24Point upper[2] = {P(25 * 256, 99 * 256), P(25 * 256, 104 * 256)};
  Fixed24Point lower[2] = {P(25 * 256 + 192, 99 * 256), P(25 * 256 + 192, 104 * 256)};
  Pix32 out = kSentinel;
  area.ResampleFirstLine(upper, lower, &out, 0, 0, 1, nullptr);
  // The thin box grows to rows 24.875 .. 25.875: a 32nd of row 24 and 7/8 of
  // row 25, over the columns 99 and 100 inside the limits.
  UPix128 row24, row25, sum;
  for (int32_t c : {99, 100}) {
    PixelAreaSums::AddWeighted(row24, texture.RowAddress(24)[c], 256);
    PixelAreaSums::AddWeighted(row25, texture.RowAddress(25)[c], 256);
  }
  PixelAreaSums::AddRow(sum, row24, 32);
  PixelAreaSums::AddRow(sum, row25, 224);
  const Pix32 colour = ScalePixel(sum, 512 * 256);  // the area inside
  EXPECT_EQ(out.red, colour.red);
  EXPECT_EQ(out.green, colour.green);
  EXPECT_EQ(out.blue, colour.blue);
  EXPECT_EQ(out.alpha, ScalePixel(sum, 1280 * 256).alpha);  // the whole box
  // Wholly right of the limits: nothing inside, transparent.
  Fixed24Point farUpper[2] = {P(25 * 256, 102 * 256), P(25 * 256, 104 * 256)};
  Fixed24Point farLower[2] = {P(25 * 256 + 192, 102 * 256), P(25 * 256 + 192, 104 * 256)};
  area.ResampleFirstLine(farUpper, farLower, &out, 0, 0, 1, nullptr);
  EXPECT_EQ(out.Value(), Pix32::Transparent.Value());
}

namespace {
// The sums of a wrapped box walked one texel at a time: columns wrapped
// around the texture, rows below it read from the top (wrapDown) and held
// inside it, the first and last row weighted as the resampler weighs them.
Pix32 WalkedWrappedBox(const PixWorld& t, int32_t h, int32_t boxWidth, int32_t v, int32_t boxHeight,
                       bool wrapDown) {
  const int32_t width = t.Width(), height = t.Height();
  auto column = [&](int32_t c) { return ((c % width) + width) % width; };
  auto row = [&](int32_t r) {
    if (wrapDown && r >= height) r -= height;
    return r < 0 ? 0 : (r >= height ? height - 1 : r);
  };
  const int32_t eh = h + boxWidth, ev = v + boxHeight;
  UPix128 total;
  for (int32_t r = v >> 8; r <= ev >> 8; ++r) {
    UPix128 sum;
    for (int32_t c = h >> 8; c <= eh >> 8; ++c) {
      int32_t w = 256;
      if (c == h >> 8) w -= h & 255;
      if (c == eh >> 8) w -= 256 - (eh & 255);
      if (w > 0) PixelAreaSums::AddWeighted(sum, t.RowAddress(row(r))[column(c)], uint32_t(w));
    }
    int32_t w = 256;
    if (r == v >> 8) w -= v & 255;
    if (r == ev >> 8) w -= 256 - (ev & 255);
    if (w <= 0) continue;
    if (w == 256) {
      for (int k = 0; k < 4; ++k) total.c[k] += sum.c[k];
    } else {
      PixelAreaSums::AddRow(total, sum, uint32_t(w));
    }
  }
  return ScalePixel(total, uint64_t(boxWidth) * uint64_t(boxHeight));
}
}  // namespace

TEST(ShapePixelArea, BoxesManyTurnsAroundTheTextureSumAsIfWalked) {
  // Corners right of and below the texture's centre are never moved, so the
  // box is the corners' box; it runs many times around the texture.
  struct Case {
    AreaWrapMode wrap;
    int32_t v, boxHeight, h, boxWidth;
  } cases[] = {
      {kAreaWrapBoth, 900, 37 * 256 + 77, 700, 41 * 256 + 13},
      {kAreaWrapBoth, 1000, 200, 650, 5 * 1280 + 3},
      {kAreaWrapBoth, 3000, 90 * 1792 + 5, 2000, 100},
      {kAreaWrapAcross, 1000, 500, 700, 123 * 256 + 129},
  };
  for (const Case& k : cases) {
    Texture t(5, 7, k.wrap, kInsideAll);
    ASSERT_EQ(t.area->hCentre24, 640);
    ASSERT_EQ(t.area->vCentre24, 896);
    const int32_t v1 = k.v + k.boxHeight, h1 = k.h + k.boxWidth;
    const Pix32 p = t.Resample(P(k.v, k.h), P(k.v, h1), P(v1, k.h), P(v1, h1));
    EXPECT_EQ(p.Value(),
              WalkedWrappedBox(*t.world, k.h, k.boxWidth, k.v, k.boxHeight, k.wrap == kAreaWrapBoth).Value())
        << k.v << " " << k.boxHeight << " " << k.h << " " << k.boxWidth;
  }
}

TEST(ShapePixelArea, AFootprintCostsAtMostAboutTheTexturesArea) {
  // A 1 x 30 texture wrapped both ways, a band of 3 x 39 pixels whose
  // corners lie up to 458,000 pixels outside it: the boxes run hundreds of
  // thousands of turns around the texture.
  Texture t(1, 30, kAreaWrapBoth, kInsideAll, 39);
  Lcg lcg(99);
  std::vector<Fixed24Point> rows[4];
  for (auto& r : rows) {
    for (int32_t c = 0; c <= 39; ++c)
      r.push_back(P(lcg.Range(-0x7000000, 0x7000000), lcg.Range(-0x7000000, 0x7000000)));
  }
  std::vector<Pix32> out(39, kSentinel);
  const uint64_t start = ThreadProcessorMilliseconds();
  t.area->ResampleFirstLine(rows[0].data(), rows[1].data(), out.data(), 0, 0, 39, nullptr);
  t.area->ResampleLine(rows[1].data(), rows[2].data(), out.data(), 1, 0, 39, nullptr);
  t.area->ResampleLine(rows[2].data(), rows[3].data(), out.data(), 2, 0, 39, nullptr);
  // Walked texel by texel this took many seconds of processor time; counted,
  // far below one. The thread's own processor time, not the wall clock: a
  // loaded machine that keeps the thread waiting does not count.
  EXPECT_LT(ThreadProcessorMilliseconds() - start, 2000u);
  for (const Pix32& p : out) EXPECT_NE(p.Value(), kSentinel.Value());
}

TEST(ShapePixelArea, BoxesInLanesMatchThePerPixelArithmetic) {
  // Boxes of at most two columns and rows are summed and divided in lanes;
  // the plain form keeps the scalar sums. Every wrap mode and inside test, from
  // magnification 4 to below 1, seams and limits crossed.
  const WrapCase cases[] = {
      {kAreaWrapNone, kInsideBoth, 0.25f, false, -1500}, {kAreaWrapNone, kInsideBoth, 1.0f, false, 300},
      {kAreaWrapNone, kInsideAll, 0.4f, true, 0},        {kAreaWrapAcross, kInsideVertical, 0.25f, false, -700},
      {kAreaWrapAcross, kInsideAll, 1.2f, true, 0},      {kAreaWrapAcross, kInsideAll, 0.5f, true, 0},
      {kAreaWrapBoth, kInsideAll, 0.3f, true, 0},        {kAreaWrapBoth, kInsideAll, 2.5f, true, 0},
      {kAreaWrapBoth, kInsideVertical, 1.1f, false, -2000},
  };
  const int16_t w = 24, h = 20;
  uint32_t seed = 90;
  for (const WrapCase& k : cases) {
    for (float angle : {0.0f, 0.4f}) {
      const int32_t rows = 28, columns = 36;
      Texture lanes(w, h, k.wrap, k.test, columns);
      const std::unique_ptr<Texture> plainTexture = MadeUnder<Texture>(LaneForm::kPlain, w, h, k.wrap, k.test, columns);
      Texture& plain = *plainTexture;
      Grid g = WrappedGrid(rows, columns, k.scale, angle, w * 256, h * 256, k.wrapDown, k.vOffset, seed++);
      for (int32_t r = 0; r < rows; ++r) {
        std::vector<Pix32> a(size_t(columns), kSentinel), b(size_t(columns), kSentinel);
        for (Texture* t : {&lanes, &plain}) {
          Pix32* out = t == &lanes ? a.data() : b.data();
          if (r == 0) {
            t->area->ResampleFirstLine(g.Row(r), g.Row(r + 1), out, r, 0, columns, nullptr);
          } else {
            t->area->ResampleLine(g.Row(r), g.Row(r + 1), out, r, 0, columns, nullptr);
          }
        }
        for (int32_t i = 0; i < columns; ++i) {
          ASSERT_EQ(a[size_t(i)].Value(), b[size_t(i)].Value())
              << int(k.wrap) << "/" << int(k.test) << " scale " << k.scale << " row " << r << " column " << i;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The boxes' fast form (kAreaBoxes: whole columns at once, long runs
// through the pass's running row sums) against the plain form.

namespace {
class ShapePixelAreaBoxForms : public LaneFormTest {};
VKX_FASTER_FORMS_OF(kAreaBoxes, ShapePixelAreaBoxForms);
}  // namespace

TEST_P(ShapePixelAreaBoxForms, WideFootprintsOfEveryWrapMatchThePlainForm) {
  // Grids that squeeze a texture into a few dozen pixels, every wrap mode
  // and inside test, the whole texture and a crop of it, rows in bands of
  // four: footprints of tens of texels across, over the seams and the
  // limits.
  struct Case {
    AreaWrapMode wrap;
    AreaInsideTest test;
    float scale;
    bool wrapDown;
    int32_t vOffset;
  } const cases[] = {
      {kAreaWrapNone, kInsideBoth, 31.0f, false, -3000},  {kAreaWrapNone, kInsideVertical, 27.0f, false, -2500},
      {kAreaWrapNone, kInsideAll, 12.0f, true, 0},        {kAreaWrapAcross, kInsideVertical, 36.0f, false, -2500},
      {kAreaWrapAcross, kInsideAll, 29.0f, true, 0},      {kAreaWrapBoth, kInsideAll, 33.0f, true, 0},
      {kAreaWrapBoth, kInsideVertical, 41.0f, false, -2000},
  };
  const int16_t w = 230, h = 170;
  std::unique_ptr<PixWorld> texture(MakeSource(w, h, 77));
  struct Limits {
    int32_t left, top, right, bottom;
  } const limits[] = {{0, 0, w, h}, {9, 4, w - 13, h - 6}};
  uint32_t seed = 500;
  for (const Case& k : cases) {
    for (const Limits& l : limits) {
      const int32_t rows = 12, columns = 16;
      AreaRowSums sums(*texture);
      std::unique_ptr<ShapePixelArea> plain = MadeUnder<ShapePixelArea>(
          LaneForm::kPlain, *texture, l.left, l.top, l.right, l.bottom, columns, *texture);
      std::unique_ptr<ShapePixelArea> fast =
          MadeUnder<ShapePixelArea>(GetParam(), *texture, l.left, l.top, l.right, l.bottom, columns, *texture);
      ASSERT_EQ(fast->boxForm, GetParam());
      fast->rowSums = &sums;
      for (ShapePixelArea* a : {plain.get(), fast.get()}) {
        a->wrapMode = k.wrap;
        a->insideTest = k.test;
      }
      Grid g = WrappedGrid(rows, columns, k.scale, 0.3f, w * 256, h * 256, k.wrapDown, k.vOffset, seed++);
      for (int32_t r = 0; r < rows; ++r) {
        std::vector<Pix32> a(size_t(columns), kSentinel), b(size_t(columns), kSentinel);
        for (ShapePixelArea* area : {plain.get(), fast.get()}) {
          Pix32* out = area == plain.get() ? a.data() : b.data();
          if (r % 4 == 0) {
            area->ResampleFirstLine(g.Row(r), g.Row(r + 1), out, r, 0, columns, nullptr);
          } else {
            area->ResampleLine(g.Row(r), g.Row(r + 1), out, r, 0, columns, nullptr);
          }
        }
        for (int32_t c = 0; c < columns; ++c)
          ASSERT_EQ(a[size_t(c)].Value(), b[size_t(c)].Value())
              << int(k.wrap) << "/" << int(k.test) << " limits " << l.left << " row " << r << " column " << c;
      }
      EXPECT_GT(sums.RowsMade(), 0) << int(k.wrap) << "/" << int(k.test);
    }
  }
}
