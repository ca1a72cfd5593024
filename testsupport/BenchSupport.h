// Timing helpers of the benchmark programs (never used by the product).
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BankQueue.h"
#include "PixWorld.h"
#include "TestHost.h"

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

// The shortest of as many runs as fill about `seconds` (at least 9, at most
// 400), in seconds: on a busy machine the least disturbed run.
template <typename F>
double Shortest(F f, double seconds = 0.5) {
  const double once = Best(1, f);
  const int32_t reps = once > 0.0 ? int32_t(std::min(400.0, std::max(9.0, seconds / once))) : 400;
  return Best(reps, f);
}

// The shortest plain copy of `bytes` bytes (a frame's), in seconds: the scale
// the figures of the renderers are read against.
inline double CopyTime(size_t bytes) {
  std::vector<uint8_t> from(bytes, 7), to(bytes);
  return Shortest([&] { std::memcpy(to.data(), from.data(), bytes); });
}

// One set-up's figure over interleaved rounds (see Rounds), in seconds: the
// median of its rounds and their spread.
struct RoundFigure {
  double median = 0.0;
  double low = 0.0;
  double high = 0.0;
};

// Interleaved rounds: every set-up of a comparison is timed once in each
// round, one after the other, so that a change in the machine's load falls
// on all of them alike and their ratios hold within the run. A set-up's
// round is the shortest of a few calls (the least disturbed); its figure is
// the median of the rounds, with the lowest and the highest round as its
// spread.
class Rounds {
 public:
  // A set-up whose call is timed whole; `prepare`, when given, runs before
  // each call, outside the clock. Answers the set-up's index.
  int32_t Add(std::function<void()> call, std::function<void()> prepare = nullptr) {
    mSetUps.push_back([call, prepare] {
      if (prepare) prepare();
      const double t0 = Now();
      call();
      return Now() - t0;
    });
    mSamples.emplace_back();
    return int32_t(mSetUps.size()) - 1;
  }
  // A set-up that times itself: each call answers the seconds it measured.
  int32_t AddMeasured(std::function<double()> measure) {
    mSetUps.push_back(std::move(measure));
    mSamples.emplace_back();
    return int32_t(mSetUps.size()) - 1;
  }
  // One warm-up call of each set-up, then `rounds` rounds of `calls` calls of
  // each set-up in turn.
  void Run(int32_t rounds = 8, int32_t calls = 5) {
    for (auto& s : mSetUps) s();
    for (int32_t r = 0; r < rounds; ++r) {
      for (size_t k = 0; k < mSetUps.size(); ++k) {
        double best = 1e30;
        for (int32_t c = 0; c < calls; ++c) best = std::min(best, mSetUps[k]());
        mSamples[k].push_back(best);
      }
    }
  }
  RoundFigure operator[](int32_t k) const {
    std::vector<double> v = mSamples[size_t(k)];
    RoundFigure f;
    if (v.empty()) return f;
    std::sort(v.begin(), v.end());
    f.median = v.size() % 2 != 0 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
    f.low = v.front();
    f.high = v.back();
    return f;
  }
  int32_t Count() const { return int32_t(mSetUps.size()); }

 private:
  std::vector<std::function<double()>> mSetUps;
  std::vector<std::vector<double>> mSamples;
};

// Calls call(n) for n = 0, 1, 2 ... until `seconds` have passed (a
// sampling profile's load): how many calls were made.
template <typename F>
int32_t CallFor(double seconds, F call) {
  const double end = Now() + seconds;
  int32_t calls = 0;
  while (Now() < end) call(calls++);
  return calls;
}

// "median (low-high)" of a figure in the given unit (1e3: milliseconds, 1e6:
// microseconds).
inline std::string Spread(const RoundFigure& f, double unit = 1e3, int32_t decimals = 3) {
  char text[96];
  std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, f.median * unit, decimals, f.low * unit,
                decimals, f.high * unit);
  return text;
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

// Runs the jobs through StJobBatch: with a pool, the calling thread runs
// queued jobs too while it waits ("N workers + caller"); without one, each
// job runs here in order.
inline void RunBatch(BankQueue* pool, Job* const* jobs, int32_t n) {
  StJobBatch batch(pool);
  for (int32_t i = 0; i < n; ++i) batch.Run(*jobs[i]);
  batch.WaitAll();
}

// Plain threads of a benchmark's own, to compare the pool with: each spins on
// a batch counter and takes jobs by a shared index, so no thread ever sleeps
// or makes a system call; the caller hands over and waits. The floor of any
// hand-over, and only fair on an otherwise idle machine.
class SpinCrew {
 public:
  explicit SpinCrew(int32_t threads) : mIdle(threads) {
    for (int32_t k = 0; k < threads; ++k) mThreads.emplace_back([this] { Loop(); });
  }
  ~SpinCrew() {
    mStop.store(true);
    mBatch.fetch_add(1);
    for (std::thread& t : mThreads) t.join();
  }
  SpinCrew(const SpinCrew&) = delete;
  SpinCrew& operator=(const SpinCrew&) = delete;

  void Run(Job* const* jobs, int32_t n) {
    mJobs = jobs;
    mCount = n;
    mNext.store(0);
    mDone.store(0);
    mIdle.store(0);
    mBatch.fetch_add(1);
    // Done once every job ran and every thread has stopped taking.
    while (mDone.load() != n || mIdle.load() != int32_t(mThreads.size())) {
    }
  }

 private:
  void Loop() {
    uint32_t seen = 0;
    for (;;) {
      uint32_t b;
      while ((b = mBatch.load()) == seen) {
      }
      seen = b;
      if (mStop.load()) return;
      for (int32_t i; (i = mNext.fetch_add(1)) < mCount;) {
        mJobs[i]->Process();
        mDone.fetch_add(1);
      }
      mIdle.fetch_add(1);
    }
  }

