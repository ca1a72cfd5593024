// Box blurs of a PixWorld: a moving average along rows or columns, kept as
// running sums per channel, so the cost per pixel does not depend on the
// radius.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "BoxLines.h"
#include "BoxStripBody.h"
#include "Lanes128.h"
#include "PixWorld.h"
#include "RowBands.h"

namespace {

// Per-channel 32-bit sums of the pixels of one position of a line: one pixel
// (kBytes 4) or the pixels of several neighbouring columns (kBytes 64).
template <int kBytes>
class Sums {
 public:
  static_assert(kBytes == 4 || kBytes % 16 == 0, "whole pixels, in 16-byte runs when several");

  Sums() {
    for (__m128i& x : v) x = _mm_setzero_si128();
  }

  // Adds (or takes away) the position's bytes times w (w <= 256, so every
  // product fits 16 bits).
  template <bool kTakeAway, bool kWeighted>
  void Accumulate(const uint8_t* p, __m128i w) {
    const __m128i z = _mm_setzero_si128();
    if constexpr (kBytes == 4) {
      int32_t word;
      std::memcpy(&word, p, 4);
      __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), z);
      if (kWeighted) b = _mm_mullo_epi16(b, w);
      Apply<kTakeAway>(v[0], _mm_unpacklo_epi16(b, z));
    } else {
      for (int c = 0; c < kBytes / 16; ++c) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * c));
        __m128i lo = _mm_unpacklo_epi8(bytes, z);
        __m128i hi = _mm_unpackhi_epi8(bytes, z);
        if (kWeighted) {
          lo = _mm_mullo_epi16(lo, w);
          hi = _mm_mullo_epi16(hi, w);
        }
        Apply<kTakeAway>(v[4 * c], _mm_unpacklo_epi16(lo, z));
        Apply<kTakeAway>(v[4 * c + 1], _mm_unpackhi_epi16(lo, z));
        Apply<kTakeAway>(v[4 * c + 2], _mm_unpacklo_epi16(hi, z));
        Apply<kTakeAway>(v[4 * c + 3], _mm_unpackhi_epi16(hi, z));
      }
    }
  }

  // Each byte = sum / weight (truncated), at most 255. One multiplication by
  // the reciprocal per byte instead of a division: for weights below 2^24
  // and quotients up to 255 the product is within 2^-43 of the quotient,
  // whose fraction is 0 or at least 2^-24, so lifting it by 2^-30 before the
  // truncation gives exactly the integer quotient.
  void StoreDivided(uint8_t* d, uint32_t weight) const {
    const __m128d reciprocal = _mm_set1_pd(1.0 / double(weight));
    const __m128d lift = _mm_set1_pd(0x1p-30);
    const __m128d most = _mm_set1_pd(255.0);
    __m128i out[kVecs];
    for (int i = 0; i < kVecs; ++i) {
      // Sums stay below 2^31, so the signed conversion reads them exactly.
      __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(v[i]), reciprocal), lift);
      __m128d hi = _mm_add_pd(
          _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(v[i], _MM_SHUFFLE(1, 0, 3, 2))), reciprocal),
          lift);
      out[i] = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_min_pd(lo, most)),
                                  _mm_cvttpd_epi32(_mm_min_pd(hi, most)));
    }
    Store(d, out);
  }

  // Each byte = (sum x factor + bias) >> shift, computed in 64 bits (the
  // result fits a byte).
  void StoreScaled(uint8_t* d, __m128i factor, __m128i bias, __m128i shift) const {
    __m128i out[kVecs];
    for (int i = 0; i < kVecs; ++i) {
      __m128i even = _mm_srl_epi64(_mm_add_epi64(_mm_mul_epu32(v[i], factor), bias), shift);
      __m128i odd = _mm_srl_epi64(
          _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(v[i], 32), factor), bias), shift);
      out[i] = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
    }
    Store(d, out);
  }

 private:
  static constexpr int kVecs = kBytes / 4;

  // Packs 32-bit lanes of at most 255 into the position's bytes.
  static void Store(uint8_t* d, const __m128i* out) {
    if constexpr (kBytes == 4) {
      __m128i packed = _mm_packus_epi16(_mm_packs_epi32(out[0], out[0]), out[0]);
      int32_t word = _mm_cvtsi128_si32(packed);
      std::memcpy(d, &word, 4);
    } else {
      for (int c = 0; c < kBytes / 16; ++c) {
        __m128i packed = _mm_packus_epi16(_mm_packs_epi32(out[4 * c], out[4 * c + 1]),
                                          _mm_packs_epi32(out[4 * c + 2], out[4 * c + 3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * c), packed);
      }
    }
  }

  template <bool kTakeAway>
  static void Apply(__m128i& sum, __m128i x) {
    sum = kTakeAway ? _mm_sub_epi32(sum, x) : _mm_add_epi32(sum, x);
  }

  __m128i v[kVecs];
};

