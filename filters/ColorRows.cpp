// The plain and SSE2 row forms of Invert, the channel shift and the
// hue/saturation/lightness change, and their tables.
#include "ColorRows.h"

#include <emmintrin.h>

#include "Lanes128.h"
#include "PixHSL.h"

namespace {
// Holds v within lo..hi; a NaN gives lo.
float Hold(float v, float lo, float hi) {
  if (!(v > lo)) return lo;
  return v > hi ? hi : v;
}
}  // namespace

#include "ColorRowsBody.h"

const FormTable<InvertRowForm> kInvertRows{"invert rows", InvertRowPlain, InvertRowSSE2, InvertRowAVX2};
const FormTable<ChannelShiftRowForm> kChannelShiftRows{"channel shift rows", ChannelShiftRowPlain,
                                                       ChannelShiftRowSSE2, ChannelShiftRowAVX2};
const FormTable<HSLRowForm> kHSLRows{"hue/saturation/lightness rows", HSLRowPlain, HSLRowSSE2, HSLRowAVX2};

// ---------------------------------------------------------------------------
// Invert

void InvertRowPlain(const Pix32* in, Pix32* out, int32_t n, uint32_t mask) {
  for (int32_t i = 0; i < n; ++i) out[i] = Pix32::FromValue(in[i].Value() ^ mask);
}

void InvertRowSSE2(const Pix32* in, Pix32* out, int32_t n, uint32_t mask) {
  InvertRow<Lanes128>(in, out, n, mask);
}

// ---------------------------------------------------------------------------
// Channel shift

bool MakeChannelShiftPlan(unsigned char red, unsigned char green, unsigned char blue,
                          unsigned char alpha, ChannelShiftPlan& plan) {
  plan = ChannelShiftPlan();
  // Output channels by their bit in 0xAARRGGBB, and the bit of each source
  // channel (ChannelFrom 0 to 3: red, green, blue, alpha).
  const unsigned char from[4] = {blue, green, red, alpha};
  const int32_t sourceBit[4] = {16, 8, 0, 24};
  int32_t shifts[4];
  for (int32_t c = 0; c < 4; ++c) {
    const int32_t at = 8 * c;
    const uint32_t channel = 0xFFu << at;
    int32_t source;
    switch (from[c]) {
      case 0: case 1: case 2: case 3:  // red, green, blue, alpha
        source = from[c];
        break;
      case 7: case 8: case 9:  // their inverses (red, green, blue)
        source = from[c] - 7;
        plan.flip |= channel;
        break;
      case 5:  // 255
        plan.fill |= channel;
        source = -1;
        break;
      case 6:  // 0
        source = -1;
        break;
      default:  // luma, folds, nothing
        return false;
    }
    for (int32_t k = 0; k < 4; ++k)
      plan.byteFrom[4 * k + c] = source < 0 ? 0x80 : uint8_t(4 * k + sourceBit[source] / 8);
    if (source < 0) continue;
    const int32_t shift = at - sourceBit[source];
    int32_t t = 0;
    while (t < plan.terms && shifts[t] != shift) ++t;
    if (t == plan.terms) {
      shifts[plan.terms++] = shift;
      plan.left[t] = shift > 0 ? shift : 0;
      plan.right[t] = shift < 0 ? -shift : 0;
    }
    plan.mask[t] |= channel;
  }
  if (plan.terms == 0) {
    // Only constants: one term that keeps nothing.
    plan.terms = 1;
  }
  return true;
}

namespace {
inline uint32_t Shifted(uint32_t v, const ChannelShiftPlan& plan) {
  uint32_t out = 0;
  for (int32_t t = 0; t < plan.terms; ++t) out |= ((v << plan.left[t]) >> plan.right[t]) & plan.mask[t];
  return (out ^ plan.flip) | plan.fill;
}

// kTerms terms, four pixels at a time.
template <int kTerms>
void ShiftRowTerms(const Pix32* in, Pix32* out, int32_t n, const ChannelShiftPlan& plan) {
  __m128i left[kTerms], right[kTerms], mask[kTerms];
  for (int t = 0; t < kTerms; ++t) {
    left[t] = _mm_cvtsi32_si128(plan.left[t]);
    right[t] = _mm_cvtsi32_si128(plan.right[t]);
    mask[t] = _mm_set1_epi32(int32_t(plan.mask[t]));
  }
  const __m128i flip = _mm_set1_epi32(int32_t(plan.flip));
  const __m128i fill = _mm_set1_epi32(int32_t(plan.fill));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i o = _mm_and_si128(_mm_srl_epi32(_mm_sll_epi32(v, left[0]), right[0]), mask[0]);
    for (int t = 1; t < kTerms; ++t)
      o = _mm_or_si128(o, _mm_and_si128(_mm_srl_epi32(_mm_sll_epi32(v, left[t]), right[t]), mask[t]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_xor_si128(o, flip), fill));
  }
  ChannelShiftRowPlain(in + i, out + i, n - i, plan);
}
}  // namespace

void ChannelShiftRowPlain(const Pix32* in, Pix32* out, int32_t n, const ChannelShiftPlan& plan) {
  for (int32_t i = 0; i < n; ++i) out[i] = Pix32::FromValue(Shifted(in[i].Value(), plan));
}

void ChannelShiftRowSSE2(const Pix32* in, Pix32* out, int32_t n, const ChannelShiftPlan& plan) {
  switch (plan.terms) {
    case 1:
      ShiftRowTerms<1>(in, out, n, plan);
      return;
    case 2:
      ShiftRowTerms<2>(in, out, n, plan);
      return;
    case 3:
      ShiftRowTerms<3>(in, out, n, plan);
      return;
    default:
      ShiftRowTerms<4>(in, out, n, plan);
      return;
  }
}

// ---------------------------------------------------------------------------
// Hue, saturation and lightness

void HSLRowPlain(const Pix32* in, Pix32* out, int32_t n, const HSLShift& shift) {
  for (int32_t i = 0; i < n; ++i) {
    PixHSL hsl(&in[i]);
    hsl.hue += shift.hue;
    if (hsl.saturation > 0.0f) hsl.saturation = Hold(hsl.saturation + shift.saturation, 0.0f, 1.0f);
    hsl.lightness = Hold(hsl.lightness + shift.lightness, 0.0f, 255.0f);
    // Full lightness is white whatever the hue and saturation (m1 = m2 =
    // 255); single-precision L + 255 S - L S can fall just short of 255 and
    // leave a channel at 254.
    if (hsl.lightness == 255.0f) hsl.saturation = 0.0f;
    hsl.makeRGB(&out[i]);
  }
}

void HSLRowSSE2(const Pix32* in, Pix32* out, int32_t n, const HSLShift& shift) {
  HSLRow<Lanes128>(in, out, n, shift);
}
