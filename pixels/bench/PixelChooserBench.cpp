// Cost of the pixel chooser on a 720 x 480 frame, on the calling thread (a
// chooser without a map is used by one thread at a time): the weights of
// every row by mode, and the mixing of a filtered frame with the unfiltered
// one, on two pictures: random pixels (the worst case for the branches of
// the property modes) and a smooth gradient (as video is). A plain copy of
// the frame's bytes (memcpy), measured in the same run, gives the scale.
// Times are the best of 45 frames.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "BenchSupport.h"
#include "PixelChooser.h"
#include "SeededNumbers.h"

namespace {
const int32_t kWidth = 720;
const int32_t kHeight = 480;
const double kPixels = double(kWidth) * kHeight;

// Best of 45 frames: on a busy machine the least disturbed run.
double Best(const std::function<void()>& f) { return BenchSupport::Best(45, f); }

PcParms Make(unsigned char mode, float low, float high, float softness) {
  PcParms p;
  p.mode = mode;
  p.low = low;
  p.high = high;
  p.softness = softness;
  p.centreV = kHeight / 2;
  p.centreH = kWidth / 2;
  p.keyColour = Pix32(255, 40, 120, 200);
  return p;
}

void Run(bool smooth) {
  PixWorld source(ShortRect{0, 0, kHeight, kWidth});
  PixWorld result(ShortRect{0, 0, kHeight, kWidth});
  uint32_t state = 1;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      NextLcg(state);
      source.RowAddress(y)[x] = smooth ? Pix32(255, uint8_t(x / 3), uint8_t(y / 2),
                                               uint8_t((x + y) / 5))
                                       : Pix32::FromValue(state);
    }
  const size_t bytes = size_t(kWidth) * kHeight * 4;
  std::vector<uint8_t> copyTarget(bytes);
  const double copy = Best([&] { std::memcpy(copyTarget.data(), source.GetBaseAddr(), bytes); });

  struct Case {
    const char* name;
    PcParms settings;
  } cases[] = {
      {"luminance 40..200 soft 20", Make(1, 40, 200, 20)},
      {"red 40..200 soft 20", Make(2, 40, 200, 20)},
      {"saturation 40..200 soft 20", Make(6, 40, 200, 20)},
      {"hue 300..400 soft 20", Make(7, 300, 400, 20)},
      {"lightness 40..200 soft 20", Make(8, 40, 200, 20)},
      {"key distance 10..60 soft 20", Make(9, 10, 60, 20)},
      {"key hue/sat/light 20..120 soft 20", Make(14, 20, 120, 20)},
      {"ellipse 0..200 soft 40", Make(10, 0, 200, 40)},
      {"rectangle 0..200 soft 40", Make(11, 0, 200, 40)},
      {"border 0..60 soft 20", Make(12, 0, 60, 20)},
      {"wedge 30..120 soft 10", Make(13, 30, 120, 10)},
  };
  std::printf("Pixel chooser, %d x %d frame, %s picture, calling thread\n", kWidth, kHeight,
              smooth ? "smooth" : "random");
  std::printf("plain copy of the frame (%zu bytes): %.3f ms\n\n", bytes, copy * 1e3);
  std::printf("%-36s %10s %10s %8s %12s %8s\n", "mode", "weights ms", "ns/pixel", "x copy",
              "MixPixMaps ms", "x copy");
  for (const Case& c : cases) {
    PixelChooser chooser(0, c.settings, source);
    const double weights = Best([&] {
      for (int32_t y = 0; y < kHeight; ++y) chooser.ComputeLineBlends(y);
    });
    const double mix = Best([&] { chooser.MixPixMaps(source, result); });
    std::printf("%-36s %10.3f %10.2f %8.1f %12.3f %8.1f\n", c.name, weights * 1e3,
                weights * 1e9 / kPixels, weights / copy, mix * 1e3, mix / copy);
  }
  std::printf("\n");
}

}  // namespace

int main() {
  Run(false);
  Run(true);
  return 0;
}
