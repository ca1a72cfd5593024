// One pixel of the colour keys and of the background repair, as plain
// per-pixel arithmetic. The whole-world operations of PixWorld run four
// pixels at a time in SSE lanes with the same single-precision operations
// in the same order, and fall back to these for the pixels a row has left
// over; tests hold the lanes to these byte for byte.
#pragma once

#include <cstdint>

#include "Pixel.h"

namespace KeyPixels {

// Undoes the mixing of a partly transparent pixel's colours with the
// background: (c - back x (1 - f)) / f with f = alpha / 255, held to 0..255
// and truncated. Transparent and opaque pixels stay; alpha stays.
void Unmix(Pix32& p, Pix32 background);

// The luminance key's alpha: 255 unless the lengths of the pixel's and the
// key's colour differ by less than threshold x sqrt 2 (0 then); the
// reverse with invert. keyLength is the key's length, threshold
// tolerance x 0.01 x 255.
uint8_t LuminanceAlpha(Pix32 p, float keyLength, float threshold, uint8_t invert);

}  // namespace KeyPixels
