/*
 * Builds wave periods as 16.16 tables, mixes and reshapes them, and reads them at fractions of a
 * degree. WaveValue computes a form in floating point, FormTables keeps the converted results, and
 * the WaveTable members copy from there before they blend. Normalize and Distort rework whatever
 * the table holds, so it must be filled first. The shared sine is filled under a lock while
 * statics are initialized. The wrapping, arctangent and scaling helpers at the end keep no state
 * of their own.
 */
#include "Wavetables.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "FilterMath.h"
#include "SafeConvert.h"

WaveTable gSineWaveTable;

namespace {

const float kTwoPi = 6.2831855f;
const float kPi = 3.1415927f;
const float kInverse360 = 0.0027777778f;
const float kInverse45 = 1.0f / 45.0f;
const float kInverse90 = 1.0f / 90.0f;
const float kInverse180 = 1.0f / 180.0f;

// sin(k x d) for d in degrees, with the single-precision constants.
float Harmonic(int32_t k, float d) {
  return static_cast<float>(std::sin(static_cast<float>(k) * d * kTwoPi * kInverse360));
}

float FloatSqrt(float x) { return static_cast<float>(std::sqrt(x)); }

// The value of a wave form at d degrees (0 <= d < 360), 1.0 = full scale.
float WaveValue(int32_t form, float d) {
  switch (form & 255) {
    case kWaveTriangle:
      return d <= 180.0f ? (d - 90.0f) * kInverse90 : (270.0f - d) * kInverse90;
    case kWaveSquare:
      return d <= 180.0f ? 1.0f : -1.0f;
    case kWaveSawtooth:
      return (d - 180.0f) * kInverse180;
    case kWaveHalfCircles:
      // Two half circles of radius 90 (8100 = 90 x 90), centred on 90 and 270 degrees. Within the
      // stated range of d the root's argument stays at 0 or above; d = 90 gives 90 / 90 = 1.
      return d <= 180.0f ? FloatSqrt(8100.0f - (d - 90.0f) * (d - 90.0f)) * kInverse90
                         : -FloatSqrt(8100.0f - (d - 270.0f) * (d - 270.0f)) * kInverse90;
    case kWaveArc:
      // One half circle of radius 180, scaled to a height of 2 and lowered by 1: d = 0 gives -1, d
      // = 180 gives 1.
      return FloatSqrt(32400.0f - (d - 180.0f) * (d - 180.0f)) * kInverse90 - 1.0f;
    case kWaveInvertedHalfCircles:
      return d <= 180.0f ? 1.0f - FloatSqrt(8100.0f - (d - 90.0f) * (d - 90.0f)) * kInverse90
                         : FloatSqrt(8100.0f - (d - 270.0f) * (d - 270.0f)) * kInverse90 - 1.0f;
    case kWaveHalfPeriodSine:
      return 2.0f * static_cast<float>(std::sin(kPi * d * kInverse360)) - 1.0f;
    // In the harmonic sums the divisor is at least the sum of the weights, which holds the result
    // within -1..1.
    case 8:
      return (Harmonic(1, d) + 0.5f * Harmonic(2, d)) / 1.5f;
    case 9:
      return (Harmonic(1, d) + 0.25f * Harmonic(3, d)) / 1.25f;
    case 10:
      return (Harmonic(1, d) + 0.25f * Harmonic(2, d)) / 1.25f;
    case 11:
      return (Harmonic(1, d) + 0.25f * Harmonic(2, d) + 0.25f * Harmonic(3, d)) / 1.55f;
    case 12:
      return (Harmonic(1, d) + 0.125f * Harmonic(3, d) + 0.06f * Harmonic(5, d)) / 1.185f;
    case 13:
      return (Harmonic(1, d) + 0.5f * Harmonic(3, d)) / 1.5f;
    case 14:
      return (Harmonic(1, d) + 0.5f * Harmonic(2, d) + 0.5f * Harmonic(4, d)) / 2.0f;
    case 15:
      return (Harmonic(1, d) + Harmonic(2, d)) / 2.0f;
    case 16:
      return (Harmonic(2, d) + 0.5f * Harmonic(1, d)) / 1.5f;
    case 17:
      return (Harmonic(3, d) + 0.5f * Harmonic(1, d)) / 1.5f;
    case 18:
      return (Harmonic(1, d) + Harmonic(3, d)) / 2.0f;
    case 19:
      return (Harmonic(1, d) + 0.5f * Harmonic(2, d) + 0.5f * Harmonic(3, d)) / 2.0f;
    case 20:
      return (Harmonic(1, d) + 0.5f * Harmonic(3, d) + 0.5f * Harmonic(5, d)) / 2.0f;
    case 21:
      return (Harmonic(1, d) + 0.5f * Harmonic(3, d) + 0.5f * Harmonic(5, d) +
              0.5f * Harmonic(7, d)) /
             2.5f;
    // The ramps climb from -1 to 0 and then stay at 0 for the rest of the turn; this one gives
    // -0.5 at 90 degrees.
    case kWaveRampHalf:
      return d < 180.0f ? (d - 180.0f) * kInverse180 : 0.0f;
    case kWaveRampQuarter:
      return d < 90.0f ? (d - 90.0f) * kInverse90 : 0.0f;
    case kWaveRampEighth:
      return d < 45.0f ? (d - 45.0f) * kInverse45 : 0.0f;
    default:  // 0 and every form above 24
      return Harmonic(1, d);
  }
}

std::mutex sSineLock;

// Every form's table, made the first time any table is made (about half a
// millisecond, the sines dear under some runtimes) and copied after: a
// render call makes its wave's table each time.
struct FormTables {
  int32_t values[kWaveRampEighth + 1][362];

