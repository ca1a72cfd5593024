/*
 * Rewrites the alpha of an image from how its colours compare with a key level or key colour. Each
 * back end builds a keyer whose constructor fills a table of keys 0..255, then hands it to
 * WalkKeyRows, which cuts every row into keyed and copied spans by the region of interest.
 * MakePoints and CopySourceWithKey take the row pointers by reference and advance them, so the
 * spans of a row must be handled from left to right. Keyed spans go through SSE2 four pixels at a
 * time and the remainder through scalar code, so both forms must give identical bytes.
 */
#include "KeyGenerators.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "LumaLanes.h"
#include "MemoryMgr.h"
#include "PixHSL.h"
#include "RenderServices.h"
#include "SafeConvert.h"
#include "Wavetables.h"

namespace {

// A ramp value of a key table: truncated, then held within 0..255.
int32_t RampKey(float v) { return std::clamp(TruncToInt32(v), 0, 255); }

// The end of a fill "up to trunc(x) - 1", held within the table.
int32_t FillEnd(int64_t end, int32_t size) {
  // Clamping happens in 64 bits before narrowing, so a negative end gives an empty fill and a huge
  // one stops at the table's size.
  return int32_t(std::clamp<int64_t>(end, 0, size));
}

// The table of the luma keyer; a level a, half width b, softness c.
void MakeChannelTable(int32_t* t, float a, float b, float c, LumaKeyType type) {
  const float kFull = 255.0f;
  // One index runs through all the loops of a case: each loop starts where the last one stopped,
  // and the closing loop runs to 256, so each entry is written once with no gaps.
  int32_t i = 0;
  // A softness of 0 would be the divisor of the ramps; skipping them leaves a hard step.
  const bool ramps = c != 0.0f;
  switch (type) {
    // With level 100 and softness 20, entries 0 to 99 are 255, the ramp gives 255 at 100, 127 at
    // 110 and 12 at 119, and the rest are 0. The ramp lies above the level.
    case kKeepBelowLevel: {
      for (; i < 256 && float(i) < a; ++i) t[i] = 255;
      if (ramps)
        for (const int32_t end = FillEnd(TruncToInt32(a + c), 256); i < end; ++i)
          t[i] = RampKey((a + c - float(i)) * kFull / c);
      for (; i < 256; ++i) t[i] = 0;
      break;
    }
    // Here the ramp lies below the level: with level 100 and softness 20, entries up to 79 are 0,
    // 90 gives 127, 99 gives 242, and 100 onward are 255.
    case kKeepAboveLevel: {
      for (const int32_t end = FillEnd(TruncToInt32(a - c), 256); i < end; ++i) t[i] = 0;
      if (ramps)
        for (; i < 256 && float(i) < a; ++i) t[i] = RampKey((float(i) - (a - c)) * kFull / c);
      for (; i < 256; ++i) t[i] = 255;
      break;
    }
    case kKeyOutBand:
    case kKeepBand: {
      // The band a - b .. a + b is keyed out (2) or kept (3); outside and
      // inside take the two ends of the key, each ramp c wide.
      const int32_t outer = type == kKeyOutBand ? 255 : 0;
      const int32_t inner = 255 - outer;
      const bool down = type == kKeyOutBand;  // the first ramp falls
      // Traced for keying out with a 128, b 30, c 10: 255 up to 97, a fall from 255 at 98 to 25 at
      // 107, 0 from 108 to 147, a rise from 0 at 148 to 255 at 158, then 255.
      for (; i < 256 && float(i) < a - b; ++i) t[i] = outer;
      // The first ramp ends at the centre a at the latest, so a softness wider than the half width
      // leaves room for the second. With a 100, b 10, c 20 the ramps meet at 100 with a key of
      // 127, and the full inner value is not reached.
      if (ramps)
        for (const int32_t end = FillEnd(TruncToInt32(std::min(a, a - b + c)), 256); i < end; ++i)
          t[i] = RampKey((down ? a - b + c - float(i) : float(i) - (a - b)) * kFull / c);
      if (float(i) < a + b - c)
        for (const int32_t end = FillEnd(TruncToInt32(a + b - c), 256); i < end; ++i) t[i] = inner;
      // The added 1 takes in the entry at a + b, where the ramp arrives at the outer value. It is
      // added in 64 bits because the truncated sum may already be the largest 32-bit value.
      if (ramps)
        for (const int32_t end = FillEnd(int64_t(TruncToInt32(a + b)) + 1, 256); i < end; ++i)
          t[i] = RampKey((down ? float(i) - (a + b - c) : a + b - float(i)) * kFull / c);
      for (; i < 256; ++i) t[i] = outer;
      break;
    }
  }
}

// The channel value that indexes the luma keyer's table.
template <int kChannel>
inline uint32_t ChannelValue(const Pix32& p) {
  if (kChannel == kInputLuma) return p.Luminance();
  if (kChannel == kInputRed) return p.red;
  if (kChannel == kInputGreen) return p.green;
  return p.blue;
}

inline uint32_t AbsDiff(uint8_t a, uint8_t b) { return a > b ? uint32_t(a - b) : uint32_t(b - a); }

// The hue difference folded into 0..180.
inline float HueDifference(float a, float b) {
  // Hues -50 and 290 differ by 340, which folds to 20, the short way round the circle.
  float hd = WrappedMod(std::fabs(a - b), 360.0f);
  if (hd >= 180.0f) hd = 360.0f - hd;
  return hd;
}

// The scales bring the largest distance close to the end of the 768-entry table: a half turn
// counts 255 beside 255 each for saturation and lightness (765), or 383 beside 383 for saturation
// alone (766).
const float kHSLHueScale = 1.4166666f;  // 255 / 180
const float kHSHueScale = 2.1277778f;   // 383 / 180

// Pixels one at a time: dst = src with its alpha keyed by key(src).
template <bool kAdd, typename Key>
void PlainPoints(const Pix32*& src, Pix32*& dst, const Pix32* end, Key key) {
  const Pix32* s = src;
  Pix32* d = dst;
  for (; d < end; ++s, ++d) {
    Pix32 p = *s;
    const uint32_t k = key(p);
    p.alpha = uint8_t(kAdd ? AddedKeyAlpha(p.alpha, k) : KeyedAlpha(p.alpha, k));
    *d = p;
  }
  src = s;
  dst = d;
}

// ---- Four pixels at a time (SSE2), the same bytes as PlainPoints.

// Four pixels with the alphas keyed by four keys 0..255 (32-bit lanes):
// the 16-bit product a x k times 32897, high half, >> 7 is (a x k x 32897)
// >> 23.
template <bool kAdd>
inline __m128i KeyAlpha4(__m128i pixels, __m128i keys) {
  const __m128i full = _mm_set1_epi32(255);
  __m128i a = _mm_srli_epi32(pixels, 24);
  // With kAdd the key works on the missing alpha: 255 - (255 - a) x k / 255. Key 255 leaves the
  // alpha alone and key 0 makes the pixel opaque, whereas without kAdd key 0 makes it transparent.
  if (kAdd) a = _mm_sub_epi32(full, a);
  // Both factors are at most 255, so the product is at most 65025 and fits the low unsigned 16
  // bits of its lane; the high half stays 0.
  const __m128i ak = _mm_mullo_epi16(a, keys);
  // This is a x k / 255 rounded down: 255 x 255 gives 32640, shifted to 255, and 128 x 127 gives
  // 8159, shifted to 63 (16256 / 255 is 63.75).
  __m128i q = _mm_srli_epi16(_mm_mulhi_epu16(ak, _mm_set1_epi32(32897)), 7);
  if (kAdd) q = _mm_sub_epi32(full, q);
  const __m128i colours = _mm_and_si128(pixels, _mm_set1_epi32(0x00FFFFFF));
  return _mm_or_si128(colours, _mm_slli_epi32(q, 24));
}

// The table entries at four indices (32-bit lanes).
inline __m128i Gather4(const int32_t* table, __m128i indices) {
  // SSE2 has no gather instruction, so the indices go through memory. Nothing checks them here:
  // the index function must stay within the table, 0..255 for channels and 0..767 for colour
  // distances.
  alignas(16) int32_t at[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(at), indices);
  return _mm_setr_epi32(table[at[0]], table[at[1]], table[at[2]], table[at[3]]);
}

// Whole groups of four pixels: index(pixels) gives the four table indices.
// Leaves the pointers at the remainder (fewer than four pixels).
template <bool kAdd, typename Index>
void FourPoints(const int32_t* table, const Pix32*& src, Pix32*& dst, const Pix32* end,
                Index index) {
  const Pix32* s = src;
  Pix32* d = dst;
  // Four pixels are loaded before the four are stored, so source and destination may be the same
  // row, and the test keeps both from passing the end of the span.
  for (; end - d >= 4; s += 4, d += 4) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), KeyAlpha4<kAdd>(px, Gather4(table, index(px))));
  }
  src = s;
  dst = d;
}