// Blurs one line of `length` positions. Each position is kBytes contiguous
// bytes (one pixel, or the pixels of several neighbouring columns, which are
// blurred side by side exactly as one column at a time would be); positions
// lie srcStep and dstStep bytes apart.
//
// Window: taps x - r .. x + r inside the line. The integer form weighs every
// tap 1; the fractional form weighs the two outermost taps `fraction` and the
// others 256. Near the ends the sum is divided by the weight of the taps
// inside the line; inside, by a multiplication and a shift whose bias makes
// a window of 255s give exactly 255.
template <int kBytes, bool kFractional>
void BoxLine(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep,
             int32_t length, int32_t radius, uint32_t fraction) {
  if (length <= 0) return;
  const int32_t r = std::min(radius, (length - 1) / 2);
  if (r <= 0) {
    for (int32_t x = 0; x < length; ++x) std::memcpy(dst + x * dstStep, src + x * srcStep, kBytes);
    return;
  }
  const uint32_t outer = kFractional ? fraction : 1;  // weight of taps -r and +r
  const uint32_t inner = kFractional ? 256 : 1;       // weight of the others
  const uint32_t n = kFractional ? uint32_t(2 * r - 1) * 256 + 2 * fraction : uint32_t(2 * r + 1);
  const int shift = kFractional ? 23 : 16;
  const uint32_t factor = (1u << shift) / n;
  const uint32_t bias = ((1u << shift) - factor * n) * 255;
  const __m128i factorV = _mm_set1_epi32(int32_t(factor));
  const __m128i biasV = _mm_set1_epi64x(int64_t(bias));
  const __m128i shiftV = _mm_cvtsi32_si128(shift);
  const __m128i outerW = _mm_set1_epi16(int16_t(outer));
  const __m128i innerW = _mm_set1_epi16(int16_t(inner));
  const __m128i changeW = _mm_set1_epi16(int16_t(inner - outer));

  Sums<kBytes> sums;
  uint32_t weight = 0;  // of the taps inside the line
  auto add = [&](int32_t t, __m128i w, uint32_t wn) {
    sums.template Accumulate<false, kFractional>(src + t * srcStep, w);
    weight += wn;
  };
  auto remove = [&](int32_t t, __m128i w, uint32_t wn) {
    sums.template Accumulate<true, kFractional>(src + t * srcStep, w);
    weight -= wn;
  };

  // Leading edge, x = 0 .. r: taps 0 .. x + r.
  for (int32_t t = 0; t < r; ++t) add(t, innerW, inner);
  for (int32_t x = 0; x <= r; ++x) {
    if (kFractional && x > 0) add(x + r - 1, changeW, inner - outer);  // no longer outermost
    add(x + r, outerW, outer);
    if (kFractional && x == r) remove(0, changeW, inner - outer);  // now the left outermost
    sums.StoreDivided(dst + x * dstStep, weight);
  }
  // Interior: the whole window inside the line.
  const int32_t trailing = length - r;
  for (int32_t x = r + 1; x < trailing; ++x) {
    remove(x - r - 1, outerW, outer);
    if (kFractional) {
      remove(x - r, changeW, inner - outer);
      add(x + r - 1, changeW, inner - outer);
    }
    add(x + r, outerW, outer);
    sums.StoreScaled(dst + x * dstStep, factorV, biasV, shiftV);
  }
  // Trailing edge: taps leave on the left, none enter.
  for (int32_t x = trailing; x < length; ++x) {
    remove(x - r - 1, outerW, outer);
    if (kFractional) {
      remove(x - r, changeW, inner - outer);
      if (x + r - 1 < length) add(x + r - 1, changeW, inner - outer);
    }
    sums.StoreDivided(dst + x * dstStep, weight);
  }
}

