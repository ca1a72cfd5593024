// Conversion between the host's packed YUY2 frames and images, ITU-R BT.601
// studio range, in single-precision floating point.
//
// A YUY2 row holds groups Y0, U, Y1, V for two neighbouring pixels that share
// U and V; rows start rowBytes apart and the first row of the buffer is the
// top row of the picture. Buffer row i is image row i of the world, whatever
// the world's storage order. With an odd width the last column has a half
// group (Y, U) and takes the chroma of the pair before it.
#pragma once

#include <cstdint>

#include "MacTypes.h"
#include "PixWorld.h"

class BankQueue;

// Checks the description of a host frame before it is read or written:
// noErr when usable; paramErr for a negative size, a width above 8191, or
// rows shorter than width x bytesPerPixel (2 for YUY2, 4 for 32-bit RGB,
// whose row length must also fit the 16-bit row length of a world).
OSErr CheckHostFrame(int32_t width, int32_t height, int32_t rowBytes, int32_t bytesPerPixel);

// Both conversions run in row bands on the worker pool when one is given
// (bands of about 64 KB of 32-bit pixels at least: a frame smaller than two
// such bands is converted on the calling thread), with the same result as
// without.

// Sizes dst to (0, 0, height, width) and fills it from the buffer; every
// pixel is opaque. paramErr (nothing written) for a frame CheckHostFrame
// refuses, memFullErr when dst cannot be sized.
OSErr YUY2toRGBQ(PixWorld& dst, int32_t width, int32_t height, const uint8_t* yuy2,
                 int32_t rowBytes, BankQueue* pool = nullptr);

// Writes the top-left width x height pixels of src into the buffer (alpha is
// ignored). paramErr, with nothing written, when src is smaller than that or
// the frame is refused by CheckHostFrame.
OSErr RGBQtoYUY2(const PixWorld& src, int32_t width, int32_t height, uint8_t* yuy2,
                 int32_t rowBytes, BankQueue* pool = nullptr);
