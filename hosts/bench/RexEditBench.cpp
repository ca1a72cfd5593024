// Cost of one render call of the transition plug-in, end to end: command 31
// with YUY2 sources and destination, the destination in fields (two passes),
// 720 x 480 NTSC, the default effect (no settings), frame 10 of 30 (a third
// in: at the middle both tracks stand edge-on and nothing is drawn). A call
// makes its own worker pool, converts both sources, renders both fields and
// converts the result back, so every row below includes all of that.
//
// - "command 31": the adapter's command table linked into this program, with
//   the processor count the pool reads set to 1 (no pool: everything inline
//   on the calling thread), 2 and 4 (a pool of that many workers, the caller
//   taking jobs too while it waits). A pool of 1 worker never happens in a
//   call: one processor gives no pool.
// - "loaded export": the same call through Travine.exe loaded as the host
//   loads it, with the machine's own processor count (pool of at most 4).
// - "DoEffect alone": the two field passes of the render without the
//   adapter (each with the field's rows, both at part 10 of the test host's
//   30, where the call's second pass is half a frame later; only the render
//   timed), on the test host inline and with pools of 1, 2 and
//   4 workers.
// - "YUY2 in + out": the conversions of a call (two sources in, the result
//   out) on their own, inline and on the same pools.
// A plain copy of the destination's YUY2 bytes and of a 32-bit frame of the
// same size, measured in the same run, give the scale. Times are the
// shortest of many calls: the machine may be shared.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BankQueue.h"
#include "BenchSupport.h"
#include "EffectContext.h"
#include "PixWorld.h"
#include "RexEditHost.h"
#include "SystemInfo.h"
#include "TestHost.h"
#include "YUV.h"

namespace {
const int32_t kWidth = 720;
const int32_t kHeight = 480;
const double kPixels = double(kWidth) * kHeight;

typedef int32_t(__stdcall* FunctionControlFn)(int32_t, int32_t, void*);

void Report(const char* what, const char* label, double seconds, double copySeconds) {
  std::printf("  %-15s %-18s %8.3f ms/frame %7.2f ns/pixel %7.1fx copy\n", what, label, seconds * 1e3,
              seconds * 1e9 / kPixels, seconds / copySeconds);
}

// A YUY2 frame: a gradient that differs between the sources.
std::vector<uint8_t> Gradient(int32_t seed) {
  std::vector<uint8_t> f(size_t(kWidth) * 2 * kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth * 2; ++x)
      f[size_t(y) * kWidth * 2 + x] = uint8_t(16 + (x * seed + y * 3) % 220);
  return f;
}

std::string ProgramPath() {
  std::string path = "Z:";
  for (const char* p = VKX_TRAVINE_EXE; *p != 0; ++p) path += *p == '/' ? '\\' : *p;
  return path;
}
}  // namespace

