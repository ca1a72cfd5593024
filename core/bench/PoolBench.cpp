// Cost of the worker pool: the round trip of one empty job (submit to
// answer) back to back and after the workers have been idle (1 ms: still
// looking for work; 5 ms: asleep, to be woken), with the time from the
// submission to the job's start on a worker (the wake-up); 16 empty jobs per
// submit-and-wait; and a 720 x 480 frame cut into 480 one-row jobs and into
// 16 bands of 30 rows, with 1, 2 and 4 workers against running the same jobs
// inline. "N workers" rows run the jobs on N pool threads while the calling
// thread only waits; "N workers + caller" rows go through StJobBatch, whose
// waiting thread runs queued jobs too. The same jobs also run, in the same
// rounds, on plain threads of this program's own: once handed over through
// a locked stack with condition variables (the textbook pool), once through
// a shared counter the threads spin on (the floor: no thread ever sleeps). A
// plain copy of the frame's bytes gives the scale. Every figure is the
// median of 8 interleaved rounds (each round the shortest of a few calls)
// with the rounds' spread: the machine may be shared.
//
// "PoolBench empty [ROUNDS]" times only the empty jobs back to back (see
// EmptyJobs), quickly enough to run a build and an earlier one in turn.
//
// Last, where the threads run: batches of 5 jobs of about 0.24 ms of work
// each on 4 workers + caller, back to back, after 5 ms idle (the workers
// asleep) and as the first batches of new pools, each job noting its thread
// and the processor it starts on. The table gives the threads that took a
// batch's jobs, the processors they started on, the batches in which two of
// them shared a processor (such a batch runs as if it had fewer threads) and
// the batch time.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// A job that notes when it started.
class StampJob : public Job {
 public:
  void Process() override { mStarted = BenchSupport::Now(); }
  double mStarted = 0.0;
};

// About 0.24 ms of arithmetic that notes the thread and the processor it
// starts on.
volatile uint32_t gPlacedSink = 0;
class PlacedJob : public Job {
 public:
  void Process() override {
    mThread = GetCurrentThreadId();
    mProcessor = GetCurrentProcessorNumber();
    uint32_t v = mThread;
    for (int32_t i = 0; i < 200000; ++i) v = v * 1664525u + 1013904223u;
    gPlacedSink = v;
  }
  DWORD mThread = 0;
  DWORD mProcessor = 0;
};

// Batches of 5 placed jobs on a pool with the caller helping, each after
// `idleMs` of idleness, tallied: the threads that ran a batch's jobs and the
// processors those started on (medians over the batches), the batches in
// which two threads shared a processor, and the median batch time (ms).
class PlacementTally {
 public:
  void Run(BankQueue* pool, int32_t batches, DWORD idleMs) {
    PlacedJob jobs[5];
    Job* pointers[5];
    for (int32_t i = 0; i < 5; ++i) pointers[i] = &jobs[i];
    for (int32_t b = 0; b < batches; ++b) {
      if (idleMs > 0) Sleep(idleMs);
      const double start = BenchSupport::Now();
      RunBatch(pool, pointers, 5);
      mTimes.push_back((BenchSupport::Now() - start) * 1e3);
      std::vector<DWORD> threads, processors;
      for (const PlacedJob& j : jobs) {
        if (std::find(threads.begin(), threads.end(), j.mThread) == threads.end()) threads.push_back(j.mThread);
        if (std::find(processors.begin(), processors.end(), j.mProcessor) == processors.end())
          processors.push_back(j.mProcessor);
      }
      mThreads.push_back(threads.size());
      mProcessors.push_back(processors.size());
      if (processors.size() < threads.size()) ++mSharing;
    }
  }
  void Print(const char* label) {
    std::sort(mTimes.begin(), mTimes.end());
    std::sort(mThreads.begin(), mThreads.end());
    std::sort(mProcessors.begin(), mProcessors.end());
    const size_t m = mTimes.size() / 2;
    std::printf("  %-26s %8zu %8zu %11zu %28d %10.3f\n", label, mTimes.size(), mThreads[m], mProcessors[m], mSharing,
                mTimes[m]);
  }

