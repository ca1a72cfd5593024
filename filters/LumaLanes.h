// The luma of four pixels at a time in SSE2, shared by the colour engine's
// look-ups and the channel mixer's channel rows: (77 R + 150 G + 29 B) >> 8,
// each pixel's in the low byte of its 32-bit lane, the same value as
// Pix32::Luminance.
#pragma once

#include <emmintrin.h>

#include <cstdint>

// p holds four pixels 0xAARRGGBB.
inline __m128i LumaLanes(__m128i p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i weights = _mm_setr_epi16(29, 150, 77, 0, 29, 150, 77, 0);
  // Per pixel two lanes: 29 B + 150 G and 77 R.
  const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(p, zero), weights);
  const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(p, zero), weights);
  const __m128i sumLo = _mm_add_epi32(lo, _mm_srli_epi64(lo, 32));
  const __m128i sumHi = _mm_add_epi32(hi, _mm_srli_epi64(hi, 32));
  const __m128i y = _mm_castps_si128(_mm_shuffle_ps(
      _mm_castsi128_ps(sumLo), _mm_castsi128_ps(sumHi), _MM_SHUFFLE(2, 0, 2, 0)));
  return _mm_srli_epi32(y, 8);
}
