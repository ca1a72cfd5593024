#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "FilterMath.h"
#include "Wavetables.h"

namespace {
WaveTable Made(int32_t form) {
  WaveTable t;
  t.MakeWavetable(static_cast<WaveForm>(form), true);
  return t;
}
}  // namespace

TEST(WaveTables, SineTable) {
  MakeWavetable(&gSineWaveTable, kWaveSine, 0);
  const WaveTable& s = gSineWaveTable;
  EXPECT_EQ(s.made, 1);
  const int32_t degrees[] = {0, 1, 45, 90, 180, 270, 360, 361};
  const int32_t expected[] = {0, 1143, 46340, 65536, 0, -65536, 0, 1143};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.value[degrees[i]], expected[i]) << degrees[i];
  // Reading at 1/256 degree, cosine a quarter turn on.
  EXPECT_EQ(s.At(90 * 256), 65536);
  EXPECT_EQ(s.At(-90 * 256), -65536);
  EXPECT_EQ(s.At(kAngle256QuarterTurn), 65536);
  EXPECT_EQ(s.At(128), 1143 / 2);
  EXPECT_EQ(s.At(-92160 + 128), 1143 / 2);
  EXPECT_EQ(s.At(90 * 256 + 1), 65536);  // a small fall truncates toward zero
}

TEST(WaveTables, FormsOfTheTable) {
  struct Case {
    int32_t form, degree, expected;
  } cases[] = {
      {kWaveTriangle, 0, -65536},  {kWaveTriangle, 90, 0},      {kWaveTriangle, 180, 65536},
      {kWaveTriangle, 270, 0},     {kWaveSquare, 180, 65536},   {kWaveSquare, 181, -65536},
      {kWaveSawtooth, 0, -65536},  {kWaveSawtooth, 180, 0},     {kWaveHalfCircles, 90, 65536},
      {kWaveHalfCircles, 270, -65536}, {kWaveArc, 180, 65536},  {kWaveArc, 0, -65536},
      {kWaveInvertedHalfCircles, 90, 0}, {kWaveHalfPeriodSine, 0, -65536},
      {kWaveHalfPeriodSine, 180, 65536}, {kWaveRampHalf, 0, -65536}, {kWaveRampHalf, 179, -364},
      {kWaveRampHalf, 180, 0},     {kWaveRampQuarter, 45, -32768}, {kWaveRampQuarter, 90, 0},
      {kWaveRampEighth, 0, -65536}, {kWaveRampEighth, 44, -1456}, {kWaveRampEighth, 300, 0},
      {15, 45, 55938},             // (sin 45 + sin 90) / 2
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Made(c.form).value[c.degree], c.expected) << c.form << " at " << c.degree;
  }
  // Forms 3 and 22 share the ramp below 180 degrees.
  const WaveTable saw = Made(kWaveSawtooth), ramp = Made(kWaveRampHalf);
  for (int32_t d = 0; d < 180; ++d) EXPECT_EQ(saw.value[d], ramp.value[d]) << d;
  // Only the low byte of the form counts; 25 and up are the sine.
  const WaveTable sine = Made(kWaveSine);
  for (int32_t form : {25, 200, 256}) {
    const WaveTable t = Made(form);
    EXPECT_EQ(std::vector<int32_t>(t.value, t.value + 362),
              std::vector<int32_t>(sine.value, sine.value + 362))
        << form;
  }
  const WaveTable tri = Made(256 + kWaveTriangle);
  EXPECT_EQ(tri.value[0], -65536);
  // The harmonic sums follow their formulas closely.
  const WaveTable h = Made(21);
  for (int32_t d = 0; d < 360; d += 13) {
    const double r = d * 3.14159265358979 / 180;
    const double v = (std::sin(r) + 0.5 * std::sin(3 * r) + 0.5 * std::sin(5 * r) + 0.5 * std::sin(7 * r)) / 2.5;
    EXPECT_NEAR(h.value[d] / 65536.0, v, 1e-4) << d;
  }
}