// The channel values of four pixels.
template <int kChannel>
inline __m128i ChannelValue4(__m128i px) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  if (kChannel == kInputRed) return _mm_and_si128(_mm_srli_epi32(px, 16), byte);
  if (kChannel == kInputGreen) return _mm_and_si128(_mm_srli_epi32(px, 8), byte);
  if (kChannel == kInputBlue) return _mm_and_si128(px, byte);
  return LumaLanes(px);
}

// |dR|, |dG| and |dB| of four pixels to the colour, a byte each (alpha 0).
inline __m128i AbsDiffBytes(__m128i px, __m128i colour) {
  const __m128i p = _mm_and_si128(px, _mm_set1_epi32(0x00FFFFFF));
  // Saturating subtraction gives 0 on the side that would go negative, so the OR is the absolute
  // difference: 10 against 200 gives 0 | 190. The colour must come with alpha 0, as ColourVector
  // makes it, or its alpha would enter the sums.
  return _mm_or_si128(_mm_subs_epu8(p, colour), _mm_subs_epu8(colour, p));
}

// |dR| + |dG| + |dB| of four pixels to the colour (32-bit lanes).
inline __m128i RGBDiff4(__m128i px, __m128i colour) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i d = AbsDiffBytes(px, colour);
  // The SAD instruction adds all eight bytes of a 64-bit half, which would merge two pixels. Even
  // and odd pixels are therefore summed apart, and the odd sums are shifted back to their lanes.
  const __m128i even = _mm_sad_epu8(_mm_and_si128(d, _mm_setr_epi32(-1, 0, -1, 0)), zero);
  const __m128i odd = _mm_sad_epu8(_mm_srli_epi64(d, 32), zero);
  return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

