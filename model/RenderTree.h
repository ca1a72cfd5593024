// The working object of one set-up run, over the effect context of the effect
// being set up: what the objects bound to it use of it. The tree is bound to
// the context and its hosts like every context-dependent object, and is a
// broadcaster of its own.
#pragma once

#include "ContextDependent.h"
#include "LBroadcaster.h"

class RenderTree : public ContextDependent, public LBroadcaster {
 public:
  // Binds the tree to the context (null throws 'nilP').
  explicit RenderTree(EffectContext* context);
  ~RenderTree() override;
};
