// Cost of clipping a frame to NTSC-safe levels, 720 x 480 and 1920 x 1080:
// inline and with a pool of 1, 2 and 4 workers, against a plain copy of the
// same bytes measured in the same run. On the pool the rows go in bands of
// at least 256 K pixels, which the calling thread takes too while it waits
// ("N wkr + caller"); a 720 x 480 frame is less than two such bands, so it
// is clipped on the calling thread whatever the pool. Each figure is the
// best of 200 frames.
#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchSupport.h"
#include "ClipToNTSC.h"
#include "TestHost.h"

namespace {
void Measure(int16_t width, int16_t height) {
  PixWorld frame(ShortRect{0, 0, height, width});
  PixWorld original(ShortRect{0, 0, height, width});
  uint32_t seed = 1;
  for (int32_t r = 0; r < height; ++r) {
    Pix32* row = original.RowAddress(r);
    for (int32_t x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      row[x] = Pix32::FromValue(seed);
    }
  }
  const double pixels = double(width) * height;
  const size_t bytes = size_t(pixels) * 4;
  std::vector<char> a(bytes, 1), b(bytes);
  const double copy = BenchSupport::Best(200, [&] { std::memcpy(b.data(), a.data(), bytes); });
  std::printf("%d x %d frame; plain copy of its bytes: %.3f ms\n", width, height, copy * 1e3);
  // The clip works in place, four pixels at a time by byte-wise minimum and
  // maximum: the same work whether or not a pixel is already legal, so the
  // frame is clipped again and again; the result is checked on a fresh copy.
  auto restore = [&] { std::memcpy(frame.GetBaseAddr(), original.GetBaseAddr(), bytes); };
  std::vector<char> alone(bytes);
  for (int32_t workers : {0, 1, 2, 4}) {
    TestHost host;
    host.SetWorkers(workers);
    restore();
    const double t = BenchSupport::Best(200, [&] { ClipToNTSC(frame, &host); });
    restore();
    ClipToNTSC(frame, &host);
    bool same = true;
    if (workers == 0) {
      std::memcpy(alone.data(), frame.GetBaseAddr(), bytes);
    } else {
      same = std::memcmp(alone.data(), frame.GetBaseAddr(), bytes) == 0;
    }
    char label[24];
    std::snprintf(label, sizeof label, workers == 0 ? "inline" : "%d wkr + caller", int(workers));
    std::printf("  ClipToNTSC, %-16s %.3f ms per frame, %.2f ns per pixel, %.2f x copy%s\n", label,
                t * 1e3, t * 1e9 / pixels, t / copy, same ? "" : "  RESULT DIFFERS FROM INLINE");
  }
}
}  // namespace

int main() {
  std::printf("Clip to NTSC levels, load average %.1f\n", BenchSupport::LoadAverage());
  Measure(720, 480);
  Measure(1920, 1080);
  return 0;
}
