// Cost of the box blur on a 720 x 480 frame, both directions, for the radii
// the channel blur uses most: the two members (across into a work image,
// then down out of it) on the calling thread and on the worker pool with 1,
// 2 and 4 workers ("N wkr + caller": the calling thread takes bands too
// while it waits), and BoxBlurInto (calling thread only: it has no pool),
// in place and into another image. "x copy" is the time over that of one
// plain copy of the frame (memcpy of its bytes), measured in the same run.
// Whole radii take the wide (AVX2) lanes where the processor has them; the
// last section forbids them, as on a processor without.
// Times are the best of 45 frames: the machine may be shared, and the
// fastest run is the one least disturbed.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "BankQueue.h"
#include "BenchSupport.h"
#include "BoxLines.h"
#include "LaneForms.h"
#include "PixWorld.h"
#include "SeededNumbers.h"
#include "SystemInfo.h"

namespace {
const int16_t kWidth = 720;
const int16_t kHeight = 480;
const double kPixels = double(kWidth) * kHeight;

double gCopy = 1;

void Report(const char* label, double seconds) {
  std::printf("  %-34s %8.3f ms/frame %7.2f ns/pixel %6.1fx copy\n", label, seconds * 1e3,
              seconds * 1e9 / kPixels, seconds / gCopy);
}

uint32_t gState = 1;
uint32_t Next() { return NextLcg(gState); }

// A whole radius r as the members take it, or r - 1 + fraction / 256.
struct Radius {
  const char* name;
  int32_t whole;     // the members' radius
  int32_t fraction;  // 0: the integer window
  int32_t Fixed() const { return fraction == 0 ? whole * 256 : (whole - 1) * 256 + fraction; }
};

}  // namespace

int main() {
  PixWorld frame(ShortRect{0, 0, kHeight, kWidth});
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      uint32_t v = Next();
      if ((x / 11 + y / 7) % 3 == 0) v |= 0xC0C0C0C0u;
      frame.RowAddress(y)[x] = Pix32::FromValue(v);
    }
  PixWorld work(frame.Box()), blurred(frame.Box()), image(frame.Box());
  std::vector<Pix32> scratch(size_t(BoxBlurWorkPixels(kWidth, kHeight)));

  const size_t frameBytes = size_t(kWidth) * kHeight * 4;
  std::vector<uint8_t> copySource(frameBytes), copyTarget(frameBytes);
  std::memcpy(copySource.data(), frame.GetBaseAddr(), frameBytes);
  gCopy = BenchSupport::Best(45, [&] { std::memcpy(copyTarget.data(), copySource.data(), frameBytes); });

  std::printf("Box blur, %d x %d frame, %u processors reported, load average %.1f\n", kWidth,
              kHeight, USystemInfo::ProcessorCount(), BenchSupport::LoadAverage());
  std::printf("plain copy of the frame (%zu bytes): %.3f ms\n", frameBytes, gCopy * 1e3);
  std::printf("wide (AVX2) lanes: %s\n\n", (LaneForms::Widest() == LaneForm::kAVX2) ? "taken" : "not available");

  // No pool (inline), then pools of 1, 2 and 4 workers.
  const uint32_t kWorkers[4] = {0, 1, 2, 4};
  std::unique_ptr<BankQueue> pools[4];
  for (int i = 1; i < 4; ++i) {
    USystemInfo::OverrideProcessorCount(kWorkers[i]);
    pools[i] = std::make_unique<BankQueue>();
  }
  USystemInfo::ClearOverrides();
  auto pooled = [&](const std::function<void(BankQueue*)>& run) {
    for (int i = 0; i < 4; ++i) {
      char label[40] = "inline (calling thread)";
      if (i > 0) std::snprintf(label, sizeof label, "%u wkr + caller", kWorkers[i]);
      BankQueue* pool = pools[i].get();
      Report(label, BenchSupport::Best(45, [&] { run(pool); }));
    }
  };
  auto across = [&](const Radius& r, BankQueue* pool) {
    r.fraction == 0 ? work.HorizontalConvolution(frame, r.whole, pool)
                    : work.HorizontalConvolution(frame, r.whole, r.fraction, pool);
  };
  auto down = [&](const Radius& r, BankQueue* pool) {
    r.fraction == 0 ? work.VerticalConvolution(blurred, r.whole, pool)
                    : work.VerticalConvolution(blurred, r.whole, r.fraction, pool);
  };

  const Radius radii[] = {{"radius 1", 1, 0},
                          {"radius 3", 3, 0},
                          {"radius 5", 5, 0},
                          {"radius 10", 10, 0},
                          {"radius 10 + 128/256 (fractional)", 11, 128}};
  for (const Radius& r : radii) {
    std::printf("%s, both directions\n", r.name);
    std::printf(" two members, across into a work image and down out of it:\n");
    pooled([&](BankQueue* pool) {
      across(r, pool);
      down(r, pool);
    });
    std::printf(" BoxBlurInto:\n");
    Report("into another image (calling thread)",
           BenchSupport::Best(45, [&] { BoxBlurInto(frame, blurred, r.Fixed(), r.Fixed(), scratch.data()); }));
    image.Duplicate(frame);
    Report("in place (calling thread)",
           BenchSupport::Best(45, [&] { BoxBlurInto(image, image, r.Fixed(), r.Fixed(), scratch.data()); }));
  }
  if ((LaneForms::Widest() == LaneForm::kAVX2)) {
    LaneForms::Limit(LaneForm::kSSE2);
    const Radius& r = radii[3];
    std::printf("%s, both directions, wide lanes forbidden (SSE2 lanes)\n", r.name);
    std::printf(" two members:\n");
    pooled([&](BankQueue* pool) {
      across(r, pool);
      down(r, pool);
    });
    image.Duplicate(frame);
    Report("BoxBlurInto in place (calling thread)",
           BenchSupport::Best(45, [&] { BoxBlurInto(image, image, r.Fixed(), r.Fixed(), scratch.data()); }));
    LaneForms::Limit(LaneForm::kAVX2);
  }
  for (const Radius& r : {radii[3], radii[4]}) {
    std::printf("%s, across alone (HorizontalConvolution)\n", r.name);
    pooled([&](BankQueue* pool) { across(r, pool); });
    std::printf("%s, down alone (VerticalConvolution)\n", r.name);
    pooled([&](BankQueue* pool) { down(r, pool); });
  }
  return 0;
}
