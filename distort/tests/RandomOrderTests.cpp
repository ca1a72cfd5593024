// Random orders and angles: the shuffle against values drawn by hand, the
// line walk's first lines and its covering of every cell, copies for work
// units, refused memory and threads.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "BankQueue.h"
#include "RandomOrder.h"
#include "TestHost.h"
#include "UMemoryFaults.h"
#include "URandom.h"

namespace {

// Collects the whole order from its first element, whatever position it stood at; an order without
// elements gives an empty vector.
std::vector<int32_t> Walk(RandomOrder& order) {
  std::vector<int32_t> v;
  order.GetElement(0);
  // GetElement(0) leaves the position at 1. Without this step back the first Next would answer
  // element 1 and the walk would miss one.
  order.position = 0;
  for (int32_t e; (e = order.Next()) != -1;) v.push_back(e);
  return v;
}

// Start rewinds and answers the first cell itself, so its value is collected before the first
// Next; -1 from Start means there are no cells.
std::vector<int32_t> Walk(LineOrder& order) {
  std::vector<int32_t> v;
  for (int32_t e = order.Start(); e != -1; e = order.Next()) v.push_back(e);
  return v;
}

// The shuffle as its definition reads.
std::vector<int32_t> Shuffled(int32_t count, uint32_t seed) {
  std::vector<int32_t> v(count);
  for (int32_t i = 0; i < count; ++i) v[i] = i;
  URandom::srand(seed);
  // The largest index, not the count: a draw of 32767 then lands on count - 1 and can't run past
  // the end. With one cell the scale is 0 and the cell changes places with itself.
  const float scale = float(count - 1);
  for (int32_t i = 0; i < count; ++i) {
    const float r = float(URandom::rand());
    // The partner is taken from all positions, not just those from i on. With 12 cells a draw of
    // 16838 gives 16838 x 11 / 32767 = 5.65, so position 5. Another order of the float operations
    // could round to another index.
    std::swap(v[i], v[int32_t(r * scale / 32767.0f)]);
  }
  return v;
}

// Takes the vector by value because it sorts it, and callers still need theirs in walking order.
// Once the size agrees, a repeated cell must displace another: {0, 1, 1} fails at index 2.
bool IsPermutation(std::vector<int32_t> v, int32_t count) {
  if (int32_t(v.size()) != count) return false;
  std::sort(v.begin(), v.end());
  for (int32_t i = 0; i < count; ++i)
    if (v[i] != i) return false;
  return true;
}

}  // namespace

TEST(RandomOrder, SmallOrders) {
  RandomOrder one(1, 1, 77, 0, 0);
  EXPECT_EQ(one.GetElement(0), 0);
  EXPECT_EQ(one.Next(), -1);

  // An order is empty if either side is 0 or negative. The sides count, not their product: -3 x -4
  // would be 12 cells.
  for (auto size : {std::pair<int32_t, int32_t>{0, 0}, {0, 5}, {5, 0}, {-3, -4}, {-1, 7}}) {
    RandomOrder none(size.first, size.second, 1, 0, 0);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.GetElement(0), -1);
    EXPECT_EQ(none.Next(), -1);
  }

  // Seed 1 draws 16838 (j = 0: position 0 stays) and 5758 (j = 0:
  // positions 1 and 0 change places).
  RandomOrder two(2, 1, 1, 0, 0);
  EXPECT_EQ(two.scale, 1.0f);
  EXPECT_EQ(two.GetElement(0), 1);
  EXPECT_EQ(two.Next(), 0);
  EXPECT_EQ(two.Next(), -1);
}

