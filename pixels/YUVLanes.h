// The forms of the YUY2 rows (LaneForms.h): plain, SSE2 and AVX2
// (YUVLanesWide.cpp), all with the plain form's bytes.
#pragma once

#include <cstdint>

#include "LaneForms.h"
#include "Pixel.h"

// One row of `width` pixels from YUY2.
using YUY2RowForm = void (*)(const uint8_t* in, Pix32* out, int32_t width);
extern const FormTable<YUY2RowForm> kYUY2Rows;

// One row of `width` pixels into YUY2.
using RGBRowForm = void (*)(const Pix32* in, uint8_t* out, int32_t width);
extern const FormTable<RGBRowForm> kRGBRows;

// The AVX2 form's groups g, g + 8 ... while eight are left; answers the
// first group not converted.
int32_t YUY2GroupRunsAVX2(const uint8_t* in, Pix32* out, int32_t g, int32_t groups);

// The AVX2 form's pairs g, g + 8 ... into YUY2 while eight are left;
// answers the first pair not converted.
int32_t RGBGroupRunsAVX2(const Pix32* in, uint8_t* out, int32_t g, int32_t pairs);
