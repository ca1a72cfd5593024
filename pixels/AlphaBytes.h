// The alpha bytes of runs of pixels as packed bytes and back, sixteen pixels
// to an SSE2 vector, and the transpose of a 16 x 16 block of bytes: the
// alpha-only operations work on planes of alpha bytes, which hold four times
// as many pixels per vector as the pixels themselves.
#pragma once

#include <cstdint>

#include <emmintrin.h>

#include "Pixel.h"

namespace AlphaBytes {

// The alphas of p[0 .. 15].
inline __m128i Get16(const Pix32* p) {
  const __m128i* v = reinterpret_cast<const __m128i*>(p);
  const __m128i a0 = _mm_srli_epi32(_mm_loadu_si128(v), 24);
  const __m128i a1 = _mm_srli_epi32(_mm_loadu_si128(v + 1), 24);
  const __m128i a2 = _mm_srli_epi32(_mm_loadu_si128(v + 2), 24);
  const __m128i a3 = _mm_srli_epi32(_mm_loadu_si128(v + 3), 24);
  // Every lane is 0..255: the saturating packs only narrow.
  return _mm_packus_epi16(_mm_packs_epi32(a0, a1), _mm_packs_epi32(a2, a3));
}

// Sets the alphas of p[0 .. 15] to the bytes of a; colours stay.
inline void Put16(Pix32* p, __m128i a) {
  __m128i* v = reinterpret_cast<__m128i*>(p);
  const __m128i zero = _mm_setzero_si128();
  const __m128i colours = _mm_set1_epi32(0x00FFFFFF);
  const __m128i lo = _mm_unpacklo_epi8(zero, a), hi = _mm_unpackhi_epi8(zero, a);
  const __m128i put[4] = {_mm_unpacklo_epi16(zero, lo), _mm_unpackhi_epi16(zero, lo),
                          _mm_unpacklo_epi16(zero, hi), _mm_unpackhi_epi16(zero, hi)};
  for (int i = 0; i < 4; ++i)
    _mm_storeu_si128(v + i, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(v + i), colours), put[i]));
}

// out[i] = p[i].alpha for i < n.
inline void Get(const Pix32* p, int32_t n, uint8_t* out) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Get16(p + i));
  for (; i < n; ++i) out[i] = p[i].alpha;
}

// p[i].alpha = in[i] for i < n; colours stay.
inline void Put(Pix32* p, int32_t n, const uint8_t* in) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) Put16(p + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
  for (; i < n; ++i) p[i].alpha = in[i];
}

// Transposes the 16 x 16 bytes of r (r[i] holds row i): afterwards r[j]
// holds what was column j.
inline void Transpose16(__m128i r[16]) {
  // Four rounds of interleaving row i with row i + 8, each doubling the
  // width of the units: a byte's row and column bits rotate by one place a
  // round, by four in all.
  __m128i t[16];
  for (int round = 0; round < 4; ++round) {
    __m128i* from = round % 2 == 0 ? r : t;
    __m128i* to = round % 2 == 0 ? t : r;
    for (int i = 0; i < 8; ++i) {
      to[2 * i] = _mm_unpacklo_epi8(from[i], from[i + 8]);
      to[2 * i + 1] = _mm_unpackhi_epi8(from[i], from[i + 8]);
    }
  }
}

}  // namespace AlphaBytes