TEST(WaveTables, ForceAndMade) {
  WaveTable t = Made(kWaveSquare);
  t.MakeWavetable(kWaveTriangle, false);  // made: kept
  EXPECT_EQ(t.value[0], 65536);
  t.MakeWavetable(kWaveTriangle, true);
  EXPECT_EQ(t.value[0], -65536);
  // The shared sine is never rebuilt as anything else.
  MakeWavetable(&gSineWaveTable, kWaveSquare, 1);
  EXPECT_EQ(gSineWaveTable.value[1], 1143);
  // A local table through the free function obeys force.
  MakeWavetable(&t, kWaveSine, 1);
  EXPECT_EQ(t.value[90], 65536);
}

TEST(WaveTables, ATableOfAFormIsItsOwn) {
  // Tables of one form made one after another hold the same values, and
  // changing one (as Normalize and Distort do) changes no later one.
  for (int32_t form : {int32_t(kWaveSine), int32_t(kWaveArc), 13, int32_t(kWaveRampEighth), 300}) {
    WaveTable first = Made(form);
    const std::vector<int32_t> values(first.value, first.value + 362);
    first.Distort(0.7f);
    first.value[90] = 12345;
    const WaveTable second = Made(form);
    EXPECT_EQ(std::vector<int32_t>(second.value, second.value + 362), values) << form;
    EXPECT_EQ(second.value[360], second.value[0]) << form;
    EXPECT_EQ(second.value[361], second.value[1]) << form;
  }
}

TEST(WaveTables, InterpolationAndChaos) {
  const WaveTable a = Made(kWaveTriangle), b = Made(kWaveSquare);
  WaveTable t;
  t.MakeInterpWaveTable(kWaveTriangle, kWaveSquare, 1.0f);
  EXPECT_EQ(std::vector<int32_t>(t.value, t.value + 362), std::vector<int32_t>(b.value, b.value + 362));
  EXPECT_EQ(t.made, 0);  // the blend leaves the flag alone
  t.MakeInterpWaveTable(kWaveTriangle, b, 0.5f);
  for (int32_t i = 0; i < 362; ++i) ASSERT_EQ(t.value[i], (a.value[i] + b.value[i]) >> 1) << i;

  struct Case {
    float chaos;
    int32_t low, high, weight;  // weight 256: the high form alone
  } cases[] = {{1.0005f, 8, 9, 0}, {1.5f, 8, 9, 128}, {0.0f, 8, 9, 0},
               {20.0f, 21, 21, 0}, {14.0f, 21, 21, 0}, {3.9995f, 10, 11, 256}};
  for (const Case& c : cases) {
    WaveTable chaos;
    chaos.MakeChaosWavetable(c.chaos);
    const WaveTable lo = Made(c.low), hi = Made(c.high);
    for (int32_t i = 0; i < 362; ++i) {
      const int32_t e = (hi.value[i] * c.weight + lo.value[i] * (256 - c.weight)) >> 8;
      ASSERT_EQ(chaos.value[i], e) << c.chaos << " at " << i;
    }
  }

  WaveTable plain, full, half, chaos2;
  plain.MakeChaosBlendWavetable(kWaveSawtooth, 2.0f, 0.0f);
  full.MakeChaosBlendWavetable(kWaveSawtooth, 2.0f, 1.0f);
  half.MakeChaosBlendWavetable(kWaveSawtooth, 2.0f, 0.5f);
  chaos2.MakeChaosWavetable(2.0f);
  const WaveTable saw = Made(kWaveSawtooth);
  for (int32_t i = 0; i < 362; ++i) {
    ASSERT_EQ(plain.value[i], saw.value[i]);
    ASSERT_EQ(full.value[i], chaos2.value[i]);
    ASSERT_EQ(half.value[i], (saw.value[i] + chaos2.value[i]) >> 1);
  }
}