// The weighted distance of four pixels, as GetWeightedRGBDiff: the sum of
// (weight + 256) x difference over the channels, divided by the average
// weight, at most 767. The sums stay below 2^20 and the average W lies in
// 256..1256: a quotient short of a whole number lies at least 1 / W below
// it, more than half a unit in the last place of any quotient below 4096,
// so the single-precision quotient truncates to the integer one.
struct WeightedDiff4 {
  __m128i colour;
  __m128i weights;  // (blue, green, red weight) + 256 and 0, twice
  __m128 average;
  __m128i operator()(__m128i px) const {
    const __m128i sums = WeightedChannelSums(AbsDiffBytes(px, colour), weights);
    const __m128 q = _mm_div_ps(_mm_cvtepi32_ps(sums), average);
    // The cap comes before the truncation; as 767 is a whole number, the result equals the scalar
    // minimum taken after the division.
    return _mm_cvttps_epi32(_mm_min_ps(q, _mm_set1_ps(767.0f)));
  }
};

// -0.0f has only the sign bit set, so clearing that bit gives the absolute value.
inline __m128 Abs4(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
// Selects bit by bit, so each mask lane must be all ones or all zeros, as the compare instructions
// leave it.
inline __m128 Select4(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// The hue and saturation distances of four pixels, as GetDistance's for
// match methods 1 and 2: PixHSL's steps in the same order in single
// precision, each lane choosing its own case. The hue difference lies below
// 360 (hues lie in -60..300), where the wrapped modulo changes nothing.
struct HueDistance4 {
  __m128 keyHue;
  __m128 keySaturation;
  __m128 keyLightness;
  bool lightness;  // method 1: the lightness counts too
  __m128i operator()(__m128i px) const {
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128 r = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 16), byte));
    const __m128 g = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 8), byte));
    const __m128 b = _mm_cvtepi32_ps(_mm_and_si128(px, byte));
    const __m128 mx = _mm_max_ps(_mm_max_ps(r, g), b);
    const __m128 mn = _mm_min_ps(_mm_min_ps(r, g), b);
    const __m128 sum = _mm_add_ps(mx, mn);
    const __m128 d = _mm_sub_ps(mx, mn);
    const __m128 grey = _mm_cmpeq_ps(mx, mn);
    const __m128 l = _mm_mul_ps(sum, _mm_set1_ps(0.5f));
    // Grey lanes divide by 0 (or 0 by 0); their hue and saturation are 0.
    const __m128 below = _mm_cmple_ps(l, _mm_set1_ps(127.5f));
    // The mask clears bits, so even the NaN from 0 / 0 in a black lane turns into a plain 0.
    const __m128 s = _mm_andnot_ps(
        grey, _mm_div_ps(d, Select4(below, sum, _mm_sub_ps(_mm_set1_ps(510.0f), sum))));
    // Ties go to red, then green, then blue, and the order matters for matching PixHSL. Yellow
    // (255, 255, 0) takes the red case and gets hue 60.
    const __m128 redTop = _mm_cmpeq_ps(r, mx);
    const __m128 greenTop = _mm_andnot_ps(redTop, _mm_cmpeq_ps(g, mx));
    const __m128 top = _mm_or_ps(redTop, greenTop);
    const __m128 num = Select4(redTop, _mm_sub_ps(g, b),
                               Select4(greenTop, _mm_sub_ps(b, r), _mm_sub_ps(r, g)));
    // 0, 2 or 4 sixths; adding 0 leaves the red case's quotient as it is.
    const __m128 sixth = Select4(top, _mm_and_ps(greenTop, _mm_set1_ps(2.0f)), _mm_set1_ps(4.0f));
    // Pure blue has num 0 and sixth 4, hence hue 240. In the red case num can be negative, and the
    // hue then stays negative, down to -60.
    __m128 h = _mm_mul_ps(_mm_add_ps(sixth, _mm_div_ps(num, d)), _mm_set1_ps(60.0f));
    h = _mm_andnot_ps(grey, h);

    const __m128 full = _mm_set1_ps(360.0f);
    const __m128 half = _mm_set1_ps(180.0f);
    __m128 hd = Abs4(_mm_sub_ps(h, keyHue));
    hd = Select4(_mm_cmpge_ps(hd, full), _mm_sub_ps(hd, full), hd);
    hd = Select4(_mm_cmpge_ps(hd, half), _mm_sub_ps(full, hd), hd);
    const __m128 ds = Abs4(_mm_sub_ps(s, keySaturation));
    __m128 dist;
    if (lightness)
      dist = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(kHSLHueScale), hd),
                                   _mm_mul_ps(_mm_set1_ps(255.0f), ds)),
                        Abs4(_mm_sub_ps(l, keyLightness)));
    else
      dist = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(kHSHueScale), hd),
                        _mm_mul_ps(_mm_set1_ps(383.0f), ds));
    // Limiting before the conversion gives the same index as the scalar order, truncate then
    // clamp, because both limits are whole numbers.
    dist = _mm_min_ps(_mm_max_ps(dist, _mm_setzero_ps()), _mm_set1_ps(767.0f));
    return _mm_cvttps_epi32(dist);
  }
};

