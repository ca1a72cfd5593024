// The plain and stepped one-dimensional engines: their tables, lines, passes,
// runs on the pool, stops and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Convolution.h"
#include "ConvolutionLanes.h"
#include "ConvolutionTestSupport.h"
#include "LaneFormChecks.h"
#include "TestHost.h"
#include "Thrown.h"
#include "UMemoryFaults.h"

using namespace convtest;

namespace {

const ShortRect kWhole{0, 0, 32767, 8191};

// The plain engine's result against the reference, line by line: area lines
// convolved in full, the other lines untouched.
void ExpectPlainPass(const PixWorld& source, const PixWorld& dest, const std::vector<int32_t>& taps,
                     ShortRect area, bool columns) {
  const int32_t lines = columns ? source.Width() : source.Height();
  const int32_t first = columns ? area.left : area.top, end = columns ? area.right : area.bottom;
  const int32_t anchor = (int32_t(taps.size()) + 1) / 2 - 1;
  for (int32_t i = 0; i < lines; ++i) {
    const std::vector<Pix32> got = GetLine(dest, columns, i);
    if (i >= first && i < end) {
      ASSERT_EQ(got, ReferenceLine(GetLine(source, columns, i), taps, anchor, false))
          << (columns ? "column " : "row ") << i;
    } else {
      ASSERT_EQ(got, std::vector<Pix32>(got.size(), kSentinel)) << i;
    }
  }
}

TEST(OneDConvolution, EdgeTablesHoldThePartialSums) {
  TestHost host;
  ConvolutionKernel k;
  SetKernel(k, {1, 2, 3, 2, 1});
  OneDConvolution e(&host, k, kWhole);
  EXPECT_EQ(e.valid, 1);
  EXPECT_EQ(e.kernel, &k);
  EXPECT_EQ(e.jobs, nullptr);
  EXPECT_EQ(e.alphaQuality, kFasterAlpha);
  EXPECT_EQ(e.allPositive, 1);
  EXPECT_EQ(e.shift, 23);
  EXPECT_EQ(e.insideFactor, 932067);  // 2^23 / 9
  EXPECT_EQ(e.insideBias, 1275);
  ASSERT_EQ(e.leadingCount, 2);
  ASSERT_EQ(e.trailingCount, 2);
  // Leading entry 0: the last 3 taps (6); entry 1: the last 4 (8). The
  // trailing entries: the first 3 and the first 4.
  EXPECT_EQ(e.leadingFactors[0], 1398101);
  EXPECT_EQ(e.leadingBiases[0], 510);
  EXPECT_EQ(e.leadingFactors[1], 1048576);
  EXPECT_EQ(e.leadingBiases[1], 0);
  EXPECT_EQ(e.trailingFactors[0], 1398101);
  EXPECT_EQ(e.trailingBiases[0], 510);
  EXPECT_EQ(e.trailingFactors[1], 1048576);
  EXPECT_EQ(e.trailingBiases[1], 0);

  // A kernel with a negative tap: shift 16.
  ConvolutionKernel s;
  SetKernel(s, {-1, 4, -1});
  OneDConvolution signedEngine(&host, s, kWhole);
  EXPECT_EQ(signedEngine.allPositive, 0);
  EXPECT_EQ(signedEngine.shift, 16);
  EXPECT_EQ(signedEngine.insideFactor, 32768);  // 2^16 / 2
  EXPECT_EQ(signedEngine.leadingFactors[0], 21845);  // 4 - 1 = 3
}

TEST(OneDConvolution, NullHostThrows) {
  ConvolutionKernel k;
  SetKernel(k, {1});
  EXPECT_EQ(ThrownCode([&] { OneDConvolution e(nullptr, k, kWhole); }), int32_t('nilP'));
}

TEST(OneDConvolution, LinesMatchTheReferenceInBothStorageOrders) {
  const std::vector<std::vector<int32_t>> kernels = {
      {1},
      {1, 2, 1},
      Bell(3.0f, 0),
      {3, 1, 4, 1, 5, 9, 2, 6, 5},     // not symmetric
      {-1, -1, 6, -1, -1},             // a negative tap: colours clamped, alpha opaque
      {0, 0, 0},                       // a sum of 0 counts as 1
      {40000, 1, 40000},               // taps beyond 16 bits
  };
  for (const std::vector<int32_t>& taps : kernels) {
    for (bool columns : {false, true}) {
      for (int16_t width : {int16_t(13), int16_t(40)}) {
        const int16_t height = 11;
        // A top-down source wrapped around memory of the test's own.
        std::vector<Pix32> memory(size_t(width) * height);
        PixWorld source(width, height, int16_t(width * 4), memory.data());
        Randomise(source, 11u * width + taps.size());
        std::unique_ptr<PixWorld> dest(Uniform(width, height, kSentinel));
        TestHost host;
        ConvolutionKernel k;
        SetKernel(k, taps);
        const ShortRect area{2, 3, 9, 11};
        OneDConvolution e(&host, k, area);
        if (columns) {
          e.RenderVertical(source, *dest);
        } else {
          e.RenderHorizontal(source, *dest);
        }
        std::vector<int32_t> normalised(k.elements, k.elements + k.count);
        ExpectPlainPass(source, *dest, normalised, area, columns);
      }
    }
  }
}

TEST(OneDConvolution, KernelLongerThanTheLineReadsOnlyTheLine) {
  // 31 taps over lines of 6 and 9 pixels: each pixel is normalised by the
  // taps that fall inside its line.
  const std::vector<int32_t> taps = Bell(5.0f, 0);
  ASSERT_EQ(taps.size(), 31u);
  for (bool columns : {false, true}) {
    std::unique_ptr<PixWorld> source(Random(6, 9, 3));
    std::unique_ptr<PixWorld> dest(Uniform(6, 9, kSentinel));
    TestHost host;
    ConvolutionKernel k;
    SetKernel(k, taps);
    OneDConvolution e(&host, k, kWhole);
    columns ? e.RenderVertical(*source, *dest) : e.RenderHorizontal(*source, *dest);
    ExpectPlainPass(*source, *dest, taps, ShortRect{0, 0, 9, 6}, columns);
  }
}

TEST(OneDConvolution, ConstantOpaqueImageStaysItselfUpToTheBorders) {
  // Radius 10 (tap sum 2506) is below 2^23 / 255 = 32896: every edge and
  // inside factor renormalises exactly.
  const std::vector<int32_t> taps = Bell(10.0f, 0);
  for (const Pix32 c : {Pix32(255, 255, 255, 255), Pix32(255, 1, 128, 254), Pix32(255, 0, 0, 0),
                        Pix32(37, 200, 100, 50)}) {
    for (bool stepped : {false, true}) {
      std::unique_ptr<PixWorld> source(Uniform(90, 70, c));
      std::unique_ptr<PixWorld> middle(Uniform(90, 70, kSentinel));
      std::unique_ptr<PixWorld> dest(Uniform(90, 70, kSentinel));
      TestHost host;
      ConvolutionKernel k;
      SetKernel(k, taps);
      ASSERT_LT(k.sum, 32896);
      std::unique_ptr<OneDConvolution> e(stepped ? new SteppedConvolution(&host, k, kWhole, kFasterAlpha)
                                                 : new OneDConvolution(&host, k, kWhole));
      if (stepped) {
        static_cast<SteppedConvolution&>(*e).RenderHorizontal(*source, *middle);
        static_cast<SteppedConvolution&>(*e).RenderVertical(*middle, *dest);
      } else {
        e->RenderHorizontal(*source, *middle);
        e->RenderVertical(*middle, *dest);
      }
      EXPECT_EQ(Pixels(*dest), Pixels(*source)) << stepped;
    }
  }
}

TEST(OneDConvolution, LargeTapSumsKeepWhiteAndRaiseOthersByLessThanTheBound) {
  // A box of 399 taps of 100: S = 39900 is above 32896. White stays white; a
  // value c below 255 rises by less than S (255 - c) / 2^23 (here below 1,
  // so it stays) and never falls.
  std::vector<int32_t> taps(399, 100);
  const int64_t S = 39900;
  for (bool stepped : {false, true}) {
    for (uint8_t c : {uint8_t(255), uint8_t(254), uint8_t(128), uint8_t(1), uint8_t(0)}) {
      std::unique_ptr<PixWorld> source(Uniform(420, 3, Pix32(255, c, c, c)));
      std::unique_ptr<PixWorld> dest(Uniform(420, 3, kSentinel));
      TestHost host;
      ConvolutionKernel k;
      SetKernel(k, taps);
      ASSERT_EQ(k.sum, S);
      if (stepped) {
        SteppedConvolution(&host, k, kWhole, kFasterAlpha).RenderHorizontal(*source, *dest);
      } else {
        OneDConvolution(&host, k, kWhole).RenderHorizontal(*source, *dest);
      }
      for (int32_t x = 0; x < 420; ++x) {
        const Pix32 p = dest->RowAddress(1)[x];
        EXPECT_GE(p.red, c);
        if (c == 255) {
          EXPECT_EQ(p.red, 255);
        } else {
          EXPECT_LT(int64_t(p.red - c) << 23, S * (255 - c)) << int(c) << " " << x;
        }
        EXPECT_EQ(p.alpha, 255);
      }
    }
  }
  // The bound is reached where it passes 1: S = 3999 x 2000 raises 0 by
  // up to 7999800 x 255 / 2^23 = 243 steps, and still keeps white.
  std::vector<int32_t> big(3999, 2000);
  for (uint8_t c : {uint8_t(0), uint8_t(100), uint8_t(255)}) {
    std::unique_ptr<PixWorld> source(Uniform(4001, 1, Pix32(255, c, c, c)));
    std::unique_ptr<PixWorld> dest(Uniform(4001, 1, kSentinel));
    TestHost host;
    ConvolutionKernel k;
    SetKernel(k, big);
    OneDConvolution(&host, k, kWhole).RenderHorizontal(*source, *dest);
    const int64_t bound = int64_t(k.sum) * (255 - c);
    for (int32_t x = 0; x < 4001; x += 97) {
      const Pix32 p = dest->RowAddress(0)[x];
      EXPECT_GE(p.green, c);
      if (c == 255) {
        EXPECT_EQ(p.green, 255);
      } else {
        EXPECT_LT(int64_t(p.green - c) << 23, bound) << x;
      }
    }
  }
}

TEST(OneDConvolution, EmptyKernelCopiesTheLinesOfTheArea) {
  // No tables are built and nothing is normalised: the lines of the area
  // are copied whole (the stepped engine copies its span of them).
  for (bool stepped : {false, true}) {
    for (bool columns : {false, true}) {
      std::unique_ptr<PixWorld> source(Random(3, 3, 5));
      std::unique_ptr<PixWorld> dest(Uniform(3, 3, kSentinel));
      TestHost host;
      ConvolutionKernel k;  // count 0, as a radius cut to nothing on a small frame
      k.ComputeDerivedValues();
      const ShortRect area{1, 1, 3, 2};
      if (stepped) {
        SteppedConvolution e(&host, k, area, kFasterAlpha);
        EXPECT_EQ(e.stepCount, 0);
        EXPECT_EQ(e.leadingCount, 0);
        EXPECT_TRUE(e.leadingFactors.empty());
        columns ? e.RenderVertical(*source, *dest) : e.RenderHorizontal(*source, *dest);
      } else {
        OneDConvolution e(&host, k, area);
        EXPECT_EQ(e.leadingCount, 0);
        EXPECT_EQ(e.trailingCount, 0);
        EXPECT_TRUE(e.leadingFactors.empty() && e.trailingFactors.empty());
        columns ? e.RenderVertical(*source, *dest) : e.RenderHorizontal(*source, *dest);
      }
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) {
          const bool line = columns ? (x >= 1 && x < 2) : (y >= 1 && y < 3);
          const bool span = columns ? (y >= 1 && y < 3) : (x >= 1 && x < 2);
          const bool written = line && (span || !stepped);
          EXPECT_EQ(dest->RowAddress(y)[x], written ? source->RowAddress(y)[x] : kSentinel)
              << stepped << columns << y << x;
        }
    }
  }
}

