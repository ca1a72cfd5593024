// The program's random generator: a linear congruential generator with one
// 32-bit state per thread. Every seeded effect (noise, posterize, particles,
// the pixel shifter, random orders) draws from it, and stored effects give
// their patterns back only with exactly this sequence, so nothing may stand
// in for it (the C runtime's pair in particular, whose names these share
// only inside the namespace).
//
//   srand(seed): state = seed
//   rand():      state = state x 1103515245 + 12345 (modulo 2^32);
//                answers (state >> 16) & 32767
//
// A thread that has not seeded it starts with state 1. The state belongs to
// the calling thread: a job on a worker seeds it before it draws, and then
// draws the same values as on any other thread.
#pragma once

#include <cstdint>

namespace URandom {

const uint32_t kMultiplier = 1103515245u;
const uint32_t kIncrement = 12345u;
const int32_t kLargest = 32767;  // rand answers 0..kLargest

void srand(uint32_t seed);
int32_t rand();

// The calling thread's state: what the next rand steps from.
uint32_t State();
// Draws and throws away `count` values (count modulo 2^32, the period, in a
// few dozen steps whatever the count).
void Skip(uint64_t count);

// The value a state answers once rand has stepped to it.
inline int32_t ValueOf(uint32_t state) { return static_cast<int32_t>((state >> 16) & 32767u); }
// One step of the generator.
constexpr uint32_t Step(uint32_t state) { return state * kMultiplier + kIncrement; }

// `count` steps at once: the state after them is a x state + c (modulo 2^32).
struct Jump {
  uint32_t a;
  uint32_t c;
  constexpr uint32_t Apply(uint32_t state) const { return state * a + c; }
};
constexpr Jump JumpOf(uint64_t count) {
  // Squares the one-step map for every bit of the count: the map of 2^k
  // steps is (a, c) -> (a x a, c x a + c).
  Jump total{1u, 0u};
  Jump power{kMultiplier, kIncrement};
  uint32_t n = static_cast<uint32_t>(count);  // the period is 2^32
  while (n != 0) {
    if (n & 1u) total = Jump{total.a * power.a, total.c * power.a + power.c};
    power = Jump{power.a * power.a, power.c * power.a + power.c};
    n >>= 1;
  }
  return total;
}

// The state one step before `state` (the multiplier is odd, so every state
// has exactly one).
constexpr uint32_t kInverseMultiplier = [] {
  uint32_t x = kMultiplier;  // Newton's iteration doubles the right bits
  for (int i = 0; i < 5; ++i) x *= 2u - kMultiplier * x;
  return x;
}();
constexpr uint32_t StepBack(uint32_t state) { return (state - kIncrement) * kInverseMultiplier; }
static_assert(kMultiplier * kInverseMultiplier == 1u, "inverse of the multiplier");

// The calling thread's generator held in a local for a run of draws (a
// loop that draws for each pixel or particle): its state read once as the
// run starts (or seeded) and written back once as it ends, exceptions
// included, the values the same as rand's. Each rand reads and writes the
// thread's state in a slot of the system's (XThreadValue), which costs a
// few calls into the system: too much for each pixel. While one lives,
// nothing else on the thread draws from the generator.
class Held {
 public:
  // The thread's state as it is.
  Held() : mState(URandom::State()) {}
  // Seeded (srand): the thread's state is not read.
  explicit Held(uint32_t seed) : mState(seed) {}
  ~Held() { URandom::srand(mState); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  int32_t rand() {
    mState = Step(mState);
    return ValueOf(mState);
  }
  void Skip(uint64_t count) { mState = JumpOf(count).Apply(mState); }
  uint32_t State() const { return mState; }

 private:
  uint32_t mState;
};

}  // namespace URandom
