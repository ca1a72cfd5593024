// The two-dimensional engine: its grid, its equality with the horizontal
// engine along the rows, the trail, borders, rectangles, better alpha, the
// fast form against the plain one, pools, stops and refused memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BankQueue.h"
#include "ConvolutionTestSupport.h"
#include "MemoryMgr.h"
#include "TestHost.h"
#include "Thrown.h"
#include "TwoDConvolution.h"
#include "UMemoryFaults.h"

using namespace convtest;

namespace {

const ShortRect kNoRect{0, 0, 0, 0};
const float kDegree = 0.017453292f;

// The engine of a profile over images of the source's size.
struct Engine {
  Engine(TestHost& host, const std::vector<int32_t>& taps, float angle, bool fields,
         const PixWorld& source, bool oneSided, ConvolutionAlphaQuality quality,
         const ShortRect* rect = nullptr) {
    SetKernel(profile, taps);
    engine.reset(new TwoDConvolution(&host, profile, angle, fields, source, oneSided,
                                     rect != nullptr, rect != nullptr ? *rect : kNoRect, quality));
  }
  ConvolutionKernel profile;
  std::unique_ptr<TwoDConvolution> engine;
};

std::unique_ptr<PixWorld> Render(TestHost& host, const std::vector<int32_t>& taps, float angle,
                                 bool fields, const PixWorld& source, bool oneSided,
                                 ConvolutionAlphaQuality quality, const ShortRect* rect = nullptr) {
  Engine e(host, taps, angle, fields, source, oneSided, quality, rect);
  std::unique_ptr<PixWorld> out(Uniform(source.Width(), source.Height(), kSentinel));
  EXPECT_EQ(e.engine->valid, 1);
  e.engine->Render(source, *out);
  return out;
}

// Every row through the plain (64-bit, tap by tap) form.
std::unique_ptr<PixWorld> RenderPlain(const TwoDConvolution& engine, const PixWorld& source) {
  std::unique_ptr<PixWorld> out(Uniform(source.Width(), source.Height(), kSentinel));
  std::vector<Pix128> sums(size_t(source.Width()));
  for (int32_t y = 0; y < source.Height(); ++y)
    engine.RenderLinePlain(source, out->RowAddress(y), y, sums.data());
  return out;
}

TEST(TwoDConvolution, AtAngleZeroTheGridIsOneRowAndGivesTheHorizontalEnginesBytes) {
  TestHost host;
  const std::vector<std::vector<int32_t>> profiles = {
      Bell(2.0f, 0), Bell(5.0f, 0), Bell(4.0f, 3), {3, 1, 4, 1, 5, 9, 2, 6, 5}, {7}};
  for (const auto& taps : profiles) {
    SCOPED_TRACE(taps.size());
    const int32_t n = int32_t(taps.size());
    const int16_t width = int16_t(2 * (n + 2) + 1 + 6);  // n + 2 <= (W - 1) / 2
    std::unique_ptr<PixWorld> source(Random(width, 9, 11));
    Engine e(host, taps, 0.0f, false, *source, false, kFasterAlpha);
    EXPECT_EQ(e.engine->gridHeight, 3);
    EXPECT_EQ(e.engine->gridWidth, std::max(n + 2, 3) | 1);
    std::unique_ptr<PixWorld> out(Uniform(width, 9, kSentinel));
    e.engine->Render(*source, *out);
    ConvolutionKernel k;
    SetKernel(k, taps);
    OneDConvolution across(&host, k, ShortRect{0, 0, 9, width});
    std::unique_ptr<PixWorld> expected(Uniform(width, 9, kSentinel));
    across.RenderHorizontal(*source, *expected);
    EXPECT_EQ(Pixels(*out), Pixels(*expected));
    // and every row is the reference line convolution
    for (int32_t y = 0; y < 9; ++y)
      EXPECT_EQ(GetLine(*out, false, y), ReferenceLine(GetLine(*source, false, y), taps, (n - 1) / 2, false));
  }
}

TEST(TwoDConvolution, AtAngleZeroWithBetterAlphaEachRowIsTheBetterReferenceLine) {
  TestHost host;
  const std::vector<int32_t> taps = Bell(3.0f, 0);
  std::unique_ptr<PixWorld> source(Random(40, 8, 5));
  std::unique_ptr<PixWorld> out = Render(host, taps, 0.0f, false, *source, false, kBetterAlpha);
  // The 2-D engine's colour weight is trunc(a v / 255) per tap rather than
  // the colour weighed once; compare with a line made that way.
  const int32_t n = int32_t(taps.size()), anchor = (n - 1) / 2;
  for (int32_t y = 0; y < 8; ++y) {
    const std::vector<Pix32> in = GetLine(*source, false, y);
    for (int32_t x = 0; x < 40; ++x) {
      int64_t s[4] = {0, 0, 0, 0}, weight = 0;
      for (int32_t j = 0; j < n; ++j) {
        const int32_t i = x - anchor + j;
        if (i < 0 || i >= 40) continue;
        const Pix32 p = in[size_t(i)];
        const int64_t v = taps[size_t(j)];
        const int64_t w = int64_t(p.alpha) * v / 255;
        s[0] += w * p.blue;
        s[1] += w * p.green;
        s[2] += w * p.red;
        s[3] += v * p.alpha;
        weight += v;
      }
      const int64_t f = (int64_t(1) << 23) / weight, b = ((int64_t(1) << 23) - f * weight) * 255;
      const Pix32 got = out->RowAddress(y)[x];
      if (s[3] == 0) {
        EXPECT_EQ(got, Pix32::Transparent);
        continue;
      }
      EXPECT_EQ(got.blue, Clamp(s[0] * 255 / s[3])) << x << "," << y;
      EXPECT_EQ(got.green, Clamp(s[1] * 255 / s[3]));
      EXPECT_EQ(got.red, Clamp(s[2] * 255 / s[3]));
      EXPECT_EQ(got.alpha, Clamp((s[3] * f + b) >> 23));
    }
  }
}

TEST(TwoDConvolution, OneSidedAtAngleZeroBrightSpotsTrailToTheRight) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Uniform(41, 9, Pix32(255, 0, 0, 0)));
  source->RowAddress(4)[20] = Pix32::White;
  const std::vector<int32_t> taps = Bell(2.0f, 0);  // 13 taps: grid 15 wide
  Engine e(host, taps, 0.0f, false, *source, true, kFasterAlpha);
  EXPECT_EQ(e.engine->gridWidth, 15);
  EXPECT_EQ(e.engine->trailH, -3);
  EXPECT_EQ(e.engine->trailV, 0);
  std::unique_ptr<PixWorld> out(Uniform(41, 9, kSentinel));
  e.engine->Render(*source, *out);
  // The taps reach from 9 pixels to the left of a pixel to 3 to its right,
  // their peak 3 to the left: the spot lights pixels 17 to 29, most of its
  // weight after it, the peak at 23.
  const Pix32* row = out->RowAddress(4);
  int32_t before = 0, after = 0, peak = 0;
  for (int32_t x = 0; x < 41; ++x) {
    if (x < 17 || x > 29) {
      EXPECT_EQ(row[x].red, 0) << x;
    }
    if (x < 20) before += row[x].red;
    if (x > 20) after += row[x].red;
    if (row[x].red > row[peak].red) peak = x;
  }
  EXPECT_EQ(peak, 23);
  EXPECT_GT(after, 5 * before);
  EXPECT_GT(before, 0);
  // other rows stay black
  for (int32_t x = 0; x < 41; ++x) EXPECT_EQ(out->RowAddress(3)[x].red, 0);
  // Without the trail the spot spreads both ways alike.
  std::unique_ptr<PixWorld> both = Render(host, taps, 0.0f, false, *source, false, kFasterAlpha);
  for (int32_t d = 1; d <= 6; ++d) EXPECT_EQ(both->RowAddress(4)[20 - d], both->RowAddress(4)[20 + d]);
}

