// The program's worker pool kept across render calls: made by the first
// call that can use one, the same workers serving every later call with the
// bytes of an inline render, ended cleanly with no thread left behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "BankQueue.h"
#include "Captured.h"
#include "LException.h"
#include "ProgramPool.h"
#include "RenderCalls.h"
#include "RexEditHost.h"
#include "SystemInfo.h"
#include "TestHost.h"
#include "ThreadTime.h"
#include "UMemoryFaults.h"

namespace {

// The ids of this process's threads.
std::set<DWORD> Threads() {
  const std::vector<DWORD> ids = ProcessThreadIds();
  return std::set<DWORD>(ids.begin(), ids.end());
}

// Threads end a moment after their handles are waited for in some
// systems' bookkeeping: look again for a while.
std::set<DWORD> ThreadsSettled(size_t expected) {
  std::set<DWORD> ids = Threads();
  for (int i = 0; i < 200 && ids.size() != expected; ++i) {
    Sleep(5);
    ids = Threads();
  }
  return ids;
}

// A render call through the command table linked in, of a frame large
// enough that its work goes to the workers (a small frame's is done on the
// calling thread alone).
struct LargeRenderCall : YUY2RenderCall {
  explicit LargeRenderCall(int32_t frame)
      : YUY2RenderCall(320, 240, 1, frame, YUY2Ramp(320, 240, 7, 0), YUY2Ramp(320, 240, 13, 0)) {}
  std::vector<uint8_t> Render() {
    EXPECT_EQ(RenderThrough(RexEditFunctionControl), 1);
    return out;
  }
};

// A test host that takes the program's pool as a render call's host does.
struct PoolHost : TestHost {
  using Host::InitializeMP;
};

struct ProgramPoolTest : ::testing::Test {
  void SetUp() override {
    ProgramPool::Shutdown();
    Captured::Clear();
  }
  void TearDown() override {
    ProgramPool::Shutdown();
    USystemInfo::ClearOverrides();
  }
};

}  // namespace

// Several render calls: the first makes the pool, every later one uses the
// same pool and the same worker threads (no thread made or ended between
// calls), and each frame is byte for byte the inline render's.
TEST_F(ProgramPoolTest, RenderCallsReuseOneSetOfWorkersWithTheInlineBytes) {
  RexEditHost::sSettings.DisposeSpecs();  // the default effect
  std::vector<LargeRenderCall> calls;
  calls.reserve(3);  // the records point into the calls
  for (int32_t frame : {3, 10, 21}) calls.emplace_back(frame);

  USystemInfo::OverrideProcessorCount(1);  // no pool: every call inline
  std::vector<std::vector<uint8_t>> inlineFrames;
  for (LargeRenderCall& c : calls) inlineFrames.push_back(c.Render());
  EXPECT_EQ(ProgramPool::Current(), nullptr);
  EXPECT_NE(inlineFrames[0], inlineFrames[1]);
  EXPECT_NE(inlineFrames[1], inlineFrames[2]);

  USystemInfo::OverrideProcessorCount(4);
  const std::set<DWORD> before = Threads();
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(calls[0].Render(), inlineFrames[0]);
  BankQueue* pool = ProgramPool::Current();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->GetWorkerCount(), 4);
  EXPECT_GT(pool->JobsHandedOver(), 0u);
  const std::set<DWORD> working = ThreadsSettled(before.size() + 4);
  EXPECT_EQ(working.size(), before.size() + 4);
  for (int32_t round = 0; round < 3; ++round) {
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].Render(), inlineFrames[i]) << "round " << round << ", call " << i;
      EXPECT_EQ(ProgramPool::Current(), pool);
      EXPECT_EQ(Threads(), working) << "round " << round << ", call " << i;
    }
  }
  EXPECT_TRUE(Captured::Boxes().empty());

  ProgramPool::Shutdown();
  EXPECT_EQ(ProgramPool::Current(), nullptr);
  EXPECT_EQ(ThreadsSettled(before.size()), before);
  // The next call makes a pool again, and it too gives the inline bytes.
  EXPECT_EQ(calls[1].Render(), inlineFrames[1]);
  EXPECT_NE(ProgramPool::Current(), nullptr);
}

