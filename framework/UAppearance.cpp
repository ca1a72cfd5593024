/*
 * Picks the text colour from activity, device kind and depth alone: black or mid grey.
 */
#include "UAppearance.h"

int32_t UAppearance::GetThemeTextColor(int16_t, int16_t depth, bool colorDevice, bool active,
                                       RGBColor* outColor) {
  if (!active && colorDevice && depth >= 4) {
    *outColor = RGBColor{0x7373, 0x7373, 0x7373};
  } else {
    *outColor = RGBColor{0, 0, 0};
  }
  return 0;
}
