// Cost of the frame conversions and the box blur on a 720 x 480 frame, on the
// calling thread and on the worker pool with 1, 2 and 4 workers, in bands
// that the calling thread takes too while it waits ("N wkr + caller"). A plain copy
// of the same bytes (memcpy), measured in the same run, gives the scale: the
// "copy share" is how much of the work's time a copy of its output would take.
// Times are the best of 45 frames: the machine may be shared, and the
// fastest run is the one least disturbed.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "BankQueue.h"
#include "BenchSupport.h"
#include "LaneForms.h"
#include "PixWorld.h"
#include "SeededNumbers.h"
#include "SystemInfo.h"
#include "YUV.h"

namespace {
const int32_t kWidth = 720;
const int32_t kHeight = 480;
const double kPixels = double(kWidth) * kHeight;

void Report(const char* label, double seconds, double copySeconds) {
  std::printf("  %-16s %8.3f ms/frame %7.2f ns/pixel %6.1fx copy  copy share %5.1f%%\n", label,
              seconds * 1e3, seconds * 1e9 / kPixels, seconds / copySeconds,
              100.0 * copySeconds / seconds);
}

// The fixed start value gives the same picture on each run; NextByte keeps the top 8 bits of each
// 32-bit state.
uint32_t gState = 1;
uint8_t NextByte() { return uint8_t(NextLcg(gState) >> 24); }
}  // namespace

