// The area resampler's boxes larger than two pixels: the running row sums
// (AreaRowSums) against the columns they sum, and the boxes' fast form
// (whole columns at once, long runs through the row sums) against the plain
// form, column by column: the same sums, so the same bytes, for runs and
// boxes inside the source and clipped to its limits, and for whole rows of
// footprints many source pixels wide.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "AreaRowSums.h"
#include "FixedPixelArea.h"
#include "LaneFormChecks.h"
#include "PixelAreaTestSupport.h"
#include "UMemoryFaults.h"

using namespace PixelAreaTest;

namespace {

// Each channel's sum over columns from .. to of a row, straight.
std::vector<uint32_t> ColumnSums(const PixWorld& w, int32_t r, int32_t from, int32_t to) {
  std::vector<uint32_t> s(4, 0);
  for (int32_t c = from; c <= to; ++c) {
    const Pix32 p = w.RowAddress(r)[c];
    s[0] += p.blue;
    s[1] += p.green;
    s[2] += p.red;
    s[3] += p.alpha;
  }
  return s;
}

std::vector<uint32_t> RunSums(AreaRowSums& sums, int32_t r, int32_t from, int32_t to, bool* had) {
  uint32_t s[4] = {7, 7, 7, 7};
  *had = sums.RunSums(r, from, to, s);
  return std::vector<uint32_t>(s, s + 4);
}

// A source of random pixels with one row of the brightest, top-down or
// bottom-up.
struct RowsSource {
  RowsSource(int16_t width, int16_t height, bool bottomUp, uint32_t seed)
      : pixels(size_t(width) * size_t(height)),
        world(width, int16_t(bottomUp ? -height : height), int16_t(width * 4), pixels.data()) {
    std::unique_ptr<PixWorld> seeded(MakeSource(width, height, seed));
    for (int32_t r = 0; r < height; ++r)
      for (int32_t c = 0; c < width; ++c)
        world.RowAddress(r)[c] = r == 1 ? Pix32(255, 255, 255, 255) : seeded->RowAddress(r)[c];
  }
  std::vector<Pix32> pixels;
  PixWorld world;
};

}  // namespace

TEST(AreaRowSums, RunsSumAsTheirColumns) {
  for (bool bottomUp : {false, true}) {
    RowsSource s(301, 6, bottomUp, 11);
    AreaRowSums sums(s.world);
    for (int32_t r = 0; r < 6; ++r) {
      for (int32_t from = 0; from < 301; from += 7) {
        for (int32_t to = from; to < 301; to += 13) {
          bool had = false;
          const std::vector<uint32_t> got = RunSums(sums, r, from, to, &had);
          ASSERT_TRUE(had);
          ASSERT_EQ(got, ColumnSums(s.world, r, from, to)) << r << ": " << from << ".." << to;
        }
      }
      bool had = false;
      ASSERT_EQ(RunSums(sums, r, 0, 300, &had), ColumnSums(s.world, r, 0, 300));
      EXPECT_EQ(RunSums(sums, r, 300, 300, &had), ColumnSums(s.world, r, 300, 300));
    }
    // A long row of the brightest pixels.
    PixWorld row(ShortRect{0, 0, 1, 8000});
    row.Fill(row.Box(), Pix32(255, 255, 255, 255));
    AreaRowSums wideSums(row);
    bool had = false;
    EXPECT_EQ(RunSums(wideSums, 0, 0, 7999, &had), std::vector<uint32_t>(4, 255u * 8000u));
    EXPECT_TRUE(had);
  }
}

TEST(AreaRowSums, RunsOutsideTheSourceAreNotSummed) {
  RowsSource s(40, 5, false, 3);
  AreaRowSums sums(s.world);
  struct Case {
    int32_t r, from, to;
  } const cases[] = {{-1, 0, 10}, {5, 0, 10}, {0, -1, 10}, {0, 0, 40}, {0, 20, 19}, {2, 39, 40}};
  for (const Case& c : cases) {
    bool had = true;
    EXPECT_EQ(RunSums(sums, c.r, c.from, c.to, &had), std::vector<uint32_t>(4, 7u)) << c.r << " " << c.from;
    EXPECT_FALSE(had);
  }
  EXPECT_EQ(sums.RowsMade(), 0);
  PixWorld none;
  AreaRowSums empty(none);
  bool had = true;
  RunSums(empty, 0, 0, 0, &had);
  EXPECT_FALSE(had);
}

