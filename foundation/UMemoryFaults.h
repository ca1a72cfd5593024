// Allocation fault injection: makes chosen allocations fail, so that failure
// paths run for real. One count covers every allocation of the program, in
// the order they are made, on every thread:
// - the memory manager's blocks (NewHandle, SetHandleSize, NewPtr,
//   NewPtrClear, handle copies) and so the pixel memory of offscreen worlds;
// - the C++ allocator (every form of operator new), where the program's
//   global allocation functions ask (the test programs' do: see
//   testsupport/AllocationHooks.h);
// - the few system objects that are made by calls of their own rather than
//   from memory (GDI regions and the drawing port's bitmaps and contexts,
//   the kernel's synchronisation objects);
// - asked for by name only (kRuntime), the runtime's own blocks (malloc,
//   calloc and realloc of the program's code: the runtime's storage of a
//   thread, an exception's record), where the program's allocation functions
//   ask (the test programs' do).
// A test may narrow the count to some of these kinds, and to the threads
// other than its own (a host's thread that calls, whose pool's workers are
// refused); every other allocation then neither counts nor fails.
#pragma once

#include <cstdint>

namespace UMemoryFaults {
// A count of failures that never runs out: every allocation of the kinds
// after the skipped ones fails, until Reset.
constexpr int32_t kFromThereOn = 0x7FFFFFFF;

enum Kind : uint32_t {
  kBlocks = 1,         // the memory manager's handles and pointer blocks
  kObjects = 2,        // the C++ allocator
  kSystemObjects = 4,  // regions, bitmaps, device contexts, kernel objects
  kEvery = 7,          // the three above: the program's own allocations
  kRuntime = 8,        // the runtime's blocks, never part of kEvery
};

// The threads whose allocations count.
enum Threads : uint32_t {
  kAnyThread = 0,
  kOtherThreads = 1,  // every thread but the one that called FailAfter
};

// Let `skip` allocations of the kinds succeed, then fail the next `count`
// (kFromThereOn: every one after them).
void FailAfter(int32_t skip, int32_t count, uint32_t kinds = kEvery, Threads threads = kAnyThread);
inline void FailNext(int32_t count, uint32_t kinds = kEvery) { FailAfter(0, count, kinds); }
// No more injected failures.
void Reset();
// Failures still to come (kFromThereOn while every allocation fails).
int32_t Pending();
// The allocations failed since the last FailAfter (Reset keeps the count):
// whether a run reached the first refusal.
int32_t Refused();
// Called by each allocation site with its kind: answers true when this
// allocation must fail.
bool ShouldFail(Kind kind);
}  // namespace UMemoryFaults

// Scope guard for tests: injects failures and resets on exit.
class StMemoryFaults {
 public:
  StMemoryFaults(int32_t skip, int32_t count, uint32_t kinds = UMemoryFaults::kEvery,
                 UMemoryFaults::Threads threads = UMemoryFaults::kAnyThread) {
    UMemoryFaults::FailAfter(skip, count, kinds, threads);
  }
  ~StMemoryFaults() { UMemoryFaults::Reset(); }
  StMemoryFaults(const StMemoryFaults&) = delete;
  StMemoryFaults& operator=(const StMemoryFaults&) = delete;
};
