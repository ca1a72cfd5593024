#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "ChooserSupport.h"
#include "PixelChooser.h"
#include "ProcessMap.h"
#include "TestHost.h"
#include "UMemoryFaults.h"
#include "Wave.h"
#include "WaveSupport.h"
#include "Wavetables.h"

namespace {

const double kPi = 3.14159265358979;

// A block with one wave along `direction` and nothing else: no light, no
// decay, no pinning.
WaveBackEndDataBlock Plain(float amplitude, float cross, float wavelength, float direction) {
  WaveBackEndDataBlock b;
  b.amplitude = amplitude;
  b.crossAmplitude = cross;
  b.wavelength = wavelength;
  b.direction = direction;
  b.units = 1;
  b.decayEndLevel = 1.0f;
  b.pinAmount = 0.5f;
  b.lightFall = b.lightRise = 40.0f;
  b.lightBackSharpness = 200.0f;
  b.lightBackDarkening = 40.0f;
  return b;
}

struct Support {
  // failAt >= 0: the support's allocation number failAt is refused (failed
  // tells whether there was one), counted after the support's own object.
  Support(const WaveBackEndDataBlock& b, int32_t width, int32_t height, bool fields = false,
          PixelChooser** choosers = nullptr, int32_t count = 0, ProcessMap* map = nullptr,
          int32_t failAt = -1) {
    host.SetFieldRendering(fields);
    table.MakeWavetable(WaveForm(b.waveForm), true);
    table.Normalize();
    if (failAt >= 0) UMemoryFaults::FailAfter(failAt + 1, 1);
    s.reset(new FixedWaveSupport(&host, 1, b, &table, 180.0f / b.wavelength, width, height,
                                 choosers, count, map));
    if (failAt >= 0) {
      failed = UMemoryFaults::Pending() == 0;
      UMemoryFaults::Reset();
    }
    corners.resize(size_t(width) + 1);
    levels.resize(size_t(width) + 1);
  }
  // Corner row `row` and its levels.
  const std::vector<Fixed24Point>& Row(int32_t row) {
    s->WaveLineSource(row, corners.data(), levels.data());
    return corners;
  }
  TestHost host;
  WaveTable table;
  std::unique_ptr<FixedWaveSupport> s;
  std::vector<Fixed24Point> corners;
  std::vector<int32_t> levels;
  bool failed = false;
};

// A displacement scaled by 2048 / 4096 on its magnitude, in 4.12 steps: below
// 1024 whole, below 16384 without its low 4 bits.
int32_t Half(int32_t d) {
  const int32_t m = d < 0 ? -d : d;
  const int32_t h = m < 1024 ? (m * 2048) >> 12 : ((m >> 4) * 2048) >> 8;
  return d < 0 ? -h : h;
}

}  // namespace

TEST(WaveSupport, TablesCoverTheDiagonalAndTwoMore) {
  Support frame(Plain(10.0f, 0.0f, 50.0f, 0.0f), 720, 480);
  ASSERT_EQ(frame.s->valid, 1);
  EXPECT_EQ(frame.s->tableSize, 867);  // trunc(hypot(480, 720) + 2)
  for (Fixed24VariableLengthLookupTable* t :
       {frame.s->rowShiftAlong, frame.s->rowShiftAcross, frame.s->columnShiftAlong,
        frame.s->columnShiftAcross, frame.s->lightByDistance}) {
    EXPECT_EQ(t->count, 867);
    EXPECT_EQ(t->capacity, 869);
    EXPECT_EQ(t->made.load(), 1);
  }
  EXPECT_EQ(frame.s->corners, 721);
  // A field's rows count double: hypot(960, 720) = 1200.
  Support field(Plain(10.0f, 0.0f, 50.0f, 0.0f), 720, 480, true);
  EXPECT_EQ(field.s->fields, 1);
  EXPECT_EQ(field.s->tableSize, 1202);
}

