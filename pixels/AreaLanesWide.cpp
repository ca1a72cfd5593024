// The AVX2 form of the area resampler's level runs (AreaColumnsBody.h):
// eight columns planned and summed at a time.
#include <immintrin.h>

#include <climits>

#include "LaneForms.h"
#include "PixelAreaLanes.h"
#include "Vectors.h"

VKX_AVX2_BEGIN
#include "Lanes256.h"

namespace {
// The two source pixels of each of eight boxes in a row: one load of eight
// columns and two permutes where the boxes' first columns lie within seven
// of the first box's, else pairs of columns a box at a time.
[[gnu::always_inline]] inline void RowColumns(const Pix32* row, __m256i c0, int32_t readable, __m256i& first,
                                              __m256i& second) {
  const int32_t base = _mm256_cvtsi256_si32(c0);
  const __m256i index = _mm256_sub_epi32(c0, _mm256_set1_epi32(base));
  const __m256i beyond = _mm256_or_si256(_mm256_cmpgt_epi32(index, _mm256_set1_epi32(6)),
                                         _mm256_cmpgt_epi32(_mm256_setzero_si256(), index));
  if (_mm256_testz_si256(beyond, beyond) && base + 8 <= readable) {
    const __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + base));
    first = _mm256_permutevar8x32_epi32(eight, index);
    second = _mm256_permutevar8x32_epi32(eight, _mm256_add_epi32(index, _mm256_set1_epi32(1)));
    return;
  }
  alignas(32) int32_t c[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(c), c0);
  __m128i f[2], s[2];
  for (int g = 0; g < 2; ++g) PixelAreaLanes::FourColumnPairs(row, c + 4 * g, f[g], s[g]);
  first = Lanes256::Join(f);
  second = Lanes256::Join(s);
}
}  // namespace

#include "AreaColumnsBody.h"

bool PixelAreaLanes::LevelCornersAVX2(const Fixed24Point* p, int32_t n, int32_t v, int32_t limit) {
  return LevelCorners<Lanes256>(p, n, v, limit);
}

bool PixelAreaLanes::LevelGroupAVX2(const Fixed24Point* upper, const Fixed24Point* lower, int32_t* lows,
                                    int32_t* highs, bool reuseSpans, int32_t limit, const GroupRows& rows,
                                    ColumnPlan& plan, Pix32* out) {
  return LevelGroup<Lanes256>(upper, lower, lows, highs, reuseSpans, limit, rows, plan, out);
}
VKX_AVX2_END
