// Every effect of the library that ships, through the export on the
// program's pool, while the pool's own threads are refused every allocation
// of theirs, the runtime's included (a host near the end of its address
// space), the calling host's thread given what it asks for:
// - from the first call on: the pool is made inside the call, its workers
//   are left out as they start, and the frame is the one drawn with memory,
//   with nothing to tell;
// - after the workers started, from each N-th allocation of theirs on
//   (AllocationSweeps.h): each run draws the frame of the unrefused run with
//   nothing to tell, or tells the user once.
// The host's process lives through all of it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "AllocationHooks.h"
#include "AllocationSweeps.h"
#include "BankQueue.h"
#include "EffectScript.h"
#include "PreparedEffects.h"
#include "ProgramPool.h"

namespace {

using namespace AllocationSweeps;

constexpr int32_t kShards = 3;
// Large enough that every renderer hands work to the pool.
constexpr FrameSize kFrame{320, 240};
constexpr uint32_t kWorkersOwn = UMemoryFaults::kEvery | UMemoryFaults::kRuntime;

std::vector<EffectScript::Effect> Shard(int32_t shard) {
  std::vector<EffectScript::Effect> effects = PreparedEffects::StandardLibraryShard(shard, kShards);
  EXPECT_FALSE(effects.empty()) << "the shipped descriptions do not read";
  return effects;
}

std::string ShardName(const testing::TestParamInfo<int32_t>& info) { return "Shard" + std::to_string(info.param); }

// The program's pool, its workers started (or left out).
BankQueue* StartedPool() {
  BankQueue* pool = ProgramPool::Get();
  const ULONGLONG until = GetTickCount64() + 60000;
  while (pool != nullptr && !pool->WorkersStarted() && GetTickCount64() < until) SwitchToThread();
  EXPECT_TRUE(pool == nullptr || pool->WorkersStarted());
  return pool;
}

class ShippedEffectsWithTheWorkersRefused : public testing::TestWithParam<int32_t> {
 protected:
  void TearDown() override { ProgramPool::Shutdown(); }  // the next test makes its own
};

TEST_P(ShippedEffectsWithTheWorkersRefused, FromTheFirstCallOn) {
  for (const EffectScript::Effect& effect : Shard(GetParam())) {
    const Bytes stream = StreamOf(effect, kFrame);
    ASSERT_FALSE(stream.empty()) << effect.name;
    const ExportRun whole = RefusedExport(stream, Refusals{0, kWorkersOwn}, kFrame);
    ASSERT_EQ(whole.answer, 1) << effect.name;
    ProgramPool::Shutdown();
    const ExportRun refused =
        RefusedExport(stream, Refusals{kOn, kWorkersOwn, AlertRoom::kMade, 1, 0, UMemoryFaults::kOtherThreads}, kFrame);
    BankQueue* pool = StartedPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_TRUE(refused.met) << effect.name;  // the workers' first blocks
    EXPECT_EQ(pool->GetWorkerCount(), 0) << effect.name;
    EXPECT_EQ(refused.answer, 1) << effect.name;
    EXPECT_EQ(refused.boxes, 0) << effect.name;
    EXPECT_TRUE(refused.out == whole.out) << effect.name;
    ProgramPool::Shutdown();
  }
}

TEST_P(ShippedEffectsWithTheWorkersRefused, FromEachAllocationOfTheirsOn) {
  ASSERT_NE(StartedPool(), nullptr);
  // Every worker the pool makes, min(processors, 4), started.
  const int32_t workers = std::min(CountProcessors(), int32_t(4));
  ASSERT_EQ(ProgramPool::Current()->GetWorkerCount(), workers);
  AllocationHooks::UseTheRuntimesReserve();
  for (const EffectScript::Effect& effect : Shard(GetParam())) {
    const Bytes stream = StreamOf(effect, kFrame);
    ASSERT_FALSE(stream.empty()) << effect.name;
    const std::string name = effect.name + ", the workers' own";
    const uint64_t handed = ProgramPool::Current()->JobsHandedOver();
    const SweepFigures f =
        SweepExport(name, stream, Refusals{kOn, kWorkersOwn, AlertRoom::kMade, 1, 0, UMemoryFaults::kOtherThreads},
                    kFrame);
    Print(name.c_str(), f);
    EXPECT_EQ(f.left, 0) << name;
    EXPECT_EQ(f.leftOut, 0) << name;
    EXPECT_EQ(f.twice, 0) << name;
    EXPECT_EQ(ProgramPool::Current()->GetWorkerCount(), workers) << name;
    EXPECT_GT(ProgramPool::Current()->JobsHandedOver(), handed) << name << ": the workers had no part";
  }
}

INSTANTIATE_TEST_SUITE_P(Library, ShippedEffectsWithTheWorkersRefused, testing::Range(0, kShards), ShardName);

}  // namespace
