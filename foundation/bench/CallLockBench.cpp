// What the program's call lock costs a call. A call takes and gives back a
// level once (the export), and a set-up's browser lets go of all its levels
// and takes them back around each wait and each message it dispatches; a
// lock nobody else wants costs interlocked operations only. For scale, a
// critical section taken and left the same way, and a kernel event set
// (the call on a kernel object a contended release makes to wake a waiter).
// Then two threads that call back to back on the lock as fast as they can:
// a release wakes the other through its kernel event, and a waiter that has
// waited a while has its turn while the other steps back. Times are the
// median of several runs.
#include <windows.h>

#include <cstdio>
#include <thread>

#include "BenchSupport.h"
#include "XCallLock.h"

namespace {
using BenchSupport::Median;

constexpr int32_t kIters = 200000;
}  // namespace

int main() {
  XCallLock lock;
  const double enterLeave = Median(9, kIters, [&] {
    lock.Enter();
    lock.Leave();
  });
  lock.Enter();
  const double letGoTakeBack = Median(9, kIters, [&] { lock.TakeBack(lock.LetGo()); });
  lock.Leave();
  const double scopes = Median(9, kIters, [&] {
    StCallLock held;
    StCallUnlocked unlocked;
  });
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  const double critical = Median(9, kIters, [&] {
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
  });
  DeleteCriticalSection(&section);
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const double setEvent = Median(9, 2000, [&] { SetEvent(event); });
  CloseHandle(event);

  std::printf("uncontended, per pair (ns):\n");
  std::printf("  XCallLock Enter + Leave            %8.1f\n", enterLeave * 1e9);
  std::printf("  XCallLock LetGo + TakeBack         %8.1f\n", letGoTakeBack * 1e9);
  std::printf("  StCallLock + StCallUnlocked scopes %8.1f\n", scopes * 1e9);
  std::printf("  critical section Enter + Leave     %8.1f\n", critical * 1e9);
  std::printf("  SetEvent (one kernel call)         %8.1f\n", setEvent * 1e9);

  // Two threads calling back to back.
  constexpr int32_t kTurns = 2000;
  double best = 1e30;
  for (int run = 0; run < 5; ++run) {
    XCallLock shared;
    shared.Enter();
    std::thread other([&] {
      for (int32_t i = 0; i < kTurns; ++i) {
        shared.Enter();
        shared.Leave();
      }
    });
    while (!shared.HasWaiters()) SwitchToThread();
    const double t0 = BenchSupport::Now();
    shared.Leave();
    for (int32_t i = 0; i < kTurns; ++i) {
      shared.Enter();
      shared.Leave();
    }
    other.join();
    const double t = (BenchSupport::Now() - t0) / (2.0 * kTurns);
    if (t < best) best = t;
  }
  std::printf("two threads calling back to back: %.1f us a turn (best of 5)\n", best * 1e6);
  return 0;
}
