// The AVX2 form of the distorter's runs of columns: the factors of the
// footprints' areas four at a time, the footprints of at most four columns
// and four rows (a frame drawn near its own size) planned eight at a time
// and summed eight together from one row's window of 16 pixels where they
// all read within it, two rows a register otherwise, with the sums and
// truncations of the SSE2 form, and the run's pixels laid down eight at a
// time.
#include <immintrin.h>

#include <cstring>

#include "Distort.h"
#include "LaneForms.h"
#include "PixelAreaLanes.h"

VKX_AVX2_BEGIN
#include "Lanes256.h"
#include "DistortColumnsBody.h"

void ColumnFootprintsAVX2(RunColumns& r, int32_t count, int32_t sourceWidth, int32_t sourceHeight,
                          int32_t widthFixed, int32_t heightFixed, bool lit) {
  ColumnFootprints<Lanes256>(r, count, sourceWidth, sourceHeight, widthFixed, heightFixed, lit);
}

namespace {

// Divider::Quotients of four channel sums: each times its factor, held at
// 255, truncated.
[[gnu::always_inline]] inline __m128i FourQuotients(__m128i sums, __m256d factor) {
  return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(sums), factor), _mm256_set1_pd(255.0)));
}

// The weights of the 4 columns from a group's first (in 1/256 pixels) of a
// span [start, end): the part of each column the span covers, 0 to 256, in
// 16-bit lanes 0 .. 3.
[[gnu::always_inline]] inline __m128i ColumnWeights(int32_t start, int32_t end) {
  const __m128i columns = _mm_setr_epi16(0, 256, 512, 768, 1024, 1280, 1536, 1792);
  const __m128i zero = _mm_setzero_si128();
  const __m128i whole = _mm_set1_epi16(256);
  const __m128i toEnd =
      _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(_mm_set1_epi16(int16_t(end)), columns), zero), whole);
  const __m128i toStart =
      _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(_mm_set1_epi16(int16_t(start)), columns), zero), whole);
  return _mm_sub_epi16(toEnd, toStart);
}

// Two rows' sums (blue, green, red, alpha in 32-bit lanes of each half) of
// four pixels each, weighed by the columns' pairs, then times the rows'
// weights (each half its own) >> 8: the products stay below 2^26.
[[gnu::always_inline]] inline __m256i TwoRows(const char* first, const char* second, __m256i pairLo,
                                              __m256i pairHi, __m256i rowWeights) {
  const __m256i px = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), 1);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = _mm256_unpacklo_epi8(px, zero), hi = _mm256_unpackhi_epi8(px, zero);
  const __m256i pairedLo = _mm256_unpacklo_epi16(lo, _mm256_srli_si256(lo, 8));
  const __m256i pairedHi = _mm256_unpacklo_epi16(hi, _mm256_srli_si256(hi, 8));
  const __m256i sums = _mm256_add_epi32(_mm256_madd_epi16(pairedLo, pairLo), _mm256_madd_epi16(pairedHi, pairHi));
  return _mm256_srli_epi32(_mm256_mullo_epi32(sums, rowWeights), 8);
}

// The factor of each footprint's area, four at a time (the plain
// arithmetic of Divider::Divisor and Divider::Factor in 64-bit lanes: the
// area's low 32 bits, at least 2, times 255 >> 8, below 2^32 and so exact
// as a double made from its bits).
[[gnu::always_inline]] inline void AreaFactors(const int32_t* ws, const int32_t* hts, int32_t count,
                                               double* factors) {
  const __m256d magic = _mm256_set1_pd(4503599627370496.0);  // 2^52
  const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFF);
  for (int32_t k = 0; k < count; k += 4) {
    const __m256i w = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ws + k)));
    const __m256i h = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hts + k)));
    __m256i area = _mm256_and_si256(_mm256_srli_epi64(_mm256_mul_epu32(w, h), 16), low32);
    area = _mm256_max_epu32(area, _mm256_set1_epi64x(2));
    const __m256i divisor = _mm256_srli_epi64(_mm256_mul_epu32(area, _mm256_set1_epi64x(255)), 8);
    const __m256d d = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(divisor, _mm256_castpd_si256(magic))), magic);
    const __m256d quotients = _mm256_div_pd(_mm256_set1_pd(256.0), d);
    _mm256_storeu_pd(factors + k, _mm256_mul_pd(quotients, _mm256_set1_pd(PixelAreaLanes::Divider::kRaise)));
  }
}

