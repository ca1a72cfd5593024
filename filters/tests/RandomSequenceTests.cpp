// Seeded random sequences: the forms against values drawn by hand from the
// generator, and the eight-lane forms against the one-rand-at-a-time forms.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "BankQueue.h"
#include "FilterTestSupport.h"
#include "RandomSequences.h"
#include "TestHost.h"
#include "URandom.h"

namespace {

// The first n values of the generator seeded with seed.
std::vector<int32_t> Drawn(uint32_t seed, int32_t n) {
  // Reseeds the generator and leaves it n draws past seed. BlocksOfValues relies on this: it
  // compares its own end state with URandom::State() right after a call here.
  URandom::srand(seed);
  std::vector<int32_t> v;
  for (int32_t i = 0; i < n; ++i) v.push_back(URandom::rand());
  return v;
}

// Neither 0 nor 1, so a flag written over it always shows.
const uint8_t kUnwritten = 0xCD;
// Outside both 0..32767 and -16383..16383, so no drawn, centred or held value can be mistaken for
// an untouched entry.
const int32_t kUnwrittenValue = -777777;

}  // namespace

// The seeded forms take output, seed, count, step and threshold, then up to two rows of weights;
// the stored-value forms take a row of values in place of the seed and have no step. A flag is 1
// when its value is at least the threshold.
TEST(RandomSequences, FlagsAgainstTheThreshold) {
  const int32_t n = 300;
  const std::vector<int32_t> v = Drawn(4242, n);
  std::vector<uint8_t> flags(n);
  RandomFlagSequence(flags.data(), 4242, n, 1, 0);
  EXPECT_EQ(flags, std::vector<uint8_t>(n, 1));
  // The largest value drawn is 32767, so 32768 is the lowest threshold that no value can reach.
  RandomFlagSequence(flags.data(), 4242, n, 1, 32768);
  EXPECT_EQ(flags, std::vector<uint8_t>(n, 0));
  RandomFlagSequence(flags.data(), 4242, n, 1, 16384);
  int32_t set = 0;
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(flags[i], v[i] >= 16384 ? 1 : 0) << i;
    set += flags[i];
  }
  // Half of 300 draws should pass, about 150. The wide bounds only make sure that the loop above
  // saw plenty of both outcomes.
  EXPECT_GT(set, 100);
  EXPECT_LT(set, 200);
  // Form 2 compares stored values and draws nothing.
  URandom::srand(99);
  // The neighbours 16383 and 16384 show that equality sets the flag; -5 and 40000 show that stored
  // values need not lie in the generator's range.
  std::vector<int32_t> values = {-5, 0, 16383, 16384, 32767, 40000};
  std::vector<uint8_t> f2(values.size());
  RandomFlagSequence(f2.data(), values.data(), int32_t(values.size()), 16384);
  EXPECT_EQ(f2, (std::vector<uint8_t>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(URandom::State(), 99u);
}

TEST(RandomSequences, AWeightOfZeroClearsItsFlagAndStillTakesItsValue) {
  const int32_t n = 64;
  const std::vector<int32_t> v = Drawn(7, n);
  // A weight of 256 counts as one: v x 256 >= threshold x 256 is the plain comparison.
  std::vector<int32_t> weights(n, 256);
  weights[5] = 0;
  weights[6] = 128;  // the value must reach threshold x 256 / 128
  // With 10000, the entry of weight 128 needs a value of 20000 or more, which the generator can
  // still give.
  const int32_t threshold = 10000;
  std::vector<uint8_t> flags(n);
  RandomFlagSequence(flags.data(), 7, n, 1, threshold, weights.data());
  for (int32_t i = 0; i < n; ++i) {
    if (i == 5) {
      EXPECT_EQ(flags[i], 0);
    } else if (i == 6) {
      EXPECT_EQ(flags[i], v[i] * 128 >= threshold * 256 ? 1 : 0);
    } else {
      EXPECT_EQ(flags[i], v[i] >= threshold ? 1 : 0) << i;
    }
  }
  // Form 5: the weight of two rows is (a x b) >> 8.
  std::vector<int32_t> a(n, 128), b(n, 128);
  a[9] = 0;
  RandomFlagSequence(flags.data(), 7, n, 1, threshold, a.data(), b.data());
  for (int32_t i = 0; i < n; ++i)
    EXPECT_EQ(flags[i], i != 9 && v[i] * 64 >= threshold * 256 ? 1 : 0) << i;
  // Forms 3 and 6 over stored values draw nothing.
  URandom::srand(3);
  std::vector<uint8_t> f3(n), f6(n);
  // v holds the very values that seed 7 draws, so these flags must equal those of the seeded forms
  // under the same weights.
  RandomFlagSequence(f3.data(), v.data(), n, threshold, weights.data());
  RandomFlagSequence(f6.data(), v.data(), n, threshold, a.data(), b.data());
  EXPECT_EQ(URandom::State(), 3u);
  // The seeded calls come after the state check because they reseed the generator, which would
  // hide whether the stored-value forms had moved it.
  RandomFlagSequence(flags.data(), 7, n, 1, threshold, weights.data());
  EXPECT_EQ(f3, flags);
  RandomFlagSequence(flags.data(), 7, n, 1, threshold, a.data(), b.data());
  EXPECT_EQ(f6, flags);
}

TEST(RandomSequences, StepTakesEveryStepthValueAndDropsTheRest) {
  // Two entries at step 3 use up six values, 0 to 5; the seventh is kept to check where the
  // generator stands afterwards.
  const std::vector<int32_t> v = Drawn(555, 7);
  std::vector<int32_t> values(2);
  RandomNumberSequence(values.data(), 555, 2, 3, 0, 0);
  EXPECT_EQ(values, (std::vector<int32_t>{v[0], v[3]}));
  // Values 1, 2, 4 and 5 were drawn and dropped: the next draw is value 6.
  EXPECT_EQ(URandom::rand(), v[6]);
  // A step below 2 is one.
  for (int32_t step : {-3, 0, 1}) {
    RandomNumberSequence(values.data(), 555, 2, step, 0, 0);
    EXPECT_EQ(values, (std::vector<int32_t>{v[0], v[1]})) << step;
  }
  SignedRandomNumberSequence(values.data(), 555, 2, 2, 0, 0);
  EXPECT_EQ(values, (std::vector<int32_t>{v[0] - 16383, v[2] - 16383}));
  std::vector<uint8_t> flags(2);
  // The threshold is v[3] itself, so the second flag is set by equality, whatever the seed draws.
  RandomFlagSequence(flags.data(), 555, 2, 3, v[3]);
  EXPECT_EQ(flags, (std::vector<uint8_t>{uint8_t(v[0] >= v[3]), 1}));
}

// The second layer adds ((r - 16383) x jitter) >> 12 to each entry, so a jitter of 4096 adds r -
// 16383 unchanged. The sum is then held in the form's range.
TEST(RandomSequences, JitterLayer) {
  const int32_t n = 200;
  const std::vector<int32_t> first = Drawn(31, n);
  const std::vector<int32_t> second = Drawn(77, n);
  std::vector<int32_t> values(n);
  // Jitter 0 never seeds or draws from the second seed: the state is where
  // the first pass left it.
  RandomNumberSequence(values.data(), 31, n, 1, 0, 77);
  EXPECT_EQ(values, first);
  URandom::srand(31);
  URandom::Skip(n);
  const uint32_t afterFirst = URandom::State();
  // Run again because the srand and Skip that worked out the expected state have overwritten the
  // one the first call left.
  RandomNumberSequence(values.data(), 31, n, 1, 0, 77);
  EXPECT_EQ(URandom::State(), afterFirst);

  // Signed with 4096: the second layer's value minus 16383 added in full,
  // then held in -16383..16383 (16384 cannot survive).
  SignedRandomNumberSequence(values.data(), 31, n, 1, 4096, 77);
  // Records that at least one sum left the range; without it the test could pass with the limits
  // never used.
  bool held = false;
  for (int32_t i = 0; i < n; ++i) {
    int32_t e = (first[i] - 16383) + (second[i] - 16383);
    if (e > 16383 || e < -16383) held = true;
    e = e > 16383 ? 16383 : (e < -16383 ? -16383 : e);
    EXPECT_EQ(values[i], e) << i;
  }
  EXPECT_TRUE(held);
  EXPECT_EQ(URandom::State(), [] {
    URandom::srand(77);
    URandom::Skip(200);
    return URandom::State();
  }());

  // Unsigned with 1000: ((r - 16383) x 1000) >> 12 rounds toward minus
  // infinity, held in 0..32767.
  RandomNumberSequence(values.data(), 31, n, 1, 1000, 77);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t d = second[i] - 16383;
    int32_t q = d * 1000 / 4096;
    // Division in C++ truncates toward zero, while the shift rounds down, so a negative inexact
    // quotient loses one more. For d = -1, -1000 / 4096 is 0 and becomes -1, as -1000 >> 12 gives.
    if (d * 1000 < 0 && q * 4096 != d * 1000) --q;
    int32_t e = first[i] + q;
    e = e > 32767 ? 32767 : (e < 0 ? 0 : e);
    EXPECT_EQ(values[i], e) << i;
  }
}

