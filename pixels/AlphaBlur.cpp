// Box blurs of the alpha channel of a PixWorld: a moving average of the
// alpha bytes along rows or columns, kept as running sums, so the cost per
// pixel does not depend on the radius. The colour bytes are never touched.
#include <algorithm>
#include <cstring>
#include <type_traits>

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

void BlurAlpha(const PixWorld& image, int32_t hRadius, int32_t vRadius, uint8_t) {
  if (!image.HasPixels() || (hRadius <= 0 && vRadius <= 0)) return;
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  // In place through a copy of one row, or of one block of columns, at a
  // time: the lines are read from the copy and written into the image.
  constexpr int kBlock = 16;
  const int32_t rowBytes = width * 4;
  const int32_t blockBytes = height * kBlock * 4;
  StPointerBlock buffer(std::max(rowBytes, blockBytes), false);
  if (buffer.Get() == nullptr) return;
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
}