// What each of a group of eight footprints reads, worked out in lanes with
// SmallFootprint's arithmetic: whether it is small, its first row and
// column, its rows, its columns' pairs of weights and its rows' weights
// (the third and fourth of each only when the footprints are kept for one
// at a time, from the spans kept here).
struct SmallLanes {
  uint32_t small;  // bit j for footprint j
  // All eight small and from the same row, the four columns each reads
  // within a window of 16 pixels inside the image: summed together by
  // WindowOfEight.
  bool window;
  bool wide;  // one of them reaches a third column
  bool deep;  // one of them reaches a third row
  __m256i r0, base, rows, pairLo, rowWeight0, rowWeight1;
  __m256i start, end, e;  // the spans across and down in 1/256 pixels
};

[[gnu::always_inline]] inline __m256i HeldWeight(__m256i x) {
  return _mm256_min_epi32(_mm256_max_epi32(x, _mm256_setzero_si256()), _mm256_set1_epi32(256));
}

// The weights of columns j and j + 1 from a footprint's first, w_j |
// (w_j+1 << 16): each the part of [j, j + 1) the span [start, end) covers.
[[gnu::always_inline]] inline __m256i ColumnPair(const SmallLanes& l, int32_t j) {
  __m256i weight[2];
  for (int32_t k = 0; k < 2; ++k) {
    const __m256i at = _mm256_set1_epi32(256 * (j + k));
    weight[k] = _mm256_sub_epi32(HeldWeight(_mm256_sub_epi32(l.end, at)), HeldWeight(_mm256_sub_epi32(l.start, at)));
  }
  return _mm256_or_si256(weight[0], _mm256_slli_epi32(weight[1], 16));
}

// Row k's weight for k of 2 and 3: the 1/256 rows of r0 + k in the span.
[[gnu::always_inline]] inline __m256i LowerRowWeight(const SmallLanes& l, int32_t k) {
  return HeldWeight(_mm256_sub_epi32(l.e, _mm256_set1_epi32(256 * k)));
}

// The same, kept for the footprints summed one at a time.
struct SmallPlan {
  alignas(32) int32_t r0[8];
  alignas(32) int32_t base[8];
  alignas(32) int32_t rows[8];
  alignas(32) int32_t pairLo[8];
  alignas(32) int32_t pairHi[8];
  alignas(32) int32_t rowWeight[4][8];
  void Keep(const SmallLanes& l) {
    auto store = [&](int32_t* to, __m256i x) { _mm256_store_si256(reinterpret_cast<__m256i*>(to), x); };
    store(r0, l.r0);
    store(base, l.base);
    store(rows, l.rows);
    store(pairLo, l.pairLo);
    store(pairHi, ColumnPair(l, 2));
    store(rowWeight[0], l.rowWeight0);
    store(rowWeight[1], l.rowWeight1);
    for (int32_t k = 2; k < 4; ++k) store(rowWeight[k], LowerRowWeight(l, k));
  }
};