TEST(AreaRowSums, EachRowIsMadeOnceWhenFirstAskedFor) {
  RowsSource s(64, 9, false, 5);
  AreaRowSums sums(s.world);
  EXPECT_EQ(sums.RowsMade(), 0);
  bool had = false;
  RunSums(sums, 3, 2, 50, &had);
  EXPECT_EQ(sums.RowsMade(), 1);
  RunSums(sums, 3, 0, 63, &had);
  RunSums(sums, 3, 10, 11, &had);
  EXPECT_EQ(sums.RowsMade(), 1);
  RunSums(sums, 8, 0, 63, &had);
  EXPECT_EQ(sums.RowsMade(), 2);
}

TEST(AreaRowSums, WithoutMemoryNoRunIsSummed) {
  RowsSource s(64, 9, false, 5);
  AreaRowSums sums(s.world);
  bool had = true;
  {
    StMemoryFaults faults(0, 1);
    RunSums(sums, 3, 2, 50, &had);
    EXPECT_EQ(UMemoryFaults::Pending(), 0);  // the table's block was asked for, and refused
  }
  EXPECT_FALSE(had);
  // Asked for once only: later runs are summed by their callers.
  RunSums(sums, 4, 2, 50, &had);
  EXPECT_FALSE(had);
  EXPECT_EQ(sums.RowsMade(), 0);
}

TEST(AreaRowSums, ThreadsShareOneTable) {
  // Four threads ask for runs of the same rows at once: whatever a thread
  // is answered is the columns' sum, and every row is made once.
  RowsSource s(700, 40, false, 17);
  AreaRowSums sums(s.world);
  std::vector<int32_t> wrong(4, 0), answered(4, 0);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      Lcg g(uint32_t(100 + t));
      for (int32_t i = 0; i < 3000; ++i) {
        const int32_t r = g.Range(0, 39), from = g.Range(0, 699), to = g.Range(from, 699);
        bool had = false;
        const std::vector<uint32_t> got = RunSums(sums, r, from, to, &had);
        if (!had) continue;
        ++answered[size_t(t)];
        if (got != ColumnSums(s.world, r, from, to)) ++wrong[size_t(t)];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int32_t t = 0; t < 4; ++t) {
    EXPECT_EQ(wrong[size_t(t)], 0);
    EXPECT_GT(answered[size_t(t)], 2000);
  }
  EXPECT_EQ(sums.RowsMade(), 40);
}

namespace {

// The boxes' fast form against the plain one: the fast resampler is made
// under the test's form, and given the table when asked.
class PixelAreaBoxForms : public LaneFormTest {};
VKX_FASTER_FORMS_OF(kAreaBoxes, PixelAreaBoxForms);

struct Limits {
  int32_t left, top, right, bottom;
};

// A plain resampler and a fast one over the same source and limits.
struct BoxPair {
  BoxPair(const PixWorld& source, const Limits& l, LaneForm form, bool withSums, int32_t columns = 8)
      : sums(source),
        plain(MadeUnder<FixedPixelArea>(LaneForm::kPlain, source, l.left, l.top, l.right, l.bottom, columns,
                                        source)),
        fast(MadeUnder<FixedPixelArea>(form, source, l.left, l.top, l.right, l.bottom, columns, source)) {
    if (withSums) fast->rowSums = &sums;
  }
  AreaRowSums sums;
  std::unique_ptr<FixedPixelArea> plain, fast;
};

bool SameSums(const UPix128& a, const UPix128& b) {
  for (int k = 0; k < 4; ++k)
    if (a.c[k] != b.c[k]) return false;
  return true;
}

}  // namespace

