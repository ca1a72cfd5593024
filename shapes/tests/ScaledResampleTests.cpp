#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "FixedPixelArea.h"
#include "GuardedMemory.h"
#include "LaneFormChecks.h"
#include "PixelAreaTestSupport.h"
#include "ResamplerTestSupport.h"
#include "SafeConvert.h"
#include "ScaledResample.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

using namespace PixelAreaTest;
using namespace ResamplerTest;

namespace {

struct DestRect {
  int32_t left, top, right, bottom;
};
struct SourceRect {
  float left, top, right, bottom;
};

std::unique_ptr<ScaledResample> Make(TestHost& host, const PixWorld& source, const PixWorld& dest,
                                     const DestRect& d, const SourceRect& s) {
  return std::unique_ptr<ScaledResample>(new ScaledResample(
      &host, source, dest, d.left, d.top, d.right, d.bottom, s.left, s.top, s.right, s.bottom));
}

std::unique_ptr<ScaledResample> Whole(TestHost& host, const PixWorld& source,
                                      const PixWorld& dest) {
  return Make(host, source, dest, {0, 0, dest.Width(), dest.Height()},
              {0.0f, 0.0f, float(source.Width()), float(source.Height())});
}

// One axis laid out plainly: starts by repeated addition, first and last
// source pixel by truncating division, a window ending on the far edge
// moved to end there.
struct Axis {
  std::vector<int32_t> start, first, last;
  int32_t span;
  Axis(float from, float to, int32_t count, int32_t size) {
    const double step = (double(to) - double(from)) / count;
    span = TruncToInt32(256.0 * step);
    double x = from;
    for (int32_t i = 0; i < count; ++i, x += step) {
      int32_t s = TruncToInt32(256.0 * x);
      const int32_t l = (span + s) / 256;
      if (l == size) s = size * 256 - span;
      start.push_back(s);
      first.push_back(s / 256);
      last.push_back(l);
    }
  }
};

// The rule written out for windows inside the source: each row's segment
// (first column weighted 256 - fraction, whole columns 256, the last by its
// fraction when that is not 0, or the span for a window inside one column),
// rows alike with the row sums scaled >> 8, then ScalePixel.
std::vector<Pix32> PlainScaled(const PixWorld& source, const SourceRect& s, int32_t cols,
                               int32_t rows) {
  const Axis across(s.left, s.right, cols, source.Width());
  const Axis down(s.top, s.bottom, rows, source.Height());
  auto segment = [&](int32_t r, int32_t i) {
    UPix128 sum;
    const Pix32* p = source.RowAddress(r);
    const int32_t x = across.start[size_t(i)], e = x + across.span;
    const int32_t c0 = across.first[size_t(i)], c1 = across.last[size_t(i)];
    auto add = [&](int32_t c, uint64_t w) {
      sum.c[0] += p[c].blue * w;
      sum.c[1] += p[c].green * w;
      sum.c[2] += p[c].red * w;
      sum.c[3] += p[c].alpha * w;
    };
    if (c0 == c1) {
      add(c0, uint64_t(across.span));
    } else {
      add(c0, uint64_t(256 - (x & 255)));
      for (int32_t c = c0 + 1; c < c1; ++c) add(c, 256);
      if ((e & 255) != 0) add(c1, uint64_t(e & 255));
    }
    return sum;
  };
  std::vector<Pix32> out;
  for (int32_t j = 0; j < rows; ++j) {
    const int32_t y = down.start[size_t(j)], e = y + down.span;
    const int32_t r0 = down.first[size_t(j)], r1 = down.last[size_t(j)];
    for (int32_t i = 0; i < cols; ++i) {
      UPix128 sum;
      auto addRow = [&](int32_t r, uint64_t w) {
        const UPix128 t = segment(r, i);
        for (int k = 0; k < 4; ++k) sum.c[k] += (t.c[k] * w) >> 8;
      };
      if (r0 == r1) {
        addRow(r0, uint64_t(down.span));
      } else {
        addRow(r0, uint64_t(256 - (y & 255)));
        for (int32_t r = r0 + 1; r < r1; ++r) addRow(r, 256);
        if ((e & 255) != 0) addRow(r1, uint64_t(e & 255));
      }
      out.push_back(ScalePixel(sum, uint64_t(down.span) * uint64_t(across.span)));
    }
  }
  return out;
}

}  // namespace

