// The filters' rounding: half away from zero through a single-precision sum,
// never undefined for NaN or values past 32 bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "SafeConvert.h"

// The last row depends on float precision. At 8388609, which is 2^23 + 1, floats are 1 apart, so
// 8388609.5 is a tie and goes to the even neighbour 8388610. A sum in double would give 8388609
// there and 0 for 0.49999997.
TEST(RoundHalfAwayToInt32, HalvesGoAwayFromZero) {
  const struct {
    float x;
    int32_t rounded;
  } cases[] = {
      {0.0f, 0},      {-0.0f, 0},    {0.25f, 0},       {-0.25f, 0},   {0.5f, 1},     {-0.5f, -1},
      {1.49f, 1},     {-1.49f, -1},  {1.5f, 2},        {-1.5f, -2},   {2.5f, 3},     {-2.5f, -3},
      {49.4f, 49},    {49.5f, 50},   {255.0f, 255},    {-7.0f, -7},   {2.6f, 3},     {-2.6f, -3},
      // The sum is a float: 0.49999997 + 0.5 rounds to 1, and 8388609 + 0.5
      // to 8388610.
      {0.49999997f, 1}, {-0.49999997f, -1}, {8388609.0f, 8388610}, {-8388609.0f, -8388610},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundHalfAwayToInt32(c.x), c.rounded) << c.x;
}

// Casting NaN or an out-of-range float to int32_t is undefined in C++, so these inputs need set
// answers: 0 for NaN of either sign, otherwise the nearer limit.
TEST(RoundHalfAwayToInt32, NoNumberAndHugeValuesStayDefined) {
  EXPECT_EQ(RoundHalfAwayToInt32(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(RoundHalfAwayToInt32(-std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(RoundHalfAwayToInt32(3e9f), INT32_MAX);
  EXPECT_EQ(RoundHalfAwayToInt32(-3e9f), INT32_MIN);
  EXPECT_EQ(RoundHalfAwayToInt32(std::numeric_limits<float>::infinity()), INT32_MAX);
  EXPECT_EQ(RoundHalfAwayToInt32(-std::numeric_limits<float>::infinity()), INT32_MIN);
}

// The limits pass through unchanged and one step beyond is held: 2147483648 becomes 2147483647,
// and -2147483649 becomes -2147483648.
TEST(SaturateToInt32, HoldsSixtyFourBitsToThirtyTwo) {
  const struct {
    int64_t v;
    int32_t held;
  } cases[] = {
      {0, 0},
      {-5, -5},
      {2147483647, INT32_MAX},
      {2147483648, INT32_MAX},
      {INT64_MAX, INT32_MAX},
      {-2147483648LL, INT32_MIN},
      {-2147483649LL, INT32_MIN},
      {INT64_MIN, INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(SaturateToInt32(c.v), c.held) << c.v;
}
