// The wide (AVX2) form of the YUY2-to-32-bit rows. Each 128-bit half does
// what the SSE2 four-group step does, with the same operations in the same
// order in single precision, so every pixel has the SSE2 form's bytes; the
// halves' pixels are put back in row order at the end.
#include <immintrin.h>

#include "YUVLanes.h"

namespace {

#define VKX_YUV_WIDE_INLINE inline __attribute__((always_inline, target("avx2")))

VKX_YUV_WIDE_INLINE __m256 Float(__m256i x) { return _mm256_cvtepi32_ps(x); }

VKX_YUV_WIDE_INLINE __m256i ByteOf(__m256i x, int shift) {
  return _mm256_and_si256(_mm256_srli_epi32(x, shift), _mm256_set1_epi32(0xFF));
}

// One channel, each half in 16-bit lanes: the groups' first pixels, then
// their second, truncated and held to the 16-bit range.
VKX_YUV_WIDE_INLINE __m256i Channel(__m256 y0, __m256 y1, __m256 c) {
  return _mm256_packs_epi32(_mm256_cvttps_epi32(_mm256_add_ps(y0, c)),
                            _mm256_cvttps_epi32(_mm256_add_ps(y1, c)));
}

// 32 bytes of YUY2 (eight groups) into sixteen pixels.
VKX_YUV_WIDE_INLINE void Groups8(const uint8_t* in, Pix32* out) {
  const __m256i groups = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i bias16 = _mm256_set1_epi32(16);
  const __m256i bias128 = _mm256_set1_epi32(128);
  const __m256 u = Float(_mm256_sub_epi32(ByteOf(groups, 8), bias128));
  const __m256 v = Float(_mm256_sub_epi32(_mm256_srli_epi32(groups, 24), bias128));
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 cr = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(1.596f), v), half);
  const __m256 cg = _mm256_add_ps(
      _mm256_sub_ps(_mm256_xor_ps(_mm256_mul_ps(_mm256_set1_ps(0.813f), v), sign),
                    _mm256_mul_ps(_mm256_set1_ps(0.392f), u)),
      half);
  const __m256 cb = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(2.017f), u), half);
  const __m256 scale = _mm256_set1_ps(1.1644f);
  const __m256 y0 = _mm256_mul_ps(Float(_mm256_sub_epi32(ByteOf(groups, 0), bias16)), scale);
  const __m256 y1 = _mm256_mul_ps(Float(_mm256_sub_epi32(ByteOf(groups, 16), bias16)), scale);
  const __m256i r = Channel(y0, y1, cr), g = Channel(y0, y1, cg), b = Channel(y0, y1, cb);
  const __m256i br = _mm256_packus_epi16(b, r);                       // blues, then reds
  const __m256i ga = _mm256_packus_epi16(g, _mm256_set1_epi16(255));  // greens, then alphas
  const __m256i bg = _mm256_unpacklo_epi8(br, ga);
  const __m256i ra = _mm256_unpackhi_epi8(br, ga);
  const __m256i first = _mm256_unpacklo_epi16(bg, ra);   // pixels 0, 2, 4, 6 | 8, 10, 12, 14
  const __m256i second = _mm256_unpackhi_epi16(bg, ra);  // pixels 1, 3, 5, 7 | 9, 11, 13, 15
  const __m256i low = _mm256_unpacklo_epi32(first, second);   // pixels 0-3 | 8-11
  const __m256i high = _mm256_unpackhi_epi32(first, second);  // pixels 4-7 | 12-15
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(low, high, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8),
                      _mm256_permute2x128_si256(low, high, 0x31));
}

}  // namespace

VKX_YUV_WIDE int32_t YUY2WideGroups(const uint8_t* in, Pix32* out, int32_t groups) {
  int32_t g = 0;
  for (; g + 8 <= groups; g += 8) Groups8(in + 4 * g, out + 2 * g);
  return g;
}
