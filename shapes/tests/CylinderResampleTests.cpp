#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "CylinderSupport.h"
#include "ShapeComposite.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace {

const Pix32 kFill(255, 10, 200, 30);

// A 240 x 160 cylinder face over a painted texture, its map built and its
// destination filled with kFill.
struct ResampleRig {
  ResampleRig(TestHost* host, float tumble, uint8_t composite, uint8_t best = 1,
              float spin = 0.0f, float diffuse = 0.0f)
      : source(ShortRect{0, 0, 160, 240}),
        destination(ShortRect{0, 0, 160, 240}),
        sampler(source, 160, 240, 0, best ? kFilterArea : kFilterBilinear) {
    BenchSupport::PaintPicture(source);
    Fill(kFill);
    ShortPoint centre;
    centre.v = 80;
    centre.h = 120;
    support.reset(new CylinderSupport(
        host, &sampler, centre, best, source, destination, kWrapNone, tumble, spin, 0.5f, 0.8f,
        0.0f, 1.0f, 0, kRenderFront, 0.0f, 60.0f, diffuse, diffuse, Pix32::White, 300.0f, 200.0f,
        400.0f, 8.0f, kSpecularAdd, 1, 0.0f, 0.0f, best ? kFilterArea : kFilterBilinear, 0.0f,
        0.0f, 240.0f, 160.0f, composite, 255, 0.0f));
    CylinderSupport& c = *support;
    c.MakeFixedCylinderGeometry(false);
    c.MakeCylinderLight();
    if (c.tumbleAngle != 0.0f) c.MakeTumbleCylinderMapEdges();
    CylinderGeometryProcess process(host, support.get());
    process.Process();
    ready = c.valid && process.IsReady();
  }
  void Fill(Pix32 p) {
    for (int32_t y = 0; y < destination.Height(); ++y)
      for (int32_t x = 0; x < destination.Width(); ++x) destination.RowAddress(y)[x] = p;
  }
  bool RowIs(int32_t y, Pix32 p) const {
    for (int32_t x = 0; x < destination.Width(); ++x)
      if (destination.RowAddress(y)[x].Value() != p.Value()) return false;
    return true;
  }
  PixWorld source, destination;
  FilterUtil sampler;
  std::unique_ptr<CylinderSupport> support;
  bool ready = false;
};

}  // namespace

TEST(CylinderResample, UncoveredRowsAreTransparentOrUntouchedWhenCompositing) {
  for (uint8_t composite : {0, 1}) {
    TestHost host;
    ResampleRig rig(&host, 30.0f, composite);
    ASSERT_TRUE(rig.ready);
    rig.support->ResampleFixed(rig.destination);
    int32_t covered = 0, uncovered = 0;
    for (int32_t y = 0; y < 160; ++y) {
      if (rig.support->map->lineValid[y]) {
        covered += rig.RowIs(y, composite ? kFill : Pix32::Transparent) ? 0 : 1;
      } else {
        ++uncovered;
        EXPECT_TRUE(rig.RowIs(y, composite ? kFill : Pix32::Transparent)) << y;
      }
    }
    EXPECT_GT(covered, 20);
    EXPECT_GT(uncovered, 0);
  }
}

TEST(CylinderResample, APointSamplerOfNoQualityWritesTransparentColumns) {
  TestHost host;
  ResampleRig rig(&host, 0.0f, 1, 0);
  ASSERT_TRUE(rig.ready);
  rig.sampler.quality = kFilterArea;
  rig.support->ResampleFixed(rig.destination);
  // Transparent over the fill leaves it: nothing stale is composited.
  for (int32_t y = 0; y < 160; ++y) EXPECT_TRUE(rig.RowIs(y, kFill)) << y;
}

TEST(CylinderResample, CompositingAtFullOpacity) {
  Pix32 dest[3] = {Pix32(255, 10, 20, 30), Pix32(255, 100, 100, 100), Pix32(0, 9, 9, 9)};
  const Pix32 src[3] = {Pix32(255, 200, 150, 50), Pix32(128, 200, 0, 101), Pix32(128, 1, 2, 3)};
  ShapeComposite::Row(src, dest, 0, 3, 255);
  // Opaque replaces.
  EXPECT_EQ(dest[0].Value(), Pix32(255, 200, 150, 50).Value());
  // Half over opaque: d + floor((s - d) x 128 / 256), alpha kept.
  EXPECT_EQ(dest[1].Value(), Pix32(255, 150, 50, 100).Value());
  // Over a transparent pixel the source is taken as it is.
  EXPECT_EQ(dest[2].Value(), Pix32(128, 1, 2, 3).Value());
  // Half opacity of an opaque pixel over a half-transparent one:
  // a = 127, k = (128 x 128) >> 8 = 64, alpha 191, colour (127 s + 64 d) / 191.
  Pix32 d(128, 0, 90, 255);
  const Pix32 s(255, 255, 0, 0);
  ShapeComposite::Row(&s, &d, 0, 1, 128);
  EXPECT_EQ(d.Value(), Pix32(191, 169, 30, 85).Value());
}

