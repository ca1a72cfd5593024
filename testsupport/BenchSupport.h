// Timing helpers of the benchmark programs (never used by the product).
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "BankQueue.h"

namespace BenchSupport {

// Seconds from the performance counter.
inline double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) / double(frequency.QuadPart);
}

// Median time of one call of `f`, in seconds.
template <typename F>
double Median(int32_t reps, int32_t itersPerRep, F f) {
  std::vector<double> times;
  f();  // warm up
  for (int32_t r = 0; r < reps; ++r) {
    double t0 = Now();
    for (int32_t i = 0; i < itersPerRep; ++i) f();
    times.push_back((Now() - t0) / itersPerRep);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Shortest time of one call of `f` over `reps` calls, in seconds: on a busy
// machine the least disturbed run.
template <typename F>
double Best(int32_t reps, F f) {
  f();  // warm up
  double best = 1e30;
  for (int32_t r = 0; r < reps; ++r) {
    double t0 = Now();
    f();
    best = std::min(best, Now() - t0);
  }
  return best;
}

// Runs the jobs on the pool (submit all, wait for all), or inline without one.
inline void RunAll(BankQueue* pool, Job* const* jobs, int32_t n) {
  if (pool == nullptr) {
    for (int32_t i = 0; i < n; ++i) jobs[i]->Process();
    return;
  }
  for (int32_t i = 0; i < n; ++i) pool->SubmitJob(jobs[i]);
  pool->WaitForAllJobsDone(n);
}

}  // namespace BenchSupport
