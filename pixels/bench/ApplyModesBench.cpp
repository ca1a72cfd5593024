// Cost of the apply modes on a 720 x 480 frame, in ns per pixel, by mode.
//
// Each figure applies the mode to the whole frame: a layer frame combined
// in place with a base frame, row by row (the layer is the previous frame's
// result, so every frame meets the same amount of work). Both frames start
// as random pixels (the worst case for the branches of the whole-pixel and
// HSL modes); the weights are random 0..256.
//
// Rows, by mode:
//   plain     the plain form, calling thread
//   scalar    the weighted form one pixel at a time (ScalarApply, the
//             reference of the vector path), calling thread
//   weighted  the weighted form, calling thread ("inline"), and in bands on
//             pools of 1, 2 and 4 workers whose calling thread takes bands
//             too while it waits ("N wkr + caller")
// Then the ambient form of the lit distortions (light modes 0 to 22: scalar
// and vector inline, and 4 workers + caller) and the whole-image drivers on
// the calling thread. A plain copy of the frame's bytes
// (memcpy), measured in the same run, gives the scale. Each figure is the
// best of several frames: the machine may be shared.
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "BenchSupport.h"
#include "PixelApplyModes.h"
#include "RowBands.h"
#include "SeededNumbers.h"
#include "TestHost.h"

namespace {

const int16_t kWidth = 720;
const int16_t kHeight = 480;
const double kPixels = double(kWidth) * kHeight;

uint32_t gState = 1;
uint32_t Next() {
  NextLcg(gState);
  return gState ^ (gState >> 15);
}

void Scatter(const PixWorld& w) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) w.RowAddress(y)[x] = Pix32::FromValue(Next());
}

// Best of `frames` frames, in ns per pixel.
double NsPerPixel(int32_t frames, const std::function<void()>& f) {
  return BenchSupport::Best(frames, f) * 1e9 / kPixels;
}

// Few frames for the slow modes, more for the fast ones.
int32_t FramesFor(int32_t mode) { return mode >= 17 && mode <= 20 ? 8 : 40; }

}  // namespace

