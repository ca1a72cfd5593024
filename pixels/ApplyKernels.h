// Pieces shared by the apply modes and the whole-image driver: the held
// weights, the colour mix and the sharpening step, one pixel at a time and
// four pixels at a time in SSE2 registers (16 bytes, or 8 16-bit lanes for
// two pixels). Every vector piece gives the same bytes as its one-pixel
// form.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "Pixel.h"

namespace applykernels {

// A weight, mix or amount held in lo..hi.
inline int32_t Held(int32_t w, int32_t lo, int32_t hi) { return w < lo ? lo : (w > hi ? hi : w); }
inline int32_t HeldWeight(int32_t w) { return Held(w, 0, 256); }

// Colour channels ref + (((p - ref) x w) >> 8), the alpha p's; w in 0..256.
inline Pix32 MixRGB(const Pix32& ref, Pix32 p, int32_t w) {
  p.blue = static_cast<uint8_t>(ref.blue + (((p.blue - ref.blue) * w) >> 8));
  p.green = static_cast<uint8_t>(ref.green + (((p.green - ref.green) * w) >> 8));
  p.red = static_cast<uint8_t>(ref.red + (((p.red - ref.red) * w) >> 8));
  return p;
}

// One byte of the sharpening step with strength k (0..768):
// ((k + 256) b - k l) >> 8, held in 0..255.
inline uint8_t SharpenByte(int32_t b, int32_t l, int32_t k) {
  const int32_t v = (k + 256) * b - k * l;
  if (v <= 0) return 0;
  if (v >= 65280) return 255;
  return static_cast<uint8_t>(v >> 8);
}
inline Pix32 SharpenPixel(const Pix32& b, const Pix32& l, int32_t k) {
  Pix32 r;
  r.blue = SharpenByte(b.blue, l.blue, k);
  r.green = SharpenByte(b.green, l.green, k);
  r.red = SharpenByte(b.red, l.red, k);
  r.alpha = SharpenByte(b.alpha, l.alpha, k);
  return r;
}

// ---- Four pixels at a time

inline __m128i Load(const Pix32* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(Pix32* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i AlphaBytes() { return _mm_set1_epi32(static_cast<int32_t>(0xFF000000u)); }
// mask ? a : b, bit by bit.
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
// The colour channels of colours with the alpha bytes of alphaFrom.
inline __m128i KeepAlpha(__m128i colours, __m128i alphaFrom) {
  return Select(AlphaBytes(), alphaFrom, colours);
}

// Factors for the two halves of four pixels: each pixel's value held in
// 0..hi (hi <= 2047) and times 16, in the four 16-bit lanes of its pixel.
inline void FactorVectors(__m128i v, int32_t hi, __m128i& lo, __m128i& up) {
  __m128i s = _mm_packs_epi32(v, v);  // saturates to 16 bits
  s = _mm_min_epi16(_mm_max_epi16(s, _mm_setzero_si128()), _mm_set1_epi16(static_cast<int16_t>(hi)));
  s = _mm_slli_epi16(s, 4);
  const __m128i d = _mm_unpacklo_epi16(s, s);
  lo = _mm_unpacklo_epi32(d, d);
  up = _mm_unpackhi_epi32(d, d);
}
inline void WeightVectors(const int32_t* w, __m128i& lo, __m128i& up) {
  FactorVectors(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)), 256, lo, up);
}

// ref + ((d x f) >> 8) on 16-bit lanes, with f16 = 16 f (f in -2048..2047,
// d in -255..255): the high half of the product 16 d x 16 f is exactly that
// shift, rounded down.
inline __m128i AddScaled(__m128i ref, __m128i d, __m128i f16) {
  return _mm_add_epi16(ref, _mm_mulhi_epi16(_mm_slli_epi16(d, 4), f16));
}
inline __m128i MixLanes(__m128i ref, __m128i p, __m128i f16) {
  return AddScaled(ref, _mm_sub_epi16(p, ref), f16);
}

// Four pixels of MixRGB(ref, p, w) with the weights of lo (pixels 0, 1) and
// up (pixels 2, 3) from WeightVectors.
inline __m128i MixVector(__m128i ref, __m128i p, __m128i lo, __m128i up) {
  const __m128i z = _mm_setzero_si128();
  const __m128i a = MixLanes(_mm_unpacklo_epi8(ref, z), _mm_unpacklo_epi8(p, z), lo);
  const __m128i b = MixLanes(_mm_unpackhi_epi8(ref, z), _mm_unpackhi_epi8(p, z), up);
  return KeepAlpha(_mm_packus_epi16(a, b), p);
}

// Four pixels of the sharpening step, all four bytes, with the strengths of
// lo and up (from FactorVectors with hi 768): b + ((k (b - l)) >> 8) packed
// with saturation, which is the held ((k + 256) b - k l) >> 8.
inline __m128i SharpenVector(__m128i b, __m128i l, __m128i lo, __m128i up) {
  const __m128i z = _mm_setzero_si128();
  const __m128i bl = _mm_unpacklo_epi8(b, z), bh = _mm_unpackhi_epi8(b, z);
  const __m128i a = AddScaled(bl, _mm_sub_epi16(bl, _mm_unpacklo_epi8(l, z)), lo);
  const __m128i c = AddScaled(bh, _mm_sub_epi16(bh, _mm_unpackhi_epi8(l, z)), up);
  return _mm_packus_epi16(a, c);
}

}  // namespace applykernels