TEST(OneDConvolution, MismatchedImagesAreNotTouched) {
  TestHost host;
  ConvolutionKernel k;
  SetKernel(k, {1, 2, 1});
  OneDConvolution e(&host, k, kWhole);
  std::unique_ptr<PixWorld> source(Random(10, 8, 1));
  std::unique_ptr<PixWorld> other(Uniform(10, 9, kSentinel));
  PixWorld none;
  e.RenderHorizontal(*source, *other);
  e.RenderVertical(*source, *other);
  e.RenderHorizontal(none, *other);
  e.RenderLine(*source, *other, 3);
  e.RenderColumn(*source, *other, 3);
  EXPECT_EQ(Pixels(*other), std::vector<Pix32>(90, kSentinel));
}

// ---------------------------------------------------------------------------
// The stepped engine

TEST(SteppedConvolution, StepsOfTheOneSidedCurve) {
  TestHost host;
  ConvolutionKernel k;
  SetKernel(k, {1, 3, 3, 5, 3, 3, 1});
  SteppedConvolution e(&host, k, kWhole, kBetterAlpha);
  EXPECT_EQ(e.alphaQuality, kBetterAlpha);
  ASSERT_EQ(e.stepCount, 3);
  EXPECT_EQ(e.stepHeights, (std::vector<int32_t>{1, 2, 2}));
  EXPECT_EQ(e.stepStarts, (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(e.stepEnds, (std::vector<int32_t>{6, 5, 3}));
  // The inside values follow the leading entries, which serve both ends.
  ASSERT_EQ(e.leadingCount, 4);
  EXPECT_EQ(e.leadingFactors[3], e.insideFactor);
  EXPECT_EQ(e.leadingBiases[3], e.insideBias);
  EXPECT_EQ(e.insideFactor, 8388608 / 19);
  EXPECT_EQ(e.leadingFactors[0], 8388608 / 12);  // 5 + 3 + 3 + 1
}

// A kernel of the blurs with at most 50 steps: the stepped engine gives the
// plain engine's bytes over the whole frame, across and down.
TEST(SteppedConvolution, FasterAlphaGivesThePlainEnginesBytes) {
  struct Case {
    std::vector<int32_t> taps;
    int16_t width, height;
  } cases[] = {
      {Bell(10.0f, 3), 97, 61},   {Bell(10.0f, 50), 97, 61}, {Bell(10.0f, 7), 64, 64},
      {Bell(1.0f, 0), 9, 7},      {Bell(2.0f, 3), 5, 23},    {std::vector<int32_t>(21, 100), 30, 22},
      {Bell(30.0f, 3), 200, 190}, {Bell(4.0f, 0), 13, 4},    {Bell(3.0f, 0), 3, 2},
      // steps higher than 128 (the plain form of the stepped engine)
      {Mirror({100, 400, 1000}), 20, 20},
      // heights adding up to more than 128: two groups of steps
      {Mirror({50, 100, 128, 200, 210, 300, 310}), 40, 30},
      // longer than the line
      {Bell(6.0f, 3), 17, 12},
  };
  for (const Case& c : cases) {
    std::unique_ptr<PixWorld> source(Random(c.width, c.height, uint32_t(c.taps.size())));
    TestHost host;
    ConvolutionKernel k;
    SetKernel(k, c.taps);
    for (int32_t form = 0; form < 4; ++form) {
      const bool columns = form & 1;
      const StLaneForm lanes(form < 2 ? LaneForm::kAVX2 : LaneForm::kSSE2);  // AVX2 where the processor has it
      std::unique_ptr<PixWorld> plain(Uniform(c.width, c.height, kSentinel));
      std::unique_ptr<PixWorld> stepped(Uniform(c.width, c.height, kSentinel));
      OneDConvolution p(&host, k, kWhole);
      SteppedConvolution s(&host, k, kWhole, kFasterAlpha);
      ASSERT_LE(s.stepCount, 50);
      if (columns) {
        p.RenderVertical(*source, *plain);
        s.RenderVertical(*source, *stepped);
      } else {
        p.RenderHorizontal(*source, *plain);
        s.RenderHorizontal(*source, *stepped);
      }
      ASSERT_EQ(Pixels(*stepped), Pixels(*plain))
          << c.taps.size() << " taps, " << c.width << " x " << c.height << (columns ? " down" : " across");
      ExpectPlainPass(*source, *plain, c.taps, ShortRect{0, 0, c.height, c.width}, columns);
    }
  }
}

TEST(SteppedConvolution, SumsAtTheVectorFormsLimitKeepThePlainBytes) {
  // 50 steps of 128, then flat at 6400, over 1315 taps: S = 8102400, so
  // 255 S is just below 2^31, the most the vector forms take. On white and
  // on bright noise every form gives the plain engine's bytes.
  std::vector<int32_t> oneSided;
  for (int32_t i = 0; i < 658; ++i) oneSided.push_back(128 * std::min(i + 1, 50));
  const std::vector<int32_t> taps = Mirror(oneSided);
  ConvolutionKernel k;
  SetKernel(k, taps);
  ASSERT_EQ(k.count, 1315);
  ASSERT_EQ(k.sum, 8102400);
  ASSERT_LT(int64_t(k.sum) * 255, int64_t(1) << 31);
  for (bool columns : {false, true}) {
    const int16_t width = columns ? 9 : 1320, height = columns ? 1320 : 3;
    std::unique_ptr<PixWorld> white(Uniform(width, height, Pix32(255, 255, 255, 255)));
    std::unique_ptr<PixWorld> bright(Random(width, height, 77));
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        bright->RowAddress(y)[x] = Pix32::FromValue(bright->RowAddress(y)[x].Value() | 0xF8F8F8F8u);
    for (const PixWorld* source : {white.get(), bright.get()}) {
      TestHost host;
      std::unique_ptr<PixWorld> plain(Uniform(width, height, kSentinel));
      OneDConvolution p(&host, k, kWhole);
      columns ? p.RenderVertical(*source, *plain) : p.RenderHorizontal(*source, *plain);
      if (source == white.get()) {
        EXPECT_EQ(Pixels(*plain), Pixels(*white));
      }
      for (bool wide : {true, false}) {
        const StLaneForm lanes(wide ? LaneForm::kAVX2 : LaneForm::kSSE2);
        std::unique_ptr<PixWorld> stepped(Uniform(width, height, kSentinel));
        SteppedConvolution s(&host, k, kWhole, kFasterAlpha);
        ASSERT_EQ(s.stepCount, 50);
        columns ? s.RenderVertical(*source, *stepped) : s.RenderHorizontal(*source, *stepped);
        ASSERT_EQ(Pixels(*stepped), Pixels(*plain))
            << (columns ? "down" : "across") << (wide ? ", wide" : ", SSE2")
            << (source == white.get() ? ", white" : ", bright");
      }
    }
  }
}

TEST(SteppedConvolution, WideFormsGiveTheBytesOfTheNarrowOnes) {
  // Spans and runs that start and end anywhere, over images a few pixels
  // wider than the wide forms' sixteen (across) and eight (down) pixels.
  if (!LaneForms::Runs(LaneForm::kAVX2)) GTEST_SKIP() << "the processor has no AVX2";
  // (Heights adding up to more than 128 make two groups of steps.)
  const std::vector<std::vector<int32_t>> kernels = {
      Bell(2.0f, 3), Bell(6.0f, 50), Mirror({20, 40, 90, 100, 120}), Mirror({50, 100, 128, 200, 210}),
      {1}};
  Lcg lcg{99};
  for (const std::vector<int32_t>& taps : kernels) {
    ConvolutionKernel k;
    SetKernel(k, taps);
    for (int32_t trial = 0; trial < 40; ++trial) {
      const int16_t width = int16_t(taps.size() + lcg.Next() % 40);
      const int16_t height = int16_t(taps.size() + lcg.Next() % 40);
      std::unique_ptr<PixWorld> source(Random(width, height, lcg.Next()));
      const int16_t t = int16_t(lcg.Next() % height), b = int16_t(t + 1 + lcg.Next() % (height - t));
      const int16_t l = int16_t(lcg.Next() % width), r = int16_t(l + 1 + lcg.Next() % (width - l));
      const ShortRect area{t, l, b, r};
      for (bool columns : {false, true}) {
        std::vector<Pix32> results[2];
        for (int32_t wide = 0; wide < 2; ++wide) {
          const StLaneForm lanes(wide == 1 ? LaneForm::kAVX2 : LaneForm::kSSE2);
          TestHost host;
          std::unique_ptr<PixWorld> dest(Uniform(width, height, kSentinel));
          SteppedConvolution s(&host, k, area, kFasterAlpha);
          columns ? s.RenderVertical(*source, *dest) : s.RenderHorizontal(*source, *dest);
          results[wide] = Pixels(*dest);
        }
        ASSERT_EQ(results[1], results[0]) << taps.size() << " taps, " << width << " x " << height
                                          << ", area " << t << " " << l << " " << b << " " << r
                                          << (columns ? " down" : " across");
      }
    }
  }
}

TEST(SteppedConvolution, LanesKeptFromALongerPassLeaveNoTraceInAShorterOne) {
  // The runs' expanded lines come from scratch the memory manager keeps
  // from pass to pass, with the bytes of the pass before: a long pass over
  // bright noise fills them, then passes of shorter kernels over smaller
  // images (rows and columns, both forms) still give the plain engine's bytes.
  char* const first = convolution::RunScratch(4000, 16).Run(0);
  EXPECT_EQ(convolution::RunScratch(4000, 16).Run(0), first);  // the block kept is taken again
  struct Pass {
    std::vector<int32_t> taps;
    int16_t width, height;
  } passes[] = {{Bell(40.0f, 3), 300, 290}, {Bell(3.0f, 3), 23, 19}, {Bell(40.0f, 7), 250, 260},
                {Mirror({20, 40, 90}), 9, 40}};
  for (const Pass& pass : passes) {
    ConvolutionKernel k;
    SetKernel(k, pass.taps);
    std::unique_ptr<PixWorld> source(Random(pass.width, pass.height, uint32_t(pass.taps.size())));
    for (int32_t form = 0; form < 4; ++form) {
      const StLaneForm lanes(form < 2 ? LaneForm::kAVX2 : LaneForm::kSSE2);
      const bool columns = form & 1;
      TestHost host;
      std::unique_ptr<PixWorld> plain(Uniform(pass.width, pass.height, kSentinel));
      std::unique_ptr<PixWorld> stepped(Uniform(pass.width, pass.height, kSentinel));
      OneDConvolution p(&host, k, kWhole);
      SteppedConvolution s(&host, k, kWhole, kFasterAlpha);
      columns ? p.RenderVertical(*source, *plain) : p.RenderHorizontal(*source, *plain);
      columns ? s.RenderVertical(*source, *stepped) : s.RenderHorizontal(*source, *stepped);
      ASSERT_EQ(Pixels(*stepped), Pixels(*plain))
          << pass.taps.size() << " taps, " << pass.width << " x " << pass.height << ", form " << form;
    }
  }
}

TEST(SteppedConvolution, RendersOnlyTheSpanOfTheAreasLines) {
  const std::vector<int32_t> taps = Bell(4.0f, 3);
  std::unique_ptr<PixWorld> source(Random(41, 37, 8));
  TestHost host;
  ConvolutionKernel k;
  SetKernel(k, taps);
  const ShortRect area{5, 7, 30, 34};
  for (bool columns : {false, true}) {
    for (ConvolutionAlphaQuality q : {kFasterAlpha, kBetterAlpha}) {
      std::unique_ptr<PixWorld> whole(Uniform(41, 37, kSentinel));
      std::unique_ptr<PixWorld> part(Uniform(41, 37, kSentinel));
      SteppedConvolution all(&host, k, kWhole, q), some(&host, k, area, q);
      if (columns) {
        all.RenderVertical(*source, *whole);
        some.RenderVertical(*source, *part);
      } else {
        all.RenderHorizontal(*source, *whole);
        some.RenderHorizontal(*source, *part);
      }
      for (int32_t y = 0; y < 37; ++y)
        for (int32_t x = 0; x < 41; ++x) {
          const bool inside = y >= area.top && y < area.bottom && x >= area.left && x < area.right;
          ASSERT_EQ(part->RowAddress(y)[x], inside ? whole->RowAddress(y)[x] : kSentinel)
              << columns << int(q) << " " << y << " " << x;
        }
    }
  }
}

TEST(SteppedConvolution, ColumnsAtTheRightEdgeAndNarrowImages) {
  // Four (eight, wide) columns are taken at a time: runs that end anywhere,
  // at the right edge of images of every width from 1 up.
  const std::vector<int32_t> taps = Bell(1.5f, 0);
  for (int32_t form = 0; form < 2; ++form) {
    const StLaneForm lanes(form == 0 ? LaneForm::kAVX2 : LaneForm::kSSE2);
    for (int16_t width = 1; width <= 19; ++width) {
      std::unique_ptr<PixWorld> source(Random(width, 15, uint32_t(width)));
      TestHost host;
      ConvolutionKernel k;
      SetKernel(k, taps);
      std::unique_ptr<PixWorld> plain(Uniform(width, 15, kSentinel));
      OneDConvolution(&host, k, kWhole).RenderVertical(*source, *plain);
      for (int32_t first = 0; first < width; ++first) {
        for (int32_t end = first + 1; end <= width; ++end) {
          std::unique_ptr<PixWorld> dest(Uniform(width, 15, kSentinel));
          SteppedConvolution s(&host, k, kWhole, kFasterAlpha);
          s.RenderColumns(*source, *dest, first, end);
          for (int32_t y = 0; y < 15; ++y)
            for (int32_t x = 0; x < width; ++x)
              ASSERT_EQ(dest->RowAddress(y)[x], x >= first && x < end ? plain->RowAddress(y)[x] : kSentinel)
                  << width << " " << first << ".." << end << " " << y << " " << x;
        }
      }
    }
  }
}

TEST(SteppedConvolution, BetterAlphaWeighsColoursByAlpha) {
  const std::vector<int32_t> taps = Bell(3.0f, 3);
  TestHost host;
  ConvolutionKernel k;
  SetKernel(k, taps);
  const int32_t anchor = int32_t(taps.size() / 2);
  // Random pixels against the reference, across and down, in lines longer
  // and shorter than the kernel.
  for (int16_t width : {int16_t(5), int16_t(33)}) {
    std::unique_ptr<PixWorld> source(Random(width, 29, 77));
    for (bool columns : {false, true}) {
      std::unique_ptr<PixWorld> dest(Uniform(width, 29, kSentinel));
      SteppedConvolution s(&host, k, kWhole, kBetterAlpha);
      columns ? s.RenderVertical(*source, *dest) : s.RenderHorizontal(*source, *dest);
      for (int32_t i = 0; i < (columns ? width : 29); ++i)
        ASSERT_EQ(GetLine(*dest, columns, i), ReferenceLine(GetLine(*source, columns, i), taps, anchor, true))
            << width << columns << i;
    }
  }
  // A white opaque pixel beside a fully transparent black area spreads white
  // with less alpha, never grey; where no alpha reaches, all bytes are 0.
  std::unique_ptr<PixWorld> source(Uniform(40, 1, Pix32::Transparent));
  source->RowAddress(0)[10] = Pix32::White;
  std::unique_ptr<PixWorld> dest(Uniform(40, 1, kSentinel));
  SteppedConvolution(&host, k, kWhole, kBetterAlpha).RenderHorizontal(*source, *dest);
  int32_t reached = 0;
  for (int32_t x = 0; x < 40; ++x) {
    const Pix32 p = dest->RowAddress(0)[x];
    if (p.alpha == 0) {
      EXPECT_EQ(p, Pix32::Transparent) << x;
    } else {
      ++reached;
      EXPECT_EQ(p.red, 255);
      EXPECT_EQ(p.green, 255);
      EXPECT_EQ(p.blue, 255);
      EXPECT_LT(p.alpha, 255);
    }
  }
  EXPECT_EQ(reached, int32_t(taps.size()));
  EXPECT_EQ(dest->RowAddress(0)[9].red, 255);
  // Faster alpha turns the same picture grey.
  SteppedConvolution(&host, k, kWhole, kFasterAlpha).RenderHorizontal(*source, *dest);
  EXPECT_LT(dest->RowAddress(0)[9].red, 255);
}

TEST(SteppedConvolution, BetterAlphaOfLongBrightWindowsIsWorkedIn64Bits) {
  // 3999 taps of 100 over pixels of colour 250 and alpha 200: the colour
  // sum (196 x 399900 x 255) is beyond 32 bits; every output keeps the
  // colour 196 x 255 / 200 = 249. (The alpha may rise by less than
  // S (255 - 200) / 2^23, S = 399900, as any constant does with such a sum.)
  std::vector<int32_t> taps(3999, 100);
  std::unique_ptr<PixWorld> source(Uniform(4100, 2, Pix32(200, 250, 250, 250)));
  std::unique_ptr<PixWorld> dest(Uniform(4100, 2, kSentinel));
  TestHost host;
  ConvolutionKernel k;
  SetKernel(k, taps);
  SteppedConvolution s(&host, k, kWhole, kBetterAlpha);
  EXPECT_EQ(s.stepCount, 1);
  s.RenderHorizontal(*source, *dest);
  for (int32_t x = 0; x < 4100; ++x) {
    const Pix32 p = dest->RowAddress(1)[x];
    ASSERT_TRUE(p.red == 249 && p.green == 249 && p.blue == 249) << x;
    ASSERT_GE(p.alpha, 200) << x;
    ASSERT_LT(int64_t(p.alpha - 200) << 23, int64_t(399900) * 55) << x;
  }
}

TEST(SteppedConvolution, MoreThan50StepsThrowBeforeAnyLineIsWritten) {
  std::vector<int32_t> rising;
  for (int32_t i = 1; i <= 51; ++i) rising.push_back(i);
  std::vector<int32_t> fifty(rising.begin(), rising.end() - 1);
  for (int32_t workers : {0, 2}) {
    TestHost host;
    host.SetWorkers(workers);
    std::unique_ptr<PixWorld> source(Random(120, 110, 4));
    ConvolutionKernel k;
    SetKernel(k, Mirror(rising));
    SteppedConvolution s(&host, k, kWhole, kFasterAlpha);
    EXPECT_EQ(s.stepCount, 51);
    std::unique_ptr<PixWorld> dest(Uniform(120, 110, kSentinel));
    EXPECT_EQ(ThrownCode([&] { s.RenderHorizontal(*source, *dest); }), -50);
    EXPECT_EQ(ThrownCode([&] { s.RenderVertical(*source, *dest); }), -50);
    EXPECT_EQ(ThrownCode([&] { s.RenderLine(*source, *dest, 3); }), -50);
    EXPECT_EQ(Pixels(*dest), std::vector<Pix32>(120 * 110, kSentinel));
    EXPECT_EQ(host.GetProgressPolls(), 0);
    // Fifty steps render.
    ConvolutionKernel f;
    SetKernel(f, Mirror(fifty));
    SteppedConvolution ok(&host, f, kWhole, kFasterAlpha);
    EXPECT_EQ(ok.stepCount, 50);
    EXPECT_EQ(ThrownCode([&] { ok.RenderHorizontal(*source, *dest); }), 0);
    EXPECT_NE(dest->RowAddress(0)[0], kSentinel);
  }
}

// ---------------------------------------------------------------------------
// Passes: the pool, runs, stops and refusals

TEST(ConvolutionPasses, InlineAndOnEveryPoolGiveTheSameBytes) {
  std::unique_ptr<PixWorld> source(Random(133, 97, 12));
  const ShortRect area{3, 5, 90, 120};
  struct Engine {
    std::vector<int32_t> taps;
    int kind;  // 0 plain, 1 stepped faster, 2 stepped better
  } engines[] = {{Bell(5.0f, 0), 0}, {Bell(5.0f, 3), 1}, {Bell(12.0f, 50), 1}, {Bell(5.0f, 3), 2}};
  for (const Engine& en : engines) {
    for (int32_t form = 0; form < 4; ++form) {
      const bool columns = form & 1;
      const StLaneForm lanes(form < 2 ? LaneForm::kAVX2 : LaneForm::kSSE2);
      std::vector<Pix32> reference;
      for (int32_t workers : {0, 1, 2, 4}) {
        TestHost host;
        host.SetWorkers(workers);
        ConvolutionKernel k;
        SetKernel(k, en.taps);
        std::unique_ptr<PixWorld> dest(Uniform(133, 97, kSentinel));
        if (en.kind == 0) {
          OneDConvolution e(&host, k, area);
          columns ? e.RenderVertical(*source, *dest) : e.RenderHorizontal(*source, *dest);
        } else {
          SteppedConvolution e(&host, k, area, en.kind == 1 ? kFasterAlpha : kBetterAlpha);
          columns ? e.RenderVertical(*source, *dest) : e.RenderHorizontal(*source, *dest);
        }
        if (workers == 0) {
          reference = Pixels(*dest);
        } else {
          ASSERT_EQ(Pixels(*dest), reference) << en.kind << columns << workers;
        }
      }
    }
  }
}

// Records the runs handed to it.
class RunRecorder : public OneDConvolution {
 public:
  RunRecorder(Host* host, const ConvolutionKernel& k, ShortRect area) : OneDConvolution(host, k, area) {}
  void RenderLines(const PixWorld& s, const PixWorld& d, int32_t first, int32_t end) override {
    Note(first, end, false);
    OneDConvolution::RenderLines(s, d, first, end);
  }
  void RenderColumns(const PixWorld& s, const PixWorld& d, int32_t first, int32_t end) override {
    Note(first, end, true);
    OneDConvolution::RenderColumns(s, d, first, end);
  }
  std::vector<std::pair<int32_t, int32_t>> Runs() {
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<std::pair<int32_t, int32_t>> r = mRuns;
    std::sort(r.begin(), r.end());
    return r;
  }
  bool sawColumns = false, sawRows = false;

 private:
  void Note(int32_t first, int32_t end, bool columns) {
    std::lock_guard<std::mutex> lock(mLock);
    mRuns.emplace_back(first, end);
    (columns ? sawColumns : sawRows) = true;
  }
  std::mutex mLock;
  std::vector<std::pair<int32_t, int32_t>> mRuns;
};

// On a pool the lines go to the jobs sixteen at a time from the area's
// first on, whichever thread asks: the calls tile the area.
TEST(ConvolutionPasses, APoolsJobsTakeTheAreasLinesSixteenAtATime) {
  std::unique_ptr<PixWorld> source(Random(50, 300, 2));
  for (bool columns : {false, true}) {
    for (int32_t workers : {1, 4}) {
      TestHost host;
      host.SetWorkers(workers);
      ConvolutionKernel k;
      SetKernel(k, {1, 2, 1});
      const ShortRect area{7, 3, 290, 40};
      RunRecorder e(&host, k, area);
      std::unique_ptr<PixWorld> dest(Uniform(50, 300, kSentinel));
      columns ? e.RenderVertical(*source, *dest) : e.RenderHorizontal(*source, *dest);
      const std::vector<std::pair<int32_t, int32_t>> runs = e.Runs();
      const int32_t first = columns ? 3 : 7, end = columns ? 40 : 290;
      EXPECT_EQ(runs.size(), size_t((end - first + 15) / 16));
      int32_t next = first;
      for (const auto& r : runs) {
        EXPECT_EQ(r.first, next);
        EXPECT_EQ(r.second - r.first, std::min(16, end - r.first));
        next = r.second;
      }
      EXPECT_EQ(next, end);
      EXPECT_EQ(e.sawColumns, columns);
      EXPECT_EQ(e.sawRows, !columns);
      EXPECT_EQ(e.jobs, nullptr);  // the job array lives for the pass only
    }
  }
  // Fewer lines than 16: one call for them all.
  TestHost host;
  host.SetWorkers(2);
  ConvolutionKernel k;
  SetKernel(k, {1});
  RunRecorder e(&host, k, ShortRect{0, 0, 5, 50});
  std::unique_ptr<PixWorld> dest(Uniform(50, 300, kSentinel));
  e.RenderHorizontal(*source, *dest);
  EXPECT_EQ(e.Runs(), (std::vector<std::pair<int32_t, int32_t>>{{0, 5}}));
}

// Lines written (from the first) and polls made when the host stops after
// a number of polls.
struct StopCase {
  int32_t workers;
  int32_t stopAfter;
  int32_t written;
  int32_t polls;
};

void ExpectStops(const std::vector<StopCase>& cases, bool columns, bool stepped) {
  const int16_t width = columns ? 200 : 20, height = columns ? 20 : 200;
  std::unique_ptr<PixWorld> source(Uniform(width, height, Pix32(255, 200, 100, 50)));
  for (const StopCase& c : cases) {
    TestHost host;
    host.SetWorkers(c.workers);
    host.SetStopAfter(c.stopAfter);
    ConvolutionKernel k;
    SetKernel(k, {1, 2, 1});
    std::unique_ptr<PixWorld> dest(Uniform(width, height, kSentinel));
    if (stepped) {
      SteppedConvolution e(&host, k, kWhole, kFasterAlpha);
      columns ? e.RenderVertical(*source, *dest) : e.RenderHorizontal(*source, *dest);
    } else {
      OneDConvolution e(&host, k, kWhole);
      columns ? e.RenderVertical(*source, *dest) : e.RenderHorizontal(*source, *dest);
    }
    for (int32_t i = 0; i < 200; ++i) {
      const Pix32 p = columns ? dest->RowAddress(10)[i] : dest->RowAddress(i)[10];
      ASSERT_EQ(p, i < c.written ? Pix32(255, 200, 100, 50) : kSentinel)
          << c.workers << " workers, stop after " << c.stopAfter << ", line " << i;
    }
    EXPECT_EQ(host.GetProgressPolls(), c.polls) << c.workers << " " << c.stopAfter;
  }
}

TEST(ConvolutionPasses, StopsLeaveTheLaterLinesUnwritten) {
  // On this thread: a poll before and after lines 0, 64, 128, 192. On a
  // pool: before each run, once for each of its lines that is a multiple of
  // 64; 200 lines make runs of 13 (8 of them) and 12, so 64 falls in the
  // fifth run (52 .. 64), 128 in the eleventh (128 .. 139), 192 in the last.
  const std::vector<StopCase> cases = {
      {0, 0, 0, 1},   {0, 1, 1, 2},   {0, 2, 64, 3},  {0, 3, 65, 4},
      {0, 4, 128, 5}, {0, -1, 200, 8},
      {1, 0, 0, 1},   {2, 1, 52, 2},  {4, 2, 128, 3}, {2, 3, 188, 4}, {1, -1, 200, 4},
  };
  for (bool stepped : {false, true}) {
    ExpectStops(cases, false, stepped);
    ExpectStops(cases, true, stepped);
  }
}

TEST(ConvolutionPasses, ARefusedJobArrayAlertsAndLeavesTheEngineInvalid) {
  std::unique_ptr<PixWorld> source(Random(60, 40, 6));
  for (bool stepped : {false, true}) {
    for (bool columns : {false, true}) {
      TestHost host;
      host.SetWorkers(2);
      ConvolutionKernel k;
      SetKernel(k, Bell(2.0f, 3));
      std::unique_ptr<OneDConvolution> e(stepped ? new SteppedConvolution(&host, k, kWhole, kFasterAlpha)
                                                 : new OneDConvolution(&host, k, kWhole));
      std::unique_ptr<PixWorld> dest(Uniform(60, 40, kSentinel));
      {
        // The job array is the pooled pass's first allocation.
        StMemoryFaults faults(0, 1, UMemoryFaults::kObjects);
        columns ? e->RenderVertical(*source, *dest) : e->RenderHorizontal(*source, *dest);
        EXPECT_EQ(UMemoryFaults::Pending(), 0);
      }
      EXPECT_EQ(host.CountAlerts(3), 1);
      EXPECT_EQ(e->valid, 0);
      EXPECT_EQ(e->jobs, nullptr);
      EXPECT_EQ(Pixels(*dest), std::vector<Pix32>(60 * 40, kSentinel));
      // Later passes do nothing, on the pool or not.
      e->RenderHorizontal(*source, *dest);
      host.SetWorkers(0);
      e->RenderVertical(*source, *dest);
      EXPECT_EQ(Pixels(*dest), std::vector<Pix32>(60 * 40, kSentinel));
      EXPECT_EQ(host.CountAlerts(3), 1);
    }
  }
  // Without a pool a pass asks for no job array: none of its allocations,
  // refused, posts the memory alert or leaves the engine unusable (a line's
  // scratch throws the memory failure).
  TestHost host;
  ConvolutionKernel k;
  SetKernel(k, {1, 2, 1});
  for (int32_t skip = 0;; ++skip) {
    OneDConvolution e(&host, k, kWhole);
    std::unique_ptr<PixWorld> dest(Uniform(60, 40, kSentinel));
    int32_t thrown;
    bool met;
    {
      StMemoryFaults faults(skip, 1);
      thrown = ThrownCode([&] { e.RenderHorizontal(*source, *dest); });
      met = UMemoryFaults::Pending() == 0;
    }
    EXPECT_TRUE(thrown == 0 || thrown == memFullErr) << skip;
    EXPECT_EQ(e.valid, 1) << skip;
    EXPECT_TRUE(host.GetAlerts().empty()) << skip;
    if (!met) {
      EXPECT_NE(dest->RowAddress(0)[0], kSentinel);
      break;
    }
    ASSERT_LT(skip, 100);
  }
}

TEST(ConvolutionPasses, AReadiedPassAsksItsPollsAndDrawsNothingUntilDrawn) {
  // Readied, a pooled pass makes its jobs and asks the polls it would ask;
  // drawn, it writes what the pass gives under the same stop, with the same
  // passEnd. Two passes readied one after the other ask their polls in turn.
  // 200 lines make runs of 13 (8 of them) and 12: a stop at the second poll
  // leaves lines 52 on, at the third 128 on.
  const struct {
    int32_t stopAfter;  // polls answered before the stop; -1: none
    int32_t polls, passEnd;
  } cases[] = {{-1, 4, 200}, {0, 1, 0}, {1, 2, 52}, {2, 3, 128}};
  std::unique_ptr<PixWorld> source(Random(200, 200, 8));
  ConvolutionKernel k;
  SetKernel(k, Bell(3.0f, 3));
  for (bool stepped : {false, true}) {
    for (bool columns : {false, true}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (stepped ? "stepped" : "plain") << (columns ? " down" : " across")
                                        << ", stop after " << c.stopAfter);
        auto engine = [&](TestHost& host) -> std::unique_ptr<OneDConvolution> {
          if (stepped) return std::make_unique<SteppedConvolution>(&host, k, kWhole, kFasterAlpha);
          return std::make_unique<OneDConvolution>(&host, k, kWhole);
        };
        TestHost whole;
        whole.SetWorkers(3);
        whole.SetStopAfter(c.stopAfter);
        std::unique_ptr<OneDConvolution> passed = engine(whole);
        std::unique_ptr<PixWorld> expected(Uniform(200, 200, kSentinel));
        columns ? passed->RenderVertical(*source, *expected) : passed->RenderHorizontal(*source, *expected);

        TestHost host;
        host.SetWorkers(3);
        host.SetStopAfter(c.stopAfter);
        std::unique_ptr<OneDConvolution> e = engine(host);
        OneDConvolution::PooledPass pass, other;
        ASSERT_TRUE(e->ReadyPooledPass(*source, *source, columns, pass));
        EXPECT_EQ(host.GetProgressPolls(), c.polls);
        EXPECT_EQ(pass.runs, 16);
        EXPECT_EQ(pass.Complete(), c.stopAfter < 0);
        // A second pass readied asks its own polls after these (the host,
        // once stopped, stops it at its first).
        ASSERT_TRUE(e->ReadyPooledPass(*source, *source, !columns, other));
        const int32_t polls = c.polls + (c.stopAfter < 0 ? 4 : 1);
        EXPECT_EQ(host.GetProgressPolls(), polls);
        EXPECT_EQ(other.handed, c.stopAfter < 0 ? 16 : 0);
        std::unique_ptr<PixWorld> dest(Uniform(200, 200, kSentinel));
        e->DrawPooledPass(*source, *dest, pass);
        EXPECT_EQ(host.GetProgressPolls(), polls);
        EXPECT_EQ(e->passEnd, c.passEnd);
        EXPECT_EQ(passed->passEnd, c.passEnd);
        const std::vector<Pix32> drawn = Pixels(*dest);
        EXPECT_EQ(drawn, Pixels(*expected));
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), kSentinel), (200 - c.passEnd) * 200);
      }
    }
  }
  // A refused job array: false, the alert, no poll, the engine invalid.
  TestHost host;
  host.SetWorkers(2);
  SteppedConvolution e(&host, k, kWhole, kFasterAlpha);
  OneDConvolution::PooledPass pass;
  {
    StMemoryFaults faults(0, 1, UMemoryFaults::kObjects);
    EXPECT_FALSE(e.ReadyPooledPass(*source, *source, true, pass));
  }
  EXPECT_EQ(host.CountAlerts(3), 1);
  EXPECT_EQ(host.GetProgressPolls(), 0);
  EXPECT_EQ(e.valid, 0);
  EXPECT_FALSE(e.ReadyPooledPass(*source, *source, false, pass));
  EXPECT_EQ(host.GetProgressPolls(), 0);
}

