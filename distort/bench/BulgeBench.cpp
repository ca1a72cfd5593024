// Cost of the bulge: a 720 x 480 frame at the parameters' defaults (the
// disc: strength 0.04, spread 0.0195, radius a quarter of the width, in the
// middle) and as an ellipse (aspect 3 at 30 degrees), in draft (the nearest
// pixel) and at full quality (by area); inline (no pool: one band on this
// thread) and on pools of 1, 2 and 4 workers (16 bands; the calling thread
// runs queued bands too while it waits: "N wkr + caller"). Each figure is
// the best of 25 frames, a whole FixedBulge call per frame (sampler,
// support, process). A plain copy of the frame's bytes, measured in the same
// run, gives the scale.
//
// Then the parts of one full-quality frame, on this thread alone: the
// support with every corner row of the bulge's rows (BulgeLineSource; with
// the mirrored rows and columns shared as FixedBulge shares them, with the
// columns only, and every corner alone), and
// the area resampling of the bulge's spans from corner rows made
// beforehand.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "Bulge.h"
#include "BulgeSupport.h"
#include "FilterMath.h"
#include "FixedPixelArea.h"
#include "PixWorld.h"
#include "TestHost.h"
#include "Wavetables.h"

namespace {
const int16_t kWidth = 720;
const int16_t kHeight = 480;

struct Shape {
  const char* name;
  float aspect;
  float angle;
};

void Bulge(Host* host, const PixWorld& source, const PixWorld& out, const Shape& s,
           RenderQuality quality) {
  FixedBulge(host, source, out, 0.04f, 0.0195f, 0.25f, s.angle, s.aspect, 0.0f, kPinNone, 0.5f,
             0.5f, kFilterArea, 0, quality, nullptr, 0.5f, nullptr, 0, false);
}

}  // namespace

int main() {
  PixWorld source(ShortRect{0, 0, kHeight, kWidth});
  PixWorld copy(ShortRect{0, 0, kHeight, kWidth});
  BenchSupport::PaintPicture(source);
  const double copyTime = BenchSupport::CopyFrameTime(source, copy, 50);
  std::printf("720 x 480 frame through the bulge, load average %.1f\n",
              BenchSupport::LoadAverage());
  std::printf("plain copy of the frame: %.3f ms\n\n", copyTime * 1e3);

  const Shape shapes[] = {{"disc", 1.0f, 0.0f}, {"ellipse 3 at 30", 3.0f, 30.0f}};
  std::printf("whole frames: ms per frame (x the plain copy)\n");
  std::printf("%-16s %-6s %17s %17s %17s %17s\n", "shape", "draft", "inline", "1 wkr + caller",
              "2 wkr + caller", "4 wkr + caller");
  PixWorld out(ShortRect{0, 0, kHeight, kWidth});
  for (const Shape& s : shapes) {
    for (RenderQuality quality : {kQualityDraft, kQualityFull}) {
      std::printf("%-16s %-6s", s.name, quality == kQualityFull ? "full" : "draft");
      double t[4];
      const bool same = BenchSupport::TimeOnPools(
          out, 25, 0.0, t, [&](TestHost& host) { Bulge(&host, source, out, s, quality); });
      for (int32_t k = 0; k < 4; ++k) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f (%.1fx)", t[k] * 1e3, t[k] / copyTime);
        std::printf(" %17s", text);
      }
      std::printf("%s\n", same ? "" : "  RESULT DIFFERS FROM INLINE");
    }
  }

  std::printf("\nparts of a full-quality frame, this thread alone: ms (x the plain copy)\n");
  gFix24ArcTanDegrees.Initialize();
  MakeWavetable(&gSineWaveTable, kWaveSine, 0);
  FilterUtil sampler(source, kHeight, kWidth, 0, kFilterArea);
  const float W = float(kWidth);
  const float strength = std::sqrt(8.0f * 0.04f) * W;
  const float spread = std::sqrt(8.0f * 0.0195f) * W + strength;
  const int32_t corners = kWidth + 1;
  std::vector<Fixed24Point> grid(size_t(corners) * (kHeight + 1));
  for (const Shape& s : shapes) {
    const float maxAspect = s.aspect > 1.0f ? s.aspect : 1.0f;
    auto make = [&]() {
      return new FixedBulgeSupport(Vector2(240.0f, 360.0f), strength, 0.25f * W, spread, s.angle,
                                   s.aspect, maxAspect, 0.0f, kHeight, kWidth, 0, kPinNone,
                                   sampler, 1, nullptr, nullptr, 0, 0.5f);
    };
    // mirrored: 2 pairs of rows and of columns shared (as FixedBulge makes
    // them), 1 pairs of columns only, 0 every corner alone.
    auto cornersTime = [&](int32_t mirrored) {
      return BenchSupport::Best(25, [&] {
        FixedBulgeSupport* support = make();
        support->mirrorColumns = mirrored >= 1 ? 1 : 0;
        support->mirrorRows = mirrored >= 2 ? 1 : 0;
        support->ShareMirroredRows();
        for (int32_t r = 0; r <= kHeight; ++r) {
          if (support->rowUsed[r] || (r > 0 && support->rowUsed[r - 1]))
            support->BulgeLineSource(r, &grid[size_t(r) * corners]);
        }
        delete support;
      });
    };
    const double cornerTime = cornersTime(2);
    const double columnsTime = cornersTime(1);
    const double aloneTime = cornersTime(0);
    FixedBulgeSupport* support = make();
    int64_t pixels = 0;
    for (int32_t r = 0; r <= kHeight; ++r) {
      if (support->rowUsed[r] || (r > 0 && support->rowUsed[r - 1]))
        support->BulgeLineSource(r, &grid[size_t(r) * corners]);
      if (r < kHeight && support->rowUsed[r]) pixels += support->right[r] - support->left[r];
    }
    FixedPixelArea area(source, 0, 0, kWidth, kHeight, kWidth, out);
    const double areaTime = BenchSupport::Best(25, [&] {
      bool first = true;
      for (int32_t r = 0; r < kHeight; ++r) {
        if (!support->rowUsed[r]) continue;
        const int32_t l = support->left[r], e = support->right[r];
        Fixed24Point* upper = &grid[size_t(r) * corners] + l;
        Fixed24Point* lower = &grid[size_t(r + 1) * corners] + l;
        if (first) {
          area.ResampleFirstLine(upper, lower, out.RowAddress(r) + l, r, l, e);
        } else {
          area.ResampleLine(upper, lower, out.RowAddress(r) + l, r, l, e);
        }
        first = false;
      }
    });
    delete support;
    std::printf("  %-16s support and corner rows (BulgeLineSource) %8.3f (%.1fx)\n", s.name,
                cornerTime * 1e3, cornerTime / copyTime);
    std::printf("  %-16s the same, mirrored columns only %8.3f\n", s.name, columnsTime * 1e3);
    std::printf("  %-16s the same, each corner alone (no mirrored pairs) %8.3f\n", s.name,
                aloneTime * 1e3);
    std::printf("  %-16s area resampling of the spans, %7lld px  %8.3f (%.1fx)\n", s.name,
                static_cast<long long>(pixels), areaTime * 1e3, areaTime / copyTime);
    std::printf("  %-16s corners over area resampling: %.2f\n", s.name, cornerTime / areaTime);
  }
  return 0;
}
