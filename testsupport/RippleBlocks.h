// The ripple back end's parameter block filled the way the ripple filter
// slot fills it: from parameter values (the parameter table's defaults
// unless a test gives its own) and options, for the filter's image.
#pragma once

#include <cstdint>

#include "FilterSlotSettings.h"
#include "Ripple.h"
#include "SafeConvert.h"

struct RippleSettings : FilterSlotSettings<RippleSettings> {
  uint8_t twistScaling = 0;  // option 10003
};

inline RippleBackEndDataBlock MakeRippleBlock(const RippleSettings& s) {
  RippleBackEndDataBlock b;
  b.centreX = s.Value(79);
  b.centreY = s.Value(80);
  b.wavelength = s.Value(73);
  b.amplitude = s.Value(71);
  b.twistAmplitude = s.Value(72);
  b.radius = s.Value(74);
  b.waveForm = s.waveForm;
  b.pinMode = s.pinMode;
  b.unusedOption = s.option10002;
  const float v = s.Value(76);
  b.aspect = v >= 0.0f ? 1.0f + 0.1f * v : 1.0f / (1.0f - 0.1f * v);
  b.phase = -s.Value(78) - float(s.part) * (s.Value(75) * 0.1f) * 360.0f / s.fps;
  b.angle = s.Value(77);
  b.twistScaling = s.twistScaling;
  b.units = s.units;
  b.chaos = s.Value(141) * 0.01f;
  b.chaosVariant = s.Value(140) * 0.1f;
  b.innerRadius = s.Value(198);
  b.softness = s.Value(199) * 0.01f;
  b.waveDistortion = s.Value(200) * 0.01f;
  b.lightPhaseOffset = -90.0f;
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
  b.pinAmount = 0.5f;
  b.amount = 256;
  return b;
}
