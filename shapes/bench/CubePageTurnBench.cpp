// Cost of the cube renderer and of the page turn on a 720 x 480 frame, with
// no pool (every band on the calling thread) and on pools of 1, 2 and 4
// workers, where the calling thread draws bands too ("N workers + caller"):
//  - the cube (one image on all six faces, depth 100 %) turned 30 degrees
//    about its vertical axis and 20 about its horizontal one, unlit and lit
//    (diffuse 80, specular 60), at draft and at full quality, next to the
//    flat-plane renderer drawing one full face with the same turn in the
//    same run (the cube's faces go through the same drawing);
//  - the page turn of an unplaced full-frame page at progress 50 and curl
//    radius 50 (direction 45), one-sided, at draft and full quality: PageTurnEffect::Render alone (the
//    remapping of the face world into the result world) and the whole
//    PageTurnRenderer::DrawPageTurn (face and result worlds, the face drawn
//    into its world, the remapping, the composite into the frame).
// A plain copy of the frame's bytes, measured in the same run, gives the
// scale. Each figure is the shortest of the runs that fill about half a
// second (at least 9).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchSupport.h"
#include "Cube.h"
#include "DVE.h"
#include "EffectOptions.h"
#include "KeyFrame.h"
#include "Matrix4.h"
#include "PageTurn.h"
#include "ParamDescription.h"
#include "ParameterValue.h"
#include "PixWorld.h"
#include "ShapeTestSupport.h"
#include "TestHost.h"

namespace {
const int16_t kWidth = 720;
const int16_t kHeight = 480;
const int32_t kWorkers[] = {0, 1, 2, 4};

// Every parameter the renderers read, at its default.
void Defaults(KeyFrame& k) {
  for (uint32_t id = 1; id <= 57; ++id) {
    if (!k.GetParameterUsed(id)) k.ActivateParam(id, 5);
    k.SetParamValue(id, k.GetDefValue(id));
  }
}

const char* WorkerLabel(int32_t workers) {
  switch (workers) {
    case 0: return "inline (no pool)";
    case 1: return "1 worker + caller";
    case 2: return "2 workers + caller";
    default: return "4 workers + caller";
  }
}

void Row(const char* label, double seconds, double copy) {
  std::printf("    %-20s %8.3f ms %7.1f x copy\n", label, seconds * 1e3, seconds / copy);
}
}  // namespace

// An argument "cube" or "page" runs only that part.
int main(int argc, char** argv) {
  const bool cubes = argc < 2 || std::strcmp(argv[1], "page") != 0;
  const bool pages = argc < 2 || std::strcmp(argv[1], "cube") != 0;
  ParamDescription::Startup();
  TestHost host;
  host.SetFrameSize(kWidth, kHeight);
  PixWorld& frame = host.GetDestFrame();
  PixWorld src(frame.Box());
  TestPixels::OpaquePicture(src);

  const double copy = BenchSupport::CopyTime(size_t(kWidth) * kHeight * 4);
  std::printf("Cube and page turn on a %d x %d frame; plain copy of the frame's bytes %.3f ms; load average %.1f\n\n",
              kWidth, kHeight, copy * 1e3, BenchSupport::LoadAverage());

  EffectOptions options;
  // The cube, next to one full face of the flat-plane renderer.
  for (bool lit : {false, true}) {
    for (RenderQuality quality : {kQualityDraft, kQualityFull}) {
      if (!cubes) break;
      std::printf("cube turned 30/20, %s, %s\n", lit ? "lit (diffuse 80, specular 60)" : "unlit",
                  quality == kQualityFull ? "full quality" : "draft");
      KeyFrame keys(&host);
      Defaults(keys);
      SetParams(keys, {{8, 30.0f}, {7, 20.0f}});
      if (lit) {
        SetParams(keys, {{54, 80.0f}, {55, 60.0f}});
      }
      host.SetQuality(quality);
      Matrix4 cubeMatrix(&host), faceMatrix(&host);
      cubeMatrix.PostGeometry(keys, 1);
      faceMatrix.PostGeometry(keys, 0);
      auto cube = [&] { Cube(&host, keys, cubeMatrix, options, frame).DrawOneChannelCube(src, 0, 0, nullptr); };
      auto face = [&] { DVE(&host, keys, faceMatrix, options, frame).DrawDVE(src, 0, 0, nullptr); };
      for (int32_t workers : kWorkers) {
        host.SetWorkers(workers);
        const double c = BenchSupport::Shortest(cube), f = BenchSupport::Shortest(face);
        std::printf("    %-20s cube %8.3f ms %7.1f x copy   one flat face %8.3f ms   cube / face %5.2f\n",
                    WorkerLabel(workers), c * 1e3, c / copy, f * 1e3, c / f);
      }
      std::printf("\n");
    }
  }

  // The page turn.
  for (RenderQuality quality : {kQualityDraft, kQualityFull}) {
    if (!pages) break;
    host.SetQuality(quality);
    KeyFrame keys(&host);
    Defaults(keys);
    SetParams(keys, {{46, 50.0f}, {47, 50.0f}});
    Matrix4 matrix(&host);  // the page unplaced: its face is laid into the face world as it is
    PixWorld result(frame.Box());
    std::printf("page turn, progress 50, radius 50, %s: PageTurnEffect::Render alone\n",
                quality == kQualityFull ? "full quality" : "draft");
    for (int32_t workers : kWorkers) {
      host.SetWorkers(workers);
      PageTurnEffect effect(&host, quality, src, src, result, keys.GetParam(43), keys.GetParam(44),
                            100.0f - keys.GetParam(45), keys.GetParam(47), keys.GetParam(46), keys.GetParam(48));
      Row(WorkerLabel(workers), BenchSupport::Shortest([&] { effect.Render(); }), copy);
    }
    std::printf("  the whole PageTurnRenderer::DrawPageTurn\n");
    for (int32_t workers : kWorkers) {
      host.SetWorkers(workers);
      auto whole = [&] { PageTurnRenderer(&host, keys, matrix, options, frame).DrawPageTurn(src, 0, 0, nullptr); };
      Row(WorkerLabel(workers), BenchSupport::Shortest(whole), copy);
    }
    std::printf("\n");
  }
  host.SetWorkers(0);
  return 0;
}
