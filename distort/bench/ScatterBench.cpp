// Cost of the particle effect on a 720 x 480 frame: DoScatter with the block
// "2D Particles" fills at its defaults (40000 particles asked for, a grid of
// 257 x 155), at progress 100 and 1000, in draft and at full quality, at
// particle scale 1 and 0.5. Each frame clears the destination to transparent
// first, as the filters do, and rebuilds the whole particle field. All on
// the calling thread: the engine never uses the pool. A plain copy of the
// frame's bytes (memcpy), measured in the same run, gives the scale. A
// second table splits a frame at scale 1 into its parts.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchSupport.h"
#include "ChooserSupport.h"
#include "MemoryMgr.h"
#include "PixWorld.h"
#include "RandomOrder.h"
#include "ScatterBackEnd.h"
#include "TestHost.h"

namespace {
const int16_t kWidth = 720;
const int16_t kHeight = 480;
const double kPixels = double(kWidth) * kHeight;
}  // namespace

int main() {
  TestHost host;
  host.SetWorkers(0);
  PixWorld source(Box(kWidth, kHeight));
  BenchSupport::PaintPicture(source);
  PixWorld dest(Box(kWidth, kHeight));
  const double copy = BenchSupport::CopyTime(size_t(kWidth) * kHeight * 4);

  std::printf("DoScatter, %d x %d frame, calling thread only, default block\n", kWidth, kHeight);
  std::printf("plain copy of the frame (%d bytes): %.3f ms\n", kWidth * kHeight * 4, copy * 1e3);
  std::printf("load average: %.1f\n\n", BenchSupport::LoadAverage());
  std::printf("%-9s %-6s %-6s %9s %9s %9s\n", "progress", "qual", "scale", "ms", "ns/pixel",
              "x copy");
  for (float progress : {100.0f, 1000.0f})
    for (RenderQuality quality : {kQualityDraft, kQualityFull})
      for (float scale : {1.0f, 0.5f}) {
        host.SetQuality(quality);
        ParticleDataBlock block;
        block.progress = progress;
        block.scale = scale;
        const double t = BenchSupport::Shortest(
            [&] {
              dest.Fill(dest.Box(), Pix32::Transparent);
              DoScatter(&host, source, dest, &block, false, 0);
            },
            2.0);
        std::printf("%-9.0f %-6s %-6.1f %9.2f %9.2f %9.0f\n", progress,
                    quality == kQualityFull ? "full" : "draft", scale, t * 1e3, t * 1e9 / kPixels,
                    t / copy);
      }
  // Parts of a frame at scale 1, the same run, one thread.
  std::printf("\nparts (default block, scale 1)                          ms    x copy\n");
  const auto row = [&](const char* name, double t) {
    std::printf("%-52s %7.2f %9.0f\n", name, t * 1e3, t / copy);
  };
  const ParticleDataBlock block;
  const ScatterSettings s = ScatterSettingsFromBlock(block, kWidth, kHeight, kWidth);
  host.SetQuality(kQualityFull);
  const auto setUp = [&](ScatterMap& map) {
    map.ConstructMap();
    map.UseShapeMap(&host, PixWorld(), false, false, false, block.progress, block.sculptLength,
                    0, false);
    map.Initialize(block.seed, s.speedVariation, s.basePeriod, PartDirection(block.direction),
                   s.centreX, s.centreY, s.directionAngle, PartDirection(block.gravityDirection),
                   s.gravityCentreX, s.gravityCentreY, s.acceleration, s.gravityAngle,
                   block.spiralScale, s.spiralRatio);
  };
  row("set-up: map, particles laid out, speeds and angles", BenchSupport::Shortest([&] {
        ScatterMap map(&host, source, block.count, float(s.ratio), int16_t(block.overlap),
                       block.density, s.scale, 0);
        setUp(map);
      }, 2.0));
  // The particles' speeds and angles alone, for each way of setting the
  // direction, on a map laid out once.
  {
    ScatterMap map(&host, source, block.count, float(s.ratio), int16_t(block.overlap),
                   block.density, s.scale, 0);
    setUp(map);
    for (PartDirection d : {kRandomDirection, kOneDirection, kTowardPoint}) {
      char name[80];
      std::snprintf(name, sizeof name, "  speeds, angles: %s (%d)",
                    d == kRandomDirection ? "random direction"
                    : d == kOneDirection  ? "one direction"
                                          : "toward the point",
                    map.count);
      row(name, BenchSupport::Shortest([&] {
            InitScatterList init;
            init.Initialize(0, map.count, &map, block.seed, d, PartDirection(block.gravityDirection));
            map.direction = d;
            init.Process();
          }, 1.0));
    }
  }
  // The particle array is a fresh block of about 2.2 MB in every frame:
  // what its first touch costs on its own.
  {
    ScatterMap map(&host, source, block.count, float(s.ratio), int16_t(block.overlap),
                   block.density, s.scale, 0);
    setUp(map);
    const size_t bytes = size_t(map.count) * sizeof(ScatterParticle);
    row("  a fresh block of the array's bytes, written once", BenchSupport::Shortest([&] {
          char* p = NewPtr(int32_t(bytes));
          std::memset(p, 1, bytes);
          DisposePtr(p);
        }, 2.0));
    // The pass's own work on that map: move, then draw in each order.
    row("move all particles to progress 1000", BenchSupport::Shortest([&] {
          MoveScatterList move;
          move.Initialize(0, map.count, &map, 0, block.delaySpan, block.progress);
          move.Process();
        }, 1.0));
    row("the seeded random order (built once per frame)", BenchSupport::Shortest([&] {
          const RandomOrder order(map.columns, map.rows, block.seed, 0, 0);
        }, 1.0));
    map.order = new RandomOrder(map.columns, map.rows, block.seed, 0, 0);
    map.drawAlpha = 255;
    map.SetDestPoly(dest.Box());
    std::vector<Pix32> buffer(size_t(map.drawArea));
    for (ZType z : {kDrawInOrder, kDrawRandomly})
      for (int16_t q : {int16_t(kQualityDraft), int16_t(kQualityFull)}) {
        map.quality = q;
        char name[80];
        std::snprintf(name, sizeof name, "draw all, %s, %s order", q == kQualityFull ? "full" : "draft",
                      z == kDrawRandomly ? "random" : "array");
        row(name, BenchSupport::Shortest([&] {
              ResampleDrawScatterList draw;
              draw.Initialize(0, map.count, buffer.data(), dest, source, &map, z, 65280, 1.0f);
              draw.Process();
            }, 1.0));
      }
  }
  if (!host.GetAlerts().empty()) std::printf("memory alerts posted: %zu\n", host.GetAlerts().size());
  return 0;
}
