/*
 * Fixes a cut's band size and count once in the constructor, so that First finds a band's start by
 * arithmetic alone, or from stored edges when weighted.
 */
#include "RowBands.h"

namespace {
int32_t CeilDiv(int32_t a, int32_t b) { return int32_t((int64_t(a) + b - 1) / b); }
}  // namespace

RowBands::RowBands(int32_t first, int32_t end, const Rule& rule) : mFirst(first), mEnd(end), mRest(rule.rest) {
  const int32_t lines = end - first;
  if (lines <= 0) {
    mEnd = first;
    return;
  }
  const int32_t most = std::max(1, rule.most);
  const int32_t least = std::max(1, rule.least);
  switch (rule.rest) {
    case Rest::kLastShorter: {
      const int32_t align = std::max(1, rule.align);
      int32_t size = std::min(lines, std::max(least, CeilDiv(lines, most)));
      // Rounding up can lower the count: 100 lines, most 16, align 8 give 7, then 8, so 13 bands.
      size = CeilDiv(size, align) * align;
      mSize = size;
      mCount = CeilDiv(lines, size);
      break;
    }
    case Rest::kLastLonger:
      mCount = std::max(1, std::min(most, lines / least));
      mSize = lines / mCount;
      break;
    case Rest::kFirstLonger:
      mCount = std::min(most, lines);
      mSize = lines / mCount;
      mLonger = lines % mCount;
      break;
  }
}

int32_t RowBands::First(int32_t band) const {
  if (mWeighted) return mEdges[band];
  // Longer bands before this one add a line each: 10 lines in 4 bands start at 0, 3, 6, 8.
  if (mRest == Rest::kFirstLonger) return mFirst + band * mSize + std::min(band, mLonger);
  return mFirst + band * mSize;
}
