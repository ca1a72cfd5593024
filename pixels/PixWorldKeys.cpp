// Keys and alpha edges of a PixWorld: alpha from each pixel's colour against
// a key colour, the repair of colours mixed with a background, choke and
// spread of the alpha, and the alpha level clean-up.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "AlphaEdges.h"
#include "Host.h"
#include "PixWorld.h"
#include "SafeConvert.h"

namespace {

// Calls f(pixel) for every pixel of the world.
template <typename F>
void ForEachPixel(const PixWorld& w, F f) {
  if (!w.HasPixels()) return;
  const int32_t width = w.Width();
  const int32_t height = w.Height();
  for (int32_t y = 0; y < height; ++y) {
    Pix32* p = w.RowAddress(y);
    for (int32_t x = 0; x < width; ++x) f(p[x]);
  }
}

// 255 for a pixel that stays (an opaque key result), 0 for one keyed out;
// the reverse with invert.
uint8_t KeyAlpha(bool opaque, uint8_t invert) { return opaque != (invert != 0) ? 255 : 0; }

int32_t SquaredLength(Pix32 p) {
  return int32_t(p.red) * p.red + int32_t(p.green) * p.green + int32_t(p.blue) * p.blue;
}

void Poll(Host* host) {
  if (host != nullptr) host->ProgressReport(0, 0);
}

// One step of a choke (towards the smaller alpha) or spread (towards the
// larger) of alpha p against its neighbour q at weight w (0..256).
// Without branches: a neighbour on the other side moves nothing.
template <bool kSpread>
inline uint8_t Step(uint8_t p, uint8_t q, int32_t w) {
  if (kSpread) return uint8_t(p + ((std::max(q - p, 0) * w) >> 8));
  return uint8_t(p - ((std::max(p - q, 0) * w) >> 8));
}

// Along each row of r: a rightward sweep against the right neighbour, then
// a leftward one against the left neighbour, both within r. At full weight
// this is a minimum (choke) or maximum (spread) over three pixels.
template <bool kSpread>
void ChokeAlphaHorizontal(const PixWorld& w, Host* host, int32_t weight, const EdgeRect& r) {
  for (int32_t y = r.top; y < r.bottom; ++y) {
    Poll(host);
    Pix32* p = w.RowAddress(y);
    for (int32_t x = r.left; x < r.right - 1; ++x)
      p[x].alpha = Step<kSpread>(p[x].alpha, p[x + 1].alpha, weight);
    for (int32_t x = r.right - 1; x > r.left; --x)
      p[x].alpha = Step<kSpread>(p[x].alpha, p[x - 1].alpha, weight);
  }
}

// The same down the columns of r: a downward sweep against the row below,
// then an upward one against the row above, a row at a time.
template <bool kSpread>
void ChokeAlphaVertical(const PixWorld& w, Host* host, int32_t weight, const EdgeRect& r) {
  auto sweep = [&](int32_t y, int32_t neighbour) {
    Poll(host);
    Pix32* p = w.RowAddress(y);
    const Pix32* q = w.RowAddress(neighbour);
    for (int32_t x = r.left; x < r.right; ++x)
      p[x].alpha = Step<kSpread>(p[x].alpha, q[x].alpha, weight);
  };
  for (int32_t y = r.top; y < r.bottom - 1; ++y) sweep(y, y + 1);
  for (int32_t y = r.bottom - 1; y > r.top; --y) sweep(y, y - 1);
}

// Minimum (choke) or maximum (spread) over the window x - k .. x + k,
// clipped to the line, of each position's K alphas (4 bytes apart): what k
// full-weight passes leave. Van Herk's blocks of 2k + 1 positions over the
// line padded by k neutral values on either side: every window then spans
// the end of one block and the start of the next, and its extreme is that
// of the block's suffix and the next block's prefix.
template <int K, bool kSpread>
class WindowLine {
 public:
  void Run(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, int32_t length,
           int32_t k) {
    const uint8_t neutral = kSpread ? 0 : 255;
    const int32_t block = 2 * k + 1;
    const int32_t padded = length + 2 * k;
    mPad.assign(size_t(padded) * K, neutral);
    mPrefix.resize(mPad.size());
    mSuffix.resize(mPad.size());
    for (int32_t x = 0; x < length; ++x)
      for (int j = 0; j < K; ++j) mPad[size_t(x + k) * K + j] = src[x * srcStep + 4 * j];
    for (int32_t p = 0; p < padded; ++p)
      for (int j = 0; j < K; ++j) {
        const size_t i = size_t(p) * K + j;
        mPrefix[i] = p % block == 0 ? mPad[i] : Pick(mPrefix[i - K], mPad[i]);
      }
    for (int32_t p = padded - 1; p >= 0; --p)
      for (int j = 0; j < K; ++j) {
        const size_t i = size_t(p) * K + j;
        mSuffix[i] = (p % block == block - 1 || p == padded - 1) ? mPad[i] : Pick(mSuffix[i + K], mPad[i]);
      }
    for (int32_t x = 0; x < length; ++x)
      for (int j = 0; j < K; ++j)
        dst[x * dstStep + 4 * j] = Pick(mSuffix[size_t(x) * K + j], mPrefix[size_t(x + 2 * k) * K + j]);
  }

