// One-period wave tables (one 16.16 value per whole degree), the global sine
// table, 1/256-degree angle wrapping and fixed-point angle helpers.
#pragma once

#include <cstdint>

// Wave forms; only the low 8 bits count and every value above 24 is a sine.
enum WaveForm : int32_t {
  kWaveSine = 0,
  kWaveTriangle = 1,
  kWaveSquare = 2,
  kWaveSawtooth = 3,
  kWaveHalfCircles = 4,
  kWaveArc = 5,
  kWaveInvertedHalfCircles = 6,
  kWaveHalfPeriodSine = 7,
  kWaveChaosFirst = 8,  // harmonic sums 8..21, the chaos series
  kWaveChaosLast = 21,
  kWaveRampHalf = 22,
  kWaveRampQuarter = 23,
  kWaveRampEighth = 24,
};

// Angles in 1/256 degree.
const int32_t kAngle256FullTurn = 92160;
const int32_t kAngle256QuarterTurn = 23040;

// Fixed-point angle constants: 16.16 radians and 16.16 degrees.
const int32_t kFixedPi = 205887;
const int32_t kFixedMinusPi = -205887;
const int32_t kFixedTwoPi = 411774;
const int32_t kFixedHalfPi = 102943;
const int32_t kFixedMinusHalfPi = -102943;
const int32_t kFixed360Degrees = 23592960;
const int32_t kFixed180Degrees = 11796480;
const int32_t kFixed90Degrees = 5898240;
const int32_t kFixedMinus90Degrees = -5898240;
const int32_t kFixedMinus180Degrees = -11796480;
const float kHalfSqrt8388608 = 1448.1547f;

struct WaveTable {
  unsigned char made = 0;
  int32_t value[362] = {};  // entry i: the wave at i degrees; 360, 361 repeat 0, 1
  int32_t max = 0;
  int32_t min = 0;

  void MakeWavetable(WaveForm form, bool force);
  void MakeInterpWaveTable(WaveForm a, WaveForm b, float t);
  void MakeInterpWaveTable(WaveForm a, const WaveTable& other, float t);
  void MakeChaosWavetable(float chaos);
  void MakeChaosBlendWavetable(WaveForm form, float chaos, float blend);
  void MakeMaxMin();
  void Normalize();
  void Distort(float amount);

  // The table read at an angle in 1/256 degree, with 8-bit interpolation.
  int32_t At(int32_t angle256) const;
};

// The sine, built before main runs and read-only afterwards.
extern WaveTable gSineWaveTable;

// Fills a table with a wave form unless it is made and force is 0. The
// global sine table is filled at most once, whoever asks.
void MakeWavetable(WaveTable* table, WaveForm form, unsigned char force);

// v brought into 0..m - 1 (m > 0).
int32_t WrappedMod(int32_t v, int32_t m);
// v brought into 0..m (m > 0) in single precision: fmod(v, m) from 0 up, and
// m - fmod(-v, m) - 0.01 below 0 (so -m gives m - 0.01).
float WrappedMod(float v, float m);

// The angle of the vector (x, y) in 16.16 degrees, from just above -180 to
// 180, read from gFixedArcTanDegrees.
int32_t FixedArcTan2Degrees(int32_t y, int32_t x);

// v = v x s / 4096 in place (4.12 scaling), exact in integers for small v.
void Scale12BitPostive(int32_t& v, int32_t s);
