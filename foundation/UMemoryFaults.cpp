/*
 * A test arms the counters and each allocation site asks ShouldFail, which uses up the skips and
 * then the failures. The counters are atomic, so threads allocating at once each consume their own
 * step. After FailAfter(2, 1) two matching calls pass, the third fails and later ones pass.
 */
#include "UMemoryFaults.h"

#include <windows.h>

#include <atomic>

namespace {
std::atomic<int32_t> gSkip{0};
std::atomic<int32_t> gFail{0};
std::atomic<uint32_t> gKinds{UMemoryFaults::kEvery};
std::atomic<int32_t> gRefused{0};
// The thread whose allocations do not count (kOtherThreads), or 0.
std::atomic<DWORD> gSpared{0};
}  // namespace

namespace UMemoryFaults {
void FailAfter(int32_t skip, int32_t count, uint32_t kinds, Threads threads) {
  // Zero failures disarms the check while the other settings change; the real count is stored
  // last, once they are all in place.
  gFail.store(0);
  gRefused.store(0);
  gKinds.store(kinds);
  gSpared.store(threads == kOtherThreads ? GetCurrentThreadId() : 0);
  gSkip.store(skip > 0 ? skip : 0);
  gFail.store(count > 0 ? count : 0);
}

void Reset() {
  gFail.store(0);
  gSkip.store(0);
  gKinds.store(kEvery);
  gSpared.store(0);
}

int32_t Pending() { return gFail.load(); }

int32_t Refused() { return gRefused.load(); }

bool ShouldFail(Kind kind) {
  if (gFail.load(std::memory_order_relaxed) == 0) return false;
  if ((gKinds.load() & kind) == 0) return false;
  const DWORD spared = gSpared.load();
  if (spared != 0 && spared == GetCurrentThreadId()) return false;
  // Consume a skip first, then a failure.
  int32_t s = gSkip.load();
  while (s > 0) {
    // A failed exchange reloads s, so the loop retries with the current count.
    if (gSkip.compare_exchange_weak(s, s - 1)) return false;
  }
  int32_t f = gFail.load();
  while (f > 0) {
    // The endless count is never decremented.
    if (f == kFromThereOn || gFail.compare_exchange_weak(f, f - 1)) {
      gRefused.fetch_add(1, std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}
}  // namespace UMemoryFaults