TEST(CylinderResample, AStopOnRow64KeepsRowsAboveAndAStopAlreadySetDoesNothing) {
  TestHost host;
  ResampleRig rig(&host, 0.0f, 0);
  ASSERT_TRUE(rig.ready);
  host.SetStopAfter(1);
  const int32_t pollsBefore = host.GetProgressPolls();
  rig.support->ResampleFixed(rig.destination);
  EXPECT_EQ(host.GetProgressPolls() - pollsBefore, 2);
  EXPECT_EQ(rig.support->map->cancelled, 1);
  for (int32_t y = 0; y < 64; ++y) EXPECT_FALSE(rig.RowIs(y, kFill)) << y;
  for (int32_t y = 64; y < 160; ++y) EXPECT_TRUE(rig.RowIs(y, kFill)) << y;

  TestHost quiet;
  ResampleRig stopped(&quiet, 0.0f, 0);
  ASSERT_TRUE(stopped.ready);
  stopped.support->aborted = 1;
  stopped.support->ResampleFixed(stopped.destination);
  for (int32_t y = 0; y < 160; ++y) EXPECT_TRUE(stopped.RowIs(y, kFill)) << y;
  EXPECT_EQ(quiet.GetProgressPolls(), 0);
}

TEST(CylinderResample, APooledPassGivesTheSameBytes) {
  const struct {
    float tumble, spin, diffuse;
    uint8_t composite, best;
  } cases[] = {{0.0f, 0.0f, 0.0f, 0, 1},
               {30.0f, 20.0f, 70.0f, 1, 1},
               {-25.0f, 200.0f, 50.0f, 0, 0},
               {150.0f, 0.0f, 0.0f, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "tumble " << c.tumble << " best " << int(c.best));
    TestHost alone;
    ResampleRig want(&alone, c.tumble, c.composite, c.best, c.spin, c.diffuse);
    ASSERT_TRUE(want.ready);
    want.support->ResampleFixed(want.destination);
    int32_t changed = 0;
    for (int32_t y = 0; y < 160; ++y) changed += want.RowIs(y, kFill) ? 0 : 1;
    EXPECT_GT(changed, 20);
    for (int32_t workers : {1, 2, 4}) {
      TestHost host;
      host.SetWorkers(workers);
      ResampleRig rig(&host, c.tumble, c.composite, c.best, c.spin, c.diffuse);
      ASSERT_TRUE(rig.ready);
      rig.support->ResampleFixed(rig.destination);
      EXPECT_TRUE(BenchSupport::SameBytes(rig.destination, want.destination)) << workers;
      EXPECT_EQ(host.GetProgressPolls(), 0);
    }
  }
}

TEST(CylinderResample, ARefusedAllocationDrawsNothing) {
  TestHost alone;
  ResampleRig want(&alone, 0.0f, 1);
  ASSERT_TRUE(want.ready);
  want.support->ResampleFixed(want.destination);
  int32_t failures = 0, drawnWhole = 0;
  bool swept = false;
  for (int32_t skip = 0; skip < 200 && !swept; ++skip) {
    TestHost host;
    ResampleRig rig(&host, 0.0f, 1);
    ASSERT_TRUE(rig.ready);
    {
      StMemoryFaults faults(skip, 1);
      rig.support->ResampleFixed(rig.destination);
      swept = UMemoryFaults::Pending() > 0;
    }
    if (swept) break;
    ++failures;
    SCOPED_TRACE(testing::Message() << "allocation " << skip);
    if (host.CountAlerts(3) == 0 && BenchSupport::SameBytes(rig.destination, want.destination)) {
      // The face's running row sums, asked for by the first job that needs
      // them once every job has its buffers: without them the jobs sum
      // their runs column by column, to the same bytes.
      ++drawnWhole;
      EXPECT_GE(skip, 1 + 16 * 2);
      continue;
    }
    // The refused job array and a job's refused buffers each post the
    // memory alert once; nothing is drawn.
    EXPECT_EQ(host.CountAlerts(3), 1);
    for (int32_t y = 0; y < 160; ++y) EXPECT_TRUE(rig.RowIs(y, kFill)) << y;
  }
  EXPECT_TRUE(swept);
  // The job array, then each of the 16 jobs' blend buffer and area
  // resampler with its arrays; the row sums at most once.
  EXPECT_GE(failures - drawnWhole, 1 + 16 * 2);
  EXPECT_LE(drawnWhole, 1);
}

