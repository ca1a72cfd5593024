#include "Distort.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "BankQueue.h"
#include "Lanes128.h"
#include "Lights.h"
#include "PixelAreaLanes.h"
#include "PolygonScan.h"
#include "RenderServices.h"
#include "RowBands.h"
#include "DistortColumnsBody.h"

using PolygonScan::Strip;

namespace {
// The end of the rows a scan of the world may visit: its top plus the rows
// it holds, never beyond them whatever its bounds say.
int32_t RowsEnd(const PixWorld& w) {
  return int32_t(w.Box().top) + (w.Height() > 0 ? int32_t(w.Height()) : 0);
}
}  // namespace

// ---------------------------------------------------------------------------
// Area averages.

namespace {

// Sums of the pixels [first, last) of a row, per channel.
inline void SumRun(const Pix32* row, int32_t first, int32_t last, uint32_t& b, uint32_t& g,
                   uint32_t& r, uint32_t& a) {
  b = g = r = a = 0;
  for (int32_t c = first; c < last; ++c) {
    const Pix32& p = row[c];
    b += p.blue;
    g += p.green;
    r += p.red;
    a += p.alpha;
  }
}

inline Pix128 Segment(const Pix32* row, int32_t h, int32_t length) {
  const int32_t end = h + length;
  const int32_t c0 = h >> 16;
  const int32_t c1 = end >> 16;
  const uint32_t f0 = uint32_t(h >> 8) & 255u;
  const uint32_t f1 = uint32_t(end >> 8) & 255u;
  Pix128 sum;
  if (c0 == c1) {
    const uint32_t w = f1 - f0;
    const Pix32& p = row[c0];
    sum.blue = p.blue * w;
    sum.green = p.green * w;
    sum.red = p.red * w;
    sum.alpha = p.alpha * w;
    return sum;
  }
  const uint32_t w0 = 256u - f0;
  uint32_t b, g, r, a;
  SumRun(row, c0 + 1, c1, b, g, r, a);
  const Pix32& first = row[c0];
  sum.blue = (b << 8) + first.blue * w0;
  sum.green = (g << 8) + first.green * w0;
  sum.red = (r << 8) + first.red * w0;
  sum.alpha = (a << 8) + first.alpha * w0;
  if (f1 != 0) {
    const Pix32& last = row[c1];
    sum.blue += last.blue * f1;
    sum.green += last.green * f1;
    sum.red += last.red * f1;
    sum.alpha += last.alpha * f1;
  }
  return sum;
}

}  // namespace

Pix128 PixelArea::PixelSegment(const Pix32* row, int32_t h, int32_t length) {
  return Segment(row, h, length);
}

namespace {

// Channel sums of a whole footprint. Kept in 64 bits: a footprint of more
// than 65793 source pixels (a frame squeezed to a few pixels) overflows 32.
struct Sum64 {
  uint64_t blue = 0, green = 0, red = 0, alpha = 0;
  void AddScaled(const Pix128& s, uint32_t weight) {
    blue += (uint64_t(s.blue) * weight) >> 8;
    green += (uint64_t(s.green) * weight) >> 8;
    red += (uint64_t(s.red) * weight) >> 8;
    alpha += (uint64_t(s.alpha) * weight) >> 8;
  }
  void Add(const Pix128& s) {
    blue += s.blue;
    green += s.green;
    red += s.red;
    alpha += s.alpha;
  }
};

}  // namespace

namespace {

// The footprint's average from its sums: each sum over the footprint's area
// in 1/65536 pixels, with 256/255, held to 255.
Pix32 AverageOf(const Sum64& sum, int32_t width, int32_t height) {
  uint64_t area = (uint64_t(uint32_t(width)) * uint32_t(height)) >> 16;
  if (area < 2) area = 2;
  auto channel = [](uint64_t q) { return uint8_t(q > 255 ? 255 : q); };
  Pix32 p;
  if (area < (uint64_t(1) << 24)) {
    const uint64_t d = (area * 255) >> 8;
    if ((sum.blue | sum.green | sum.red | sum.alpha) < (uint64_t(1) << 24)) {
      // The usual footprint: every quotient fits 32 bits, and so the faster
      // division does.
      const uint32_t d32 = uint32_t(d);
      auto channel32 = [d32](uint64_t s) {
        const uint32_t q = (uint32_t(s) << 8) / d32;
        return uint8_t(q > 255 ? 255 : q);
      };
      p.blue = channel32(sum.blue);
      p.green = channel32(sum.green);
      p.red = channel32(sum.red);
      p.alpha = channel32(sum.alpha);
      return p;
    }
    p.blue = channel((sum.blue << 8) / d);
    p.green = channel((sum.green << 8) / d);
    p.red = channel((sum.red << 8) / d);
    p.alpha = channel((sum.alpha << 8) / d);
  } else {
    const uint64_t d = ((area >> 8) * 255) >> 8;
    p.blue = channel(sum.blue / d);
    p.green = channel(sum.green / d);
    p.red = channel(sum.red / d);
    p.alpha = channel(sum.alpha / d);
  }
  return p;
}

}  // namespace

Pix32 PixelArea::GetPixelArea(const PixLine& line, int32_t h, int32_t width, int32_t v,
                              int32_t height) {
  int32_t r0 = v >> 16;
  if (r0 == -1) r0 = 0;
  const int32_t end = v + height;
  const int32_t r1 = end >> 16;
  const uint32_t f0 = uint32_t(v >> 8) & 255u;
  const uint32_t f1 = uint32_t(end >> 8) & 255u;
  const char* row = line.start + ptrdiff_t(line.rowStep) * r0;
  Sum64 sum;
  if (r0 == r1) {
    sum.AddScaled(Segment(reinterpret_cast<const Pix32*>(row), h, width), f1 - f0);
  } else {
    sum.AddScaled(Segment(reinterpret_cast<const Pix32*>(row), h, width), 256u - f0);
    for (int32_t r = r0 + 1; r < r1; ++r) {
      row += line.rowStep;
      sum.Add(Segment(reinterpret_cast<const Pix32*>(row), h, width));
    }
    if (f1 != 0) {
      row += line.rowStep;
      sum.AddScaled(Segment(reinterpret_cast<const Pix32*>(row), h, width), f1);
    }
  }
  return AverageOf(sum, width, height);
}

namespace {

// Each channel of the pixels in 16-bit lanes 0 and 1 (lo) or 2 and 3 (hi)
// side by side, so that madd weighs the two pixels of a channel at once.
inline __m128i PairChannels(__m128i twoPixels) {
  return _mm_unpacklo_epi16(twoPixels, _mm_srli_si128(twoPixels, 8));
}

// The channel sums (blue, green, red, alpha in 32-bit lanes) of a group of
// four pixels held a channel to a 16-bit lane, pixels 0 and 1 in lo, 2 and
// 3 in hi, weighed by the two weights of each 32-bit word of pairLo and
// pairHi. A lane holds at most 64 x 255 and a weight at most 256, so every
// product and the sum of two fit madd's signed lanes.
inline __m128i Weigh(__m128i lo, __m128i hi, __m128i pairLo, __m128i pairHi) {
  return _mm_add_epi32(_mm_madd_epi16(PairChannels(lo), pairLo),
                       _mm_madd_epi16(PairChannels(hi), pairHi));
}

// The sums of one row of a footprint: `groups` runs of four pixels from
// `row`, weighed by `pairs` (two per group).
inline __m128i WeighedRow(const char* row, const __m128i* pairs, int32_t groups) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  for (int32_t g = 0; g < groups; ++g) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row) + g);
    sum = _mm_add_epi32(sum, Weigh(_mm_unpacklo_epi8(px, zero), _mm_unpackhi_epi8(px, zero),
                                   pairs[2 * g], pairs[2 * g + 1]));
  }
  return sum;
}

