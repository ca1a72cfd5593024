// Cost of the invert and hue/saturation/lightness back ends and of the Color
// Correction and Basic Blur slots on a 720 x 480 frame, on the calling thread
// (none of them submits jobs), each run in place on a fresh copy of a smooth
// picture, every pixel selected. A plain copy of the frame, measured in the
// same run, gives the scale; the blur slot is also set against its two box
// passes alone (BoxBlurInto by 9 pixels both ways, in place), so that what
// the slot adds to them shows. Times are the best of 45 frames.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "BaseFilter.h"
#include "BenchSupport.h"
#include "EffectContext.h"
#include "EffectTrackList.h"
#include "FilterTrack.h"
#include "InvertHSL.h"
#include "TestHost.h"

namespace {
const int16_t kWidth = 720;
const int16_t kHeight = 480;
const double kPixels = double(kWidth) * kHeight;
const int32_t kReps = 45;
}  // namespace

int main() {
  TestHost host;
  host.SetWorkers(0);
  host.InitTotal(30);
  host.InitPart(10);
  host.SetFrameSize(kWidth, kHeight);
  const PixWorld& frame = host.GetDestFrame();
  PixWorld original(frame.Box());
  BenchSupport::PaintPicture(original);
  PixWorld copyTarget(frame.Box());
  const double copy = BenchSupport::CopyFrameTime(original, copyTarget, kReps);

  EffectContext context(&host, false);
  context.GetPixMap() = frame;
  EffectTrackList& list = *context.GetTrackList();
  auto slot = [&](uint8_t id) {
    list.AddTrack(kFilterTrackFlavor, id, uint32_t(list.CountTracks()) + 1);
    return static_cast<FilterTrack*>(list.GetBaseTrack(list.CountTracks()))->GetFilter();
  };
  BaseFilter* colorCorrection = slot(8);
  BaseFilter* basicBlur = slot(2);
  const PcParms all;  // mode 0: every pixel
  std::vector<Pix32> work(size_t(BoxBlurWorkPixels(kWidth, kHeight)));

  struct Case {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"Invert, choice 0 (colours)", [&] { Invert(&host, frame, frame, frame, all, 0, kInvertRGB, 0); }},
      {"Invert, choice 9 (luma)", [&] { Invert(&host, frame, frame, frame, all, 0, kInvertLuma, 0); }},
      {"HSL, hue 30, saturation 20", [&] { HSL(&host, frame, frame, frame, all, 0, 30, 20, 0, 0); }},
      {"Color Correction slot, defaults", [&] { colorCorrection->Process(); }},
      {"Basic Blur slot, defaults (9 px both ways)", [&] { basicBlur->Process(); }},
      {"  its two box passes alone (BoxBlurInto)",
       [&] { BoxBlurInto(frame, frame, 2304, 2304, work.data()); }},
  };

  std::printf("Colour slots, %d x %d frame, calling thread only (no jobs), in place\n", kWidth, kHeight);
  std::printf("plain copy of the frame: %.3f ms\n", copy * 1e3);
  std::printf("load average: %.1f\n\n", BenchSupport::LoadAverage());
  std::printf("%-46s %8s %9s %8s\n", "run", "ms", "ns/pixel", "x copy");
  double times[6] = {};
  int32_t i = 0;
  for (const Case& c : cases) {
    const double t = BenchSupport::BestFromFresh(original, frame, kReps, c.run);
    times[i++] = t;
    std::printf("%-46s %8.3f %9.2f %8.1f\n", c.name, t * 1e3, t * 1e9 / kPixels, t / copy);
  }
  const double added = times[4] - times[5];
  std::printf("\nBasic Blur slot less its box passes: %.3f ms, %.1f x copy\n", added * 1e3, added / copy);
  return 0;
}
