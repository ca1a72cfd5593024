// Keys and alpha edges of a PixWorld: alpha from each pixel's colour against
// a key colour, the repair of colours mixed with a background, choke and
// spread of the alpha, and the alpha level clean-up.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <emmintrin.h>

#include "AlphaBytes.h"
#include "AlphaEdges.h"
#include "KeyLanes.h"
#include "KeyPixels.h"
#include "Lanes128.h"
#include "PixWorld.h"
#include "RenderServices.h"
#include "SafeConvert.h"
#include "UMemoryMgr.h"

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

void Poll(RenderServices* host) {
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

// Alphas of eight pixels from two vectors of four, in 16-bit lanes.
inline __m128i Alphas8(__m128i a, __m128i b) {
  return _mm_packs_epi32(_mm_srli_epi32(a, 24), _mm_srli_epi32(b, 24));
}

// Step on eight alphas in 16-bit lanes; every lane stays 0..255 (the
// difference times the weight is at most 255 x 256 < 65536).
template <bool kSpread>
inline __m128i Step8(__m128i p, __m128i q, __m128i weight) {
  if (kSpread) {
    const __m128i up = _mm_srli_epi16(_mm_mullo_epi16(_mm_subs_epu16(q, p), weight), 8);
    return _mm_add_epi16(p, up);
  }
  const __m128i down = _mm_srli_epi16(_mm_mullo_epi16(_mm_subs_epu16(p, q), weight), 8);
  return _mm_sub_epi16(p, down);
}

// Sets the alphas of p[0 .. n - 1] to Step(p[i].alpha, q[i].alpha, weight),
// colours untouched. q may be p + 1 (the pixels are taken from the first
// on) or p - 1 (from the last back): either way every step sees its
// neighbour before the sweep changed it, as a pixel-by-pixel sweep does.
// Otherwise q must not overlap p.
template <bool kSpread>
void StepAlphas(Pix32* p, const Pix32* q, int32_t n, int32_t weight) {
  const __m128i w = _mm_set1_epi16(int16_t(weight));
  const __m128i colours = _mm_set1_epi32(0x00FFFFFF);
  auto eight = [&](int32_t i) {
    __m128i* at = reinterpret_cast<__m128i*>(p + i);
    const __m128i* from = reinterpret_cast<const __m128i*>(q + i);
    const __m128i p0 = _mm_loadu_si128(at), p1 = _mm_loadu_si128(at + 1);
    const __m128i q0 = _mm_loadu_si128(from), q1 = _mm_loadu_si128(from + 1);
    const __m128i a = Step8<kSpread>(Alphas8(p0, p1), Alphas8(q0, q1), w);
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(p0, colours),
                                      _mm_slli_epi32(_mm_unpacklo_epi16(a, zero), 24)));
    _mm_storeu_si128(at + 1, _mm_or_si128(_mm_and_si128(p1, colours),
                                          _mm_slli_epi32(_mm_unpackhi_epi16(a, zero), 24)));
  };
  if (q < p) {
    int32_t i = n;
    for (; i >= 8; i -= 8) eight(i - 8);
    for (--i; i >= 0; --i) p[i].alpha = Step<kSpread>(p[i].alpha, q[i].alpha, weight);
  } else {
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) eight(i);
    for (; i < n; ++i) p[i].alpha = Step<kSpread>(p[i].alpha, q[i].alpha, weight);
  }
}

// Along each row of r: a rightward sweep within r against the right
// neighbour, then a leftward one from r's last column down to the image's
// column 1, whatever r's left edge, against the left neighbour (already
// stepped where it lies in r). Within r a full-weight pass is a minimum
// (choke) or maximum (spread) over three pixels; left of r each column takes
// a step towards its left neighbour, and r's first column one towards the
// column left of r.
template <bool kSpread>
void ChokeAlphaHorizontal(const PixWorld& w, RenderServices* host, int32_t weight, const EdgeRect& r) {
  const int32_t n = r.right - r.left - 1;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    Poll(host);
    Pix32* row = w.RowAddress(y);
    if (n > 0) StepAlphas<kSpread>(row + r.left, row + r.left + 1, n, weight);
    if (r.right > 1) StepAlphas<kSpread>(row + 1, row, r.right - 1, weight);
  }
}

