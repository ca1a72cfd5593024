// The program's random generator: its sequence, its state per thread and
// its jumps.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "URandom.h"

namespace {
std::vector<int32_t> Draw(int32_t n) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < n; ++i) v.push_back(URandom::rand());
  return v;
}
}  // namespace

TEST(URandom, SequencesOfKnownSeeds) {
  URandom::srand(1);
  EXPECT_EQ(Draw(4), (std::vector<int32_t>{16838, 5758, 10113, 17515}));
  URandom::srand(0);
  EXPECT_EQ(Draw(2), (std::vector<int32_t>{0, 21468}));
  // The state is the whole 32 bits: 0xFFFFFFFF x 1103515245 + 12345 is
  // 3191464396 (0xBE39E1CC) modulo 2^32, whose bits 16..30 are 15929.
  URandom::srand(0xFFFFFFFFu);
  EXPECT_EQ(URandom::rand(), 15929);
  EXPECT_EQ(URandom::State(), 0xBE39E1CCu);
}

TEST(URandom, ValuesStayInRange) {
  URandom::srand(987654321u);
  int32_t lowest = 32767, highest = 0;
  for (int32_t i = 0; i < 100000; ++i) {
    const int32_t v = URandom::rand();
    lowest = v < lowest ? v : lowest;
    highest = v > highest ? v : highest;
  }
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(highest, 32767);
}

TEST(URandom, NewThreadStartsAtOneAndKeepsItsOwnState) {
  URandom::srand(0);
  std::vector<int32_t> fresh;
  std::thread t([&] { fresh = Draw(4); });
  t.join();
  // A thread that never seeded draws the sequence of seed 1.
  EXPECT_EQ(fresh, (std::vector<int32_t>{16838, 5758, 10113, 17515}));
  // ... and its draws left this thread's sequence where it was.
  EXPECT_EQ(URandom::rand(), 0);

  // Two threads drawing at once each see their own seed's sequence.
  URandom::srand(1);
  URandom::rand();
  std::vector<int32_t> other;
  std::thread u([&] {
    URandom::srand(0);
    for (int32_t i = 0; i < 1000; ++i) URandom::rand();
    URandom::srand(0);
    other = Draw(2);
  });
  u.join();
  EXPECT_EQ(other, (std::vector<int32_t>{0, 21468}));
  EXPECT_EQ(Draw(3), (std::vector<int32_t>{5758, 10113, 17515}));
}

TEST(URandom, SkipDrawsAndDropsThatManyValues) {
  for (uint64_t count : {0ull, 1ull, 2ull, 3ull, 7ull, 64ull, 1000ull, 65537ull}) {
    URandom::srand(12345);
    for (uint64_t k = 0; k < count; ++k) URandom::rand();
    const int32_t expected = URandom::rand();
    URandom::srand(12345);
    URandom::Skip(count);
    EXPECT_EQ(URandom::rand(), expected) << count;
  }
  // The period is 2^32: a whole period brings the state back.
  URandom::srand(77);
  URandom::Skip(uint64_t(1) << 32);
  EXPECT_EQ(URandom::State(), 77u);
}

TEST(URandom, JumpsAndTheStepBack) {
  const URandom::Jump one = URandom::JumpOf(1);
  EXPECT_EQ(one.a, 1103515245u);
  EXPECT_EQ(one.c, 12345u);
  const URandom::Jump none = URandom::JumpOf(0);
  EXPECT_EQ(none.Apply(42u), 42u);
  uint32_t s = 5;
  for (int32_t k = 0; k < 10; ++k) s = URandom::Step(s);
  EXPECT_EQ(URandom::JumpOf(10).Apply(5u), s);
  for (uint32_t state : {0u, 1u, 12345u, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(URandom::StepBack(URandom::Step(state)), state);
    EXPECT_EQ(URandom::Step(URandom::StepBack(state)), state);
  }
}

// A run of draws held in a local: the values rand gives, the thread's state
// read as it starts and written back as it ends, however it ends.
TEST(URandom, AHeldRunDrawsWhatRandDrawsAndLeavesTheStateWhereRandWould) {
  struct Case {
    uint32_t seed;
    int32_t draws;
  };
  for (const Case c : {Case{1u, 4}, Case{0u, 2}, Case{0xFFFFFFFFu, 1}, Case{987654321u, 1000}}) {
    URandom::srand(c.seed);
    const std::vector<int32_t> plain = Draw(c.draws);
    const int32_t plainNext = URandom::rand();
    // Read from the thread's state.
    URandom::srand(c.seed);
    std::vector<int32_t> held;
    {
      URandom::Held draws;
      EXPECT_EQ(draws.State(), c.seed);
      for (int32_t i = 0; i < c.draws; ++i) held.push_back(draws.rand());
      URandom::srand(5u);  // written over as the run ends
    }
    EXPECT_EQ(held, plain) << c.seed;
    EXPECT_EQ(URandom::rand(), plainNext) << c.seed;
    // Seeded, the thread's state not read.
    URandom::srand(77u);
    held.clear();
    {
      URandom::Held draws(c.seed);
      for (int32_t i = 0; i < c.draws; ++i) held.push_back(draws.rand());
    }
    EXPECT_EQ(held, plain) << c.seed;
    EXPECT_EQ(URandom::rand(), plainNext) << c.seed;
  }
  // The known sequence of seed 1, and a skip within a run.
  {
    URandom::Held draws(1u);
    EXPECT_EQ(draws.rand(), 16838);
    draws.Skip(2);
    EXPECT_EQ(draws.rand(), 17515);
  }
  EXPECT_EQ(URandom::State(), 0xC46B9B3Du);  // four steps from 1
  // An exception out of the run: the state it reached is the thread's.
  URandom::srand(1u);
  try {
    URandom::Held draws;
    draws.rand();
    draws.rand();
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(URandom::rand(), 10113);
}

// A thread that never seeded reads state 1 into its run.
TEST(URandom, AHeldRunOnANewThreadStartsAtOne) {
  std::vector<int32_t> fresh;
  uint32_t after = 0;
  std::thread t([&] {
    {
      URandom::Held draws;
      for (int32_t i = 0; i < 4; ++i) fresh.push_back(draws.rand());
    }
    after = URandom::State();
  });
  t.join();
  EXPECT_EQ(fresh, (std::vector<int32_t>{16838, 5758, 10113, 17515}));
  EXPECT_EQ(after, 0xC46B9B3Du);
}
