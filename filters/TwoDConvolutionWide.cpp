// The wide (AVX2) form of the two-dimensional pass's blocks of eight pixels,
// taken only when the processor has them: the same integer sums in the same
// lanes as the SSE2 form, each pair of taps over eight pixels at a time.
//
// A 256-bit register of 32-bit sums holds two pixels, one in each 128-bit
// half: pixels 0 and 4 of the block in one register, 1 and 5 in the next,
// then 2 and 6, 3 and 7, as the halves of eight loaded pixels unpack.
#include <immintrin.h>

#include "ConvolutionLanes.h"

namespace convolution {

namespace {

#define VKX_WIDE_INLINE inline __attribute__((always_inline, target("avx2")))

// As PairSums of TwoDConvolution.cpp, for one pixel in each half.
template <bool kBetter>
VKX_WIDE_INLINE __m256i WidePairSums(__m256i p, __m256i values, __m256i alphaValues) {
  if (!kBetter) return _mm256_madd_epi16(p, values);
  const __m256i alphaLanes = _mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1);
  const __m256i third = _mm256_set1_epi16(int16_t(32897));  // x / 255 = (x x 32897) >> 23, x < 65536
  const __m256i alphas = _mm256_shuffle_epi32(p, 0xFF);
  const __m256i w = _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(alphas, values), third), 7);
  return _mm256_madd_epi16(p, _mm256_or_si256(_mm256_andnot_si256(alphaLanes, w), alphaValues));
}

template <bool kBetter>
VKX_WIDE_INLINE void WideBlock(const TapPair* pairs, int32_t count, int32_t x, __m128i s[8]) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i s04 = zero, s15 = zero, s26 = zero, s37 = zero;
  for (int32_t k = 0; k < count; ++k) {
    const TapPair& pair = pairs[k];
    const __m256i values = _mm256_broadcastsi128_si256(pair.values);
    const __m256i alphaValues = _mm256_broadcastsi128_si256(pair.alphaValues);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pair.first + x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pair.second + x));
    // Per half: pixels 0, 1 (4, 5) of both taps, then 2, 3 (6, 7).
    const __m256i lo = _mm256_unpacklo_epi8(a, b), hi = _mm256_unpackhi_epi8(a, b);
    s04 = _mm256_add_epi32(s04, WidePairSums<kBetter>(_mm256_unpacklo_epi8(lo, zero), values, alphaValues));
    s15 = _mm256_add_epi32(s15, WidePairSums<kBetter>(_mm256_unpackhi_epi8(lo, zero), values, alphaValues));
    s26 = _mm256_add_epi32(s26, WidePairSums<kBetter>(_mm256_unpacklo_epi8(hi, zero), values, alphaValues));
    s37 = _mm256_add_epi32(s37, WidePairSums<kBetter>(_mm256_unpackhi_epi8(hi, zero), values, alphaValues));
  }
  s[0] = _mm256_castsi256_si128(s04);
  s[1] = _mm256_castsi256_si128(s15);
  s[2] = _mm256_castsi256_si128(s26);
  s[3] = _mm256_castsi256_si128(s37);
  s[4] = _mm256_extracti128_si256(s04, 1);
  s[5] = _mm256_extracti128_si256(s15, 1);
  s[6] = _mm256_extracti128_si256(s26, 1);
  s[7] = _mm256_extracti128_si256(s37, 1);
}

}  // namespace

VKX_WIDE void WideTapBlock(const TapPair* pairs, int32_t count, int32_t x, bool better,
                           __m128i s[8]) {
  if (better) {
    WideBlock<true>(pairs, count, x, s);
  } else {
    WideBlock<false>(pairs, count, x, s);
  }
}

}  // namespace convolution