int32_t LimitedRadius(int32_t radius, int32_t length) {
  return std::min(radius, (length - 1) / 2);
}

// 1 / weight, in single precision, for the weights of the edge windows of
// radius r (r + 1 .. 2r + 1 taps).
class EdgeReciprocals {
 public:
  explicit EdgeReciprocals(int32_t r) {
    for (int32_t w = r + 1; w <= 2 * r + 1; ++w) mValues[w] = 1.0f / float(w);
  }
  __m128 operator[](int32_t weight) const { return _mm_set1_ps(mValues[weight]); }

 private:
  float mValues[BoxLines::kMostTaps + 1];
};

// One pixel's four bytes widened into the low half of a vector of 16-bit
// lanes (the high half 0).
inline __m128i PixelLanes(const uint8_t* p) {
  int32_t word;
  std::memcpy(&word, p, 4);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), _mm_setzero_si128());
}

inline void StorePixel(uint8_t* d, __m128i q) {
  const int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(q, q));
  std::memcpy(d, &word, 4);
}

// What the whole window of radius r needs on every line: the reciprocals of
// its edge weights, its divider, and the form taken (SSE2 or AVX2).
struct WholeWindow {
  WholeWindow(int32_t r, LaneForm f) : reciprocals(r), divider(uint32_t(2 * r + 1)), form(f) {}
  EdgeReciprocals reciprocals;
  BoxLines::WindowDivider divider;
  LaneForm form;
};

// The form of the whole window of radius r (already limited by the line):
// the lanes when it has at least one neighbour on each side and no more
// than kMostTaps taps, else the plain form.
LaneForm WholeForm(int32_t r) {
  return r >= 1 && 2 * r + 1 <= BoxLines::kMostTaps ? kBoxWindows.Picked() : LaneForm::kPlain;
}

// One row of `length` pixels, whole window of radius r in lanes (WholeForm,
// and 2r + 1 <= length). The interior goes four pixels per step: the changes of
// the four sums (entering minus leaving pixel) are added up across the
// vector, two pixels per half, onto the sum before them, which is carried in
// both halves of a vector. Sums are kept modulo 2^16, which is exact as no
// window sums to more than 65535.
void WholeRow(const uint8_t* src, uint8_t* dst, int32_t length, int32_t r,
              const WholeWindow& window) {
  const EdgeReciprocals& reciprocals = window.reciprocals;
  const BoxLines::WindowDivider& divider = window.divider;
  const __m128i z = _mm_setzero_si128();
  __m128i sums = z;
  for (int32_t t = 0; t < r; ++t) sums = _mm_add_epi16(sums, PixelLanes(src + 4 * t));
  for (int32_t x = 0; x <= r; ++x) {
    sums = _mm_add_epi16(sums, PixelLanes(src + 4 * (x + r)));
    StorePixel(dst + 4 * x, BoxLines::EdgeQuotients(sums, reciprocals[x + r + 1]));
  }
  __m128i before = _mm_unpacklo_epi64(sums, sums);
  const int32_t trailing = length - r;
  int32_t x = r + 1;
  if (window.form == LaneForm::kAVX2) x = BoxLines::RowRunAVX2(src, dst, x, trailing, r, divider, before);
  for (; x + 4 <= trailing; x += 4) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * (x + r)));
    const __m128i out = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * (x - r - 1)));
    __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(in, z), _mm_unpacklo_epi8(out, z));
    __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(in, z), _mm_unpackhi_epi8(out, z));
    lo = _mm_add_epi16(_mm_add_epi16(lo, _mm_slli_si128(lo, 8)), before);
    before = _mm_unpackhi_epi64(lo, lo);
    hi = _mm_add_epi16(_mm_add_epi16(hi, _mm_slli_si128(hi, 8)), before);
    before = _mm_unpackhi_epi64(hi, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x),
                     _mm_packus_epi16(divider.Divide(lo), divider.Divide(hi)));
  }
  sums = before;
  for (; x < trailing; ++x) {
    sums = _mm_add_epi16(sums, _mm_sub_epi16(PixelLanes(src + 4 * (x + r)),
                                             PixelLanes(src + 4 * (x - r - 1))));
    StorePixel(dst + 4 * x, divider.Divide(sums));
  }
  for (; x < length; ++x) {
    sums = _mm_sub_epi16(sums, PixelLanes(src + 4 * (x - r - 1)));
    StorePixel(dst + 4 * x, BoxLines::EdgeQuotients(sums, reciprocals[length - x + r]));
  }
}

