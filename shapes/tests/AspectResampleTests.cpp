#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AspectResample.h"
#include "GuardedMemory.h"
#include "PixelAreaTestSupport.h"
#include "ResamplerTestSupport.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

using namespace PixelAreaTest;
using namespace ResamplerTest;

namespace {

// The destination row of a one-row source whose blue channel is `blue` (the
// other channels fixed), `width` columns wide.
std::vector<uint8_t> BlueRow(const std::vector<uint8_t>& blue, int16_t width) {
  TestHost host;
  std::unique_ptr<PixWorld> source(MakeUniform(int16_t(blue.size()), 1, Pix32(255, 9, 9, 9)));
  for (size_t c = 0; c < blue.size(); ++c) source->RowAddress(0)[c].blue = blue[c];
  std::unique_ptr<PixWorld> dest(MakeUniform(width, 1, kSentinel));
  AspectResample a(&host, *source, *dest);
  EXPECT_TRUE(a.valid);
  a.Resample();
  std::vector<uint8_t> out;
  for (int32_t c = 0; c < width; ++c) out.push_back(dest->RowAddress(0)[c].blue);
  return out;
}

// The rule written out plainly, one channel at a time with signed
// arithmetic: the tables from the positions, then
// p1 + ((p0 - p1) x first >> 8) or (p0 first + p1 middle + p2 last) >> 8.
std::vector<Pix32> PlainAspectRow(const Pix32* in, int32_t w, int32_t d) {
  std::vector<Pix32> out(size_t(d), Pix32::Transparent);
  if (w == 0) return out;
  if (w == 1) {
    for (Pix32& p : out) p = in[0];
    return out;
  }
  const int64_t s = int64_t(w - 1) * 256;
  auto mix2 = [](uint8_t p0, uint8_t p1, int32_t first) {
    return uint8_t(int32_t(p1) + (((int32_t(p0) - int32_t(p1)) * first) >> 8));
  };
  auto apply = [&](Pix32& o, const Pix32* p, auto f) {
    o.blue = f(p[0].blue, p[1].blue, w > 2 ? p[2].blue : 0);
    o.green = f(p[0].green, p[1].green, w > 2 ? p[2].green : 0);
    o.red = f(p[0].red, p[1].red, w > 2 ? p[2].red : 0);
    o.alpha = f(p[0].alpha, p[1].alpha, w > 2 ? p[2].alpha : 0);
  };
  for (int32_t i = 0; i < d; ++i) {
    if (w < d) {
      if (i == d - 1) {
        out[size_t(i)] = in[w - 1];
        continue;
      }
      const int64_t u = int64_t(i) * s / (d - 1);
      const int32_t first = 256 - int32_t(u & 255);
      Pix32 p[3] = {in[u >> 8], in[(u >> 8) + 1], Pix32::Transparent};
      apply(out[size_t(i)], p, [&](uint8_t a, uint8_t b, uint8_t) { return mix2(a, b, first); });
      continue;
    }
    const int64_t start = int64_t(i) * s / d, end = int64_t(i + 1) * s / d;
    const int64_t c = start >> 8;
    int64_t first = ((c + 1) * 256 - start) * 256 / (end - start);
    if (((end - 1) >> 8) > c + 1) {
      const int64_t middle = 65536 / (end - start), last = 256 - middle - first;
      Pix32 p[3] = {in[c], in[c + 1], in[c + 2]};
      apply(out[size_t(i)], p, [&](uint8_t a, uint8_t b, uint8_t e) {
        return uint8_t((a * first + b * middle + e * last) >> 8);
      });
    } else {
      if (first > 256) first = 256;
      Pix32 p[3] = {in[c], in[c + 1], Pix32::Transparent};
      apply(out[size_t(i)], p,
            [&](uint8_t a, uint8_t b, uint8_t) { return mix2(a, b, int32_t(first)); });
    }
  }
  return out;
}

}  // namespace

