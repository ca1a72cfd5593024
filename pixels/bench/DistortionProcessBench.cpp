// Cost of the distortion process: a 720 x 480 frame through an identity map
// of 721 x 481 corners, resampled by area (quality 0), bilinear (1) and
// nearest pixel (2), unlit and lit (light levels 0..300 over the frame,
// ambient 200, apply mode screen); inline (no pool: one band on this thread)
// and on pools of 1, 2 and 4 workers (16 bands; the calling thread runs
// queued bands too while it waits: "N wkr + caller"). A plain copy of the
// frame's bytes, measured in the same run, gives the scale. Each figure is
// the best of 25 frames, a whole DistortionProcess made and run per frame.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "BenchSupport.h"
#include "DistortionProcess.h"
#include "PixWorld.h"
#include "TestHost.h"

namespace {
const int16_t kWidth = 720;
const int16_t kHeight = 480;

}  // namespace

int main() {
  const int32_t pixels = int32_t(kWidth) * kHeight;
  PixWorld source(ShortRect{0, 0, kHeight, kWidth});
  PixWorld copy(ShortRect{0, 0, kHeight, kWidth});
  BenchSupport::PaintPicture(source);
  const double copyTime = BenchSupport::CopyFrameTime(source, copy, 50);
  std::printf("720 x 480 frame through an identity map, load average %.1f\n",
              BenchSupport::LoadAverage());
  std::printf("plain copy of the frame: %.3f ms\n\n", copyTime * 1e3);

  FixedDistortionMap map(kHeight, kWidth, 0);
  for (int32_t line = 0; line < map.lines; ++line) {
    map.lineValid[line] = 1;
    map.firstColumn[line] = 0;
    map.lastColumn[line] = map.width - 1;
    for (int32_t c = 0; c < map.width; ++c) map.Row(line)[c] = Fixed24Point{line * 256, c * 256};
  }
  LightMap light(kHeight, kWidth);
  for (int32_t r = 0; r < light.rows; ++r)
    for (int32_t c = 0; c < light.width; ++c) light.Row(r)[c] = (r * 31 + c * 17) % 301;

  std::printf("ms per frame (x the plain copy); speed-up of 4 wkr + caller over inline\n");
  std::printf("%-8s %-6s %17s %17s %17s %17s %8s\n", "quality", "light", "inline",
              "1 wkr + caller", "2 wkr + caller", "4 wkr + caller", "4 wkr");
  PixWorld out(ShortRect{0, 0, kHeight, kWidth});
  const char* names[3] = {"0 area", "1 bilin", "2 near"};
  for (FilterQuality quality : {kFilterArea, kFilterBilinear, kFilterNearest}) {
    FilterUtil sampler(source, kHeight, kWidth, 0, quality);
    const uint8_t area = quality == kFilterArea ? 1 : 0;
    for (bool lit : {false, true}) {
      std::printf("%-8s %-6s", names[quality], lit ? "lit" : "unlit");
      double t[4];
      const bool same = BenchSupport::TimeOnPools(out, 25, 0.0, t, [&](TestHost& host) {
        if (lit) {
          DistortionProcess p(&host, out, source, &map, &sampler, area, kPinNone,
                              Pix32(255, 255, 230, 160), &light, kApplyScreen, 200, true, nullptr,
                              0, 0.0f, nullptr);
          p.Process();
        } else {
          DistortionProcess p(&host, out, source, &map, &sampler, area, kPinNone, nullptr, 0, 0.0f,
                              nullptr);
          p.Process();
        }
      });
      // Unlit, the identity gives the source itself.
      const bool exact = lit || BenchSupport::SameBytes(out, source);
      for (int32_t k = 0; k < 4; ++k) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f (%.1fx)", t[k] * 1e3, t[k] / copyTime);
        std::printf(" %17s", text);
      }
      std::printf(" %7.2fx", t[0] / t[3]);
      if (!exact) std::printf("  NOT THE SOURCE");
      std::printf("%s\n", same ? "" : "  RESULT DIFFERS FROM INLINE");
    }
  }
  std::printf("\n%.1f ns per pixel for the plain copy\n", copyTime * 1e9 / pixels);
  return 0;
}
