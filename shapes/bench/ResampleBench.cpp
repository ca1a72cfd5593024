// Aspect, rotate and scaled resamplers: ms per 720 x 480 destination frame
// (the resampler built and run once a frame, as its callers do), on the
// calling thread ("inline", no pool) and on a pool of 1, 2 and 4 workers
// with the calling thread drawing queued bands while it waits
// ("N wkr + caller"); the ratio to a plain copy of the frame's bytes
// measured in the same run. The aspect resampler never uses the pool: its
// row is timed inline only. Every pooled frame is compared with the inline
// one. Each figure is the best of 21 frames.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "AspectResample.h"
#include "BenchSupport.h"
#include "RotateResample.h"
#include "ScaledResample.h"
#include "SeededNumbers.h"
#include "SystemInfo.h"
#include "TestHost.h"

using BenchSupport::Best;

namespace {

constexpr int16_t kWidth = 720;
constexpr int16_t kHeight = 480;

std::unique_ptr<PixWorld> Noise(int16_t width, int16_t height, uint32_t seed) {
  std::unique_ptr<PixWorld> w(new PixWorld(ShortRect{0, 0, height, width}));
  uint32_t state = seed;
  for (int32_t r = 0; r < height; ++r) {
    Pix32* row = w->RowAddress(r);
    for (int32_t c = 0; c < width; ++c) {
      row[c] = Pix32::FromValue(NextLcg(state) | 0x80000000u);
    }
  }
  return w;
}

uint32_t Digest(const PixWorld& w) {
  uint32_t sum = 0;
  for (int32_t r = 0; r < w.Height(); ++r)
    for (int32_t c = 0; c < w.Width(); ++c) sum = sum * 31 + w.RowAddress(r)[c].Value();
  return sum;
}

// One frame of a resampler into dest, on the host's pool or inline.
using Frame = std::function<void(TestHost&, const PixWorld& dest)>;

struct Row {
  const char* name;
  Frame frame;
  bool pooled;
};

}  // namespace

int main() {
  std::printf(
      "Resamplers: ms per %d x %d frame (times a plain copy), %u processors, load average "
      "%.1f\n",
      kWidth, kHeight, USystemInfo::ProcessorCount(), BenchSupport::LoadAverage());
  std::unique_ptr<PixWorld> frame(Noise(kWidth, kHeight, 1));
  std::unique_ptr<PixWorld> small(Noise(180, 120, 2));
  std::unique_ptr<PixWorld> large(Noise(2880, 1920, 3));
  std::unique_ptr<PixWorld> narrow(Noise(640, kHeight, 4));
  std::unique_ptr<PixWorld> wide(Noise(810, kHeight, 5));
  PixWorld dest(ShortRect{0, 0, kHeight, kWidth});

  std::vector<Pix32> a(size_t(kWidth) * kHeight), b(a.size());
  const double copy = Best(41, [&] { std::memcpy(b.data(), a.data(), a.size() * sizeof(Pix32)); });
  std::printf("plain copy of the frame: %.4f ms\n\n", copy * 1e3);

  auto rotate = [&](float angle, float scale, bool interpolate) {
    return [&, angle, scale, interpolate](TestHost& host, const PixWorld& d) {
      RotateResample r(&host, *frame, d, angle, 0.0f, 0.0f, scale, 360.0f, 240.0f, false,
                       interpolate, scale == 2.0f ? kRenderField1 : kRenderFrames);
      r.Resample();
    };
  };
  auto scaled = [&](const PixWorld& source) {
    return [&source](TestHost& host, const PixWorld& d) {
      ScaledResample s(&host, source, d, 0, 0, d.Width(), d.Height(), 0.0f, 0.0f,
                       float(source.Width()), float(source.Height()));
      s.ResampleInside();
    };
  };
  const Row rows[] = {
      {"rotate 30 deg, nearest", rotate(30.0f, 1.0f, false), true},
      {"rotate 30 deg, interpolated", rotate(30.0f, 1.0f, true), true},
      {"rotate 30 deg, fields (scale 2), interp.", rotate(30.0f, 2.0f, true), true},
      {"rotate 30 deg, scale 1.5, interpolated", rotate(30.0f, 1.5f, true), true},
      {"scaled, 180 x 120 up to 720 x 480", scaled(*small), true},
      {"scaled, 720 x 480 onto 720 x 480", scaled(*frame), true},
      {"scaled, 2880 x 1920 down to 720 x 480", scaled(*large), true},
      {"aspect, 640 -> 720 (calling thread only)",
       [&](TestHost& host, const PixWorld& d) {
         AspectResample r(&host, *narrow, d);
         r.Resample();
       },
       false},
      {"aspect, 810 -> 720 (calling thread only)",
       [&](TestHost& host, const PixWorld& d) {
         AspectResample r(&host, *wide, d);
         r.Resample();
       },
       false},
  };

  std::printf("%-42s %20s %20s %20s %20s\n", "", "inline", "1 wkr + caller", "2 wkr + caller",
              "4 wkr + caller");
  for (const Row& row : rows) {
    std::printf("%-42s", row.name);
    uint32_t reference = 0;
    bool same = true;
    for (int32_t workers : {0, 1, 2, 4}) {
      if (!row.pooled && workers > 0) {
        std::printf(" %20s", "-");
        continue;
      }
      TestHost host;
      host.SetWorkers(workers);
      dest.Fill(dest.Box(), Pix32::Transparent);
      const double t = Best(21, [&] { row.frame(host, dest); });
      const uint32_t digest = Digest(dest);
      if (workers == 0) reference = digest;
      same = same && digest == reference;
      char text[64];
      std::snprintf(text, sizeof text, "%.3f (%.0fx)", t * 1e3, t / copy);
      std::printf(" %20s", text);
    }
    std::printf("%s\n", same ? "" : "  RESULTS DIFFER FROM INLINE");
  }
  return 0;
}