TEST(ScaledResample, AveragesTheWindow) {
  // 4 -> 2 across: windows of 512. [0, 100] -> (100 x 256 << 8) /
  // ((131072 x 255) >> 8) = 50; [200, 255] -> 228; opaque stays 255.
  TestHost host;
  std::unique_ptr<PixWorld> source(MakeUniform(4, 1, Pix32(255, 0, 0, 0)));
  const uint8_t blue[4] = {0, 100, 200, 255};
  for (int32_t c = 0; c < 4; ++c) source->RowAddress(0)[c].blue = blue[c];
  std::unique_ptr<PixWorld> dest(MakeUniform(2, 1, kSentinel));
  auto s = Whole(host, *source, *dest);
  ASSERT_TRUE(s->valid);
  EXPECT_EQ(s->spanX, 512);
  EXPECT_EQ(s->spanY, 256);
  EXPECT_EQ(s->area, 131072);
  s->ResampleInside();
  EXPECT_EQ(dest->RowAddress(0)[0], Pix32(255, 0, 0, 50));
  EXPECT_EQ(dest->RowAddress(0)[1], Pix32(255, 0, 0, 228));
}

TEST(ScaledResample, SameSizeCopies) {
  TestHost host;
  std::unique_ptr<PixWorld> source(MakeSource(37, 23, 1));
  std::unique_ptr<PixWorld> dest(MakeUniform(37, 23, kSentinel));
  auto s = Whole(host, *source, *dest);
  // right and bottom at the destination's size: no correction.
  EXPECT_EQ(s->firstColumn, 0);
  EXPECT_EQ(s->lastColumn, 36);
  EXPECT_EQ(s->lastRow, 22);
  EXPECT_EQ(s->srcRight, 37.0f);
  EXPECT_EQ(s->srcBottom, 23.0f);
  s->ResampleInside();
  EXPECT_EQ(Pixels(*dest), Pixels(*source));
}

TEST(ScaledResample, WindowEndingOnTheFarEdgeMovesLeft) {
  // Source columns 0.5 .. 3.5 of a 3-wide source over 3 columns: the last
  // window [640, 896) ends on column 3 = the width, so it keeps its width
  // and moves to [512, 768): exactly source column 2.
  TestHost host;
  std::unique_ptr<PixWorld> source(MakeSource(3, 1, 2));
  std::unique_ptr<PixWorld> dest(MakeUniform(3, 1, kSentinel));
  auto s = Make(host, *source, *dest, {0, 0, 3, 1}, {0.5f, 0.0f, 3.5f, 1.0f});
  EXPECT_EQ(s->spanX, 256);
  EXPECT_EQ(s->colStart[0], 128);
  EXPECT_EQ(s->colStart[1], 384);
  EXPECT_EQ(s->colStart[2], 512);
  EXPECT_EQ(s->colFirst[2], 2);
  EXPECT_EQ(s->colLast[2], 3);
  EXPECT_EQ(s->colLast[1], 2);
  s->ResampleInside();
  EXPECT_EQ(dest->RowAddress(0)[2], source->RowAddress(0)[2]);
  EXPECT_EQ(PlainScaled(*source, {0.5f, 0.0f, 3.5f, 1.0f}, 3, 1), Pixels(*dest));
}

TEST(ScaledResample, ZeroSourceWidthGivesTransparentBlack) {
  TestHost host;
  std::unique_ptr<PixWorld> source(MakeSource(8, 8, 3));
  for (const SourceRect& r :
       {SourceRect{2.0f, 1.0f, 2.0f, 7.0f}, SourceRect{1.0f, 3.0f, 7.0f, 3.0f},
        SourceRect{0.0f, 0.0f, 0.0f, 0.0f}}) {
    std::unique_ptr<PixWorld> dest(MakeUniform(5, 4, kSentinel));
    auto s = Make(host, *source, *dest, {0, 0, 5, 4}, r);
    ASSERT_TRUE(s->valid);
    EXPECT_TRUE(s->hasArea);
    s->ResampleInside();
    for (const Pix32& p : Pixels(*dest)) ASSERT_EQ(p, Pix32(0, 0, 0, 0));
  }
}

