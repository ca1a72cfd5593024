// The wave back end's parameter block filled the way the wave filter slot
// fills it: from parameter values (the parameter table's defaults unless a
// test gives its own) and options, for an image of W x H pixels.
#pragma once

#include <cstdint>
#include <map>

#include "ParamDescription.h"
#include "PixelApplyModes.h"
#include "SafeConvert.h"
#include "Wave.h"

struct WaveSettings {
  std::map<uint32_t, float> values;  // parameter id -> value
  uint8_t waveForm = 0;              // option 10000
  uint8_t pinMode = 1;               // option 10001
  uint8_t option10002 = 0;
  uint8_t units = 1;                 // option 10004
  uint8_t lightMode = 8;             // option 10006
  Pix32 colour = Pix32::White;       // parameter 237
  int32_t part = 0;                  // the host's frame
  float fps = 29.97f;

  float Value(uint32_t id) const {
    auto it = values.find(id);
    return it != values.end() ? it->second : ParamDescription::Get()[id].mDefault.GetFloat();
  }
  WaveSettings& Set(uint32_t id, float v) {
    values[id] = v;
    return *this;
  }
};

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