TEST(TwoDConvolution, TheSelfCellIsAtLeastOne) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(31, 31, 3));
  // A profile of 0 at its centre: the sample there is 0, so the cell is set
  // to 1 and each pixel still enters its own sum.
  Engine e(host, {50, 0, 50}, 0.0f, false, *source, false, kFasterAlpha);
  const TwoDConvolution& t = *e.engine;
  EXPECT_EQ(t.grid[size_t(t.centreRow) * size_t(t.gridWidth) + size_t(t.centreColumn)], 1);
  std::unique_ptr<PixWorld> out(Uniform(31, 31, kSentinel));
  e.engine->Render(*source, *out);
  EXPECT_EQ(GetLine(*out, false, 10), ReferenceLine(GetLine(*source, false, 10), {50, 1, 50}, 1, false));
}

TEST(TwoDConvolution, FieldsMakeTheGridHalfAsHighAndCountVerticalDistancesDouble) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(64, 200, 9));
  const std::vector<int32_t> taps = Bell(6.0f, 0);  // 37 taps
  Engine frames(host, taps, 90.0f * kDegree, false, *source, false, kBetterAlpha);
  Engine fields(host, taps, 90.0f * kDegree, true, *source, false, kBetterAlpha);
  EXPECT_EQ(frames.engine->gridHeight, 39);  // trunc(38 x sin) = 37, + 1 = 38, made odd
  // trunc(38 x sin x 0.5): sin of the single-precision right angle is just
  // under 1, so 18; + 1 = 19, odd.
  EXPECT_EQ(fields.engine->gridHeight, 19);
  // The profile is walked twice as fast down the grid: the cell 5 rows off
  // the centre samples the profile 10 taps off its centre.
  const TwoDConvolution& f = *fields.engine;
  const int32_t column = f.centreColumn;
  const int32_t sampled = f.grid[size_t(f.centreRow + 5) * size_t(f.gridWidth) + size_t(column)];
  EXPECT_NEAR(sampled, taps[18 + 10], 1);
  const TwoDConvolution& g = *frames.engine;
  EXPECT_NEAR(g.grid[size_t(g.centreRow + 5) * size_t(g.gridWidth) + size_t(column)], taps[18 + 5], 1);
}

