// Area resampler speed: ns per output pixel at magnification 4 (a quarter of
// a source pixel per output pixel), 1 and 0.05 (20 x 20 source pixels per
// output pixel), for FixedPixelArea and for the wrapping ShapePixelArea,
// inline and in 16 bands on a pool of 2 and 4 workers. A plain copy of the
// output's bytes, measured in the same run, gives the scale. A last row runs
// the bands on threads of its own that meet at spinning barriers, without
// the pool's kernel objects. Each figure is
// the best of seven frames.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "BankQueue.h"
#include "BenchSupport.h"
#include "FixedPixelArea.h"
#include "ShapePixelArea.h"
#include "SystemInfo.h"

using BenchSupport::Best;
using BenchSupport::RunAll;

namespace {

struct Setup {
  int32_t outWidth, outHeight;
  std::unique_ptr<PixWorld> source;
  std::vector<Fixed24Point> grid;  // (outHeight + 1) x (outWidth + 1) corners
  std::vector<Pix32> out;
  Fixed24Point* Row(int32_t r) { return &grid[size_t(r) * size_t(outWidth + 1)]; }
};

// The output covers the source exactly: corner (r, c) lies at (r, c) / m.
Setup* MakeSetup(float magnification, int32_t outWidth, int32_t outHeight) {
  Setup* s = new Setup;
  s->outWidth = outWidth;
  s->outHeight = outHeight;
  const int16_t sw = int16_t(outWidth / magnification), sh = int16_t(outHeight / magnification);
  s->source.reset(new PixWorld(ShortRect{0, 0, sh, sw}));
  uint32_t state = 1;
  for (int32_t r = 0; r < sh; ++r) {
    Pix32* row = s->source->RowAddress(r);
    for (int32_t c = 0; c < sw; ++c) {
      state = state * 1664525u + 1013904223u;
      row[c] = Pix32::FromValue(state | 0xFF000000u);
    }
  }
  const float step = 256.0f / magnification;
  for (int32_t r = 0; r <= outHeight; ++r) {
    for (int32_t c = 0; c <= outWidth; ++c) {
      // The far corners sit just inside the source so every pixel is whole.
      const int32_t v = r == outHeight ? sh * 256 - 1 : int32_t(float(r) * step);
      const int32_t h = c == outWidth ? sw * 256 - 1 : int32_t(float(c) * step);
      s->grid.push_back(Fixed24Point{v, h});
    }
  }
  s->out.resize(size_t(outWidth) * size_t(outHeight));
  return s;
}

// One band of rows with its own resampler, as a line job has it.
template <typename Area>
class BandJob : public Job {
 public:
  BandJob(Setup* s, int32_t first, int32_t last, AreaWrapMode wrap)
      : mSetup(s),
        mFirst(first),
        mLast(last),
        mArea(new Area(*s->source, 0, 0, s->source->Width(), s->source->Height(), s->outWidth,
                       *s->source)) {
    Configure(wrap);
  }
  void Process() override {
    for (int32_t r = mFirst; r <= mLast; ++r) {
      Resample(r, &mSetup->out[size_t(r) * size_t(mSetup->outWidth)], r == mFirst);
    }
  }

 private:
  void Configure(AreaWrapMode) {}
  void Resample(int32_t r, Pix32* out, bool first);
  Setup* mSetup;
  int32_t mFirst, mLast;
  std::unique_ptr<Area> mArea;
};

template <>
void BandJob<FixedPixelArea>::Resample(int32_t r, Pix32* out, bool first) {
  if (first) {
    mArea->ResampleFirstLine(mSetup->Row(r), mSetup->Row(r + 1), out, r, 0, mSetup->outWidth);
  } else {
    mArea->ResampleLine(mSetup->Row(r), mSetup->Row(r + 1), out, r, 0, mSetup->outWidth);
  }
}

template <>
void BandJob<ShapePixelArea>::Configure(AreaWrapMode wrap) {
  mArea->wrapMode = wrap;
  mArea->insideTest = kInsideVertical;
}

template <>
void BandJob<ShapePixelArea>::Resample(int32_t r, Pix32* out, bool first) {
  if (first) {
    mArea->ResampleFirstLine(mSetup->Row(r), mSetup->Row(r + 1), out, r, 0, mSetup->outWidth,
                             nullptr);
  } else {
    mArea->ResampleLine(mSetup->Row(r), mSetup->Row(r + 1), out, r, 0, mSetup->outWidth, nullptr);
  }
}

// Threads that live for the whole measurement and meet at spinning barriers:
// a frame costs no system call, so the figure is the resampler's own scaling.
class SpinCrew {
 public:
  SpinCrew(int32_t workers, std::vector<Job*>& jobs) : mJobs(jobs), mWorkers(workers) {
    for (int32_t k = 1; k < workers; ++k) mThreads.emplace_back([this, k] { Loop(k); });
  }
  ~SpinCrew() {
    mStop.store(true);
    mGeneration.fetch_add(1);
    for (std::thread& t : mThreads) t.join();
  }
  void RunFrame() {
    mDone.store(0);
    mGeneration.fetch_add(1);
    Share(0);
    while (mDone.load() != mWorkers - 1) {
    }
  }

