// The render tree's channel for changes to the tracks: a broadcaster that
// views can listen to. It holds no state and sends nothing of its own.
#pragma once

#include "LBroadcaster.h"
#include "RenderTreeDependent.h"

class TrackArchitect : public RenderTreeDependent, public LBroadcaster {
 public:
  // Binds to the tree (null throws 'nilP') with no listeners.
  explicit TrackArchitect(RenderTree* tree) : RenderTreeDependent(tree) {}
  ~TrackArchitect() override = default;
};