[[gnu::always_inline]] inline void PlanSmall(const int32_t* hs, const int32_t* ws, const int32_t* vs,
                                             const int32_t* hts, int32_t n, int32_t imageWidth, int32_t lastRow,
                                             SmallLanes& plan) {
  const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  auto load = [&](const int32_t* x) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x)); };
  const __m256i h = load(hs), width = load(ws), v = load(vs), height = load(hts);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i two = _mm256_set1_epi32(2);
  const __m256i three = _mm256_set1_epi32(3);
  const __m256i spanEnd = _mm256_add_epi32(h, width);
  const __m256i c0 = _mm256_srai_epi32(h, 16);
  const __m256i c1 = _mm256_srai_epi32(spanEnd, 16);
  const __m256i vEnd = _mm256_add_epi32(v, height);
  const __m256i r0 = _mm256_srai_epi32(v, 16);
  const __m256i r1 = _mm256_srai_epi32(vEnd, 16);
  // Not small: empty, more than four columns or rows, from beyond the
  // last row, to the image's last column or beyond, or before the image.
  __m256i large = _mm256_or_si256(_mm256_cmpeq_epi32(width, zero), _mm256_cmpeq_epi32(height, zero));
  large = _mm256_or_si256(large, _mm256_cmpgt_epi32(_mm256_sub_epi32(c1, c0), three));
  large = _mm256_or_si256(large, _mm256_cmpgt_epi32(_mm256_sub_epi32(r1, r0), three));
  large = _mm256_or_si256(large, _mm256_cmpgt_epi32(r0, _mm256_set1_epi32(lastRow)));
  large = _mm256_or_si256(large, _mm256_cmpgt_epi32(c1, _mm256_set1_epi32(imageWidth - 1)));
  large = _mm256_or_si256(large, _mm256_cmpgt_epi32(zero, _mm256_or_si256(h, v)));
  large = _mm256_or_si256(large, _mm256_xor_si256(live, _mm256_set1_epi32(-1)));
  plan.small = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(large))) ^ 0xFFu;
  const __m256i base = _mm256_min_epi32(c0, _mm256_set1_epi32(imageWidth - 4));
  const __m256i from = _mm256_slli_epi32(base, 8);
  plan.start = _mm256_sub_epi32(_mm256_srai_epi32(h, 8), from);
  plan.end = _mm256_sub_epi32(_mm256_srai_epi32(spanEnd, 8), from);
  plan.pairLo = ColumnPair(plan, 0);
  // Row k's weight: the 1/256 rows of r0 + k in [v, vEnd) (v's fraction g0
  // is below 256, so only row 0 loses it).
  const __m256i g0 = _mm256_and_si256(_mm256_srai_epi32(v, 8), _mm256_set1_epi32(255));
  plan.e = _mm256_sub_epi32(_mm256_srai_epi32(vEnd, 8), _mm256_slli_epi32(r0, 8));
  plan.rowWeight0 = _mm256_sub_epi32(HeldWeight(plan.e), g0);
  plan.rowWeight1 = HeldWeight(_mm256_sub_epi32(plan.e, _mm256_set1_epi32(256)));
  // The rows the span reaches into: r1 - r0, and r1 when it covers part of it.
  const __m256i intoLast = _mm256_xor_si256(
      _mm256_cmpeq_epi32(_mm256_and_si256(vEnd, _mm256_set1_epi32(0xFF00)), zero), _mm256_set1_epi32(-1));
  plan.rows = _mm256_sub_epi32(_mm256_sub_epi32(r1, r0), intoLast);
  plan.r0 = r0;
  plan.base = base;
  // The window: every footprint from footprint 0's first row, the others'
  // first columns read (base) 0 to 12 past its, and its 16 pixels inside
  // the image.
  const __m256i across = _mm256_sub_epi32(base, _mm256_broadcastd_epi32(_mm256_castsi256_si128(base)));
  const __m256i fits = _mm256_and_si256(
      _mm256_cmpeq_epi32(r0, _mm256_broadcastd_epi32(_mm256_castsi256_si128(r0))),
      _mm256_and_si256(_mm256_cmpgt_epi32(across, _mm256_set1_epi32(-1)),
                       _mm256_cmpgt_epi32(_mm256_set1_epi32(13), across)));
  plan.window = plan.small == 0xFFu && _mm256_movemask_ps(_mm256_castsi256_ps(fits)) == 0xFF &&
                _mm256_cvtsi256_si32(base) <= imageWidth - 16;
  // Columns 2 and 3 weigh 0 where the span ends in the column after the
  // first read (which is moved left at the image's right end); rows 2 and 3
  // where it reaches at most two rows.
  plan.wide = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_sub_epi32(c1, base), one))) != 0;
  plan.deep = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(plan.rows, two))) != 0;
}