inline __m128i ColourVector(Pix32 c) { return _mm_set1_epi32(int32_t(c.Value() & 0x00FFFFFF)); }

template <int kChannel>
void ChannelPoints(const int32_t* table, const Pix32*& src, Pix32*& dst, const Pix32* end,
                   bool fast) {
  // The vector pass advances src and dst, leaving PlainPoints at most three pixels. Without it
  // PlainPoints does the whole span.
  if (fast)
    FourPoints<false>(table, src, dst, end, [](__m128i px) { return ChannelValue4<kChannel>(px); });
  PlainPoints<false>(src, dst, end, [table](const Pix32& p) {
    return uint32_t(table[ChannelValue<kChannel>(p)]);
  });
}

// The rows of the destination keyed or copied by the region; the keyer's
// MakePoints writes the keyed spans.
template <typename Keyer>
void WalkKeyRows(RenderServices* host, const PixWorld& src, const PixWorld& dst, const Keyer& keyer,
                 float left, float top, float right, float bottom, RegionOfInterest region,
                 bool outsideTransparent) {
  if (!src.HasPixels() || !dst.HasPixels()) return;
  const int32_t width = dst.Width();
  const int32_t height = dst.Height();
  // Both images are walked with the same row and column numbers, so differing sizes end the call
  // with nothing written.
  if (width <= 0 || height <= 0 || src.Width() != width || src.Height() != height) return;

  // Edges far beyond any image are held there, so that their differences
  // stay in range.
  const int32_t kFar = 1 << 24;
  auto edge = [kFar](float v) { return std::clamp(TruncToInt32(v), -kFar, kFar); };
  const int32_t L = edge(left), R = edge(right), T = edge(top), B = edge(bottom);
  const bool keyInside = region == kKeyInsideRectangle || region == kKeyInsideEllipse;
  // A region less than one pixel wide or high is treated as a rectangle. That also keeps ry at 0.5
  // or more, so the division by ry x ry below cannot be by 0.
  const bool ellipse = (region == kKeyInsideEllipse || region == kKeyOutsideEllipse) &&
                       R - L >= 1 && B - T >= 1;
  const float rx = float(R - L) * 0.5f;
  const float ry = float(B - T) * 0.5f;
  const float cx = float(L + R) * 0.5f;
  const float cy = float(T + B) * 0.5f;

  for (int32_t y = 0; y < height; ++y) {
    // The host is asked at rows 0, 64, 128 and so on. A nonzero answer stops the walk, leaving the
    // rows from there down as they were; a null host is not asked.
    if (y % 64 == 0 && host != nullptr && host->ProgressReport(0, 0) != 0) return;
    const Pix32* s = src.RowAddress(y);
    Pix32* d = dst.RowAddress(y);
    Pix32* const rowEnd = d + width;
    // Rows T and B both count as rows of the region, while columns run from L up to but not
    // including R.
    if (y < T || y > B) {
      if (keyInside)
        CopySourceWithKey(s, d, rowEnd, outsideTransparent);
      else
        keyer.MakePoints(s, d, rowEnd);
      continue;
    }
    int32_t x0 = L;
    int32_t x1 = R;
    if (ellipse) {
      const float dy = float(y) - cy;
      // The half width follows the ellipse equation: with rx 50, ry 40 and a row 24 from the
      // centre, f is 0.64 and hw is 40. Where f is not positive the span is empty.
      const float f = 1.0f - dy * dy / (ry * ry);
      const float hw = f > 0.0f ? std::sqrt(f) * rx : 0.0f;
      x0 = TruncToInt32(cx - hw);
      x1 = TruncToInt32(cx + hw);
    }
    // The limits keep both span ends inside the row. If left lies beyond right, the middle span
    // ends before it starts and writes nothing, and the last call carries on from x0.
    x0 = std::clamp(x0, 0, width);
    x1 = std::clamp(x1, 0, width);
    Pix32* const d0 = d + x0;
    Pix32* const d1 = d + x1;
    if (keyInside) {
      // These calls share s and d, each taking up where the one before stopped, so their order and
      // their ends must stay as they are.
      CopySourceWithKey(s, d, d0, outsideTransparent);
      keyer.MakePoints(s, d, d1);
      CopySourceWithKey(s, d, rowEnd, outsideTransparent);
    } else {
      keyer.MakePoints(s, d, d0);
      CopySourceWithKey(s, d, d1, outsideTransparent);
      keyer.MakePoints(s, d, rowEnd);
    }
  }
}

}  // namespace

