// Cost of the cylinder's map: ms per 720 x 480 map (721 x 481 corners),
// best of 25, upright and tumbled 30 degrees, unlit and lit (diffuse and
// specular: a light level per corner); inline (no pool: one band on this
// thread) and on pools of 1, 2 and 4 workers (16 bands; the calling thread
// runs queued bands too while it waits: "N wkr + caller"). Two rows each:
//   "pass": the whole set-up of one face pass as the renderer makes it (the
//     support with its fresh map and level blocks, its geometry, its light,
//     the tumbled edges and the geometry process);
//   "rows": the geometry process alone, run again over a support made once
//     (the map rows computed into memory already touched).
// The ratio is to a plain copy of the frame's bytes measured in the same
// run. Every pooled map is compared with the inline one.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "CylinderSupport.h"
#include "PixWorld.h"
#include "TestHost.h"

namespace {

const int16_t kWidth = 720;
const int16_t kHeight = 480;

// A support set up to its geometry process (not yet run).
CylinderSupport* SetUp(TestHost& host, const PixWorld& face, const PixWorld& out,
                       FilterUtil& sampler, float tumble, bool lit) {
  ShortPoint centre;
  centre.v = kHeight / 2;
  centre.h = kWidth / 2;
  CylinderSupport* s = new CylinderSupport(
      &host, &sampler, centre, 1, face, out, kWrapNone, tumble, 20.0f, 0.6f, 1.0f, 0.0f, 1.0f, 0,
      kRenderFront, 0.0f, lit ? 60.0f : 100.0f, lit ? 80.0f : 0.0f, lit ? 40.0f : 0.0f,
      Pix32(255, 255, 240, 220), 200.0f, 100.0f, 600.0f, 8.0f, kSpecularAdd, 1, 0.0f, 0.0f,
      kFilterArea, 0.0f, 0.0f, float(kWidth), float(kHeight), 1, 255, 0.0f);
  s->MakeFixedCylinderGeometry(false);
  s->MakeCylinderLight();
  if (s->valid && tumble != 0.0f) s->MakeTumbleCylinderMapEdges();
  return s;
}

// One face pass up to the filled map; the map's points and levels are
// copied out when `keep` is given.
void Pass(TestHost& host, const PixWorld& face, const PixWorld& out, FilterUtil& sampler,
          float tumble, bool lit, std::vector<int32_t>* keep) {
  std::unique_ptr<CylinderSupport> made(SetUp(host, face, out, sampler, tumble, lit));
  CylinderSupport& s = *made;
  if (!s.valid) return;
  CylinderGeometryProcess process(&host, &s);
  process.Process();
  if (keep == nullptr) return;
  const int32_t n = s.map->lines * s.map->width;
  const int32_t* p = reinterpret_cast<const int32_t*>(s.map->points);
  keep->assign(p, p + 2 * n);
  if (s.lightLevels != nullptr) {
    const int32_t* l = reinterpret_cast<const int32_t*>(s.lightLevels);
    keep->insert(keep->end(), l, l + 2 * n);
  }
}

}  // namespace

int main() {
  PixWorld face(ShortRect{0, 0, kHeight, kWidth});
  PixWorld out(ShortRect{0, 0, kHeight, kWidth});
  PixWorld copy(ShortRect{0, 0, kHeight, kWidth});
  BenchSupport::PaintPicture(face);
  FilterUtil sampler(face, kHeight, kWidth, 0, kFilterArea);
  const double copyTime = BenchSupport::CopyFrameTime(face, copy, 50);
  std::printf("cylinder map of 720 x 480 (721 x 481 corners), load average %.1f\n",
              BenchSupport::LoadAverage());
  std::printf("plain copy of the frame: %.3f ms\n\n", copyTime * 1e3);
  std::printf("ms per map (x the plain copy); speed-up of 4 wkr + caller over inline\n");
  std::printf("%-12s %-6s %-5s %17s %17s %17s %17s %8s\n", "cylinder", "light", "what", "inline",
              "1 wkr + caller", "2 wkr + caller", "4 wkr + caller", "4 wkr");
  const int32_t workerCounts[4] = {0, 1, 2, 4};
  for (float tumble : {0.0f, 30.0f}) {
    for (bool lit : {false, true}) {
      for (bool rowsOnly : {false, true}) {
        std::printf("%-12s %-6s %-5s", tumble == 0.0f ? "upright" : "tumbled 30",
                    lit ? "lit" : "unlit", rowsOnly ? "rows" : "pass");
        double t[4];
        std::vector<int32_t> alone;
        bool same = true;
        for (int32_t k = 0; k < 4; ++k) {
          TestHost host;
          host.SetWorkers(workerCounts[k]);
          if (rowsOnly) {
            std::unique_ptr<CylinderSupport> s(SetUp(host, face, out, sampler, tumble, lit));
            t[k] = BenchSupport::Best(25, [&] {
              CylinderGeometryProcess process(&host, s.get());
              process.Process();
            });
          } else {
            t[k] = BenchSupport::Best(
                25, [&] { Pass(host, face, out, sampler, tumble, lit, nullptr); });
          }
          std::vector<int32_t> map;
          Pass(host, face, out, sampler, tumble, lit, &map);
          if (k == 0) {
            alone = map;
          } else {
            same = same && map == alone;
          }
        }
        for (int32_t k = 0; k < 4; ++k) {
          char text[32];
          std::snprintf(text, sizeof text, "%.3f (%.1fx)", t[k] * 1e3, t[k] / copyTime);
          std::printf(" %17s", text);
        }
        std::printf(" %7.2fx%s\n", t[0] / t[3], same ? "" : "  MAP DIFFERS FROM INLINE");
      }
    }
  }
  return 0;
}
