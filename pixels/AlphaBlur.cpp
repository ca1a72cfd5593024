// Box blurs of the alpha channel of a PixWorld: a moving average of the
// alpha bytes along rows or columns, kept as running sums, so the cost per
// pixel does not depend on the radius. The colour bytes are never touched.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>

#include "AlphaBytes.h"
#include "BoxLines.h"
#include "PixWorld.h"
#include "UMemoryMgr.h"

namespace {

constexpr ptrdiff_t kAlpha = 3;  // byte offset of alpha in a pixel

// Blurs one line of `length` positions; each position holds the alphas of
// K neighbouring columns (4 bytes apart), blurred side by side exactly as
// one column at a time would be. Positions lie srcStep and dstStep bytes
// apart; src and dst address the alpha byte of the first column.
//
// Window: taps x - n .. x + n inside the line, 1 <= n <= (length - 1) / 2.
// The whole form weighs every tap 1; the fractional form weighs the two
// outermost taps f and the others 256. Near the ends the sum is divided by
// the weight of the taps inside the line; inside, by a multiplication and a
// shift whose bias makes a window of 255s give exactly 255.
template <int K, bool kFractional>
void AlphaLine(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep,
               int32_t length, int32_t n, uint32_t f) {
  const uint32_t outer = kFractional ? f : 1;  // weight of taps -n and +n
  const uint32_t inner = kFractional ? 256 : 1;
  const uint32_t change = inner - outer;  // a tap that stops being outermost
  const uint32_t full = kFractional ? uint32_t(2 * n - 1) * 256 + 2 * f : uint32_t(2 * n + 1);
  const int shift = kFractional ? 23 : 16;
  const uint64_t factor = (uint64_t(1) << shift) / full;
  const uint64_t bias = ((uint64_t(1) << shift) - factor * full) * 255;

  uint32_t sums[K] = {};
  uint32_t weight = 0;  // of the taps inside the line
  auto add = [&](int32_t t, uint32_t w) {
    const uint8_t* p = src + t * srcStep;
    for (int j = 0; j < K; ++j) sums[j] += w * p[4 * j];
    weight += w;
  };
  auto remove = [&](int32_t t, uint32_t w) {
    const uint8_t* p = src + t * srcStep;
    for (int j = 0; j < K; ++j) sums[j] -= w * p[4 * j];
    weight -= w;
  };
  auto divided = [&](int32_t x) {
    uint8_t* d = dst + x * dstStep;
    for (int j = 0; j < K; ++j) d[4 * j] = uint8_t(sums[j] / weight);
  };
  auto scaled = [&](int32_t x) {
    uint8_t* d = dst + x * dstStep;
    for (int j = 0; j < K; ++j) d[4 * j] = uint8_t((sums[j] * factor + bias) >> shift);
  };

  // Head, x = 0 .. n: taps 0 .. x + n.
  for (int32_t t = 0; t < n; ++t) add(t, inner);
  for (int32_t x = 0; x <= n; ++x) {
    if (kFractional && x > 0) add(x + n - 1, change);
    add(x + n, outer);
    if (kFractional && x == n) remove(0, change);  // now the left outermost tap
    divided(x);
  }
  // Middle: the whole window inside the line.
  const int32_t tail = length - n;
  for (int32_t x = n + 1; x < tail; ++x) {
    remove(x - n - 1, outer);
    if (kFractional) {
      remove(x - n, change);
      add(x + n - 1, change);
    }
    add(x + n, outer);
    scaled(x);
  }
  // Tail: taps leave on the left, none enter on the right.
  for (int32_t x = tail; x < length; ++x) {
    remove(x - n - 1, outer);
    if (kFractional) {
      remove(x - n, change);
      if (x + n - 1 < length) add(x + n - 1, change);
    }
    divided(x);
  }
}

// One line with radius n (and fraction f when fractional). A radius the
// line cannot hold becomes the widest whole box that fits; no radius copies
// the alphas.
template <int K>
void BlurLine(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep,
              int32_t length, int32_t n, int32_t f, bool fractional) {
  const int32_t most = (length - 1) / 2;
  if (n > most) {
    n = most;
    fractional = false;
  }
  if (n <= 0) {
    for (int32_t x = 0; x < length; ++x)
      for (int j = 0; j < K; ++j) dst[x * dstStep + 4 * j] = src[x * srcStep + 4 * j];
  } else if (fractional) {
    AlphaLine<K, true>(src, srcStep, dst, dstStep, length, n, uint32_t(std::clamp(f, 0, 256)));
  } else {
    AlphaLine<K, false>(src, srcStep, dst, dstStep, length, n, 1);
  }
}

bool SameSize(const PixWorld& a, const PixWorld& b) {
  return a.HasPixels() && b.HasPixels() && a.Width() == b.Width() && a.Height() == b.Height();
}

uint8_t* AlphaAt(const PixWorld& w, int32_t row, int32_t column) {
  return reinterpret_cast<uint8_t*>(w.RowAddress(row) + column) + kAlpha;
}

void Rows(const PixWorld& source, const PixWorld& target, int32_t n, int32_t f, bool fractional) {
  if (!SameSize(source, target)) return;
  for (int32_t y = 0; y < target.Height(); ++y)
    BlurLine<1>(AlphaAt(source, y, 0), 4, AlphaAt(target, y, 0), 4, target.Width(), n, f,
                fractional);
}

template <int K>
void ColumnsAt(const PixWorld& source, const PixWorld& target, int32_t column, int32_t n, int32_t f,
               bool fractional) {
  BlurLine<K>(AlphaAt(source, 0, column), source.RowStep(), AlphaAt(target, 0, column),
              target.RowStep(), source.Height(), n, f, fractional);
}

void Column(const PixWorld& source, const PixWorld& target, int32_t n, int32_t f, bool fractional,
            int32_t column) {
  if (!SameSize(source, target) || column < 0 || column >= source.Width()) return;
  ColumnsAt<1>(source, target, column, n, f, fractional);
}

void Columns(const PixWorld& source, const PixWorld& target, int32_t n, int32_t f, bool fractional) {
  if (!SameSize(source, target)) return;
  // Sixteen neighbouring columns (64 bytes of each row) at a time.
  constexpr int kBlock = 16;
  int32_t x = 0;
  for (; x + kBlock <= source.Width(); x += kBlock)
    ColumnsAt<kBlock>(source, target, x, n, f, fractional);
  for (; x < source.Width(); ++x) ColumnsAt<1>(source, target, x, n, f, fractional);
}

// ---------------------------------------------------------------------------
// The alpha box blur in vector lanes: sixteen lines side by side, one byte
// each, summed in 32-bit lanes with the same running sums, in the same order,
// as AlphaLine above, so every output is the same byte.
//
// Across, sixteen rows at a time are turned on their side (16 x 16 byte
// transposes) into a strip that holds, for each column, the alphas of the
// sixteen rows; the sums then run down the strip. The result is turned back
// into a plane of alpha bytes, which the pass down reads sixteen columns at
// a time and writes into the image.

// The sums of the whole-line form never exceed 255 x (2n + 1), those of the
// fractional form 255 x ((2n - 1) x 256 + 2f): up to this radius of the
// fractional form (and any radius of the whole form a line can hold) they
// are below 2^24, exact in single precision, where the ends divide.
constexpr int32_t kMostLaneFractional = 128;

struct Lanes16 {
  __m128i s[4];  // the sums of lanes 0-3, 4-7, 8-11, 12-15
};

inline __m128i Lo16(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i Hi16(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }

// sums += w x bytes (w 1..256: each product fits 16 bits); subtracts with
// kRemove. Additions and subtractions in 32 bits wrap as the scalar sums
// do, and every sum stays in range.
template <bool kRemove>
inline void AddLanes(Lanes16& sums, __m128i bytes, uint32_t w) {
  __m128i lo = Lo16(bytes), hi = Hi16(bytes);
  if (w != 1) {
    const __m128i weight = _mm_set1_epi16(int16_t(w));
    lo = _mm_mullo_epi16(lo, weight);
    hi = _mm_mullo_epi16(hi, weight);
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i parts[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
                            _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero)};
  for (int i = 0; i < 4; ++i)
    sums.s[i] = kRemove ? _mm_sub_epi32(sums.s[i], parts[i]) : _mm_add_epi32(sums.s[i], parts[i]);
}

// sums += wa x (a - b) + wc x (c - d), in one multiply-add of 16-bit pairs
// (differences -255..255, weights up to 256).
inline void MoveLanes(Lanes16& sums, __m128i a, __m128i b, __m128i c, __m128i d, __m128i weights) {
  const __m128i ab[2] = {_mm_sub_epi16(Lo16(a), Lo16(b)), _mm_sub_epi16(Hi16(a), Hi16(b))};
  const __m128i cd[2] = {_mm_sub_epi16(Lo16(c), Lo16(d)), _mm_sub_epi16(Hi16(c), Hi16(d))};
  for (int h = 0; h < 2; ++h) {
    sums.s[2 * h] = _mm_add_epi32(sums.s[2 * h], _mm_madd_epi16(_mm_unpacklo_epi16(ab[h], cd[h]), weights));
    sums.s[2 * h + 1] =
        _mm_add_epi32(sums.s[2 * h + 1], _mm_madd_epi16(_mm_unpackhi_epi16(ab[h], cd[h]), weights));
  }
}

// Sixteen 32-bit results 0..255 as bytes.
inline __m128i PackLanes(const __m128i r[4]) {
  return _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(r[2], r[3]));
}

// sum / weight, unsigned and truncated, for sums below 2^24 (exact as
// floats). The quotient of the two floats, truncated, is the true quotient
// or one more: where the true quotient lies less than one float step below
// a whole number, a host's rounding towards +infinity takes it up to that
// number (weights above 2^16, which the widest fractional boxes reach).
// The exact product weight x q shows that. weight >= 1: no lane divides
// by 0.
inline __m128i DividedLanes(const Lanes16& sums, uint32_t weight) {
  const __m128 w = _mm_set1_ps(float(weight));
  __m128i q[4];
  for (int i = 0; i < 4; ++i) {
    const __m128 s = _mm_cvtepi32_ps(sums.s[i]);
    const __m128i t = _mm_cvttps_epi32(_mm_div_ps(s, w));
    const __m128i over = _mm_castps_si128(_mm_cmpgt_ps(_mm_mul_ps(_mm_cvtepi32_ps(t), w), s));
    q[i] = _mm_add_epi32(t, over);  // over is -1 where one too many
  }
  return PackLanes(q);
}

// (sum x factor + bias) >> shift, with the factor and the bias taken
// 32 - shift places up: the result is then the high half of each 64-bit
// product and bias. With sum <= 255 x full, sum x factor + bias is at most
// 255 x 2^shift, so that high half is at most 255.
inline __m128i ScaledLanes(const Lanes16& sums, __m128i factorUp, __m128i biasUp) {
  __m128i r[4];
  for (int i = 0; i < 4; ++i) {
    const __m128i even = _mm_add_epi64(_mm_mul_epu32(sums.s[i], factorUp), biasUp);
    const __m128i odd = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(sums.s[i], 32), factorUp), biasUp);
    // The high halves: lanes 0, 2 then 1, 3, put back in order.
    const __m128i halves = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(even), _mm_castsi128_ps(odd),
                                                           _MM_SHUFFLE(3, 1, 3, 1)));
    r[i] = _mm_shuffle_epi32(halves, _MM_SHUFFLE(3, 1, 2, 0));
  }
  return PackLanes(r);
}