// A window's eight footprints (SmallLanes::window) summed together: each
// row's pixels of a footprint taken two columns at a time as 64-bit lanes
// from the row's 16 pixels from footprint 0's first column, weighed per
// channel by the columns' pair, times the row's weight >> 8, the rows
// added: the same integer sums as TwoRows (columns and rows past a
// footprint's weigh 0, and are summed only where one of the eight reaches
// them), divided through the same factors, into out[0 .. 7].
template <bool kWide>
[[gnu::always_inline]] inline void WindowOfEight(const PixLine& line, int32_t lastRow, const SmallLanes& plan,
                                                 const double* factors, Pix32* out) {
  const ptrdiff_t step = line.rowStep;
  const int32_t r0 = _mm256_cvtsi256_si32(plan.r0);
  // Rows past the image's last (which weigh 0) are read from the one before.
  const char* row[4];
  row[0] = line.start + step * r0 + ptrdiff_t(_mm256_cvtsi256_si32(plan.base)) * 4;
  for (int32_t k = 1; k < 4; ++k) row[k] = r0 + k <= lastRow ? row[k - 1] + step : row[k - 1];
  // Footprint j's two pixels from column c at 32-bit lanes 2j and 2j + 1
  // of footprints 0 to 3 (4 to 7): their first columns from the window's.
  const __m256i across = _mm256_sub_epi32(plan.base, _mm256_broadcastd_epi32(_mm256_castsi256_si128(plan.base)));
  const __m256i second = _mm256_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1);
  const __m256i at03 =
      _mm256_add_epi32(_mm256_permutevar8x32_epi32(across, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)), second);
  const __m256i at47 =
      _mm256_add_epi32(_mm256_permutevar8x32_epi32(across, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7)), second);
  const __m256i seven = _mm256_set1_epi32(7);
  auto pick = [&](const char* from, __m256i at) {
    const __m256i first8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i next8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
    return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(first8, at), _mm256_permutevar8x32_epi32(next8, at),
                              _mm256_cmpgt_epi32(at, seven));
  };
  // A 64-bit lane's two pixels as 16-bit pairs per channel (blue of the
  // first and second column, green's, red's, alpha's): the low lane of each
  // half, or the high.
  const __m256i firstPair = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1, 1,
                                             -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
  const __m256i secondPair = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1, 12,
                                              -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
  // Footprints 0 and 2 (1 and 3, 4 and 6, 5 and 7) sit in the halves of one
  // register: their lanes of a plan's vector, each over its half.
  const __m256i of[4] = {_mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2), _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3),
                         _mm256_setr_epi32(4, 4, 4, 4, 6, 6, 6, 6), _mm256_setr_epi32(5, 5, 5, 5, 7, 7, 7, 7)};
  const __m256i pairs[2] = {plan.pairLo, kWide ? ColumnPair(plan, 2) : _mm256_setzero_si256()};
  // One row's sums of each footprint in the four registers, times the
  // row's weight >> 8, added to s.
  auto addRow = [&](__m256i* s, const char* from, __m256i rowWeight) {
    __m256i sums[4];
#pragma GCC unroll 2
    for (int32_t half = 0; half < (kWide ? 2 : 1); ++half) {
      const __m256i columns = _mm256_set1_epi32(2 * half);
      const __m256i px03 = pick(from, _mm256_add_epi32(at03, columns));
      const __m256i px47 = pick(from, _mm256_add_epi32(at47, columns));
#pragma GCC unroll 4
      for (int32_t g = 0; g < 4; ++g) {
        const __m256i pixels = _mm256_shuffle_epi8(g < 2 ? px03 : px47, (g & 1) == 0 ? firstPair : secondPair);
        const __m256i part = _mm256_madd_epi16(pixels, _mm256_permutevar8x32_epi32(pairs[half], of[g]));
        sums[g] = half == 0 ? part : _mm256_add_epi32(sums[g], part);
      }
    }
#pragma GCC unroll 4
    for (int32_t g = 0; g < 4; ++g)
      s[g] = _mm256_add_epi32(
          s[g], _mm256_srli_epi32(_mm256_mullo_epi32(sums[g], _mm256_permutevar8x32_epi32(rowWeight, of[g])), 8));
  };
  __m256i s[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  addRow(s, row[0], plan.rowWeight0);
  addRow(s, row[1], plan.rowWeight1);
  if (plan.deep) {
    addRow(s, row[2], LowerRowWeight(plan, 2));
    addRow(s, row[3], LowerRowWeight(plan, 3));
  }
  const __m256i s02 = s[0], s13 = s[1], s46 = s[2], s57 = s[3];
  // Divider::Quotients, each footprint's four channels in one register.
  const __m256d f03 = _mm256_loadu_pd(factors), f47 = _mm256_loadu_pd(factors + 4);
  auto low = [&](__m256i x) { return _mm256_castsi256_si128(x); };
  auto high = [&](__m256i x) { return _mm256_extracti128_si256(x, 1); };
  const __m128i q0 = FourQuotients(low(s02), _mm256_permute4x64_pd(f03, 0x00));
  const __m128i q1 = FourQuotients(low(s13), _mm256_permute4x64_pd(f03, 0x55));
  const __m128i q2 = FourQuotients(high(s02), _mm256_permute4x64_pd(f03, 0xAA));
  const __m128i q3 = FourQuotients(high(s13), _mm256_permute4x64_pd(f03, 0xFF));
  const __m128i q4 = FourQuotients(low(s46), _mm256_permute4x64_pd(f47, 0x00));
  const __m128i q5 = FourQuotients(low(s57), _mm256_permute4x64_pd(f47, 0x55));
  const __m128i q6 = FourQuotients(high(s46), _mm256_permute4x64_pd(f47, 0xAA));
  const __m128i q7 = FourQuotients(high(s57), _mm256_permute4x64_pd(f47, 0xFF));
  const __m128i first = _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
  const __m128i last = _mm_packus_epi16(_mm_packs_epi32(q4, q5), _mm_packs_epi32(q6, q7));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_setr_m128i(first, last));
}

}  // namespace

