// Tells panes that the mouse entered, moved within or left them: an idler
// that, each time it runs, finds the pane under the cursor (the deepest
// sub-pane of the framework window there, else that window) and compares it
// with the pane it found last time.
#pragma once

#include <windows.h>

#include "LPeriodical.h"

class LMouseTracker : public LPeriodical {
 public:
  LMouseTracker() = default;
  ~LMouseTracker() override = default;

  void SpendTime(const MSG& message) override;
};
