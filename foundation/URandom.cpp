// The program's random generator (see URandom.h).
#include "URandom.h"

#include "XThreadValue.h"

namespace {
// Each thread's own state; 1 until the thread seeds it.
XThreadValue<uint32_t> tState{1u};
}  // namespace

namespace URandom {

void srand(uint32_t seed) { tState = seed; }

int32_t rand() {
  const uint32_t s = Step(tState);
  tState = s;
  return ValueOf(s);
}

uint32_t State() { return tState; }

void Skip(uint64_t count) { tState = JumpOf(count).Apply(tState.Get()); }

}  // namespace URandom