TEST_P(PixelAreaBoxForms, RunsOfARowSumAsThePlainForm) {
  const int16_t width = 90, height = 6;
  std::unique_ptr<PixWorld> src(MakeSource(width, height, 21));
  // Runs in 1/256 pixel: within one column, ending on a column's edge,
  // long ones (through the table), from before the left limit, past the
  // right one, wholly outside, of no width or a negative one.
  struct Run {
    int32_t h, width;
  } const runs[] = {
      {0, 0},           {0, 256},          {10, 100},         {10, 246},        {10, 502},
      {255, 1},         {1280, 7680},      {1297, 7780},      {-300, 2000},     {width * 256 - 700, 1400},
      {-5000, 100},     {width * 256 + 10, 500}, {0, width * 256}, {-768, (width + 6) * 256},
      {1000, -300},     {256 * 40, 256 * 23}, {256 * 40 + 255, 256 * 23 + 1}, {3 * 256, 256 * 80 + 128},
  };
  const Limits limits[] = {{0, 0, width, height}, {3, 1, width - 4, height - 1}};
  Lcg g(9);
  int32_t throughTable = 0;
  for (const Limits& l : limits) {
    for (bool withSums : {false, true}) {
      BoxPair pair(*src, l, GetParam(), withSums);
      ASSERT_EQ(pair.fast->boxForm, GetParam());
      ASSERT_EQ(pair.plain->boxForm, LaneForm::kPlain);
      auto check = [&](int32_t r, int32_t h, int32_t w) {
        const UPix128 plainEdge = pair.plain->PixelSegmentEdge(src->RowAddress(r), h, w);
        const UPix128 fastEdge = pair.fast->PixelSegmentEdgeRuns(r, h, w);
        ASSERT_TRUE(SameSums(plainEdge, fastEdge)) << "clipped run " << h << "+" << w << " row " << r;
        // The unclipped run only where it lies inside the source.
        if (h < 0 || w < 0 || h + w > width * 256) return;
        UPix128 plainRun, fastRun;
        plainRun.c[2] = fastRun.c[2] = 5;  // added to, not replaced
        pair.plain->PixelSegment(src->RowAddress(r), h, w, plainRun);
        pair.fast->PixelSegmentRuns(r, h, w, fastRun);
        ASSERT_TRUE(SameSums(plainRun, fastRun)) << "run " << h << "+" << w << " row " << r;
      };
      for (int32_t r = 0; r < height; ++r) {
        for (const Run& run : runs) {
          check(r, run.h, run.width);
          if (HasFatalFailure()) return;
        }
      }
      for (int32_t i = 0; i < 20000; ++i) {
        const int32_t w = i % 3 == 0 ? g.Range(0, 3 * 256) : g.Range(0, width * 300);
        check(g.Range(0, height - 1), g.Range(-width * 64, width * 300), w);
        if (HasFatalFailure()) return;
      }
      throughTable += pair.sums.RowsMade();
    }
  }
  EXPECT_EQ(throughTable, 2 * height);  // the long runs went through the table
}

TEST_P(PixelAreaBoxForms, BoxesAverageAsThePlainForm) {
  const int16_t width = 120, height = 70;
  std::unique_ptr<PixWorld> src(MakeSource(width, height, 33));
  std::unique_ptr<PixWorld> bright(MakeUniform(width, height, Pix32(255, 255, 255, 255)));
  const Limits limits[] = {{0, 0, width, height}, {5, 4, width - 9, height - 3}};
  Lcg g(41);
  for (const PixWorld* w : {src.get(), bright.get()}) {
    for (const Limits& l : limits) {
      BoxPair pair(*w, l, GetParam(), true);
      for (int32_t i = 0; i < 6000; ++i) {
        // Boxes inside the source, from one pixel to all of it.
        const int32_t boxWidth = i % 2 == 0 ? g.Range(0, width * 256 - 1) : g.Range(0, 1500);
        const int32_t boxHeight = i % 3 == 0 ? g.Range(0, height * 256 - 1) : g.Range(0, 1500);
        const int32_t h = g.Range(0, width * 256 - 1 - boxWidth), v = g.Range(0, height * 256 - 1 - boxHeight);
        Pix32 a, b;
        pair.plain->GetPixelArea(h, boxWidth, v, boxHeight, a);
        pair.fast->GetPixelArea(h, boxWidth, v, boxHeight, b);
        ASSERT_EQ(a.Value(), b.Value()) << h << "+" << boxWidth << ", " << v << "+" << boxHeight;
        // Boxes across the limits, clipped.
        const int32_t eh = g.Range(-width * 128, width * 384), ev = g.Range(-height * 128, height * 384);
        const int32_t ch = g.Range(-width * 128, eh), cv = g.Range(-height * 128, ev);
        const int32_t insideWidth = std::min(eh, l.right * 256) - std::max(ch, l.left * 256);
        const int32_t insideHeight = std::min(ev, l.bottom * 256) - std::max(cv, l.top * 256);
        if (insideWidth <= 0 || insideHeight <= 0) continue;
        const uint64_t inside = uint64_t(insideWidth) * uint64_t(insideHeight);
        ASSERT_EQ(pair.plain->GetPixelAreaEdge(ch, eh - ch, cv, ev - cv, inside).Value(),
                  pair.fast->GetPixelAreaEdge(ch, eh - ch, cv, ev - cv, inside).Value())
            << ch << ".." << eh << ", " << cv << ".." << ev;
      }
    }
  }
}