 private:
  std::vector<double> mTimes;
  std::vector<size_t> mThreads, mProcessors;
  int32_t mSharing = 0;
};

// Seconds from `submitted` to the job's start, and to its answer.
struct WakeFigures {
  double start;
  double answer;
};
}  // namespace

// Sixteen empty jobs, handed to the pool as a batch.
struct EmptyBatch {
  std::vector<EmptyJob> jobs = std::vector<EmptyJob>(16);
  std::vector<Job*> pointers = Pointers(jobs);
};

// The batch through the pool in `rounds`, the caller only waiting
// (RunAll) and the caller helping (RunBatch): the two set-ups' indices.
struct EmptyBatchRuns {
  int32_t workers;
  int32_t helped;
};
EmptyBatchRuns AddEmptyBatch(BenchSupport::Rounds& rounds, BankQueue* pool, EmptyBatch& batch) {
  Job* const* jobs = batch.pointers.data();
  const int32_t n = int32_t(batch.pointers.size());
  EmptyBatchRuns runs;
  runs.workers = rounds.Add([pool, jobs, n] { RunAll(pool, jobs, n); });
  runs.helped = rounds.Add([pool, jobs, n] { RunBatch(pool, jobs, n); });
  return runs;
}

// "PoolBench empty [ROUNDS]": the empty jobs alone, back to back, on pools of
// 1, 2 and 4 workers: one job submitted and waited for, 16 jobs with the
// caller only waiting, 16 with the caller helping, and 16 handed over
// together (StJobBatch::RunAll) with the caller helping, in interleaved
// rounds. Each round is the shortest of 20 calls (us); the figures are the
// median round with the fastest and slowest beside it, so that builds run
// one after another can be set side by side.
int EmptyJobs(int32_t rounds) {
  std::printf("Empty jobs back to back (us: median (fastest-slowest) of %d interleaved rounds, each the shortest "
              "of 20 calls), load average %.1f\n",
              rounds, BenchSupport::LoadAverage());
  std::printf("  %-8s %26s %26s %26s %26s\n", "workers", "one job", "16 jobs, workers", "16 jobs, workers + caller",
              "16 together, + caller");
  EmptyJob one;
  EmptyBatch batch;
  for (int32_t workers : {1, 2, 4}) {
    BankQueue pool(workers);
    BenchSupport::Rounds timed;
    const int32_t single = timed.Add([&] {
      pool.SubmitJob(&one);
      pool.WaitForAllJobsDone(1);
    });
    const EmptyBatchRuns runs = AddEmptyBatch(timed, &pool, batch);
    const int32_t together = timed.Add([&] {
      StJobBatch handOver(&pool);
      handOver.RunAll(batch.pointers.data(), 16);
      handOver.WaitAll();
    });
    timed.Run(rounds, 20);
    std::printf("  %-8d", workers);
    for (const int32_t k : {single, runs.workers, runs.helped, together})
      std::printf(" %26s", BenchSupport::Spread(timed[k], 1e6, 1).c_str());
    std::printf("\n");
  }
  std::printf("load average at the end: %.1f\n", BenchSupport::LoadAverage());
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "empty") == 0) return EmptyJobs(argc >= 3 ? std::max(1, std::atoi(argv[2])) : 40);
  const size_t pixels = size_t(kWidth) * kHeight;
  std::vector<uint32_t> src(pixels), dst(pixels), reference(pixels), copy(pixels);
  uint32_t state = 1;
  for (uint32_t& p : src) p = NextLcg(state);

  std::printf("Worker pool, %d x %d frame, %u processors reported, load average %.1f\n", kWidth,
              kHeight, USystemInfo::ProcessorCount(), BenchSupport::LoadAverage());
  std::printf("figures: median of 8 interleaved rounds (lowest-highest round)\n");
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

  EmptyBatch batch;

  std::printf("One empty job, submit to answer (us); the wake-up: submit to the job's start on a worker\n");
  std::printf("  %-8s %-26s %24s %24s %24s %24s\n", "workers", "", "back to back", "after 1 ms idle",
              "after 5 ms (asleep)", "wake-up after 5 ms");
  for (int32_t workers : {1, 2, 4}) {
    BankQueue* pool = new BankQueue(workers);
    LockedCrew crew(workers);
    StampJob stamp;
    Job* const stampPtr = &stamp;
    // One job after `idleMs` of idleness through `run`: its start and answer.
    auto afterIdle = [&](int32_t idleMs, auto&& run) {
      Sleep(DWORD(idleMs));
      const double t0 = BenchSupport::Now();
      run();
      return WakeFigures{stamp.mStarted - t0, BenchSupport::Now() - t0};
    };
    auto poolRun = [&] {
      pool->SubmitJob(&stamp);
      pool->WaitForAllJobsDone(1);
    };
    auto plainRun = [&] { crew.Run(&stampPtr, 1); };
    BenchSupport::Rounds rounds;
    const int32_t hot = rounds.Add(poolRun);
    const int32_t plainHot = rounds.Add(plainRun);
    const int32_t warm = rounds.AddMeasured([&] { return afterIdle(1, poolRun).answer; });
    const int32_t plainWarm = rounds.AddMeasured([&] { return afterIdle(1, plainRun).answer; });
    const int32_t cold = rounds.AddMeasured([&] { return afterIdle(5, poolRun).answer; });
    const int32_t plainCold = rounds.AddMeasured([&] { return afterIdle(5, plainRun).answer; });
    const int32_t wake = rounds.AddMeasured([&] { return afterIdle(5, poolRun).start; });
    const int32_t plainWake = rounds.AddMeasured([&] { return afterIdle(5, plainRun).start; });
    rounds.Run(8, 5);
    std::printf("  %-8d %-26s %24s %24s %24s %24s\n", workers, "pool",
                BenchSupport::Spread(rounds[hot], 1e6, 1).c_str(),
                BenchSupport::Spread(rounds[warm], 1e6, 1).c_str(),
                BenchSupport::Spread(rounds[cold], 1e6, 1).c_str(),
                BenchSupport::Spread(rounds[wake], 1e6, 1).c_str());
    std::printf("  %-8s %-26s %24s %24s %24s %24s\n", "", "plain, lock + cond var",
                BenchSupport::Spread(rounds[plainHot], 1e6, 1).c_str(),
                BenchSupport::Spread(rounds[plainWarm], 1e6, 1).c_str(),
                BenchSupport::Spread(rounds[plainCold], 1e6, 1).c_str(),
                BenchSupport::Spread(rounds[plainWake], 1e6, 1).c_str());
    delete pool;
  }

  std::printf("\n16 empty jobs per batch (us per batch; back to back)\n");
  std::printf("  %-8s %24s %24s %24s %24s\n", "threads", "pool workers", "pool + caller",
              "plain, lock + cond var", "plain, spinning");
  for (int32_t workers : {1, 2, 4}) {
    BankQueue* pool = new BankQueue(workers);
    LockedCrew crew(workers);
    BenchSupport::SpinCrew spinners(workers);
    BenchSupport::Rounds rounds;
    const EmptyBatchRuns runs = AddEmptyBatch(rounds, pool, batch);
    const int32_t locked = rounds.Add([&] { crew.Run(batch.pointers.data(), 16); });
    const int32_t spinning = rounds.Add([&] { spinners.Run(batch.pointers.data(), 16); });
    rounds.Run(8, 20);
    std::printf("  %-8d %24s %24s %24s %24s\n", workers, BenchSupport::Spread(rounds[runs.workers], 1e6, 1).c_str(),
                BenchSupport::Spread(rounds[runs.helped], 1e6, 1).c_str(),
                BenchSupport::Spread(rounds[locked], 1e6, 1).c_str(),
                BenchSupport::Spread(rounds[spinning], 1e6, 1).c_str());
    delete pool;
  }

  std::vector<GreyRowsJob> rowJobs = MakeGreyJobs(kHeight, src.data(), dst.data());
  std::vector<Job*> rowPtrs = Pointers(rowJobs);
  std::vector<GreyRowsJob> bandJobs = MakeGreyJobs(16, src.data(), dst.data());
  std::vector<Job*> bandPtrs = Pointers(bandJobs);
  RunAll(nullptr, rowPtrs.data(), kHeight);
  reference = dst;

  struct Row {
    const char* label;
    int32_t workers;
    bool helped;
  } rows[] = {{"inline", 0, false},         {"1 worker", 1, false},
              {"1 worker + caller", 1, true}, {"2 workers", 2, false},
              {"2 workers + caller", 2, true}, {"4 workers", 4, false},
              {"4 workers + caller", 4, true}};
  const int32_t kRows = int32_t(sizeof rows / sizeof rows[0]);
  BankQueue* pools[5] = {nullptr, new BankQueue(1), new BankQueue(2), nullptr, new BankQueue(4)};
  BenchSupport::Rounds rounds;
  const int32_t copyRun = rounds.Add([&] { std::memcpy(copy.data(), src.data(), pixels * 4); });
  std::vector<int32_t> perRow, perBand;
  for (const Row& r : rows) {
    BankQueue* pool = pools[r.workers];
    auto run = [pool, &r](std::vector<Job*>& jobs) {
      if (r.helped) {
        RunBatch(pool, jobs.data(), int32_t(jobs.size()));
      } else {
        RunAll(pool, jobs.data(), int32_t(jobs.size()));
      }
    };
    perRow.push_back(rounds.Add([&rowPtrs, run] { run(rowPtrs); }));
    perBand.push_back(rounds.Add([&bandPtrs, run] { run(bandPtrs); }));
  }
  rounds.Run(8, 5);
  const double copyTime = rounds[copyRun].median;
  std::printf("\nGrey conversion of the frame (ms/frame, x the copy); plain copy of the frame %s ms\n",
              BenchSupport::Spread(rounds[copyRun], 1e3, 4).c_str());
  std::printf("  %-22s %30s %30s\n", "threads", "480 one-row jobs", "16 bands of 30 rows");
  for (int32_t i = 0; i < kRows; ++i) {
    const Row& r = rows[i];
    BankQueue* pool = pools[r.workers];
    std::fill(dst.begin(), dst.end(), 0u);
    RunBatch(pool, rowPtrs.data(), kHeight);
    bool same = dst == reference;
    std::fill(dst.begin(), dst.end(), 0u);
    RunBatch(pool, bandPtrs.data(), 16);
    same = same && dst == reference;
    char a[64], b[64];
    std::snprintf(a, sizeof a, "%s, %.1fx", BenchSupport::Spread(rounds[perRow[size_t(i)]]).c_str(),
                  rounds[perRow[size_t(i)]].median / copyTime);
    std::snprintf(b, sizeof b, "%s, %.1fx", BenchSupport::Spread(rounds[perBand[size_t(i)]]).c_str(),
                  rounds[perBand[size_t(i)]].median / copyTime);
    std::printf("  %-22s %30s %30s%s\n", r.label, a, b, same ? "" : "  RESULT DIFFERS FROM INLINE");
  }

  double jobMs = 1e30;
  for (int32_t i = 0; i < 5; ++i) {
    PlacedJob alone;
    const double start = BenchSupport::Now();
    alone.Process();
    jobMs = std::min(jobMs, (BenchSupport::Now() - start) * 1e3);
  }
  std::printf("\nWhere the threads run: batches of 5 jobs of %.3f ms each (inline), 4 workers + caller\n", jobMs);
  std::printf("  %-26s %8s %8s %11s %28s %10s\n", "", "batches", "threads", "processors", "batches with two threads", "ms/batch");
  std::printf("  %-26s %8s %8s %11s %28s %10s\n", "", "", "(median)", "(median)", "on one processor", "(median)");
  PlacementTally backToBack, afterIdle, fresh;
  backToBack.Run(pools[4], 60, 0);
  backToBack.Print("back to back");
  afterIdle.Run(pools[4], 60, 5);
  afterIdle.Print("after 5 ms idle");
  for (int32_t k = 0; k < 10; ++k) {
    BankQueue pool(4);
    fresh.Run(&pool, 6, 0);
  }
  fresh.Print("first 6 of a new pool (x10)");
  for (BankQueue* pool : pools) delete pool;
  std::printf("load average at the end: %.1f\n", BenchSupport::LoadAverage());
  return 0;
}