uint64_t PixelArea::SmallAreasAVX2(const PixLine& line, int32_t lastRow, const int32_t* hs, const int32_t* ws,
                                   const int32_t* vs, const int32_t* hts, double* factors, int32_t count,
                                   Pix32* out) {
  AreaFactors(ws, hts, count, factors);
  const ptrdiff_t step = line.rowStep;
  uint64_t done = 0;
  for (int32_t i = 0; i < count; i += 8) {
    const int32_t n = count - i < 8 ? count - i : 8;
    SmallLanes lanes;
    PlanSmall(hs + i, ws + i, vs + i, hts + i, n, line.width >= 4 ? line.width : 0, lastRow, lanes);
    done |= uint64_t(lanes.small) << i;
    if (lanes.window) {
      if (lanes.wide)
        WindowOfEight<true>(line, lastRow, lanes, factors + i, out + i);
      else
        WindowOfEight<false>(line, lastRow, lanes, factors + i, out + i);
      continue;
    }
    uint32_t left = lanes.small;
    if (left == 0) continue;
    SmallPlan plan;
    plan.Keep(lanes);
    for (; left != 0; left &= left - 1) {
      const int32_t j = __builtin_ctz(left);
      const int32_t k = i + j;
      const __m256i pairLo = _mm256_set1_epi32(plan.pairLo[j]);
      const __m256i pairHi = _mm256_set1_epi32(plan.pairHi[j]);
      // The first two rows are always summed (the second, of weight 0 for a
      // footprint inside one row, read from the first at the image's last
      // row).
      const int32_t r0 = plan.r0[j];
      const char* row0 = line.start + step * r0 + ptrdiff_t(plan.base[j]) * 4;
      const char* row1 = r0 < lastRow ? row0 + step : row0;
      __m256i sums = TwoRows(row0, row1, pairLo, pairHi,
                             _mm256_setr_m128i(_mm_set1_epi32(plan.rowWeight[0][j]),
                                               _mm_set1_epi32(plan.rowWeight[1][j])));
      if (plan.rows[j] > 2) {
        // A fourth row of weight 0 (a footprint of three rows) reads the third.
        const char* row2 = row1 + step;
        const char* row3 = plan.rows[j] > 3 ? row2 + step : row2;
        sums = _mm256_add_epi32(sums, TwoRows(row2, row3, pairLo, pairHi,
                                              _mm256_setr_m128i(_mm_set1_epi32(plan.rowWeight[2][j]),
                                                                _mm_set1_epi32(plan.rowWeight[3][j]))));
      }
      const __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
      // Each sum is at most 4 x 255 x 1024 < 2^24 and the area below 2^24:
      // Divider::Quotients, the four channels in one register.
      const __m128i q = FourQuotients(sum, _mm256_set1_pd(factors[k]));
      out[k] = Pix32::FromValue(uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), q))));
    }
  }
  return done;
}