TEST(RandomSequences, NothingWrittenForNoPixels) {
  for (int32_t n : {0, -1, -100}) {
    std::vector<uint8_t> flags(4, kUnwritten);
    std::vector<int32_t> values(4, kUnwrittenValue), w(4, 256);
    // Threshold 0 would set the flag of any drawn value, so a single stray write would replace the
    // 0xCD.
    RandomFlagSequence(flags.data(), 1, n, 1, 0);
    RandomFlagSequence(flags.data(), values.data(), n, 0);
    RandomFlagSequence(flags.data(), values.data(), n, 0, w.data());
    RandomFlagSequence(flags.data(), 1, n, 1, 0, w.data());
    RandomFlagSequence(flags.data(), 1, n, 1, 0, w.data(), w.data());
    RandomFlagSequence(flags.data(), values.data(), n, 0, w.data(), w.data());
    RandomNumberSequence(values.data(), 1, n, 1, 100, 2);
    SignedRandomNumberSequence(values.data(), 1, n, 1, 100, 2);
    EXPECT_EQ(flags, std::vector<uint8_t>(4, kUnwritten)) << n;
    EXPECT_EQ(values, std::vector<int32_t>(4, kUnwrittenValue)) << n;
  }
}

// The eight-lane forms give the one-rand-at-a-time forms' entries and leave
// the generator in the same state, for every length around the lanes and
// chunks, steps, jitters (extreme ones too) and weights.
TEST(RandomSequences, EightLanesMatchOneRandAtATime) {
  Lcg g{2024};
  const int32_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 255, 256, 257, 513, 720};
  const int32_t steps[] = {0, 1, 2, 3, 5, 16};
  const int32_t jitters[] = {0, 1, 50, 4096, -3000, 200000, INT32_MAX, INT32_MIN};
  int32_t cases = 0;
  for (int32_t n : lengths) {
    std::vector<int32_t> a(n + 1), b(n + 1);
    for (int32_t i = 0; i < n; ++i) {
      a[i] = int32_t(g.Next() % 257);
      // Every eleventh weight, the first included, is a whole generator value cast to signed, so
      // it may be negative or huge; the others stay in 0..256.
      b[i] = (i % 11 == 0) ? int32_t(g.Next()) : int32_t(g.Next() % 257);  // some far outside
    }
    for (int32_t step : steps) {
      for (int32_t jitter : jitters) {
        const uint32_t seed = g.Next();
        const uint32_t second = g.Next();
        // One entry more than asked for: a write just past the end by one form alone makes the two
        // rows differ.
        std::vector<int32_t> fast(n + 1, kUnwrittenValue), plain(n + 1, kUnwrittenValue);
        RandomNumberSequence(fast.data(), seed, n, step, jitter, second);
        // Read before the plain form runs, since that form reseeds and moves the same generator.
        const uint32_t fastState = URandom::State();
        ScalarRandom::RandomNumberSequence(plain.data(), seed, n, step, jitter, second);
        ASSERT_EQ(fast, plain) << n << " " << step << " " << jitter;
        ASSERT_EQ(fastState, URandom::State());

        SignedRandomNumberSequence(fast.data(), seed, n, step, jitter, second);
        const uint32_t signedState = URandom::State();
        ScalarRandom::SignedRandomNumberSequence(plain.data(), seed, n, step, jitter, second);
        ASSERT_EQ(fast, plain) << n << " " << step << " " << jitter;
        ASSERT_EQ(signedState, URandom::State());
        ++cases;
      }
      const uint32_t seed = g.Next();
      // Gives -4000..35999, past both ends of 0..32767, so thresholds that pass everything or
      // nothing turn up too.
      const int32_t threshold = int32_t(g.Next() % 40000) - 4000;
      std::vector<uint8_t> fast(n + 1, kUnwritten), plain(n + 1, kUnwritten);
      RandomFlagSequence(fast.data(), seed, n, step, threshold);
      uint32_t fastState = URandom::State();
      ScalarRandom::RandomFlagSequence(plain.data(), seed, n, step, threshold);
      ASSERT_EQ(fast, plain);
      ASSERT_EQ(fastState, URandom::State());
      RandomFlagSequence(fast.data(), seed, n, step, threshold, a.data());
      fastState = URandom::State();
      ScalarRandom::RandomFlagSequence(plain.data(), seed, n, step, threshold, a.data());
      ASSERT_EQ(fast, plain);
      ASSERT_EQ(fastState, URandom::State());
      RandomFlagSequence(fast.data(), seed, n, step, threshold, a.data(), b.data());
      fastState = URandom::State();
      ScalarRandom::RandomFlagSequence(plain.data(), seed, n, step, threshold, a.data(), b.data());
      ASSERT_EQ(fast, plain);
      ASSERT_EQ(fastState, URandom::State());
      // Comparing the rows would miss a write past the end made by both forms alike; this catches
      // it.
      EXPECT_EQ(fast[n], kUnwritten);
    }
  }
  // Lengths x steps x jitters, 816 in all. A change to one of the three tables must be made here
  // as well.
  EXPECT_EQ(cases, 17 * 6 * 8);
}