// Copies up to end and advances both pointers by the same count. With transparent set the colours
// are kept and the alpha becomes 0.
void CopySourceWithKey(const Pix32*& src, Pix32*& dst, const Pix32* end, bool transparent) {
  // An empty or backward span leaves the pointers alone; without this test the negative count
  // would become a huge size in memmove.
  if (dst >= end) return;
  const ptrdiff_t n = end - dst;
  if (transparent) {
    for (ptrdiff_t i = 0; i < n; ++i) {
      Pix32 p = src[i];
      p.alpha = 0;
      dst[i] = p;
    }
  } else {
    std::memmove(dst, src, size_t(n) * sizeof(Pix32));
  }
  src += n;
  dst += n;
}

// ---- KeyFromChannel

KeyFromChannel::KeyFromChannel(float level, float bandHalfWidth, float softness, LumaKeyType type,
                               InputChannelChoice inChannel)
    : channel(inChannel), keys(type <= kKeepBand && inChannel <= kInputBlue) {
  // For a type or channel outside the supported ones the table stays unfilled, so Points must test
  // keys before any lookup; it then copies the pixels unchanged.
  if (keys) MakeChannelTable(keyTable, level, bandHalfWidth, softness, type);
}

void KeyFromChannel::MakePoints(const Pix32*& src, Pix32*& dst, const Pix32* end) const {
  Points(src, dst, end, true);
}

void KeyFromChannel::MakePointsPlain(const Pix32*& src, Pix32*& dst, const Pix32* end) const {
  Points(src, dst, end, false);
}

void KeyFromChannel::Points(const Pix32*& src, Pix32*& dst, const Pix32* end, bool fast) const {
  if (!keys) {
    CopySourceWithKey(src, dst, end, false);
    return;
  }
  // The channel is settled once per span and becomes a template argument, so no test is made per
  // pixel.
  switch (channel) {
    case kInputLuma: ChannelPoints<kInputLuma>(keyTable, src, dst, end, fast); break;
    case kInputRed: ChannelPoints<kInputRed>(keyTable, src, dst, end, fast); break;
    case kInputGreen: ChannelPoints<kInputGreen>(keyTable, src, dst, end, fast); break;
    default: ChannelPoints<kInputBlue>(keyTable, src, dst, end, fast); break;
  }
}