// (s x weight) >> 8 in each 32-bit lane, for products below 2^32.
inline __m128i ScaleLanes(__m128i s, uint32_t weight) {
  const __m128i w = _mm_set1_epi32(int32_t(weight));
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(s, w), 8);
  const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(s, 32), w), 8);
  return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

// The weights of the 8 columns from `first` (in 1/256 pixels, 0 = the
// column where the groups start) of a span [start, end) in 1/256 pixels:
// the part of each column the span covers, 0 to 256.
inline __m128i ColumnWeights(int32_t start, int32_t end, int32_t first) {
  const __m128i columns = _mm_add_epi16(_mm_setr_epi16(0, 256, 512, 768, 1024, 1280, 1536, 1792),
                                        _mm_set1_epi16(int16_t(first)));
  const __m128i zero = _mm_setzero_si128();
  const __m128i whole = _mm_set1_epi16(256);
  const __m128i toEnd =
      _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(_mm_set1_epi16(int16_t(end)), columns), zero), whole);
  const __m128i toStart = _mm_min_epi16(
      _mm_max_epi16(_mm_sub_epi16(_mm_set1_epi16(int16_t(start)), columns), zero), whole);
  return _mm_sub_epi16(toEnd, toStart);
}

// AverageOf for sums held in 32-bit lanes.
inline Pix32 AverageOfLanes(__m128i sum, int32_t width, int32_t height) {
  uint64_t area = (uint64_t(uint32_t(width)) * uint32_t(height)) >> 16;
  if (area < 2) area = 2;
  const __m128i big = _mm_srli_epi32(sum, 24);
  if (area >= (uint64_t(1) << 24) ||
      _mm_movemask_epi8(_mm_cmpeq_epi32(big, _mm_setzero_si128())) != 0xFFFF) {
    uint32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sum);
    Sum64 s64;
    s64.blue = lanes[0];
    s64.green = lanes[1];
    s64.red = lanes[2];
    s64.alpha = lanes[3];
    return AverageOf(s64, width, height);
  }
  // Every sum is below 2^24 and the divisor below 2^32: (sum << 8) / d in
  // doubles, whose rounded quotient truncates to the integer quotient
  // (a quotient short of an integer by r / d, r >= 1, is more than its
  // rounding error away from it). Held to 255 before the conversion.
  const __m128d d = _mm_set1_pd(double(uint32_t((area * 255) >> 8)));
  const __m128d scale = _mm_set1_pd(256.0);
  const __m128d top = _mm_set1_pd(255.0);
  const __m128d lo = _mm_min_pd(_mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(sum), scale), d), top);
  const __m128d hi = _mm_min_pd(
      _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(sum, 8)), scale), d), top);
  __m128i q = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
  q = _mm_packs_epi32(q, q);
  q = _mm_packus_epi16(q, q);
  const uint32_t bits = uint32_t(_mm_cvtsi128_si32(q));
  Pix32 p;
  std::memcpy(static_cast<void*>(&p), &bits, 4);
  return p;
}

}  // namespace

namespace {

// The body of GetPixelAreaLanes, inlined into the runs of columns.
inline __attribute__((always_inline)) Pix32 AreaLanes(const PixLine& line, int32_t h,
                                                      int32_t width, int32_t v, int32_t height) {
  const int32_t imageWidth = line.width;
  if (h < 0 || v < 0 || width <= 0 || height <= 0 || h > INT32_MAX - width ||
      v > INT32_MAX - height)
    return PixelArea::GetPixelArea(line, h, width, v, height);
  const int32_t end = h + width;
  const int32_t c0 = h >> 16;
  const int32_t c1 = end >> 16;
  // The columns read: c0 to c1, c1 only when the span reaches into it.
  const int32_t columns = c0 == c1 ? 1 : c1 - c0 + ((end & 0xFF00) != 0 ? 1 : 0);
  const int32_t groups = (columns + 3) >> 2;
  const int32_t vEnd = v + height;
  const int32_t r0 = v >> 16;
  const int32_t r1 = vEnd >> 16;
  const uint32_t g0 = uint32_t(v >> 8) & 255u;
  const uint32_t g1 = uint32_t(vEnd >> 8) & 255u;
  if (columns > 16 || r1 - r0 > 63 || c0 + columns > imageWidth || 4 * groups > imageWidth)
    return PixelArea::GetPixelArea(line, h, width, v, height);

  // The groups are read from `base`, moved left at the image's right end;
  // columns outside the footprint weigh 0. Each column weighs the 1/256
  // pixels of it the span covers: 256 - f0 for the first, 256 for those
  // between, f1 for the last, f1 - f0 when the span starts and ends in one.
  int32_t base = c0;
  if (base + 4 * groups > imageWidth) base = imageWidth - 4 * groups;
  const int32_t start8 = (h >> 8) - (base << 8);
  const int32_t end8 = (end >> 8) - (base << 8);
  __m128i pairs[8];
  const __m128i w0 = ColumnWeights(start8, end8, 0);
  pairs[0] = _mm_shuffle_epi32(w0, 0x00);
  pairs[1] = _mm_shuffle_epi32(w0, 0x55);
  pairs[2] = _mm_shuffle_epi32(w0, 0xAA);
  pairs[3] = _mm_shuffle_epi32(w0, 0xFF);
  if (groups > 2) {
    const __m128i w1 = ColumnWeights(start8, end8, 2048);
    pairs[4] = _mm_shuffle_epi32(w1, 0x00);
    pairs[5] = _mm_shuffle_epi32(w1, 0x55);
    pairs[6] = _mm_shuffle_epi32(w1, 0xAA);
    pairs[7] = _mm_shuffle_epi32(w1, 0xFF);
  }

  // A row's sums are at most 255 x 256 x 16 < 2^20, so each scaled row and
  // the whole footprint of at most 65 rows fit 32 bits. The rows between
  // the first and the last weigh 256 (whole), so their pixels are summed
  // first, a channel to a 16-bit lane (at most 62 x 255), and weighed once.
  const char* row = line.start + ptrdiff_t(line.rowStep) * r0 + ptrdiff_t(base) * 4;
  if (r0 == r1) {
    return AverageOfLanes(ScaleLanes(WeighedRow(row, pairs, groups), g1 - g0), width, height);
  }
  __m128i sum = ScaleLanes(WeighedRow(row, pairs, groups), 256u - g0);
  if (r0 + 1 < r1) {
    const __m128i zero = _mm_setzero_si128();
    for (int32_t g = 0; g < groups; ++g) {
      const char* at = row + 16 * g;
      __m128i lo = zero, hi = zero;
      for (int32_t r = r0 + 1; r < r1; ++r) {
        at += line.rowStep;
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(px, zero));
        hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(px, zero));
      }
      sum = _mm_add_epi32(sum, Weigh(lo, hi, pairs[2 * g], pairs[2 * g + 1]));
    }
    row += ptrdiff_t(line.rowStep) * (r1 - r0 - 1);
  }
  if (g1 != 0) {
    row += line.rowStep;
    sum = _mm_add_epi32(sum, ScaleLanes(WeighedRow(row, pairs, groups), g1));
  }
  return AverageOfLanes(sum, width, height);
}

// AverageOf's 32-bit division for sums below 2^24 and an area below 2^24
// (at most 16 x 16 pixels): the exact quotient of (sum << 8) by (area x
// 255) >> 8, held at 255, from the factor of that divisor
// (PixelAreaLanes::Divider): one multiplication a channel.
inline Pix32 SmallQuotients(__m128i sum, double factor) {
  const uint32_t bits = PixelAreaLanes::Divider::Quotients(sum, factor);
  Pix32 p;
  std::memcpy(static_cast<void*>(&p), &bits, 4);
  return p;
}

