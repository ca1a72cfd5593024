// Cost of the ripple: a 720 x 480 frame at the ripple parameters' defaults
// (a circle around the centre: amplitude 1/32 of half the width, wavelength
// 1/16 and radius 1/4 of the width, the edges pinned), the same stretched
// (aspect 2 along the rows: a symmetric quadrant computed cell by cell) and
// turned (aspect 2 at 30 degrees: a half-plane), unlit and lit (intensity
// 50 with the default height: shaded), in draft (the nearest pixel) and at
// full quality (by area). Inline (no pool: one band on this thread) and on
// pools of 1, 2 and 4 workers (at most 16 bands of quadrant rows, then 16
// bands of image rows; the calling thread runs queued bands too while it
// waits: "N wkr + caller"; unlit at draft, the map jobs draw each row whose
// corner rows they made). Each figure is the best of 25 frames, a whole
// FixedRipple call per frame. A plain copy of the frame's bytes, measured in
// the same run, gives the scale. The circle at draft is timed again with the
// nearest pixels taken one point at a time and in lanes, alternately, and
// with the map's cells and the nearest rows four at a time (SSE2) and eight
// at a time (AVX2), alternately.
//
// Then the map build alone (the support's tables and the map and light
// jobs, which make the cells and pin the rows as in FixedRipple; no
// rendering) on the same hosts, and its share of a full-quality frame.
#include <cstdint>
#include <cstdio>

#include "BenchSupport.h"
#include "FilterUtil.h"
#include "PixWorld.h"
#include "Ripple.h"
#include "RippleBlocks.h"
#include "RippleSupport.h"
#include "SystemInfo.h"
#include "TestHost.h"
#include "Wave.h"

namespace {
const int16_t kWidth = 720;
const int16_t kHeight = 480;

struct Case {
  const char* name;
  float aspect;  // parameter 76
  float angle;
  bool lit;
};

RippleBackEndDataBlock Block(const Case& c) {
  RippleSettings s;
  s.Set(76, c.aspect).Set(77, c.angle);
  if (c.lit) s.Set(236, 50.0f);
  return MakeRippleBlock(s);
}

void Row(const char* label, const double* t, double copyTime, bool same) {
  std::printf("%-28s", label);
  for (int32_t k = 0; k < 4; ++k) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f (%.1fx)", t[k] * 1e3, t[k] / copyTime);
    std::printf(" %17s", text);
  }
  std::printf("%s\n", same ? "" : "  RESULT DIFFERS FROM INLINE");
}

}  // namespace