TEST(AspectResample, Reducing720To640) {
  TestHost host;
  std::unique_ptr<PixWorld> source(MakeSource(720, 2, 3));
  std::unique_ptr<PixWorld> dest(MakeUniform(640, 2, kSentinel));
  AspectResample a(&host, *source, *dest);
  ASSERT_TRUE(a.valid);
  EXPECT_FALSE(a.enlarging);
  EXPECT_EQ(a.sourceLastColumn, 719);
  // Windows of 719 x 256 / 640 = 287.6: each starts in the column of its
  // table entry and takes two columns, or three where it crosses two column
  // boundaries; the weights always sum to 256.
  int32_t threes = 0;
  for (int32_t i = 0; i < 640; ++i) {
    ASSERT_GE(a.firstWeight[i], 0) << i;
    ASSERT_GE(a.middleWeight[i], 0) << i;
    ASSERT_GE(a.lastWeight[i], 0) << i;
    ASSERT_EQ(a.firstWeight[i] + a.middleWeight[i] + a.lastWeight[i], 256) << i;
    ASSERT_LE(a.sourceColumn[i] + (a.lastWeight[i] != 0 ? 2 : 1), 719) << i;
    if (i > 0) {
      const int32_t step = a.sourceColumn[i] - a.sourceColumn[i - 1];
      ASSERT_TRUE(step == 1 || step == 2) << i;
    }
    if (a.lastWeight[i] != 0) ++threes;
  }
  EXPECT_GT(threes, 0);
  // Column 0: [0, 287) -> 65536 / 287 = 228 and 28. Column 1: [287, 575)
  // -> (512 - 287) x 256 / 288 = 200 and 56. Column 8: [2300, 2588) crosses
  // columns 8, 9 and 10: 4 x 256 / 288 = 3, 65536 / 288 = 227, the rest 26.
  const struct {
    int32_t i, column, first, middle, last;
  } cases[] = {{0, 0, 228, 28, 0}, {1, 1, 200, 56, 0}, {8, 8, 3, 227, 26}};
  for (const auto& c : cases) {
    EXPECT_EQ(a.sourceColumn[c.i], c.column) << c.i;
    EXPECT_EQ(a.firstWeight[c.i], c.first) << c.i;
    EXPECT_EQ(a.middleWeight[c.i], c.middle) << c.i;
    EXPECT_EQ(a.lastWeight[c.i], c.last) << c.i;
  }
  a.Resample();
  for (int32_t y = 0; y < 2; ++y) {
    const Pix32* in = source->RowAddress(y);
    const Pix32* out = dest->RowAddress(y);
    // (p8 x 3 + p9 x 227 + p10 x 26) >> 8 in each channel.
    EXPECT_EQ(out[8].red, (in[8].red * 3 + in[9].red * 227 + in[10].red * 26) >> 8);
    EXPECT_EQ(out[8].alpha, (in[8].alpha * 3 + in[9].alpha * 227 + in[10].alpha * 26) >> 8);
    const std::vector<Pix32> plain = PlainAspectRow(in, 720, 640);
    for (int32_t x = 0; x < 640; ++x) ASSERT_EQ(out[x], plain[size_t(x)]) << y << "," << x;
  }
}

TEST(AspectResample, EnlargingMixesTwoColumnsAndCopiesTheLast) {
  // 4 -> 7: positions 0, 128, 256 ... 640, then the last column copied.
  EXPECT_EQ(BlueRow({0, 100, 200, 50}, 7), (std::vector<uint8_t>{0, 50, 100, 150, 200, 125, 50}));
  // p1 + ((p0 - p1) x 128 >> 8) rounds toward minus infinity: 3 - 1.5 -> 1.
  EXPECT_EQ(BlueRow({0, 3}, 3), (std::vector<uint8_t>{0, 1, 3}));
  TestHost host;
  std::unique_ptr<PixWorld> source(MakeSource(180, 3, 5));
  std::unique_ptr<PixWorld> dest(MakeUniform(720, 3, kSentinel));
  AspectResample a(&host, *source, *dest);
  ASSERT_TRUE(a.valid);
  EXPECT_TRUE(a.enlarging);
  a.Resample();
  for (int32_t y = 0; y < 3; ++y) {
    EXPECT_EQ(dest->RowAddress(y)[719], source->RowAddress(y)[179]);
    const std::vector<Pix32> plain = PlainAspectRow(source->RowAddress(y), 180, 720);
    for (int32_t x = 0; x < 720; ++x) ASSERT_EQ(dest->RowAddress(y)[x], plain[size_t(x)]);
  }
}

TEST(AspectResample, EqualWidthsResampleWithoutLeavingTheChannelRange) {
  // Six columns over six: windows of 1280 / 6 = 213.3. The first lies inside
  // column 0, whose share would come out as 65536 / 213 = 307: taken whole.
  TestHost host;
  std::unique_ptr<PixWorld> source(MakeUniform(6, 1, Pix32(255, 0, 0, 0)));
  std::unique_ptr<PixWorld> dest(MakeUniform(6, 1, kSentinel));
  for (int32_t c = 1; c < 6; ++c) source->RowAddress(0)[c] = Pix32(255, 200, 200, 200);
  AspectResample a(&host, *source, *dest);
  ASSERT_TRUE(a.valid);
  EXPECT_FALSE(a.enlarging);
  EXPECT_EQ(a.firstWeight[0], 256);
  EXPECT_EQ(a.middleWeight[0], 0);
  a.Resample();
  const Pix32* out = dest->RowAddress(0);
  EXPECT_EQ(out[0], Pix32(255, 0, 0, 0));  // black stays black, not 255
  // Column 1: [213, 426): 43 of column 0, 170 of column 1 -> 51 / 205.
  EXPECT_EQ(a.firstWeight[1], 51);
  EXPECT_EQ(out[1].red, (200 * 205) >> 8);
  // Not a copy: the later windows lean on the next column.
  std::unique_ptr<PixWorld> noisy(MakeSource(40, 1, 8));
  std::unique_ptr<PixWorld> same(MakeUniform(40, 1, kSentinel));
  AspectResample b(&host, *noisy, *same);
  b.Resample();
  int32_t differ = 0;
  for (int32_t c = 0; c < 40; ++c) differ += same->RowAddress(0)[c] != noisy->RowAddress(0)[c];
  EXPECT_GT(differ, 20);
}

