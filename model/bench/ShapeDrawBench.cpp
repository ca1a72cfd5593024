// Cost of drawing the multi-face shapes on a 720 x 480 frame, with no pool
// (every band on the calling thread) and on pools of 1, 2 and 4 workers,
// where the calling thread takes bands too ("N workers + caller"):
//  - the cylinder renderer (CylinderRenderer::DrawCylinder, the outside
//    face of a full-frame picture at every parameter's default: the map,
//    the resampling, the scratch image and its composite), upright, tumbled
//    30 degrees and rolled 30 degrees, at draft and at full quality;
//  - each multi-face shape's Process through its shape track at its
//    defaults, at draft and full quality (the whole track: channel image,
//    own image, renderer, composite into the frame).
// A plain copy of the frame's bytes, measured in the same run, gives the
// scale. Each figure is the shortest of the runs that fill about half a
// second (at least 9). Every pooled frame is compared with the inline one.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "BaseShape.h"
#include "BenchSupport.h"
#include "CylinderRenderer.h"
#include "EffectContext.h"
#include "EffectOptions.h"
#include "EffectTrackList.h"
#include "KeyFrame.h"
#include "Matrix4.h"
#include "ParamDescription.h"
#include "PixWorld.h"
#include "ShapeTestSupport.h"
#include "TestHost.h"
#include "TrackDoubles.h"  // the filter slots

namespace {
const int16_t kWidth = 720;
const int16_t kHeight = 480;
const int32_t kWorkers[] = {0, 1, 2, 4};

void Defaults(KeyFrame& k) {
  for (uint32_t id = 1; id <= 57; ++id) {
    if (!k.GetParameterUsed(id)) k.ActivateParam(id, 5);
    k.SetParamValue(id, k.GetDefValue(id));
  }
  SetDefaults(k, {95, 98, 99});
}

const char* WorkerLabel(int32_t workers) {
  switch (workers) {
    case 0: return "inline (no pool)";
    case 1: return "1 worker + caller";
    case 2: return "2 workers + caller";
    default: return "4 workers + caller";
  }
}

const char* QualityLabel(RenderQuality q) { return q == kQualityFull ? "full" : "draft"; }

// Times draw() on each pool size; the pooled frames must equal the inline
// one.
template <typename Draw>
void TimeRows(TestHost& host, const PixWorld& frame, double copy, Draw draw) {
  PixWorld alone(frame.Box());
  for (int32_t workers : kWorkers) {
    host.SetWorkers(workers);
    const double s = BenchSupport::Shortest(draw);
    frame.Fill(frame.Box(), Pix32::Transparent);
    draw();
    const char* same = "";
    if (workers == 0) {
      frame.CopyTo(alone);
    } else if (!BenchSupport::SameBytes(frame, alone)) {
      same = "  DIFFERS FROM INLINE";
    }
    std::printf("    %-20s %8.3f ms %7.1f x copy%s\n", WorkerLabel(workers), s * 1e3, s / copy, same);
  }
  host.SetWorkers(0);
}
}  // namespace

// An argument "cylinder" or "shapes" runs only that part.
int main(int argc, char** argv) {
  const bool cylinders = argc < 2 || std::strcmp(argv[1], "shapes") != 0;
  const bool shapes = argc < 2 || std::strcmp(argv[1], "cylinder") != 0;
  ParamDescription::Startup();
  TestHost host;
  host.SetFrameSize(kWidth, kHeight);
  PixWorld& frame = host.GetDestFrame();
  PixWorld src(frame.Box());
  BenchSupport::PaintPicture(src);

  const double copy = BenchSupport::CopyTime(size_t(kWidth) * kHeight * 4);
  std::printf("Multi-face shapes on a %d x %d frame; plain copy of the frame's bytes %.3f ms; load average %.1f\n\n",
              kWidth, kHeight, copy * 1e3, BenchSupport::LoadAverage());

  EffectOptions options;
  struct Pose {
    const char* name;
    float tumble, roll;
  } const poses[] = {{"upright", 0.0f, 0.0f}, {"tumbled 30", 30.0f, 0.0f}, {"rolled 30", 0.0f, 30.0f}};
  for (const Pose& pose : poses) {
    for (RenderQuality quality : {kQualityDraft, kQualityFull}) {
      if (!cylinders) break;
      std::printf("cylinder renderer, %s, %s\n", pose.name, QualityLabel(quality));
      host.SetQuality(quality);
      KeyFrame keys(&host);
      Defaults(keys);
      SetParams(keys, {{7, pose.tumble}, {6, pose.roll}});
      Matrix4 matrix(&host);
      matrix.Identity();
      matrix.PostGeometry(keys, 0);
      TimeRows(host, frame, copy, [&] {
        CylinderRenderer renderer(&host, keys, options, frame, matrix);
        renderer.SetFaceMode(CylinderRenderer::kOutsideOnly);
        renderer.DrawCylinder(src, 1, 0, src, 1, 0, nullptr);
      });
      std::printf("\n");
    }
  }

  if (shapes) {
    BaseShape::sMaker = nullptr;  // the real shapes, not the test doubles
    host.SetSource(0, src);
    host.SetSource(1, src);
    struct Kind {
      const char* name;
      uint8_t type;
    } const kinds[] = {{"cube", BaseShape::kCubeShape},
                       {"sphere", BaseShape::kSphereShape},
                       {"cylinder", BaseShape::kCylinderShape},
                       {"page turn", BaseShape::kPageTurnShape}};
    for (const Kind& kind : kinds) {
      for (RenderQuality quality : {kQualityDraft, kQualityFull}) {
        std::printf("%s shape track at its defaults, %s: the track list's Process\n", kind.name,
                    QualityLabel(quality));
        host.SetQuality(quality);
        EffectContext context(&host, false);
        context.GetPixMap() = frame;
        EffectTrackList* list = context.GetTrackList();
        list->AddTrack(kShapeTrackFlavor, kind.type, 1);
        TimeRows(host, frame, copy, [&] { list->Process(); });
        list->RemoveAllTracks();
        std::printf("\n");
      }
    }
  }
  return 0;
}