 private:
  void Loop(int32_t k) {
    uint32_t seen = 0;
    for (;;) {
      uint32_t g;
      while ((g = mGeneration.load()) == seen) {
      }
      seen = g;
      if (mStop.load()) return;
      Share(k);
      mDone.fetch_add(1);
    }
  }
  void Share(int32_t k) {
    for (size_t i = size_t(k); i < mJobs.size(); i += size_t(mWorkers)) mJobs[i]->Process();
  }
  std::vector<Job*>& mJobs;
  int32_t mWorkers;
  std::vector<std::thread> mThreads;
  std::atomic<uint32_t> mGeneration{0};
  std::atomic<int32_t> mDone{0};
  std::atomic<bool> mStop{false};
};

// Seconds per frame; *check receives a digest of the output. With
// plainThreads the bands run on a SpinCrew of that many threads instead of
// on the worker pool.
template <typename Area>
double Measure(Setup* s, int32_t workers, AreaWrapMode wrap, bool plainThreads, uint32_t* check) {
  const int32_t bands = workers == 1 ? 1 : 16;
  std::vector<std::unique_ptr<BandJob<Area>>> jobs;
  std::vector<Job*> pointers;
  const int32_t rows = (s->outHeight + bands - 1) / bands;
  for (int32_t b = 0; b < bands; ++b) {
    const int32_t first = b * rows, last = std::min(s->outHeight, first + rows) - 1;
    if (first > last) break;
    jobs.emplace_back(new BandJob<Area>(s, first, last, wrap));
    pointers.push_back(jobs.back().get());
  }
  BankQueue* pool = nullptr;
  if (workers > 1 && !plainThreads) {
    USystemInfo::OverrideProcessorCount(uint32_t(workers));
    pool = new BankQueue;
  }
  std::fill(s->out.begin(), s->out.end(), Pix32::Transparent);
  const int32_t n = int32_t(pointers.size());
  std::unique_ptr<SpinCrew> crew(plainThreads && workers > 1 ? new SpinCrew(workers, pointers) : nullptr);
  const double t = Best(7, [&] {
    if (crew) {
      crew->RunFrame();
    } else {
      RunAll(pool, pointers.data(), n);
    }
  });
  crew.reset();
  delete pool;
  USystemInfo::ClearOverrides();
  uint32_t sum = 0;
  for (const Pix32& p : s->out) sum = sum * 31 + p.Value();
  *check = sum;
  return t;
}

}  // namespace

int main() {
  struct Case {
    float magnification;
    int32_t width, height;
  } cases[] = {{4.0f, 720, 480}, {1.0f, 720, 480}, {0.05f, 360, 240}};
  std::printf("Area resampler: ns per output pixel (ms per frame, times a plain copy), %u processors\n",
              USystemInfo::ProcessorCount());
  for (const Case& c : cases) {
    std::unique_ptr<Setup> s(MakeSetup(c.magnification, c.width, c.height));
    const double pixels = double(c.width) * c.height;
    std::vector<Pix32> copy(s->out.size());
    const double copyTime = Best(15, [&] {
      std::memcpy(copy.data(), s->out.data(), s->out.size() * sizeof(Pix32));
    });
    std::printf("\nmagnification %.2f: %d x %d output from a %d x %d source; plain copy %.3f ns/pixel\n",
                c.magnification, c.width, c.height, s->source->Width(), s->source->Height(),
                copyTime * 1e9 / pixels);
    std::printf("  %-28s %26s %26s %26s\n", "", "1 worker (inline)", "2 workers", "4 workers");
    struct Kind {
      const char* name;
      bool shape;
      AreaWrapMode wrap;
      bool plainThreads;
    } kinds[] = {{"FixedPixelArea", false, kWrapNone, false},
                 {"ShapePixelArea, wrap across", true, kWrapAcross, false},
                 {"ShapePixelArea, wrap both", true, kWrapBoth, false},
                 {"FixedPixelArea, own threads", false, kWrapNone, true}};
    for (const Kind& k : kinds) {
      std::printf("  %-28s", k.name);
      uint32_t first = 0;
      bool same = true;
      for (int32_t workers : {1, 2, 4}) {
        uint32_t check = 0;
        const double t =
            k.shape ? Measure<ShapePixelArea>(s.get(), workers, k.wrap, k.plainThreads, &check)
                    : Measure<FixedPixelArea>(s.get(), workers, k.wrap, k.plainThreads, &check);
        if (workers == 1) first = check;
        same = same && check == first;
        char text[64];
        std::snprintf(text, sizeof text, "%.1f (%.2f ms, %.0fx)", t * 1e9 / pixels, t * 1e3,
                      t / copyTime);
        std::printf(" %26s", text);
      }
      std::printf("%s\n", same ? "" : "  RESULTS DIFFER");
    }
  }
  return 0;
}