int main() {
  std::printf("Apply modes, %d x %d frame, random pixels, load average %.1f\n", kWidth, kHeight,
              BenchSupport::LoadAverage());
  PixWorld base(ShortRect{0, 0, kHeight, kWidth});
  PixWorld layer(ShortRect{0, 0, kHeight, kWidth});
  Scatter(base);
  Scatter(layer);
  std::vector<int32_t> weights(kWidth);
  for (int32_t& w : weights) w = int32_t(Next() % 257);

  const size_t bytes = size_t(kWidth) * kHeight * 4;
  std::vector<char> a(bytes, 1), b(bytes);
  const double copy = NsPerPixel(200, [&] { std::memcpy(b.data(), a.data(), bytes); });
  std::printf("plain copy of the frame's bytes: %.3f ms, %.3f ns per pixel\n\n", copy * kPixels / 1e6,
              copy);

  TestHost hosts[3];
  const int32_t workers[3] = {1, 2, 4};
  for (int32_t k = 0; k < 3; ++k) hosts[k].SetWorkers(workers[k]);

  std::printf("ns per pixel                    plain   scalar  weighted: inline  1 wkr+c  2 wkr+c"
              "  4 wkr+c   x copy\n");
  const char* names[29] = {"0 none", "1 lighten", "2 darken", "3 multiply", "4 screen",
                           "5 difference", "6 lighter pixel", "7 darker pixel", "8 multiply x4",
                           "9 screen x2", "10 difference x2", "11 difference x4", "12 add",
                           "13 subtract, wrap", "14 overlay", "15 soft light", "16 hard light",
                           "17 hue", "18 saturation", "19 lightness", "20 colour",
                           "21 alpha down", "22 alpha up", "23 nearer grey", "24 farther pixel",
                           "25 base - layer", "26 layer - base", "27 farther grey",
                           "28 nearer pixel"};
  // The modes that the weighted form takes as mode 0 (the mix alone).
  auto asNone = [](int32_t m) { return m == 0 || m == 21 || m == 22 || m == 25 || m == 26; };
  for (int32_t m = 0; m <= 28; ++m) {
    const PixelApplyMode mode = static_cast<PixelApplyMode>(m);
    const int32_t frames = FramesFor(m);
    auto rows = [&](int32_t first, int32_t end) {
      for (int32_t y = first; y < end; ++y)
        ApplyPixelLine(base.RowAddress(y), layer.RowAddress(y), kWidth, weights.data(), mode);
    };
    // The plain form leaves the layer in 0, 21 and 22 (25 and 26 it
    // computes): those figures would time nothing and are not shown.
    const bool plainWorks = !(m == 0 || m == 21 || m == 22);
    const double plain = plainWorks ? NsPerPixel(frames, [&] {
      for (int32_t y = 0; y < kHeight; ++y)
        ApplyPixelLine(base.RowAddress(y), layer.RowAddress(y), kWidth, mode);
    })
                                    : -1.0;
    const double scalar = NsPerPixel(frames, [&] {
      for (int32_t y = 0; y < kHeight; ++y)
        ScalarApply::ApplyPixelLine(base.RowAddress(y), layer.RowAddress(y), kWidth,
                                    weights.data(), mode);
    });
    const double inlineTime = NsPerPixel(frames, [&] { rows(0, kHeight); });
    double pooled[3];
    for (int32_t k = 0; k < 3; ++k) {
      BankQueue* pool = hosts[k].GetBankQueue();
      pooled[k] = NsPerPixel(frames, [&] { RunLineBands(pool, kHeight, rows); });
    }
    char plainText[16];
    if (plainWorks) {
      std::snprintf(plainText, sizeof plainText, "%8.2f", plain);
    } else {
      std::snprintf(plainText, sizeof plainText, "%8s", "-");
    }
    char name[40];
    std::snprintf(name, sizeof name, "%s%s", names[m], asNone(m) && m != 0 ? " *" : "");
    std::printf("%-28s %s %8.2f  %16.2f %8.2f %8.2f %8.2f %8.1f\n", name, plainText, scalar,
                inlineTime, pooled[0], pooled[1], pooled[2], inlineTime / copy);
  }
  std::printf("* the weighted form mixes the layer over the base as mode 0 does; "
              "the plain form leaves the layer in 0, 21 and 22 (not shown)\n");

  // The ambient form: one light colour over the frame by per-pixel levels,
  // as the lit distortions light each row.
  std::printf("\nambient form (colour over the frame, levels 0..256, ambient 180): scalar and\n"
              "inline on the calling thread, then 4 workers + caller\n");
  std::printf("ns per pixel                   scalar   inline  4 wkr+c   x copy\n");
  std::vector<int32_t> levels(size_t(kWidth) * kHeight);
  for (int32_t& l : levels) l = int32_t(Next() % 257);
  const Pix32 colour(255, 240, 200, 120);
  for (int32_t m = 0; m <= 22; ++m) {
    const PixelApplyMode mode = static_cast<PixelApplyMode>(m);
    auto rows = [&](int32_t first, int32_t end) {
      for (int32_t y = first; y < end; ++y)
        ApplyPixelLineAmbient(layer.RowAddress(y), colour, kWidth, levels.data() + size_t(y) * kWidth,
                              mode, 180);
    };
    const int32_t frames = FramesFor(m);
    const double scalar = NsPerPixel(frames, [&] {
      for (int32_t y = 0; y < kHeight; ++y)
        ScalarApply::ApplyPixelLineAmbient(layer.RowAddress(y), colour, kWidth,
                                           levels.data() + size_t(y) * kWidth, mode, 180);
    });
    const double t = NsPerPixel(frames, [&] { rows(0, kHeight); });
    const double t4 = NsPerPixel(frames, [&] { RunLineBands(hosts[2].GetBankQueue(), kHeight, rows); });
    std::printf("%-28s %8.2f %8.2f %8.2f %8.1f\n", names[m], scalar, t, t4, t / copy);
    // Light the frame back up a little so it does not sink to black.
    Scatter(layer);
  }

  // The whole-image drivers, calling thread. The destination is restored
  // from a copy before each frame; that copy is included.
  std::printf("\nwhole-image drivers (destination restored from a copy each frame, included), "
              "calling thread\n");
  PixWorld saved(ShortRect{0, 0, kHeight, kWidth});
  layer.CopyTo(saved);
  struct Driver {
    const char* name;
    std::function<void()> run;
  } drivers[] = {
      {"restore alone", [&] { saved.CopyTo(layer); }},
      {"Apply multiply, 128, 200", [&] {
         saved.CopyTo(layer);
         PixMapApply(base, layer, kApplyMultiply, 128, 200).Apply();
       }},
      {"Apply multiply, 256, 200", [&] {
         saved.CopyTo(layer);
         PixMapApply(base, layer, kApplyMultiply, 256, 200).Apply();
       }},
      {"Apply sharpen, 200, 256", [&] {
         saved.CopyTo(layer);
         PixMapApply(base, layer, kApplySharpen, 200, 256).Apply();
       }},
      {"ApplyUnSharpMask, no chooser", [&] {
         saved.CopyTo(layer);
         PixMapApply(base, layer, 200, 256, kChoosersLimitBoth, nullptr, 0).ApplyUnSharpMask();
       }},
      {"MixPixMapsThreshold 20", [&] {
         saved.CopyTo(layer);
         MixPixMapsThreshold(base, layer, 20);
       }},
  };
  std::printf("%-32s %8s %8s\n", "", "ns/pixel", "x copy");
  for (const Driver& d : drivers) {
    const double t = NsPerPixel(40, d.run);
    std::printf("%-32s %8.2f %8.1f\n", d.name, t, t / copy);
  }
  return 0;
}
