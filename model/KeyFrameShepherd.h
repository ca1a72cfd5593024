// The render tree's channel for keyframe edits: a broadcaster that views can
// listen to. It holds no state and sends nothing of its own; the keyframe
// operations themselves belong to the keyframe lists.
#pragma once

#include "LBroadcaster.h"
#include "RenderTreeDependent.h"

class KeyFrameShepherd : public RenderTreeDependent, public LBroadcaster {
 public:
  // Binds to the tree (null throws 'nilP') with no listeners.
  explicit KeyFrameShepherd(RenderTree* tree) : RenderTreeDependent(tree) {}
  ~KeyFrameShepherd() override = default;
};