// The 32-bit sums of lanes 0-7 (a, b) as 16 bits: their low halves, sign
// extended so that the signed pack keeps them.
inline __m128i NarrowSums(__m128i a, __m128i b) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                         _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}

// AlphaLine on sixteen lines at once: load(t) gives the sixteen alphas at
// position t, put(x, bytes) takes the sixteen results at x.
template <bool kFractional, typename Load, typename Put>
void LaneLine(Load load, Put put, int32_t length, int32_t n, uint32_t f) {
  const uint32_t outer = kFractional ? f : 1;
  const uint32_t inner = kFractional ? 256 : 1;
  const uint32_t change = inner - outer;
  const uint32_t full = kFractional ? uint32_t(2 * n - 1) * 256 + 2 * f : uint32_t(2 * n + 1);
  const int shift = kFractional ? 23 : 16;
  const uint32_t factor = uint32_t((uint64_t(1) << shift) / full);
  const uint32_t bias = uint32_t(((uint64_t(1) << shift) - uint64_t(factor) * full) * 255);

  Lanes16 sums;
  for (__m128i& s : sums.s) s = _mm_setzero_si128();
  uint32_t weight = 0;
  auto add = [&](int32_t t, uint32_t w) {
    AddLanes<false>(sums, load(t), w);
    weight += w;
  };
  auto remove = [&](int32_t t, uint32_t w) {
    AddLanes<true>(sums, load(t), w);
    weight -= w;
  };

  for (int32_t t = 0; t < n; ++t) add(t, inner);
  for (int32_t x = 0; x <= n; ++x) {
    if (kFractional && x > 0) add(x + n - 1, change);
    add(x + n, outer);
    if (kFractional && x == n) remove(0, change);
    put(x, DividedLanes(sums, weight));
  }
  const int32_t tail = length - n;
  const __m128i factorsUp = _mm_set1_epi32(int32_t(factor << (32 - shift)));
  const __m128i biasesUp = _mm_set1_epi64x(int64_t(bias) << (32 - shift));
  // (change, outer) pairs: the taps that move in by one place and those
  // that enter and leave the window.
  const __m128i weights = _mm_set1_epi32(int32_t(kFractional ? change | (outer << 16) : 1));
  if (!kFractional && full <= 257 && n + 1 < tail) {
    // Every sum fits 16 bits (at most 255 x 257): eight lanes a vector,
    // wrapping as the 32-bit sums would and ending in range.
    __m128i lo = NarrowSums(sums.s[0], sums.s[1]), hi = NarrowSums(sums.s[2], sums.s[3]);
    const BoxLines::WindowDivider divider(full);  // the factor and bias above, in 16 bits
    for (int32_t x = n + 1; x < tail; ++x) {
      const __m128i in = load(x + n), out = load(x - n - 1);
      lo = _mm_add_epi16(lo, _mm_sub_epi16(Lo16(in), Lo16(out)));
      hi = _mm_add_epi16(hi, _mm_sub_epi16(Hi16(in), Hi16(out)));
      put(x, _mm_packus_epi16(divider.Divide(lo), divider.Divide(hi)));
    }
    const __m128i zero = _mm_setzero_si128();
    sums.s[0] = _mm_unpacklo_epi16(lo, zero);
    sums.s[1] = _mm_unpackhi_epi16(lo, zero);
    sums.s[2] = _mm_unpacklo_epi16(hi, zero);
    sums.s[3] = _mm_unpackhi_epi16(hi, zero);
  }
  for (int32_t x = n + 1; x < tail; ++x) {
    if (!kFractional && full <= 257) break;  // done above
    if (kFractional)
      MoveLanes(sums, load(x + n - 1), load(x - n), load(x + n), load(x - n - 1), weights);
    else
      MoveLanes(sums, load(x + n), load(x - n - 1), _mm_setzero_si128(), _mm_setzero_si128(), weights);
    put(x, ScaledLanes(sums, factorsUp, biasesUp));
  }
  for (int32_t x = tail; x < length; ++x) {
    remove(x - n - 1, outer);
    if (kFractional) {
      remove(x - n, change);
      if (x + n - 1 < length) add(x + n - 1, change);
    }
    put(x, DividedLanes(sums, weight));
  }
}