int main() {
  PixWorld source(ShortRect{0, 0, kHeight, kWidth});
  PixWorld copy(ShortRect{0, 0, kHeight, kWidth});
  BenchSupport::PaintPicture(source);
  const double copyTime = BenchSupport::CopyFrameTime(source, copy, 50);
  std::printf("720 x 480 frame through the ripple, load average %.1f\n", BenchSupport::LoadAverage());
  std::printf("plain copy of the frame: %.3f ms\n\n", copyTime * 1e3);

  const Case cases[] = {
      {"circle", 0.0f, 0.0f, false},        {"circle lit", 0.0f, 0.0f, true},
      {"stretched 2 at 0", 10.0f, 0.0f, false}, {"stretched 2 at 0 lit", 10.0f, 0.0f, true},
      {"turned 2 at 30", 10.0f, 30.0f, false},  {"turned 2 at 30 lit", 10.0f, 30.0f, true},
  };
  std::printf("whole frames: ms per frame (x the plain copy)\n");
  std::printf("%-28s %17s %17s %17s %17s\n", "", "inline", "1 wkr + caller", "2 wkr + caller",
              "4 wkr + caller");
  PixWorld out(ShortRect{0, 0, kHeight, kWidth});
  double full[6][4];
  int32_t index = 0;
  for (const Case& c : cases) {
    for (RenderQuality quality : {kQualityDraft, kQualityFull}) {
      double t[4];
      const bool same = BenchSupport::TimeOnPools(out, 25, 0.0, t, [&](TestHost& host) {
        RippleBackEndDataBlock b = Block(c);
        FixedRipple(&host, source, out, b, quality, false, nullptr, 0, nullptr);
      });
      char label[64];
      std::snprintf(label, sizeof label, "%s, %s", c.name, quality == kQualityFull ? "full" : "draft");
      Row(label, t, copyTime, same);
      if (quality == kQualityFull)
        for (int32_t k = 0; k < 4; ++k) full[index][k] = t[k];
    }
    ++index;
  }

  // The circle at draft with the nearest pixels one point at a time (the
  // reference path), then four at a time, twice over so the load is alike;
  // the frames must be the same bytes.
  auto alternate = [&](const char* reference, const char* quick, auto set) {
    PixWorld referenceFrame(ShortRect{0, 0, kHeight, kWidth});
    bool equal = true;
    for (bool plain : {true, false, true, false}) {
      set(plain);
      double t[4];
      const bool same = BenchSupport::TimeOnPools(out, 25, 0.0, t, [&](TestHost& host) {
        RippleBackEndDataBlock b = Block(cases[0]);
        FixedRipple(&host, source, out, b, kQualityDraft, false, nullptr, 0, nullptr);
      });
      if (plain) {
        out.CopyTo(referenceFrame);
      } else {
        equal = equal && BenchSupport::SameBytes(out, referenceFrame);
      }
      Row(plain ? reference : quick, t, copyTime, same);
    }
    set(false);
    return equal;
  };
  const bool nearestEqual = alternate("circle, draft, 1 at a time", "circle, draft, rows in lanes",
                                      [](bool plain) { kNearestRows.Limit(plain ? LaneForm::kPlain : LaneForm::kAVX2); });
  std::printf("%s\n", nearestEqual ? "nearest rows in lanes: the same bytes as one at a time"
                                    : "NEAREST ROWS IN LANES DIFFER FROM ONE AT A TIME");

  // The same with the map's cells and the nearest rows four at a time (SSE2
  // alone), then eight at a time (the wide lanes, where the processor has
  // them).
  bool wide = false;
  const bool cellsEqual =
      alternate("circle, draft, SSE2 only", "circle, draft, wide lanes",
                [&wide](bool narrow) {
                  wide = LaneForms::Limit(narrow ? LaneForm::kSSE2 : LaneForm::kAVX2) == LaneForm::kAVX2 || wide;
                });
  std::printf("%s\n", !wide ? "the processor has no wide lanes: both rows took SSE2 alone"
                       : cellsEqual ? "the wide lanes: the same bytes as SSE2 alone"
                                    : "THE WIDE LANES DIFFER FROM SSE2 ALONE");

  std::printf("\nthe map build alone (support and map/light jobs, pinning the rows as FixedRipple does): ms (x the plain copy)\n");
  index = 0;
  for (const Case& c : cases) {
    double t[4];
    BenchSupport::TimeOnPools(out, 25, 0.0, t, [&](TestHost& host) {
      RippleBackEndDataBlock b = Block(c);
      Vector2 centre;
      const float step = ScaleRippleBlock(b, kWidth, kHeight, centre);
      WaveTable table;
      MakeWaveTable(table, b.waveForm, b.chaos, b.chaosVariant, b.waveDistortion);
      FilterUtil sampler(source, kHeight, kWidth, 0, kFilterArea);
      FixedRippleSupport support(&host, sampler, centre, 1, source, b, &table, step);
      RippleProcess process(&host, &support);
      process.PinInMapJobs(PinMode(b.pinMode), b.pinAmount);
      process.Process();
    });
    char label[64];
    std::snprintf(label, sizeof label, "%s, map", c.name);
    Row(label, t, copyTime, true);
    std::printf("%-28s", "  over the renderer (full)");
    for (int32_t k = 0; k < 4; ++k) std::printf(" %17.2f", t[k] / (full[index][k] - t[k]));
    std::printf("\n");
    ++index;
  }
  return 0;
}
