// Hue, saturation and lightness form of a pixel: the hexagonal double-cone
// model with hue in degrees, saturation 0..1 and lightness on the 0..255
// scale of the channels. Every conversion back to a byte truncates.
#pragma once

#include <cstdint>

#include "Pixel.h"

namespace pixhsl {

// The channels of a pixel with their largest and smallest.
struct Extremes {
  int32_t r, g, b, mx, mn;
  explicit Extremes(const Pix32* p) : r(p->red), g(p->green), b(p->blue) {
    mx = r > g ? r : g;
    mx = mx > b ? mx : b;
    mn = r < g ? r : g;
    mn = mn < b ? mn : b;
  }
  // Hue in degrees, -60 <= hue < 300; the caller has excluded grey.
  float Hue() const {
    const float d = static_cast<float>(mx - mn);
    float h;
    if (r == mx) {
      h = static_cast<float>(g - b) / d;
    } else if (g == mx) {
      h = 2.0f + static_cast<float>(b - r) / d;
    } else {
      h = 4.0f + static_cast<float>(r - g) / d;
    }
    return h * 60.0f;
  }
  float Saturation() const {
    const int32_t sum = mx + mn;
    const float d = static_cast<float>(mx - mn);
    return static_cast<float>(sum) * 0.5f <= 127.5f ? d / static_cast<float>(sum)
                                                     : d / static_cast<float>(510 - sum);
  }
};

}  // namespace pixhsl

class PixHSL {
 public:
  float hue = 0.0f;         // built from a pixel: -60 <= hue < 300, not wrapped
  float saturation = 0.0f;  // 0 for a grey pixel
  float lightness = 0.0f;   // (max + min) / 2 of the channels
  int32_t alpha = 0;        // carried through unchanged

  PixHSL() = default;
  explicit PixHSL(const Pix32* p) {
    const pixhsl::Extremes e(p);
    lightness = static_cast<float>(e.mx + e.mn) * 0.5f;
    alpha = p->alpha;
    if (e.mx != e.mn) {
      saturation = e.Saturation();
      hue = e.Hue();
    }
  }

  // Red, green, blue and alpha of out from the four fields; the hue may be
  // any value and is reduced into 0..360.
  void makeRGB(Pix32* out) const;

  // The hue of p in whole degrees, 0..359.
  static int32_t HSLHue(const Pix32* p) {
    const pixhsl::Extremes e(p);
    if (e.mx == e.mn) return 0;
    int32_t h = static_cast<int32_t>(e.Hue());
    if (h < 0) h += 360;
    return h;
  }
  // The saturation of p, 0..1.
  static float HSLSatNormal(const Pix32* p) {
    const pixhsl::Extremes e(p);
    return e.mx == e.mn ? 0.0f : e.Saturation();
  }
  // The value of one channel for the hue h (degrees, any value).
  static void PixValue(unsigned char* out, float m1, float m2, float h);
};