TEST(WaveSupport, DirectionZeroMeasuresByColumnAndMovesAlongIt) {
  const float A = 20.0f, C = 7.0f, L = 30.0f;
  Support along(Plain(A, 0.0f, L, 0.0f), 100, 40);
  Support across(Plain(0.0f, C, L, 0.0f), 100, 40);
  for (int32_t j = 0; j <= 100; ++j) EXPECT_EQ(along.s->columnDistance[j], j * 256) << j;
  for (int32_t row : {0, 13, 40}) {
    const std::vector<Fixed24Point> a = along.Row(row);
    const std::vector<Fixed24Point> c = across.Row(row);
    for (int32_t j = 0; j <= 100; ++j) {
      const double wave = std::sin(j * (180.0 / L) * kPi / 180.0);
      EXPECT_EQ(a[size_t(j)].v, row * 256) << j;
      EXPECT_NEAR(a[size_t(j)].h - j * 256, 256.0 * A * wave, 2.0) << j;
      // Across the travel: the row coordinate, against the wave.
      EXPECT_NEAR(c[size_t(j)].v - row * 256, -256.0 * C * wave, 2.0) << j;
      EXPECT_EQ(c[size_t(j)].h, j * 256) << j;
    }
  }
}

TEST(WaveSupport, Direction180MeasuresFromTheRightEdge) {
  const float A = 20.0f, L = 30.0f;
  Support back(Plain(A, 0.0f, L, 180.0f), 100, 40);
  for (int32_t j = 0; j <= 100; ++j) EXPECT_EQ(back.s->columnDistance[j], (100 - j) * 256) << j;
  const std::vector<Fixed24Point> a = back.Row(5);
  for (int32_t j = 0; j <= 100; ++j) {
    const double wave = std::sin((100 - j) * (180.0 / L) * kPi / 180.0);
    EXPECT_EQ(a[size_t(j)].v, 5 * 256);
    EXPECT_NEAR(a[size_t(j)].h - j * 256, -256.0 * A * wave, 2.0) << j;
  }
  // Travelling up (270) measures rows from the bottom edge.
  Support up(Plain(A, 0.0f, L, 270.0f), 100, 40);
  for (int32_t row = 0; row <= 40; ++row) {
    const std::vector<Fixed24Point> u = up.Row(row);
    const double wave = std::sin((40 - row) * (180.0 / L) * kPi / 180.0);
    EXPECT_NEAR(u[7].v - row * 256, -256.0 * A * wave, 2.0) << row;
    EXPECT_EQ(u[7].h, 7 * 256);
  }
}

TEST(WaveSupport, AFieldMovesHalfAsFarAsItsFrame) {
  // Travelling down: a field's corner row r is the frame's corner row 2r,
  // halved.
  const WaveBackEndDataBlock b = Plain(9.0f, 3.0f, 17.0f, 90.0f);
  Support field(b, 60, 40, true);
  Support frame(b, 60, 80, false);
  ASSERT_EQ(field.s->tableSize, frame.s->tableSize);
  for (int32_t row = 0; row <= 40; ++row) {
    const std::vector<Fixed24Point> f = field.Row(row);
    const std::vector<Fixed24Point> g = frame.Row(2 * row);
    for (int32_t j = 0; j <= 60; ++j) {
      EXPECT_EQ(f[size_t(j)].v, g[size_t(j)].v >> 1) << row << " " << j;
      EXPECT_EQ(f[size_t(j)].h, g[size_t(j)].h) << row << " " << j;
    }
  }
}

TEST(WaveSupport, TheDecayRampFadesTheDisplacement) {
  WaveBackEndDataBlock b = Plain(12.0f, 5.0f, 23.0f, 30.0f);
  b.lightIntensity = 200;
  b.lightHeight = 0.0f;
  Support plain(b, 80, 30);
  // End level 1.0: no ramp, even with two points apart.
  b.decayStartX = 0.0f;
  b.decayEndX = 80.0f;
  Support off(b, 80, 30);
  EXPECT_EQ(off.s->decayOn, 0);
  // From full strength at column 0 to none at column 80.
  b.decayEndLevel = 0.0f;
  Support ramp(b, 80, 30);
  EXPECT_EQ(ramp.s->decayOn, 1);
  for (int32_t row : {0, 11, 30}) {
    const std::vector<Fixed24Point> p = plain.Row(row);
    const std::vector<int32_t> pl = plain.levels;
    const std::vector<Fixed24Point> o = off.Row(row);
    const std::vector<Fixed24Point> r = ramp.Row(row);
    for (int32_t j = 0; j <= 80; ++j) {
      EXPECT_EQ(o[size_t(j)].v, p[size_t(j)].v);
      EXPECT_EQ(o[size_t(j)].h, p[size_t(j)].h);
      const int32_t m = 256 - (256 * j) / 80;
      EXPECT_EQ(r[size_t(j)].v - row * 256, ((p[size_t(j)].v - row * 256) * m) >> 8) << j;
      EXPECT_EQ(r[size_t(j)].h - j * 256, ((p[size_t(j)].h - j * 256) * m) >> 8) << j;
      EXPECT_EQ(ramp.levels[size_t(j)], (pl[size_t(j)] * m) >> 8) << j;
    }
  }
}

