// The wave back end's parameter block filled by the wave filter slot's own
// function from parameter values (the parameter table's defaults unless a
// test gives its own) and options, for an image of W x H pixels.
#pragma once

#include <cstdint>

#include "DistortionFilters.h"
#include "FilterSlotSettings.h"
#include "Wave.h"

struct WaveSettings : FilterSlotSettings<WaveSettings> {
  uint32_t Option10003() const { return 0; }
};

inline WaveBackEndDataBlock MakeWaveBlock(int32_t W, int32_t H, const WaveSettings& s) {
  return FillWaveBlock(s, W, H, s.part, s.fps);
}
