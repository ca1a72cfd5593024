// Cost of the keys, alpha edges, frame edges and the alpha box blur on a
// 720 x 480 frame. They run on the calling thread; a plain copy of the
// frame's bytes (memcpy), measured in the same run, gives the scale.
// Times are the best of 9 runs of 5 frames each. Rows marked "plain" time
// the reference forms the tests hold the fast paths to: the choke's passes
// over the pixels (run when the alpha plane's memory is refused) and the
// alpha blur's line-by-line member passes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "KeyPixels.h"
#include "PixWorld.h"
#include "SeededNumbers.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace {
const int32_t kWidth = 720;
const int32_t kHeight = 480;
// Held as a double so that the ns-per-pixel division is not a whole-number one; the frame has
// 345,600 pixels, so 0.3456 ms a frame is 1 ns a pixel.
const double kPixels = double(kWidth) * kHeight;

// Seconds as a double from the steady clock, which never steps back, so the difference of two
// readings is a valid duration whatever happens to the wall clock.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds per call of f: the least of 9 averages over 5 calls each. With the untimed call, f runs
// 46 times in all, so it must bear being repeated on its own result.
double Best(const std::function<void()>& f) {
  double best = 1e30;
  // Untimed, so that first-touch costs such as cold caches stay out of the first round.
  f();
  for (int r = 0; r < 9; ++r) {
    const double t0 = Now();
    for (int i = 0; i < 5; ++i) f();
    best = std::min(best, (Now() - t0) / 5);
  }
  return best;
}
}  // namespace