TEST(RandomOrder, ShuffleOfTheSeed) {
  for (uint32_t seed : {0u, 1u, 5u, 999u, 0xFFFFFFFFu}) {
    for (auto size : {std::pair<int32_t, int32_t>{3, 1}, {7, 5}, {64, 48}, {1, 1000}}) {
      const int32_t count = size.first * size.second;
      // 0xFFFFFFFF goes in as -1 and must seed the same draws as the unsigned value. The last two
      // arguments must not affect the order, as Shuffled knows nothing of them.
      RandomOrder order(size.first, size.second, int32_t(seed), 12, -4);
      ASSERT_TRUE(order.valid);
      EXPECT_EQ(order.count, count);
      const std::vector<int32_t> walked = Walk(order);
      EXPECT_EQ(walked, Shuffled(count, seed)) << seed << " " << count;
      EXPECT_TRUE(IsPermutation(walked, count));
    }
  }
  // The last position is reached only by a draw of 32767: with many cells
  // the shuffle still moves nearly every index.
  RandomOrder big(100, 100, 3, 0, 0);
  int32_t moved = 0;
  for (int32_t i = 0; i < big.count; ++i) moved += big.order[i] != i;
  // At most 99 of the 10000 indices may still be in their own place.
  EXPECT_GT(moved, 9900);
}

TEST(RandomOrder, Positions) {
  RandomOrder order(4, 3, 9, 0, 0);
  const std::vector<int32_t> all = Shuffled(12, 9);
  EXPECT_EQ(order.GetElement(0), all[0]);
  EXPECT_EQ(order.Next(), all[1]);
  EXPECT_EQ(order.GetElement(11), all[11]);
  EXPECT_EQ(order.Next(), -1);
  EXPECT_EQ(order.GetElement(12), -1);
  // A request for -1 must not leave the position at -1 + 1 = 0, where the Next below would answer
  // all[0].
  EXPECT_EQ(order.GetElement(-1), -1);
  EXPECT_EQ(order.Next(), -1);  // a negative position reads nothing
  EXPECT_EQ(order.GetElement(5), all[5]);
  EXPECT_EQ(order.position, 6);
}

TEST(RandomOrder, CopiesForWorkUnits) {
  RandomOrder order(6, 5, 42, 0, 0);
  // Moves the position to 8, so that the copy has a place in the walk to take over.
  order.GetElement(7);
  RandomOrder copy(&order);
  EXPECT_TRUE(copy.valid);
  EXPECT_EQ(copy.position, 8);
  EXPECT_EQ(copy.seed, 42);
  EXPECT_EQ(copy.scale, 29.0f);
  // The copy holds its elements in an array of its own.
  EXPECT_NE(copy.order, order.order);
  // Walk rewinds both, so this compares all 30 elements and not just those after position 8.
  EXPECT_EQ(Walk(copy), Walk(order));

  RandomOrder fromNothing(static_cast<const RandomOrder*>(nullptr));
  EXPECT_FALSE(fromNothing.valid);
  EXPECT_EQ(fromNothing.GetElement(0), -1);

  // Memory refused to the order: no elements, and its copies are invalid.
  {
    StMemoryFaults faults(0, 1);
    RandomOrder refused(6, 5, 42, 0, 0);
    // Nothing left pending shows that the constructor met the refusal, so the invalid order below
    // comes from it.
    EXPECT_EQ(UMemoryFaults::Pending(), 0);
    EXPECT_FALSE(refused.valid);
    EXPECT_EQ(refused.order, nullptr);
    EXPECT_EQ(refused.GetElement(0), -1);
    EXPECT_EQ(refused.Next(), -1);
    // The refusal is used up by now, so this copy is invalid because its source is, not for want
    // of memory.
    RandomOrder copyOfRefused(&refused);
    EXPECT_FALSE(copyOfRefused.valid);
    EXPECT_EQ(copyOfRefused.GetElement(0), -1);
  }
  // Memory refused to the copy.
  {
    StMemoryFaults faults(0, 1);
    RandomOrder refusedCopy(&order);
    EXPECT_EQ(UMemoryFaults::Pending(), 0);
    EXPECT_FALSE(refusedCopy.valid);
    EXPECT_EQ(refusedCopy.GetElement(0), -1);
  }
  // A count beyond 32 bits cannot be had either.
  RandomOrder huge(70000, 70000, 1, 0, 0);
  // 70000 x 70000 is 4900000000, which wraps in 32 bits to 605032704. That is positive, so the
  // sign of a wrapped product would not reveal the overflow.
  EXPECT_FALSE(huge.valid);
  EXPECT_EQ(huge.GetElement(0), -1);
}

