// Cost of the lookup-table colour engine's back ends on a 720 x 480 frame, on
// the calling thread (the engine submits no jobs): each whole back-end call
// (chooser, filter, tables, driver), with every pixel selected, through the
// direct driver (amount 0) and the blend driver (amount 50), the channel
// shift and the 9-pixel channel blur. The picture is a smooth gradient, as
// video is. A plain copy of the frame's bytes (memcpy), measured in the same
// run, gives the scale. Times are the best of 45 frames.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "BenchSupport.h"
#include "ChannelMixer.h"
#include "ColorCorrection.h"
#include "TestHost.h"

namespace {
const int16_t kWidth = 720;
const int16_t kHeight = 480;
const double kPixels = double(kWidth) * kHeight;

double Best(const std::function<void()>& f) { return BenchSupport::Best(45, f); }
}  // namespace

int main() {
  PixWorld source(ShortRect{0, 0, kHeight, kWidth});
  PixWorld dest(ShortRect{0, 0, kHeight, kWidth});
  BenchSupport::PaintGradient(source);
  const size_t bytes = size_t(kWidth) * kHeight * 4;
  const double copy = BenchSupport::CopyTime(bytes);

  TestHost host;
  host.SetWorkers(0);
  const PcParms all;  // mode 0: every pixel
  const Pix32 c1(255, 20, 40, 200);
  const Pix32 c2(255, 250, 200, 10);

  struct Case {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"Tint, direct (DoLookup3)",
       [&] {
         Tint(&host, source, dest, source, all, 0, c1, c2, 1, kLoopBackAndForth, kInputLuma,
              kOutputRGB, 0);
       }},
      {"Tint, blend (amount 50)",
       [&] {
         Tint(&host, source, dest, source, all, 50, c1, c2, 1, kLoopBackAndForth, kInputLuma,
              kOutputRGB, 0);
       }},
      {"LevelsGamma, direct (DoRGBLookup)",
       [&] { LevelsGamma(&host, source, dest, source, all, 0, 16, 235, 1.4f, 0, 255, kOutputRGB, 0); }},
      {"LevelsGamma, blend (amount 50)",
       [&] {
         LevelsGamma(&host, source, dest, source, all, 50, 16, 235, 1.4f, 0, 255, kOutputRGB, 0);
       }},
      {"ColorCorrect gains, direct (DoRGBLookup3)",
       [&] {
         ColorCorrect(&host, source, dest, source, all, 0, 40, -30, 10, kCorrectGain, 0);
       }},
      {"ColorCorrect gains, blend (amount 50)",
       [&] {
         ColorCorrect(&host, source, dest, source, all, 50, 40, -30, 10, kCorrectGain, 0);
       }},
      {"ChannelShift (2, 1, 0, 3), flags",
       [&] {
         ChannelShift(&host, source, dest, all, 0, kFromBlue, kFromGreen, kFromRed, kFromAlpha,
                      0);
       }},
      {"BlurSomePixels 9 px (2304, 2304)",
       [&] {
         BlurSomePixels(&host, source, dest, source, 2304, 2304, all, 0, 0, kBlurAll);
       }},
  };

  std::printf("Colour engine back ends, %d x %d frame, smooth picture, calling thread only\n",
              kWidth, kHeight);
  std::printf("plain copy of the frame (%zu bytes): %.3f ms\n", bytes, copy * 1e3);
  std::printf("load average: %.1f\n\n", BenchSupport::LoadAverage());
  std::printf("%-44s %8s %9s %8s\n", "back end, every pixel selected", "ms", "ns/pixel", "x copy");
  for (const Case& c : cases) {
    const double t = Best(c.run);
    std::printf("%-44s %8.3f %9.2f %8.1f\n", c.name, t * 1e3, t * 1e9 / kPixels, t / copy);
  }
  return 0;
}
