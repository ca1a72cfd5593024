// Hue, saturation and lightness form of a pixel: the hexagonal double-cone
// model with hue in degrees, saturation 0..1 and lightness on the 0..255
// scale of the channels. Every conversion back to a byte truncates.
#pragma once

#include <cstdint>

#include "Pixel.h"

class PixHSL {
 public:
  float hue = 0.0f;         // built from a pixel: -60 <= hue < 300, not wrapped
  float saturation = 0.0f;  // 0 for a grey pixel
  float lightness = 0.0f;   // (max + min) / 2 of the channels
  int32_t alpha = 0;        // carried through unchanged

  PixHSL() = default;
  explicit PixHSL(const Pix32* p);

  // Red, green, blue and alpha of out from the four fields; the hue may be
  // any value and is reduced into 0..360.
  void makeRGB(Pix32* out) const;

  // The hue of p in whole degrees, 0..359.
  static int32_t HSLHue(const Pix32* p);
  // The saturation of p, 0..1.
  static float HSLSatNormal(const Pix32* p);
  // The value of one channel for the hue h (degrees, any value).
  static void PixValue(unsigned char* out, float m1, float m2, float h);
};
