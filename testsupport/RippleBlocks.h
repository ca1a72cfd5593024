// The ripple back end's parameter block filled by the ripple filter slot's
// own function from parameter values (the parameter table's defaults unless
// a test gives its own) and options.
#pragma once

#include <cstdint>

#include "DistortionFilters.h"
#include "FilterSlotSettings.h"
#include "Ripple.h"

struct RippleSettings : FilterSlotSettings<RippleSettings> {
  uint8_t twistScaling = 0;  // option 10003
  uint32_t Option10003() const { return twistScaling; }
};

inline RippleBackEndDataBlock MakeRippleBlock(const RippleSettings& s) { return FillRippleBlock(s, s.part, s.fps); }