TEST(SteppedConvolution, DrawsInPlaceOnlyWhereItsFormReadsEachLineWholeFirst) {
  // Nine taps. The vector forms read each row, or each group of 4 (SSE2) or
  // 8 (AVX2) columns over the rows it needs, before writing it; a group that
  // would pass the right edge is moved left to end there, which must not
  // take it back into the claim of 16 columns before its own. The plain form
  // reads as it writes, and the lanes need lines at least as long as the
  // kernel.
  ConvolutionKernel k;
  SetKernel(k, Mirror({1, 2, 3, 4, 5}));
  const LaneForm kPlain = LaneForm::kPlain, kSSE2 = LaneForm::kSSE2, kAVX2 = LaneForm::kAVX2;
  const struct Case {
    int16_t width, height;
    ShortRect area;
    bool columns;
    LaneForm form;
    bool inPlace;
  } cases[] = {
      {300, 40, kWhole, false, kSSE2, true},
      {300, 40, kWhole, false, kAVX2, true},
      {300, 40, kWhole, false, kPlain, false},
      {8, 40, kWhole, false, kSSE2, false},            // rows shorter than the kernel
      {300, 40, kWhole, true, kPlain, false},
      {300, 40, kWhole, true, kSSE2, true},            // 18 claims and 12 columns
      {300, 40, kWhole, true, kAVX2, true},
      {292, 40, kWhole, true, kSSE2, true},            // 18 claims and 4
      {292, 40, kWhole, true, kAVX2, false},           // the last 8 reach 4 back
      {294, 40, kWhole, true, kAVX2, false},
      {296, 40, kWhole, true, kAVX2, true},
      {288, 40, kWhole, true, kAVX2, true},            // 18 whole claims
      {12, 40, kWhole, true, kAVX2, true},             // one claim
      {20, 40, kWhole, true, kAVX2, false},
      {20, 40, kWhole, true, kSSE2, true},
      {3, 40, kWhole, true, kSSE2, false},             // too narrow for lanes
      {300, 8, kWhole, true, kSSE2, false},            // columns shorter than the kernel
      {300, 40, ShortRect{0, 290, 40, 300}, true, kAVX2, true},  // the area's one claim
      {296, 40, ShortRect{0, 4, 40, 296}, true, kAVX2, false},   // claims from column 4
  };
  TestHost host;
  for (const Case& c : cases) {
    const StLaneForm limit(c.columns ? kSteppedColumns : kSteppedRows, c.form);
    if (limit.taken != c.form) continue;  // a form the processor does not run
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.columns ? " down" : " across")
                                    << ", form " << int(c.form) << ", area left " << c.area.left);
    std::unique_ptr<PixWorld> source(Random(c.width, c.height, 21));
    SteppedConvolution e(&host, k, c.area, kFasterAlpha);
    EXPECT_EQ(e.DrawsInPlace(*source, c.columns), c.inPlace);
    // Where it may, drawing in place gives the pass's bytes, inline and on a
    // pool; the plain form shows why it may not.
    std::unique_ptr<PixWorld> expected(Random(c.width, c.height, 21));
    c.columns ? e.RenderVertical(*source, *expected) : e.RenderHorizontal(*source, *expected);
    if (c.inPlace) {
      for (int32_t workers : {0, 4}) {
        host.SetWorkers(workers);
        std::unique_ptr<PixWorld> image(Random(c.width, c.height, 21));
        c.columns ? e.RenderVertical(*image, *image) : e.RenderHorizontal(*image, *image);
        EXPECT_EQ(Pixels(*image), Pixels(*expected)) << workers << " workers";
      }
      host.SetWorkers(0);
    } else if (c.form == kPlain) {
      std::unique_ptr<PixWorld> image(Random(c.width, c.height, 21));
      c.columns ? e.RenderVertical(*image, *image) : e.RenderHorizontal(*image, *image);
      EXPECT_NE(Pixels(*image), Pixels(*expected));
    }
  }
  // An empty kernel copies: in place it leaves the image as it is.
  ConvolutionKernel empty;
  SteppedConvolution copies(&host, empty, kWhole, kFasterAlpha);
  std::unique_ptr<PixWorld> image(Random(7, 5, 2));
  EXPECT_TRUE(copies.DrawsInPlace(*image, true));
  EXPECT_TRUE(copies.DrawsInPlace(*image, false));
}