// A line's radius and fraction as BlurLine takes them: the widest whole
// box the line holds when it holds no more; n = 0 for no change.
struct LineBox {
  int32_t n = 0;
  int32_t f = 0;
  bool fractional = false;

  LineBox(int32_t radius, int32_t length) {
    if (radius <= 0) return;
    n = radius >> 8;
    f = radius & 0xFF;
    fractional = f != 0;
    if (fractional) ++n;
    const int32_t most = (length - 1) / 2;
    if (n > most) {
      n = most;
      fractional = false;
    }
    if (n < 0) n = 0;
    f = std::clamp(f, 0, 256);
  }
  bool Blurs() const { return n > 0; }
  bool InLanes() const { return !fractional || n <= kMostLaneFractional; }

  template <typename Load, typename Put>
  void Run(Load load, Put put, int32_t length) const {
    if (fractional)
      LaneLine<true>(load, put, length, n, uint32_t(f));
    else
      LaneLine<false>(load, put, length, n, 1);
  }
};

inline __m128i LoadBytes(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreBytes(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Both passes in lanes; false when the work memory is not to be had.
bool BlurAlphaInLanes(const PixWorld& image, const LineBox& across, const LineBox& down) {
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  const int32_t stride = (width + 15) / 16 * 16;
  // The plane of the across pass's results (or of the alphas), read by the
  // pass down; two strips of 16 alphas per column for the pass across.
  const int64_t planeBytes = down.Blurs() ? int64_t(stride) * height : 0;
  const int64_t stripBytes = across.Blurs() ? int64_t(stride) * 16 : 0;
  StPointerBlock block(int32_t(planeBytes + 2 * stripBytes + 16), false);
  if (block.Get() == nullptr) return false;
  uint8_t* plane = reinterpret_cast<uint8_t*>(block.Get());
  uint8_t* in = plane + planeBytes;
  uint8_t* out = in + stripBytes;

  uint8_t* row0 = reinterpret_cast<uint8_t*>(image.RowAddress(0));
  const ptrdiff_t rowStep = image.RowStep();
  auto row = [&](int32_t y) { return reinterpret_cast<Pix32*>(row0 + y * rowStep); };
  if (!across.Blurs()) {
    for (int32_t y = 0; y < height; ++y) AlphaBytes::Get(row(y), width, plane + int64_t(y) * stride);
  }
  for (int32_t y0 = 0; across.Blurs() && y0 < height; y0 += 16) {
    const int32_t rows = std::min(16, height - y0);
    Pix32* band[16];
    for (int32_t i = 0; i < rows; ++i) band[i] = row(y0 + i);
    // Rows y0 .. y0 + 15 on their side: in[16 x + i] is row y0 + i's alpha
    // at column x (rows past the image read as 0).
    int32_t x0 = 0;
    for (; x0 + 16 <= width; x0 += 16) {
      __m128i r[16];
      for (int32_t i = 0; i < 16; ++i)
        r[i] = i < rows ? AlphaBytes::Get16(band[i] + x0) : _mm_setzero_si128();
      AlphaBytes::Transpose16(r);
      for (int32_t j = 0; j < 16; ++j) StoreBytes(in + 16 * (x0 + j), r[j]);
    }
    for (int32_t x = x0; x < width; ++x)
      for (int32_t i = 0; i < 16; ++i) in[16 * x + i] = i < rows ? band[i][x].alpha : 0;

    across.Run([&](int32_t t) { return LoadBytes(in + 16 * t); },
               [&](int32_t x, __m128i v) { StoreBytes(out + 16 * x, v); }, width);

    // Back upright, into the plane or, with no pass down, the image.
    for (x0 = 0; x0 + 16 <= width; x0 += 16) {
      __m128i r[16];
      for (int32_t j = 0; j < 16; ++j) r[j] = LoadBytes(out + 16 * (x0 + j));
      AlphaBytes::Transpose16(r);
      for (int32_t i = 0; i < rows; ++i) {
        if (down.Blurs())
          StoreBytes(plane + int64_t(y0 + i) * stride + x0, r[i]);
        else
          AlphaBytes::Put16(band[i] + x0, r[i]);
      }
    }
    for (int32_t x = x0; x < width; ++x)
      for (int32_t i = 0; i < rows; ++i) {
        if (down.Blurs())
          plane[int64_t(y0 + i) * stride + x] = out[16 * x + i];
        else
          band[i][x].alpha = out[16 * x + i];
      }
  }

  // Down, sixteen columns at a time; the last block's columns past the
  // image are summed from the plane's spare bytes and never written.
  int32_t x0 = 0;
  for (; down.Blurs() && x0 + 16 <= width; x0 += 16) {
    down.Run([&](int32_t t) { return LoadBytes(plane + int64_t(t) * stride + x0); },
             [&](int32_t y, __m128i v) { AlphaBytes::Put16(row(y) + x0, v); },
             height);
  }
  if (down.Blurs() && x0 < width) {
    down.Run([&](int32_t t) { return LoadBytes(plane + int64_t(t) * stride + x0); },
             [&](int32_t y, __m128i v) {
               uint8_t bytes[16];
               StoreBytes(bytes, v);
               AlphaBytes::Put(row(y) + x0, width - x0, bytes);
             },
             height);
  }
  return true;
}

}  // namespace

void PixWorld::HorizontalConvolutionAlpha(const PixWorld& source, int32_t n) const {
  Rows(source, *this, n, 0, false);
}

void PixWorld::HorizontalConvolutionAlpha(const PixWorld& source, int32_t n, int32_t f) const {
  Rows(source, *this, n, f, true);
}

void PixWorld::VerticalConvolutionAlpha(const PixWorld& target, int32_t n) const {
  Columns(*this, target, n, 0, false);
}

void PixWorld::VerticalConvolutionAlpha(const PixWorld& target, int32_t n, int32_t f) const {
  Columns(*this, target, n, f, true);
}

void PixWorld::ColumnConvolutionAlpha(const PixWorld& target, int32_t n, int32_t column) const {
  Column(*this, target, n, 0, false, column);
}

void PixWorld::ColumnConvolutionAlpha(const PixWorld& target, int32_t n, int32_t f,
                                      int32_t column) const {
  Column(*this, target, n, f, true, column);
}

bool BlurAlpha(const PixWorld& image, int32_t hRadius, int32_t vRadius, uint8_t) {
  if (!image.HasPixels() || (hRadius <= 0 && vRadius <= 0)) return true;
  const LineBox across(hRadius, image.Width()), down(vRadius, image.Height());
  if (!across.Blurs() && !down.Blurs()) return true;
  if (across.InLanes() && down.InLanes()) return BlurAlphaInLanes(image, across, down);

  const int32_t width = image.Width();
  const int32_t height = image.Height();
  // In place through a copy of one row, or of one block of columns, at a
  // time: the lines are read from the copy and written into the image.
  constexpr int kBlock = 16;
  const int32_t rowBytes = width * 4;
  const int32_t blockBytes = height * kBlock * 4;
  StPointerBlock buffer(std::max(rowBytes, blockBytes), false);
  if (buffer.Get() == nullptr) return false;
  uint8_t* copy = reinterpret_cast<uint8_t*>(buffer.Get());

  // A 24.8 radius with a fraction runs the fractional box of the next whole
  // radius.
  auto split = [](int32_t radius, int32_t& n, int32_t& f) {
    n = radius >> 8;
    f = radius & 0xFF;
    if (f != 0) ++n;
  };
  int32_t n, f;
  if (hRadius > 0) {
    split(hRadius, n, f);
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(copy, image.RowAddress(y), size_t(rowBytes));
      BlurLine<1>(copy + kAlpha, 4, AlphaAt(image, y, 0), 4, width, n, f, f != 0);
    }
  }
  if (vRadius > 0) {
    split(vRadius, n, f);
    auto columns = [&](int32_t x, auto lanes) {
      constexpr int K = decltype(lanes)::value;
      for (int32_t y = 0; y < height; ++y)
        std::memcpy(copy + y * K * 4, image.RowAddress(y) + x, K * 4);
      BlurLine<K>(copy + kAlpha, K * 4, AlphaAt(image, 0, x), image.RowStep(), height, n, f,
                  f != 0);
    };
    int32_t x = 0;
    for (; x + kBlock <= width; x += kBlock) columns(x, std::integral_constant<int, kBlock>());
    for (; x < width; ++x) columns(x, std::integral_constant<int, 1>());
  }
  return true;
}
