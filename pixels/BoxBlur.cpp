// Box blurs of a PixWorld: a moving average along rows or columns, kept as
// running sums per channel, so the cost per pixel does not depend on the
// radius.
#include <algorithm>
#include <cstring>

#include "PixWorld.h"

namespace {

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

  uint32_t sum[kBytes] = {};
  uint32_t weight = 0;  // of the taps inside the line
  auto add = [&](int32_t t, uint32_t w) {
    const uint8_t* p = src + t * srcStep;
    for (int i = 0; i < kBytes; ++i) sum[i] += w * p[i];
    weight += w;
  };
  auto remove = [&](int32_t t, uint32_t w) {
    const uint8_t* p = src + t * srcStep;
    for (int i = 0; i < kBytes; ++i) sum[i] -= w * p[i];
    weight -= w;
  };
  auto divided = [&](int32_t x) {
    uint8_t* d = dst + x * dstStep;
    for (int i = 0; i < kBytes; ++i) d[i] = uint8_t(std::min<uint32_t>(sum[i] / weight, 255));
  };
  auto scaled = [&](int32_t x) {
    uint8_t* d = dst + x * dstStep;
    for (int i = 0; i < kBytes; ++i) d[i] = uint8_t((sum[i] * factor + bias) >> shift);
  };

  // Leading edge, x = 0 .. r: taps 0 .. x + r.
  for (int32_t t = 0; t < r; ++t) add(t, inner);
  for (int32_t x = 0; x <= r; ++x) {
    if (kFractional && x > 0) add(x + r - 1, inner - outer);  // no longer outermost
    add(x + r, outer);
    if (kFractional && x == r) remove(0, inner - outer);  // now the left outermost
    divided(x);
  }
  // Interior: the whole window inside the line.
  const int32_t trailing = length - r;
  for (int32_t x = r + 1; x < trailing; ++x) {
    remove(x - r - 1, outer);
    if (kFractional) {
      remove(x - r, inner - outer);
      add(x + r - 1, inner - outer);
    }
    add(x + r, outer);
    scaled(x);
  }
  // Trailing edge: taps leave on the left, none enter.
  for (int32_t x = trailing; x < length; ++x) {
    remove(x - r - 1, outer);
    if (kFractional) {
      remove(x - r, inner - outer);
      if (x + r - 1 < length) add(x + r - 1, inner - outer);
    }
    divided(x);
  }
}

// Fractions outside 1..255 are not meaningful; keeping them within 0..256
// keeps every weight non-negative.
uint32_t Fraction(int32_t f) { return uint32_t(std::clamp<int32_t>(f, 0, 256)); }

bool SameSize(const PixWorld& a, const PixWorld& b) {
  return a.HasPixels() && b.HasPixels() && a.Width() == b.Width() && a.Height() == b.Height();
}

template <bool kFractional>
void Rows(const PixWorld& source, const PixWorld& target, int32_t radius, uint32_t fraction) {
  if (!SameSize(source, target)) return;
  const int32_t width = target.Width();
  for (int32_t y = 0; y < target.Height(); ++y)
    BoxLine<4, kFractional>(reinterpret_cast<const uint8_t*>(source.RowAddress(y)), 4,
                            reinterpret_cast<uint8_t*>(target.RowAddress(y)), 4, width, radius,
                            fraction);
}

template <int kColumns, bool kFractional>
void ColumnsAt(const PixWorld& source, const PixWorld& target, int32_t column, int32_t radius,
               uint32_t fraction) {
  BoxLine<4 * kColumns, kFractional>(
      reinterpret_cast<const uint8_t*>(source.RowAddress(0) + column), source.RowStep(),
      reinterpret_cast<uint8_t*>(target.RowAddress(0) + column), target.RowStep(),
      source.Height(), radius, fraction);
}

template <bool kFractional>
void Column(const PixWorld& source, const PixWorld& target, int32_t radius, uint32_t fraction,
            int32_t column) {
  if (!SameSize(source, target) || column < 0 || column >= source.Width()) return;
  ColumnsAt<1, kFractional>(source, target, column, radius, fraction);
}

template <bool kFractional>
void Columns(const PixWorld& source, const PixWorld& target, int32_t radius, uint32_t fraction) {
  if (!SameSize(source, target)) return;
  // Sixteen neighbouring columns (one 64-byte run of each row) at a time.
  constexpr int kBlock = 16;
  const int32_t width = source.Width();
  int32_t x = 0;
  for (; x + kBlock <= width; x += kBlock)
    ColumnsAt<kBlock, kFractional>(source, target, x, radius, fraction);
  for (; x < width; ++x) ColumnsAt<1, kFractional>(source, target, x, radius, fraction);
}

}  // namespace

void PixWorld::HorizontalConvolution(const PixWorld& source, int32_t radius) const {
  Rows<false>(source, *this, radius, 1);
}

void PixWorld::HorizontalConvolution(const PixWorld& source, int32_t radius,
                                     int32_t fraction) const {
  Rows<true>(source, *this, radius, Fraction(fraction));
}

void PixWorld::ColumnConvolution(const PixWorld& target, int32_t radius, int32_t column) const {
  Column<false>(*this, target, radius, 1, column);
}

void PixWorld::ColumnConvolution(const PixWorld& target, int32_t radius, int32_t fraction,
                                 int32_t column) const {
  Column<true>(*this, target, radius, Fraction(fraction), column);
}

void PixWorld::VerticalConvolution(const PixWorld& target, int32_t radius) const {
  Columns<false>(*this, target, radius, 1);
}

void PixWorld::VerticalConvolution(const PixWorld& target, int32_t radius,
                                   int32_t fraction) const {
  Columns<true>(*this, target, radius, Fraction(fraction));
}