TEST(TwoDConvolution, ARectangleChangesOnlyItsRowsAndColumns) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(60, 40, 21));
  const ShortRect rect{10, 12, 25, 40};
  const std::vector<int32_t> taps = Bell(3.0f, 0);
  std::unique_ptr<PixWorld> whole = Render(host, taps, 30.0f * kDegree, false, *source, false, kBetterAlpha);
  std::unique_ptr<PixWorld> part = Render(host, taps, 30.0f * kDegree, false, *source, false, kBetterAlpha, &rect);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 60; ++x) {
      const Pix32 got = part->RowAddress(y)[x];
      if (y < rect.top || y >= rect.bottom) {
        EXPECT_EQ(got, kSentinel) << x << "," << y;
      } else if (x < rect.left || x >= rect.right) {
        EXPECT_EQ(got, source->RowAddress(y)[x]) << x << "," << y;
      } else {
        EXPECT_EQ(got, whole->RowAddress(y)[x]) << x << "," << y;
      }
    }
}

TEST(TwoDConvolution, BetterAlphaOverATransparentRegionStaysTransparent) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Uniform(50, 50, Pix32(0, 200, 100, 50)));
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 40; x < 50; ++x) source->RowAddress(y)[x] = Pix32(255, 10, 20, 30);
  std::unique_ptr<PixWorld> out = Render(host, Bell(2.0f, 0), 45.0f * kDegree, false, *source, false, kBetterAlpha);
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(out->RowAddress(y)[x], Pix32::Transparent);
  // Near the opaque band the colour is the band's, only the alpha fades.
  const Pix32 by = out->RowAddress(25)[38];
  EXPECT_GT(by.alpha, 0);
  EXPECT_LT(by.alpha, 255);
  EXPECT_EQ(by.red, 10);
  EXPECT_EQ(by.green, 20);
  EXPECT_EQ(by.blue, 30);
}

