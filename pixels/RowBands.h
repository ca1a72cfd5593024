// Cuts a run of lines (rows, or columns) into at most 16 contiguous bands of
// at least `minimum` lines and runs one job per band on the worker pool;
// without a pool the whole run is done here in one call. Each band's work
// must touch only its own lines.
#pragma once

#include <algorithm>
#include <cstdint>

#include "BankQueue.h"

template <typename Body>
class LineBandJob : public Job {
 public:
  void Process() override { (*mBody)(mFirst, mEnd); }

  const Body* mBody = nullptr;
  int32_t mFirst = 0;
  int32_t mEnd = 0;
};

// body(first, end) handles lines first .. end - 1. Band edges fall on
// multiples of `align` lines.
template <typename Body>
void RunLineBands(BankQueue* pool, int32_t lines, const Body& body, int32_t minimum = 4,
                  int32_t align = 1) {
  constexpr int32_t kMaxBands = 16;
  if (pool == nullptr || lines <= minimum) {
    if (lines > 0) body(0, lines);
    return;
  }
  int32_t size = std::max(minimum, (lines + kMaxBands - 1) / kMaxBands);
  size = (size + align - 1) / align * align;
  LineBandJob<Body> jobs[kMaxBands];
  StJobBatch batch(pool);  // after the jobs: waits for them even on a throw
  int32_t bands = 0;
  for (int32_t first = 0; first < lines && bands < kMaxBands; first += size, ++bands) {
    jobs[bands].mBody = &body;
    jobs[bands].mFirst = first;
    jobs[bands].mEnd = std::min(lines, first + size);
    if (bands == kMaxBands - 1) jobs[bands].mEnd = lines;
    batch.Run(jobs[bands]);
  }
  batch.WaitAll();
}
