// The player's clock, memory status and rest for tests that run whole
// previews: the clock moves 50 ms at every reading (two readings a frame at
// 10 frames per second), the machine has 4 GiB free of 8, and the replay's
// rests are recorded and not taken.
#pragma once

#include <cstdint>
#include <vector>

#include "CPlayer.h"

namespace SteppedSeams {

inline uint64_t& Clock() {
  static uint64_t now = 0;
  return now;
}
inline uint64_t SteppingClock() {
  const uint64_t now = Clock();
  Clock() += 50;
  return now;
}
inline PlayerMemoryStatus PlentyOfMemory() { return PlayerMemoryStatus{uint64_t(1) << 32, uint64_t(1) << 33}; }
// The rests the replay asks for, taken at once (the clock is the test's).
inline std::vector<uint32_t>& Waits() {
  static std::vector<uint32_t> waits;
  return waits;
}
inline void NoWait(uint32_t milliseconds) { Waits().push_back(milliseconds); }

// All three in place for a scope, the clock starting at `start`.
struct InPlace {
  explicit InPlace(uint64_t start = 1000000) {
    Clock() = start;
    Waits().clear();
    PlayerSeams::SetClock(&SteppingClock);
    PlayerSeams::SetMemoryStatus(&PlentyOfMemory);
    PlayerSeams::SetWait(&NoWait);
  }
  ~InPlace() {
    PlayerSeams::SetClock(nullptr);
    PlayerSeams::SetMemoryStatus(nullptr);
    PlayerSeams::SetWait(nullptr);
  }
  InPlace(const InPlace&) = delete;
  InPlace& operator=(const InPlace&) = delete;
};

}  // namespace SteppedSeams