int main() {
  std::vector<uint8_t> a = Gradient(1), b = Gradient(5), out(a.size());
  RexBitmap first = {kWidth, kHeight, kWidth * 2, 16, a.data(), 0, kRexYUY2, 0};
  RexBitmap second = {kWidth, kHeight, kWidth * 2, 16, b.data(), 0, kRexYUY2, 0};
  RexBitmap dest = {kWidth, kHeight, kWidth * 2, 16, out.data(), 0, kRexYUY2, 1};
  RexTransition record = {};
  record.aspectA = 11;
  record.aspectB = 10;
  record.duration = 30;
  record.frame = 10;
  record.first = &first;
  record.second = &second;
  record.destination = &dest;

  const double copy16 = BenchSupport::CopyTime(out.size());
  const double copy32 = BenchSupport::CopyTime(size_t(kWidth) * kHeight * 4);
  const uint32_t processors = USystemInfo::ProcessorCount();
  std::printf("Render call, %d x %d YUY2 in fields, default effect, %u processors, load average %.1f\n",
              kWidth, kHeight, processors, BenchSupport::LoadAverage());
  std::printf("  copy of the YUY2 frame %.3f ms, of a 32-bit frame %.3f ms; \"x copy\" is against the YUY2 copy\n",
              copy16 * 1e3, copy32 * 1e3);

  // The command table linked in, the pool's size set by the processor count.
  double whole[3] = {};
  const uint32_t counts[3] = {1, 2, 4};
  const char* labels[3] = {"inline", "2 wkr + caller", "4 wkr + caller"};
  std::vector<uint8_t> reference;
  for (int32_t k = 0; k < 3; ++k) {
    USystemInfo::OverrideProcessorCount(counts[k]);
    whole[k] = BenchSupport::Shortest([&] { RexEditFunctionControl(0, 31, &record); }, 2.0);
    if (k == 0) reference = out;
    else if (out != reference) std::printf("  DIFFERENT BYTES with %u processors\n", counts[k]);
    Report("command 31", labels[k], whole[k], copy16);
  }
  USystemInfo::OverrideProcessorCount(0);

  // Through the loaded program.
  HMODULE module = LoadLibraryA(ProgramPath().c_str());
  FunctionControlFn control =
      module != nullptr ? reinterpret_cast<FunctionControlFn>(reinterpret_cast<void*>(GetProcAddress(module, "_FunctionControl@12"))) : nullptr;
  if (control == nullptr) {
    std::printf("  loaded export: %s cannot be loaded\n", ProgramPath().c_str());
  } else {
    const double loaded = BenchSupport::Shortest([&] { control(0, 31, &record); }, 2.0);
    if (out != reference) std::printf("  DIFFERENT BYTES through the loaded export\n");
    char label[32];
    std::snprintf(label, sizeof label, "%u wkr + caller", processors < 4 ? processors : 4u);
    Report("loaded export", processors > 1 ? label : "inline", loaded, copy16);
  }

  // The render alone: both field passes on the test host, each as the
  // adapter makes it (sources and destination seen as that field's rows, a
  // context of its own), only DoEffect timed.
  PixWorld sourceA, sourceB;
  YUY2toRGBQ(sourceA, kWidth, kHeight, a.data(), kWidth * 2);
  YUY2toRGBQ(sourceB, kWidth, kHeight, b.data(), kWidth * 2);
  std::vector<uint32_t> target(size_t(kWidth) * kHeight);
  PixWorld targetWorld;
  targetWorld.SetContent(kWidth, kHeight, kWidth * 4, target.data());
  double render[4] = {}, convert[4] = {};
  const int32_t workers[4] = {0, 1, 2, 4};
  const char* poolLabels[4] = {"inline", "1 wkr + caller", "2 wkr + caller", "4 wkr + caller"};
  for (int32_t k = 0; k < 4; ++k) {
    TestHost host;
    host.SetWorkers(workers[k]);
    host.SetFrameSize(kWidth, kHeight);
    host.SetRenderOpaque(true);
    auto pass = [&](FieldRenderMode mode, FieldType field) {
      PixWorld first(sourceA), second(sourceB), dest(targetWorld);
      first.DeInterlace(field);
      second.DeInterlace(field);
      dest.DeInterlace(field);
      host.SetSource(0, first);
      host.SetSource(1, second);
      host.SetFieldRenderMode(mode);
      host.SetPart(10, 0);
      EffectContext context(&host, true);
      *context.GetPreviewPixMap() = dest;
      const double t0 = BenchSupport::Now();
      context.DoEffect(1);
      return BenchSupport::Now() - t0;
    };
    double best = 1e30;
    for (int32_t rep = 0; rep < 25; ++rep) {
      std::fill(target.begin(), target.end(), 0u);
      const double t = pass(kRenderField1, kFirstField) + pass(kRenderField2, kSecondField);
      if (t < best) best = t;
    }
    render[k] = best;
    if (k == 0) {
      // What the passes drew: the share of the frame that is not black.
      int64_t drawn = 0;
      for (uint32_t v : target) drawn += (v & 0x00FFFFFFu) != 0;
      std::printf("  (the two passes leave %.1f%% of the frame other than black)\n", 100.0 * double(drawn) / kPixels);
    }
    Report("DoEffect alone", poolLabels[k], render[k], copy16);
  }
  // The conversions of one call: both sources in, the result out.
  PixWorld in1, in2;
  for (int32_t k = 0; k < 4; ++k) {
    TestHost host;
    host.SetWorkers(workers[k]);
    BankQueue* pool = host.GetBankQueue();
    convert[k] = BenchSupport::Shortest([&] {
      YUY2toRGBQ(in1, kWidth, kHeight, a.data(), kWidth * 2, pool);
      YUY2toRGBQ(in2, kWidth, kHeight, b.data(), kWidth * 2, pool);
      RGBQtoYUY2(in1, kWidth, kHeight, out.data(), kWidth * 2, pool);
    }, 1.0);
    Report("YUY2 in + out", poolLabels[k], convert[k], copy16);
  }
  std::printf("  share of the YUY2 conversions in command 31: inline %.1f%%, 2 workers %.1f%%, 4 workers %.1f%%\n",
              100.0 * convert[0] / whole[0], 100.0 * convert[2] / whole[1], 100.0 * convert[3] / whole[2]);
  std::printf("  the rest of command 31 (frames, the context of each pass, the pool): inline %.3f ms, 2 workers %.3f ms, "
              "4 workers %.3f ms\n",
              (whole[0] - render[0] - convert[0]) * 1e3, (whole[1] - render[2] - convert[2]) * 1e3,
              (whole[2] - render[3] - convert[3]) * 1e3);
  return 0;
}
