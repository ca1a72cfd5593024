// Cost of the blur slots on a 720 x 480 frame at full quality: Gaussian Blur,
// Directional Blur and Unsharp Mask at their defaults, and the Gaussian at
// sizes 200 (p223 = p224 = 200), each slot's whole Process (the unfiltered
// copy, the chooser, the back end, the channel step and the mix).
//
// Columns: inline (a host without a pool: the calling thread alone), then
// the host with pools of 1, 2 and 4 workers whose calling thread takes runs
// too while it waits ("N wkr + caller"); x copy: the inline time over a
// plain copy of the frame's bytes (memcpy); speed-up: the inline time over
// four workers'. Each frame starts from the same picture (restored outside
// the clock). Every slot on every pool and the copy are timed in each of 8
// interleaved rounds (each round the shortest of 3 frames); a figure is the
// median of the rounds with their spread: the machine may be shared. Every
// pooled frame is checked against the inline one. Then each slot alone,
// inline and on four workers + caller in rounds of their own: in the table
// each slot's frames come between the other slots', and find the memory
// blocks and caches as those left them.
//
// Then where the workers run: four workers + caller left to the system and
// placed on cores, side by side in interleaved rounds, on the machine as it
// is, with a busy thread kept to each processor of a placed worker, and with
// the process limited to four processors, two of them busy.
//
// The Gaussian slot is also taken step by step at its defaults and at sizes
// 200 (each step's best frame), to show where a larger size costs more.
//
// The directional blur is also given per pixel and tap: its time over the
// frame's pixels and the taps of its two-dimensional grid; and its engine's
// pass alone (source into destination, no slot around it).
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "BaseFilter.h"
#include "BenchSupport.h"
#include "BlurFilters.h"
#include "Blurs.h"
#include "EffectContext.h"
#include "EffectTrackList.h"
#include "FilterTrack.h"
#include "KeyFrameList.h"
#include "PixelApplyModes.h"
#include "PixelChooser.h"
#include "SlotValues.h"
#include "TestHost.h"
#include "TwoDConvolution.h"

namespace {

const int16_t kWidth = 720;
const int16_t kHeight = 480;
const double kPixels = double(kWidth) * kHeight;

void Key(BaseFilter* slot, uint32_t id, float value) {
  KeyFrameList* keys = slot->GetKeyFrameList();
  for (int32_t k = 1; k <= keys->GetCount(); ++k) {
    keys->SetParameterInterpolation(k, id, 5);
    keys->GetFrameRef(k)->SetParamValue(id, ParameterValue(value));
  }
}

struct Figures {
  double ms[4];
  bool same;
};

}  // namespace

