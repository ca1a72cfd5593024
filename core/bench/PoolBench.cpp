// Cost of the worker pool: the round trip of one empty job (submit to
// answer), 16 empty jobs per submit-and-wait, and a 720 x 480 frame cut into
// 480 one-row jobs and into 16 bands of 30 rows, with 1, 2 and 4 workers
// against running the same jobs inline. "N workers" rows run the jobs on N
// pool threads while the calling thread only waits; "N workers + caller"
// rows go through StJobBatch, whose waiting thread runs queued jobs too. The
// same 16 jobs also run, in the same run, on plain threads of this
// program's own: once handed over through a locked stack with condition
// variables (the textbook pool), once through a shared counter the threads
// spin on (the floor: no thread ever sleeps). A plain copy of the
// frame's bytes gives the scale. Every figure is the best of many runs: the
// machine may be shared.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "BankQueue.h"
#include "BenchSupport.h"
#include "SeededNumbers.h"
#include "SystemInfo.h"
#include "XSyncObj.h"

using BenchSupport::Best;
using BenchSupport::RunAll;
using BenchSupport::RunBatch;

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
  void Process() override {
    for (int32_t y = mFirst; y <= mLast; ++y) {
      const uint32_t* s = mSrc + size_t(y) * kWidth;
      uint32_t* d = mDst + size_t(y) * kWidth;
      for (int32_t x = 0; x < kWidth; ++x) {
        uint32_t p = s[x];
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

template <typename T>
std::vector<Job*> Pointers(std::vector<T>& jobs) {
  std::vector<Job*> p;
  for (T& j : jobs) p.push_back(&j);
  return p;
}

// Plain threads of our own with the textbook hand-over: a stack of jobs and
// a count of unfinished ones under one slim lock, workers and caller sleeping
// on condition variables whenever there is nothing for them.
class LockedCrew {
 public:
  explicit LockedCrew(int32_t threads) {
    InitializeSRWLock(&mLock);
    InitializeConditionVariable(&mWork);
    InitializeConditionVariable(&mDone);
    for (int32_t k = 0; k < threads; ++k) mThreads.emplace_back([this] { Loop(); });
  }
  ~LockedCrew() {
    AcquireSRWLockExclusive(&mLock);
    mStop = true;
    ReleaseSRWLockExclusive(&mLock);
    WakeAllConditionVariable(&mWork);
    for (std::thread& t : mThreads) t.join();
  }
  void Run(Job* const* jobs, int32_t n) {
    AcquireSRWLockExclusive(&mLock);
    for (int32_t i = 0; i < n; ++i) mStack.push_back(jobs[i]);
    mUnfinished += n;
    ReleaseSRWLockExclusive(&mLock);
    WakeAllConditionVariable(&mWork);
    AcquireSRWLockExclusive(&mLock);
    while (mUnfinished > 0) SleepConditionVariableSRW(&mDone, &mLock, INFINITE, 0);
    ReleaseSRWLockExclusive(&mLock);
  }

 private:
  void Loop() {
    AcquireSRWLockExclusive(&mLock);
    for (;;) {
      while (mStack.empty() && !mStop) SleepConditionVariableSRW(&mWork, &mLock, INFINITE, 0);
      if (mStop) break;
      Job* job = mStack.back();
      mStack.pop_back();
      ReleaseSRWLockExclusive(&mLock);
      job->Process();
      AcquireSRWLockExclusive(&mLock);
      if (--mUnfinished == 0) WakeAllConditionVariable(&mDone);
    }
    ReleaseSRWLockExclusive(&mLock);
  }
  SRWLOCK mLock;
  CONDITION_VARIABLE mWork;
  CONDITION_VARIABLE mDone;
  std::vector<Job*> mStack;
  int32_t mUnfinished = 0;
  bool mStop = false;
  std::vector<std::thread> mThreads;
};

BankQueue* MakePool(int32_t workers) {
  USystemInfo::OverrideProcessorCount(uint32_t(workers));
  BankQueue* pool = new BankQueue;
  USystemInfo::ClearOverrides();
  return pool;
}
}  // namespace

int main() {
  const size_t pixels = size_t(kWidth) * kHeight;
  std::vector<uint32_t> src(pixels), dst(pixels), reference(pixels), copy(pixels);
  uint32_t state = 1;
  for (uint32_t& p : src) p = NextLcg(state);

  double copyTime = Best(50, [&] { std::memcpy(copy.data(), src.data(), pixels * 4); });
  std::printf("Worker pool, %d x %d frame, %u processors reported, load average %.1f\n", kWidth,
              kHeight, USystemInfo::ProcessorCount(), BenchSupport::LoadAverage());
  std::printf("plain copy of the frame: %.3f ms (%.3f ns/pixel)\n", copyTime * 1e3,
              copyTime * 1e9 / double(pixels));
  // What a hand-over through kernel objects would cost here, for scale: the
  // pool makes no such call unless a thread has to sleep.
  XSyncMutex mutex;
  XSyncEvent event(true);
  double lockPair = Best(200, [&] {
    mutex.Lock(true);
    mutex.Unlock();
  });
  double eventPair = Best(200, [&] {
    event.SetEvent();
    event.Lock(true);
  });
  std::printf("kernel mutex lock + release: %.2f us; event set + wait: %.2f us\n\n", lockPair * 1e6,
              eventPair * 1e6);

  EmptyJob one;
  std::vector<EmptyJob> empties(16);
  std::vector<Job*> emptyPtrs = Pointers(empties);

  // Best of a few jobs each sent after 5 ms of idleness, when every worker
  // has gone to sleep and must be woken.
  auto afterIdle = [](auto&& runOne) {
    double best = 1e30;
    for (int32_t i = 0; i < 40; ++i) {
      Sleep(5);
      double t0 = BenchSupport::Now();
      runOne();
      best = std::min(best, BenchSupport::Now() - t0);
    }
    return best;
  };
  Job* const onePtr = &one;
  std::printf("One empty job, submit to answer (us)\n");
  std::printf("  %-8s %14s %22s %30s\n", "workers", "back to back", "asleep (after 5 ms)",
              "plain, lock + cond var, asleep");
  for (int32_t workers : {1, 2, 4}) {
    BankQueue* pool = MakePool(workers);
    double hot = Best(2000, [&] {
      pool->SubmitJob(&one);
      pool->WaitForAllJobsDone(1);
    });
    double cold = afterIdle([&] {
      pool->SubmitJob(&one);
      pool->WaitForAllJobsDone(1);
    });
    delete pool;
    LockedCrew crew(workers);
    double plainCold = afterIdle([&] { crew.Run(&onePtr, 1); });
    std::printf("  %-8d %14.2f %22.2f %30.2f\n", workers, hot * 1e6, cold * 1e6, plainCold * 1e6);
  }

  std::printf("\n16 empty jobs per batch (us per batch, us per job; back to back)\n");
  std::printf("  %-8s %15s %15s %22s %22s\n", "threads", "pool workers", "pool + caller",
              "plain, lock + cond var", "plain, spinning");
  for (int32_t workers : {1, 2, 4}) {
    BankQueue* pool = MakePool(workers);
    double pooled = Best(500, [&] { RunAll(pool, emptyPtrs.data(), 16); });
    double helped = Best(500, [&] { RunBatch(pool, emptyPtrs.data(), 16); });
    delete pool;
    double locked, spinning;
    {
      LockedCrew crew(workers);
      locked = Best(500, [&] { crew.Run(emptyPtrs.data(), 16); });
    }
    {
      BenchSupport::SpinCrew crew(workers);
      spinning = Best(500, [&] { crew.Run(emptyPtrs.data(), 16); });
    }
    char a[32], b[32], c[32], d[32];
    std::snprintf(a, sizeof a, "%.1f, %.2f", pooled * 1e6, pooled * 1e6 / 16);
    std::snprintf(b, sizeof b, "%.1f, %.2f", helped * 1e6, helped * 1e6 / 16);
    std::snprintf(c, sizeof c, "%.1f, %.2f", locked * 1e6, locked * 1e6 / 16);
    std::snprintf(d, sizeof d, "%.1f, %.2f", spinning * 1e6, spinning * 1e6 / 16);
    std::printf("  %-8d %15s %15s %22s %22s\n", workers, a, b, c, d);
  }

  std::vector<GreyRowsJob> rowJobs = MakeGreyJobs(kHeight, src.data(), dst.data());
  std::vector<Job*> rowPtrs = Pointers(rowJobs);
  std::vector<GreyRowsJob> bandJobs = MakeGreyJobs(16, src.data(), dst.data());
  std::vector<Job*> bandPtrs = Pointers(bandJobs);
  RunAll(nullptr, rowPtrs.data(), kHeight);
  reference = dst;

  std::printf("\nGrey conversion of the frame (ms/frame, x copy)\n");
  std::printf("  %-22s %20s %20s\n", "threads", "480 one-row jobs", "16 bands of 30 rows");
  struct Row {
    const char* label;
    int32_t workers;
    bool helped;
  } rows[] = {{"inline", 0, false},         {"1 worker", 1, false},
              {"1 worker + caller", 1, true}, {"2 workers", 2, false},
              {"2 workers + caller", 2, true}, {"4 workers", 4, false},
              {"4 workers + caller", 4, true}};
  for (const Row& r : rows) {
    BankQueue* pool = r.workers > 0 ? MakePool(r.workers) : nullptr;
    auto run = [&](std::vector<Job*>& jobs) {
      if (r.helped) {
        RunBatch(pool, jobs.data(), int32_t(jobs.size()));
      } else {
        RunAll(pool, jobs.data(), int32_t(jobs.size()));
      }
    };
    std::fill(dst.begin(), dst.end(), 0u);
    double perRow = Best(40, [&] { run(rowPtrs); });
    bool rowsOk = dst == reference;
    std::fill(dst.begin(), dst.end(), 0u);
    double perBand = Best(40, [&] { run(bandPtrs); });
    bool bandsOk = dst == reference;
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%.3f, %.1fx", perRow * 1e3, perRow / copyTime);
    std::snprintf(b, sizeof b, "%.3f, %.1fx", perBand * 1e3, perBand / copyTime);
    std::printf("  %-22s %20s %20s%s\n", r.label, a, b,
                rowsOk && bandsOk ? "" : "  RESULT DIFFERS FROM INLINE");
    delete pool;
  }
  return 0;
}
