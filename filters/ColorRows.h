// Row forms of three colour back ends, each named in its table of forms
// (LaneForms.h): the inversion of chosen bytes (Invert's choices 0 to 8),
// the channel shift's rearrangement of whole channels, and the
// hue/saturation/lightness change. The plain forms go one pixel at a time;
// the tests hold the faster forms to them byte for byte. Rows may be one
// row (in is out): each pixel is read before it is written.
#pragma once

#include <cstdint>

#include "LaneForms.h"
#include "Pixel.h"

// out[i] = in[i] with the bits of `mask` (a pixel value) turned over.
using InvertRowForm = void (*)(const Pix32* in, Pix32* out, int32_t n, uint32_t mask);
extern const FormTable<InvertRowForm> kInvertRows;

// A channel shift made only of whole channels, their inverses and the
// constants 0 and 255: each output pixel value is
//   (OR over the terms of ((v << left) >> right) & mask) ^ flip | fill
// for the source pixel value v (0xAARRGGBB), terms grouped by their shift.
// byteFrom gives the same as a byte shuffle: for each byte of four pixels,
// the source byte or 0x80 for none.
struct ChannelShiftPlan {
  int32_t terms = 0;  // 1 to 4
  int32_t left[4] = {};
  int32_t right[4] = {};
  uint32_t mask[4] = {};
  uint32_t flip = 0;
  uint32_t fill = 0;
  uint8_t byteFrom[16] = {};
};
// The plan for the output channels made from red, green, blue and alpha as
// named by the channel shift's ChannelFrom values; false when one of them
// is a luma, a fold or names nothing.
bool MakeChannelShiftPlan(unsigned char red, unsigned char green, unsigned char blue,
                          unsigned char alpha, ChannelShiftPlan& plan);
// A row by the plan. The channel mixer's own plain form, through its
// channel rows, is the reference; the plain entry here goes one pixel at a
// time by the plan (the faster forms' tails).
using ChannelShiftRowForm = void (*)(const Pix32* in, Pix32* out, int32_t n,
                                     const ChannelShiftPlan& plan);
extern const FormTable<ChannelShiftRowForm> kChannelShiftRows;

// The hue turned by hue degrees, a coloured pixel's saturation moved by
// saturation within 0..1 (a grey stays grey), the lightness moved by
// lightness within 0..255, in single precision as PixHSL converts.
struct HSLShift {
  float hue;
  float saturation;
  float lightness;
};
using HSLRowForm = void (*)(const Pix32* in, Pix32* out, int32_t n, const HSLShift& shift);
extern const FormTable<HSLRowForm> kHSLRows;

// The forms (the SSE2 and AVX2 ones also in ColorRowsWide.cpp).
void InvertRowPlain(const Pix32* in, Pix32* out, int32_t n, uint32_t mask);
void InvertRowSSE2(const Pix32* in, Pix32* out, int32_t n, uint32_t mask);
void InvertRowAVX2(const Pix32* in, Pix32* out, int32_t n, uint32_t mask);
void ChannelShiftRowPlain(const Pix32* in, Pix32* out, int32_t n, const ChannelShiftPlan& plan);
void ChannelShiftRowSSE2(const Pix32* in, Pix32* out, int32_t n, const ChannelShiftPlan& plan);
void ChannelShiftRowAVX2(const Pix32* in, Pix32* out, int32_t n, const ChannelShiftPlan& plan);
void HSLRowPlain(const Pix32* in, Pix32* out, int32_t n, const HSLShift& shift);
void HSLRowSSE2(const Pix32* in, Pix32* out, int32_t n, const HSLShift& shift);
void HSLRowAVX2(const Pix32* in, Pix32* out, int32_t n, const HSLShift& shift);
