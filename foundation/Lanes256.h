// The 256-bit lane type of the kernels' bodies written once for both widths
// (see LaneForms.h): AVX2, the operations of Lanes128 done on each 128-bit
// half, those that cross halves in memory order as there. Include it only
// inside the VKX_AVX2_BEGIN region of a *Wide.cpp source, after Lanes128.h
// and every other header.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace {

struct Lanes256 {
  using Int = __m256i;
  using Float = __m256;
  static constexpr int kBytes = 32;
  static constexpr int kPixels = 8;  // 32-bit pixels a register
  static constexpr int kHalves = 2;  // 128-bit halves a register

  // Memory, any alignment.
  [[gnu::always_inline]] static inline Int Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
  }
  [[gnu::always_inline]] static inline void Store(void* p, Int v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
  }
  // The even 32-bit words of the 2 x kBytes bytes at p, in memory order.
  [[gnu::always_inline]] static inline Int EvenLanes32(const void* p) {
    const __m256 a = _mm256_castsi256_ps(Load(p));
    const __m256 b = _mm256_castsi256_ps(Load(static_cast<const char*>(p) + 32));
    return _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), 0xD8);
  }
  // The odd 32-bit words of the 2 x kBytes bytes at p, in memory order.
  [[gnu::always_inline]] static inline Int OddLanes32(const void* p) {
    const __m256 a = _mm256_castsi256_ps(Load(p));
    const __m256 b = _mm256_castsi256_ps(Load(static_cast<const char*>(p) + 32));
    return _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))), 0xD8);
  }

  // Constants; Set4x32 and Broadcast fill each half alike.
  [[gnu::always_inline]] static inline Int Zero() { return _mm256_setzero_si256(); }
  [[gnu::always_inline]] static inline Int Set1x16(int16_t x) { return _mm256_set1_epi16(x); }
  [[gnu::always_inline]] static inline Int Set1x32(int32_t x) { return _mm256_set1_epi32(x); }
  [[gnu::always_inline]] static inline Int Set4x32(int32_t a, int32_t b, int32_t c, int32_t d) {
    return _mm256_setr_epi32(a, b, c, d, a, b, c, d);
  }
  [[gnu::always_inline]] static inline Int Broadcast(__m128i half) { return _mm256_broadcastsi128_si256(half); }
  // Lane 0 of x in every 32-bit lane.
  [[gnu::always_inline]] static inline Int Broadcast32(__m128i x) { return _mm256_broadcastd_epi32(x); }

  // The 128-bit halves, low first.
  [[gnu::always_inline]] static inline __m128i Half(Int v, int k) {
    return k == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
  }
  [[gnu::always_inline]] static inline Int Join(const __m128i* halves) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(halves[0]), halves[1], 1);
  }

  // Integer arithmetic, wrapping.
  [[gnu::always_inline]] static inline Int Add16(Int a, Int b) { return _mm256_add_epi16(a, b); }
  [[gnu::always_inline]] static inline Int Sub16(Int a, Int b) { return _mm256_sub_epi16(a, b); }
  [[gnu::always_inline]] static inline Int Add32(Int a, Int b) { return _mm256_add_epi32(a, b); }
  [[gnu::always_inline]] static inline Int Sub32(Int a, Int b) { return _mm256_sub_epi32(a, b); }
  [[gnu::always_inline]] static inline Int MulLo16(Int a, Int b) { return _mm256_mullo_epi16(a, b); }
  [[gnu::always_inline]] static inline Int MulHiU16(Int a, Int b) { return _mm256_mulhi_epu16(a, b); }
  // Pairs of signed 16-bit products summed into 32 bits.
  [[gnu::always_inline]] static inline Int MulAdd16(Int a, Int b) { return _mm256_madd_epi16(a, b); }
  // The low 32 bits of each 32-bit product.
  [[gnu::always_inline]] static inline Int MulLo32(Int a, Int b) { return _mm256_mullo_epi32(a, b); }
  [[gnu::always_inline]] static inline Int AvgU16(Int a, Int b) { return _mm256_avg_epu16(a, b); }

  // Bits.
  [[gnu::always_inline]] static inline Int And(Int a, Int b) { return _mm256_and_si256(a, b); }
  [[gnu::always_inline]] static inline Int AndNot(Int a, Int b) { return _mm256_andnot_si256(a, b); }
  [[gnu::always_inline]] static inline Int Or(Int a, Int b) { return _mm256_or_si256(a, b); }
  [[gnu::always_inline]] static inline Int Xor(Int a, Int b) { return _mm256_xor_si256(a, b); }
  [[gnu::always_inline]] static inline Int CmpGt32(Int a, Int b) { return _mm256_cmpgt_epi32(a, b); }
  [[gnu::always_inline]] static inline Int CmpEq32(Int a, Int b) { return _mm256_cmpeq_epi32(a, b); }
  // The even 32-bit lanes of a with the odd ones of b.
  [[gnu::always_inline]] static inline Int Interleave32(Int a, Int b) {
    return _mm256_blend_epi32(a, b, 0xAA);
  }
  // Signed 16-bit lanes.
  [[gnu::always_inline]] static inline Int Min16(Int a, Int b) { return _mm256_min_epi16(a, b); }
  [[gnu::always_inline]] static inline Int Max16(Int a, Int b) { return _mm256_max_epi16(a, b); }
  // Whether any lane of the mask is set (a lane all ones or all zeros).
  [[gnu::always_inline]] static inline bool Any(Int mask) { return _mm256_movemask_epi8(mask) != 0; }
  // Whether every lane of the mask is set.
  [[gnu::always_inline]] static inline bool All(Int mask) { return _mm256_movemask_epi8(mask) == -1; }

  // Shifts by a constant: each lane, or each half by whole bytes.
  template <int n> [[gnu::always_inline]] static inline Int ShiftLeft16(Int v) { return _mm256_slli_epi16(v, n); }
  template <int n> [[gnu::always_inline]] static inline Int ShiftRight16(Int v) { return _mm256_srli_epi16(v, n); }
  template <int n> [[gnu::always_inline]] static inline Int ShiftRightSigned16(Int v) { return _mm256_srai_epi16(v, n); }
  template <int n> [[gnu::always_inline]] static inline Int ShiftLeft32(Int v) { return _mm256_slli_epi32(v, n); }
  template <int n> [[gnu::always_inline]] static inline Int ShiftRight32(Int v) { return _mm256_srli_epi32(v, n); }
  template <int n> [[gnu::always_inline]] static inline Int ShiftRightSigned32(Int v) { return _mm256_srai_epi32(v, n); }
  template <int n> [[gnu::always_inline]] static inline Int ShiftLeftBytes(Int v) { return _mm256_slli_si256(v, n); }
  template <int n> [[gnu::always_inline]] static inline Int ShiftRightBytes(Int v) { return _mm256_srli_si256(v, n); }

  // Within each half.
  template <int order> [[gnu::always_inline]] static inline Int Shuffle32(Int v) { return _mm256_shuffle_epi32(v, order); }
  [[gnu::always_inline]] static inline Int UnpackLo8(Int a, Int b) { return _mm256_unpacklo_epi8(a, b); }
  [[gnu::always_inline]] static inline Int UnpackHi8(Int a, Int b) { return _mm256_unpackhi_epi8(a, b); }
  [[gnu::always_inline]] static inline Int UnpackLo16(Int a, Int b) { return _mm256_unpacklo_epi16(a, b); }
  [[gnu::always_inline]] static inline Int UnpackHi16(Int a, Int b) { return _mm256_unpackhi_epi16(a, b); }
  [[gnu::always_inline]] static inline Int UnpackLo32(Int a, Int b) { return _mm256_unpacklo_epi32(a, b); }
  [[gnu::always_inline]] static inline Int UnpackHi32(Int a, Int b) { return _mm256_unpackhi_epi32(a, b); }
  [[gnu::always_inline]] static inline Int UnpackLo64(Int a, Int b) { return _mm256_unpacklo_epi64(a, b); }
  [[gnu::always_inline]] static inline Int UnpackHi64(Int a, Int b) { return _mm256_unpackhi_epi64(a, b); }
  // Saturating packs: each half a's lanes, then b's.
  [[gnu::always_inline]] static inline Int PackS32(Int a, Int b) { return _mm256_packs_epi32(a, b); }
  [[gnu::always_inline]] static inline Int PackU16(Int a, Int b) { return _mm256_packus_epi16(a, b); }

  // Across the halves, in memory order.
  // The bytes of v as 16-bit lanes: the first half of them into lo, the
  // rest into hi.
  [[gnu::always_inline]] static inline void WidenBytes(Int v, Int& lo, Int& hi) {
    lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
    hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
  }
  // a's 16-bit lanes, then b's, as unsigned bytes (saturating).
  [[gnu::always_inline]] static inline Int PackU16InOrder(Int a, Int b) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
  }
  // Two registers whose halves are runs of a row in turn (a's low half, b's
  // low half, a's high half, b's high half), stored in that order.
  [[gnu::always_inline]] static inline void StoreByHalves(void* p, Int a, Int b) {
    Store(p, _mm256_permute2x128_si256(a, b, 0x20));
    Store(static_cast<char*>(p) + 32, _mm256_permute2x128_si256(a, b, 0x31));
  }

  // Single precision.
  [[gnu::always_inline]] static inline Float Set1(float x) { return _mm256_set1_ps(x); }
  [[gnu::always_inline]] static inline Float ToFloat(Int v) { return _mm256_cvtepi32_ps(v); }
  // Truncated toward zero; lanes must lie within 32 bits.
  [[gnu::always_inline]] static inline Int Truncate(Float v) { return _mm256_cvttps_epi32(v); }
  [[gnu::always_inline]] static inline Float Add(Float a, Float b) { return _mm256_add_ps(a, b); }
  [[gnu::always_inline]] static inline Float Sub(Float a, Float b) { return _mm256_sub_ps(a, b); }
  [[gnu::always_inline]] static inline Float Mul(Float a, Float b) { return _mm256_mul_ps(a, b); }
  [[gnu::always_inline]] static inline Float Min(Float a, Float b) { return _mm256_min_ps(a, b); }
  [[gnu::always_inline]] static inline Float Max(Float a, Float b) { return _mm256_max_ps(a, b); }
  [[gnu::always_inline]] static inline Float Xor(Float a, Float b) { return _mm256_xor_ps(a, b); }
  [[gnu::always_inline]] static inline Float Div(Float a, Float b) { return _mm256_div_ps(a, b); }
  [[gnu::always_inline]] static inline Float Sqrt(Float a) { return _mm256_sqrt_ps(a); }
  // Comparisons, as Lanes128's.
  [[gnu::always_inline]] static inline Float CmpLt(Float a, Float b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
  [[gnu::always_inline]] static inline Float CmpLe(Float a, Float b) { return _mm256_cmp_ps(a, b, _CMP_LE_OS); }
  [[gnu::always_inline]] static inline Float CmpGe(Float a, Float b) { return _mm256_cmp_ps(a, b, _CMP_GE_OS); }
  [[gnu::always_inline]] static inline Float CmpEq(Float a, Float b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
  [[gnu::always_inline]] static inline Float CmpNotGt(Float a, Float b) { return _mm256_cmp_ps(a, b, _CMP_NGT_US); }
  // Where the mask is set b, else a.
  [[gnu::always_inline]] static inline Float Select(Float mask, Float a, Float b) { return _mm256_blendv_ps(a, b, mask); }
  [[gnu::always_inline]] static inline bool Any(Float mask) { return _mm256_movemask_ps(mask) != 0; }
  // The bits of one as the other.
  [[gnu::always_inline]] static inline Int Bits(Float v) { return _mm256_castps_si256(v); }
  [[gnu::always_inline]] static inline Float Bits(Int v) { return _mm256_castsi256_ps(v); }
};

}  // namespace
