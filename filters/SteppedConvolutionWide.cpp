// The wide (AVX2) forms of the stepped engine's vector paths, taken only
// when the processor has them; every other function of the program keeps to
// SSE2. Their bytes are those of the SSE2 forms: the same integer sums in
// the same lanes, twice as many at a time.
//
// A 256-bit register of 32-bit sums holds two pixels, one in each 128-bit
// half: pixels 0 and 2 of a group of four in one register, 1 and 3 in the
// next, as the halves widen from 16 bits.
#include <immintrin.h>

#include <algorithm>
#include <memory>

#include "ConvolutionLanes.h"

namespace convolution {

namespace {

#define VKX_WIDE_INLINE inline __attribute__((always_inline, target("avx2")))

VKX_WIDE_INLINE __m256i Load(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// Both halves from two 128-bit values.
VKX_WIDE_INLINE __m256i Join(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// The signed 16-bit lanes of each half widened: the half's first pixel
// (low), its second (high).
VKX_WIDE_INLINE __m256i WideLow(__m256i v) {
  return _mm256_srai_epi32(_mm256_unpacklo_epi16(v, v), 16);
}
VKX_WIDE_INLINE __m256i WideHigh(__m256i v) {
  return _mm256_srai_epi32(_mm256_unpackhi_epi16(v, v), 16);
}

// (a x f + b) >> 23 of each lane, as NormalizeLanes, in 32 bits: a window
// sum a of taps summing to S is at most 255 S, f is 2^23 / S truncated and
// b = (2^23 - f S) x 255, so a x f + b is at most 255 x 2^23 and each step
// is exact. bias: b in every 32-bit lane.
VKX_WIDE_INLINE __m256i Normalize(__m256i a, __m256i factor, __m256i bias) {
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(a, factor), bias), 23);
}

// Eight pixels in order from four registers of pixels (0, 2), (1, 3),
// (4, 6), (5, 7).
VKX_WIDE_INLINE __m256i Pack(__m256i p02, __m256i p13, __m256i p46, __m256i p57) {
  const __m256i bytes =
      _mm256_packus_epi16(_mm256_packs_epi32(p02, p13), _mm256_packs_epi32(p46, p57));
  return _mm256_permute4x64_epi64(bytes, 0xD8);
}

// The sums over the steps of height x (entering - leaving), group by group,
// class by class, in 16-bit lanes, each group's result widened into the
// 32-bit sums: sixteen pixels of a row (four registers from base, pixels 4k
// and 4k + 2 widening into low[k], 4k + 1 and 4k + 3 into high[k]).
VKX_WIDE_INLINE void RowSteps(const StepTables& t, const int16_t* base, const int32_t* enter,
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
    low[0] = _mm256_add_epi32(low[0], WideLow(g0));
    high[0] = _mm256_add_epi32(high[0], WideHigh(g0));
    low[1] = _mm256_add_epi32(low[1], WideLow(g1));
    high[1] = _mm256_add_epi32(high[1], WideHigh(g1));
    low[2] = _mm256_add_epi32(low[2], WideLow(g2));
    high[2] = _mm256_add_epi32(high[2], WideHigh(g2));
    low[3] = _mm256_add_epi32(low[3], WideLow(g3));
    high[3] = _mm256_add_epi32(high[3], WideHigh(g3));
  }
}

// Eight columns of one row (two registers from base): pixels (0, 2),
// (1, 3), (4, 6), (5, 7).
VKX_WIDE_INLINE void ColumnSteps(const StepTables& t, const int16_t* base, const int32_t* enter,
                                 const int32_t* leave, __m256i& s02, __m256i& s13, __m256i& s46,
                                 __m256i& s57) {
  int32_t s = 0, c = 0;
  for (const int32_t groupEnd : t.groupEnds) {
    __m256i g0 = _mm256_setzero_si256(), g1 = g0;
    for (; c < groupEnd; ++c) {
      __m256i d0 = _mm256_setzero_si256(), d1 = d0;
      for (const int32_t end = t.classes[size_t(c)].end; s < end; ++s) {
        const int16_t* e = base + enter[s];
        const int16_t* o = base + leave[s];
        d0 = _mm256_add_epi16(d0, _mm256_sub_epi16(Load(e), Load(o)));
        d1 = _mm256_add_epi16(d1, _mm256_sub_epi16(Load(e + 16), Load(o + 16)));
      }
      const __m256i h = _mm256_broadcastsi128_si256(t.classes[size_t(c)].height.v);
      g0 = _mm256_add_epi16(g0, _mm256_mullo_epi16(d0, h));
      g1 = _mm256_add_epi16(g1, _mm256_mullo_epi16(d1, h));
    }
    s02 = _mm256_add_epi32(s02, WideLow(g0));
    s13 = _mm256_add_epi32(s13, WideHigh(g0));
    s46 = _mm256_add_epi32(s46, WideLow(g1));
    s57 = _mm256_add_epi32(s57, WideHigh(g1));
  }
}

// The running sum, pixel after pixel, through a group of four: with d the
// differences of its pixels 0 .. 3, low = [d0 | d2], high = [d1 | d3]
// become (pixel 0, pixel 2) = s + low + [0 | d0 + d1] and
// (pixel 1, pixel 3) = s + low + high + [0 | d0 + d1]; s moves to pixel 3.
VKX_WIDE_INLINE void Advance(__m256i& running, __m256i& low, __m256i& high) {
  const __m256i both = _mm256_add_epi32(low, high);
  const __m256i carry = _mm256_permute2x128_si256(both, both, 0x08);
  low = _mm256_add_epi32(running, _mm256_add_epi32(low, carry));
  high = _mm256_add_epi32(running, _mm256_add_epi32(both, carry));
  running = _mm256_permute2x128_si256(high, high, 0x11);
}

static_assert(sizeof(Norm) == 8, "factor and bias side by side");

// Four outputs normalised each by its own entry: norms holds the outputs'
// factors and biases in turn, low the outputs (0, 2), high (1, 3).
VKX_WIDE_INLINE void NormalizeFour(__m256i& low, __m256i& high, const Norm* norms) {
  const __m256i n = Load(norms);  // f0 b0 f1 b1 f2 b2 f3 b3
  const __m256i lowFactors = _mm256_permutevar8x32_epi32(n, _mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4));
  const __m256i lowBiases = _mm256_permutevar8x32_epi32(n, _mm256_setr_epi32(1, 1, 1, 1, 5, 5, 5, 5));
  const __m256i highFactors = _mm256_permutevar8x32_epi32(n, _mm256_setr_epi32(2, 2, 2, 2, 6, 6, 6, 6));
  const __m256i highBiases = _mm256_permutevar8x32_epi32(n, _mm256_setr_epi32(3, 3, 3, 3, 7, 7, 7, 7));
  low = Normalize(low, lowFactors, lowBiases);
  high = Normalize(high, highFactors, highBiases);
}

}  // namespace