namespace {
// Builds and walks an order on a pool thread and keeps the result and the thread's id for the test
// to read once the queue is done.
struct OrderJob : Job {
  std::vector<int32_t> walked;
  DWORD thread = 0;
  void Process() override {
    thread = GetCurrentThreadId();
    URandom::srand(31337);  // whatever the worker drew before
    URandom::rand();
    RandomOrder order(9, 7, 123, 0, 0);
    walked = Walk(order);
  }
};
}  // namespace

TEST(RandomOrder, SameOrderOnAnyThread) {
  // Leaves this thread's generator in a state unlike the other threads', since the order may
  // depend on its own seed alone.
  URandom::srand(5);
  RandomOrder here(9, 7, 123, 0, 0);
  const std::vector<int32_t> expected = Walk(here);

  std::vector<int32_t> fresh;
  // A new thread has made no srand call of its own before the order is built.
  std::thread t([&] {
    RandomOrder order(9, 7, 123, 0, 0);
    fresh = Walk(order);
  });
  t.join();
  EXPECT_EQ(fresh, expected);

  TestHost host;
  host.SetWorkers(2);
  OrderJob job;
  host.GetBankQueue()->SubmitJob(&job);
  // The job lives on this stack and its fields are written by the worker, so they are read only
  // after the wait.
  host.GetBankQueue()->WaitForAllJobsDone(1);
  // Proves that the job ran on another thread; otherwise the comparison below would say nothing
  // about the pool.
  EXPECT_NE(job.thread, GetCurrentThreadId());
  EXPECT_EQ(job.walked, expected);
}

TEST(LineOrder, AngleZeroWalksDownTheColumns) {
  const int32_t width = 5, height = 4;
  LineOrder order(width, height, 0.0f);
  EXPECT_TRUE(order.steep);
  EXPECT_EQ(order.slope, -height);
  EXPECT_EQ(order.wrapStart, 0);
  std::vector<int32_t> expected;
  for (int32_t column = 0; column < width; ++column)
    for (int32_t row = 0; row < height; ++row) expected.push_back(row * width + column);
  // Cells are row x width + column, so the walk begins 0, 5, 10, 15 and then goes on with 1, 6,
  // 11, 16.
  EXPECT_EQ(Walk(order), expected);
  EXPECT_EQ(order.Next(), -1);
}

TEST(LineOrder, QuarterTurnWalksTheRowsRightToLeft) {
  const int32_t width = 6, height = 3;
  LineOrder order(width, height, 1.5707964f);
  EXPECT_FALSE(order.steep);
  EXPECT_EQ(order.innerSize, height);  // the inner coordinate is the row
  EXPECT_EQ(order.outerSize, width);
  std::vector<int32_t> expected;
  for (int32_t row = 0; row < height; ++row)
    for (int32_t column = width - 1; column >= 0; --column) expected.push_back(row * width + column);
  // The first row gives 5, 4, 3, 2, 1, 0 and the second 11 down to 6.
  EXPECT_EQ(Walk(order), expected);
}

TEST(LineOrder, EveryCellExactlyOnce) {
  // Angles from every quadrant, negative ones and one beyond a full turn (10.0), with slopes near
  // 1/2, 1/4, 1 and 4 among them.
  const float angles[] = {0.0f,  0.1f, 0.4636476f, 0.7853982f, 1.0f,  1.3f,   1.5707964f,
                          2.0f,  2.5f, 3.1415927f, 3.6f,       4.2f,  4.7f,   5.5f,
                          6.2f, -0.3f, -1.2f,      -2.8f,      10.0f, 0.245f, 1.33f};
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {1, 6}, {7, 1}, {2, 2},  {3, 7},
                                               {7, 3}, {16, 9}, {9, 16}, {40, 3}, {33, 31}};
  int32_t walks = 0;
  for (float angle : angles) {
    for (auto size : sizes) {
      LineOrder order(size.first, size.second, angle);
      const std::vector<int32_t> walked = Walk(order);
      // Must stop the test on failure, because walked is indexed by positions up to total - 1
      // below.
      ASSERT_TRUE(IsPermutation(walked, size.first * size.second))
          << angle << " " << size.first << " x " << size.second;
      // The element at each position is what the walk answered there.
      for (int32_t n : {0, order.total / 2, order.total - 1}) {
        ASSERT_EQ(order.GetElement(n), walked[n]);
        // GetElement has to leave the walk ready to go on from n. The last position has no
        // successor to compare.
        if (n + 1 < order.total) {
          ASSERT_EQ(order.Next(), walked[n + 1]);
        }
      }
      ++walks;
    }
  }
  EXPECT_EQ(walks, 21 * 10);
}

