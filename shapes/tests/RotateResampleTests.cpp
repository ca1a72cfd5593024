#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "GuardedMemory.h"
#include "PixelAreaTestSupport.h"
#include "ResamplerTestSupport.h"
#include "RotateResample.h"
#include "SafeConvert.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

using namespace PixelAreaTest;
using namespace ResamplerTest;

namespace {

struct Turn {
  float angle, offsetX, offsetY, scale, centreX, centreY;
};

std::unique_ptr<RotateResample> Make(TestHost& host, const PixWorld& source, const PixWorld& dest,
                                     const Turn& t, bool interpolate, bool bordered = false) {
  return std::unique_ptr<RotateResample>(
      new RotateResample(&host, source, dest, t.angle, t.offsetX, t.offsetY, t.scale, t.centreX,
                         t.centreY, bordered, interpolate, kRenderFrames));
}

// The sample position of destination pixel (x, y), computed plainly from the
// terms in double precision as the rule states them: no table, no integer
// shortcut for the vertical division.
Fixed24Point PlainPosition(const Turn& t, int32_t x, int32_t y) {
  const float a = t.angle * 0.017453292f;
  const float c = float(std::cos(double(a))), s = float(std::sin(double(a)));
  const float cK = c * t.scale, sK = s * t.scale;
  const double tx = double(x) - double(t.centreX) + double(t.offsetX);
  const double ty = double(y) - double(t.centreY) + double(t.offsetY);
  const int64_t colCos = TruncToInt32(double(c) * tx * 256.0);
  const int64_t colSin = TruncToInt32(double(s) * tx * 256.0);
  const int64_t rowCos = TruncToInt32(ty * double(cK) * 256.0);
  const int64_t rowSin = TruncToInt32(ty * double(sK) * 256.0);
  const int64_t centreY24 =
      TruncToInt32(double(TruncToInt32(256.0 * double(t.centreY))) * double(t.scale));
  const int64_t centreX24 = TruncToInt32(256.0 * double(t.centreX));
  const int32_t v = TruncToInt32(double(centreY24 + rowCos - colSin) / double(t.scale));
  const int32_t h = int32_t(centreX24 + rowSin + colCos);
  return Fixed24Point{v, h};
}

// Nearest: (h / 256, v / 256) truncated toward zero, transparent outside.
Pix32 PlainNearest(const PixWorld& source, Fixed24Point p) {
  const int32_t r = p.v / 256, c = p.h / 256;
  if (r < 0 || r >= source.Height() || c < 0 || c >= source.Width()) return Pix32::Transparent;
  return source.RowAddress(r)[c];
}

void ExpectPlain(const PixWorld& source, const PixWorld& dest, const Turn& t, bool interpolate) {
  FilterUtil sampler(source, source.Height(), source.Width(), 0, kFilterBilinear);
  for (int32_t y = 0; y < dest.Height(); ++y) {
    for (int32_t x = 0; x < dest.Width(); ++x) {
      const Fixed24Point p = PlainPosition(t, x, y);
      Pix32 want;
      if (interpolate) {
        sampler.LinearInterp(p, &want);
      } else {
        want = PlainNearest(source, p);
      }
      ASSERT_EQ(dest.RowAddress(y)[x], want)
          << "angle " << t.angle << " scale " << t.scale << " at " << x << "," << y;
    }
  }
}

}  // namespace

TEST(RotateResample, NoTurnCopies) {
  TestHost host;
  std::unique_ptr<PixWorld> source(MakeSource(23, 17, 1));
  for (bool interpolate : {false, true}) {
    for (float centre : {0.0f, 11.5f, -40.0f}) {
      std::unique_ptr<PixWorld> dest(MakeUniform(23, 17, kSentinel));
      auto r = Make(host, *source, *dest, {0, 0, 0, 1.0f, centre, centre}, interpolate);
      ASSERT_TRUE(r->valid);
      r->Resample();
      EXPECT_EQ(Pixels(*dest), Pixels(*source)) << interpolate << " " << centre;
    }
  }
}

