// How a light falls on a waved surface, tabulated once per render.
//
// Two level tables over the wave's phase, one entry per whole degree: the
// front levels and the back levels, shifted against each other by the
// light's height. Each follows a profile that is 0 outside a ramp, rises to
// the intensity, holds it over a plateau around 180 degrees and falls again;
// the curve bends the ramps. Both are smoothed around the circle. When the
// light has a height there is also a shade table over the direction around
// a reference point (16.16 factors, 65536 = 1.0) and a flag per degree that
// tells the lit side from the back.
//
// Every table holds 362 entries: 0..359 for the degrees, 360 and 361 copies
// of entry 0, so a 24.8 angle k in [0, 360 x 256) reads t[k >> 8] and the
// next entry. The tables are read through lookup-table headers that the
// light owns; a header that could not be had is null and valid is 0.
//
// Threads: built on the calling thread, then only read, by any number of
// line jobs at once.
#pragma once

#include <cstdint>

#include "FilterMath.h"
#include "Wavetables.h"

class WaveLight {
 public:
  // intensity: the peak level (0..256 in practice); lightPhase: where the
  // profile sits on the wave, degrees; plateau, fall, rise: percentages of
  // 360 degrees; lightAngle: degrees; height, backDarkening: percentages;
  // curve: -100..100; backSharpness: how much faster the back shade falls;
  // wave: the wave table, read only here; wavePhase: the wave's phase in
  // degrees; smoothing: the SmoothArray amount of the level tables.
  WaveLight(int32_t intensity, float lightPhase, float plateau, float fall, float rise,
            float lightAngle, float height, float curve, float backSharpness,
            float backDarkening, const WaveTable* wave, float wavePhase, float smoothing);
  virtual ~WaveLight();
  WaveLight(const WaveLight&) = delete;
  WaveLight& operator=(const WaveLight&) = delete;

  // Frees the three headers.
  void CleanUp();

  // The level of the unsmoothed profile at z degrees (any value; brought
  // into 0..360 first).
  int32_t Profile(float z) const;

  int32_t intensity;
  float frontPhase;  // lightPhase + 90 s
  float backPhase;   // lightPhase - 90 s
  float plateauWidth;
  float plateauStart;
  float plateauEnd;
  float fallWidth;
  float riseWidth;
  float rampStart;
  float rampEnd;
  uint8_t hasShade;             // height != 0
  Fixed24LookupTable* shade;    // over shadeValues; null without a shade
  int32_t shadeValues[362];
  uint8_t frontSide[361];       // 1 where the degree lies on the lit side
  float linearFactor;           // 1 + curve / 100
  float curveFactor;            // -curve / 100
  Fixed24LookupTable* frontLevels;  // over frontValues
  Fixed24LookupTable* backLevels;   // over backValues
  int32_t frontValues[362];
  int32_t backValues[362];
  uint8_t valid;  // every header and smoothing buffer that the light needs was had

 private:
  void MakeShade(float s, float lightAngle, float height, float backSharpness,
                 float backDarkening);
  // False when a smoothing buffer could not be had.
  bool MakeLevels(const WaveTable* wave, float wavePhase, float smoothing);
};