TEST(WaveSupport, DecayPointsAtOnePlaceMakeAStep) {
  WaveBackEndDataBlock b = Plain(12.0f, 5.0f, 23.0f, 30.0f);
  Support plain(b, 50, 40);
  b.decayStartX = b.decayEndX = 10.0f;
  b.decayStartY = b.decayEndY = 20.0f;
  b.decayEndLevel = 0.0f;
  Support step(b, 50, 40);
  // Angle 270: the place is minus the row; rows from 20 down take the end level.
  EXPECT_EQ(step.s->decaySin, -1.0f);
  for (int32_t row = 0; row <= 40; ++row) {
    const std::vector<Fixed24Point> p = plain.Row(row);
    const std::vector<Fixed24Point> s = step.Row(row);
    for (int32_t j = 0; j <= 50; ++j) {
      if (row < 20) {
        EXPECT_EQ(s[size_t(j)].v, p[size_t(j)].v);
        EXPECT_EQ(s[size_t(j)].h, p[size_t(j)].h);
      } else {
        EXPECT_EQ(s[size_t(j)].v, row * 256) << row;
        EXPECT_EQ(s[size_t(j)].h, j * 256) << row;
      }
    }
  }
}

TEST(WaveSupport, PinnedRowsAndColumnsKeepTheirCorners) {
  WaveBackEndDataBlock b = Plain(6.0f, 4.0f, 9.0f, 20.0f);
  Support loose(b, 60, 40);
  b.pinMode = 10;  // top and bottom
  Support rows(b, 60, 40);
  b.pinMode = 9;  // left and right
  Support columns(b, 60, 40);
  for (int32_t j = 0; j <= 60; ++j) {
    EXPECT_EQ(rows.Row(0)[size_t(j)].v, 0);
    EXPECT_EQ(rows.Row(0)[size_t(j)].h, j * 256);
    EXPECT_EQ(rows.Row(40)[size_t(j)].v, 40 * 256);
    EXPECT_EQ(rows.Row(40)[size_t(j)].h, j * 256);
  }
  for (int32_t row = 0; row <= 40; ++row) {
    const std::vector<Fixed24Point> c = columns.Row(row);
    EXPECT_EQ(c[0].v, row * 256);
    EXPECT_EQ(c[0].h, 0);
    EXPECT_EQ(c[60].v, row * 256);
    EXPECT_EQ(c[60].h, 60 * 256);
  }
  // Away from the pinned edges the pinned wave is the loose one with the
  // factor 4095 / 4096 of a corner that is not pinned.
  const std::vector<Fixed24Point> l = loose.Row(20);
  const std::vector<Fixed24Point> m = rows.Row(20);
  int32_t moved = 0;
  for (int32_t j = 0; j <= 60; ++j) {
    EXPECT_EQ(m[size_t(j)].h - j * 256, (((l[size_t(j)].h - j * 256) >> 4) * 4095) >> 8) << j;
    if (l[size_t(j)].h != j * 256) ++moved;
  }
  EXPECT_GT(moved, 40);
}