namespace {
// Whether every worker of the pool sleeps within 10 s.
bool AllAsleep(const BankQueue& pool) {
  for (int32_t i = 0; i < 10000; ++i) {
    if (pool.SleepingWorkers() == pool.GetWorkerCount()) return true;
    Sleep(1);
  }
  return false;
}

// The default effect's frame 10 through a pool of four workers, rendered
// once: the pool (null when none was made), with the frame's bytes in *first.
BankQueue* PoolOfAFirstCall(LargeRenderCall& call, std::vector<uint8_t>* first) {
  RexEditHost::sSettings.DisposeSpecs();
  USystemInfo::OverrideProcessorCount(4);
  *first = call.Render();
  return ProgramPool::Current();
}
}  // namespace

// Render calls that come apart end with the pool at rest: once the call has
// returned, the workers sleep without looking for work on (counted, not
// timed: a worker that looks for its whole looking time counts one), call
// after call, and the next call still finds them.
TEST_F(ProgramPoolTest, RenderCallsEndWithTheWorkersAsleep) {
  LargeRenderCall call(10);
  std::vector<uint8_t> first;
  BankQueue* pool = PoolOfAFirstCall(call, &first);
  ASSERT_NE(pool, nullptr);
  // Calls that come apart (as an editor playing at its frame rate calls).
  pool->SetCloseCallTicks(0);
  for (int32_t round = 0; round < 20; ++round) {
    const uint64_t handed = pool->JobsHandedOver();
    EXPECT_EQ(call.Render(), first) << "round " << round;
    EXPECT_GT(pool->JobsHandedOver(), handed) << "round " << round;
    const uint32_t looks = pool->LooksRunOut();
    EXPECT_TRUE(AllAsleep(*pool)) << "round " << round;
    EXPECT_EQ(pool->LooksRunOut(), looks) << "round " << round;
  }
}

// Render calls that come close together (an editor rendering frames back to
// back) leave the workers looking for the rest of their looking time, the
// pool out of rest, so that the next call finds them awake; with no call
// after the last one they sleep once that time has run out. What each call
// leaves is asserted, not the looks it leads to: a worker's look may run out
// before a calling thread the system does not run has even returned (the
// looks after the end of a call are counted with every worker held in it,
// BankQueue.TheEndOfACallRestsTheWorkersUnlessCallsComeClose).
TEST_F(ProgramPoolTest, RenderCallsThatComeCloseLeaveTheWorkersLookingAWhile) {
  LargeRenderCall call(10);
  std::vector<uint8_t> first;
  BankQueue* pool = PoolOfAFirstCall(call, &first);
  ASSERT_NE(pool, nullptr);
  pool->SetCloseCallTicks(UINT64_MAX);
  for (int32_t round = 0; round < 20; ++round) {
    const uint64_t handed = pool->JobsHandedOver();
    EXPECT_EQ(call.Render(), first) << "round " << round;
    EXPECT_GT(pool->JobsHandedOver(), handed) << "round " << round;
    EXPECT_TRUE(pool->CallsComeClose()) << "round " << round;
    EXPECT_FALSE(pool->Resting()) << "round " << round;
    // The workers look until the next call could no longer come close:
    // here never, so until their looking time has run out.
    EXPECT_EQ(pool->RestTime(), UINT64_MAX) << "round " << round;
    EXPECT_TRUE(AllAsleep(*pool)) << "round " << round;
  }
  pool->SetCloseCallTicks(0);
  EXPECT_EQ(call.Render(), first);
  EXPECT_TRUE(pool->Resting());
  EXPECT_EQ(pool->RestTime(), 0u);
}

