// The AVX2 form of the distorter's runs of columns: the footprints of at
// most four columns and four rows (a frame drawn near its own size), two
// rows a register, with the sums and truncations of the SSE2 form.
#include <immintrin.h>

#include "Distort.h"
#include "LaneForms.h"
#include "PixelAreaLanes.h"

VKX_AVX2_BEGIN
namespace {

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

}  // namespace

void PixelArea::SmallAreasAVX2(const PixLine& line, int32_t lastRow, const int32_t* hs, const int32_t* ws,
                               const int32_t* vs, const int32_t* hts, const double* factors, int32_t count,
                               Pix32* out, uint8_t* done) {
  for (int32_t k = 0; k < count; ++k) {
    SmallFootprint f;
    done[k] = 0;
    if (ws[k] == 0 || hts[k] == 0 || !f.Make(line.width, lastRow, hs[k], ws[k], vs[k], hts[k])) continue;
    const __m128i w = ColumnWeights(f.start, f.end);
    const __m256i pairLo = _mm256_broadcastsi128_si256(_mm_shuffle_epi32(w, 0x00));
    const __m256i pairHi = _mm256_broadcastsi128_si256(_mm_shuffle_epi32(w, 0x55));
    // The first two rows are always summed (the second, of weight 0 for a
    // footprint inside one row, read from the first at the image's last
    // row).
    const int32_t rw[4] = {int32_t(f.rowWeight[0]), int32_t(f.rowWeight[1]), int32_t(f.rowWeight[2]),
                           int32_t(f.rowWeight[3])};
    const char* row0 = line.start + ptrdiff_t(line.rowStep) * f.r0 + ptrdiff_t(f.base) * 4;
    const char* row1 = f.r0 < lastRow ? row0 + line.rowStep : row0;
    __m256i sums = TwoRows(row0, row1, pairLo, pairHi,
                           _mm256_setr_epi32(rw[0], rw[0], rw[0], rw[0], rw[1], rw[1], rw[1], rw[1]));
    if (f.rows > 2) {
      // A fourth row of weight 0 (a footprint of three rows) reads the third.
      const char* row2 = row1 + line.rowStep;
      const char* row3 = f.rows > 3 ? row2 + line.rowStep : row2;
      sums = _mm256_add_epi32(
          sums, TwoRows(row2, row3, pairLo, pairHi,
                        _mm256_setr_epi32(rw[2], rw[2], rw[2], rw[2], rw[3], rw[3], rw[3], rw[3])));
    }
    const __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    // Each sum is at most 4 x 255 x 1024 < 2^24 and the area below 2^24.
    const uint32_t bits = PixelAreaLanes::Divider::Quotients(sum, factors[k]);
    out[k] = Pix32::FromValue(bits);
    done[k] = 1;
  }
}
VKX_AVX2_END