TEST(ConvolutionLine, RendersTheRowsOrColumnsItClaims) {
  TestHost host;
  ConvolutionKernel k;
  SetKernel(k, {1, 2, 1});
  RunRecorder e(&host, k, kWhole);
  OneDConvolution plain(&host, k, kWhole);
  std::unique_ptr<PixWorld> source(Random(12, 10, 9));
  std::unique_ptr<PixWorld> dest(Uniform(12, 10, kSentinel));
  std::unique_ptr<PixWorld> expected(Uniform(12, 10, kSentinel));
  // Lines 2 .. 4, two a claim.
  convolution::LineClaims columns(2, 5, 2), rows(2, 5, 2);
  ConvolutionLine job;
  job.engine = &e;
  job.claims = &columns;
  job.isColumn = 1;
  job.source = *source;
  job.destination = *dest;
  job.Process();
  for (int32_t c = 2; c < 5; ++c) plain.RenderColumn(*source, *expected, c);
  EXPECT_EQ(Pixels(*dest), Pixels(*expected));
  job.claims = &rows;
  job.isColumn = 0;
  job.Process();
  for (int32_t r = 2; r < 5; ++r) plain.RenderLine(*source, *expected, r);
  EXPECT_EQ(Pixels(*dest), Pixels(*expected));
  EXPECT_NE(dest->RowAddress(3)[3], kSentinel);
  // Claim by claim: 2 .. 3, then 4, across and down.
  EXPECT_EQ(e.Runs(), (std::vector<std::pair<int32_t, int32_t>>{{2, 4}, {2, 4}, {4, 5}, {4, 5}}));
}