  FormTables() {
    for (int32_t form = 0; form <= kWaveRampEighth; ++form) {
      int32_t* v = values[form];
      for (int32_t i = 0; i < 362; ++i) {
        // The modulo makes entries 360 and 361 repeat 0 and 1, so interpolation can read past the
        // last degree.
        const float d = static_cast<float>(i % 360);
        v[i] = TruncToInt32(WaveValue(form, d) * 65536.0f);
      }
      v[360] = v[0];
    }
  }
};

// The table of a form: only its low 8 bits count, and every form above
// the ramps is the sine.
const int32_t* FormValues(WaveForm form) {
  // A function-local static is built on the first call, with other threads waiting for it, so the
  // start-up sine can use it whatever the order of statics elsewhere.
  static const FormTables tables;
  const int32_t key = form & 255;
  return tables.values[key <= kWaveRampEighth ? key : kWaveSine];
}

}  // namespace

void WaveTable::MakeWavetable(WaveForm form, bool force) {
  // The flag doesn't record which form was made: a filled table keeps its old form unless force is
  // set.
  if (made && !force) return;
  std::memcpy(value, FormValues(form), sizeof value);
  made = 1;
}

void WaveTable::MakeInterpWaveTable(WaveForm a, WaveForm b, float t) {
  WaveTable other;
  other.MakeWavetable(b, true);
  MakeInterpWaveTable(a, other, t);
}

void WaveTable::MakeInterpWaveTable(WaveForm a, const WaveTable& other, float t) {
  // The weight of other in 1/256 steps: t = 0.5 gives 32768 >> 8 = 128, an even mix.
  const int64_t w = TruncToInt32(65536.0f * t) >> 8;
  WaveTable first;
  first.MakeWavetable(a, true);
  for (int32_t i = 0; i < 362; ++i) {
    // other is read before value[i] is written, so other may be this same table.
    const int64_t mixed = (other.value[i] * w + first.value[i] * (256 - w)) >> 8;
    value[i] = static_cast<int32_t>(mixed);
  }
}