// kBytes neighbouring bytes of every row (one pixel, or 4 or 16 neighbouring
// columns) as 16-bit lanes.
template <int kBytes>
class StripSums {
 public:
  static_assert(kBytes == 4 || kBytes % 16 == 0, "one pixel, or 16-byte runs");
  static constexpr int kVecs = kBytes == 4 ? 1 : kBytes / 8;

  StripSums() {
    for (__m128i& x : v) x = _mm_setzero_si128();
  }

  static void Widen(const uint8_t* p, __m128i* w) {
    if constexpr (kBytes == 4) {
      w[0] = PixelLanes(p);
    } else {
      const __m128i z = _mm_setzero_si128();
      for (int c = 0; c < kBytes / 16; ++c) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * c));
        w[2 * c] = _mm_unpacklo_epi8(b, z);
        w[2 * c + 1] = _mm_unpackhi_epi8(b, z);
      }
    }
  }
  void Add(const __m128i* w) {
    for (int i = 0; i < kVecs; ++i) v[i] = _mm_add_epi16(v[i], w[i]);
  }
  void TakeAway(const __m128i* w) {
    for (int i = 0; i < kVecs; ++i) v[i] = _mm_sub_epi16(v[i], w[i]);
  }
  // Adds the pixel at `in` and takes away the one at `out` (one pixel's
  // strip; the wider strips run in WholeStripRun).
  void Change(const uint8_t* in, const uint8_t* out) {
    static_assert(kBytes == 4, "one pixel");
    v[0] = _mm_add_epi16(v[0], _mm_sub_epi16(PixelLanes(in), PixelLanes(out)));
  }
  __m128i* Lanes() { return v; }

  template <typename Quotients>
  void Store(uint8_t* d, Quotients quotients) const {
    if constexpr (kBytes == 4) {
      StorePixel(d, quotients(v[0]));
    } else {
      for (int c = 0; c < kBytes / 16; ++c)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * c),
                         _mm_packus_epi16(quotients(v[2 * c]), quotients(v[2 * c + 1])));
    }
  }

 private:
  __m128i v[kVecs];
};