TEST(AspectResample, OneOrNoSourceColumn) {
  // One column into one and into five: the column repeated (the rule would
  // divide by zero, or read a second column).
  EXPECT_EQ(BlueRow({77}, 1), (std::vector<uint8_t>{77}));
  EXPECT_EQ(BlueRow({77}, 5), (std::vector<uint8_t>{77, 77, 77, 77, 77}));
  // No column: transparent.
  TestHost host;
  PixWorld empty;
  std::unique_ptr<PixWorld> dest(MakeUniform(3, 2, kSentinel));
  AspectResample a(&host, empty, *dest);
  ASSERT_TRUE(a.valid);
  a.Resample();  // the empty source has no rows: nothing
  EXPECT_EQ(dest->RowAddress(0)[0], kSentinel);
  a.ResampleLine(0);  // a row the source lacks
  EXPECT_EQ(dest->RowAddress(0)[0], kSentinel);
  std::vector<Pix32> memory(2);
  PixWorld noColumns(0, 2, 4, memory.data());
  ASSERT_TRUE(noColumns.HasPixels());
  AspectResample b(&host, noColumns, *dest);
  ASSERT_TRUE(b.valid);
  b.Resample();
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(dest->RowAddress(y)[x], Pix32::Transparent);
}

TEST(AspectResample, EveryWidthPairMatchesThePlainRuleAndReadsOnlyTheRow) {
  // One-row sources flush against an inaccessible page at either end: a read
  // before the first or past the last column faults.
  TestHost host;
  Lcg g(41);
  for (GuardedBlock::Flush flush : {GuardedBlock::kFlushEnd, GuardedBlock::kFlushStart}) {
    for (int16_t w = 1; w <= 40; ++w) {
      GuardedBlock block(size_t(w) * 4, flush);
      PixWorld source(w, 1, int16_t(w * 4), block.Data());
      for (int32_t c = 0; c < w; ++c) source.RowAddress(0)[c] = Pix32::FromValue(g.Next() * 97u);
      for (int16_t d = 1; d <= 90; ++d) {
        std::unique_ptr<PixWorld> dest(MakeUniform(d, 1, kSentinel));
        AspectResample a(&host, source, *dest);
        ASSERT_TRUE(a.valid);
        a.Resample();
        const std::vector<Pix32> plain = PlainAspectRow(source.RowAddress(0), w, d);
        for (int32_t x = 0; x < d; ++x)
          ASSERT_EQ(dest->RowAddress(0)[x], plain[size_t(x)]) << w << " -> " << d << " @" << x;
      }
    }
  }
}

TEST(AspectResample, RowsFollowEachWorldsOrderAndOnlyTheRowsBothHave) {
  TestHost host;
  // A top-down source of 5 rows into a bottom-up destination of 8.
  std::vector<Pix32> memory(size_t(5) * 9);
  PixWorld source(9, 5, 36, memory.data());
  Lcg g(2);
  for (Pix32& p : memory) p = Pix32::FromValue(g.Next());
  std::unique_ptr<PixWorld> dest(MakeUniform(6, 8, kSentinel));
  ASSERT_TRUE(dest->IsBottomUp());
  AspectResample a(&host, source, *dest);
  a.Resample();
  for (int32_t y = 0; y < 8; ++y) {
    if (y >= 5) {
      for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(dest->RowAddress(y)[x], kSentinel);
      continue;
    }
    const std::vector<Pix32> plain = PlainAspectRow(&memory[size_t(y) * 9], 9, 6);
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(dest->RowAddress(y)[x], plain[size_t(x)]);
  }
  // Rows before every 64th and after every row: 5 rows, 6 polls.
  EXPECT_EQ(host.GetProgressPolls(), 6);
}

TEST(AspectResample, StopBeforeRow64LeavesTheLaterRows) {
  // Polls: before row 0, after each row, before row 64 (the 66th). A pool
  // is never used: the rows stay on this thread.
  std::unique_ptr<PixWorld> source(MakeSource(50, 100, 4));
  ExpectStops({{0, 0, 0, 1}, {0, 1, 1, 2}, {0, 65, 64, 66}, {2, 65, 64, 66}, {2, -1, 100, 102}}, 30,
              100, [&](TestHost& host, const PixWorld& dest) {
                AspectResample a(&host, *source, dest);
                a.Resample();
              });
}

TEST(AspectResample, RefusedTablesLeaveItInvalid) {
  // Reducing takes four tables, enlarging two.
  std::unique_ptr<PixWorld> source(MakeSource(20, 3, 6));
  for (const auto& sizes : {std::pair<int16_t, int32_t>{10, 4}, {30, 2}}) {
    std::unique_ptr<PixWorld> dest(MakeUniform(sizes.first, 3, kSentinel));
    EXPECT_EQ(
        CountRefusals(
            *dest,
            [&](TestHost& host) {
              return std::unique_ptr<AspectResample>(new AspectResample(&host, *source, *dest));
            },
            [&](AspectResample& a) {
              a.Resample();
              a.ResampleLine(0);
            }),
        sizes.second)
        << sizes.first;
  }
}