 private:
  static uint8_t Pick(uint8_t a, uint8_t b) { return kSpread ? std::max(a, b) : std::min(a, b); }

  std::vector<uint8_t> mPad;
  std::vector<uint8_t> mPrefix;
  std::vector<uint8_t> mSuffix;
};

// `whole` full-weight passes across r. One pass is cheapest run as such;
// more become one window of the same reach (beyond the row's length the
// window covers the row and more passes change nothing).
template <bool kSpread>
void WholeAcross(const PixWorld& w, Host* host, uint32_t whole, const EdgeRect& r) {
  if (whole <= 1) {
    if (whole == 1) ChokeAlphaHorizontal<kSpread>(w, host, 256, r);
    return;
  }
  const int32_t length = r.right - r.left;
  const int32_t k = int32_t(std::min<uint32_t>(whole, uint32_t(length)));
  WindowLine<1, kSpread> line;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    Poll(host);
    uint8_t* alpha = &w.RowAddress(y)[r.left].alpha;
    line.Run(alpha, 4, alpha, 4, length, k);
  }
}

// The same down the columns of r, sixteen neighbouring columns at a time.
template <bool kSpread>
void WholeDown(const PixWorld& w, Host* host, uint32_t whole, const EdgeRect& r) {
  if (whole <= 1) {
    if (whole == 1) ChokeAlphaVertical<kSpread>(w, host, 256, r);
    return;
  }
  const int32_t length = r.bottom - r.top;
  const int32_t k = int32_t(std::min<uint32_t>(whole, uint32_t(length)));
  const ptrdiff_t step = w.RowStep();
  constexpr int kBlock = 16;
  WindowLine<kBlock, kSpread> block;
  WindowLine<1, kSpread> single;
  for (int32_t x = r.left; x < r.right;) {
    Poll(host);
    uint8_t* alpha = &w.RowAddress(r.top)[x].alpha;
    if (x + kBlock <= r.right) {
      block.Run(alpha, step, alpha, step, length, k);
      x += kBlock;
    } else {
      single.Run(alpha, step, alpha, step, length, k);
      x += 1;
    }
  }
}

template <bool kSpread>
void Choke(const PixWorld& w, Host* host, uint32_t a, const EdgeRect& r) {
  WholeAcross<kSpread>(w, host, a >> 16, r);
  if (((a >> 8) & 0xFF) != 0) ChokeAlphaHorizontal<kSpread>(w, host, int32_t((a >> 8) & 0xFF), r);
  // Fields have half as many rows per frame height: half the amount down.
  const bool fields = host != nullptr && host->GetFieldRendering();
  const uint32_t whole = fields ? a >> 17 : a >> 16;
  const uint32_t fraction = fields ? (a >> 9) & 0xFF : (a >> 8) & 0xFF;
  WholeDown<kSpread>(w, host, whole, r);
  if (fraction != 0) ChokeAlphaVertical<kSpread>(w, host, int32_t(fraction), r);
}

}  // namespace