TEST(WaveSupport, TheLightLevelFollowsTheDistanceAndTheShade) {
  WaveBackEndDataBlock b = Plain(0.0f, 0.0f, 20.0f, 0.0f);
  b.lightIntensity = 256;
  b.lightHeight = 0.0f;
  Support flat(b, 64, 48);
  EXPECT_EQ(flat.s->lit, 1);
  EXPECT_EQ(flat.s->distorts, 0);
  EXPECT_EQ(flat.s->shaded, 0);
  flat.Row(0);
  const std::vector<int32_t> first = flat.levels;
  int32_t bright = 0;
  for (int32_t row = 0; row <= 48; ++row) {
    const std::vector<Fixed24Point> c = flat.Row(row);
    for (int32_t j = 0; j <= 64; ++j) {
      EXPECT_EQ(c[size_t(j)].v, row * 256);
      EXPECT_EQ(c[size_t(j)].h, j * 256);
      EXPECT_EQ(flat.levels[size_t(j)], first[size_t(j)]);
    }
  }
  for (int32_t v : first) bright += v > 100;
  EXPECT_GT(bright, 5);
  // With height: the same levels scaled by the shade around the centre.
  b.lightHeight = 60.0f;
  Support shaded(b, 64, 48);
  EXPECT_EQ(shaded.s->shaded, 1);
  // Travelling along the rows, corner j lies at distance j: its unshaded
  // level is entry j of the support's own table; the shade only takes away,
  // and differently around the centre.
  const int32_t* unshaded = shaded.s->lightByDistance->values;
  int32_t darker = 0, differ = 0;
  shaded.Row(0);
  const std::vector<int32_t> top = shaded.levels;
  for (int32_t row = 0; row <= 48; row += 6) {
    shaded.Row(row);
    for (int32_t j = 0; j <= 64; ++j) {
      EXPECT_LE(shaded.levels[size_t(j)], unshaded[j]);
      darker += shaded.levels[size_t(j)] < unshaded[j];
      differ += shaded.levels[size_t(j)] != top[size_t(j)];
    }
  }
  EXPECT_GT(darker, 50);
  EXPECT_GT(differ, 50);
}

TEST(WaveSupport, AProcessMapTakesBackItsShareOfTheDisplacement) {
  const WaveBackEndDataBlock b = Plain(10.0f, 6.0f, 13.0f, 45.0f);
  ProcessMap map(30, 40, false, true);
  for (int32_t r = 0; r < 30; ++r)
    for (int32_t c = 0; c < 40; ++c) map.Row(r)[c] = r < 10 ? 0 : r < 20 ? 2048 : 4096;
  Support plain(b, 40, 30);
  Support mapped(b, 40, 30, false, nullptr, 0, &map);
  for (int32_t row = 0; row <= 30; ++row) {
    const std::vector<Fixed24Point> p = plain.Row(row);
    const std::vector<Fixed24Point> m = mapped.Row(row);
    for (int32_t j = 0; j <= 40; ++j) {
      const int32_t dv = p[size_t(j)].v - row * 256, dh = p[size_t(j)].h - j * 256;
      // The last corner row takes the last map row.
      const int32_t band = row < 10 ? 0 : row < 20 ? 1 : 2;
      const int32_t ev = band == 0 ? dv : band == 1 ? Half(dv) : 0;
      const int32_t eh = band == 0 ? dh : band == 1 ? Half(dh) : 0;
      EXPECT_EQ(m[size_t(j)].v - row * 256, ev) << row << " " << j;
      EXPECT_EQ(m[size_t(j)].h - j * 256, eh) << row << " " << j;
    }
  }
}

TEST(WaveSupport, ChooserWeightsFadeCornersAndLevels) {
  WaveBackEndDataBlock b = Plain(10.0f, 6.0f, 13.0f, 45.0f);
  b.lightIntensity = 256;
  PixWorld image(Box(40, 30));
  image.Fill(image.Box(), Pix32::White);
  PixelChooser none(0, Settings(99, 0, 0), image);
  PixelChooser all(0, Settings(0, 0, 0), image);
  PixelChooser* list[2] = {&all, &none};
  Support plain(b, 40, 30);
  Support chosen(b, 40, 30, false, list, 2);
  ASSERT_EQ(chosen.s->valid, 1);
  EXPECT_EQ(chosen.s->chooserMaps, 1);
  EXPECT_EQ(chosen.s->chooserWeights[0], nullptr);  // every pixel: no map
  for (int32_t row = 0; row <= 30; row += 5) {
    plain.Row(row);
    const std::vector<Fixed24Point> c = chosen.Row(row);
    for (int32_t j = 0; j <= 40; ++j) {
      EXPECT_EQ(c[size_t(j)].v, row * 256);
      EXPECT_EQ(c[size_t(j)].h, j * 256);
    }
    for (int32_t j = 0; j < 40; ++j) EXPECT_EQ(chosen.levels[size_t(j)], 0);
    // The weights scale the first W levels only.
    EXPECT_EQ(chosen.levels[40], plain.levels[40]);
  }
  // A chooser of another image's size cannot weigh these corners.
  PixWorld other(Box(41, 30));
  PixelChooser wrong(0, Settings(99, 0, 0), other);
  PixelChooser* bad[1] = {&wrong};
  Support refused(b, 40, 30, false, bad, 1);
  EXPECT_EQ(refused.s->valid, 0);
  EXPECT_EQ(refused.s->outOfMemory, 0);  // its settings, not its memory
}

