// Cost of one preview frame of the browser: the render of the starting
// transition between two sources (built explicitly: set-up itself starts
// from the empty effect) through the effect context, at 240 x 180 and
// 720 x 480, draft and full, without a pool and on pools of 1, 2 and 4
// workers; then the preview pane's compose over the checkerboard, and its
// ratio to a plain copy of the same frame's bytes measured in the same run.
//
// The render rows time EffectContext::DoEffect as the player calls it (the
// background, then both flat shapes with their sources sliding in from the
// sides), averaged over the effect's 31 frames. The shapes are the real
// ones: the test doubles' maker is put aside.
// "N workers" rows run on a pool of N workers; a renderer that hands out
// jobs also runs queued jobs on the calling thread while it waits.
//
// Every figure is the best of many runs: the machine may be shared.
#include <cstdint>
#include <cstdio>

#include "BenchSupport.h"
#include "CPicturePreview.h"
#include "EffectContext.h"
#include "EffectTrackList.h"
#include "ParamDescription.h"
#include "TestHost.h"
#include "TrackDoubles.h"

using BenchSupport::Best;
using BenchSupport::CopyFrameTime;
using BenchSupport::Shortest;

namespace {
constexpr int32_t kTotal = 30;

// A frame as an effect leaves it: a clear third, a third of alphas that vary
// and an opaque third, colours varying across and down.
void PaintPreviewFrame(const PixWorld& w) {
  const int32_t third = w.Width() / 3;
  for (int32_t y = 0; y < w.Height(); ++y) {
    Pix32* row = w.RowAddress(y);
    for (int32_t x = 0; x < w.Width(); ++x) {
      const uint8_t a = x < third ? 0 : x < 2 * third ? uint8_t(1 + (x * 7 + y * 3) % 254) : 255;
      row[x] = Pix32(a, uint8_t(x * 3), uint8_t(y * 5), uint8_t(x ^ y));
    }
  }
}

// Seconds of one rendered frame, the mean over the effect's frames, best run;
// `covered` is the share of frame 7's pixels that the shapes drew (not clear).
double RenderTime(int16_t width, int16_t height, RenderQuality quality, int32_t workers, double& covered) {
  TestHost host;
  host.SetRequest(TestHost::kSetUp);
  host.SetWorkers(workers);
  host.SetFrameSize(width, height);
  host.SetQuality(quality);
  host.GetPrefs().setUpQuality = quality;
  host.InitTotal(kTotal);
  host.InitPart(0);
  PixWorld source1(ShortRect{0, 0, height, width}), source2(ShortRect{0, 0, height, width});
  BenchSupport::PaintPicture(source1);
  BenchSupport::PaintPicture(source2);
  source2.FlipImage(3);
  host.SetSource(0, source1);
  host.SetSource(1, source2);
  EffectContext context(&host, false);
  EffectTrackList* list = context.GetTrackList();
  list->AddTrack(kShapeTrackFlavor, 0, 1);
  list->AddTrack(kShapeTrackFlavor, 0, 2);
  list->DefaultEffect();
  const double all = Shortest([&] {
    for (int32_t part = 0; part <= kTotal; ++part) {
      host.SetPart(part, 0);
      context.DoEffect(1);
    }
  });
  host.SetPart(kTotal / 4, 0);
  context.DoEffect(1);
  const PixWorld& frame = host.GetDestFrame();
  int64_t drawn = 0;
  for (int32_t y = 0; y < frame.Height(); ++y)
    for (int32_t x = 0; x < frame.Width(); ++x) drawn += frame.RowAddress(y)[x].alpha != 0;
  covered = double(drawn) / (double(frame.Width()) * double(frame.Height()));
  return all / double(kTotal + 1);
}

void ComposeRows(int16_t width, int16_t height) {
  const ShortRect box{0, 0, height, width};
  PixWorld frame(box), display(box), opaque(box);
  PaintPreviewFrame(frame);
  BenchSupport::PaintPicture(opaque);
  opaque.SetAlpha(255);
  const double copy = CopyFrameTime(frame, display, 400);
  const double mixed = Best(400, [&] { ComposeOnCheckerboard(frame, display, 5); });
  const double solid = Best(400, [&] { ComposeOnCheckerboard(opaque, display, 5); });
  const double pixels = double(width) * double(height);
  std::printf("  %-40s %8.3f ms/frame %6.2f ns/pixel\n", "plain copy of the frame's rows", copy * 1e3,
              copy * 1e9 / pixels);
  std::printf("  %-40s %8.3f ms/frame %6.2f ns/pixel %6.2fx copy\n", "compose, a third clear, a third partly",
              mixed * 1e3, mixed * 1e9 / pixels, mixed / copy);
  std::printf("  %-40s %8.3f ms/frame %6.2f ns/pixel %6.2fx copy\n", "compose, all opaque", solid * 1e3,
              solid * 1e9 / pixels, solid / copy);
}
}  // namespace

int main() {
  ParamDescription::Startup();
  BaseShape::sMaker = nullptr;
  std::printf("load average %.2f\n", BenchSupport::LoadAverage());
  const int16_t sizes[][2] = {{240, 180}, {720, 480}};
  for (const auto& size : sizes) {
    std::printf("\n%d x %d\n", size[0], size[1]);
    std::printf("  render of the starting transition, ms/frame\n");
    std::printf("  %-8s %10s %10s %10s %10s %12s\n", "quality", "no pool", "1 worker", "2 workers", "4 workers",
                "frame 7 drawn");
    for (RenderQuality quality : {RenderQuality(kQualityDraft), RenderQuality(kQualityFull)}) {
      double ms[4];
      double covered = 0.0;
      const int32_t workers[4] = {0, 1, 2, 4};
      for (int32_t k = 0; k < 4; ++k) ms[k] = RenderTime(size[0], size[1], quality, workers[k], covered) * 1e3;
      std::printf("  %-8s %10.3f %10.3f %10.3f %10.3f %11.0f%%\n", quality == kQualityDraft ? "draft" : "full", ms[0],
                  ms[1], ms[2], ms[3], covered * 100.0);
    }
    ComposeRows(size[0], size[1]);
  }
  return 0;
}