// The same down the columns of r: a downward sweep within r against the row
// below, then an upward one from r's last row up to the image's row 1
// against the row above, a row at a time.
template <bool kSpread>
void ChokeAlphaVertical(const PixWorld& w, RenderServices* host, int32_t weight, const EdgeRect& r) {
  auto sweep = [&](int32_t y, int32_t neighbour) {
    Poll(host);
    StepAlphas<kSpread>(w.RowAddress(y) + r.left, w.RowAddress(neighbour) + r.left,
                        r.right - r.left, weight);
  };
  for (int32_t y = r.top; y < r.bottom - 1; ++y) sweep(y, y + 1);
  for (int32_t y = r.bottom - 1; y > 0; --y) sweep(y, y - 1);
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
    const uint8_t* pad = mPad.data();
    uint8_t* prefix = mPrefix.data();
    uint8_t* suffix = mSuffix.data();
    for (int32_t start = 0; start < padded; start += block) {
      const int32_t end = std::min(start + block, padded);
      // Prefixes run from the block's first position, suffixes from its last.
      for (int j = 0; j < K; ++j) prefix[size_t(start) * K + j] = pad[size_t(start) * K + j];
      for (size_t i = size_t(start + 1) * K; i < size_t(end) * K; ++i)
        prefix[i] = Pick(prefix[i - K], pad[i]);
      for (int j = 0; j < K; ++j) suffix[size_t(end - 1) * K + j] = pad[size_t(end - 1) * K + j];
      for (size_t i = size_t(end - 1) * K; i-- > size_t(start) * K;)
        suffix[i] = Pick(suffix[i + K], pad[i]);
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
void WholeAcross(const PixWorld& w, RenderServices* host, uint32_t whole, const EdgeRect& r) {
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
void WholeDown(const PixWorld& w, RenderServices* host, uint32_t whole, const EdgeRect& r) {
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

// The same passes on a plane of the rectangle's alpha bytes, sixteen alphas
// to a vector, byte for byte as the passes over the pixels above.
//
// Two planes take turns as source and destination of each pass. A row holds
// one neutral byte (255 to choke, 0 to spread: a neighbour that moves
// nothing), the row's alphas, one more neutral byte and room for the last
// vector's spill; above and below the rows lie `pad` neutral rows. So every
// vector of a pass has the same form, ends of lines included: a step against
// a neutral neighbour changes nothing, and the padding stands for the
// neutral values the windows' ends are clipped to.
template <bool kSpread>
class ChokePlane {
 public:
  static constexpr uint8_t kNeutral = kSpread ? 0 : 255;

  ChokePlane(int32_t width, int32_t height, int32_t pad)
      : mWidth(width),
        mHeight(height),
        mPad(pad),
        mVectors((width + 15) / 16),
        mStride(ptrdiff_t(mVectors) * 16 + 32),
        mRows(int64_t(height) + 2 * int64_t(pad)),
        mBlock(int32_t(Bytes(width, height, pad)), false) {}

  // The bytes of the two planes and of a row with up to `width` neutral
  // bytes on either side; 0 when that is more than a pass should take (the
  // passes over the pixels need no memory).
  static int64_t Bytes(int32_t width, int32_t height, int32_t pad) {
    const int64_t stride = int64_t((width + 15) / 16) * 16 + 32;
    const int64_t bytes = stride * (2 * (int64_t(height) + 2 * int64_t(pad)) + 3) + 64;
    return bytes <= (int64_t(1) << 28) ? bytes : 0;
  }

  bool IsValid() const { return mBlock.Get() != nullptr; }

  // Puts the alphas in the source plane and neutral bytes around them in
  // both planes. The target's alphas are written by each pass before they
  // are read.
  void Load(const PixWorld& w, const EdgeRect& r) {
    mSource = 0;
    mTarget = 1;
    for (int32_t plane = 0; plane < 2; ++plane) {
      for (int32_t y = -mPad; y < 0; ++y) std::memset(Row(plane, y) - 1, kNeutral, size_t(mStride));
      for (int32_t y = mHeight; y < mHeight + mPad; ++y)
        std::memset(Row(plane, y) - 1, kNeutral, size_t(mStride));
      for (int32_t y = 0; y < mHeight; ++y) {
        uint8_t* row = Row(plane, y);
        row[-1] = kNeutral;
        std::memset(row + mWidth, kNeutral, size_t(mStride - 1 - mWidth));
      }
    }
    for (int32_t y = 0; y < mHeight; ++y)
      AlphaBytes::Get(w.RowAddress(r.top + y) + r.left, mWidth, Row(mSource, y));
  }

  void Store(const PixWorld& w, const EdgeRect& r) const {
    for (int32_t y = 0; y < mHeight; ++y)
      AlphaBytes::Put(w.RowAddress(r.top + y) + r.left, mWidth, Row(mSource, y));
  }

  // One pass of weight w (1..256) along the rows: the rightward and the
  // leftward sweep in one. With t[x] = Step(a[x], a[x + 1]) the rightward
  // sweep's result, the leftward one gives Step(t[x], t[x - 1]); t[-1] moves
  // nothing, since a neutral a[-1] stepped towards a[0] goes no further
  // than a[0], which t[0] is already at or beyond.
  void Across(RenderServices* host, int32_t weight) {
    const __m128i w = Weight(weight);
    for (int32_t y = 0; y < mHeight; ++y) {
      Poll(host);
      const uint8_t* a = Row(mSource, y);
      uint8_t* out = Row(mTarget, y);
      for (int32_t i = 0; i < mVectors * 16; i += 16) {
        const __m128i before = Load(a + i - 1), at = Load(a + i), after = Load(a + i + 1);
        Store(out + i, StepBytes(StepBytes(at, after, w, weight), StepBytes(before, at, w, weight), w,
                                 weight));
      }
    }
    Swap();
  }

  // The same down the columns: the downward and the upward sweep in one.
  // One poll per row of each sweep, as the sweeps over the pixels make.
  void Down(RenderServices* host, int32_t weight) {
    const __m128i w = Weight(weight);
    for (int32_t y = 0; y < mHeight; ++y) {
      if (y > 0) {
        Poll(host);
        Poll(host);
      }
      const uint8_t* above = Row(mSource, y - 1);
      const uint8_t* a = Row(mSource, y);
      const uint8_t* below = Row(mSource, y + 1);
      uint8_t* out = Row(mTarget, y);
      for (int32_t i = 0; i < mVectors * 16; i += 16) {
        const __m128i at = Load(a + i);
        Store(out + i, StepBytes(StepBytes(at, Load(below + i), w, weight),
                                 StepBytes(Load(above + i), at, w, weight), w, weight));
      }
    }
    Swap();
  }

  // k >= 2 full-weight passes along the rows: the minimum (maximum) over
  // x - k .. x + k, clipped to the row. The extreme over runs of 2, 4, 8 ...
  // alphas, doubling up to the longest run s <= 2k + 1, then that of two
  // runs of s that together cover the window.
  void AcrossWindow(RenderServices* host, int32_t k) {
    const int32_t s = Run(k);
    const int32_t length = mWidth + 2 * k;
    for (int32_t y = 0; y < mHeight; ++y) {
      Poll(host);
      // The row with k <= width neutral bytes on either side.
      uint8_t* line = Line();
      std::memset(line, kNeutral, size_t(k));
      std::memcpy(line + k, Row(mSource, y), size_t(mWidth));
      std::memset(line + k + mWidth, kNeutral, size_t(k) + 32);
      for (int32_t run = 1; run < s; run *= 2)
        for (int32_t i = 0; i < length - 2 * run + 1; i += 16)
          Store(line + i, Pick(Load(line + i), Load(line + i + run)));
      uint8_t* out = Row(mSource, y);
      for (int32_t i = 0; i < mVectors * 16; i += 16)
        Store(out + i, Pick(Load(line + i), Load(line + i + 2 * k + 1 - s)));
    }
    RestoreEnds(mSource);
  }

  // The same down the columns, over the pad >= k neutral rows above and
  // below, doubled in place in the source plane.
  void DownWindow(RenderServices* host, int32_t k) {
    const int32_t s = Run(k);
    for (int32_t run = 1; run < s; run *= 2)
      for (int32_t y = -k; y <= mHeight + k - 2 * run; ++y) {
        uint8_t* a = Row(mSource, y);
        const uint8_t* b = Row(mSource, y + run);
        for (int32_t i = 0; i < mVectors * 16; i += 16) Store(a + i, Pick(Load(a + i), Load(b + i)));
      }
    for (int32_t y = 0; y < mHeight; ++y) {
      Poll(host);
      const uint8_t* first = Row(mSource, y - k);
      const uint8_t* second = Row(mSource, y + k + 1 - s);
      uint8_t* out = Row(mTarget, y);
      for (int32_t i = 0; i < mVectors * 16; i += 16)
        Store(out + i, Pick(Load(first + i), Load(second + i)));
    }
    // The rows above were changed by the doubling; those below held
    // neutral bytes only and still do.
    for (int32_t y = -k; y < 0; ++y) std::memset(Row(mSource, y), kNeutral, size_t(mVectors) * 16);
    Swap();
  }

 private:
  static __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static __m128i Pick(__m128i a, __m128i b) { return kSpread ? _mm_max_epu8(a, b) : _mm_min_epu8(a, b); }
  static __m128i Weight(int32_t weight) { return _mm_set1_epi16(int16_t(weight)); }

  // Step on sixteen alphas: (difference x w) >> 8 as the high half of
  // (difference << 8) x w; at full weight the minimum or maximum.
  static __m128i StepBytes(__m128i p, __m128i q, __m128i w, int32_t weight) {
    if (weight == 256) return Pick(p, q);
    const __m128i d = kSpread ? _mm_subs_epu8(q, p) : _mm_subs_epu8(p, q);
    const __m128i zero = _mm_setzero_si128();
    const __m128i moved = _mm_packus_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(zero, d), w),
                                           _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, d), w));
    return kSpread ? _mm_add_epi8(p, moved) : _mm_sub_epi8(p, moved);
  }

  static int32_t Run(int32_t k) {
    int32_t s = 1;
    while (s * 2 <= 2 * k + 1) s *= 2;
    return s;
  }

  // Row y (-pad .. height + pad - 1) of plane 0 or 1, at its first alpha.
  uint8_t* Row(int32_t plane, int32_t y) const {
    uint8_t* base = reinterpret_cast<uint8_t*>(mBlock.Get()) + plane * mStride * mRows;
    return base + (y + mPad) * mStride + 1;
  }

  uint8_t* Line() const {
    return reinterpret_cast<uint8_t*>(mBlock.Get()) + 2 * mStride * mRows;
  }

  // The neutral byte after each row's alphas, which the last vector of a
  // pass may have overwritten.
  void RestoreEnds(int32_t plane) {
    for (int32_t y = 0; y < mHeight; ++y) Row(plane, y)[mWidth] = kNeutral;
  }

  void Swap() {
    RestoreEnds(mTarget);
    std::swap(mSource, mTarget);
  }

  int32_t mWidth, mHeight, mPad, mVectors;
  ptrdiff_t mStride;
  int64_t mRows;
  StPointerBlock mBlock;
  int32_t mSource = 0, mTarget = 1;
};