int main() {
  TestHost host;
  host.InitTotal(30);
  host.InitPart(10);
  host.SetQuality(kQualityFull);
  host.SetFrameSize(kWidth, kHeight);
  EffectContext context(&host, false);
  context.GetPixMap() = host.GetDestFrame();
  const PixWorld& image = host.GetDestFrame();
  PixWorld picture(image.Box());
  BenchSupport::PaintPicture(picture);
  EffectTrackList& list = *context.GetTrackList();

  const size_t bytes = size_t(kWidth) * kHeight * 4;
  const double restore = BenchSupport::CopyFrameTime(picture, image, 40);

  std::printf("Blur slots, %d x %d frame, full quality; load average %.1f\n", kWidth, kHeight,
              BenchSupport::LoadAverage());

  auto slotOf = [&](uint8_t id) {
    list.AddTrack(kFilterTrackFlavor, id, uint32_t(list.CountTracks()) + 1);
    return static_cast<FilterTrack*>(list.GetBaseTrack(list.CountTracks()))->GetFilter();
  };
  BaseFilter* gaussian = slotOf(38);
  BaseFilter* gaussian200 = slotOf(38);
  Key(gaussian200, 223, 200.0f);
  Key(gaussian200, 224, 200.0f);
  BaseFilter* directional = slotOf(39);
  BaseFilter* unsharp = slotOf(40);
  struct Slot {
    const char* name;
    BaseFilter* slot;
    int32_t setUps[4];
    Figures figures;
  } slots[] = {{"Gaussian, defaults (size 20, step 28)", gaussian, {}, {}},
               {"Gaussian, sizes 200", gaussian200, {}, {}},
               {"Directional, defaults (length 20)", directional, {}, {}},
               {"Unsharp Mask, defaults (radius 20)", unsharp, {}, {}}};

  // Pools of 1, 2 and 4 workers kept for the whole run, the host taking
  // each in turn; every slot on every pool in each round, each frame
  // starting from the picture (restored outside the clock).
  BankQueue pool1(1), pool2(2), pool4(4);
  BankQueue* const pools[4] = {nullptr, &pool1, &pool2, &pool4};
  BenchSupport::Rounds rounds;
  std::vector<uint8_t> from(bytes, 7), to(bytes);
  const int32_t copyRun = rounds.Add([&] { std::memcpy(to.data(), from.data(), bytes); });
  for (Slot& s : slots)
    for (int32_t k = 0; k < 4; ++k)
      s.setUps[k] = rounds.Add(
          [&host, &s, &pools, k] {
            host.LendPool(pools[k]);
            s.slot->Process();
          },
          [&] { picture.CopyTo(image); });
  rounds.Run(8, 3);
  const double copy = rounds[copyRun].median;
  std::printf("plain copy of the frame (%zu bytes): %s ms\n", bytes, BenchSupport::Spread(rounds[copyRun], 1e3, 4).c_str());
  std::printf("ms per frame: median of 8 interleaved rounds (shortest-longest round)\n\n");
  std::printf("%-36s %22s %22s %22s %22s %7s %8s %5s\n", "", "inline", "1 wkr + caller", "2 wkr + caller",
              "4 wkr + caller", "x copy", "speed-up", "same");
  PixWorld alone(image.Box());
  for (Slot& s : slots) {
    bool same = true;
    for (int32_t k = 0; k < 4; ++k) {
      host.LendPool(pools[k]);
      picture.CopyTo(image);
      s.slot->Process();
      if (k == 0) {
        image.CopyTo(alone);
      } else {
        same = same && BenchSupport::SameBytes(image, alone);
      }
      s.figures.ms[k] = rounds[s.setUps[k]].median * 1e3;
    }
    s.figures.same = same;
    std::printf("%-36s %22s %22s %22s %22s %7.1f %7.2fx %5s\n", s.name,
                BenchSupport::Spread(rounds[s.setUps[0]]).c_str(), BenchSupport::Spread(rounds[s.setUps[1]]).c_str(),
                BenchSupport::Spread(rounds[s.setUps[2]]).c_str(), BenchSupport::Spread(rounds[s.setUps[3]]).c_str(),
                s.figures.ms[0] * 1e-3 / copy, s.figures.ms[0] / s.figures.ms[3], same ? "yes" : "NO");
  }
  host.LendPool(nullptr);
  std::printf("speed-up: inline over 4 workers + caller; load average %.1f\n", BenchSupport::LoadAverage());

  // Each slot alone: inline and on four workers + caller in rounds of their
  // own, no other slot's frames between them.
  std::printf("\nEach slot alone: inline and 4 wkr + caller, 8 interleaved rounds of their own\n");
  std::printf("%-36s %22s %22s %8s\n", "", "inline", "4 wkr + caller", "speed-up");
  for (const Slot& s : slots) {
    BenchSupport::Rounds own;
    const int32_t in = own.Add(
        [&] {
          host.LendPool(nullptr);
          s.slot->Process();
        },
        [&] { picture.CopyTo(image); });
    const int32_t on = own.Add(
        [&] {
          host.LendPool(&pool4);
          s.slot->Process();
        },
        [&] { picture.CopyTo(image); });
    own.Run(8, 3);
    std::printf("%-36s %22s %22s %7.2fx\n", s.name, BenchSupport::Spread(own[in]).c_str(),
                BenchSupport::Spread(own[on]).c_str(), own[in].median / own[on].median);
  }
  host.LendPool(nullptr);
  // Where the workers run: four workers + caller left to the system against
  // four placed on cores (PlanWorkerProcessors), every slot of both in each
  // round, with the machine as it is; with a busy thread kept to each
  // processor a placed worker keeps to (a host that keeps its own threads to
  // processors); and with the process limited to its first four processors,
  // two of them (those of the first two placed workers) kept busy. Each
  // case makes its two pools under the processors it gives the process.
  {
    DWORD_PTR whole = 0, system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &whole, &system);
    struct Case {
      const char* name;
      bool limited;  // to the first four processors
      int32_t busyWorkers;  // busy threads on the processors of placed workers 1 .. n
    } cases[] = {{"the machine as it is", false, 0},
                 {"a busy thread on each placed worker's processor", false, 3},
                 {"the process on its first 4 processors, 2 of them busy", true, 2}};
    std::printf("\nWhere the workers run: 4 wkr + caller left to the system against placed on cores, "
                "8 interleaved rounds each\n");
    std::printf("%-36s %22s %22s %7s\n", "", "system", "placed", "ratio");
    for (const Case& c : cases) {
      DWORD_PTR mask = whole;
      if (c.limited) {
        mask = 0;
        for (int32_t p = 0, n = 0; p < int32_t(sizeof mask * 8) && n < 4; ++p)
          if ((whole >> p & 1) != 0) {
            mask |= DWORD_PTR(1) << p;
            ++n;
          }
      }
      SetProcessAffinityMask(GetCurrentProcess(), mask);
      uint64_t plan[4] = {};
      PlanWorkerProcessors(USystemInfo::GetProcessorLayout(), 4, plan);
      uint64_t busy = 0;
      for (int32_t w = 1; w <= c.busyWorkers; ++w) busy |= plan[w];
      BankQueue free(4, WorkerPlacement::kSystem), placed(4, WorkerPlacement::kCores);
      BenchSupport::BusyThreads threads(busy);
      BenchSupport::Rounds where;
      std::vector<int32_t> ids;
      for (const Slot& s : slots)
        for (BankQueue* pool : {&free, &placed})
          ids.push_back(where.Add(
              [&host, &s, pool] {
                host.LendPool(pool);
                s.slot->Process();
              },
              [&] { picture.CopyTo(image); }));
      where.Run(8, 3);
      host.LendPool(nullptr);
      std::printf("%s: process on %#llx, workers placed on %#llx %#llx %#llx, busy %#llx; load average %.1f\n", c.name,
                  static_cast<unsigned long long>(mask), static_cast<unsigned long long>(plan[1]),
                  static_cast<unsigned long long>(plan[2]), static_cast<unsigned long long>(plan[3]),
                  static_cast<unsigned long long>(busy), BenchSupport::LoadAverage());
      for (size_t i = 0; i < sizeof slots / sizeof slots[0]; ++i) {
        const BenchSupport::RoundFigure f0 = where[ids[2 * i]], f1 = where[ids[2 * i + 1]];
        std::printf("  %-34s %22s %22s %7.3f\n", slots[i].name, BenchSupport::Spread(f0).c_str(),
                    BenchSupport::Spread(f1).c_str(), f1.median / f0.median);
      }
    }
    SetProcessAffinityMask(GetCurrentProcess(), whole);
    std::printf("ratio: placed over system\n");
  }
  const Figures& g20 = slots[0].figures;
  const Figures& g200 = slots[1].figures;
  const Figures& d20 = slots[2].figures;
  const Figures& u20 = slots[3].figures;
  // The Gaussian slot step by step, inline, as its Process takes the steps
  // (on the slot's own values, chooser mode 0 as the slot's default): each
  // frame times every step; each column is the step's best frame.
  //   copy: the unfiltered copy; chooser: the chooser and its bounds;
  //   make: the back end's kernels and stepped engines; render: its Render
  //   (work image, the two passes, the final mix); free: the back end let go;
  //   mix: the chooser's mix; end: the chooser and the copy let go.
  // across and down: the back end's passes alone, timed apart.
  auto steps = [&](const char* name, BaseFilter* slot) {
    const SlotValues values(*slot);
    const float across = BlurSize(kWidth, values.Float(223), 0.25f);
    const float down = BlurSize(kWidth, values.Float(224), 0.25f);
    const float spread = values.Float(227) * 0.01f;
    const int32_t blend = int32_t(values.Float(228) * 2.56f);
    const PixelApplyMode apply = PixelApplyMode(uint8_t(values.Option(10005)));
    const int32_t step = GaussianStep(values.Option(10004), kQualityFull);
    host.SetWorkers(0);
    const int32_t kSteps = 7;
    double best[kSteps];
    for (double& b : best) b = 1e30;
    int32_t tapsAcross = 0, tapsDown = 0;
    for (int32_t frame = 0; frame < 41; ++frame) {
      picture.CopyTo(image);
      double t[kSteps + 1];
      t[0] = BenchSupport::Now();
      {
        std::unique_ptr<PixWorld> unfiltered = BaseFilter::UnfilteredCopy(image, nullptr);
        t[1] = BenchSupport::Now();
        PixelChooser chooser(0, PcParms(), *unfiltered);
        ShortRect bounds;
        chooser.GetBoundingRectangle(bounds);
        t[2] = BenchSupport::Now();
        std::unique_ptr<SpreadBlur> blur(new SpreadBlur(&host, *unfiltered, image, across, down,
                                                        step, false, bounds, nullptr, apply,
                                                        blend, spread, true, 0, kFasterAlpha));
        t[3] = BenchSupport::Now();
        blur->Render();
        t[4] = BenchSupport::Now();
        tapsAcross = blur->firstKernel.count;
        tapsDown = blur->secondKernel.count;
        blur.reset();
        t[5] = BenchSupport::Now();
        chooser.MixPixMaps(*unfiltered, image, 0);
        t[6] = BenchSupport::Now();
      }
      t[7] = BenchSupport::Now();
      if (frame == 0) continue;  // warm-up
      for (int32_t k = 0; k < kSteps; ++k) best[k] = std::min(best[k], t[k + 1] - t[k]);
    }
    SpreadBlur blur(&host, picture, image, across, down, step, false, image.Box(), nullptr, apply,
                    blend, spread, true, 0, kFasterAlpha);
    PixWorld work(image.Box());
    const double acrossPass =
        BenchSupport::Best(40, [&] { blur.horizontalEngine->RenderHorizontal(picture, work); });
    const double downPass =
        BenchSupport::Best(40, [&] { blur.verticalEngine->RenderVertical(work, image); });
    const double whole = BenchSupport::Best(40, [&] {
      picture.CopyTo(image);
      slot->Process();
    }) - restore;
    double sum = 0.0;
    for (const double b : best) sum += b;
    std::printf("%-20s %5d %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f\n",
                name, tapsAcross == tapsDown ? tapsAcross : -1, best[0] * 1e3, best[1] * 1e3,
                best[2] * 1e3, best[3] * 1e3, best[4] * 1e3, best[5] * 1e3, best[6] * 1e3,
                sum * 1e3, whole * 1e3, acrossPass * 1e3, downPass * 1e3);
    return whole;
  };
  std::printf("\nGaussian slot step by step, inline, ms (best frame of each step)\n");
  std::printf("%-20s %5s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s\n", "", "taps", "copy",
              "chooser", "make", "render", "free", "mix", "end", "sum", "slot", "across", "down");
  Key(gaussian, 223, 20.0f);
  Key(gaussian, 224, 20.0f);
  const double s20 = steps("defaults (size 20)", gaussian);
  Key(gaussian, 223, 200.0f);
  Key(gaussian, 224, 200.0f);
  const double s200 = steps("sizes 200", gaussian);
  std::printf("slot at sizes 200 over its defaults, step by step run: %.2fx\n", s200 / s20);


  // The directional blur's grid at its defaults, and its engine alone.
  PixWorld dest(image.Box());
  const float length = BlurSize(kWidth, 20.0f, 0.25f);
  DirectionalBlur blur(&host, picture, dest, length, 0.0f, 0.0f, false, kApplyNone, 256, false,
                       picture.Box(), 1.0f, 0, kBetterAlpha);
  const int32_t taps = blur.engine != nullptr ? blur.engine->tapCount : 0;
  const double engine = BenchSupport::Best(25, [&] { blur.engine->Render(picture, dest); });
  // The same pass on the pools (the engine asks its host for the pool).
  double enginePooled[3];
  for (int32_t k = 1; k < 4; ++k) {
    host.LendPool(pools[k]);
    enginePooled[k - 1] = BenchSupport::Best(25, [&] { blur.engine->Render(picture, dest); });
  }
  host.LendPool(nullptr);
  DirectionalBlur steep(&host, picture, dest, length, 60.0f, 0.0f, false, kApplyNone, 256, false,
                        picture.Box(), 1.0f, 0, kBetterAlpha);
  const int32_t steepTaps = steep.engine != nullptr ? steep.engine->tapCount : 0;
  const double steepEngine = BenchSupport::Best(25, [&] { steep.engine->Render(picture, dest); });

  std::printf("\nDirectional blur, length %.3f px (bell of %d taps), better alpha, inline\n", length,
              blur.firstKernel.count);
  std::printf("%-36s %6s %8s %14s\n", "", "taps", "ms", "ns/pixel/tap");
  std::printf("%-36s %6d %8.3f %14.3f\n", "slot at its defaults (angle 0)", taps, d20.ms[0],
              d20.ms[0] * 1e6 / (kPixels * taps));
  std::printf("%-36s %6d %8.3f %14.3f\n", "engine's pass alone, angle 0", taps, engine * 1e3,
              engine * 1e9 / (kPixels * taps));
  std::printf("%-36s %6s %8.3f %8.3f %8.3f (1, 2, 4 workers + caller)\n", "engine's pass alone, angle 0, pools", "",
              enginePooled[0] * 1e3, enginePooled[1] * 1e3, enginePooled[2] * 1e3);
  std::printf("%-36s %6d %8.3f %14.3f\n", "engine's pass alone, angle 60", steepTaps,
              steepEngine * 1e3, steepEngine * 1e9 / (kPixels * steepTaps));

  std::printf("\nGoals, inline: Gaussian at defaults <= 165x copy: %.1fx; sizes 200 within 1.5x "
              "of defaults: %.2fx; Unsharp Mask <= 113x copy: %.1fx\n",
              g20.ms[0] * 1e-3 / copy, g200.ms[0] / g20.ms[0], u20.ms[0] * 1e-3 / copy);
  return 0;
}
