// The shape track: the track that draws something through its shape. What
// the effect context uses of it.
#pragma once

#include "BaseTrack.h"

class EffectTrack : public BaseTrack {
 public:
  // New shape and 3D container tracks are named from 1 again.
  static void ResetTrackCounters();
};
