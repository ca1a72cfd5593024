// Cost of the flat-plane renderer (DVE::DrawDVE) on a 720 x 480 frame for
// each of its three ways of drawing a face, next to the bare pixel operation
// that the way ends in, so the table shows what the renderer adds:
//  - copy: an unplaced, unlit, opaque full frame (PixWorld::Duplicate);
//  - rectangle composite: the same frame at opacity 99.9 % (PixWorld::
//    Composite of the whole frame at opacity 255);
//  - perspective: the frame turned 30 degrees about its vertical axis and 20
//    about its horizontal one, at draft and at full quality, unlit and lit
//    (diffuse and specular), through the polygon distorter (PixWorld::
//    DistortFrame with the renderer's quadrilaterals);
//  - the whole track: a soft shadow and a hard border around the turned face.
// Each runs with no pool (inline) and on pools of 1, 2 and 4 workers. The
// copy and the rectangle composite always run on the calling thread (the
// pool is not asked), so their pooled rows time the same work again. A plain
// copy of the frame's bytes, measured in the same run, gives the scale.
// Times are the shortest of at least 9 runs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "BenchSupport.h"
#include "DVE.h"
#include "EffectOptions.h"
#include "KeyFrame.h"
#include "Lights.h"
#include "Matrix4.h"
#include "ParamDescription.h"
#include "ParameterValue.h"
#include "PixWorld.h"
#include "ShapeTestSupport.h"
#include "TestHost.h"

namespace {
const int16_t kWidth = 720;
const int16_t kHeight = 480;
const double kPixels = double(kWidth) * kHeight;

// The shortest of as many runs as fill about half a second (at least 9): on
// a busy machine the least disturbed run.
template <typename F>
double Time(F f) {
  return BenchSupport::Shortest(f);
}

// Two operations timed in turn, so that both meet the same load: the
// shortest run of each.
template <typename A, typename B>
void TimePair(A a, B b, double* ta, double* tb) {
  a();
  b();
  const double once = BenchSupport::Best(1, a) + BenchSupport::Best(1, b);
  const int32_t reps = once > 0.0 ? int32_t(std::min(400.0, std::max(9.0, 1.0 / once))) : 400;
  *ta = *tb = 1e30;
  for (int32_t r = 0; r < reps; ++r) {
    *ta = std::min(*ta, BenchSupport::Best(1, a));
    *tb = std::min(*tb, BenchSupport::Best(1, b));
  }
}

void Report(const char* label, double seconds, double copy) {
  std::printf("  %-34s %8.3f ms/frame %7.2f ns/pixel %7.1fx copy\n", label, seconds * 1e3, seconds * 1e9 / kPixels,
              seconds / copy);
}

// The face's quadrilaterals as the renderer makes them for an uncropped
// frame of the destination's size: the source box and its transformed
// corners.
void Quads(const Matrix4& m, Vector2* src, Vector2* dst) {
  const Vector2 box[4] = {Vector2(0, 0), Vector2(0, kWidth), Vector2(kHeight, kWidth), Vector2(kHeight, 0)};
  for (int i = 0; i < 4; ++i) src[i] = dst[i] = box[i];
  m.TransformPoly(dst);
}

struct Path {
  const char* name;
  float opacity;
  float turnY, turnX;
  RenderQuality quality;
  bool lit;
  bool track;  // shadow and border too
};

}  // namespace