TEST(WaveSupport, WithoutMemoryItIsNotValid) {
  WaveBackEndDataBlock b = Plain(10.0f, 6.0f, 13.0f, 45.0f);
  b.lightIntensity = 100;
  b.lightHeight = 30.0f;
  b.pinMode = 1;
  PixWorld image(Box(40, 30));
  image.Fill(image.Box(), Pix32::White);
  PixelChooser none(0, Settings(99, 0, 0), image);
  PixelChooser* list[1] = {&none};
  Support whole(b, 40, 30, false, list, 1);
  ASSERT_EQ(whole.s->valid, 1);
  EXPECT_EQ(whole.s->outOfMemory, 0);
  std::vector<Fixed24Point> reference = whole.Row(7);
  int32_t refused = 0;
  for (int32_t k = 0; k < 60; ++k) {
    Support s(b, 40, 30, false, list, 1, nullptr, k);
    if (!s.failed) break;
    // A refused smoothing only changes the light; anything else the support
    // needs makes it not valid.
    EXPECT_EQ(s.s->outOfMemory, s.s->valid == 0 ? 1 : 0) << k;
    if (s.s->valid == 0) {
      ++refused;
    } else {
      const std::vector<Fixed24Point> c = s.Row(7);
      for (size_t j = 0; j < c.size(); ++j) EXPECT_EQ(c[j].v, reference[j].v) << k;
    }
  }
  EXPECT_GE(refused, 12);
}

TEST(WaveSupport, AFarDirectionKeepsItsQuarterTurn) {
  // 1e30 + 90 is 1e30 in a float: the cosine is read a quarter turn on from
  // the direction brought into one turn.
  for (float direction : {1e30f, -1e30f, 3.6e7f, 32001.0f}) {
    Support s(Plain(5.0f, 2.0f, 11.0f, direction), 23, 17);
    ASSERT_EQ(s.s->valid, 1);
    const float sum = s.s->directionSin * s.s->directionSin + s.s->directionCos * s.s->directionCos;
    EXPECT_NEAR(sum, 1.0f, 1e-3f) << direction;
  }
}

TEST(WaveSupport, HostileBlocksComputeEveryCornerAlike) {
  const float wild[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 4e9f, -3e7f, 0.0f};
  uint32_t seed = 99;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int32_t made = 0;
  for (int32_t n = 0; n < 300; ++n) {
    WaveBackEndDataBlock b = Plain(5.0f, 2.0f, 11.0f, 33.0f);
    float* fields[] = {&b.amplitude, &b.crossAmplitude, &b.wavelength, &b.direction, &b.phase,
                       &b.lightAngle, &b.lightHeight, &b.decayStartX, &b.decayStartY,
                       &b.decayEndX, &b.decayEndY, &b.decayEndLevel, &b.pinAmount,
                       &b.lightCurve, &b.lightFall, &b.lightPlateau};
    for (int32_t k = 0; k < 3; ++k) *fields[next() % 16] = wild[next() % 8];
    b.lightIntensity = int32_t(next() % 3 == 0 ? 0x7FFFFFFF : next() % 300);
    b.pinMode = uint8_t(next() % 12);
    if (!(b.wavelength >= 1.0f)) b.wavelength = 1.0f;  // as Wave makes it
    const bool field = next() % 2 == 0;
    Support s(b, 23, 17, field);
    Support again(b, 23, 17, field);
    ASSERT_EQ(s.s->valid, again.s->valid);
    if (!s.s->valid) continue;
    ++made;
    // Whatever the values, every corner is computed, the same each time.
    for (int32_t row = 0; row <= 17; ++row) {
      const std::vector<Fixed24Point> c = s.Row(row);
      const std::vector<Fixed24Point> d = again.Row(row);
      for (size_t j = 0; j < c.size(); ++j) {
        ASSERT_EQ(c[j].v, d[j].v) << n << " " << row << " " << j;
        ASSERT_EQ(c[j].h, d[j].h) << n;
        ASSERT_EQ(s.levels[j], again.levels[j]) << n;
      }
    }
  }
  EXPECT_GT(made, 250);
}

