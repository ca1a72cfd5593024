// The player's clock and memory status for tests that run whole previews:
// the clock moves 50 ms at every reading (two readings a frame at 10 frames
// per second) and the machine has 4 GiB free of 8.
#pragma once

#include <cstdint>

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

// Both in place for a scope, the clock starting at `start`.
struct InPlace {
  explicit InPlace(uint64_t start = 1000000) {
    Clock() = start;
    PlayerSeams::SetClock(&SteppingClock);
    PlayerSeams::SetMemoryStatus(&PlentyOfMemory);
  }
  ~InPlace() {
    PlayerSeams::SetClock(nullptr);
    PlayerSeams::SetMemoryStatus(nullptr);
  }
  InPlace(const InPlace&) = delete;
  InPlace& operator=(const InPlace&) = delete;
};

}  // namespace SteppedSeams
