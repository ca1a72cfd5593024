// The test copy of the installer library (setuplet_faults.dll): the library's
// own sources with the test programs' allocation functions
// (testsupport/GlobalAllocation.cpp), so that a test refuses the N-th
// allocation of the library's C++ allocator as the program's tests do. The
// copy holds its own count, which these exports set. Never shipped.
#include <windows.h>

#include <cstdint>

#include "UMemoryFaults.h"

extern "C" {
// Lets `skip` allocations succeed, then fails the next `count`.
__declspec(dllexport) void WINAPI SetupletFailAfter(int32_t skip, int32_t count) {
  UMemoryFaults::FailAfter(skip, count);
}
// The failures still to come.
__declspec(dllexport) int32_t WINAPI SetupletPendingFailures() { return UMemoryFaults::Pending(); }
}