TEST(LineOrder, PositionsAndCopies) {
  LineOrder order(8, 5, 0.6f);
  const std::vector<int32_t> walked = Walk(order);
  EXPECT_EQ(order.GetElement(0), walked[0]);
  EXPECT_EQ(order.GetElement(order.total - 1), walked.back());
  EXPECT_EQ(order.Next(), -1);
  EXPECT_EQ(order.GetElement(order.total), -1);
  EXPECT_EQ(order.GetElement(-1), -1);

  // Puts the walk at element 10. The copy goes on from there with element 11, and its Start still
  // returns to the first cell.
  order.GetElement(10);
  LineOrder copy(&order);
  EXPECT_TRUE(copy.valid);
  EXPECT_EQ(copy.Next(), walked[11]);
  EXPECT_EQ(copy.Start(), walked[0]);

  LineOrder none(static_cast<const LineOrder*>(nullptr));
  EXPECT_FALSE(none.valid);
  // Even without a source the walk's fields hold 0 rather than being left unset.
  EXPECT_EQ(none.currentOuter, 0);
  EXPECT_EQ(none.firstInner, 0);
  EXPECT_EQ(none.Start(), -1);
  EXPECT_EQ(none.GetElement(0), -1);

  for (auto size : {std::pair<int32_t, int32_t>{0, 4}, {4, 0}, {-2, -3}}) {
    LineOrder empty(size.first, size.second, 0.3f);
    EXPECT_EQ(empty.total, 0);
    EXPECT_EQ(empty.Start(), -1);
  }
  // A NaN angle still walks every cell.
  LineOrder nan(4, 3, std::nanf(""));
  EXPECT_TRUE(IsPermutation(Walk(nan), 12));
}

TEST(RandomAngles, FromOneDraw) {
  // srand(0): the first draw is 0.
  double first = 7.0, second = 7.0;
  URandom::srand(0);
  RandomAngle(first, second);
  // The first output is the sine and the second the cosine: angle 0 gives 0 and 1, which is 65536
  // in 16.16 fixed point.
  EXPECT_EQ(first, 0.0);
  EXPECT_EQ(second, 1.0);
  // 7 is neither expected answer, so an output left unwritten would show.
  int32_t fixedFirst = 7, fixedSecond = 7;
  URandom::srand(0);
  RandomAngleFixed(fixedFirst, fixedSecond);
  EXPECT_EQ(fixedFirst, 0);
  EXPECT_EQ(fixedSecond, 65536);

  // srand(1): the first draw is 16838, t = 16838 x 6.28318530718 / 32767
  // (about 3.2287 radians) and 47362 / 256 = 185.0078 degrees.
  URandom::srand(1);
  RandomAngle(first, second);
  EXPECT_NEAR(first, -0.08704165853585395, 1e-15);
  EXPECT_NEAR(second, -0.9962046725845687, 1e-15);
  URandom::srand(1);
  RandomAngleFixed(fixedFirst, fixedSecond);
  // This is 65536 x sin(185.0078 degrees). The floating result above would scale to about -5704,
  // so the two forms agree only roughly.
  EXPECT_NEAR(fixedFirst, -5721, 2);
  EXPECT_NEAR(fixedSecond, -65286, 2);
  // One draw each.
  EXPECT_EQ(URandom::rand(), 5758);

  // Every draw gives a unit vector.
  URandom::srand(77);
  for (int32_t i = 0; i < 2000; ++i) {
    RandomAngleFixed(fixedFirst, fixedSecond);
    const double len = std::hypot(double(fixedFirst), double(fixedSecond));
    // 40 in 65536 is about 0.06 percent, the room given to the rounding of the two fixed-point
    // parts.
    ASSERT_NEAR(len, 65536.0, 40.0);
  }
}
