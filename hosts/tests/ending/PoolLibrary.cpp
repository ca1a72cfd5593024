// A library of the tests that links the program's worker pool, as a program
// that links the engine into a library of its own would: its static objects,
// the pool's end among them, are ended by its runtime when the library is
// detached from the process. EndingChild.cpp loads it.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "BankQueue.h"
#include "Job.h"
#include "ProgramPool.h"
#include "SystemInfo.h"

namespace {
struct Count : Job {
  void Process() override {
    Sleep(1);
    ++runs;
  }
  std::atomic<int32_t> runs{0};
};

struct Forever : Job {
  void Process() override {
    started = true;
    for (;;) Sleep(1);
  }
  std::atomic<bool> started{false};
};
}  // namespace

// Makes the pool (of four workers on any machine) and runs n jobs on it:
// answers how many ran, or -1 when there is no pool.
extern "C" __declspec(dllexport) int32_t RunOnPool(int32_t n) {
  USystemInfo::OverrideProcessorCount(4);
  BankQueue* pool = ProgramPool::Get();
  if (pool == nullptr || pool->GetWorkerCount() < 2) return -1;
  Count count;
  {
    StJobBatch batch(pool);
    for (int32_t i = 0; i < n; ++i) batch.Run(count);
    batch.WaitAll();
  }
  return count.runs.load();
}

// Starts a job that never ends on the pool: 1 once it runs.
extern "C" __declspec(dllexport) int32_t StartBusyJob() {
  BankQueue* pool = ProgramPool::Current();
  if (pool == nullptr) return 0;
  Forever* job = new Forever;
  pool->SubmitJob(job);
  while (!job->started) Sleep(1);
  return 1;
}
