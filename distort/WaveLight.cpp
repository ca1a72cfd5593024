/*
 * Builds the light's lookup tables for one render. The constructor turns percentages into angles
 * and ramp edges, fills the shade table if the light has a height, then derives the front and back
 * levels by passing each degree of the wave through Profile. The ramp fields must therefore be set
 * before MakeLevels runs. The lookup headers point into the object's own arrays, so they are of
 * use only while the object lives.
 */
#include "WaveLight.h"

#include <cmath>
#include <new>

#include "SafeConvert.h"
#include "WaveGeometry.h"

namespace {

const float kRadiansToDegrees = 57.2957763671875f;

// An angle in degrees brought into [0, 360); a negative one lands just
// below 360 when it is a whole number of turns.
float IntoTurn(float z) {
  return z >= 0.0f ? std::fmod(z, 360.0f) : 360.0f - std::fmod(-z, 360.0f) - 0.01f;
}

// The constructor calls this after the arrays are filled, so the header can be marked as made at
// once.
Fixed24LookupTable* NewHeader(int32_t* values) {
  Fixed24LookupTable* t = new (std::nothrow) Fixed24LookupTable(360, 0, values);
  if (t != nullptr) t->made.store(1);
  return t;
}

}  // namespace

WaveLight::WaveLight(int32_t inIntensity, float lightPhase, float plateau, float fall, float rise,
                     float lightAngle, float height, float curve, float backSharpness,
                     float backDarkening, const WaveTable* wave, float wavePhase, float smoothing)
    : intensity(inIntensity),
      hasShade(0),
      shade(nullptr),
      shadeValues(),
      frontSide(),
      frontLevels(nullptr),
      backLevels(nullptr),
      frontValues(),
      backValues(),
      valid(0) {
  const float t = height * 0.01f;
  // Eases the height in and out: 50 gives s = 0.5 and phases 45 degrees either side of lightPhase,
  // 100 gives s = 1 and phases 180 degrees apart.
  const float s = 3.0f * t * t - 2.0f * t * t * t;
  frontPhase = lightPhase + 90.0f * s;
  backPhase = lightPhase - 90.0f * s;
  // One percent is 3.6 degrees. Plateau 20 with fall and rise 10 holds full level from 144 to 216,
  // with the ramps reaching out to 108 and 252.
  plateauWidth = plateau * 3.6f;
  plateauStart = 180.0f - plateauWidth * 0.5f;
  plateauEnd = plateauWidth * 0.5f + 180.0f;
  fallWidth = fall * 3.6f;
  riseWidth = rise * 3.6f;
  rampStart = plateauStart - riseWidth;
  rampEnd = fallWidth + plateauEnd;
  // The two factors add up to 1, so a bent ramp still ends at full level. Curve 50 gives -0.5 and
  // 1.5, lifting the middle of a ramp from 0.5 to 0.625.
  curveFactor = -curve * 0.01f;
  linearFactor = 1.0f - curveFactor;
  hasShade = height != 0.0f ? 1 : 0;

  if (hasShade) MakeShade(s, lightAngle, height, backSharpness, backDarkening);
  const bool smoothed = MakeLevels(wave, wavePhase, smoothing);

  frontLevels = NewHeader(frontValues);
  backLevels = NewHeader(backValues);
  if (hasShade) shade = NewHeader(shadeValues);
  valid = smoothed && frontLevels != nullptr && backLevels != nullptr &&
          (!hasShade || shade != nullptr);
}

WaveLight::~WaveLight() { CleanUp(); }

// Only the headers are freed, as the values are member arrays; the cleared pointers make a second
// call harmless.
void WaveLight::CleanUp() {
  delete shade;
  delete frontLevels;
  delete backLevels;
  shade = nullptr;
  frontLevels = nullptr;
  backLevels = nullptr;
}

