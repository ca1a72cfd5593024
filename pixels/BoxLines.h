// The pieces of the box blur that the whole-image members are made of.
//
// The plain form blurs one line at a time, one position at a time, with a
// 32-bit sum per channel. The whole-radius windows of up to kMostTaps taps
// run faster: their sums stay within 16 bits (kMostTaps x 255 = 65535), so
// eight channels share a vector, rows are blurred four pixels per step and
// columns sixteen side by side (SSE2), or eight pixels and sixteen columns
// with twice the lanes (AVX2). Tests hold those to the plain form byte for
// byte.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "LaneForms.h"
#include "Pixel.h"

// The forms of the box blur's whole windows (the fractional windows, and
// those wider than kMostTaps taps, always take the plain form).
extern const FormTable<bool> kBoxWindows;

namespace BoxLines {

// The widest whole window whose sums of bytes fit 16 bits.
constexpr int32_t kMostTaps = 257;

// For eight 16-bit sums of full windows of n taps (odd, 3..kMostTaps):
// (sum x factor + bias) >> 16 with factor = 65536 / n and bias =
// (65536 - factor x n) x 255. The product's low and high halves come from
// one multiplication each; the bias (1..65280, as n is odd) carries into the
// high half when low + bias reaches 2^16, and that carry is bit 15 of
// avg(low, bias - 1) = (low + bias) >> 1.
class WindowDivider {
 public:
  explicit WindowDivider(uint32_t n)
      : mFactor(_mm_set1_epi16(int16_t(uint16_t(65536u / n)))),
        mBiasLess1(_mm_set1_epi16(int16_t(uint16_t((65536u - 65536u / n * n) * 255u - 1u)))) {}

  __m128i Factor() const { return mFactor; }
  __m128i BiasLess1() const { return mBiasLess1; }

  __m128i Divide(__m128i sums) const {
    const __m128i high = _mm_mulhi_epu16(sums, mFactor);
    const __m128i low = _mm_mullo_epi16(sums, mFactor);
    return _mm_add_epi16(high, _mm_srli_epi16(_mm_avg_epu16(low, mBiasLess1), 15));
  }

 private:
  __m128i mFactor;
  __m128i mBiasLess1;
};

// floor(sum / weight) for eight 16-bit sums of at most 255 x weight taps'
// bytes, weight 1..kMostTaps, given reciprocal = 1.0f / weight. In single
// precision the product is within 2^-15 of the quotient, whose fraction is 0
// or between 1/weight and 1 - 1/weight (both at least 2^-9 from a whole
// number), so lifting it by 2^-12 before truncating gives the integer
// quotient exactly. The 32-bit lanes hold whole numbers below 2^16: no
// conversion sees NaN or a value out of range.
inline __m128i EdgeQuotients(__m128i sums, __m128 reciprocal) {
  const __m128i z = _mm_setzero_si128();
  const __m128 lift = _mm_set1_ps(0x1p-12f);
  const __m128 lo = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(sums, z)), reciprocal), lift);
  const __m128 hi = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(sums, z)), reciprocal), lift);
  return _mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi));
}

// The AVX2 form's runs (BoxLanesWide.cpp), the bytes of the SSE2 form's.

// The interior outputs x, x + 1, ... of a row of pixels, whole window of
// radius r, eight at a time while eight fit before `end`; `before` holds the
// window sum of output x - 1 in both halves and is left holding that of the
// last output written. Answers the first output not written.
int32_t RowRunAVX2(const uint8_t* src, uint8_t* dst, int32_t x, int32_t end, int32_t r,
                   const WindowDivider& divider, __m128i& before);

// The interior rows y .. end - 1 of a strip of sixteen columns (64 bytes a
// row), whole window of radius r, as WholeStripRun (BoxStripBody.h) does
// them.
void StripRunAVX2(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep,
                  int32_t y, int32_t end, int32_t r, const WindowDivider& divider, __m128i* sums,
                  uint8_t* ring, int32_t& slot);

}  // namespace BoxLines
