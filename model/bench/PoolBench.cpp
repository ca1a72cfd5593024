// Cost of the worker pool: submit-plus-wait for 16 empty jobs, and a 720 x 480
// frame cut into 480 one-row jobs (and, for comparison, 16 bands of 30 rows),
// with 1, 2 and 4 workers against running the same jobs inline. A plain copy
// of the frame's bytes, measured in the same run, gives the scale.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BankQueue.h"
#include "BenchSupport.h"
#include "SystemInfo.h"

using BenchSupport::Median;
using BenchSupport::RunAll;

namespace {
const int32_t kWidth = 720;
const int32_t kHeight = 480;

class EmptyJob : public Job {
 public:
  void Process() override {}
};

// Turns rows [first, last] of the source into grey in the destination.
class GreyRowsJob : public Job {
 public:
  // Both ends are included, so a job left at its defaults, rows 0 to -1, does nothing. Each output
  // pixel depends on its own source pixel alone, so jobs over separate rows may run in any order
  // or at once without sharing a written word.
  void Process() override {
    for (int32_t y = mFirst; y <= mLast; ++y) {
      const uint32_t* s = mSrc + size_t(y) * kWidth;
      uint32_t* d = mDst + size_t(y) * kWidth;
      for (int32_t x = 0; x < kWidth; ++x) {
        uint32_t p = s[x];
        // The weights add up to 256, so the shift by 8 keeps the result within a byte and white
        // stays 255. For 0xFF102030 the sum is 1232 + 4800 + 1392 = 7424, grey is 29, and the
        // pixel becomes 0xFF1D1D1D with its alpha kept.
        uint32_t grey = (77 * ((p >> 16) & 0xFF) + 150 * ((p >> 8) & 0xFF) + 29 * (p & 0xFF)) >> 8;
        d[x] = (p & 0xFF000000u) | (grey << 16) | (grey << 8) | grey;
      }
    }
  }
  const uint32_t* mSrc = nullptr;
  uint32_t* mDst = nullptr;
  int32_t mFirst = 0;
  int32_t mLast = -1;
};

// The band count has to divide kHeight, since the division drops any remainder and those last rows
// would belong to no job. With 16 bands each takes 30 rows, the last one 450 to 479; with 480 each
// takes one.
std::vector<GreyRowsJob> MakeGreyJobs(int32_t bands, const uint32_t* src, uint32_t* dst) {
  std::vector<GreyRowsJob> jobs(static_cast<size_t>(bands));
  int32_t rows = kHeight / bands;
  for (int32_t i = 0; i < bands; ++i) {
    jobs[size_t(i)].mSrc = src;
    jobs[size_t(i)].mDst = dst;
    jobs[size_t(i)].mFirst = i * rows;
    jobs[size_t(i)].mLast = i * rows + rows - 1;
  }
  return jobs;
}

// The pointers lead into the vector's own elements, so it must neither grow nor go away while they
// are in use.
template <typename T>
std::vector<Job*> Pointers(std::vector<T>& jobs) {
  std::vector<Job*> p;
  for (T& j : jobs) p.push_back(&j);
  return p;
}
}  // namespace

int main() {
  const size_t pixels = size_t(kWidth) * kHeight;
  std::vector<uint32_t> src(pixels), dst(pixels), reference(pixels), copy(pixels);
  // The fixed seed and the wrapping 32-bit arithmetic give the same picture on each run.
  uint32_t state = 1;
  for (uint32_t& p : src) {
    state = state * 1664525u + 1013904223u;
    p = state;
  }

  double copyTime = Median(15, 20, [&] { std::memcpy(copy.data(), src.data(), pixels * 4); });
  std::printf("Worker pool, %d x %d frame, %u processors reported\n", kWidth, kHeight,
              USystemInfo::ProcessorCount());
  std::printf("plain copy of the frame: %.3f ms (%.3f ns/pixel)\n\n", copyTime * 1e3,
              copyTime * 1e9 / double(pixels));
  // The pool's queues are kernel objects: the cost of one uncontended
  // lock-and-release and of one event signal-and-wait sets its floor.
  XSyncMutex mutex;
  XSyncEvent event(true);
  double lockPair = Median(9, 2000, [&] {
    mutex.Lock(true);
    mutex.Unlock();
  });
  double eventPair = Median(9, 2000, [&] {
    // The event is set first, so the wait on this same thread finds it signalled.
    event.SetEvent();
    event.Lock(true);
  });
  std::printf("kernel mutex lock + release: %.2f us; event set + wait: %.2f us\n\n", lockPair * 1e6,
              eventPair * 1e6);
  std::printf("%-9s %18s %18s %30s %18s\n", "workers", "16 empty jobs", "per empty job",
              "480 one-row jobs", "16 bands");
  std::printf("%-9s %18s %18s %30s %18s\n", "", "(us per batch)", "(us)", "(ms/frame, ns/px, x copy)",
              "(ms/frame, x copy)");

  std::vector<EmptyJob> empties(16);
  std::vector<Job*> emptyPtrs = Pointers(empties);
  std::vector<GreyRowsJob> rowJobs = MakeGreyJobs(kHeight, src.data(), dst.data());
  std::vector<Job*> rowPtrs = Pointers(rowJobs);
  std::vector<GreyRowsJob> bandJobs = MakeGreyJobs(16, src.data(), dst.data());
  std::vector<Job*> bandPtrs = Pointers(bandJobs);

  // The inline result is the yardstick for both job sets: how the rows are cut doesn't change a
  // pixel.
  RunAll(nullptr, rowPtrs.data(), kHeight);
  reference = dst;

  for (int32_t workers : {0, 1, 2, 4}) {
    BankQueue* pool = nullptr;
    if (workers > 0) {
      // The count has to be overridden before the pool is constructed, as the pool is given no
      // worker count of its own.
      USystemInfo::OverrideProcessorCount(uint32_t(workers));
      pool = new BankQueue;
    }
    double empty = Median(9, 20, [&] { RunAll(pool, emptyPtrs.data(), 16); });
    // Clearing the destination keeps an earlier run's correct pixels from hiding rows that this
    // run failed to write.
    std::fill(dst.begin(), dst.end(), 0u);
    double rows = Median(9, 3, [&] { RunAll(pool, rowPtrs.data(), kHeight); });
    bool rowsOk = dst == reference;
    std::fill(dst.begin(), dst.end(), 0u);
    double bands = Median(9, 5, [&] { RunAll(pool, bandPtrs.data(), 16); });
    bool bandsOk = dst == reference;
    char label[16];
    // For 0 workers the format has no conversion and the extra argument is ignored.
    std::snprintf(label, sizeof label, workers == 0 ? "inline" : "%d", workers);
    char rowsText[64], bandsText[64];
    std::snprintf(rowsText, sizeof rowsText, "%.3f, %.2f, %.1fx", rows * 1e3, rows * 1e9 / double(pixels),
                  rows / copyTime);
    std::snprintf(bandsText, sizeof bandsText, "%.3f, %.1fx", bands * 1e3, bands / copyTime);
    std::printf("%-9s %18.1f %18.2f %30s %18s%s\n", label, empty * 1e6, empty * 1e6 / 16, rowsText, bandsText,
                rowsOk && bandsOk ? "" : "  RESULT DIFFERS FROM INLINE");
    // The job vectors outlive each pool; with no pool this deletes null, which does nothing.
    delete pool;
  }
  USystemInfo::ClearOverrides();
  return 0;
}