TEST(ConvolutionLine, APassHandsOverNoMoreJobsThanClaims) {
  // 16 runs wanted; lines 0 .. 39 in claims of 16 make three claims, so three
  // jobs; 100 lines make seven, 200 thirteen, and 300 all 16 runs' jobs.
  // Every line is claimed once, inline and on a pool.
  const struct {
    int32_t lines, jobs;
  } cases[] = {{40, 3}, {100, 7}, {200, 13}, {300, 16}, {1, 1}};
  for (int32_t workers : {0, 3}) {
    TestHost host;
    host.SetWorkers(workers);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.lines << " lines, " << workers << " workers");
      struct Claimer : Job {
        convolution::LineClaims* claims = nullptr;
        std::vector<int32_t>* seen = nullptr;
        std::mutex* lock = nullptr;
        void Process() override {
          int32_t from = 0, to = 0;
          while (claims->Claim(from, to)) {
            std::lock_guard<std::mutex> hold(*lock);
            for (int32_t line = from; line < to; ++line) ++(*seen)[size_t(line)];
          }
        }
      };
      std::vector<Claimer> jobs(16);
      std::vector<int32_t> seen(size_t(c.lines), 0);
      std::mutex lock;
      int32_t made = 0;
      const int32_t end = convolution::RunRuns(host.GetBankQueue(), &host, 0, c.lines, 16, 64, 16,
                                               [&](int32_t i, convolution::LineClaims* claims) {
                                                 ++made;
                                                 jobs[size_t(i)].claims = claims;
                                                 jobs[size_t(i)].seen = &seen;
                                                 jobs[size_t(i)].lock = &lock;
                                                 return &jobs[size_t(i)];
                                               });
      EXPECT_EQ(end, c.lines);
      EXPECT_EQ(made, c.jobs);
      EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), c.lines);
    }
  }
}

}  // namespace

