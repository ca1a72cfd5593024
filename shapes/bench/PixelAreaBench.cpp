// Area resampler speed: ns per output pixel at magnification 4 (a quarter of
// a source pixel per output pixel), 1 and 0.05 (20 x 20 source pixels per
// output pixel), for FixedPixelArea and for the wrapping ShapePixelArea,
// inline and in 16 bands through StJobBatch on a pool of 1, 2 and 4 workers,
// the calling thread taking bands too ("N wkr + caller"). A plain copy of
// the output's bytes, measured in the same run, gives the scale. A last row
// runs the 16 bands on 1, 2 and 4 plain threads of the benchmark's own that
// spin between frames (the caller only waits). A row "per-pixel path" times
// FixedPixelArea's per-pixel path, the row path's reference, in the same
// run; its output and the plain threads' must equal the row path's inline
// output. Each figure is the best of 21 frames.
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
#include "SeededNumbers.h"
#include "ShapePixelArea.h"
#include "SystemInfo.h"

using BenchSupport::Best;
using BenchSupport::RunBatch;
using BenchSupport::SpinCrew;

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
      row[c] = Pix32::FromValue(NextLcg(state) | 0xFF000000u);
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

// A resampler of the setup's source, its rows in the plain form (perPixel)
// or the widest.
template <typename Area>
Area* MakeArea(Setup* s, bool perPixel) {
  kAreaRows.Limit(perPixel ? LaneForm::kPlain : LaneForm::kAVX2);
  Area* area = new Area(*s->source, 0, 0, s->source->Width(), s->source->Height(), s->outWidth, *s->source);
  kAreaRows.Limit(LaneForm::kAVX2);
  return area;
}

// One band of rows with its own resampler, as a line job has it.
template <typename Area>
class BandJob : public Job {
 public:
  BandJob(Setup* s, int32_t first, int32_t last, AreaWrapMode wrap, bool perPixel)
      : mSetup(s), mFirst(first), mLast(last), mArea(MakeArea<Area>(s, perPixel)) {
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

// Seconds per frame; *check receives a digest of the output. Workers 0 is
// inline, in one band. With plainThreads the bands run on a SpinCrew of that
// many threads instead of on the worker pool.
template <typename Area>
double Measure(Setup* s, int32_t workers, AreaWrapMode wrap, bool plainThreads, bool perPixel,
               uint32_t* check) {
  const int32_t bands = workers == 0 ? 1 : 16;
  std::vector<std::unique_ptr<BandJob<Area>>> jobs;
  std::vector<Job*> pointers;
  const int32_t rows = (s->outHeight + bands - 1) / bands;
  for (int32_t b = 0; b < bands; ++b) {
    const int32_t first = b * rows, last = std::min(s->outHeight, first + rows) - 1;
    if (first > last) break;
    jobs.emplace_back(new BandJob<Area>(s, first, last, wrap, perPixel));
    pointers.push_back(jobs.back().get());
  }
  BankQueue* pool = nullptr;
  if (workers > 0 && !plainThreads) {
    USystemInfo::OverrideProcessorCount(uint32_t(workers));
    pool = new BankQueue;
  }
  std::fill(s->out.begin(), s->out.end(), Pix32::Transparent);
  const int32_t n = int32_t(pointers.size());
  std::unique_ptr<SpinCrew> crew(plainThreads && workers > 0 ? new SpinCrew(workers) : nullptr);
  const double t = Best(21, [&] {
    if (crew) {
      crew->Run(pointers.data(), n);
    } else {
      RunBatch(pool, pointers.data(), n);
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
  std::printf(
      "Area resampler: ns per output pixel (ms per frame, times a plain copy), %u processors, "
      "load average %.1f\n",
      USystemInfo::ProcessorCount(), BenchSupport::LoadAverage());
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
    std::printf("  %-30s %24s %24s %24s %24s\n", "", "inline", "1 wkr + caller", "2 wkr + caller",
                "4 wkr + caller");
    struct Kind {
      const char* name;
      bool shape;
      AreaWrapMode wrap;
      bool plainThreads;
      bool perPixel;
    } kinds[] = {{"FixedPixelArea", false, kAreaWrapNone, false, false},
                 {"FixedPixelArea, per-pixel path", false, kAreaWrapNone, false, true},
                 {"ShapePixelArea, wrap across", true, kAreaWrapAcross, false, false},
                 {"ShapePixelArea, wrap both", true, kAreaWrapBoth, false, false},
                 {"FixedPixelArea, plain threads", false, kAreaWrapNone, true, false}};
    uint32_t fixedInline = 0;  // the plain threads' output must equal it
    for (const Kind& k : kinds) {
      std::printf("  %-30s", k.name);
      uint32_t first = fixedInline;
      bool same = true;
      for (int32_t workers : {0, 1, 2, 4}) {
        if (k.plainThreads && workers == 0) {
          std::printf(" %24s", "(1, 2, 4 threads ->)");
          continue;
        }
        uint32_t check = 0;
        const double t = k.shape ? Measure<ShapePixelArea>(s.get(), workers, k.wrap,
                                                           k.plainThreads, false, &check)
                                 : Measure<FixedPixelArea>(s.get(), workers, k.wrap,
                                                           k.plainThreads, k.perPixel, &check);
        if (workers == 0 && !k.perPixel) first = check;
        if (workers == 0 && !k.shape && !k.perPixel) fixedInline = check;
        same = same && check == first;
        char text[64];
        std::snprintf(text, sizeof text, "%.1f (%.2f ms, %.0fx)", t * 1e9 / pixels, t * 1e3,
                      t / copyTime);
        std::printf(" %24s", text);
      }
      std::printf("%s\n", same ? "" : "  RESULTS DIFFER FROM INLINE");
    }
  }
  return 0;
}
