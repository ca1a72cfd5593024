#include "PixWorldMP.h"

#include <algorithm>

CompositePlacement PlaceComposite(const PixWorld& dest, ShortRect srcRect, ShortRect dstRect) {
  // Rectangles are row and column indices from the world's first pixel, so
  // the clip is to the rows and columns the world really has.
  const int32_t rows = dest.HasPixels() ? std::max<int32_t>(0, dest.Height()) : 0;
  const int32_t cols = dest.HasPixels() ? std::max<int32_t>(0, dest.Width()) : 0;
  CompositePlacement at;
  at.top = std::max<int32_t>(dstRect.top, 0);
  at.left = std::max<int32_t>(dstRect.left, 0);
  at.bottom = std::min<int32_t>(dstRect.bottom, rows);
  at.right = std::min<int32_t>(dstRect.right, cols);
  at.srcTop = srcRect.top + std::max<int32_t>(0, -dstRect.top);
  at.srcLeft = srcRect.left + std::max<int32_t>(0, -dstRect.left);
  return at;
}
