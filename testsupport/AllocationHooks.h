// The global allocation functions of every test program. Each operator new
// and delete of the program, in all their forms, passes through the test
// main's library, so that
// - a test counts the blocks alive (LiveAllocations: memory handles count
//   too, their records come from operator new) and checks that an operation
//   leaves no allocation behind;
// - an allocation can be refused: UMemoryFaults, the switch that also refuses
//   the memory manager's blocks and the pixel memory, counts every
//   allocation of the program, so a sweep that fails the N-th allocation for
//   every N reaches each one an operation makes (vector and string growth,
//   throwing and nothrow new, worker pool nodes).
// The program's malloc, calloc and realloc pass through it too, refused only
// where a test names the runtime's blocks (UMemoryFaults::kRuntime: the
// runtime's storage of a thread, the records of exceptions); their blocks
// are the runtime's and are not counted.
// The functions themselves are in GlobalAllocation.cpp, which only the test
// programs link; benchmarks and tools keep the runtime's own.
#pragma once

#include <atomic>
#include <cstdint>

int64_t LiveAllocations();
// The live blocks of every kind the program allocates: LiveAllocations and
// the memory manager's pointer blocks (MemoryMgr.h), which come from the
// system rather than from operator new.
int64_t LiveBlocks();

// Within its scope the allocations of the calling thread are never refused:
// the test doubles' own records (captured boxes, a test host's alert list)
// stand for what the system keeps, which the program's allocations do not
// reach. They are still counted as live blocks.
class StTestAllocations {
 public:
  StTestAllocations();
  ~StTestAllocations();
  StTestAllocations(const StTestAllocations&) = delete;
  StTestAllocations& operator=(const StTestAllocations&) = delete;
};

namespace AllocationHooks {
// The count of live blocks that the global functions keep.
extern std::atomic<int64_t> gLiveBlocks;
// Whether the calling thread is inside an StTestAllocations scope.
bool InTestAllocations();
// Uses the runtime's reserve for exceptions once, while its heap gives: the
// reserve (what a thrown exception's record comes from when the heap
// refuses it) is guarded by a lock that the threads library makes from the
// heap on the reserve's first use in the process. A test that refuses a
// thread every block of the runtime's and has it throw does this first, as
// a program that threw so before would have.
void UseTheRuntimesReserve();
// With VKX_TRACE_LEFT set in the environment, a sweep finds where the blocks
// a run left were made: TraceLeft starts noting each block made (with its
// callers) until it is freed, PrintLeft prints a line for each one still
// alive ("VKX-LEFT what: +offset..." into the program) and stops (a null
// `what` only stops). Without the variable both do nothing.
void TraceLeft();
void PrintLeft(const char* what);
}  // namespace AllocationHooks