TEST(RotateResample, NearestEdges) {
  // No turn, centre 0: destination column x reads the source at
  // h = trunc((x + offsetX) x 256), column h / 256 toward zero.
  TestHost host;
  std::unique_ptr<PixWorld> source(MakeSource(4, 3, 2));
  const struct {
    float offset;
    int32_t column0;  // the column destination column 0 shows; -1 transparent
    int32_t column4;  // and destination column 4
  } cases[] = {
      {-0.5f, 0, 3},                         // -128: between -1 and 0 pixel, column 0
      {-255.0f / 256, 0, 3},                 // -255 still column 0
      {-1.0f, -1, 3},                        // -256: one pixel left, transparent
      {-1.5f, -1, 2},        {0.0f, 0, -1},  // 4 x 256: at the width, transparent
      {-0.01f, 0, 3},                        // just inside the last column
      {-4.0f, -1, 0},
  };
  for (const auto& c : cases) {
    std::unique_ptr<PixWorld> dest(MakeUniform(5, 3, kSentinel));
    auto r = Make(host, *source, *dest, {0, c.offset, 0, 1.0f, 0, 0}, false);
    r->Resample();
    for (int32_t y = 0; y < 3; ++y) {
      const Pix32 want0 = c.column0 < 0 ? Pix32::Transparent : source->RowAddress(y)[c.column0];
      const Pix32 want4 = c.column4 < 0 ? Pix32::Transparent : source->RowAddress(y)[c.column4];
      EXPECT_EQ(dest->RowAddress(y)[0], want0) << c.offset;
      EXPECT_EQ(dest->RowAddress(y)[4], want4) << c.offset;
    }
  }
  // Rows alike: offset -1 row leaves destination row 0 transparent, -0.5
  // shows source row 0 there; the row below the last is transparent.
  const struct {
    float offset;
    int32_t row0, row3;  // the source rows destination rows 0 and 3 show
  } rows[] = {{-1.0f, -1, 2}, {-0.5f, 0, 2}, {0.0f, 0, -1}};
  for (const auto& c : rows) {
    std::unique_ptr<PixWorld> dest(MakeUniform(4, 4, kSentinel));
    auto r = Make(host, *source, *dest, {0, 0, c.offset, 1.0f, 0, 0}, false);
    r->Resample();
    for (int32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(dest->RowAddress(0)[x],
                c.row0 < 0 ? Pix32::Transparent : source->RowAddress(c.row0)[x]);
      EXPECT_EQ(dest->RowAddress(3)[x],
                c.row3 < 0 ? Pix32::Transparent : source->RowAddress(c.row3)[x]);
    }
  }
}

TEST(RotateResample, QuarterTurns) {
  TestHost host;
  std::unique_ptr<PixWorld> source(MakeSource(9, 5, 3));
  auto at = [&](int32_t row, int32_t col) {
    return row < 0 || row >= 5 || col < 0 || col >= 9 ? Pix32::Transparent
                                                      : source->RowAddress(row)[col];
  };
  // 90 degrees about (2, 2): h = 2 + (y - 2), v = 2 - (x - 2), so
  // destination (x, y) shows source row 4 - x, column y.
  {
    std::unique_ptr<PixWorld> dest(MakeUniform(5, 9, kSentinel));
    auto r = Make(host, *source, *dest, {90.0f, 0, 0, 1.0f, 2.0f, 2.0f}, false);
    r->Resample();
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 5; ++x)
        ASSERT_EQ(dest->RowAddress(y)[x], at(4 - x, y)) << x << "," << y;
  }
  // The same with fields (vertical scale 2): h = 512 + (y - 2) x 512 and
  // v = (1024 - (x - 2) x 256) / 2: columns -2, 0, 2, 4, 6 down the rows,
  // rows 3, 2, 2, 1, 1 across.
  {
    std::unique_ptr<PixWorld> dest(MakeUniform(5, 5, kSentinel));
    auto r = Make(host, *source, *dest, {90.0f, 0, 0, 2.0f, 2.0f, 2.0f}, false);
    r->Resample();
    const int32_t rowOf[5] = {3, 2, 2, 1, 1};
    const int32_t colOf[5] = {-2, 0, 2, 4, 6};
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 5; ++x)
        ASSERT_EQ(dest->RowAddress(y)[x], at(rowOf[x], colOf[y])) << x << "," << y;
  }
}

