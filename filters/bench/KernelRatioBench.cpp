// Eight pixel kernels on one core, each as a multiple of a plain copy of the
// same 720 x 480 32-bit frame measured in the same round: the channel shift
// (2, 1, 0, 3), Invert (colours), hue/saturation/lightness (hue 30,
// saturation 20), the Directional Blur slot at its defaults, the luminance
// key, the premultiplied repair, the area resampler at magnification 4 and
// the polygon distorter at full quality from a source of the frame's size
// (the frame turned 30 degrees). Everything runs on the calling thread (a
// host without a pool).
//
// A round times the copy and then every kernel once each (the best of a few
// frames, every frame started from the same picture, restored outside the
// clock); eight rounds run one after another, so a change of the machine's
// load falls on every kernel alike. Each row gives the median ratio to the
// copy over the rounds, the least and the largest, the median time in ms
// and the target ratio. The load average is printed beside every round.
//
// Arguments: "plain" (or "sse2") holds every kernel to its plain (SSE2)
// form; any other word
// runs only the kernels whose names contain it; a number sets the rounds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BaseFilter.h"
#include "BenchSupport.h"
#include "ChannelMixer.h"
#include "EffectContext.h"
#include "EffectTrackList.h"
#include "FilterTrack.h"
#include "Distort.h"
#include "FixedPixelArea.h"
#include "InvertHSL.h"
#include "LaneForms.h"
#include "ParamDescription.h"
#include "PixWorld.h"
#include "SeededNumbers.h"
#include "TestHost.h"
#include "Vector2.h"

