// The bodies of the invert and hue/saturation/lightness row forms, written
// once over the lane type V (Lanes128, Lanes256; see LaneForms.h), each
// lane the same single-precision steps as PixHSL's, in the same order.
// Included by ColorRows.cpp for SSE2 and by ColorRowsWide.cpp for AVX2,
// after ColorRows.h.
#pragma once

namespace {

template <class V>
void InvertRow(const Pix32* in, Pix32* out, int32_t n, uint32_t mask) {
  const typename V::Int m = V::Set1x32(int32_t(mask));
  int32_t i = 0;
  for (; i + 2 * V::kPixels <= n; i += 2 * V::kPixels) {
    const typename V::Int a = V::Load(in + i);
    const typename V::Int b = V::Load(in + i + V::kPixels);
    V::Store(out + i, V::Xor(a, m));
    V::Store(out + i + V::kPixels, V::Xor(b, m));
  }
  for (; i + V::kPixels <= n; i += V::kPixels) V::Store(out + i, V::Xor(V::Load(in + i), m));
  InvertRowPlain(in + i, out + i, n - i, mask);
}

template <class V>
struct HSLLanes {
  using F = typename V::Float;
  using I = typename V::Int;

  // !(v > lo) gives lo (a NaN too), v > hi gives hi.
  [[gnu::always_inline]] static inline F Hold(F v, F lo, F hi) {
    v = V::Select(V::CmpNotGt(v, lo), v, lo);
    return V::Select(V::CmpLt(hi, v), v, hi);
  }
  // A channel value as a byte, truncated, held within 0..255.
  [[gnu::always_inline]] static inline I ToByte(F v) {
    v = V::Select(V::CmpNotGt(v, V::Set1(0.0f)), v, V::Set1(0.0f));
    v = V::Select(V::CmpGe(v, V::Set1(255.0f)), v, V::Set1(255.0f));
    return V::Truncate(v);
  }
  // The hue into 0..360 by whole turns, one turn at a time (|h| < 36000).
  [[gnu::always_inline]] static inline F Wrap(F h) {
    F below;
    while (V::Any(below = V::CmpLt(h, V::Set1(0.0f)))) h = V::Select(below, h, V::Add(h, V::Set1(360.0f)));
    F above;
    while (V::Any(above = V::CmpGe(h, V::Set1(360.0f)))) h = V::Select(above, h, V::Sub(h, V::Set1(360.0f)));
    return h;
  }
  [[gnu::always_inline]] static inline F Value(F m1, F m2, F h) {
    h = Wrap(h);
    const F k = V::Set1(0.016666668f);
    const F span = V::Sub(m2, m1);
    const F rising = V::Add(m1, V::Mul(V::Mul(span, h), k));
    const F falling = V::Add(m1, V::Mul(V::Mul(span, V::Sub(V::Set1(240.0f), h)), k));
    F v = m1;
    v = V::Select(V::CmpLt(h, V::Set1(240.0f)), v, falling);
    v = V::Select(V::CmpLt(h, V::Set1(180.0f)), v, m2);
    return V::Select(V::CmpLt(h, V::Set1(60.0f)), v, rising);
  }

  static I Pixels(I p, const HSLShift& shift) {
    const I low = V::Set1x32(255);
    const I b = V::And(p, low);
    const I g = V::And(V::template ShiftRight32<8>(p), low);
    const I r = V::And(V::template ShiftRight32<16>(p), low);
    const I mx = V::Max16(V::Max16(r, g), b);
    const I mn = V::Min16(V::Min16(r, g), b);
    const F grey = V::Bits(V::CmpEq32(mx, mn));
    const I sumI = V::Add32(mx, mn);
    const F sum = V::ToFloat(sumI);
    F lightness = V::Mul(sum, V::Set1(0.5f));
    // Grey pixels divide by 1 and are set aside.
    const F one = V::Set1(1.0f);
    const F d = V::Select(grey, V::ToFloat(V::Sub32(mx, mn)), one);
    const F low2 = V::Select(grey, sum, one);
    const F high2 = V::Select(grey, V::ToFloat(V::Sub32(V::Set1x32(510), sumI)), one);
    F saturation = V::Select(V::CmpLe(V::Mul(sum, V::Set1(0.5f)), V::Set1(127.5f)), V::Div(d, high2),
                             V::Div(d, low2));
    const F fromRed = V::Div(V::ToFloat(V::Sub32(g, b)), d);
    const F fromGreen = V::Add(V::Set1(2.0f), V::Div(V::ToFloat(V::Sub32(b, r)), d));
    const F fromBlue = V::Add(V::Set1(4.0f), V::Div(V::ToFloat(V::Sub32(r, g)), d));
    F hue = V::Select(V::Bits(V::CmpEq32(g, mx)), fromBlue, fromGreen);
    hue = V::Select(V::Bits(V::CmpEq32(r, mx)), hue, fromRed);
    hue = V::Mul(hue, V::Set1(60.0f));
    const F zero = V::Set1(0.0f);
    hue = V::Select(grey, hue, zero);
    saturation = V::Select(grey, saturation, zero);

    // The change.
    hue = V::Add(hue, V::Set1(shift.hue));
    saturation = V::Select(V::CmpLt(zero, saturation),
                           saturation, Hold(V::Add(saturation, V::Set1(shift.saturation)), zero, one));
    const F full = V::Set1(255.0f);
    lightness = Hold(V::Add(lightness, V::Set1(shift.lightness)), zero, full);
    saturation = V::Select(V::CmpEq(lightness, full), saturation, zero);

    // Back to red, green and blue.
    const F l = lightness, s = saturation;
    const F m2 = V::Select(V::CmpLt(l, V::Set1(127.5f)), V::Sub(V::Add(l, V::Mul(full, s)), V::Mul(l, s)),
                           V::Mul(l, V::Add(one, s)));
    const F m1 = V::Sub(V::Mul(V::Set1(2.0f), l), m2);
    const F noSaturation = V::CmpEq(s, zero);
    const I red = ToByte(V::Select(noSaturation, Value(m1, m2, V::Add(hue, V::Set1(120.0f))), l));
    const I green = ToByte(V::Select(noSaturation, Value(m1, m2, hue), l));
    const I blue = ToByte(V::Select(noSaturation, Value(m1, m2, V::Sub(hue, V::Set1(120.0f))), l));
    const I alpha = V::And(p, V::Set1x32(int32_t(0xFF000000u)));
    return V::Or(V::Or(alpha, V::template ShiftLeft32<16>(red)), V::Or(V::template ShiftLeft32<8>(green), blue));
  }
};

template <class V>
void HSLRow(const Pix32* in, Pix32* out, int32_t n, const HSLShift& shift) {
  // Hues of 36000 degrees and more (and NaNs) are reduced otherwise: the
  // plain form takes such a shift.
  const float h = shift.hue;
  if (!(h < 30000.0f && h > -30000.0f)) {
    HSLRowPlain(in, out, n, shift);
    return;
  }
  int32_t i = 0;
  for (; i + V::kPixels <= n; i += V::kPixels) V::Store(out + i, HSLLanes<V>::Pixels(V::Load(in + i), shift));
  if (i < n) {
    // The last pixels through a full register of copies.
    Pix32 tail[V::kPixels];
    for (int32_t k = 0; k < V::kPixels; ++k) tail[k] = in[i + (k < n - i ? k : 0)];
    V::Store(tail, HSLLanes<V>::Pixels(V::Load(tail), shift));
    for (int32_t k = 0; k < n - i; ++k) out[i + k] = tail[k];
  }
}

}  // namespace
