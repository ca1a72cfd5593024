#include "AllocationHooks.h"

#include <new>

#include "UMemoryFaults.h"
#include "XThreadValue.h"

namespace {
// In a slot of the system's: the runtime's own thread-local storage would
// ask the runtime's allocation functions, which ask this.
XThreadValue<int32_t> tTestAllocations;
}  // namespace

namespace AllocationHooks {
std::atomic<int64_t> gLiveBlocks{0};
bool InTestAllocations() { return tTestAllocations != 0; }

void UseTheRuntimesReserve() {
  // The exception's record refused: it comes from the reserve.
  StMemoryFaults first(0, 1, UMemoryFaults::kRuntime);
  try {
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
}
}  // namespace AllocationHooks

int64_t LiveAllocations() { return AllocationHooks::gLiveBlocks.load(); }

StTestAllocations::StTestAllocations() { ++tTestAllocations; }
StTestAllocations::~StTestAllocations() { --tTestAllocations; }