TEST(TwoDConvolution, TheFastFormGivesThePlainFormsBytes) {
  TestHost host;
  const struct {
    float degrees;
    bool fields, oneSided;
    std::vector<int32_t> taps;
  } cases[] = {{0.0f, false, false, Bell(3.0f, 0)},     {30.0f, false, false, Bell(5.0f, 0)},
               {60.0f, true, true, Bell(4.0f, 0)},      {90.0f, false, true, Bell(3.0f, 0)},
               {135.0f, false, false, Bell(6.0f, 7)},   {-200.0f, true, false, Bell(2.0f, 0)},
               {270.0f, false, true, {255, 255, 255}},  {12.5f, false, false, {1, 2, 3, 4, 5, 4, 3, 2, 1}}};
  std::unique_ptr<PixWorld> source(Random(53, 47, 17));
  // Both lane widths (the wide one where the processor has it).
  for (bool wide : {true, false}) {
    const StLaneForm lanes(wide ? LaneForm::kAVX2 : LaneForm::kSSE2);
    for (const auto& c : cases) {
      for (ConvolutionAlphaQuality q : {kFasterAlpha, kBetterAlpha}) {
        SCOPED_TRACE(c.degrees);
        SCOPED_TRACE(int(q));
        SCOPED_TRACE((lanes.taken == LaneForm::kAVX2));
        Engine e(host, c.taps, c.degrees * kDegree, c.fields, *source, c.oneSided, q);
        std::unique_ptr<PixWorld> fast(Uniform(53, 47, kSentinel));
        e.engine->Render(*source, *fast);
        EXPECT_EQ(Pixels(*fast), Pixels(*RenderPlain(*e.engine, *source)));
      }
    }
  }
}

TEST(TwoDConvolution, MoreThan256TapsInARowGiveThePlainFormsBytes) {
  // 263 taps in one row of the grid (132 pairs of taps, the last one alone),
  // on white, on noise and on noise of bright, partly transparent pixels.
  TestHost host;
  std::vector<int32_t> taps(263);
  for (size_t i = 0; i < taps.size(); ++i) taps[i] = int32_t(1 + (i * 37) % 120);
  std::unique_ptr<PixWorld> white(Uniform(541, 9, Pix32(255, 255, 255, 255)));
  std::unique_ptr<PixWorld> noise(Random(541, 9, 5));
  std::unique_ptr<PixWorld> bright(Random(541, 9, 6));
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 541; ++x)
      bright->RowAddress(y)[x] = Pix32::FromValue(bright->RowAddress(y)[x].Value() | 0xF0F0F0u);
  for (bool wide : {true, false}) {
    const StLaneForm lanes(wide ? LaneForm::kAVX2 : LaneForm::kSSE2);
    for (const PixWorld* source : {white.get(), noise.get(), bright.get()}) {
      for (ConvolutionAlphaQuality q : {kFasterAlpha, kBetterAlpha}) {
        SCOPED_TRACE(int(q));
        SCOPED_TRACE((lanes.taken == LaneForm::kAVX2));
        Engine e(host, taps, 0.0f, false, *source, false, q);
        ASSERT_EQ(e.engine->tapCount, 263);
        std::unique_ptr<PixWorld> fast(Uniform(541, 9, kSentinel));
        e.engine->Render(*source, *fast);
        EXPECT_EQ(Pixels(*fast), Pixels(*RenderPlain(*e.engine, *source)));
        if (source == white.get()) {
          EXPECT_EQ(Pixels(*fast), Pixels(*white));
        }
      }
    }
  }
}

TEST(TwoDConvolution, TapsAbove255AndTheirLongSumsAreWorkedIn64Bits) {
  TestHost host;
  // A tap of 1000 takes the plain form; a white opaque image stays white.
  std::unique_ptr<PixWorld> white(Uniform(40, 20, Pix32::White));
  for (ConvolutionAlphaQuality q : {kFasterAlpha, kBetterAlpha}) {
    std::unique_ptr<PixWorld> out = Render(host, {1000, 3000, 1000}, 20.0f * kDegree, false, *white, false, q);
    for (const Pix32& p : Pixels(*out)) ASSERT_EQ(p, Pix32::White);
  }
  // 999 taps of 100 along a row: colour sums x 255 pass 2^31 (and 2^32);
  // better alpha keeps white exactly.
  std::vector<int32_t> flat(999, 100);
  std::unique_ptr<PixWorld> wide(Uniform(2010, 7, Pix32::White));
  std::unique_ptr<PixWorld> out = Render(host, flat, 0.0f, false, *wide, false, kBetterAlpha);
  for (const Pix32& p : Pixels(*out)) ASSERT_EQ(p, Pix32::White);
}

