// Cost of the chroma key, of alpha from a channel and of the back ends of
// Clean Up Alpha on a 720 x 480 frame. All run wholly on the calling thread
// (they submit no jobs), so there are no rows with workers. Each timed call
// works on a fresh copy of its frame, restored before the clock starts; a
// plain copy of the frame's bytes (memcpy, the shortest of about half a
// second of copies), measured in the same run, gives the scale. Times are the
// best of 45 frames.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "BenchSupport.h"
#include "ChromaKey.h"
#include "MakeAlpha.h"
#include "SeededNumbers.h"
#include "TestHost.h"

namespace {
const int16_t kWidth = 720;
const int16_t kHeight = 480;
const double kPixels = double(kWidth) * kHeight;
const size_t kBytes = size_t(kWidth) * kHeight * 4;

// The best time of `run` over 45 frames, each started from `original`
// copied into `frame` outside the clock.
double BestFromFresh(const PixWorld& original, const PixWorld& frame,
                     const std::function<void()>& run) {
  double best = 1e30;
  for (int32_t r = 0; r < 46; ++r) {
    std::memcpy(frame.GetBaseAddr(), original.GetBaseAddr(), kBytes);
    const double t0 = BenchSupport::Now();
    run();
    const double t = BenchSupport::Now() - t0;
    if (r > 0 && t < best) best = t;  // the first is a warm-up
  }
  return best;
}

uint8_t Byte(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// A blue screen (30, 60, 200) with sensor noise, and over it a lit
// foreground figure (an ellipse of skin and cloth tones with texture) whose
// edge blends into the screen over 6 pixels, with blue spill near the edge.
void BlueScreenFrame(const PixWorld& w) {
  uint32_t s = 12345;
  auto noise = [&s] {
    NextLcg(s);
    return int32_t((s >> 24) % 17) - 8;
  };
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const double dx = (x - 360.0) / 200.0, dy = (y - 250.0) / 190.0;
      const double r = std::sqrt(dx * dx + dy * dy);
      // Foreground share: 1 inside, 0 outside, a ramp across the edge.
      const double edge = (1.0 - r) * 200.0 / 6.0;
      const double f = edge >= 1 ? 1 : edge <= 0 ? 0 : edge;
      const double fr = y < 260 ? 205 - x / 20.0 : 90 + (x % 23);
      const double fg = y < 260 ? 150 - y / 10.0 : 70 + (y % 19);
      const double fb = y < 260 ? 120 : 60 + ((x + y) % 29);
      const double spill = f > 0 && f < 1 ? 40 * (1 - f) : 0;
      const double br = 30 + noise(), bg = 60 + noise(), bb = 200 + noise();
      w.RowAddress(y)[x] = Pix32(255, Byte(f * fr + (1 - f) * br), Byte(f * fg + (1 - f) * bg),
                                 Byte(f * fb + (1 - f) * bb + spill));
    }
}

// A smooth picture, as video is.
void SmoothFrame(const PixWorld& w) {
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      w.RowAddress(y)[x] =
          Pix32(uint8_t((x + y) / 5), uint8_t(x / 3), uint8_t(y / 2), uint8_t(255 - y / 4));
}
}  // namespace

int main() {
  PixWorld blueScreen(ShortRect{0, 0, kHeight, kWidth});
  PixWorld smooth(ShortRect{0, 0, kHeight, kWidth});
  PixWorld frame(ShortRect{0, 0, kHeight, kWidth});
  BlueScreenFrame(blueScreen);
  SmoothFrame(smooth);
  const double copy = BenchSupport::CopyTime(kBytes);

  TestHost host;
  host.SetWorkers(0);
  const ShortRect whole{0, 0, kHeight, kWidth};
  const Pix32 screen(0, 30, 60, 200);
  // The blue-screen frame keyed: the matte Clean Up Alpha works on.
  PixWorld blueScreenKeyed(whole);
  std::memcpy(blueScreenKeyed.GetBaseAddr(), blueScreen.GetBaseAddr(), kBytes);
  ChromaKey(blueScreenKeyed, screen, 100, 150, 100, 100, 50, 40, 50, 50, 150, whole);
  PcParms lumaSoft;  // luminance 40..200, softness 20
  lumaSoft.mode = 1;
  lumaSoft.low = 40;
  lumaSoft.high = 200;
  lumaSoft.softness = 20;
  PcParms redSoft = lumaSoft;  // red 40..200, softness 20
  redSoft.mode = 2;
  PcParms ellipse;  // ellipse of radii 200 and 300 pixels, softness 40
  ellipse.mode = 10;
  ellipse.low = 200;
  ellipse.high = 300;
  ellipse.softness = 40;
  ellipse.centreV = 240;
  ellipse.centreH = 360;

  // Alpha from the red channel (the slot's default channel) through levels
  // 16..235 with gamma 1.2, amount 0, mode 0, as the slot calls it: the
  // frame is source, alpha source, destination and chooser image.
  auto makeAlpha = [&](PcParms settings, ChannelFrom channel) {
    return [&, settings, channel] {
      MakeAlpha(&host, frame, frame, kAlphaLeftOutClear, frame, frame, settings, 0, 16, 235, 1.2f,
                0, 255, channel, 0);
    };
  };
  // Clean Up Alpha with blur 2 and choke -5 at full size (scale 1): the
  // level step is skipped at its defaults; BlurAlpha of 2 pixels (512 in
  // 24.8) both ways over the whole image, then ChokeAlphaRect of -0.5 pixel
  // (-32768 in 16.16) over the whole area. The back ends the slot routes to,
  // called directly.
  auto cleanUp = [&] {
    BlurAlpha(frame, 512, 512, 0);
    frame.ChokeAlphaRect(&host, -32768, whole);
  };
  struct Case {
    const char* name;
    const PixWorld* original;
    std::function<void()> run;
  } cases[] = {
      {"ChromaKey, blue screen, slot defaults", &blueScreen,
       [&] { ChromaKey(frame, screen, 100, 150, 100, 100, 50, 40, 50, 50, 150, whole); }},
      {"MakeAlpha, red, everything selected", &smooth, makeAlpha(PcParms(), kFromRed)},
      {"MakeAlpha, red, soft chooser: red 40..200 soft 20", &smooth, makeAlpha(redSoft, kFromRed)},
      {"MakeAlpha, luma, soft chooser: luma 40..200 soft 20", &smooth,
       makeAlpha(lumaSoft, kFromLuma)},
      {"MakeAlpha, red, soft chooser: ellipse soft 40", &smooth, makeAlpha(ellipse, kFromRed)},
      {"Clean Up Alpha back ends: blur 2, choke -5", &blueScreenKeyed, cleanUp},
  };

  std::printf("Keys, %d x %d frame, calling thread only (no jobs)\n", kWidth, kHeight);
  std::printf("plain copy of the frame (%zu bytes): %.3f ms\n", kBytes, copy * 1e3);
  std::printf("load average: %.1f\n\n", BenchSupport::LoadAverage());
  std::printf("%-52s %8s %9s %8s\n", "back end", "ms", "ns/pixel", "x copy");
  for (const Case& c : cases) {
    const double t = BestFromFresh(*c.original, frame, c.run);
    std::printf("%-52s %8.3f %9.2f %8.1f\n", c.name, t * 1e3, t * 1e9 / kPixels, t / copy);
  }
  return 0;
}
