// Cost of the wave: a 720 x 480 frame at the wave parameters' defaults
// (amplitude 1/32 and wavelength 1/16 of the width, travelling along the
// rows, the edges pinned), unlit (the default) and lit (intensity 50, with
// the default height of 25: shaded), in draft (the nearest pixel) and at full
// quality (by area); inline (no pool: one band on this thread) and on pools
// of 1, 2 and 4 workers (16 bands; the calling thread runs queued bands too
// while it waits: "N wkr + caller"). Each figure is the best of 25 frames, a
// whole Wave call per frame (tables, support, process). A plain copy of the
// frame's bytes, measured in the same run, gives the scale.
//
// Then the parts of one full-quality frame, each on this thread alone: the
// support (its tables) with every corner row (WaveLineSource), unlit and lit,
// as Wave makes them (a wave along the rows makes each column's displacement
// and level once; mirrored rows share their shading's arc tangents) and by
// the plain path (every corner from the tables, every row shaded alone);
// the light laid on every row (ApplyPixelLineAmbient); and the area
// resampling of every row from corner rows made beforehand.
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "FixedPixelArea.h"
#include "PixWorld.h"
#include "TestHost.h"
#include "Wave.h"
#include "WaveBlocks.h"
#include "WaveSupport.h"

namespace {
const int16_t kWidth = 720;
const int16_t kHeight = 480;

WaveBackEndDataBlock Block(bool lit) {
  WaveSettings s;
  if (lit) s.Set(236, 50.0f);
  return MakeWaveBlock(kWidth, kHeight, s);
}

}  // namespace

