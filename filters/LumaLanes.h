// The luma of four pixels at a time in SSE2, shared by the colour engine's
// look-ups, the channel mixer's channel rows and the luma keyer: (77 R + 150
// G + 29 B) >> 8, each pixel's in the low byte of its 32-bit lane, the same
// value as Pix32::Luminance; and the weighted channel sums it is made of
// (also the colour keyer's weighted distance).
#pragma once

#include <emmintrin.h>

#include <cstdint>

// The sums of each pixel's two 32-bit lanes of lo (pixels 0 and 1) and hi
// (pixels 2 and 3), as _mm_madd_epi16 leaves them from the 16-bit channels
// of four pixels: one 32-bit lane a pixel, in order.
inline __m128i PixelPairSums(__m128i lo, __m128i hi) {
  const __m128i sumLo = _mm_add_epi32(lo, _mm_srli_epi64(lo, 32));
  const __m128i sumHi = _mm_add_epi32(hi, _mm_srli_epi64(hi, 32));
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(sumLo), _mm_castsi128_ps(sumHi),
                                         _MM_SHUFFLE(2, 0, 2, 0)));
}

// The channels of four pixels weighted and summed per pixel: weights holds
// the blue, green, red and alpha weights twice (16-bit each; every weight x
// 255 and each pixel's sum must stay within 32 signed bits).
inline __m128i WeightedChannelSums(__m128i p, __m128i weights) {
  const __m128i zero = _mm_setzero_si128();
  return PixelPairSums(_mm_madd_epi16(_mm_unpacklo_epi8(p, zero), weights),
                       _mm_madd_epi16(_mm_unpackhi_epi8(p, zero), weights));
}

// p holds four pixels 0xAARRGGBB.
inline __m128i LumaLanes(__m128i p) {
  // Per pixel 29 B + 150 G + 77 R.
  return _mm_srli_epi32(
      WeightedChannelSums(p, _mm_setr_epi16(29, 150, 77, 0, 29, 150, 77, 0)), 8);
}
