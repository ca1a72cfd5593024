// Cost of the library that ships, effect by effect, as a video editor
// renders it: command 31 of the command table linked into this program,
// 720 x 480 YUY2 sources (the two sample pictures) and destination in fields,
// a transition of 30 frames. For each effect every frame 0 to 29 is
// rendered once a round; the figure is the mean over the 30 frames of the
// quickest of three rounds, with the slowest frame beside it.
//
// - "inline": the processor count the pool reads set to 1 (no pool);
// - "1 wkr + caller": a pool of one worker (which no machine gives the
//   program: one processor gives no pool), made for the benchmark;
// - "2 wkr + caller", "4 wkr + caller": a pool of that many workers, made
//   before the timed calls.
// A plain copy of the destination's YUY2 bytes, measured in the same run,
// gives the scale ("x copy"). The effects are listed slowest first (by their
// inline mean). Times are the shortest of several rounds: the machine may be
// shared.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "EffectBuilder.h"
#include "LibraryHost.h"
#include "PreparedEffects.h"
#include "ProgramPool.h"
#include "RenderCalls.h"
#include "RexEditHost.h"
#include "SamplePictures.h"
#include "SystemInfo.h"

namespace {

constexpr int32_t kWidth = 720, kHeight = 480, kFrames = 30, kRounds = 3;

struct Column {
  const char* label;
  uint32_t processors;  // what the pool reads
  int32_t workers;      // a pool made for the benchmark (0: the program's own)
};
const Column kColumns[] = {
    {"inline", 1, 0}, {"1 wkr + caller", 2, 1}, {"2 wkr + caller", 2, 0}, {"4 wkr + caller", 4, 0}};
constexpr int32_t kColumnCount = int32_t(sizeof(kColumns) / sizeof(kColumns[0]));

struct Row {
  std::string name;
  double mean[kColumnCount] = {};     // seconds a frame
  double slowest[kColumnCount] = {};  // the slowest frame's quickest round
};

}  // namespace

int main() {
  const std::vector<EffectScript::Effect> effects = PreparedEffects::StandardLibrary();
  if (effects.empty()) {
    std::printf("the library's descriptions do not read\n");
    return 1;
  }
  YUY2RenderCall call(kWidth, kHeight, 1, 0, YUY2Picture(SamplePictures::PaintFirst, kWidth, kHeight),
                      YUY2Picture(SamplePictures::PaintSecond, kWidth, kHeight));
  call.record.duration = kFrames;
  const double copy16 = BenchSupport::CopyTime(call.out.size());
  std::printf("The library, %zu effects: command 31, %d x %d YUY2 in fields, frames 0 to %d of %d, %u processors, "
              "load average %.1f\n",
              effects.size(), kWidth, kHeight, kFrames - 1, kFrames, USystemInfo::ProcessorCount(),
              BenchSupport::LoadAverage());
  std::printf("  copy of the YUY2 frame %.3f ms; \"x copy\" is a frame's mean against it\n", copy16 * 1e3);

  std::vector<Row> rows;
  for (const EffectScript::Effect& e : effects) {
    LibraryHost builder;
    builder.SetFrameSize(kWidth, kHeight);
    std::string error;
    const std::vector<uint8_t> settings = EffectBuilder::Settings(builder, e, error);
    // A row names the effect it timed: one that does not build or load, or
    // a call that fails, ends the run instead of timing nothing.
    if (settings.empty()) {
      std::printf("%s/%s does not build: %s\n", e.category.c_str(), e.name.c_str(), error.c_str());
      return 1;
    }
    std::vector<uint8_t> block = UserDataBlock(settings);
    if (RexEditFunctionControl(0, 12, block.data()) != 1) {
      std::printf("%s/%s: the program does not take its settings\n", e.category.c_str(), e.name.c_str());
      return 1;
    }
    Row row;
    row.name = e.category + "/" + e.name;
    for (int32_t k = 0; k < kColumnCount; ++k) {
      ProgramPool::Shutdown();  // the pool is made again at this count
      USystemInfo::OverrideProcessorCount(kColumns[k].processors);
      if (kColumns[k].workers > 0) ProgramPool::MakeForTests(kColumns[k].workers);
      std::vector<double> best(kFrames, 1e30);
      for (int32_t round = 0; round < kRounds; ++round) {
        for (int32_t f = 0; f < kFrames; ++f) {
          call.record.frame = f;
          const double t0 = BenchSupport::Now();
          const int32_t answer = RexEditFunctionControl(0, 31, &call.record);
          best[size_t(f)] = std::min(best[size_t(f)], BenchSupport::Now() - t0);
          if (answer != 1) {
            std::printf("%s frame %d: the render call answers %d\n", row.name.c_str(), f, answer);
            return 1;
          }
        }
      }
      double sum = 0;
      for (double t : best) sum += t;
      row.mean[k] = sum / kFrames;
      row.slowest[k] = *std::max_element(best.begin(), best.end());
    }
    rows.push_back(row);
  }
  ProgramPool::Shutdown();
  USystemInfo::OverrideProcessorCount(0);
  RexEditFunctionControl(0, 12, nullptr);

  std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) { return x.mean[0] > y.mean[0]; });
  std::printf("  %-34s", "effect (ms a frame: mean, slowest)");
  for (const Column& c : kColumns) std::printf(" %22s", c.label);
  std::printf("\n");
  for (const Row& r : rows) {
    std::printf("  %-34s", r.name.c_str());
    for (int32_t k = 0; k < kColumnCount; ++k)
      std::printf("  %6.2f %6.2f %5.1fx", r.mean[k] * 1e3, r.slowest[k] * 1e3, r.mean[k] / copy16);
    std::printf("\n");
  }
  return 0;
}
