// Allocation fault injection: makes chosen allocations of the memory manager
// (NewHandle, SetHandleSize, NewPtr, NewPtrClear, handle copies and the pixel
// memory of offscreen worlds) fail, so that failure paths run for real.
#pragma once

#include <cstdint>

namespace UMemoryFaults {
// Let `skip` allocations succeed, then fail the next `count`.
void FailAfter(int32_t skip, int32_t count);
inline void FailNext(int32_t count) { FailAfter(0, count); }
// No more injected failures.
void Reset();
// Failures still to come.
int32_t Pending();
// Called by each allocation site: answers true when this allocation must fail.
bool ShouldFail();
}  // namespace UMemoryFaults

// Scope guard for tests: injects failures and resets on exit.
class StMemoryFaults {
 public:
  StMemoryFaults(int32_t skip, int32_t count) { UMemoryFaults::FailAfter(skip, count); }
  ~StMemoryFaults() { UMemoryFaults::Reset(); }
  StMemoryFaults(const StMemoryFaults&) = delete;
  StMemoryFaults& operator=(const StMemoryFaults&) = delete;
};
