// Small steps of the grayscale looks' drawing on the current port: the pen
// in a ramp colour, a pixel in a ramp colour, a line between two points (its
// end point left out) and a rectangle inset on every side.
#pragma once

#include <cstdint>

#include "UGAColorRamp.h"
#include "UGraphicUtils.h"
#include "XPort.h"

namespace UGALookDrawing {
inline void RampForeColor(int8_t ramp) {
  RGBColor color = UGAColorRamp::GetColor(ramp);
  RGBForeColor(&color);
}

inline void RampPixel(int32_t h, int32_t v, int8_t ramp) {
  UGraphicUtils::PaintColorPixel(int16_t(h), int16_t(v), UGAColorRamp::GetColor(ramp));
}

inline void Segment(int32_t h1, int32_t v1, int32_t h2, int32_t v2) {
  MoveTo(int16_t(h1), int16_t(v1));
  MacLineTo(int16_t(h2), int16_t(v2));
}

inline Rect Inset(const Rect& r, int16_t d) {
  return Rect{int16_t(r.top + d), int16_t(r.left + d), int16_t(r.bottom - d), int16_t(r.right - d)};
}
}  // namespace UGALookDrawing
