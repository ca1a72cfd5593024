// The AVX2 form of the box blur's 16-bit lanes. Its bytes are those of the
// SSE2 form: the same sums modulo 2^16 and the same divider, twice as many
// lanes at a time.
#include <cstring>

#include "BoxLines.h"
#include "LaneForms.h"

VKX_AVX2_BEGIN
#include "Lanes256.h"
#include "BoxStripBody.h"

namespace BoxLines {

namespace {

[[gnu::always_inline]] inline __m256i Load(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[gnu::always_inline]] inline void Store(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The divider of WindowDivider::Divide on sixteen lanes.
struct WideDivider {
  __m256i factor;
  __m256i biasLess1;
};

[[gnu::always_inline]] inline WideDivider Widen(const WindowDivider& d) {
  return {_mm256_broadcastsi128_si256(d.Factor()), _mm256_broadcastsi128_si256(d.BiasLess1())};
}

[[gnu::always_inline]] inline __m256i Divide(__m256i sums, const WideDivider& d) {
  const __m256i high = _mm256_mulhi_epu16(sums, d.factor);
  const __m256i low = _mm256_mullo_epi16(sums, d.factor);
  return _mm256_add_epi16(high, _mm256_srli_epi16(_mm256_avg_epu16(low, d.biasLess1), 15));
}

}  // namespace

// Eight pixels a step. Within each 128-bit half the changes are added up as
// in the SSE2 form (pixels 0, 1 | 4, 5 in one register, 2, 3 | 6, 7 in the
// other); the upper half then takes the lower half's total, and both the
// sum before the step.
int32_t RowRunAVX2(const uint8_t* src, uint8_t* dst, int32_t x, int32_t end, int32_t r,
                   const WindowDivider& divider, __m128i& before) {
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

// Sixteen columns in two 32-byte runs a row.
void StripRunAVX2(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep,
                  int32_t y, int32_t end, int32_t r, const WindowDivider& divider, __m128i* sums,
                  uint8_t* ring, int32_t& slot) {
  WholeStripRun<Lanes256, 64>(src, srcStep, dst, dstStep, y, end, r, divider, sums, ring, slot);
}

}  // namespace BoxLines
VKX_AVX2_END