// The divisor of a footprint's area (16.16 width and height).
inline uint32_t AreaDivisor(int32_t width, int32_t height) {
  return PixelAreaLanes::Divider::Divisor(uint32_t((uint64_t(uint32_t(width)) * uint32_t(height)) >> 16));
}

// The factor of a footprint's area for SmallQuotients.
inline double AreaFactor(int32_t width, int32_t height) {
  return PixelAreaLanes::Divider::Factor(AreaDivisor(width, height));
}

// The same for a footprint of at most four columns and four rows: one
// group of four pixels a row, each row's sums scaled by its vertical
// weight. A row between the first and the last weighs 256, and
// (s x 256) >> 8 = s, so the sums are the plain form's. `lastRow` is the
// image's last row. False when the footprint is larger.
inline __attribute__((always_inline)) bool SmallAreaLanes(const PixLine& line, int32_t lastRow,
                                                          int32_t h, int32_t width, int32_t v,
                                                          int32_t height, double factor, Pix32& out) {
  SmallFootprint f;
  if (!f.Make(line.width, lastRow, h, width, v, height)) return false;
  const __m128i w = ColumnWeights(f.start, f.end, 0);
  const __m128i pairLo = _mm_shuffle_epi32(w, 0x00);
  const __m128i pairHi = _mm_shuffle_epi32(w, 0x55);
  const uint32_t* const rowWeight = f.rowWeight;
  const __m128i zero = _mm_setzero_si128();
  auto rowSum = [&](const char* row, uint32_t weight) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    return ScaleLanes(
        Weigh(_mm_unpacklo_epi8(px, zero), _mm_unpackhi_epi8(px, zero), pairLo, pairHi), weight);
  };
  // The rows read: r0 to r1, r1 only when the span reaches into it. The
  // first two are always summed (the second, of weight 0 for a footprint
  // inside one row, read from the first at the image's last row).
  const int32_t rows = f.rows;
  const char* row = line.start + ptrdiff_t(line.rowStep) * f.r0 + ptrdiff_t(f.base) * 4;
  __m128i sum = rowSum(row, rowWeight[0]);
  if (f.r0 < lastRow) row += line.rowStep;
  sum = _mm_add_epi32(sum, rowSum(row, rowWeight[1]));
  if (rows > 2) {
    row += line.rowStep;
    sum = _mm_add_epi32(sum, rowSum(row, rowWeight[2]));
    if (rows > 3) sum = _mm_add_epi32(sum, rowSum(row + line.rowStep, rowWeight[3]));
  }
  // Each sum is at most 4 x 255 x 1024 < 2^24 and the area below 2^24
  // (16 pixels).
  out = SmallQuotients(sum, factor);
  return true;
}

}  // namespace

// The same for a footprint of at most eight columns and sixteen rows (a
// frame minified about four times): two groups of four pixels a row, the
// rows between the first and the last summed a channel to a 16-bit lane (at
// most 14 x 255) and weighed once. A row's sums are below 255 x 256 x 8 <
// 2^19 and the footprint's below 2^23, its area below 2^24 (128 pixels).
// False when the footprint is larger.
inline __attribute__((always_inline)) bool MediumAreaLanes(const PixLine& line, int32_t h,
                                                           int32_t width, int32_t v,
                                                           int32_t height, double factor, Pix32& out) {
  const int32_t imageWidth = line.width;
  const int32_t end = h + width;
  const int32_t c0 = h >> 16;
  const int32_t c1 = end >> 16;
  const int32_t vEnd = v + height;
  const int32_t r0 = v >> 16;
  const int32_t r1 = vEnd >> 16;
  if (c1 - c0 > 7 || r1 - r0 > 15 || imageWidth < 8 || c1 >= imageWidth || h < 0 || v < 0)
    return false;
  int32_t base = c0;
  if (base + 8 > imageWidth) base = imageWidth - 8;
  const __m128i w = ColumnWeights((h >> 8) - (base << 8), (end >> 8) - (base << 8), 0);
  const __m128i pair0 = _mm_shuffle_epi32(w, 0x00);
  const __m128i pair1 = _mm_shuffle_epi32(w, 0x55);
  const __m128i pair2 = _mm_shuffle_epi32(w, 0xAA);
  const __m128i pair3 = _mm_shuffle_epi32(w, 0xFF);
  const __m128i zero = _mm_setzero_si128();
  auto weighed = [&](__m128i a0, __m128i a1, __m128i b0, __m128i b1) {
    return _mm_add_epi32(Weigh(a0, a1, pair0, pair1), Weigh(b0, b1, pair2, pair3));
  };
  auto rowSum = [&](const char* row) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row) + 1);
    return weighed(_mm_unpacklo_epi8(a, zero), _mm_unpackhi_epi8(a, zero),
                   _mm_unpacklo_epi8(b, zero), _mm_unpackhi_epi8(b, zero));
  };
  const uint32_t g0 = uint32_t(v >> 8) & 255u;
  const uint32_t g1 = uint32_t(vEnd >> 8) & 255u;
  const char* row = line.start + ptrdiff_t(line.rowStep) * r0 + ptrdiff_t(base) * 4;
  __m128i sum;
  if (r0 == r1) {
    sum = ScaleLanes(rowSum(row), g1 - g0);
  } else {
    sum = ScaleLanes(rowSum(row), 256u - g0);
    if (r0 + 1 < r1) {
      __m128i a0 = zero, a1 = zero, b0 = zero, b1 = zero;
      for (int32_t r = r0 + 1; r < r1; ++r) {
        row += line.rowStep;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row) + 1);
        a0 = _mm_add_epi16(a0, _mm_unpacklo_epi8(a, zero));
        a1 = _mm_add_epi16(a1, _mm_unpackhi_epi8(a, zero));
        b0 = _mm_add_epi16(b0, _mm_unpacklo_epi8(b, zero));
        b1 = _mm_add_epi16(b1, _mm_unpackhi_epi8(b, zero));
      }
      sum = _mm_add_epi32(sum, weighed(a0, a1, b0, b1));
    }
    if (g1 != 0) sum = _mm_add_epi32(sum, ScaleLanes(rowSum(row + line.rowStep), g1));
  }
  out = SmallQuotients(sum, factor);
  return true;
}

Pix32 PixelArea::GetPixelAreaLanes(const PixLine& line, int32_t imageHeight, int32_t h,
                                   int32_t width, int32_t v, int32_t height) {
  Pix32 p;
  const double factor = AreaFactor(width, height);
  if (SmallAreaLanes(line, imageHeight - 1, h, width, v, height, factor, p) ||
      MediumAreaLanes(line, h, width, v, height, factor, p))
    return p;
  return AreaLanes(line, h, width, v, height);
}

// ---------------------------------------------------------------------------
// Strips of the distorter.

namespace {

// A float position in 16.16, rounded to nearest (halves away from zero) and
// saturated.
int32_t RoundFixed(float x) {
  const double f = double(x) * 65536.0;
  if (f >= 0.0 && f < 2147483647.0) return int32_t(f + 0.5);
  return TruncToInt32(f < 0.0 ? f - 0.5 : f + 0.5);
}

// Turns a footprint's start and length on one axis (16.16) into the span
// that is sampled: a span shorter than one pixel grows by half its shortfall
// on each side where the image allows, and no span reaches a pixel beyond
// the image's last one.
void WidenSpan(int32_t& start, int32_t& length, int32_t size) {
  if (length < 65536) {
    const int32_t pad = (65536 - length) >> 1;
    if (start >= pad) {
      start -= pad;
      length += pad;
    }
    if (int64_t(start) + length + pad < size) length += pad;
  }
  if ((int64_t(start) + length) >> 8 > (size >> 8)) length = size - start;
}

Vector2 Along(const Vector2& a, float d, const Vector2& slope) {
  return Vector2(a.v + d * slope.v, a.h + d * slope.h);
}

Vector2 SlopeOf(const Vector2& a, const Vector2& b, float run) {
  if (run == 0.0f) return Vector2();
  return Vector2((b.v - a.v) / run, (b.h - a.h) / run);
}

}  // namespace