TEST(ScaledResample, NegativeOrUndefinedSourceSizeDrawsNothing) {
  TestHost host;
  std::unique_ptr<PixWorld> source(MakeSource(8, 8, 4));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const SourceRect& r :
       {SourceRect{3.0f, 0.0f, 2.0f, 8.0f}, SourceRect{0.0f, 5.0f, 8.0f, 4.9f},
        SourceRect{nan, 0.0f, 8.0f, 8.0f}, SourceRect{0.0f, 0.0f, 8.0f, nan}}) {
    std::unique_ptr<PixWorld> dest(MakeUniform(5, 4, kSentinel));
    auto s = Make(host, *source, *dest, {0, 0, 5, 4}, r);
    EXPECT_TRUE(s->valid);
    EXPECT_FALSE(s->hasArea);
    s->ResampleInside();
    s->ResampleInsideLine(0, dest->RowAddress(0));
    EXPECT_EQ(DrawnRows(*dest), 0);
  }
  // An empty destination rectangle draws nothing either.
  std::unique_ptr<PixWorld> dest(MakeUniform(5, 4, kSentinel));
  auto s = Make(host, *source, *dest, {7, 0, 9, 4}, {0.0f, 0.0f, 8.0f, 8.0f});
  EXPECT_FALSE(s->hasArea);
  s->ResampleInside();
  EXPECT_EQ(DrawnRows(*dest), 0);
}

TEST(ScaledResample, ClippedDestinationEdgesTakeTheirShare) {
  // A 40 x 20 rectangle at (-10, -5) on a 20 x 10 destination, from the
  // whole 40 x 20 source: 10 columns and 5 rows are clipped on each side,
  // and the source rectangle loses 10 x 40 / 40 and 5 x 20 / 20 at each.
  TestHost host;
  std::unique_ptr<PixWorld> source(MakeSource(40, 20, 5));
  std::unique_ptr<PixWorld> dest(MakeUniform(20, 10, kSentinel));
  auto s = Make(host, *source, *dest, {-10, -5, 30, 15}, {0.0f, 0.0f, 40.0f, 20.0f});
  EXPECT_EQ(s->firstColumn, 0);
  EXPECT_EQ(s->lastColumn, 19);
  EXPECT_EQ(s->cols, 20);
  EXPECT_EQ(s->rows, 10);
  EXPECT_EQ(s->srcLeft, 10.0f);
  EXPECT_EQ(s->srcRight, 30.0f);
  EXPECT_EQ(s->srcTop, 5.0f);
  EXPECT_EQ(s->srcBottom, 15.0f);
  s->ResampleInside();
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x)
      ASSERT_EQ(dest->RowAddress(y)[x], source->RowAddress(y + 5)[x + 10]) << x << "," << y;
}

TEST(ScaledResample, RectangleInsideTheDestination) {
  // Columns 3 .. 8 and rows 2 .. 6 (the last column and row are the right
  // and bottom given, clipped to the destination).
  TestHost host;
  std::unique_ptr<PixWorld> source(MakeSource(13, 7, 6));
  std::unique_ptr<PixWorld> dest(MakeUniform(20, 10, kSentinel));
  const SourceRect r{1.25f, 0.5f, 12.0f, 6.75f};
  auto s = Make(host, *source, *dest, {3, 2, 8, 6}, r);
  EXPECT_EQ(s->cols, 6);
  EXPECT_EQ(s->rows, 5);
  s->ResampleInside();
  const std::vector<Pix32> plain = PlainScaled(*source, r, 6, 5);
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 20; ++x) {
      const bool inside = x >= 3 && x <= 8 && y >= 2 && y <= 6;
      ASSERT_EQ(dest->RowAddress(y)[x],
                inside ? plain[size_t(y - 2) * 6 + size_t(x - 3)] : kSentinel)
          << x << "," << y;
    }
  }
}

TEST(ScaledResample, MatchesThePlainRule) {
  // Rectangles inside the source, enlarged and reduced by various factors,
  // with fractional edges; the tables and every pixel against the rule.
  TestHost host;
  Lcg g(77);
  for (int32_t n = 0; n < 60; ++n) {
    const int16_t sw = int16_t(g.Range(1, 60)), sh = int16_t(g.Range(1, 40));
    std::unique_ptr<PixWorld> source(MakeSource(sw, sh, uint32_t(n + 100)));
    const int16_t dw = int16_t(g.Range(1, 70)), dh = int16_t(g.Range(1, 50));
    const float l = float(g.Range(0, sw * 64)) / 256.0f, t = float(g.Range(0, sh * 64)) / 256.0f;
    const float r =
        n % 3 == 0 ? float(sw) : l + float(g.Range(0, int32_t((sw - l) * 256))) / 256.0f;
    const float b =
        n % 3 == 0 ? float(sh) : t + float(g.Range(0, int32_t((sh - t) * 256))) / 256.0f;
    std::unique_ptr<PixWorld> dest(MakeUniform(dw, dh, kSentinel));
    auto s = Make(host, *source, *dest, {0, 0, dw, dh}, {l, t, r, b});
    ASSERT_TRUE(s->valid);
    const Axis across(l, r, dw, sw), down(t, b, dh, sh);
    EXPECT_EQ(s->spanX, across.span);
    EXPECT_EQ(s->spanY, down.span);
    for (int32_t i = 0; i < dw; ++i) {
      ASSERT_EQ(s->colStart[i], across.start[size_t(i)]) << n;
      ASSERT_EQ(s->colFirst[i], across.first[size_t(i)]) << n;
      ASSERT_EQ(s->colLast[i], across.last[size_t(i)]) << n;
    }
    for (int32_t j = 0; j < dh; ++j) {
      ASSERT_EQ(s->rowStart[j], down.start[size_t(j)]) << n;
      ASSERT_EQ(s->rowFirst[j], down.first[size_t(j)]) << n;
      ASSERT_EQ(s->rowLast[j], down.last[size_t(j)]) << n;
    }
    s->ResampleInside();
    ASSERT_EQ(Pixels(*dest), PlainScaled(*source, {l, t, r, b}, dw, dh))
        << n << ": " << sw << "x" << sh << " [" << l << "," << t << "," << r << "," << b << "] -> "
        << dw << "x" << dh;
  }
}

