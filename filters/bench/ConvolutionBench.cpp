// Cost of the one-dimensional convolution engines on a 720 x 480 frame: one
// horizontal pass into a work frame and one vertical pass out of it, as the
// Gaussian blur runs them.
//
// Kernels: the blurs' bell curve trunc(100 exp(-i^2 / 2r^2)), quantised to
// a staircase of 3 or 50 levels of the curve itself (the Gaussian blur
// slot's quantiser) and cut to half the frame's height as the blurs cut
// it, through SteppedConvolution (faster alpha); and the unquantised
// radius-10 curve through the plain OneDConvolution.
//
// Columns: inline (the calling thread alone, line by line with its polls),
// then the passes cut into 16 runs on pools of 1, 2 and 4 workers whose
// calling thread takes runs too while it waits ("N wkr + caller"); x copy:
// the inline time over a plain copy of the frame's bytes (memcpy) measured in
// the same run; ns per pixel per step (stepped) or per tap (plain), inline,
// counting both passes. Each figure is the best of several frames: the
// machine may be shared. Then the processor time a frame costs the process
// (every thread's, the workers' included: the mean over a run of frames, in
// the system's clock steps). Every pooled frame is checked against the
// inline one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Convolution.h"
#include "ConvolutionLanes.h"
#include "FilterMath.h"
#include "LaneForms.h"
#include "SeededNumbers.h"
#include "SystemInfo.h"
#include "TestHost.h"
#include "ThreadTime.h"

namespace {

const int16_t kWidth = 720;
const int16_t kHeight = 480;
const double kPixels = double(kWidth) * kHeight;

uint32_t gState = 7;
uint32_t Next() {
  NextLcg(gState);
  return gState ^ (gState >> 15);
}

// Smooth gradients with noise and some hard edges.
void Picture(const PixWorld& w) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) {
      const uint32_t n = Next();
      const uint8_t r = uint8_t((x * 255) / w.Width() ^ (n & 15));
      const uint8_t g = uint8_t((y * 255) / w.Height() ^ ((n >> 4) & 15));
      const uint8_t b = uint8_t(((x / 40 + y / 30) % 2) * 200 + ((n >> 8) & 31));
      w.RowAddress(y)[x] = Pix32(255, r, g, b);
    }
}

// The bell of radius r, quantised to `levels` levels (0: not quantised),
// its half cut to min(width, height) / 2 - 1 as the blurs cut it.
void MakeBell(ConvolutionKernel& k, float radius, int32_t levels) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < 2000; ++i) {
    const int32_t value = int32_t(std::exp(-double(i) * i / (2.0 * radius * radius)) * 100.0);
    if (value < 1) break;
    v.push_back(value);
  }
  if (levels > 0) QuantizeArraySelf(v.data(), int32_t(v.size()), 100 / levels);
  int32_t half = int32_t(v.size());
  while (half > 0 && v[size_t(half) - 1] == 0) --half;
  half = std::min(half, std::min(kWidth, kHeight) / 2 - 1);
  k.count = half > 0 ? 2 * half - 1 : 0;
  k.half = half;
  k.offset = 0;
  for (int32_t i = 0; i < half; ++i) k.elements[half - 1 - i] = k.elements[half - 1 + i] = v[size_t(i)];
  k.ComputeDerivedValues();
}

struct Row {
  const char* name;
  float radius;
  int32_t levels;  // 0: the plain engine, unquantised
};

}  // namespace