TEST(CylinderResample, SilhouetteAlphaScalesTheFirstAndTheLastColumn) {
  // Bilinear and area sampling scale the two edge pixels; nearest sampling
  // leaves them.
  const struct {
    uint8_t best;
    FilterQuality quality;
    bool scaled;
  } cases[] = {{1, kFilterArea, true}, {0, kFilterBilinear, true}, {0, kFilterNearest, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "best " << int(c.best) << " quality " << int(c.quality));
    // The reference: no silhouette on any row.
    TestHost plainHost;
    ResampleRig plain(&plainHost, 0.0f, 0, c.best);
    ASSERT_TRUE(plain.ready);
    plain.sampler.quality = c.quality;
    FixedDistortionMap& pm = *plain.support->map;
    for (int32_t y = 0; y < pm.lines; ++y) pm.leftPin[y] = pm.rightPin[y] = -1;
    plain.support->ResampleFixed(plain.destination);

    TestHost host;
    ResampleRig rig(&host, 0.0f, 0, c.best);
    ASSERT_TRUE(rig.ready);
    rig.sampler.quality = c.quality;
    FixedDistortionMap& m = *rig.support->map;
    for (int32_t y = 0; y < m.lines; ++y) m.leftPin[y] = m.rightPin[y] = -1;
    const int32_t y = 80;
    ASSERT_TRUE(m.lineValid[y]);
    const int32_t first = m.firstColumn[y], last = m.lastColumn[y];
    ASSERT_GE(first, 0);
    ASSERT_LT(last, 239);
    ASSERT_LT(first + 2, last);
    m.leftPin[y] = first;
    m.leftCoverage[y] = 100;
    m.rightPin[y] = last;
    m.rightCoverage[y] = 50;
    // A coverage without its silhouette column is not applied.
    m.leftPin[y + 1] = -1;
    m.leftCoverage[y + 1] = 10;
    m.rightPin[y + 1] = -1;
    m.rightCoverage[y + 1] = 10;
    rig.support->ResampleFixed(rig.destination);

    for (int32_t row = 0; row < 160; ++row) {
      for (int32_t x = 0; x < 240; ++x) {
        Pix32 want = plain.destination.RowAddress(row)[x];
        if (c.scaled && row == y && x == first) want.alpha = uint8_t((want.alpha * 100) >> 8);
        // The last map column ends the run: the pixel left of it is the last.
        if (c.scaled && row == y && x == last - 1) want.alpha = uint8_t((want.alpha * 50) >> 8);
        ASSERT_EQ(rig.destination.RowAddress(row)[x].Value(), want.Value()) << row << " " << x;
      }
    }
    // The edge pixels had alpha to scale.
    EXPECT_GT(plain.destination.RowAddress(y)[first].alpha, 100);
    EXPECT_GT(plain.destination.RowAddress(y)[last - 1].alpha, 100);
  }
}

TEST(CylinderResample, NothingIsDrawnBeyondTheSilhouette) {
  // A row's columns end at its last map column: the pixel left of it holds
  // the right silhouette edge, the pixel at it lies wholly outside. Drawn,
  // its footprint would reach a corner the map never computed (a stray line
  // beside the silhouette, down to the frame's edge past the cylinder's end).
  for (float tumble : {0.0f, 40.0f, -60.0f}) {
    SCOPED_TRACE(testing::Message() << "tumble " << tumble);
    TestHost host;
    ResampleRig rig(&host, tumble, 0);
    ASSERT_TRUE(rig.ready);
    rig.support->ResampleFixed(rig.destination);
    const FixedDistortionMap& m = *rig.support->map;
    int32_t edges = 0;
    for (int32_t y = 0; y < 160; ++y) {
      if (!m.lineValid[y] || m.rightPin[y] == -1) continue;
      const int32_t first = m.firstColumn[y], end = m.lastColumn[y];
      ASSERT_GT(end, first + 1) << y;
      ASSERT_LT(end, 240) << y;
      const Pix32* row = rig.destination.RowAddress(y);
      for (int32_t x = 0; x < first; ++x) ASSERT_EQ(row[x].Value(), Pix32::Transparent.Value()) << y << " " << x;
      for (int32_t x = end; x < 240; ++x) ASSERT_EQ(row[x].Value(), Pix32::Transparent.Value()) << y << " " << x;
      // The edge pixel is drawn.
      edges += row[end - 1].alpha != 0 ? 1 : 0;
    }
    EXPECT_GT(edges, 20);
  }
}
