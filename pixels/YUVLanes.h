// The wide (AVX2) form of the YUY2-to-32-bit rows, taken only when
// USystemInfo::WideLanes() says so; every other function keeps to SSE2.
#pragma once

#include <cstdint>

#include "Pixel.h"

#define VKX_YUV_WIDE __attribute__((target("avx2")))

// Converts the row's groups eight at a time (32 bytes into sixteen pixels)
// while eight are left, with the bytes of the four-group SSE2 form; answers
// how many groups it converted (a multiple of eight, at most `groups`).
VKX_YUV_WIDE int32_t YUY2WideGroups(const uint8_t* in, Pix32* out, int32_t groups);