namespace {

// A lit, shaded wave on an image of its own.
struct ShadeCase {
  int32_t width, height;
  float lightAngle, lightHeight, direction;
  bool fields, decay;
  uint8_t pin;
};

WaveBackEndDataBlock ShadedBlock(const ShadeCase& c) {
  WaveBackEndDataBlock b = Plain(3.0f, 1.5f, 9.0f, c.direction);
  b.lightIntensity = 200;
  b.lightAngle = c.lightAngle;
  b.lightHeight = c.lightHeight;
  b.pinMode = c.pin;
  if (c.decay) {
    b.decayStartX = 0.1f;
    b.decayEndX = 0.9f;
    b.decayEndLevel = 0.2f;
  }
  return b;
}

// Both supports' corner rows and levels, row by row in the given order;
// `litCorners`, when given, counts the corners with a light level.
void ExpectSameRows(Support& fast, Support& plain, int32_t width, int32_t height, bool upwards,
                    int64_t* litCorners = nullptr) {
  for (int32_t n = 0; n <= height; ++n) {
    const int32_t row = upwards ? height - n : n;
    fast.Row(row);
    plain.Row(row);
    for (int32_t j = 0; j <= width; ++j) {
      ASSERT_EQ(fast.levels[size_t(j)], plain.levels[size_t(j)]) << row << " " << j;
      ASSERT_EQ(fast.corners[size_t(j)].v, plain.corners[size_t(j)].v) << row << " " << j;
      ASSERT_EQ(fast.corners[size_t(j)].h, plain.corners[size_t(j)].h) << row << " " << j;
      if (litCorners != nullptr) *litCorners += plain.levels[size_t(j)] != 0;
    }
  }
}

}  // namespace

