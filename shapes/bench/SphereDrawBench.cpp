// Cost of drawing a sphere face: ms per 720 x 480 frame, best of 15, for
// the sphere of a 720 x 480 face at full sphere amount and scale 1 (a
// projected radius of about 153 px), tilted 10 and spun 30 degrees, at
// draft (nearest texel) and full quality (area resampling, soft outline).
// Rows:
//   "one face", "one face lit": DrawSphere of the front face, unlit and
//     lit (diffuse and specular, a light level per corner);
//   "two faces", "two faces lit": the back face, then the front face laid
//     over it, as the renderer draws a two-sided sphere;
//   "resample": SphereSupport::ResampleFixed alone, again and again over a
//     support whose map was made once;
//   "area rows": the area resampler alone over the same map rows and
//     columns the resample jobs read (ResampleFirstLine, then ResampleLine
//     for each covered row), on the calling thread: what the resample jobs
//     add to it is their bands, the silhouette alpha and the writes.
// Columns: inline (no pool: one band on this thread) and on pools of 1, 2
// and 4 workers (16 bands; the calling thread runs queued bands too while it
// waits: "N wkr + caller"), each with its ratio to a plain copy of the
// frame's bytes measured in the same run. Every pooled frame is compared
// with the inline one.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "BenchSupport.h"
#include "PixWorld.h"
#include "ShapePixelArea.h"
#include "SphereRenderer.h"
#include "SphereRig.h"
#include "TestHost.h"

using BenchSupport::Best;

namespace {

const int32_t kReps = 15;
const int32_t kWorkerCounts[4] = {0, 1, 2, 4};
const char* kColumns[4] = {"inline", "1 wkr + caller", "2 wkr + caller", "4 wkr + caller"};

struct Light {
  float ambient, diffuse, specular;
};

uint8_t Face(TestHost& host, const PixWorld& face, const PixWorld& out, RenderFace which,
             const Light& l, uint8_t composite) {
  return DrawSphere(&host, face, out, kWrapNone, 1.0f, 1.0f, 5.0f, 10.0f, 0.0f, 30.0f, 0.0f,
                    0.0f, 720.0f, 480.0f, kFilterArea, which, 0, l.ambient, l.diffuse,
                    l.specular, Pix32::White, 200.0f, 100.0f, 500.0f, 3.0f, kSpecularAdd, 0.0f,
                    0.0f, composite, 100.0f, host.GetQuality());
}

void PrintRow(const char* name, const char* quality, const double t[4], double copy,
              bool same) {
  std::printf("%-14s %-6s", name, quality);
  for (int32_t k = 0; k < 4; ++k) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f (%.0fx)", t[k] * 1e3, t[k] / copy);
    std::printf(" %16s", text);
  }
  std::printf("%s\n", same ? "" : "  DIFFERS FROM INLINE");
}

SphereSettings Settings(uint8_t fullQuality) {
  SphereSettings s;
  s.fullQuality = fullQuality;
  s.tilt = -10.0f;
  s.spin = -30.0f;
  return s;
}

}  // namespace