TEST_P(PixelAreaBoxForms, SmallBoxesOfEveryShapeAverageAsThePlainForm) {
  // Boxes over 1 to 18 columns and 1 to 18 rows (the lanes take those of
  // at most 256 source pixels), starting on a pixel's edge or inside it and
  // ending inside a pixel or on an edge, of no width or height too; over
  // random pixels, the brightest and pixels of every alpha.
  const int16_t width = 40, height = 40;
  std::unique_ptr<PixWorld> src(MakeSource(width, height, 61));
  std::unique_ptr<PixWorld> bright(MakeUniform(width, height, Pix32(255, 255, 255, 255)));
  std::unique_ptr<PixWorld> alphas(MakeSource(width, height, 62));
  for (int32_t r = 0; r < height; ++r)
    for (int32_t c = 0; c < width; ++c) alphas->RowAddress(r)[c].alpha = uint8_t(r * width + c);
  const int32_t starts[] = {0, 1, 128, 255};
  const int32_t ends[] = {0, 1, 200, 255};  // the fraction of the last pixel covered
  for (const PixWorld* w : {src.get(), bright.get(), alphas.get()}) {
    BoxPair pair(*w, Limits{0, 0, width, height}, GetParam(), false);
    for (int32_t columns = 1; columns <= 18; ++columns) {
      for (int32_t rows = 1; rows <= 18; ++rows) {
        for (int32_t k = 0; k < 16; ++k) {
          const int32_t h = 3 * 256 + starts[k % 4], v = 5 * 256 + starts[(k / 4) % 4];
          // The box ends in its last column (or on the edge after it).
          const int32_t eh = (3 + columns - 1) * 256 + ends[(k + 1) % 4];
          const int32_t ev = (5 + rows - 1) * 256 + ends[(k / 4 + 2) % 4];
          const int32_t boxWidth = std::max(0, eh - h), boxHeight = std::max(0, ev - v);
          Pix32 a, b;
          pair.plain->GetPixelArea(h, boxWidth, v, boxHeight, a);
          pair.fast->GetPixelArea(h, boxWidth, v, boxHeight, b);
          ASSERT_EQ(a.Value(), b.Value()) << h << "+" << boxWidth << ", " << v << "+" << boxHeight;
        }
      }
    }
  }
}

TEST_P(PixelAreaBoxForms, RowsOfWideFootprintsMatchThePlainForm) {
  // Grids that squeeze the source: footprints of dozens of source pixels
  // across and down (turned, jittered, across the edges and wholly out),
  // and long thin ones; rows in bands, each band's first row afresh.
  const int16_t width = 400, height = 300;
  std::unique_ptr<PixWorld> src(MakeSource(width, height, 8));
  struct Case {
    float scale, angle;
    int32_t v0, h0, jitter;
  } const cases[] = {
      // Ten columns of eight rows over the 400 x 300 source, 24.8.
      {38.0f, 0.0f, 0, 0, 0},           {33.7f, 0.2f, -5000, 8000, 2000}, {30.0f, -0.5f, 40000, 9000, 4000},
      {29.3f, 2.9f, 70000, 100000, 500}, {36.0f, 1.5707964f, 100, 95000, 0}, {70.0f, 0.7f, -20000, -20000, 9000},
  };
  const Limits limits[] = {{0, 0, width, height}, {7, 3, width - 20, height - 11}};
  uint32_t seed = 300;
  for (const Case& k : cases) {
    for (const Limits& l : limits) {
      Grid g = MakeGrid(8, 10, k.scale, k.angle, k.v0, k.h0, k.jitter, seed++);
      BoxPair pair(*src, l, GetParam(), true, g.columns);
      for (int32_t r = 0; r < g.rows; ++r) {
        std::vector<Pix32> a(size_t(g.columns)), b(size_t(g.columns));
        for (FixedPixelArea* area : {pair.plain.get(), pair.fast.get()}) {
          Pix32* out = area == pair.plain.get() ? a.data() : b.data();
          if (r % 5 == 0) {
            area->ResampleFirstLine(g.Row(r), g.Row(r + 1), out, r, 0, g.columns);
          } else {
            area->ResampleLine(g.Row(r), g.Row(r + 1), out, r, 0, g.columns);
          }
        }
        for (int32_t c = 0; c < g.columns; ++c)
          ASSERT_EQ(a[size_t(c)].Value(), b[size_t(c)].Value()) << k.scale << " row " << r << " column " << c;
      }
      EXPECT_GT(pair.sums.RowsMade(), 0) << k.scale;
    }
  }
}