// The passes on a plane of alpha bytes; false (nothing done) when its
// memory is not to be had.
template <bool kSpread>
bool ChokeBytes(const PixWorld& w, RenderServices* host, uint32_t a, const EdgeRect& r) {
  const int32_t width = r.right - r.left, height = r.bottom - r.top;
  const bool fields = host != nullptr && host->GetFieldRendering();
  const int32_t acrossWhole = int32_t(std::min<uint32_t>(a >> 16, uint32_t(width)));
  const int32_t acrossFraction = int32_t((a >> 8) & 0xFF);
  const int32_t downWhole = int32_t(std::min<uint32_t>(fields ? a >> 17 : a >> 16, uint32_t(height)));
  const int32_t downFraction = int32_t(fields ? (a >> 9) & 0xFF : (a >> 8) & 0xFF);
  const int32_t pad = std::max(downWhole, 1);
  if (ChokePlane<kSpread>::Bytes(width, height, pad) == 0) return false;
  ChokePlane<kSpread> plane(width, height, pad);
  if (!plane.IsValid()) return false;
  plane.Load(w, r);
  if (acrossWhole == 1) plane.Across(host, 256);
  if (acrossWhole > 1) plane.AcrossWindow(host, acrossWhole);
  if (acrossFraction != 0) plane.Across(host, acrossFraction);
  if (downWhole == 1) plane.Down(host, 256);
  if (downWhole > 1) plane.DownWindow(host, downWhole);
  if (downFraction != 0) plane.Down(host, downFraction);
  plane.Store(w, r);
  return true;
}

