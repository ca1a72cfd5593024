// The plain two-dimensional box blur of the tests: the landed horizontal pass
// of the source into a work image of the whole frame, then its vertical pass
// into the destination, radii in 24.8 (a whole radius as it is, else the
// fractional box of the next whole radius with the fraction).
#pragma once

#include <cstdint>

#include "PixWorld.h"

inline void BoxBlurTwoPasses(const PixWorld& source, const PixWorld& destination, int32_t h,
                             int32_t v) {
  PixWorld work(source.Box());
  if ((h & 255) == 0) {
    work.HorizontalConvolution(source, h >> 8);
  } else {
    work.HorizontalConvolution(source, (h >> 8) + 1, h & 255);
  }
  if ((v & 255) == 0) {
    work.VerticalConvolution(destination, v >> 8);
  } else {
    work.VerticalConvolution(destination, (v >> 8) + 1, v & 255);
  }
}
