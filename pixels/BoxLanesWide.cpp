// The wide (AVX2) forms of the box blur's 16-bit lanes, taken only when the
// processor has them; every other function of the program keeps to SSE2.
// Their bytes are those of the SSE2 forms: the same sums modulo 2^16 and the
// same divider, twice as many lanes at a time.
#include <immintrin.h>

#include <cstring>

#include "BoxLines.h"

namespace BoxLines {

namespace {

#define VKX_BOX_WIDE_INLINE inline __attribute__((always_inline, target("avx2")))

VKX_BOX_WIDE_INLINE __m256i Load(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

VKX_BOX_WIDE_INLINE void Store(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The divider of WindowDivider::Divide on sixteen lanes.
struct WideDivider {
  __m256i factor;
  __m256i biasLess1;
};

VKX_BOX_WIDE_INLINE WideDivider Widen(const WindowDivider& d) {
  return {_mm256_broadcastsi128_si256(d.Factor()), _mm256_broadcastsi128_si256(d.BiasLess1())};
}

VKX_BOX_WIDE_INLINE __m256i Divide(__m256i sums, const WideDivider& d) {
  const __m256i high = _mm256_mulhi_epu16(sums, d.factor);
  const __m256i low = _mm256_mullo_epi16(sums, d.factor);
  return _mm256_add_epi16(high, _mm256_srli_epi16(_mm256_avg_epu16(low, d.biasLess1), 15));
}

// Both halves from two 128-bit values.
VKX_BOX_WIDE_INLINE __m256i Join(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

}  // namespace

// Eight pixels a step. Within each 128-bit half the changes are added up as
// in the SSE2 form (pixels 0, 1 | 4, 5 in one register, 2, 3 | 6, 7 in the
// other); the upper half then takes the lower half's total, and both the
// sum before the step.
VKX_BOX_WIDE int32_t WideRowRun(const uint8_t* src, uint8_t* dst, int32_t x, int32_t end,
                                int32_t r, const WindowDivider& divider, __m128i& before) {
  const WideDivider d = Widen(divider);
  const __m256i z = _mm256_setzero_si256();
  __m256i carried = _mm256_broadcastsi128_si256(before);
  for (; x + 8 <= end; x += 8) {
    const __m256i in = Load(src + 4 * (x + r));
    const __m256i out = Load(src + 4 * (x - r - 1));
    __m256i lo = _mm256_sub_epi16(_mm256_unpacklo_epi8(in, z), _mm256_unpacklo_epi8(out, z));
    __m256i hi = _mm256_sub_epi16(_mm256_unpackhi_epi8(in, z), _mm256_unpackhi_epi8(out, z));
    lo = _mm256_add_epi16(lo, _mm256_slli_si256(lo, 8));
    hi = _mm256_add_epi16(_mm256_add_epi16(hi, _mm256_slli_si256(hi, 8)),
                          _mm256_unpackhi_epi64(lo, lo));
    // Lower half's total (pixels 0..3) into both quarters of the upper half.
    const __m256i lowerTotal = _mm256_permute2x128_si256(hi, hi, 0x08);
    const __m256i add = _mm256_add_epi16(carried, _mm256_unpackhi_epi64(lowerTotal, lowerTotal));
    lo = _mm256_add_epi16(lo, add);
    hi = _mm256_add_epi16(hi, add);
    carried = _mm256_permute4x64_epi64(hi, 0xFF);
    Store(dst + 4 * x, _mm256_packus_epi16(Divide(lo, d), Divide(hi, d)));
  }
  before = _mm256_castsi256_si128(carried);
  return x;
}

// Sixteen columns, two 32-byte runs a row. Widened per 128-bit half, run k
// holds SSE2 vectors (4k, 4k + 2) in its low bytes' register and (4k + 1,
// 4k + 3) in its high bytes'.
VKX_BOX_WIDE void WideStripRun(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst,
                               ptrdiff_t dstStep, int32_t y, int32_t end, int32_t r,
                               const WindowDivider& divider, __m128i* sums, uint8_t* ring,
                               int32_t& slot) {
  const WideDivider d = Widen(divider);
  const __m256i z = _mm256_setzero_si256();
  __m256i lo0 = Join(sums[0], sums[2]), hi0 = Join(sums[1], sums[3]);
  __m256i lo1 = Join(sums[4], sums[6]), hi1 = Join(sums[5], sums[7]);
  for (; y < end; ++y) {
    const uint8_t* entering = src + (y + r) * srcStep;
    const uint8_t* leaving = ring != nullptr ? ring + slot * 64 : src + (y - r - 1) * srcStep;
    const __m256i in0 = Load(entering), in1 = Load(entering + 32);
    const __m256i out0 = Load(leaving), out1 = Load(leaving + 32);
    lo0 = _mm256_add_epi16(lo0, _mm256_sub_epi16(_mm256_unpacklo_epi8(in0, z), _mm256_unpacklo_epi8(out0, z)));
    hi0 = _mm256_add_epi16(hi0, _mm256_sub_epi16(_mm256_unpackhi_epi8(in0, z), _mm256_unpackhi_epi8(out0, z)));
    lo1 = _mm256_add_epi16(lo1, _mm256_sub_epi16(_mm256_unpacklo_epi8(in1, z), _mm256_unpacklo_epi8(out1, z)));
    hi1 = _mm256_add_epi16(hi1, _mm256_sub_epi16(_mm256_unpackhi_epi8(in1, z), _mm256_unpackhi_epi8(out1, z)));
    if (ring != nullptr) {
      // In place: row y is kept until it leaves, r + 1 rows on.
      const uint8_t* row = src + y * srcStep;
      const __m256i keep0 = Load(row), keep1 = Load(row + 32);
      Store(ring + slot * 64, keep0);
      Store(ring + slot * 64 + 32, keep1);
      if (++slot > r) slot = 0;
    }
    uint8_t* to = dst + y * dstStep;
    Store(to, _mm256_packus_epi16(Divide(lo0, d), Divide(hi0, d)));
    Store(to + 32, _mm256_packus_epi16(Divide(lo1, d), Divide(hi1, d)));
  }
  sums[0] = _mm256_castsi256_si128(lo0);
  sums[2] = _mm256_extracti128_si256(lo0, 1);
  sums[1] = _mm256_castsi256_si128(hi0);
  sums[3] = _mm256_extracti128_si256(hi0, 1);
  sums[4] = _mm256_castsi256_si128(lo1);
  sums[6] = _mm256_extracti128_si256(lo1, 1);
  sums[5] = _mm256_castsi256_si128(hi1);
  sums[7] = _mm256_extracti128_si256(hi1, 1);
}

}  // namespace BoxLines