// The source points under the boundaries of the columns of one oriented
// strip: on its top and bottom lines, interpolated across the line inside
// the line's span and along the crossing polygon edge outside it.
class StripFootprint {
 public:
  StripFootprint() = default;
  explicit StripFootprint(const LineArea& s) : StripFootprint(PieceOf(s)) {}
  explicit StripFootprint(const PolygonScan::StripPiece& s)
      : mLT(s.leftTop), mLB(s.leftBottom), mRT(s.rightTop), mRB(s.rightBottom),
        mSLT(s.sourceLeftTop), mSLB(s.sourceLeftBottom), mSRT(s.sourceRightTop),
        mSRB(s.sourceRightBottom),
        mTopSlope(SlopeOf(s.sourceLeftTop, s.sourceRightTop, s.rightTop - s.leftTop)),
        mBottomSlope(SlopeOf(s.sourceLeftBottom, s.sourceRightBottom, s.rightBottom - s.leftBottom)),
        mLeftSlope(SlopeOf(s.sourceLeftTop, s.sourceLeftBottom, s.leftBottom - s.leftTop)),
        mRightSlope(SlopeOf(s.sourceRightTop, s.sourceRightBottom, s.rightBottom - s.rightTop)) {}

  static PolygonScan::StripPiece PieceOf(const LineArea& s) {
    return PolygonScan::StripPiece{s.height,         s.leftTop,          s.leftBottom,
                                   s.rightTop,       s.rightBottom,      s.sourceLeftTop,
                                   s.sourceLeftBottom, s.sourceRightTop, s.sourceRightBottom};
  }

  void At(float x, Vector2& top, Vector2& bottom) const {
    top = OnLine(x, mLT, mRT, mSLT, mTopSlope);
    bottom = OnLine(x, mLB, mRB, mSLB, mBottomSlope);
  }

  // Whether a boundary at x lies inside both lines' spans, where At
  // interpolates across the lines.
  bool Across(float x) const { return !(x < mLT) && !(x > mRT) && !(x < mLB) && !(x > mRB); }

  // At for four boundaries that lie across both lines, in lanes: the same
  // operations in the same order, each a single-precision product or sum.
  void AcrossAt(__m128 x, __m128& topV, __m128& topH, __m128& bottomV, __m128& bottomH) const {
    const __m128 dt = _mm_sub_ps(x, _mm_set1_ps(mLT));
    const __m128 db = _mm_sub_ps(x, _mm_set1_ps(mLB));
    topV = _mm_add_ps(_mm_set1_ps(mSLT.v), _mm_mul_ps(dt, _mm_set1_ps(mTopSlope.v)));
    topH = _mm_add_ps(_mm_set1_ps(mSLT.h), _mm_mul_ps(dt, _mm_set1_ps(mTopSlope.h)));
    bottomV = _mm_add_ps(_mm_set1_ps(mSLB.v), _mm_mul_ps(db, _mm_set1_ps(mBottomSlope.v)));
    bottomH = _mm_add_ps(_mm_set1_ps(mSLB.h), _mm_mul_ps(db, _mm_set1_ps(mBottomSlope.h)));
  }

 private:
  Vector2 OnLine(float x, float left, float right, const Vector2& source,
                 const Vector2& slope) const {
    if (x < left) return Along(mSLT, x - mLT, mLeftSlope);
    if (x > right) return Along(mSRT, x - mRT, mRightSlope);
    return Along(source, x - left, slope);
  }

  float mLT = 0.0f, mLB = 0.0f, mRT = 0.0f, mRB = 0.0f;
  Vector2 mSLT, mSLB, mSRT, mSRB;
  Vector2 mTopSlope, mBottomSlope, mLeftSlope, mRightSlope;
};

namespace {

// Sources of at least this many pixels (4 MiB) are asked for ahead: a
// smaller one stays in the caches, where the prefetches only cost time.
const int64_t kPrefetchPixels = int64_t(1) << 20;

// Asks for the source under a run's `count` footprints (16.16 starts and
// lengths) before the first is summed: every cache line of the rows and
// columns between the first footprint's and the last's (a run's footprints
// move along a straight line, so those two bound the others; one that
// strays reads what it lacks as before), or, where that box would ask for
// many more lines than the footprints read (a run far from level), each
// footprint row's first and last pixel. A large source's rows lie far
// apart, and each of them is missed in the caches; asked for together, the
// misses overlap, where the sums would meet them one after another. A
// prefetch changes nothing but the caches. Inlined into its caller: a
// function of prefetches alone has no effect the compiler keeps, and its
// calls would be dropped.
inline __attribute__((always_inline)) void PrefetchFootprints(
    const PixLine& line, int32_t lastRow, int32_t lastColumn, const int32_t* hs,
    const int32_t* ws, const int32_t* vs, const int32_t* hts, int32_t count) {
  auto held = [](int32_t x, int32_t last) { return x < 0 ? 0 : (x > last ? last : x); };
  auto lo = [](int32_t a, int32_t b) { return a < b ? a : b; };
  auto hi = [](int32_t a, int32_t b) { return a > b ? a : b; };
  const int32_t n = count - 1;
  const int32_t r0 = held(lo(vs[0], vs[n]) >> 16, lastRow);
  const int32_t r1 = held(hi(vs[0] + hts[0], vs[n] + hts[n]) >> 16, lastRow);
  const int32_t c0 = held(lo(hs[0], hs[n]) >> 16, lastColumn);
  const int32_t c1 = held(hi(hs[0] + ws[0], hs[n] + ws[n]) >> 16, lastColumn);
  // Cache lines of 64 bytes: 16 pixels.
  const int32_t lines = ((c1 - c0) >> 4) + 2;
  if (int64_t(r1 - r0 + 1) * lines <= int64_t(4) * count) {
    const char* at = line.start + ptrdiff_t(line.rowStep) * r0 + ptrdiff_t(c0) * 4;
    const ptrdiff_t bytes = ptrdiff_t(c1 - c0) * 4;
    for (int32_t r = r0; r <= r1; ++r, at += line.rowStep) {
      for (ptrdiff_t b = 0; b < bytes; b += 64) _mm_prefetch(at + b, _MM_HINT_T0);
      _mm_prefetch(at + bytes, _MM_HINT_T0);
    }
    return;
  }
  for (int32_t k = 0; k < count; ++k) {
    const int32_t f0 = held(vs[k] >> 16, lastRow);
    const int32_t f1 = held((vs[k] + hts[k]) >> 16, lastRow);
    const int32_t g0 = held(hs[k] >> 16, lastColumn);
    const int32_t g1 = held((hs[k] + ws[k]) >> 16, lastColumn);
    const char* at = line.start + ptrdiff_t(line.rowStep) * f0;
    for (int32_t r = f0; r <= f1; ++r, at += line.rowStep) {
      _mm_prefetch(at + ptrdiff_t(g0) * 4, _MM_HINT_T0);
      _mm_prefetch(at + ptrdiff_t(g1) * 4, _MM_HINT_T0);
    }
  }
}

}  // namespace

