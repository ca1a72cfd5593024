// The colours of the appearance that the framework's looks ask for.
#pragma once

#include <cstdint>

#include "MacTypes.h"

class UAppearance {
 public:
  // Black; inactive text on a colour device of depth 4 or more is grey
  // (0x7373 in each component). The theme colour ID does not change the
  // answer, which is always 0.
  static int32_t GetThemeTextColor(int16_t themeColorID, int16_t depth, bool colorDevice,
                                   bool active, RGBColor* outColor);
};