// ---- KeyFromRGB

KeyFromRGB::KeyFromRGB(float tolerance, float inRedWeight, float inGreenWeight,
                       float inBlueWeight, float softness, Pix32 inKeyColour, bool inWeighted,
                       const PixWorld&, const PixWorld&, bool inAdd, MatchMethod method)
    : keyColour(inKeyColour),
      keyHue(0.0f),
      keySaturation(0.0f),
      keyLightness(0.0f),
      weighted(inWeighted),
      add(inAdd),
      matchMethod(method) {
  // Weights are held in tenths: 50 becomes 500 and anything above 100 becomes 1000. The 256 added
  // to the average matches the base weight each channel gets, so the average cannot be 0 as a
  // divisor.
  auto weight = [](float w) { return std::clamp(TruncToInt32(10.0f * w), 0, 1000); };
  redWeight = weight(inRedWeight);
  greenWeight = weight(inGreenWeight);
  blueWeight = weight(inBlueWeight);
  averageWeight = (redWeight + greenWeight + blueWeight) / 3 + 256;

  // Tolerance and softness are per channel while distances add up three channels, hence the factor
  // 3. Tolerance 20 with softness 10 gives lo 30 and hi 60: distance 30 has key 0, 45 has 127, and
  // 60 has 255.
  const int32_t hi = std::min(TruncToInt32(3.0f * tolerance), 767);
  const int32_t lo = std::min(TruncToInt32(3.0f * tolerance - 3.0f * softness), 767);
  const float span = 3.0f * softness;
  int32_t i = 0;
  // Softness 0 makes lo equal to hi, so the ramp loop does not run and span is not divided by.
  // Softness above the tolerance makes lo negative: with 10 and 20 the table starts at 127, so
  // even the exact key colour is only half keyed.
  for (; i < 768 && i < lo; ++i) keyTable[i] = 0;
  for (; i < 768 && i < hi; ++i) keyTable[i] = RampKey(float((int64_t(i) - lo) * 255) / span);
  for (; i < 768; ++i) keyTable[i] = 255;

  if (method >= kMatchHSL && method <= kMatchRGBSum) {
    const PixHSL key(&keyColour);
    keyHue = key.hue;
    keySaturation = key.saturation;
    keyLightness = key.lightness;
  }
}

// At most 3 x 255 = 765, so the result can index the 768 entries without a limit.
int32_t KeyFromRGB::RGBDiff(const Pix32& p, const Pix32& c) {
  return int32_t(AbsDiff(p.red, c.red) + AbsDiff(p.green, c.green) + AbsDiff(p.blue, c.blue));
}

int32_t KeyFromRGB::GetWeightedRGBDiff(const Pix32& p) const {
  const int32_t dr = int32_t(AbsDiff(p.red, keyColour.red));
  const int32_t dg = int32_t(AbsDiff(p.green, keyColour.green));
  const int32_t db = int32_t(AbsDiff(p.blue, keyColour.blue));
  // With only the red weight at 100, redWeight is 1000 and the average 589: a red difference of
  // 100 counts as 213, a green one of 100 as 43.
  const int32_t d = ((dr + dg + db) * 256 + redWeight * dr + greenWeight * dg + blueWeight * db) /
                    averageWeight;
  return std::min(d, 767);
}

// The choice of distance here must stay in step with the one in PointsBy, since this function keys
// the pixels left over from the groups of four.
int32_t KeyFromRGB::GetDistance(const Pix32& p) const {
  if (matchMethod == kMatchHSL || matchMethod == kMatchHueSaturation) {
    const PixHSL hsl(&p);
    const float hd = HueDifference(hsl.hue, keyHue);
    const float ds = std::fabs(hsl.saturation - keySaturation);
    const float d = matchMethod == kMatchHSL
                        ? kHSLHueScale * hd + 255.0f * ds + std::fabs(hsl.lightness - keyLightness)
                        : kHSHueScale * hd + 383.0f * ds;
    return std::clamp(TruncToInt32(d), 0, 767);
  }
  if (weighted && matchMethod == kMatchRGB) return GetWeightedRGBDiff(p);
  return RGBDiff(p, keyColour);
}