void WaveTable::MakeChaosWavetable(float chaos) {
  float q = chaos - 1.0f;
  // Written as a negation so that a NaN also becomes 0.
  if (!(q > 0.0f)) q = 0.0f;
  if (q > 13.0f) q = 13.0f;
  // Chaos 1..14 spans forms 8..21: 2.5 gives q = 1.5, k = 1, f = 0.5, halfway between forms 9 and
  // 10. At the cap of 13 f is 0, so high, by then a ramp, is not used.
  const int32_t k = static_cast<int32_t>(q);
  const float f = q - static_cast<float>(k);
  const WaveForm low = static_cast<WaveForm>(kWaveChaosFirst + k);
  const WaveForm high = static_cast<WaveForm>(kWaveChaosFirst + 1 + k);
  if (f < 0.001f) {
    MakeWavetable(low, true);
  } else if (f > 0.999f) {
    MakeWavetable(high, true);
  } else {
    MakeInterpWaveTable(low, high, f);
  }
}

void WaveTable::MakeChaosBlendWavetable(WaveForm form, float chaos, float blend) {
  // The negated test sends a NaN blend to the plain form.
  if (!(blend >= 0.001f)) {
    MakeWavetable(form, true);
  } else if (blend > 0.999f) {
    MakeChaosWavetable(chaos);
  } else {
    WaveTable chaosTable;
    chaosTable.MakeChaosWavetable(chaos);
    MakeInterpWaveTable(form, chaosTable, blend);
  }
}

void WaveTable::MakeMaxMin() {
  // Starting from 0 means max is never below 0 and min never above it, even when the values all
  // have one sign.
  max = 0;
  min = 0;
  for (int32_t i = 0; i < 362; ++i) {
    if (value[i] > max) max = value[i];
    if (value[i] < min) min = value[i];
  }
}

void WaveTable::Normalize() {
  MakeMaxMin();
  // The larger magnitude sets one factor for both signs, which keeps zero in place: extremes 32768
  // and -16384 become 65536 and -32768.
  const int32_t m = max > -min ? max : -min;
  if (m == 0) return;  // a flat table has no peak to scale
  const float s = static_cast<float>(m) / 65536.0f;
  if (s == 1.0f) return;
  const float factor = 1.0f / s;
  for (int32_t i = 0; i < 362; ++i) value[i] = TruncToInt32(static_cast<float>(value[i]) * factor);
}

void WaveTable::Distort(float amount) {
  if (amount == 0.0f || !(amount == amount)) return;
  // Negative amounts mix in the cube, which pulls middle values towards 0 and leaves 0 and full
  // scale alone: at -1, 0.5 becomes 0.125.
  if (amount < 0.0f) {
    const float a = -amount;
    for (int32_t i = 0; i < 362; ++i) {
      const float x = static_cast<float>(value[i]) / 65536.0f;
      value[i] = TruncToInt32(65536.0f * ((1.0f - a) * x + a * x * x * x));
    }
    return;
  }
  for (int32_t i = 0; i < 362; ++i) {
    const float e = static_cast<float>(value[i]);
    if (value[i] > 0) {
      // pushed moves the value towards full scale and grown limits the gain near 0, where the push
      // alone would make a jump. At amount 0.5, 16384 gives 40960 and 32768, so 32768 is kept;
      // 49152 gives 57344 and 98304, so 57344 is kept.
      const int32_t pushed = TruncToInt32(e * (1.0f - amount) + 65536.0f * amount);
      const int32_t grown = TruncToInt32(e * (1.0f + 2.0f * amount));
      value[i] = pushed < grown ? pushed : grown;
    } else if (value[i] < 0) {
      const int32_t pushed = TruncToInt32(e * (1.0f - amount) - 65536.0f * amount);
      const int32_t grown = TruncToInt32(e * (1.0f + 2.0f * amount));
      value[i] = pushed > grown ? pushed : grown;
    }
  }
}