void WaveLight::MakeShade(float s, float lightAngle, float height, float backSharpness,
                          float backDarkening) {
  const float frontExponent = height * 0.1f;
  const float backExponent = (backSharpness * s * 0.02f + 1.0f) * frontExponent;
  float k = 1.0f;
  if (backDarkening != 100.0f) {
    const float darkening = backDarkening * 0.01f > 0.0f ? backDarkening * 0.01f : 0.0f;
    // Height 10 and darkening 50 keep 0.8; with s = 0.028 the back side is scaled by about 0.78.
    const float kept = 1.0f - 0.04f * height * darkening;
    k = (kept > 0.0f ? kept : 0.0f) * (1.0f - s);
  }
  if (!(k < 1.0f)) k = 1.0f;
  // A light angle of very many turns is taken as its place in one turn,
  // so that bringing it into -180..180 ends.
  float base = lightAngle;
  if (!std::isfinite(base)) base = 0.0f;
  if (std::fabs(base) > 36000.0f) base = std::fmod(base, 360.0f);
  for (int32_t i = 0; i < 360; ++i) {
    float x = float(i) + base;
    while (x < -180.0f) x += 360.0f;
    while (x > 180.0f) x -= 360.0f;
    const float r = x * 0.017453292f;
    const float c1 = std::cos(r);
    // Scaled to peak at 1 for both 0 and 180 degrees and to stay near 0.024 at 90, never 0. Since
    // both sides peak alike, the sign of c1 has to tell front from back.
    const float c2 = (std::cos(2.0f * r) + 1.05f) * 0.48780487804878053f;
    float value;
    if (c1 > 0.0f) {
      value = std::pow(c2, frontExponent);
      frontSide[i] = 1;
    } else {
      value = std::pow(std::fabs(c2), backExponent) * k;
      frontSide[i] = 0;
    }
    shadeValues[i] = TruncToInt32(65536.0f * value);
  }
  shadeValues[360] = shadeValues[0];
  shadeValues[361] = shadeValues[0];
  frontSide[360] = frontSide[0];
}

int32_t WaveLight::Profile(float z) const {
  if (intensity == 0) return 0;
  z = IntoTurn(z);
  float q;
  // The inclusive tests also guard the divisions: with a rise or fall of width 0 no angle gets as
  // far as its ramp. A ramp reaching past 0 or 360 is cut there, not wrapped round.
  if (z >= rampEnd || z <= rampStart) {
    return 0;
  } else if (z < plateauStart) {
    q = (z - rampStart) / riseWidth;
  } else if (z <= plateauEnd) {
    return intensity;
  } else {
    q = (rampEnd - z) / fallWidth;
  }
  float bent = linearFactor * q + curveFactor * q * q;
  if (!(bent >= 0.0f)) bent = 0.0f;  // NaN too
  if (bent > 1.0f) bent = 1.0f;
  return TruncToInt32(float(intensity) * bent);
}

// Treats any wave form as a sine by finding the phase at which a sine has the same value and slope
// direction. For a true sine this gives back about i itself: at 180 the value 0 is falling, so g
// is 90 + 90.
bool WaveLight::MakeLevels(const WaveTable* wave, float wavePhase, float smoothing) {
  for (int32_t i = 0; i < 360; ++i) {
    float w1 = Waveform(float(i) + wavePhase, wave);
    const float w2 = Waveform(float(i) - 0.1f + wavePhase, wave);
    // The phase at which a sine takes the value w1 on the same slope.
    const bool rising = w1 > w2;
    // acos needs -1 to 1. The slope is compared before this clamp, so values beyond the range keep
    // their direction.
    if (w1 > 1.0f) w1 = 1.0f;
    if (w1 < -1.0f) w1 = -1.0f;
    float g = std::acos(w1) * kRadiansToDegrees;
    if (rising) g = -g;
    g = g - wavePhase + 90.0f;
    frontValues[i] = Profile(g + frontPhase);
    backValues[i] = Profile(g + backPhase);
  }
  frontValues[360] = frontValues[361] = frontValues[0];
  backValues[360] = backValues[361] = backValues[0];
  const bool front = SmoothArray(frontValues, smoothing, 360, true);
  // SmoothArray stands before the && so that the back levels are smoothed even when the front
  // failed.
  return SmoothArray(backValues, smoothing, 360, true) && front;
}