TEST(WaveSupport, MirroredShadingIsEveryCornerShadedAlone) {
  // The shade reference lies on the image's middle column: mirrored pairs
  // of corners share one arc tangent. Even and odd widths (an odd one has a
  // last column without a mirror), fields, the decay ramp, pinning, lights
  // from every side and heights above and below the image.
  const ShadeCase cases[] = {
      {64, 48, 0.0f, 25.0f, 0.0f, false, false, 0},    {64, 48, 90.0f, 60.0f, 30.0f, false, false, 1},
      {23, 17, 200.0f, 10.0f, 120.0f, true, false, 0}, {23, 17, -75.0f, -40.0f, 250.0f, false, true, 4},
      {40, 30, 135.0f, 100.0f, 45.0f, true, true, 1},  {41, 9, 300.0f, 3.0f, 90.0f, false, false, 9},
      {2, 3, 180.0f, 50.0f, 10.0f, false, false, 0},   {1, 1, 45.0f, 50.0f, 0.0f, false, false, 0},
  };
  int64_t shadedCorners = 0;
  for (const ShadeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", light " << c.lightAngle
                                    << " at " << c.lightHeight);
    const WaveBackEndDataBlock b = ShadedBlock(c);
    Support fast(b, c.width, c.height, c.fields);
    Support plain(b, c.width, c.height, c.fields);
    ASSERT_TRUE(fast.s->valid);
    ASSERT_EQ(fast.s->shaded, 1);
    ASSERT_EQ(fast.s->mirrorShade, 1);
    plain.s->mirrorShade = 0;
    ExpectSameRows(fast, plain, c.width, c.height, false, &shadedCorners);
    if (testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(shadedCorners, 3000);  // most of the 4200 corners are lit
}

TEST(WaveSupport, ColumnsMadeOnceAreEveryCornerFromTheTables) {
  // A wave along the rows (0 or 180 degrees) with no ramp down the columns
  // moves every corner row alike: each column is made once. Lit and shaded,
  // pinned, with a ramp along the rows, fields, a process map; the other
  // directions and a ramp down the columns make every corner.
  struct Case {
    float direction;
    bool lit, fields;
    uint8_t pin;
    int32_t decay;  // 0 none, 1 along the rows, 2 down the columns
    bool map;
    uint8_t same;   // sameRows expected
  } cases[] = {
      {0.0f, true, false, 0, 0, false, 1},   {180.0f, true, false, 9, 0, false, 1},
      {0.0f, false, false, 1, 1, false, 1},  {180.0f, true, true, 4, 1, true, 1},
      {-360.0f, true, false, 10, 0, true, 1}, {0.0f, true, false, 0, 2, false, 0},
      {90.0f, true, false, 1, 0, false, 0},  {30.0f, true, true, 0, 1, false, 0},
  };
  ProcessMap map(30, 41, false, true);
  for (int32_t r = 0; r < 30; ++r)
    for (int32_t c = 0; c < 41; ++c) map.Row(r)[c] = (r * 97 + c * 131) % 4097;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "direction " << c.direction << " decay " << c.decay);
    WaveBackEndDataBlock b = Plain(3.5f, 1.25f, 7.0f, c.direction);
    if (c.lit) {
      b.lightIntensity = 180;
      b.lightHeight = 30.0f;
      b.lightAngle = 60.0f;
    }
    b.pinMode = c.pin;
    if (c.decay != 0) {
      b.decayStartX = 5.0f;
      b.decayEndX = 30.0f;
      b.decayStartY = c.decay == 2 ? 0.0f : 12.0f;
      b.decayEndY = 12.0f;
      b.decayEndLevel = -0.5f;
    }
    Support fast(b, 41, 30, c.fields, nullptr, 0, c.map ? &map : nullptr);
    Support plain(b, 41, 30, c.fields, nullptr, 0, c.map ? &map : nullptr);
    ASSERT_EQ(fast.s->valid, 1);
    ASSERT_EQ(fast.s->sameRows, c.same);
    ASSERT_EQ(fast.s->columnsOnce, 1);
    plain.s->columnsOnce = 0;
    ExpectSameRows(fast, plain, 41, 30, false);
  }
  // Travelling along the rows the rows are alike: corner row 17 is corner
  // row 3 moved down 14 rows, with the same levels.
  WaveBackEndDataBlock b = Plain(3.5f, 1.25f, 7.0f, 0.0f);
  b.lightIntensity = 180;
  Support s(b, 41, 30);
  const std::vector<Fixed24Point> r3 = s.Row(3);
  const std::vector<int32_t> l3 = s.levels;
  const std::vector<Fixed24Point> r17 = s.Row(17);
  for (size_t j = 0; j <= 41; ++j) {
    EXPECT_EQ(r17[j].v, r3[j].v + 14 * 256) << j;
    EXPECT_EQ(r17[j].h, r3[j].h) << j;
    EXPECT_EQ(s.levels[j], l3[j]) << j;
  }
}