int main() {
  PixWorld front(ShortRect{0, 0, 480, 720});
  PixWorld back(ShortRect{0, 0, 480, 720});
  PixWorld out(ShortRect{0, 0, 480, 720});
  PixWorld alone(ShortRect{0, 0, 480, 720});
  BenchSupport::PaintPicture(front);
  BenchSupport::PaintPicture(back);
  const double copy = BenchSupport::CopyFrameTime(front, out, 50);
  std::printf("sphere faces of 720 x 480, load average %.1f\n", BenchSupport::LoadAverage());
  std::printf("plain copy of the frame: %.3f ms\n\n", copy * 1e3);
  std::printf("ms per frame (x the plain copy)\n");
  std::printf("%-14s %-6s", "what", "");
  for (const char* c : kColumns) std::printf(" %16s", c);
  std::printf("\n");

  const Light unlit{100.0f, 0.0f, 0.0f}, lit{60.0f, 80.0f, 50.0f};
  double draftFace = 0.0, fullResample = 0.0, fullArea = 0.0;
  for (RenderQuality quality : {kQualityDraft, kQualityFull}) {
    const char* q = quality == kQualityFull ? "full" : "draft";
    const struct {
      const char* name;
      bool twoFaces;
      const Light* light;
    } draws[] = {{"one face", false, &unlit},
                 {"one face lit", false, &lit},
                 {"two faces", true, &unlit},
                 {"two faces lit", true, &lit}};
    for (const auto& d : draws) {
      double t[4];
      bool same = true;
      for (int32_t k = 0; k < 4; ++k) {
        TestHost host;
        host.SetWorkers(kWorkerCounts[k]);
        host.SetQuality(quality);
        auto draw = [&] {
          if (d.twoFaces) Face(host, back, out, kRenderBack, *d.light, 0);
          Face(host, front, out, kRenderFront, *d.light, d.twoFaces ? 1 : 0);
        };
        t[k] = Best(kReps, draw);
        draw();
        if (k == 0) {
          out.CopyTo(alone);
        } else {
          same = same && BenchSupport::SameBytes(out, alone);
        }
      }
      if (quality == kQualityDraft && !d.twoFaces && d.light == &unlit) draftFace = t[0];
      PrintRow(d.name, q, t, copy, same);
    }

    // The resampling pass alone over a map made once; at full quality the
    // inline pass and the area rows alone are timed in turn, 31 times each,
    // so that both see the same load.
    double t[4];
    bool same = true;
    for (int32_t k = 0; k < 4; ++k) {
      TestHost host;
      host.SetWorkers(kWorkerCounts[k]);
      SphereRig rig(Settings(quality == kQualityFull), &host, false);
      BenchSupport::PaintPicture(rig.source);
      rig.Make();
      rig->MakeFixedSphereMap();
      auto resample = [&] { rig->ResampleFixed(&host, rig.destination); };
      if (k == 0 && quality == kQualityFull) {
        SphereSupport& s = *rig;
        ShapePixelArea area(rig.source, s.cropRectLeft, s.cropRectTop, s.cropRectRight,
                            s.cropRectBottom, 720, out);
        // A full sphere without wrapping wraps across at the outline.
        area.wrapMode = kAreaWrapAcross;
        area.insideTest = kInsideAll;
        auto areaRows = [&] {
          bool firstRow = true;
          for (int32_t y = 0; y < 480; ++y) {
            const SphereLineBorder& b = s.lineBorders[y];
            const int32_t start = b.spanStart < 0 ? 0 : (b.spanStart > 719 ? 719 : b.spanStart);
            const int32_t end = b.spanEnd < 720 ? b.spanEnd : 720;
            if (!b.onSphere || end <= start) {
              firstRow = true;
              continue;
            }
            Fixed24Point* upper = s.sphereMap->Row(y) + start;
            Fixed24Point* lower = s.sphereMap->Row(y + 1) + start;
            Pix32* row = out.RowAddress(y) + start;
            if (firstRow) {
              area.ResampleFirstLine(upper, lower, row, y, start, end, nullptr);
            } else {
              area.ResampleLine(upper, lower, row, y, start, end, nullptr);
            }
            firstRow = false;
          }
        };
        t[0] = 1e30;
        fullArea = 1e30;
        for (int32_t i = 0; i < 31; ++i) {
          const double r = Best(1, resample), a = Best(1, areaRows);
          if (r < t[0]) t[0] = r;
          if (a < fullArea) fullArea = a;
        }
      } else {
        t[k] = Best(kReps, resample);
      }
      if (k == 0) {
        rig.destination.CopyTo(alone);
      } else {
        same = same && BenchSupport::SameBytes(rig.destination, alone);
      }
    }
    PrintRow("resample", q, t, copy, same);
    if (quality == kQualityFull) {
      fullResample = t[0];
      char text[32];
      std::snprintf(text, sizeof text, "%.3f (%.0fx)", fullArea * 1e3, fullArea / copy);
      std::printf("%-14s %-6s %16s\n", "area rows", q, text);
    }
  }
  std::printf("\ndraft face inline: %.0fx the copy (goal: within 2 x remap, about 66x)\n",
              draftFace / copy);
  std::printf("full-quality resample inline over the area rows alone: %.2fx (goal: 1.25x)\n",
              fullResample / fullArea);
  return 0;
}
