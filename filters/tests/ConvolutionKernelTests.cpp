// The kernel, the normalisation base and its helpers, the accumulator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Convolution.h"
#include "ConvolutionTestSupport.h"

using namespace convtest;

namespace {

TEST(ConvolutionKernel, StartsEmptyWithRoomFor3999Taps) {
  ConvolutionKernel k;
  EXPECT_EQ(ConvolutionKernel::kCapacity, 3999);
  ASSERT_NE(k.elements, nullptr);
  k.elements[3998] = 7;  // the whole room is there
  // The 7 written above lies past count, which is still 0, so it enters none of the derived
  // values.
  k.ComputeDerivedValues();
  EXPECT_EQ(k.count, 0);
  EXPECT_EQ(k.centre, 0);  // (0 - 1) / 2
  EXPECT_EQ(k.sum, 0);
  EXPECT_EQ(k.absSum, 0u);
  EXPECT_EQ(k.allPositive, 1);
  EXPECT_EQ(k.offset, 0);
}

// The expected values describe the kernel after any negation: {1, -5, 1} sums to -3, becomes {-1,
// 5, -1}, and only then gives sum 3, absSum 1 + 5 + 1 = 7 and allPositive 0. A zero tap counts as
// positive, and centre is (count - 1) / 2, so two taps give 0.
TEST(ConvolutionKernel, DerivedValues) {
  struct Case {
    std::vector<int32_t> taps, after;
    int32_t sum;
    uint32_t absSum;
    uint8_t allPositive;
    int32_t centre;
  } cases[] = {
      {{-1, -2, -1}, {1, 2, 1}, 4, 4, 1, 1},  // a negative sum negates the kernel
      {{1, 13, 60, 100, 60, 13, 1}, {1, 13, 60, 100, 60, 13, 1}, 248, 248, 1, 3},
      {{-1, 5, -1}, {-1, 5, -1}, 3, 7, 0, 1},
      {{1, -5, 1}, {-1, 5, -1}, 3, 7, 0, 1},
      {{0, 0}, {0, 0}, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    ConvolutionKernel k;
    std::copy(c.taps.begin(), c.taps.end(), k.elements);
    k.count = int32_t(c.taps.size());
    k.ComputeDerivedValues();
    EXPECT_EQ(std::vector<int32_t>(k.elements, k.elements + k.count), c.after);
    EXPECT_EQ(k.sum, c.sum);
    EXPECT_EQ(k.absSum, c.absSum);
    EXPECT_EQ(k.allPositive, c.allPositive);
    EXPECT_EQ(k.centre, c.centre);
  }
}

// Between two taps the value is a linear blend cut to a whole number, with the places just outside
// the kernel counting as 0. At 0.75 it is 0.25 x 10 + 0.75 x 20 = 17.5, giving 17; at -0.25 it is
// 0.75 x 10 = 7.5, giving 7.
TEST(ConvolutionKernel, InterpolatedElement) {
  ConvolutionKernel k;
  k.elements[0] = 10;
  k.elements[1] = 20;
  k.elements[2] = 1000000;  // beyond the kernel: never read
  k.count = 2;
  k.ComputeDerivedValues();
  struct Case {
    float x;
    int32_t expected;
  } cases[] = {
      {-1.5f, 0}, {-1.0f, 0}, {-0.5f, 5}, {-0.25f, 7}, {0.0f, 10}, {0.5f, 15}, {0.75f, 17},
      {1.0f, 20},  // the last tap itself
      {1.5f, 10}, {1.75f, 5}, {2.0f, 0}, {2.5f, 0}, {1e30f, 0}, {-1e30f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(k.InterpolatedElement(c.x), c.expected) << c.x;

  ConvolutionKernel empty;
  for (float x : {-0.5f, 0.0f, 0.5f}) EXPECT_EQ(empty.InterpolatedElement(x), 0) << x;
  ConvolutionKernel freed;
  freed.elements[0] = 9;
  freed.count = 1;
  freed.CleanUp();
  EXPECT_EQ(freed.elements, nullptr);
  EXPECT_EQ(freed.count, 0);
  EXPECT_EQ(freed.InterpolatedElement(0.0f), 0);
}

// ComputeDerivedValues is left out on purpose: the sum is negative, so it would turn -40 into 40.
TEST(ConvolutionKernel, InterpolatedElementOfOneTapAndNegativeTaps) {
  ConvolutionKernel k;
  k.elements[0] = -40;
  k.elements[1] = 41;  // never read: the kernel has one tap
  k.count = 1;
  EXPECT_EQ(k.InterpolatedElement(0.0f), -40);
  EXPECT_EQ(k.InterpolatedElement(-0.5f), -20);
  EXPECT_EQ(k.InterpolatedElement(0.75f), -10);  // (1 - 0.75) x -40
}

// The factor is 2^shift / sum cut to a whole number, and the bias is the remainder times 255. For
// 248, 8388608 - 248 x 33825 = 8, and 8 x 255 = 2040.
TEST(Convolution, InsideFactor) {
  struct Case {
    uint8_t allPositive;
    int32_t sum;
    int32_t shift, factor, bias;
  } cases[] = {
      {1, 3, 23, 2796202, 510},
      {0, 3, 16, 21845, 255},
      {1, 0, 23, 8388608, 0},  // a sum of 0 counts as 1
      {0, 0, 16, 65536, 0},
      {1, 248, 23, 33825, 2040},
      {1, 9, 23, 932067, 1275},
  };
  for (const Case& c : cases) {
    Convolution v;
    EXPECT_EQ(v.alphaQuality, kFasterAlpha);
    // Must be set before the call, since it picks the shift: 23 for an all-positive kernel, 16
    // otherwise.
    v.allPositive = c.allPositive;
    v.ComputeInsideFactor(c.sum, 12345u);  // the absolute sum is not used
    EXPECT_EQ(v.shift, c.shift) << c.sum;
    EXPECT_EQ(v.insideFactor, c.factor) << c.sum;
    EXPECT_EQ(v.insideBias, c.bias) << c.sum;
  }
  // An all-255 window of the three-tap sum stays 255.
  Convolution v;
  v.allPositive = 1;
  v.ComputeInsideFactor(3, 3);
  // 765 is 3 x 255. The bias of 510 brings the product to exactly 255 x 2^23; without it the shift
  // would give 254.
  EXPECT_EQ((int64_t(765) * v.insideFactor + v.insideBias) >> 23, 255);
  EXPECT_EQ((int64_t(764) * v.insideFactor + v.insideBias) >> 23, 254);
}

TEST(Convolution, CorrectSumAndClearLine) {
  for (int32_t s : {0, 1, 5, -3, 1 << 30}) {
    int32_t v = s;
    CorrectSum(v, 99);
    EXPECT_EQ(v, s == 0 ? 1 : s);
  }
  Pix128 line[4];
  // -7 marks entries that ClearLine has not touched: counts of 0 and -2 must write nothing, and a
  // count of 3 must stop before the fourth entry.
  for (Pix128& p : line) p.blue = p.green = p.red = p.alpha = -7;
  ClearLine(line, 0);
  ClearLine(line, -2);
  EXPECT_EQ(line[0].blue, -7);
  ClearLine(line, 3);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_TRUE(line[i].blue == 0 && line[i].green == 0 && line[i].red == 0 && line[i].alpha == 0);
  EXPECT_EQ(line[3].alpha, -7);
}

TEST(Pix128, SignedSixtyFourBitChannelsZeroedWhenMade) {
  Pix128 p;
  EXPECT_EQ(p.blue, 0);
  EXPECT_EQ(p.green, 0);
  EXPECT_EQ(p.red, 0);
  EXPECT_EQ(p.alpha, 0);
  // blue, green, red, alpha in that order, each wide enough for a long
  // window of bright pixels times large taps, and for negative sums.
  EXPECT_EQ(offsetof(Pix128, blue), 0u);
  EXPECT_EQ(offsetof(Pix128, green), 8u);
  EXPECT_EQ(offsetof(Pix128, red), 16u);
  EXPECT_EQ(offsetof(Pix128, alpha), 24u);
  // The cast comes first so that the whole product is worked out in 64 bits; it is 26,003,497,500,
  // far beyond 32 bits.
  p.red = int64_t(255) * 3999 * 100 * 255;
  p.alpha = -int64_t(255) * 3999 * 100;
  EXPECT_GT(p.red, int64_t(UINT32_MAX));
  EXPECT_LT(p.alpha, 0);
}

}  // namespace
