// Cost of the particle effect on a 720 x 480 frame: DoScatter with the block
// "2D Particles" fills at its defaults (40000 particles asked for, a grid of
// 257 x 155), at progress 100 and 1000, in draft and at full quality, at
// particle scale 1 and 0.5. Each frame clears the destination to transparent
// first, as the filters do, and rebuilds the whole particle field. All on
// the calling thread: the engine never uses the pool. A plain copy of the
// frame's bytes (memcpy), measured in the same run, gives the scale.
#include <cstdint>
#include <cstdio>

#include "BenchSupport.h"
#include "ChooserSupport.h"
#include "PixWorld.h"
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
  // The set-up alone (what every frame pays before it draws): the map and
  // its grid, the particles laid out, the drawn size, every particle's speed
  // and direction from the seed.
  {
    host.SetQuality(kQualityFull);
    const ParticleDataBlock block;
    const ScatterSettings s = ScatterSettingsFromBlock(block, kWidth, kHeight, kWidth);
    const double t = BenchSupport::Shortest(
        [&] {
          ScatterMap map(&host, source, block.count, float(s.ratio), int16_t(block.overlap),
                         block.density, s.scale, 0);
          map.ConstructMap();
          map.UseShapeMap(&host, PixWorld(), false, false, false, block.progress,
                          block.sculptLength, 0, false);
          map.Initialize(block.seed, s.speedVariation, s.basePeriod, PartDirection(block.direction),
                         s.centreX, s.centreY, s.directionAngle,
                         PartDirection(block.gravityDirection), s.gravityCentreX,
                         s.gravityCentreY, s.acceleration, s.gravityAngle, block.spiralScale,
                         s.spiralRatio);
        },
        2.0);
    std::printf("%-22s %9.2f %9.2f %9.0f  (set-up alone, no drawing)\n", "", t * 1e3,
                t * 1e9 / kPixels, t / copy);
  }
  if (!host.GetAlerts().empty()) std::printf("memory alerts posted: %zu\n", host.GetAlerts().size());
  return 0;
}
