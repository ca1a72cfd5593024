// The grayscale appearance's colours: twenty greys and blues by index. From
// light to dark the greys run 0 to 11, then 14, 12, 15 and 13 (black); 16 to
// 19 are the blues.
#pragma once

#include <cstdint>

#include "MacTypes.h"

class UGAColorRamp {
 public:
  // The index is not checked: callers pass 0 to 19.
  static RGBColor GetColor(int8_t index) { return sColorTable[index]; }
  static void GetColor(int8_t index, RGBColor& outColor) { outColor = sColorTable[index]; }
  static void GetFocusAccentColor(RGBColor& outColor) { outColor = sColorTable[8]; }

  static const RGBColor sColorTable[20];
};
