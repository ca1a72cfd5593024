// Tells panes that the mouse entered, moved within or left them: an idler
// that, each time it runs, finds the pane under the cursor (the deepest
// sub-pane of the framework window there, else that window) and compares it
// with the pane it found last time. It needs no time of its own: the idlers
// get time when the pointer moves over a window of the thread (a framework
// window's client area gives it itself, the application's loop gives it for
// frames and native controls), and when the pointer leaves the window under
// it (Windows is asked to say so).
#pragma once

#include <windows.h>

#include "LPeriodical.h"

class LMouseTracker : public LPeriodical {
 public:
  LMouseTracker() = default;
  ~LMouseTracker() override = default;

  void SpendTime(const MSG& message) override;
  // Not until a message comes; at the loop's pace while a pane is under the
  // pointer whose window could not be asked to tell the pointer's leaving.
  uint32_t MillisecondsToNextTime() const override;

 private:
  HWND mLeaveWatched = nullptr;  // the window Windows tells when the pointer leaves it
  bool mLeaveNonClient = false;  // its frame, rather than its client area
};