// Down a strip of kBytes per row, whole window of radius r in lanes
// (WholeForm, 2r + 1 <= length). In place (kInPlace: src and dst are one strip), each
// row is kept in `ring` ((r + 1) x kBytes bytes) before it is written, until
// it leaves the window r + 1 rows later, into the same slot.
template <int kBytes, bool kInPlace>
void WholeStrip(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep,
                int32_t length, int32_t r, const WholeWindow& window, uint8_t* ring) {
  const EdgeReciprocals& reciprocals = window.reciprocals;
  const BoxLines::WindowDivider& divider = window.divider;
  using Sums16 = StripSums<kBytes>;
  Sums16 sums;
  __m128i in[Sums16::kVecs], out[Sums16::kVecs];
  int32_t slot = 0;
  auto row = [&](int32_t t) { return src + t * srcStep; };
  auto leaving = [&](int32_t t) { return kInPlace ? ring + slot * kBytes : row(t); };
  auto keep = [&](int32_t y) {
    if constexpr (kInPlace) {
      std::memcpy(ring + slot * kBytes, row(y), kBytes);
      if (++slot > r) slot = 0;
    }
  };
  auto edge = [&](int32_t y, int32_t weight) {
    const __m128 reciprocal = reciprocals[weight];
    sums.Store(dst + y * dstStep,
               [reciprocal](__m128i s) { return BoxLines::EdgeQuotients(s, reciprocal); });
  };

  for (int32_t t = 0; t < r; ++t) {
    Sums16::Widen(row(t), in);
    sums.Add(in);
  }
  for (int32_t y = 0; y <= r; ++y) {
    Sums16::Widen(row(y + r), in);
    sums.Add(in);
    keep(y);
    edge(y, y + r + 1);
  }
  const int32_t trailing = length - r;
  int32_t y = r + 1;
  if constexpr (kBytes == 4) {
    for (; y < trailing; ++y) {
      sums.Change(row(y + r), leaving(y - r - 1));
      keep(y);
      sums.Store(dst + y * dstStep, [&divider](__m128i s) { return divider.Divide(s); });
    }
  } else {
    uint8_t* const kept = kInPlace ? ring : nullptr;
    if (kBytes == 64 && window.form == LaneForm::kAVX2) {
      BoxLines::StripRunAVX2(src, srcStep, dst, dstStep, y, trailing, r, divider, sums.Lanes(), kept, slot);
    } else {
      WholeStripRun<Lanes128, kBytes>(src, srcStep, dst, dstStep, y, trailing, r, divider, sums.Lanes(),
                                      kept, slot);
    }
    y = std::max(y, trailing);
  }
  for (; y < length; ++y) {
    Sums16::Widen(leaving(y - r - 1), out);
    sums.TakeAway(out);
    keep(y);
    edge(y, length - y + r);
  }
}

// Fractions outside 1..255 are not meaningful; keeping them within 0..256
// keeps every weight non-negative.
uint32_t Fraction(int32_t f) { return uint32_t(std::clamp<int32_t>(f, 0, 256)); }

bool SameSize(const PixWorld& a, const PixWorld& b) {
  return a.HasPixels() && b.HasPixels() && a.Width() == b.Width() && a.Height() == b.Height();
}

template <bool kFractional>
void Rows(const PixWorld& source, const PixWorld& target, int32_t radius, uint32_t fraction,
          BankQueue* pool) {
  if (!SameSize(source, target)) return;
  const int32_t width = target.Width();
  const int32_t r = LimitedRadius(radius, width);
  const LaneForm form = kFractional ? LaneForm::kPlain : WholeForm(r);
  if (form != LaneForm::kPlain) {
    const WholeWindow window(r, form);
    RunLineBands(pool, target.Height(), [&](int32_t first, int32_t end) {
      for (int32_t y = first; y < end; ++y)
        WholeRow(reinterpret_cast<const uint8_t*>(source.RowAddress(y)),
                 reinterpret_cast<uint8_t*>(target.RowAddress(y)), width, r, window);
    });
    return;
  }
  RunLineBands(pool, target.Height(), [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y)
      BoxLine<4, kFractional>(reinterpret_cast<const uint8_t*>(source.RowAddress(y)), 4,
                              reinterpret_cast<uint8_t*>(target.RowAddress(y)), 4, width, radius,
                              fraction);
  });
}

template <int kColumns, bool kFractional>
void ColumnsAt(const PixWorld& source, const PixWorld& target, int32_t column, int32_t radius,
               uint32_t fraction) {
  BoxLine<4 * kColumns, kFractional>(
      reinterpret_cast<const uint8_t*>(source.RowAddress(0) + column), source.RowStep(),
      reinterpret_cast<uint8_t*>(target.RowAddress(0) + column), target.RowStep(),
      source.Height(), radius, fraction);
}

