// Helpers of the tests that build pixel choosers (the chooser's own and the
// filters' back ends): settings records and small images.
#pragma once

#include <cstdint>
#include <vector>

#include "PcParms.h"
#include "PixWorld.h"

// Settings of one mode with its range; everything else at the defaults.
inline PcParms Settings(unsigned char mode, float low, float high, float softness = 0.0f,
                        unsigned char reverse = 0) {
  PcParms p;
  p.mode = mode;
  p.low = low;
  p.high = high;
  p.softness = softness;
  p.reverse = reverse;
  return p;
}

// Region settings centred at (v, h) pixels.
inline PcParms Region(unsigned char mode, float low, float high, float softness, float v, float h,
                      unsigned char reverse = 0) {
  PcParms p = Settings(mode, low, high, softness, reverse);
  p.centreV = v;
  p.centreH = h;
  return p;
}

// Sizes for owned (bottom-up) images: PixWorld w(Box(width, height)).
inline ShortRect Box(int16_t width, int16_t height) { return ShortRect{0, 0, height, width}; }

// Writes pixels into image row `row`, from column 0.
inline void SetRow(const PixWorld& w, int32_t row, const std::vector<Pix32>& pixels) {
  for (size_t i = 0; i < pixels.size(); ++i) w.RowAddress(row)[i] = pixels[i];
}

// An opaque pixel from red, green and blue.
inline Pix32 Opaque(int r, int g, int b) { return Pix32(255, uint8_t(r), uint8_t(g), uint8_t(b)); }