int main() {
  ParamDescription::Startup();
  TestHost host;
  host.SetFrameSize(kWidth, kHeight);
  PixWorld& frame = host.GetDestFrame();
  PixWorld src(frame.Box());
  TestPixels::OpaquePicture(src);

  const double copy = BenchSupport::CopyTime(size_t(kWidth) * kHeight * 4);
  std::printf("Flat-plane renderer on a %d x %d frame; plain copy of the frame's bytes %.3f ms\n\n", kWidth, kHeight,
              copy * 1e3);

  const Path paths[] = {
      {"copy (unplaced, opaque)", 100.0f, 0, 0, kQualityFull, false, false},
      {"rectangle composite (opacity 99.9)", 99.9f, 0, 0, kQualityFull, false, false},
      {"perspective, draft", 100.0f, 30, 20, kQualityDraft, false, false},
      {"perspective, full", 100.0f, 30, 20, kQualityFull, false, false},
      {"perspective, full, lit", 100.0f, 30, 20, kQualityFull, true, false},
      {"whole track: shadow, border, full", 100.0f, 30, 20, kQualityFull, false, true},
  };
  for (const Path& p : paths) {
    std::printf("%s\n", p.name);
    KeyFrame keys(&host);
    for (uint32_t id : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u,
                        22u, 23u, 24u, 25u, 26u, 27u, 28u, 29u, 30u, 31u, 40u, 41u, 42u, 50u, 51u, 52u, 53u, 54u,
                        55u, 56u, 57u}) {
      if (!keys.GetParameterUsed(id)) keys.ActivateParam(id, 5);
      keys.SetParamValue(id, keys.GetDefValue(id));
    }
    SetParams(keys, {{3, p.opacity}, {8, p.turnY}, {7, p.turnX}});
    if (p.lit) {
      SetParams(keys, {{54, 80.0f}, {55, 60.0f}});
    }
    if (p.track) {
      SetParams(keys, {{14, 60.0f}, {15, 12.0f}, {23, 6.0f}, {11, 8.0f}, {22, 0.0f}});
    }
    host.SetQuality(p.quality);
    EffectOptions options;
    Matrix4 matrix(&host);
    if (p.turnX != 0 || p.turnY != 0) matrix.PostGeometry(keys, 0);

    // The bare operation the path ends in, on the calling thread, timed in
    // turn with the renderer's inline run.
    Vector2 srcQuad[4], dstQuad[4];
    Quads(matrix, srcQuad, dstQuad);
    auto render = [&] { DVE(&host, keys, matrix, options, frame).DrawDVE(src, 0, 0, nullptr); };
    host.SetWorkers(0);
    const char* bareName = nullptr;
    std::function<void()> bareOp;
    if (p.turnY == 0 && p.opacity >= 100.0f) {
      bareName = "bare PixWorld::Duplicate";
      bareOp = [&] { frame.Duplicate(src); };
    } else if (p.turnY == 0) {
      bareName = "bare PixWorld::Composite";
      bareOp = [&] { src.Composite(frame, nullptr, src.Box(), src.Box(), 255, nullptr); };
    } else if (!p.lit && !p.track) {
      bareName = "bare PixWorld::DistortFrame";
      bareOp = [&] {
        frame.DistortFrame(&host, src, srcQuad, dstQuad, 255, 1, 0, 0, Pix32::Black, nullptr, nullptr, p.quality);
      };
    }
    if (bareOp) {
      double bare = 0.0, inlineTime = 0.0;
      TimePair(bareOp, render, &bare, &inlineTime);
      Report(bareName, bare, copy);
      Report("DrawDVE, inline (no pool)", inlineTime, copy);
      std::printf("  %-34s %8.3f ms/frame\n", "  added by the renderer", (inlineTime - bare) * 1e3);
    } else {
      Report("DrawDVE, inline (no pool)", Time(render), copy);
    }

    for (int32_t workers : {1, 2, 4}) {
      host.SetWorkers(workers);
      char label[64];
      if (p.turnY == 0)
        std::snprintf(label, sizeof label, "DrawDVE, %d-worker pool, unused", int(workers));
      else
        std::snprintf(label, sizeof label, "DrawDVE, %d worker%s + caller", int(workers), workers > 1 ? "s" : "");
      Report(label, Time(render), copy);
    }
    std::printf("\n");
  }
  host.SetWorkers(0);
  return 0;
}