namespace {

const int16_t kWidth = 720;
const int16_t kHeight = 480;

struct Kernel {
  const char* name;
  double target;  // at most this many copies
  int32_t frames;  // best of this many frames a round
  const PixWorld* original;  // restored into `frame` before each run
  const PixWorld* frame;
  std::function<void()> run;
  std::vector<double> ratios, times;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The area resampler's corner grid: corner (r, c) of the output at (r, c) / 4
// in the source, the far corners just inside it.
std::vector<Fixed24Point> AreaGrid(int32_t outWidth, int32_t outHeight, int32_t sw, int32_t sh) {
  std::vector<Fixed24Point> grid;
  for (int32_t r = 0; r <= outHeight; ++r)
    for (int32_t c = 0; c <= outWidth; ++c) {
      const int32_t v = r == outHeight ? sh * 256 - 1 : r * 64;
      const int32_t h = c == outWidth ? sw * 256 - 1 : c * 64;
      grid.push_back(Fixed24Point{v, h});
    }
  return grid;
}

}  // namespace

int main(int argc, char** argv) {
  ParamDescription::Startup();
  std::string only;
  int32_t rounds = 8;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "plain") == 0) {
      LaneForms::Limit(LaneForm::kPlain);
    } else if (std::strcmp(argv[i], "sse2") == 0) {
      LaneForms::Limit(LaneForm::kSSE2);
    } else if (std::atoi(argv[i]) > 0) {
      rounds = std::atoi(argv[i]);
    } else {
      only = argv[i];
    }
  }

  TestHost host;
  host.SetWorkers(0);
  host.InitTotal(30);
  host.InitPart(10);
  host.SetQuality(kQualityFull);
  host.SetFrameSize(kWidth, kHeight);
  const ShortRect box{0, 0, kHeight, kWidth};
  const PixWorld& image = host.GetDestFrame();

  // Pictures: every channel varying (alpha 160..255), a smooth one, and
  // seeded noise for the keys.
  PixWorld picture(box), smooth(box), noise(box), work(box), dest(box), copyTo(box);
  BenchSupport::PaintPicture(picture);
  BenchSupport::PaintGradient(smooth);
  uint32_t state = 1;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) noise.RowAddress(y)[x] = Pix32::FromValue(NextLcg(state));

  // The Directional Blur slot at its defaults on the host's frame.
  EffectContext context(&host, false);
  context.GetPixMap() = image;
  EffectTrackList& list = *context.GetTrackList();
  list.AddTrack(kFilterTrackFlavor, 39, 1);
  BaseFilter* directional = static_cast<FilterTrack*>(list.GetBaseTrack(1))->GetFilter();

  // The area resampler: 720 x 480 out of 180 x 120.
  const int16_t sw = kWidth / 4, sh = kHeight / 4;
  PixWorld areaSource(ShortRect{0, 0, sh, sw});
  for (int32_t y = 0; y < sh; ++y)
    for (int32_t x = 0; x < sw; ++x)
      areaSource.RowAddress(y)[x] = Pix32::FromValue(NextLcg(state) | 0xFF000000u);
  std::vector<Fixed24Point> grid = AreaGrid(kWidth, kHeight, sw, sh);
  auto gridRow = [&](int32_t r) { return &grid[size_t(r) * size_t(kWidth + 1)]; };
  FixedPixelArea area(areaSource, 0, 0, sw, sh, kWidth, areaSource);

  // The distorter: the frame turned 30 degrees about its centre.
  Vector2 from[4] = {{0, 0}, {0, float(kWidth)}, {float(kHeight), float(kWidth)}, {float(kHeight), 0}};
  Vector2 to[4];
  const double a = 30.0 * 3.14159265358979 / 180.0;
  for (int i = 0; i < 4; ++i) {
    const double v = from[i].v - kHeight / 2.0, h = from[i].h - kWidth / 2.0;
    to[i] = Vector2(float(kHeight / 2.0 + v * std::cos(a) + h * std::sin(a)),
                    float(kWidth / 2.0 - v * std::sin(a) + h * std::cos(a)));
  }
  PixWorld cleared(box);
  cleared.Fill(box, Pix32(255, 40, 40, 40));

  const PcParms all;  // every pixel selected
  std::vector<Kernel> kernels = {
      {"channel shift (2, 1, 0, 3)", 1.5, 15, &smooth, &dest,
       [&] { ChannelShift(&host, smooth, dest, all, 0, kFromBlue, kFromGreen, kFromRed, kFromAlpha, 0); }},
      {"invert (colours)", 1.7, 15, &picture, &work,
       [&] { Invert(&host, work, work, work, all, 0, kInvertRGB, 0); }},
      {"hue/saturation/lightness (30, 20)", 110, 5, &picture, &work,
       [&] { HSL(&host, work, work, work, all, 0, 30, 20, 0, 0); }},
      {"directional blur slot, defaults", 175, 3, &picture, &image, [&] { directional->Process(); }},
      {"luminance key", 7, 15, &noise, &work, [&] { work.LuminanceKey(Pix32(0, 90, 120, 30), 20.0f, 0); }},
      {"premultiplied repair", 11, 15, &noise, &work, [&] { work.PremultipliedAlpha(Pix32(0, 40, 40, 40)); }},
      {"area resampler, magnification 4", 38, 5, &picture, &dest,
       [&] {
         area.ResampleFirstLine(gridRow(0), gridRow(1), dest.RowAddress(0), 0, 0, kWidth);
         for (int32_t r = 1; r < kHeight; ++r)
           area.ResampleLine(gridRow(r), gridRow(r + 1), dest.RowAddress(r), r, 0, kWidth);
       }},
      {"polygon distorter, full quality 1:1", 120, 3, &cleared, &dest,
       [&] {
         dest.DistortFrame(&host, picture, from, to, 255, 1, 0, 0, Pix32::Black, nullptr, nullptr, 2);
       }},
      {"polygon distorter, runs held to SSE2", 120, 3, &cleared, &dest,
       [&] {
         kDistorterColumns.Limit(LaneForm::kSSE2);
         dest.DistortFrame(&host, picture, from, to, 255, 1, 0, 0, Pix32::Black, nullptr, nullptr, 2);
         kDistorterColumns.Limit(LaneForm::kAVX2);
       }},
  };
  kernels.erase(std::remove_if(kernels.begin(), kernels.end(),
                               [&](const Kernel& k) { return std::string(k.name).find(only) == std::string::npos; }),
                kernels.end());

  std::printf("Kernels on one core, %d x %d, %s forms, %d interleaved rounds\n", kWidth, kHeight,
              LaneForms::Name(LaneForms::Widest()), rounds);
  std::vector<double> copies;
  for (int32_t r = 0; r < rounds; ++r) {
    const double copy = BenchSupport::CopyFrameTime(picture, copyTo, 40);
    copies.push_back(copy);
    for (Kernel& k : kernels) {
      const double t = BenchSupport::BestFromFresh(*k.original, *k.frame, k.frames, k.run);
      k.times.push_back(t);
      k.ratios.push_back(t / copy);
    }
    std::printf("round %d: copy %.4f ms, load average %.1f\n", r + 1, copy * 1e3, BenchSupport::LoadAverage());
  }
  std::printf("\ncopy of the frame: median %.4f ms (%.4f..%.4f)\n\n", Median(copies) * 1e3,
              *std::min_element(copies.begin(), copies.end()) * 1e3,
              *std::max_element(copies.begin(), copies.end()) * 1e3);
  std::printf("%-38s %9s %17s %9s %7s\n", "kernel", "x copy", "rounds' spread", "ms", "target");
  for (const Kernel& k : kernels) {
    const double m = Median(k.ratios);
    std::printf("%-38s %9.2f %8.2f..%-8.2f %9.3f %6.1fx%s\n", k.name, m,
                *std::min_element(k.ratios.begin(), k.ratios.end()),
                *std::max_element(k.ratios.begin(), k.ratios.end()), Median(k.times) * 1e3, k.target,
                m <= k.target ? "" : "  over");
  }
  return 0;
}