int main() {
  PixWorld source(ShortRect{0, 0, kHeight, kWidth});
  PixWorld copy(ShortRect{0, 0, kHeight, kWidth});
  BenchSupport::PaintPicture(source);
  const double copyTime = BenchSupport::CopyFrameTime(source, copy, 50);
  std::printf("720 x 480 frame through the wave at the defaults, load average %.1f\n",
              BenchSupport::LoadAverage());
  std::printf("plain copy of the frame: %.3f ms\n\n", copyTime * 1e3);

  std::printf("whole frames: ms per frame (x the plain copy)\n");
  std::printf("%-6s %-6s %17s %17s %17s %17s\n", "light", "draft", "inline", "1 wkr + caller",
              "2 wkr + caller", "4 wkr + caller");
  PixWorld out(ShortRect{0, 0, kHeight, kWidth});
  double fullInline[2] = {0.0, 0.0};
  for (bool lit : {false, true}) {
    for (RenderQuality quality : {kQualityDraft, kQualityFull}) {
      std::printf("%-6s %-6s", lit ? "lit" : "unlit", quality == kQualityFull ? "full" : "draft");
      double t[4];
      const bool same = BenchSupport::TimeOnPools(out, 25, 0.0, t, [&](TestHost& host) {
        WaveBackEndDataBlock b = Block(lit);
        Wave(&host, source, out, b, quality, false, nullptr, 0, nullptr);
      });
      if (quality == kQualityFull) fullInline[lit ? 1 : 0] = t[0];
      for (int32_t k = 0; k < 4; ++k) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f (%.1fx)", t[k] * 1e3, t[k] / copyTime);
        std::printf(" %17s", text);
      }
      std::printf("%s\n", same ? "" : "  RESULT DIFFERS FROM INLINE");
    }
  }

  std::printf("\nparts of a full-quality frame, this thread alone: ms (x the plain copy)\n");
  TestHost host;
  const int32_t corners = kWidth + 1;
  std::vector<Fixed24Point> grid(size_t(corners) * (kHeight + 1));
  std::vector<int32_t> levels(size_t(corners) * (kHeight + 1));
  double cornerTime[2] = {0.0, 0.0};
  for (bool lit : {false, true}) {
    WaveBackEndDataBlock b = Block(lit);
    WaveTable table;
    MakeWaveTable(table, b);
    // fast: as Wave makes them (the columns' displacements made once, the
    // mirrored rows' arc tangents shared); otherwise every corner from the
    // tables and every row shaded alone.
    auto supportAndRows = [&](bool fast) {
      return BenchSupport::Best(25, [&] {
        FixedWaveSupport support(&host, 1, b, &table, 180.0f / b.wavelength, kWidth, kHeight,
                                 nullptr, 0, nullptr);
        support.columnsOnce = fast ? 1 : 0;
        support.mirrorRows = fast ? 1 : 0;
        support.ShareMirroredRows();
        for (int32_t r = 0; r <= kHeight; ++r)
          support.WaveLineSource(r, &grid[size_t(r) * corners], &levels[size_t(r) * corners]);
      });
    };
    cornerTime[lit ? 1 : 0] = supportAndRows(true);
    const double plainTime = supportAndRows(false);
    std::printf("  support and corner rows, every corner from the tables, rows alone, %-5s %9.3f\n",
                lit ? "lit" : "unlit", plainTime * 1e3);
    // Rows made again on one support: the plain path (nothing shared).
    FixedWaveSupport made(&host, 1, b, &table, 180.0f / b.wavelength, kWidth, kHeight, nullptr,
                          0, nullptr);
    made.columnsOnce = 0;
    const double rowsTime = BenchSupport::Best(25, [&] {
      for (int32_t r = 0; r <= kHeight; ++r)
        made.WaveLineSource(r, &grid[size_t(r) * corners], &levels[size_t(r) * corners]);
    });
    std::printf("  corner rows alone (plain path), %-5s %9.3f\n", lit ? "lit" : "unlit", rowsTime * 1e3);
    std::printf("  support and corner rows (WaveLineSource), %-5s %9.3f (%.1fx)\n",
                lit ? "lit" : "unlit", cornerTime[lit ? 1 : 0] * 1e3,
                cornerTime[lit ? 1 : 0] / copyTime);
  }
  {
    // Lit without height: the levels by distance only, no shading.
    WaveSettings flat;
    flat.Set(236, 50.0f).Set(241, 0.0f);
    WaveBackEndDataBlock b = MakeWaveBlock(kWidth, kHeight, flat);
    WaveTable table;
    MakeWaveTable(table, b);
    FixedWaveSupport made(&host, 1, b, &table, 180.0f / b.wavelength, kWidth, kHeight, nullptr,
                          0, nullptr);
    made.columnsOnce = 0;
    std::vector<Fixed24Point> rowCorners(static_cast<size_t>(corners));
    std::vector<int32_t> rowLevels(static_cast<size_t>(corners));
    const double flatTime = BenchSupport::Best(25, [&] {
      for (int32_t r = 0; r <= kHeight; ++r)
        made.WaveLineSource(r, rowCorners.data(), rowLevels.data());
    });
    std::printf("  corner rows alone (plain path), lit without height (no shading) %9.3f\n", flatTime * 1e3);
  }
  // The lit grid and levels are the last made.
  const WaveBackEndDataBlock lit = Block(true);
  std::vector<int32_t> rowLevels(static_cast<size_t>(corners));
  const double lightTime = BenchSupport::Best(25, [&] {
    for (int32_t r = 0; r < kHeight; ++r) {
      std::copy(&levels[size_t(r + 1) * corners], &levels[size_t(r + 1) * corners] + corners,
                rowLevels.begin());
      ApplyPixelLineAmbient(out.RowAddress(r), lit.lightColour, kWidth, rowLevels.data(),
                            PixelApplyMode(lit.lightApplyMode), lit.amount);
    }
  });
  std::printf("  light on every row (ApplyPixelLineAmbient)  %9.3f (%.1fx)\n", lightTime * 1e3,
              lightTime / copyTime);
  FixedPixelArea area(source, 0, 0, kWidth, kHeight, kWidth, out);
  const double areaTime = BenchSupport::Best(25, [&] {
    for (int32_t r = 0; r < kHeight; ++r) {
      Fixed24Point* upper = &grid[size_t(r) * corners];
      Fixed24Point* lower = &grid[size_t(r + 1) * corners];
      if (r == 0) {
        area.ResampleFirstLine(upper, lower, out.RowAddress(r), r, 0, kWidth);
      } else {
        area.ResampleLine(upper, lower, out.RowAddress(r), r, 0, kWidth);
      }
    }
  });
  std::printf("  area resampling of every row (FixedPixelArea) %7.3f (%.1fx)\n", areaTime * 1e3,
              areaTime / copyTime);
  std::printf("\nthe wave's own work over the area resampling: unlit %.2f, lit %.2f\n",
              cornerTime[0] / areaTime, (cornerTime[1] + lightTime) / areaTime);
  std::printf("full quality inline, unlit %.3f ms, lit %.3f ms\n", fullInline[0] * 1e3,
              fullInline[1] * 1e3);
  return 0;
}