TEST(RotateResample, MatchesThePlainRule) {
  // Every pixel against the positions worked out in double precision (the
  // integer forms for the scales 1 and 2 against the division), nearest and
  // interpolated, on a top-down source and a bottom-up destination.
  TestHost host;
  std::vector<Pix32> memory(size_t(31) * 22);
  PixWorld source(31, 22, 31 * 4, memory.data());
  Lcg g(9);
  for (Pix32& p : memory) p = Pix32::FromValue(g.Next() * 2654435761u);
  const Turn turns[] = {
      {30.0f, 0, 0, 1.0f, 15.5f, 11.0f},        {-137.25f, 3.3f, -2.7f, 1.0f, 10.0f, 20.0f},
      {30.0f, 0.5f, 0.25f, 2.0f, 15.5f, 11.0f}, {212.0f, -1.0f, 4.0f, 2.0f, 0.0f, 0.0f},
      {45.0f, 0, 0, 1.5f, 15.0f, 11.0f},        {-10.0f, 2.0f, 1.0f, 0.7f, 3.0f, 30.0f},
      {359.9f, 0, 0, 1.0f, 15.5f, 11.0f},       {1e-3f, -0.5f, -0.5f, 2.0f, 7.0f, 7.0f},
  };
  for (const Turn& t : turns) {
    for (bool interpolate : {false, true}) {
      std::unique_ptr<PixWorld> dest(MakeUniform(40, 27, kSentinel));
      auto r = Make(host, source, *dest, t, interpolate);
      ASSERT_TRUE(r->valid);
      r->Resample();
      ExpectPlain(source, *dest, t, interpolate);
    }
  }
}

TEST(RotateResample, InterpolatingInsideAndAtTheEdge) {
  TestHost host;
  std::unique_ptr<PixWorld> source(MakeUniform(6, 4, Pix32(255, 40, 80, 120)));
  // Half a pixel left: column 0 reads h = -128, half outside: the colour
  // holds and the alpha halves, (0 x 128 + 255 x 128) >> 8 = 127.
  std::unique_ptr<PixWorld> dest(MakeUniform(8, 4, kSentinel));
  auto r = Make(host, *source, *dest, {0, -0.5f, 0, 1.0f, 0, 0}, true);
  r->Resample();
  EXPECT_EQ(dest->RowAddress(1)[0], Pix32(127, 40, 80, 120));
  EXPECT_EQ(dest->RowAddress(1)[3], Pix32(255, 40, 80, 120));
  // Column 6 reads h = 5.5 x 256: half of the last column.
  EXPECT_EQ(dest->RowAddress(1)[6], Pix32(127, 40, 80, 120));
  // Column 7 reads 6.5 pixels: more than a pixel out, transparent.
  EXPECT_EQ(dest->RowAddress(1)[7], Pix32::Transparent);
  // Inside, the bilinear mix of the 2 x 2 block.
  std::unique_ptr<PixWorld> noisy(MakeSource(6, 4, 5));
  std::unique_ptr<PixWorld> out(MakeUniform(4, 2, kSentinel));
  auto q = Make(host, *noisy, *out, {0, 0.25f, 0.75f, 1.0f, 0, 0}, true);
  q->Resample();
  FilterUtil sampler(*noisy, 4, 6, 0, kFilterBilinear);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      Pix32 want;
      sampler.LinearInterpInsidePixel(x * 256 + 64, y * 256 + 192, &want);
      EXPECT_EQ(out->RowAddress(y)[x], want);
    }
  }
}

