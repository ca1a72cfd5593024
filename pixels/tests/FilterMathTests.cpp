/*
 * Checks fixed-point ratios, arc function tables, vector angles, small geometry helpers and array
 * filters against numbers worked out by hand or against the standard math functions. Two scales
 * run through the expected values: 65536 stands for one in ratios and table angles, and 256 stands
 * for one in points, array weights and sawtooth levels. The vector angle cases build their
 * expectations from the ratio and table functions checked before them, so a fault in those shows
 * up again further on. The global tables are read without any set-up here, so they must already be
 * filled when the tests run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "FilterMath.h"
#include "UMemoryFaults.h"
#include "Wavetables.h"

// Rows at 16383 and 16384 sit on either side of a change of formula. The reduced divisor is
// rounded up, so a positive quotient can come out slightly low but not high: 100 / 65537 becomes
// 409600 / 4097 = 99.97 and truncates to 99.
TEST(Fix24Ratio, FormsAndExamples) {
  struct Case {
    int32_t a, b, expected;
  } cases[] = {
      {1, 3, 21845},          {5000, 20000, 16384},    {100000, 200000, 32768},
      {1, 300000, 0},         {16383, 16383, 65536},   // plain form
      {16384, 16384, 65536},  {8192, 16384, 32768},    // (a x 16384) / ((b + 3) >> 2)
      {1000, 16385, 3999},    // 16384000 / 4097, where the exact ratio gives 3999.02
      {65536, 65536, 65536},  {100, 65537, 99},        // (a x 4096) / ((b + 15) >> 4)
      {131072, 262144, 32768}, {-5, 10, -32768},       // float form; truncation toward zero
      {3, -4, -49152},        {0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fix24Ratio(c.a, c.b), c.expected) << c.a << " / " << c.b;
  }
}

TEST(Fix24Ratio, LargeNumeratorsAndZeroDenominatorStayDefined) {
  // The 32-bit product would overflow here; the quotient is still right.
  EXPECT_EQ(Fix24Ratio(100000, 10000), 655360);
  // A quotient that does not fit is held at the nearest end of the 32-bit range. A zero
  // denominator goes to the end given by the numerator's sign, except 0 / 0, which the table above
  // expects to be 0.
  EXPECT_EQ(Fix24Ratio(INT32_MAX, 1), INT32_MAX);
  EXPECT_EQ(Fix24Ratio(-7, 0), INT32_MIN);
  EXPECT_EQ(Fix24Ratio(INT32_MIN, -1), INT32_MAX);
}

TEST(LookupTables, TellingEntries) {
  // The 401-point float tables stop just short of the exact end values: pi x 65536 is 205887,
  // while entry 0 holds 205873. Entry 401 repeats entry 400.
  EXPECT_EQ(gArcCos.value[0], 205873);
  EXPECT_EQ(gArcCos.value[400], 13);
  EXPECT_EQ(gArcCos.value[401], 13);
  EXPECT_EQ(gArcSin.value[0], -102929);
  EXPECT_EQ(gArcSin.value[400], 102929);
  EXPECT_EQ(gArcTan.value[0], 0);
  EXPECT_EQ(gArcTan.value[400], 51471);
  EXPECT_FLOAT_EQ(gArcTan.step, 0.0025f);
  EXPECT_FLOAT_EQ(gArcCos.inverseStep, 200.0f);
  // 45 degrees is 45 x 65536 = 2949120 here and 45 x 256 = 11520 in the Fix24 table. Entry 256
  // stands for a ratio of one, and the entry after it repeats the value.
  EXPECT_EQ(gFixedArcTanDegrees.values[256], 2949120);
  EXPECT_EQ(gFixedArcTanDegrees.values[257], 2949120);
  EXPECT_EQ(gFix24ArcTanDegrees.values[256], 11520);
  EXPECT_EQ(gFixedArcCosDegrees.values[0], 11796480);
  EXPECT_EQ(gFixedArcCosDegrees.values[512], 0);
  EXPECT_EQ(gFixedArcCosDegrees.values[513], 0);  // x = 257/256 clamped to 1
  EXPECT_EQ(gFixedArcSinRadians.values[0], -102943);
  EXPECT_EQ(gFixedArcSinDegrees.values[256], 0);
  // Steps of 1/256 from -1 to 1 need 513 entries and the clamped one makes 514; the capacity adds
  // two more. The offset of 65536 moves an argument of -1 to index 0.
  EXPECT_EQ(gFixedArcCosDegrees.count, 514);
  EXPECT_EQ(gFixedArcCosDegrees.capacity, 516);
  EXPECT_EQ(gFixedArcCosDegrees.offset, 65536);
  EXPECT_EQ(gFix24ArcTanDegrees.count, 257);
  EXPECT_EQ(gFix24ArcTanDegrees.offset, 0);
  EXPECT_TRUE(gArcCos.made.load());
  EXPECT_TRUE(gFixedArcSinRadians.made.load());
}

TEST(LookupTables, FixedLerpInterpolatesBetweenEntries) {
  const int32_t lo = gFixedArcTanDegrees.values[128];
  const int32_t hi = gFixedArcTanDegrees.values[129];
  EXPECT_EQ(gFixedArcTanDegrees.Lerp(128 << 8), lo);
  // The low eight bits of the argument are the fraction between two entries, so adding 128 lands
  // half-way. The shift applies to the whole product because * binds tighter than >>.
  EXPECT_EQ(gFixedArcTanDegrees.Lerp((128 << 8) + 128), lo + ((hi - lo) * 128 >> 8));
  EXPECT_EQ(gFixedArcTanDegrees.Lerp(65536), 2949120);
  // The 514-entry tables take -1..1.
  EXPECT_EQ(gFixedArcCosDegrees.Lerp(-65536), 11796480);
  EXPECT_EQ(gFixedArcCosDegrees.Lerp(65536), 0);
  // 32768 is 0.5, whose arc sine is 30 degrees.
  EXPECT_NEAR(gFixedArcSinDegrees.Lerp(32768) / 65536.0, 30.0, 0.01);
}

TEST(LookupTables, InitializeFromManyThreadsLeavesTheSameTable) {
  // A fresh table filled from several threads at once ends up filled once.
  FixedArcSinLookupRadians* table = new FixedArcSinLookupRadians;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([table] { table->Initialize(); });
  // The joins must come before the comparison, which would otherwise race with the filling; a
  // std::thread destroyed while still joinable would also end the program.
  for (std::thread& t : threads) t.join();
  // The loop runs through index 514, one past the counted entries, so the spare tail has to match
  // too.
  for (int32_t i = 0; i <= 514; ++i) ASSERT_EQ(table->values[i], gFixedArcSinRadians.values[i]) << i;
  delete table;
}

TEST(LookupTables, VariableLengthTableAndItsAllocationFailure) {
  {
    Fixed24VariableLengthLookupTable t(100);
    EXPECT_EQ(t.valid, 1);
    EXPECT_EQ(t.count, 100);
    EXPECT_EQ(t.capacity, 102);
    EXPECT_EQ(t.values, t.buffer);
    t.values[101] = 7;  // the whole capacity is there
    // Construction allocates but does not fill, so the table is not marked as made.
    EXPECT_EQ(t.made.load(), 0);
  }
  {
    // The inner block ends the simulated failure before the next table is built, so that one has
    // to fail on its size alone.
    StMemoryFaults faults(0, 1);
    Fixed24VariableLengthLookupTable t(100);
    EXPECT_EQ(t.valid, 0);
    EXPECT_EQ(t.values, nullptr);
  }
  Fixed24VariableLengthLookupTable huge(0xFFFFFFF0u);
  EXPECT_EQ(huge.valid, 0);
}

TEST(ArcTangents, FixedDegreesOfVectors) {
  // When |x| >= |y| the ratio is |y| / (|x| + 1), otherwise |x| / |y| taken away from a right
  // angle. Hence (5, 5) looks up 5/6 and gives a little under 45 degrees, and the signs then
  // choose the quadrant.
  struct Case {
    int32_t y, x, expected;
  } cases[] = {
      {0, 0, 0},
      {0, -5, 11796480},
      {0, -1, 11796480},
      {0, 7, 0},
      {5, 0, 5898240},
      {-5, 0, -5898240},
      {5, 5, gFixedArcTanDegrees.Lerp(Fix24Ratio(5, 6))},
      {5, 4, 5898240 - gFixedArcTanDegrees.Lerp(Fix24Ratio(4, 5))},
      {5, -4, 5898240 + gFixedArcTanDegrees.Lerp(Fix24Ratio(4, 5))},
      {-3, -7, gFixedArcTanDegrees.Lerp(Fix24Ratio(3, 8)) - 11796480},
      {-7, -3, -5898240 - gFixedArcTanDegrees.Lerp(Fix24Ratio(3, 7))},
      {-3, 7, -gFixedArcTanDegrees.Lerp(Fix24Ratio(3, 8))},
      {-7, 3, -5898240 + gFixedArcTanDegrees.Lerp(Fix24Ratio(3, 7))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FixedArcTan2Degrees(c.y, c.x), c.expected) << c.y << ", " << c.x;
  }
  // Against the real arc tangent over all directions, far from the axes.
  for (int32_t deg = -179; deg <= 180; deg += 7) {
    const double r = deg * 3.14159265358979 / 180.0;
    const int32_t y = static_cast<int32_t>(std::lround(10000 * std::sin(r)));
    const int32_t x = static_cast<int32_t>(std::lround(10000 * std::cos(r)));
    // The extra one in the divisor matters little at this radius: near 45 degrees x is about 7071,
    // and the angle shifts by roughly 0.004 degrees, well inside the tolerance.
    EXPECT_NEAR(FixedArcTan2Degrees(y, x) / 65536.0, std::atan2(y, x) * 180 / 3.14159265358979, 0.02)
        << deg;
  }
}

TEST(ArcTangents, AngleABCAddsTheOffset) {
  AngleABC a;
  // Points are given as v, then h. The second point lies 512 to the left of the first, which is
  // 180 degrees, and 10.5 degrees adds 10.5 x 65536 = 688128; the sum of 190.5 has 190 whole
  // degrees.
  a.Initialize(Fixed24Point{256, 256}, Fixed24Point{256, -256}, 10.5f);  // pointing along -x
  EXPECT_EQ(a.vertex.v, 256);
  EXPECT_EQ(a.angle, 11796480 + 688128);
  EXPECT_EQ(a.wholeDegrees, 190);
  EXPECT_EQ(a.made, 1);
  a.Initialize(Fixed24Point{0, 0}, Fixed24Point{-512, 0}, -0.75f);
  EXPECT_EQ(a.angle, -5898240 - 49152);
  // The angle is -90.75 degrees; a plain right shift would floor it to -91.
  EXPECT_EQ(a.wholeDegrees, -90);  // toward zero
}

TEST(ArcTangents, FloatArcTan2) {
  EXPECT_EQ(ArcTan2(0.0f, 0.0f), 0.0f);
  EXPECT_FLOAT_EQ(ArcTan2(1.0f, -1.0f), 3.1415927f - gArcTan.Lookup(1.0f));
  EXPECT_FLOAT_EQ(gArcTan.Lookup(1.0f), 51471.0f / 65536.0f);
  for (int32_t deg = -175; deg <= 180; deg += 5) {
    const float r = deg * 3.14159265f / 180.0f;
    // Both sides get the same rounded sine and cosine, so at 180 degrees they fall on the same
    // side of the jump between pi and -pi.
    EXPECT_NEAR(ArcTan2(std::sin(r), std::cos(r)), std::atan2(std::sin(r), std::cos(r)), 2e-4) << deg;
  }
  EXPECT_TRUE(std::isfinite(ArcTan2(NAN, 1.0f)));  // never an undefined conversion
}

TEST(Geometry, BoxCornersFloorsAndCeils) {
  ShortRect r;
  // Vectors are v, then h. The v values run from -0.5 to 2.3, giving top -1 and bottom 3; the h
  // values run from -2.0 to 4.2.
  BoxCorners(r, Vector2(-0.5f, 3.0f), Vector2(2.0f, -2.0f), Vector2(2.3f, 1.5f), Vector2(1.0f, 4.2f));
  EXPECT_EQ(r.top, -1);
  EXPECT_EQ(r.bottom, 3);
  EXPECT_EQ(r.left, -2);  // a whole -2.0 stays
  EXPECT_EQ(r.right, 5);
}

TEST(Geometry, RotateCorrectAndSawtooth) {
  Vector2 out;
  // The point is passed as v, h. A positive angle turns a point on the right towards negative v,
  // which is upwards when rows count downwards.
  RotateDPoint(out, 0.0f, 10.0f, Vector2(0.0f, 0.0f), 3.14159265f / 2);
  EXPECT_NEAR(out.v, -10.0f, 1e-5);
  EXPECT_NEAR(out.h, 0.0f, 1e-5);
  RotateDPoint(out, 5.0f, 3.0f, Vector2(5.0f, 2.0f), 0.3f);
  EXPECT_NEAR(out.v, 5.0f - std::sin(0.3f), 1e-5);
  EXPECT_NEAR(out.h, 2.0f + std::cos(0.3f), 1e-5);

  float angle = 45.0f;
  // The tangent is divided by the aspect: 45 degrees at aspect 2 becomes atan(0.5), about 26.57
  // degrees.
  CorrectAngleForAspect(angle, 2.0f);
  EXPECT_NEAR(angle, std::atan(0.5) * 57.29578, 1e-3);
  angle = 225.0f;  // whole half turns are kept
  CorrectAngleForAspect(angle, 2.0f);
  EXPECT_NEAR(angle, 180.0 + std::atan(0.5) * 57.29578, 1e-3);
  angle = 30.0f;
  CorrectAngleForAspect(angle, 1.0f);
  EXPECT_NEAR(angle, 30.0f, 1e-4);

  // The points are x, y pairs in either order and are sorted by x. Each y stays with its x, so
  // yLow is the level at xLow and need not be the smaller one.
  ClippedSawtooth s(4.5f, 1.0f, 1.25f, -2.0f);
  EXPECT_EQ(s.xLow, 320);
  EXPECT_EQ(s.xHigh, 1152);
  EXPECT_EQ(s.xSpan, 832);
  EXPECT_EQ(s.yLow, -512);
  EXPECT_EQ(s.yHigh, 256);
  EXPECT_EQ(s.ySpan, 768);
  // Evaluated: held at either end, linear between with the division
  // truncated toward zero.
  EXPECT_EQ(s.At(-100000), -512);
  EXPECT_EQ(s.At(320), -512);
  EXPECT_EQ(s.At(321), -512);
  // 416 of the 832 units are covered, so the level is -512 + 416 x 768 / 832 = -128.
  EXPECT_EQ(s.At(736), -128);
  EXPECT_EQ(s.At(1152), 256);
  EXPECT_EQ(s.At(INT32_MAX), 256);
  ClippedSawtooth falling(0.0f, 1.0f, 3.0f, 0.0f);
  EXPECT_EQ(falling.At(5), 255);  // -1280 / 768 is -1, not -2
  EXPECT_EQ(falling.At(384), 128);
  // Both points at one place: a step from the first level to the second.
  ClippedSawtooth step(2.0f, 0.25f, 2.0f, 1.0f);
  // With a zero span, x = 512 meets both ends and the low one wins; one unit further is already
  // the high level.
  EXPECT_EQ(step.At(512), 64);
  EXPECT_EQ(step.At(513), 256);
}

TEST(ArrayFunctions, QuantizeAndScale) {
  int32_t a[] = {15, -15, 14, 0, 5, -5};
  // Values go to the nearest multiple of 10, with halves moving away from zero.
  QuantizeArray(a, 6, 10);
  EXPECT_EQ(std::vector<int32_t>(a, a + 6), (std::vector<int32_t>{20, -20, 10, 0, 10, -10}));

  int32_t b[] = {0, 50, 100, 25};
  // The largest value is brought to 255 and the rest follow in proportion, rounded: 50 gives
  // 127.5, stored as 128.
  ScaleArrayValues(b, 4, 255);
  EXPECT_EQ(std::vector<int32_t>(b, b + 4), (std::vector<int32_t>{0, 128, 255, 64}));
  int32_t zeros[] = {0, 0, -4};
  // With a maximum of 0 there is no ratio to scale by, so the whole array takes the target value,
  // negative entries included.
  ScaleArrayValues(zeros, 3, 77);
  EXPECT_EQ(std::vector<int32_t>(zeros, zeros + 3), (std::vector<int32_t>{77, 77, 77}));

  int32_t c[] = {1000, -1000, 3};
  int32_t w[] = {128, 64, 256};
  // Weights are 256ths, so 256 leaves a value as it is.
  ScaleArray(c, w, 3);
  EXPECT_EQ(std::vector<int32_t>(c, c + 3), (std::vector<int32_t>{500, -250, 3}));
}

TEST(ArrayFunctions, QuantizeArraySelfMakesAStaircase) {
  int32_t four[] = {100, 70, 30, 0};
  QuantizeArraySelf(four, 4, 25);  // k = 4, n <= k: unchanged
  EXPECT_EQ(std::vector<int32_t>(four, four + 4), (std::vector<int32_t>{100, 70, 30, 0}));
  // k = 2: levels 100, a[4] (the middle of the curve) = 60, 0.
  int32_t a[] = {100, 90, 80, 70, 60, 50, 40, 30};
  // Each threshold lies midway between neighbouring levels: (100 + 60) / 2 = 80 and (60 + 0) / 2 =
  // 30. A value equal to a threshold takes the lower level.
  QuantizeArraySelf(a, 8, 50);
  // e > 80 gives 100; 30 < e <= 80 gives 60; else 0.
  EXPECT_EQ(std::vector<int32_t>(a, a + 8), (std::vector<int32_t>{100, 100, 60, 60, 60, 60, 60, 0}));
  int32_t same[] = {3, 2};
  QuantizeArraySelf(same, 2, 0);  // no step: nothing
  EXPECT_EQ(same[0], 3);
}

TEST(ArrayFunctions, InterpolateThinMix) {
  int32_t a[] = {0, 10, 30, 60};
  EXPECT_EQ(InterpolateArrayValue(a, 2.0f, 4), 30);
  // A negative position is read by its size: 1.5 lies half-way between 10 and 30.
  EXPECT_EQ(InterpolateArrayValue(a, -1.5f, 4), 20);
  EXPECT_EQ(InterpolateArrayValue(a, 2.25f, 4), 37);

  struct Case {
    int32_t k, phase;  // phase -1: the three-argument form
    std::vector<int32_t> kept;
  } cases[] = {
      {3, -1, {0, 3, 6, 9}},
      {4, -1, {0, 4, 8, 9}},
      {4, 1, {1, 5, 9}},
      {3, 5, {2, 5, 8}},
  };
  for (const Case& c : cases) {
    int32_t v[10];
    // Values start at 1 so that a zero afterwards can only mean a removed entry.
    for (int32_t i = 0; i < 10; ++i) v[i] = i + 1;
    if (c.phase < 0) {
      ThinArray(v, 10, c.k);
    } else {
      // With a phase, the kept indices have the same remainder as the phase, so phase 5 with step
      // 3 acts as 2. The ends get no special treatment, while the form without a phase also keeps
      // the last index.
      ThinArray(v, 10, c.k, c.phase);
    }
    std::vector<int32_t> kept;
    for (int32_t i = 0; i < 10; ++i) {
      if (v[i] != 0) kept.push_back(i);
    }
    EXPECT_EQ(kept, c.kept) << c.k << " " << c.phase;
  }

  int32_t x[] = {0, 100, -100}, y[] = {100, 300, 100}, out[3];
  // A share of 0.25 moves a quarter of the way from x to y: 100 towards 300 gives 150.
  MixArrays(x, y, out, 3, 0.25f);
  EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{25, 150, -50}));
}

TEST(ArrayFunctions, SmoothArray) {
  std::vector<int32_t> flat(9, 100);
  // The count passed is 8 for an array of 9: the function works on indices 0 to n, both included.
  SmoothArray(flat.data(), 0.0f, 8, false);
  EXPECT_EQ(flat, std::vector<int32_t>(9, 100));
  for (bool wrap : {false, true}) {
    std::vector<int32_t> a(9, 100);
    SmoothArray(a.data(), 1.0f, 8, wrap);
    EXPECT_EQ(a, std::vector<int32_t>(9, 99)) << wrap;  // weights sum to just under 1
  }
  // A spike spreads by a third to each side; five taps at amount 2.
  std::vector<int32_t> spike{0, 0, 0, 900, 0, 0, 0, 0, 0};
  SmoothArray(spike.data(), 1.0f, 8, true);
  EXPECT_EQ(spike[2], 299);  // the side weight is just under a third
  EXPECT_EQ(spike[3], 300);
  EXPECT_EQ(spike[5], 0);
  std::vector<int32_t> spike2{0, 0, 0, 0, 1000, 0, 0, 0, 0};
  SmoothArray(spike2.data(), 2.0f, 8, true);
  EXPECT_EQ(spike2, (std::vector<int32_t>{0, 0, 200, 200, 200, 200, 200, 0, 0}));
  // Wrapping: a spike at 0 reaches index n - 1, and a[n] repeats a[0].
  std::vector<int32_t> edge{600, 0, 0, 0, 0, 0, 0, 0, 600};
  SmoothArray(edge.data(), 1.0f, 8, true);
  EXPECT_EQ(edge[7], 199);
  EXPECT_EQ(edge[1], 199);
  EXPECT_EQ(edge[8], edge[0]);

  std::vector<int32_t> kept{1, 500, 1, 500};
  // With its working memory refused, the smoothing must leave the values untouched rather than
  // half done.
  StMemoryFaults faults(0, 1);
  SmoothArray(kept.data(), 1.0f, 3, false);
  EXPECT_EQ(kept, (std::vector<int32_t>{1, 500, 1, 500}));
}

TEST(ArrayFunctions, SmoothUnwrappedMatchesTheWeightedWindow) {
  std::vector<float> a{1, 4, 9, 2, 7, 7, 0, 3, 8, 5, 6};
  std::vector<float> same = a;
  // Radius 1 gives the neighbours weight 0, leaving each value alone.
  SmoothUnwrappedArray(same.data(), 1.0f, 11);
  EXPECT_EQ(same, a);
  for (float radius : {1.5f, 2.25f, 3.0f, 9.0f}) {
    std::vector<float> s = a;
    SmoothUnwrappedArray(s.data(), radius, 11);
    // The radius is held to 5 for these 11 values, so 9 must act as 5.
    const float r = std::min(radius, 5.0f);
    const int32_t k = static_cast<int32_t>(r);
    const float f = r - k;
    for (int32_t i = 0; i < 11; ++i) {
      double sum = 0, weight = 0;
      for (int32_t j = i - k; j <= i + k; ++j) {
        if (j < 0 || j >= 11) continue;
        // The two outermost taps carry the fraction of the radius: 2.25 weighs 0.25, 1, 1, 1,
        // 0.25. Near an end the missing taps also leave the divisor, so index 0 divides by 2.25
        // instead of 3.5.
        const double wj = (j == i - k || j == i + k) ? f : 1.0;
        sum += wj * a[j];
        weight += wj;
      }
      EXPECT_NEAR(s[i], sum / weight, 1e-4) << radius << " at " << i;
    }
  }
  unsigned char bytes[] = {0, 255, 0, 255, 10};
  SmoothUnwrappedArray(bytes, 2.0f, 5);
  // Byte results truncate: (0 + 255) / 2 is stored as 127.
  EXPECT_EQ(bytes[0], 127);
  EXPECT_EQ(bytes[1], 85);
  EXPECT_EQ(bytes[4], 132);
}

TEST(ArrayFunctions, GetSmallestUnusedSorts) {
  float v[] = {3.0f, 1.0f, 1.0f, 1e25f};
  bool used[] = {false, false, false, false};
  // Of equal values the first index is taken and marked, so repeated calls hand the values out in
  // rising order.
  EXPECT_EQ(GetSmallestUnused(v, used, 4), 1.0f);
  EXPECT_TRUE(used[1]);
  EXPECT_FALSE(used[2]);
  EXPECT_EQ(GetSmallestUnused(v, used, 4), 1.0f);
  EXPECT_TRUE(used[2]);
  EXPECT_EQ(GetSmallestUnused(v, used, 4), 3.0f);
  // The 1e25 entry is still unused but too large to count as a candidate, so the call returns
  // 1e30.
  EXPECT_EQ(GetSmallestUnused(v, used, 4), 1e30f);  // nothing left: nothing marked
  EXPECT_FALSE(used[3]);
}