TEST(TwoDConvolution, PoolsAndInlineGiveTheSameBytes) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(70, 90, 33));
  const ShortRect rect{5, 3, 80, 66};
  for (float degrees : {0.0f, 33.0f, 100.0f}) {
    for (const ShortRect* r : {static_cast<const ShortRect*>(nullptr), &rect}) {
      host.SetWorkers(0);
      std::unique_ptr<PixWorld> inlineOut = Render(host, Bell(4.0f, 0), degrees * kDegree, false, *source, degrees > 50.0f, kBetterAlpha, r);
      for (int32_t workers : {1, 2, 4}) {
        host.SetWorkers(workers);
        std::unique_ptr<PixWorld> pooled = Render(host, Bell(4.0f, 0), degrees * kDegree, false, *source, degrees > 50.0f, kBetterAlpha, r);
        EXPECT_EQ(Pixels(*pooled), Pixels(*inlineOut)) << degrees << " " << workers;
      }
    }
  }
  host.SetWorkers(0);
}

// A render's accumulator lines come from a block the memory manager keeps
// between frames, so they hold the sums of the render before, or whatever
// the block held: every row must sum from scratch. Each render here takes a
// kept block of other bytes (filled with 0xEE) for its lines.
TEST(TwoDConvolution, LinesOfAKeptBlockOfOtherBytesGiveThePlainFormsBytes) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(61, 43, 29));
  const ShortRect rect{4, 7, 39, 58};
  auto dropOtherBytes = [] {
    PurgeFreeBlocks();
    const Ptr block = NewPtr(kFreeBlockMinBytes);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xEE, size_t(kFreeBlockMinBytes));
    DisposePtr(block);
    ASSERT_EQ(CachedFreeBlocks(), 1);
  };
  for (bool wide : {true, false}) {
    const StLaneForm lanes(wide ? LaneForm::kAVX2 : LaneForm::kSSE2);
    for (int32_t workers : {0, 2, 4}) {
      host.SetWorkers(workers);
      for (float degrees : {0.0f, 33.0f, 100.0f}) {
        for (const ShortRect* r : {static_cast<const ShortRect*>(nullptr), &rect}) {
          for (ConvolutionAlphaQuality q : {kFasterAlpha, kBetterAlpha}) {
            SCOPED_TRACE(::testing::Message() << degrees << " degrees, " << workers << " workers, alpha quality "
                                              << int(q) << (r != nullptr ? ", rectangle" : "") << ", wide "
                                              << (lanes.taken == LaneForm::kAVX2));
            Engine e(host, Bell(4.0f, 0), degrees * kDegree, false, *source, false, q, r);
            dropOtherBytes();
            std::unique_ptr<PixWorld> out(Uniform(61, 43, kSentinel));
            e.engine->Render(*source, *out);
            // The plain form's rows; with the rectangle only its rows are
            // written.
            std::vector<Pix32> expected = Pixels(*RenderPlain(*e.engine, *source));
            for (int32_t y = 0; y < 43; ++y)
              if (r != nullptr && (y < r->top || y >= r->bottom))
                std::fill(expected.begin() + y * 61, expected.begin() + (y + 1) * 61, kSentinel);
            EXPECT_EQ(Pixels(*out), expected);
          }
        }
      }
    }
  }
  host.SetWorkers(0);
  PurgeFreeBlocks();
}

