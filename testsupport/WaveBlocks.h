// The wave back end's parameter block filled the way the wave filter slot
// fills it: from parameter values (the parameter table's defaults unless a
// test gives its own) and options, for an image of W x H pixels.
#pragma once

#include <cstdint>

#include "FilterSlotSettings.h"
#include "SafeConvert.h"
#include "Wave.h"

struct WaveSettings : FilterSlotSettings<WaveSettings> {};

inline WaveBackEndDataBlock MakeWaveBlock(int32_t W, int32_t H, const WaveSettings& s) {
  WaveBackEndDataBlock b;
  const float w = float(W), h = float(H);
  b.wavelength = s.Value(83) * w;
  b.amplitude = s.Value(81) * w;
  b.crossAmplitude = s.Value(82) * w;
  b.direction = s.Value(84);
  b.waveForm = s.waveForm;
  b.pinMode = s.pinMode;
  b.unusedOption = s.option10002 == 2 ? 1 : s.option10002;
  b.phase = -s.Value(86) - float(s.part) * (s.Value(85) * 0.1f) * 360.0f / s.fps;
  b.units = s.units;
  b.chaos = s.Value(141) * 0.01f;
  b.chaosVariant = s.Value(142) * 0.1f;
  b.waveDistortion = s.Value(200) * 0.01f;
  b.lightPhaseOffset = 0.0f;
  b.lightIntensity = TruncToInt32(s.Value(236) * 2.56f);
  b.lightColour = s.colour;
  b.lightColour.alpha = 255;
  b.lightPlateau = 0.0f;
  b.lightFall = s.Value(238);
  b.lightRise = s.Value(238);
  b.lightAngle = s.Value(240);
  b.lightHeight = s.Value(241);
  b.lightApplyMode = ConvertLightApplyMode(LightApplyMode(s.lightMode));
  b.lightCurve = s.Value(239);
  b.lightBackSharpness = 200.0f;
  b.lightBackDarkening = 40.0f;
  b.decayStartX = s.Value(243) * w;
  b.decayStartY = s.Value(244) * h;
  b.decayEndX = s.Value(245) * w;
  b.decayEndY = s.Value(246) * h;
  b.decayEndLevel = s.Value(247) * 0.01f;
  b.pinAmount = 0.5f;
  b.amount = 256;
  return b;
}