// The passes of a rectangle that does not start at the image's top-left
// corner, one by one: their sweeps reach out of the rectangle to the left
// and up, and what they carry there comes back into it in the next pass.
// After as many full passes as the sweeps' lines have pixels nothing
// changes any more.
template <bool kSpread>
void ChokeInset(const PixWorld& w, RenderServices* host, uint32_t a, const EdgeRect& r) {
  const uint32_t across = std::min<uint32_t>(a >> 16, uint32_t(r.right));
  for (uint32_t pass = 0; pass < across; ++pass) ChokeAlphaHorizontal<kSpread>(w, host, 256, r);
  if (((a >> 8) & 0xFF) != 0) ChokeAlphaHorizontal<kSpread>(w, host, int32_t((a >> 8) & 0xFF), r);
  const bool fields = host != nullptr && host->GetFieldRendering();
  const uint32_t down = std::min<uint32_t>(fields ? a >> 17 : a >> 16, uint32_t(r.bottom));
  const uint32_t fraction = fields ? (a >> 9) & 0xFF : (a >> 8) & 0xFF;
  for (uint32_t pass = 0; pass < down; ++pass) ChokeAlphaVertical<kSpread>(w, host, 256, r);
  if (fraction != 0) ChokeAlphaVertical<kSpread>(w, host, int32_t(fraction), r);
}