TEST(TwoDConvolution, InlineStopsAtTheRowsThatAreMultiplesOf16) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(30, 50, 2));
  const std::vector<int32_t> taps = Bell(2.0f, 0);
  std::unique_ptr<PixWorld> whole = Render(host, taps, 0.3f, false, *source, false, kFasterAlpha);
  EXPECT_EQ(host.GetProgressPolls(), 8);  // before and after rows 0, 16, 32, 48
  // Stop answers: rows written up to the poll that stops.
  const struct {
    int32_t allowed, rowsWritten;
  } cases[] = {{0, 0}, {1, 1}, {2, 16}, {3, 17}, {5, 33}, {7, 49}};
  for (const auto& c : cases) {
    TestHost stopping;
    stopping.SetStopAfter(c.allowed);
    std::unique_ptr<PixWorld> out = Render(stopping, taps, 0.3f, false, *source, false, kFasterAlpha);
    for (int32_t y = 0; y < 50; ++y)
      EXPECT_EQ(GetLine(*out, false, y),
                y < c.rowsWritten ? GetLine(*whole, false, y) : std::vector<Pix32>(30, kSentinel))
          << c.allowed << " row " << y;
  }
}

TEST(TwoDConvolution, OnAPoolAStopLeavesItsRunAndEveryLaterRunUnwritten) {
  TestHost host;
  host.SetWorkers(2);
  std::unique_ptr<PixWorld> source(Random(20, 64, 4));
  const std::vector<int32_t> taps = Bell(2.0f, 0);
  std::unique_ptr<PixWorld> whole = Render(host, taps, 1.0f, false, *source, false, kFasterAlpha);
  // 16 runs of 4 rows; rows 0, 16, 32, 48 open runs 0, 4, 8, 12: one poll each.
  EXPECT_EQ(host.GetProgressPolls(), 4);
  for (int32_t allowed = 0; allowed <= 4; ++allowed) {
    TestHost stopping;
    stopping.SetWorkers(2);
    stopping.SetStopAfter(allowed);
    std::unique_ptr<PixWorld> out = Render(stopping, taps, 1.0f, false, *source, false, kFasterAlpha);
    const int32_t written = allowed * 16;
    for (int32_t y = 0; y < 64; ++y)
      EXPECT_EQ(GetLine(*out, false, y),
                y < written ? GetLine(*whole, false, y) : std::vector<Pix32>(20, kSentinel))
          << allowed << " row " << y;
  }
}

// With a least work a run (taps times pixels; the directional blur's), a
// pass on a pool is cut into no more runs than its work holds, and one that
// holds fewer than two goes row by row here, polled as without a pool; the
// bytes stay those of the rows drawn here. Five taps along a row, in the
// plain form (whose rows need no planes made on the pool first).
TEST(TwoDConvolution, ALeastRunWorkCutsFewerRunsAndKeepsASmallPassHere) {
  const StLaneForm plain(LaneForm::kPlain);
  const std::vector<int32_t> taps = {1, 2, 3, 2, 1};
  const struct {
    int16_t width;
    int64_t least;
    uint64_t handed;  // runs handed over
    int32_t polls;
  } cases[] = {
      {100, 65536, 0, 8},      // 64 x 100 x 5 taps: less than two runs' work
      {100, 0, 16, 4},         // no least: 16 runs, a poll at each of rows 0, 16, 32, 48
      {1024, 65536, 5, 4},     // 64 x 1024 x 5: five runs' work
      {1024, 16384, 16, 4},    // twenty runs' work, 16 at most
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " wide, least " << c.least);
    TestHost host;
    std::unique_ptr<PixWorld> source(Random(c.width, 64, 21));
    std::unique_ptr<PixWorld> here = Render(host, taps, 0.0f, false, *source, false, kBetterAlpha);
    host.SetWorkers(2);
    Engine e(host, taps, 0.0f, false, *source, false, kBetterAlpha);
    ASSERT_EQ(e.engine->tapCount, 5);
    e.engine->leastRunWork = c.least;
    std::unique_ptr<PixWorld> out(Uniform(c.width, 64, kSentinel));
    const int32_t pollsBefore = host.GetProgressPolls();
    e.engine->Render(*source, *out);
    EXPECT_EQ(host.GetBankQueue()->JobsHandedOver(), c.handed);
    EXPECT_EQ(host.GetProgressPolls() - pollsBefore, c.polls);
    EXPECT_EQ(Pixels(*out), Pixels(*here));
  }
}