TEST(WaveTables, MaxMinNormalizeDistort) {
  WaveTable t = Made(8);
  t.MakeMaxMin();
  EXPECT_GT(t.max, 0);
  EXPECT_LT(t.max, 65536);
  EXPECT_LT(t.min, 0);
  t.Normalize();
  t.MakeMaxMin();
  EXPECT_NEAR(std::max(t.max, -t.min), 65536, 1);

  WaveTable flat;  // all zero: left as it is
  flat.Normalize();
  EXPECT_EQ(flat.max, 0);
  EXPECT_EQ(flat.value[5], 0);

  WaveTable s = Made(kWaveSine);
  const WaveTable before = s;
  s.Normalize();  // peak already 65536: nothing changes
  EXPECT_EQ(std::vector<int32_t>(s.value, s.value + 362), std::vector<int32_t>(before.value, before.value + 362));

  s.value[10] = 21846;
  s.value[11] = 21845;
  s.value[12] = -21845;
  s.value[13] = 100;
  s.Distort(1.0f);
  EXPECT_EQ(s.value[10], 65536);
  EXPECT_EQ(s.value[11], 65535);
  EXPECT_EQ(s.value[12], -65535);
  EXPECT_EQ(s.value[13], 300);
  EXPECT_EQ(s.value[0], 0);
  EXPECT_EQ(s.value[90], 65536);

  WaveTable c = Made(kWaveTriangle);  // x = -1, 0, 1 are fixed points of the cubic
  c.value[45] = 32768;  // x = 0.5: 0.5 (1 - a) + 0.125 a
  c.Distort(-1.0f);
  EXPECT_EQ(c.value[0], -65536);
  EXPECT_EQ(c.value[90], 0);
  EXPECT_EQ(c.value[180], 65536);
  EXPECT_EQ(c.value[45], 8192);
  WaveTable same = Made(kWaveTriangle);
  same.Distort(0.0f);
  EXPECT_EQ(same.value[45], Made(kWaveTriangle).value[45]);
}

TEST(WaveTables, WrappedModAndScale12Bit) {
  EXPECT_EQ(WrappedMod(-1, 92160), 92159);
  EXPECT_EQ(WrappedMod(92160, 92160), 0);
  EXPECT_EQ(WrappedMod(-184321, 92160), 92159);
  EXPECT_EQ(WrappedMod(INT32_MIN, 92160), 28672);
  EXPECT_EQ(WrappedMod(5, 92160), 5);

  struct Case {
    int32_t v, s, expected;
  } cases[] = {
      {1023, 4097, 1023},   // (1023 x 4097) >> 12
      {1024, 4097, 1024},   // ((1024 >> 4) x 4097) >> 8
      {1039, 8192, 2048},   // the low 4 bits are dropped
      {1039 - 16, 8192, 2046},
      {-5, 8192, -10},      // floating point
      {16384, 2048, 8192},
      {100, -4096, -100},
  };
  for (const Case& c : cases) {
    int32_t v = c.v;
    Scale12BitPostive(v, c.s);
    EXPECT_EQ(v, c.expected) << c.v << " x " << c.s;
  }
}

TEST(WaveTables, FixedArcTan2DegreesEdges) {
  EXPECT_EQ(FixedArcTan2Degrees(0, 0), 0);
  EXPECT_EQ(FixedArcTan2Degrees(0, -1), 11796480);
  EXPECT_EQ(FixedArcTan2Degrees(0, -5), kFixed180Degrees);
  EXPECT_EQ(kFixedTwoPi, 2 * kFixedPi);
  EXPECT_EQ(kFixed360Degrees, 360 * 65536);
}

TEST(WaveTables, ReadersSeeTheSameSineFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<int32_t> seen(4);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&seen, i] {
      MakeWavetable(&gSineWaveTable, kWaveSine, 0);
      seen[i] = gSineWaveTable.At(45 * 256);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(seen, std::vector<int32_t>(4, 46340));
}