TEST(ScaledResample, OutsideTheSourceCountsAsTransparent) {
  // Nothing past the source is read (the source lies against inaccessible
  // pages); what a window covers outside adds nothing, so it fades toward
  // transparent black.
  TestHost host;
  for (GuardedBlock::Flush flush : {GuardedBlock::kFlushEnd, GuardedBlock::kFlushStart}) {
    GuardedBlock block(2 * 4, flush);
    PixWorld source(2, 1, 8, block.Data());
    source.RowAddress(0)[0] = Pix32(200, 200, 200, 200);
    source.RowAddress(0)[1] = Pix32(100, 100, 100, 100);
    // A window wholly left of the source, one on each column.
    std::unique_ptr<PixWorld> dest(MakeUniform(3, 1, kSentinel));
    auto s = Make(host, source, *dest, {0, 0, 3, 1}, {-1.0f, 0.0f, 2.0f, 1.0f});
    s->ResampleInside();
    EXPECT_EQ(dest->RowAddress(0)[0], Pix32::Transparent);
    EXPECT_EQ(dest->RowAddress(0)[1], Pix32(200, 200, 200, 200));
    EXPECT_EQ(dest->RowAddress(0)[2], Pix32(100, 100, 100, 100));
    // Half a window left of the source: 200 x 128 x 256 / 65280 = 100.
    std::unique_ptr<PixWorld> half(MakeUniform(1, 1, kSentinel));
    auto h = Make(host, source, *half, {0, 0, 1, 1}, {-0.5f, 0.0f, 0.5f, 1.0f});
    h->ResampleInside();
    EXPECT_EQ(half->RowAddress(0)[0], Pix32(100, 100, 100, 100));
    // Far past the right and the bottom edges, and up to four source
    // widths either way, over several rows.
    for (float l = -8.0f; l <= 8.0f; l += 0.75f) {
      for (float t = -3.0f; t <= 3.0f; t += 1.25f) {
        std::unique_ptr<PixWorld> out(MakeUniform(4, 3, kSentinel));
        auto w = Make(host, source, *out, {0, 0, 4, 3}, {l, t, l + 2.5f, t + 1.5f});
        w->ResampleInside();
        EXPECT_EQ(DrawnRows(*out), 3);
      }
    }
  }
}

TEST(ScaledResample, LargeWindowsDoNotOverflow) {
  // 2000 x 1000 opaque white pixels into one: the sums reach 255 x 2^16 x
  // 2 x 10^6, far past 32 bits.
  TestHost host;
  std::unique_ptr<PixWorld> source(MakeUniform(2000, 1000, Pix32::White));
  std::unique_ptr<PixWorld> dest(MakeUniform(3, 2, kSentinel));
  auto one = Make(host, *source, *dest, {0, 0, 0, 0}, {0.0f, 0.0f, 2000.0f, 1000.0f});
  EXPECT_EQ(one->area, int64_t(2000 * 256) * (1000 * 256));
  one->ResampleInside();
  EXPECT_EQ(dest->RowAddress(0)[0], Pix32::White);
  EXPECT_EQ(dest->RowAddress(0)[1], kSentinel);
  auto all = Whole(host, *source, *dest);
  all->ResampleInside();
  for (const Pix32& p : Pixels(*dest)) EXPECT_EQ(p, Pix32::White);
}