int main() {
  // YUY2 takes two bytes per pixel, so a row is 1440 bytes and the frame 691200, half of the
  // 32-bit frame.
  const int32_t yuyRowBytes = kWidth * 2;
  std::vector<uint8_t> yuy2(size_t(yuyRowBytes) * kHeight);
  for (uint8_t& b : yuy2) b = NextByte();
  std::vector<uint8_t> yuy2Out(yuy2.size());
  PixWorld frame(ShortRect{0, 0, kHeight, kWidth});
  PixWorld work(ShortRect{0, 0, kHeight, kWidth});
  PixWorld blurred(ShortRect{0, 0, kHeight, kWidth});
  // Fills the frame before anything reads it: the copy source below, RGB to YUY2 and the blurs all
  // start from these pixels.
  YUY2toRGBQ(frame, kWidth, kHeight, yuy2.data(), yuyRowBytes);

  const size_t frameBytes = size_t(kWidth) * kHeight * 4;
  std::vector<uint8_t> copySource(frameBytes), copyTarget(frameBytes);
  std::memcpy(copySource.data(), frame.GetBaseAddr(), frameBytes);
  double copy32 =
      BenchSupport::Best(45, [&] { std::memcpy(copyTarget.data(), copySource.data(), frameBytes); });
  // Copies just the first 691200 bytes of the 32-bit buffers, as many as a YUY2 frame holds.
  double copy16 =
      BenchSupport::Best(45, [&] { std::memcpy(copyTarget.data(), copySource.data(), yuy2.size()); });

  std::printf("Pixels, %d x %d frame, %u processors reported, load average %.1f\n", kWidth, kHeight,
              USystemInfo::ProcessorCount(), BenchSupport::LoadAverage());
  std::printf("plain copy of a 32-bit frame (%zu bytes): %.3f ms; of a YUY2 frame (%zu bytes): %.3f ms\n",
              frameBytes, copy32 * 1e3, yuy2.size(), copy16 * 1e3);
  std::printf("(x copy and copy share against the copy of the bytes each step writes:\n"
              " the 32-bit frame for YUY2 to RGB, the YUY2 frame for RGB to YUY2,\n"
              " two 32-bit frames for a two-pass blur)\n\n");

  const char* wideName = (LaneForms::Widest() == LaneForm::kAVX2) ? "YUY2 to RGB, wide lanes (AVX2)"
                                                  : "YUY2 to RGB (no wide lanes on this processor)";
  // The lambdas hold references to the buffers in main, and a null pool means the calling thread
  // does the whole step. Order matters: the vertical pass alone reads what the horizontal step
  // before it left in work.
  struct Step {
    const char* name;
    double copy;
    std::function<void(BankQueue*)> run;
  } steps[] = {
      {wideName, copy32,
       [&](BankQueue* pool) { YUY2toRGBQ(frame, kWidth, kHeight, yuy2.data(), yuyRowBytes, pool); }},
      {"YUY2 to RGB, wide lanes off (SSE2)", copy32,
       [&](BankQueue* pool) {
         // The cap outlasts the call, so it is raised again inside the step; otherwise the steps
         // after this one would run under it too.
         LaneForms::Limit(LaneForm::kSSE2);
         YUY2toRGBQ(frame, kWidth, kHeight, yuy2.data(), yuyRowBytes, pool);
         LaneForms::Limit(LaneForm::kAVX2);
       }},
      {"RGB to YUY2", copy16,
       [&](BankQueue* pool) { RGBQtoYUY2(frame, kWidth, kHeight, yuy2Out.data(), yuyRowBytes, pool); }},
      {"box blur, radius 10 (two passes)", 2 * copy32,
       [&](BankQueue* pool) {
         // The two passes name their images in opposite ways: the horizontal one writes into work
         // from its argument, the vertical one reads work and writes into its argument. So the
         // data goes from frame through work to blurred, and frame stays unchanged for the next
         // run.
         work.HorizontalConvolution(frame, 10, pool);
         work.VerticalConvolution(blurred, 10, pool);
       }},
      {"box blur, radius 1 (two passes)", 2 * copy32,
       [&](BankQueue* pool) {
         work.HorizontalConvolution(frame, 1, pool);
         work.VerticalConvolution(blurred, 1, pool);
       }},
      {"box blur, radius 100 (two passes)", 2 * copy32,
       [&](BankQueue* pool) {
         work.HorizontalConvolution(frame, 100, pool);
         work.VerticalConvolution(blurred, 100, pool);
       }},
      {"box blur, radius 10 + 128/256 (two passes)", 2 * copy32,
       [&](BankQueue* pool) {
         // The fractional form takes the outer radius: 11 with outer taps weighing 128/256 is a
         // blur of 10.5 pixels.
         work.HorizontalConvolution(frame, 11, 128, pool);
         work.VerticalConvolution(blurred, 11, 128, pool);
       }},
      {"horizontal pass alone, radius 10", copy32,
       [&](BankQueue* pool) { work.HorizontalConvolution(frame, 10, pool); }},
      {"vertical pass alone, radius 10", copy32,
       [&](BankQueue* pool) { work.VerticalConvolution(blurred, 10, pool); }},
  };

  // Entry 0 stays null and is the inline case; entry i + 1 belongs to workers[i].
  BankQueue* pools[4] = {nullptr, nullptr, nullptr, nullptr};
  const uint32_t workers[3] = {1, 2, 4};
  for (int i = 0; i < 3; ++i) {
    // Set before the queue is constructed, so that each one is made under its own processor count;
    // the override is dropped once all three exist.
    USystemInfo::OverrideProcessorCount(workers[i]);
    pools[i + 1] = new BankQueue;
  }
  USystemInfo::ClearOverrides();

  for (const Step& step : steps) {
    std::printf("%s\n", step.name);
    for (int i = 0; i < 4; ++i) {
      char label[24];
      // For the inline case the format has no conversion, so the extra argument is ignored, and
      // the test on i keeps workers[-1] from being read.
      std::snprintf(label, sizeof label, i == 0 ? "inline" : "%d wkr + caller",
                    i == 0 ? 0 : int(workers[i - 1]));
      BankQueue* pool = pools[i];
      Report(label, BenchSupport::Best(45, [&] { step.run(pool); }), step.copy);
    }
  }
  for (BankQueue* p : pools) delete p;
  return 0;
}
