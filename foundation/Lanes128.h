// The 128-bit lane type of the kernels' bodies written once for both widths
// (see LaneForms.h): SSE2. Lanes256 (Lanes256.h) has the same operations on
// 256 bits, each done on both 128-bit halves as here on the one register;
// the few that cross halves say so. Integer lanes are named by their width
// in bits (Add16: sixteen-bit lanes); pixel counts assume 32-bit pixels.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace {

struct Lanes128 {
  using Int = __m128i;
  using Float = __m128;
  static constexpr int kBytes = 16;
  static constexpr int kPixels = 4;  // 32-bit pixels a register
  static constexpr int kHalves = 1;  // 128-bit halves a register

  // Memory, any alignment.
  [[gnu::always_inline]] static inline Int Load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
  }
  [[gnu::always_inline]] static inline void Store(void* p, Int v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
  }
  // The even 32-bit words of the 2 x kBytes bytes at p, in memory order (the
  // first word of each pair: of pixels taken two by two).
  [[gnu::always_inline]] static inline Int EvenLanes32(const void* p) {
    const __m128 a = _mm_castsi128_ps(Load(p));
    const __m128 b = _mm_castsi128_ps(Load(static_cast<const char*>(p) + 16));
    return _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  }
  // The odd 32-bit words of the 2 x kBytes bytes at p, in memory order (the
  // second word of each pair: of points stored as two words).
  [[gnu::always_inline]] static inline Int OddLanes32(const void* p) {
    const __m128 a = _mm_castsi128_ps(Load(p));
    const __m128 b = _mm_castsi128_ps(Load(static_cast<const char*>(p) + 16));
    return _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }

  // Constants; Set4x32 and Broadcast fill each half alike.
  [[gnu::always_inline]] static inline Int Zero() { return _mm_setzero_si128(); }
  [[gnu::always_inline]] static inline Int Set1x16(int16_t x) { return _mm_set1_epi16(x); }
  [[gnu::always_inline]] static inline Int Set1x32(int32_t x) { return _mm_set1_epi32(x); }
  [[gnu::always_inline]] static inline Int Set4x32(int32_t a, int32_t b, int32_t c, int32_t d) {
    return _mm_setr_epi32(a, b, c, d);
  }
  [[gnu::always_inline]] static inline Int Broadcast(__m128i half) { return half; }
  // Lane 0 of x in every 32-bit lane.
  [[gnu::always_inline]] static inline Int Broadcast32(__m128i x) { return _mm_shuffle_epi32(x, 0); }

  // The 128-bit halves, low first.
  [[gnu::always_inline]] static inline __m128i Half(Int v, int) { return v; }
  [[gnu::always_inline]] static inline Int Join(const __m128i* halves) { return halves[0]; }

  // Integer arithmetic, wrapping.
  [[gnu::always_inline]] static inline Int Add16(Int a, Int b) { return _mm_add_epi16(a, b); }
  [[gnu::always_inline]] static inline Int Sub16(Int a, Int b) { return _mm_sub_epi16(a, b); }
  [[gnu::always_inline]] static inline Int Add32(Int a, Int b) { return _mm_add_epi32(a, b); }
  [[gnu::always_inline]] static inline Int Sub32(Int a, Int b) { return _mm_sub_epi32(a, b); }
  [[gnu::always_inline]] static inline Int MulLo16(Int a, Int b) { return _mm_mullo_epi16(a, b); }
  [[gnu::always_inline]] static inline Int MulHiU16(Int a, Int b) { return _mm_mulhi_epu16(a, b); }
  // Pairs of signed 16-bit products summed into 32 bits.
  [[gnu::always_inline]] static inline Int MulAdd16(Int a, Int b) { return _mm_madd_epi16(a, b); }
  // The low 32 bits of each 32-bit product.
  [[gnu::always_inline]] static inline Int MulLo32(Int a, Int b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
  }
  [[gnu::always_inline]] static inline Int AvgU16(Int a, Int b) { return _mm_avg_epu16(a, b); }

  // Bits.
  [[gnu::always_inline]] static inline Int And(Int a, Int b) { return _mm_and_si128(a, b); }
  [[gnu::always_inline]] static inline Int AndNot(Int a, Int b) { return _mm_andnot_si128(a, b); }
  [[gnu::always_inline]] static inline Int Or(Int a, Int b) { return _mm_or_si128(a, b); }
  [[gnu::always_inline]] static inline Int Xor(Int a, Int b) { return _mm_xor_si128(a, b); }
  [[gnu::always_inline]] static inline Int CmpGt32(Int a, Int b) { return _mm_cmpgt_epi32(a, b); }
  [[gnu::always_inline]] static inline Int CmpEq32(Int a, Int b) { return _mm_cmpeq_epi32(a, b); }
  // The even 32-bit lanes of a with the odd ones of b.
  [[gnu::always_inline]] static inline Int Interleave32(Int a, Int b) {
    const __m128i even = _mm_setr_epi32(-1, 0, -1, 0);
    return _mm_or_si128(_mm_and_si128(even, a), _mm_andnot_si128(even, b));
  }
  // Signed 16-bit lanes.
  [[gnu::always_inline]] static inline Int Min16(Int a, Int b) { return _mm_min_epi16(a, b); }
  [[gnu::always_inline]] static inline Int Max16(Int a, Int b) { return _mm_max_epi16(a, b); }
  // Whether any lane of the mask is set (a lane all ones or all zeros).
  [[gnu::always_inline]] static inline bool Any(Int mask) { return _mm_movemask_epi8(mask) != 0; }
  // Whether every lane of the mask is set.
  [[gnu::always_inline]] static inline bool All(Int mask) { return _mm_movemask_epi8(mask) == 0xFFFF; }

  // Shifts by a constant: each lane, or each half by whole bytes.
  template <int n> [[gnu::always_inline]] static inline Int ShiftLeft16(Int v) { return _mm_slli_epi16(v, n); }
  template <int n> [[gnu::always_inline]] static inline Int ShiftRight16(Int v) { return _mm_srli_epi16(v, n); }
  template <int n> [[gnu::always_inline]] static inline Int ShiftRightSigned16(Int v) { return _mm_srai_epi16(v, n); }
  template <int n> [[gnu::always_inline]] static inline Int ShiftLeft32(Int v) { return _mm_slli_epi32(v, n); }
  template <int n> [[gnu::always_inline]] static inline Int ShiftRight32(Int v) { return _mm_srli_epi32(v, n); }
  template <int n> [[gnu::always_inline]] static inline Int ShiftRightSigned32(Int v) { return _mm_srai_epi32(v, n); }
  template <int n> [[gnu::always_inline]] static inline Int ShiftLeftBytes(Int v) { return _mm_slli_si128(v, n); }
  template <int n> [[gnu::always_inline]] static inline Int ShiftRightBytes(Int v) { return _mm_srli_si128(v, n); }

  // Within each half.
  template <int order> [[gnu::always_inline]] static inline Int Shuffle32(Int v) { return _mm_shuffle_epi32(v, order); }
  [[gnu::always_inline]] static inline Int UnpackLo8(Int a, Int b) { return _mm_unpacklo_epi8(a, b); }
  [[gnu::always_inline]] static inline Int UnpackHi8(Int a, Int b) { return _mm_unpackhi_epi8(a, b); }
  [[gnu::always_inline]] static inline Int UnpackLo16(Int a, Int b) { return _mm_unpacklo_epi16(a, b); }
  [[gnu::always_inline]] static inline Int UnpackHi16(Int a, Int b) { return _mm_unpackhi_epi16(a, b); }
  [[gnu::always_inline]] static inline Int UnpackLo32(Int a, Int b) { return _mm_unpacklo_epi32(a, b); }
  [[gnu::always_inline]] static inline Int UnpackHi32(Int a, Int b) { return _mm_unpackhi_epi32(a, b); }
  [[gnu::always_inline]] static inline Int UnpackLo64(Int a, Int b) { return _mm_unpacklo_epi64(a, b); }
  [[gnu::always_inline]] static inline Int UnpackHi64(Int a, Int b) { return _mm_unpackhi_epi64(a, b); }
  // Saturating packs: each half a's lanes, then b's.
  [[gnu::always_inline]] static inline Int PackS32(Int a, Int b) { return _mm_packs_epi32(a, b); }
  [[gnu::always_inline]] static inline Int PackU16(Int a, Int b) { return _mm_packus_epi16(a, b); }

  // Across the halves, in memory order.
  // The bytes of v as 16-bit lanes: the first half of them into lo, the
  // rest into hi.
  [[gnu::always_inline]] static inline void WidenBytes(Int v, Int& lo, Int& hi) {
    lo = _mm_unpacklo_epi8(v, _mm_setzero_si128());
    hi = _mm_unpackhi_epi8(v, _mm_setzero_si128());
  }
  // a's 16-bit lanes, then b's, as unsigned bytes (saturating).
  [[gnu::always_inline]] static inline Int PackU16InOrder(Int a, Int b) { return _mm_packus_epi16(a, b); }
  // Two registers whose halves are runs of a row in turn (a's low half, b's
  // low half, a's high half, b's high half), stored in that order.
  [[gnu::always_inline]] static inline void StoreByHalves(void* p, Int a, Int b) {
    Store(p, a);
    Store(static_cast<char*>(p) + 16, b);
  }

  // Single precision.
  [[gnu::always_inline]] static inline Float Set1(float x) { return _mm_set1_ps(x); }
  [[gnu::always_inline]] static inline Float ToFloat(Int v) { return _mm_cvtepi32_ps(v); }
  // Truncated toward zero; lanes must lie within 32 bits.
  [[gnu::always_inline]] static inline Int Truncate(Float v) { return _mm_cvttps_epi32(v); }
  [[gnu::always_inline]] static inline Float Add(Float a, Float b) { return _mm_add_ps(a, b); }
  [[gnu::always_inline]] static inline Float Sub(Float a, Float b) { return _mm_sub_ps(a, b); }
  [[gnu::always_inline]] static inline Float Mul(Float a, Float b) { return _mm_mul_ps(a, b); }
  [[gnu::always_inline]] static inline Float Min(Float a, Float b) { return _mm_min_ps(a, b); }
  [[gnu::always_inline]] static inline Float Max(Float a, Float b) { return _mm_max_ps(a, b); }
  [[gnu::always_inline]] static inline Float Xor(Float a, Float b) { return _mm_xor_ps(a, b); }
  [[gnu::always_inline]] static inline Float Div(Float a, Float b) { return _mm_div_ps(a, b); }
  [[gnu::always_inline]] static inline Float Sqrt(Float a) { return _mm_sqrt_ps(a); }
  // Comparisons: all ones where true (false where either is a NaN, but
  // CmpNotGt, which is true there).
  [[gnu::always_inline]] static inline Float CmpLt(Float a, Float b) { return _mm_cmplt_ps(a, b); }
  [[gnu::always_inline]] static inline Float CmpLe(Float a, Float b) { return _mm_cmple_ps(a, b); }
  [[gnu::always_inline]] static inline Float CmpGe(Float a, Float b) { return _mm_cmpge_ps(a, b); }
  [[gnu::always_inline]] static inline Float CmpEq(Float a, Float b) { return _mm_cmpeq_ps(a, b); }
  [[gnu::always_inline]] static inline Float CmpNotGt(Float a, Float b) { return _mm_cmpngt_ps(a, b); }
  // Where the mask is set b, else a.
  [[gnu::always_inline]] static inline Float Select(Float mask, Float a, Float b) {
    return _mm_or_ps(_mm_and_ps(mask, b), _mm_andnot_ps(mask, a));
  }
  [[gnu::always_inline]] static inline bool Any(Float mask) { return _mm_movemask_ps(mask) != 0; }
  // The bits of one as the other.
  [[gnu::always_inline]] static inline Int Bits(Float v) { return _mm_castps_si128(v); }
  [[gnu::always_inline]] static inline Float Bits(Int v) { return _mm_castsi128_ps(v); }
};

}  // namespace