template <bool kSpread>
void Choke(const PixWorld& w, RenderServices* host, uint32_t a, const EdgeRect& r) {
  if (r.left > 0 || r.top > 0) {
    ChokeInset<kSpread>(w, host, a, r);
    return;
  }
  // From the top-left corner every sweep stays in the rectangle: the passes
  // on a plane of its alphas, or windows over the pixels.
  if (ChokeBytes<kSpread>(w, host, a, r)) return;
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

#include "KeyLanesBody.h"

const FormTable<LuminanceKeyRowForm> kLuminanceKeyRows{"luminance key rows", LuminanceKeyRowPlain,
                                                       LuminanceKeyRowSSE2, LuminanceKeyRowAVX2};
const FormTable<UnmixRowForm> kUnmixRows{"premultiplied repair rows", UnmixRowPlain, UnmixRowSSE2, UnmixRowAVX2};

void LuminanceKeyRowPlain(Pix32* p, int32_t width, float keyLength, float threshold, uint8_t invert) {
  for (int32_t x = 0; x < width; ++x) p[x].alpha = KeyPixels::LuminanceAlpha(p[x], keyLength, threshold, invert);
}

void LuminanceKeyRowSSE2(Pix32* p, int32_t width, float keyLength, float threshold, uint8_t invert) {
  LuminanceKeyRow<Lanes128>(p, width, keyLength, threshold, invert);
}

void UnmixRowPlain(Pix32* p, int32_t width, Pix32 background) {
  for (int32_t x = 0; x < width; ++x) KeyPixels::Unmix(p[x], background);
}

void UnmixRowSSE2(Pix32* p, int32_t width, Pix32 background) { UnmixRow<Lanes128>(p, width, background); }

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
  if (!HasPixels()) return;
  const float t = tolerance * 0.01f * 255.0f;
  const float keyLength = std::sqrt(float(SquaredLength(key)));
  const int32_t width = Width(), height = Height();
  const LuminanceKeyRowForm row = kLuminanceKeyRows.Pick();
  for (int32_t y = 0; y < height; ++y) row(RowAddress(y), width, keyLength, t, invert);
}

void PixWorld::LumaDarker(Pix32 key, uint8_t invert) const {
  const int32_t keyLength = SquaredLength(key);
  ForEachPixel(*this, [&](Pix32& p) { p.alpha = KeyAlpha(!(SquaredLength(p) < keyLength), invert); });
}

void PixWorld::PremultipliedAlpha(Pix32 background) const {
  if (!HasPixels()) return;
  const int32_t width = Width(), height = Height();
  const UnmixRowForm row = kUnmixRows.Pick();
  for (int32_t y = 0; y < height; ++y) row(RowAddress(y), width, background);
}

void PixWorld::ChokeAlphaRect(RenderServices* host, int32_t amount, const ShortRect& rect) const {
  if (!HasPixels() || amount == 0) return;
  const EdgeRect r = ClipToImage(rect, *this);
  if (r.IsEmpty()) return;
  const uint32_t a = amount < 0 ? 0u - uint32_t(amount) : uint32_t(amount);
  if (amount > 0)
    Choke<true>(*this, host, a, r);
  else
    Choke<false>(*this, host, a, r);
}

void PixWorld::AdjustAlphaLevel(RenderServices* host, int32_t reach, uint8_t tolerance, uint8_t low,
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

namespace KeyPixels {

void Unmix(Pix32& p, Pix32 background) {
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
}

uint8_t LuminanceAlpha(Pix32 p, float keyLength, float threshold, uint8_t invert) {
  const float kRoot2 = 1.41421356f;
  const float length = std::sqrt(float(SquaredLength(p)));
  return KeyAlpha(!(std::fabs(length - keyLength) / kRoot2 < threshold), invert);
}

}  // namespace KeyPixels