void KeyFromRGB::MakePoints(const Pix32*& src, Pix32*& dst, const Pix32* end) const {
  Points(src, dst, end, true);
}

void KeyFromRGB::MakePointsPlain(const Pix32*& src, Pix32*& dst, const Pix32* end) const {
  Points(src, dst, end, false);
}

template <bool kAdd>
void KeyFromRGB::PointsBy(const Pix32*& src, Pix32*& dst, const Pix32* end, bool fast) const {
  const int32_t* table = keyTable;
  if (fast) {
    const __m128i colour = ColourVector(keyColour);
    if (matchMethod == kMatchHSL || matchMethod == kMatchHueSaturation) {
      const HueDistance4 distance{_mm_set1_ps(keyHue), _mm_set1_ps(keySaturation),
                                  _mm_set1_ps(keyLightness), matchMethod == kMatchHSL};
      FourPoints<kAdd>(table, src, dst, end, distance);
    } else if (weighted && matchMethod == kMatchRGB) {
      // The base 256 is folded into each weight, at most 1256, well within 16 bits. The order
      // blue, green, red, 0 follows the bytes of a pixel in memory, with the 0 on alpha.
      const int16_t wr = int16_t(redWeight + 256);
      const int16_t wg = int16_t(greenWeight + 256);
      const int16_t wb = int16_t(blueWeight + 256);
      const WeightedDiff4 distance{colour, _mm_setr_epi16(wb, wg, wr, 0, wb, wg, wr, 0),
                                   _mm_set1_ps(float(averageWeight))};
      FourPoints<kAdd>(table, src, dst, end, distance);
    } else {
      FourPoints<kAdd>(table, src, dst, end, [colour](__m128i px) { return RGBDiff4(px, colour); });
    }
  }
  PlainPoints<kAdd>(src, dst, end,
                    [this, table](const Pix32& p) { return uint32_t(table[GetDistance(p)]); });
}

void KeyFromRGB::Points(const Pix32*& src, Pix32*& dst, const Pix32* end, bool fast) const {
  if (add)
    PointsBy<true>(src, dst, end, fast);
  else
    PointsBy<false>(src, dst, end, fast);
}

// ---- KeyFromTwoWay

namespace {
// The keyer is built by placement new in a NewPtr block, so it must be released by
// DeleteColourKeyer and not by delete. It uses plain RGB distance, without weights or the added
// key.
KeyFromRGB* NewColourKeyer(float tolerance, float softness, Pix32 colour, const PixWorld& src,
                           const PixWorld& dst) {
  void* block = NewPtr(int32_t(sizeof(KeyFromRGB)));
  if (block == nullptr) return nullptr;
  return new (block) KeyFromRGB(tolerance, 0.0f, 0.0f, 0.0f, softness, colour, false, src, dst,
                                false, kMatchRGB);
}

void DeleteColourKeyer(KeyFromRGB* k) {
  // Null is accepted because one of the two allocations can fail while the other succeeds.
  if (k == nullptr) return;
  k->~KeyFromRGB();
  DisposePtr(reinterpret_cast<Ptr>(k));
}
}  // namespace

// Members are initialised in the order of their declaration, so both keyers must be declared ahead
// of allocated. Callers test allocated before keying, as GetKey and Points follow both pointers
// unchecked.
KeyFromTwoWay::KeyFromTwoWay(float tolerance, float protectedTolerance, float softness,
                             Pix32 keyColour, const PixWorld& src, const PixWorld& dst,
                             Pix32 protectedColour)
    : keyKeyer(NewColourKeyer(tolerance, softness, keyColour, src, dst)),
      protectedKeyer(NewColourKeyer(protectedTolerance, softness, protectedColour, src, dst)),
      allocated(keyKeyer != nullptr && protectedKeyer != nullptr),
      // Negative is as good as 0 (no distance lies below it); beyond 2048
      // every pushed distance is past the table's end anyway.
      threshold(std::clamp(TruncToInt32(protectedTolerance * 3.0f), 0, 2048)) {}

KeyFromTwoWay::~KeyFromTwoWay() {
  DeleteColourKeyer(keyKeyer);
  DeleteColourKeyer(protectedKeyer);
}

