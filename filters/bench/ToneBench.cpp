// Cost of the tone back ends on a 720 x 480 frame, on the calling thread
// (neither submits jobs): the multi-tone gradient map at the slot's defaults,
// plain and with colour 3 standing for the pixel, and posterize at its
// defaults (6 levels, no swaps) through the direct (flag) driver and the
// blend driver (amount 50). Each row times the whole back-end call as the
// slot makes it (chooser, engine, tables, pass) from a source frame into
// another frame. The picture is a smooth gradient, as video is. A plain copy
// of the frame's bytes (memcpy), measured in the same run, gives the scale.
// Times are the best of 45 frames.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "BenchSupport.h"
#include "MultiTone.h"
#include "PixelChooser.h"
#include "Posterize.h"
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
  // The slot's defaults: colours p122, p170, p125, p171, p123 at 0, 64, 128,
  // 192, 256.
  const Pix32 colours[5] = {Pix32(0, 0, 0, 0), Pix32(255, 27, 57, 78), Pix32(255, 57, 115, 148),
                            Pix32(255, 165, 82, 16), Pix32(255, 255, 255, 255)};
  const float positions[5] = {0.0f, 64.0f, 128.0f, 192.0f, 256.0f};
  const ColorOption plain[5] = {kOptionColour, kOptionColour, kOptionColour, kOptionColour, kOptionColour};
  const ColorOption pixel[5] = {kOptionColour, kOptionColour, kOptionMixImage1, kOptionColour, kOptionColour};
  auto posterize = [&](float amount) {
    PixelChooser chooser(0, all, source);
    Posterize p(&host, source, dest, 6, 6, 6, 0.0f, 0, 0, 0, 0, amount, dest, chooser);
    p.Render();
  };

  struct Case {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"MultiTone defaults, plain (flags)",
       [&] {
         MultiTone(&host, source, dest, source, all, 0, colours, plain, positions, source, source, 1.0f,
                   kLoopBackAndForth, kInputLuma, kOutputRGB, 0);
       }},
      {"MultiTone colour 3 the pixel (flags)",
       [&] {
         MultiTone(&host, source, dest, source, all, 0, colours, pixel, positions, source, source, 1.0f,
                   kLoopBackAndForth, kInputLuma, kOutputRGB, 0);
       }},
      {"Posterize defaults, direct (flags)", [&] { posterize(0.0f); }},
      {"Posterize defaults, blend (amount 50)", [&] { posterize(50.0f); }},
  };

  std::printf("Tone back ends, %d x %d frame, smooth picture, calling thread only (no jobs)\n", kWidth,
              kHeight);
  std::printf("plain copy of the frame (%zu bytes): %.3f ms\n", bytes, copy * 1e3);
  std::printf("load average: %.1f\n\n", BenchSupport::LoadAverage());
  std::printf("%-44s %8s %9s %8s\n", "back end, every pixel selected", "ms", "ns/pixel", "x copy");
  for (const Case& c : cases) {
    const double t = Best(c.run);
    std::printf("%-44s %8.3f %9.2f %8.1f\n", c.name, t * 1e3, t * 1e9 / kPixels, t / copy);
  }
  return 0;
}