int main() {
  PixWorld source(ShortRect{0, 0, kHeight, kWidth});
  PixWorld frame(ShortRect{0, 0, kHeight, kWidth});
  // A fixed seed gives the same picture on every run of the program, so figures from two runs
  // compare.
  uint32_t state = 1;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      source.RowAddress(y)[x] = Pix32::FromValue(NextLcg(state));
    }
  const size_t bytes = size_t(kWidth) * kHeight * 4;
  // One copy of 1,382,400 bytes puts the whole frame back; this needs the rows of both images to
  // follow one another without padding.
  auto restore = [&] { std::memcpy(frame.GetBaseAddr(), source.GetBaseAddr(), bytes); };
  std::vector<uint8_t> copyTarget(bytes);
  const double copy = Best([&] { std::memcpy(copyTarget.data(), source.GetBaseAddr(), bytes); });
  TestHost host;
  const ShortRect box = frame.Box();
  // Takes the across pass of the plain blurs, so that the down pass can read it and write back
  // into the frame.
  PixWorld work(box);

  // The luminance key's figures for key (90, 120, 30) at tolerance 20.
  const float lumaKeyLength = std::sqrt(float(90 * 90 + 120 * 120 + 30 * 30));
  // 20 percent of the 0 to 255 range, which is 51.
  const float lumaThreshold = 20.0f * 0.01f * 255.0f;
  // The steps capture main's locals by reference. A name that starts with two spaces marks a plain
  // form, to be read against the fast rows above it.
  struct Step {
    const char* name;
    std::function<void()> run;
  } steps[] = {
      {"RGBDifference", [&] { frame.RGBDifference(Pix32(0, 90, 120, 30), 20.0f, 0); }},
      {"LuminanceKey", [&] { frame.LuminanceKey(Pix32(0, 90, 120, 30), 20.0f, 0); }},
      {"  plain per-pixel form", [&] {
         for (int32_t y = 0; y < kHeight; ++y) {
           Pix32* row = frame.RowAddress(y);
           for (int32_t x = 0; x < kWidth; ++x)
             row[x].alpha = KeyPixels::LuminanceAlpha(row[x], lumaKeyLength, lumaThreshold, 0);
         }
       }},
      {"LumaDarker", [&] { frame.LumaDarker(Pix32(0, 90, 120, 30), 0); }},
      {"PremultipliedAlpha", [&] { frame.PremultipliedAlpha(Pix32(0, 40, 40, 40)); }},
      {"  plain per-pixel form", [&] {
         for (int32_t y = 0; y < kHeight; ++y) {
           Pix32* row = frame.RowAddress(y);
           for (int32_t x = 0; x < kWidth; ++x) KeyPixels::Unmix(row[x], Pix32(0, 40, 40, 40));
         }
       }},
      {"ChokeAlphaRect 1.5 px", [&] { frame.ChokeAlphaRect(&host, -0x18000, box); }},
      {"  plain passes over the pixels", [&] {
         // Built inside the step, so each of its 46 calls meets the refusal anew, and the object
         // is gone before the next step runs.
         StMemoryFaults noPlane(0, 1);
         // The distance is in 65536ths of a pixel: 0x18000 is 98304, or 1.5 pixels, and 0xA0000
         // below is 10.
         frame.ChokeAlphaRect(&host, -0x18000, box);
       }},
      {"ChokeAlphaRect 10 px", [&] { frame.ChokeAlphaRect(&host, 0xA0000, box); }},
      {"  plain passes over the pixels", [&] {
         StMemoryFaults noPlane(0, 1);
         frame.ChokeAlphaRect(&host, 0xA0000, box);
       }},
      {"AdjustAlphaLevel reach 4", [&] { frame.AdjustAlphaLevel(&host, 4, 60, 40, 200, box); }},
      {"BlendAlpha square 0.025", [&] { frame.BlendAlpha(&host, box, 1, 0, 0, .025f, .025f, .025f, .025f); }},
      {"BlendAlpha round 0.025", [&] { frame.BlendAlpha(&host, box, 0, 0, 0, .025f, .025f, .025f, .025f); }},
      {"BlendAlpha round 0.1 multiply", [&] { frame.BlendAlpha(&host, box, 0, 1, 0, .1f, .1f, .1f, .1f); }},
      {"BevelEdge 0.05", [&] { frame.BevelEdge(&host, box, 0.05f, 0.5f, 45.0f); }},
      {"BlurAlpha 1 px", [&] { BlurAlpha(frame, 256, 256, 0); }},
      {"  plain line passes, 1 px", [&] {
         work.HorizontalConvolutionAlpha(frame, 1);
         work.VerticalConvolutionAlpha(frame, 1);
       }},
      {"BlurAlpha 10 px", [&] { BlurAlpha(frame, 2560, 2560, 0); }},
      {"  plain line passes, 10 px", [&] {
         work.HorizontalConvolutionAlpha(frame, 10);
         work.VerticalConvolutionAlpha(frame, 10);
       }},
      {"BlurAlpha 10.5 px", [&] { BlurAlpha(frame, 2688, 2688, 0); }},
      {"  plain line passes, 10.5 px", [&] {
         // A radius of 11 with fraction 128 means 10 + 128/256 = 10.5 pixels, the same as the 2688
         // / 256 given to BlurAlpha above.
         work.HorizontalConvolutionAlpha(frame, 11, 128);
         work.VerticalConvolutionAlpha(frame, 11, 128);
       }},
      {"BlurAlpha 100 px", [&] { BlurAlpha(frame, 25600, 25600, 0); }},
      {"  plain line passes, 100 px", [&] {
         work.HorizontalConvolutionAlpha(frame, 100);
         work.VerticalConvolutionAlpha(frame, 100);
       }},
      {"BlurAlpha 10 px across only", [&] { BlurAlpha(frame, 2560, 0, 0); }},
      {"BlurAlpha 10 px down only", [&] { BlurAlpha(frame, 0, 2560, 0); }},
      {"  plain line pass across, 10 px", [&] { work.HorizontalConvolutionAlpha(frame, 10); }},
      {"  plain line pass down, 10 px", [&] { frame.VerticalConvolutionAlpha(work, 10); }},
      {"  plain line pass down, 10.5 px", [&] { frame.VerticalConvolutionAlpha(work, 11, 128); }},
  };
  std::printf("Keys, alpha edges and alpha blur, %d x %d frame, calling thread\n", kWidth, kHeight);
  std::printf("plain copy of the frame (%zu bytes): %.3f ms\n\n", bytes, copy * 1e3);
  for (const Step& s : steps) {
    // Outside the timing, and done once per step: each step starts from the same random pixels,
    // whatever the one before left in the frame.
    restore();
    const double t = Best(s.run);
    std::printf("  %-30s %8.3f ms/frame %7.2f ns/pixel %6.1fx copy\n", s.name, t * 1e3,
                t * 1e9 / kPixels, t / copy);
  }
  return 0;
}
