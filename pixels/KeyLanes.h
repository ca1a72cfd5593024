// Row forms of the luminance key and the premultiplied repair, named in
// their tables of forms (LaneForms.h). The plain forms go pixel by pixel
// through KeyPixels (the tests' reference); the faster forms do the same
// single-precision steps in lanes and leave the row's last pixels to it.
#pragma once

#include <cstdint>

#include "LaneForms.h"
#include "Pixel.h"

// Each pixel's alpha by KeyPixels::LuminanceAlpha; colours stay.
using LuminanceKeyRowForm = void (*)(Pix32* row, int32_t width, float keyLength, float threshold,
                                     uint8_t invert);
extern const FormTable<LuminanceKeyRowForm> kLuminanceKeyRows;

// Each pixel through KeyPixels::Unmix.
using UnmixRowForm = void (*)(Pix32* row, int32_t width, Pix32 background);
extern const FormTable<UnmixRowForm> kUnmixRows;

void LuminanceKeyRowPlain(Pix32* row, int32_t width, float keyLength, float threshold, uint8_t invert);
void LuminanceKeyRowSSE2(Pix32* row, int32_t width, float keyLength, float threshold, uint8_t invert);
void LuminanceKeyRowAVX2(Pix32* row, int32_t width, float keyLength, float threshold, uint8_t invert);
void UnmixRowPlain(Pix32* row, int32_t width, Pix32 background);
void UnmixRowSSE2(Pix32* row, int32_t width, Pix32 background);
void UnmixRowAVX2(Pix32* row, int32_t width, Pix32 background);
