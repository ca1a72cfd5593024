#include "AllocationHooks.h"

namespace {
thread_local int32_t tTestAllocations = 0;
}  // namespace

namespace AllocationHooks {
std::atomic<int64_t> gLiveBlocks{0};
bool InTestAllocations() { return tTestAllocations != 0; }
}  // namespace AllocationHooks

int64_t LiveAllocations() { return AllocationHooks::gLiveBlocks.load(); }

StTestAllocations::StTestAllocations() { ++tTestAllocations; }
StTestAllocations::~StTestAllocations() { --tTestAllocations; }
