// The area resampler's small boxes in SSE2 lanes: a box of at most two
// columns and two rows summed with the same truncations as the scalar sums
// (each row's weighted pair, then times the row's weight >> 8), and the
// division by the area with ScalePixel's rule, all four channels at once.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "Pixel.h"
#include "Vectors.h"

namespace PixelAreaLanes {

// Two pixels as 16-bit lanes blue a, blue b, green a, green b, red a, red b,
// alpha a, alpha b: ready for _mm_madd_epi16 with PairWeights.
inline __m128i PairLanes(const Pix32* a, const Pix32* b) {
  int32_t x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  const __m128i pair = _mm_unpacklo_epi8(_mm_cvtsi32_si128(x), _mm_cvtsi32_si128(y));
  return _mm_unpacklo_epi8(pair, _mm_setzero_si128());
}

// The weights of the two columns (each at most 256), repeated for each channel.
inline __m128i PairWeights(uint32_t w0, uint32_t w1) {
  return _mm_set1_epi32(int32_t(w0 | (w1 << 16)));
}

// A row weight (at most 256) in every 16-bit lane.
inline __m128i RowWeight(uint32_t w) { return _mm_set1_epi16(int16_t(w)); }

// A row's terms (a x w0 + b x w1 per channel, below 2^17, in 32-bit lanes)
// times the row's weight w (at most 256, in every 16-bit lane) >> 8. The
// terms' high 16 bits are 0 or 1, so the product is the low half's product
// (from its low and high 16 bits) plus the high half's.
inline __m128i ScaleRow(__m128i terms, __m128i rowWeight) {
  const __m128i low = _mm_mullo_epi16(terms, rowWeight);
  const __m128i high = _mm_mulhi_epu16(terms, rowWeight);
  return _mm_srli_epi32(_mm_add_epi32(low, _mm_slli_epi32(high, 16)), 8);
}

// One row of a box: (a x w0 + b x w1) per channel, then (that x w) >> 8,
// in 32-bit lanes blue, green, red, alpha.
inline __m128i RowSum(__m128i pair, __m128i columnWeights, __m128i rowWeight) {
  return ScaleRow(_mm_madd_epi16(pair, columnWeights), rowWeight);
}

// ScalePixel's division for areas below 2^24 and channel sums below 2^24:
// the quotient of (sum << 8) by (area x 255) >> 8 (areas below 2 as 2),
// held at 255. The sum times 256 / divisor, rounded once and then raised by
// 2^-40 of itself, lies above the true quotient by less than 2^-38 of it,
// which is less than the 1 / divisor that separates a quotient with a
// remainder from the next whole number: truncated, it is the exact
// quotient. The product is held at 255 before it is converted.
class Divider {
 public:
  explicit Divider(uint32_t area = 65536) : mFactor(Factor(Divisor(area))) {}
  // 1 + 2^-40: a rounded reciprocal times this, times a whole sum within the
  // bounds above and truncated, gives the exact quotient.
  static constexpr double kRaise = 1.0 + 1.0 / 1099511627776.0;
  // (area x 255) >> 8 of an area (below 2 as 2).
  static uint32_t Divisor(uint32_t area) {
    const uint32_t a = area < 2 ? 2 : area;
    return uint32_t((uint64_t(a) * 255) >> 8);
  }
  // The factor of a divisor: 256 / divisor, raised by 2^-40 of itself.
  static double Factor(uint32_t divisor) { return (256.0 / double(divisor)) * kRaise; }
  // Blue, green, red and alpha sums in 32-bit lanes to the pixel's value.
  uint32_t operator()(__m128i sums) const { return Quotients(sums, mFactor); }
  // The same with the factor of the area's divisor.
  static uint32_t Quotients(__m128i sums, double by) {
    const __m128d limit = _mm_set1_pd(255.0), factor = _mm_set1_pd(by);
    const __m128d low = _mm_min_pd(_mm_mul_pd(_mm_cvtepi32_pd(sums), factor), limit);
    const __m128d high =
        _mm_min_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(sums, sums)), factor), limit);
    const __m128i q = _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q, q), q);
    return uint32_t(_mm_cvtsi128_si32(bytes));
  }

 private:
  double mFactor;  // a plain double: objects on 32-bit heaps are 8-byte aligned
};