TEST(WaveSupport, MirroredRowsShareTheirArcTangents) {
  // The shade reference lies on the middle row: rows at opposite offsets
  // from it share their arc tangents, whichever of the two is made first.
  // Even and odd heights and widths (down to 1), fields, the decay ramp,
  // pinning, several directions, lights from every side and heights above
  // and below the image; compared with every row shaded alone, every
  // corner alone and every corner from the tables.
  const ShadeCase cases[] = {
      {64, 48, 0.0f, 25.0f, 0.0f, false, false, 0},    {64, 47, 90.0f, 60.0f, 30.0f, false, false, 1},
      {23, 17, 200.0f, 10.0f, 120.0f, true, false, 0}, {23, 18, -75.0f, -40.0f, 250.0f, false, true, 4},
      {40, 30, 135.0f, 100.0f, 45.0f, true, true, 1},  {41, 9, 300.0f, 3.0f, 180.0f, false, false, 9},
      {2, 3, 180.0f, 50.0f, 10.0f, false, false, 0},   {1, 1, 45.0f, 50.0f, 0.0f, false, false, 0},
      {5, 2, 10.0f, 20.0f, 0.0f, true, false, 10},
      // Offsets beyond 1024 pixels (the ratios' last form), and light
      // angles of many turns.
      {2101, 4, 25000.0f, 30.0f, 0.0f, false, false, 0},
      {3, 4200, -29999.5f, 30.0f, 90.0f, false, false, 1},
      {7, 2300, 123.0f, 70.0f, 0.0f, true, false, 0},
  };
  for (const ShadeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", light " << c.lightAngle
                                    << " at " << c.lightHeight);
    const WaveBackEndDataBlock b = ShadedBlock(c);
    for (bool upwards : {false, true}) {
      Support fast(b, c.width, c.height, c.fields);
      Support plain(b, c.width, c.height, c.fields);
      ASSERT_TRUE(fast.s->valid);
      fast.s->ShareMirroredRows();
      ASSERT_EQ(fast.s->SharesRows(), c.height >= 2);
      plain.s->mirrorShade = 0;
      plain.s->columnsOnce = 0;
      plain.s->ShareMirroredRows();  // refused: every corner is shaded alone
      ASSERT_FALSE(plain.s->SharesRows());
      ExpectSameRows(fast, plain, c.width, c.height, upwards);
      // Once the table is filled every row reads it: the same again.
      ExpectSameRows(fast, plain, c.width, c.height, !upwards);
    }
  }
  // Unshaded or told not to: no table.
  WaveBackEndDataBlock flat = Plain(3.0f, 1.5f, 9.0f, 0.0f);
  flat.lightIntensity = 200;
  Support unshaded(flat, 20, 10);
  unshaded.s->ShareMirroredRows();
  EXPECT_FALSE(unshaded.s->SharesRows());
  flat.lightHeight = 20.0f;
  Support told(flat, 20, 10);
  told.s->mirrorRows = 0;
  told.s->ShareMirroredRows();
  EXPECT_FALSE(told.s->SharesRows());
  // Without memory for the table every row works alone.
  Support refused(flat, 20, 10);
  Support plain(flat, 20, 10);
  plain.s->mirrorShade = 0;
  for (int32_t k = 0; k < 2; ++k) {
    UMemoryFaults::FailAfter(k, 1);
    refused.s->ShareMirroredRows();
    const bool failed = UMemoryFaults::Pending() == 0;
    UMemoryFaults::Reset();
    EXPECT_TRUE(failed) << k;
    EXPECT_FALSE(refused.s->SharesRows()) << k;
    ExpectSameRows(refused, plain, 20, 10, false);
  }
}

TEST(WaveSupport, HostileBlocksShadeTheSameSharedAndAlone) {
  // Whatever the values, the columns made once and the shared, mirrored
  // shading give every corner and level of the plain path.
  const float wild[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 4e9f, -3e7f, 0.0f, 29999.0f};
  uint32_t seed = 1234;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int32_t shared = 0;
  for (int32_t n = 0; n < 300; ++n) {
    WaveBackEndDataBlock b = Plain(5.0f, 2.0f, 11.0f, next() % 2 == 0 ? 0.0f : 180.0f);
    b.lightIntensity = int32_t(next() % 3 == 0 ? 0x7FFFFFFF : 1 + next() % 300);
    b.lightHeight = float(int32_t(next() % 200) - 100);
    b.lightAngle = float(int32_t(next() % 720) - 360);
    float* fields[] = {&b.amplitude, &b.crossAmplitude, &b.wavelength, &b.phase,
                       &b.lightAngle, &b.lightHeight, &b.decayStartX, &b.decayEndX,
                       &b.decayEndLevel, &b.pinAmount, &b.lightCurve, &b.lightFall,
                       &b.lightPlateau, &b.lightBackSharpness, &b.lightBackDarkening};
    for (int32_t k = 0; k < 2; ++k) *fields[next() % 15] = wild[next() % 9];
    b.pinMode = uint8_t(next() % 12);
    if (!(b.wavelength >= 1.0f)) b.wavelength = 1.0f;  // as Wave makes it
    const bool field = next() % 2 == 0;
    const int32_t width = 17 + int32_t(next() % 6), height = 11 + int32_t(next() % 4);
    Support fast(b, width, height, field);
    Support plain(b, width, height, field);
    ASSERT_EQ(fast.s->valid, plain.s->valid);
    if (!fast.s->valid) continue;
    fast.s->ShareMirroredRows();
    shared += fast.s->SharesRows() ? 1 : 0;
    plain.s->mirrorShade = 0;
    plain.s->columnsOnce = 0;
    SCOPED_TRACE(n);
    ExpectSameRows(fast, plain, width, height, next() % 2 == 0);
  }
  EXPECT_GT(shared, 100);
}
