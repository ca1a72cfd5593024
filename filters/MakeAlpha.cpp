// Alpha from a channel.
#include "MakeAlpha.h"

#include <emmintrin.h>

#include <cstring>

#include "PixelChooser.h"

// Gives the pixels of an image an alpha taken from a channel of a second image, keeping their
// colours. MakeAlpha builds a chooser, a filter and a mixer, gives up as soon as one is not ready,
// then lends the mixer to the filter and starts one of two passes. For a row, MakeAlphaLine has
// the mixer turn the alpha source's row into bytes and joins them to the source's colours;
// BlendLine and FlagLine merge lineBuffer, which must be filled by then, with the source by the
// chooser's weights or flags. The AlphaLines routines do this in SSE2 groups and leave the last
// few pixels to plain loops.
MakeAlphaFilterRender::MakeAlphaFilterRender(const PixWorld& inSource,
                                             const PixWorld& inDestination,
                                             const PixWorld& inSelection, float inAmount,
                                             PixelChooser& inChooser,
                                             const PixWorld& inAlphaSource, AlphaInputMode mode)
    : PixelFilter(inSource, inDestination, inSelection, inAmount, 18, inChooser, 0),
      alphaSource(&inAlphaSource),
      inputMode(mode),
      forceLeftOut(mode != kAlphaLeftOutKeep ? 1 : 0),
      leftOutAlpha(mode == kAlphaLeftOutOpaque ? 255 : 0) {}

void MakeAlphaFilterRender::MakeAlphaLine(const Pix32* src, Pix32* line, int32_t row) {
  // Without a mixer, or beyond the alpha source, the line stays as it is.
  if (mixer == nullptr || !alphaSource->HasPixels() || row < 0 || row >= alphaSource->Height() ||
      alphaSource->Width() < mixer->width || mixer->width < width)
    return;
  // The bytes live in the mixer's own buffer and are overwritten by the next row, so they must be
  // used up here. WithAlpha reads width of them, hence the refusal above of a mixer narrower than
  // the filter.
  unsigned char* bytes = mixer->alphaBuffer;
  mixer->MakeChannelBuffer(bytes, alphaSource->RowAddress(row), mixer->alphaFrom);
  AlphaLines::WithAlpha(src, bytes, line, width);
}

void MakeAlphaFilterRender::BlendLine(const Pix32* src, Pix32* dst) {
  // The mode sets the last two arguments: kAlphaLeftOutKeep gives no forcing, kAlphaLeftOutOpaque
  // forces 255, and other modes force 0.
  AlphaLines::Blend(src, lineBuffer, dst, chooser->lineBlends, width, forceLeftOut != 0,
                    leftOutAlpha);
}

void MakeAlphaFilterRender::FlagLine(const Pix32* src, Pix32* dst) {
  AlphaLines::Flag(src, lineBuffer, dst, chooser->lineFlags, width, forceLeftOut != 0,
                   leftOutAlpha);
}

// ---------------------------------------------------------------------------
// Row work

namespace {
const uint32_t kColours = 0x00FFFFFFu;

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Four bytes as the low bytes of four 32-bit lanes.
inline __m128i Widen4(const unsigned char* b) {
  int32_t v;
  // Reads exactly four bytes at any alignment, so callers need four entries left.
  std::memcpy(&v, b, 4);
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
}
}  // namespace

void AlphaLines::WithAlphaPlain(const Pix32* src, const unsigned char* alpha, Pix32* line,
                                int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    Pix32 p = src[i];
    p.alpha = alpha[i];
    line[i] = p;
  }
}

void AlphaLines::WithAlpha(const Pix32* src, const unsigned char* alpha, Pix32* line, int32_t n) {
  const __m128i colours = _mm_set1_epi32(int32_t(kColours));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i a = _mm_slli_epi32(Widen4(alpha + i), 24);
    Store(line + i, _mm_or_si128(_mm_and_si128(Load(src + i), colours), a));
  }
  // Finishes the 0 to 3 pixels left over: with n = 10 the loop stops at i = 8 and two go here.
  WithAlphaPlain(src + i, alpha + i, line + i, n - i);
}

void AlphaLines::BlendPlain(const Pix32* src, const Pix32* line, Pix32* dst,
                            const int32_t* weights, int32_t n, bool force, uint8_t leftOut) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t w = weights[i];
    Pix32 p = src[i];
    const int32_t a0 = force ? leftOut : p.alpha;
    // The ends are taken exactly, and weights outside 0..256 count as the nearer end. Between them
    // the result is rounded down: w = 64, a0 = 255 and a line alpha of 0 give 192 x 255 = 48960,
    // >> 8 = 191.
    if (w >= 256) {
      p.alpha = line[i].alpha;
    } else if (w < 1) {
      p.alpha = static_cast<uint8_t>(a0);
    } else {
      p.alpha = static_cast<uint8_t>(((256 - w) * a0 + line[i].alpha * w) >> 8);
    }
    dst[i] = p;
  }
}

