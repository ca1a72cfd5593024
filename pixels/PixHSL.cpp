#include "PixHSL.h"

#include <cmath>

namespace {

const float kOneSixtieth = 0.016666668f;

// A channel value as a byte, truncated; values outside 0..255 (from fields
// stored out of range) are held at the ends instead of wrapping.
unsigned char ToByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<unsigned char>(v);
}

// Brings a hue into 0..360 by whole turns, as repeated additions do; very
// large hues are reduced in one step.
float WrapHue(float h) {
  if (!(std::fabs(h) < 36000.0f)) {
    if (!(h == h)) return 0.0f;
    h = std::fmod(h, 360.0f);
  }
  while (h < 0.0f) h += 360.0f;
  while (h >= 360.0f) h -= 360.0f;
  return h;
}

float Value(float m1, float m2, float h) {
  h = WrapHue(h);
  if (h < 60.0f) return m1 + (m2 - m1) * h * kOneSixtieth;
  if (h < 180.0f) return m2;
  if (h < 240.0f) return m1 + (m2 - m1) * (240.0f - h) * kOneSixtieth;
  return m1;
}

}  // namespace

void PixHSL::makeRGB(Pix32* out) const {
  out->alpha = static_cast<uint8_t>(alpha & 255);
  if (saturation == 0.0f) {
    const unsigned char l = ToByte(lightness);
    out->red = l;
    out->green = l;
    out->blue = l;
    return;
  }
  const float l = lightness;
  const float s = saturation;
  const float m2 = l < 127.5f ? l * (1.0f + s) : l + 255.0f * s - l * s;
  const float m1 = 2.0f * l - m2;
  out->red = ToByte(Value(m1, m2, hue + 120.0f));
  out->green = ToByte(Value(m1, m2, hue));
  out->blue = ToByte(Value(m1, m2, hue - 120.0f));
}

void PixHSL::PixValue(unsigned char* out, float m1, float m2, float h) {
  *out = ToByte(Value(m1, m2, h));
}
