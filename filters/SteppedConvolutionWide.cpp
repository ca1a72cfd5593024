// The AVX2 forms of the stepped engine's vector paths (kSteppedRows,
// kSteppedColumns). Their bytes are those of the SSE2 forms: the same
// integer sums in the same lanes, twice as many at a time.
//
// A 256-bit register of 32-bit sums holds two pixels, one in each 128-bit
// half: pixels 0 and 2 of a group of four in one register, 1 and 3 in the
// next, as the halves widen from 16 bits.
#include <immintrin.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ConvolutionLanes.h"
#include "LaneForms.h"

VKX_AVX2_BEGIN
#include "Lanes256.h"
#include "SteppedColumnsBody.h"

namespace convolution {

namespace {

using V = Lanes256;

[[gnu::always_inline]] inline __m256i Load(const void* p) { return V::Load(p); }

// Both halves from two 128-bit values.
[[gnu::always_inline]] inline __m256i Join(__m128i low, __m128i high) {
  const __m128i halves[2] = {low, high};
  return V::Join(halves);
}

// (a x f + b) >> 23 of each lane, as the columns' NormalizedSums: factors
// and biases in every 32-bit lane.
[[gnu::always_inline]] inline __m256i Normalize(__m256i a, __m256i factor, __m256i bias) {
  return V::ShiftRight32<23>(V::Add32(V::MulLo32(a, factor), bias));
}

// Eight pixels in order from four registers of pixels (0, 2), (1, 3),
// (4, 6), (5, 7).
[[gnu::always_inline]] inline __m256i Pack(__m256i p02, __m256i p13, __m256i p46, __m256i p57) {
  return V::PackU16InOrder(V::PackS32(p02, p13), V::PackS32(p46, p57));
}

// The sums over the steps of height x (entering - leaving), group by group,
// class by class, in 16-bit lanes, each group's result widened into the
// 32-bit sums: sixteen pixels of a row (four registers from base, pixels 4k
// and 4k + 2 widening into low[k], 4k + 1 and 4k + 3 into high[k]).
[[gnu::always_inline]] inline void RowSteps(const StepTables& t, const int16_t* base, const int32_t* enter,
                              const int32_t* leave, __m256i* low, __m256i* high) {
  int32_t s = 0, c = 0;
  for (const int32_t groupEnd : t.groupEnds) {
    __m256i g0 = _mm256_setzero_si256(), g1 = g0, g2 = g0, g3 = g0;
    for (; c < groupEnd; ++c) {
      __m256i d0 = _mm256_setzero_si256(), d1 = d0, d2 = d0, d3 = d0;
      for (const int32_t end = t.classes[size_t(c)].end; s < end; ++s) {
        const int16_t* e = base + enter[s];
        const int16_t* o = base + leave[s];
        d0 = _mm256_add_epi16(d0, _mm256_sub_epi16(Load(e), Load(o)));
        d1 = _mm256_add_epi16(d1, _mm256_sub_epi16(Load(e + 16), Load(o + 16)));
        d2 = _mm256_add_epi16(d2, _mm256_sub_epi16(Load(e + 32), Load(o + 32)));
        d3 = _mm256_add_epi16(d3, _mm256_sub_epi16(Load(e + 48), Load(o + 48)));
      }
      const __m256i h = _mm256_broadcastsi128_si256(t.classes[size_t(c)].height.v);
      g0 = _mm256_add_epi16(g0, _mm256_mullo_epi16(d0, h));
      g1 = _mm256_add_epi16(g1, _mm256_mullo_epi16(d1, h));
      g2 = _mm256_add_epi16(g2, _mm256_mullo_epi16(d2, h));
      g3 = _mm256_add_epi16(g3, _mm256_mullo_epi16(d3, h));
    }
    low[0] = _mm256_add_epi32(low[0], WidenLow16<V>(g0));
    high[0] = _mm256_add_epi32(high[0], WidenHigh16<V>(g0));
    low[1] = _mm256_add_epi32(low[1], WidenLow16<V>(g1));
    high[1] = _mm256_add_epi32(high[1], WidenHigh16<V>(g1));
    low[2] = _mm256_add_epi32(low[2], WidenLow16<V>(g2));
    high[2] = _mm256_add_epi32(high[2], WidenHigh16<V>(g2));
    low[3] = _mm256_add_epi32(low[3], WidenLow16<V>(g3));
    high[3] = _mm256_add_epi32(high[3], WidenHigh16<V>(g3));
  }
}

// The running sum, pixel after pixel, through a group of four: with d the
// differences of its pixels 0 .. 3, low = [d0 | d2], high = [d1 | d3]
// become (pixel 0, pixel 2) = s + low + [0 | d0 + d1] and
// (pixel 1, pixel 3) = s + low + high + [0 | d0 + d1]; s moves to pixel 3.
[[gnu::always_inline]] inline void Advance(__m256i& running, __m256i& low, __m256i& high) {
  const __m256i both = _mm256_add_epi32(low, high);
  const __m256i carry = _mm256_permute2x128_si256(both, both, 0x08);
  low = _mm256_add_epi32(running, _mm256_add_epi32(low, carry));
  high = _mm256_add_epi32(running, _mm256_add_epi32(both, carry));
  running = _mm256_permute2x128_si256(high, high, 0x11);
}

static_assert(sizeof(Norm) == 8, "factor and bias side by side");

// Four outputs normalised each by its own entry: norms holds the outputs'
// factors and biases in turn, low the outputs (0, 2), high (1, 3).
[[gnu::always_inline]] inline void NormalizeFour(__m256i& low, __m256i& high, const Norm* norms) {
  const __m256i n = Load(norms);  // f0 b0 f1 b1 f2 b2 f3 b3
  const __m256i lowFactors = _mm256_permutevar8x32_epi32(n, _mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4));
  const __m256i lowBiases = _mm256_permutevar8x32_epi32(n, _mm256_setr_epi32(1, 1, 1, 1, 5, 5, 5, 5));
  const __m256i highFactors = _mm256_permutevar8x32_epi32(n, _mm256_setr_epi32(2, 2, 2, 2, 6, 6, 6, 6));
  const __m256i highBiases = _mm256_permutevar8x32_epi32(n, _mm256_setr_epi32(3, 3, 3, 3, 7, 7, 7, 7));
  low = Normalize(low, lowFactors, lowBiases);
  high = Normalize(high, highFactors, highBiases);
}

}  // namespace

