// The AVX2 form of FilterUtil::NearestNeighborRow (NearestLanesWide.cpp):
// eight points a step, each read by one masked gather, the pixels the SSE2
// lanes read.
#pragma once

#include <cstdint>

#include "Pixel.h"
#include "Vectors.h"

// Points 0 .. count - 1 of a source whose row r starts at row0 + r x
// rowStep pixels (every index r x rowStep + c of its height x width pixels
// within 32 bits), eight at a time, into out: a point inside (-384 < v <
// height x 256 - 128, and so for h against width, both bounds within 32
// bits) reads pixel ((v + 128) >> 8, (h + 128) >> 8) (0 for -383 .. -129),
// any other Pix32::Transparent. Answers the count done, a multiple of
// eight.
int32_t NearestRowAVX2(const Pix32* row0, int32_t rowStep, int32_t height, int32_t width,
                       const Fixed24Point* points, Pix32* out, int32_t count);
