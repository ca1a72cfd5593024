// Cost of the sphere's map: ms per 720 x 480 map (721 x 481 corners), best
// of 25, for the default sphere (full sphere amount, scale 1: a projected
// radius of about 153 px) centred and unturned (the quarter sphere computed,
// the rest mirrored), spun 40 degrees (a quarter computed, the mirror
// columns' longitudes mirrored), and tilted 20 and rolled 15 degrees (every
// corner computed); unlit and lit (diffuse and specular: a light level per
// corner). Inline (no pool: one band on this thread) and on pools of 1, 2
// and 4 workers (16 bands; the calling thread runs queued bands too while
// it waits: "N wkr + caller"). Two rows each:
//   "pass": the support with its fresh map, light map and line borders,
//     then MakeFixedSphereMap, as the renderer makes them for one face;
//   "map": MakeFixedSphereMap alone, run again over a support made once
//     (line borders, ray table, the geometry jobs and the outside points,
//     into memory already touched).
// The ratio is to a plain copy of the frame's bytes measured in the same
// run. Every pooled map is compared with the inline one.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "BenchSupport.h"
#include "PixWorld.h"
#include "SphereRig.h"
#include "TestHost.h"

namespace {

SphereSettings Settings(int32_t turn, bool lit) {
  SphereSettings s;
  if (lit) s.Lit();
  if (turn == 1) s.spin = 40.0f;
  if (turn == 2) {
    s.tilt = 20.0f;
    s.roll = 15.0f;
  }
  return s;
}

const char* kTurns[3] = {"still", "spun 40", "tilt+roll"};

}  // namespace

int main() {
  PixWorld face(ShortRect{0, 0, 480, 720});
  PixWorld copy(ShortRect{0, 0, 480, 720});
  BenchSupport::PaintPicture(face);
  const double copyTime = BenchSupport::CopyFrameTime(face, copy, 50);
  std::printf("sphere map of 720 x 480 (721 x 481 corners), load average %.1f\n",
              BenchSupport::LoadAverage());
  std::printf("plain copy of the frame: %.3f ms\n\n", copyTime * 1e3);
  std::printf("ms per map (x the plain copy); speed-up of 4 wkr + caller over inline\n");
  std::printf("%-10s %-6s %-5s %17s %17s %17s %17s %8s\n", "sphere", "light", "what", "inline",
              "1 wkr + caller", "2 wkr + caller", "4 wkr + caller", "4 wkr");
  const int32_t workerCounts[4] = {0, 1, 2, 4};
  for (int32_t turn = 0; turn < 3; ++turn) {
    for (bool lit : {false, true}) {
      for (bool mapOnly : {false, true}) {
        const SphereSettings settings = Settings(turn, lit);
        std::printf("%-10s %-6s %-5s", kTurns[turn], lit ? "lit" : "unlit",
                    mapOnly ? "map" : "pass");
        double t[4];
        std::unique_ptr<SphereMapImage> alone;
        bool same = true;
        uint8_t mode = 0;
        for (int32_t k = 0; k < 4; ++k) {
          TestHost host;
          host.SetWorkers(workerCounts[k]);
          if (mapOnly) {
            SphereRig rig(settings, &host);
            t[k] = BenchSupport::Best(25, [&] { rig->MakeFixedSphereMap(); });
          } else {
            SphereRig rig(settings, &host, false);
            t[k] = BenchSupport::Best(25, [&] {
              rig.Make();
              rig->MakeFixedSphereMap();
            });
          }
          SphereRig check(settings, &host);
          mode = check->symmetryMode;
          check->MakeFixedSphereMap();
          SphereMapImage image(*check);
          if (k == 0) {
            alone.reset(new SphereMapImage(image));
          } else {
            same = same && image == *alone;
          }
        }
        for (int32_t k = 0; k < 4; ++k) {
          char text[32];
          std::snprintf(text, sizeof text, "%.3f (%.1fx)", t[k] * 1e3, t[k] / copyTime);
          std::printf(" %17s", text);
        }
        std::printf(" %7.2fx  mode %d%s\n", t[0] / t[3], mode,
                    same ? "" : "  MAP DIFFERS FROM INLINE");
      }
    }
  }
  return 0;
}
