// Cost of the Ripple, Wave, Bulge and Advanced 2D Particles slots at their
// defaults on a 720 x 480 frame, end to end: the slot's Process as a filter
// track runs it (its record filled from the keyframes, its work copy of the
// image, the back end). Each frame first puts the picture back into the
// image (a plain copy, timed on its own and taken out of the slot's
// figure). The frame is rendered inline (no pool) and with 1, 2 and 4
// workers beside the calling thread; draft and full quality. A plain copy
// of the frame's bytes (memcpy), measured in the same run, gives the scale;
// the work copy column is the slot's own copy of the image (allocation,
// copy, release) as a share of the slot's frame. Times are the best of 15
// frames (the copies' the best of as many as fill half a second).
//
// The particle engine draws on the calling thread whatever the pool: its
// rows with workers time the same work with the pool present.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "BaseFilter.h"
#include "BenchSupport.h"
#include "EffectContext.h"
#include "EffectTrackList.h"
#include "FilterTrack.h"
#include "PixWorld.h"
#include "TestHost.h"

namespace {
const int16_t kWidth = 720;
const int16_t kHeight = 480;
const double kPixels = double(kWidth) * kHeight;
}  // namespace

int main() {
  TestHost host;
  host.SetFrameSize(kWidth, kHeight);
  host.SetFrameRate(29.97f);
  host.InitTotal(30);
  host.InitPart(10);
  EffectContext context(&host, false);
  context.GetPixMap() = host.GetDestFrame();
  EffectTrackList& list = *context.GetTrackList();
  const PixWorld& image = host.GetDestFrame();

  // A picture of ramps with some transparency.
  PixWorld picture(ShortRect{0, 0, kHeight, kWidth});
  for (int32_t y = 0; y < kHeight; ++y) {
    Pix32* row = picture.RowAddress(y);
    for (int32_t x = 0; x < kWidth; ++x)
      row[x] = Pix32(uint8_t(x < 40 ? 128 : 255), uint8_t(x + y), uint8_t(x / 3), uint8_t(255 - y / 2));
  }
  const size_t bytes = size_t(kWidth) * kHeight * 4;
  const double copy = BenchSupport::CopyTime(bytes);
  const double restore = BenchSupport::Shortest([&] { image.Duplicate(picture); });
  const double workCopy = BenchSupport::Shortest([&] {
    std::unique_ptr<PixWorld> c = BaseFilter::UnfilteredCopy(image, nullptr);
  });

  std::printf("Distortion and particle slots at their defaults, %d x %d frame, end to end\n", kWidth,
              kHeight);
  std::printf("plain copy of the frame (%zu bytes): %.3f ms\n", bytes, copy * 1e3);
  std::printf("putting the picture back before each frame (taken out below): %.3f ms\n", restore * 1e3);
  std::printf("the slot's work copy (allocate, copy, release): %.3f ms\n", workCopy * 1e3);
  std::printf("load average: %.1f\n\n", BenchSupport::LoadAverage());

  const struct {
    uint8_t id;
    const char* name;
  } slots[] = {{4, "Ripple"}, {5, "Wave"}, {6, "Bulge"}, {36, "Advanced 2D Particles"}};
  const struct {
    int32_t workers;
    const char* name;
  } pools[] = {{0, "inline (calling thread)"}, {1, "1 worker + caller"}, {2, "2 workers + caller"},
               {4, "4 workers + caller"}};
  std::printf("%-22s %-6s %-24s %9s %9s %8s %10s\n", "slot", "qual", "threads", "ms", "ns/pixel", "x copy",
              "work copy");
  for (const auto& s : slots) {
    list.AddTrack(kFilterTrackFlavor, s.id, uint32_t(list.CountTracks()) + 1);
    BaseFilter* slot = static_cast<FilterTrack*>(list.GetBaseTrack(list.CountTracks()))->GetFilter();
    for (RenderQuality quality : {kQualityDraft, kQualityFull}) {
      host.SetQuality(quality);
      for (const auto& p : pools) {
        host.SetWorkers(p.workers);
        const double frame = BenchSupport::Best(15, [&] {
          image.Duplicate(picture);
          slot->Process();
        });
        const double t = frame > restore ? frame - restore : 0.0;
        std::printf("%-22s %-6s %-24s %9.3f %9.2f %8.1f %9.1f%%\n", s.name,
                    quality == kQualityDraft ? "draft" : "full", p.name, t * 1e3, t * 1e9 / kPixels, t / copy,
                    t > 0.0 ? 100.0 * workCopy / t : 0.0);
      }
    }
  }
  return 0;
}
