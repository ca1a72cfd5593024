/*
 * Builds lights from small sets of settings and compares their integer tables with values worked
 * out by hand. Tests start from the defaults in LightArgs, change a few fields and pass them to
 * Make; the constructor fills the tables, so they are read with no further call. The checks follow
 * the data: Profile turns an angle into a level, smoothing turns levels into the front and back
 * tables, and height adds the shade. The last tests cover the lookup headers over these tables,
 * extreme settings and refused allocations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "UMemoryFaults.h"
#include "WaveLight.h"
#include "Wavetables.h"

namespace {

// plateau, fall and rise are percentages of a turn: 25 gives a ramp of 0.25 x 360 = 90 degrees, 10
// a plateau of 36.
struct LightArgs {
  int32_t intensity = 256;
  float lightPhase = 0.0f;
  float plateau = 0.0f;
  float fall = 25.0f;
  float rise = 25.0f;
  float angle = 0.0f;
  float height = 0.0f;
  float curve = 0.0f;
  float backSharpness = 200.0f;
  float backDarkening = 40.0f;
  float wavePhase = 0.0f;
  float smoothing = 1.5f;
};

// The caller owns the returned light. Keep the argument order in step with the constructor: most
// arguments are floats, so a swapped pair would still compile.
WaveLight* Make(const LightArgs& a, const WaveTable* wave = &gSineWaveTable) {
  return new WaveLight(a.intensity, a.lightPhase, a.plateau, a.fall, a.rise, a.angle, a.height,
                       a.curve, a.backSharpness, a.backDarkening, wave, a.wavePhase, a.smoothing);
}

// The five-tap smoothing around the circle with c = 0.1 and w = 0.8 / 3.
std::vector<double> Smoothed(const std::vector<double>& f) {
  std::vector<double> out(360);
  // The remainder of a negative index is negative or zero, hence the added 360: i = -2 reads entry
  // 358.
  auto at = [&](int32_t i) { return f[size_t((i % 360 + 360) % 360)]; };
  for (int32_t i = 0; i < 360; ++i)
    out[size_t(i)] = (0.8 / 3.0) * (at(i - 1) + at(i) + at(i + 1)) + 0.1 * (at(i - 2) + at(i + 2));
  return out;
}

}  // namespace

TEST(WaveLight, NoIntensityGivesDarkTables) {
  LightArgs a;
  a.intensity = 0;
  // At height 0 both level tables are alike; with a height the front and the back are separate
  // cases.
  a.height = 60.0f;
  std::unique_ptr<WaveLight> l(Make(a));
  ASSERT_EQ(l->valid, 1);
  for (int32_t i = 0; i < 362; ++i) {
    EXPECT_EQ(l->frontValues[i], 0) << i;
    EXPECT_EQ(l->backValues[i], 0) << i;
  }
}

TEST(WaveLight, TheProfileIsATriangleFrom90To270) {
  LightArgs a;  // plateau 0, fall = rise = 25
  std::unique_ptr<WaveLight> l(Make(a));
  EXPECT_FLOAT_EQ(l->rampStart, 90.0f);
  EXPECT_FLOAT_EQ(l->rampEnd, 270.0f);
  EXPECT_EQ(l->Profile(180.0f), 256);
  EXPECT_EQ(l->Profile(90.0f), 0);
  EXPECT_EQ(l->Profile(270.0f), 0);
  EXPECT_EQ(l->Profile(0.0f), 0);
  // Levels are cut, not rounded: 2.84 gives 2, and 179 degrees gives 256 x 89 / 90 = 253.2, so 253
  // below.
  EXPECT_EQ(l->Profile(91.0f), 2);     // 256 / 90
  EXPECT_EQ(l->Profile(135.0f), 128);  // half-way up
  EXPECT_EQ(l->Profile(225.0f), 128);  // half-way down
  EXPECT_EQ(l->Profile(179.0f), 253);
  // Angles outside one turn are brought into it.
  EXPECT_EQ(l->Profile(180.0f + 720.0f), 256);
  // Coming from below zero the angle ends just short of 180: 256 x 89.99 / 90 = 255.97 is cut to
  // 255, not the 256 of +180.
  EXPECT_EQ(l->Profile(-180.0f), l->Profile(179.99f));
  // A plateau holds the intensity over its width around 180.
  a.plateau = 10.0f;  // 36 degrees
  std::unique_ptr<WaveLight> p(Make(a));
  // The plateau spans 180 +- 18 degrees, which moves the rise to 72..162 and its midpoint to 117.
  EXPECT_EQ(p->Profile(162.0f), 256);
  EXPECT_EQ(p->Profile(198.0f), 256);
  EXPECT_EQ(p->Profile(117.0f), 128);  // half the rise of 90 degrees
  EXPECT_EQ(p->Profile(72.0f), 0);
}

TEST(WaveLight, TheCurveBendsTheRamps) {
  LightArgs a;
  a.curve = 100.0f;
  std::unique_ptr<WaveLight> up(Make(a));
  EXPECT_EQ(up->Profile(135.0f), 192);  // 2q - q^2 at q = 0.5
  EXPECT_EQ(up->Profile(225.0f), 192);
  a.curve = -100.0f;
  std::unique_ptr<WaveLight> down(Make(a));
  EXPECT_EQ(down->Profile(135.0f), 64);  // q^2
  a.curve = 0.0f;
  std::unique_ptr<WaveLight> straight(Make(a));
  EXPECT_EQ(straight->Profile(112.5f), 64);  // q = 0.25
  // A curve past the ends is held within 0..1.
  a.curve = 300.0f;
  std::unique_ptr<WaveLight> over(Make(a));
  // The bend adds 0.25 at q = 0.5 for a curve of 100, so 300 would reach 0.5 + 0.75 = 1.25; held
  // at 1 it gives 256.
  EXPECT_EQ(over->Profile(135.0f), 256);
}

TEST(WaveLight, OnASineTheFrontLevelsAreTheProfileSmoothed) {
  LightArgs a;
  a.lightPhase = 37.0f;
  a.wavePhase = 11.0f;
  std::unique_ptr<WaveLight> l(Make(a));
  std::vector<double> raw(360);
  // Only the light phase enters the expected levels: on a sine table the wave phase of 11 must not
  // shift them.
  for (int32_t i = 0; i < 360; ++i) raw[size_t(i)] = l->Profile(float(i) + 37.0f);
  const std::vector<double> expect = Smoothed(raw);
  for (int32_t i = 0; i < 360; ++i) EXPECT_NEAR(l->frontValues[i], expect[size_t(i)], 3.0) << i;
  EXPECT_EQ(l->frontValues[360], l->frontValues[0]);
  // The peak of the triangle sits at 180 - 37 degrees.
  EXPECT_NEAR(l->frontValues[143], 0.8 / 3.0 * (253 + 256 + 253) + 0.1 * (250 + 250), 3.0);
}

TEST(WaveLight, WithoutHeightNoShadeAndOneLevelTable) {
  LightArgs a;
  a.lightPhase = 100.0f;
  std::unique_ptr<WaveLight> l(Make(a));
  EXPECT_EQ(l->hasShade, 0);
  EXPECT_EQ(l->shade, nullptr);
  EXPECT_EQ(l->frontPhase, l->backPhase);
  for (int32_t i = 0; i < 362; ++i) EXPECT_EQ(l->frontValues[i], l->backValues[i]) << i;
}

TEST(WaveLight, FullHeightTurnsTheBackHalfAround) {
  LightArgs a;
  a.height = 100.0f;
  std::unique_ptr<WaveLight> l(Make(a));
  ASSERT_EQ(l->hasShade, 1);
  ASSERT_NE(l->shade, nullptr);
  EXPECT_FLOAT_EQ(l->frontPhase, 90.0f);
  EXPECT_FLOAT_EQ(l->backPhase, -90.0f);
  // The phases lie half a turn apart: front entry i stands for i + 90, and back entry i + 180 for
  // i + 180 - 90, the same angle.
  for (int32_t i = 0; i < 360; ++i)
    EXPECT_NEAR(l->frontValues[i], l->backValues[(i + 180) % 360], 2) << i;
  // Back darkening 40 at height 100: the back side is dark.
  EXPECT_NEAR(l->shadeValues[0], 65536, 1);
  EXPECT_EQ(l->frontSide[0], 1);
  EXPECT_EQ(l->shadeValues[180], 0);
  EXPECT_EQ(l->frontSide[180], 0);
  for (int32_t i = 0; i < 360; ++i) {
    if (l->frontSide[i] == 0) {
      EXPECT_EQ(l->shadeValues[i], 0) << i;
    }
  }
  // Back darkening 100 keeps the back side lit even at height 100.
  a.backDarkening = 100.0f;
  std::unique_ptr<WaveLight> kept(Make(a));
  EXPECT_NEAR(kept->shadeValues[180], 65536, 1);
}

TEST(WaveLight, TheShadeFollowsTheCosineOfTheDirection) {
  LightArgs a;
  a.height = 50.0f;  // front exponent 5
  std::unique_ptr<WaveLight> l(Make(a));
  // The cosine is that of twice the entry's degree: entry 45 has cos 90 = 0 and entry 30 has cos
  // 60 = 0.5. The expected values are about 2310 and 16195 of 65536.
  EXPECT_NEAR(l->shadeValues[45], 65536.0 * std::pow(1.05 / 2.05, 5.0), 2.0);
  EXPECT_NEAR(l->shadeValues[30], 65536.0 * std::pow((0.5 + 1.05) / 2.05, 5.0), 2.0);
  EXPECT_EQ(l->shadeValues[360], l->shadeValues[0]);
  // The second extra entry repeats entry 0 as well, not entry 1.
  EXPECT_EQ(l->shadeValues[361], l->shadeValues[0]);
  EXPECT_EQ(l->frontSide[360], l->frontSide[0]);
  // Back side: height 50 gives s = 0.5, k = (1 - 0.04 x 50 x 0.4) x 0.5 = 0.1
  // and the back exponent (200 x 0.5 x 0.02 + 1) x 5 = 15.
  EXPECT_NEAR(l->shadeValues[180], 65536.0 * 0.1, 2.0);
  EXPECT_NEAR(l->shadeValues[150], 65536.0 * 0.1 * std::pow((0.5 + 1.05) / 2.05, 15.0), 2.0);
  // The light angle turns the table.
  a.angle = 30.0f;
  std::unique_ptr<WaveLight> turned(Make(a));
  for (int32_t i = 0; i < 360; ++i) {
    EXPECT_EQ(turned->shadeValues[i], l->shadeValues[(i + 30) % 360]) << i;
    EXPECT_EQ(turned->frontSide[i], l->frontSide[(i + 30) % 360]) << i;
  }
}

TEST(WaveLight, TheHeadersReadTheTables) {
  LightArgs a;
  a.height = 20.0f;
  std::unique_ptr<WaveLight> l(Make(a));
  for (Fixed24LookupTable* t : {l->frontLevels, l->backLevels, l->shade}) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 360);
    EXPECT_EQ(t->capacity, 362);
    EXPECT_EQ(t->made.load(), 1);
  }
  // These compare addresses: a header reads the light's own values, not a copy.
  EXPECT_EQ(l->frontLevels->values, l->frontValues);
  EXPECT_EQ(l->backLevels->values, l->backValues);
  EXPECT_EQ(l->shade->values, l->shadeValues);
  // A 24.8 angle reads between two degrees.
  EXPECT_EQ(l->frontLevels->Lerp(143 * 256 + 128),
            l->frontValues[143] + (((l->frontValues[144] - l->frontValues[143]) * 128) >> 8));
  l->CleanUp();
  EXPECT_EQ(l->frontLevels, nullptr);
  EXPECT_EQ(l->shade, nullptr);
}

TEST(WaveLight, HostileValuesEndAndStayFinite) {
  // 3e9 is finite but beyond int32_t, and -77777 is an ordinary angle of many turns.
  const float values[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 3e9f, -77777.0f};
  for (float v : values) {
    LightArgs a;
    a.height = 30.0f;
    a.angle = v;
    // For this light and the next, the check is that the constructor returns at all.
    std::unique_ptr<WaveLight> turned(Make(a));
    a.angle = 0.0f;
    a.lightPhase = v;
    a.wavePhase = v;
    a.curve = v;
    std::unique_ptr<WaveLight> shifted(Make(a));
    a.fall = v;
    a.rise = v;
    a.plateau = v;
    a.height = v;
    a.backDarkening = v;
    a.backSharpness = v;
    a.intensity = INT32_MAX;
    std::unique_ptr<WaveLight> wild(Make(a));
    EXPECT_EQ(wild->valid, 1);
  }
}

TEST(WaveLight, AHeaderWithoutMemoryMakesTheLightInvalid) {
  LightArgs a;
  // The height is needed here: without one the shade is null even when no allocation fails, and
  // each run would count as a failure.
  a.height = 40.0f;
  int32_t failures = 0, invalid = 0;
  for (int32_t k = 0; k < 12; ++k) {
    StMemoryFaults faults(k + 1, 1);  // after the light's own object
    std::unique_ptr<WaveLight> l(Make(a));
    const bool headers = l->frontLevels != nullptr && l->backLevels != nullptr && l->shade != nullptr;
    if (!headers) {
      EXPECT_EQ(l->valid, 0) << k;
      ++failures;
    }
    // Counted apart from failures, because a light can have its three headers and still be
    // invalid. Of the 12 runs, 3 lose a header and 2 a smoothing buffer; the other 7 must give a
    // valid light.
    if (!l->valid) ++invalid;
  }
  EXPECT_EQ(failures, 3);  // one for each header
  // The two smoothing buffers too: unsmoothed levels are not the light's.
  EXPECT_EQ(invalid, 5);
}