VKX_WIDE void WideRowSpan(const StepTables& t, const int16_t* line, __m128i sum, int32_t l,
                          int32_t r, int32_t length, const int32_t* enter, const int32_t* leave,
                          const Norm* norms, Pix32* out) {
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

VKX_WIDE void WideColumns(const StepTables& t, const PixWorld& source,
                          const PixWorld& destination, int32_t first, int32_t end, int32_t l,
                          int32_t r, int32_t half) {
  const int32_t width = source.Width(), height = source.Height();
  const int32_t a = half - 1;
  // Eight columns at a time, expanded to 16 bits with their rows l - half ..
  // r + half (zeros outside the image): 32 lanes a row.
  const int32_t lowest = l - half, count = (r + half + 1) - lowest;
  int16_t* const expanded = ThreadLanes(size_t(count) * 32);
  const int16_t* rows = expanded - ptrdiff_t(lowest) * 32;
  std::vector<int32_t> entering(t.entering), leaving(t.leaving);
  for (int32_t& o : entering) o *= 32;
  for (int32_t& o : leaving) o *= 32;
  const int32_t* enter = entering.data();
  const int32_t* leave = leaving.data();
  const int32_t pairs = static_cast<int32_t>(t.tapPairs.size());
  const int32_t top = std::max(0, lowest), bottom = std::min(height, lowest + count);
  const __m256i none = _mm256_setzero_si256();

  for (int32_t c = first; c < end; c += 8) {
    // Eight columns from cc (moved left at the right edge of the image);
    // columns c .. c + take - 1 are this run's.
    const int32_t cc = std::min(c, width - 8), take = std::min(8, end - c), skip = c - cc;
    int16_t* e = expanded;
    for (int32_t y = lowest; y < lowest + count; ++y, e += 32) {
      if (y < top || y >= bottom) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(e), none);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(e + 16), none);
        continue;
      }
      const __m256i p = Load(source.RowAddress(y) + cc);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(e),
                          _mm256_cvtepu8_epi16(_mm256_castsi256_si128(p)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(e + 16),
                          _mm256_cvtepu8_epi16(_mm256_extracti128_si256(p, 1)));
    }
    // The window sums of output row l - 1, tap by tap, two rows at a time
    // (an odd last tap paired with a row of weight 0): pixels (0, 2),
    // (1, 3), (4, 6), (5, 7).
    __m256i s02 = none, s13 = none, s46 = none, s57 = none;
    const int16_t* p = rows + ptrdiff_t(l - 1 - a) * 32;
    for (int32_t k = 0; k < pairs; ++k, p += 64) {
      const __m256i w = _mm256_broadcastsi128_si256(t.tapPairs[size_t(k)].v);
      const __m256i a03 = Load(p), a47 = Load(p + 16), b03 = Load(p + 32), b47 = Load(p + 48);
      s02 = _mm256_add_epi32(s02, _mm256_madd_epi16(_mm256_unpacklo_epi16(a03, b03), w));
      s13 = _mm256_add_epi32(s13, _mm256_madd_epi16(_mm256_unpackhi_epi16(a03, b03), w));
      s46 = _mm256_add_epi32(s46, _mm256_madd_epi16(_mm256_unpacklo_epi16(a47, b47), w));
      s57 = _mm256_add_epi32(s57, _mm256_madd_epi16(_mm256_unpackhi_epi16(a47, b47), w));
    }
    const int16_t* base = rows + ptrdiff_t(l) * 32;
    for (int32_t y = l; y < r; ++y, base += 32) {
      ColumnSteps(t, base, enter, leave, s02, s13, s46, s57);
      const NormLanes& m = t.At(y, height);
      const __m256i factor = _mm256_broadcastd_epi32(m.factor);
      const __m256i bias = _mm256_broadcastd_epi32(m.bias);
      const __m256i pixels = Pack(Normalize(s02, factor, bias), Normalize(s13, factor, bias),
                                  Normalize(s46, factor, bias), Normalize(s57, factor, bias));
      Pix32* d = destination.RowAddress(y) + cc;
      if (take == 8 && skip == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), pixels);
      } else {
        alignas(32) Pix32 eight[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(eight), pixels);
        for (int32_t i = 0; i < take; ++i) d[skip + i] = eight[skip + i];
      }
    }
  }
}

}  // namespace convolution