TEST(RotateResample, ReadsNothingOutsideTheSource) {
  // Sources between inaccessible pages, flush at either end (one row, one
  // column and a block); turned so the destination sweeps well past every
  // edge.
  TestHost host;
  const struct { int16_t w, h; } shapes[] = {{1, 1}, {7, 1}, {1, 7}, {9, 6}};
  for (GuardedBlock::Flush flush : {GuardedBlock::kFlushEnd, GuardedBlock::kFlushStart}) {
    for (const auto& s : shapes) {
      GuardedBlock block(size_t(s.w) * size_t(s.h) * 4, flush);
      PixWorld source(s.w, s.h, int16_t(s.w * 4), block.Data());
      Lcg g(uint32_t(s.w * 31 + s.h));
      for (int32_t y = 0; y < s.h; ++y)
        for (int32_t x = 0; x < s.w; ++x) source.RowAddress(y)[x] = Pix32::FromValue(g.Next());
      for (float angle : {0.0f, 17.0f, 90.0f, 180.0f, 251.0f}) {
        for (bool interpolate : {false, true}) {
          const Turn t{angle, 0.3f, -0.6f, angle == 17.0f ? 2.0f : 1.0f, s.w * 0.5f, s.h * 0.5f};
          std::unique_ptr<PixWorld> dest(
              MakeUniform(int16_t(s.w + 6), int16_t(s.h + 6), kSentinel));
          auto r = Make(host, source, *dest,
                        {t.angle, t.offsetX - 3, t.offsetY - 3, t.scale, t.centreX, t.centreY},
                        interpolate);
          r->Resample();
          ExpectPlain(source, *dest,
                      {t.angle, t.offsetX - 3, t.offsetY - 3, t.scale, t.centreX, t.centreY},
                      interpolate);
        }
      }
    }
  }
}

TEST(RotateResample, BorderedWritesNothing) {
  TestHost host;
  std::unique_ptr<PixWorld> source(MakeSource(8, 8, 6));
  std::unique_ptr<PixWorld> dest(MakeUniform(8, 8, kSentinel));
  auto r = Make(host, *source, *dest, {10.0f, 0, 0, 1.0f, 4, 4}, true, true);
  ASSERT_TRUE(r->valid);
  r->Resample();
  r->ResampleLine(3, dest->RowAddress(3));
  EXPECT_EQ(DrawnRows(*dest), 0);
}

TEST(RotateResample, PoolBandsGiveTheSameBytes) {
  std::unique_ptr<PixWorld> source(MakeSource(120, 90, 7));
  for (bool interpolate : {false, true}) {
    std::vector<Pix32> reference;
    for (int32_t workers : {0, 1, 2, 4}) {
      TestHost host;
      host.SetWorkers(workers);
      std::unique_ptr<PixWorld> dest(MakeUniform(133, 97, kSentinel));
      auto r = Make(host, *source, *dest, {-23.0f, 1.25f, -0.5f, 2.0f, 60.0f, 45.0f}, interpolate);
      r->Resample();
      if (workers == 0) {
        reference = Pixels(*dest);
        ExpectPlain(*source, *dest, {-23.0f, 1.25f, -0.5f, 2.0f, 60.0f, 45.0f}, interpolate);
      } else {
        EXPECT_EQ(Pixels(*dest), reference) << workers;
      }
    }
  }
}

TEST(RotateResample, StopBeforeRow64LeavesTheLaterRows) {
  std::unique_ptr<PixWorld> source(MakeSource(40, 200, 8));
  ExpectStops(
      {
          // On this thread: before row 0, after each row, before row 64.
          {0, 0, 0, 1},
          {0, 65, 64, 66},
          {0, 130, 128, 131},
          {0, -1, 200, 204},
          // With a pool only before rows 0, 64, 128 and 192.
          {2, 0, 0, 1},
          {2, 1, 64, 2},
          {4, 2, 128, 3},
          {1, -1, 200, 4},
      },
      40, 200, [&](TestHost& host, const PixWorld& dest) {
        Make(host, *source, dest, {0, 0, 0, 1.0f, 0, 0}, true)->Resample();
      });
}

TEST(RotateResample, RefusedTablesLeaveItInvalid) {
  // The sampler's row table and the four tables.
  std::unique_ptr<PixWorld> source(MakeSource(10, 10, 9));
  std::unique_ptr<PixWorld> dest(MakeUniform(12, 11, kSentinel));
  for (bool interpolate : {false, true}) {
    EXPECT_EQ(CountRefusals(
                  *dest,
                  [&](TestHost& host) {
                    return Make(host, *source, *dest, {5.0f, 0, 0, 1.0f, 5, 5}, interpolate);
                  },
                  [&](RotateResample& r) {
                    r.Resample();
                    r.ResampleLine(0, dest->RowAddress(0));
                  }),
              5);
  }
}
