// Cost of clipping a 720 x 480 frame to NTSC-safe levels: inline and with a
// pool of 1, 2 and 4 workers (in bands of rows), against a plain copy of the
// same bytes measured in the same run.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ClipToNTSC.h"
#include "TestHost.h"

namespace {
double Now() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) / double(f.QuadPart);
}

template <typename F>
double MedianMs(F f) {
  std::vector<double> times;
  f();
  for (int r = 0; r < 15; ++r) {
    double t0 = Now();
    for (int i = 0; i < 10; ++i) f();
    times.push_back((Now() - t0) * 1000.0 / 10);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}
}  // namespace

int main() {
  PixWorld frame(ShortRect{0, 0, 480, 720});
  uint32_t seed = 1;
  for (int32_t r = 0; r < 480; ++r) {
    Pix32* row = frame.RowAddress(r);
    for (int32_t x = 0; x < 720; ++x) {
      seed = seed * 1103515245u + 12345u;
      row[x] = Pix32::FromValue(seed);
    }
  }
  const size_t bytes = size_t(720) * 480 * 4;
  std::vector<char> a(bytes, 1), b(bytes);
  double copy = MedianMs([&] { std::memcpy(b.data(), a.data(), bytes); });
  std::printf("720 x 480 frame, plain copy of its bytes: %.3f ms\n", copy);
  for (int32_t workers : {0, 1, 2, 4}) {
    TestHost host;
    host.SetWorkers(workers);
    double ms = MedianMs([&] { ClipToNTSC(frame, &host); });
    std::printf("ClipToNTSC, %d workers%s: %.3f ms per frame, %.2f ns per pixel, %.2f x copy\n",
                workers, workers == 0 ? " (inline)" : "", ms, ms * 1e6 / (720.0 * 480.0),
                ms / copy);
  }
  return 0;
}