TEST(TwoDConvolution, RefusedMemory) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(40, 30, 8));
  const std::vector<int32_t> taps = Bell(3.0f, 0);
  std::unique_ptr<PixWorld> whole = Render(host, taps, 0.5f, false, *source, false, kBetterAlpha);
  {
    // The grid, the engine's first allocation: the engine is not valid and
    // renders nothing.
    ConvolutionKernel profile;
    SetKernel(profile, taps);
    std::optional<TwoDConvolution> engine;
    {
      StMemoryFaults faults(0, 1);
      engine.emplace(&host, profile, 0.5f, false, *source, false, false, kNoRect, kBetterAlpha);
    }
    EXPECT_EQ(engine->valid, 0);
    std::unique_ptr<PixWorld> out(Uniform(40, 30, kSentinel));
    engine->Render(*source, *out);
    EXPECT_EQ(Pixels(*out), std::vector<Pix32>(40 * 30, kSentinel));
  }
  // Every allocation in turn: never valid with one missing; a refusal of
  // the engine itself or of its scratch lists throws the memory failure.
  for (int32_t skip = 0;; ++skip) {
    std::optional<Engine> e;
    bool met;
    int32_t thrown;
    {
      StMemoryFaults faults(skip, 1);
      thrown = ThrownCode([&] { e.emplace(host, taps, 0.5f, false, *source, false, kBetterAlpha); });
      met = UMemoryFaults::Pending() == 0;
    }
    if (thrown != 0) {
      EXPECT_EQ(thrown, memFullErr) << skip;
      EXPECT_TRUE(met) << skip;
    } else {
      EXPECT_EQ(e->engine->valid, met ? 0 : 1) << skip;
    }
    if (!met) break;
    ASSERT_LT(skip, 200);
  }
  // Refusals in a render, here and on a pool. The first block a render asks
  // for holds its accumulator lines (on a pool one a run, and when that is
  // refused one line for the rows here); the next, the planes of 16-bit
  // channels; its objects are the runs' jobs and the pool's nodes.
  const struct {
    int32_t workers, skip, count;
    uint32_t kinds;
    bool alert;
  } cases[] = {
      {0, 0, 1, UMemoryFaults::kBlocks, true},    // no line: the memory alert, nothing written
      {2, 0, 2, UMemoryFaults::kBlocks, true},    // neither the runs' lines nor one line
      {2, 0, 1, UMemoryFaults::kBlocks, false},   // the runs' lines: the rows here on one line
      {0, 1, 1, UMemoryFaults::kBlocks, false},   // the planes: the rows tap by tap
      {2, 1, 1, UMemoryFaults::kBlocks, false},
      {0, 0, 1, UMemoryFaults::kObjects, false},  // the objects: the rows here
      {2, 0, 1, UMemoryFaults::kObjects, false},
      {2, 1, 1, UMemoryFaults::kObjects, false},
      {2, 2, 1, UMemoryFaults::kObjects, false},
      {2, 9, 1, UMemoryFaults::kObjects, false},
  };
  for (const auto& c : cases) {
    host.SetWorkers(c.workers);
    Engine e(host, taps, 0.5f, false, *source, false, kBetterAlpha);
    host.ClearAlerts();
    std::unique_ptr<PixWorld> out(Uniform(40, 30, kSentinel));
    {
      StMemoryFaults faults(c.skip, c.count, c.kinds);
      e.engine->Render(*source, *out);
    }
    const std::string name = std::to_string(c.workers) + " workers, skip " + std::to_string(c.skip) + " of kinds " +
                             std::to_string(c.kinds);
    EXPECT_EQ(host.GetAlerts(), c.alert ? std::vector<int16_t>{3} : std::vector<int16_t>{}) << name;
    EXPECT_EQ(Pixels(*out), c.alert ? std::vector<Pix32>(40 * 30, kSentinel) : Pixels(*whole)) << name;
  }
  host.SetWorkers(0);
}

