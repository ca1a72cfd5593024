// The numbers of the alerts: items of the executable's alert list (STR# 420),
// titled by item 1 of STR# 424, and the list of questions (STR# 422). Any
// layer may post one through the render services of its call; Alerts.h shows
// them.
#pragma once

#include <cstdint>

enum : int16_t {
  kAlertStringList = 420,
  kAlertCaptionList = 424,
  kQuestionList = 422,
  kCantOpenFileAlert = 1,
  kMemoryAlert = 3,
  kSettingsIncompatibleAlert = 5,
  kBadHandleAlert = 9,
  kForeignSettingsAlert = 13,
  kCantReadFileAlert = 16,
};