namespace {
// Draws on whatever thread runs it, and notes which thread that was.
struct DrawJob : Job {
  std::vector<int32_t> drawn;
  // Sized beforehand, as the sequence forms write through a bare pointer and cannot grow it.
  std::vector<int32_t> line = std::vector<int32_t>(100);
  DWORD thread = 0;
  void Process() override {
    thread = GetCurrentThreadId();
    URandom::srand(1);
    for (int32_t i = 0; i < 4; ++i) drawn.push_back(URandom::rand());
    // The arguments must stay the same as in the call on the test's own thread in
    // SameValuesOnAPoolWorker, which compares the two rows.
    SignedRandomNumberSequence(line.data(), 9, 100, 2, 700, 10);
  }
};
}  // namespace

// A block of the generator's values and the state after them, as rand
// gives them one at a time.
TEST(RandomSequences, BlocksOfValues) {
  for (int32_t n : {0, 1, 7, 15, 16, 17, 256, 1001}) {
    for (uint32_t state : {0u, 1u, 0xDEADBEEFu}) {
      // With n = 0 the block is just this spare entry: nothing may be written, and the state
      // returned must be the one passed in.
      std::vector<int32_t> block(n + 1, kUnwrittenValue);
      const uint32_t after = RandomValues(state, block.data(), n);
      EXPECT_EQ(std::vector<int32_t>(block.begin(), block.begin() + n), Drawn(state, n)) << n;
      EXPECT_EQ(block[n], kUnwrittenValue);
      EXPECT_EQ(after, URandom::State()) << n;
    }
  }
  // srand(1): 16838, 5758, 10113, 17515.
  int32_t four[4];
  RandomValues(1u, four, 4);
  EXPECT_EQ(std::vector<int32_t>(four, four + 4), (std::vector<int32_t>{16838, 5758, 10113, 17515}));
}

TEST(RandomSequences, SameValuesOnAPoolWorker) {
  TestHost host;
  host.SetWorkers(2);
  BankQueue* pool = host.GetBankQueue();
  ASSERT_NE(pool, nullptr);
  DrawJob job;
  pool->SubmitJob(&job);
  // The job lives on this stack and the worker fills its vectors, so its fields may be read, and
  // the job destroyed, only after this wait.
  pool->WaitForAllJobsDone(1);
  // Had the job run on this thread, the comparisons below would say nothing about workers.
  EXPECT_NE(job.thread, GetCurrentThreadId());
  EXPECT_EQ(job.drawn, (std::vector<int32_t>{16838, 5758, 10113, 17515}));
  std::vector<int32_t> here(100);
  // Leaves this thread's generator in a state unlike the worker's, so equal rows show that the
  // entries depend only on the seeds passed, 9 and 10.
  URandom::srand(12);
  SignedRandomNumberSequence(here.data(), 9, 100, 2, 700, 10);
  EXPECT_EQ(job.line, here);
}
