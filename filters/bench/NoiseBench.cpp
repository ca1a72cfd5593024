// Cost of the pixel noise renderer on a 720 x 480 frame, on the calling
// thread (the renderer submits no jobs): each whole renderer (construction
// with its seed tables, the render, destruction) in the four forms the noise
// slots build, with no chooser, at densities 0.5 and 1.0; and the cost of
// one drawn value in the line sequences, eight lanes at a time and one rand
// at a time. A plain copy of the frame's bytes (memcpy), measured in the
// same run, gives the scale. Times are the best of 45 frames (the copy's the
// best of as many as fill half a second).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "BenchSupport.h"
#include "PixelNoise.h"
#include "RandomSequences.h"

namespace {
const int16_t kWidth = 720;
const int16_t kHeight = 480;
const double kPixels = double(kWidth) * kHeight;

double Best(const std::function<void()>& f) { return BenchSupport::Best(45, f); }
}  // namespace

int main() {
  PixWorld source(ShortRect{0, 0, kHeight, kWidth});
  PixWorld dest(ShortRect{0, 0, kHeight, kWidth});
  // A picture of ramps, so that clipping meets both ends.
  for (int32_t y = 0; y < kHeight; ++y) {
    Pix32* row = source.RowAddress(y);
    for (int32_t x = 0; x < kWidth; ++x)
      row[x] = Pix32(uint8_t(x + y), uint8_t(x / 3), uint8_t(255 - y / 2), uint8_t(x ^ y));
  }
  const size_t bytes = size_t(kWidth) * kHeight * 4;
  const double copy = BenchSupport::CopyTime(bytes);

  const PixWorld none;
  auto luma = [&](float density) {
    PixelNoise n(source, dest, density, 50, 50, 50, true, true, 5, kHeight, kWidth, nullptr, 0,
                 kNoiseChoosersLimitBoth, 0.0f, 0);
    n.RenderRGB();
  };
  auto rgb = [&](float density) {
    PixelNoise n(source, dest, density, 50, 50, 50, false, true, 5, kHeight, kWidth, nullptr, 0,
                 kNoiseChoosersLimitBoth, 0.0f, 0);
    n.RenderRGB();
  };
  auto alpha = [&](float density) {
    PixelNoise n(source, dest, density, 50, 0, kNoiseSubtract, 5, kHeight, kWidth, nullptr, 0,
                 kNoiseChoosersLimitBoth, 0.0f, 0);
    n.RenderAlpha();
  };
  auto ink = [&](float density) {
    PixelNoise n(source, dest, density, Pix32(255, 250, 200, 10), false, none, 128, 256, kApplyNone,
                 5, kHeight, kWidth, nullptr, 0, kNoiseChoosersLimitBoth, 0.0f, 0);
    n.RenderInk();
  };
  struct Case {
    const char* name;
    std::function<void(float)> run;
  } cases[] = {{"luma (RGB form, locked, clip)", luma},
               {"RGB (unlocked, clip)", rgb},
               {"alpha (subtract)", alpha},
               {"ink (opacity 128..256, mode 0)", ink}};

  std::printf("Pixel noise renderer, %d x %d frame, calling thread only, no chooser\n", kWidth,
              kHeight);
  std::printf("plain copy of the frame (%zu bytes): %.3f ms\n", bytes, copy * 1e3);
  std::printf("load average: %.1f\n\n", BenchSupport::LoadAverage());
  std::printf("%-34s %8s %8s %9s %8s\n", "renderer (construct, render)", "density", "ms",
              "ns/pixel", "x copy");
  for (const Case& c : cases) {
    for (float density : {0.5f, 1.0f}) {
      const double t = Best([&] { c.run(density); });
      std::printf("%-34s %8.1f %8.3f %9.2f %8.1f\n", c.name, density, t * 1e3, t * 1e9 / kPixels,
                  t / copy);
    }
  }

  // One frame's worth of line sequences (480 lines of 720 values).
  std::vector<int32_t> values(kWidth);
  std::vector<uint8_t> flags(kWidth);
  struct Draw {
    const char* name;
    std::function<void()> run;
  } draws[] = {
      {"signed values, eight lanes",
       [&] {
         for (int32_t r = 0; r < kHeight; ++r)
           SignedRandomNumberSequence(values.data(), uint32_t(r), kWidth, 1, 0, 0);
       }},
      {"signed values, one rand at a time",
       [&] {
         for (int32_t r = 0; r < kHeight; ++r)
           ScalarRandom::SignedRandomNumberSequence(values.data(), uint32_t(r), kWidth, 1, 0, 0);
       }},
      {"flags (density 0.5), eight lanes",
       [&] {
         for (int32_t r = 0; r < kHeight; ++r)
           RandomFlagSequence(flags.data(), uint32_t(r), kWidth, 1, 16384);
       }},
      {"flags (density 0.5), one rand at a time",
       [&] {
         for (int32_t r = 0; r < kHeight; ++r)
           ScalarRandom::RandomFlagSequence(flags.data(), uint32_t(r), kWidth, 1, 16384);
       }},
      {"values with jitter 100, eight lanes",
       [&] {
         for (int32_t r = 0; r < kHeight; ++r)
           RandomNumberSequence(values.data(), uint32_t(r), kWidth, 1, 100, 7);
       }},
  };
  std::printf("\n%-40s %12s\n", "line sequences, 480 lines of 720", "ns/value");
  for (const Draw& d : draws) {
    const double t = Best(d.run);
    // A jittered line draws two values per pixel.
    const double perLine = std::strstr(d.name, "jitter") != nullptr ? 2.0 : 1.0;
    std::printf("%-40s %12.3f\n", d.name, t * 1e9 / (kPixels * perLine));
  }
  return 0;
}