// A pixel closer to the protected colour than the threshold is pushed away from the key colour by
// the shortfall. With threshold 60, d1 10 and d2 15 the index is 55 instead of 10, so more of its
// alpha survives.
uint32_t KeyFromTwoWay::GetKey(const Pix32& p) const {
  const int32_t d1 = KeyFromRGB::RGBDiff(p, keyKeyer->keyColour);
  const int32_t d2 = KeyFromRGB::RGBDiff(p, protectedKeyer->keyColour);
  if (d2 >= threshold) return uint32_t(keyKeyer->keyTable[d1]);
  return uint32_t(keyKeyer->keyTable[std::min(d1 + threshold - d2, 767)]);
}

void KeyFromTwoWay::MakePoints(const Pix32*& src, Pix32*& dst, const Pix32* end) const {
  Points(src, dst, end, true);
}

void KeyFromTwoWay::MakePointsPlain(const Pix32*& src, Pix32*& dst, const Pix32* end) const {
  Points(src, dst, end, false);
}

void KeyFromTwoWay::Points(const Pix32*& src, Pix32*& dst, const Pix32* end, bool fast) const {
  if (fast) {
    const __m128i key = ColourVector(keyKeyer->keyColour);
    const __m128i saved = ColourVector(protectedKeyer->keyColour);
    const __m128i t = _mm_set1_epi32(threshold);
    const __m128i last = _mm_set1_epi32(767);
    FourPoints<false>(keyKeyer->keyTable, src, dst, end, [=](__m128i px) {
      const __m128i d1 = RGBDiff4(px, key);
      const __m128i d2 = RGBDiff4(px, saved);
      // Inside the protected tolerance: min(d1 + T - d2, 767).
      __m128i pushed = _mm_sub_epi32(_mm_add_epi32(d1, t), d2);
      // SSE2 has no 32-bit minimum, so the cap at 767 is a compare and a select. It is needed
      // because d1 + threshold can pass the table's end.
      const __m128i over = _mm_cmpgt_epi32(pushed, last);
      pushed = _mm_or_si128(_mm_andnot_si128(over, pushed), _mm_and_si128(over, last));
      // Strictly greater, to match GetKey, where a distance equal to the threshold is already
      // unprotected.
      const __m128i inside = _mm_cmpgt_epi32(t, d2);
      return _mm_or_si128(_mm_andnot_si128(inside, d1), _mm_and_si128(inside, pushed));
    });
  }
  PlainPoints<false>(src, dst, end, [this](const Pix32& p) { return GetKey(p); });
}

// ---- The back ends

void LinearLuma(RenderServices* host, const PixWorld& src, const PixWorld& dst, float level,
                float bandHalfWidth, float softness, LumaKeyType type, InputChannelChoice channel,
                float left, float top, float right, float bottom, RegionOfInterest region,
                bool outsideTransparent) {
  const KeyFromChannel keyer(level, bandHalfWidth, softness, type, channel);
  WalkKeyRows(host, src, dst, keyer, left, top, right, bottom, region, outsideTransparent);
}

void LinearColorKey(RenderServices* host, const PixWorld& src, const PixWorld& dst, float tolerance,
                    float redWeight, float greenWeight, float blueWeight, float softness,
                    Pix32 keyColour, float left, float top, float right, float bottom,
                    RegionOfInterest region, bool outsideTransparent, AlphaOutputMode output,
                    MatchMethod method) {
  // Weights count only for the RGB match. When all three are 0 the weighted formula reduces to sum
  // x 256 / 256, so the plain sum gives the same distance.
  const bool weighted =
      (redWeight != 0.0f || greenWeight != 0.0f || blueWeight != 0.0f) && method == kMatchRGB;
  const KeyFromRGB keyer(tolerance, redWeight, greenWeight, blueWeight, softness, keyColour,
                         weighted, src, dst, output == kAlphaAddKey, method);
  WalkKeyRows(host, src, dst, keyer, left, top, right, bottom, region, outsideTransparent);
}

void TwoWayKey(RenderServices* host, const PixWorld& src, const PixWorld& dst, float tolerance,
               float protectedTolerance, float softness, Pix32 keyColour, Pix32 protectedColour,
               float left, float top, float right, float bottom, RegionOfInterest region,
               bool outsideTransparent) {
  const KeyFromTwoWay keyer(tolerance, protectedTolerance, softness, keyColour, src, dst,
                            protectedColour);
  // This test must precede the walk, which uses both keyers; on failure the destination is not
  // touched.
  if (!keyer.allocated) {
    // Its two colour keyers could not be had: the key is left out.
    if (host != nullptr) host->PostMemoryAlert();
    return;
  }
  WalkKeyRows(host, src, dst, keyer, left, top, right, bottom, region, outsideTransparent);
}
