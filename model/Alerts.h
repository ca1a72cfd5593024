// Numbered alerts: message boxes whose texts are items of the executable's
// alert list (STR# 420), titled by item 1 of STR# 424. Model objects post
// them through their host, which decides whether they are shown.
#pragma once

#include <cstdint>

enum : int16_t {
  kAlertStringList = 420,
  kAlertCaptionList = 424,
  kMemoryAlert = 3,
  kSettingsIncompatibleAlert = 5,
};

// Shows alert n with a warning beep. An empty caption becomes "Velko Travine
// Error", an empty text "No resource string for this error".
void DoPostAlert(int16_t n);
