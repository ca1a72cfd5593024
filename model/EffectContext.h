// The effect document of one call: what the lower parts of the effect model
// use of it. The context is bound to itself and to the editor host that made
// it, so every object built over it takes that host.
#pragma once

#include <cstdint>

#include "ContextDependent.h"

class EffectContext : public ContextDependent {
 public:
  // Binds the context to the editor host; with readSettings the effect is
  // read from the host's settings.
  EffectContext(EditorHost* editorHost, bool readSettings);
  ~EffectContext() override;
};