TEST(ConvolutionForms, EveryFormOfTheOneDimensionalEnginesGivesThePlainFormsBytes) {
  // Each engine's table walked, across and down: kernels the lanes take
  // (faster alpha, sums below 2^31), one longer than the image, images a few
  // pixels past each form's steps (4, 8 and 16 pixels, 4 and 8 columns) and
  // an area that starts and ends inside.
  struct Case {
    std::vector<int32_t> taps;
    int16_t width, height;
    ShortRect area;
  } cases[] = {
      {Bell(3.0f, 3), 37, 29, kWhole},
      {Bell(10.0f, 50), 61, 45, kWhole},
      {Mirror({50, 100, 128, 200, 210}), 23, 41, kWhole},
      {Bell(1.0f, 0), 9, 7, ShortRect{1, 2, 6, 8}},
      {Bell(6.0f, 3), 17, 12, ShortRect{2, 1, 11, 16}},
  };
  TestHost host;
  for (const Case& c : cases) {
    ConvolutionKernel k;
    SetKernel(k, c.taps);
    std::unique_ptr<PixWorld> source(Random(c.width, c.height, uint32_t(c.taps.size()) * 3));
    for (bool columns : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.taps.size() << " taps, " << c.width << " x " << c.height
                                        << (columns ? " down" : " across"));
      auto render = [&](OneDConvolution& engine) {
        std::unique_ptr<PixWorld> out(Uniform(c.width, c.height, kSentinel));
        columns ? engine.RenderVertical(*source, *out) : engine.RenderHorizontal(*source, *out);
        return Pixels(*out);
      };
      EXPECT_EQ(1, ExpectEveryFormGivesPlainBytes(kOneDLines, [&] {
        OneDConvolution plain(&host, k, c.area);
        return render(plain);
      }));
      const int stepped = ExpectEveryFormGivesPlainBytes(columns ? kSteppedColumns : kSteppedRows, [&] {
        SteppedConvolution s(&host, k, c.area, kFasterAlpha);
        std::unique_ptr<PixWorld> out(Uniform(c.width, c.height, kSentinel));
        columns ? s.RenderVertical(*source, *out) : s.RenderHorizontal(*source, *out);
        return Pixels(*out);
      });
      EXPECT_EQ(stepped, LaneForms::Runs(LaneForm::kAVX2) ? 2 : 1);
    }
  }
}
