// Cost of the polygon distorter: a 720 x 480 frame turned 30 degrees about
// its centre, at draft (1) and full (2) quality, from a source of the same
// size (1:1) and from one four times as wide and high (4:1 minification),
// unlit and lit by a flat light with diffuse and specular terms; inline (no
// pool) and on pools of 1, 2 and 4 workers, where the calling thread draws
// bands too ("N wkr + caller"). A plain copy of the frame's bytes, measured
// in the same run, gives the scale. Each figure is the best of 25 frames.
// The "columns" rows draw every full-quality strip column by column through
// the plain per-pixel path (the reference of the runs of columns), in the
// same run.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "BenchSupport.h"
#include "Distort.h"
#include "LaneForms.h"
#include "ParamDescription.h"
#include "PixWorld.h"
#include "ShapeTestSupport.h"
#include "TestHost.h"
#include "Vector2.h"

namespace {
const int16_t kWidth = 720;
const int16_t kHeight = 480;

}  // namespace

int main() {
  ParamDescription::Startup();
  const int32_t pixels = int32_t(kWidth) * kHeight;
  PixWorld frame(ShortRect{0, 0, kHeight, kWidth});
  PixWorld copy(ShortRect{0, 0, kHeight, kWidth});
  BenchSupport::PaintPicture(frame);
  double copyTime = BenchSupport::CopyFrameTime(frame, copy, 20);
  std::printf("720 x 480 frame turned 30 degrees onto a 720 x 480 frame (alphaSource 1), load average %.1f\n",
              BenchSupport::LoadAverage());
  std::printf("plain copy of the frame: %.3f ms\n\n", copyTime * 1e3);

  PixWorld big(ShortRect{0, 0, int16_t(kHeight * 4), int16_t(kWidth * 4)});
  BenchSupport::PaintPicture(big);

  // The destination quadrilateral: the frame turned 30 degrees about its centre.
  Vector2 destination[4];
  const double a = 30.0 * 3.14159265358979 / 180.0;
  const double corners[4][2] = {{0, 0}, {0, kWidth}, {kHeight, kWidth}, {kHeight, 0}};
  for (int i = 0; i < 4; ++i) {
    double v = corners[i][0] - kHeight / 2.0, h = corners[i][1] - kWidth / 2.0;
    destination[i] = Vector2(float(kHeight / 2.0 + v * std::cos(a) + h * std::sin(a)),
                             float(kWidth / 2.0 - v * std::sin(a) + h * std::cos(a)));
  }

  std::printf("ms per frame (ns per pixel); speed-up of 4 wkr + caller over inline\n");
  std::printf("%-12s %-10s %15s %8s %15s %15s %15s %8s\n", "source", "quality", "inline",
              "x copy", "1 wkr + caller", "2 wkr + caller", "4 wkr + caller", "4 wkr");
  PixWorld out(ShortRect{0, 0, kHeight, kWidth});
  const double fillTime = BenchSupport::Best(20, [&] { out.Fill(out.Box(), Pix32(255, 40, 40, 40)); });
  TestHost lightHost;
  lightHost.SetFrameSize(kWidth, kHeight, false);
  TestLight lit(&lightHost, ShortRect{0, 0, kHeight, kWidth}, 100.0f, 100.0f, 100.0f);
  for (bool lights : {false, true}) {
    for (int32_t scale : {1, 4}) {
      if (lights && scale == 4) continue;
      const PixWorld& src = scale == 1 ? frame : big;
      Vector2 source[4] = {{0, 0},
                           {0, float(src.Width())},
                           {float(src.Height()), float(src.Width())},
                           {float(src.Height()), 0}};
      // quality 1, quality 2, quality 2 column by column.
      for (int32_t row = 0; row < 3; ++row) {
        const int16_t quality = row == 0 ? 1 : 2;
        const bool plain = row == 2;
        std::printf("%-12s %-10s", lights ? "1:1, lit" : scale == 1 ? "1:1" : "4:1",
                    row == 0 ? "1" : (plain ? "2 columns" : "2"));
        LaneForms::Limit(plain ? LaneForm::kPlain : LaneForm::kAVX2);
        // The frame is cleared before each draw; that fill is not counted.
        double t[4];
        const bool same = BenchSupport::TimeOnPools(out, 25, fillTime, t, [&](TestHost& host) {
          out.Fill(out.Box(), Pix32(255, 40, 40, 40));
          out.DistortFrame(&host, src, source, destination, 255, 1, 0, 0, Pix32::Black, nullptr,
                           lights ? &lit.light : nullptr, quality);
        });
        LaneForms::Limit(LaneForm::kAVX2);
        for (int32_t k = 0; k < 4; ++k) {
          char text[32];
          std::snprintf(text, sizeof text, "%.2f (%.1f)", t[k] * 1e3, t[k] * 1e9 / pixels);
          std::printf(" %15s", text);
          if (k == 0) std::printf(" %7.0fx", t[0] / copyTime);
        }
        std::printf(" %7.2fx", t[0] / t[3]);
        std::printf("%s\n", same ? "" : "  RESULT DIFFERS FROM INLINE");
      }
    }
  }
  return 0;
}