int32_t WaveTable::At(int32_t angle256) const {
  const int32_t d = WrappedMod(angle256, kAngle256FullTurn);
  // i is at most 359, so i + 1 stays inside the table. Angle -128 wraps to 92032: i = 359 with
  // fraction 128, halfway between entries 359 and 360.
  const int32_t i = d >> 8;
  return value[i] + (value[i + 1] - value[i]) * (d & 255) / 256;
}

void MakeWavetable(WaveTable* table, WaveForm form, unsigned char force) {
  if (table == &gSineWaveTable) {
    // The shared table is read by render threads while others may ask for
    // it: fill it once, under the lock, and never again.
    std::lock_guard<std::mutex> lock(sSineLock);
    table->MakeWavetable(form, false);
    return;
  }
  table->MakeWavetable(form, force != 0);
}

namespace {
// Must stay below gSineWaveTable and sSineLock: statics of one source file are initialized in
// order of definition, and this constructor uses both.
struct BuildSineAtStartUp {
  BuildSineAtStartUp() { MakeWavetable(&gSineWaveTable, kWaveSine, 0); }
} sBuildSineAtStartUp;
}  // namespace

int32_t WrappedMod(int32_t v, int32_t m) {
  int32_t r = v % m;
  // The remainder takes the sign of v, so a negative one is lifted by m: -1 with m = 92160 gives
  // 92159.
  if (r < 0) r += m;
  return r;
}

float WrappedMod(float v, float m) {
  if (v < 0.0f) return m - std::fmod(-v, m) - 0.01f;
  return std::fmod(v, m);
}

int32_t FixedArcTan2Degrees(int32_t y, int32_t x) {
  const FixedArcTanLookupDegrees& t = gFixedArcTanDegrees;
  const int32_t ax = x < 0 ? -x : x;
  const int32_t ay = y < 0 ? -y : y;
  // Each branch looks up the smaller magnitude over the larger, keeping the ratio below 1 or at
  // it, then mirrors or shifts the angle into its octant. The + 1 keeps the divisor above 0 when
  // both coordinates are 0.
  if (y >= 0 && x >= 0) {
    if (x < y) return kFixed90Degrees - t.Lerp(Fix24Ratio(x, y));
    return t.Lerp(Fix24Ratio(y, x + 1));
  }
  if (y >= 0) {  // x < 0
    if (ax < y) return kFixed90Degrees + t.Lerp(Fix24Ratio(ax, y));
    return kFixed180Degrees - t.Lerp(Fix24Ratio(y, ax + 1));
  }
  if (x < 0) {  // y < 0
    if (ay <= ax) return t.Lerp(Fix24Ratio(ay, ax + 1)) - kFixed180Degrees;
    return kFixedMinus90Degrees - t.Lerp(Fix24Ratio(ax, ay));
  }
  // y < 0, x >= 0
  if (ay <= x) return -t.Lerp(Fix24Ratio(ay, x + 1));
  // For y = -10, x = 5 the ratio is 0.5, about 26.6 degrees, giving about -63.4.
  return kFixedMinus90Degrees + t.Lerp(Fix24Ratio(x, ay));
}

void Scale12BitPostive(int32_t& v, int32_t s) {
  if (v >= 0 && v < 1024) {
    v = static_cast<int32_t>((static_cast<int64_t>(v) * s) >> 12);
  } else if (v >= 1024 && v < 16384) {
    // Shifting by 4 before the product and 8 after still divides by 4096 but drops the low four
    // bits of v: 1039 with s = 2048 gives 64 x 2048 >> 8 = 512, not 519.
    v = static_cast<int32_t>((static_cast<int64_t>(v >> 4) * s) >> 8);
  } else {
    // Negative values and those from 16384 up go through single precision, so large products can
    // lose low bits.
    v = TruncToInt32(static_cast<float>(s) * static_cast<float>(v) * (1.0f / 4096.0f));
  }
}
