// Cost of the key generators on a 720 x 480 frame, on the calling thread (the
// back ends submit no jobs): each whole back-end call (keyer and its table,
// the region walk with its progress polls) keying every pixel of the frame
// from a copy into the frame's image. The picture is a smooth gradient, as
// video is, and the settings key part of it, ramp and all. A plain copy of
// the frame's bytes (memcpy), measured in the same run, gives the scale.
// Times are the best of 45 frames.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "BenchSupport.h"
#include "KeyGenerators.h"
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
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      source.RowAddress(y)[x] =
          Pix32(uint8_t(255 - (x + y) / 9), uint8_t(x / 3), uint8_t(y / 2), uint8_t(255 - y / 4));
  const size_t bytes = size_t(kWidth) * kHeight * 4;
  std::vector<uint8_t> copyTarget(bytes);
  const double copy = Best([&] { std::memcpy(copyTarget.data(), source.GetBaseAddr(), bytes); });

  TestHost host;
  host.SetWorkers(0);
  const Pix32 key(255, 60, 80, 160);
  const float w = kWidth;
  const float h = kHeight;

  struct Case {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"LinearLuma, type 0 on luma",
       [&] {
         LinearLuma(&host, source, dest, 100, 0, 40, kKeepBelowLevel, kInputLuma, 0, 0, w, h,
                    kKeyInsideRectangle, true);
       }},
      {"LinearLuma, type 3 on red, ellipse",
       [&] {
         LinearLuma(&host, source, dest, 128, 50, 20, kKeepBand, kInputRed, 0, 0, w, h,
                    kKeyInsideEllipse, true);
       }},
      {"LinearColorKey, match method 0",
       [&] {
         LinearColorKey(&host, source, dest, 60, 0, 0, 0, 30, key, 0, 0, w, h,
                        kKeyInsideRectangle, true, kAlphaKey, kMatchRGB);
       }},
      {"LinearColorKey, match method 0, weighted",
       [&] {
         LinearColorKey(&host, source, dest, 60, 40, 0, 90, 30, key, 0, 0, w, h,
                        kKeyInsideRectangle, true, kAlphaKey, kMatchRGB);
       }},
      {"LinearColorKey, match method 1 (HSL)",
       [&] {
         LinearColorKey(&host, source, dest, 60, 0, 0, 0, 30, key, 0, 0, w, h,
                        kKeyInsideRectangle, true, kAlphaKey, kMatchHSL);
       }},
      {"LinearColorKey, match method 2 (HS)",
       [&] {
         LinearColorKey(&host, source, dest, 60, 0, 0, 0, 30, key, 0, 0, w, h,
                        kKeyInsideRectangle, true, kAlphaKey, kMatchHueSaturation);
       }},
      {"TwoWayKey",
       [&] {
         TwoWayKey(&host, source, dest, 60, 20, 30, key, Pix32(255, 200, 90, 40), 0, 0, w, h,
                   kKeyInsideRectangle, true);
       }},
  };

  std::printf("Key generators, %d x %d frame, smooth picture, calling thread only\n", kWidth,
              kHeight);
  std::printf("plain copy of the frame (%zu bytes): %.3f ms\n", bytes, copy * 1e3);
  std::printf("load average: %.1f\n\n", BenchSupport::LoadAverage());
  std::printf("%-44s %8s %9s %8s\n", "back end, every pixel keyed", "ms", "ns/pixel", "x copy");
  for (const Case& c : cases) {
    const double t = Best(c.run);
    std::printf("%-44s %8.3f %9.2f %8.1f\n", c.name, t * 1e3, t * 1e9 / kPixels, t / copy);
  }
  return 0;
}