void SteppedRowSpanAVX2(const StepTables& t, const int16_t* line, __m128i sum, int32_t l, int32_t r,
                        int32_t length, const int32_t* enter, const int32_t* leave, const Norm* norms,
                        Pix32* out) {
  const int32_t count = static_cast<int32_t>(t.leading.size());
  const int32_t insideFrom = count, insideTo = length - count - 15;
  const __m256i insideFactor = Join(t.inside.factor, t.inside.factor);
  const __m256i insideBias = _mm256_broadcastd_epi32(t.inside.bias);
  __m256i running = Join(sum, sum);
  for (int32_t x = l; x < r; x += 16, out += 16, norms += 16) {
    const int16_t* base = line + ptrdiff_t(x) * 4;
    // Per group of four pixels k: low (pixels 4k, 4k + 2), high (4k + 1,
    // 4k + 3).
    __m256i low[4], high[4];
    for (int32_t k = 0; k < 4; ++k) low[k] = high[k] = _mm256_setzero_si256();
    RowSteps(t, base, enter, leave, low, high);
    __m256i low0 = low[0], high0 = high[0], low1 = low[1], high1 = high[1];
    __m256i low2 = low[2], high2 = high[2], low3 = low[3], high3 = high[3];
    Advance(running, low0, high0);
    Advance(running, low1, high1);
    Advance(running, low2, high2);
    Advance(running, low3, high3);
    if (x >= insideFrom && x < insideTo) {
      low0 = Normalize(low0, insideFactor, insideBias);
      high0 = Normalize(high0, insideFactor, insideBias);
      low1 = Normalize(low1, insideFactor, insideBias);
      high1 = Normalize(high1, insideFactor, insideBias);
      low2 = Normalize(low2, insideFactor, insideBias);
      high2 = Normalize(high2, insideFactor, insideBias);
      low3 = Normalize(low3, insideFactor, insideBias);
      high3 = Normalize(high3, insideFactor, insideBias);
    } else {
      NormalizeFour(low0, high0, norms);
      NormalizeFour(low1, high1, norms + 4);
      NormalizeFour(low2, high2, norms + 8);
      NormalizeFour(low3, high3, norms + 12);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Pack(low0, high0, low1, high1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), Pack(low2, high2, low3, high3));
  }
}

void SteppedColumnsAVX2(const StepTables& t, const PixWorld& source, const PixWorld& destination,
                        int32_t first, int32_t end, int32_t l, int32_t r, int32_t half, int16_t* expanded) {
  SteppedColumnRuns<Lanes256>(t, source, destination, first, end, l, r, half, expanded);
}

}  // namespace convolution
VKX_AVX2_END