void PixWorld::RGBDifference(Pix32 key, float tolerance, uint8_t invert) const {
  // Six steps of difference per unit of tolerance, as a 16-bit value.
  const int16_t t = int16_t(uint16_t(uint64_t(int64_t(TruncToInt32(tolerance)) * 6)));
  ForEachPixel(*this, [&](Pix32& p) {
    const int32_t d = std::abs(p.green - key.green) + std::abs(p.red - key.red) +
                      std::abs(p.blue - key.blue);
    p.alpha = KeyAlpha(d > t, invert);
  });
}

void PixWorld::LuminanceKey(Pix32 key, float tolerance, uint8_t invert) const {
  const float t = tolerance * 0.01f * 255.0f;
  const float keyLength = std::sqrt(float(SquaredLength(key)));
  const float kRoot2 = 1.41421356f;
  ForEachPixel(*this, [&](Pix32& p) {
    const float length = std::sqrt(float(SquaredLength(p)));
    p.alpha = KeyAlpha(!(std::fabs(length - keyLength) / kRoot2 < t), invert);
  });
}

void PixWorld::LumaDarker(Pix32 key, uint8_t invert) const {
  const int32_t keyLength = SquaredLength(key);
  ForEachPixel(*this, [&](Pix32& p) { p.alpha = KeyAlpha(!(SquaredLength(p) < keyLength), invert); });
}

void PixWorld::PremultipliedAlpha(Pix32 background) const {
  ForEachPixel(*this, [&](Pix32& p) {
    if (p.alpha == 0 || p.alpha == 255) return;
    const float f = float(p.alpha) * (1.0f / 255.0f);
    const float g = 1.0f - f;
    auto unmix = [&](uint8_t& c, uint8_t back) {
      float v = (float(c) - float(back) * g) / f;
      if (v < 0.0f) v = 0.0f;
      if (v > 255.0f) v = 255.0f;
      c = uint8_t(v);
    };
    unmix(p.blue, background.blue);
    unmix(p.red, background.red);
    unmix(p.green, background.green);
  });
}

void PixWorld::ChokeAlphaRect(Host* host, int32_t amount, const ShortRect& rect) const {
  if (!HasPixels() || amount == 0) return;
  const EdgeRect r = ClipToImage(rect, *this);
  if (r.IsEmpty()) return;
  const uint32_t a = amount < 0 ? 0u - uint32_t(amount) : uint32_t(amount);
  if (amount > 0)
    Choke<true>(*this, host, a, r);
  else
    Choke<false>(*this, host, a, r);
}

void PixWorld::AdjustAlphaLevel(Host* host, int32_t reach, uint8_t tolerance, uint8_t low,
                                uint8_t high, const ShortRect& rect) const {
  if (!HasPixels()) return;
  const EdgeRect r = ClipToImage(rect, *this);
  const int32_t width = Width();
  reach = std::max<int32_t>(reach, 0);
  for (int32_t y = r.top; y < r.bottom; ++y) {
    Poll(host);
    Pix32* p = RowAddress(y);
    // In place: the left comparison may see an alpha already adjusted.
    for (int32_t x = r.left; x < r.right - 1; ++x) {
      const int32_t a = p[x].alpha;
      const int32_t aL = p[x - std::min(x, reach)].alpha;
      const int32_t aR = p[x + std::min(width - x - 1, reach)].alpha;
      if (std::abs(a - aL) < tolerance && std::abs(a - aR) < tolerance) {
        if (a <= low)
          p[x].alpha = 0;
        else if (a >= high)
          p[x].alpha = 255;
      }
    }
  }
}