// Column weights w0 | (w1 << 16) for PairLanes, repeated for each channel.
inline __m128i PackedPairWeights(uint32_t weights) {
  return _mm_shuffle_epi32(_mm_cvtsi32_si128(int32_t(weights)), 0);
}

// Narrow boxes, at most 256 wide and 256 high: a row's weighted pair
// (_mm_madd_epi16 of PairLanes and the column weights) is at most
// 255 x 256, so it lies in the low 16 bits of its 32-bit lane, and so does
// the sum of the rows' terms.

// A row weight below 256 for ScaleNarrowRow: w << 8 in the low 16 bits of
// each 32-bit lane, 0 in the high ones.
inline __m128i NarrowRowWeight(uint32_t w) { return _mm_set1_epi32(int32_t(w << 8)); }

// A narrow row's terms times its weight >> 8: the high half of the 16-bit
// product.
inline __m128i ScaleNarrowRow(__m128i terms, __m128i weight) {
  return _mm_mulhi_epu16(terms, weight);
}

// Sums below 65536 in 32-bit lanes divided by an area of exactly one source
// pixel (65536): the quotient of (sum << 8) by 65280 is sum / 255, which
// (sum x 0x8081) >> 23 is exactly for every such sum; 256 (a sum of 65280)
// is held at 255.
inline uint32_t DivideWhole(__m128i sums) {
  const __m128i q = _mm_srli_epi32(_mm_mulhi_epu16(sums, _mm_set1_epi32(0x8081)), 7);
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), q)));
}

// The two source pixels of each of four boxes in a row whose first columns
// are c[0 .. 3]: the first columns' pixels in `first`, the next columns' in
// `second`, in pixel order.
[[gnu::always_inline]] inline void FourColumnPairs(const Pix32* row, const int32_t* c, __m128i& first,
                                                   __m128i& second) {
  const __m128i p01 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + c[0])),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + c[1])));
  const __m128i p23 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + c[2])),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + c[3])));
  first = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(p01), _mm_castsi128_ps(p23), _MM_SHUFFLE(2, 0, 2, 0)));
  second = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(p01), _mm_castsi128_ps(p23), _MM_SHUFFLE(3, 1, 3, 1)));
}

// The horizontal boxes of a group of up to eight columns of a level run, in
// the order and with the arithmetic of the per-pixel path: each footprint's
// extent from its lower corners and its upper corners (or the spans the row
// above left), the box widened toward one pixel, and its first and last
// column with their weights.
struct ColumnPlan {
  int32_t h[8], width[8], c0[8], c1[8];
  int32_t cb[8];        // the second column read (c0 when c1 has weight 0)
  uint32_t weights[8];  // w0 | (w1 << 16)
};

// The source rows of a level run's boxes (AreaColumnsBody.h).
struct GroupRows {
  const Pix32* rowA;
  const Pix32* rowB;   // rowA where the boxes lie in one row
  int32_t readable;    // the columns of the rows that may be read
  uint32_t narrowA, narrowB;  // the rows' weights where two are summed
  bool twoRows;    // boxes one source pixel high over two rows
  bool wholeRows;  // boxes one source pixel high, over one row or two
  bool pixelRow;   // boxes at most one pixel high on one row
};

// LevelCorners (AreaColumnsBody.h) in AVX2.
bool LevelCornersAVX2(const Fixed24Point* p, int32_t n, int32_t v, int32_t limit);

// A group of eight columns of a level run (AreaColumnsBody.h) in AVX2
// (AreaLanesWide.cpp).
bool LevelGroupAVX2(const Fixed24Point* upper, const Fixed24Point* lower, int32_t* lows, int32_t* highs,
                    bool reuseSpans, int32_t limit, const GroupRows& rows, ColumnPlan& plan, Pix32* out);

}  // namespace PixelAreaLanes
