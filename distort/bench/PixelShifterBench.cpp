// Cost of the pixel shifter on a 720 x 480 frame, on the calling thread (the
// shifter never uses the pool): Shift in its three modes at distance 0.08
// and amount 1.0, without a chooser and with a soft elliptical one (the
// chooser and its weight map made in every frame, as the scatter filter
// does). The frame is shifted in place again and again; the cost does not
// depend on what the pixels hold. A plain copy of the frame's bytes
// (memcpy), measured in the same run, gives the scale.
#include <cstdint>
#include <cstdio>

#include "BenchSupport.h"
#include "ChooserSupport.h"
#include "PixWorld.h"
#include "PixelChooser.h"
#include "PixelShifter.h"
#include "TestHost.h"

namespace {
const int16_t kWidth = 720;
const int16_t kHeight = 480;
const double kPixels = double(kWidth) * kHeight;
}  // namespace

int main() {
  TestHost host;
  host.SetWorkers(0);
  PixWorld frame(Box(kWidth, kHeight));
  for (int32_t y = 0; y < kHeight; ++y) {
    Pix32* row = frame.RowAddress(y);
    for (int32_t x = 0; x < kWidth; ++x)
      row[x] = Pix32(255, uint8_t(x + y), uint8_t(x / 3), uint8_t(255 - y / 2));
  }
  const double copy = BenchSupport::CopyTime(size_t(kWidth) * kHeight * 4);
  // The scatter filter's centre parameters at their middle, its angle
  // parameter 0.
  const ShortPoint centre{kHeight / 2, kWidth / 2};
  const double angle = 90.0 * 6.28318530718 * (1.0 / 360.0) + 1.570796326795;

  std::printf("Pixel shifter, %d x %d frame, calling thread only, distance 0.08, amount 1.0\n",
              kWidth, kHeight);
  std::printf("plain copy of the frame (%d bytes): %.3f ms\n", kWidth * kHeight * 4, copy * 1e3);
  std::printf("load average: %.1f\n\n", BenchSupport::LoadAverage());
  std::printf("%-12s %-40s %8s %9s %8s\n", "mode", "chooser", "ms", "ns/pixel", "x copy");
  const struct {
    const char* name;
    ShiftType type;
  } modes[] = {{"random", kRandomShift}, {"directional", kDirectionalShift}, {"radial", kRadialShift}};
  int32_t seed = 1;
  for (const auto& m : modes) {
    for (bool withChooser : {false, true}) {
      const double t = BenchSupport::Shortest(
          [&] {
            if (withChooser) {
              PixelChooser chooser(0, Region(10, 100, 220, 60, 240, 360), frame);
              PixelShifter shifter(&host, frame.Box(), &chooser);
              shifter.Shift(frame, 1.0, 0.08, angle, centre, m.type, seed++, true);
            } else {
              PixelShifter shifter(&host, frame.Box(), nullptr);
              shifter.Shift(frame, 1.0, 0.08, angle, centre, m.type, seed++, true);
            }
          },
          1.0);
      std::printf("%-12s %-40s %8.3f %9.2f %8.1f\n", m.name,
                  withChooser ? "soft ellipse (chooser and map each frame)" : "none", t * 1e3,
                  t * 1e9 / kPixels, t / copy);
    }
  }
  // What the chooser rows spend before the first visit.
  const double chooserAlone = BenchSupport::Shortest(
      [&] {
        PixelChooser chooser(0, Region(10, 100, 220, 60, 240, 360), frame);
        chooser.MakePixelChooserMap(false);
      },
      1.0);
  std::printf("%-12s %-40s %8.3f %9.2f %8.1f\n", "(no shift)", "soft ellipse: chooser and map alone",
              chooserAlone * 1e3, chooserAlone * 1e9 / kPixels, chooserAlone / copy);
  return 0;
}