TEST(TwoDConvolution, TheGridPositionsTakeTheLargerSideWhateverItsLength) {
  TestHost host;
  // A 3999-tap profile at 90 degrees on a frame 8003 high: 4001 grid rows.
  std::vector<int32_t> taps(3999, 1);
  PixWorld tall(ShortRect{0, 0, 8003, 3});
  Engine e(host, taps, 90.0f * kDegree, false, tall, false, kFasterAlpha);
  EXPECT_EQ(e.engine->valid, 1);
  EXPECT_EQ(e.engine->gridHeight, 4001);
  EXPECT_EQ(e.engine->gridWidth, 1);
  // Images one or two pixels across keep a grid of one cell that way.
  PixWorld thin(ShortRect{0, 0, 2, 2});
  Engine small(host, Bell(2.0f, 0), 0.7f, false, thin, false, kFasterAlpha);
  EXPECT_EQ(small.engine->valid, 1);
  EXPECT_EQ(small.engine->gridCells, 1);
  thin.Fill(thin.Box(), Pix32(200, 1, 2, 3));
  PixWorld out(ShortRect{0, 0, 2, 2});
  small.engine->Render(thin, out);
  EXPECT_EQ(out.RowAddress(1)[1], Pix32(200, 1, 2, 3));
}

}  // namespace

TEST(TwoDConvolution, EveryFormOfItsBlocksGivesThePlainFormsBytes) {
  // The blocks' table walked: both alpha qualities, angles whose rows hold
  // one tap and many, a rectangle, fields.
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(61, 43, 23));
  const ShortRect rect{4, 7, 39, 58};
  struct Case {
    float degrees;
    bool fields;
    const ShortRect* rect;
  } cases[] = {{0.0f, false, nullptr}, {33.0f, false, &rect}, {90.0f, true, nullptr}, {200.0f, false, nullptr}};
  for (const Case& c : cases) {
    for (ConvolutionAlphaQuality q : {kFasterAlpha, kBetterAlpha}) {
      SCOPED_TRACE(::testing::Message() << c.degrees << " degrees, alpha quality " << int(q));
      const int compared = ExpectEveryFormGivesPlainBytes(kTwoDBlocks, [&] {
        return Pixels(*Render(host, Bell(4.0f, 0), c.degrees * kDegree, c.fields, *source, false, q, c.rect));
      });
      EXPECT_EQ(compared, LaneForms::Runs(LaneForm::kAVX2) ? 2 : 1);
    }
  }
}

TEST(TwoDConvolution, BetterAlphaQuotientsOfEveryAlphaGiveThePlainFormsBytes) {
  // Columns of every alpha with bright and dark colours, so that the
  // colour sums over the alpha sums come near whole numbers and 255 (the
  // fast form divides through one reciprocal a pixel), and a transparent
  // band; every pixel of the rows goes through the lanes up to the sides.
  TestHost host;
  std::unique_ptr<PixWorld> source(Uniform(256, 12, kSentinel));
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 256; ++x) {
      const uint8_t a = uint8_t(y == 5 ? 0 : x);
      source->RowAddress(y)[x] = Pix32(a, uint8_t(255 - (y & 1)), uint8_t((x * 7 + y) & 255), uint8_t(y < 6 ? 1 : 254));
    }
  const std::vector<int32_t> kernels[] = {Bell(3.0f, 0), {255, 255, 255}, {1, 200, 1}, Bell(9.0f, 0)};
  for (bool wide : {true, false}) {
    const StLaneForm lanes(wide ? LaneForm::kAVX2 : LaneForm::kSSE2);
    for (const std::vector<int32_t>& taps : kernels) {
      for (float degrees : {0.0f, 30.0f, 90.0f}) {
        SCOPED_TRACE(degrees);
        SCOPED_TRACE(taps.size());
        Engine e(host, taps, degrees * kDegree, false, *source, false, kBetterAlpha);
        std::unique_ptr<PixWorld> fast(Uniform(256, 12, kSentinel));
        e.engine->Render(*source, *fast);
        EXPECT_EQ(Pixels(*fast), Pixels(*RenderPlain(*e.engine, *source)));
      }
    }
  }
}