Pix32 LineArea::GetPixel(const Vector2& a, const Vector2& b, const Vector2& c,
                         const Vector2& d) const {
  const PolygonDistorter& p = *distorter;
  const float width = float(p.sourceWidth);
  const float height = float(p.sourceHeight);
  // Plain comparisons (single instructions, unlike fmin and fmax): the
  // points are finite, and a NaN would come out as start 0 and length 0.
  auto clampH = [width](float x) { return x < 0.0f ? 0.0f : (x > width ? width : x); };
  auto clampV = [height](float x) { return x < 0.0f ? 0.0f : (x > height ? height : x); };
  auto lo = [](float x, float y) { return y < x ? y : x; };
  auto hi = [](float x, float y) { return y > x ? y : x; };
  const float h0 = clampH(a.h), h1 = clampH(b.h), h2 = clampH(c.h), h3 = clampH(d.h);
  const float v0 = clampV(a.v), v1 = clampV(b.v), v2 = clampV(c.v), v3 = clampV(d.v);
  const float hmin = lo(lo(h0, h1), lo(h2, h3));
  const float hmax = hi(hi(h0, h1), hi(h2, h3));
  const float vmin = lo(lo(v0, v1), lo(v2, v3));
  const float vmax = hi(hi(v0, v1), hi(v2, v3));

  int32_t h = RoundFixed(hmin);
  int32_t w = RoundFixed(hmax - hmin);
  int32_t v = RoundFixed(vmin);
  int32_t ht = RoundFixed(vmax - vmin);
  WidenSpan(h, w, p.sourceWidthFixed);
  WidenSpan(v, ht, p.sourceHeightFixed);

  Pix32 pixel = Pix32::Black;
  if (w != 0 && ht != 0)
    pixel = p.plainColumns ? PixelArea::GetPixelArea(p.sourceLine, h, w, v, ht)
                           : PixelArea::GetPixelAreaLanes(p.sourceLine, p.sourceHeight, h, w, v, ht);
  if (p.lit) p.light->Process(pixel, vmin, vmax - vmin, hmin, hmax - hmin);
  return pixel;
}

Pix32 LineArea::GetDraftPixel(int32_t h, int32_t v) const {
  const PolygonDistorter& p = *distorter;
  int32_t row = v >> 16;
  int32_t column = h >> 16;
  row = row < 0 ? 0 : (row > p.sourceHeight - 1 ? p.sourceHeight - 1 : row);
  column = column < 0 ? 0 : (column > p.sourceWidth - 1 ? p.sourceWidth - 1 : column);
  Pix32 pixel = reinterpret_cast<const Pix32*>(p.sourceLine.start +
                                               ptrdiff_t(p.sourceLine.rowStep) * row)[column];
  if (p.lit) p.light->ProcessDraft(pixel, float(v) / 65536.0f, float(h) / 65536.0f);
  return pixel;
}

__attribute__((always_inline)) inline void LineArea::SetPixel(int32_t column, Pix32 pixel,
                                                              uint16_t coverage) {
  if (coverage == 0) return;
  const PolygonDistorter& p = *distorter;
  const int32_t index = column - p.destinationLeft;
  Pix32& d = destinationRow[index];
  if (p.alphaSource == 3) {
    d = pixel;
    return;
  }
  if (p.alphaSource == 2)
    pixel.alpha = uint8_t(255 - pixel.alpha);
  else if (p.alphaSource == 0)
    pixel.alpha = 255;
  uint32_t c = coverage;
  if (matteRow != nullptr) c = (uint32_t(matteRow[index].alpha) * c) >> 8;
  if (p.alphaOnly != 0) {
    d.alpha = c == 255 ? pixel.alpha : uint8_t((uint32_t(pixel.alpha) * c) >> 8);
    return;
  }
  if (pixel.alpha == 0) return;
  if (p.useFill) {
    pixel.blue = p.fill.blue;
    pixel.green = p.fill.green;
    pixel.red = p.fill.red;
  }
  if (c != 255) pixel.alpha = uint8_t((uint32_t(pixel.alpha) * c) >> 8);
  CompositePixels(d, pixel);
}

void LineArea::Process() {
  const PolygonDistorter& p = *distorter;
  if (pieceCount > 1 && !p.draft) {
    ProcessPieces();
    return;
  }
  if (leftTop == rightTop && leftBottom == rightBottom) return;
  if (p.draft) {
    DraftProcess();
    return;
  }
  LineArea s = *this;
  PolygonScan::StripPiece strip{height, leftTop, leftBottom, rightTop, rightBottom, {}, {}, {}, {}};
  if (PolygonScan::NeedsSwap(strip)) {
    std::swap(s.leftTop, s.rightTop);
    std::swap(s.leftBottom, s.rightBottom);
    std::swap(s.sourceLeftTop, s.sourceRightTop);
    std::swap(s.sourceLeftBottom, s.sourceRightBottom);
    std::swap(strip.leftTop, strip.rightTop);
    std::swap(strip.leftBottom, strip.rightBottom);
  }
  const StripFootprint footprint(s);
  // Whole columns whose boundaries lie across both lines gather into runs,
  // drawn four at a time; every other column is drawn on its own.
  const bool runs = p.plainColumns == 0;
  const int32_t kRun = 64;
  uint16_t coverage[kRun];
  int32_t first = 0;
  int32_t count = 0;
  // The right boundary of one column is the left boundary of the next.
  float lastX = std::numeric_limits<float>::quiet_NaN();
  Vector2 lastTop, lastBottom;
  auto column = [&](int32_t x, float columnCoverage, float xl, float xr) {
    const uint16_t c = PolygonScan::CoverageWeight(p.opacity, columnCoverage);
    if (c == 0) return;
    if (runs) {
      if (xl == float(x) && xr == float(x + 1) && footprint.Across(xl) && footprint.Across(xr)) {
        if (count == kRun || (count > 0 && x != first + count)) {
          DrawRun(footprint, first, count, coverage);
          count = 0;
        }
        if (count == 0) first = x;
        coverage[count++] = c;
        return;
      }
      if (count > 0) {
        DrawRun(footprint, first, count, coverage);
        count = 0;
      }
    }
    Vector2 leftTopPoint, leftBottomPoint, rightTopPoint, rightBottomPoint;
    if (xl == lastX) {
      leftTopPoint = lastTop;
      leftBottomPoint = lastBottom;
    } else {
      footprint.At(xl, leftTopPoint, leftBottomPoint);
    }
    footprint.At(xr, rightTopPoint, rightBottomPoint);
    lastX = xr;
    lastTop = rightTopPoint;
    lastBottom = rightBottomPoint;
    SetPixel(x, GetPixel(leftTopPoint, leftBottomPoint, rightTopPoint, rightBottomPoint), c);
  };
  if (!runs) {
    PolygonScan::WalkStrip(strip, p.destinationLeft, p.destinationRight, column);
    return;
  }
  PolygonScan::WalkStripRuns(
      strip, p.destinationLeft, p.destinationRight, column,
      [&](int32_t x, int32_t end, float runCoverage) {
        // Whole columns inside both edges lie across both lines too.
        const uint16_t c = PolygonScan::CoverageWeight(p.opacity, runCoverage);
        if (count > 0) {
          DrawRun(footprint, first, count, coverage);
          count = 0;
        }
        if (c == 0) return;
        uint16_t same[kRun];
        for (int32_t i = 0; i < kRun; ++i) same[i] = c;
        for (; x < end; x += kRun) DrawRun(footprint, x, end - x < kRun ? end - x : kRun, same);
      });
  if (count > 0) DrawRun(footprint, first, count, coverage);
}