int main() {
  std::printf("One-dimensional convolution, %d x %d frame, a horizontal and a vertical pass,\n"
              "load average %.1f\n",
              kWidth, kHeight, BenchSupport::LoadAverage());
  PixWorld source(ShortRect{0, 0, kHeight, kWidth});
  PixWorld work(ShortRect{0, 0, kHeight, kWidth});
  PixWorld dest(ShortRect{0, 0, kHeight, kWidth});
  Picture(source);

  const size_t bytes = size_t(kWidth) * kHeight * 4;
  std::vector<char> a(bytes, 1), b(bytes);
  const double copy = BenchSupport::Best(200, [&] { std::memcpy(b.data(), a.data(), bytes); });
  std::printf("plain copy of the frame's bytes: %.4f ms\n\n", copy * 1e3);

  TestHost hosts[4];
  const int32_t workers[4] = {0, 1, 2, 4};
  for (int32_t i = 0; i < 4; ++i) hosts[i].SetWorkers(workers[i]);

  const Row rows[] = {
      {"stepped, radius 10, 3 levels", 10.0f, 3},
      {"stepped, radius 10, 50 levels", 10.0f, 50},
      {"stepped, radius 2, 3 levels", 2.0f, 3},
      {"stepped, radius 100, 3 levels", 100.0f, 3},
      {"plain, radius 10, unquantised", 10.0f, 0},
  };
  std::printf("%-31s %5s %5s  %8s %8s %8s %8s  %7s  %-20s %s\n", "ms per frame (both passes)", "taps",
              "steps", "inline", "1 wkr+c", "2 wkr+c", "4 wkr+c", "x copy", "ns/pixel/step (tap)",
              "processor ms per frame: inline, 1, 2, 4 wkr+c");
  for (const Row& row : rows) {
    ConvolutionKernel kernel;
    MakeBell(kernel, row.radius, row.levels);
    const ShortRect all{0, 0, kHeight, kWidth};
    double t[4], processor[4];
    int32_t steps = 0;
    std::vector<uint32_t> reference;
    bool same = true;
    for (int32_t i = 0; i < 4; ++i) {
      Host* host = &hosts[i];
      std::function<void()> frame;
      std::unique_ptr<SteppedConvolution> stepped;
      std::unique_ptr<OneDConvolution> plain;
      if (row.levels > 0) {
        stepped.reset(new SteppedConvolution(host, kernel, all, kFasterAlpha));
        steps = stepped->stepCount;
        frame = [&] {
          stepped->RenderHorizontal(source, work);
          stepped->RenderVertical(work, dest);
        };
      } else {
        plain.reset(new OneDConvolution(host, kernel, all));
        frame = [&] {
          plain->RenderHorizontal(source, work);
          plain->RenderVertical(work, dest);
        };
      }
      const int32_t frames = row.levels > 0 ? 80 : 12;
      t[i] = BenchSupport::Best(frames, frame);
      const double before = ProcessProcessorSeconds();
      for (int32_t f = 0; f < frames; ++f) frame();
      processor[i] = (ProcessProcessorSeconds() - before) / frames;
      std::vector<uint32_t> result;
      for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) result.push_back(dest.RowAddress(y)[x].Value());
      if (i == 0) {
        reference = result;
      } else if (result != reference) {
        same = false;
      }
    }
    const double perUnit = row.levels > 0 ? steps : kernel.count;
    std::printf("%-31s %5d %5d  %8.3f %8.3f %8.3f %8.3f  %7.1f  %-20s %7.2f %7.2f %7.2f %7.2f\n", row.name,
                kernel.count, row.levels > 0 ? steps : 0, t[0] * 1e3, t[1] * 1e3, t[2] * 1e3, t[3] * 1e3,
                t[0] / copy,
                (std::to_string(t[0] * 1e9 / (2.0 * kPixels * perUnit)).substr(0, 5) + (row.levels > 0 ? "" : " (tap)")).c_str(),
                processor[0] * 1e3, processor[1] * 1e3, processor[2] * 1e3, processor[3] * 1e3);
    if (!same) std::printf("  POOLED BYTES DIFFER FROM INLINE\n");
  }

  // Each direction alone, inline; the stepped engine also in its SSE2 forms
  // alone, as on a processor without AVX2.
  std::printf("\none pass alone, inline, ms        across     down   across SSE2  down SSE2\n");
  for (const Row& row : rows) {
    ConvolutionKernel kernel;
    MakeBell(kernel, row.radius, row.levels);
    const ShortRect all{0, 0, kHeight, kWidth};
    Host* host = &hosts[0];
    if (row.levels > 0) {
      SteppedConvolution e(host, kernel, all, kFasterAlpha);
      double t[2][2];
      for (int32_t narrow = 0; narrow < 2; ++narrow) {
        LaneForms::Limit(narrow == 0 ? LaneForm::kAVX2 : LaneForm::kSSE2);
        t[narrow][0] = BenchSupport::Best(80, [&] { e.RenderHorizontal(source, work); });
        t[narrow][1] = BenchSupport::Best(80, [&] { e.RenderVertical(work, dest); });
      }
      LaneForms::Limit(LaneForm::kAVX2);
      std::printf("%-31s %8.3f %8.3f %12.3f %10.3f%s\n", row.name, t[0][0] * 1e3, t[0][1] * 1e3,
                  t[1][0] * 1e3, t[1][1] * 1e3, (LaneForms::Widest() == LaneForm::kAVX2) ? "" : "  (no AVX2 here)");
    } else {
      OneDConvolution e(host, kernel, all);
      const double across = BenchSupport::Best(12, [&] { e.RenderHorizontal(source, work); });
      const double down = BenchSupport::Best(12, [&] { e.RenderVertical(work, dest); });
      std::printf("%-31s %8.3f %8.3f\n", row.name, across * 1e3, down * 1e3);
    }
  }
  return 0;
}
