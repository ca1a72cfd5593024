// Cost of laying one 720 x 480 layer over a frame: PixWorld::Composite on the
// calling thread, and PixWorldCompositor without a pool and on pools of 1, 2
// and 4 workers (the processor count set to the worker count, so three bands
// per worker), whose calling thread takes bands too while it waits
// ("N wkr + caller"). A plain copy of the same bytes (memcpy of one frame), measured
// in the same run, gives the scale. Times are the best of 60 frames: the
// machine may be shared.
//
// Two layers: a soft-edged one (a grid of discs, opaque inside, ramping to
// clear over 16 pixels, under a matte that ramps across the frame), as
// layers and mattes look; and noise, every pixel's alpha 0, 255 or between
// at random, the worst case for the branches of the "over". The frame under
// the layer is opaque (and stays so, so every run meets the same work). The
// soft-edged layer is also laid lit, by an ambient light of 50 % and by a
// diffuse light of 100 % (each pixel lit at its destination first).
#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchSupport.h"
#include "ParamDescription.h"
#include "PixWorldMP.h"
#include "SeededNumbers.h"
#include "ShapeTestSupport.h"
#include "SystemInfo.h"
#include "TestHost.h"

namespace {

const int16_t kWidth = 720;
const int16_t kHeight = 480;
const double kPixels = double(kWidth) * kHeight;

uint32_t gState = 1;
uint8_t NextByte() { return uint8_t(NextLcg(gState) >> 24); }

uint8_t SomeAlpha() {
  uint8_t r = NextByte();
  return r < 64 ? 0 : r < 128 ? 255 : NextByte();
}

void Scatter(const PixWorld& w, bool opaque) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x)
      w.RowAddress(y)[x] =
          Pix32(opaque ? 255 : SomeAlpha(), NextByte(), NextByte(), NextByte());
}

// Discs of radius 40 on a grid of 120, their edges ramping over 16 pixels.
void SoftDiscs(const PixWorld& w) {
  for (int32_t y = 0; y < w.Height(); ++y) {
    for (int32_t x = 0; x < w.Width(); ++x) {
      const int32_t dy = y % 120 - 60, dx = x % 120 - 60;
      const int32_t d2 = dy * dy + dx * dx;
      const int32_t a = d2 <= 40 * 40 ? 255 : d2 >= 56 * 56 ? 0 : 255 - (d2 - 1600) * 255 / 1536;
      w.RowAddress(y)[x] = Pix32(uint8_t(a), uint8_t(x), uint8_t(y), uint8_t(x ^ y));
    }
  }
}

// Opaque over the left third, fading to clear across the rest.
void Ramp(const PixWorld& w) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x)
      w.RowAddress(y)[x] = Pix32(uint8_t(x < 240 ? 255 : 255 - (x - 240) * 255 / 480), 0, 0, 0);
}

template <typename F>
double Time(F f) {
  return BenchSupport::Best(60, f);
}

void Report(const char* label, double seconds, double copySeconds) {
  std::printf("  %-28s %7.3f ms/frame %6.2f ns/pixel %6.1fx copy\n", label, seconds * 1e3,
              seconds * 1e9 / kPixels, seconds / copySeconds);
}

}  // namespace

int main() {
  ParamDescription::Startup();  // the lights read keyframed parameters
  const ShortRect frameRect{0, 0, kHeight, kWidth};
  PixWorld discs(frameRect), noise(frameRect), frame(frameRect), ramp(frameRect),
      noiseMatte(frameRect);
  SoftDiscs(discs);
  Ramp(ramp);
  Scatter(noise, false);
  Scatter(noiseMatte, false);
  Scatter(frame, true);

  const size_t frameBytes = size_t(kWidth) * kHeight * 4;
  std::vector<uint8_t> copySource(frameBytes, 7), copyTarget(frameBytes);
  const double copy =
      Time([&] { std::memcpy(copyTarget.data(), copySource.data(), frameBytes); });

  std::printf(
      "Composite of a %d x %d layer over an opaque frame, %u processors reported, load average "
      "%.1f\n",
      kWidth, kHeight, USystemInfo::ProcessorCount(), BenchSupport::LoadAverage());
  std::printf("plain copy of one frame (%zu bytes): %.3f ms\n\n", frameBytes, copy * 1e3);

  struct Setting {
    const char* name;
    const PixWorld* layer;
    uint16_t opacity;
    const PixWorld* matte;
    FlatLight* light;
  };
  TestHost host;
  host.SetFrameSize(kWidth, kHeight);
  TestLight ambient(&host, frameRect, 50.0f), diffuse(&host, frameRect, 100.0f, 100.0f);
  const Setting settings[] = {
      {"soft-edged layer, opacity 128, with a matte", &discs, 128, &ramp, nullptr},
      {"soft-edged layer, opacity 255, no matte", &discs, 255, nullptr, nullptr},
      {"noise layer, opacity 128, with a noise matte", &noise, 128, &noiseMatte, nullptr},
      {"soft-edged layer, opacity 255, ambient light 50%", &discs, 255, nullptr, &ambient.light},
      {"soft-edged layer, opacity 255, diffuse light 100%", &discs, 255, nullptr, &diffuse.light},
  };
  for (const Setting& s : settings) {
    std::printf("%s\n", s.name);
    Report("PixWorld::Composite", Time([&] {
             s.layer->Composite(frame, s.matte, frameRect, frameRect, s.opacity, s.light);
           }),
           copy);
    for (int32_t workers : {0, 1, 2, 4}) {
      host.SetWorkers(workers);
      USystemInfo::OverrideProcessorCount(uint32_t(workers == 0 ? 1 : workers));
      char label[32];
      std::snprintf(label, sizeof label,
                    workers == 0 ? "compositor, no pool" : "compositor, %d wkr + caller",
                    int(workers));
      Report(label, Time([&] {
               PixWorldCompositor(&host).Composite(*s.layer, frame, s.matte, frameRect, frameRect,
                                                   s.opacity, s.light);
             }),
             copy);
      USystemInfo::ClearOverrides();
    }
  }
  return 0;
}