uint64_t LineArea::SetPixelsAVX2(int32_t first, const Pix32* pixels, const uint16_t* coverage, int32_t count) {
  const PolygonDistorter& p = *distorter;
  int32_t k = 0;
  uint64_t left = 0;
  if (p.alphaSource != 3 && p.alphaOnly == 0) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ff = _mm256_set1_epi32(255);
    const __m256i opaqueAlpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    const __m256i colourBits = _mm256_set1_epi32(0x00FFFFFF);
    uint32_t fillBits;
    std::memcpy(&fillBits, &p.fill, 4);
    const __m256i fillColour = _mm256_set1_epi32(int32_t(fillBits & 0x00FFFFFFu));
    const __m256i whole = _mm256_set1_epi16(256);
    for (; k + 8 <= count; k += 8) {
      const int32_t index = first + k - p.destinationLeft;
      __m256i* const at = reinterpret_cast<__m256i*>(destinationRow + index);
      const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + k));
      const __m256i dst = _mm256_loadu_si256(at);
      const __m256i cov = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage + k)));
      // The sample's alpha as the distorter takes it, then scaled by the
      // coverage (and the matte), as a byte.
      __m256i a = _mm256_srli_epi32(src, 24);
      if (p.alphaSource == 2)
        a = _mm256_sub_epi32(ff, a);
      else if (p.alphaSource == 0)
        a = ff;
      __m256i c = cov;
      if (matteRow != nullptr) {
        const __m256i matte = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(matteRow + index));
        c = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(matte, 24), cov), 8);
      }
      const __m256i sa = _mm256_blendv_epi8(_mm256_and_si256(_mm256_srli_epi32(_mm256_mullo_epi32(a, c), 8), ff),
                                            a, _mm256_cmpeq_epi32(c, ff));
      const __m256i s = _mm256_or_si256(p.useFill != 0 ? fillColour : _mm256_and_si256(src, colourBits),
                                        _mm256_slli_epi32(sa, 24));
      // Left as it is: no coverage, or nothing of the sample's alpha.
      const __m256i skip = _mm256_or_si256(_mm256_cmpeq_epi32(cov, zero),
                                           _mm256_or_si256(_mm256_cmpeq_epi32(a, zero), _mm256_cmpeq_epi32(sa, zero)));
      // Replaced: an opaque sample, or a transparent destination pixel.
      const __m256i dstAlpha = _mm256_srli_epi32(dst, 24);
      const __m256i take = _mm256_or_si256(_mm256_cmpeq_epi32(sa, ff), _mm256_cmpeq_epi32(dstAlpha, zero));
      // Over an opaque pixel: d + ((s - d) x sa) >> 8, which is
      // (d x (256 - sa) + s x sa) >> 8 (d x 256 has no fraction), below 2^16.
      const __m256i opaque = _mm256_cmpeq_epi32(dstAlpha, ff);
      auto over = [&](__m256i s16, __m256i d16) {
        const __m256i w = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, 0xFF), 0xFF);
        return _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(d16, _mm256_sub_epi16(whole, w)), _mm256_mullo_epi16(s16, w)), 8);
      };
      const __m256i blended = _mm256_or_si256(
          _mm256_packus_epi16(over(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(dst, zero)),
                              over(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(dst, zero))),
          opaqueAlpha);
      // The others (both alphas partial) go through SetPixel.
      const __m256i general =
          _mm256_andnot_si256(_mm256_or_si256(skip, _mm256_or_si256(take, opaque)), _mm256_set1_epi32(-1));
      const __m256i result = _mm256_blendv_epi8(_mm256_blendv_epi8(blended, s, take), dst,
                                                _mm256_or_si256(skip, general));
      _mm256_storeu_si256(at, result);
      const uint32_t rest = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(general)));
      left |= uint64_t(rest) << k;
    }
  }
  // The last count % 8 (or all).
  if (k < count) left |= (count - k >= 64 ? ~uint64_t(0) : (uint64_t(1) << (count - k)) - 1) << k;
  return left;
}
VKX_AVX2_END
