// The alphas of a world, image row by image row, for the tests of the alpha
// operations.
#pragma once

#include <vector>

#include "PixWorld.h"

inline std::vector<int> Alphas(const PixWorld& w) {
  std::vector<int> out;
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) out.push_back(w.RowAddress(y)[x].alpha);
  return out;
}

inline void SetAlphas(const PixWorld& w, const std::vector<int>& a) {
  size_t i = 0;
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) w.RowAddress(y)[x].alpha = uint8_t(a[i++]);
}