// Down kBytes / 4 neighbouring columns from `column` on, whole window of
// radius r in lanes (WholeForm), from source into target.
template <int kBytes>
void WholeColumnsAt(const PixWorld& source, const PixWorld& target, int32_t column, int32_t r,
                    const WholeWindow& window) {
  WholeStrip<kBytes, false>(reinterpret_cast<const uint8_t*>(source.RowAddress(0) + column),
                            source.RowStep(),
                            reinterpret_cast<uint8_t*>(target.RowAddress(0) + column),
                            target.RowStep(), source.Height(), r, window, nullptr);
}

template <bool kFractional>
void Column(const PixWorld& source, const PixWorld& target, int32_t radius, uint32_t fraction,
            int32_t column) {
  if (!SameSize(source, target) || column < 0 || column >= source.Width()) return;
  const int32_t r = LimitedRadius(radius, source.Height());
  const LaneForm form = kFractional ? LaneForm::kPlain : WholeForm(r);
  if (form != LaneForm::kPlain) {
    WholeColumnsAt<4>(source, target, column, r, WholeWindow(r, form));
    return;
  }
  ColumnsAt<1, kFractional>(source, target, column, radius, fraction);
}

template <bool kFractional>
void Columns(const PixWorld& source, const PixWorld& target, int32_t radius, uint32_t fraction,
             BankQueue* pool) {
  if (!SameSize(source, target)) return;
  // Sixteen neighbouring columns (one 64-byte run of each row) at a time;
  // bands of whole blocks on the pool.
  constexpr int kBlock = 16;
  const int32_t r = LimitedRadius(radius, source.Height());
  const LaneForm form = kFractional ? LaneForm::kPlain : WholeForm(r);
  if (form != LaneForm::kPlain) {
    const WholeWindow window(r, form);
    RunLineBands(
        pool, source.Width(),
        [&](int32_t first, int32_t end) {
          int32_t x = first;
          for (; x + kBlock <= end; x += kBlock) WholeColumnsAt<4 * kBlock>(source, target, x, r, window);
          for (; x + 4 <= end; x += 4) WholeColumnsAt<16>(source, target, x, r, window);
          for (; x < end; ++x) WholeColumnsAt<4>(source, target, x, r, window);
        },
        kBlock, kBlock);
    return;
  }
  RunLineBands(
      pool, source.Width(),
      [&](int32_t first, int32_t end) {
        int32_t x = first;
        for (; x + kBlock <= end; x += kBlock)
          ColumnsAt<kBlock, kFractional>(source, target, x, radius, fraction);
        for (; x < end; ++x) ColumnsAt<1, kFractional>(source, target, x, radius, fraction);
      },
      kBlock, kBlock);
}

// BoxLine with the form chosen at run time.
template <int kBytes>
void AnyBoxLine(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep,
                int32_t length, int32_t radius, uint32_t fraction, bool fractional) {
  if (fractional) {
    BoxLine<kBytes, true>(src, srcStep, dst, dstStep, length, radius, fraction);
  } else {
    BoxLine<kBytes, false>(src, srcStep, dst, dstStep, length, radius, fraction);
  }
}

// A 24.8 radius as a box: a whole radius as it is, else the next whole radius
// with the fraction as the outer taps' weight.
struct Box24 {
  explicit Box24(int32_t radius)
      : whole((radius & 255) == 0),
        radius(whole ? radius >> 8 : (radius >> 8) + 1),
        fraction(whole ? 1u : uint32_t(radius & 255)) {}
  bool whole;
  int32_t radius;
  uint32_t fraction;
};

}  // namespace

const FormTable<bool> kBoxWindows{"box blur's whole windows", true, true, true};

void PixWorld::HorizontalConvolution(const PixWorld& source, int32_t radius,
                                     BankQueue* pool) const {
  Rows<false>(source, *this, radius, 1, pool);
}

void PixWorld::HorizontalConvolution(const PixWorld& source, int32_t radius, int32_t fraction,
                                     BankQueue* pool) const {
  Rows<true>(source, *this, radius, Fraction(fraction), pool);
}

void PixWorld::ColumnConvolution(const PixWorld& target, int32_t radius, int32_t column) const {
  Column<false>(*this, target, radius, 1, column);
}