namespace {
// Blend eight pixels at a time in 16-bit lanes. Weights are held within
// 0..256 (saturated to 16 bits first, which keeps their side of the range);
// then (256 - w) a0 + w L is at most 65280, so the sum of the two 16-bit
// products, taken modulo 65536, is exact.
template <bool kForce>
int32_t BlendEights(const Pix32* src, const Pix32* line, Pix32* dst, const int32_t* weights,
                    int32_t n, uint8_t leftOut) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(256);
  const __m128i colours = _mm_set1_epi32(int32_t(kColours));
  const __m128i leftOutLanes = _mm_set1_epi16(leftOut);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Saturation matters for large weights: 65536 cut to its low 16 bits would be 0 and pick the
    // wrong end.
    __m128i w = _mm_packs_epi32(Load(weights + i), Load(weights + i + 4));
    // With w held, the one formula also covers BlendPlain's end cases: 0 gives (256 x a0) >> 8 =
    // a0, and 256 gives the line's alpha.
    w = _mm_min_epi16(_mm_max_epi16(w, zero), full);
    const __m128i s0 = Load(src + i);
    const __m128i s1 = Load(src + i + 4);
    const __m128i a0 = kForce ? leftOutLanes
                              : _mm_packs_epi32(_mm_srli_epi32(s0, 24), _mm_srli_epi32(s1, 24));
    const __m128i la = _mm_packs_epi32(_mm_srli_epi32(Load(line + i), 24),
                                       _mm_srli_epi32(Load(line + i + 4), 24));
    const __m128i sum =
        _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(full, w), a0), _mm_mullo_epi16(w, la));
    // The shift must be logical: a sum such as 65280 has its top bit set, and an arithmetic shift
    // would drag the sign in instead of giving 255.
    const __m128i a = _mm_srli_epi16(sum, 8);
    Store(dst + i, _mm_or_si128(_mm_and_si128(s0, colours),
                                _mm_slli_epi32(_mm_unpacklo_epi16(a, zero), 24)));
    Store(dst + i + 4, _mm_or_si128(_mm_and_si128(s1, colours),
                                    _mm_slli_epi32(_mm_unpackhi_epi16(a, zero), 24)));
  }
  // The count done, a multiple of eight, is where Blend lets BlendPlain carry on.
  return i;
}
}  // namespace

void AlphaLines::Blend(const Pix32* src, const Pix32* line, Pix32* dst, const int32_t* weights,
                       int32_t n, bool force, uint8_t leftOut) {
  // force is fixed for the whole row, so it is settled here as a template argument, not inside the
  // loop.
  const int32_t i = force ? BlendEights<true>(src, line, dst, weights, n, leftOut)
                          : BlendEights<false>(src, line, dst, weights, n, leftOut);
  BlendPlain(src + i, line + i, dst + i, weights + i, n - i, force, leftOut);
}

void AlphaLines::FlagPlain(const Pix32* src, const Pix32* line, Pix32* dst,
                           const unsigned char* flags, int32_t n, bool force, uint8_t leftOut) {
  for (int32_t i = 0; i < n; ++i) {
    // Any nonzero flag takes the line's pixel whole, colours included; there is no partial mix as
    // in BlendPlain.
    if (flags[i] != 0) {
      dst[i] = line[i];
    } else {
      Pix32 p = src[i];
      if (force) p.alpha = leftOut;
      dst[i] = p;
    }
  }
}

void AlphaLines::Flag(const Pix32* src, const Pix32* line, Pix32* dst, const unsigned char* flags,
                      int32_t n, bool force, uint8_t leftOut) {
  const __m128i zero = _mm_setzero_si128();
  // What a left-out pixel keeps of the source, and what it gets instead.
  const __m128i keep = _mm_set1_epi32(force ? int32_t(kColours) : -1);
  // Shifted as unsigned because 255 << 24 does not fit a signed int. Without force, keep is all
  // ones and this is 0, so the source pixel passes unchanged.
  const __m128i add = _mm_set1_epi32(force ? int32_t(uint32_t(leftOut) << 24) : 0);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i out = _mm_cmpeq_epi32(Widen4(flags + i), zero);  // left out
    const __m128i left = _mm_or_si128(_mm_and_si128(Load(src + i), keep), add);
    // out is all ones or all zeros per pixel, so each lane comes entirely from left or entirely
    // from the line.
    Store(dst + i, _mm_or_si128(_mm_and_si128(out, left), _mm_andnot_si128(out, Load(line + i))));
  }
  FlagPlain(src + i, line + i, dst + i, flags + i, n - i, force, leftOut);
}

void MakeAlpha(RenderServices* host, const PixWorld& source, const PixWorld& alphaSource,
               AlphaInputMode mode, const PixWorld& destination, const PixWorld& chooserImage,
               PcParms settings, float amount, float inLow, float inHigh, float gamma,
               float outLow, float outHigh, ChannelFrom channel, unsigned char fieldRendering) {
  PixelChooser chooser(fieldRendering, settings, chooserImage);
  if (!chooser.Ready(host)) return;
  MakeAlphaFilterRender filter(source, destination, chooserImage, amount, chooser, alphaSource,
                               mode);
  if (!filter.Ready(host)) return;
  ChannelMixer mixer(source, destination, channel, channel, channel, channel, 18);
  if (!mixer.Ready(host)) return;
  // Every row of the destination reads its row of the alpha source.
  if (!alphaSource.HasPixels() || alphaSource.Width() < mixer.width ||
      alphaSource.Height() < destination.Height())
    return;
  // Must come before either pass: without a mixer MakeAlphaLine returns with its line untouched.
  filter.mixer = &mixer;
  filter.MakeLGLookup(inLow, inHigh, gamma, outLow, outHigh);
  // Only a chooser that is not soft, together with an amount of 0 or less, goes to the pass
  // without blending.
  if (chooser.isSoft || amount > 0.0f) {
    filter.DoitBlend(host);
  } else {
    filter.DoitnoBlend(host);
  }
}