TEST(ScaledResample, PoolBandsGiveTheSameBytes) {
  std::unique_ptr<PixWorld> source(MakeSource(90, 70, 7));
  const struct {
    DestRect d;
    SourceRect s;
  } cases[] = {{{0, 0, 131, 97}, {0.0f, 0.0f, 90.0f, 70.0f}},
               {{-7, 3, 140, 90}, {2.5f, 1.25f, 88.0f, 61.0f}},
               {{0, 0, 131, 97}, {10.0f, 4.0f, 30.0f, 14.0f}}};
  for (const auto& c : cases) {
    std::vector<Pix32> reference;
    for (int32_t workers : {0, 1, 2, 4}) {
      TestHost host;
      host.SetWorkers(workers);
      std::unique_ptr<PixWorld> dest(MakeUniform(131, 97, kSentinel));
      auto s = Make(host, *source, *dest, c.d, c.s);
      s->ResampleInside();
      if (workers == 0) {
        reference = Pixels(*dest);
      } else {
        EXPECT_EQ(Pixels(*dest), reference) << workers;
      }
    }
  }
}

TEST(ScaledResample, StopBeforeRow64LeavesTheLaterRows) {
  std::unique_ptr<PixWorld> source(MakeSource(30, 50, 8));
  ExpectStops({{0, 0, 0, 1},
               {0, 65, 64, 66},
               {0, -1, 150, 153},
               {2, 0, 0, 1},
               {2, 1, 64, 2},
               {4, -1, 150, 3}},
              40, 150, [&](TestHost& host, const PixWorld& dest) {
                Whole(host, *source, dest)->ResampleInside();
              });
}

TEST(ScaledResample, RefusedTablesLeaveItInvalid) {
  // The six tables.
  std::unique_ptr<PixWorld> source(MakeSource(10, 10, 9));
  std::unique_ptr<PixWorld> dest(MakeUniform(12, 11, kSentinel));
  EXPECT_EQ(CountRefusals(
                *dest, [&](TestHost& host) { return Whole(host, *source, *dest); },
                [&](ScaledResample& s) {
                  s.ResampleInside();
                  s.ResampleInsideLine(0, dest->RowAddress(0));
                }),
            6);
}

TEST(ScaledResample, LanesMatchThePlainSums) {
  // Windows of one or two rows and columns go through lanes, a window of
  // exactly one source pixel is copied; both against the plain sums over
  // magnifications 4 to below 0.5, whole and fractional edges, rectangles
  // reaching past every edge of the source and clipped destinations.
  TestHost host;
  std::unique_ptr<PixWorld> source(MakeSource(37, 29, 12));
  Lcg g(2024);
  for (int32_t n = 0; n < 400; ++n) {
    const int16_t dw = int16_t(g.Range(1, 75)), dh = int16_t(g.Range(1, 41));
    const float scales[] = {4.0f, 1.0f, 2.0f, 1.3f, 0.9f, 0.6f, 0.45f, 3.0f};
    const float scale = scales[n % 8];
    float l = n % 5 == 0 ? 0.0f : float(g.Range(-40 * 64, 37 * 256)) / 256.0f;
    float t = n % 5 == 0 ? 0.0f : float(g.Range(-30 * 64, 29 * 256)) / 256.0f;
    if (n % 7 == 1) {
      l = float(g.Range(-3, 36));  // whole pixels
      t = float(g.Range(-3, 28));
    }
    const SourceRect s{l, t, l + float(dw) / scale, t + float(dh) / scale};
    DestRect d{0, 0, dw, dh};
    if (n % 4 == 3) d = DestRect{-g.Range(0, 9), -g.Range(0, 9), dw + g.Range(0, 9), dh + g.Range(0, 9)};
    std::unique_ptr<PixWorld> lanes(MakeUniform(dw, dh, kSentinel));
    std::unique_ptr<PixWorld> plain(MakeUniform(dw, dh, kSentinel));
    auto a = Make(host, *source, *lanes, d, s);
    auto b = [&] {
      const StLaneForm plainSums(LaneForm::kPlain);
      return Make(host, *source, *plain, d, s);
    }();
    ASSERT_TRUE(a->valid && b->valid);
    ASSERT_EQ(b->form, LaneForm::kPlain);
    a->ResampleInside();
    b->ResampleInside();
    ASSERT_EQ(Pixels(*lanes), Pixels(*plain))
        << n << ": [" << s.left << "," << s.top << "," << s.right << "," << s.bottom << "] -> " << dw
        << "x" << dh;
  }
  // Magnification 1 on whole pixels copies the source, every value as it is.
  std::unique_ptr<PixWorld> copy(MakeUniform(37, 29, kSentinel));
  Whole(host, *source, *copy)->ResampleInside();
  EXPECT_EQ(Pixels(*copy), Pixels(*source));
}