void LineArea::ProcessPieces() {
  const PolygonDistorter& p = *distorter;
  PolygonScan::StripPiece oriented[PolygonScan::kMaxPieces];
  const int32_t count = PolygonScan::OrientedPieces(pieces, pieceCount, oriented);
  StripFootprint footprints[PolygonScan::kMaxPieces];
  for (int32_t i = 0; i < count; ++i) footprints[i] = StripFootprint(oriented[i]);
  // The bounding box of the source points under each column's pieces.
  struct Box {
    float vmin, vmax, hmin, hmax;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Box empty{inf, -inf, inf, -inf};
  Box boxes[PolygonScan::kPieceChunk];
  for (Box& b : boxes) b = empty;
  auto take = [](Box& b, const Vector2& v) {
    b.vmin = v.v < b.vmin ? v.v : b.vmin;
    b.vmax = v.v > b.vmax ? v.v : b.vmax;
    b.hmin = v.h < b.hmin ? v.h : b.hmin;
    b.hmax = v.h > b.hmax ? v.h : b.hmax;
  };
  PolygonScan::WalkPieces(
      oriented, count, height, p.destinationLeft, p.destinationRight,
      [&](int32_t i, int32_t slot, int32_t, float coverage, float xl, float xr) {
        if (!(coverage > 0.0f)) return;
        Vector2 leftTopPoint, leftBottomPoint, rightTopPoint, rightBottomPoint;
        footprints[i].At(xl, leftTopPoint, leftBottomPoint);
        footprints[i].At(xr, rightTopPoint, rightBottomPoint);
        Box& b = boxes[slot];
        take(b, leftTopPoint);
        take(b, leftBottomPoint);
        take(b, rightTopPoint);
        take(b, rightBottomPoint);
      },
      [&](int32_t x, int32_t slot, float coverage) {
        Box& b = boxes[slot];
        const uint16_t c = PolygonScan::CoverageWeight(p.opacity, coverage);
        if (c != 0 && b.vmin <= b.vmax) {
          SetPixel(x, GetPixel(Vector2(b.vmin, b.hmin), Vector2(b.vmax, b.hmin), Vector2(b.vmin, b.hmax),
                               Vector2(b.vmax, b.hmax)),
                   c);
        }
        b = empty;
      });
}

void LineArea::DrawRun(const StripFootprint& footprint, int32_t first, int32_t count,
                       const uint16_t* coverage) {
  const PolygonDistorter& p = *distorter;
  // The source points under the run's count + 1 boundaries; lanes past the
  // last boundary repeat it.
  const int32_t kMost = RunColumns::kMost;
  RunColumns r;
  float* const topV = r.topV;
  float* const topH = r.topH;
  float* const bottomV = r.bottomV;
  float* const bottomH = r.bottomH;
  __m128 nan = _mm_setzero_ps();
  for (int32_t j = 0; j <= count; j += 4) {
    const int32_t k = count - j;
    const __m128 x = _mm_cvtepi32_ps(_mm_add_epi32(
        _mm_set1_epi32(first + j), _mm_setr_epi32(0, k < 1 ? k : 1, k < 2 ? k : 2, k < 3 ? k : 3)));
    __m128 tv, th, bv, bh;
    footprint.AcrossAt(x, tv, th, bv, bh);
    nan = _mm_or_ps(nan, _mm_or_ps(_mm_cmpunord_ps(tv, th), _mm_cmpunord_ps(bv, bh)));
    _mm_store_ps(topV + j, tv);
    _mm_store_ps(topH + j, th);
    _mm_store_ps(bottomV + j, bv);
    _mm_store_ps(bottomH + j, bh);
  }
  if (_mm_movemask_ps(nan) != 0) {
    // Not a number somewhere: the plain path, which answers black for it.
    for (int32_t i = 0; i < count; ++i) {
      const Vector2 a(topV[i], topH[i]), b(bottomV[i], bottomH[i]);
      const Vector2 c(topV[i + 1], topH[i + 1]), d(bottomV[i + 1], bottomH[i + 1]);
      SetPixel(first + i, GetPixel(a, b, c, d), coverage[i]);
    }
    return;
  }
  // Lanes past the boundaries repeat the last one, so columns past the run
  // are worked out from real points and dropped.
  for (int32_t j = count + 1; j < count + 9; ++j) {
    topV[j] = topV[count];
    topH[j] = topH[count];
    bottomV[j] = bottomV[count];
    bottomH[j] = bottomH[count];
  }
  // Each column's footprint, and where the light is taken.
  const bool wide = p.wideColumns != 0;
  if (wide)
    ColumnFootprintsAVX2(r, count, p.sourceWidth, p.sourceHeight, p.sourceWidthFixed, p.sourceHeightFixed,
                         p.lit != 0);
  else
    ColumnFootprints<Lanes128>(r, count, p.sourceWidth, p.sourceHeight, p.sourceWidthFixed, p.sourceHeightFixed,
                               p.lit != 0);
  int32_t* const hs = r.hs;
  int32_t* const ws = r.ws;
  int32_t* const vs = r.vs;
  int32_t* const hts = r.hts;
  if (p.sourceWidth >= 16384 || p.sourceHeight >= 16384) {
    for (int32_t k = 0; k < count; ++k) {
      WidenSpan(hs[k], ws[k], p.sourceWidthFixed);
      WidenSpan(vs[k], hts[k], p.sourceHeightFixed);
    }
  }
  if (int64_t(p.sourceWidth) * p.sourceHeight >= kPrefetchPixels)
    PrefetchFootprints(p.sourceLine, p.sourceHeight - 1, p.sourceWidth - 1, hs, ws, vs, hts, count);
  // The factors of the footprints' areas for their quotients (only those
  // of at most 16 x 16 pixels are used).
  alignas(16) double factors[kMost + 4];
  // Each of the run's pixels is written before it is read: left unset
  // here (64 stores a run otherwise).
  union Unset {
    Unset() {}
    Pix32 pixel[kMost];
  } store;
  Pix32* const pixels = store.pixel;
  auto larger = [&](int32_t k) __attribute__((always_inline)) {
    Pix32 pixel = Pix32::Black;
    if (ws[k] != 0 && hts[k] != 0 &&
        !SmallAreaLanes(p.sourceLine, p.sourceHeight - 1, hs[k], ws[k], vs[k], hts[k], factors[k], pixel) &&
        !MediumAreaLanes(p.sourceLine, hs[k], ws[k], vs[k], hts[k], factors[k], pixel))
      pixel = AreaLanes(p.sourceLine, hs[k], ws[k], vs[k], hts[k]);
    return pixel;
  };
  auto light = [&](Pix32& pixel, int32_t k) __attribute__((always_inline)) {
    if (p.lit) p.light->Process(pixel, r.lightAt[0][k], r.lightAt[1][k], r.lightAt[2][k], r.lightAt[3][k]);
  };
  if (wide) {
    // The small footprints (and every factor) in AVX2, the others as
    // below; then the pixels laid down eight at a time.
    const uint64_t all = count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
    const uint64_t small =
        PixelArea::SmallAreasAVX2(p.sourceLine, p.sourceHeight - 1, hs, ws, vs, hts, factors, count, pixels);
    for (uint64_t rest = all & ~small; rest != 0; rest &= rest - 1) {
      const int32_t k = __builtin_ctzll(rest);
      pixels[k] = larger(k);
    }
    if (p.lit)
      for (int32_t k = 0; k < count; ++k) light(pixels[k], k);
    for (uint64_t rest = SetPixelsAVX2(first, pixels, coverage, count); rest != 0; rest &= rest - 1) {
      const int32_t k = __builtin_ctzll(rest);
      SetPixel(first + k, pixels[k], coverage[k]);
    }
    return;
  }
  // Two divisions at a time.
  for (int32_t k = 0; k < count; k += 2) {
    const uint32_t d0 = AreaDivisor(ws[k], hts[k]);
    const uint32_t d1 = k + 1 < count ? AreaDivisor(ws[k + 1], hts[k + 1]) : d0;
    const __m128d quotients = _mm_div_pd(_mm_set1_pd(256.0), _mm_setr_pd(double(d0), double(d1)));
    _mm_store_pd(factors + k, _mm_mul_pd(quotients, _mm_set1_pd(PixelAreaLanes::Divider::kRaise)));
  }
  for (int32_t k = 0; k < count; ++k) {
    Pix32 pixel = larger(k);
    light(pixel, k);
    SetPixel(first + k, pixel, coverage[k]);
  }
}

void LineArea::DraftProcess() {
  const PolygonDistorter& p = *distorter;
  int64_t left = RoundFixed(leftTop);
  int64_t right = RoundFixed(rightTop);
  int64_t sourceLeftH = RoundFixed(sourceLeftTop.h), sourceLeftV = RoundFixed(sourceLeftTop.v);
  int64_t sourceRightH = RoundFixed(sourceRightTop.h), sourceRightV = RoundFixed(sourceRightTop.v);
  if (left > right) {
    std::swap(left, right);
    std::swap(sourceLeftH, sourceRightH);
    std::swap(sourceLeftV, sourceRightV);
  }
  const int64_t n = (right - left) >> 16;
  if (n == 0) return;
  const int64_t stepH = (sourceRightH - sourceLeftH) / n;
  const int64_t stepV = (sourceRightV - sourceLeftV) / n;
  const int64_t first = left >> 16;
  int64_t last = right >> 16;
  if (last > p.destinationRight) last = p.destinationRight;
  auto clamp32 = [](int64_t x) {
    return int32_t(x < INT32_MIN ? INT32_MIN : (x > INT32_MAX ? INT32_MAX : x));
  };
  for (int64_t x = first < p.destinationLeft ? p.destinationLeft : first; x < last; ++x) {
    const int64_t k = x - first;
    const Pix32 pixel =
        GetDraftPixel(clamp32(sourceLeftH + k * stepH), clamp32(sourceLeftV + k * stepV));
    SetPixel(int32_t(x), pixel, p.opacity);
  }
}

// ---------------------------------------------------------------------------
// The distorter.

// Runs the strips [first, last): a band of consecutive rows, so that each
// worker reads neighbouring source rows from its own cache.
class PolygonDistorter::StripBand : public Job {
 public:
  void Process() override {
    for (int32_t i = first; i < last; ++i) strips[i].Process();
  }
  LineArea* strips = nullptr;
  int32_t first = 0;
  int32_t last = 0;
};

namespace {

// `pieces` holds the strip's pieces where it has them (null: it is drawn
// as one piece).
void FillStrip(LineArea& job, const Strip& s, const PixWorld& destination, const PixWorld* matte,
               int32_t top, const PolygonScan::StripPiece* pieces) {
  job.pieces = pieces;
  job.pieceCount = pieces != nullptr ? s.pieceCount : 0;
  job.destinationRow = destination.RowAddress(s.row - top);
  job.matteRow = matte != nullptr ? matte->RowAddress(s.row - top) : nullptr;
  job.height = s.height;
  job.leftTop = s.leftTop;
  job.leftBottom = s.leftBottom;
  job.rightTop = s.rightTop;
  job.rightBottom = s.rightBottom;
  job.sourceLeftTop = s.sourceLeftTop;
  job.sourceLeftBottom = s.sourceLeftBottom;
  job.sourceRightTop = s.sourceRightTop;
  job.sourceRightBottom = s.sourceRightBottom;
}

// The pixels a band of the distorter's strips covers at least: some 16 KB
// of them, tens of microseconds of sampling. Handing a band over costs a few
// microseconds with the workers looking for work, tens to wake one, and its
// rows travel to the worker's cache; a smaller band is done sooner here.
const double kLeastBandPixels = 4096.0;

// How many source pixels the quad's footprints hold for each pixel drawn,
// one at least: the area sampler sums each footprint, so a face squeezed to
// a sliver costs as many pixels as the picture it shows, not as the sliver.
double SourcePixelsADrawnPixel(const Vector2* sourceQuad, const Vector2* destinationQuad) {
  auto area = [](const Vector2* q) {
    double twice = 0.0;
    for (int32_t k = 0; k < 4; ++k) {
      const Vector2& a = q[k];
      const Vector2& b = q[(k + 1) % 4];
      twice += double(a.h) * double(b.v) - double(b.h) * double(a.v);
    }
    return std::fabs(twice) / 2.0;
  };
  const double drawn = area(destinationQuad), read = area(sourceQuad);
  if (!(drawn >= 1.0) || !(read > drawn)) return 1.0;
  return std::min(read / drawn, 65536.0);
}

// At least the work of the strips of the quad (StripWork's sum): its
// box's rows within the destination's, each as wide as the box there.
double QuadWorkAtMost(const Vector2* quad, const ShortRect& box) {
  float top = quad[0].v, bottom = quad[0].v, left = quad[0].h, right = quad[0].h;
  for (int32_t k = 1; k < 4; ++k) {
    top = PolygonScan::Min(top, quad[k].v);
    bottom = PolygonScan::Max(bottom, quad[k].v);
    left = PolygonScan::Min(left, quad[k].h);
    right = PolygonScan::Max(right, quad[k].h);
  }
  const double rows = double(PolygonScan::Min(bottom, float(box.bottom))) -
                      double(PolygonScan::Max(top, float(box.top))) + 2.0;
  const double width = double(PolygonScan::Min(right, float(box.right))) -
                       double(PolygonScan::Max(left, float(box.left))) + 1.0;
  if (!(rows > 0.0) || !(width > 0.0)) return 0.0;
  return rows * width;
}

// The share of a strip's row it may write, plus one for the strip itself.
double StripWork(const LineArea& s, const ShortRect& box) {
  const float left = PolygonScan::Max(PolygonScan::Min(PolygonScan::Min(s.leftTop, s.leftBottom),
                                                       PolygonScan::Min(s.rightTop, s.rightBottom)),
                                      float(box.left));
  const float right = PolygonScan::Min(PolygonScan::Max(PolygonScan::Max(s.leftTop, s.leftBottom),
                                                        PolygonScan::Max(s.rightTop, s.rightBottom)),
                                       float(box.right));
  return right > left ? double(right - left) + 1.0 : 1.0;
}

}  // namespace

const FormTable<bool> kDistorterColumns{"distorter's columns", true, true, true};

PolygonDistorter::PolygonDistorter(RenderServices* host, const PixWorld& src, const PixWorld& destination,
                                   const Vector2* sourceQuad, const Vector2* destinationQuad,
                                   uint16_t opacity, int16_t alphaSource, int16_t alphaOnly,
                                   uint8_t useFill, Pix32 fill, const PixWorld* matte,
                                   FlatLight* light, int16_t quality)
    : HostDependent(host),
      opacity(opacity),
      alphaSource(alphaSource),
      fill(fill),
      alphaOnly(alphaOnly),
      lit(light != nullptr && light->IsOn() ? 1 : 0),
      useFill(useFill != 0 ? 1 : 0),
      draft(quality == 1 ? 1 : 0),
      plainColumns(kDistorterColumns.Picked() == LaneForm::kPlain ? 1 : 0),
      wideColumns(kDistorterColumns.Picked() == LaneForm::kAVX2 ? 1 : 0),
      light(light),
      destinationLeft(destination.Box().left),
      destinationRight(destination.Box().right),
      sourceHeight(src.Height()),
      sourceWidth(src.Width()),
      sourceHeightFixed(int32_t(src.Height()) << 16),
      sourceWidthFixed(int32_t(src.Width()) << 16),
      source(&src),
      sourceLine(src.Line(0)),
      lineJobs(nullptr) {
  if (sourceQuad == nullptr || destinationQuad == nullptr) return;
  if (!src.HasPixels() || sourceWidth <= 0 || sourceHeight <= 0 || !destination.HasPixels())
    return;
  Draw(sourceQuad, destinationQuad, destination, matte);
}

PolygonDistorter::~PolygonDistorter() = default;

void PolygonDistorter::Draw(const Vector2* sourceQuad, const Vector2* destinationQuad,
                            const PixWorld& destination, const PixWorld* matte) {
  const ShortRect box = destination.Box();
  const PolygonScan::ScanLimits limits{box.top, RowsEnd(destination), 10.0f * float(sourceHeight)};
  RenderServices* host = GetHost();
  BankQueue* pool = host->GetBankQueue();

  LineArea inlineJob;
  inlineJob.distorter = this;
  auto runInline = [&](const Strip& s) {
    FillStrip(inlineJob, s, destination, matte, box.top, s.pieceCount > 1 ? s.pieces : nullptr);
    inlineJob.Process();
    host->ProgressReport(0, 0);
  };
  // A band samples kLeastBandPixels of the source at least: a small
  // frame's strips are one band, drawn here as without a pool (with no jobs
  // to make), but a large picture squeezed onto a few pixels is still
  // spread. The quad's clipped box bounds its strips' work.
  const double leastWork = kLeastBandPixels / SourcePixelsADrawnPixel(sourceQuad, destinationQuad);
  if (pool == nullptr || QuadWorkAtMost(destinationQuad, box) < 2.0 * leastWork) {
    PolygonScan::ScanPolygon(destinationQuad, sourceQuad, 4, limits, runInline);
    return;
  }

  const int32_t rows = limits.bottom - limits.top;
  std::unique_ptr<LineArea[]> jobs;
  jobs.reset(new (std::nothrow) LineArea[size_t(rows)]);
  if (!jobs) {
    host->PostMemoryAlert();
    return;
  }
  lineJobs = jobs.get();
  int32_t filled = 0;
  // The pieces of the strips with a corner inside them: a quadrilateral has
  // two corners between its top and its bottom, so at most two such strips
  // of three pieces or fewer.
  PolygonScan::StripPiece pieceStore[2 * PolygonScan::kMaxPieces];
  int32_t piecesKept = 0;
  PolygonScan::ScanPolygon(destinationQuad, sourceQuad, 4, limits, [&](const Strip& s) {
    if (filled == rows) {
      runInline(s);
      return;
    }
    LineArea& job = lineJobs[filled++];
    job.distorter = this;
    const PolygonScan::StripPiece* kept = nullptr;
    if (s.pieceCount > 1 && piecesKept + s.pieceCount <= 2 * PolygonScan::kMaxPieces) {
      kept = pieceStore + piecesKept;
      std::copy(s.pieces, s.pieces + s.pieceCount, pieceStore + piecesKept);
      piecesKept += s.pieceCount;
    }
    FillStrip(job, s, destination, matte, box.top, kept);
  });

  // Bands of about equal work, three for each worker and three for this
  // thread, which runs the first and then takes queued ones while it waits:
  // a band that meets a busy processor holds up less of the frame. A strip
  // costs about its width; a band samples kLeastBandPixels at least.
  const RowBands cut = RowBands::Weighted(0, filled, 3 * (pool->GetWorkerCount() + 1),
                                          [&](int32_t i) { return StripWork(lineJobs[i], box); }, leastWork);
  StripBand bands[RowBands::kMaxBands];
  RunBands(
      pool, cut,
      [&](int32_t b, int32_t first, int32_t end) -> Job* {
        bands[b].strips = lineJobs;
        bands[b].first = first;
        bands[b].last = end;
        return &bands[b];
      },
      BandOrder::kCallerTakesFirst);
  lineJobs = nullptr;
}

// ---------------------------------------------------------------------------
// The painter.

PolygonPainter::PolygonPainter(RenderServices* host, const PixWorld& destination, const Vector2* points,
                               int32_t count, Pix32 colour, uint16_t opacity,
                               const PixWorld* matte, uint8_t composite)
    : HostDependent(host),
      opacity(opacity),
      colour(colour),
      height(0.0f),
      composite(composite != 0 ? 1 : 0),
      pointCount(count),
      leftTop(0.0f),
      leftBottom(0.0f),
      rightTop(0.0f),
      rightBottom(0.0f),
      pieces(nullptr),
      pieceCount(0) {
  if (!destination.HasPixels()) return;
  const ShortRect box = destination.Box();
  const PolygonScan::ScanLimits limits{box.top, RowsEnd(destination),
                                       std::numeric_limits<float>::infinity()};
  PolygonScan::ScanPolygon(points, nullptr, pointCount, limits, [&](const Strip& s) {
    height = s.height;
    leftTop = s.leftTop;
    leftBottom = s.leftBottom;
    rightTop = s.rightTop;
    rightBottom = s.rightBottom;
    pieces = s.pieceCount > 1 ? s.pieces : nullptr;
    pieceCount = s.pieceCount;
    PaintLine(destination.RowAddress(s.row - box.top),
              matte != nullptr ? matte->RowAddress(s.row - box.top) : nullptr, box.left,
              box.right);
  });
}

PolygonPainter::~PolygonPainter() = default;

void PolygonPainter::PaintLine(Pix32* row, const Pix32* matteRow, int16_t left, int16_t right) {
  if (pieces != nullptr) {
    PolygonScan::StripPiece oriented[PolygonScan::kMaxPieces];
    const int32_t count = PolygonScan::OrientedPieces(pieces, pieceCount, oriented);
    PolygonScan::WalkPieces(
        oriented, count, height, left, right, [](int32_t, int32_t, int32_t, float, float, float) {},
        [&](int32_t x, int32_t, float coverage) {
          PaintPixel(row, matteRow, x - left, PolygonScan::CoverageWeight(opacity, coverage));
        });
    return;
  }
  PolygonScan::StripPiece strip{height, leftTop, leftBottom, rightTop, rightBottom, {}, {}, {}, {}};
  PolygonScan::Orient(strip);
  PolygonScan::WalkStrip(strip, left, right, [&](int32_t x, float coverage, float, float) {
    PaintPixel(row, matteRow, x - left, PolygonScan::CoverageWeight(opacity, coverage));
  });
}

void PolygonPainter::PaintPixel(Pix32* row, const Pix32* matteRow, int32_t column,
                                uint16_t coverage) {
  if (coverage == 0) return;
  Pix32& d = row[column];
  if (composite) {
    uint32_t a = coverage;
    if (matteRow != nullptr) a = (uint32_t(matteRow[column].alpha) * a) >> 8;
    Pix32 c = colour;
    c.alpha = uint8_t(a);
    CompositePixels(d, c);
    return;
  }
  d.alpha = matteRow != nullptr ? uint8_t((uint32_t(matteRow[column].alpha) * coverage) >> 8)
                                : uint8_t(coverage);
}

// ---------------------------------------------------------------------------
// PixWorld front ends.

void PixWorld::DistortFrame(RenderServices* host, const PixWorld& src, const Vector2* srcQuad,
                            const Vector2* dstQuad, uint16_t opacity, int16_t alphaSource,
                            int16_t alphaOnly, uint8_t useFill, Pix32 fill, const PixWorld* matte,
                            FlatLight* light, int16_t quality) const {
  if (quality == 0) {
    if (dstQuad != nullptr) DrawQuad(dstQuad, Pix32::White);
    return;
  }
  if (quality != 1 && quality != 2) return;
  PolygonDistorter distorter(host, src, *this, srcQuad, dstQuad, opacity, alphaSource, alphaOnly,
                             useFill, fill, matte, light, quality);
}

void PixWorld::PaintPolygon(RenderServices* host, const Vector2* points, int32_t count, Pix32 colour,
                            uint16_t opacity, const PixWorld* matte, uint8_t composite) const {
  PolygonPainter painter(host, *this, points, count, colour, opacity, matte, composite);
}