// Hosts take the program's pool and leave it when they go; the preference
// still switches it off for a host, and parking still hides it.
TEST_F(ProgramPoolTest, HostsShareThePoolAndLeaveIt) {
  USystemInfo::OverrideProcessorCount(3);
  BankQueue* pool = nullptr;
  {
    PoolHost first;
    first.InitializeMP();
    pool = first.GetBankQueue();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool, ProgramPool::Current());
    EXPECT_EQ(pool->GetWorkerCount(), 3);
    PoolHost second;
    second.UsePool(false);
    second.InitializeMP();
    EXPECT_EQ(second.GetBankQueue(), nullptr);
    second.UsePool(true);
    EXPECT_EQ(second.GetBankQueue(), pool);
    second.HideBankQueue();
    EXPECT_EQ(second.GetBankQueue(), nullptr);
    EXPECT_EQ(first.GetBankQueue(), pool);
    // A host's own pool of a chosen size is its own, and goes with it.
    second.SetWorkers(2);
    EXPECT_NE(second.GetBankQueue(), pool);
    EXPECT_EQ(second.GetWorkers(), 2);
  }
  EXPECT_EQ(ProgramPool::Current(), pool);
  EXPECT_EQ(ProgramPool::Get(), pool);
  EXPECT_EQ(pool->GetWorkerCount(), 3);
}

// Shutdown runs what is still queued, ends the workers and can be repeated;
// a pool that cannot be made throws and leaves none; one processor makes
// none.
TEST_F(ProgramPoolTest, ShutdownAndFailures) {
  ProgramPool::Shutdown();  // nothing to end
  USystemInfo::OverrideProcessorCount(1);
  EXPECT_EQ(ProgramPool::Get(), nullptr);

  USystemInfo::OverrideProcessorCount(2);
  {
    StMemoryFaults fail(0, 1);
    try {
      ProgramPool::Get();
      ADD_FAILURE() << "no exception";
    } catch (const LException& e) {
      EXPECT_EQ(e.GetErrorCode(), memFullErr);
    }
  }
  EXPECT_EQ(ProgramPool::Current(), nullptr);

  const std::set<DWORD> before = Threads();
  BankQueue* pool = ProgramPool::Get();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(ThreadsSettled(before.size() + 2).size(), before.size() + 2);
  struct Count : Job {
    void Process() override {
      Sleep(2);
      ++runs;
    }
    std::atomic<int32_t> runs{0};
  } count;
  for (int i = 0; i < 6; ++i) ASSERT_EQ(pool->SubmitJob(&count), noErr);
  ProgramPool::Shutdown();  // waits for the six jobs
  EXPECT_EQ(count.runs.load(), 6);
  EXPECT_EQ(ProgramPool::Current(), nullptr);
  EXPECT_EQ(ThreadsSettled(before.size()), before);
  ProgramPool::Shutdown();
  EXPECT_EQ(ThreadsSettled(before.size()), before);
}

// The program's end ends the pool from outside its workers, and leaves it
// from inside a job (a job that ends the program): the wait for the job
// itself would never return.
TEST_F(ProgramPoolTest, TheProgramsEndEndsThePoolOnlyFromOutsideItsWorkers) {
  ProgramPool::EndAtProgramEnd();  // nothing to end
  EXPECT_EQ(ProgramPool::Current(), nullptr);
  USystemInfo::OverrideProcessorCount(2);
  const std::set<DWORD> before = Threads();
  BankQueue* pool = ProgramPool::Get();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(ThreadsSettled(before.size() + 2).size(), before.size() + 2);
  struct EndInJob : Job {
    void Process() override {
      ProgramPool::EndAtProgramEnd();
      left = ProgramPool::Current();
    }
    BankQueue* left = nullptr;
  } end;
  ASSERT_EQ(pool->SubmitJob(&end), noErr);
  ASSERT_EQ(pool->WaitForAllJobsDone(1), noErr);
  EXPECT_EQ(end.left, pool);
  EXPECT_EQ(ProgramPool::Current(), pool);
  EXPECT_EQ(Threads().size(), before.size() + 2);

  ProgramPool::EndAtProgramEnd();
  EXPECT_EQ(ProgramPool::Current(), nullptr);
  EXPECT_EQ(ThreadsSettled(before.size()), before);
}
