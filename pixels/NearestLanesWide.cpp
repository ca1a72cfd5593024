/*
 * Splits packed points into row and column lanes, masks those outside the image, rounds the rest
 * to pixel indices and gathers them, eight points a step. Up to seven points at the end are left
 * to the caller, who continues from the returned count.
 */
#include <immintrin.h>

#include "LaneForms.h"
#include "NearestLanes.h"

VKX_AVX2_BEGIN
int32_t NearestRowAVX2(const Pix32* row0, int32_t rowStep, int32_t height, int32_t width,
                       const Fixed24Point* points, Pix32* out, int32_t count) {
  const __m256i low = _mm256_set1_epi32(-384);
  const __m256i highV = _mm256_set1_epi32(height * 256 - 128);
  // For a width of 100 the bound is 25472, so the largest h accepted is 25471, which rounds to
  // column 99, the last one.
  const __m256i highH = _mm256_set1_epi32(width * 256 - 128);
  const __m256i half = _mm256_set1_epi32(128);
  const __m256i step = _mm256_set1_epi32(rowStep);
  // {v0 h0 v1 h1 v2 h2 v3 h3} -> {v0 v1 v2 v3 h0 h1 h2 h3}
  const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const int* base = reinterpret_cast<const int*>(row0);
  int32_t x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256i a = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(points + x)), split);
    const __m256i b = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(points + x + 4)), split);
    // Selector 0x20 joins the low halves, the eight v; 0x31 joins the high halves, the eight h.
    const __m256i v = _mm256_permute2x128_si256(a, b, 0x20);
    const __m256i h = _mm256_permute2x128_si256(a, b, 0x31);
    const __m256i inside = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(v, low), _mm256_cmpgt_epi32(highV, v)),
        _mm256_and_si256(_mm256_cmpgt_epi32(h, low), _mm256_cmpgt_epi32(highH, h)));
    // Inside, -256 < p + 128: index 0 for the negative ones, else
    // (p + 128) >> 8.
    __m256i r = _mm256_add_epi32(v, half);
    __m256i c = _mm256_add_epi32(h, half);
    // A v of -300 gives -172 here, which a plain shift would turn into row -1; the sign fill
    // clears it to 0.
    r = _mm256_srai_epi32(_mm256_andnot_si256(_mm256_srai_epi32(r, 31), r), 8);
    c = _mm256_srai_epi32(_mm256_andnot_si256(_mm256_srai_epi32(c, 31), c), 8);
    const __m256i index = _mm256_and_si256(_mm256_add_epi32(_mm256_mullo_epi32(r, step), c), inside);
    // Outside lanes read nothing and stay 0 (transparent).
    const __m256i pixels =
        _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, index, inside, 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), pixels);
  }
  return x;
}
VKX_AVX2_END