  std::vector<std::thread> mThreads;
  Job* const* mJobs = nullptr;
  int32_t mCount = 0;
  std::atomic<uint32_t> mBatch{0};
  std::atomic<int32_t> mNext{0};
  std::atomic<int32_t> mDone{0};
  std::atomic<bool> mStop{false};
  std::atomic<int32_t> mIdle;
};

// Threads of a host that keeps its own threads to processors and keeps them
// busy: one spinning thread on each processor of `processors` (one bit a
// thread), until the object goes.
class BusyThreads {
 public:
  explicit BusyThreads(uint64_t processors) {
    for (int32_t p = 0; p < 64; ++p) {
      if ((processors >> p & 1) == 0) continue;
      mThreads.emplace_back([this, p] {
        SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR(1) << p);
        uint32_t v = uint32_t(p);
        while (!mStop.load(std::memory_order_relaxed)) v = v * 1664525u + 1013904223u;
        mSink.store(v);
      });
    }
  }
  ~BusyThreads() {
    mStop.store(true);
    for (std::thread& t : mThreads) t.join();
  }
  BusyThreads(const BusyThreads&) = delete;
  BusyThreads& operator=(const BusyThreads&) = delete;

 private:
  std::vector<std::thread> mThreads;
  std::atomic<bool> mStop{false};
  std::atomic<uint32_t> mSink{0};
};

// The processors the workers of a pool of `workers` placed on cores keep to
// (PlanWorkerProcessors on this machine's layout), together.
inline uint64_t PlacedProcessors(int32_t workers) {
  uint64_t masks[4] = {};
  PlanWorkerProcessors(USystemInfo::GetProcessorLayout(), workers, masks);
  return masks[0] | masks[1] | masks[2] | masks[3];
}

// Load average of the machine over the last minute, or -1 where the system
// does not tell: under Wine the Linux root is drive Z:. The figures of a
// shared machine are read with it.
inline double LoadAverage() {
  FILE* f = std::fopen("Z:\\proc\\loadavg", "r");
  if (f == nullptr) return -1.0;
  double load = -1.0;
  if (std::fscanf(f, "%lf", &load) != 1) load = -1.0;
  std::fclose(f);
  return load;
}

// A picture whose every channel varies across the frame; alpha 160..255.
inline void PaintPicture(const PixWorld& w) {
  for (int32_t y = 0; y < w.Height(); ++y) {
    Pix32* row = w.RowAddress(y);
    for (int32_t x = 0; x < w.Width(); ++x)
      row[x] = Pix32(uint8_t(160 + (x ^ y) % 96), uint8_t(x * 7), uint8_t(y * 5), uint8_t(x + y));
  }
}

// A smooth picture, as video is: ramps in every channel.
inline void PaintGradient(const PixWorld& w) {
  for (int32_t y = 0; y < w.Height(); ++y) {
    Pix32* row = w.RowAddress(y);
    for (int32_t x = 0; x < w.Width(); ++x)
      row[x] = Pix32(uint8_t(255 - y / 4), uint8_t(x / 3), uint8_t(y / 2), uint8_t((x + y) / 5));
  }
}

// The two frames (of the same size) hold the same bytes, row by row.
inline bool SameBytes(const PixWorld& a, const PixWorld& b) {
  for (int32_t y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.RowAddress(y), b.RowAddress(y), size_t(a.Width()) * 4) != 0) return false;
  return true;
}

// Shortest time of run() over `reps` runs, each started from `original`'s
// pixels copied into `frame` (the same size) outside the clock; a warm-up
// run first. For renderers that work in place.
template <typename F>
double BestFromFresh(const PixWorld& original, const PixWorld& frame, int32_t reps, F run) {
  double best = 1e30;
  for (int32_t r = 0; r <= reps; ++r) {
    for (int32_t y = 0; y < original.Height(); ++y)
      std::memcpy(frame.RowAddress(y), original.RowAddress(y), size_t(original.Width()) * 4);
    const double t0 = Now();
    run();
    const double t = Now() - t0;
    if (r > 0) best = std::min(best, t);
  }
  return best;
}

// Seconds for a plain copy of the frame's rows into `to` (as large), best of
// `reps`: the scale a renderer's figures are read against.
inline double CopyFrameTime(const PixWorld& from, const PixWorld& to, int32_t reps) {
  return Best(reps, [&] {
    for (int32_t y = 0; y < from.Height(); ++y)
      std::memcpy(to.RowAddress(y), from.RowAddress(y), size_t(from.Width()) * 4);
  });
}

// Times draw(host) on a host without a pool ("inline") and on hosts with
// pools of 1, 2 and 4 workers, best of `reps` each less `overhead` seconds,
// into seconds[0..3]. Each pooled frame `out` is compared with the inline
// one: false when one differs.
template <typename Draw>
bool TimeOnPools(const PixWorld& out, int32_t reps, double overhead, double seconds[4], Draw draw) {
  PixWorld alone(out.Box());
  bool same = true;
  const int32_t workerCounts[4] = {0, 1, 2, 4};
  for (int32_t k = 0; k < 4; ++k) {
    TestHost host;
    host.SetWorkers(workerCounts[k]);
    seconds[k] = Best(reps, [&] { draw(host); }) - overhead;
    draw(host);
    if (k == 0) {
      out.CopyTo(alone);
    } else {
      same = same && SameBytes(out, alone);
    }
  }
  return same;
}

}  // namespace BenchSupport