void PixWorld::ColumnConvolution(const PixWorld& target, int32_t radius, int32_t fraction,
                                 int32_t column) const {
  Column<true>(*this, target, radius, Fraction(fraction), column);
}

void PixWorld::VerticalConvolution(const PixWorld& target, int32_t radius,
                                   BankQueue* pool) const {
  Columns<false>(*this, target, radius, 1, pool);
}

void PixWorld::VerticalConvolution(const PixWorld& target, int32_t radius, int32_t fraction,
                                   BankQueue* pool) const {
  Columns<true>(*this, target, radius, Fraction(fraction), pool);
}

int32_t BoxBlurWorkPixels(int32_t width, int32_t height) {
  return std::max<int32_t>({width, 16 * height, 1});
}

bool BoxBlurInto(const PixWorld& source, const PixWorld& destination, int32_t hRadius,
                 int32_t vRadius, Pix32* work) {
  if (work == nullptr || !SameSize(source, destination)) return false;
  const bool same = SamePixelMemory(source, destination);
  // Rows of one would be written over rows of the other.
  if (!same && PixelMemoryMeets(source, destination)) return false;
  const int32_t width = source.Width();
  const int32_t height = source.Height();
  uint8_t* scratch = reinterpret_cast<uint8_t*>(work);

  // Across, each row of the source into the same row of the destination
  // (through the scratch row when they are one image).
  const Box24 h(hRadius);
  if (!same || h.radius > 0) {
    const int32_t r = LimitedRadius(h.radius, width);
    const LaneForm form = h.whole ? WholeForm(r) : LaneForm::kPlain;
    const bool lanes = form != LaneForm::kPlain;
    const WholeWindow window(lanes ? r : 1, form);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* from = reinterpret_cast<const uint8_t*>(source.RowAddress(y));
      uint8_t* to = reinterpret_cast<uint8_t*>(destination.RowAddress(y));
      if (same) {
        std::memcpy(scratch, from, size_t(width) * 4);
        from = scratch;
      }
      if (lanes) {
        WholeRow(from, to, width, r, window);
      } else {
        AnyBoxLine<4>(from, 4, to, 4, width, h.radius, h.fraction, !h.whole);
      }
    }
  }

  // Down, in place: sixteen columns at a time are copied into the scratch
  // block and blurred back.
  const Box24 v(vRadius);
  if (v.radius <= 0) return true;
  const ptrdiff_t step = destination.RowStep();
  uint8_t* top = reinterpret_cast<uint8_t*>(destination.RowAddress(0));
  const int32_t r = LimitedRadius(v.radius, height);
  const LaneForm form = v.whole ? WholeForm(r) : LaneForm::kPlain;
  if (form != LaneForm::kPlain) {
    // Down in place, the rows still needed kept in a ring of r + 1 rows of
    // the strip (r < height, so it fits the scratch block).
    const WholeWindow window(r, form);
    auto strip = [&](int32_t x, auto bytes) {
      constexpr int kBytes = decltype(bytes)::value;
      uint8_t* at = top + ptrdiff_t(x) * 4;
      WholeStrip<kBytes, true>(at, step, at, step, height, r, window, scratch);
    };
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) strip(x, std::integral_constant<int, 64>());
    for (; x + 4 <= width; x += 4) strip(x, std::integral_constant<int, 16>());
    for (; x < width; ++x) strip(x, std::integral_constant<int, 4>());
    return true;
  }
  auto columns = [&](int32_t x, auto lanes) {
    constexpr int K = decltype(lanes)::value;
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(scratch + ptrdiff_t(y) * K * 4, top + step * y + ptrdiff_t(x) * 4, K * 4);
    AnyBoxLine<K * 4>(scratch, K * 4, top + ptrdiff_t(x) * 4, step, height, v.radius, v.fraction,
                      !v.whole);
  };
  constexpr int kBlock = 16;
  int32_t x = 0;
  for (; x + kBlock <= width; x += kBlock) columns(x, std::integral_constant<int, kBlock>());
  for (; x < width; ++x) columns(x, std::integral_constant<int, 1>());
  return true;
}
